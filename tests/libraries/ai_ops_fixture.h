// Fixtures of the AI library tests: a runtime whose AI operations are bound to
// the tensor library, and flag scripts with both libraries registered.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "library_script_fixture.h"
#include "zt_block.h"
#include "zt_tensor_holder.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_ai.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_tensor.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_param.h"

namespace ai_test {

// A runtime with "zentro-tensor" and "zentro-ai" registered and the AI
// library bound, in training mode with gradient recording on; blocks made
// here are evaluated by hand.
class AiOps : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zt_runtime_create(&runtime_, nullptr));
        ASSERT_NE(zt_library_register(runtime_, zt_tensor_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(runtime_, zt_ai_descriptor()), nullptr);
        ASSERT_TRUE(zt_ai_bind_tensor(runtime_));
        zt_tensor_set_grad_enabled(true);
        zt_ai_set_training(true);
    }

    void TearDown() override {
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) zt_block_destroy(*it, runtime_);
        zt_runtime_destroy(&runtime_);
        zt_tensor_set_grad_enabled(true);
        zt_ai_set_training(true);
    }

    // A block of the type whose inputs hold the given values (taken over).
    zt_block* block(const char* type_name, std::initializer_list<zt_value> inputs = {}) {
        zt_block_type* type = zt_runtime_find_type(runtime_, type_name);
        EXPECT_NE(type, nullptr) << type_name;
        zt_block* b = type != nullptr ? zt_block_create(runtime_, type) : nullptr;
        int i = 0;
        for (zt_value value : inputs) {
            if (b != nullptr) zt_block_set_input_default(b, i++, &value);
            zt_value_destroy(&value);
        }
        if (b != nullptr) blocks_.push_back(b);
        return b;
    }

    // "tensor de (text)": a source to wire into tensor inputs.
    zt_block* tensor_block(const char* text) { return block("Tensor.From", {zt_value_text(text)}); }

    // Evaluates the block after clearing the runtime error; answers the error.
    std::string evaluate(zt_block* b) {
        zt_runtime_clear_error(runtime_);
        zt_block_evaluate(b, runtime_);
        return zt_runtime_error(runtime_);
    }

    // The tensor output of a block, borrowed; NULL when it has none.
    static zt_tensor* output_of(zt_block* b) {
        return b != nullptr && b->output_count > 0 ? zt_tensor_of_value(&b->outputs[0]) : nullptr;
    }

    zt_runtime_context* runtime_ = nullptr;
    std::vector<zt_block*> blocks_;
};

// Flag scripts with the tensor and AI libraries (the tensor one left out when
// a test asks for it), back in training mode afterwards.
class AiScripts : public libscript::LibraryScripts {
  protected:
    void register_libraries() override {
        LibraryScripts::register_libraries();
        if (with_tensor_library_) {
            ASSERT_NE(zt_library_register(context, zt_tensor_descriptor()), nullptr);
        }
        ASSERT_NE(zt_library_register(context, zt_ai_descriptor()), nullptr);
    }

    void TearDown() override {
        LibraryScripts::TearDown();
        zt_tensor_set_grad_enabled(true);
        zt_ai_set_training(true);
    }

    // "tensor de (text literal)".
    int from(const char* value) { return r("Tensor.From", {text(value)}); }
    // "lista do tensor (block)".
    int list(int block) { return r("Tensor.ToList", {block}); }
    // "elemento 1 de (block)".
    int item(int block) { return r("Tensor.Item", {block, "1"}); }

    bool with_tensor_library_ = true;
};

// Whole trainings as a user builds them: globals set and read by the script,
// and a classifier's training loop; the parameter group is reset afterwards.
class AiTrainingScripts : public AiScripts {
  protected:
    void TearDown() override {
        zt_tensor_set_group("");
        AiScripts::TearDown();
    }

    int var(const char* name) { return make("Variables.Get", {name}); }

    // "set name to (reporter)" as the next statement.
    void set(const char* name, int reporter) {
        int statement = make("Variables.Set", {name});
        plug(statement, 1, reporter);
        then(statement);
    }

    // The number a global holds, NAN when it holds none.
    static double global_number(const char* name) {
        const zt_value* value = zt_scope_lookup(name);
        if (value == nullptr) return NAN;
        if (value->tag == ZT_TAG_INT) return static_cast<double>(value->as.i);
        if (value->tag == ZT_TAG_REAL) return value->as.d;
        return NAN;
    }

    // "repeat (repeats): set logits to (logits); set perda to the cross-entropy
    // of logits and y; zero the gradients of the group; backward; (step)", then
    // "valor da perda" is the last loss. Answers the accuracy of the logits.
    int classifier_training(const char* repeats, int logits, const char* group, int step) {
        int loop = make("Control.Repeat", {repeats});
        int keep_logits = make("Variables.Set", {"logits"});
        plug(keep_logits, 1, logits);
        int keep_loss = make("Variables.Set", {"perda"});
        plug(keep_loss, 1, r("AI.CrossEntropy", {var("logits"), var("y")}));
        mouth(loop, 0,
              chain({keep_logits, keep_loss, r("Tensor.ZeroGrad", {group}), r("Tensor.Backward", {var("perda")}),
                     step}));
        then(loop);
        set("valor da perda", r("Tensor.Item", {var("perda"), "1"}));
        return r("AI.Accuracy", {var("logits"), var("y")});
    }
};

}  // namespace ai_test
