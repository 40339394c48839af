// Convolution, transposed convolution, max pooling and random flips on
// batches of images [N, C, H, W].
//
// The convolutions lower each image to a column matrix (im2col) and multiply it
// with the weights through the tensor table's sgemm, one image at a time, the
// batch spread over the worker pool. Every buffer a worker needs is allocated
// on the calling thread before the loop starts, one set per slot of work; a
// convolution that cannot get its memory fails with "sem memória" instead of
// leaving images at zero. In the backward pass each slot sums the weight and
// bias gradients of its images privately and adds them into the shared
// gradients under the job's mutex, once per slot. A large convolution block
// runs its slots on a worker while the script waits parked: the weights and
// the output are made before and the graph node recorded after, on the
// blocks' thread.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "zt_ai_blocks.h"
#include "zt_ai_layers.h"
#include "zt_block.h"
#include "zt_compat.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_tensor.h"
#include "zt_utf8.h"
#include "zt_work.h"

namespace {

// Saved words of a convolution node.
constexpr int WORD_TRANSPOSED = 0;
constexpr int WORD_K = 1;
constexpr int WORD_STRIDE = 2;
constexpr int WORD_PADDING = 3;

constexpr int INIT_ZEROS = 0;
constexpr int INIT_UNIFORM = 3;
constexpr int KEY_WEIGHT = 0;
constexpr int KEY_BIAS = 1;
// The pool never has more than 32 workers besides the caller.
constexpr int MAX_SLOTS = 33;
// Block input fallbacks.
constexpr int DEFAULT_FILTERS = 16;
constexpr int DEFAULT_KERNEL = 3;
constexpr int DEFAULT_KERNEL_T = 4;
constexpr int DEFAULT_STRIDE = 1;
constexpr int DEFAULT_STRIDE_T = 2;
constexpr int DEFAULT_PADDING = 1;
constexpr int DEFAULT_POOL_WINDOW = 2;

// Buffers of one slot of work, allocated before the loop.
struct conv_slot {
    float* columns = nullptr;
    float* columns2 = nullptr;
    float* weight_sum = nullptr;
    float* bias_sum = nullptr;

    void free_buffers() {
        std::free(columns);
        std::free(columns2);
        std::free(weight_sum);
        std::free(bias_sum);
        *this = conv_slot{};
    }
};

struct conv_job {
    uint8_t transposed = 0;
    int N = 0, C = 0, H = 0, W = 0;
    int O = 0;
    int k = 0, stride = 1, padding = 0;
    int Ho = 0, Wo = 0;
    const float* input = nullptr;
    const float* weight = nullptr;
    const float* bias = nullptr;
    float* output = nullptr;
    // Backward pass only; each NULL when not needed.
    const float* out_grad = nullptr;
    float* in_grad = nullptr;
    float* weight_grad = nullptr;
    float* bias_grad = nullptr;
    std::mutex mutex;
    // The slots: slot s works on images [s·N/slots, (s+1)·N/slots).
    int slots = 0;
    conv_slot slot[MAX_SLOTS];
    // Set by a worker whose matrix product could not get its scratch memory.
    std::atomic<bool> failed{false};
    // The cancel flag of the thread that runs the forward pass; workers of the
    // pool ask it between images.
    const std::atomic<bool>* cancel = nullptr;

    size_t in_plane() const { return static_cast<size_t>(H) * W; }
    size_t out_plane() const { return static_cast<size_t>(Ho) * Wo; }
    size_t filter_area() const { return static_cast<size_t>(k) * k; }
    size_t weight_count() const { return static_cast<size_t>(C) * O * filter_area(); }
    // Rows and columns of one column matrix: C·k·k × H'·W', or O·k·k × H·W
    // transposed. Each is SIZE_MAX when the product overflows.
    size_t column_rows() const { return checked_product(transposed ? O : C, checked_product(k, k)); }
    size_t column_cols() const { return transposed ? in_plane() : out_plane(); }

    static size_t checked_product(size_t a, size_t b) {
        size_t r = 0;
        return __builtin_mul_overflow(a, b, &r) ? SIZE_MAX : r;
    }

