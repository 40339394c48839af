// Edits of editor blocks that reach into the interface's state: drops,
// deletions, types taken again and the pop-in of blocks an import makes. The
// block store itself lies in the model (model/zt_eblock.cpp).
//
// Sections: drops; deletion; types; pop-in.
#include "zt_eblock_edit.h"

#include <algorithm>
#include <climits>

#include "zt_eblock.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_palette.h"
#include "zt_runtime.h"
#include "zt_tensor_param.h"
#include "zt_type.h"
#include "zt_userblock.h"

namespace {

constexpr float REBIND_GAP = 16.0f;
constexpr int POPIN_STEP_MS = 30;
constexpr int POPIN_MAX_STEPS = 24;

bool in_range(const zt_block_store* store, int i) {
    return store != nullptr && store->blocks != nullptr && i >= 0 && i < store->slot_count;
}

bool is_live(const zt_block_store* store, int i) { return in_range(store, i) && store->blocks[i].in_use != 0; }

zt_block_store* current_store(zt_editor* editor) {
    zt_tab* tab = zt_editor_current_tab(editor);
    return tab != nullptr ? &tab->store : nullptr;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Drops
// ---------------------------------------------------------------------------

void zt_eblock_apply_drop(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_block_store* store = current_store(editor);
    int d = editor->drag_block;
    int t = editor->drop_target;
    int s = editor->drop_slot;
    if (!is_live(store, d) || !is_live(store, t) || d == t) return;
    switch (editor->drop_action) {
        case ZT_DROP_BELOW: zt_eblock_insert_chain(store, t, ZT_SLOT_NEXT, d); break;
        case ZT_DROP_MOUTH:
            if (s >= 0 && s < ZT_EBLOCK_MOUTHS) zt_eblock_insert_chain(store, t, ZT_SLOT_MOUTH + s, d);
            break;
        case ZT_DROP_ABOVE: zt_eblock_put_above(store, d, t); break;
        case ZT_DROP_INPUT:
            if (s >= 0 && s < ZT_EBLOCK_INPUTS) zt_eblock_put_input(store, t, s, d);
            break;
        case ZT_DROP_STACK_CODE:
            if (s >= 0 && s < ZT_EBLOCK_INPUTS) zt_eblock_insert_chain(store, t, ZT_SLOT_INPUT + s, d);
            break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Deletion
// ---------------------------------------------------------------------------

void zt_eblock_delete_chain(zt_editor* editor, zt_block_store* store, int i) {
    bool current = editor != nullptr && store == current_store(editor);
    // A slot no longer in use (a stale index) ends the walk, so nothing is freed twice.
    for (int b = i; is_live(store, b);) {
        zt_eblock& block = store->blocks[b];
        int next = block.next;
        for (int input : block.inputs) {
            if (input >= 0) zt_eblock_delete_chain(editor, store, input);
        }
        for (int mouth : block.mouths) {
            if (mouth >= 0) zt_eblock_delete_chain(editor, store, mouth);
        }
        zt_eblock_stack_remove(store, b);
        if (current) {
            if (editor->editing_block == b) editor->editing_block = -1;
            if (editor->bubble_block == b) zt_editor_close_bubble(editor);
        }
        // Trained weights belong to the editor block, kept across runs until it goes.
        zt_tensor_drop_block_params(block.serial);
        block.in_use = 0;
        block.instance = nullptr;
        zt_eblock_free_index(store, b);
        b = next;
    }
}

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

void zt_eblock_rebind_store(zt_engine* editor, zt_block_store* store) {
    if (store == nullptr) return;
    zt_runtime_context* runtime = editor != nullptr ? editor->runtime : nullptr;
    for (int i = 0; i < store->used_count && i < store->slot_count; i++) {
        zt_eblock& block = store->blocks[i];
        if (!block.in_use) continue;
        if (block.type_name[0] == '\0' || runtime == nullptr) {
            block.type = nullptr;
            continue;
        }
        block.type = zt_type_find(runtime, block.type_name);
        if (block.type == nullptr) continue;
        for (int j = zt_eblock_type_input_count(block.type); j < ZT_EBLOCK_INPUTS; j++) {
            int r = store->blocks[i].inputs[j];
            if (!in_range(store, r)) continue;
            zt_eblock_unlink(store, r);
            const zt_eblock& holder = store->blocks[i];
            store->blocks[r].x = holder.layout_x + holder.width + REBIND_GAP;
            store->blocks[r].y = holder.layout_y;
        }
    }
    // Label segments point into the display specs of the types they were
    // laid out from, which may be gone (a reloaded library) even where a new
    // type took the old one's address: the store is laid out anew at once.
    for (int i = 0; i < store->used_count && i < store->slot_count; i++) {
        store->blocks[i].segment_count = 0;
        store->blocks[i].stack_signature = 0;
    }
    store->layout_signature = 0;
    zt_eblock_relayout_all(store);
}

void zt_editor_refresh_types(zt_editor* editor) {
    if (editor == nullptr) return;
    int tabs = std::clamp(editor->tab_count, 0, ZT_MAX_TABS);
    for (int t = 0; t < tabs; t++) zt_eblock_rebind_store(editor, &editor->tabs[t].store);
    for (int u = 0; u < editor->user_block_count; u++) {
        zt_user_block* definition = zt_userblock_at(editor, u);
        if (definition != nullptr && definition->saved_store != nullptr) {
            zt_eblock_rebind_store(editor, &definition->saved_store->store);
        }
    }
    zt_palette_rebuild(editor);
}

// ---------------------------------------------------------------------------
// Pop-in
// ---------------------------------------------------------------------------

void zt_eblock_start_popin(zt_engine* engine, zt_block_store* store, zt_eblock* block) {
    zt_editor* editor = zt_editor_of(engine);
    if (editor == nullptr || block == nullptr || !editor->import_animation || editor->reduce_motion) return;
    if (store == &editor->palette_store.store) return;
    int clock = editor->frame_clock_ms != 0 ? editor->frame_clock_ms : 1;
    int steps = std::clamp(editor->popin_counter, 0, POPIN_MAX_STEPS);
    // Unsigned arithmetic: a clock near the top of its range wraps instead of overflowing.
    block->popin_start = static_cast<int>(static_cast<unsigned>(clock) + static_cast<unsigned>(POPIN_STEP_MS * steps));
    if (editor->popin_counter < INT_MAX) editor->popin_counter++;
}

}  // extern "C"
