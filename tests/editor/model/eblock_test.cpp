// Editor blocks and the block store: slots and serials, creation defaults,
// links, drops, copies, deletion, rebinding and loading a document tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zt_block.h"
#include "zt_eblock.h"
#include "zt_eblock_edit.h"
#include "zt_editor_internal.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_project.h"
#include "zt_runtime.h"
#include "zt_tabs.h"
#include "zt_type.h"

namespace {

// Read before any test runs: the counter starts at 0 and is increased before
// use, so the first block of the process carries serial 1.
const uint64_t serial_at_start = zt_eblock_last_serial();

// In each descriptor the first field is the number of mouths, which ShapeClassesAndMouths reads
// back as 1, 2 and 3. FOREVER differs from ONE_MOUTH only by its cap flag, so the "cap" row tests
// that flag and nothing else. They have static storage, so a pointer given to a type stays valid
// for the whole run.
const zt_cblock_descriptor ONE_MOUTH{1, nullptr, nullptr, 0, nullptr, nullptr};
const zt_cblock_descriptor TWO_MOUTHS{2, "senão", nullptr, 0, nullptr, nullptr};
const zt_cblock_descriptor THREE_MOUTHS{3, "b", "c", 0, nullptr, nullptr};
const zt_cblock_descriptor FOREVER{1, nullptr, nullptr, ZT_CBLOCK_CAP, nullptr, nullptr};

// Maps the single slot number used by parent_slot and zt_eblock_link to the field that holds the
// link: next first, then the mouths, then the inputs. The order of the tests matters, because the
// second one takes whatever lies below ZT_SLOT_INPUT. There is no range check, so k must be from 0
// to ZT_SLOT_COUNT - 1.
int slot_of(const zt_eblock& block, int k) {
    if (k == ZT_SLOT_NEXT) return block.next;
    if (k < ZT_SLOT_INPUT) return block.mouths[k - ZT_SLOT_MOUTH];
    return block.inputs[k - ZT_SLOT_INPUT];
}

// Copies the stack list in its stored order, bottom to top, so a test can compare it with a
// literal vector. Since it is a copy, it also stays valid when the store changes afterwards.
std::vector<int> stacks_of(const zt_block_store& store) {
    return std::vector<int>(store.stacks, store.stacks + store.stack_count);
}

// The first broken invariant of a store, or "" when it is sound: links agree
// both ways, parentless blocks are listed once, and every live block is
// reached exactly once from the stack list.
std::string check_store(const zt_block_store& store) {
    // The bound is slot_count, the room that exists, so a link to a slot that was reserved but not
    // used gets as far as the in_use test and is reported as dead instead of being read out of
    // range.
    auto live = [&](int i) { return i >= 0 && i < store.slot_count && store.blocks[i].in_use; };
    // First pass: each link is checked from both ends. The inner loop goes from holder to child,
    // and the test after it goes from child to holder. Only -1 means an empty link; another
    // negative number counts as a link to a dead slot.
    for (int a = 0; a < store.used_count; a++) {
        if (!store.blocks[a].in_use) continue;
        for (int k = 0; k < ZT_SLOT_COUNT; k++) {
            int b = slot_of(store.blocks[a], k);
            if (b == -1) continue;
            if (!live(b)) return "link " + std::to_string(a) + ":" + std::to_string(k) + " to a dead slot";
            if (store.blocks[b].parent != a || store.blocks[b].parent_slot != k) {
                return "child " + std::to_string(b) + " does not name its holder";
            }
        }
        // The order of these conditions protects slot_of: the parent must be live and parent_slot
        // must be in range before they are used as indexes.
        int p = store.blocks[a].parent;
        if (p != -1 && (!live(p) || store.blocks[a].parent_slot < 0 || store.blocks[a].parent_slot >= ZT_SLOT_COUNT ||
                        slot_of(store.blocks[p], store.blocks[a].parent_slot) != a)) {
            return "parent of " + std::to_string(a) + " does not hold it";
        }
    }
    // One counter per slot. The live() test comes first in the loop because it also proves that s
    // is a valid index for listed and for the blocks.
    std::vector<int> listed(static_cast<size_t>(store.slot_count), 0);
    for (int s : stacks_of(store)) {
        if (!live(s)) return "stack entry " + std::to_string(s) + " is dead";
        if (store.blocks[s].parent != -1) return "stack entry " + std::to_string(s) + " has a parent";
        if (++listed[s] > 1) return "stack entry " + std::to_string(s) + " listed twice";
    }
    // Walks down from the stack list with an explicit pending list, so a chain of a thousand
    // blocks needs no recursion. A second visit returns at once, which also ends the walk if the
    // links form a ring.
    std::vector<int> seen(static_cast<size_t>(store.slot_count), 0);
    std::vector<int> pending = stacks_of(store);
    while (!pending.empty()) {
        int b = pending.back();
        pending.pop_back();
        if (++seen[b] > 1) return "block " + std::to_string(b) + " reached twice";
        for (int k = 0; k < ZT_SLOT_COUNT; k++) {
            int c = slot_of(store.blocks[b], k);
            if (c >= 0) pending.push_back(c);
        }
    }
    // Catches what the first pass can't see. Two blocks that lie below each other agree at both
    // ends and neither lacks a parent, yet no stack entry leads to them, so their count stays 0. A
    // parentless block that was left out of the list is found here too.
    for (int i = 0; i < store.used_count; i++) {
        if (store.blocks[i].in_use && seen[i] != 1) return "block " + std::to_string(i) + " not reachable";
    }
    return "";
}

// Counts by in_use because used_count does not fall when blocks are deleted: it marks the end of
// the slots handed out so far, including the freed ones between them.
int live_count(const zt_block_store& store) {
    int n = 0;
    for (int i = 0; i < store.used_count; i++) n += store.blocks[i].in_use;
    return n;
}

// Gives each test a fresh runtime with six block types and an editor with one open tab, whose
// store is the usual subject. A second store, other, lies outside the editor and serves the tests
// that work across stores. The editor is not made current here; a test that depends on the current
// editor sets it itself.
class Eblock : public ::testing::Test {
    // Only the last hook is filled, the one that starts the pop-in animation. It is static because
    // the editor keeps a pointer to it.
    static constexpr zt_vm_hooks HOOKS = {nullptr, nullptr, nullptr, nullptr, zt_eblock_start_popin};

public:
    void SetUp() override {
        ASSERT_TRUE(zt_runtime_create(&runtime, nullptr));
        // A tag of 0 stands for an input that takes any value. The five ports of Test.Numbers mix
        // tags so that one block shows which inputs start at "0" and which start empty.
        zt_port_spec numbers[] = {{"a", ZT_TAG_INT}, {"b", ZT_TAG_REAL}, {"c", ZT_TAG_TEXT}, {"d", ZT_TAG_INT}, {"e", 0}};
        zt_port_spec value[] = {{"valor", 0}};
        zt_port_spec condition[] = {{"ok?", 0}};
        zt_port_spec any2[] = {{"x", 0}, {"y", 0}};
        zt_port_spec one[] = {{"x", 0}};
        command = zt_type_create(runtime, "Test.Command", any2, 2, nullptr, 0, nullptr);
        numeric = zt_type_create(runtime, "Test.Numbers", numbers, 5, nullptr, 0, nullptr);
        // Input "d" has the integer tag but is flagged boolean, so it covers the case where the
        // flag outweighs the tag: it must start empty, not at "0".
        zt_type_set_input_flags(numeric, 3, ZT_INPUT_BOOLEAN);
        reporter = zt_type_create(runtime, "Test.Reporter", one, 1, value, 1, nullptr);
        boolean = zt_type_create(runtime, "Test.Boolean", nullptr, 0, condition, 1, nullptr);
        branch = zt_type_create(runtime, "Test.If", one, 1, nullptr, 0, nullptr);
        zt_type_set_cblock(branch, &TWO_MOUTHS);
        zt_type_set_input_flags(branch, 0, ZT_INPUT_BOOLEAN);
        substack = zt_type_create(runtime, "Test.Substack", any2, 2, nullptr, 0, nullptr);
        // Only input 0 takes a whole stack of blocks; input 1 stays a plain input. The copy and
        // insert tests rely on having both kinds on one block.
        zt_type_set_input_flags(substack, 0, ZT_INPUT_STACK_CODE);
        ASSERT_NE(substack, nullptr);

        // Zeroed memory gives empty stores and null pointers without further work, and calloc
        // pairs with the free in TearDown. The block and window fields below need an explicit -1,
        // because 0 is a valid index and would name the first block.
        editor = static_cast<zt_editor*>(std::calloc(1, sizeof(zt_editor)));
        ASSERT_NE(editor, nullptr);
        editor->runtime = runtime;
        editor->tab_count = 1;
        editor->current_tab = 0;
        editor->editing_block = -1;
        editor->bubble_block = -1;
        editor->processing_window = -1;
        // As the editor's start does: the store lets the interface animate new blocks.
        editor->vm_hooks = &HOOKS;
    }

