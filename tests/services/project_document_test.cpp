// The project document: reset, tabs, block slots, links, top lists, global
// variables from texts and the account of what a save could not hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zt_project.h"

namespace {

// Frees its document in the destructor, so a test that leaves early on a failed ASSERT still gives
// it back. zt_project_free takes null, so a failed zt_project_new needs no check here.
struct Document {
    zt_project* p = zt_project_new();
    ~Document() { zt_project_free(p); }
};

// Walks the whole tabs array, not just the first tab_count entries: with the count at 0, a pointer
// left behind in a tab would not show otherwise. The empty marks are -1 rather than 0, because 0
// is a real tab index.
void expect_reset(const zt_project* p) {
    EXPECT_EQ(p->tab_count, 0);
    EXPECT_EQ(p->user_block_count, 0);
    EXPECT_EQ(p->variable_count, 0);
    EXPECT_EQ(p->cur_tab, 0);
    for (const zt_project_tab& tab : p->tabs) {
        EXPECT_EQ(tab.comp_id, -1);
        EXPECT_EQ(tab.blocks, nullptr);
        EXPECT_EQ(tab.top, nullptr);
    }
    for (const zt_project_user_block& u : p->user_blocks) EXPECT_EQ(u.tab, -1);
}

// A link that leads nowhere is -1 in each of these fields. Index 0 is a real block and slot 0 is
// the next link, so a block that was merely zero-filled would read as tied to block 0.
void expect_free_links(const zt_project_block& b) {
    EXPECT_EQ(b.parent, -1);
    EXPECT_EQ(b.prel, -1);
    EXPECT_EQ(b.next, -1);
    for (int32_t s : b.sub) EXPECT_EQ(s, -1);
    for (int32_t a : b.args) EXPECT_EQ(a, -1);
}

TEST(ProjectDocument, NewAndClearedDocumentsAreEmpty) {
    Document d;
    ASSERT_NE(d.p, nullptr);
    expect_reset(d.p);

    // Dirties what expect_reset looks at: a tab with a block array and a top list, the counts, a
    // user block's tab and the current tab. Without this the clear below would pass by doing
    // nothing.
    ASSERT_EQ(zt_project_add_tab(d.p, "a", true), 0);
    zt_project_tab_block_slot(&d.p->tabs[0], 5)->used = 1;
    zt_project_tab_raise_top(&d.p->tabs[0], 5);
    d.p->user_block_count = 3;
    d.p->user_blocks[1].tab = 4;
    zt_project_set_variable_text(d.p, "v", "1");
    d.p->cur_tab = 2;
    zt_project_clear(d.p);
    expect_reset(d.p);

    // Neither call returns anything to compare; the check is that null is accepted and the test
    // goes on.
    zt_project_clear(nullptr);
    zt_project_free(nullptr);
}

TEST(ProjectDocument, TabsAreNamedAndLimitedToEight) {
    Document d;
    EXPECT_EQ(zt_project_add_tab(d.p, "um", false), 0);
    EXPECT_EQ(zt_project_add_tab(d.p, nullptr, true), 1);
    EXPECT_EQ(zt_project_add_tab(d.p, "", false), 2);
    // A null or empty name becomes "Codigo " and the tab's number counted from one: index 1 gives
    // "Codigo 2" and index 2 gives "Codigo 3".
    EXPECT_STREQ(d.p->tabs[1].name, "Codigo 2");
    EXPECT_EQ(d.p->tabs[1].composite, 1);
    EXPECT_STREQ(d.p->tabs[2].name, "Codigo 3");
    EXPECT_EQ(d.p->tabs[2].comp_id, -1);

    // A long name is cut at a character boundary: 46 bytes and a 2-byte letter do not fit 47.
    std::string long_name(46, 'a');
    long_name += "é";
    ASSERT_EQ(zt_project_add_tab(d.p, long_name.c_str(), false), 3);
    EXPECT_EQ(std::string(d.p->tabs[3].name), std::string(46, 'a'));

    // Takes the remaining indices 4 to 7, so that the next tab is the ninth.
    for (int i = 4; i < ZT_MAX_TABS; i++) EXPECT_EQ(zt_project_add_tab(d.p, "t", false), i);
    EXPECT_EQ(zt_project_add_tab(d.p, "nona", false), -1);
    // The refused tab leaves a trace in unsaved.tabs, the count that zt_project_unsaved_text later
    // puts into words.
    EXPECT_EQ(d.p->unsaved.tabs, 1);
    EXPECT_EQ(zt_project_add_tab(nullptr, "x", false), -1);

    EXPECT_EQ(zt_project_tab_at(d.p, 7), &d.p->tabs[7]);
    EXPECT_EQ(zt_project_tab_at(d.p, 8), nullptr);
    EXPECT_EQ(zt_project_tab_at(d.p, -1), nullptr);
    EXPECT_EQ(zt_project_tab_at(nullptr, 0), nullptr);
}

TEST(ProjectDocument, BlockSlotsGrowAsTheIndexNeeds) {
    // The expected capacity is the first of 64, 128, 256 and so on that holds the index. Index 70
    // needs 71 slots and so gets 128; index 63 still fits in 64, while 64 does not.
    struct Row {
        int index;
        int capacity;  // 0: refused
    };
    const Row rows[] = {{0, 64}, {63, 64}, {64, 128}, {70, 128}, {128, 256}, {1000, 1024}, {65535, 65536},
                        {65536, 0}, {-1, 0}, {-65536, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        // A zero-filled tab is a valid empty one. It still has to go through zt_project_tab_clear
        // at the end, which gives back its arrays.
        zt_project_tab tab{};
        zt_project_block* block = zt_project_tab_block_slot(&tab, row.index);
        if (row.capacity == 0) {
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(tab.block_count, 0);
        } else {
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(tab.block_capacity, row.capacity);
            // block_count is the highest index taken plus one, not the number of used blocks:
            // index 1000 alone makes it 1001.
            EXPECT_EQ(tab.block_count, row.index + 1);
            // Taking a slot does not mark it used; the caller does that once it has filled the
            // block.
            EXPECT_EQ(block->used, 0);
            // Looks at the last slot of the array, usually far beyond the one asked for: growth
            // must unlink the whole new area, or later blocks would start with links to block 0.
            expect_free_links(tab.blocks[tab.block_capacity - 1]);
        }
        zt_project_tab_clear(&tab);
    }
    EXPECT_EQ(zt_project_tab_block_slot(nullptr, 0), nullptr);
}

TEST(ProjectDocument, SlotsKeepTheirBlockButAFreeSlotComesBackClean) {
    zt_project_tab tab{};
    // The index may be beyond the present blocks: slots 0 to 2 come into being as free ones.
    zt_project_block* a = zt_project_tab_block_slot(&tab, 3);
    a->used = 1;
    std::strcpy(a->type, "Control.Repeat");
    a->next = 7;
    a->args[2] = -9;
    // Taking the slot again keeps a used block and evens negative inputs out to -1.
    a = zt_project_tab_block_slot(&tab, 3);
    EXPECT_STREQ(a->type, "Control.Repeat");
    EXPECT_EQ(a->next, 7);
    EXPECT_EQ(a->args[2], -1);
    // A slot given up with data left in it is cleared when taken again.
    a->used = 0;
    // Because used is 0 at this point, the type and links written above count as leftovers and are
    // wiped. With used at 1 the same call kept them.
    a = zt_project_tab_block_slot(&tab, 3);
    EXPECT_STREQ(a->type, "");
    expect_free_links(*a);
    // Growing keeps what the old array held.
    tab.blocks[3].used = 1;
    zt_project_tab_set_lit(&tab, 3, "fica");
    // Index 5000 is past the first 64 slots, so the array has to grow and may move. From here the
    // block is reached through tab.blocks[3] and no longer through the earlier pointer.
    ASSERT_NE(zt_project_tab_block_slot(&tab, 5000), nullptr);
    EXPECT_STREQ(zt_project_block_lit(&tab.blocks[3]), "fica");
    EXPECT_EQ(tab.block_count, 5001);
    zt_project_tab_clear(&tab);
    EXPECT_EQ(tab.block_count, 0);
    EXPECT_EQ(tab.block_capacity, 0);
    EXPECT_EQ(tab.blocks, nullptr);
}

// A block's texts take only their bytes: each write is cut at a character
// boundary to the field's size, leaves the other texts as they were, and a
// slot freed and taken again comes back without texts.
TEST(ProjectDocument, BlockTextsAreKeptWholeUpToTheirLimits) {
    const std::string accents = std::string(62, 'a') + "é";  // 64 bytes: the é does not fit whole
    struct Row {
        const char* name;
        int input;  // -1: the long text
        std::string text;
        std::string kept;
    };
    // The rows are applied in order to one block, so each also meets what the earlier ones left.
    // The last row empties input 0, which the first one filled.
    const Row rows[] = {
        {"short input", 0, "x", "x"},
        {"last input", 15, "fim", "fim"},
        {"input at its limit", 3, std::string(63, 'b'), std::string(63, 'b')},
        {"input past its limit", 4, std::string(200, 'c'), std::string(63, 'c')},
        {"cut before a split character", 5, accents, std::string(62, 'a')},
        {"long text", -1, std::string(511, 'l'), std::string(511, 'l')},
        {"long text past its limit", -1, std::string(4000, 'm'), std::string(511, 'm')},
        {"empty again", 0, "", ""},
    };
    zt_project_tab tab{};
    int b = zt_project_tab_new_block(&tab);
    ASSERT_GE(b, 0);
    // Holds what each text should be after the writes so far. Comparing all the inputs and the
    // long text after each write shows a write that spills into a neighbour.
    std::string expected[ZT_EBLOCK_INPUTS];
    std::string expected_lit;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool ok = row.input < 0 ? zt_project_tab_set_lit(&tab, b, row.text.c_str())
                                : zt_project_tab_set_text(&tab, b, row.input, row.text.c_str());
        ASSERT_TRUE(ok);
        (row.input < 0 ? expected_lit : expected[row.input]) = row.kept;
        for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) EXPECT_EQ(zt_project_block_text(&tab.blocks[b], k), expected[k]);
        EXPECT_EQ(zt_project_block_lit(&tab.blocks[b]), expected_lit);
    }
    // A text read before a write stays readable after it.
    const char* before = zt_project_block_text(&tab.blocks[b], 15);
    // The pointer taken before this write must still read "fim", so the new text has to go
    // elsewhere in the store and not over the old bytes.
    ASSERT_TRUE(zt_project_tab_set_text(&tab, b, 15, "novo"));
    EXPECT_STREQ(before, "fim");
    // Refused: another input, a block the tab does not have, no tab.
    EXPECT_FALSE(zt_project_tab_set_text(&tab, b, ZT_EBLOCK_INPUTS, "x"));
    EXPECT_FALSE(zt_project_tab_set_text(&tab, b, -1, "x"));
    // The tab has one block, so 999 is refused; unlike zt_project_tab_block_slot, setting a text
    // does not make the slot.
    EXPECT_FALSE(zt_project_tab_set_text(&tab, 999, 0, "x"));
    EXPECT_FALSE(zt_project_tab_set_lit(nullptr, 0, "x"));
    // A read that finds no text gives an empty string and not null, so the result can be compared
    // or printed without a check.
    EXPECT_STREQ(zt_project_block_text(nullptr, 0), "");
    EXPECT_STREQ(zt_project_block_text(&tab.blocks[b], ZT_EBLOCK_INPUTS), "");
    // Every text at once; NULL entries read as empty.
    const char* inputs[ZT_EBLOCK_INPUTS] = {};
    inputs[2] = "dois";
    // Replaces the full set: "novo" in input 15 and the long text go away, because their entries
    // are null here.
    ASSERT_TRUE(zt_project_tab_set_texts(&tab, b, inputs, nullptr));
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) EXPECT_STREQ(zt_project_block_text(&tab.blocks[b], k), k == 2 ? "dois" : "");
    EXPECT_STREQ(zt_project_block_lit(&tab.blocks[b]), "");
    // A slot given up and taken again has no texts.
    tab.blocks[b].used = 0;
    ASSERT_NE(zt_project_tab_block_slot(&tab, b), nullptr);
    EXPECT_STREQ(zt_project_block_text(&tab.blocks[b], 2), "");
    // Many blocks' texts outgrow the first chunks of the store and stay apart.
    for (int i = 1; i < 3000; i++) {
        int c = zt_project_tab_new_block(&tab);
        // Block 0 is free again, but free_cursor has stood at 1 since the first new block.
        // Numbering therefore begins at 1, and the index equals i.
        ASSERT_EQ(c, i);
        ASSERT_TRUE(zt_project_tab_set_text(&tab, c, i % ZT_EBLOCK_INPUTS, std::to_string(i).c_str()));
    }
    // Reads back only after the last write, so a text that landed on an earlier one would be
    // noticed.
    for (int i = 1; i < 3000; i++) {
        EXPECT_EQ(zt_project_block_text(&tab.blocks[i], i % ZT_EBLOCK_INPUTS), std::to_string(i)) << i;
    }
    zt_project_tab_clear(&tab);
    EXPECT_EQ(tab.text_chunks, nullptr);
}

