// The AI library frame: the block table as registered, the binding to the
// tensor library's table, the shared input and output steps, the deinit of
// tensor-returning blocks and the training and evaluation modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai_ops_fixture.h"
#include "tensor_test_support.h"
#include "zt_doc.h"
#include "zt_tensor_param.h"

namespace {

using namespace tensor_test;

// Tests on this fixture run single blocks in its runtime_, where evaluate returns the error text
// and an empty text means success. The AiBinding tests make their own runtime instead, because
// they need one without the tensor library.
class AiFrame : public ai_test::AiOps {};

// Pins the count, a few positions and the full declaration of one block of each kind, so
// inserting, moving or redeclaring a block shows up here.
TEST_F(AiFrame, RegistersTheBlockTableInOrder) {
    zt_library* library = zt_runtime_find_library(runtime_, "zentro-ai");
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(zt_library_type_count(library), 39);
    EXPECT_STREQ(zt_library_category(library)->name, "IA");
    zt_block_type** types = zt_library_types(library);
    EXPECT_STREQ(types[0]->name, "AI.Linear");
    EXPECT_STREQ(types[12]->name, "AI.ReLU");
    EXPECT_STREQ(types[25]->name, "AI.Adam");
    EXPECT_STREQ(types[38]->name, "AI.BpeLoad");

    struct row {
        const char* id;
        const char* spec;
        // One slot per input, separated by bars. An empty slot means no default: "|10" leaves the
        // first input without one and gives the second 10.
        const char* defaults;
        std::vector<int> inputs;
        const char* output;  // nullptr: none
        int output_type;
        // True for blocks that output a tensor: they carry a zt_ai_block_state and the shared
        // deinit that releases it.
        bool tensor_state;
    };
    const row rows[] = {
        {"AI.Linear", "camada linear de %1 com %2 saídas", "|10", {0, 1}, "tensor", ZT_TAG_BLOCK, true},
        {"AI.Dropout", "dropout de %1 com chance %2", "|0.1", {0, 2}, "tensor", ZT_TAG_BLOCK, true},
        {"AI.Accuracy", "acertos de %1 com as classes %2", nullptr, {0, 0}, "valor", ZT_TAG_NADA, false},
        {"AI.TrainMode", "modo de treino", nullptr, {}, nullptr, 0, false},
        {"AI.Adam", "passo do Adam no grupo %1 com taxa %2 beta1 %3 beta2 %4", "modelo|0.001|0.9|0.999",
         {3, 2, 2, 2}, nullptr, 0, false},
        {"AI.BpeDecode", "texto dos tokens %1", nullptr, {0}, "texto", ZT_TAG_TEXT, false},
        {"AI.Sample", "amostre de %1 com temperatura %2 e top %3", "|1|0", {0, 2, 1}, "tensor", ZT_TAG_BLOCK,
         true},
    };
    // Inputs are named by position, whatever the block.
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        zt_block_type* type = zt_library_find_type(library, r.id);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->spec, r.spec);
        // A block without defaults may hold either null or an empty text; both are accepted.
        if (r.defaults == nullptr) EXPECT_TRUE(type->defaults == nullptr || type->defaults[0] == '\0');
        else EXPECT_STREQ(type->defaults, r.defaults);
        // An ASSERT, since the loop below indexes input_specs by the expected count.
        ASSERT_EQ(type->input_spec_count, static_cast<int>(r.inputs.size()));
        for (size_t i = 0; i < r.inputs.size(); i++) {
            EXPECT_STREQ(type->input_specs[i].name, names[i]);
            EXPECT_EQ(type->input_specs[i].type, r.inputs[i]);
        }
        ASSERT_EQ(type->output_spec_count, r.output != nullptr ? 1 : 0);
        if (r.output != nullptr) {
            EXPECT_STREQ(type->output_specs[0].name, r.output);
            EXPECT_EQ(type->output_specs[0].type, r.output_type);
        }
        // Compared in both directions: a block with no tensor output must not have the shared
        // deinit, nor any state size.
        EXPECT_EQ(type->deinit == zt_ai_block_deinit, r.tensor_state);
        EXPECT_EQ(type->state_size, r.tensor_state ? sizeof(zt_ai_block_state) : 0u);
    }

    zt_block_type* attention = zt_library_find_type(library, "AI.Attention");
    ASSERT_NE(attention, nullptr);
    EXPECT_EQ(zt_type_input_flags(attention, 0), 0);
    EXPECT_EQ(zt_type_input_flags(attention, 2), 1) << "causal is a condition input";

    // The entry records the evaluating function and its source path, so renaming or moving
    // eval_softmax changes what is expected here.
    const zt_doc_entry* doc = zt_doc_find("AI.Softmax");
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->function_name, "eval_softmax");
    EXPECT_STREQ(doc->source_path, "libraries/zentro-ai/src/zt_ai_activations.cpp");
    EXPECT_STREQ(doc->description, "Probabilidades no último eixo");
}

