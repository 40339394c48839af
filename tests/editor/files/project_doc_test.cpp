// The project document in memory.
#include <gtest/gtest.h>

#include "zt_project.h"

namespace {

TEST(ProjectDocument, TabsAndBlockSlots) {
    zt_project* document = zt_project_new();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(zt_project_add_tab(document, "", false), 0);
    EXPECT_STREQ(document->tabs[0].name, "Codigo 1");
    for (int i = 1; i < ZT_MAX_TABS; i++) EXPECT_EQ(zt_project_add_tab(document, "t", false), i);
    EXPECT_EQ(zt_project_add_tab(document, "t", false), -1);

    zt_project_tab* tab = &document->tabs[0];
    // Asking for slot 100 also brings in the slots before it, so the count becomes 101 while the
    // capacity stands at 128.
    zt_project_block* block = zt_project_tab_block_slot(tab, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(tab->block_count, 101);
    EXPECT_EQ(tab->block_capacity, 128);
    // Slots made on the way start with -1 in their links, since 0 would point at the first block.
    EXPECT_EQ(tab->blocks[50].next, -1);
    EXPECT_EQ(tab->blocks[50].args[15], -1);
    // Indexes end at 65535. A refused or an already existing slot leaves the count alone.
    EXPECT_EQ(zt_project_tab_block_slot(tab, 65536), nullptr);
    EXPECT_NE(zt_project_tab_block_slot(tab, 3), nullptr);
    EXPECT_EQ(tab->block_count, 101);

    zt_project_tab_raise_top(tab, 4);
    zt_project_tab_raise_top(tab, 7);
    // Raising 4 again moves it behind 7 instead of listing it twice.
    zt_project_tab_raise_top(tab, 4);
    ASSERT_EQ(tab->top_count, 2);
    EXPECT_EQ(tab->top[0], 7);
    EXPECT_EQ(tab->top[1], 4);
    zt_project_free(document);
    EXPECT_STREQ(zt_project_format_name(1), "xml");
    EXPECT_STREQ(zt_project_format_name(9), "json");
}

}  // namespace
