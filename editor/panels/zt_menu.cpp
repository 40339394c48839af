// The main menu's entries (the actions table's rows that the top bar offers)
// and the new-tab menu.
#include "zt_menu.h"

#include <cstdlib>

#include "zt_a11y.h"
#include "zt_actions.h"
#include "zt_canvas.h"
#include "zt_context_menu.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_pointer_state.h"
#include "zt_tabstrip.h"
#include "zt_theme.h"
#include "zt_userblock_dialog.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

// First size tried for a code tab's text. new_code_tab doubles it until it exceeds the text
// length, which leaves room for the terminator.
constexpr int CODE_BUFFER_FIRST = 4096;
// The new-tab menu: its card, the heading above the rows, one row.
constexpr float NEW_TAB_MENU_W = 260.0f;
// The heading and the four rows take 26 + 4 * 52 = 234, leaving 6 px under the last row. The
// height is not derived from the row count, so another row needs a larger value here.
constexpr float NEW_TAB_MENU_H = 240.0f;
constexpr float NEW_TAB_MENU_HEAD = 26.0f;
constexpr float NEW_TAB_ROW_H = 52.0f;

void new_block_tab(zt_editor* editor) { zt_tab_add(editor, nullptr, false, ZT_TAB_BLOCKS); }

// A new tab was asked for: the new block's body gets a definition tab of its own.
void new_user_block(zt_editor* editor) { zt_userblock_open_dialog(editor, -1); }

// The palette is rebuilt only when the tab was really added; a refused tab leaves everything as it
// was.
void new_image_tab(zt_editor* editor) {
    if (zt_tab_add(editor, "Imagem", false, ZT_TAB_IMAGE)) zt_palette_rebuild(editor);
}

// The new tab is reached as the editor's current tab, so this relies on zt_tab_add having made it
// current.
void new_code_tab(zt_editor* editor) {
    if (!zt_tab_add(editor, "Sem titulo", false, ZT_TAB_CODE)) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;
    zt_code_tab& code = tab->code;
    zt_utf8_copy(code.language, sizeof code.language, "c");
    // Text the tab already owns is kept. Otherwise the buffer comes zeroed, so length 0 is already
    // a terminated empty string, and text, capacity and length change together only when the
    // allocation succeeds.
    if (code.text == nullptr) {
        int capacity = CODE_BUFFER_FIRST;
        while (capacity <= code.length) capacity *= 2;
        auto* text = static_cast<char*>(std::calloc(static_cast<size_t>(capacity), 1));
        if (text != nullptr) {
            code.text = text;
            code.capacity = capacity;
            code.length = 0;
        }
    }
    code.flags |= 1;
    zt_palette_rebuild(editor);
}

// One row of the menu: what zt_menu_draw_new_tab shows and what zt_menu_new_tab_row runs.
struct NewTabRow {
    const char* label;
    const char* subtitle;
    int icon;
    // A pointer to member rather than a colour, so the constant table can be resolved against the
    // editor's own theme at each drawing.
    zt_widget_color zt_theme::*color;  // the role that colours its icon
    void (*make)(zt_editor* editor);
};

// Indexed by zt_new_tab_row, so the order must follow that enum. A row left out would still
// compile, but with a null make that a press would call.
constexpr NewTabRow NEW_TAB_ROWS[ZT_NEW_TAB_ROWS] = {
    {"Blueprint", "folha em branco para scripts", 0xE1BD, &zt_theme::tab_blocks, new_block_tab},
    {"Novo bloco", "montar um bloco em Meus Blocos", 0xE87B, &zt_theme::tab_user_block, new_user_block},
    {"Edição de Imagem", "editar SVG/imagem", 0xE3F4, &zt_theme::tab_image, new_image_tab},
    {"Editor de Código", "editar .c/.py/...", 0xE86F, &zt_theme::tab_code, new_code_tab},
};

}  // namespace