    ~conv_job() {
        for (conv_slot& s : slot) s.free_buffers();
    }
};

const char* conv_name(bool transposed) { return transposed ? "convolução transposta" : "convolução"; }

float* alloc_floats(size_t count, bool zeroed) {
    size_t n = count > 0 ? count : 1;
    auto* floats = static_cast<float*>(zeroed ? std::calloc(n, sizeof(float)) : std::malloc(n * sizeof(float)));
    // Written whole for every image: a fault per 2 MiB rather than per 4 KiB.
    zt_compat_offer_huge_pages(floats, n * sizeof(float));
    return floats;
}

// Allocates every slot's buffers. Tries one slot per processor (at most one per
// image) and then a single slot; false when even that cannot be had.
bool alloc_slots(conv_job& job, bool backward) {
    // A work buffer is never larger than the largest tensor, and every matrix
    // size handed to sgemm fits its int arguments.
    size_t rows = job.column_rows();
    size_t columns = conv_job::checked_product(rows, job.column_cols());
    size_t inner = static_cast<size_t>(job.transposed ? job.C : job.O);
    if (columns > ZT_TENSOR_MAX_COUNT || rows > INT_MAX || job.column_cols() > INT_MAX || inner > INT_MAX) {
        return false;
    }
    bool second = backward && !job.transposed && job.in_grad != nullptr;
    bool weight_sum = backward && job.weight_grad != nullptr;
    bool bias_sum = backward && job.bias_grad != nullptr;
    int processors = static_cast<int>(std::thread::hardware_concurrency());
    int wanted = std::clamp(std::min(processors, job.N), 1, MAX_SLOTS);
    for (int slots : {wanted, 1}) {
        bool ok = true;
        for (int s = 0; s < slots && ok; s++) {
            conv_slot& slot = job.slot[s];
            slot.columns = alloc_floats(columns, false);
            ok = slot.columns != nullptr;
            if (ok && second) ok = (slot.columns2 = alloc_floats(columns, false)) != nullptr;
            if (ok && weight_sum) ok = (slot.weight_sum = alloc_floats(job.weight_count(), true)) != nullptr;
            if (ok && bias_sum) ok = (slot.bias_sum = alloc_floats(static_cast<size_t>(job.O), true)) != nullptr;
        }
        if (ok) {
            job.slots = slots;
            return true;
        }
        for (conv_slot& slot : job.slot) slot.free_buffers();
    }
    return false;
}

// Runs the worker over every slot: on the pool when there are several, on the
// calling thread when there is one (so that its matrix products can use the pool).
void run_slots(conv_job& job, zt_tensor_range_fn worker) {
    if (job.slots == 1) {
        worker(&job, 0, 1);
    } else {
        zt_ai_api()->parallel_for(job.slots, worker, &job);
    }
}

void image_range(const conv_job& job, int s, int* first, int* end) {
    int64_t n = job.N;
    *first = static_cast<int>(n * s / job.slots);
    *end = static_cast<int>(n * (s + 1) / job.slots);
}

void gemm(conv_job& job, bool ta, bool tb, int M, int N, int K, const float* A, int lda, const float* B, int ldb,
          float beta, float* C, int ldc) {
    if (!zt_ai_api()->sgemm(ta, tb, M, N, K, 1.0f, A, lda, B, ldb, beta, C, ldc)) job.failed = true;
}

// The backward callbacks the operations below record.
void zt_ai_conv_backward(zt_tensor* out);
void zt_ai_maxpool_backward(zt_tensor* out);

}  // namespace

// Workers: the range is of slots, each slot works on its own images.

