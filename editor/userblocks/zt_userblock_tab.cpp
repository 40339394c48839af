// User blocks: definition tabs kept in line with their definitions, the notes
// on hats that replace others, and the seams of the make-a-block dialog
// (saving it, its start-up sample). The scan that turns hand-placed
// "Port.Define" hats into definitions is the model's (zt_userblock_scan.cpp).
//
// Sections: definition tabs; seams of the make-a-block dialog.
#include "zt_userblock_tab.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zt_block.h"
#include "zt_eblock.h"
#include "zt_eblock_edit.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_tabs.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_userblock_dialog.h"
#include "zt_userblock_internal.h"
#include "zt_utf8.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"

namespace {

// Keeps user block definitions in agreement with the blocks that form their bodies. After an edit
// the current tab is laid out, and a signature over the tabs tells whether the bodies must be read
// again; a definition whose outputs changed is then registered anew. Saving the dialog writes
// name, colour and parts into the definition, then settles where its body lives: under an existing
// hat, under a new hat in the current tab, or in a definition tab. Registration comes last on
// these paths, because it needs the names and ports already in place.
uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

// What the look over the bodies depends on: the tabs, their kinds and their
// blocks as last laid out, and the definitions there are.
uint64_t look_signature(const zt_editor* editor) {
    // The values are mixed in tab order and each step depends on the one before, so swapping two
    // differing tabs changes the result as well.
    int tabs = zt_userblock_tab_count(editor);
    uint64_t h = mix(0x5EE4, static_cast<uint64_t>(tabs));
    for (int t = 0; t < tabs; t++) {
        const zt_tab& tab = editor->tabs[t];
        h = mix(h, static_cast<uint64_t>(tab.kind));
        h = mix(h, tab.store.layout_signature);
        h = mix(h, static_cast<uint64_t>(tab.store.stack_count));
        h = mix(h, static_cast<uint64_t>(tab.store.used_count));
    }
    h = mix(h, static_cast<uint64_t>(zt_userblock_definition_count(editor)));
    // Zero is never returned, so a userblock_bodies_seen of 0 matches no signature and lets the
    // next look go ahead.
    return h != 0 ? h : 1;
}

constexpr float PORT_IN_X = 40.0f;
constexpr float PORT_IN_Y = 70.0f;
constexpr float PORT_IN_STEP = 52.0f;
constexpr float DEFINE_HAT_X = 40.0f;
constexpr float DEFINE_HAT_FIRST_Y = 40.0f;
constexpr float DEFINE_HAT_GAP = 48.0f;
constexpr float DEFINE_VIEW_MARGIN = 40.0f;
constexpr float DEFINE_VIEW_ROOM = 120.0f;
constexpr float DEFINE_SCROLL_ABOVE = 60.0f;

}  // namespace

extern "C" {

// --- definition tabs ---------------------------------------------------------------

void zt_userblock_follow_bodies(zt_editor* editor, bool force) {
    if (editor == nullptr) return;
    if (!force && (editor->vm_running || editor->drag_mode != ZT_DRAG_NONE)) return;
    uint64_t seen = look_signature(editor);
    // An equal signature ends the call before any definition is visited, which keeps repeated
    // calls cheap.
    if (!force && seen == editor->userblock_bodies_seen) return;
    int count = zt_userblock_definition_count(editor);
    for (int u = 0; u < count; u++) {
        zt_user_block* definition = &editor->user_blocks[u];
        int tab = -1;
        int hat = zt_userblock_note_in_force(editor, definition, &tab);
        // A forced call skips the run check at the top, so it is made again here. While the
        // program runs the hat in force is still noted, but no outputs are taken and nothing is
        // registered.
        if (hat < 0 || editor->vm_running) continue;
        if (zt_userblock_take_changed_outputs(editor, definition, tab, hat)) zt_userblock_register(editor, definition);
    }
    // What the registrations laid out again is the state looked at.
    editor->userblock_bodies_seen = look_signature(editor);
}

void zt_userblock_follow_edit(zt_editor* editor) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || !zt_tab_holds_blocks(tab)) return;
    // The layout must come first: the signature reads each store's layout_signature, and an edit
    // not yet laid out could look like no change.
    zt_eblock_relayout_all(&tab->store);
    zt_userblock_follow_bodies(editor, false);
}

