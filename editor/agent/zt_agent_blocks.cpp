// Agent tools for single blocks: add_block, move_block, delete_block and
// set_inputs, with the attach rules (loose, below, into a mouth, into an
// input) and the input rules they share.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "zt_agent.h"
#include "zt_canvas.h"
#include "zt_eblock.h"
#include "zt_eblock_edit.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_json.h"
#include "zt_runtime.h"
#include "zt_sb_catalog.h"
#include "zt_tabs.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// The one type whose input 0 lives in two places: write_input stores its value in the block's
// long_text as well as in input_texts[0].
constexpr std::string_view LITERAL_TEXT = "Literal.Text";

// Reads the type straight from the slot, so b must hold a block; the tools pass slots that
// zt_mcp_arg_block accepted or that were just created.
int shape_of(const zt_block_store* store, int b) { return zt_eblock_type_shape(store->blocks[b].type); }
bool is_reporter(const zt_block_store* store, int b) { return zt_eblock_shape_is_reporter(shape_of(store, b)); }
bool is_hat(const zt_block_store* store, int b) { return shape_of(store, b) == ZT_SHAPE_CLASS_HAT; }
zt_agent_id id_of(const zt_block_store* store, int b) { return zt_agent_block_id(store, b); }

// True when b is `target` or one of target's ancestors.
bool holds(const zt_block_store* store, int b, int target) {
    // Climbs the parent links from target. A block below another has that one as its parent, so in
    // a stack A, B, C the walk from C meets B and then A, and A cannot be placed under C. The step
    // count is bounded by slot_count, so parent links that formed a ring would still end the walk.
    for (int i = target, steps = 0; zt_agent_block_live(store, i) && steps <= store->slot_count; steps++) {
        if (i == b) return true;
        i = store->blocks[i].parent;
    }
    return false;
}

// A literal that did not fit its input: its length and the bytes kept.
struct literal_cut {
    // Index of the input in the block's type, counted from 0.
    int input;
    // Bytes of the whole value as given, without the NUL.
    size_t length;
    // Bytes that were stored; less than length, or there would be no entry.
    size_t kept;
};

// Writes one value into input k of block b (the long text of a text literal)
// and notes it in cuts when the input holds less than the whole value.
void write_input(zt_eblock& block, int k, const char* text, std::vector<literal_cut>* cuts) {
    // Both sizes are bytes, not characters, so a text with accented letters counts more than it
    // shows.
    const size_t length = std::strlen(text);
    size_t kept = 0;
    if (k == 0 && LITERAL_TEXT == block.type_name) {
        // The editor shows and runs the long text of a text literal.
        zt_utf8_copy(block.long_text, sizeof block.long_text, text);
        // For a text literal the long copy decides what was kept: a value that fits long_text but
        // not input_texts[0] is not reported as cut.
        kept = std::strlen(block.long_text);
    }
    zt_utf8_copy(block.input_texts[k], sizeof block.input_texts[k], text);
    // Reached with kept at 0 by the other types and by an empty value; an empty value gives 0 of 0
    // and so is not noted as a cut.
    if (kept == 0) kept = std::strlen(block.input_texts[k]);
    if (kept < length && cuts != nullptr) cuts->push_back({k, length, kept});
}

// One input pair: checked only (write false), or checked and written.
bool apply_pair(zt_mcp_call* call, zt_block_store* store, int b, const zt_json_node* key, const zt_json_node* value,
                bool write, std::vector<literal_cut>* cuts) {
    // The key may be a number (from a list) or a name (from an object); zt_mcp_input_index
    // resolves both to the index k. Each refusal writes its message before answering false, so
    // callers only have to stop.
    zt_eblock& block = store->blocks[b];
    int k = zt_mcp_input_index(block.type, key);
    if (k < 0) {
        char list[ZT_AGENT_INPUT_LIST_SIZE];
        zt_mcp_input_list(block.type, list);
        zt_mcp_result_error(call, "Campo desconhecido para %s; campos: %s", block.type_name, list);
        return false;
    }
    // An input with a block plugged in is refused instead of getting a text underneath it; the
    // message names both ids so that the agent can move or delete the plugged one first.
    if (zt_agent_block_live(store, block.inputs[k])) {
        zt_mcp_result_error(
            call, "O campo %d do bloco %llu tem um reporter encaixado (bloco %llu); mova ou apague o reporter antes", k,
            id_of(store, b), id_of(store, block.inputs[k]));
        return false;
    }
    const int kind = zt_json_kind(value);
    if (kind == ZT_JSON_NUMBER && !std::isfinite(zt_json_as_number(value, 0))) {
        zt_mcp_result_error(call, "O valor do campo %d nao e um numero finito", k);
        return false;
    }
    // The checking pass ends here, before the block or cuts is touched, so a cut is noted once
    // though each pair goes through this function twice.
    if (!write) return true;
    // A string goes in as its plain characters; turned into JSON text like the other kinds it
    // would carry its quotes into the input.
    if (kind == ZT_JSON_STRING) {
        write_input(block, k, zt_json_as_string(value), cuts);
        return true;
    }
    char* text = zt_json_to_text(value);
    // write_input copies the characters, so the JSON text, which belongs to this function, can be
    // freed right after. With no text to be had, the input becomes empty.
    write_input(block, k, text != nullptr ? text : "", cuts);
    std::free(text);
    return true;
}

