// How long tensors live around runs: a tensor held in a global variable lives
// through its run and turns into the integer 0 at the next stop, never a
// dangling reference; the weights of a layer block live across runs, keyed by
// its editor block, until that editor block is deleted.
#include <gtest/gtest.h>

#include <string>

#include "tensor_script_fixture.h"
#include "tensor_test_support.h"
#include "temp_folder.h"
#include "zt_commands.h"
#include "zt_eblock.h"
#include "zt_eblock_edit.h"
#include "zt_menu.h"
#include "zt_tabs.h"
#include "zt_tensor_param.h"

namespace {

using tensor_script::TensorScripts;

class TensorLifetime : public TensorScripts {
  protected:
    // A flag script of the statements, as a top-level stack.
    int flag_script(std::initializer_list<int> statements, float y = 40.0f) {
        int hat = make("Events.WhenRun");
        int previous = hat;
        for (int statement : statements) {
            zt_eblock_link(&store(), previous, ZT_SLOT_NEXT, statement);
            previous = statement;
        }
        return stack(hat, y);
    }

    // "set (name) to (reporter)" as a block of its own.
    int setting(const char* name, int reporter) {
        int statement = r("Variables.Set", {name});
        plug(statement, 1, reporter);
        return statement;
    }

    // Runs the tab's flag scripts to their end; answers the console.
    std::string run() {
        zt_vm_green_flag(editor);
        run_out();
        return editor->console;
    }

