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
// panels of 16 columns (each panel K rows of 16 floats, zero-padded).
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
};

extern "C" {

// C (M × N, row stride ldc) = alpha × op(A) × op(B) + beta × C; op(A) is A
// (row stride lda) or Aᵀ read from a K × M array, likewise op(B). Every element
// of C receives its products in ascending k order whatever the thread count.
// False with "sem memória" (C untouched) when the work arrays cannot be made.
// A stop of the calling thread's work (zt_work_cancelled) cuts it short, C
// then partly computed.
bool zt_tensor_sgemm(bool transA, bool transB, int M, int N, int K, float alpha, const float* A, int lda,
                     const float* B, int ldb, float beta, float* C, int ldc);
// Whether the processor's vector kernel with fused multiply-add is in use.
bool zt_tensor_sgemm_uses_fma(void);

bool zt_tensor_matmul_make_plan(const zt_tensor* a, const zt_tensor* b, zt_tensor_matmul_plan* plan);
zt_tensor* zt_tensor_matmul(zt_tensor* a, zt_tensor* b);
void zt_tensor_matmul_backward(zt_tensor* out);

}  // extern "C"
