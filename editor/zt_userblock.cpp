// User blocks: definitions, their registration as "User.%s" types, composite
// calls with their argument and result ports, definition tabs and the scan
// that turns hand-placed "Port.Define" hats into definitions.
//
// Sections: definitions and saved stores; names and texts; registration;
// composite calls and ports; definition tabs and the scan; seams of the
// make-a-block dialog.
#include "zt_userblock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "zt_block.h"
#include "zt_eblock.h"
#include "zt_editor.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_tabs.h"
#include "zt_type.h"
#include "zt_userblock_dialog.h"
#include "zt_utf8.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"
#include "zt_widgets.h"

namespace {

// Defined below.
void zt_userblock_run(zt_block* block, zt_runtime_context* context);

// Namespace of the runtime type ids: a definition named "girar" is registered as "User.girar".
// definition_of_type strips this prefix to get back to the name, while registration and renaming
// spell it out in their format strings, so the three must change together.
constexpr std::string_view USER_PREFIX = "User.";
constexpr std::string_view PORT_DEFINE = "Port.Define";
constexpr std::string_view PORT_IN = "Port.In";
constexpr std::string_view PORT_OUT = "Port.Out";
constexpr int FIRST_DEFINITIONS = 16;
// Limits how deep collect_outputs follows blocks nested inside mouths, so a damaged store cannot
// recurse without end.
constexpr int MAX_WALK_NESTING = ZT_EBLOCK_MAX_NESTING;
// Text size and spacing of the label row on a define hat: zt_userblock_define_segments measures
// with this size, starts at the first x, leaves the gap after each piece and widens input pieces
// by the pad.
constexpr float DEFINE_TEXT_SIZE = 12.0f;
constexpr float DEFINE_FIRST_X = 8.0f;
constexpr float DEFINE_GAP = 5.0f;
constexpr float DEFINE_INPUT_PAD = 20.0f;
// Where zt_userblock_sync_definition_tab puts the input ports it creates: one column at this x,
// the first at this y and each further one a step lower.
constexpr float PORT_IN_X = 40.0f;
constexpr float PORT_IN_Y = 70.0f;
constexpr float PORT_IN_STEP = 52.0f;
// Placement of a new define hat on the current tab, and the margins used to decide whether the
// canvas must scroll to show it. Used by zt_userblock_save_dialog only.
constexpr float DEFINE_HAT_X = 40.0f;
constexpr float DEFINE_HAT_FIRST_Y = 40.0f;
constexpr float DEFINE_HAT_GAP = 48.0f;
constexpr float DEFINE_VIEW_MARGIN = 40.0f;
constexpr float DEFINE_VIEW_ROOM = 120.0f;
constexpr float DEFINE_SCROLL_ABOVE = 60.0f;

// RGB in 0..1, indexed by the colour number kept in the definition. The order matters: moving an
// entry changes the look of the definitions that already hold its number.
constexpr float COLORS[ZT_USER_BLOCK_COLORS][3] = {
    {1.0f, 0.4f, 0.502f},     {0.298f, 0.5922f, 1.0f}, {0.6f, 0.4f, 1.0f},     {0.8118f, 0.3882f, 0.8118f},
    {1.0f, 0.749f, 0.0f},     {1.0f, 0.6706f, 0.098f}, {0.349f, 0.7529f, 0.349f}, {0.0588f, 0.7412f, 0.549f},
};

bool holds_blocks(const zt_tab* tab) { return zt_tab_kind_of(tab)->holds_blocks != 0; }

// Clamped to the array size, so that loops over editor->tabs stay in bounds whatever the count
// field says.
int tab_count_of(const zt_editor* editor) { return std::clamp(editor->tab_count, 0, ZT_MAX_TABS); }

bool same_text(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// --- definitions and saved stores --------------------------------------------------

template <typename T>
T* duplicate(const T* source, int count) {
    // A byte copy into a malloc block that the caller owns. NULL means either nothing to copy or
    // no memory, so a caller that must tell the two apart checks the count, as copy_store does.
    if (source == nullptr || count <= 0) return nullptr;
    auto* copy = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(count)));
    if (copy != nullptr) std::memcpy(copy, source, sizeof(T) * static_cast<size_t>(count));
    return copy;
}

// A store with arrays of its own; the runtime caches of every block cleared.
bool copy_store(const zt_block_store& source, zt_block_store& target) {
    // Starting from an empty store keeps the failure path simple: each array pointer is then
    // either NULL or a copy owned by the target, never one borrowed from the source.
    target = zt_block_store{};
    target.blocks = duplicate(source.blocks, source.slot_count);
    target.free_stack = duplicate(source.free_stack, source.free_count);
    target.stacks = duplicate(source.stacks, source.stack_count);
    // NULL is a failure only when the source had entries; an empty array is copied as NULL with
    // count 0. On failure the arrays that did succeed are released and the target must not be
    // used.
    if ((source.slot_count > 0 && target.blocks == nullptr) ||
        (source.free_count > 0 && target.free_stack == nullptr) ||
        (source.stack_count > 0 && target.stacks == nullptr)) {
        zt_eblock_store_free(&target);
        return false;
    }
    target.slot_count = target.blocks != nullptr ? source.slot_count : 0;
    target.used_count = std::min(source.used_count, target.slot_count);
    // Capacity is set to the count because the copy was allocated at exactly that size. With 3
    // free slots both are 3, so the next push has to grow the array first.
    target.free_count = target.free_capacity = target.free_stack != nullptr ? source.free_count : 0;
    target.stack_count = target.stack_capacity = target.stacks != nullptr ? source.stack_count : 0;
    for (int i = 0; i < target.slot_count; i++) {
        zt_eblock& block = target.blocks[i];
        // The byte copy brought over the source's runtime pointers. Left in place, two stores
        // would refer to the same instances and compiled code, so each copied block starts without
        // them.
        block.instance = nullptr;
        block.instance_cache = nullptr;
        block.compiled = nullptr;
    }
    return true;
}

// Releases a saved copy made by zt_userblock_save_store. Freeing the block store and the record is
// enough because that function blanks the code text and image document of the copy; it is not
// meant for a live tab.
void free_tab_copy(zt_tab* tab) {
    if (tab == nullptr) return;
    zt_eblock_store_free(&tab->store);
    std::free(tab);
}

zt_user_block* definitions_of(zt_editor* editor) {
    return editor != nullptr && editor->user_blocks != nullptr ? editor->user_blocks : nullptr;
}

// The count, clamped to the allocated capacity, and 0 without a table. Loops use this rather than
// the raw field, so that index < count always lies inside the allocation.
int definition_count(const zt_editor* editor) {
    return editor != nullptr && editor->user_blocks != nullptr
               ? std::clamp(editor->user_block_count, 0, editor->user_block_capacity)
               : 0;
}