// Lays out the whole tab, for changes that may touch two stacks, the one a block left and the one
// it joined, and for undoing refused ones.
void relayout(zt_tab* tab) { zt_eblock_relayout_all(&tab->store); }

// Where block b stands in the stack list (its drawing order), or -1.
int stack_index(const zt_block_store* store, int b) {
    // Only top-level blocks are listed, so a block inside a stack gives -1, which
    // restore_stack_index takes as nothing to restore.
    for (int k = 0; k < store->stack_count; k++) {
        if (store->stacks[k] == b) return k;
    }
    return -1;
}

// Puts top-level block b back at place `index` of the stack list, so that a
// refused move leaves the drawing order as it was.
void restore_stack_index(zt_block_store* store, int b, int index) {
    int now = stack_index(store, b);
    if (now < 0 || index < 0 || index >= store->stack_count || now == index) return;
    // Shifts the entries between the two places by one and writes b into the gap. With stacks A,
    // C, D, B and index 1, b stands at 3: two entries, C and D, move up to 2 and 3, and B lands at
    // 1, giving A, B, C, D. The other branch closes the gap downwards when b stands too early.
    if (now > index) {
        std::memmove(&store->stacks[index + 1], &store->stacks[index], sizeof(int) * static_cast<size_t>(now - index));
    } else {
        std::memmove(&store->stacks[now], &store->stacks[now + 1], sizeof(int) * static_cast<size_t>(index - now));
    }
    store->stacks[index] = b;
}