// Binding is tried three times on one runtime: with no tensor library, with one of the right name
// but another table version, and with the real table. A failed attempt must leave the API null and
// must not prevent a later success.
TEST(AiBinding, NeedsTheTensorLibraryWithItsFirstVersion) {
    zt_runtime_context* runtime = nullptr;
    ASSERT_TRUE(zt_runtime_create(&runtime, nullptr));
    EXPECT_FALSE(zt_ai_bind_tensor(runtime));
    EXPECT_EQ(zt_ai_api(), nullptr);
    EXPECT_STREQ(zt_runtime_error(runtime), "a IA precisa da library zentro-tensor carregada");

    // A library of that name publishing another version of the table.
    zt_library* impostor = zt_library_new(runtime, "zentro-tensor");
    ASSERT_NE(impostor, nullptr);
    // Holds just the interface header with version 2, so the binding has to refuse by version
    // before it uses any tensor function.
    static const zt_library_interface version2 = {2};
    zt_library_set_interface(impostor, &version2);
    // Both failures give the same message. Without clearing, the text left by the first attempt
    // would satisfy the check on the second.
    zt_runtime_clear_error(runtime);
    EXPECT_FALSE(zt_ai_bind_tensor(runtime));
    EXPECT_EQ(zt_ai_api(), nullptr);
    EXPECT_STREQ(zt_runtime_error(runtime), "a IA precisa da library zentro-tensor carregada");

    // The same library now publishes the real table and is accepted, so the binding goes by name
    // and table, not by how the library was made.
    zt_library_set_interface(impostor, zt_tensor_api_table());
    EXPECT_TRUE(zt_ai_bind_tensor(runtime));
    EXPECT_EQ(zt_ai_api(), zt_tensor_api_table());
    zt_runtime_destroy(&runtime);
}

// A tensor output is a separate holder block, and parameters live in a registry under their owner.
// Destroying the block has to clear both while leaving another owner's parameters in place.
TEST_F(AiFrame, DestroyingABlockDropsItsHolderAndItsWeights) {
    zt_block* relu = block("AI.ReLU", {zt_value_text("1, -2")});
    ASSERT_EQ(evaluate(relu), "");
    ASSERT_EQ(relu->outputs[0].tag, ZT_TAG_BLOCK);
    zt_block* holder = relu->outputs[0].as.block;
    // The id is saved because the holder pointer must not be read after the destroy; the lookup by
    // id is what can still be asked.
    const uint64_t holder_id = holder->id;
    ASSERT_EQ(zt_runtime_find_block(runtime_, holder_id), holder);

    // Weights the block asked for, as a layer does, and another owner's.
    const int shape[2] = {2, 3};
    const int before = zt_tensor_param_count();
    ASSERT_NE(zt_tensor_param(relu, 0, 2, shape, 1, 1.0f), nullptr);
    ASSERT_NE(zt_tensor_param(relu, 1, 1, shape, 0, 0.0f), nullptr);
    zt_block* other = block("AI.Tanh");
    zt_tensor* kept = zt_tensor_param(other, 0, 1, shape, 1, 2.0f);
    ASSERT_EQ(zt_tensor_param_count(), before + 3);

    // Taken off the fixture's list first, so the fixture does not handle a block that is already
    // destroyed.
    blocks_.erase(std::find(blocks_.begin(), blocks_.end(), relu));
    zt_block_destroy(relu, runtime_);
    EXPECT_EQ(zt_tensor_param_count(), before + 1);
    // The other owner's parameter was registered third, at before + 2. With the two ahead of it
    // removed it moves down to before, so positions in the registry are not stable across a
    // destroy.
    EXPECT_EQ(zt_tensor_param_at(before), kept);
    EXPECT_EQ(zt_runtime_find_block(runtime_, holder_id), nullptr) << "the holder is destroyed too";
}

TEST(AiBinding, ABlockOutlivingTheTensorLibraryIsDestroyedQuietly) {
    zt_runtime_context* runtime = nullptr;
    ASSERT_TRUE(zt_runtime_create(&runtime, nullptr));
    // Registering the AI library succeeds without the tensor library; the missing dependency is
    // reported only when a block is evaluated.
    ASSERT_NE(zt_library_register(runtime, zt_ai_descriptor()), nullptr);
    zt_block* relu = zt_block_create(runtime, zt_runtime_find_type(runtime, "AI.ReLU"));
    ASSERT_NE(relu, nullptr);
    zt_block_evaluate(relu, runtime);
    EXPECT_STREQ(zt_runtime_error(runtime), "a IA precisa da library zentro-tensor carregada");
    // The failed evaluation still counts as done, so the block is not left marked for another one.
    EXPECT_EQ(relu->dirty, 0);
    EXPECT_EQ(relu->outputs[0].tag, ZT_TAG_NADA) << "no output without the tensor library";
    // The evaluation stored no tensor, so the deinit must cope with a state that was never filled.
    // The block goes before its runtime, which the destroy call needs.
    zt_block_destroy(relu, runtime);
    zt_runtime_destroy(&runtime);
}