    // The order matters. The global current editor is cleared first so that it does not point to
    // freed memory, then everything the editor owns is released while the editor still exists,
    // then the editor itself. The runtime goes last because the blocks hold pointers to its types.
    void TearDown() override {
        if (zt_editor_current() == editor) zt_editor_set_current(nullptr);
        for (zt_tab& tab : editor->tabs) zt_tab_free_buffers(&tab);
        zt_tab_free_buffers(&editor->palette_store);
        zt_palette_free_rows(editor);
        zt_eblock_store_free(&other);
        zt_json_release(editor->bubble_json);
        zt_image_release(editor->bubble_image);
        std::free(editor);
        zt_runtime_destroy(&runtime);
    }

    zt_block_store& store() { return editor->tabs[0].store; }
    // The reference points into the store's array, which can move when the store grows. Call at()
    // again after anything that may add blocks instead of keeping the reference.
    zt_eblock& at(int i) { return store().blocks[i]; }

    // A new top-level block of the type in the current tab's store.
    int make(zt_block_type* type, zt_block_store* in = nullptr) {
        // Creating a block does not list it, so the stack entry is added here. A block that is
        // about to be linked under another is created directly instead, since check_store rejects
        // a stack entry that has a parent.
        zt_block_store* target = in != nullptr ? in : &store();
        int i = zt_eblock_create_from_type(target, type);
        EXPECT_GE(i, 0);
        zt_eblock_stack_add(target, i);
        return i;
    }

    // A chain of n commands below each other; answers the indexes.
    std::vector<int> chain(int n, zt_block_store* in = nullptr) {
        zt_block_store* target = in != nullptr ? in : &store();
        std::vector<int> blocks;
        for (int k = 0; k < n; k++) {
            // Only the first block goes through make and gets a stack entry; the others are
            // reached through next. So chain(3) gives three blocks but one entry in the stack
            // list.
            blocks.push_back(k == 0 ? make(command, target) : zt_eblock_create_from_type(target, command));
            if (k > 0) zt_eblock_link(target, blocks[k - 1], ZT_SLOT_NEXT, blocks[k]);
        }
        return blocks;
    }