extern "C" {

void zt_menu_open_new_tab(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    in->new_tab_open = 1;
    // No row is hovered until the pointer is found over one; -1 matches no row index in the
    // drawing.
    in->new_tab_row = -1;
}

void zt_menu_main_action(zt_editor* editor, int entry) { zt_action_run(editor, zt_action_of_bar_entry(entry)); }

// The range check guards both the table lookup and the call, so the -1 of zt_menu_new_tab_row_at
// may be passed straight in.
void zt_menu_new_tab_row(zt_editor* editor, int row) {
    if (editor == nullptr || row < 0 || row >= ZT_NEW_TAB_ROWS) return;
    NEW_TAB_ROWS[row].make(editor);
}

// Asked from the tab strip on each call instead of stored, so drawing, hit test and
// zt_editor_on_top agree on the place even after the strip has moved.
zt_rect zt_menu_new_tab_rect(zt_editor* editor) {
    float x = 0;
    float y = 0;
    zt_tabstrip_newtab_menu_pos(editor, &x, &y);
    return zt_rect{x, y, NEW_TAB_MENU_W, NEW_TAB_MENU_H};
}

// The row is not range-checked here. Row 2, for example, starts 26 + 2 * 52 = 130 px below the
// card's top.
zt_rect zt_menu_new_tab_row_rect(zt_editor* editor, int row) {
    const zt_rect menu = zt_menu_new_tab_rect(editor);
    return zt_rect{menu.x, menu.y + NEW_TAB_MENU_HEAD + NEW_TAB_ROW_H * static_cast<float>(row), menu.w,
                   NEW_TAB_ROW_H};
}

// Rows include their top edge and exclude their bottom one: 78 px below the card's top is row 1,
// not row 0. The heading and the strip under the last row give -1. Whether the menu is open is
// left to the caller.
int zt_menu_new_tab_row_at(zt_editor* editor, float x, float y) {
    int found = -1;
    for (int r = 0; r < ZT_NEW_TAB_ROWS; r++) {
        const zt_rect box = zt_menu_new_tab_row_rect(editor, r);
        if (x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h) found = r;
    }
    return found;
}

void zt_menu_draw_new_tab(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr || list == nullptr || !zt_pointer(editor)->new_tab_open) return;
    const zt_widgets_table* w = zt_widgets();
    const zt_rect menu = zt_menu_new_tab_rect(editor);
    const float x = menu.x;
    const float y = menu.y;
    if (w->shadow != nullptr) w->shadow(list, x, y, menu.w, menu.h, 4, 2);
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widget_color& surface = theme.surface;
    const zt_widget_color& ink = theme.ink;
    const zt_widget_color& grey = theme.ink_muted;
    if (w->round_rect != nullptr)
        w->round_rect(list, x, y, menu.w, menu.h, 4, surface.r, surface.g, surface.b, surface.a);
    if (w->text_styled != nullptr) w->text_styled(list, x + 16, y + 15, "Nova aba", grey.r, grey.g, grey.b, 1, 12, 1);
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    // Opened before the rows so that their items become its children; it must be closed after the
    // loop, and nothing may return in between.
    zt_a11y_open_node(tree, ZT_ROLE_MENU, "Nova aba", x, y, menu.w, menu.h);
    int hovered = zt_pointer(editor)->new_tab_row;
    for (int r = 0; r < ZT_NEW_TAB_ROWS; r++) {
        const NewTabRow& row = NEW_TAB_ROWS[r];
        const zt_rect box = zt_menu_new_tab_row_rect(editor, r);
        float ry = box.y;
        // Named with the same rectangle that zt_menu_new_tab_row_at tests, and added even when a
        // widget function is missing and part of the row stays undrawn.
        int node = zt_a11y_add_node(tree, ZT_ROLE_MENU_ITEM, row.label, box.x, box.y, box.w, box.h);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
        zt_a11y_set_description(tree, node, row.subtitle);
        if (r == hovered && w->fill_rect != nullptr)
            w->fill_rect(list, x, ry, box.w, box.h, ink.r, ink.g, ink.b, theme.hover_alpha);
        if (w->ripple_draw != nullptr) w->ripple_draw(list, x, ry, box.w, box.h, 0, ink.r, ink.g, ink.b, 1);
        const zt_widget_color& kind = theme.*row.color;
        if (w->circle != nullptr) w->circle(list, x + 32, ry + 26, 18, kind.r, kind.g, kind.b, 0.16f);
        // The icon's colour comes from shade, so both functions must be present; the circle behind
        // it is drawn independently.
        if (w->icon != nullptr && w->shade != nullptr) {
            zt_widget_color c = w->shade(kind.r, kind.g, kind.b, 1, 0.85f);
            w->icon(list, x + 32, ry + 26, row.icon, 20, c.r, c.g, c.b, c.a, 0);
        }
        if (w->text != nullptr) {
            w->text(list, x + 64, ry + 17, row.label, ink.r, ink.g, ink.b, 1, 15);
            w->text(list, x + 64, ry + 35, row.subtitle, grey.r, grey.g, grey.b, 1, 12);
        }
    }
    zt_a11y_close_node(tree);
}

// The context menu is drawn last and so lies over the new-tab menu where they meet.
void zt_panel_draw_scripts_popups(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr || list == nullptr) return;
    if (zt_pointer(editor)->new_tab_open) zt_menu_draw_new_tab(editor, list);
    zt_menu_draw_context(editor, list);
}

}  // extern "C"
