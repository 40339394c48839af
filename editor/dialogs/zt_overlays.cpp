// The overlay table: its nine rows and the routing of keys, typed text,
// presses and wheel steps to the first open row.
#include "zt_overlays.h"

#include "zt_editor_internal.h"
#include "zt_filedlg_hooks.h"
#include "zt_libchooser.h"
#include "zt_qr_overlays.h"
#include "zt_quit_dialog.h"
#include "zt_scratchblocks_preview.h"
#include "zt_settings_panel.h"
#include "zt_tab_close_dialog.h"
#include "zt_textfield.h"
#include "zt_userblock_dialog.h"

namespace {

// Row 4 forwards to the file dialog module's hooks; its open flag lives in the editor state.
bool filedlg_is_open(zt_editor* editor) { return editor->filedlg_open != 0; }

// A hook may be absent; the open row then draws nothing here but still takes the window's input,
// because the routing below looks at is_open alone.
void filedlg_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_filedlg_hooks* hooks = zt_filedlg_hooks_table();
    if (hooks->draw != nullptr) hooks->draw(editor, list);
}

// The hook's own result is not asked for: true means that a click hook exists and got the press.
// zt_overlay_pointer ignores this answer, so the press stays with the row either way.
bool filedlg_pointer(zt_editor* editor, float x, float y) {
    const zt_filedlg_hooks* hooks = zt_filedlg_hooks_table();
    if (hooks->click == nullptr) return false;
    hooks->click(editor, x, y);
    return true;
}

bool filedlg_key(zt_editor* editor, int key, bool ctrl) {
    const zt_filedlg_hooks* hooks = zt_filedlg_hooks_table();
    if (hooks->key == nullptr) {
        editor->filedlg_open = 0;  // without the module any key closes the row
        return true;
    }
    hooks->key(editor, key, ctrl);
    return true;
}

bool filedlg_text(zt_editor* editor, const char* text) {
    const zt_filedlg_hooks* hooks = zt_filedlg_hooks_table();
    if (hooks->text_input == nullptr) return false;
    hooks->text_input(editor, text);
    return true;
}

void filedlg_wheel(zt_editor* editor, float steps) {
    const zt_filedlg_hooks* hooks = zt_filedlg_hooks_table();
    if (hooks->wheel != nullptr) hooks->wheel(editor, steps);
}

// The make-block dialog keeps its open flag in the editor state, so the table gets this small
// adapter instead of a function from the dialog's header.
bool make_block_is_open(zt_editor* editor) { return editor->block_dialog.open != 0; }

// Position is meaning here: row i must match the ZT_OVERLAY_* constant with value i, and a lower
// row wins the input and is drawn on top. A null text or wheel handler means the row swallows that
// input without acting on it. is_open must be set in all nine rows, since it is called without a
// null check.
const zt_overlay_row ROWS[ZT_OVERLAY_ROWS] = {
    {"sair", zt_quit_dialog_is_open, zt_quit_dialog_draw, zt_quit_dialog_pointer, zt_quit_dialog_key, nullptr, nullptr},
    {"receber", zt_qr_receive_is_open, zt_qr_receive_draw, zt_qr_receive_pointer, zt_qr_receive_key, nullptr, nullptr},
    {"compartilhar", zt_qr_share_is_open, zt_qr_share_draw, zt_qr_share_pointer, zt_qr_share_key, nullptr, nullptr},
    {"configurações", zt_settingspanel_is_open, zt_settingspanel_draw, zt_settingspanel_pointer, zt_settingspanel_key,
     zt_settingspanel_text, zt_settingspanel_wheel},
    {"bibliotecas", zt_libchooser_is_open, zt_libchooser_draw, zt_libchooser_pointer, zt_libchooser_key,
     zt_libchooser_text, zt_libchooser_wheel},
    {"explorador", filedlg_is_open, filedlg_draw, filedlg_pointer, filedlg_key, filedlg_text, filedlg_wheel},
    {"scratchblocks", zt_sbpreview_is_open, zt_sbpreview_draw, zt_sbpreview_pointer, zt_sbpreview_key, nullptr,
     zt_sbpreview_wheel},
    {"criar bloco", make_block_is_open, zt_userblock_dialog_draw, zt_userblock_dialog_pointer, zt_userblock_dialog_key,
     zt_userblock_dialog_text, nullptr},
    {"fechar aba", zt_tab_close_dialog_is_open, zt_tab_close_dialog_draw, zt_tab_close_dialog_pointer,
     zt_tab_close_dialog_key, nullptr, nullptr},
};

}  // namespace

extern "C" {

const zt_overlay_row* zt_overlay_row_at(int i) { return i >= 0 && i < ZT_OVERLAY_ROWS ? &ROWS[i] : nullptr; }

// Takes a row index, usually a ZT_OVERLAY_* constant; a null editor or an index outside the table
// answers false.
bool zt_overlay_is_open(zt_editor* editor, int row) {
    const zt_overlay_row* r = zt_overlay_row_at(row);
    return editor != nullptr && r != nullptr && r->is_open(editor);
}

// Asks each row in table order and stops at the first that is open. With "sair" (row 0) and
// "bibliotecas" (row 4) both open, row 0 is returned and row 4 gets no input until row 0 closes.
const zt_overlay_row* zt_overlay_first_open(zt_editor* editor) {
    if (editor == nullptr) return nullptr;
    for (const zt_overlay_row& row : ROWS) {
        if (row.is_open(editor)) return &row;
    }
    return nullptr;
}

// The handler's own answer is dropped on purpose of modality: once a row is open the result is
// true, so the caller must not pass the key on to the window beneath.
bool zt_overlay_key(zt_editor* editor, int key, bool ctrl) {
    const zt_overlay_row* row = zt_overlay_first_open(editor);
    if (row == nullptr) return false;
    if (row->key != nullptr) row->key(editor, key, ctrl);
    return true;
}

bool zt_overlay_text(zt_editor* editor, const char* text) {
    const zt_overlay_row* row = zt_overlay_first_open(editor);
    if (row == nullptr) return false;
    // A row without a text handler still ends in true, so typing cannot reach the editor behind a
    // dialog such as "sair".
    if (row->text != nullptr) row->text(editor, text);
    return true;
}

bool zt_overlay_pointer(zt_editor* editor, float x, float y) {
    const zt_overlay_row* row = zt_overlay_first_open(editor);
    if (row == nullptr) return false;
    if (row->pointer != nullptr) row->pointer(editor, x, y);
    return true;
}

bool zt_overlay_wheel(zt_editor* editor, float steps) {
    const zt_overlay_row* row = zt_overlay_first_open(editor);
    if (row == nullptr) return false;
    if (row->wheel != nullptr) row->wheel(editor, steps);
    return true;
}

void zt_overlay_draw_all(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr) return;
    // Walks backwards so that row 0 is painted last and covers the others, which agrees with
    // zt_overlay_first_open giving it the input.
    for (int i = ZT_OVERLAY_ROWS - 1; i >= 0; i--) {
        if (ROWS[i].draw != nullptr && ROWS[i].is_open(editor)) ROWS[i].draw(editor, list);
    }
}

}  // extern "C"
