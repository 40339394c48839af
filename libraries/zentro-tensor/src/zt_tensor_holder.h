// Holder blocks: tensors travel between blocks as block references to an
// instance of the hidden type "Tensor._Valor", whose state holds one tensor
// reference. Every tensor-producing block owns one holder, made on its first
// output and reused afterwards. Also the block-side readers of tensor inputs.
#pragma once

#include <cstddef>

#include "zt_tensor.h"
#include "zt_value.h"

struct zt_block;
struct zt_block_type;
struct zt_runtime_context;

inline constexpr const char* ZT_TENSOR_HOLDER_TYPE = "Tensor._Valor";

// The private state of a holder block.
struct zt_tensor_holder_state {
    zt_tensor* tensor;  // owned; NULL while empty
    zt_block* owner;    // the block that owns this holder, not owned
};

// The private state of every tensor-producing block begins with this record.
struct zt_tensor_producer_state {
    zt_block* holder;  // owned; NULL until the first output
};

extern "C" {

// Makes the tensor, whose reference the caller gives up, the block's output 0
// through its holder. A NULL tensor does nothing.
void zt_tensor_set_output(zt_block* block, zt_runtime_context* ctx, zt_tensor* t);
// The tensor inside a holder block value, borrowed; NULL for any other value.
zt_tensor* zt_tensor_of_value(const zt_value* value);
// Destroys the holder the block's producer state names.
void zt_tensor_free_holder(zt_block* block, zt_runtime_context* ctx);
// The deinit of every tensor-producing block type.
void zt_tensor_block_deinit(zt_block* block, zt_runtime_context* ctx);
// The holder type's deinit and value formatter.
void zt_tensor_holder_deinit(zt_block* holder, zt_runtime_context* ctx);
int zt_tensor_holder_format(zt_block* holder, char* buffer, size_t size);
// A new tensor from the input's value, or NULL with the tensor error text set.
zt_tensor* zt_tensor_from_input(zt_block* block, zt_runtime_context* ctx, int index);
// The first n inputs as new references; on a failure nothing is kept, the
// runtime error gets the tensor error text, the block's dirty flag is cleared
// and the answer is false.
bool zt_tensor_inputs(zt_block* block, zt_runtime_context* ctx, int n, zt_tensor** out);
// A shape from an input: a tensor's own shape, or one read from the input's
// text. False with the runtime error set.
bool zt_tensor_shape_input(zt_block* block, zt_runtime_context* ctx, int index, int* ndim, int* sizes);

}  // extern "C"