// Sets up a slot that realloc left with undefined bytes. Zero is a usable tab number, block index
// and generation, so the fields that mean "none yet" get -1 after the memset; with them body_hat
// is led to search instead of trusting an empty record.
void clear_definition(zt_user_block& definition) {
    std::memset(&definition, 0, sizeof definition);
    definition.definition_tab = -1;
    definition.body_tab = -1;
    definition.body_index = -1;
    definition.body_generation = -1;
}

// --- names ----------------------------------------------------------------------

bool has_name(const char names[][ZT_USER_BLOCK_PORT_NAME_SIZE], int count, const char* name) {
    for (int i = 0; i < count; i++) {
        if (same_text(names[i], name)) return true;
    }
    return false;
}

void collect_outputs(const zt_block_store* store, int start, char names[][ZT_USER_BLOCK_PORT_NAME_SIZE], int* count,
                     int nesting) {
    if (nesting > MAX_WALK_NESTING) return;
    // The step count ends the walk after as many steps as there are slots, so a chain whose links
    // form a loop still terminates.
    for (int b = start, steps = 0; zt_vm_is_live(store, b) && steps < store->slot_count; steps++) {
        if (*count >= ZT_USER_BLOCK_PORTS) return;
        const zt_eblock& block = store->blocks[b];
        if (PORT_OUT == block.type_name) {
            char name[ZT_USER_BLOCK_PORT_NAME_SIZE];
            zt_utf8_copy(name, sizeof name,
                         block.input_texts[0][0] != '\0' ? block.input_texts[0] : ZT_USER_BLOCK_DEFAULT_RESULT);
            if (!has_name(names, *count, name)) zt_utf8_copy(names[(*count)++], ZT_USER_BLOCK_PORT_NAME_SIZE, name);
        }
        for (int mouth : block.mouths) {
            if (mouth >= 0) collect_outputs(store, mouth, names, count, nesting + 1);
        }
        b = block.next;
    }
}

// --- composite calls --------------------------------------------------------------

// The definition a user block type was registered for: the index kept in the
// type, checked, else the first definition whose registered type it is.
zt_user_block* definition_of_type(zt_editor* editor, const zt_block_type* type) {
    zt_user_block* definitions = definitions_of(editor);
    int count = definition_count(editor);
    if (definitions == nullptr || type == nullptr) return nullptr;
    // spare[0] holds the definition's place plus one, so that 0 means none: 3 stands for
    // definitions[2], and 0 gives -1 and fails the range check. The comparison with the registered
    // type catches a place that no longer fits.
    auto kept = static_cast<int>(type->spare[0]) - 1;
    if (kept >= 0 && kept < count && definitions[kept].type == type) return &definitions[kept];
    for (int u = 0; u < count; u++) {
        if (definitions[u].type == type) return &definitions[u];
    }
    // A type made elsewhere under a user name: the definition of that name.
    if (type->name == nullptr || !std::string_view(type->name).starts_with(USER_PREFIX)) return nullptr;
    return zt_userblock_find(editor, type->name + USER_PREFIX.size());
}

// The body's define hat, from the definition's own record while it holds for
// this run generation, else searched again.
int body_hat(zt_editor* editor, zt_user_block* definition, int* tab) {
    // The record is trusted only after all checks pass: same run generation, tab in range, block
    // live, same serial, still at top level, still a define hat and still carrying this name. The
    // serial tells a reused slot from the block that was recorded.
    int t = definition->body_tab;
    if (definition->body_generation == editor->run_generation && t >= 0 && t < tab_count_of(editor)) {
        const zt_block_store* store = &editor->tabs[t].store;
        int index = definition->body_index;
        if (zt_vm_is_live(store, index)) {
            const zt_eblock& hat = store->blocks[index];
            if (hat.serial == definition->body_serial && hat.parent < 0 && PORT_DEFINE == hat.type_name &&
                same_text(hat.input_texts[0], definition->name)) {
                *tab = t;
                return index;
            }
        }
    }
    int index = zt_userblock_find_define_block(editor, definition, tab);
    definition->body_generation = editor->run_generation;
    // A failed search leaves tab -1, which the range check above rejects, so a missing hat is
    // searched for again on every call and is found as soon as it exists.
    definition->body_tab = index >= 0 ? *tab : -1;
    definition->body_index = index;
    definition->body_serial = index >= 0 ? editor->tabs[*tab].store.blocks[index].serial : 0;
    return index;
}

// A composite call whose body waits parked: the body's thread, scope,
// arguments and results, kept in the user block's instance until its
// statement runs again (resuming), or let go when the instance goes or a
// fresh call starts.
struct parked_call {
    zt_vm_thread* thread;  // NULL: nothing parked
    zt_scope* scope;
    int next_stack;  // a saved body: the place in its order of the stack after the parked one
    zt_value arguments[ZT_USER_BLOCK_PORTS];
    zt_value results[ZT_USER_BLOCK_PORTS];
};

// Returns the call to the state where nothing is parked, and may be called when that is already
// so. The run function uses it both for a fresh call and on its early exits, so an abandoned body
// does not keep its thread, scope or values.
void drop_parked(parked_call* call) {
    if (call == nullptr) return;
    // Allocated with malloc by the VM, and no longer in its spare list.
    std::free(call->thread);
    call->thread = nullptr;
    if (call->scope != nullptr) zt_scope_free(call->scope);
    call->scope = nullptr;
    call->next_stack = 0;
    for (zt_value& value : call->arguments) zt_value_destroy(&value);
    for (zt_value& value : call->results) zt_value_destroy(&value);
}

void parked_call_deinit(zt_block* block, zt_runtime_context*) {
    if (block != nullptr) drop_parked(static_cast<parked_call*>(block->state));
}

// Runs a chain of a body from its first block, or goes on with the chain
// parked in the call: true when it waits parked again (its thread is then
// the call's), false when it ended.
bool run_chain(zt_editor* editor, parked_call* call, zt_block_store* store, int first) {
    // The thread is taken out of the call before running, so the call owns one only while it is
    // really parked. If nothing was parked, a thread is borrowed from the VM and starts at the
    // first block; otherwise `first` is ignored.
    zt_vm_thread* thread = call != nullptr ? call->thread : nullptr;
    if (call != nullptr) call->thread = nullptr;
    if (thread == nullptr) {
        thread = zt_vm_take_thread(editor);
        if (thread == nullptr) {
            zt_vm_stop_with_message(editor, "sem memória para rodar o bloco");
            return false;
        }
        // A borrowed thread may carry the state of its last use, so depth, scope and waiting flag
        // are reset before the first frame is pushed.
        thread->depth = 0;
        thread->scope = nullptr;
        thread->waiting = false;
        zt_vm_push_frame(editor, thread, store, first, ZT_VM_FRAME_SEQUENCE);
    }
    // Parking needs a place to keep the thread. Without a call record a waiting body is treated as
    // ended and its thread goes back to the VM, so a true result guarantees that `call` is not
    // NULL.
    if (zt_vm_interpret_body(editor, thread) && call != nullptr) {
        call->thread = thread;
        return true;
    }
    zt_vm_give_thread(editor, thread);
    return false;
}