// Attaches b by the call's arguments: "below" first, then a loose place when there is no "into",
// then "mouth", then "input". The refusals all come before b is linked or its position written,
// with the message already in the call, so the caller can undo its own preparation. Run
// placement_conflict beforehand: here a contradicting argument would just lose to the one tested
// earlier.
bool zt_mcp_place_block(zt_mcp_call* call, zt_tab* tab, int b) {
    zt_block_store* store = &tab->store;
    if (zt_mcp_args_has(call, "below")) {
        int t = zt_mcp_arg_block(call, tab, "below");
        if (t < 0) return false;
        // Without this, b would hang below itself or one of its own descendants and the links
        // would form a ring. move_block with "alone" cuts the block below off first, so b may then
        // be placed under a block that used to follow it.
        if (holds(store, b, t)) {
            zt_mcp_result_error(call, "Nao da para encaixar um bloco nele mesmo");
            return false;
        }
        if (is_reporter(store, b) || is_reporter(store, t)) {
            zt_mcp_result_error(call, "Reporteres nao empilham; use into + input");
            return false;
        }
        if (zt_eblock_type_is_cap(store->blocks[t].type)) {
            zt_mcp_result_error(call, "Nada encaixa embaixo do bloco %llu", id_of(store, t));
            return false;
        }
        if (is_hat(store, b)) {
            zt_mcp_result_error(call, "Chapeus so ficam no topo de uma pilha");
            return false;
        }
        zt_eblock_insert_chain(store, t, ZT_SLOT_NEXT, b);
        return true;
    }
    if (!zt_mcp_args_has(call, "into")) {
        float x0 = 0, y0 = 0;
        // The free spot serves as fallback for each axis apart: with only x given, y still comes
        // from the free spot.
        zt_mcp_free_spot(tab, &x0, &y0);
        float x = 0, y = 0;
        // Both numbers are read before either is stored, so a bad y does not leave b with a new x.
        if (!zt_agent_arg_position(call, "x", x0, &x) || !zt_agent_arg_position(call, "y", y0, &y)) return false;
        store->blocks[b].x = x;
        store->blocks[b].y = y;
        zt_eblock_stack_add(store, b);
        return true;
    }
    int t = zt_mcp_arg_block(call, tab, "into");
    if (t < 0) return false;
    if (holds(store, b, t)) {
        zt_mcp_result_error(call, "Nao da para encaixar um bloco nele mesmo");
        return false;
    }
    const zt_block_type* target_type = store->blocks[t].type;
    if (zt_mcp_args_has(call, "mouth")) {
        long long m = -1;
        int mouths = zt_eblock_shape_mouths(zt_eblock_type_shape(target_type));
        // m stays -1 when the argument is no integer, and the range test covers shapes without
        // mouths too: with 2 mouths 0 and 1 pass, with 0 mouths nothing does. The test runs on the
        // long long, before the cast to int below could lose digits.
        if (!zt_agent_json_integer(zt_mcp_args_get(call, "mouth"), &m) || !(m >= 0 && m < mouths)) {
            zt_mcp_result_error(call, "O bloco %llu tem %d boca(s)", id_of(store, t), mouths);
            return false;
        }
        if (is_hat(store, b) || is_reporter(store, b)) {
            zt_mcp_result_error(call, "Na boca so entram comandos");
            return false;
        }
        zt_eblock_insert_chain(store, t, ZT_SLOT_MOUTH + static_cast<int>(m), b);
        return true;
    }
    int k = zt_mcp_input_index(target_type, zt_mcp_args_get(call, "input"));
    if (k < 0) {
        char list[ZT_AGENT_INPUT_LIST_SIZE];
        zt_mcp_input_list(target_type, list);
        zt_mcp_result_error(call, "Campo invalido para o bloco %llu; campos: %s (ou use mouth para blocos C)",
                            id_of(store, t), list);
        return false;
    }
    // Some inputs hold a chain of commands instead of a value. They follow the rules of a mouth,
    // but their slot is counted from ZT_SLOT_INPUT.
    if (zt_eblock_input_is_substack(target_type, k)) {
        if (is_hat(store, b) || is_reporter(store, b)) {
            zt_mcp_result_error(call, "Nesse encaixe so entram comandos");
            return false;
        }
        zt_eblock_insert_chain(store, t, ZT_SLOT_INPUT + k, b);
        return true;
    }
    if (!is_reporter(store, b)) {
        zt_mcp_result_error(call, "So reporteres e booleanos entram em campos");
        return false;
    }
    // The match is demanded both ways: a boolean input takes only boolean blocks, and a boolean
    // block goes only into a boolean input.
    bool boolean_input = zt_eblock_input_is_boolean(target_type, k);
    bool boolean_block = shape_of(store, b) == ZT_SHAPE_CLASS_BOOLEAN;
    if (boolean_input && !boolean_block) {
        zt_mcp_result_error(call, "Esse campo e booleano: so blocos <...> entram");
        return false;
    }
    if (!boolean_input && boolean_block) {
        zt_mcp_result_error(call, "Esse campo nao aceita booleanos");
        return false;
    }
    zt_eblock_put_input(store, t, k, b);
    return true;
}

// The input rules; every literal cut to fit its input is noted in cuts.
// Every pair is checked before any is written, so a refused call leaves the
// block as it was.
bool zt_mcp_apply_inputs(zt_mcp_call* call, zt_tab* tab, int b, std::vector<literal_cut>* cuts) {
    zt_json_node* inputs = zt_mcp_args_get(call, "inputs");
    // No inputs counts as success with nothing written, which lets add_block call this whether or
    // not the argument was given.
    if (inputs == nullptr || zt_json_kind(inputs) == ZT_JSON_NULL) return true;
    if (zt_json_kind(inputs) != ZT_JSON_ARRAY && zt_json_kind(inputs) != ZT_JSON_OBJECT) {
        zt_mcp_result_error(call, "\"inputs\" deve ser um objeto ({\"vezes\": 10}) ou uma lista ([10])");
        return false;
    }
    zt_block_store* store = &tab->store;
    // One walk over the pairs, run twice with a different flag, so the check and the write cannot
    // disagree about keys or order.
    auto pass = [&](bool write) {
        // Takes both nodes.
        auto apply = [&](zt_json_node* key, zt_json_node* value) {
            bool ok = apply_pair(call, store, b, key, value, write, cuts);
            zt_json_release(value);
            zt_json_release(key);
            return ok;
        };
        if (zt_json_kind(inputs) == ZT_JSON_ARRAY) {
            // A list is matched by position: [10, 20] gives input 0 the value 10 and input 1 the
            // value 20. An entry beyond the type's inputs is refused as an unknown key.
            for (int i = 0; i < zt_json_array_length(inputs); i++) {
                if (!apply(zt_json_new_number(i), zt_json_array_get(inputs, i))) return false;
            }
            return true;
        }
        for (int i = 0; i < zt_json_object_size(inputs); i++) {
            const char* name = zt_json_object_key_at(inputs, i);
            if (!apply(zt_json_new_string(name), zt_json_object_get(inputs, name))) return false;
        }
        return true;
    };
    // The second pass runs only when the first accepted all pairs. With {"vezes": 10, "nada": 1}
    // on a block without an input "nada", the first pass stops at the second pair and "vezes"
    // keeps its old value.
    return pass(false) && pass(true);
}