// Inputs go from the definition to the tab and outputs from the tab to the definition. The
// definition must be an element of editor->user_blocks, since its index is worked out by pointer
// subtraction. Null arguments or a tab index out of range leave everything untouched.
void zt_userblock_sync_definition_tab(zt_editor* editor, zt_user_block* definition, int tab_index) {
    if (editor == nullptr || definition == nullptr || tab_index < 0 || tab_index >= zt_userblock_tab_count(editor)) return;
    zt_tab& tab = editor->tabs[tab_index];
    zt_block_store* store = &tab.store;
    zt_utf8_copy(tab.name, sizeof tab.name, definition->name);
    tab.definition = 1;
    tab.definition_index = static_cast<int>(definition - editor->user_blocks);
    tab.color_index = definition->color;

    std::vector<int> ports;
    // The ports are gathered before any is changed, so the loops below work on a fixed list. If
    // memory runs out, the tab has its new name and colour, but its ports and the registration
    // stay as they were.
    try {
        for (int i = 0; i < store->slot_count; i++) {
            if (store->blocks[i].in_use && ZT_USERBLOCK_PORT_IN == store->blocks[i].type_name) ports.push_back(i);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    int existing = static_cast<int>(ports.size());
    int inputs = std::clamp(definition->input_count, 0, ZT_USER_BLOCK_PORTS);
    zt_block_type* port_in = zt_type_find(editor->runtime, "Port.In");
    for (int k = 0; k < inputs; k++) {
        // Ports are matched to inputs by slot order, so the k-th port takes the k-th name.
        // Renaming an input therefore keeps its block and its place in the tab.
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
        // Only the new ports count for the position. With 2 existing ports and 4 inputs, k = 2
        // lands at y = 70 and k = 3 at 70 + 52 = 122.
        block.y = PORT_IN_Y + PORT_IN_STEP * static_cast<float>(k - existing);
        zt_eblock_stack_add(store, made);
    }
    // Ports beyond the input count go. With 1 input and 3 ports, the entries 1 and 2 of the list
    // are removed.
    for (int k = inputs; k < existing; k++) {
        int index = ports[static_cast<size_t>(k)];
        // An earlier round may already have taken this port along with its chain, so the index is
        // checked again before use.
        if (!zt_vm_is_live(store, index)) continue;
        zt_eblock_unlink(store, index);
        zt_eblock_delete_chain(editor, store, index);
    }
    zt_userblock_collect_port_names(store, "Port.Out", definition->output_names, &definition->output_count, "out%d");
    // The store is saved only after the ports were added, renamed or removed, so the saved body
    // has the same inputs as the definition registered below.
    zt_userblock_save_store(definition, &tab);
    definition->definition_tab = tab_index;
    zt_userblock_register(editor, definition);
}

// --- seams of the make-a-block dialog --------------------------------------------

void zt_userblock_save_dialog(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_block_dialog& dialog = editor->block_dialog;
    char name[ZT_NAME_SIZE];
    zt_utf8_copy(name, sizeof name, dialog.name[0] != '\0' ? dialog.name : "meu bloco");

    // A null result means the dialog makes a new block, otherwise it edits this one.
    zt_user_block* definition = zt_userblock_at(editor, dialog.edited);
    // Two definitions of one name would register one "User." type twice and
    // only the first would ever run: the name must be free.
    zt_user_block* holder = zt_userblock_find(editor, name);
    // Finding the edited definition itself is no clash: it is simply saved under the name it
    // already has.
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
    char old_name[ZT_NAME_SIZE];
    // The old name is copied before the definition is overwritten, because the rename below has to
    // find blocks by it.
    zt_utf8_copy(old_name, sizeof old_name, definition->name);
    bool renamed = !created && !zt_userblock_same_text(old_name, name);

    zt_utf8_copy(definition->name, sizeof definition->name, name);
    definition->color = std::clamp(dialog.color, 0, ZT_USER_BLOCK_COLORS - 1);
    definition->part_count = 0;
    int parts = std::clamp(dialog.part_count, 0, ZT_DIALOG_PARTS);
    for (int p = 0; p < parts && definition->part_count < ZT_USER_BLOCK_PARTS; p++) {
        // Only a name in first place is left out. The parts {name, input} are stored as {input},
        // while {label, name, input} keeps all three, so a name in the middle holds its position.
        if (p == 0 && dialog.parts[p].kind == ZT_PART_NAME) continue;  // the name is stored apart
        definition->parts[definition->part_count++] = dialog.parts[p];
    }
    zt_userblock_make_input_names(definition);

    if (renamed) {
        zt_vm_reset_types(editor);
        if (definition->type != nullptr) {
            zt_block_destroy(definition->type, editor->runtime);
            // The pointer is cleared along with the type, so nothing below can reach the destroyed
            // type through the definition.
            definition->type = nullptr;
        }
        char old_id[ZT_EBLOCK_NAME_SIZE];
        char new_id[ZT_EBLOCK_NAME_SIZE];
        zt_utf8_format(old_id, sizeof old_id, "User.%s", old_name);
        zt_utf8_format(new_id, sizeof new_id, "User.%s", name);
        // Blocks refer to a definition by text, not by pointer, so each store has to be rewritten.
        // Renaming "girar" to "rodar" turns the type "User.girar" into "User.rodar" and the text
        // of a define hat from "girar" into "rodar".
        auto rename = [&](zt_block_store& store) {
            for (int i = 0; i < store.slot_count; i++) {
                zt_eblock& block = store.blocks[i];
                if (!block.in_use) continue;
                if (zt_userblock_same_text(block.type_name, old_id)) zt_utf8_copy(block.type_name, sizeof block.type_name, new_id);
                // The body's hat follows the name.
                if (ZT_USERBLOCK_PORT_DEFINE == block.type_name && zt_userblock_same_text(block.input_texts[0], old_name)) {
                    zt_utf8_copy(block.input_texts[0], sizeof block.input_texts[0], name);
                }
            }
        };
        for (int t = 0; t < zt_userblock_tab_count(editor); t++) rename(editor->tabs[t].store);
        int count = zt_userblock_definition_count(editor);
        // Saved bodies can hold calls to the renamed block too, including those of other
        // definitions. Without this pass a body restored later would still ask for the old type.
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
    // First case: a hat for this definition already stands in some tab. Its body is kept, and only
    // the name, outputs and registration are renewed.
    if (hat >= 0) {
        zt_block_store* store = &editor->tabs[tab].store;
        zt_utf8_copy(store->blocks[hat].input_texts[0], ZT_EBLOCK_TEXT_SIZE, name);
        // The value -1 says that the body hangs under a hat and the definition has no tab of its
        // own.
        definition->definition_tab = -1;
        definition->output_count = 0;
        zt_userblock_collect_outputs(store, store->blocks[hat].next, definition->output_names,
                                     &definition->output_count);
        zt_userblock_register(editor, definition);
        zt_utf8_format(message, sizeof message,
                       created ? "Bloco \"%s\" criado: monte o corpo embaixo do \"defina\"" : "Bloco \"%s\" atualizado",
                       name);
    } else if (created && dialog.place_in_current_tab && zt_editor_current_tab(editor) != nullptr &&
               zt_tab_holds_blocks(zt_editor_current_tab(editor)) && !zt_editor_current_tab(editor)->definition) {
        // Second case: a new definition gets its hat in the current tab, which must hold blocks
        // and not be a definition tab itself.
        zt_tab* current = zt_editor_current_tab(editor);
        zt_block_store* store = &current->store;
        float y = DEFINE_HAT_FIRST_Y;
        for (int k = 0; k < store->stack_count; k++) {
            int first = store->stacks[k];
            if (!zt_vm_is_live(store, first)) continue;
            float height = 0.0f;
            // The step count ends the walk after slot_count blocks, even if the next links should
            // form a ring.
            for (int b = first, steps = 0; zt_vm_is_live(store, b) && steps < store->slot_count; steps++) {
                height += store->blocks[b].height;
                b = store->blocks[b].next;
            }
            // The hat goes below the lowest stack. A stack at y = 100 with blocks 40 and 30 high
            // gives 100 + 70 + 48 = 218; with no stacks y stays at 40.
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
            float zoom = current->zoom != 0.0f ? current->zoom : 1.0f;
            // The panel height is turned into canvas units before the room is taken off. A panel
            // 640 high gives (640 - 40) / 1 - 120 = 480 at zoom 1, and 180 at zoom 2.
            float view = (editor->panel_rects[ZT_PANEL_SCRIPTS].h - DEFINE_VIEW_MARGIN) / zoom - DEFINE_VIEW_ROOM;
            // The view moves only when the hat lies outside it. With scroll_y 0 and a view of 480,
            // a hat at 600 sets scroll_y to 540, which leaves 60 above it.
            if (y < current->scroll_y || y > current->scroll_y + view) current->scroll_y = y - DEFINE_SCROLL_ABOVE;
        }
        definition->definition_tab = -1;
        definition->output_count = 0;
        zt_userblock_register(editor, definition);
        zt_utf8_format(message, sizeof message, "Bloco \"%s\" criado: monte o corpo embaixo do \"defina\"", name);
    } else {
        int index = definition->definition_tab;
        // A remembered tab index may have gone stale, so the tab must still be a definition tab
        // and point back to this very definition.
        bool valid = index >= 0 && index < zt_userblock_tab_count(editor) && editor->tabs[index].definition &&
                     editor->tabs[index].definition_index == static_cast<int>(definition - editor->user_blocks);
        if (!valid) {
            // The position is kept so that the definition can be looked up again after the tab is
            // added, without relying on the old pointer.
            int position = static_cast<int>(definition - editor->user_blocks);
            if (!zt_tab_add(editor, name, true, ZT_TAB_BLOCKS)) return;
            // This counts on zt_tab_add having made the new tab the current one.
            index = editor->current_tab;
            definition = &editor->user_blocks[position];
            // The saved body is restored before the sync below, which then finds its ports and
            // reuses them instead of making new ones.
            zt_userblock_restore_store(definition, &editor->tabs[index]);
        } else {
            zt_tab_select(editor, index);
        }
        zt_tab& target = editor->tabs[index];
        target.color_index = definition->color;
        target.definition = 1;
        zt_userblock_sync_definition_tab(editor, definition, index);
        size_t length = zt_utf8_copy(editor->definition_name, sizeof editor->definition_name, name);
        // The cursor goes to the end of the name just copied.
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
    zt_userblock_open_dialog(editor, -1);
    zt_block_dialog& dialog = editor->block_dialog;
    zt_utf8_copy(dialog.name, sizeof dialog.name, "girar");
    constexpr zt_user_block_part SAMPLE[] = {{ZT_PART_INPUT, "graus"}, {ZT_PART_LABEL, "vezes"}};
    for (const zt_user_block_part& part : SAMPLE) {
        // The parts are appended after whatever the opened dialog already holds, and one that
        // would exceed ZT_DIALOG_PARTS is left out.
        if (dialog.part_count < ZT_DIALOG_PARTS) dialog.parts[dialog.part_count++] = part;
    }
}

}  // extern "C"

// Adds one note for each hat with a serial above since that took over from another body. A null
// store looks through every tab that holds blocks, otherwise only the tab owning that store is
// read.
void zt_userblock_note_replacements(zt_engine* editor, const zt_block_store* store, uint64_t since,
                                    std::vector<std::string>* notes) {
    if (editor == nullptr || notes == nullptr) return;
    int tabs = zt_userblock_tab_count(editor);
    for (int t = 0; t < tabs; t++) {
        const zt_tab& holder = editor->tabs[t];
        if (!zt_tab_holds_blocks(&holder) || (store != nullptr && &holder.store != store)) continue;
        for (int k = 0; k < holder.store.stack_count; k++) {
            int first = holder.store.stacks[k];
            if (!zt_vm_is_live(&holder.store, first)) continue;
            const zt_eblock& hat = holder.store.blocks[first];
            if (hat.serial <= since || ZT_USERBLOCK_PORT_DEFINE != hat.type_name || hat.input_texts[0][0] == '\0') {
                continue;
            }
            const char* name = hat.input_texts[0];
            int in_force_tab = -1;
            // Only the newest hat of a name is reported. Slot indices repeat from tab to tab, so
            // the tab is compared as well as the index.
            if (zt_userblock_newest_hat(editor, name, UINT64_MAX, &in_force_tab) != first || in_force_tab != t) continue;
            zt_user_block* definition = zt_userblock_find(editor, name);
            // Whatever ran for the name before: an older hat, else the
            // definition's own tab, else its saved body.
            int older_tab = -1;
            const char* replaced = nullptr;
            // This hat's own serial is the bound, so the search finds what came before it. For
            // hats with serials 5 and 9 and since = 6, only 9 is examined and 5 is the one it
            // replaces.
            if (zt_userblock_newest_hat(editor, name, hat.serial, &older_tab) >= 0) {
                replaced = editor->tabs[older_tab].name;
            } else if (definition != nullptr) {
                int d = definition->definition_tab;
                // The definition's own tab counts only if it is another tab than the hat's and
                // still points back to this definition.
                bool own = d >= 0 && d < tabs && d != t && editor->tabs[d].definition &&
                           editor->tabs[d].definition_index == static_cast<int>(definition - editor->user_blocks);
                // With neither an own tab nor a saved body, nothing was replaced and no note is
                // due. With only a saved body, replaced stays null and selects the second wording
                // below.
                if (own) replaced = editor->tabs[d].name;
                else if (definition->saved_store == nullptr) continue;
            } else {
                continue;
            }
            char note[ZT_STATUS_SIZE];
            if (replaced != nullptr) {
                zt_utf8_format(note, sizeof note, "defina %s: esta definição substitui a da aba %s", name, replaced);
            } else {
                zt_utf8_format(note, sizeof note, "defina %s: esta definição substitui a salva em Meus Blocos", name);
            }
            try {
                notes->emplace_back(note);
            } catch (const std::bad_alloc&) {
                // When memory runs out the notes gathered so far are kept and the remaining hats
                // are not visited.
                return;
            }
            // A call looks for its body afresh.
            if (definition != nullptr) definition->body_generation = -1;
        }
    }
}
