// Editor blocks and the block store: slots, serials, creation, copies, links,
// drag marks, clearing and the loading of a project document tab. What a
// drop, a deletion or new types change in the interface's state lies with
// the interface (zt_eblock_edit.h).
//
// Sections: type queries; store and slots; creation; copies; loading a
// document tab; links; drag marks; clearing and texts.
#include "zt_eblock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "zt_blockspec.h"
#include "zt_compat.h"
#include "zt_engine.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_project.h"
#include "zt_runtime.h"
#include "zt_tensor_param.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_utf8.h"
#include "zt_vm.h"

namespace {

// The process-wide serial counter; the first serial handed out is 1.
uint64_t last_serial = 0;

// Input 0 of a block with this type name is read from long_text instead of input_texts; see
// zt_eblock_input_text.
constexpr std::string_view LITERAL_TEXT = "Literal.Text";
constexpr std::string_view PORT_DEFINE = "Port.Define";
// What follows this prefix in a type name is the name a user block's definition is looked up by.
constexpr std::string_view USER_PREFIX = "User.";
// How far right of, and below, its laid-out place a block lands when another one pushes it out of
// an input.
constexpr int EJECT_DX = 20;
constexpr int EJECT_DY = 24;

// Tests against slot_count, not used_count, so a free slot passes too. The -1 that stands for "no
// link" fails, which lets the walks below use this as their end test.
bool in_range(const zt_block_store* store, int i) {
    return store != nullptr && store->blocks != nullptr && i >= 0 && i < store->slot_count;
}

bool is_live(const zt_block_store* store, int i) { return in_range(store, i) && store->blocks[i].in_use != 0; }

// The link field behind slot k (0 next, 1..3 mouths, 4..19 inputs), or NULL.
int* slot_field(zt_eblock& block, int k) {
    // Slot 2, for example, gives mouths[1] and slot 7 gives inputs[3]. The pointer goes into the
    // block's record, so it is stale once the store grows.
    if (k == ZT_SLOT_NEXT) return &block.next;
    if (k >= ZT_SLOT_MOUTH && k < ZT_SLOT_INPUT) return &block.mouths[k - ZT_SLOT_MOUTH];
    if (k >= ZT_SLOT_INPUT && k < ZT_SLOT_COUNT) return &block.inputs[k - ZT_SLOT_INPUT];
    return nullptr;
}

// Copies a text of at most `source_size` bytes (not necessarily terminated)
// into a buffer, cut at a character boundary.
void copy_bounded(char* buffer, size_t size, const char* source, size_t source_size) {
    // The limit matters for fixed arrays filled to their last byte and for pieces cut out of a
    // longer string, where no NUL ends the text. The buffer needs at least one byte, since size -
    // 1 is what is left for text.
    size_t length = strnlen(source, source_size);
    size_t n = zt_utf8_fit(source, length, size - 1);
    std::memcpy(buffer, source, n);
    buffer[n] = '\0';
}

// The last block of the chain from i, following next.
int chain_last(const zt_block_store* store, int i) {
    int last = i;
    // The step count ends the walk even if the next links form a loop. The caller must pass an
    // index in range, because the first record is read without a test.
    for (int steps = 0; steps < store->slot_count; steps++) {
        int next = store->blocks[last].next;
        if (!in_range(store, next)) break;
        last = next;
    }
    return last;
}

// True when `ancestor` is i or holds i somewhere above it.
bool is_ancestor_or_self(const zt_block_store* store, int ancestor, int i) {
    // A block's parent is also the one before it in a chain, so "above" covers earlier blocks of
    // the same stack as well as the blocks around it. The step limit turns a parent loop into the
    // answer false.
    for (int steps = 0; in_range(store, i) && steps <= store->slot_count; steps++) {
        if (i == ancestor) return true;
        i = store->blocks[i].parent;
    }
    return false;
}

// The store is part of the tab itself, so the pointer is good only as long as the tab stays where
// it is.
zt_block_store* current_store(zt_engine* engine) {
    zt_tab* tab = zt_editor_current_tab(engine);
    return tab != nullptr ? &tab->store : nullptr;
}

// A block was made: the current editor's interface may let it pop in.
void block_made(zt_block_store* store, zt_eblock& block) {
    // The engine comes from zt_engine_current because the callers know just a store. At this point
    // the record has its in_use mark and serial, but its type, texts and place are not filled in
    // yet, so a hook can't rely on them.
    zt_engine* engine = zt_engine_current();
    if (engine == nullptr || engine->vm_hooks == nullptr || engine->vm_hooks->block_made == nullptr) return;
    engine->vm_hooks->block_made(engine, store, &block);
}

// Grows an int array from `first` entries by doubling until it holds `needed`.
bool grow_ints(int** array, int* capacity, int needed, int first) {
    if (needed <= *capacity) return true;
    // With no array yet, first = 32 and needed = 33 give 64. On failure the array and its capacity
    // stay as they were, so the caller's list is still usable.
    int grown = *capacity > 0 ? *capacity : first;
    while (grown < needed) {
        // Tested before each doubling, this bounds the size and keeps the int from overflowing.
        if (grown > ZT_STORE_MAX_BLOCKS) return false;
        grown *= 2;
    }
    auto* resized = static_cast<int*>(std::realloc(*array, sizeof(int) * static_cast<size_t>(grown)));
    if (resized == nullptr) return false;
    *array = resized;
    *capacity = grown;
    return true;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Type queries
// ---------------------------------------------------------------------------

int zt_eblock_type_shape(const zt_block_type* type) {
    if (type == nullptr) return ZT_SHAPE_CLASS_COMMAND;
    // The mouths decide before the declared shape does: a type with a cblock is C1, C2 or C3
    // whatever its shape field says. Three or more mouths give C3, and fewer than two give C1.
    if (type->cblock != nullptr) {
        if (type->cblock->mouths > 2) return ZT_SHAPE_CLASS_C3;
        return type->cblock->mouths == 2 ? ZT_SHAPE_CLASS_C2 : ZT_SHAPE_CLASS_C1;
    }
    switch (type->shape) {
        case ZT_SHAPE_COMMAND: return ZT_SHAPE_CLASS_COMMAND;
        case ZT_SHAPE_HAT: return ZT_SHAPE_CLASS_HAT;
        case ZT_SHAPE_REPORTER: return ZT_SHAPE_CLASS_REPORTER;
        case ZT_SHAPE_BOOLEAN: return ZT_SHAPE_CLASS_BOOLEAN;
        default: break;
    }
    // Reached when the shape field settles nothing, so the outputs decide: none makes a command, a
    // single one flagged as a condition makes a boolean, and the rest are reporters.
    if (type->output_spec_count <= 0) return ZT_SHAPE_CLASS_COMMAND;
    if (type->output_spec_count == 1 && (zt_type_output_flags(type, 0) & ZT_OUTPUT_CONDITION) != 0) {
        return ZT_SHAPE_CLASS_BOOLEAN;
    }
    return ZT_SHAPE_CLASS_REPORTER;
}

int zt_eblock_type_input_count(const zt_block_type* type) {
    if (type == nullptr) return 0;
    // The clamp lets callers use the result directly as a bound for a block's fixed arrays of
    // inputs and texts, even for a type that declares more inputs than a block can hold.
    return std::clamp(type->input_spec_count, 0, ZT_EBLOCK_INPUTS);
}

bool zt_eblock_input_is_boolean(const zt_block_type* type, int input) {
    return input >= 0 && (zt_type_input_flags(type, input) & ZT_INPUT_BOOLEAN) != 0;
}

// Such an input holds a whole chain of blocks rather than one reporter; zt_eblock_copy_tree uses
// the answer to decide whether to follow next inside the input.
bool zt_eblock_input_is_substack(const zt_block_type* type, int input) {
    return type != nullptr && input >= 0 && (zt_type_input_flags(type, input) & ZT_INPUT_STACK_CODE) != 0;
}

bool zt_eblock_type_is_cap(const zt_block_type* type) {
    return type != nullptr && type->cblock != nullptr && (type->cblock->flags & ZT_CBLOCK_CAP) != 0;
}

bool zt_eblock_type_hidden(const zt_block_type* type) {
    // The name has to be tested before the next line, which builds a string_view from it.
    if (type == nullptr || type->name == nullptr || type->name[0] == '_') return true;
    // The search finds "._" at any depth of the name, so both "A._b" and "A.B._c" are hidden.
    return std::string_view(type->name).find("._") != std::string_view::npos || (type->flags & ZT_TYPE_HIDDEN) != 0;
}

bool zt_eblock_type_refused(const zt_block_type* type) {
    // The name is tested again because a type without a name counts as hidden too and can't be
    // compared with a string_view.
    return type != nullptr && zt_eblock_type_hidden(type) && !(type->name != nullptr && PORT_DEFINE == type->name);
}

bool zt_eblock_shape_is_reporter(int shape_class) {
    return shape_class == ZT_SHAPE_CLASS_REPORTER || shape_class == ZT_SHAPE_CLASS_BOOLEAN;
}

// The counterpart of zt_eblock_type_shape: a new C class needs a case in both.
int zt_eblock_shape_mouths(int shape_class) {
    switch (shape_class) {
        case ZT_SHAPE_CLASS_C1: return 1;
        case ZT_SHAPE_CLASS_C2: return 2;
        case ZT_SHAPE_CLASS_C3: return 3;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Store and slots
// ---------------------------------------------------------------------------

}  // extern "C"

namespace {

void zt_eblock_init(zt_eblock* blocks, int i) {
    if (blocks == nullptr || i < 0) return;
    zt_eblock& block = blocks[i];
    // Zeroing alone would leave each link naming slot 0, a valid block, so the links are set to -1
    // afterwards.
    std::memset(&block, 0, sizeof block);
    block.parent = block.parent_slot = block.next = -1;
    for (int& mouth : block.mouths) mouth = -1;
    for (int& input : block.inputs) input = -1;
}

}  // namespace

extern "C" {

bool zt_eblock_store_make_room(zt_block_store* store, int slots) {
    if (store == nullptr) return false;
    // A request above the limit is cut to it and can still answer true. A caller that goes on by
    // index therefore needs zt_eblock_reserve, which refuses an index at or past the limit.
    slots = std::min(slots, ZT_STORE_MAX_BLOCKS);
    if (slots <= store->slot_count) return true;
    // A known size is taken as it is (growing past it would clear slots
    // nobody asked for); the first room is never smaller than the usual one.
    int count = std::max(slots, ZT_STORE_FIRST_SLOTS);
    // Block records are large: a store of tens of thousands spans hundreds of
    // megabytes, taken in huge pages where the system grants them.
    auto* grown = static_cast<zt_eblock*>(zt_compat_grow_large(
        store->blocks, sizeof(zt_eblock) * static_cast<size_t>(store->slot_count),
        sizeof(zt_eblock) * static_cast<size_t>(count)));
    if (grown == nullptr) return false;
    // The records may have moved, so a zt_eblock pointer or reference taken before this call must
    // be fetched again by index.
    store->blocks = grown;
    // Just the added slots are initialised; the existing blocks keep their contents. slot_count
    // follows last, so it never covers a slot that isn't set up.
    for (int k = store->slot_count; k < count; k++) zt_eblock_init(store->blocks, k);
    store->slot_count = count;
    return true;
}

// Makes slot i exist and raises used_count to cover it, without marking the block in use.
// used_count is a high-water mark: slots below it may be free.
bool zt_eblock_reserve(zt_block_store* store, int i) {
    if (store == nullptr || i < 0 || i >= ZT_STORE_MAX_BLOCKS) return false;
    if (i >= store->slot_count) {
        // Doubling keeps repeated growth cheap: with 64 slots, i = 200 leads to 128 and then 256.
        // Cutting the result to the limit still covers i, because i was tested to be below it.
        int count = store->slot_count > 0 ? store->slot_count : ZT_STORE_FIRST_SLOTS;
        while (count <= i) count *= 2;
        if (!zt_eblock_store_make_room(store, std::min(count, ZT_STORE_MAX_BLOCKS))) return false;
    }
    if (store->used_count < i + 1) store->used_count = i + 1;
    return true;
}

// Hands out the most recently freed slot first and extends used_count only when the free stack
// yields nothing. The new block has no parent and is not in the stack list; the caller links it or
// lists it.
int zt_eblock_alloc(zt_block_store* store) {
    if (store == nullptr) return -1;
    int index = -1;
    // A slot that is back in use (pushed twice by a stale delete) is skipped.
    while (store->free_count > 0) {
        int candidate = store->free_stack[--store->free_count];
        if (in_range(store, candidate) && !store->blocks[candidate].in_use) {
            index = candidate;
            break;
        }
    }
    if (index < 0) {
        if (store->used_count >= ZT_STORE_MAX_BLOCKS) return -1;
        index = store->used_count;
        if (!zt_eblock_reserve(store, index)) return -1;
    }
    // A reused slot still carries the record of its former block, so it is wiped before it is
    // handed out.
    zt_eblock_init(store->blocks, index);
    zt_eblock& block = store->blocks[index];
    block.in_use = 1;
    // An index can be handed out again after a deletion, but a serial is not, so the serial tells
    // the new block from the one that had the slot before.
    block.serial = ++last_serial;
    store->edits++;
    block_made(store, block);
    return index;
}

// Puts the slot on the free stack and leaves the record alone. Since zt_eblock_alloc passes over
// entries still in use, the slot becomes available only once its in_use is cleared as well.
void zt_eblock_free_index(zt_block_store* store, int i) {
    if (store == nullptr || i < 0 || i >= store->slot_count) return;
    store->edits++;
    // Without memory for the entry the slot is simply not listed, and allocation goes on past
    // used_count instead.
    if (!grow_ints(&store->free_stack, &store->free_capacity, store->free_count + 1, ZT_STORE_FIRST_FREE)) return;
    store->free_stack[store->free_count++] = i;
}

void zt_eblock_stack_remove(zt_block_store* store, int i) {
    if (store == nullptr) return;
    // Counted even when i is not in the list, so a rise in edits means that something may have
    // changed, not that it did.
    store->edits++;
    for (int k = 0; k < store->stack_count; k++) {
        if (store->stacks[k] != i) continue;
        // Closes the gap and keeps the order of the others: removing 7 from 4, 7, 9 moves one
        // entry and leaves 4, 9.
        std::memmove(&store->stacks[k], &store->stacks[k + 1], sizeof(int) * static_cast<size_t>(store->stack_count - k - 1));
        store->stack_count--;
        return;
    }
}

void zt_eblock_stack_add(zt_block_store* store, int i) {
    if (store == nullptr) return;
    // Removing first keeps each block listed once and moves a listed one to the end: adding 4 to
    // 4, 7, 9 gives 7, 9, 4. It also frees the entry's place, so relisting a block needs no
    // memory.
    zt_eblock_stack_remove(store, i);
    if (!grow_ints(&store->stacks, &store->stack_capacity, store->stack_count + 1, ZT_STORE_FIRST_STACKS)) return;
    store->stacks[store->stack_count++] = i;
}

void zt_eblock_store_touch(zt_block_store* store) {
    if (store != nullptr) store->edits++;
}

uint64_t zt_eblock_last_serial(void) { return last_serial; }

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

int zt_eblock_create_from_type(zt_block_store* store, zt_block_type* type) {
    int index = zt_eblock_alloc(store);
    if (index < 0) return -1;
    zt_eblock& block = store->blocks[index];
    block.type = type;
    // A block without a type is a valid result: it keeps an empty type name and empty texts.
    if (type == nullptr) return index;
    zt_utf8_copy(block.type_name, sizeof block.type_name, type->name);

    int n = zt_eblock_type_input_count(type);
    for (int i = 0; i < n; i++) {
        int code = type->input_specs[i].type;
        // Number inputs start at "0". This is the weakest of three sources of text: a user block's
        // definition and then the type's defaults may overwrite it below.
        if ((code == ZT_TAG_INT || code == ZT_TAG_REAL) && !zt_eblock_input_is_boolean(type, i)) {
            zt_utf8_copy(block.input_texts[i], sizeof block.input_texts[i], "0");
        }
    }

    std::string_view name = block.type_name;
    if (name.starts_with(USER_PREFIX)) {
        // type_name ends with a NUL, so skipping the prefix gives a proper C string: "User.jump"
        // is looked up as "jump".
        const zt_user_block* definition = zt_userblock_find(zt_engine_current(), block.type_name + USER_PREFIX.size());
        if (definition != nullptr) {
            int j = 0;
            int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
            for (int p = 0; p < parts && j < n; p++) {
                // p counts the definition's parts and j the block's inputs, which differ because
                // label parts take no input. The parts label, input, boolean, label, input fill
                // inputs 0, 1 and 2.
                const zt_user_block_part& part = definition->parts[p];
                if (part.kind == ZT_PART_INPUT) {
                    copy_bounded(block.input_texts[j], sizeof block.input_texts[j], part.text, sizeof part.text);
                    j++;
                } else if (part.kind == ZT_PART_BOOLEAN) {
                    block.input_texts[j][0] = '\0';
                    j++;
                }
            }
        }
    }

    // A type without a row of the spec table brings its own defaults.
    const zt_block_spec_row* row = zt_palette_spec_of(type);
    // Applied last, so these win over the texts set above. Inputs beyond the last piece, or all of
    // them when there are no defaults, keep what they had.
    zt_eblock_apply_defaults(&block, n, row != nullptr ? row->defaults : type->defaults);
    return index;
}

void zt_eblock_apply_defaults(zt_eblock* block, int input_count, const char* defaults) {
    if (block == nullptr || defaults == nullptr) return;
    std::string_view rest = defaults;
    int n = std::min(input_count, ZT_EBLOCK_INPUTS);
    for (int j = 0; j < n; j++) {
        size_t bar = rest.find('|');
        // With the defaults "10||abc" and three inputs, the pieces are "10", an empty one and
        // "abc". With "10" alone the loop stops after input 0 and leaves the others untouched.
        std::string_view piece = rest.substr(0, bar);
        // The piece is followed by a bar rather than a NUL, so its length must be passed along.
        copy_bounded(block->input_texts[j], sizeof block->input_texts[j], piece.data(), piece.size());
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
}

// Creates the block in the engine's current tab. The type must be registered, unlike in
// zt_eblock_create_from_type, and a NULL text leaves that input's default in place.
int zt_eblock_create_named(zt_engine* engine, const char* type_id, const char* text0, const char* text1) {
    if (engine == nullptr || type_id == nullptr) return -1;
    zt_block_type* type = zt_type_find(engine->runtime, type_id);
    if (type == nullptr) return -1;
    zt_block_store* store = current_store(engine);
    if (store == nullptr) return -1;
    int index = zt_eblock_create_from_type(store, type);
    if (index < 0) return -1;
    zt_eblock& block = store->blocks[index];
    if (text0 != nullptr) zt_utf8_copy(block.input_texts[0], sizeof block.input_texts[0], text0);
    if (text1 != nullptr) zt_utf8_copy(block.input_texts[1], sizeof block.input_texts[1], text1);
    return index;
}

// ---------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------

int zt_eblock_copy_tree(zt_block_store* source, int index, zt_block_store* target, bool chain) {
    // Copies block by block, descending into inputs and mouths by recursion. The first copy comes
    // back without a parent and outside the stack list, so the caller has to place it.
    if (index < 0 || source == nullptr || target == nullptr) return -1;
    int first = -1;
    int previous = -1;
    // Without chain the loop ends after one block: its inputs and mouths are copied, the blocks
    // below it are not.
    for (int b = index; is_live(source, b); b = chain ? source->blocks[b].next : -1) {
        int e = zt_eblock_alloc(target);
        // When the target is full, the part copied so far stays linked and is still returned.
        if (e < 0) break;
        // The store may be the same one, so records are reached by index after every allocation.
        uint64_t serial = target->blocks[e].serial;
        // Takes over the type, texts and place in one go, along with values that must not be
        // shared, which is why the fresh serial is saved before and restored after.
        std::memcpy(&target->blocks[e], &source->blocks[b], sizeof(zt_eblock));
        zt_eblock& copy = target->blocks[e];
        copy.serial = serial;  // a serial names one block
        // The copied links are indexes of the source's blocks. They are cleared here and set again
        // below, once the children have indexes of their own in the target.
        copy.parent = copy.parent_slot = copy.next = -1;
        for (int& mouth : copy.mouths) mouth = -1;
        for (int& input : copy.inputs) input = -1;
        // The instance belongs to the original block, so the copy starts without one.
        copy.instance = nullptr;
        copy.instance_cache = nullptr;
        copy.dragged = 0;

        for (int j = 0; j < ZT_EBLOCK_INPUTS; j++) {
            int child = source->blocks[b].inputs[j];
            if (child < 0) continue;
            // A reporter input holds one block, so its next is not followed; an input that holds a
            // stack is copied as a chain, as the mouths are.
            bool substack = zt_eblock_input_is_substack(source->blocks[b].type, j);
            int copied = zt_eblock_copy_tree(source, child, target, substack);
            if (copied >= 0) zt_eblock_link(target, e, ZT_SLOT_INPUT + j, copied);
        }
        for (int j = 0; j < ZT_EBLOCK_MOUTHS; j++) {
            int child = source->blocks[b].mouths[j];
            if (child < 0) continue;
            int copied = zt_eblock_copy_tree(source, child, target, true);
            if (copied >= 0) zt_eblock_link(target, e, ZT_SLOT_MOUTH + j, copied);
        }
        if (first < 0) {
            first = e;
        } else {
            zt_eblock_link(target, previous, ZT_SLOT_NEXT, e);
        }
        previous = e;
    }
    return first;
}

// ---------------------------------------------------------------------------
// Loading a document tab
// ---------------------------------------------------------------------------

namespace {

// Detaches block c from its holder on both sides.
void cut_link(zt_block_store* store, int c) {
    zt_eblock& child = store->blocks[c];
    if (is_live(store, child.parent)) {
        int* field = slot_field(store->blocks[child.parent], child.parent_slot);
        // The holder's field is emptied only if it still names c, so another block's link in that
        // slot survives.
        if (field != nullptr && *field == c) *field = -1;
    }
    child.parent = child.parent_slot = -1;
}

// Keeps only links that point at used slots in range and that the child names back.
void check_links(zt_block_store* store) {
    // First pass, from holder to child. A link survives only if the child names this very holder
    // and slot, so no block can end up in two slots. If 3 has next = 5 while 5 names 2 as its
    // parent, the next of 3 is dropped.
    for (int a = 0; a < store->used_count; a++) {
        zt_eblock& holder = store->blocks[a];
        if (!holder.in_use) continue;
        for (int k = 0; k < ZT_SLOT_COUNT; k++) {
            int* field = slot_field(holder, k);
            int b = *field;
            if (b == -1) continue;
            // The range tests must stand before the reads of blocks[b], since b comes straight
            // from the document. Other negative values also fail here and become -1, the one mark
            // for an empty slot.
            bool agrees = b != a && b >= 0 && b < store->used_count && store->blocks[b].in_use &&
                          store->blocks[b].parent == a && store->blocks[b].parent_slot == k;
            if (!agrees) *field = -1;
        }
    }
    // Second pass, from child to holder. It relies on the first having removed the holder's false
    // links, and it leaves parent at -1 on every block that nothing holds, which the later steps
    // test for.
    for (int c = 0; c < store->used_count; c++) {
        zt_eblock& child = store->blocks[c];
        if (!child.in_use) continue;
        int p = child.parent;
        bool agrees = p >= 0 && p < store->used_count && store->blocks[p].in_use &&
                      child.parent_slot >= 0 && child.parent_slot < ZT_SLOT_COUNT &&
                      *slot_field(store->blocks[p], child.parent_slot) == c;
        if (!agrees) child.parent = child.parent_slot = -1;
    }
}

// With every link agreeing, each block has one holder; a parent chain that
// loops is cut where the walk re-enters it.
void cut_cycles(zt_block_store* store) {
    // ON_PATH marks the blocks of the current walk, DONE those of earlier walks. Stopping at a
    // DONE block means each block is walked once, so the cost grows linearly with the store.
    enum : uint8_t { UNSEEN, ON_PATH, DONE };
    std::vector<uint8_t> state(static_cast<size_t>(store->used_count), UNSEEN);
    std::vector<int> path;
    for (int start = 0; start < store->used_count; start++) {
        if (!store->blocks[start].in_use || state[start] != UNSEEN) continue;
        path.clear();
        for (int b = start; b >= 0; b = store->blocks[b].parent) {
            if (state[b] == DONE) break;
            if (state[b] == ON_PATH) {
                // With parents 1 to 2, 2 to 3 and 3 to 1, the walk from 1 collects 1, 2, 3 and
                // meets 1 again. The last on the path, 3, loses its parent and becomes the root.
                cut_link(store, path.back());
                break;
            }
            state[b] = ON_PATH;
            path.push_back(b);
        }
        for (int b : path) state[b] = DONE;
    }
}

// Cuts blocks nested deeper than ZT_EBLOCK_MAX_NESTING loose; each becomes a root.
void cut_deep_nesting(zt_block_store* store) {
    // The list of pending blocks replaces recursion, so a deeply nested document doesn't use up
    // the call stack. Cycles must be cut before this runs: a loop has no parentless block and
    // would not be reached from any root.
    std::vector<std::pair<int, int>> pending;  // block, nesting depth
    for (int root = 0; root < store->used_count; root++) {
        if (!store->blocks[root].in_use || store->blocks[root].parent != -1) continue;
        pending.emplace_back(root, 0);
        while (!pending.empty()) {
            auto [b, depth] = pending.back();
            pending.pop_back();
            for (int k = 0; k < ZT_SLOT_COUNT; k++) {
                int c = *slot_field(store->blocks[b], k);
                if (c < 0) continue;
                // Following next stays on the same level, so a long stack is not deep; only mouths
                // and inputs add to the depth.
                int child_depth = k == ZT_SLOT_NEXT ? depth : depth + 1;
                if (child_depth > ZT_EBLOCK_MAX_NESTING) {
                    cut_link(store, c);
                    // The piece cut loose is a root now, so counting restarts at 0 for what it
                    // holds. If its index is above the current root's, the outer loop walks it
                    // again and finds nothing more to cut.
                    child_depth = 0;
                }
                pending.emplace_back(c, child_depth);
            }
        }
    }
}

}  // namespace

zt_project_block* zt_eblock_save_block(const zt_eblock* block, zt_project_tab* tab, int index) {
    zt_project_block* slot = block != nullptr ? zt_project_tab_block_slot(tab, index) : nullptr;
    if (slot == nullptr) return nullptr;
    slot->used = 1;
    zt_utf8_copy(slot->type, sizeof slot->type, block->type_name);
    slot->x = block->x;
    slot->y = block->y;
    // The links are written as store indexes. Loading puts entry i back into slot i, so each block
    // has to be saved under its own index for them to hold.
    slot->parent = block->parent;
    slot->prel = block->parent_slot;
    slot->next = block->next;
    std::copy(std::begin(block->mouths), std::end(block->mouths), slot->sub);
    std::copy(std::begin(block->inputs), std::end(block->inputs), slot->args);
    // These pointers lead into the block's own buffers, so the block must stay in place until the
    // texts are handed over.
    const char* texts[ZT_EBLOCK_INPUTS];
    for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) texts[k] = block->input_texts[k];
    return zt_project_tab_set_texts(tab, index, texts, block->long_text) ? slot : nullptr;
}

void zt_eblock_load_document_tab(zt_engine* engine, const zt_project_tab* document_tab, zt_block_store* store) {
    if (store == nullptr) return;
    // Clearing comes before the test of the document, so a NULL document leaves an empty store.
    zt_eblock_store_clear(store);
    if (document_tab == nullptr) return;

    int count = document_tab->blocks != nullptr ? std::max(document_tab->block_count, 0) : 0;
    if (document_tab->block_capacity > 0) count = std::min(count, document_tab->block_capacity);
    zt_runtime_context* runtime = engine != nullptr ? engine->runtime : nullptr;
    // The result can be ignored: zt_eblock_reserve asks again for each block and ends the loop
    // when there is no room.
    zt_eblock_store_make_room(store, count);
    for (int i = 0; i < count; i++) {
        const zt_project_block& source = document_tab->blocks[i];
        if (!source.used) continue;
        // Each block keeps its document index as its slot, which is what makes the document's
        // links usable without translation. If loading stops here, check_links drops the links to
        // blocks that were not loaded.
        if (!zt_eblock_reserve(store, i)) break;
        zt_eblock& block = store->blocks[i];
        block.in_use = 1;
        block.serial = ++last_serial;
        block_made(store, block);
        copy_bounded(block.type_name, sizeof block.type_name, source.type, sizeof source.type);
        // A type that isn't found leaves the pointer NULL while type_name stays, so
        // zt_eblock_save_block can still write the name back.
        block.type = runtime != nullptr && block.type_name[0] != '\0' ? zt_type_find(runtime, block.type_name) : nullptr;
        // A coordinate that is infinite or not a number becomes 0.
        block.x = std::isfinite(source.x) ? source.x : 0.0f;
        block.y = std::isfinite(source.y) ? source.y : 0.0f;
        // The links are taken as they stand and may point anywhere, so nothing may follow them
        // until check_links has run.
        block.parent = source.parent;
        block.parent_slot = source.prel;
        block.next = source.next;
        std::memcpy(block.mouths, source.sub, sizeof block.mouths);
        std::memcpy(block.inputs, source.args, sizeof block.inputs);
        for (int k = 0; k < ZT_EBLOCK_INPUTS; k++) {
            zt_utf8_copy(block.input_texts[k], sizeof block.input_texts[k], zt_project_block_text(&source, k));
        }
        zt_utf8_copy(block.long_text, sizeof block.long_text, zt_project_block_lit(&source));
    }

    // The order matters: cut_cycles needs links that agree on both sides, and cut_deep_nesting
    // needs chains that end at a root. The stack list is built last because each of the three can
    // make new parentless blocks.
    check_links(store);
    cut_cycles(store);
    cut_deep_nesting(store);

    // Entries not yet listed are appended directly: a list of thousands of stacks loads in linear time.
    std::vector<uint8_t> listed(static_cast<size_t>(store->used_count), 0);
    auto add_stack = [&](int t) {
        // A repeated entry takes the slower path, which moves the block to the end: the tops 2, 5,
        // 2 give the list 5, 2.
        if (listed[t]) {
            zt_eblock_stack_add(store, t);
        } else if (grow_ints(&store->stacks, &store->stack_capacity, store->stack_count + 1, ZT_STORE_FIRST_STACKS)) {
            store->stacks[store->stack_count++] = t;
            listed[t] = 1;
        }
    };
    int tops = document_tab->top != nullptr ? std::max(document_tab->top_count, 0) : 0;
    if (document_tab->top_capacity > 0) tops = std::min(tops, document_tab->top_capacity);
    for (int k = 0; k < tops; k++) {
        int t = document_tab->top[k];
        // An entry for a block that something holds is dropped, as it would otherwise stand both
        // inside its holder and as a stack.
        if (t >= 0 && t < store->used_count && store->blocks[t].in_use && store->blocks[t].parent == -1) add_stack(t);
    }
    // A parentless block that the list misses (or whose link was cut) still shows as a stack.
    for (int i = 0; i < store->used_count; i++) {
        if (store->blocks[i].in_use && store->blocks[i].parent == -1 && !listed[i]) add_stack(i);
    }
}

// ---------------------------------------------------------------------------
// Links
// ---------------------------------------------------------------------------

void zt_eblock_link(zt_block_store* store, int a, int slot, int b) {
    // Writes both sides of the new link and nothing else. The block that was in the slot and b's
    // earlier holder keep their old links, so callers settle those themselves, as
    // zt_eblock_insert_chain and zt_eblock_put_input do for the slot. A b of -1 just empties it.
    if (!in_range(store, a)) return;
    int* field = slot_field(store->blocks[a], slot);
    if (field == nullptr) return;
    store->edits++;
    *field = b;
    if (in_range(store, b)) {
        store->blocks[b].parent = a;
        store->blocks[b].parent_slot = slot;
    }
}

// Takes i out of its holder together with all that hangs below it, since its next is left alone,
// and lists it as the last stack. A block that has no parent is left as it is.
void zt_eblock_unlink(zt_block_store* store, int i) {
    if (!in_range(store, i)) return;
    zt_eblock& block = store->blocks[i];
    if (block.parent < 0) return;
    store->edits++;
    if (in_range(store, block.parent)) {
        int* field = slot_field(store->blocks[block.parent], block.parent_slot);
        if (field != nullptr && *field == i) *field = -1;
    }
    block.parent = block.parent_slot = -1;
    zt_eblock_stack_add(store, i);
}

int zt_eblock_root(const zt_block_store* store, int i) {
    if (!in_range(store, i)) return i;
    for (int steps = 0; steps < store->slot_count; steps++) {
        // In a chain the parent is the block before, so the result is the first block of the whole
        // stack, not just the innermost holder.
        int parent = store->blocks[i].parent;
        if (!in_range(store, parent)) break;
        i = parent;
    }
    return i;
}

void zt_eblock_put_above(zt_block_store* store, int d, int t) {
    if (!is_live(store, d) || !is_live(store, t) || d == t) return;
    int e = chain_last(store, d);
    // Linking would otherwise give t a second holder or close a loop, the latter when d's chain
    // hangs somewhere inside t.
    if (store->blocks[t].parent != -1 || is_ancestor_or_self(store, t, e)) return;
    float height = 0.0f;
    // The heights are summed before the link is made; afterwards the chain would run on into t and
    // count it too.
    for (int b = d, steps = 0; in_range(store, b) && steps < store->slot_count; b = store->blocks[b].next, steps++) {
        height += store->blocks[b].height;
    }
    zt_eblock_stack_remove(store, t);
    zt_eblock_link(store, e, ZT_SLOT_NEXT, t);
    store->blocks[d].x = store->blocks[t].x;
    // This leaves t where it stands on the screen: with t at y = 100 and two blocks of height 24
    // above it, d goes to 52.
    store->blocks[d].y = store->blocks[t].y - height;
}

void zt_eblock_insert_chain(zt_block_store* store, int a, int slot, int b) {
    if (!in_range(store, a) || !in_range(store, b) || slot_field(store->blocks[a], slot) == nullptr) return;
    if (is_ancestor_or_self(store, b, a)) return;  // the chain would hold itself
    // b stops being a stack of its own. This comes after the refusals, so a refused insertion
    // leaves the list as it was.
    zt_eblock_stack_remove(store, b);
    // Both ends are read before linking, because the link overwrites the slot. With a holding c
    // and a chain from b to e, the result is a, b to e, then c.
    int c = *slot_field(store->blocks[a], slot);
    int e = chain_last(store, b);
    zt_eblock_link(store, a, slot, b);
    // When b already sits in this slot, c is b itself, and hooking it below its own chain would
    // make a loop.
    if (c >= 0 && c != b) zt_eblock_link(store, e, ZT_SLOT_NEXT, c);
}

void zt_eblock_put_input(zt_block_store* store, int a, int input, int b) {
    if (!in_range(store, a) || !in_range(store, b) || input < 0 || input >= ZT_EBLOCK_INPUTS) return;
    if (is_ancestor_or_self(store, b, a)) return;
    zt_eblock_stack_remove(store, b);
    int r = store->blocks[a].inputs[input];
    if (in_range(store, r) && r != b) {
        // The block pushed out becomes a stack of its own before b takes the input. Laid out at
        // 100, 50, it lands at 120, 74, shifted so that it doesn't hide under its old place.
        zt_eblock_unlink(store, r);
        zt_eblock& old = store->blocks[r];
        old.x = old.layout_x + EJECT_DX;
        old.y = old.layout_y + EJECT_DY;
    }
    zt_eblock_link(store, a, ZT_SLOT_INPUT + input, b);
}

// ---------------------------------------------------------------------------
// Drag marks
// ---------------------------------------------------------------------------

void zt_eblock_mark_dragged(zt_block_store* store, int i, uint8_t value) {
    // Goes down the chain from i and into whatever each block holds; blocks above i keep their
    // marks. The step limit bounds the walk along next.
    for (int b = i, steps = 0; is_live(store, b) && steps < store->slot_count; b = store->blocks[b].next, steps++) {
        zt_eblock& block = store->blocks[b];
        block.dragged = value;
        for (int input : block.inputs) {
            if (input >= 0) zt_eblock_mark_dragged(store, input, value);
        }
        for (int mouth : block.mouths) {
            if (mouth >= 0) zt_eblock_mark_dragged(store, mouth, value);
        }
    }
}

// ---------------------------------------------------------------------------
// Clearing and texts
// ---------------------------------------------------------------------------

void zt_eblock_store_clear(zt_block_store* store) {
    if (store == nullptr) return;
    for (int i = 0; i < store->slot_count; i++) {
        // The parameters are found by serial, so they must be dropped before the record is wiped.
        if (store->blocks[i].in_use) zt_tensor_drop_block_params(store->blocks[i].serial);
        zt_eblock_init(store->blocks, i);
    }
    // The count goes on instead of restarting at 0, so a script comparing it with an earlier value
    // notices the clearing. The three arrays keep their memory for the next use.
    store->edits++;
    store->used_count = 0;
    store->free_count = 0;
    store->stack_count = 0;
}

void zt_eblock_store_free(zt_block_store* store) {
    if (store == nullptr) return;
    // The records come from zt_compat_grow_large, so the memory that function returns has to be of
    // a kind std::free accepts.
    std::free(store->blocks);
    std::free(store->free_stack);
    std::free(store->stacks);
    // A zeroed store is a valid empty one: it can be filled again, and freeing it a second time
    // does nothing.
    std::memset(store, 0, sizeof *store);
}

const char* zt_eblock_input_text(const zt_eblock* block, int input) {
    // Bad arguments give an empty text, so callers needn't test for NULL. Otherwise the pointer
    // leads into the block and goes stale when the store grows.
    if (block == nullptr || input < 0 || input >= ZT_EBLOCK_INPUTS) return "";
    if (input == 0 && LITERAL_TEXT == block->type_name) return block->long_text;
    return block->input_texts[input];
}

bool zt_eblock_store_has_define(const zt_block_store* store) {
    if (store == nullptr) return false;
    // Looks at the first block of each listed stack only, so a definition counts once it is in the
    // stack list.
    for (int k = 0; k < store->stack_count; k++) {
        int s = store->stacks[k];
        if (is_live(store, s) && PORT_DEFINE == store->blocks[s].type_name) return true;
    }
    return false;
}

}  // extern "C"