TEST(ProjectDocument, NewBlocksFillGapsFromTheCursor) {
    zt_project_tab tab{};
    // Slots 0 and 2 are used and slot 1 is free. The search starts at cursor 0 and takes 1, then
    // passes over 2 and takes 3, which leaves the cursor at 4.
    zt_project_tab_block_slot(&tab, 0)->used = 1;
    zt_project_tab_block_slot(&tab, 2)->used = 1;
    tab.blocks[1].next = 5;  // left over in a free slot
    EXPECT_EQ(zt_project_tab_new_block(&tab), 1);
    // zt_project_tab_new_block marks the slot used itself, which zt_project_tab_block_slot leaves
    // to the caller.
    EXPECT_EQ(tab.blocks[1].used, 1);
    expect_free_links(tab.blocks[1]);
    EXPECT_EQ(zt_project_tab_new_block(&tab), 3);
    EXPECT_EQ(tab.free_cursor, 4);
    // The cursor does not go back by itself.
    tab.blocks[0].used = 0;
    EXPECT_EQ(zt_project_tab_new_block(&tab), 4);
    // Moving the cursor back by hand is what lets the freed slot 0 be found again.
    tab.free_cursor = 0;
    EXPECT_EQ(zt_project_tab_new_block(&tab), 0);
    zt_project_tab_clear(&tab);

    // Past the last index there is no slot to take.
    tab.free_cursor = ZT_PROJECT_MAX_BLOCK_INDEX + 1;
    EXPECT_EQ(zt_project_tab_new_block(&tab), -1);
    zt_project_tab_clear(&tab);
    EXPECT_EQ(zt_project_tab_new_block(nullptr), -1);
}

