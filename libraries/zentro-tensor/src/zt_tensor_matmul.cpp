// sgemm: operands packed up front (A when scaled or transposed, B always, in
// panels of 16 columns), then blocks of 512 columns by 256 inner steps, four
// rows of C at a time against one panel. The inner step is a fused
// multiply-add on processors that have it and a product then a sum elsewhere;
// the choice is made once for every path, so an element's arithmetic is the
// same whatever the tiling and the thread count.
#include "zt_tensor_matmul.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt_tensor_grad.h"
#include "zt_tensor_pool.h"
#include "zt_work.h"

namespace {

constexpr int PANEL = 16;         // columns of a packed B panel
constexpr int COLUMN_BLOCK = 512;  // 32 panels
constexpr int INNER_BLOCK = 256;
constexpr int ROW_BLOCK = 64;
constexpr double PARALLEL_WORK = 200000.0;

// One tile: rows a[0..3] (each kc floats, ascending k) against a panel of kc ×
// 16 floats, added into c (4 rows of 16, row stride ldc).
using tile_fn = void (*)(int kc, const float* const* a, const float* panel, float* c, int ldc);

void tile_plain(int kc, const float* const* a, const float* panel, float* c, int ldc) {
    float acc[4][PANEL];
    for (int q = 0; q < 4; q++) std::memcpy(acc[q], c + static_cast<size_t>(q) * ldc, sizeof acc[q]);
    for (int k = 0; k < kc; k++) {
        const float* b = panel + static_cast<size_t>(k) * PANEL;
        for (int q = 0; q < 4; q++) {
            float x = a[q][k];
            for (int j = 0; j < PANEL; j++) {
                float product = x * b[j];
                acc[q][j] = acc[q][j] + product;
            }
        }
    }
    for (int q = 0; q < 4; q++) std::memcpy(c + static_cast<size_t>(q) * ldc, acc[q], sizeof acc[q]);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void tile_fma(int kc, const float* const* a, const float* panel, float* c,
                                                   int ldc) {
    float* c0 = c;
    float* c1 = c + ldc;
    float* c2 = c1 + ldc;
    float* c3 = c2 + ldc;
    __m256 x00 = _mm256_loadu_ps(c0), x01 = _mm256_loadu_ps(c0 + 8);
    __m256 x10 = _mm256_loadu_ps(c1), x11 = _mm256_loadu_ps(c1 + 8);
    __m256 x20 = _mm256_loadu_ps(c2), x21 = _mm256_loadu_ps(c2 + 8);
    __m256 x30 = _mm256_loadu_ps(c3), x31 = _mm256_loadu_ps(c3 + 8);
    const float* a0 = a[0];
    const float* a1 = a[1];
    const float* a2 = a[2];
    const float* a3 = a[3];
    for (int k = 0; k < kc; k++) {
        __m256 b0 = _mm256_loadu_ps(panel);
        __m256 b1 = _mm256_loadu_ps(panel + 8);
        panel += PANEL;
        __m256 v = _mm256_broadcast_ss(a0 + k);
        x00 = _mm256_fmadd_ps(v, b0, x00);
        x01 = _mm256_fmadd_ps(v, b1, x01);
        v = _mm256_broadcast_ss(a1 + k);
        x10 = _mm256_fmadd_ps(v, b0, x10);
        x11 = _mm256_fmadd_ps(v, b1, x11);
        v = _mm256_broadcast_ss(a2 + k);
        x20 = _mm256_fmadd_ps(v, b0, x20);
        x21 = _mm256_fmadd_ps(v, b1, x21);
        v = _mm256_broadcast_ss(a3 + k);
        x30 = _mm256_fmadd_ps(v, b0, x30);
        x31 = _mm256_fmadd_ps(v, b1, x31);
    }
    _mm256_storeu_ps(c0, x00), _mm256_storeu_ps(c0 + 8, x01);
    _mm256_storeu_ps(c1, x10), _mm256_storeu_ps(c1 + 8, x11);
    _mm256_storeu_ps(c2, x20), _mm256_storeu_ps(c2 + 8, x21);
    _mm256_storeu_ps(c3, x30), _mm256_storeu_ps(c3 + 8, x31);
}
#endif

struct kernel_choice {
    tile_fn tile = tile_plain;
    bool fma = false;
    kernel_choice() {
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
            tile = tile_fma;
            fma = true;
        }
#endif
    }
};

const kernel_choice& chosen_kernel() {
    static const kernel_choice choice;
    return choice;
}

// Rows [r0, r1) of C against the packed panels, blocked by columns, inner steps
// and rows; edge tiles (fewer than four rows or sixteen columns) go through a
// small copy of C so the same tile code runs on them.
void sgemm_rows(const zt_tensor_sgemm_record& r, int r0, int r1) {
    tile_fn tile = chosen_kernel().tile;
    size_t panel_stride = static_cast<size_t>(r.K) * PANEL;
    for (int j0 = 0; j0 < r.N; j0 += COLUMN_BLOCK) {
        int j1 = std::min(r.N, j0 + COLUMN_BLOCK);
        for (int k0 = 0; k0 < r.K; k0 += INNER_BLOCK) {
            int kc = std::min(r.K - k0, INNER_BLOCK);
            for (int i0 = r0; i0 < r1; i0 += ROW_BLOCK) {
                int i1 = std::min(r1, i0 + ROW_BLOCK);
                for (int j = j0; j < j1; j += PANEL) {
                    // A stop is seen within one panel of the block: at most
                    // ROW_BLOCK x PANEL x INNER_BLOCK multiply-adds.
                    if (zt_work_should_stop(r.cancel)) return;
                    const float* panel = r.B + static_cast<size_t>(j / PANEL) * panel_stride +
                                         static_cast<size_t>(k0) * PANEL;
                    int width = std::min(PANEL, r.N - j);
                    for (int i = i0; i < i1; i += 4) {
                        int rows = std::min(4, i1 - i);
                        const float* a[4];
                        for (int q = 0; q < 4; q++) {
                            int row = q < rows ? i + q : i;
                            a[q] = r.A + static_cast<size_t>(row) * r.lda + k0;
                        }
                        float* c = r.C + static_cast<size_t>(i) * r.ldc + j;
                        if (rows == 4 && width == PANEL) {
                            tile(kc, a, panel, c, r.ldc);
                            continue;
                        }
                        float edge[4][PANEL] = {};
                        for (int q = 0; q < rows; q++)
                            std::memcpy(edge[q], c + static_cast<size_t>(q) * r.ldc, sizeof(float) * width);
                        tile(kc, a, panel, edge[0], PANEL);
                        for (int q = 0; q < rows; q++)
                            std::memcpy(c + static_cast<size_t>(q) * r.ldc, edge[q], sizeof(float) * width);
                    }
                }
            }
        }
    }
}

float* pack_b(bool transB, int N, int K, const float* B, int ldb) {
    int panels = (N + PANEL - 1) / PANEL;
    size_t size = static_cast<size_t>(panels) * PANEL * static_cast<size_t>(K);
    auto* packed = static_cast<float*>(std::calloc(size, sizeof(float)));
    if (packed == nullptr) return nullptr;
    for (int p = 0; p < panels; p++) {
        if (zt_work_cancelled()) break;
        float* out = packed + static_cast<size_t>(p) * PANEL * K;
        int j0 = p * PANEL;
        int width = std::min(PANEL, N - j0);
        for (int k = 0; k < K; k++) {
            float* row = out + static_cast<size_t>(k) * PANEL;
            if (!transB) {
                std::memcpy(row, B + static_cast<size_t>(k) * ldb + j0, sizeof(float) * width);
            } else {
                for (int j = 0; j < width; j++) row[j] = B[static_cast<size_t>(j0 + j) * ldb + k];
            }
        }
    }
    return packed;
}

float* pack_a(bool transA, int M, int K, float alpha, const float* A, int lda) {
    auto* packed = static_cast<float*>(std::malloc(static_cast<size_t>(M) * K * sizeof(float)));
    if (packed == nullptr) return nullptr;
    for (int i = 0; i < M; i++) {
        float* row = packed + static_cast<size_t>(i) * K;
        for (int k = 0; k < K; k++) {
            float x = transA ? A[static_cast<size_t>(k) * lda + i] : A[static_cast<size_t>(i) * lda + k];
            row[k] = alpha * x;
        }
    }
    return packed;
}

}  // namespace

