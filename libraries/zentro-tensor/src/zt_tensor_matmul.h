// The one single-precision matrix product of the tensor and AI libraries, with
// the arguments of the BLAS routine of that name on row-major arrays, and the
// batched tensor product built on it.
#pragma once

#include <atomic>
#include <cstdint>

#include "zt_tensor.h"

// How a tensor product maps onto sgemm calls.
struct zt_tensor_matmul_plan {
    int32_t batch;
    int32_t M, N, K;
    uint8_t b_shared;  // b is one 2-D matrix used by every batch
    uint8_t a_shared;  // a is one 2-D matrix used by every batch
    int32_t out_ndim;
    int32_t out_shape[ZT_TENSOR_MAX_DIMS];
};

// What the kernel works on: alpha is already folded into A, and B is packed in
// panels of ldb columns, 16 or (for the widest kernel) 64 (each panel K rows
// of ldb floats, zero-padded), unless b_in_place says otherwise.
struct zt_tensor_sgemm_record {
    int32_t M, N, K;
    const float* A;
    int32_t lda;
    const float* B;
    int32_t ldb;
    float* C;
    int32_t ldc;
    // The cancel flag of the work that asked for the product (zt_work.h):
    // once it is set the kernel leaves the rest of C as it is.
    const std::atomic<bool>* cancel;
    // A holds op(A) transposed (K rows of lda floats); only the widest
    // kernel, which repacks such an A per row block, is given A this way.
    bool a_transposed;
    // B is op(B) itself (K rows of ldb floats), not
    // panels: only the widest kernel is given B this way, on a product too
    // small or too short to pay for packing.
    bool b_in_place;
};

// The matrix product's kernels, best first. Every one gives each element of C
// its products in ascending k order; the two fused ones agree bit for bit.
enum class zt_tensor_kernel : int {
    portable,  // product then sum, any processor
    avx2,      // AVX2 with fused multiply-add, four rows by 16 columns
    avx512,    // AVX-512, up to six rows by 64 columns
};

// The best kernel this processor runs.
zt_tensor_kernel zt_tensor_kernel_best(void);
bool zt_tensor_kernel_supported(zt_tensor_kernel kind);
// "avx512", "avx2", "portable": the names ZENTRO_TENSOR_KERNEL takes.
const char* zt_tensor_kernel_name(zt_tensor_kernel kind);
bool zt_tensor_kernel_from_name(const char* name, zt_tensor_kernel* out);
// The kernel every product uses: the best one, or the one ZENTRO_TENSOR_KERNEL
// names when this processor runs it; read once.
zt_tensor_kernel zt_tensor_sgemm_kernel_in_use(void);
// zt_tensor_sgemm with a named kernel (the portable one when the processor
// lacks it), for tests and benchmarks that set the kernels side by side.
bool zt_tensor_sgemm_with(zt_tensor_kernel kind, bool transA, bool transB, int M, int N, int K, float alpha,
                          const float* A, int lda, const float* B, int ldb, float beta, float* C, int ldc);

extern "C" {

// C (M × N, row stride ldc) = alpha × op(A) × op(B) + beta × C; op(A) is A
// (row stride lda) or Aᵀ read from a K × M array, likewise op(B). Every element
// of C receives its products in ascending k order whatever the thread count.
// False with "sem memória" (C untouched) when the work arrays cannot be made.
// A stop of the calling thread's work (zt_work_cancelled) cuts it short, C
// then partly computed.
bool zt_tensor_sgemm(bool transA, bool transB, int M, int N, int K, float alpha, const float* A, int lda,
                     const float* B, int ldb, float beta, float* C, int ldc);
// Whether the kernel in use has fused multiply-add (AVX2 or AVX-512).
bool zt_tensor_sgemm_uses_fma(void);

bool zt_tensor_matmul_make_plan(const zt_tensor* a, const zt_tensor* b, zt_tensor_matmul_plan* plan);
zt_tensor* zt_tensor_matmul(zt_tensor* a, zt_tensor* b);
void zt_tensor_matmul_backward(zt_tensor* out);

}  // extern "C"