// Slot numbers run 0 for next, 1 to 3 for the mouths and 4 to 19 for the inputs.
// ZT_PROJECT_LINK_MOUTH + 2 is therefore 3, and ZT_PROJECT_LINK_INPUT + 15 is 19, the last valid
// slot.
TEST(ProjectDocument, LinksSetTheChildsParentAndSlot) {
    zt_project_tab tab{};
    int a = zt_project_tab_new_block(&tab);
    int b = zt_project_tab_new_block(&tab);
    zt_project_tab_link(&tab, a, ZT_PROJECT_LINK_NEXT, b);
    zt_project_tab_link(&tab, a, ZT_PROJECT_LINK_MOUTH + 2, 500);  // the child's slot is made
    zt_project_tab_link(&tab, a, ZT_PROJECT_LINK_INPUT + 15, b);
    // b was linked as next and then as input 15. The second link rewrites b's parent and prel but
    // does not empty the first slot, so a caller that moves a block must clear the old slot
    // itself.
    EXPECT_EQ(tab.blocks[a].next, b);
    EXPECT_EQ(tab.blocks[a].sub[2], 500);
    EXPECT_EQ(tab.blocks[a].args[15], b);
    EXPECT_EQ(tab.blocks[b].parent, a);
    EXPECT_EQ(tab.blocks[b].prel, ZT_PROJECT_LINK_INPUT + 15);
    EXPECT_EQ(tab.blocks[500].parent, a);
    EXPECT_EQ(tab.blocks[500].prel, 3);
    EXPECT_EQ(tab.block_count, 501);
    // A negative child empties the slot: -5 is stored as -1.
    zt_project_tab_link(&tab, a, ZT_PROJECT_LINK_NEXT, -5);
    EXPECT_EQ(tab.blocks[a].next, -1);
    // A parent outside the blocks, or a slot outside 0..19, changes nothing.
    zt_project_tab_link(&tab, 501, 0, a);
    zt_project_tab_link(&tab, -1, 0, a);
    zt_project_tab_link(&tab, a, 20, b);
    // The refused calls named a as the child, so a parent still at -1 shows that they stopped
    // before touching it.
    EXPECT_EQ(tab.blocks[a].parent, -1);
    EXPECT_EQ(tab.block_count, 501);
    zt_project_tab_link(nullptr, 0, 0, 1);
    zt_project_tab_clear(&tab);
}