// Placement arguments that contradict each other: refused before anything changes.
bool placement_conflict(zt_mcp_call* call) {
    // Answers true when the call is refused, with the message written. The tools ask before they
    // create or unlink a block, which is what makes "nada foi mudado" hold. The first rule that
    // matches gives the message: "mouth" together with "below" but no "into" is reported by the
    // third.
    const bool below = zt_mcp_args_has(call, "below");
    const bool into = zt_mcp_args_has(call, "into");
    const bool input = zt_mcp_args_has(call, "input");
    const bool mouth = zt_mcp_args_has(call, "mouth");
    const bool place = zt_mcp_args_has(call, "x") || zt_mcp_args_has(call, "y");
    const char* problem = nullptr;
    if (below && into) problem = "Use below ou into, nao os dois";
    else if (input && mouth) problem = "Use input ou mouth, nao os dois";
    else if ((input || mouth) && !into) problem = "input e mouth so valem com into";
    else if (place && (below || into)) problem = "x e y so valem para um bloco solto (sem below nem into)";
    if (problem == nullptr) return false;
    zt_mcp_result_error(call, "%s; nada foi mudado", problem);
    return true;
}

// The single-block tools' shared steps. The literals cut to fit their inputs
// are named after the stack's text ("Cortados: campo 0 (\"texto\") de 100
// para 63 bytes") and listed under "cut" in the structured content.
void zt_mcp_report_block(zt_editor* editor, zt_mcp_call* call, zt_tab* tab, int b, const char* verb,
                         const std::vector<literal_cut>& cuts = {}) {
    // Call it after b has been placed and laid out: the root, and with it the stack id and the
    // text, come from the links as they stand now.
    int root = zt_eblock_root(&tab->store, b);
    char label[ZT_AGENT_LABEL_SIZE];
    zt_agent_describe_block(&tab->store, b, label, sizeof label);
    char* text = zt_scratchblocks_tab_to_text(editor, &tab->store, root);
    const zt_agent_id block_id = id_of(&tab->store, b);
    const zt_agent_id stack_id = id_of(&tab->store, root);
    zt_mcp_result_printf(call, "%s bloco %llu \"%s\" na pilha %llu:\n%s", verb, block_id, label, stack_id,
                         text != nullptr ? text : "");
    std::free(text);
    zt_json_node* result = zt_json_new_object();
    // JSON numbers are doubles, which hold integers exactly up to 2^53, the same bound
    // zt_agent_json_integer sets for an id that comes back.
    zt_json_object_take(result, "block", zt_json_new_number(static_cast<double>(block_id)));
    zt_json_object_take(result, "stack", zt_json_new_number(static_cast<double>(stack_id)));
    zt_json_object_take(result, "label", zt_json_new_string(label));
    if (!cuts.empty()) {
        const zt_block_type* type = tab->store.blocks[b].type;
        zt_json_node* list = zt_json_new_array();
        zt_mcp_result_printf(call, "\nCortados:");
        for (size_t i = 0; i < cuts.size(); i++) {
            const literal_cut& cut = cuts[i];
            const char* name = zt_agent_input_name(type, cut.input);
            zt_mcp_result_printf(call, "%s campo %d (\"%s\") de %zu para %zu bytes", i > 0 ? ";" : "", cut.input,
                                 name, cut.length, cut.kept);
            zt_json_node* item = zt_json_new_object();
            zt_json_object_take(item, "input", zt_json_new_number(cut.input));
            zt_json_object_take(item, "name", zt_json_new_string(name));
            zt_json_object_take(item, "length", zt_json_new_number(static_cast<double>(cut.length)));
            zt_json_object_take(item, "bytes", zt_json_new_number(static_cast<double>(cut.kept)));
            // Appending leaves this function its own reference to the item, hence the release; the
            // zt_json_object_take calls hand their node over, so those are not released here.
            zt_json_array_append(list, item);
            zt_json_release(item);
        }
        zt_json_object_take(result, "cut", list);
    }
    zt_mcp_result_set_structured(call, result);
}

}  // namespace

