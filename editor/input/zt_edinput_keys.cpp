// Keyboard routing of the editor: overlays first, then the context menu, the
// group name, the path prompt, the tab kind, a block input being edited, and
// the editor's own keys, each place's keys looked up in the key bindings
// table (zt_key_bindings.h); and typed text.
#include <cstring>

#include "zt_canvas.h"
#include "zt_commands.h"
#include "zt_context_menu.h"
#include "zt_eblock_hit.h"
#include "zt_edinput.h"
#include "zt_editor_internal.h"
#include "zt_key_bindings.h"
#include "zt_libchooser.h"
#include "zt_menu.h"
#include "zt_on_top.h"
#include "zt_overlays.h"

namespace {

// Ctrl+S saves only a code tab's file; in a block tab it says where the project is saved.
constexpr const char* SAVE_HINT = "Ctrl+S não salva blocos: use \"Salvar\" na barra de cima para salvar o projeto";
constexpr int GROUP_NAME_SIZE = 48;

bool live(const zt_block_store* store, int i) {
    return store != nullptr && i >= 0 && i < store->slot_count && store->blocks[i].in_use;
}

// The block input being edited: its buffer, capacity and whether it spans lines.
bool edited_input(zt_editor* editor, char** buffer, int* capacity, bool* multi_line, bool* literal_text) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || !live(&tab->store, editor->editing_block)) return false;
    int k = editor->editing_input;
    if (k < 0 || k >= ZT_EBLOCK_INPUTS) return false;
    zt_eblock& block = tab->store.blocks[editor->editing_block];
    *literal_text = std::strcmp(block.type_name, "Literal.Text") == 0;
    *multi_line = *literal_text;
    if (*literal_text && k == 0) {
        *buffer = block.long_text;
        *capacity = ZT_EBLOCK_LONG_TEXT_SIZE;
    } else {
        *buffer = block.input_texts[k];
        *capacity = ZT_EBLOCK_TEXT_SIZE;
    }
    return true;
}

// Delete: the block under the pointer, when the canvas is what is drawn on
// top there in the pointer's window.
bool delete_under_pointer(zt_editor* editor) {
    if (editor->drag_mode != ZT_DRAG_NONE) return false;
    float px = editor->pointer_x;
    float py = editor->pointer_y;
    if (zt_editor_on_top(editor, px, py) != zt_on_top::canvas) return false;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || !zt_tab_kind_of(tab)->holds_blocks) return false;
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float z = tab->zoom > 0 ? tab->zoom : 1.0f;
    float cx = tab->scroll_x + (px - s.x) / z;
    float cy = tab->scroll_y + (py - (s.y + ZT_PANEL_HEADER)) / z;
    int hit = zt_eblock_hit_test(&tab->store, cx, cy);
    if (hit < 0) return false;
    zt_canvas_delete_block(editor, &tab->store, hit);
    return true;
}

// Carries out a binding: its answer is the routing's. The block input's
// buffer and capacity are those of the input being edited, if any.
bool run_binding(zt_editor* editor, const zt_key_binding& binding, char* buffer = nullptr, int capacity = 0) {
    zt_pointer_state* in = zt_pointer(editor);
    switch (binding.action) {
    case zt_key_action::close_context_menu:
        zt_menu_close_context(editor);
        return true;
    case zt_key_action::close_new_tab_menu:
        in->new_tab_open = 0;
        in->new_tab_row = -1;
        return true;
    case zt_key_action::end_group_name:
        editor->editing_group = -1;
        return true;
    case zt_key_action::close_prompt:
        editor->prompt_open = 0;
        editor->prompt_kind = 0;
        return true;
    case zt_key_action::confirm_prompt:
        editor->prompt_open = 0;
        if (editor->prompt_text[0] != '\0') zt_project_path_action(editor, editor->prompt_kind, editor->prompt_text);
        return true;
    case zt_key_action::save_hint:
        zt_editor_set_status(editor, true, "%s", SAVE_HINT);
        return true;
    case zt_key_action::end_input:
        editor->editing_block = -1;
        return true;
    case zt_key_action::input_line_break:
        zt_textfield_bind(editor, buffer);
        zt_textfield_insert(editor, buffer, capacity, "\n", true);
        return true;
    case zt_key_action::main_menu:
        zt_action_run(editor, binding.editor_action);
        return true;
    case zt_key_action::delete_under_pointer:
        return delete_under_pointer(editor);
    case zt_key_action::green_flag:
        zt_vm_green_flag(editor);
        return true;
    default: break;  // the actions of other places
    }
    return false;
}

}  // namespace

