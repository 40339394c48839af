// User blocks: definitions and their saved stores, their names and texts,
// and their registration as "User.%s" types. The composite call is in
// engine/zt_userblock_call.cpp, definition tabs and the scan in
// zt_userblock_tab.cpp, the define hat's label in zt_userblock_label.cpp.
//
// Sections: definitions and saved stores; names and texts; registration.
#include "zt_userblock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_block.h"
#include "zt_eblock.h"
#include "zt_engine.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_userblock_internal.h"
#include "zt_utf8.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"

namespace {

// Room made by the first zt_userblock_add; each later growth doubles it, up to ZT_MAX_USER_BLOCKS.
constexpr int FIRST_DEFINITIONS = 16;

// --- definitions and saved stores --------------------------------------------------

template <typename T>
T* duplicate(const T* source, int count) {
    // NULL stands both for nothing to copy and for no memory; copy_store tells them apart by the
    // source's count. The bytes are copied as they are, so pointers inside an element end up
    // shared.
    if (source == nullptr || count <= 0) return nullptr;
    auto* copy = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(count)));
    if (copy != nullptr) std::memcpy(copy, source, sizeof(T) * static_cast<size_t>(count));
    return copy;
}

// A store with arrays of its own; the runtime caches of every block cleared.
bool copy_store(const zt_block_store& source, zt_block_store& target) {
    // The target is overwritten, not freed. In zt_userblock_save_store it starts as a byte copy
    // whose arrays still belong to the live tab, and freeing them would take the tab's blocks
    // away.
    target = zt_block_store{};
    target.blocks = duplicate(source.blocks, source.slot_count);
    target.free_stack = duplicate(source.free_stack, source.free_count);
    target.stacks = duplicate(source.stacks, source.stack_count);
    // A positive count with a NULL array means that allocation failed; the arrays already made are
    // freed, so the caller gets a full copy or nothing.
    if ((source.slot_count > 0 && target.blocks == nullptr) ||
        (source.free_count > 0 && target.free_stack == nullptr) ||
        (source.stack_count > 0 && target.stacks == nullptr)) {
        zt_eblock_store_free(&target);
        return false;
    }
    target.slot_count = target.blocks != nullptr ? source.slot_count : 0;
    target.used_count = std::min(source.used_count, target.slot_count);
    // Each array was allocated for exactly its count, so the capacity is that count and not the
    // source's larger one.
    target.free_count = target.free_capacity = target.free_stack != nullptr ? source.free_count : 0;
    target.stack_count = target.stack_capacity = target.stacks != nullptr ? source.stack_count : 0;
    for (int i = 0; i < target.slot_count; i++) {
        zt_eblock& block = target.blocks[i];
        // The byte copy brought the source's pointers along; kept, they would make two stores
        // refer to the same runtime objects.
        block.instance = nullptr;
        block.instance_cache = nullptr;
        block.compiled = nullptr;
    }
    return true;
}

// Frees a record made by zt_userblock_save_store: the store and the record are all it owns, since
// its code and image document were emptied there.
void free_tab_copy(zt_tab* tab) {
    if (tab == nullptr) return;
    zt_eblock_store_free(&tab->store);
    std::free(tab);
}

void clear_definition(zt_user_block& definition) {
    // Meant for a fresh slot: pointers the record held are dropped without being freed. The
    // indices then become -1 because 0 is a real tab or block.
    std::memset(&definition, 0, sizeof definition);
    definition.definition_tab = -1;
    definition.body_tab = -1;
    definition.body_index = -1;
    definition.body_generation = -1;
    definition.in_force_tab = -1;
}

// --- names ----------------------------------------------------------------------

bool has_name(const char names[][ZT_USER_BLOCK_PORT_NAME_SIZE], int count, const char* name) {
    for (int i = 0; i < count; i++) {
        if (zt_userblock_same_text(names[i], name)) return true;
    }
    return false;
}

