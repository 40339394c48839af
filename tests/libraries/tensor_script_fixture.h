// Tensor blocks in flag scripts: the library script fixture with the tensor
// library registered, short builders for the blocks most rows use, and a
// test-only layer block "TT.Param" that asks the parameter registry for one
// weight the way the AI library's layers do (and drops it the same way when
// its runtime block goes).
#pragma once

#include <gtest/gtest.h>

#include "library_script_fixture.h"
#include "zt_block.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_tensor.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_param.h"
#include "zt_type.h"

namespace tensor_script {

// "TT.Param" (shape a, value b): the block's weight 0 of that shape, made
// with every element b when b is a number and from the normal distribution
// otherwise; the output is the weight itself.
inline void eval_param(zt_block* block, zt_runtime_context* ctx) {
    block->dirty = 0;
    int ndim = 0;
    int sizes[ZT_TENSOR_MAX_DIMS] = {};
    if (!zt_tensor_shape_input(block, ctx, 0, &ndim, sizes)) return;
    const zt_value* value = zt_block_get_input(block, ctx, 1);
    const bool constant = value != nullptr && (value->tag == ZT_TAG_INT || value->tag == ZT_TAG_REAL);
    const float scale = constant ? static_cast<float>(zt_block_input_number(block, ctx, 1, 0.0)) : 1.0f;
    zt_tensor* weight =
        zt_tensor_param(block, 0, ndim, sizes, constant ? ZT_TENSOR_INIT_CONSTANT : ZT_TENSOR_INIT_NORMAL, scale);
    if (weight == nullptr) {
        zt_runtime_set_error(ctx, "%s", zt_tensor_last_error());
        return;
    }
    zt_tensor_set_output(block, ctx, zt_tensor_retain(weight));
}

// As a layer's deinit: the holder first, then the parameters.
inline void param_deinit(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_free_holder(block, ctx);
    zt_tensor_drop_params(block);
}

inline bool test_layers_init(zt_runtime_context* ctx, zt_library* library) {
    const zt_port_spec inputs[] = {{"a", ZT_TAG_TEXT}, {"b", 0}};
    const zt_port_spec output[] = {{"tensor", ZT_TAG_BLOCK}};
    zt_block_type* param = zt_type_create(ctx, "TT.Param", inputs, 2, output, 1, eval_param);
    if (param == nullptr) return false;
    zt_type_set_shape(param, ZT_SHAPE_REPORTER);
    zt_type_set_state(param, sizeof(zt_tensor_producer_state), nullptr, param_deinit);
    return zt_library_add_type(library, param);
}

inline const zt_library_descriptor TEST_LAYERS = {"zentro-tensortest", "1.0.0", test_layers_init, nullptr};

class TensorScripts : public libscript::LibraryScripts {
  protected:
    void SetUp() override {
        zt_tensor_params_clear();
        zt_tensor_set_group("");
        LibraryScripts::SetUp();
    }

    void TearDown() override {
        LibraryScripts::TearDown();
        zt_tensor_params_clear();
        zt_tensor_set_group("");
    }

    void register_libraries() override {
        LibraryScripts::register_libraries();
        library_ = zt_library_register(context, zt_tensor_descriptor());
        ASSERT_NE(library_, nullptr);
        ASSERT_NE(zt_library_register(context, &TEST_LAYERS), nullptr);
    }

    // "forma de (block)".
    int shape(int block) { return r("Tensor.Shape", {block}); }
    // "lista do tensor (block)".
    int list(int block) { return r("Tensor.ToList", {block}); }
    // "tensor de (text literal)".
    int from(const char* value) { return r("Tensor.From", {text(value)}); }
    // The global variable's value.
    int var(const char* name) { return r("Variables.Get", {name}); }
    // "set (name) to (reporter)" as a statement before r is set.
    int set(const char* name, int reporter) {
        int statement = then(r("Variables.Set", {name}));
        plug(statement, 1, reporter);
        return statement;
    }

    zt_library* library_ = nullptr;
};

}  // namespace tensor_script