    static std::string global(const char* name) {
        const zt_value* value = zt_scope_lookup(name);
        return value != nullptr ? describe(value) : "unset";
    }
};

TEST_F(TensorLifetime, ATensorInAGlobalBecomesZeroAtTheNextRun) {
    flag_script({setting("t", r("Tensor.Range", {"1", "3"}))});
    EXPECT_EQ(run(), "");
    EXPECT_EQ(global("t"), "bloco tensor [3] (1, 2, 3)");

    // A new script reads the global after the first run's blocks are gone.
    zt_eblock_store_clear(&store());
    flag_script({setting("r", r("Tensor.Shape", {var("t")})), setting("u", r("Tensor.ToList", {var("t")}))});
    EXPECT_EQ(run(), "");
    EXPECT_EQ(global("t"), "int 0");
    EXPECT_EQ(global("r"), "text \"\"");
    EXPECT_EQ(global("u"), "JSON 0");

    // A plain stop does the same.
    zt_eblock_store_clear(&store());
    flag_script({setting("t", r("Tensor.Zeros", {"2,2"}))});
    EXPECT_EQ(run(), "");
    EXPECT_EQ(global("t"), "bloco tensor [2, 2] (0, 0, 0, 0)");
    zt_vm_stop(editor);
    EXPECT_EQ(global("t"), "int 0");
}

TEST_F(TensorLifetime, AClickedReporterShowsItsTensorInTheBubble) {
    int reporter = stack(r("Tensor.Zeros", {"2,3"}));
    zt_vm_run_clicked(editor, reporter);
    run_out();
    EXPECT_STREQ(editor->bubble_value, "tensor [2, 3] (0, 0, 0, 0, 0, 0)");
}

TEST_F(TensorLifetime, AGlobalFedBackIntoItsOwnProducerKeepsItsTensorWhileInUse) {
    // t = t + 1 three times: the block reads the tensor its own holder holds.
    int loop = r("Control.Repeat", {"3"});
    mouth(loop, 0, setting("t", r("Tensor.Add", {var("t"), "1"})));
    flag_script({setting("t", r("Tensor.Zeros", {"2"})), loop, setting("r", r("Tensor.ToList", {var("t")}))});
    EXPECT_EQ(run(), "");
    EXPECT_EQ(global("r"), "JSON [3,3]");
}

TEST_F(TensorLifetime, LayerWeightsLastAcrossRunsUntilTheirBlockIsDeleted) {
    // p is a layer's weight, normally distributed; its gradient grows by one
    // in each run that runs backward from sum(p).
    int hat = flag_script({setting("p", r("TT.Param", {"3"})),
                           r("Tensor.Backward", {r("Tensor.Sum", {var("p")})}),
                           setting("r", r("Tensor.ToList", {r("Tensor.Grad", {var("p")})})),
                           setting("w", r("Tensor.ToList", {var("p")}))});
    EXPECT_EQ(run(), "");
    EXPECT_EQ(global("r"), "JSON [1,1,1]");
    const std::string weights = global("w");
    ASSERT_EQ(zt_tensor_param_count(), 1);
    zt_tensor* weight = zt_tensor_param_at(0);

    for (const char* grad : {"JSON [2,2,2]", "JSON [3,3,3]"}) {
        SCOPED_TRACE(grad);
        EXPECT_EQ(run(), "");
        EXPECT_EQ(global("r"), grad);
        EXPECT_EQ(global("w"), weights);
        ASSERT_EQ(zt_tensor_param_count(), 1);
        EXPECT_EQ(zt_tensor_param_at(0), weight);
    }

    // A second layer block has weights of its own.
    flag_script({setting("q", r("TT.Param", {"2"}))}, 200.0f);
    EXPECT_EQ(run(), "");
    EXPECT_EQ(zt_tensor_param_count(), 2);

    // Deleting the first script's blocks drops its layer's weights, and only those.
    zt_vm_stop(editor);
    zt_eblock_stack_remove(&store(), hat);
    zt_eblock_delete_chain(editor, &store(), hat);
    ASSERT_EQ(zt_tensor_param_count(), 1);
    EXPECT_NE(zt_tensor_param_at(0), weight);
    EXPECT_EQ(zt_tensor_param_at(0)->count, 2u);

    // Emptying the tab drops the rest.
    zt_eblock_store_clear(&store());
    EXPECT_EQ(zt_tensor_param_count(), 0);
}

TEST_F(TensorLifetime, ClosingAScriptTabDropsItsLayersWeights) {
    flag_script({setting("p", r("TT.Param", {"3"}))});
    EXPECT_EQ(run(), "");
    ASSERT_EQ(zt_tensor_param_count(), 1);
    ASSERT_TRUE(zt_tab_add(editor, "outra", false, ZT_TAB_BLOCKS));
    zt_tab_close(editor, 0);
    EXPECT_EQ(zt_tensor_param_count(), 0);
}

TEST_F(TensorLifetime, OpeningAProjectDropsTheWeightsOfTheBlocksItReplaces) {
    temp_folder folder;
    flag_script({setting("p", r("TT.Param", {"3"}))});
    const std::string path = folder / "p.zentro";
    ASSERT_TRUE(zt_project_save_path(editor, path.c_str()));
    EXPECT_EQ(run(), "");
    ASSERT_EQ(zt_tensor_param_count(), 1);
    ASSERT_TRUE(zt_project_open_path(editor, path.c_str()));
    EXPECT_EQ(zt_tensor_param_count(), 0);
    // The opened copy of the layer makes weights of its own.
    EXPECT_EQ(run(), "");
    EXPECT_EQ(zt_tensor_param_count(), 1);
}

TEST_F(TensorLifetime, ABlockMadeOutsideTheEditorTakesItsWeightsWithIt) {
    zt_block_type* type = zt_runtime_find_type(context, "TT.Param");
    ASSERT_NE(type, nullptr);
    zt_block* block = zt_block_create(context, type);
    ASSERT_NE(block, nullptr);
    zt_value shape = zt_value_text("4");
    zt_block_set_input_default(block, 0, &shape);
    zt_value_destroy(&shape);
    zt_block_evaluate(block, context);
    EXPECT_EQ(zt_tensor_param_count(), 1);
    zt_block_destroy(block, context);
    EXPECT_EQ(zt_tensor_param_count(), 0);
}

// The registry's two identities side by side: blocks the VM made for an
// editor block (its serial in the spare words) and any other block (its id).
TEST(TensorParamIdentity, SerialKeyedWeightsOutliveTheirRuntimeBlocks) {
    zt_tensor_params_clear();
    auto block = [](uint64_t id, uint64_t serial) {
        zt_block b{};
        b.id = id;
        b.spare[0] = static_cast<uint32_t>(serial);
        b.spare[1] = static_cast<uint32_t>(serial >> 32);
        return b;
    };
    const int shape[] = {2};
    auto param = [&shape](zt_block* owner) { return zt_tensor_param(owner, 0, 1, shape, ZT_TENSOR_INIT_ZERO, 0); };
    // Serial 5 and id 5 are different owners; a serial past 32 bits is kept whole.
    zt_block first_run = block(100, 5);
    zt_block by_id = block(5, 0);
    zt_block wide = block(101, (uint64_t{1} << 32) | 5);
    zt_tensor* w = param(&first_run);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(param(&by_id), w);
    EXPECT_NE(param(&wide), w);
    ASSERT_EQ(zt_tensor_param_count(), 3);

    // The run's block goes: the weight stays for the next run's block.
    zt_tensor_drop_params(&first_run);
    EXPECT_EQ(zt_tensor_param_count(), 3);
    zt_block second_run = block(200, 5);
    EXPECT_EQ(param(&second_run), w);
    EXPECT_EQ(zt_tensor_param_count(), 3);

    // A block keyed by its id still takes its weight with it.
    zt_tensor_drop_params(&by_id);
    EXPECT_EQ(zt_tensor_param_count(), 2);

    // Deleting the editor block drops its weight; the others keep their order.
    zt_tensor_drop_block_params(0);
    EXPECT_EQ(zt_tensor_param_count(), 2);
    zt_tensor_drop_block_params(5);
    ASSERT_EQ(zt_tensor_param_count(), 1);
    EXPECT_EQ(zt_tensor_owner_serial(&wide), (uint64_t{1} << 32) | 5);
    EXPECT_EQ(param(&wide), zt_tensor_param_at(0));
    zt_tensor_params_clear();
}

}  // namespace