// Every top-level stack of the saved store by the y of its first block (equal
// y keep the list order), reporters and booleans left out, until the VM stops
// or one waits parked (true; the call records where to go on).
bool run_saved_body(zt_editor* editor, zt_block_store* store, parked_call* call, bool resume) {
    // Sorting works on a copy, so the store keeps its own stack order. If the copy cannot be
    // allocated, the body is not run and the call counts as ended.
    std::vector<int> order;
    try {
        order.assign(store->stacks, store->stacks + store->stack_count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto y_of = [store](int index) { return zt_vm_is_live(store, index) ? store->blocks[index].y : 0.0f; };
    // Insertion sort that moves an entry only past a strictly larger y, which is what keeps equal
    // heights in list order: stacks A, B, C at y 80, 20, 20 run as B, C, A. An index that is not
    // live sorts as y 0 and is skipped later.
    for (size_t i = 1; i < order.size(); i++) {
        int moving = order[i];
        size_t j = i;
        while (j > 0 && y_of(order[j - 1]) > y_of(moving)) {
            order[j] = order[j - 1];
            j--;
        }
        order[j] = moving;
    }
    size_t from = 0;
    // First the parked chain is finished, with -1 because its thread already knows where it
    // stands; if it waits again, next_stack is still right. Then the loop goes on with the
    // remaining stacks: parked at place 1 of 3, next_stack is 2, so only the last stack is left to
    // start.
    if (resume && call != nullptr) {
        from = static_cast<size_t>(std::max(call->next_stack, 0));
        if (run_chain(editor, call, store, -1)) return true;
    }
    for (size_t k = from; k < order.size(); k++) {
        int first = order[k];
        // Checked before each stack, since a stop raised inside one stack must also keep the
        // following ones from starting. The result is false, so the call is wound up rather than
        // parked.
        if (editor->stop_flag) return false;
        if (!zt_vm_is_live(store, first)) continue;
        int shape = zt_eblock_type_shape(zt_eblock_type(editor, &store->blocks[first]));
        if (shape == ZT_SHAPE_CLASS_REPORTER || shape == ZT_SHAPE_CLASS_BOOLEAN) continue;
        if (run_chain(editor, call, store, first)) {
            call->next_stack = static_cast<int>(k + 1);
            return true;
        }
    }
    return false;
}

// The innermost composite call frame, or NULL outside a call.
zt_composite_frame* innermost_frame(zt_editor* editor) {
    // Depth counts active calls, so depth 2 means frames[1] is the innermost. A depth outside
    // 1..ZT_VM_MAX_COMPOSITE gives NULL, and the port evaluators then act as they do outside a
    // call.
    if (editor == nullptr || editor->composite_depth <= 0 || editor->composite_depth > ZT_VM_MAX_COMPOSITE) {
        return nullptr;
    }
    return &editor->composite_frames[editor->composite_depth - 1];
}

}  // namespace

extern "C" {

// --- definitions and saved stores --------------------------------------------------

zt_user_block* zt_userblock_find(zt_editor* editor, const char* name) {
    // Exact, case-sensitive match; the first definition with the name wins. The pointer leads into
    // the definitions array and goes stale when zt_userblock_add moves that array.
    zt_user_block* definitions = definitions_of(editor);
    if (definitions == nullptr || name == nullptr) return nullptr;
    int count = definition_count(editor);
    for (int u = 0; u < count; u++) {
        if (same_text(definitions[u].name, name)) return &definitions[u];
    }
    return nullptr;
}

zt_user_block* zt_userblock_at(zt_editor* editor, int index) {
    zt_user_block* definitions = definitions_of(editor);
    if (definitions == nullptr || index < 0 || index >= definition_count(editor)) return nullptr;
    return &definitions[index];
}

// Appends a cleared definition and returns it, or NULL at the limit or without memory. It does not
// look for duplicates: the scan and the dialog check the name with zt_userblock_find first.
// Growing may move the whole array, so pointers to definitions taken before the call must be
// fetched again by index or name.
zt_user_block* zt_userblock_add(zt_editor* editor, const char* name) {
    if (editor == nullptr) return nullptr;
    int count = definition_count(editor);
    if (count >= ZT_MAX_USER_BLOCKS) return nullptr;
    if (editor->user_blocks == nullptr || count >= editor->user_block_capacity) {
        // Starts at 16 and doubles (16, 32, 64 and so on) up to ZT_MAX_USER_BLOCKS. The new
        // pointer and capacity are stored only after realloc succeeds, so a failure leaves the old
        // table usable.
        int capacity = editor->user_blocks != nullptr && editor->user_block_capacity > 0
                           ? std::min(editor->user_block_capacity * 2, ZT_MAX_USER_BLOCKS)
                           : FIRST_DEFINITIONS;
        auto* grown = static_cast<zt_user_block*>(
            std::realloc(editor->user_blocks, sizeof(zt_user_block) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return nullptr;
        editor->user_blocks = grown;
        editor->user_block_capacity = capacity;
    }
    zt_user_block& definition = editor->user_blocks[count];
    clear_definition(definition);
    zt_utf8_copy(definition.name, sizeof definition.name, name != nullptr ? name : "");
    editor->user_block_count = count + 1;
    return &definition;
}

void zt_userblock_color(int color, float rgba[4]) {
    if (rgba == nullptr) return;
    // A number outside the table falls back to colour 0, so a definition with an odd colour still
    // draws. Alpha is always 1.
    int c = color >= 0 && color < ZT_USER_BLOCK_COLORS ? color : 0;
    rgba[0] = COLORS[c][0];
    rgba[1] = COLORS[c][1];
    rgba[2] = COLORS[c][2];
    rgba[3] = 1.0f;
}

void zt_userblock_free_saved_stores(zt_editor* editor) {
    int count = definition_count(editor);
    for (int u = 0; u < count; u++) {
        free_tab_copy(editor->user_blocks[u].saved_store);
        // Cleared because the definitions live on after this call: a later save or free would
        // otherwise release the same copy again.
        editor->user_blocks[u].saved_store = nullptr;
    }
}

void zt_userblock_free_all(zt_editor* editor) {
    if (editor == nullptr) return;
    // The saved copies go first, since they can be reached only through the table that is freed
    // next.
    zt_userblock_free_saved_stores(editor);
    std::free(editor->user_blocks);
    editor->user_blocks = nullptr;
    editor->user_block_count = 0;
    editor->user_block_capacity = 0;
}

// Keeps a private copy of a definition's body, from which calls run when no tab holds its hat and
// from which a tab can be refilled. False leaves the earlier copy in place.
bool zt_userblock_save_store(zt_user_block* definition, const zt_tab* tab) {
    if (definition == nullptr || tab == nullptr) return false;
    auto* copy = static_cast<zt_tab*>(std::malloc(sizeof(zt_tab)));
    if (copy == nullptr) return false;
    // The byte copy shares the tab's pointers for a moment. Code text and image are blanked and
    // the store is replaced by a real copy before the record is kept; on failure only the record
    // itself is freed, because all else still belongs to the tab.
    std::memcpy(copy, tab, sizeof *copy);
    // Only the block record is kept: no code text, no image document.
    copy->code = zt_code_tab{};
    copy->image_document = zt_imgedit_document{};
    if (!copy_store(tab->store, copy->store)) {
        std::free(copy);
        return false;
    }
    // The old copy is released only now that the new one is complete.
    free_tab_copy(definition->saved_store);
    definition->saved_store = copy;
    return true;
}

bool zt_userblock_restore_store(const zt_user_block* definition, zt_tab* tab) {
    if (definition == nullptr || definition->saved_store == nullptr || tab == nullptr) return false;
    // Copied into a local store first, so that running out of memory leaves the tab's blocks
    // untouched. The saved copy stays with the definition and can be restored again.
    zt_block_store copy{};
    if (!copy_store(definition->saved_store->store, copy)) return false;
    zt_eblock_store_free(&tab->store);
    tab->store = copy;
    return true;
}

// --- names and texts --------------------------------------------------------------

void zt_userblock_make_input_names(zt_user_block* definition) {
    if (definition == nullptr) return;
    definition->input_count = 0;
    int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
    for (int p = 0; p < parts && definition->input_count < ZT_USER_BLOCK_PORTS; p++) {
        const zt_user_block_part& part = definition->parts[p];
        if (part.kind != ZT_PART_INPUT && part.kind != ZT_PART_BOOLEAN) continue;
        char first[ZT_USER_BLOCK_PORT_NAME_SIZE];
        if (part.text[0] != '\0') {
            zt_utf8_copy(first, sizeof first, part.text);
        } else {
            zt_utf8_format(first, sizeof first, "entrada %d", definition->input_count + 1);
        }
        char candidate[ZT_USER_BLOCK_PORT_NAME_SIZE];
        zt_utf8_copy(candidate, sizeof candidate, first);
        // Tries suffixes from 2 upwards until the name is free. At most 24 bytes of the base are
        // used, which leaves space for the number; without that cut a long name could lose its
        // suffix and stay equal to the one it must differ from.
        for (int n = 2; has_name(definition->input_names, definition->input_count, candidate); n++) {
            zt_utf8_format(candidate, sizeof candidate, "%.24s %d", first, n);
        }
        zt_utf8_copy(definition->input_names[definition->input_count++], ZT_USER_BLOCK_PORT_NAME_SIZE, candidate);
    }
}

void zt_userblock_collect_outputs(const zt_block_store* store, int start, char names[][ZT_USER_BLOCK_PORT_NAME_SIZE],
                                  int* count) {
    if (names == nullptr || count == nullptr) return;
    *count = std::clamp(*count, 0, ZT_USER_BLOCK_PORTS);
    // Names already in the array are kept and new ones go after them, so a caller that wants a
    // fresh list sets the count to 0 first.
    collect_outputs(store, start, names, count, 0);
}

// Lists the distinct names of every block of one type in the store, connected or not, in slot
// order. That differs from zt_userblock_collect_outputs, which follows one body. An unnamed block
// is named through the format with the count so far: as the first of the list, with "out%d", it
// becomes "out0". The count is reset here.
void zt_userblock_collect_port_names(const zt_block_store* store, const char* type_name,
                                     char names[][ZT_USER_BLOCK_PORT_NAME_SIZE], int* count, const char* format) {
    if (names == nullptr || count == nullptr) return;
    *count = 0;
    if (store == nullptr || type_name == nullptr) return;
    for (int i = 0; i < store->slot_count && *count < ZT_USER_BLOCK_PORTS; i++) {
        const zt_eblock& block = store->blocks[i];
        if (!block.in_use || !same_text(block.type_name, type_name)) continue;
        char name[ZT_USER_BLOCK_PORT_NAME_SIZE];
        if (block.input_texts[0][0] != '\0') {
            zt_utf8_copy(name, sizeof name, block.input_texts[0]);
        } else {
            // The format is one of the VM's own ("in%d", "out%d").
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            std::snprintf(name, sizeof name, format != nullptr ? format : "%d", *count);
#pragma GCC diagnostic pop
        }
        if (!has_name(names, *count, name)) zt_utf8_copy(names[(*count)++], ZT_USER_BLOCK_PORT_NAME_SIZE, name);
    }
}

// Writes the block's text as numbered slots or for reading. For the name "girar", a number input
// "graus" and a label "vezes" it gives "girar %1 vezes", or with `readable` "girar (graus) vezes";
// a boolean input reads "<graus>". The buffer must hold ZT_USER_BLOCK_SPEC_SIZE bytes, and longer
// text is cut.
void zt_userblock_spec_text(const zt_user_block* definition, char* out, bool readable) {
    if (out == nullptr) return;
    out[0] = '\0';
    if (definition == nullptr) return;
    int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
    bool named = false;
    // Parts without a name entry still need the name shown, so it is put in front. This is the
    // usual case for a dialog block, because saving drops a leading name part.
    for (int p = 0; p < parts; p++) named = named || definition->parts[p].kind == ZT_PART_NAME;
    size_t length = 0;
    auto append = [&](const char* piece) {
        // Room includes the terminating zero, so 1 means full. A space goes before every piece but
        // the first, and the length grows by no more than what fits, which keeps `out + length`
        // inside the buffer even after a cut.
        size_t room = ZT_USER_BLOCK_SPEC_SIZE - length;
        if (room <= 1) return;
        if (length > 0) {
            out[length++] = ' ';
            out[length] = '\0';
            room--;
        }
        length += std::min(zt_utf8_copy(out + length, room, piece), room - 1);
    };
    if (!named) append(definition->name);
    int input = 0;
    for (int p = 0; p < parts; p++) {
        const zt_user_block_part& part = definition->parts[p];
        char piece[ZT_USER_BLOCK_PART_TEXT_SIZE + 8];
        switch (part.kind) {
            case ZT_PART_NAME:
                append(definition->name);
                break;
            case ZT_PART_LABEL:
                append(part.text);
                break;
            case ZT_PART_INPUT:
            case ZT_PART_BOOLEAN:
                input++;
                if (!readable) {
                    zt_utf8_format(piece, sizeof piece, "%%%d", input);
                } else {
                    const char* text = part.text[0] != '\0' ? part.text : "entrada";
                    zt_utf8_format(piece, sizeof piece, part.kind == ZT_PART_BOOLEAN ? "<%s>" : "(%s)", text);
                }
                append(piece);
                break;
            default:
                break;
        }
    }
}

// The label pieces are measured from the start of the hat's label, so the x of the segment with
// input -2 is added to place them in the block. Without such a segment they start at 0. `k` must
// be a valid piece index, as it is not checked.
float zt_userblock_define_piece_x(const zt_eblock* hat, const zt_define_hat_label* label, int k) {
    float start = 0;
    for (int s = 0; s < hat->segment_count && s < ZT_EBLOCK_MAX_SEGMENTS; s++) {
        if (hat->segments[s].input == -2) {
            start = hat->segments[s].x;
            break;
        }
    }
    return start + label->x[k];
}

// Lays out the pieces of a define hat from left to right. A hat whose name has no definition shows
// just the name, or "bloco" when it is empty. The pieces refer to texts of the hat and the
// definition without copying them, so the layout must be rebuilt after either changes or moves.
void zt_userblock_define_segments(const zt_eblock* hat, zt_define_hat_label* out) {
    if (out == nullptr) return;
    out->segment_count = 0;
    if (hat == nullptr) return;
    const char* name = hat->input_texts[0][0] != '\0' ? hat->input_texts[0] : "bloco";
    zt_widgets_table* widgets = zt_widgets();
    float x = DEFINE_FIRST_X;
    auto add = [&](const char* text, bool input) {
        if (out->segment_count >= ZT_DEFINE_MAX_SEGMENTS) return;
        // Without a text measurer the width counts as 0. With one, a name 30 wide sits at x 8 and
        // the next piece at 8 + 30 + 5 = 43; an input text 25 wide then takes 25 + 20 = 45, and
        // the piece after it starts at 93.
        float width = widgets->text_width != nullptr ? widgets->text_width(text, DEFINE_TEXT_SIZE) : 0.0f;
        if (input) width += DEFINE_INPUT_PAD;
        int s = out->segment_count++;
        out->x[s] = x;
        out->width[s] = width;
        out->text[s] = text;
        out->input[s] = input ? 1 : 0;
        x += width + DEFINE_GAP;
    };
    const zt_user_block* definition = zt_userblock_find(zt_editor_current(), hat->input_texts[0]);
    if (definition == nullptr) {
        add(name, false);
        return;
    }
    int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
    bool named = false;
    for (int p = 0; p < parts; p++) named = named || definition->parts[p].kind == ZT_PART_NAME;
    if (!named) add(name, false);
    for (int p = 0; p < parts; p++) {
        const zt_user_block_part& part = definition->parts[p];
        if (part.kind == ZT_PART_NAME) {
            if (name[0] != '\0') add(name, false);
        } else if (part.kind == ZT_PART_INPUT || part.kind == ZT_PART_BOOLEAN) {
            add(part.text[0] != '\0' ? part.text : "entrada", true);
        } else if (part.kind == ZT_PART_LABEL && part.text[0] != '\0') {
            add(part.text, false);
        }
    }
}

// --- registration ----------------------------------------------------------------

void zt_userblock_register(zt_editor* editor, zt_user_block* definition) {
    if (editor == nullptr || definition == nullptr) return;
    // The VM's hold on types is reset before the old type is destroyed; renaming in
    // zt_userblock_save_dialog keeps the same order.
    zt_vm_reset_types(editor);
    zt_runtime_context* runtime = editor->runtime;
    if (definition->type != nullptr) {
        zt_block_destroy(definition->type, runtime);
        definition->type = nullptr;
    }
    zt_port_spec inputs[ZT_USER_BLOCK_PORTS];
    zt_port_spec outputs[ZT_USER_BLOCK_PORTS];
    int input_count = std::clamp(definition->input_count, 0, ZT_USER_BLOCK_PORTS);
    int output_count = std::clamp(definition->output_count, 0, ZT_USER_BLOCK_PORTS);
    for (int i = 0; i < input_count; i++) inputs[i] = {definition->input_names[i], 0};
    for (int i = 0; i < output_count; i++) outputs[i] = {definition->output_names[i], 0};
    char id[ZT_EBLOCK_NAME_SIZE];
    zt_utf8_format(id, sizeof id, "User.%s", definition->name);
    zt_block_type* type = zt_type_create(runtime, id, inputs, input_count, outputs, output_count, zt_userblock_run);
    definition->type = type;
    if (type != nullptr) {
        zt_type_set_state(type, sizeof(parked_call), nullptr, parked_call_deinit);
        // The definition's place, so that a call finds it without a search.
        type->spare[0] = static_cast<uint32_t>(definition - editor->user_blocks) + 1u;
        int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
        // `i` counts only input parts, so it matches the order made by
        // zt_userblock_make_input_names: for an input, a label and a boolean, the boolean is input
        // 1 and gets the flag.
        for (int p = 0, i = 0; p < parts && i < input_count; p++) {
            int kind = definition->parts[p].kind;
            if (kind != ZT_PART_INPUT && kind != ZT_PART_BOOLEAN) continue;
            if (kind == ZT_PART_BOOLEAN) zt_type_set_input_flags(type, i, ZT_INPUT_BOOLEAN);
            i++;
        }
    }
    zt_editor_refresh_types(editor);
}

// --- composite calls and ports ----------------------------------------------------

}  // extern "C"

namespace {

// Evaluate of every user block type: one composite call.
void zt_userblock_run(zt_block* block, zt_runtime_context* context) {
    // Finds the definition and its body, fills a frame with the arguments, runs the body in its
    // own scope one level deeper, then either parks everything in the instance or hands the
    // results to the outputs. A hat in an open tab is preferred over the saved copy. The early
    // exits leave the outputs as they were.
    if (block == nullptr) return;
    block->dirty = 0;
    zt_editor* editor = zt_editor_current();
    if (editor == nullptr || block->type == nullptr) return;
    auto* call = static_cast<parked_call*>(block->state);
    // The body goes on where it waited only when its statement runs again;
    // a fresh call lets a parked one go.
    const bool resume = call != nullptr && call->thread != nullptr && zt_runtime_resuming(context);
    if (!resume) drop_parked(call);
    zt_user_block* definition = definition_of_type(editor, block->type);
    if (definition == nullptr) {
        drop_parked(call);
        return;
    }
    int tab = -1;
    int hat = body_hat(editor, definition, &tab);
    if (hat < 0 && definition->saved_store == nullptr) {
        drop_parked(call);
        return;
    }
    // Depth is also the index of the frame about to be used, so this test guards the array as well
    // as ending endless recursion with a message.
    if (editor->composite_depth >= ZT_VM_MAX_COMPOSITE) {
        drop_parked(call);
        zt_vm_stop_with_message(editor, "recursão profunda demais em bloco composto");
        return;
    }
    // A frame is left empty by the call that used it, so it starts clear.
    zt_composite_frame& frame = editor->composite_frames[editor->composite_depth];
    frame.definition = definition;

    zt_scope* caller_scope = zt_scope_current();
    zt_scope* scope = nullptr;
    int inputs = std::min(block->input_count, ZT_USER_BLOCK_PORTS);
    if (resume) {
        // Scope and values move from the call to the frame, and the call's own fields are emptied,
        // so each value has a single owner and a later drop_parked cannot destroy it a second
        // time.
        scope = call->scope;
        call->scope = nullptr;
        for (int j = 0; j < ZT_USER_BLOCK_PORTS; j++) {
            frame.arguments[j] = call->arguments[j];
            frame.results[j] = call->results[j];
            call->arguments[j] = zt_value{};
            call->results[j] = zt_value{};
        }
    } else {
        scope = zt_vm_take_scope(editor);
        // The arguments are read in the caller's scope and depth.
        for (int j = 0; j < inputs; j++) frame.arguments[j] = zt_value_copy(zt_block_get_input(block, context, j));
    }
    zt_scope_set_current(scope);
    editor->composite_depth++;

    bool parked = false;
    if (hat >= 0) {
        zt_block_store* store = &editor->tabs[tab].store;
        // The chain starts below the hat. On a resumed call the parked thread takes over and this
        // start block is not used.
        parked = run_chain(editor, call, store, store->blocks[hat].next);
    } else {
        parked = run_saved_body(editor, &definition->saved_store->store, call, resume);
    }

    if (parked) {
        // Waiting: everything of the call stays with the instance, and the
        // outputs stay as they were until the body ends.
        for (int j = 0; j < ZT_USER_BLOCK_PORTS; j++) {
            call->arguments[j] = frame.arguments[j];
            call->results[j] = frame.results[j];
            frame.arguments[j] = zt_value{};
            frame.results[j] = zt_value{};
        }
        // The scope stays with the call instead of going back to the VM, because the waiting body
        // still needs its variables. Depth and current scope are put back just as on the finished
        // path, so the caller goes on as if no call were active.
        call->scope = scope;
        frame.definition = nullptr;
        editor->composite_depth--;
        zt_scope_set_current(caller_scope);
        return;
    }
    // The body has ended, so the next call of a saved body begins with its first stack again.
    if (call != nullptr) call->next_stack = 0;
    int outputs = std::min(block->output_count, ZT_USER_BLOCK_PORTS);
    for (int j = 0; j < outputs; j++) {
        // The value passes to the output and its slot is emptied, so the clean-up below does not
        // destroy what the output now holds. A result the body never set is passed on empty.
        zt_block_set_output(block, j, frame.results[j]);
        frame.results[j] = zt_value{};
    }
    // Only the first inputs and outputs of the definition are ever written
    // (a call that waited brought all eight back).
    for (zt_value& value : frame.arguments) zt_value_destroy(&value);
    for (zt_value& value : frame.results) zt_value_destroy(&value);
    frame.definition = nullptr;
    editor->composite_depth--;
    zt_scope_set_current(caller_scope);
    zt_vm_give_scope(editor, scope);
}

}  // namespace

extern "C" {

// Gives the argument whose input name matches the port's text in the innermost call. Outside a
// call, or when no name matches, the output becomes an empty value rather than keeping an old one.
// A copy is handed out, because a body may read the same argument many times.
void zt_userblock_port_in_eval(zt_block* block, zt_runtime_context* context) {
    if (block == nullptr) return;
    block->dirty = 0;
    zt_composite_frame* frame = innermost_frame(zt_editor_current());
    zt_value value{};
    if (frame != nullptr && frame->definition != nullptr) {
        const char* name = zt_block_input_text(block, context, 0);
        int count = std::clamp(frame->definition->input_count, 0, ZT_USER_BLOCK_PORTS);
        for (int j = 0; j < count; j++) {
            if (same_text(frame->definition->input_names[j], name)) {
                value = zt_value_copy(&frame->arguments[j]);
                break;
            }
        }
    }
    if (block->output_count > 0) zt_block_set_output(block, 0, value);
}

void zt_userblock_port_out_eval(zt_block* block, zt_runtime_context* context) {
    if (block == nullptr) return;
    block->dirty = 0;
    zt_composite_frame* frame = innermost_frame(zt_editor_current());
    if (frame == nullptr || frame->definition == nullptr) return;
    const char* name = zt_block_input_text(block, context, 0);
    // An unnamed result is the one the collection of outputs calls "resultado".
    if (name[0] == '\0') name = ZT_USER_BLOCK_DEFAULT_RESULT;
    int count = std::clamp(frame->definition->output_count, 0, ZT_USER_BLOCK_PORTS);
    for (int j = 0; j < count; j++) {
        if (!same_text(frame->definition->output_names[j], name)) continue;
        // The new value is copied before the old one is destroyed, so an input that still depends
        // on the old result is read in time. When a body sets the same result twice, the last one
        // counts.
        zt_value value = zt_value_copy(zt_block_get_input(block, context, 1));
        zt_value_destroy(&frame->results[j]);
        frame->results[j] = value;
        return;
    }
}

// The hat does no work of its own: a call starts at the block below it, so evaluating it just
// clears the dirty flag.
void zt_userblock_define_eval(zt_block* block, zt_runtime_context*) {
    if (block != nullptr) block->dirty = 0;
}

// --- definition tabs and the scan --------------------------------------------------

int zt_userblock_find_define_block(zt_editor* editor, const zt_user_block* definition, int* tab) {
    if (editor == nullptr || definition == nullptr) return -1;
    int tabs = tab_count_of(editor);
    for (int t = 0; t < tabs; t++) {
        const zt_tab& candidate = editor->tabs[t];
        if (!holds_blocks(&candidate)) continue;
        const zt_block_store& store = candidate.store;
        for (int k = 0; k < store.stack_count; k++) {
            int first = store.stacks[k];
            if (!zt_vm_is_live(&store, first)) continue;
            const zt_eblock& block = store.blocks[first];
            if (PORT_DEFINE == block.type_name && same_text(block.input_texts[0], definition->name)) {
                if (tab != nullptr) *tab = t;
                return first;
            }
        }
    }
    return -1;
}

// Makes a tab match its definition: name, colour and one Port.In per input, then reads the outputs
// back from the tab, saves the body and registers the type. The definition must lie in
// editor->user_blocks.
void zt_userblock_sync_definition_tab(zt_editor* editor, zt_user_block* definition, int tab_index) {
    if (editor == nullptr || definition == nullptr || tab_index < 0 || tab_index >= tab_count_of(editor)) return;
    zt_tab& tab = editor->tabs[tab_index];
    zt_block_store* store = &tab.store;
    zt_utf8_copy(tab.name, sizeof tab.name, definition->name);
    tab.definition = 1;
    tab.definition_index = static_cast<int>(definition - editor->user_blocks);
    tab.color_index = definition->color;

    // Slot indices are collected instead of pointers, because creating blocks below may move the
    // store's array. If the list cannot be built, the ports, saved copy and type stay as they
    // were.
    std::vector<int> ports;
    try {
        for (int i = 0; i < store->slot_count; i++) {
            if (store->blocks[i].in_use && PORT_IN == store->blocks[i].type_name) ports.push_back(i);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    int existing = static_cast<int>(ports.size());
    int inputs = std::clamp(definition->input_count, 0, ZT_USER_BLOCK_PORTS);
    zt_block_type* port_in = zt_type_find(editor->runtime, "Port.In");
    // Existing ports are matched to inputs by position and renamed, so a renamed input keeps its
    // blocks. With 1 port and 3 inputs the first is renamed and two are made, at y 70 and 122.
    for (int k = 0; k < inputs; k++) {
        if (k < existing) {
            zt_utf8_copy(store->blocks[ports[k]].input_texts[0], ZT_EBLOCK_TEXT_SIZE, definition->input_names[k]);
            continue;
        }
        if (port_in == nullptr) continue;
        int made = zt_eblock_create_from_type(store, port_in);
        if (made < 0) continue;
        zt_eblock& block = store->blocks[made];
        zt_utf8_copy(block.input_texts[0], sizeof block.input_texts[0], definition->input_names[k]);
        block.x = PORT_IN_X;
        block.y = PORT_IN_Y + PORT_IN_STEP * static_cast<float>(k - existing);
        zt_eblock_stack_add(store, made);
    }
    // Ports beyond the inputs go, with the chain behind them. Deleting one chain can take a later
    // port along, hence the live check; unlinking comes first, so nothing still points at the
    // deleted block.
    for (int k = inputs; k < existing; k++) {
        int index = ports[static_cast<size_t>(k)];
        if (!zt_vm_is_live(store, index)) continue;
        zt_eblock_unlink(store, index);
        zt_eblock_delete_chain(editor, store, index);
    }
    // This order matters: the outputs are read after the ports are settled, the saved copy then
    // holds the finished body, and registration comes last because it uses both name lists.
    zt_userblock_collect_port_names(store, "Port.Out", definition->output_names, &definition->output_count, "out%d");
    zt_userblock_save_store(definition, &tab);
    definition->definition_tab = tab_index;
    zt_userblock_register(editor, definition);
}

void zt_userblock_scan_definitions(zt_editor* editor) {
    if (editor == nullptr) return;
    int tabs = tab_count_of(editor);
    for (int t = 0; t < tabs; t++) {
        const zt_tab& tab = editor->tabs[t];
        if (!holds_blocks(&tab)) continue;
        const zt_block_store& store = tab.store;
        for (int k = 0; k < store.stack_count; k++) {
            int first = store.stacks[k];
            if (!zt_vm_is_live(&store, first)) continue;
            const zt_eblock& block = store.blocks[first];
            if (PORT_DEFINE != block.type_name || block.input_texts[0][0] == '\0') continue;
            // Just unknown names are added, so scanning again makes no duplicates. A definition
            // made here has no parts or inputs yet; its outputs and type come from the second
            // pass.
            if (zt_userblock_find(editor, block.input_texts[0]) != nullptr) continue;
            char name[ZT_USER_BLOCK_NAME_SIZE];
            zt_utf8_format(name, sizeof name, "%.47s", block.input_texts[0]);
            zt_userblock_add(editor, name);
        }
    }
    int count = definition_count(editor);
    for (int u = 0; u < count; u++) {
        zt_user_block* definition = &editor->user_blocks[u];
        int tab = -1;
        int hat = zt_userblock_find_define_block(editor, definition, &tab);
        // A definition with no hat in any tab is left alone, with its outputs and type as they
        // were.
        if (hat < 0) continue;
        // Zero-filled, so that copying the whole table further down also blanks the names past
        // `found`.
        char names[ZT_USER_BLOCK_PORTS][ZT_USER_BLOCK_PORT_NAME_SIZE] = {};
        int found = 0;
        const zt_block_store* store = &editor->tabs[tab].store;
        zt_userblock_collect_outputs(store, store->blocks[hat].next, names, &found);
        // Registering destroys and rebuilds the type, so it is done only when the type is missing
        // or the outputs differ in number, name or order.
        bool same = definition->type != nullptr && found == definition->output_count;
        for (int j = 0; same && j < found; j++) same = same_text(names[j], definition->output_names[j]);
        if (same) continue;
        std::memcpy(definition->output_names, names, sizeof names);
        definition->output_count = found;
        zt_userblock_register(editor, definition);
    }
}

// --- seams of the make-a-block dialog --------------------------------------------

void zt_userblock_save_dialog(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_block_dialog& dialog = editor->block_dialog;
    char name[ZT_USER_BLOCK_NAME_SIZE];
    zt_utf8_copy(name, sizeof name, dialog.name[0] != '\0' ? dialog.name : "meu bloco");

    // An index outside the table gives NULL, which marks a new block.
    zt_user_block* definition = zt_userblock_at(editor, dialog.edited);
    // Two definitions of one name would register one "User." type twice and
    // only the first would ever run: the name must be free.
    zt_user_block* holder = zt_userblock_find(editor, name);
    if (holder != nullptr && holder != definition) {
        zt_editor_set_status(editor, false, "Já existe um bloco chamado \"%s\"; escolha outro nome.", name);
        return;
    }
    bool created = definition == nullptr;
    if (created) {
        definition = zt_userblock_add(editor, name);
        if (definition == nullptr) {
            zt_editor_set_status(editor, false, "Limite de blocos compostos atingido.");
            return;
        }
    }
    char old_name[ZT_USER_BLOCK_NAME_SIZE];
    // Kept before the name is overwritten, since the blocks to rename are still found by the old
    // one.
    zt_utf8_copy(old_name, sizeof old_name, definition->name);
    bool renamed = !created && !same_text(old_name, name);

    zt_utf8_copy(definition->name, sizeof definition->name, name);
    definition->color = std::clamp(dialog.color, 0, ZT_USER_BLOCK_COLORS - 1);
    definition->part_count = 0;
    int parts = std::clamp(dialog.part_count, 0, ZT_DIALOG_PARTS);
    for (int p = 0; p < parts && definition->part_count < ZT_USER_BLOCK_PARTS; p++) {
        if (p == 0 && dialog.parts[p].kind == ZT_PART_NAME) continue;  // the name is stored apart
        definition->parts[definition->part_count++] = dialog.parts[p];
    }
    zt_userblock_make_input_names(definition);

    if (renamed) {
        // The old type is dropped here because its id carries the old name; the branches below
        // register the new one.
        zt_vm_reset_types(editor);
        if (definition->type != nullptr) {
            zt_block_destroy(definition->type, editor->runtime);
            definition->type = nullptr;
        }
        char old_id[ZT_EBLOCK_NAME_SIZE];
        char new_id[ZT_EBLOCK_NAME_SIZE];
        zt_utf8_format(old_id, sizeof old_id, "User.%s", old_name);
        zt_utf8_format(new_id, sizeof new_id, "User.%s", name);
        // Calls are tied to a definition only by the type name written in each block. Renaming
        // "girar" to "rodar" therefore turns "User.girar" into "User.rodar" in every tab and every
        // saved body, including those of other definitions, or these calls would no longer find
        // it.
        auto rename = [&](zt_block_store& store) {
            for (int i = 0; i < store.slot_count; i++) {
                zt_eblock& block = store.blocks[i];
                if (!block.in_use) continue;
                if (same_text(block.type_name, old_id)) zt_utf8_copy(block.type_name, sizeof block.type_name, new_id);
                // The body's hat follows the name.
                if (PORT_DEFINE == block.type_name && same_text(block.input_texts[0], old_name)) {
                    zt_utf8_copy(block.input_texts[0], sizeof block.input_texts[0], name);
                }
            }
        };
        for (int t = 0; t < tab_count_of(editor); t++) rename(editor->tabs[t].store);
        int count = definition_count(editor);
        for (int u = 0; u < count; u++) {
            zt_tab* saved = editor->user_blocks[u].saved_store;
            if (saved != nullptr) rename(saved->store);
        }
        if (definition->saved_store != nullptr) {
            zt_utf8_copy(definition->saved_store->name, sizeof definition->saved_store->name, name);
        }
    }

    int tab = -1;
    int hat = zt_userblock_find_define_block(editor, definition, &tab);
    char message[ZT_STATUS_SIZE];
    if (hat >= 0) {
        zt_block_store* store = &editor->tabs[tab].store;
        zt_utf8_copy(store->blocks[hat].input_texts[0], ZT_EBLOCK_TEXT_SIZE, name);
        definition->definition_tab = -1;
        // Reset first, because the collection appends to the names it is given.
        definition->output_count = 0;
        zt_userblock_collect_outputs(store, store->blocks[hat].next, definition->output_names,
                                     &definition->output_count);
        zt_userblock_register(editor, definition);
        zt_utf8_format(message, sizeof message,
                       created ? "Bloco \"%s\" criado: monte o corpo embaixo do \"defina\"" : "Bloco \"%s\" atualizado",
                       name);
    } else if (created && dialog.place_in_current_tab && zt_editor_current_tab(editor) != nullptr &&
               holds_blocks(zt_editor_current_tab(editor)) && !zt_editor_current_tab(editor)->definition) {
        zt_tab* current = zt_editor_current_tab(editor);
        zt_block_store* store = &current->store;
        // Finds a y below every stack: each one's top plus the heights of its chain plus the gap.
        // A stack at y 100 with blocks of 40 and 30 gives 100 + 70 + 48 = 218; an empty tab keeps
        // 40.
        float y = DEFINE_HAT_FIRST_Y;
        for (int k = 0; k < store->stack_count; k++) {
            int first = store->stacks[k];
            if (!zt_vm_is_live(store, first)) continue;
            float height = 0.0f;
            for (int b = first, steps = 0; zt_vm_is_live(store, b) && steps < store->slot_count; steps++) {
                height += store->blocks[b].height;
                b = store->blocks[b].next;
            }
            y = std::max(y, store->blocks[first].y + height + DEFINE_HAT_GAP);
        }
        zt_block_type* define = zt_type_find(editor->runtime, "Port.Define");
        int made = define != nullptr ? zt_eblock_create_from_type(store, define) : -1;
        if (made >= 0) {
            zt_eblock& block = store->blocks[made];
            zt_utf8_copy(block.input_texts[0], sizeof block.input_texts[0], name);
            block.x = DEFINE_HAT_X;
            block.y = y;
            zt_eblock_stack_add(store, made);
            // A zoom of 0 counts as 1, which avoids dividing by zero. The visible height is in
            // canvas units: a panel 640 high shows (640 - 40) / 1 - 120 = 480 at zoom 1 and 180 at
            // zoom 2. A hat outside it is scrolled to 60 below the top.
            float zoom = current->zoom != 0.0f ? current->zoom : 1.0f;
            float view = (editor->panel_rects[ZT_PANEL_SCRIPTS].h - DEFINE_VIEW_MARGIN) / zoom - DEFINE_VIEW_ROOM;
            if (y < current->scroll_y || y > current->scroll_y + view) current->scroll_y = y - DEFINE_SCROLL_ABOVE;
        }
        definition->definition_tab = -1;
        definition->output_count = 0;
        zt_userblock_register(editor, definition);
        zt_utf8_format(message, sizeof message, "Bloco \"%s\" criado: monte o corpo embaixo do \"defina\"", name);
    } else {
        int index = definition->definition_tab;
        // The remembered tab number may be out of date, so the tab must still exist, be a
        // definition tab and point back to this definition.
        bool valid = index >= 0 && index < tab_count_of(editor) && editor->tabs[index].definition &&
                     editor->tabs[index].definition_index == static_cast<int>(definition - editor->user_blocks);
        if (!valid) {
            // The place is remembered and the pointer taken again after the tab is added, so
            // nothing depends on the table staying where it was.
            int position = static_cast<int>(definition - editor->user_blocks);
            if (!zt_tab_add(editor, name, true, ZT_TAB_BLOCKS)) return;
            index = editor->current_tab;
            definition = &editor->user_blocks[position];
            // Fills the new tab with the saved body; without one the tab stays as it was made, and
            // the sync below adds the input ports.
            zt_userblock_restore_store(definition, &editor->tabs[index]);
        } else {
            zt_tab_select(editor, index);
        }
        zt_tab& target = editor->tabs[index];
        target.color_index = definition->color;
        target.definition = 1;
        zt_userblock_sync_definition_tab(editor, definition, index);
        size_t length = zt_utf8_copy(editor->definition_name, sizeof editor->definition_name, name);
        // Puts the cursor at the end of the name.
        editor->definition_name_cursor = static_cast<int>(length);
        zt_utf8_format(message, sizeof message, "Bloco \"%s\" salvo em Meus Blocos", name);
    }
    dialog.open = 0;
    dialog.editing = 0;
    zt_editor_set_status(editor, true, "%s", message);
}

// The definition tab bar is drawn beside the make-a-block dialog (zt_userblock_dialog.cpp).

// The dialog filled as a start-up sample: the name "girar", a number input
// "graus" and a label "vezes".
void zt_userblock_open_dialog_sample(zt_editor* editor) {
    if (editor == nullptr) return;
    // Opened with -1, an index no definition has, so saving the sample creates a new block.
    zt_userblock_open_dialog(editor, -1);
    zt_block_dialog& dialog = editor->block_dialog;
    zt_utf8_copy(dialog.name, sizeof dialog.name, "girar");
    constexpr zt_user_block_part SAMPLE[] = {{ZT_PART_INPUT, "graus"}, {ZT_PART_LABEL, "vezes"}};
    for (const zt_user_block_part& part : SAMPLE) {
        if (dialog.part_count < ZT_DIALOG_PARTS) dialog.parts[dialog.part_count++] = part;
    }
}

}  // extern "C"
