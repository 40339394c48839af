// Tabs and tab kinds: adding, selecting, listing, closing and reordering tabs,
// closing a tab's detached window, freeing a tab, and the table of what each
// kind handles.
#include "zt_tabs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_block.h"
#include "zt_codetab.h"
#include "zt_eblock_edit.h"
#include "zt_editor_internal.h"
#include "zt_image.h"
#include "zt_image_tab.h"
#include "zt_imgedit_hooks.h"
#include "zt_json.h"
#include "zt_palette.h"
#include "zt_panel.h"
#include "zt_pointer_state.h"
#include "zt_project.h"
#include "zt_userblock.h"
#include "zt_utf8.h"
#include "zt_vm.h"

namespace {

constexpr int NO_WINDOW = -1;
constexpr int NO_POINTER_OWNER = -2;

// The life cycle of each kind: what it frees, what counts as work a close
// would lose, what a change since the last save shows in, and what a project
// file leaves out of it.

void free_blocks(zt_tab* tab) { zt_eblock_store_free(&tab->store); }

bool blocks_hold_work(const zt_tab* tab) {
    for (int i = 0; i < tab->store.slot_count; i++) {
        if (tab->store.blocks[i].in_use) return true;
    }
    return false;
}

void free_code(zt_tab* tab) {
    std::free(tab->code.text);
    tab->code.text = nullptr;
    tab->code.length = 0;
    tab->code.capacity = 0;
}

bool code_holds_work(const zt_tab* tab) { return tab->code.text != nullptr && tab->code.length > 0; }

// A close or an open loses only text its file does not hold.
bool code_holds_unsaved_work(const zt_tab* tab) { return zt_codetab_unsaved(&tab->code); }

zt_tab_own_content code_content(const zt_tab* tab) {
    if (tab->code.text == nullptr) return {nullptr, 0, 0};
    return {tab->code.text, tab->code.length, 0};
}

void free_image(zt_tab* tab) {
    zt_imgedit_free_document(&tab->image_document);
    zt_imgedit_hooks* hooks = zt_imgedit_hooks_table();
    if (hooks->discard_selection != nullptr) hooks->discard_selection(tab);
}

bool image_holds_work(const zt_tab* tab) { return tab->image_document.undo_count > 0; }

zt_tab_own_content image_content(const zt_tab* tab) { return {nullptr, 0, tab->image_document.undo_count}; }

bool image_left_out(const zt_tab* tab) { return tab->image_document.layer_count > 0; }

// Rows 1 and 2 get their handlers from the code tab (zt_codetab_*: every slot
// but init, icon 0xE86F) and from the image tab glue (zt_image_tab_*: init,
// draw, pointer down, up and move, key, wheel and icon, forwarding to the
// image editor hooks).
constexpr zt_tab_kind TAB_KINDS[ZT_TAB_KIND_COUNT] = {
    {.name = "Blocos",
     .holds_blocks = ZT_TAB_HOLDS_BLOCKS[ZT_TAB_BLOCKS],
     .init = nullptr,
     .draw = nullptr,
     .pointer_down = nullptr,
     .pointer_up = nullptr,
     .pointer_move = nullptr,
     .key = nullptr,
     .text = nullptr,
     .wheel = nullptr,
     .icon = nullptr,
     .accessibility = nullptr,
     .free = free_blocks,
     .holds_work = blocks_hold_work,
     .own_content = nullptr,
     .project_leaves_out = nullptr,
     .left_out_words = nullptr,
     .left_out_key = -1},
    {.name = "Código",
     .holds_blocks = ZT_TAB_HOLDS_BLOCKS[ZT_TAB_CODE],
     .init = nullptr,
     .draw = zt_codetab_draw,
     .pointer_down = zt_codetab_pointer_down,
     .pointer_up = zt_codetab_pointer_up,
     .pointer_move = zt_codetab_pointer_move,
     .key = zt_codetab_key,
     .text = zt_codetab_text,
     .wheel = zt_codetab_wheel,
     .icon = zt_codetab_tab_icon,
     .accessibility = zt_codetab_describe,
     .free = free_code,
     .holds_work = code_holds_unsaved_work,
     .own_content = code_content,
     .project_leaves_out = code_holds_work,
     .left_out_words = "texto da aba de código",
     .left_out_key = ZT_PROJECT_UNSAVED_CODE_TEXTS},
    {.name = "Imagem",
     .holds_blocks = ZT_TAB_HOLDS_BLOCKS[ZT_TAB_IMAGE],
     .init = zt_image_tab_init,
     .draw = zt_image_tab_draw,
     .pointer_down = zt_image_tab_pointer_down,
     .pointer_up = zt_image_tab_pointer_up,
     .pointer_move = zt_image_tab_pointer_move,
     .key = zt_image_tab_key,
     .text = nullptr,
     .wheel = zt_image_tab_wheel,
     .icon = zt_image_tab_icon,
     .accessibility = nullptr,
     .free = free_image,
     .holds_work = image_holds_work,
     .own_content = image_content,
     .project_leaves_out = image_left_out,
     .left_out_words = "imagem da aba",
     .left_out_key = ZT_PROJECT_UNSAVED_IMAGES},
};

int tab_count_of(const zt_editor* editor) { return std::clamp(editor->tab_count, 0, ZT_MAX_TABS); }

// The tab window slot the editor is processing, or -1 for the main window.
int processed_tab_window(const zt_editor* editor) {
    int slot = editor->processing_window;
    if (slot < 0 || slot >= ZT_TAB_WINDOWS || editor->tab_windows[slot].window == nullptr) return -1;
    return slot;
}

bool held_by_tab_window(const zt_editor* editor, int tab) {
    for (const zt_editor_window& window : editor->tab_windows) {
        if (window.window != nullptr && window.tab == tab) return true;
    }
    return false;
}

// k = from -> to; from < k <= to -> k - 1; to <= k < from -> k + 1.
int remap(int k, int from, int to) {
    if (k == from) return to;
    if (from < to && k > from && k <= to) return k - 1;
    if (to < from && k >= to && k < from) return k + 1;
    return k;
}

}  // namespace

