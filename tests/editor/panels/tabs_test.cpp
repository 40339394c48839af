// Tabs: adding, naming, selecting, listing per window, closing a tab window,
// freeing a tab, and the tab-kind table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_block.h"
#include "zt_eblock.h"
#include "zt_editor_internal.h"
#include "zt_image.h"
#include "zt_imgedit_hooks.h"
#include "zt_json.h"
#include "zt_runtime.h"
#include "zt_tabs.h"
#include "zt_type.h"

namespace {

// Runs the tab functions against an editor built by hand, with a real runtime but no window or
// frame loop. SetUp zeroes the editor, sets the fields whose resting value is not zero and empties
// the process-wide hook table. Each test then changes the editor, directly or through the zt_tab
// calls, and reads its fields back. TearDown releases what the tabs and the bubble own before the
// editor that holds them, so a test must leave every such pointer either null or owned by the
// editor.
class Tabs : public ::testing::Test {
public:
    zt_imgedit_hooks saved_hooks{};
    void SetUp() override {
        ASSERT_TRUE(zt_runtime_create(&runtime, nullptr));
        plain = zt_type_create(runtime, "Test.Plain", nullptr, 0, nullptr, 0, nullptr);
        ASSERT_NE(plain, nullptr);
        // Zeroed memory gives null pointers and zero counts, which TearDown relies on for the
        // slots a test never fills.
        editor = static_cast<zt_editor*>(std::calloc(1, sizeof(zt_editor)));
        ASSERT_NE(editor, nullptr);
        editor->runtime = runtime;
        // One tab already exists, so the first one a test adds lands at index 1 and is named
        // "Código 2".
        editor->tab_count = 1;
        editor->current_tab = 0;
        std::strcpy(editor->tabs[0].name, "Código");
        editor->tabs[0].definition_index = -1;
        editor->editing_block = -1;
        editor->bubble_block = -1;
        editor->focused_window = -1;
        // At rest this is -2, not the -1 of the fields around it; closing a window has to bring it
        // back to exactly that.
        editor->pointer_owner = -2;
        editor->processing_window = -1;
        // Zero is a real tab index, so zeroed slots would all claim tab 0.
        for (zt_editor_window& window : editor->tab_windows) window.tab = -1;
        // An editor started earlier in this process installs the image editor's
        // hooks process-wide; these tests run with the slots empty.
        saved_hooks = *zt_imgedit_hooks_table();
        *zt_imgedit_hooks_table() = zt_imgedit_hooks{};
    }

    void TearDown() override {
        // Goes through all the slots, not just the first tab_count, because a test may put buffers
        // in a slot beyond the count. Empty slots pass through here as well.
        for (zt_tab& tab : editor->tabs) zt_tab_free_buffers(&tab);
        zt_tab_free_buffers(&editor->palette_store);
        zt_palette_free_rows(editor);
        zt_json_release(editor->bubble_json);
        zt_image_release(editor->bubble_image);
        std::free(editor);
        zt_runtime_destroy(&runtime);
        *zt_imgedit_hooks_table() = saved_hooks;
    }

    // Fills tab window slot `slot` with three runtime blocks showing `tab`.
    void open_window(int slot, int tab) {
        zt_editor_window& window = editor->tab_windows[slot];
        window.window = zt_block_create(runtime, plain);
        window.input = zt_block_create(runtime, plain);
        window.area = zt_block_create(runtime, plain);
        ASSERT_NE(window.window, nullptr);
        // Set last: a failed assertion above returns from this helper only, and then the slot
        // names no tab.
        window.tab = tab;
    }

    // The answer depends on editor->processing_window: -1 gives the main window's tabs, the slot
    // of an open tab window gives that window's.
    std::vector<int> visible() {
        int indexes[ZT_MAX_TABS];
        int count = zt_tab_list_visible(editor, indexes);
        return std::vector<int>(indexes, indexes + count);
    }

