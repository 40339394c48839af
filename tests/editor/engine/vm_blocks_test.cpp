// Editor blocks as the VM meets them: what a new block starts with, and block
// types that appear or go between runs.
#include <unistd.h>

#include <string>

#include "vm_fixture.h"

namespace vmtest {
namespace {

using VmBlocks = VmTest;

// A type that no row of the spec table describes starts with its own defaults.
TEST_F(VmBlocks, NewBlocksFallBackToTheirTypesDefaults) {
    const zt_port_spec inputs[] = {{"vezes", ZT_TAG_INT}, {"texto", ZT_TAG_TEXT}, {"resto", 0}};
    zt_block_type* type = zt_type_create(context, "T.ComPadrao", inputs, 3, nullptr, 0, eval_log);
    ASSERT_NE(type, nullptr);
    zt_type_set_spec(type, nullptr, "10|olá");
    int made = zt_eblock_create_from_type(&store(), type);
    ASSERT_GE(made, 0);
    EXPECT_STREQ(at(made).input_texts[0], "10");
    EXPECT_STREQ(at(made).input_texts[1], "olá");
    EXPECT_STREQ(at(made).input_texts[2], "");
}

// A statement whose type no library defines stops the script that reaches it
// (naming the loaded library its name points to); a type defined before the
// next run is found.
TEST_F(VmBlocks, AMissingTypeStopsTheRunAndIsFoundInTheNext) {
    int later = make("T.Log", {"depois"});
    std::snprintf(at(later).type_name, sizeof at(later).type_name, "T.Depois");
    at(later).type = nullptr;
    int loop = make("T.Loop", {"3"});
    mouth(loop, 0, later);
    zt_eblock_link(&store(), later, ZT_SLOT_NEXT, make("T.Log", {"passou"}));
    flag_script({loop});
    zt_vm_green_flag(editor);
    run_out();
    EXPECT_EQ(joined_log(), "");
    // The library whose blocks go by "T." is loaded: the block is named as one it lacks.
    EXPECT_STREQ(editor->console, "[ERRO] o bloco T.Depois não existe na biblioteca \"zentro-vmtest\"\n");

    const zt_port_spec text[] = {{"texto", ZT_TAG_TEXT}};
    ASSERT_NE(zt_type_create(context, "T.Depois", text, 1, nullptr, 0, eval_log), nullptr);
    log().clear();
    zt_vm_green_flag(editor);
    run_out();
    EXPECT_EQ(joined_log(), "depois\npassou\ndepois\npassou\ndepois\npassou\n");
}

// Clicking a stack leaves the timer running; the green flag restarts it, even
// when it finds no flag script.
TEST_F(VmBlocks, OnlyTheGreenFlagRestartsTheTimer) {
    int clicked = stack(make("T.Log", {"clicado"}), 200.0f);
    zt_inputstate_reset_timer();
    usleep(30000);
    zt_vm_run_clicked(editor, clicked);
    EXPECT_EQ(joined_log(), "clicado\n");
    EXPECT_GE(zt_inputstate_timer(), 0.03);
    zt_vm_green_flag(editor);
    EXPECT_LT(zt_inputstate_timer(), 0.03);
}

}  // namespace
}  // namespace vmtest