extern "C" {

bool zt_tensor_sgemm_uses_fma(void) { return chosen_kernel().fma; }

}  // extern "C"

namespace {

// Rows 4 × first_group to min(M, 4 × end_group) of the record's product.
void zt_tensor_sgemm_kernel(void* record, int32_t first_group, int32_t end_group) {
    const auto& r = *static_cast<const zt_tensor_sgemm_record*>(record);
    int r0 = 4 * first_group;
    int r1 = std::min(r.M, 4 * end_group);
    if (r0 < r1) sgemm_rows(r, r0, r1);
}

}  // namespace

extern "C" {

bool zt_tensor_sgemm(bool transA, bool transB, int M, int N, int K, float alpha, const float* A, int lda,
                     const float* B, int ldb, float beta, float* C, int ldc) {
    if (M < 1 || N < 1) return true;
    bool compute = K >= 1 && alpha != 0.0f;
    // The work arrays come first: when one cannot be made, C stays as it was.
    float* packed_a = nullptr;
    float* packed_b = nullptr;
    if (compute) {
        if (alpha != 1.0f || transA) {
            packed_a = pack_a(transA, M, K, alpha, A, lda);
            if (packed_a == nullptr) {
                zt_tensor_set_error("sem memória");
                return false;
            }
            A = packed_a;
            lda = K;
        }
        packed_b = pack_b(transB, N, K, B, ldb);
        if (packed_b == nullptr) {
            std::free(packed_a);
            zt_tensor_set_error("sem memória");
            return false;
        }
    }
    if (beta != 1.0f) {
        for (int i = 0; i < M; i++) {
            float* row = C + static_cast<size_t>(i) * ldc;
            if (beta == 0.0f) {
                std::fill(row, row + N, 0.0f);
            } else {
                for (int j = 0; j < N; j++) row[j] *= beta;
            }
        }
    }
    if (!compute) return true;
    zt_tensor_sgemm_record record = {M, N, K, A, lda, packed_b, PANEL, C, ldc, zt_work_current()};
    int32_t groups = (M + 3) / 4;
    if (static_cast<double>(M) * N * K > PARALLEL_WORK && M > 4) {
        zt_tensor_parallel_for(groups, zt_tensor_sgemm_kernel, &record);
    } else {
        zt_tensor_sgemm_kernel(&record, 0, groups);
    }
    std::free(packed_a);
    std::free(packed_b);
    return true;
}

bool zt_tensor_matmul_make_plan(const zt_tensor* a, const zt_tensor* b, zt_tensor_matmul_plan* plan) {
    *plan = {};
    if (a->ndim < 2 || b->ndim < 2) {
        zt_tensor_set_error("produto de matrizes precisa de tensores com 2 eixos ou mais");
        return false;
    }
    int M = a->shape[a->ndim - 2];
    int K = a->shape[a->ndim - 1];
    int N = b->shape[b->ndim - 1];
    int rows_b = b->shape[b->ndim - 2];
    if (K != rows_b) {
        char ta[64];
        char tb[64];
        zt_tensor_shape_text(a, ta, sizeof ta);
        zt_tensor_shape_text(b, tb, sizeof tb);
        zt_tensor_set_error("produto %s @ %s: as colunas da primeira (%d) têm de ser as linhas da segunda (%d)", ta, tb,
                            K, rows_b);
        return false;
    }
    const zt_tensor* lead = a;
    bool fold = false;
    if (b->ndim == 2) {
        plan->b_shared = 1;
        // a's leading axes fold into its rows: one [batch × M, K] by [K, N] product.
        fold = a->ndim > 2;
    } else if (a->ndim == 2) {
        plan->a_shared = 1;
        lead = b;
    } else {
        bool same = a->ndim == b->ndim;
        for (int k = 0; same && k < a->ndim - 2; k++) same = a->shape[k] == b->shape[k];
        if (!same) {
            zt_tensor_set_error("produto de matrizes: os eixos de lote têm de ser iguais");
            return false;
        }
    }
    plan->out_ndim = lead->ndim;
    for (int k = 0; k < lead->ndim - 2; k++) plan->out_shape[k] = lead->shape[k];
    plan->out_shape[lead->ndim - 2] = M;
    plan->out_shape[lead->ndim - 1] = N;
    size_t out_count = zt_tensor_shape_count(plan->out_ndim, plan->out_shape);
    if (out_count > ZT_TENSOR_MAX_COUNT) {
        zt_tensor_set_error("tensor grande demais (%zu elementos)", out_count);
        return false;
    }
    plan->M = M;
    plan->N = N;
    plan->K = K;
    plan->batch = 1;
    if (out_count == 0) {
        // Nothing to compute; leading sizes may multiply past any integer.
        plan->batch = 0;
        return true;
    }
    // The output holds batch × M × N <= 2^31 elements with N >= 1, so the
    // products below fit in 64 bits and are checked against 32.
    int64_t batch = 1;
    for (int k = 0; k < lead->ndim - 2; k++) batch *= lead->shape[k];
    if (batch * M > INT32_MAX) {
        zt_tensor_set_error("tensor grande demais (%zu elementos)", out_count);
        return false;
    }
    if (fold) {
        plan->M = static_cast<int32_t>(batch * M);
    } else {
        plan->batch = static_cast<int32_t>(batch);
    }
    return true;
}

zt_tensor* zt_tensor_matmul(zt_tensor* a, zt_tensor* b) {
    zt_tensor_matmul_plan plan;
    if (!zt_tensor_matmul_make_plan(a, b, &plan)) return nullptr;
    zt_tensor* out = zt_tensor_new(plan.out_ndim, plan.out_shape);
    if (out == nullptr) return nullptr;
    size_t sa = plan.a_shared ? 0 : static_cast<size_t>(plan.M) * plan.K;
    size_t sb = plan.b_shared ? 0 : static_cast<size_t>(plan.K) * plan.N;
    size_t so = static_cast<size_t>(plan.M) * plan.N;
    for (int i = 0; i < plan.batch; i++) {
        // A work that is to stop (its result unused) leaves the other products.
        if (zt_work_cancelled()) {
            zt_tensor_set_error("%s", "interrompido");
            zt_tensor_release(out);
            return nullptr;
        }
        if (!zt_tensor_sgemm(false, false, plan.M, plan.N, plan.K, 1.0f, a->data + i * sa, plan.K, b->data + i * sb,
                             plan.N, 0.0f, out->data + i * so, plan.N)) {
            zt_tensor_release(out);
            return nullptr;
        }
    }
    zt_tensor* parents[2] = {a, b};
    zt_tensor_record_node(out, zt_tensor_matmul_backward, parents, 2, nullptr, nullptr);
    return out;
}

void zt_tensor_matmul_backward(zt_tensor* out) {
    zt_tensor* a = out->node.parents[0];
    zt_tensor* b = out->node.parents[1];
    zt_tensor_matmul_plan plan;
    if (a == nullptr || b == nullptr || out->grad == nullptr || !zt_tensor_matmul_make_plan(a, b, &plan)) return;
    float* ga = a->requires_grad ? zt_tensor_grad_buffer(a) : nullptr;
    float* gb = b->requires_grad ? zt_tensor_grad_buffer(b) : nullptr;
    size_t sa = plan.a_shared ? 0 : static_cast<size_t>(plan.M) * plan.K;
    size_t sb = plan.b_shared ? 0 : static_cast<size_t>(plan.K) * plan.N;
    size_t so = static_cast<size_t>(plan.M) * plan.N;
    int M = plan.M, N = plan.N, K = plan.K;
    for (int i = 0; i < plan.batch; i++) {
        const float* g = out->grad + i * so;
        if (ga != nullptr) zt_tensor_sgemm(false, true, M, K, N, 1.0f, g, N, b->data + i * sb, N, 1.0f, ga + i * sa, K);
        if (gb != nullptr) zt_tensor_sgemm(true, false, K, N, M, 1.0f, a->data + i * sa, K, g, N, 1.0f, gb + i * sb, N);
    }
}

}  // extern "C"