    zt_runtime_context* runtime = nullptr;
    zt_block_type* plain = nullptr;
    zt_editor* editor = nullptr;
};

// The rows share one editor and pile up: six added to the first tab make seven, still under the
// limit of eight. Default names count positions, not kinds, so the unnamed image tab in slot 2
// becomes "Código 3".
TEST_F(Tabs, AddedTabsGetTheirDefaultsAndBecomeCurrent) {
    struct Row {
        const char* given;
        int kind;
        bool definition;
        std::string name;
    };
    const Row rows[] = {
        {"", ZT_TAB_BLOCKS, false, "Código 2"},
        {nullptr, ZT_TAB_IMAGE, false, "Código 3"},
        {"", ZT_TAB_CODE, false, "Código 4"},
        {"Imagem", ZT_TAB_IMAGE, false, "Imagem"},
        {"meu bloco", ZT_TAB_BLOCKS, true, "meu bloco"},
        // 46 bytes and a two-byte character: the name keeps 47 bytes at most.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaé", ZT_TAB_BLOCKS, false,
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The count before the call is the index the new tab will get.
        int n = editor->tab_count;
        ASSERT_TRUE(zt_tab_add(editor, row.given, row.definition, row.kind));
        const zt_tab& tab = editor->tabs[n];
        EXPECT_EQ(editor->tab_count, n + 1);
        EXPECT_EQ(editor->current_tab, n);
        // In the last row the 46 letters and the two bytes of "é" make 48. Cutting at 47 would
        // split the character, so it is dropped whole and 46 bytes remain.
        EXPECT_EQ(tab.name, row.name);
        EXPECT_EQ(tab.kind, row.kind);
        EXPECT_EQ(tab.definition, row.definition ? 1 : 0);
        // Holds for the definition tab too: adding one marks it as such but ties it to no
        // definition yet.
        EXPECT_EQ(tab.definition_index, -1);
        EXPECT_EQ(tab.code.marked_line, -1);
        EXPECT_EQ(tab.image_document.tool, 1);
        EXPECT_EQ(tab.image_document.color_r, 230);
        EXPECT_EQ(tab.image_document.color_g, 38);
        EXPECT_EQ(tab.image_document.color_b, 38);
        EXPECT_EQ(tab.image_document.palette_index, 2);
        EXPECT_FLOAT_EQ(tab.image_document.zoom, 1.0f);
        EXPECT_EQ(tab.image_document.active_layer, -1);
    }
}

TEST_F(Tabs, TheNinthTabIsRefused) {
    for (int i = 1; i < ZT_MAX_TABS; i++) ASSERT_TRUE(zt_tab_add(editor, "", false, ZT_TAB_BLOCKS));
    // Set to 1 so that the 0 expected below can only come from the refusal.
    editor->status_ok = 1;
    EXPECT_FALSE(zt_tab_add(editor, "mais uma", false, ZT_TAB_CODE));
    EXPECT_EQ(editor->tab_count, ZT_MAX_TABS);
    EXPECT_STREQ(editor->status, "Limite de 8 abas atingido");
    EXPECT_EQ(editor->status_ok, 0);
    EXPECT_EQ(editor->current_tab, ZT_MAX_TABS - 1);
}

// Slot 1 lies just past tab_count, so filling it by hand imitates what a closed tab could leave
// behind. The add reuses that slot and has to release the buffers before giving it fresh contents.
TEST_F(Tabs, AddingOverAnOldSlotFreesItsBuffers) {
    zt_tab& slot = editor->tabs[1];
    int block = zt_eblock_alloc(&slot.store);
    ASSERT_GE(block, 0);
    // The slot owns this memory from here on; the test never frees it itself.
    slot.code.text = static_cast<char*>(std::malloc(16));
    slot.code.capacity = 16;
    std::strcpy(slot.name, "velha");
    ASSERT_TRUE(zt_tab_add(editor, "", false, ZT_TAB_BLOCKS));
    EXPECT_EQ(slot.store.blocks, nullptr);
    EXPECT_EQ(slot.store.slot_count, 0);
    EXPECT_EQ(slot.code.text, nullptr);
    EXPECT_STREQ(slot.name, "Código 2");
}

TEST_F(Tabs, SelectEndsEditingAndClosesTheBubble) {
    ASSERT_TRUE(zt_tab_add(editor, "", false, ZT_TAB_BLOCKS));
    editor->editing_block = 3;
    editor->bubble_block = 4;
    // The editor owns both bubble objects, so the select must release them as well as null the
    // pointers.
    editor->bubble_json = zt_json_new_string("valor");
    editor->bubble_image = zt_image_new(1, 1, 4);
    editor->bubble_flags[0] = editor->bubble_flags[1] = 1;

    // With two tabs, 2 is the first index past the count and 8 the first past the array. An
    // ignored index must leave the editing state alone too, hence the check that block 3 is still
    // being edited.
    const int ignored[] = {-1, 2, 8, 100};
    for (int index : ignored) {
        SCOPED_TRACE(index);
        zt_tab_select(editor, index);
        EXPECT_EQ(editor->current_tab, 1);
        EXPECT_EQ(editor->editing_block, 3);
    }
    zt_tab_select(editor, 0);
    EXPECT_EQ(editor->current_tab, 0);
    EXPECT_EQ(editor->editing_block, -1);
    EXPECT_EQ(editor->bubble_block, -1);
    EXPECT_EQ(editor->bubble_json, nullptr);
    EXPECT_EQ(editor->bubble_image, nullptr);
    EXPECT_EQ(editor->bubble_flags[0], 0);
    EXPECT_EQ(editor->bubble_flags[1], 0);
}

TEST_F(Tabs, SelectingADefinitionTabFillsTheDefinitionName) {
    ASSERT_TRUE(zt_tab_add(editor, "def", true, ZT_TAB_BLOCKS));
    // Planted after the add, which has already made tab 1 current, so only the selects below can
    // change it.
    std::strcpy(editor->definition_name, "antigo");
    editor->definition_name_cursor = 6;
    zt_tab_select(editor, 0);
    EXPECT_STREQ(editor->definition_name, "antigo");  // not a definition tab
    zt_tab_select(editor, 1);
    EXPECT_STREQ(editor->definition_name, "");  // no definition shown
    // The cursor stood at 6, the end of "antigo", and would lie outside the emptied text.
    EXPECT_EQ(editor->definition_name_cursor, 0);
}

TEST_F(Tabs, KindTable) {
    struct Row {
        int kind;
        const char* name;
        bool holds_blocks;
    };
    // The last two kinds are not in the table and fall back to the blocks entry.
    const Row rows[] = {
        {ZT_TAB_BLOCKS, "Blocos", true},
        {ZT_TAB_CODE, "Código", false},
        {ZT_TAB_IMAGE, "Imagem", false},
        {3, "Blocos", true},
        {-1, "Blocos", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        zt_tab tab{};
        tab.kind = row.kind;
        const zt_tab_kind* kind = zt_tab_kind_of(&tab);
        EXPECT_STREQ(kind->name, row.name);
        EXPECT_EQ(kind->holds_blocks != 0, row.holds_blocks);
    }
    EXPECT_STREQ(zt_tab_kind_of(nullptr)->name, "Blocos");
    // A null tab also gets the blocks name, but its entry has no draw function to call.
    EXPECT_EQ(zt_tab_kind_of(nullptr)->draw, nullptr);
}

TEST_F(Tabs, EachWindowListsItsOwnTabs) {
    for (int i = 1; i < 4; i++) ASSERT_TRUE(zt_tab_add(editor, "", false, ZT_TAB_BLOCKS));
    EXPECT_EQ(visible(), (std::vector<int>{0, 1, 2, 3}));
    // Tab 1 moves to the window in slot 2, so the main list loses it.
    open_window(2, 1);
    editor->tab_windows[4].tab = 3;  // a free slot holds no tab
    EXPECT_EQ(visible(), (std::vector<int>{0, 2, 3}));
    editor->processing_window = 2;
    EXPECT_EQ(visible(), std::vector<int>{1});
    editor->processing_window = 4;  // a free slot: the main window's list
    EXPECT_EQ(visible(), (std::vector<int>{0, 2, 3}));
}

TEST_F(Tabs, ClosingATabWindowDestroysItsBlocksAndSelectsItsTab) {
    for (int i = 1; i < 3; i++) ASSERT_TRUE(zt_tab_add(editor, "", false, ZT_TAB_BLOCKS));
    // Moves off tab 2, which the last add made current, so that ending on 2 proves the close
    // selected it.
    zt_tab_select(editor, 0);
    int blocks_before = runtime->block_count;
    open_window(1, 2);
    EXPECT_EQ(runtime->block_count, blocks_before + 3);
    editor->tab_windows[1].close_request = 1;
    // Both fields refer to the window in slot 1 by the number 5, not by its slot index; closing it
    // must reset them.
    editor->pointer_owner = 5;
    editor->focused_window = 5;

    zt_tab_close_window(editor, 1);
    const zt_editor_window& window = editor->tab_windows[1];
    EXPECT_EQ(window.window, nullptr);
    EXPECT_EQ(window.input, nullptr);
    EXPECT_EQ(window.area, nullptr);
    EXPECT_EQ(window.tab, -1);
    EXPECT_EQ(window.close_request, 0);
    EXPECT_EQ(runtime->block_count, blocks_before);
    EXPECT_EQ(editor->pointer_owner, -2);
    EXPECT_EQ(editor->focused_window, -1);
    EXPECT_EQ(editor->current_tab, 2);
}

TEST_F(Tabs, ClosingAWindowWhoseTabIsGoneSelectsNothing) {
    ASSERT_TRUE(zt_tab_add(editor, "", false, ZT_TAB_BLOCKS));
    zt_tab_select(editor, 0);
    // Only tabs 0 and 1 exist, so 5 names a tab that is no longer there. The blocks still go, but
    // the selection stays.
    open_window(0, 5);
    editor->pointer_owner = 9;  // another window keeps its press and focus
    editor->focused_window = 9;
    zt_tab_close_window(editor, 0);
    EXPECT_EQ(editor->tab_windows[0].window, nullptr);
    EXPECT_EQ(editor->current_tab, 0);
    EXPECT_EQ(editor->pointer_owner, 9);
    EXPECT_EQ(editor->focused_window, 9);

    for (int slot : {-1, 3, 6}) {
        SCOPED_TRACE(slot);
        zt_tab_close_window(editor, slot);  // empty or out of range: nothing happens
        EXPECT_EQ(editor->current_tab, 0);
    }
}

// The hook is a plain function that gets only the tab, so the count has to live outside the
// fixture.
int discarded = 0;
void count_discard(zt_tab*) { discarded++; }

TEST_F(Tabs, FreeBuffersReleasesEverythingTheTabOwns) {
    zt_tab& tab = editor->tabs[0];
    // Allocates a block, frees an index and adds a stack, so the store has something to release
    // before the null checks.
    ASSERT_GE(zt_eblock_alloc(&tab.store), 0);
    zt_eblock_free_index(&tab.store, 40);
    zt_eblock_stack_add(&tab.store, 0);
    tab.code.text = static_cast<char*>(std::malloc(8));
    tab.code.length = 3;
    tab.code.capacity = 8;

    discarded = 0;
    zt_tab_free_buffers(&tab);
    EXPECT_EQ(discarded, 0);  // no image editor installed
    EXPECT_EQ(tab.code.text, nullptr);
    EXPECT_EQ(tab.code.length, 0);
    EXPECT_EQ(tab.code.capacity, 0);
    EXPECT_EQ(tab.store.blocks, nullptr);
    EXPECT_EQ(tab.store.free_stack, nullptr);
    EXPECT_EQ(tab.store.stacks, nullptr);
    EXPECT_EQ(tab.store.slot_count, 0);
    EXPECT_EQ(tab.store.stack_capacity, 0);

    zt_imgedit_hooks_table()->discard_selection = count_discard;
    // The tab is already empty here: freeing it again must do no harm, and the hook still runs,
    // once.
    zt_tab_free_buffers(&tab);
    // Cleared before the test ends, since TearDown frees every tab before it restores the saved
    // table and would call the counter again.
    zt_imgedit_hooks_table()->discard_selection = nullptr;
    EXPECT_EQ(discarded, 1);
}

}  // namespace