TEST(ProjectDocument, RaisingATopEntryMovesItToTheEnd) {
    zt_project_tab tab{};
    EXPECT_EQ(zt_project_tab_raise_top(&tab, 4), 0);
    EXPECT_EQ(zt_project_tab_raise_top(&tab, 7), 1);
    EXPECT_EQ(zt_project_tab_raise_top(&tab, 9), 2);
    // Entry 4 leaves position 0, the others move down, and the list reads 7, 9, 4. The return
    // value is the entry's new position, here 2, and the count stays at 3.
    EXPECT_EQ(zt_project_tab_raise_top(&tab, 4), 2);
    ASSERT_EQ(tab.top_count, 3);
    EXPECT_EQ(tab.top[0], 7);
    EXPECT_EQ(tab.top[1], 9);
    EXPECT_EQ(tab.top[2], 4);
    EXPECT_EQ(tab.top_capacity, ZT_PROJECT_FIRST_TOPS);
    // Forty more entries on top of the three make 43, which takes one doubling of the first
    // capacity.
    for (int i = 0; i < 40; i++) zt_project_tab_raise_top(&tab, 100 + i);
    EXPECT_EQ(tab.top_count, 43);
    EXPECT_EQ(tab.top_capacity, 2 * ZT_PROJECT_FIRST_TOPS);
    EXPECT_EQ(zt_project_tab_raise_top(nullptr, 1), 0);
    zt_project_tab_clear(&tab);
    EXPECT_EQ(tab.top_count, 0);
}