extern "C" {

// Checks what it can before creating anything, then creates the block, fills its inputs and places
// it. From the creation on, a refusal has to delete the block again.
void zt_mcp_tool_add_block(void* user, zt_mcp_call* call) {
    auto* editor = static_cast<zt_editor*>(user);
    zt_tab* tab = zt_agent_block_tab(editor, call, nullptr);
    if (tab == nullptr || placement_conflict(call)) return;
    const char* name = zt_mcp_args_string(call, "type", nullptr);
    zt_block_type* type = name != nullptr ? zt_type_find(editor->runtime, name) : nullptr;
    if (type == nullptr) {
        zt_mcp_result_error(call, "Tipo de bloco \"%s\" nao existe (veja list_block_types)", name != nullptr ? name : "");
        return;
    }
    // Host, hidden and internal types run the editor itself: an agent may not place them.
    if (!zt_agent_type_offered(editor, type)) {
        zt_mcp_result_error(call, "O tipo \"%s\" nao e oferecido na paleta (veja list_block_types)", name);
        return;
    }
    zt_block_store* store = &tab->store;
    int b = zt_eblock_create_from_type(store, type);
    if (b < 0) {
        zt_mcp_result_error(call, "A aba esta cheia (%d blocos)", ZT_STORE_MAX_BLOCKS);
        return;
    }
    // A top-level stack until the attach rules place it (a loose block gets its place there).
    zt_eblock_stack_add(store, b);
    std::vector<literal_cut> cuts;
    // Inputs are written while the block still stands alone. Whichever step refuses, b has not
    // been linked to another block, so deleting its chain removes just the new block.
    if (!zt_mcp_apply_inputs(call, tab, b, &cuts) || !zt_mcp_place_block(call, tab, b)) {
        zt_eblock_delete_chain(editor, store, b);
        relayout(tab);
        return;
    }
    // Only the stack that got the block changed: it alone is laid out.
    zt_eblock_relayout_stack_of(store, b);
    zt_mcp_report_block(editor, call, tab, b, "Criado o", cuts);
}

// Detaches the block, tries the new place and, if that is refused, rebuilds the old one from the
// values saved below: position, parent, slot, next and place in the drawing order.
void zt_mcp_tool_move_block(void* user, zt_mcp_call* call) {
    auto* editor = static_cast<zt_editor*>(user);
    zt_tab* tab = zt_agent_block_tab(editor, call, nullptr);
    if (tab == nullptr) return;
    int b = zt_mcp_arg_block(call, tab, "block");
    if (b < 0 || placement_conflict(call)) return;
    zt_block_store* store = &tab->store;
    zt_eblock& block = store->blocks[b];
    float old_x = block.x, old_y = block.y;
    // From here on -1 means that b was the top of a stack; both undo paths choose by it.
    int parent = zt_agent_block_live(store, block.parent) ? block.parent : -1;
    int slot = block.parent_slot;
    int next = block.next;
    const int order = stack_index(store, b);
    // "alone" matters only when something hangs below b. For a reporter or the last block of a
    // chain the ordinary path already moves just that block.
    bool alone = zt_mcp_args_bool(call, "alone", false) && !is_reporter(store, b) && zt_agent_block_live(store, next);

    if (alone) {
        // B leaves its chain by itself; the block below it takes its place.
        store->blocks[b].next = -1;
        store->blocks[next].parent = store->blocks[next].parent_slot = -1;
        if (parent >= 0) {
            // In a stack A, B, C, moving B alone links C into the slot B had under A, leaving A,
            // C, while B becomes a stack of its own until it is placed.
            zt_eblock_link(store, parent, slot, next);
            store->blocks[b].parent = store->blocks[b].parent_slot = -1;
            zt_eblock_stack_add(store, b);
        } else {
            // B was the top, so the block below becomes the top of the remaining stack and
            // inherits its position; otherwise the rest of the stack would jump on the canvas.
            store->blocks[next].x = old_x;
            store->blocks[next].y = old_y;
            zt_eblock_stack_add(store, next);
        }
        if (!zt_mcp_place_block(call, tab, b)) {
            zt_eblock_stack_remove(store, b);
            if (parent >= 0) {
                // The old slot now holds the former next block, so b is inserted in front of it,
                // not merely linked, which would leave no place for that block.
                zt_eblock_insert_chain(store, parent, slot, b);
            } else {
                // The next block must leave the stack list before it is linked below b again, or
                // it would count as a stack and as part of one. With it gone the list has its
                // former length, so the saved order fits once more.
                zt_eblock_stack_remove(store, next);
                store->blocks[b].x = old_x;
                store->blocks[b].y = old_y;
                zt_eblock_stack_add(store, b);
                restore_stack_index(store, b, order);
                zt_eblock_link(store, b, ZT_SLOT_NEXT, next);
            }
            relayout(tab);
            return;
        }
    } else {
        // B keeps its link to the block below, so the whole chain from b down moves with it.
        zt_eblock_unlink(store, b);
        if (!zt_mcp_place_block(call, tab, b)) {
            zt_eblock_stack_remove(store, b);
            if (parent >= 0) {
                // A block from an input goes back by a plain link. Slots under ZT_SLOT_INPUT, the
                // next link and the mouths, are parts of a chain and take the insert.
                if (slot >= ZT_SLOT_INPUT) {
                    zt_eblock_link(store, parent, slot, b);
                } else {
                    zt_eblock_insert_chain(store, parent, slot, b);
                }
            } else {
                store->blocks[b].x = old_x;
                store->blocks[b].y = old_y;
                zt_eblock_stack_add(store, b);
                restore_stack_index(store, b, order);
            }
            relayout(tab);
            return;
        }
    }
    relayout(tab);  // the stack it left and the one it joined
    zt_mcp_report_block(editor, call, tab, b, "Movido o");
}

// The label and the id are taken before the deletion, since afterwards the slot no longer holds
// the block they describe.
void zt_mcp_tool_delete_block(void* user, zt_mcp_call* call) {
    auto* editor = static_cast<zt_editor*>(user);
    zt_tab* tab = zt_agent_block_tab(editor, call, nullptr);
    if (tab == nullptr) return;
    int b = zt_mcp_arg_block(call, tab, "block");
    if (b < 0) return;
    zt_block_store* store = &tab->store;
    char label[ZT_AGENT_LABEL_SIZE];
    zt_agent_describe_block(store, b, label, sizeof label);
    const zt_agent_id id = id_of(store, b);
    if (zt_mcp_args_bool(call, "with_below", false)) {
        // The vanish animation is drawn on the scripts panel, so it is started only when this tab
        // is the one shown there, and before the deletion, while the blocks can still be read.
        if (tab == zt_editor_current_tab(editor) && editor->panel_visible[ZT_PANEL_SCRIPTS]) {
            const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
            zt_canvas_start_vanish(editor, store, b, true, scripts.x, scripts.y + ZT_PANEL_HEADER, true);
        }
        // Unlinking comes first so that the parent or the stack list does not keep pointing at a
        // deleted slot.
        zt_eblock_unlink(store, b);
        zt_eblock_delete_chain(editor, store, b);
    } else {
        zt_canvas_delete_block(editor, store, b);
    }
    relayout(tab);
    zt_mcp_result_printf(call, "Bloco %llu (\"%s\") apagado", id, label);
}

// Unlike add_block, a missing "inputs" is an error here, as the call would have nothing to do.
void zt_mcp_tool_set_inputs(void* user, zt_mcp_call* call) {
    auto* editor = static_cast<zt_editor*>(user);
    zt_tab* tab = zt_agent_block_tab(editor, call, nullptr);
    if (tab == nullptr) return;
    int b = zt_mcp_arg_block(call, tab, "block");
    if (b < 0) return;
    if (!zt_mcp_args_has(call, "inputs")) {
        zt_mcp_result_error(call, "Falta \"inputs\", como {\"vezes\": 10}");
        return;
    }
    std::vector<literal_cut> cuts;
    const bool applied = zt_mcp_apply_inputs(call, tab, b, &cuts);
    zt_eblock_store_touch(&tab->store);  // a running script reads the inputs as they are now
    if (!applied) return;
    // A new text can change the size of the block and of those around it, but only within its own
    // stack.
    zt_eblock_relayout_stack_of(&tab->store, b);
    zt_mcp_report_block(editor, call, tab, b, "Atualizado o", cuts);
}

}  // extern "C"
