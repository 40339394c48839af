// Importing scratchblocks text into a tab's store: an empty store takes the
// loaded blocks as they stand, a store with blocks gets copies of them, and
// both give the same stacks in the same places.
#include <cstdlib>
#include <string>

#include "scratchblocks_fixture.h"
#include "zt_eblock_edit.h"
#include "zt_sb_catalog.h"

namespace {

const char* const TEXT =
    "when flag clicked\n"
    "repeat (3)\n"
    "    say (join [a] [b])\n"
    "end\n"
    "say [fim]\n"
    "\n"
    "say [outra]\n";

class ImportStore : public sbtest::Editor {
protected:
    // Every stack of the store as text, with the place of its first block.
    std::string stacks_of(const zt_block_store& s) {
        std::string all;
        for (int k = 0; k < s.stack_count; k++) {
            int root = s.stacks[k];
            char* text = zt_scratchblocks_tab_to_text(editor, &s, root);
            all += std::to_string(s.blocks[root].x) + "," + std::to_string(s.blocks[root].y) + "\n";
            all += text != nullptr ? text : "(null)";
            all += "\n--\n";
            std::free(text);
        }
        return all;
    }
    int import(zt_block_store& s, int* roots) {
        char error[256] = "";
        int made = zt_scratchblocks_import_store(editor, &s, TEXT, 100, 50, roots, 4, error, sizeof error, false);
        EXPECT_STREQ(error, "");
        return made;
    }
};

TEST_F(ImportStore, AnEmptyStoreAndAStoreWithBlocksGetTheSameStacks) {
    int into_empty[4] = {-1, -1, -1, -1};
    ASSERT_EQ(import(store(), into_empty), 2);
    std::string empty_result = stacks_of(store());

    // The same text into a store that already holds a block, which then goes.
    zt_block_store other{};
    int first = zt_eblock_create_named(editor, "IO.Print", "x", "");
    ASSERT_GE(first, 0);
    zt_block_store& current = store();
    zt_eblock_copy_tree(&current, first, &other, true);
    zt_eblock_stack_add(&other, 0);
    int into_full[4] = {-1, -1, -1, -1};
    ASSERT_EQ(import(other, into_full), 2);
    zt_eblock_delete_chain(editor, &other, 0);
    EXPECT_EQ(stacks_of(other), empty_result);
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(store().blocks[into_empty[k]].in_use);
        EXPECT_EQ(store().blocks[into_empty[k]].parent, -1);
        EXPECT_TRUE(other.blocks[into_full[k]].in_use);
    }
    zt_eblock_store_free(&other);
}

}  // namespace