namespace {

// One image [C, H, W] lowered to columns [C·k·k, Ho·Wo], and the adjoint that
// adds columns back into an image.
void zt_ai_im2col(const float* image, int C, int H, int W, int k, int stride, int padding, int Ho, int Wo,
                  float* columns);
void zt_ai_col2im(const float* columns, int C, int H, int W, int k, int stride, int padding, int Ho, int Wo,
                  float* image);

// Bodies given to the worker pool: user is the convolution's job, the range is
// of work slots, each slot owning its images and its buffers.
void zt_ai_conv_forward_worker(void* user, int32_t begin, int32_t end) {
    conv_job& job = *static_cast<conv_job*>(user);
    // The products below stop with the forward pass too.
    zt_work_scope scope(job.cancel);
    size_t in_plane = job.in_plane();
    size_t out_plane = job.out_plane();
    int kk = static_cast<int>(job.filter_area());
    for (int s = begin; s < end; s++) {
        float* columns = job.slot[s].columns;
        int first = 0;
        int last = 0;
        image_range(job, s, &first, &last);
        for (int n = first; n < last; n++) {
            if (zt_work_should_stop(job.cancel)) return;
            const float* x = job.input + static_cast<size_t>(n) * job.C * in_plane;
            float* y = job.output + static_cast<size_t>(n) * job.O * out_plane;
            if (!job.transposed) {
                zt_ai_im2col(x, job.C, job.H, job.W, job.k, job.stride, job.padding, job.Ho, job.Wo, columns);
                if (zt_work_should_stop(job.cancel)) return;
                gemm(job, false, false, job.O, static_cast<int>(out_plane), job.C * kk, job.weight, job.C * kk,
                     columns, static_cast<int>(out_plane), 0.0f, y, static_cast<int>(out_plane));
            } else {
                gemm(job, true, false, job.O * kk, static_cast<int>(in_plane), job.C, job.weight, job.O * kk, x,
                     static_cast<int>(in_plane), 0.0f, columns, static_cast<int>(in_plane));
                std::memset(y, 0, static_cast<size_t>(job.O) * out_plane * sizeof(float));
                zt_ai_col2im(columns, job.O, job.Ho, job.Wo, job.k, job.stride, job.padding, job.H, job.W, y);
            }
            if (job.bias != nullptr) {
                for (int o = 0; o < job.O; o++) {
                    float* plane = y + static_cast<size_t>(o) * out_plane;
                    for (size_t i = 0; i < out_plane; i++) plane[i] += job.bias[o];
                }
            }
        }
    }
}

void zt_ai_conv_backward_worker(void* user, int32_t begin, int32_t end) {
    conv_job& job = *static_cast<conv_job*>(user);
    size_t in_plane = job.in_plane();
    size_t out_plane = job.out_plane();
    int kk = static_cast<int>(job.filter_area());
    int P = static_cast<int>(out_plane);
    int HW = static_cast<int>(in_plane);
    for (int s = begin; s < end; s++) {
        conv_slot& slot = job.slot[s];
        int first = 0;
        int last = 0;
        image_range(job, s, &first, &last);
        for (int n = first; n < last; n++) {
            const float* x = job.input + static_cast<size_t>(n) * job.C * in_plane;
            const float* g = job.out_grad + static_cast<size_t>(n) * job.O * out_plane;
            float* gx = job.in_grad != nullptr ? job.in_grad + static_cast<size_t>(n) * job.C * in_plane : nullptr;
            if (slot.bias_sum != nullptr) {
                for (int o = 0; o < job.O; o++) {
                    const float* plane = g + static_cast<size_t>(o) * out_plane;
                    float sum = 0.0f;
                    for (size_t i = 0; i < out_plane; i++) sum += plane[i];
                    slot.bias_sum[o] += sum;
                }
            }
            if (!job.transposed) {
                int ckk = job.C * kk;
                if (slot.weight_sum != nullptr) {
                    zt_ai_im2col(x, job.C, job.H, job.W, job.k, job.stride, job.padding, job.Ho, job.Wo,
                                 slot.columns);
                    gemm(job, false, true, job.O, ckk, P, g, P, slot.columns, P, 1.0f, slot.weight_sum, ckk);
                }
                if (gx != nullptr) {
                    gemm(job, true, false, ckk, P, job.O, job.weight, ckk, g, P, 0.0f, slot.columns2, P);
                    zt_ai_col2im(slot.columns2, job.C, job.H, job.W, job.k, job.stride, job.padding, job.Ho, job.Wo,
                                 gx);
                }
            } else {
                int okk = job.O * kk;
                zt_ai_im2col(g, job.O, job.Ho, job.Wo, job.k, job.stride, job.padding, job.H, job.W, slot.columns);
                if (gx != nullptr) {
                    gemm(job, false, false, job.C, HW, okk, job.weight, okk, slot.columns, HW, 1.0f, gx, HW);
                }
                if (slot.weight_sum != nullptr) {
                    gemm(job, false, true, job.C, okk, HW, x, HW, slot.columns, HW, 1.0f, slot.weight_sum, okk);
                }
            }
        }
        std::lock_guard<std::mutex> lock(job.mutex);
        if (slot.weight_sum != nullptr) {
            size_t count = job.weight_count();
            for (size_t i = 0; i < count; i++) job.weight_grad[i] += slot.weight_sum[i];
        }
        if (slot.bias_sum != nullptr) {
            for (int o = 0; o < job.O; o++) job.bias_grad[o] += slot.bias_sum[o];
        }
    }
}

void zt_ai_im2col(const float* image, int C, int H, int W, int k, int stride, int padding, int Ho, int Wo,
                  float* columns) {
    size_t plane = static_cast<size_t>(Ho) * Wo;
    for (int c = 0; c < C; c++) {
        // A forward pass that is to stop leaves the rest (its caller asks too).
        if (zt_work_cancelled()) return;
        for (int i = 0; i < k; i++) {
            for (int j = 0; j < k; j++) {
                float* row = columns + ((static_cast<size_t>(c) * k + i) * k + j) * plane;
                for (int y = 0; y < Ho; y++) {
                    float* out = row + static_cast<size_t>(y) * Wo;
                    int64_t iy = static_cast<int64_t>(y) * stride - padding + i;
                    if (iy < 0 || iy >= H) {
                        std::memset(out, 0, static_cast<size_t>(Wo) * sizeof(float));
                        continue;
                    }
                    const float* src = image + (static_cast<size_t>(c) * H + static_cast<size_t>(iy)) * W;
                    for (int x = 0; x < Wo; x++) {
                        int64_t ix = static_cast<int64_t>(x) * stride - padding + j;
                        out[x] = ix >= 0 && ix < W ? src[ix] : 0.0f;
                    }
                }
            }
        }
    }
}

void zt_ai_col2im(const float* columns, int C, int H, int W, int k, int stride, int padding, int Ho, int Wo,
                  float* image) {
    size_t plane = static_cast<size_t>(Ho) * Wo;
    for (int c = 0; c < C; c++) {
        for (int i = 0; i < k; i++) {
            for (int j = 0; j < k; j++) {
                const float* row = columns + ((static_cast<size_t>(c) * k + i) * k + j) * plane;
                for (int y = 0; y < Ho; y++) {
                    int64_t iy = static_cast<int64_t>(y) * stride - padding + i;
                    if (iy < 0 || iy >= H) continue;
                    const float* in = row + static_cast<size_t>(y) * Wo;
                    float* dst = image + (static_cast<size_t>(c) * H + static_cast<size_t>(iy)) * W;
                    for (int x = 0; x < Wo; x++) {
                        int64_t ix = static_cast<int64_t>(x) * stride - padding + j;
                        if (ix >= 0 && ix < W) dst[ix] += in[x];
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// The checks of a forward pass, the job's sizes and pointers and its empty
// output; NULL with the tensor error text set.
zt_tensor* conv_prepare(zt_tensor* x, zt_tensor* weight, zt_tensor* bias, int stride, int padding, bool transposed,
                        conv_job& job) {
    const zt_tensor_api* api = zt_ai_api();
    const char* name = conv_name(transposed);
    if (x->ndim != 4) {
        api->set_error("%s precisa de uma entrada [lote, canais, altura, largura]", name);
        return nullptr;
    }
    if (weight->ndim != 4 || weight->shape[2] != weight->shape[3]) {
        api->set_error("%s: pesos com forma inválida", name);
        return nullptr;
    }
    if (stride < 1) stride = 1;
    if (padding < 0) padding = 0;
    int k = weight->shape[2];
    int N = x->shape[0];
    int C = x->shape[1];
    int H = x->shape[2];
    int W = x->shape[3];
    int expected = transposed ? weight->shape[0] : weight->shape[1];
    if (C != expected) {
        api->set_error("%s: a entrada tem %d canais e os pesos esperam %d", name, C, expected);
        return nullptr;
    }
    int O = transposed ? weight->shape[1] : weight->shape[0];
    if (bias != nullptr && bias->count != static_cast<uint32_t>(O)) {
        api->set_error("%s: pesos com forma inválida", name);
        return nullptr;
    }
    int64_t Ho;
    int64_t Wo;
    if (!transposed) {
        // A filter wider than the padded image has no position at all.
        int64_t room_y = static_cast<int64_t>(H) + 2 * static_cast<int64_t>(padding) - k;
        int64_t room_x = static_cast<int64_t>(W) + 2 * static_cast<int64_t>(padding) - k;
        Ho = room_y < 0 ? 0 : room_y / stride + 1;
        Wo = room_x < 0 ? 0 : room_x / stride + 1;
    } else {
        Ho = (static_cast<int64_t>(H) - 1) * stride - 2 * static_cast<int64_t>(padding) + k;
        Wo = (static_cast<int64_t>(W) - 1) * stride - 2 * static_cast<int64_t>(padding) + k;
    }
    if (Ho < 1 || Wo < 1) {
        api->set_error("%s: a imagem %dx%d é pequena para o filtro %d", name, H, W, k);
        return nullptr;
    }
    if (Ho > INT_MAX || Wo > INT_MAX) {
        double elements = static_cast<double>(N) * O * static_cast<double>(Ho) * static_cast<double>(Wo);
        api->set_error(ZT_TENSOR_TOO_BIG,
                       elements >= static_cast<double>(SIZE_MAX) ? SIZE_MAX : static_cast<size_t>(elements));
        return nullptr;
    }
    int shape[4] = {N, O, static_cast<int>(Ho), static_cast<int>(Wo)};
    zt_tensor* out = api->new_tensor(4, shape);
    if (out == nullptr) return nullptr;
    job.transposed = transposed ? 1 : 0;
    job.N = N;
    job.C = C;
    job.H = H;
    job.W = W;
    job.O = O;
    job.k = k;
    job.stride = stride;
    job.padding = padding;
    job.Ho = shape[2];
    job.Wo = shape[3];
    job.input = x->data;
    job.weight = weight->data;
    job.bias = bias != nullptr ? bias->data : nullptr;
    job.output = out->data;
    return out;
}

// The multiply-adds of a prepared forward pass.
double conv_work(const conv_job& job) {
    return static_cast<double>(job.N) * job.O * static_cast<double>(job.out_plane()) * job.C *
           static_cast<double>(job.filter_area());
}

// Fills the output of a prepared job on the calling thread (and the pool);
// false with the tensor error text set. Stops between images when the
// calling thread's work is cancelled.
bool conv_compute(conv_job& job) {
    const zt_tensor_api* api = zt_ai_api();
    if (job.N == 0) return true;
    if (!alloc_slots(job, false)) {
        api->set_error("sem memória");
        return false;
    }
    job.cancel = zt_work_current();
    run_slots(job, zt_ai_conv_forward_worker);
    // The column buffers go with the thread that used them.
    for (conv_slot& slot : job.slot) slot.free_buffers();
    if (job.failed) {
        api->set_error("sem memória");
        return false;
    }
    if (zt_work_should_stop(job.cancel)) {
        api->set_error("%s", ZT_JOB_INTERRUPTED);
        return false;
    }
    return true;
}

// Records the convolution's graph node on out.
void conv_record(zt_tensor* out, zt_tensor* x, zt_tensor* weight, zt_tensor* bias, const conv_job& job) {
    zt_tensor* parents[3] = {x, weight, bias};
    if (zt_ai_api()->record_node(out, zt_ai_conv_backward, parents, bias != nullptr ? 3 : 2, nullptr, nullptr)) {
        out->node.saved[WORD_TRANSPOSED] = job.transposed;
        out->node.saved[WORD_K] = job.k;
        out->node.saved[WORD_STRIDE] = job.stride;
        out->node.saved[WORD_PADDING] = job.padding;
    }
}

}  // namespace

zt_tensor* zt_ai_conv_forward(zt_tensor* x, zt_tensor* weight, zt_tensor* bias, int stride, int padding,
                              bool transposed) {
    conv_job job;
    zt_ai_tensor_ref out(conv_prepare(x, weight, bias, stride, padding, transposed, job));
    if (!out || !conv_compute(job)) return nullptr;
    conv_record(out.get(), x, weight, bias, job);
    return out.release();
}

zt_tensor* zt_ai_conv2d(zt_tensor* x, zt_tensor* weight, zt_tensor* bias, int stride, int padding) {
    return zt_ai_conv_forward(x, weight, bias, stride, padding, false);
}

zt_tensor* zt_ai_conv_transpose2d(zt_tensor* x, zt_tensor* weight, zt_tensor* bias, int stride, int padding) {
    return zt_ai_conv_forward(x, weight, bias, stride, padding, true);
}

namespace {

// A backward callback cannot fail the pass: when its buffers cannot be had it
// adds nothing and leaves "sem memória" in the tensor error text.
void zt_ai_conv_backward(zt_tensor* out) {
    const zt_tensor_api* api = zt_ai_api();
    zt_tensor* x = out->node.parents[0];
    zt_tensor* weight = out->node.parents[1];
    zt_tensor* bias = out->node.parent_count > 2 ? out->node.parents[2] : nullptr;
    if (x == nullptr || weight == nullptr || x->ndim != 4 || out->ndim != 4) return;
    conv_job job;
    job.transposed = out->node.saved[WORD_TRANSPOSED] != 0 ? 1 : 0;
    job.k = out->node.saved[WORD_K];
    job.stride = out->node.saved[WORD_STRIDE];
    job.padding = out->node.saved[WORD_PADDING];
    job.N = x->shape[0];
    job.C = x->shape[1];
    job.H = x->shape[2];
    job.W = x->shape[3];
    job.O = out->shape[1];
    job.Ho = out->shape[2];
    job.Wo = out->shape[3];
    job.input = x->data;
    job.weight = weight->data;
    job.out_grad = out->grad;
    job.in_grad = x->requires_grad ? api->grad_buffer(x) : nullptr;
    job.weight_grad = weight->requires_grad ? api->grad_buffer(weight) : nullptr;
    job.bias_grad = bias != nullptr && bias->requires_grad ? api->grad_buffer(bias) : nullptr;
    if (job.N == 0 || (job.in_grad == nullptr && job.weight_grad == nullptr && job.bias_grad == nullptr)) return;
    if (!alloc_slots(job, true)) {
        api->set_error("sem memória");
        return;
    }
    run_slots(job, zt_ai_conv_backward_worker);
    if (job.failed) api->set_error("sem memória");
}

}  // namespace

zt_tensor* zt_ai_maxpool(zt_tensor* x, int window, int stride) {
    const zt_tensor_api* api = zt_ai_api();
    if (x->ndim != 4) {
        api->set_error("max pool precisa de [lote, canais, altura, largura]");
        return nullptr;
    }
    if (window < 1) window = DEFAULT_POOL_WINDOW;
    if (stride < 1) stride = window;
    int N = x->shape[0];
    int C = x->shape[1];
    int H = x->shape[2];
    int W = x->shape[3];
    if (window > H || window > W) {
        api->set_error("max pool %d numa imagem %dx%d", window, H, W);
        return nullptr;
    }
    int Ho = (H - window) / stride + 1;
    int Wo = (W - window) / stride + 1;
    int shape[4] = {N, C, Ho, Wo};
    zt_ai_tensor_ref out(api->new_tensor(4, shape));
    if (!out) return nullptr;
    auto* index = static_cast<uint32_t*>(std::malloc((out->count > 0 ? out->count : 1) * sizeof(uint32_t)));
    if (index == nullptr) {
        api->set_error("sem memória");
        return nullptr;
    }
    size_t o = 0;
    for (size_t plane = 0; plane < static_cast<size_t>(N) * C; plane++) {
        size_t base = plane * H * W;
        for (int y = 0; y < Ho; y++) {
            for (int x0 = 0; x0 < Wo; x0++) {
                size_t best = base + static_cast<size_t>(y) * stride * W + static_cast<size_t>(x0) * stride;
                for (int i = 0; i < window; i++) {
                    size_t row = base + (static_cast<size_t>(y) * stride + i) * W + static_cast<size_t>(x0) * stride;
                    for (int j = 0; j < window; j++) {
                        if (x->data[row + j] > x->data[best]) best = row + j;
                    }
                }
                out->data[o] = x->data[best];
                index[o] = static_cast<uint32_t>(best);
                o++;
            }
        }
    }
    zt_tensor* parents[1] = {x};
    api->record_node(out.get(), zt_ai_maxpool_backward, parents, 1, index, std::free);
    return out.release();
}

namespace {

void zt_ai_maxpool_backward(zt_tensor* out) {
    zt_tensor* x = out->node.parents[0];
    const auto* index = static_cast<const uint32_t*>(out->node.context);
    if (x == nullptr || index == nullptr || !x->requires_grad) return;
    float* gx = zt_ai_api()->grad_buffer(x);
    if (gx == nullptr) return;
    for (size_t i = 0; i < out->count; i++) gx[index[i]] += out->grad[i];
}

}  // namespace

zt_tensor* zt_ai_rand_flip(zt_tensor* x) {
    const zt_tensor_api* api = zt_ai_api();
    if (x->ndim != 4) {
        api->set_error("espelhe aleatoriamente precisa de [lote, canais, altura, largura]");
        return nullptr;
    }
    zt_tensor* out = api->new_like(x);
    if (out == nullptr) return nullptr;
    size_t W = static_cast<size_t>(x->shape[3]);
    size_t rows_per_image = static_cast<size_t>(x->shape[1]) * x->shape[2];
    for (int n = 0; n < x->shape[0]; n++) {
        bool mirror = api->rand() < 0.5f;
        for (size_t r = 0; r < rows_per_image; r++) {
            size_t start = (static_cast<size_t>(n) * rows_per_image + r) * W;
            const float* src = x->data + start;
            float* dst = out->data + start;
            for (size_t j = 0; j < W; j++) dst[j] = mirror ? src[W - 1 - j] : src[j];
        }
    }
    return out;
}

// Blocks.

namespace {

// The forward pass of a convolution block, run in place or on a worker: it
// holds its input, weights and bias and the output it fills, and is always
// let go on the blocks' thread. It reads no memory another script may change
// (copies of the weights, an input that is not a trainable leaf), so a stop
// sets it aside (zt_job_release::set_aside) rather than wait for it; with a
// trainable input, which an optimizer step may change, the stop waits.
class conv_pass {
  public:
    conv_pass(zt_tensor* x, zt_tensor* weight, zt_tensor* bias)
        : release_(zt_tensor_trainable_leaf(x) ? zt_job_release::joined : zt_job_release::set_aside),
          x_(x),
          weight_(zt_ai_api()->retain(weight)),
          bias_(zt_ai_api()->retain(bias)) {}

    // Prepares the pass; false with the tensor error text set. The pass reads
    // copies of the weights and bias, which an optimizer step of another
    // script (or of the next run, after a stop) may change while it runs.
    bool prepare(int stride, int padding, bool transposed) {
        out_.reset(conv_prepare(x_.get(), weight_.get(), bias_.get(), stride, padding, transposed, job_));
        if (out_ == nullptr) return false;
        if (!own_copy(job_.weight, weight_.get(), weights_) || !own_copy(job_.bias, bias_.get(), bias_copy_)) {
            zt_ai_api()->set_error("sem memória");
            out_.reset();
            return false;
        }
        return true;
    }
    bool long_work() const { return zt_park_long_product(conv_work(job_)); }
    zt_job_release release() const { return release_; }
    // On the blocks' thread, once run: records the node and outputs, or sets the error.
    void finish(zt_block* block, zt_runtime_context* ctx) {
        if (!ok_) {
            zt_runtime_set_error(ctx, "%s", error_);
            block->dirty = 0;
            return;
        }
        conv_record(out_.get(), x_.get(), weight_.get(), bias_.get(), job_);
        zt_ai_output(block, ctx, out_.release());
    }

    // The pass (on the worker when long).
    void run() {
        ok_ = conv_compute(job_);
        if (ok_) return;
        zt_utf8_copy(error_, sizeof error_, zt_ai_api()->last_error());
        // No other thread holds the output yet: it goes here.
        out_.reset();
    }

  private:
    // Points `data` (the tensor's floats) at a copy of them kept in `copy`;
    // false when memory runs out.
    static bool own_copy(const float*& data, const zt_tensor* tensor, std::vector<float>& copy) {
        if (data == nullptr || tensor == nullptr || data != tensor->data) return true;
        try {
            copy.assign(tensor->data, tensor->data + tensor->count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        data = copy.data();
        return true;
    }

    zt_job_release release_;
    zt_ai_tensor_ref x_;
    zt_ai_tensor_ref weight_;
    zt_ai_tensor_ref bias_;
    zt_ai_tensor_ref out_;
    std::vector<float> weights_;
    std::vector<float> bias_copy_;
    conv_job job_;
    bool ok_ = false;
    char error_[ZT_TENSOR_ERROR_SIZE] = "";
};

// "AI.Conv" and "AI.ConvT": the weights [O, C, k, k] (or [C, O, k, k]) and the
// bias [O] of the block (borrowed), then the convolution. A pass of a long
// product of multiply-adds runs on a worker while the script waits parked.
void eval_conv_block(zt_block* block, zt_runtime_context* ctx, bool transposed) {
    auto* state = static_cast<zt_ai_block_state*>(block->state);
    zt_park(block, ctx, state != nullptr ? &state->job : nullptr, [&](zt_park_start& start) {
        if (!zt_ai_random_turn(ctx)) return;
        zt_tensor* input = nullptr;
        if (!zt_ai_inputs(block, ctx, 1, &input)) return;
        auto fail = [&] {
            zt_ai_api()->release(input);
            zt_ai_output(block, ctx, nullptr);
        };
        const zt_tensor_api* api = zt_ai_api();
        int O = zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_FILTERS));
        int k = zt_ai_int(zt_block_input_int(block, ctx, 2, transposed ? DEFAULT_KERNEL_T : DEFAULT_KERNEL));
        int stride = zt_ai_int(zt_block_input_int(block, ctx, 3, transposed ? DEFAULT_STRIDE_T : DEFAULT_STRIDE));
        int padding = zt_ai_int(zt_block_input_int(block, ctx, 4, DEFAULT_PADDING));
        if (input->ndim != 4) {
            api->set_error("%s precisa de [lote, canais, altura, largura]", conv_name(transposed));
            return fail();
        }
        int C = input->shape[1];
        float fan = static_cast<float>(transposed ? O : C) * static_cast<float>(k) * static_cast<float>(k);
        float scale = 1.0f / std::sqrt(fan);
        int wshape[4] = {transposed ? C : O, transposed ? O : C, k, k};
        zt_tensor* weight = api->param(block, KEY_WEIGHT, 4, wshape, INIT_UNIFORM, scale);
        if (weight == nullptr) return fail();
        int bshape[1] = {O};
        zt_tensor* bias = api->param(block, KEY_BIAS, 1, bshape, INIT_ZEROS, 0.0f);
        if (bias == nullptr) return fail();
        std::unique_ptr<conv_pass> pass(new (std::nothrow) conv_pass(input, weight, bias));
        if (pass == nullptr) {
            api->set_error("sem memória");
            return fail();
        }
        if (!pass->prepare(stride, padding, transposed)) return zt_ai_output(block, ctx, nullptr);
        const bool is_long = pass->long_work();
        const zt_job_release release = pass->release();
        auto compute = [pass = std::move(pass)](const zt_park_cancel&) mutable {
            pass->run();
            return std::move(pass);
        };
        auto finish = [](std::unique_ptr<conv_pass>& pass, zt_block* block, zt_runtime_context* ctx) {
            pass->finish(block, ctx);
        };
        start(is_long, std::move(compute), finish, release);
    });
}

}  // namespace

void eval_conv(zt_block* block, zt_runtime_context* ctx) { eval_conv_block(block, ctx, false); }

void eval_conv_t(zt_block* block, zt_runtime_context* ctx) { eval_conv_block(block, ctx, true); }

void eval_pool(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_layer(block, ctx, [&](zt_tensor* x) {
        int window = zt_ai_int(zt_block_input_int(block, ctx, 1, DEFAULT_POOL_WINDOW));
        return zt_ai_maxpool(x, window, window);
    });
}

void eval_rand_flip(zt_block* block, zt_runtime_context* ctx) {
    zt_ai_eval_drawing_layer(block, ctx, [](zt_tensor* x) { return zt_ai_rand_flip(x); });
}