TEST(ProjectDocument, VariablesTakeTheirKindFromTheText) {
    struct Row {
        const char* text;
        int kind;
        double num;
        const char* stored;
    };
    // The whole text decides the kind: a 64-bit integer first, then a finite real, and text for
    // the rest. "12abc" has characters left over and "1e999" overflows, so both stay text. Numbers
    // leave the text field empty, and texts leave num at 0.
    const Row rows[] = {
        {"42", ZT_PROJECT_VAR_INTEGER, 42, ""},
        {"-9223372036854775807", ZT_PROJECT_VAR_INTEGER, -9223372036854775807.0, ""},
        {"2.5", ZT_PROJECT_VAR_REAL, 2.5, ""},
        {"1e3", ZT_PROJECT_VAR_REAL, 1000, ""},
        {"99999999999999999999", ZT_PROJECT_VAR_REAL, 1e20, ""},  // beyond 64 bits: a real
        {"abc", ZT_PROJECT_VAR_TEXT, 0, "abc"},
        {"nan", ZT_PROJECT_VAR_TEXT, 0, "nan"},  // no file keeps these as numbers
        {"-Infinity", ZT_PROJECT_VAR_TEXT, 0, "-Infinity"},
        {"1e999", ZT_PROJECT_VAR_TEXT, 0, "1e999"},
        {"12abc", ZT_PROJECT_VAR_TEXT, 0, "12abc"},
        {"", ZT_PROJECT_VAR_TEXT, 0, ""},
        {nullptr, ZT_PROJECT_VAR_TEXT, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text != nullptr ? row.text : "NULL");
        Document d;
        // An old text goes in first, so each row also shows that a number clears it and that the
        // same name changes the variable instead of adding one.
        zt_project_set_variable_text(d.p, "v", "texto antigo");
        zt_project_set_variable_text(d.p, "v", row.text);
        ASSERT_EQ(d.p->variable_count, 1);
        EXPECT_EQ(d.p->variables[0].kind, row.kind);
        EXPECT_EQ(d.p->variables[0].num, row.num);
        EXPECT_STREQ(d.p->variables[0].text, row.stored);
    }

    Document d;
    zt_project_set_variable_text(d.p, "", "1");
    zt_project_set_variable_text(d.p, nullptr, "1");
    zt_project_set_variable_text(nullptr, "v", "1");
    EXPECT_EQ(d.p->variable_count, 0);
    std::string long_text(200, 'x');
    zt_project_set_variable_text(d.p, std::string(40, 'n').c_str(), long_text.c_str());
    EXPECT_EQ(std::strlen(d.p->variables[0].name), 31u);
    EXPECT_EQ(std::strlen(d.p->variables[0].text), 127u);
    // The field keeps the start; the document keeps the whole text beside it.
    ASSERT_NE(d.p->variables[0].whole_text, nullptr);
    EXPECT_EQ(std::string(d.p->variables[0].whole_text), long_text);
    // The 40-byte name is stored as 31 bytes but must still find the same variable. Taking a
    // number also drops the whole text kept beside the field.
    zt_project_set_variable_text(d.p, std::string(40, 'n').c_str(), "7");
    EXPECT_EQ(d.p->variables[0].whole_text, nullptr);
}