    zt_runtime_context* runtime = nullptr;
    zt_editor* editor = nullptr;
    // Belongs to no tab, so TearDown frees it separately from the editor's stores.
    zt_block_store other{};
    zt_block_type* command = nullptr;
    zt_block_type* numeric = nullptr;
    zt_block_type* reporter = nullptr;
    zt_block_type* boolean = nullptr;
    zt_block_type* branch = nullptr;
    zt_block_type* substack = nullptr;
};

// ---------------------------------------------------------------------------
// Type queries
// ---------------------------------------------------------------------------

TEST_F(Eblock, ShapeClassesAndMouths) {
    zt_port_spec two_out[] = {{"a", 0}, {"b", 0}};
    // The type setters return the type they were given, which lets the calls nest. This type has
    // neither outputs nor a declared shape, so only its icon can make it a hat.
    zt_block_type* hat = zt_type_set_icon(zt_type_create(runtime, "Test.Hat", nullptr, 0, nullptr, 0, nullptr), "bandeira");
    // Two outputs alone give a reporter, as Test.Pair shows. The declared shape has to win over
    // that count for this type to come out boolean.
    zt_block_type* shaped = zt_type_set_shape(zt_type_create(runtime, "Test.Shaped", nullptr, 0, two_out, 2, nullptr), ZT_SHAPE_BOOLEAN);
    zt_block_type* pair = zt_type_create(runtime, "Test.Pair", nullptr, 0, two_out, 2, nullptr);
    // Declares the command shape and three mouths at once, so the row passes only if the mouths
    // are considered before the declared shape.
    zt_block_type* three = zt_type_set_cblock(zt_type_set_shape(zt_type_create(runtime, "Test.Three", nullptr, 0, nullptr, 0, nullptr), ZT_SHAPE_COMMAND), &THREE_MOUTHS);
    zt_block_type* loop = zt_type_set_cblock(zt_type_create(runtime, "Test.Loop", nullptr, 0, nullptr, 0, nullptr), &ONE_MOUTH);
    zt_block_type* forever = zt_type_set_cblock(zt_type_create(runtime, "Test.Forever", nullptr, 0, nullptr, 0, nullptr), &FOREVER);
    struct Row {
        const char* name;
        const zt_block_type* type;
        int shape;
        int mouths;
        bool cap;
    };
    const Row rows[] = {
        {"no type", nullptr, ZT_SHAPE_CLASS_COMMAND, 0, false},
        {"command by outputs", command, ZT_SHAPE_CLASS_COMMAND, 0, false},
        {"hat by icon", hat, ZT_SHAPE_CLASS_HAT, 0, false},
        {"reporter by one output", reporter, ZT_SHAPE_CLASS_REPORTER, 0, false},
        {"boolean by condition output", boolean, ZT_SHAPE_CLASS_BOOLEAN, 0, false},
        {"declared boolean", shaped, ZT_SHAPE_CLASS_BOOLEAN, 0, false},
        {"two outputs", pair, ZT_SHAPE_CLASS_REPORTER, 0, false},
        {"two mouths", branch, ZT_SHAPE_CLASS_C2, 2, false},
        {"three mouths beat the shape", three, ZT_SHAPE_CLASS_C3, 3, false},
        {"one mouth", loop, ZT_SHAPE_CLASS_C1, 1, false},
        {"cap", forever, ZT_SHAPE_CLASS_C1, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int shape = zt_eblock_type_shape(row.type);
        EXPECT_EQ(shape, row.shape);
        EXPECT_EQ(zt_eblock_shape_mouths(shape), row.mouths);
        EXPECT_EQ(zt_eblock_type_is_cap(row.type), row.cap);
        EXPECT_EQ(zt_eblock_shape_is_reporter(shape), row.shape == ZT_SHAPE_CLASS_REPORTER || row.shape == ZT_SHAPE_CLASS_BOOLEAN);
    }
    // The input queries must answer false for an index of -1 and for a missing type, and the input
    // count of no type is 0. Callers may therefore ask before they know that a block has a type.
    EXPECT_TRUE(zt_eblock_input_is_boolean(branch, 0));
    EXPECT_FALSE(zt_eblock_input_is_boolean(branch, -1));
    EXPECT_TRUE(zt_eblock_input_is_substack(substack, 0));
    EXPECT_FALSE(zt_eblock_input_is_substack(substack, 1));
    EXPECT_FALSE(zt_eblock_input_is_substack(nullptr, 0));
    EXPECT_EQ(zt_eblock_type_input_count(nullptr), 0);
    EXPECT_EQ(zt_eblock_type_input_count(numeric), 5);
}

// ---------------------------------------------------------------------------
// Store, slots and serials
// ---------------------------------------------------------------------------

TEST_F(Eblock, SerialsStartAtOneAndGrowAcrossStores) {
    // The value was read during static initialisation, before any test ran, so it does not depend
    // on test order. The rest of the test compares with the current counter, because earlier tests
    // have already used up serials.
    EXPECT_EQ(serial_at_start, 0u);
    uint64_t before = zt_eblock_last_serial();
    int a = zt_eblock_alloc(&store());
    // The allocation in the other store sits between two in the tab's store. It must take the
    // middle number, which shows that there is one counter for the process and not one per store.
    int b = zt_eblock_alloc(&other);
    int c = zt_eblock_alloc(&store());
    EXPECT_EQ(at(a).serial, before + 1);
    EXPECT_EQ(other.blocks[b].serial, before + 2);
    EXPECT_EQ(at(c).serial, before + 3);
    EXPECT_EQ(zt_eblock_last_serial(), before + 3);
}

TEST_F(Eblock, ReserveGrowsByDoublingAndClearsNewSlots) {
    // The argument is an index that must exist afterwards, not a count. The highest valid one is
    // ZT_STORE_MAX_BLOCKS - 1, so the limit itself is refused, and a refusal must leave the store
    // untouched.
    EXPECT_FALSE(zt_eblock_reserve(&store(), -1));
    EXPECT_FALSE(zt_eblock_reserve(&store(), ZT_STORE_MAX_BLOCKS));
    EXPECT_EQ(store().slot_count, 0);
    // Index 100 needs 101 slots: used_count becomes 101 while the room doubles up to 128. Slot 127
    // lies beyond the used part but must already be cleared, with links of -1, because 0 would
    // point to the first block.
    ASSERT_TRUE(zt_eblock_reserve(&store(), 100));
    EXPECT_EQ(store().slot_count, 128);
    EXPECT_EQ(store().used_count, 101);
    EXPECT_EQ(at(127).parent, -1);
    EXPECT_EQ(at(127).inputs[15], -1);
    EXPECT_EQ(at(127).in_use, 0);
    // Reserving a lower index changes nothing. The next allocation then takes 101 and not one of
    // the empty slots below it, because reserved slots are not put on the free list.
    ASSERT_TRUE(zt_eblock_reserve(&store(), 3));
    EXPECT_EQ(store().used_count, 101);
    EXPECT_EQ(zt_eblock_alloc(&store()), 101);
}

TEST_F(Eblock, FullStoreRefusesTheNextIndexButReusesFreedSlots) {
    // Reserving the top index counts all slots as used without making a block in them. With the
    // free list empty as well, allocation has nowhere to go and must answer -1.
    ASSERT_TRUE(zt_eblock_reserve(&store(), ZT_STORE_MAX_BLOCKS - 1));
    EXPECT_EQ(store().slot_count, ZT_STORE_MAX_BLOCKS);
    EXPECT_EQ(store().used_count, ZT_STORE_MAX_BLOCKS);
    EXPECT_EQ(zt_eblock_alloc(&store()), -1);
    EXPECT_EQ(zt_eblock_create_from_type(&store(), command), -1);
    // Deletion ignores a slot that is not in use, so the slot is marked by hand first. That puts
    // exactly one entry, 7, on the free list: the next allocation gets 7 and the one after it
    // fails again.
    at(7).in_use = 1;
    zt_eblock_delete_chain(editor, &store(), 7);
    EXPECT_EQ(zt_eblock_alloc(&store()), 7);
    EXPECT_EQ(zt_eblock_alloc(&store()), -1);
}

TEST_F(Eblock, DeletedSlotsAreReusedLastFreedFirst) {
    int a = zt_eblock_alloc(&store());
    int b = zt_eblock_alloc(&store());
    int c = zt_eblock_alloc(&store());
    // The free list works from its end. Freeing b and then c gives back c first and b second, and
    // only when the list is empty does allocation go on to the unused slot 3.
    zt_eblock_delete_chain(editor, &store(), a);
    EXPECT_EQ(zt_eblock_alloc(&store()), a);
    zt_eblock_delete_chain(editor, &store(), b);
    zt_eblock_delete_chain(editor, &store(), c);
    EXPECT_EQ(zt_eblock_alloc(&store()), c);
    EXPECT_EQ(zt_eblock_alloc(&store()), b);
    EXPECT_EQ(zt_eblock_alloc(&store()), 3);
}

TEST_F(Eblock, DeletingAChainTwiceNeverHandsOneSlotToTwoBlocks) {
    std::vector<int> blocks = chain(2);
    int reporter_block = zt_eblock_create_from_type(&store(), reporter);
    zt_eblock_put_input(&store(), blocks[0], 0, reporter_block);
    zt_eblock_delete_chain(editor, &store(), blocks[0]);
    // Two commands and the reporter make three freed slots. The second call on the same index must
    // see that the slot is no longer in use and push nothing, or the free list would hold entries
    // twice.
    EXPECT_EQ(store().free_count, 3);
    zt_eblock_delete_chain(editor, &store(), blocks[0]);  // a stale index
    EXPECT_EQ(store().free_count, 3);
    std::vector<int> fresh;
    // Four allocations must give the three freed slots and the new slot 3. After sorting, equal
    // neighbours would make std::unique return an earlier position than the end.
    for (int k = 0; k < 4; k++) fresh.push_back(zt_eblock_alloc(&store()));
    std::sort(fresh.begin(), fresh.end());
    EXPECT_EQ(std::unique(fresh.begin(), fresh.end()), fresh.end());
    EXPECT_EQ(fresh.back(), 3);
}

TEST_F(Eblock, AllocSkipsAFreeEntryWhoseSlotIsInUse) {
    int a = zt_eblock_alloc(&store());
    int b = zt_eblock_alloc(&store());
    zt_eblock_free_index(&store(), a);  // a stale push of a slot still in use
    // The entry for a must be dropped, not handed out: giving it out would make two owners share
    // one slot. The free count of 0 afterwards shows that the entry was also taken off the list
    // and will not come up again.
    int c = zt_eblock_alloc(&store());
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(store().free_count, 0);
}

TEST_F(Eblock, StackListAddMovesToTopAndRemoveKeepsOrder) {
    // The list holds plain numbers here; the store has no blocks at all. Adding 1 again moves it
    // to the end, which is the top, instead of listing it twice, and removing the unlisted 9 has
    // no effect.
    for (int i : {1, 2, 3, 4}) zt_eblock_stack_add(&store(), i);
    zt_eblock_stack_add(&store(), 1);
    EXPECT_EQ(stacks_of(store()), (std::vector<int>{2, 3, 4, 1}));
    zt_eblock_stack_remove(&store(), 3);
    zt_eblock_stack_remove(&store(), 9);
    EXPECT_EQ(stacks_of(store()), (std::vector<int>{2, 4, 1}));
    // Seventy more entries on top of three give 73, which forces the list to grow to 128 while it
    // keeps its contents.
    for (int i = 10; i < 80; i++) zt_eblock_stack_add(&store(), i);
    EXPECT_EQ(store().stack_count, 73);
    EXPECT_EQ(store().stack_capacity, 128);
}

TEST_F(Eblock, PopInStartsFollowTheImportCounter) {
    // zt_eblock_alloc receives only a store, so the clock, the counter and the motion setting have
    // to come from the current editor. Without this call the starts could not follow the values
    // set below.
    zt_editor_set_current(editor);
    editor->import_animation = 1;
    editor->frame_clock_ms = 1000;
    std::vector<int> starts;
    // Each new block starts 30 ms after the one before, up to a ceiling at the block with index
    // 24: 1000 + 30 * 24 = 1720. Block 26 gets the same 1720, so a large import does not delay its
    // last blocks further and further.
    for (int k = 0; k < 27; k++) {
        int i = zt_eblock_alloc(&store());
        starts.push_back(at(i).popin_start);
    }
    EXPECT_EQ(starts[0], 1000);
    EXPECT_EQ(starts[1], 1030);
    EXPECT_EQ(starts[24], 1000 + 30 * 24);
    EXPECT_EQ(starts[26], 1000 + 30 * 24);

    struct Row {
        const char* name;
        int clock;
        bool reduce;
        bool palette;
        int expected;
    };
    // A start of 0 means that the block has no pop-in, which is why a clock of 0 must be stored as
    // 1. The other two rows expect 0 because reduced motion and the palette store switch the
    // animation off.
    const Row rows[] = {
        {"clock 0 counts as 1", 0, false, false, 1},
        {"reduced motion", 500, true, false, 0},
        {"palette store", 500, false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this reset the counter would still stand at the end of the 27 blocks above and
        // add its delay to the expected start.
        editor->popin_counter = 0;
        editor->frame_clock_ms = row.clock;
        editor->reduce_motion = row.reduce;
        zt_block_store* target = row.palette ? &editor->palette_store.store : &store();
        int i = zt_eblock_alloc(target);
        ASSERT_GE(i, 0);
        EXPECT_EQ(target->blocks[i].popin_start, row.expected);
    }
    editor->reduce_motion = 0;
    editor->import_animation = 0;
    int last = zt_eblock_alloc(&store());
    EXPECT_EQ(at(last).popin_start, 0);
}

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

TEST_F(Eblock, NewBlocksStartNumericInputsAtZero) {
    int i = zt_eblock_create_from_type(&store(), numeric);
    ASSERT_GE(i, 0);
    EXPECT_STREQ(at(i).type_name, "Test.Numbers");
    EXPECT_EQ(at(i).type, numeric);
    // By position: integer and real give "0", then come text, the integer flagged as boolean, and
    // the untagged input.
    const char* expected[] = {"0", "0", "", "", ""};  // text, boolean and any-value inputs stay empty
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        EXPECT_STREQ(at(i).input_texts[k], expected[k]);
    }
    // A block without a type is still a live block with an empty name. The rebinding test builds
    // on this to make a block whose type is registered later.
    int bare = zt_eblock_create_from_type(&store(), nullptr);
    ASSERT_GE(bare, 0);
    EXPECT_STREQ(at(bare).type_name, "");
    EXPECT_EQ(at(bare).in_use, 1);
}

TEST_F(Eblock, DefaultTextsSplitAtBars) {
    struct Row {
        const char* defaults;
        int inputs;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"|50", 2, {"", "50"}},
        {"10", 1, {"10"}},
        {"x|0", 2, {"x", "0"}},
        {"Olá!|", 2, {"Olá!", ""}},
        {"a|b|c", 2, {"a", "b", "keep"}},  // pieces past the inputs are ignored
        {"only", 3, {"only", "keep", "keep"}},  // the last piece ends the copy
        {"  olá  | - ", 2, {"  olá  ", " - "}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.defaults);
        zt_eblock block{};
        // The filler shows which fields the call wrote. An empty piece must overwrite it with "",
        // while inputs the defaults do not reach must still read "keep".
        for (auto& text : block.input_texts) std::strcpy(text, "keep");
        zt_eblock_apply_defaults(&block, row.inputs, row.defaults);
        for (size_t k = 0; k < row.expected.size(); k++) EXPECT_EQ(block.input_texts[k], row.expected[k]);
    }
    zt_eblock block{};
    // The "é" takes two bytes in UTF-8, so the first piece has 64 bytes while a field has room for
    // 63 and the terminator. Cutting at 63 would leave half a character, so the text ends after
    // the 62 letters. The second piece still starts right after the bar.
    std::string long_piece = std::string(62, 'a') + "é|z";
    zt_eblock_apply_defaults(&block, 2, long_piece.c_str());
    EXPECT_EQ(std::string(block.input_texts[0]), std::string(62, 'a'));  // cut before the split character
    EXPECT_STREQ(block.input_texts[1], "z");
}

TEST_F(Eblock, CreateNamedCopiesTextsIntoTheCurrentTab) {
    // A given text replaces the default "0" of its input, and a null text leaves the default in
    // place, as the block kept shows. Inputs beyond the two texts keep what creation gave them.
    int i = zt_eblock_create_named(editor, "Test.Numbers", "x", "ação");
    ASSERT_GE(i, 0);
    EXPECT_STREQ(at(i).input_texts[0], "x");
    EXPECT_STREQ(at(i).input_texts[1], "ação");
    EXPECT_STREQ(at(i).input_texts[2], "");
    int kept = zt_eblock_create_named(editor, "Test.Numbers", nullptr, nullptr);
    EXPECT_STREQ(at(kept).input_texts[0], "0");
    std::string long_text = std::string(62, 'b') + "ç";
    int cut = zt_eblock_create_named(editor, "Test.Command", long_text.c_str(), nullptr);
    EXPECT_EQ(std::string(at(cut).input_texts[0]), std::string(62, 'b'));
    EXPECT_EQ(zt_eblock_create_named(editor, "Test.Missing", "x", nullptr), -1);
    // Tab 5 is past the single open tab, so there is no store to create in and the call must
    // answer -1, even though the type exists.
    editor->current_tab = 5;
    EXPECT_EQ(zt_eblock_create_named(editor, "Test.Command", nullptr, nullptr), -1);
}

// ---------------------------------------------------------------------------
// Links and drops
// ---------------------------------------------------------------------------

TEST_F(Eblock, LinkUnlinkAndRoot) {
    std::vector<int> c = chain(3);
    EXPECT_EQ(at(c[2]).parent, c[1]);
    EXPECT_EQ(at(c[2]).parent_slot, ZT_SLOT_NEXT);
    EXPECT_EQ(zt_eblock_root(&store(), c[2]), c[0]);
    // Unlinking takes the block out together with everything below it: c[2] stays under c[1]. The
    // loosened block becomes a stack of its own and is listed last, on top of the others.
    zt_eblock_unlink(&store(), c[1]);
    EXPECT_EQ(at(c[0]).next, -1);
    EXPECT_EQ(at(c[1]).parent, -1);
    EXPECT_EQ(at(c[1]).next, c[2]);
    EXPECT_EQ(stacks_of(store()), (std::vector<int>{c[0], c[1]}));
    zt_eblock_unlink(&store(), c[0]);  // no parent: left alone
    EXPECT_EQ(stacks_of(store()), (std::vector<int>{c[0], c[1]}));
    EXPECT_EQ(check_store(store()), "");
}

TEST_F(Eblock, InsertChainKeepsTheOldContinuationBelow) {
    struct Row {
        const char* name;
        int slot;
    };
    // The three slots are the places where a stack can hang, each reached through a different
    // field of the holder. The rest of the loop is the same for all of them.
    const Row rows[] = {{"next", ZT_SLOT_NEXT}, {"mouth 1", ZT_SLOT_MOUTH + 1}, {"substack input", ZT_SLOT_INPUT}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zt_eblock_store_clear(&store());
        int holder = make(row.slot == ZT_SLOT_INPUT ? substack : branch);
        int old = zt_eblock_create_from_type(&store(), command);
        zt_eblock_link(&store(), holder, row.slot, old);
        // chain lists the dropped stack as top-level, and the insert has to take that entry away.
        // The result reads holder, dropped[0], dropped[1], old, with the former content attached
        // to the last block of the dropped chain.
        std::vector<int> dropped = chain(2);
        zt_eblock_insert_chain(&store(), holder, row.slot, dropped[0]);
        EXPECT_EQ(slot_of(at(holder), row.slot), dropped[0]);
        EXPECT_EQ(at(dropped[1]).next, old);
        EXPECT_EQ(at(old).parent, dropped[1]);
        EXPECT_EQ(at(old).parent_slot, ZT_SLOT_NEXT);
        EXPECT_EQ(stacks_of(store()), std::vector<int>{holder});
        EXPECT_EQ(check_store(store()), "");
    }
}

TEST_F(Eblock, InsertChainRefusesToHoldItself) {
    std::vector<int> c = chain(3);
    // c[0] is an ancestor of c[2], so this link would close the ring c[0], c[1], c[2], c[0] and
    // leave nothing for the stack list to reach. The call must leave all links as they were.
    zt_eblock_insert_chain(&store(), c[2], ZT_SLOT_NEXT, c[0]);
    EXPECT_EQ(at(c[2]).next, -1);
    EXPECT_EQ(check_store(store()), "");
}

TEST_F(Eblock, PutInputEjectsTheOldReporter) {
    int holder = make(command);
    int old = zt_eblock_create_from_type(&store(), reporter);
    zt_eblock_link(&store(), holder, ZT_SLOT_INPUT + 1, old);
    // The ejected reporter is placed relative to where it was last drawn, 20 to the right and 24
    // down: 100 + 20 = 120 and 50 + 24 = 74. It therefore stays near its old input without
    // covering the new one exactly.
    at(old).layout_x = 100;
    at(old).layout_y = 50;
    int fresh = make(reporter);
    zt_eblock_put_input(&store(), holder, 1, fresh);
    EXPECT_EQ(at(holder).inputs[1], fresh);
    EXPECT_EQ(at(fresh).parent, holder);
    EXPECT_EQ(at(fresh).parent_slot, ZT_SLOT_INPUT + 1);
    EXPECT_EQ(at(old).parent, -1);
    EXPECT_FLOAT_EQ(at(old).x, 120);
    EXPECT_FLOAT_EQ(at(old).y, 74);
    // The list changes in two ways: fresh loses its entry because it now has a parent, and old
    // gains one because it lost its own.
    EXPECT_EQ(stacks_of(store()), (std::vector<int>{holder, old}));
    EXPECT_EQ(check_store(store()), "");
}

TEST_F(Eblock, DropActions) {
    struct Row {
        const char* name;
        int action;
        int slot;
        // Each row brings its own check, called after the drop with the target, both ends of the
        // dragged chain, and the block that already lay below the target.
        std::function<void(Eblock&, int target, int dragged, int dragged_last, int old)> check;
    };
    const Row rows[] = {
        {"below", ZT_DROP_BELOW, 0,
         [](Eblock& t, int target, int d, int last, int old) {
             EXPECT_EQ(t.at(target).next, d);
             EXPECT_EQ(t.at(last).next, old);
         }},
        {"into mouth 1", ZT_DROP_MOUTH, 1,
         [](Eblock& t, int target, int d, int, int) { EXPECT_EQ(t.at(target).mouths[1], d); }},
        {"above the target stack", ZT_DROP_ABOVE, 0,
         [](Eblock& t, int target, int d, int last, int) {
             // The dragged chain becomes the top of the joined stack. It is moved up by its own
             // height, 30 + 20, from the target's 200 to 150, so that the target does not move.
             // Only the new top stays in the stack list.
             EXPECT_EQ(t.at(last).next, target);
             EXPECT_FLOAT_EQ(t.at(d).x, 10);
             EXPECT_FLOAT_EQ(t.at(d).y, 200 - 30 - 20);
             EXPECT_FLOAT_EQ(t.at(target).x, 10);
             EXPECT_FLOAT_EQ(t.at(target).y, 200);
             EXPECT_EQ(stacks_of(t.store()), std::vector<int>{d});
         }},
        {"into a substack input", ZT_DROP_STACK_CODE, 0,
         [](Eblock& t, int target, int d, int, int) { EXPECT_EQ(t.at(target).inputs[0], d); }},
        {"nothing", ZT_DROP_NONE, 0,
         [](Eblock& t, int target, int d, int, int old) {
             EXPECT_EQ(t.at(target).next, old);
             EXPECT_EQ(t.at(d).parent, -1);
         }},
        {"unknown action", 9, 0,
         [](Eblock& t, int, int d, int, int) { EXPECT_EQ(t.at(d).parent, -1); }},
        {"mouth out of range", ZT_DROP_MOUTH, 3,
         [](Eblock& t, int, int d, int, int) { EXPECT_EQ(t.at(d).parent, -1); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zt_eblock_store_clear(&store());
        // Only the stack input drop needs a type whose input 0 takes stacks; the other rows use
        // the type with two mouths.
        zt_block_type* type = row.action == ZT_DROP_STACK_CODE ? substack : branch;
        int target = make(type);
        at(target).x = 10;
        at(target).y = 200;
        int old = zt_eblock_create_from_type(&store(), command);
        zt_eblock_link(&store(), target, ZT_SLOT_NEXT, old);
        std::vector<int> dragged = chain(2);
        at(dragged[0]).height = 30;
        at(dragged[1]).height = 20;
        // zt_eblock_apply_drop takes everything from these four editor fields, which the drag
        // fills in normal use. Actions or slots that are not valid must leave the dragged chain as
        // a separate stack, and the store must stay sound in every row.
        editor->drag_block = dragged[0];
        editor->drop_target = target;
        editor->drop_action = row.action;
        editor->drop_slot = row.slot;
        zt_eblock_apply_drop(editor);
        row.check(*this, target, dragged[0], dragged[1], old);
        EXPECT_EQ(check_store(store()), "");
    }
}

TEST_F(Eblock, DropIntoAnInputEjectsTheOldReporter) {
    int target = make(command);
    int old = zt_eblock_create_from_type(&store(), reporter);
    zt_eblock_link(&store(), target, ZT_SLOT_INPUT + 1, old);
    int d = make(reporter);
    editor->drag_block = d;
    editor->drop_target = target;
    // Goes the same way as PutInputEjectsTheOldReporter, but through the editor's drop state, with
    // drop_slot counting inputs from 0 and not from ZT_SLOT_INPUT.
    editor->drop_action = ZT_DROP_INPUT;
    editor->drop_slot = 1;
    zt_eblock_apply_drop(editor);
    EXPECT_EQ(at(target).inputs[1], d);
    EXPECT_EQ(at(old).parent, -1);
    EXPECT_EQ(check_store(store()), "");
}

TEST_F(Eblock, MarkDraggedCoversTheWholeTree) {
    std::vector<int> outer = chain(1);
    std::vector<int> c = chain(2);
    // The marked chain hangs below outer[0] on purpose: the mark must spread downwards through
    // next, mouths and inputs, but not up to the holder.
    zt_eblock_insert_chain(&store(), outer[0], ZT_SLOT_NEXT, c[0]);
    int loop = zt_eblock_create_from_type(&store(), branch);
    zt_eblock_link(&store(), c[1], ZT_SLOT_NEXT, loop);
    std::vector<int> body = chain(2);
    zt_eblock_insert_chain(&store(), loop, ZT_SLOT_MOUTH + 1, body[0]);
    int inner = zt_eblock_create_from_type(&store(), reporter);
    int deeper = zt_eblock_create_from_type(&store(), reporter);
    zt_eblock_put_input(&store(), body[1], 0, inner);
    zt_eblock_put_input(&store(), inner, 0, deeper);
    int apart = make(command);

    zt_eblock_mark_dragged(&store(), c[0], 1);
    for (int i : {c[0], c[1], loop, body[0], body[1], inner, deeper}) EXPECT_EQ(at(i).dragged, 1) << i;
    EXPECT_EQ(at(outer[0]).dragged, 0);
    EXPECT_EQ(at(apart).dragged, 0);
    zt_eblock_mark_dragged(&store(), c[0], 0);
    // Checks every slot and not just the marked blocks, so a flag left anywhere in the store fails
    // the test.
    for (int i = 0; i < store().used_count; i++) EXPECT_EQ(at(i).dragged, 0) << i;
}

// ---------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------

TEST_F(Eblock, CopyTreeCopiesMouthsInputsAndSubstacks) {
    zt_editor_set_current(editor);
    // The animation is on only while the source blocks are made, and it is switched off before the
    // copy. A start other than 0 in the copy can then only have been copied from the source.
    editor->import_animation = 1;
    editor->frame_clock_ms = 5000;
    int first = make(substack);  // input 0 takes a whole stack
    int loop = zt_eblock_create_from_type(&store(), branch);
    zt_eblock_link(&store(), first, ZT_SLOT_NEXT, loop);
    std::vector<int> body = chain(2);
    zt_eblock_insert_chain(&store(), loop, ZT_SLOT_MOUTH, body[0]);
    std::vector<int> script = chain(2);
    zt_eblock_insert_chain(&store(), first, ZT_SLOT_INPUT, script[0]);
    int plain = zt_eblock_create_from_type(&store(), reporter);
    zt_eblock_put_input(&store(), first, 1, plain);
    // A chain below a plain input's reporter is not part of the copy.
    int stray = zt_eblock_create_from_type(&store(), command);
    zt_eblock_link(&store(), plain, ZT_SLOT_NEXT, stray);
    std::strcpy(at(plain).input_texts[0], "42");
    at(loop).dragged = 1;
    // Any pointer that is not null will do; the test does not follow it. The copy must not share a
    // running instance with its source, so the field has to come out null.
    at(loop).instance = reinterpret_cast<zt_block*>(&other);
    editor->import_animation = 0;

    int copy = zt_eblock_copy_tree(&store(), first, &other, true);
    ASSERT_GE(copy, 0);
    const zt_eblock* b = other.blocks;
    auto source = [&](int i) -> const zt_eblock& { return store().blocks[i]; };
    // Seven blocks: first, loop, two in the mouth, two in the stack input and the plain reporter.
    // With the stray command below the reporter it would be eight.
    EXPECT_EQ(live_count(other), 7);
    int loop_copy = b[copy].next;
    ASSERT_GE(loop_copy, 0);
    EXPECT_STREQ(b[loop_copy].type_name, "Test.If");
    EXPECT_EQ(b[loop_copy].dragged, 0);
    EXPECT_EQ(b[loop_copy].instance, nullptr);
    int body_copy = b[loop_copy].mouths[0];
    ASSERT_GE(body_copy, 0);
    EXPECT_GE(b[body_copy].next, 0);
    int script_copy = b[copy].inputs[0];
    ASSERT_GE(script_copy, 0);
    EXPECT_GE(b[script_copy].next, 0);
    int plain_copy = b[copy].inputs[1];
    ASSERT_GE(plain_copy, 0);
    EXPECT_STREQ(b[plain_copy].input_texts[0], "42");
    EXPECT_EQ(b[plain_copy].next, -1);
    EXPECT_EQ(b[copy].parent, -1);

    // Fresh serials, one per block; the pop-in start travels with the copy.
    std::vector<uint64_t> serials;
    // Nothing was deleted in either store, so all slots below used_count carry a serial. Putting
    // both stores into one list also finds a serial that was carried over from a source block.
    for (int i = 0; i < store().used_count; i++) serials.push_back(source(i).serial);
    for (int i = 0; i < other.used_count; i++) serials.push_back(b[i].serial);
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(std::unique(serials.begin(), serials.end()), serials.end());
    EXPECT_EQ(b[copy].popin_start, source(first).popin_start);
    EXPECT_NE(b[copy].popin_start, 0);

    // The copy comes back without a parent and without a stack entry. The caller has to list it,
    // otherwise check_store reports it as not reachable.
    zt_eblock_stack_add(&other, copy);
    EXPECT_EQ(check_store(other), "");

    // With false the chain below the block is left out. This copy is made after the soundness
    // check because it is not listed, and the result is read through other.blocks again since the
    // store may have grown.
    int single = zt_eblock_copy_tree(&store(), body[0], &other, false);
    EXPECT_EQ(other.blocks[single].next, -1);
    EXPECT_EQ(zt_eblock_copy_tree(&store(), -1, &other, true), -1);
}

TEST_F(Eblock, CopyTreeIntoItsOwnGrowingStore) {
    std::vector<int> c = chain(40);
    for (int i : c) {
        int r = zt_eblock_create_from_type(&store(), reporter);
        zt_eblock_put_input(&store(), i, 0, r);
    }
    ASSERT_EQ(store().slot_count, 128);  // 80 blocks; the copy needs 80 more
    // 80 blocks and 80 copies need 160 slots, more than the 128 there are, so the store grows in
    // the middle of the copy. A pointer to a source block kept across that growth would be stale,
    // and the damage would show in the count or the links.
    int copy = zt_eblock_copy_tree(&store(), c[0], &store(), true);
    ASSERT_GE(copy, 0);
    zt_eblock_stack_add(&store(), copy);
    EXPECT_EQ(live_count(store()), 160);
    EXPECT_EQ(check_store(store()), "");
}

TEST_F(Eblock, CopyTreeIntoAFullStoreFails) {
    int a = make(command);
    // Reserving the last index uses up the other store without filling it with blocks, so even a
    // single block can't be copied and the failure must reach the caller as -1.
    ASSERT_TRUE(zt_eblock_reserve(&other, ZT_STORE_MAX_BLOCKS - 1));
    EXPECT_EQ(zt_eblock_copy_tree(&store(), a, &other, true), -1);
}

// ---------------------------------------------------------------------------
// Deletion and rebinding
// ---------------------------------------------------------------------------

TEST_F(Eblock, DeleteChainFreesNestedBlocksAndClosesTheBubble) {
    std::vector<int> c = chain(2);
    int loop = zt_eblock_create_from_type(&store(), branch);
    zt_eblock_link(&store(), c[1], ZT_SLOT_NEXT, loop);
    std::vector<int> body = chain(2);
    zt_eblock_insert_chain(&store(), loop, ZT_SLOT_MOUTH, body[0]);
    int r = zt_eblock_create_from_type(&store(), reporter);
    zt_eblock_put_input(&store(), body[1], 0, r);
    int kept = make(command);
    // The bubble hangs on the innermost reporter and the edit field on a block in the mouth. Both
    // references must be cleared even though only the top of the chain is named in the delete
    // call.
    editor->bubble_block = r;
    editor->bubble_json = zt_json_new_number(3);
    editor->bubble_image = zt_image_new(2, 2, 4);
    editor->bubble_flags[0] = editor->bubble_flags[1] = 1;
    editor->editing_block = body[0];

    zt_eblock_delete_chain(editor, &store(), c[0]);
    EXPECT_EQ(live_count(store()), 1);
    // The six freed slots are the two commands, the loop, its two body blocks and the reporter.
    EXPECT_EQ(store().free_count, 6);
    EXPECT_EQ(stacks_of(store()), std::vector<int>{kept});
    EXPECT_EQ(editor->bubble_block, -1);
    EXPECT_EQ(editor->bubble_json, nullptr);
    EXPECT_EQ(editor->bubble_image, nullptr);
    EXPECT_EQ(editor->bubble_flags[0], 0);
    EXPECT_EQ(editor->editing_block, -1);
}

TEST_F(Eblock, DeleteInAnotherStoreLeavesTheBubbleAlone) {
    int a = make(command, &other);
    // Both fields hold plain indexes into the current tab's store. The same number in another
    // store names a different block, so the delete must compare the store as well as the index.
    editor->bubble_block = a;
    editor->editing_block = a;
    zt_eblock_delete_chain(editor, &other, a);
    EXPECT_EQ(editor->bubble_block, a);
    EXPECT_EQ(editor->editing_block, a);
}

TEST_F(Eblock, RebindEjectsReportersFromInputsTheTypeLost) {
    zt_port_spec three[] = {{"a", 0}, {"b", 0}, {"c", 0}};
    zt_block_type* wide = zt_type_create(runtime, "Test.Shrinks", three, 3, nullptr, 0, nullptr);
    int holder = make(wide);
    int r[3];
    for (int k = 0; k < 3; k++) {
        r[k] = zt_eblock_create_from_type(&store(), reporter);
        zt_eblock_put_input(&store(), holder, k, r[k]);
    }
    at(holder).layout_x = 40;
    at(holder).layout_y = 60;
    at(holder).width = 200;
    // The type is destroyed and registered again under the same name with one input instead of
    // three. The block finds the new type by its stored name when the types are refreshed, and its
    // old type pointer must not be used before that.
    zt_block_destroy(wide, runtime);
    zt_block_type* narrow = zt_type_create(runtime, "Test.Shrinks", three, 1, nullptr, 0, nullptr);
    int unknown = make(nullptr);
    std::strcpy(at(unknown).type_name, "Later.Thing");

    zt_editor_refresh_types(editor);
    EXPECT_EQ(at(holder).type, narrow);
    EXPECT_EQ(at(holder).inputs[0], r[0]);
    for (int k = 1; k < 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(at(holder).inputs[k], -1);
        EXPECT_EQ(at(r[k]).parent, -1);
        // Ejected reporters go to the right of the holder with a gap of 16: 40 + 200 + 16 = 256,
        // at the holder's own height of 60.
        EXPECT_FLOAT_EQ(at(r[k]).x, 256);
        EXPECT_FLOAT_EQ(at(r[k]).y, 60);
    }
    EXPECT_EQ(at(unknown).type, nullptr);
    EXPECT_EQ(check_store(store()), "");

    zt_block_type* later = zt_type_create(runtime, "Later.Thing", nullptr, 0, nullptr, 0, nullptr);
    zt_editor_refresh_types(editor);
    EXPECT_EQ(at(unknown).type, later);
    // When the type goes away, the rebind sets the pointer to null but keeps the name, so the
    // block can be bound again if the type comes back.
    zt_block_destroy(later, runtime);
    zt_eblock_rebind_store(editor, &store());
    EXPECT_EQ(at(unknown).type, nullptr);
    EXPECT_STREQ(at(unknown).type_name, "Later.Thing");
}

TEST_F(Eblock, InputTextAndDefineQueries) {
    zt_block_type* literal = zt_type_create(runtime, "Literal.Text", nullptr, 0, nullptr, 0, nullptr);
    int text = make(literal);
    // For this type, input 0 is read from the long text and the short field of the same input is
    // ignored. Input 1, and input 0 of other types, still come from input_texts.
    std::strcpy(at(text).long_text, "linha 1\nlinha 2");
    std::strcpy(at(text).input_texts[0], "short");
    std::strcpy(at(text).input_texts[1], "one");
    EXPECT_STREQ(zt_eblock_input_text(&at(text), 0), "linha 1\nlinha 2");
    EXPECT_STREQ(zt_eblock_input_text(&at(text), 1), "one");
    int plain = make(command);
    std::strcpy(at(plain).input_texts[0], "short");
    EXPECT_STREQ(zt_eblock_input_text(&at(plain), 0), "short");
    // Index 16 is past the last input, 15. The answer is an empty string and not null, so callers
    // can use it directly.
    EXPECT_STREQ(zt_eblock_input_text(&at(plain), 16), "");

    EXPECT_FALSE(zt_eblock_store_has_define(&store()));
    zt_block_type* define = zt_type_create(runtime, "Port.Define", nullptr, 0, nullptr, 0, nullptr);
    int hat = zt_eblock_create_from_type(&store(), define);
    EXPECT_FALSE(zt_eblock_store_has_define(&store()));  // not a top-level stack yet
    zt_eblock_stack_add(&store(), hat);
    EXPECT_TRUE(zt_eblock_store_has_define(&store()));
}

// ---------------------------------------------------------------------------
// Loading a document tab
// ---------------------------------------------------------------------------

class LoadDocument : public Eblock {
public:
    // Adds a project document with one empty tab to the base fixture. The base has to be set up
    // first, and TearDown goes the other way round. The tab pointer stays usable because no second
    // tab is added.
    void SetUp() override {
        Eblock::SetUp();
        document = zt_project_new();
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(zt_project_add_tab(document, "t", false), 0);
        tab = &document->tabs[0];
    }
    void TearDown() override {
        zt_project_free(document);
        Eblock::TearDown();
    }

    // Makes sure slot i exists in the tab and marks it as used. The links are left alone, so each
    // test sets the ones it needs.
    zt_project_block* put(int i, const char* type = "Test.Command") {
        zt_project_block* block = zt_project_tab_block_slot(tab, i);
        block->used = 1;
        std::strcpy(block->type, type);
        return block;
    }
    // The document's counterpart of slot_of, with the same slot numbers: sub holds the mouths and
    // args the inputs. It answers a pointer so that link can write through it.
    int* field(int a, int k) {
        zt_project_block& block = tab->blocks[a];
        if (k == ZT_SLOT_NEXT) return &block.next;
        if (k < ZT_SLOT_INPUT) return &block.sub[k - ZT_SLOT_MOUTH];
        return &block.args[k - ZT_SLOT_INPUT];
    }
    // Links both ways, as a sound document does.
    void link(int a, int k, int b) {
        *field(a, k) = b;
        tab->blocks[b].parent = a;
        tab->blocks[b].prel = k;
    }

    zt_project* document = nullptr;
    zt_project_tab* tab = nullptr;
};

TEST_F(LoadDocument, KeepsASoundDocument) {
    // Blocks 0 to 3 form one tree with one link of each kind. Block 5 is a top entry whose type is
    // not registered, and block 4 stays alone so that the loader has to list it.
    for (int i = 0; i < 6; i++) put(i);
    std::strcpy(tab->blocks[3].type, "Test.Reporter");
    tab->blocks[0].x = 40;
    tab->blocks[0].y = 40;
    zt_project_tab_set_text(tab, 3, 2, "texto");
    zt_project_tab_set_lit(tab, 1, "longo");
    std::strcpy(tab->blocks[5].type, "Nobody.Registers");
    link(0, ZT_SLOT_NEXT, 1);
    link(1, ZT_SLOT_MOUTH, 2);
    link(0, ZT_SLOT_INPUT + 2, 3);
    zt_project_tab_raise_top(tab, 5);
    zt_project_tab_raise_top(tab, 0);
    uint64_t before = zt_eblock_last_serial();

    zt_eblock_load_document_tab(editor, tab, &store());
    EXPECT_EQ(check_store(store()), "");
    EXPECT_EQ(stacks_of(store()), (std::vector<int>{5, 0, 4}));  // block 4 was in no list
    EXPECT_EQ(at(0).next, 1);
    EXPECT_EQ(at(1).mouths[0], 2);
    EXPECT_EQ(at(0).inputs[2], 3);
    EXPECT_FLOAT_EQ(at(0).x, 40);
    EXPECT_STREQ(at(3).input_texts[2], "texto");
    EXPECT_STREQ(at(1).long_text, "longo");
    // Types are found by name during loading. The unknown one gives a null type but keeps its
    // name, so a document does not lose blocks whose types are absent.
    EXPECT_EQ(at(3).type, reporter);
    EXPECT_EQ(at(5).type, nullptr);
    EXPECT_STREQ(at(5).type_name, "Nobody.Registers");
    // Slot numbers are kept from the document, and serials are given in slot order: block 0 takes
    // the first, and six blocks use six numbers. The next allocation continues at slot 6.
    EXPECT_EQ(at(0).serial, before + 1);
    EXPECT_EQ(zt_eblock_last_serial(), before + 6);
    EXPECT_EQ(store().used_count, 6);
    EXPECT_EQ(zt_eblock_alloc(&store()), 6);
}

TEST_F(LoadDocument, MendsBrokenLinks) {
    struct Row {
        const char* name;
        std::function<void(LoadDocument&)> build;
        std::function<void(LoadDocument&)> check;
    };
    const Row rows[] = {
        {"next out of range",
         [](LoadDocument& t) {
             // A number above the range, a negative one, and one far too large, each in a
             // different kind of slot. They all have to become -1 before anything uses them as an
             // index.
             t.tab->blocks[0].next = 999;
             t.tab->blocks[1].sub[2] = -7;
             t.tab->blocks[2].args[15] = 70000;
         },
         [](LoadDocument& t) {
             EXPECT_EQ(t.at(0).next, -1);
             EXPECT_EQ(t.at(1).mouths[2], -1);
             EXPECT_EQ(t.at(2).inputs[15], -1);
         }},
        {"link to an unused slot",
         [](LoadDocument& t) {
             t.tab->blocks[4].used = 0;
             // Both ends agree on this link, so the mutual check alone would accept it. It must
             // fall because slot 4 is not in use.
             t.tab->blocks[0].next = 4;
             t.tab->blocks[4].parent = 0;
             t.tab->blocks[4].prel = 0;
         },
         [](LoadDocument& t) { EXPECT_EQ(t.at(0).next, -1); }},
        {"child names another parent",
         [](LoadDocument& t) {
             // Block 0 claims block 1, and block 1 claims block 2. Neither claim is confirmed from
             // the other side, so both are dropped and block 1 becomes a stack of its own.
             t.tab->blocks[0].next = 1;
             t.tab->blocks[1].parent = 2;
             t.tab->blocks[1].prel = 0;
         },
         [](LoadDocument& t) {
             EXPECT_EQ(t.at(0).next, -1);
             EXPECT_EQ(t.at(1).parent, -1);
             EXPECT_EQ(t.at(2).next, -1);
         }},
        {"child names another slot",
         [](LoadDocument& t) {
             // The parent is right but the slot is not: the holder has the child in input 3 while
             // the child says 5. A link counts only when both parts match.
             t.tab->blocks[0].args[3] = 1;
             t.tab->blocks[1].parent = 0;
             t.tab->blocks[1].prel = 5;
         },
         [](LoadDocument& t) {
             EXPECT_EQ(t.at(0).inputs[3], -1);
             EXPECT_EQ(t.at(1).parent, -1);
         }},
        {"child held twice",
         [](LoadDocument& t) {
             // Block 2 names block 0 as its parent, so that link stays and the second holder loses
             // its own. Keeping both would reach block 2 twice.
             t.link(0, ZT_SLOT_NEXT, 2);
             t.tab->blocks[1].sub[0] = 2;
         },
         [](LoadDocument& t) {
             EXPECT_EQ(t.at(0).next, 2);
             EXPECT_EQ(t.at(1).mouths[0], -1);
         }},
        {"parent slot out of range",
         [](LoadDocument& t) {
             t.tab->blocks[1].parent = 0;
             t.tab->blocks[1].prel = 20;
         },
         [](LoadDocument& t) { EXPECT_EQ(t.at(1).parent, -1); }},
        {"two blocks below each other",
         [](LoadDocument& t) {
             // The ring agrees at both ends and passes the link checks; it shows only because no
             // parentless block leads to it. Which of the two links is cut is left open, so the
             // check accepts either.
             t.link(0, ZT_SLOT_NEXT, 1);
             t.link(1, ZT_SLOT_NEXT, 0);
         },
         [](LoadDocument& t) { EXPECT_TRUE(t.at(0).parent == -1 || t.at(1).parent == -1); }},
        {"a block in its own mouth",
         [](LoadDocument& t) { t.link(2, ZT_SLOT_MOUTH + 1, 2); },
         [](LoadDocument& t) {
             EXPECT_EQ(t.at(2).mouths[1], -1);
             EXPECT_EQ(t.at(2).parent, -1);
         }},
        {"a loop through three inputs",
         [](LoadDocument& t) {
             // The ring runs 0, 1, 2 and back to 0, each time through another input. Exactly one
             // link may be cut, which leaves one root, and the sound pair 3 and 4 must not be
             // touched.
             t.link(0, ZT_SLOT_INPUT, 1);
             t.link(1, ZT_SLOT_INPUT + 1, 2);
             t.link(2, ZT_SLOT_INPUT + 2, 0);
             t.link(3, ZT_SLOT_NEXT, 4);
         },
         [](LoadDocument& t) {
             int roots = 0;
             for (int i = 0; i < 3; i++) roots += t.at(i).parent == -1;
             EXPECT_EQ(roots, 1);
             EXPECT_EQ(t.at(3).next, 4);
         }},
        {"bad top entries",
         [](LoadDocument& t) {
             // The loader must skip numbers out of range, the unused block 4, block 1 because it
             // has a parent, and the second 2. That leaves 2 and 0 in their order, and block 3,
             // which is parentless but unlisted, is added at the end.
             t.tab->blocks[4].used = 0;
             t.link(0, ZT_SLOT_NEXT, 1);
             for (int top : {-1, 70000, 4, 1, 2, 2, 0}) zt_project_tab_raise_top(t.tab, top);
             t.tab->top[0] = -5;  // raise_top keeps each value once; duplicates come from the file
             t.tab->top[1] = 2;
         },
         [](LoadDocument& t) { EXPECT_EQ(stacks_of(t.store()), (std::vector<int>{2, 0, 3})); }},
        {"counts beyond the arrays, over garbage",
         [](LoadDocument& t) {
             // Makes one valid top entry before the spare room is filled, so the check can see
             // that real entries come through ahead of the garbage.
             zt_project_tab_raise_top(t.tab, 1);
             // The spare room of both arrays holds bytes no writer put there.
             std::memset(&t.tab->blocks[t.tab->block_count], 0xAB,
                         sizeof(zt_project_block) * static_cast<size_t>(t.tab->block_capacity - t.tab->block_count));
             // A record's texts come only from the tab's text store, never from
             // the bytes around it: the garbage records have none.
             for (int i = t.tab->block_count; i < t.tab->block_capacity; i++) t.tab->blocks[i].texts = nullptr;
             std::memset(&t.tab->top[t.tab->top_count], 0xAB,
                         sizeof(int) * static_cast<size_t>(t.tab->top_capacity - t.tab->top_count));
             // Both counts now claim far more than was allocated. The loader has to stop at the
             // capacities, which is why used_count is expected to equal block_capacity.
             t.tab->block_count = 100000;
             t.tab->top_count = 100000;
         },
         [](LoadDocument& t) {
             EXPECT_EQ(t.store().used_count, t.tab->block_capacity);
             EXPECT_EQ(t.store().stacks[0], 1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing releases what the previous row allocated, and the memset then removes the
        // leftover counts and pointers, so each row spoils a fresh set of five blocks.
        zt_project_tab_clear(tab);
        std::memset(tab, 0, sizeof *tab);
        for (int i = 0; i < 5; i++) put(i);
        row.build(*this);
        zt_eblock_load_document_tab(editor, tab, &store());
        // The row with false counts would otherwise make the next clear, or the final free of the
        // document, walk past the end of the arrays.
        if (tab->block_count > tab->block_capacity) tab->block_count = tab->block_capacity;
        if (tab->top_count > tab->top_capacity) tab->top_count = tab->top_capacity;
        row.check(*this);
        EXPECT_EQ(check_store(store()), "");
        // Every walk over the store ends and frees each block once.
        int live = live_count(store());
        while (store().stack_count > 0) zt_eblock_delete_chain(editor, &store(), store().stacks[0]);
        EXPECT_EQ(live_count(store()), 0);
        // The free list starts empty after a load, so its length equals the number of live blocks
        // only if each one was pushed exactly once. Slots the document left unused do not count.
        EXPECT_EQ(store().free_count, live);
    }
}

TEST_F(LoadDocument, CutsNestingDeeperThanTheLimit) {
    constexpr int COUNT = 300;
    for (int i = 0; i < COUNT; i++) put(i, "Test.Reporter");
    // Each reporter sits in input 0 of the one before, so block i lies i levels deep.
    for (int i = 1; i < COUNT; i++) link(i - 1, ZT_SLOT_INPUT, i);
    zt_project_tab_raise_top(tab, 0);
    zt_eblock_load_document_tab(editor, tab, &store());
    EXPECT_EQ(check_store(store()), "");
    // The link from block ZT_EBLOCK_MAX_NESTING to the next one is cut, and the rest becomes a
    // second stack whose depth counts from 0 again. COUNT has to be above the limit but small
    // enough that this second part is not cut as well.
    EXPECT_EQ(stacks_of(store()), (std::vector<int>{0, ZT_EBLOCK_MAX_NESTING + 1}));
    EXPECT_EQ(at(ZT_EBLOCK_MAX_NESTING).inputs[0], -1);
    EXPECT_EQ(at(ZT_EBLOCK_MAX_NESTING - 1).inputs[0], ZT_EBLOCK_MAX_NESTING);
}

TEST_F(LoadDocument, LongChainsBelowEachOtherAreNotNesting) {
    constexpr int COUNT = 1000;
    for (int i = 0; i < COUNT; i++) put(i);
    // A step through next does not add to the depth, so a thousand blocks stay one stack. Counting
    // them as nesting would break up long but ordinary scripts.
    for (int i = 1; i < COUNT; i++) link(i - 1, ZT_SLOT_NEXT, i);
    zt_project_tab_raise_top(tab, 0);
    zt_eblock_load_document_tab(editor, tab, &store());
    EXPECT_EQ(stacks_of(store()), std::vector<int>{0});
    EXPECT_EQ(check_store(store()), "");
}

TEST_F(LoadDocument, UnterminatedTextsAndOddNumbersStayInBounds) {
    zt_project_block* block = put(0);
    // Fills the whole type field and leaves no terminator. The loader must stop at the end of the
    // field by itself, and the name comes out as 63 characters plus the terminator.
    std::memset(block->type, 'A', sizeof block->type);
    // Texts longer than the document keeps come in at its limits.
    zt_project_tab_set_text(tab, 0, 0, std::string(200, 'b').c_str());
    zt_project_tab_set_lit(tab, 0, std::string(2000, 'c').c_str());
    // Positions that are not finite can't be drawn or compared sensibly, so both come in as 0.
    block->x = std::nanf("");
    block->y = INFINITY;
    zt_eblock_load_document_tab(editor, tab, &store());
    EXPECT_EQ(std::strlen(at(0).type_name), 63u);
    EXPECT_EQ(std::strlen(at(0).input_texts[0]), 63u);
    EXPECT_EQ(std::strlen(at(0).long_text), 511u);
    EXPECT_EQ(at(0).x, 0.0f);
    EXPECT_EQ(at(0).y, 0.0f);
    EXPECT_EQ(stacks_of(store()), std::vector<int>{0});
}

TEST_F(LoadDocument, ReplacesWhatTheStoreHeld) {
    // Seventy blocks grow the store to 128 slots, and deleting from old[60] down puts ten entries
    // on the free list. Entries that survived the load would hand out slots from the old content.
    std::vector<int> old = chain(70);
    zt_eblock_delete_chain(editor, &store(), old[60]);
    put(0);
    zt_project_tab_raise_top(tab, 0);
    zt_eblock_load_document_tab(editor, tab, &store());
    EXPECT_EQ(store().used_count, 1);
    EXPECT_EQ(store().free_count, 0);
    EXPECT_EQ(live_count(store()), 1);
    // The room is kept and reused; only the contents are replaced.
    EXPECT_EQ(store().slot_count, 128);
    EXPECT_EQ(stacks_of(store()), std::vector<int>{0});
    // Loading no tab at all must also empty the store, not leave the previous blocks in place.
    zt_eblock_load_document_tab(editor, nullptr, &store());
    EXPECT_EQ(live_count(store()), 0);
}

}  // namespace
