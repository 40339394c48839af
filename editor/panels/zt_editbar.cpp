// The edit bar: its drawing with the two selection handles and its
// accessibility node, and its press. Drawing and press share one table of
// entries and one entry width, so what is drawn is what a press finds.
#include "zt_editbar.h"

#include <cstring>

#include "zt_a11y.h"
#include "zt_codetab.h"
#include "zt_editor_internal.h"
#include "zt_overlays.h"
#include "zt_textfield.h"
#include "zt_theme.h"
#include "zt_widgets.h"

namespace {

// Entries in order; each spans its label's width at size 13 plus 24 px.
constexpr const char* LABELS[] = {"Recortar", "Copiar", "Colar", "Selecionar tudo"};
constexpr int ENTRIES = sizeof LABELS / sizeof LABELS[0];
// These indexes must follow the order of LABELS. "Selecionar tudo" has no constant: the press
// handler treats it as whatever is left after the other three.
constexpr int ENTRY_CUT = 0;
constexpr int ENTRY_COPY = 1;
constexpr int ENTRY_PASTE = 2;
constexpr float LABEL_SIZE = 13.0f;
constexpr float LABEL_PAD = 24.0f;
// Stored in edit_bar_kind by the drawing, so that a press acts on the text the bar was drawn for.
constexpr int KIND_FIELD = 1;
constexpr int KIND_CODE_TAB = 2;

const zt_widgets_table& ui() { return *zt_widgets(); }

float entry_width(const char* label) {
    // Without a text measure an entry is still 24 px wide, so it can be pressed.
    return (ui().text_width != nullptr ? ui().text_width(label, LABEL_SIZE) : 0.0f) + LABEL_PAD;
}

bool inside(float px, float py, float x, float y, float w, float h) {
    // The right and bottom edges are excluded: a point at x + w is already outside.
    return x <= px && px < x + w && y <= py && py < y + h;
}

}  // namespace

extern "C" {

void zt_editbar_draw(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree) {
    const zt_theme& theme = zt_theme_of(editor);
    // Cleared first, so that each early return below leaves a bar that zt_editbar_press ignores;
    // it is set again once the bar's rectangle is stored.
    editor->edit_bar_drawn = 0;
    if (!editor->edit_bar_open) return;
    const zt_tab* tab = zt_editor_current_tab(editor);
    // The text field counts only when it was bound in this very frame, and it takes precedence
    // over the code tab. With neither of them the bar closes itself.
    bool field = editor->field.buffer != nullptr && editor->field.bound_frame == editor->frame_counter;
    bool code = !field && tab != nullptr && tab->kind == ZT_TAB_CODE && editor->panel_visible[ZT_PANEL_SCRIPTS] &&
                zt_overlay_first_open(editor) == nullptr;
    if (!field && !code) {
        editor->edit_bar_open = 0;
        return;
    }
    editor->edit_bar_kind = field ? KIND_FIELD : KIND_CODE_TAB;
    int cursor = field ? editor->field.cursor : tab->code.cursor;
    int anchor = field ? editor->field.anchor : tab->code.anchor;
    // An anchor outside the text means no selection, so both handles stand at the cursor.
    if (!field && (anchor < 0 || anchor > tab->code.length)) anchor = cursor;
    int kind = field ? ZT_CARET_FIELD : ZT_CARET_CODE_TAB;
    float sx = 0, sy = 0, sh = 0, ex = 0, ey = 0, eh = 0;
    // The smaller offset gives the start handle, whichever way the selection was made. When a
    // caret has no place the bar is skipped for this frame but stays open.
    if (!zt_textfield_caret_rect(editor, kind, cursor < anchor ? cursor : anchor, &sx, &sy, &sh) ||
        !zt_textfield_caret_rect(editor, kind, cursor < anchor ? anchor : cursor, &ex, &ey, &eh)) {
        return;
    }
    // Circle and square together make a drop whose corner touches the caret's foot. For a foot at
    // (100, 220) the circle's centre is (91, 229) and the square fills 91 to 100 by 220 to 229;
    // the end handle mirrors this to the right.
    zt_widgets_circle_color(list, sx - 9, sy + sh + 9, 9, theme.edit_handle, 1);
    zt_widgets_fill_color(list, sx - 9, sy + sh, 9, 9, theme.edit_handle, 1);
    zt_widgets_circle_color(list, ex + 9, ey + eh + 9, 9, theme.edit_handle, 1);
    zt_widgets_fill_color(list, ex, ey + eh, 9, 9, theme.edit_handle, 1);
    editor->edit_handle_x[0] = sx - 9;
    editor->edit_handle_y[0] = sy + sh + 9;
    editor->edit_handle_x[1] = ex + 9;
    editor->edit_handle_y[1] = ey + eh + 9;

    float width = 0;
    for (const char* label : LABELS) width += entry_width(label);
    float window_w = static_cast<float>(editor->window_w);
    float x = (editor->edit_handle_x[0] + editor->edit_handle_x[1]) / 2 - width / 2;
    // The left margin is applied last, so in a window too narrow for the bar its first entries
    // stay visible. At 800 px wide, a 300 px bar wanted at x = 600 moves to 494.
    if (x + width > window_w - 6) x = window_w - 6 - width;
    if (x < 6) x = 6;
    // The bar goes 46 px above the first line, or under the last one when that would come closer
    // than 4 px to the top. The handles reach 18 px below the text, so 26 px leaves them free.
    float y = sy - 46 < 4 ? ey + eh + 26 : sy - 46;
    editor->edit_bar_x = x;
    editor->edit_bar_y = y;
    editor->edit_bar_w = width;
    editor->edit_bar_drawn = 1;
    zt_widgets_round_rect_color(list, x + 2, y + 3, width, ZT_EDIT_BAR_HEIGHT, 8, theme.edit_bar_shadow, 60 / 255.0f);
    zt_widgets_round_rect_color(list, x, y, width, ZT_EDIT_BAR_HEIGHT, 8, theme.edit_bar, 245 / 255.0f);
    zt_a11y_open_node(tree, ZT_ROLE_TOOLBAR, "Seleção", x, y, width, ZT_EDIT_BAR_HEIGHT);
    float lx = x;
    // Entries advance by entry_width, the same step zt_editbar_press walks; a different spacing
    // here would shift the presses.
    for (int i = 0; i < ENTRIES; i++) {
        float box = entry_width(LABELS[i]);
        zt_widgets_text_color(list, lx + 12, y + 19, LABELS[i], LABEL_SIZE, theme.edit_bar_text, 0);
        if (i + 1 < ENTRIES) zt_widgets_fill_color(list, lx + box - 1, y + 9, 1, 20, theme.edit_bar_text, 50 / 255.0f);
        int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, LABELS[i], lx, y, box, ZT_EDIT_BAR_HEIGHT);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
        lx += box;
    }
    zt_a11y_close_node(tree);
}