// Goes down the chain, entering each block's mouths before moving on to the next block. The names
// and the count are shared by every level, so the limit and the check for repeats cover the whole
// body.
void collect_outputs(const zt_block_store* store, int start, char names[][ZT_USER_BLOCK_PORT_NAME_SIZE], int* count,
                     int nesting) {
    // The step count below bounds only one chain; this bounds the recursion when mouths lead back
    // to a block already being walked.
    if (nesting > ZT_USERBLOCK_MAX_WALK_NESTING) return;
    for (int b = start, steps = 0; zt_vm_is_live(store, b) && steps < store->slot_count; steps++) {
        if (*count >= ZT_USER_BLOCK_PORTS) return;
        const zt_eblock& block = store->blocks[b];
        if (ZT_USERBLOCK_PORT_OUT == block.type_name) {
            char name[ZT_USER_BLOCK_PORT_NAME_SIZE];
            zt_utf8_copy(name, sizeof name,
                         block.input_texts[0][0] != '\0' ? block.input_texts[0] : ZT_USER_BLOCK_DEFAULT_RESULT);
            // Outputs of the same name become one, so several unnamed ones together give a single
            // default result.
            if (!has_name(names, *count, name)) zt_utf8_copy(names[(*count)++], ZT_USER_BLOCK_PORT_NAME_SIZE, name);
        }
        for (int mouth : block.mouths) {
            if (mouth >= 0) collect_outputs(store, mouth, names, count, nesting + 1);
        }
        b = block.next;
    }
}

}  // namespace