extern "C" {

bool zt_edinput_key_down(zt_editor* editor, int key, bool ctrl) {
    if (editor == nullptr) return false;
    zt_pointer_state* in = zt_pointer(editor);
    // 1. Compiled expressions.
    zt_edinput_invalidate_compiled(editor);
    // 2. Overlays.
    if (zt_overlay_first_open(editor) != nullptr) return zt_overlay_key(editor, key, ctrl);
    // 3. The context menu: its keys, and every other key is ignored.
    if (in->menu_open) {
        if (const zt_key_binding* b = zt_key_binding_find(zt_key_where::context_menu, key, ctrl)) {
            run_binding(editor, *b);
        }
        return true;
    }
    // The new-tab menu closes on Escape like every other menu.
    if (in->new_tab_open) {
        if (const zt_key_binding* b = zt_key_binding_find(zt_key_where::new_tab_menu, key, ctrl)) {
            return run_binding(editor, *b);
        }
    }
    // 4. A group's name.
    zt_tab* tab = zt_editor_current_tab(editor);
    if (editor->editing_group >= 0 && !editor->prompt_open && tab != nullptr &&
        editor->editing_group < tab->group_count) {
        if (const zt_key_binding* b = zt_key_binding_find(zt_key_where::group_name, key, ctrl)) {
            return run_binding(editor, *b);
        }
        char* name = tab->groups[editor->editing_group].name;
        zt_textfield_bind(editor, name);
        return zt_textfield_key(editor, name, GROUP_NAME_SIZE, key, false);
    }
    // 5. The path prompt line.
    if (editor->prompt_open) {
        if (const zt_key_binding* b = zt_key_binding_find(zt_key_where::path_prompt, key, ctrl)) {
            return run_binding(editor, *b);
        }
        zt_textfield_bind(editor, editor->prompt_text);
        bool handled = zt_textfield_key(editor, editor->prompt_text, ZT_PROMPT_SIZE, key, false);
        editor->prompt_cursor = static_cast<int>(std::strlen(editor->prompt_text));
        return handled;
    }
    // 6a. The tab kind's keys.
    const zt_tab_kind* kind = zt_tab_kind_of(tab);
    if (tab != nullptr && kind->key != nullptr && kind->key(editor, key, ctrl)) return true;
    if (tab != nullptr && kind->holds_blocks) {
        if (const zt_key_binding* b = zt_key_binding_find(zt_key_where::block_tab, key, ctrl)) {
            return run_binding(editor, *b);
        }
    }
    // 6b. A block input being edited.
    char* buffer = nullptr;
    int capacity = 0;
    bool multi_line = false;
    bool literal_text = false;
    if (edited_input(editor, &buffer, &capacity, &multi_line, &literal_text)) {
        zt_key_where place = literal_text ? zt_key_where::text_input : zt_key_where::block_input;
        if (const zt_key_binding* b = zt_key_binding_find(place, key, ctrl)) {
            return run_binding(editor, *b, buffer, capacity);
        }
        zt_textfield_bind(editor, buffer);
        return zt_textfield_key(editor, buffer, capacity, key, multi_line);
    }
    // 6c-f. The editor's own keys.
    if (const zt_key_binding* b = zt_key_binding_find(zt_key_where::editor, key, ctrl)) {
        return run_binding(editor, *b);
    }
    return false;
}

bool zt_edinput_text(zt_editor* editor, const char* text) {
    if (editor == nullptr || text == nullptr || text[0] == '\0') return false;
    // 1. Compiled expressions: typed text may change a literal they read, and
    // text comes without a key (an input method, the agent's typing).
    zt_edinput_invalidate_compiled(editor);
    if (const zt_overlay_row* row = zt_overlay_first_open(editor); row != nullptr) {
        return row->text != nullptr && row->text(editor, text);
    }
    zt_tab* tab = zt_editor_current_tab(editor);
    if (editor->editing_group >= 0 && !editor->prompt_open && tab != nullptr &&
        editor->editing_group < tab->group_count) {
        char* name = tab->groups[editor->editing_group].name;
        zt_textfield_bind(editor, name);
        zt_textfield_insert(editor, name, GROUP_NAME_SIZE, text, false);
        return true;
    }
    if (editor->prompt_open) {
        zt_textfield_bind(editor, editor->prompt_text);
        zt_textfield_insert(editor, editor->prompt_text, ZT_PROMPT_SIZE, text, false);
        editor->prompt_cursor = static_cast<int>(std::strlen(editor->prompt_text));
        return true;
    }
    const zt_tab_kind* kind = zt_tab_kind_of(tab);
    if (tab != nullptr && kind->text != nullptr && kind->text(editor, text)) return true;
    char* buffer = nullptr;
    int capacity = 0;
    bool multi_line = false;
    bool literal_text = false;
    if (!edited_input(editor, &buffer, &capacity, &multi_line, &literal_text)) return false;
    zt_textfield_bind(editor, buffer);
    zt_textfield_insert(editor, buffer, capacity, text, multi_line);
    return true;
}

}  // extern "C"