bool zt_editbar_holds(const zt_editor* editor, float x, float y) {
    return inside(x, y, editor->edit_bar_x, editor->edit_bar_y, editor->edit_bar_w, ZT_EDIT_BAR_HEIGHT);
}

bool zt_editbar_press(zt_editor* editor, float x, float y) {
    if (editor == nullptr || !editor->edit_bar_open || !editor->edit_bar_drawn || !zt_editbar_holds(editor, x, y)) {
        return false;
    }
    float left = editor->edit_bar_x;
    int entry = -1;
    for (int i = 0; i < ENTRIES; i++) {
        float width = entry_width(LABELS[i]);
        // With widths of 70 and 60 and the bar at x = 100, a press at 175 passes the first span,
        // 100 to 170, and hits the second.
        if (x >= left && x < left + width) {
            entry = i;
            break;
        }
        left += width;
    }
    // A point inside the bar that no span claims is still consumed, so it does not reach what lies
    // beneath.
    if (entry < 0) return true;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (editor->edit_bar_kind == KIND_CODE_TAB) {
        // The current tab may have changed since the bar was drawn; the press is then swallowed
        // without an edit.
        if (tab == nullptr || tab->kind != ZT_TAB_CODE) return true;
        zt_code_tab& code = tab->code;
        if (entry == ENTRY_CUT) zt_codetab_copy(&code, true);
        else if (entry == ENTRY_COPY) zt_codetab_copy(&code, false);
        else if (entry == ENTRY_PASTE) zt_codetab_paste(&code);
        else {
            code.anchor = 0;
            code.cursor = code.length;
        }
        // Copying leaves the cursor alone; the other three may move it, so its line is brought
        // into view.
        if (entry != ENTRY_COPY) {
            zt_codetab_keep_line_visible(editor, &code, zt_codetab_line_of(editor, &code, code.cursor) + 1);
        }
    } else {
        if (entry == ENTRY_CUT) zt_textfield_copy(editor, true);
        else if (entry == ENTRY_COPY) zt_textfield_copy(editor, false);
        else if (entry == ENTRY_PASTE) zt_textfield_paste(editor);
        else if (editor->field.buffer != nullptr) {
            editor->field.anchor = 0;
            editor->field.cursor = static_cast<int>(std::strlen(editor->field.buffer));
        }
    }
    // "Recortar" and "Colar" close the bar; "Copiar" and "Selecionar tudo" leave it open.
    if (entry == ENTRY_CUT || entry == ENTRY_PASTE) editor->edit_bar_open = 0;
    return true;
}

}  // extern "C"