// Each mode block moves two switches together: the training flag of the AI library and gradient
// recording in the tensor library. Neither query takes a runtime, so the state is shared by
// everything in the process, and the test ends with both on.
TEST_F(AiFrame, ModesSwitchTrainingAndGradientRecording) {
    zt_block* eval_mode = block("AI.EvalMode");
    zt_block* train_mode = block("AI.TrainMode");
    tensor_ptr weight = param({2}, {1, -1});

    ASSERT_EQ(evaluate(eval_mode), "");
    EXPECT_FALSE(zt_ai_training());
    EXPECT_FALSE(zt_tensor_grad_enabled());
    // The weight itself wants a gradient, but with recording off the result keeps no link to it,
    // so the backward pass finds nothing to derive.
    tensor_ptr unrecorded(zt_ai_activation(weight.get(), ZT_AI_TANH, 0.0f));
    EXPECT_EQ(unrecorded->requires_grad, 0);
    EXPECT_FALSE(zt_tensor_backward(unrecorded.get()));
    EXPECT_STREQ(zt_tensor_last_error(), "a perda não depende de nenhum parâmetro (nada a derivar)");

    ASSERT_EQ(evaluate(train_mode), "");
    EXPECT_TRUE(zt_ai_training());
    EXPECT_TRUE(zt_tensor_grad_enabled());
    tensor_ptr recorded(zt_ai_activation(weight.get(), ZT_AI_TANH, 0.0f));
    EXPECT_TRUE(zt_tensor_backward(recorded.get()));
}

TEST(AiBinding, AModeBlockWithoutTheTensorLibraryChangesNothing) {
    zt_runtime_context* runtime = nullptr;
    ASSERT_TRUE(zt_runtime_create(&runtime, nullptr));
    ASSERT_NE(zt_library_register(runtime, zt_ai_descriptor()), nullptr);
    zt_block* eval_mode = zt_block_create(runtime, zt_runtime_find_type(runtime, "AI.EvalMode"));
    // Both switches start on because AI.EvalMode would turn them off. Finding them still on shows
    // that the block stopped before changing either.
    zt_ai_set_training(true);
    zt_tensor_set_grad_enabled(true);
    zt_block_evaluate(eval_mode, runtime);
    EXPECT_STREQ(zt_runtime_error(runtime), "a IA precisa da library zentro-tensor carregada");
    EXPECT_TRUE(zt_ai_training());
    EXPECT_TRUE(zt_tensor_grad_enabled());
    zt_block_destroy(eval_mode, runtime);
    zt_runtime_destroy(&runtime);
}

class AiFrameScripts : public ai_test::AiScripts {};

TEST_F(AiFrameScripts, InputsThatAreNoTensorsStopTheBlock) {
    // A failing input leaves the result unset. In the AI.MSE row the message quotes the second
    // text, so the first was read without complaint. In the last row -3 is taken as a tensor of
    // one number, which ReLU turns into 0.
    check_all({
        {"a text that is no number", [this] { return list(r("AI.ReLU", {text("dois")})); }, "unset",
         "'dois' não é um número nem uma lista de números"},
        {"the second input fails after the first was read",
         [this] { return list(r("AI.MSE", {from("1, 2"), text("x y")})); }, "unset",
         "'x y' não é um número nem uma lista de números"},
        {"a number is a tensor", [this] { return list(r("AI.ReLU", {"-3"})); }, "JSON 0"},
    });
}

class AiScriptsWithoutTensors : public ai_test::AiScripts {
  public:
    // Set in the constructor because gtest runs it before SetUp, so the choice is in place when
    // the fixture is prepared.
    AiScriptsWithoutTensors() { with_tensor_library_ = false; }
};

TEST_F(AiScriptsWithoutTensors, EveryTensorBlockAsksForTheTensorLibrary) {
    const char* message = "a IA precisa da library zentro-tensor carregada";
    // One row for each kind of block: tensor output, plain value and statement. AI.Adam has no
    // output, so its row returns a text after it; that text staying unset shows that the error
    // stopped the script.
    check_all({
        {"relu", [this] { return r("AI.ReLU", {"1"}); }, "unset", message},
        {"accuracy", [this] { return r("AI.Accuracy", {"1", "1"}); }, "unset", message},
        {"a statement: adam",
         [this] {
             then(r("AI.Adam"));
             return text("x");
         },
         "unset", message},
    });
}

}  // namespace