extern "C" {

// --- definitions and saved stores --------------------------------------------------

zt_user_block* zt_userblock_find(zt_engine* engine, const char* name) {
    // The first match wins, since zt_userblock_add accepts a name that is already present.
    zt_user_block* definitions = zt_userblock_definitions(engine);
    if (definitions == nullptr || name == nullptr) return nullptr;
    int count = zt_userblock_definition_count(engine);
    for (int u = 0; u < count; u++) {
        if (zt_userblock_same_text(definitions[u].name, name)) return &definitions[u];
    }
    return nullptr;
}

zt_user_block* zt_userblock_at(zt_engine* engine, int index) {
    zt_user_block* definitions = zt_userblock_definitions(engine);
    if (definitions == nullptr || index < 0 || index >= zt_userblock_definition_count(engine)) return nullptr;
    return &definitions[index];
}

// The result points into an array that a later add may move. Pointers obtained earlier, here or
// from zt_userblock_find and zt_userblock_at, must not be kept across an add; an index stays good.
zt_user_block* zt_userblock_add(zt_engine* engine, const char* name) {
    if (engine == nullptr) return nullptr;
    int count = zt_userblock_definition_count(engine);
    if (count >= ZT_MAX_USER_BLOCKS) return nullptr;
    if (engine->user_blocks == nullptr || count >= engine->user_block_capacity) {
        // Starting from 16, the 17th definition makes room for 32, unless ZT_MAX_USER_BLOCKS is
        // lower.
        int capacity = engine->user_blocks != nullptr && engine->user_block_capacity > 0
                           ? std::min(engine->user_block_capacity * 2, ZT_MAX_USER_BLOCKS)
                           : FIRST_DEFINITIONS;
        auto* grown = static_cast<zt_user_block*>(
            std::realloc(engine->user_blocks, sizeof(zt_user_block) * static_cast<size_t>(capacity)));
        // A failed realloc leaves the old array in place, so the engine still holds all its
        // definitions with the old capacity.
        if (grown == nullptr) return nullptr;
        engine->user_blocks = grown;
        engine->user_block_capacity = capacity;
    }
    zt_user_block& definition = engine->user_blocks[count];
    // The slot comes from malloc'd room and holds arbitrary bytes until this call.
    clear_definition(definition);
    zt_utf8_copy(definition.name, sizeof definition.name, name != nullptr ? name : "");
    engine->user_block_count = count + 1;
    return &definition;
}

void zt_userblock_free_saved_stores(zt_engine* engine) {
    int count = zt_userblock_definition_count(engine);
    for (int u = 0; u < count; u++) {
        free_tab_copy(engine->user_blocks[u].saved_store);
        // Cleared so that a second call, or a later save into the same definition, does not free
        // the copy again.
        engine->user_blocks[u].saved_store = nullptr;
    }
}

void zt_userblock_free_all(zt_engine* engine) {
    if (engine == nullptr) return;
    // The saved copies are reachable only through the definitions, so they go before the array
    // does.
    zt_userblock_free_saved_stores(engine);
    std::free(engine->user_blocks);
    engine->user_blocks = nullptr;
    engine->user_block_count = 0;
    engine->user_block_capacity = 0;
}

bool zt_userblock_save_store(zt_user_block* definition, const zt_tab* tab) {
    if (definition == nullptr || tab == nullptr) return false;
    auto* copy = static_cast<zt_tab*>(std::malloc(sizeof(zt_tab)));
    if (copy == nullptr) return false;
    // For a moment the copy shares every pointer with the tab. The code, image document and store
    // are each replaced below before anything could free them through the copy.
    std::memcpy(copy, tab, sizeof *copy);
    // Only the block record is kept: no code text, no image document.
    copy->code = zt_code_tab{};
    copy->image_document = zt_imgedit_document{};
    if (!copy_store(tab->store, copy->store)) {
        // Only the record is left to free here, as copy_store has already released its own arrays.
        std::free(copy);
        return false;
    }
    // The previous copy is given up only once the new one is complete; a failed save keeps the
    // older one.
    free_tab_copy(definition->saved_store);
    definition->saved_store = copy;
    return true;
}

bool zt_userblock_restore_store(const zt_user_block* definition, zt_tab* tab) {
    if (definition == nullptr || definition->saved_store == nullptr || tab == nullptr) return false;
    zt_block_store copy{};
    // Copying again keeps the saved store for further restores, and doing it before the tab's
    // store is freed leaves the tab untouched on failure. The tab's name, view and other fields
    // are not restored.
    if (!copy_store(definition->saved_store->store, copy)) return false;
    zt_eblock_store_free(&tab->store);
    tab->store = copy;
    return true;
}

// --- names and texts --------------------------------------------------------------

void zt_userblock_make_input_names(zt_user_block* definition) {
    if (definition == nullptr) return;
    // The names are rebuilt from the parts each time, and has_name below sees only those already
    // made in this pass.
    definition->input_count = 0;
    int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
    for (int p = 0; p < parts && definition->input_count < ZT_USER_BLOCK_PORTS; p++) {
        const zt_user_block_part& part = definition->parts[p];
        if (part.kind != ZT_PART_INPUT && part.kind != ZT_PART_BOOLEAN) continue;
        char first[ZT_USER_BLOCK_PORT_NAME_SIZE];
        if (part.text[0] != '\0') {
            zt_utf8_copy(first, sizeof first, part.text);
        } else {
            // Numbered by place among the inputs, not among the parts: after a label and one
            // input, an unnamed input becomes "entrada 2".
            zt_utf8_format(first, sizeof first, "entrada %d", definition->input_count + 1);
        }
        char candidate[ZT_USER_BLOCK_PORT_NAME_SIZE];
        zt_utf8_copy(candidate, sizeof candidate, first);
        // Three inputs called "valor" become "valor", "valor 2" and "valor 3". Each try starts
        // from `first`, not from the last candidate, and its 24-byte cut leaves space for the
        // number; if the number were cut off, every try would give the same name.
        for (int n = 2; has_name(definition->input_names, definition->input_count, candidate); n++) {
            zt_utf8_format(candidate, sizeof candidate, "%.24s %d", first, n);
        }
        zt_utf8_copy(definition->input_names[definition->input_count++], ZT_USER_BLOCK_PORT_NAME_SIZE, candidate);
    }
}

// `count` is read as well as written: names already in the array are kept and take part in the
// check for repeats, so the caller sets it to 0 before the first chain.
void zt_userblock_collect_outputs(const zt_block_store* store, int start, char names[][ZT_USER_BLOCK_PORT_NAME_SIZE],
                                  int* count) {
    if (names == nullptr || count == nullptr) return;
    *count = std::clamp(*count, 0, ZT_USER_BLOCK_PORTS);
    collect_outputs(store, start, names, count, 0);
}

// Unlike zt_userblock_collect_outputs, this starts from zero and looks at every slot in use, so
// the order is that of the slots, and blocks outside any particular chain are included.
void zt_userblock_collect_port_names(const zt_block_store* store, const char* type_name,
                                     char names[][ZT_USER_BLOCK_PORT_NAME_SIZE], int* count, const char* format) {
    if (names == nullptr || count == nullptr) return;
    *count = 0;
    if (store == nullptr || type_name == nullptr) return;
    for (int i = 0; i < store->slot_count && *count < ZT_USER_BLOCK_PORTS; i++) {
        const zt_eblock& block = store->blocks[i];
        if (!block.in_use || !zt_userblock_same_text(block.type_name, type_name)) continue;
        char name[ZT_USER_BLOCK_PORT_NAME_SIZE];
        // An unnamed port is numbered by the names found so far: after two of them, "in%d" gives
        // "in2".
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

// `out` must have room for ZT_USER_BLOCK_SPEC_SIZE bytes. For a name part "soma" and an input "a",
// the text is "soma (a)" when readable and "soma %1" otherwise.
void zt_userblock_spec_text(const zt_user_block* definition, char* out, bool readable) {
    if (out == nullptr) return;
    out[0] = '\0';
    if (definition == nullptr) return;
    int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
    bool named = false;
    // Without a name part among the parts, the name is put in front, so the text does not consist
    // of labels and inputs alone.
    for (int p = 0; p < parts; p++) named = named || definition->parts[p].kind == ZT_PART_NAME;
    size_t length = 0;
    auto append = [&](const char* piece) {
        size_t room = ZT_USER_BLOCK_SPEC_SIZE - length;
        // One byte left is the terminator's, so further pieces are dropped.
        if (room <= 1) return;
        if (length > 0) {
            out[length++] = ' ';
            out[length] = '\0';
            room--;
        }
        // The length grows by at most room - 1, which keeps it inside the buffer with the
        // terminator when a piece is cut.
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
                // Both input kinds share one count, in the order zt_userblock_make_input_names and
                // zt_userblock_register use, so %2 is the second port.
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

// --- registration ----------------------------------------------------------------

void zt_userblock_register(zt_engine* engine, zt_user_block* definition) {
    // The definition must be an element of engine->user_blocks, because its position there plus
    // one is stored in the type: the first stores 1. A position stays right when zt_userblock_add
    // moves the array; a pointer would not.
    if (engine == nullptr || definition == nullptr) return;
    // Done while the old type still exists; the type is destroyed just after.
    zt_vm_reset_types(engine);
    zt_runtime_context* runtime = engine->runtime;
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
    // The type may be NULL here; the definition then stays unregistered, as its old type is
    // already gone.
    definition->type = type;
    if (type != nullptr) {
        zt_type_set_state(type, zt_userblock_call_state_size(), nullptr, zt_userblock_call_state_deinit);
        // The definition's place, so that a call finds it without a search.
        type->spare[0] = static_cast<uint32_t>(definition - engine->user_blocks) + 1u;
        int parts = std::clamp(definition->part_count, 0, ZT_USER_BLOCK_PARTS);
        // `i` is the port number and moves only on input parts: with a label, an input and a
        // boolean, the third part flags port 1. Its limit keeps the flags within the ports the
        // type was created with.
        for (int p = 0, i = 0; p < parts && i < input_count; p++) {
            int kind = definition->parts[p].kind;
            if (kind != ZT_PART_INPUT && kind != ZT_PART_BOOLEAN) continue;
            if (kind == ZT_PART_BOOLEAN) zt_type_set_input_flags(type, i, ZT_INPUT_BOOLEAN);
            i++;
        }
    }
    // Called even when no type could be made, since the old one has been removed either way.
    if (engine->vm_hooks != nullptr && engine->vm_hooks->types_changed != nullptr)
        engine->vm_hooks->types_changed(engine);
}
}  // extern "C"