extern "C" {

const zt_tab_kind* zt_tab_kind_of(const zt_tab* tab) {
    if (tab == nullptr || tab->kind < 0 || tab->kind >= ZT_TAB_KIND_COUNT) return &TAB_KINDS[ZT_TAB_BLOCKS];
    return &TAB_KINDS[tab->kind];
}

bool zt_tab_add(zt_editor* editor, const char* name, bool definition, int kind) {
    if (editor == nullptr) return false;
    if (tab_count_of(editor) >= ZT_MAX_TABS) {
        zt_editor_set_status(editor, false, "Limite de %d abas atingido", ZT_MAX_TABS);
        return false;
    }
    int n = tab_count_of(editor);
    editor->tab_count = n + 1;
    zt_tab* tab = &editor->tabs[n];
    zt_tab_free_buffers(tab);
    char numbered[ZT_NAME_SIZE];
    if (name == nullptr || name[0] == '\0') {
        zt_utf8_format(numbered, sizeof numbered, "Código %d", n + 1);
        name = numbered;
    }
    zt_tab_reset(tab, name, definition, kind);

    // The image document's defaults: tool "pincel", colour (230, 38, 38), swatch 2, zoom 1.
    zt_imgedit_document_defaults(&tab->image_document);

    if (kind >= 0 && kind < ZT_TAB_KIND_COUNT && TAB_KINDS[kind].init != nullptr) TAB_KINDS[kind].init(editor, tab);
    zt_tab_select(editor, n);
    return true;
}

int zt_tab_select(zt_editor* editor, int index) {
    if (editor == nullptr || index < 0 || index >= tab_count_of(editor)) return -1;
    editor->current_tab = index;
    editor->editing_block = -1;
    zt_editor_close_bubble(editor);

    const zt_tab& tab = editor->tabs[index];
    if (tab.definition) {
        const zt_user_block* definition = tab.definition_index >= 0 ? zt_userblock_at(editor, tab.definition_index) : nullptr;
        size_t length = zt_utf8_copy(editor->definition_name, sizeof editor->definition_name,
                                     definition != nullptr ? definition->name : "");
        editor->definition_name_cursor = static_cast<int>(length);
    }
    return zt_palette_rebuild(editor);
}

int zt_tab_list_visible(zt_editor* editor, int* out_indexes) {
    if (editor == nullptr || out_indexes == nullptr) return 0;
    int slot = processed_tab_window(editor);
    if (slot >= 0) {
        int tab = editor->tab_windows[slot].tab;
        if (tab < 0 || tab >= tab_count_of(editor)) return 0;
        out_indexes[0] = tab;
        return 1;
    }
    int count = 0;
    for (int tab = 0; tab < tab_count_of(editor); tab++) {
        if (!held_by_tab_window(editor, tab)) out_indexes[count++] = tab;
    }
    return count;
}

void zt_tab_close_window(zt_editor* editor, int slot) {
    if (editor == nullptr || slot < 0 || slot >= ZT_TAB_WINDOWS) return;
    zt_editor_window& window = editor->tab_windows[slot];
    if (window.window == nullptr) return;
    window.close_request = 0;
    zt_block* blocks[3] = {window.window, window.input, window.area};
    window.window = window.input = window.area = nullptr;
    int tab = window.tab;
    window.tab = -1;
    for (zt_block* block : blocks) {
        if (block != nullptr) zt_block_destroy(block, editor->runtime);
    }
    // Areas after the panel windows are the tab windows.
    int area = ZT_PANEL_WINDOWS + slot;
    if (editor->pointer_owner == area) editor->pointer_owner = NO_POINTER_OWNER;
    if (editor->focused_window == area) editor->focused_window = NO_WINDOW;
    if (tab >= 0 && tab < tab_count_of(editor)) zt_tab_select(editor, tab);
    zt_panel_relayout(editor);
}

void zt_tab_free_buffers(zt_tab* tab) {
    if (tab == nullptr) return;
    // Code text, image document, then the block store, as each kind frees its own.
    for (int kind : {ZT_TAB_CODE, ZT_TAB_IMAGE, ZT_TAB_BLOCKS}) TAB_KINDS[kind].free(tab);
}

void zt_tab_close(zt_editor* editor, int t) {
    if (editor == nullptr || editor->tab_count < 2 || t < 0 || t >= editor->tab_count) return;
    zt_vm_stop(editor);
    // A script tab's blocks go with it (and so do what they own, such as trained
    // weights); a definition tab's blocks live on in its definition's saved body.
    if (!editor->tabs[t].definition) zt_eblock_store_clear(&editor->tabs[t].store);
    zt_tab_free_buffers(&editor->tabs[t]);
    for (int k = t; k + 1 < editor->tab_count; k++) editor->tabs[k] = editor->tabs[k + 1];
    zt_tab_reset(&editor->tabs[editor->tab_count - 1], nullptr, false, ZT_TAB_BLOCKS);
    editor->tab_count--;
    for (int u = 0; u < editor->user_block_count; u++) {
        int& d = editor->user_blocks[u].definition_tab;
        if (d == t) d = -1;
        else if (d > t) d--;
    }
    for (zt_editor_window& window : editor->tab_windows) {
        if (window.tab > t) window.tab--;
    }
    int current = editor->current_tab;
    if (current >= editor->tab_count) current = editor->tab_count - 1;
    else if (current > t) current--;
    zt_tab_select(editor, current);
}

void zt_tab_move(zt_editor* editor, int from, int to) {
    if (editor == nullptr || from == to || from < 0 || to < 0 || from >= editor->tab_count || to >= editor->tab_count) {
        return;
    }
    // Where each tab's store lies before the move, for the VM's frames.
    zt_block_store* before[ZT_MAX_TABS];
    for (int k = 0; k < editor->tab_count; k++) before[k] = &editor->tabs[k].store;
    zt_tab moved = editor->tabs[from];
    if (from < to) {
        for (int k = from; k < to; k++) editor->tabs[k] = editor->tabs[k + 1];
    } else {
        for (int k = from; k > to; k--) editor->tabs[k] = editor->tabs[k - 1];
    }
    editor->tabs[to] = moved;
    auto store_after = [&](zt_block_store* store) -> zt_block_store* {
        for (int k = 0; k < editor->tab_count; k++) {
            if (store == before[k]) return &editor->tabs[remap(k, from, to)].store;
        }
        return store;
    };
    for (int t = 0; t < editor->thread_count && t < ZT_VM_MAX_THREADS; t++) {
        zt_vm_thread& thread = editor->threads[t];
        for (int f = 0; f < thread.depth && f < ZT_VM_MAX_FRAMES; f++) {
            thread.frames[f].store = store_after(thread.frames[f].store);
        }
    }
    editor->running_store = store_after(editor->running_store);
    editor->current_tab = remap(editor->current_tab, from, to);
    for (int u = 0; u < editor->user_block_count; u++) {
        int& d = editor->user_blocks[u].definition_tab;
        if (d >= 0) d = remap(d, from, to);
    }
    for (zt_editor_window& window : editor->tab_windows) {
        if (window.tab >= 0) window.tab = remap(window.tab, from, to);
    }
    zt_pointer_state* in = zt_pointer(editor);
    if (in->chain_tab >= 0) in->chain_tab = remap(in->chain_tab, from, to);
    if (in->main_tab >= 0) in->main_tab = remap(in->main_tab, from, to);
    zt_edinput_invalidate_compiled(editor);
}

}  // extern "C"