TEST(ProjectDocument, SaysWhatTheDocumentCouldNotHold) {
    Document d;
    char text[256];
    EXPECT_EQ(zt_project_unsaved_text(d.p, text, sizeof text), 0);
    EXPECT_STREQ(text, "");

    // Two names more than the table holds: they are turned away and counted, and variable_count
    // stops at the limit.
    for (int i = 0; i < ZT_PROJECT_VARIABLES + 2; i++) {
        zt_project_set_variable_text(d.p, ("v" + std::to_string(i)).c_str(), "1");
    }
    EXPECT_EQ(d.p->variable_count, ZT_PROJECT_VARIABLES);
    zt_project_set_variable_text(d.p, "v7", "2");  // an existing one still changes
    EXPECT_EQ(d.p->variables[7].num, 2);
    for (int i = 0; i < 9; i++) zt_project_add_tab(d.p, "t", false);
    zt_project_note_unsaved(d.p, ZT_PROJECT_UNSAVED_USER_BLOCKS, 70);
    zt_project_note_unsaved(d.p, ZT_PROJECT_UNSAVED_VALUES, 1);
    zt_project_note_unsaved(d.p, ZT_PROJECT_UNSAVED_CODE_TEXTS, 2);
    zt_project_note_unsaved(d.p, ZT_PROJECT_UNSAVED_IMAGES, 1);
    // An unknown kind and a negative count are both ignored, so the images line below still says
    // 1.
    zt_project_note_unsaved(d.p, 99, 5);
    zt_project_note_unsaved(d.p, ZT_PROJECT_UNSAVED_IMAGES, -3);
    zt_project_unsaved_text(d.p, text, sizeof text);
    EXPECT_STREQ(text,
                 "não salvos: 1 aba além de 8, 70 blocos do usuário além de 64, 2 variáveis além de 4096, "
                 "1 valor de variável salvo como 0, 2 textos de abas de código, "
                 "1 imagem de aba de imagem");
    // A short buffer is cut at a character boundary.
    char short_text[13];
    // "não salvos:" takes 12 bytes, since the ã is two, and the closing NUL fills the thirteenth.
    zt_project_unsaved_text(d.p, short_text, sizeof short_text);
    EXPECT_STREQ(short_text, "não salvos:");
}

TEST(ProjectDocument, TextBufferReportsAFailedGrowth) {
    zt_project_buffer buffer{};
    EXPECT_TRUE(zt_project_buffer_puts(&buffer, "abc"));
    EXPECT_EQ(buffer.capacity, 128u);
    std::string big(300, 'x');
    // The 3 bytes held and 300 new ones do not fit 256, so the capacity goes from 128 to 512 in
    // one call.
    EXPECT_TRUE(zt_project_buffer_append(&buffer, big.data(), big.size()));
    EXPECT_EQ(buffer.capacity, 512u);
    // The text now belongs to the caller, who releases it with std::free.
    char* text = zt_project_buffer_take(&buffer);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "abc" + big);
    std::free(text);

    zt_project_buffer first{};
    EXPECT_TRUE(zt_project_buffer_append(&first, big.data(), 200));
    EXPECT_EQ(first.capacity, 256u);
    // Once a piece was dropped the text is never handed out as if whole.
    first.failed = true;
    // Four more bytes would fit in the 256, yet they are refused: once failed is set, it holds for
    // later pieces too.
    EXPECT_FALSE(zt_project_buffer_puts(&first, "mais"));
    EXPECT_EQ(zt_project_buffer_take(&first), nullptr);

    zt_project_buffer empty{};
    // An untouched buffer still gives an allocated empty string, which keeps null for the failed
    // case alone.
    text = zt_project_buffer_take(&empty);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    std::free(text);
}

}  // namespace
