// Holder blocks and the readers of tensor inputs.
#include "zt_tensor_holder.h"

#include <cstring>

#include "zt_block.h"
#include "zt_runtime.h"
#include "zt_tensor_value.h"
#include "zt_type.h"

namespace {

// Compares the type's name before the cast, because a block reference in a value may point to a
// block of another type whose state has a different layout. Callers read NULL as "not a usable
// holder".
zt_tensor_holder_state* holder_state(zt_block* holder) {
    if (holder == nullptr || holder->type == nullptr || holder->state == nullptr) return nullptr;
    if (holder->type->name == nullptr || std::strcmp(holder->type->name, ZT_TENSOR_HOLDER_TYPE) != 0) return nullptr;
    return static_cast<zt_tensor_holder_state*>(holder->state);
}

// Nothing here checks the block's type: the cast relies on the state beginning with the producer
// record, so pass only tensor-producing blocks.
zt_tensor_producer_state* producer_state(zt_block* block) {
    return block != nullptr && block->state != nullptr ? static_cast<zt_tensor_producer_state*>(block->state) : nullptr;
}

}  // namespace

extern "C" {

void zt_tensor_set_output(zt_block* block, zt_runtime_context* ctx, zt_tensor* t) {
    if (t == nullptr) return;
    zt_tensor_producer_state* producer = producer_state(block);
    if (producer == nullptr) {
        // The caller has already given up its reference, so the early exits past the NULL check
        // must drop it or the tensor would leak.
        zt_tensor_release(t);
        return;
    }
    if (producer->holder == nullptr) {
        zt_block_type* type = zt_runtime_find_type(ctx, ZT_TENSOR_HOLDER_TYPE);
        zt_block* holder = type != nullptr ? zt_block_create(ctx, type) : nullptr;
        zt_tensor_holder_state* state = holder_state(holder);
        // One test covers an unregistered type, a failed creation and a block without holder
        // state; only a block that was really created needs destroying.
        if (state == nullptr) {
            if (holder != nullptr) zt_block_destroy(holder, ctx);
            zt_tensor_release(t);
            return;
        }
        state->owner = block;
        producer->holder = holder;
    }
    zt_tensor_holder_state* state = holder_state(producer->holder);
    zt_tensor_release(state->tensor);
    // The holder stays the same and only its tensor changes, so a block value handed out earlier
    // now leads to the new tensor.
    state->tensor = t;
    zt_block_set_output(block, 0, zt_value_block(producer->holder));
}

zt_tensor* zt_tensor_of_value(const zt_value* value) {
    if (value == nullptr || value->tag != ZT_TAG_BLOCK) return nullptr;
    zt_tensor_holder_state* state = holder_state(value->as.block);
    return state != nullptr ? state->tensor : nullptr;
}

void zt_tensor_free_holder(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_producer_state* producer = producer_state(block);
    if (producer == nullptr || producer->holder == nullptr) return;
    zt_block* holder = producer->holder;
    // Both links are cut before the destroy, so the holder's deinit finds no owner and leaves this
    // block's state alone.
    producer->holder = nullptr;
    if (zt_tensor_holder_state* state = holder_state(holder)) state->owner = nullptr;
    // The output would otherwise name a destroyed block.
    if (block->output_count > 0 && block->outputs[0].tag == ZT_TAG_BLOCK && block->outputs[0].as.block == holder) {
        zt_block_set_output(block, 0, zt_value{});
    }
    zt_block_destroy(holder, ctx);
}

void zt_tensor_block_deinit(zt_block* block, zt_runtime_context* ctx) { zt_tensor_free_holder(block, ctx); }

void zt_tensor_holder_deinit(zt_block* holder, zt_runtime_context*) {
    zt_tensor_holder_state* state = holder_state(holder);
    if (state == nullptr) return;
    zt_tensor_release(state->tensor);
    state->tensor = nullptr;
    // Covers a holder that goes before its owner: the owner's pointer is cleared, and its next
    // output makes a fresh holder instead of using a destroyed one.
    zt_tensor_producer_state* producer = producer_state(state->owner);
    if (producer != nullptr && producer->holder == holder) producer->holder = nullptr;
    state->owner = nullptr;
}

int zt_tensor_holder_format(zt_block* holder, char* buffer, size_t size) {
    zt_tensor_holder_state* state = holder_state(holder);
    return zt_tensor_format(state != nullptr ? state->tensor : nullptr, buffer, size);
}

zt_tensor* zt_tensor_from_input(zt_block* block, zt_runtime_context* ctx, int index) {
    return zt_tensor_from_value(zt_block_get_input(block, ctx, index));
}

bool zt_tensor_inputs(zt_block* block, zt_runtime_context* ctx, int n, zt_tensor** out) {
    for (int i = 0; i < n; i++) {
        out[i] = zt_tensor_from_input(block, ctx, i);
        if (out[i] != nullptr) continue;
        // Undoes the inputs already taken: if input 2 fails, out[0] and out[1] are released and
        // set to NULL, while out[2] is NULL already.
        for (int k = 0; k < i; k++) {
            zt_tensor_release(out[k]);
            out[k] = nullptr;
        }
        zt_runtime_set_error(ctx, "%s", zt_tensor_last_error());
        block->dirty = 0;
        return false;
    }
    return true;
}

bool zt_tensor_shape_input(zt_block* block, zt_runtime_context* ctx, int index, int* ndim, int* sizes) {
    // The tensor is only borrowed, so nothing is released here. A 2 by 3 tensor gives ndim 2 and
    // sizes 2, 3; sizes needs room for every axis. Unlike zt_tensor_inputs, a failure leaves the
    // dirty flag untouched.
    if (zt_tensor* t = zt_tensor_of_value(zt_block_get_input(block, ctx, index))) {
        *ndim = t->ndim;
        for (int k = 0; k < t->ndim; k++) sizes[k] = t->shape[k];
        return true;
    }
    if (!zt_tensor_parse_shape(zt_block_input_text(block, ctx, index), ndim, sizes)) {
        zt_runtime_set_error(ctx, "%s", zt_tensor_last_error());
        return false;
    }
    return true;
}

}  // extern "C"
