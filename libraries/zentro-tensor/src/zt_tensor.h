// The "zentro-tensor" block library and its one numeric object: the tensor, a
// reference-counted array of single-precision floats with at most six axes that
// also carries what automatic differentiation needs (a lazily created gradient
// buffer and a graph node) and one optimiser state slot.
//
// Every function that fails writes its Portuguese message into the library's
// one 256-byte error text and answers NULL or false; the text keeps the last
// message until the next failure overwrites it. Tensors live on the thread that
// evaluates blocks: counts are plain integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_ref.h"
#include "zt_tunables.h"

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_tensor;

inline constexpr int ZT_TENSOR_MAX_DIMS = 6;
// The largest element count a tensor may have is ZT_TENSOR_MAX_COUNT
// (zt_tunables.h, 2^31), said with ZT_TENSOR_TOO_BIG.
inline constexpr size_t ZT_TENSOR_ERROR_SIZE = 256;
inline constexpr int ZT_TENSOR_MAX_PARENTS = 4;
inline constexpr int ZT_TENSOR_SAVED_WORDS = 10;
// The saved word that holds a float factor or exponent.
inline constexpr int ZT_TENSOR_SAVED_FLOAT = 6;
// Freed element and gradient buffers wait for reuse in a cache per thread:
// at most ZT_TENSOR_CACHE_BYTES in all, none larger than
// ZT_TENSOR_CACHE_LARGEST, none of fewer than ZT_TENSOR_CACHE_SMALLEST floats
// (the allocator's own small bins are as quick).
inline constexpr size_t ZT_TENSOR_CACHE_BYTES = size_t{32} << 20;
inline constexpr size_t ZT_TENSOR_CACHE_LARGEST = size_t{8} << 20;
inline constexpr size_t ZT_TENSOR_CACHE_SMALLEST = 64;

using zt_tensor_backward_fn = void (*)(zt_tensor* out);
using zt_tensor_context_free_fn = void (*)(void* context);

// What an operation records on its output so that a backward pass can push the
// output's gradient into its inputs. All zero on a leaf.
struct zt_tensor_node {
    zt_tensor_backward_fn backward;
    zt_tensor* parents[ZT_TENSOR_MAX_PARENTS];  // retained while recorded; may be NULL
    int32_t parent_count;
    void* context;  // owned, freed with context_free
    zt_tensor_context_free_fn context_free;
    int32_t saved[ZT_TENSOR_SAVED_WORDS];
};

struct zt_tensor : zt_refcounted {
    int32_t ndim;                        // 0..6; 0 is a scalar
    int32_t shape[ZT_TENSOR_MAX_DIMS];  // entries from ndim on are 0
    uint32_t count;                      // product of the sizes, at most 2^31
    float* data;                         // max(count, 1) floats, row-major, owned
    float* grad;                         // same length as data, NULL until asked for
    uint8_t requires_grad;
    zt_tensor_node node;
    int32_t visit_stamp;
    void* opt_state;
    void (*opt_state_free)(void* state);
    // Link of the release list while the tensor is being destroyed; never set on
    // a live tensor.
    zt_tensor* release_next;
};

extern "C" {

const zt_library_descriptor* zt_tensor_descriptor(void);

// A new zero-filled tensor with count 1, or NULL with the error text set.
zt_tensor* zt_tensor_new(int ndim, const int* shape);
// zt_tensor_new for an operation that writes every element itself: the
// elements start undefined (an empty tensor's one float is still zero).
zt_tensor* zt_tensor_new_unfilled(int ndim, const int* shape);
zt_tensor* zt_tensor_new_like(const zt_tensor* t);
zt_tensor* zt_tensor_scalar(float x);
// A detached copy of the data: no node, no gradient, requires_grad 0.
zt_tensor* zt_tensor_copy(const zt_tensor* t);
// Both ignore NULL; retain answers its argument.
zt_tensor* zt_tensor_retain(zt_tensor* t);
void zt_tensor_release(zt_tensor* t);
// The gradient buffer, created zero-filled on first call; NULL when that fails.
float* zt_tensor_grad_buffer(zt_tensor* t);
// "[2, 3]" ("[]" for a scalar) with snprintf rules; answers the full length.
int zt_tensor_shape_text(const zt_tensor* t, char* buffer, size_t size);
// printf-style into the error text, cut at 255 bytes on a UTF-8 boundary.
void zt_tensor_set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* zt_tensor_last_error(void);

// Buffers kept for reuse by the calling thread: how many and their bytes.
size_t zt_tensor_cached_buffers(size_t* bytes);
// Work arrays of the library's own operations (the matrix product's packed
// operands) come from the same cache: n floats (n >= 1), not cleared, or
// NULL; each goes back with the same n on the thread that took it.
float* zt_tensor_work_take(size_t n);
void zt_tensor_work_give(float* buffer, size_t n);

// Element count of a shape, or SIZE_MAX when a size is negative or the product
// passes ZT_TENSOR_MAX_COUNT (formed without overflow).
size_t zt_tensor_shape_count(int ndim, const int* shape);

}  // extern "C"

// True when t (NULL: false) is a trainable leaf: a tensor that an optimizer
// step writes in place.
inline bool zt_tensor_trainable_leaf(const zt_tensor* t) {
    return t != nullptr && t->requires_grad != 0 && t->node.backward == nullptr;
}
