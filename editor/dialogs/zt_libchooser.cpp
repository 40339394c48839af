// The library chooser ("Escolha uma Extensão"): the catalogue's libraries as
// cards under a header band with the search field and the category chips; a
// click on a card loads its module through the module loader.
//
// Sections: layout; opening and loading; overlay handlers; drawing.
#include "zt_libchooser.h"

#include <cmath>
#include <cstring>

#include "zt_a11y.h"
#include "zt_buttons.h"
#include "zt_canvas.h"
#include "zt_catalog.h"
#include "zt_context_menu.h"
#include "zt_draw_list.h"
#include "zt_eblock.h"
#include "zt_editor_internal.h"
#include "zt_key_bindings.h"
#include "zt_library_load.h"
#include "zt_textfield.h"
#include "zt_textfit.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

// Defined below.
int zt_libchooser_max_scroll(zt_editor* editor);

// --- layout --------------------------------------------------------------------------

constexpr float NARROW_WIDTH = 640.0f;
constexpr float HEADER = ZT_OVERLAY_HEADER_HEIGHT;
constexpr float SEARCH_TOP = 78.0f;
constexpr float SEARCH_HEIGHT = 44.0f;
constexpr float SEARCH_WIDTH = 340.0f;
// The wide search field ends at 40 + 340 = 380, so the chips beside it start 24 further on.
constexpr float CHIPS_X = 404.0f;
// Below the narrow search field, which ends at 78 + 44 = 122.
constexpr float CHIPS_NARROW_TOP = 130.0f;
constexpr float CHIP_HEIGHT = 32.0f;
constexpr float CHIP_GAP = 8.0f;
constexpr float CHIP_ROW_STEP = 40.0f;
constexpr float CHIP_FONT = 14.0f;
// With one row of chips in the wide layout the band ends at 78 + 46 = 124, just under the search
// field's bottom at 122.
constexpr float BAND_BELOW_CHIPS = 46.0f;  // chip row top to the band's bottom
constexpr float LIST_GAP = 8.0f;
constexpr float CARD_HEIGHT = 190.0f;
// Row to row: CARD_HEIGHT plus a gap of 24. Change it together with the height, or the rows
// overlap or drift apart.
constexpr float CARD_STEP = 214.0f;
constexpr float CARD_GAP = 24.0f;
constexpr float CARD_TOP_GAP = 8.0f;
constexpr float SCROLL_TAIL = 16.0f;
constexpr float WHEEL_STEP = 48.0f;
constexpr float CARD_MARGIN = 16.0f;       // a card's texts keep this far from its sides
constexpr float DESCRIPTION_STEP = 18.0f;  // between the description's lines
constexpr int DESCRIPTION_LINES = 2;
constexpr float MEDIUM_SPREAD = 1.04f;  // medium-weight text against the regular metric
constexpr const char* BADGE = "carregada";
constexpr const char* TITLE = "Escolha uma Extensão";
constexpr const char* ALL = "Tudo";

// Dereferences the editor untested, so callers need a valid one; of the entry points here only
// zt_libchooser_open checks for null first.
zt_libchooser_state& state_of(zt_editor* editor) { return editor->libchooser; }

// The left and top edges count as inside, the right and bottom ones do not, so a point where two
// rectangles touch belongs to one of them.
bool inside(const zt_rect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Chip 0 is "Tudo" and chip n shows categories[n - 1]. The state's category is therefore always
// the chip's index less one, with -1 for "Tudo".
const char* chip_label(const zt_libchooser_state& s, int chip) { return chip == 0 ? ALL : s.categories[chip - 1]; }

// The stored count is clamped at both ends because it bounds the loops that index the categories
// and the chip rectangles. The result is at least 1, for "Tudo".
int chip_count(const zt_libchooser_state& s) {
    int categories = s.category_count < 0 ? 0 : s.category_count;
    if (categories > ZT_LIBCHOOSER_MAX_CATEGORIES) categories = ZT_LIBCHOOSER_MAX_CATEGORIES;
    return 1 + categories;
}

zt_rect search_rect(const zt_libchooser_layout& l) {
    return l.narrow ? zt_rect{12.0f, SEARCH_TOP, l.w - 24.0f, SEARCH_HEIGHT}
                    : zt_rect{40.0f, SEARCH_TOP, SEARCH_WIDTH, SEARCH_HEIGHT};
}

// The chosen category's name for the catalogue search ("Tudo" for all).
const char* chosen_category(const zt_libchooser_state& s) {
    // An index outside the clamped category list falls back to "Tudo", so a stale choice is never
    // read past the names.
    return s.category >= 0 && s.category < chip_count(s) - 1 ? s.categories[s.category] : ALL;
}

// The search text, category and scroll are left as they are; zt_libchooser_open resets them the
// next time.
void close_chooser(zt_libchooser_state& s) {
    s.open = 0;
    s.search_focused = 0;
}

// A search that shows fewer cards can leave the scroll past its last card row,
// which would hide every match; the scroll is kept within the matches.
void keep_scroll_in_range(zt_editor* editor) {
    zt_libchooser_state& s = state_of(editor);
    int max = zt_libchooser_max_scroll(editor);
    if (s.scroll > max) s.scroll = max;
    if (s.scroll < 0) s.scroll = 0;
    // A running tween is stopped even when the scroll was in range, since the next draw advances
    // it and could carry the scroll away from the value settled here.
    if (s.scroll_tween.active) {
        s.scroll_tween.active = 0;
    }
}

int add_node(zt_a11y_tree* tree, int role, const char* name, const zt_rect& r, int states = 0,
             const char* value = nullptr) {
    return zt_a11y_add_control(tree, role, name, r.x, r.y, r.w, r.h, states, value);
}

}  // namespace

extern "C" {

// Flows the chips from left to right, starting a new row when one would pass the right limit. A
// null out only measures; otherwise out needs room for chip_count entries. The result is the
// band's height below the header, not a window coordinate.
float zt_libchooser_layout_chips(zt_editor* editor, zt_rect* out) {
    const zt_libchooser_state& s = state_of(editor);
    const float w = static_cast<float>(editor->window_w);
    const bool narrow = w < NARROW_WIDTH;
    const float start_x = narrow ? 12.0f : CHIPS_X;
    const float limit = narrow ? w - 12.0f : w - 40.0f;
    float x = start_x;
    float y = narrow ? CHIPS_NARROW_TOP : SEARCH_TOP;
    const int chips = chip_count(s);
    for (int chip = 0; chip < chips; chip++) {
        const char* label = chip_label(s, chip);
        bool chosen = chip == s.category + 1;
        // The extra width matches the drawing: 12 on each side of a plain label, or 34 before it
        // for the check icon and 12 after it when chosen. Choosing a chip thus widens it by 22,
        // which can push later chips to another row and move the cards down.
        float cw = 1.04f * zt_textfield_text_width(label, 0, static_cast<int>(std::strlen(label)), CHIP_FONT) +
                   (chosen ? 46.0f : 24.0f);
        if (x > start_x && x + cw > limit) {  // the first chip of a row stays, however wide
            x = start_x;
            y += CHIP_ROW_STEP;
        }
        if (out != nullptr) out[chip] = {x, y, cw, CHIP_HEIGHT};
        x += cw + CHIP_GAP;
    }
    return y + BAND_BELOW_CHIPS - HEADER;
}

zt_libchooser_layout zt_libchooser_layout_of(zt_editor* editor) {
    zt_libchooser_layout l{};
    l.w = static_cast<float>(editor->window_w);
    l.h = static_cast<float>(editor->window_h);
    l.narrow = l.w < NARROW_WIDTH;
    l.margin = l.narrow ? 12.0f : 40.0f;
    // Adds back the HEADER that the chip layout subtracted. The list's top depends on the number
    // of chip rows, so the layout is worked out anew for each use instead of being stored.
    l.band_bottom = HEADER + zt_libchooser_layout_chips(editor, nullptr);
    l.list_top = l.band_bottom + LIST_GAP;
    return l;
}

// The rectangle of the i-th match in window coordinates, possibly outside the list; callers test
// that themselves. In the wide layout 104 is two margins of 40 and the gap of 24: a window 1000
// wide gives columns of 448, and card 3 lands in the second column at x = 512, one CARD_STEP down.
zt_rect zt_libchooser_card_rect(const zt_libchooser_layout* l, int i, int scroll) {
    float top = l->list_top + CARD_TOP_GAP - static_cast<float>(scroll);
    if (l->narrow) return {12.0f, top + CARD_STEP * static_cast<float>(i), l->w - 24.0f, CARD_HEIGHT};
    float column_w = (l->w - 104.0f) / 2.0f;
    float x = 40.0f + static_cast<float>(i % 2) * (column_w + CARD_GAP);
    return {x, top + CARD_STEP * static_cast<float>(i / 2), column_w, CARD_HEIGHT};
}

// Fills out with catalogue indexes, so it needs room for ZT_LIBCHOOSER_MAX_CARDS. The position in
// out goes to zt_libchooser_card_rect, the value stored there to zt_catalog_entry; the two must
// not be mixed up.
int zt_libchooser_cards(zt_editor* editor, int* out) {
    const zt_libchooser_state& s = state_of(editor);
    return zt_catalog_search(s.search, chosen_category(s), out, ZT_LIBCHOOSER_MAX_CARDS);
}

}  // extern "C"

namespace {

// The greatest scroll for the matching cards, at least 0.
int zt_libchooser_max_scroll(zt_editor* editor) {
    int cards[ZT_LIBCHOOSER_MAX_CARDS];
    int n = zt_libchooser_cards(editor, cards);
    zt_libchooser_layout l = zt_libchooser_layout_of(editor);
    // An odd card still takes a whole row. Five cards in a wide window 600 high with the list at
    // 132 make 3 rows: 642 - 468 + 16 gives a greatest scroll of 190.
    int rows = l.narrow ? n : (n + 1) / 2;
    float max = static_cast<float>(rows) * CARD_STEP - (l.h - l.list_top) + SCROLL_TAIL;
    return max > 0.0f ? static_cast<int>(max) : 0;
}

}  // namespace

extern "C" {

void zt_libchooser_wrap_description(const char* description, float card_w, bool loaded, zt_text_lines* out) {
    // Only a second line needs shortening: it is centred 132 below the card's top, next to the
    // badge that starts at 136, while a first line lies clear above it.
    const float inner = card_w - 2.0f * CARD_MARGIN;
    zt_textfit_wrap(description, 14.0f, inner, DESCRIPTION_LINES, out);
    if (!loaded || out->count < DESCRIPTION_LINES) return;
    // The last line comes down beside the "carregada" badge.
    const float bw = 16.0f + 18.0f + 6.0f + zt_textfit_width(BADGE, 14.0f) + 16.0f;
    // The line is cut in its own buffer, so the line count stays the same. On a card 448 wide
    // inner is 416; a badge text of 60 makes bw 116 and leaves 416 - 116 - 8 = 292.
    char* last = out->line[DESCRIPTION_LINES - 1];
    zt_textfit_ellipsis(last, 14.0f, inner - bw - CARD_MARGIN / 2.0f, last, ZT_TEXTFIT_LINE_SIZE);
}

// --- opening and loading -----------------------------------------------------------

void zt_libchooser_open(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_libchooser_state& s = state_of(editor);
    // Every opening starts afresh, with an empty focused search, all categories and the list at
    // its top, whatever the last use left behind.
    s.open = 1;
    s.search[0] = '\0';
    s.search_focused = 1;
    s.category = -1;
    s.scroll = 0;
    s.scroll_tween.active = 0;
    // The categories are fetched at each opening, and chip_count and the chip labels rely on this
    // copy until the next one.
    s.category_count = zt_catalog_categories(s.categories, ZT_LIBCHOOSER_MAX_CATEGORIES);
    // A manifest the catalogue skipped is named in the status line.
    if (zt_catalog_status()[0] != '\0') zt_editor_set_status(editor, false, "%s", zt_catalog_status());
    // The prompt and the context menu are shut, so neither stays open along with the chooser.
    editor->prompt_open = 0;
    zt_menu_close_context(editor);
}

bool zt_libchooser_is_open(zt_editor* editor) { return state_of(editor).open != 0; }

// --- overlay handlers -------------------------------------------------------------------

bool zt_libchooser_pointer(zt_editor* editor, float x, float y) {
    zt_libchooser_state& s = state_of(editor);
    if (!s.open) return false;
    // In the header only the back button is taken; false leaves any other press there to the
    // caller. Below the header the result is always true, so a press never falls through to what
    // lies under the chooser.
    if (y < HEADER) {
        if (!inside(zt_ui_overlay_back_rect(), x, y)) return false;
        close_chooser(s);
        return true;
    }
    zt_libchooser_layout l = zt_libchooser_layout_of(editor);
    if (y < l.list_top) {
        // A press in the band either focuses the search field or takes the focus away, also when
        // it lands on a chip or on empty space.
        s.search_focused = inside(search_rect(l), x, y) ? 1 : 0;
        if (s.search_focused) return true;
        zt_rect chips[ZT_LIBCHOOSER_MAX_CHIPS];
        zt_libchooser_layout_chips(editor, chips);
        for (int chip = 0; chip < chip_count(s); chip++) {
            if (inside(chips[chip], x, y)) {
                // Another category means other matches, so the list returns to its top; the tween
                // is stopped too, or it would go on moving the old scroll.
                s.scroll = 0;
                s.scroll_tween.active = 0;
                s.category = chip - 1;
                break;
            }
        }
        return true;
    }
    s.search_focused = 0;
    if (x < l.margin || x >= l.w - l.margin) return true;
    // Runs the same search as the drawing, so that position i means the same card in both.
    int cards[ZT_LIBCHOOSER_MAX_CARDS];
    int n = zt_libchooser_cards(editor, cards);
    for (int i = 0; i < n; i++) {
        zt_rect r = zt_libchooser_card_rect(&l, i, s.scroll);
        // Skips the cards the drawing treats as hidden. A press in a gap between cards matches
        // none and ends at the return below, with the chooser still open.
        if (r.y + r.h <= l.list_top || r.y >= l.h || !inside(r, x, y)) continue;
        const zt_catalog_record* entry = zt_catalog_entry(cards[i]);
        if (entry != nullptr && zt_catalog_is_loaded(cards[i])) {
            // Loading it again would show its category and every block twice.
            zt_editor_set_status(editor, true, "%s já está carregada", entry->name);
        } else if (entry != nullptr && entry->shared_path[0] != '\0') {
            // The path decides whether loading is possible: an entry with an empty shared_path
            // only gets the status message below.
            zt_library_load_path(editor, entry->shared_path, entry->name);
        } else {
            zt_editor_set_status(editor, false, "%s: caminho do .so indisponivel",
                                 entry != nullptr ? entry->name : "?");
        }
        // Reached by all three branches: the chooser closes whether the library was sent to the
        // loader, was loaded already or has no path.
        close_chooser(s);
        return true;
    }
    return true;
}

bool zt_libchooser_key(zt_editor* editor, int key, bool ctrl) {
    zt_libchooser_state& s = state_of(editor);
    if (!s.open) return false;
    // Tested before the search focus, so the closing key works wherever the focus is.
    if (zt_key_action_at(zt_key_where::library_chooser, key, ctrl) == zt_key_action::close) {
        close_chooser(s);
        return true;
    }
    if (!s.search_focused) return false;
    // The text field is bound to this buffer before the edit, as in zt_libchooser_text; keep that
    // order.
    zt_textfield_bind(editor, s.search);
    bool handled = zt_textfield_key(editor, s.search, ZT_LIBCHOOSER_SEARCH_SIZE, key, false);
    // An edit may change the matches, so the scroll is checked against the new list. Keys the
    // field did not handle leave a running scroll alone.
    if (handled) keep_scroll_in_range(editor);
    return handled;
}

bool zt_libchooser_text(zt_editor* editor, const char* text) {
    zt_libchooser_state& s = state_of(editor);
    if (!s.open || !s.search_focused || text == nullptr) return false;
    zt_textfield_bind(editor, s.search);
    // The insertion's result is not looked at: with the search focused the text counts as handled
    // even if nothing was added.
    zt_textfield_insert(editor, s.search, ZT_LIBCHOOSER_SEARCH_SIZE, text, false);
    keep_scroll_in_range(editor);
    return true;
}

void zt_libchooser_wheel(zt_editor* editor, float steps) {
    zt_libchooser_state& s = state_of(editor);
    if (!s.open) return;
    // The scroll is a whole number, so the step is cut to whole pixels towards zero: half a step
    // gives 24, and 0.01 of a step gives 0. The limit is worked out each time because it follows
    // the matches and the window size.
    zt_canvas_wheel_scroll(editor, &s.scroll_tween, &s.scroll, std::trunc(steps * WHEEL_STEP),
                           static_cast<float>(zt_libchooser_max_scroll(editor)));
}

// While closed it reports 0, meaning no movement; otherwise the result of zt_canvas_jump_scroll is
// handed on, with the limit taken from the current matches.
float zt_libchooser_scroll_by(zt_editor* editor, float change) {
    zt_libchooser_state& s = state_of(editor);
    if (!s.open) return 0.0f;
    return zt_canvas_jump_scroll(&s.scroll_tween, &s.scroll, change,
                                 static_cast<float>(zt_libchooser_max_scroll(editor)));
}

// --- drawing ---------------------------------------------------------------------------

void zt_libchooser_draw(zt_editor* editor, zt_draw_list* list) {
    zt_libchooser_state& s = state_of(editor);
    const zt_widgets_table* ui = zt_widgets();
    if (!s.open || list == nullptr || !zt_widgets_draw_panels(ui)) return;
    // Advanced before any card is placed, so the drawn cards and their accessibility rectangles
    // share one scroll position within the frame.
    zt_canvas_advance_scroll(editor, &s.scroll_tween, &s.scroll);
    const zt_libchooser_layout l = zt_libchooser_layout_of(editor);
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widget_color& text = theme.text;
    const zt_widget_color& grey = theme.text_muted;
    const zt_widget_color& blue = theme.accent;
    const zt_widget_color& pale = theme.background;
    const zt_widget_color& white = theme.surface;
    const zt_widget_color& line = theme.line;
    // The text colour at the theme's hover alpha, laid over a chip that is already painted.
    const zt_widget_color hover = {text.r, text.g, text.b, theme.hover_alpha};
    auto rect = [&](const zt_rect& r, zt_widget_color c) { ui->fill_rect(list, r.x, r.y, r.w, r.h, c.r, c.g, c.b, c.a); };
    auto round = [&](const zt_rect& r, float radius, zt_widget_color c) {
        ui->round_rect(list, r.x, r.y, r.w, r.h, radius, c.r, c.g, c.b, c.a);
    };
    // Text placed by its vertical centre line; style 1 is the medium weight.
    auto label = [&](float x, float centre, const char* str, float size, zt_widget_color c, int style = 0) {
        if (style != 0 && ui->text_styled != nullptr) ui->text_styled(list, x, centre, str, c.r, c.g, c.b, c.a, size, style);
        else ui->text(list, x, centre, str, c.r, c.g, c.b, c.a, size);
    };
    auto icon = [&](float cx, float cy, int code, float size, zt_widget_color c, int style = 0) {
        ui->icon(list, cx, cy, code, size, c.r, c.g, c.b, c.a, style);
    };
    auto ripple = [&](const zt_rect& r, float radius) {
        if (ui->ripple_draw != nullptr) ui->ripple_draw(list, r.x, r.y, r.w, r.h, radius, text.r, text.g, text.b, 1.0f);
    };
    const float px = editor->pointer_x;
    const float py = editor->pointer_y;
    zt_a11y_tree* tree = zt_editor_a11y(editor);

    // 1. Background, header, the dialog node.
    if (tree != nullptr) zt_a11y_open_node(tree, ZT_ROLE_DIALOG, TITLE, 0.0f, 0.0f, l.w, l.h);
    rect({0.0f, 0.0f, l.w, l.h}, pale);
    zt_ui_draw_overlay_header(editor, list, TITLE);
    add_node(tree, ZT_ROLE_BUTTON, "Voltar", zt_ui_overlay_back_rect());

    // 2. Header band.
    rect({0.0f, HEADER, l.w, l.band_bottom - HEADER}, white);
    rect({0.0f, l.band_bottom - 1.0f, l.w, 1.0f}, line);

    // 3. Search field.
    const zt_rect field = search_rect(l);
    const float field_centre = field.y + field.h / 2.0f;
    if (s.search_focused) {
        // The focus ring is two filled shapes, the accent 1 px outside the field and the
        // background 1 px inside it, which leaves a ring 2 px wide. The radii 23, 21 and 22 are
        // half of each shape's height, so the ends stay fully round.
        round({field.x - 1.0f, field.y - 1.0f, field.w + 2.0f, field.h + 2.0f}, 23.0f, blue);
        round({field.x + 1.0f, field.y + 1.0f, field.w - 2.0f, field.h - 2.0f}, 21.0f, pale);
    } else {
        round(field, 22.0f, pale);
    }
    icon(field.x + 28.0f, field_centre, 0xEF7A, 24.0f, grey);
    // Keeps a long search text right of the icon and 16 short of the field's right end.
    zt_draw_set_clip(list, field.x + 44.0f, field.y, field.w - 60.0f, field.h);
    if (s.search[0] == '\0') label(field.x + 52.0f, field_centre, "Buscar", 16.0f, grey);
    else label(field.x + 52.0f, field_centre, s.search, 16.0f, text);
    if (s.search_focused) {
        // Uses the same x, centre and font size as the text drawn above; change them together, or
        // the selection no longer lines up with the letters.
        zt_textfield_draw_selection(editor, list, s.search, ZT_LIBCHOOSER_SEARCH_SIZE, false, field.x + 52.0f,
                                    field_centre, 22.0f, 16.0f, blue);
    }
    zt_draw_reset_clip(list);
    add_node(tree, ZT_ROLE_TEXT_FIELD, "Buscar", field, s.search_focused ? ZT_A11Y_FOCUSED : 0, s.search);

    // 4. Chips.
    zt_rect chips[ZT_LIBCHOOSER_MAX_CHIPS];
    // The same function places the chips for a press, so each is hit where it is drawn.
    zt_libchooser_layout_chips(editor, chips);
    for (int chip = 0; chip < chip_count(s); chip++) {
        const zt_rect& r = chips[chip];
        const char* name = chip_label(s, chip);
        const float centre = r.y + r.h / 2.0f;
        bool chosen = chip == s.category + 1;
        if (chosen) {
            round(r, 8.0f, theme.selected_row);
            // An icon of 18 centred at 17 spans 8 to 26, which leaves 8 before the label at 34.
            icon(r.x + 17.0f, centre, 0xE668, 18.0f, blue);
            label(r.x + 34.0f, centre, name, CHIP_FONT, text, ZT_DRAW_STYLE_MEDIUM);
        } else {
            // The outline is a full shape in the line colour with a white one laid 1 px inside it.
            round(r, 8.0f, line);
            round({r.x + 1.0f, r.y + 1.0f, r.w - 2.0f, r.h - 2.0f}, 7.0f, white);
            label(r.x + 12.0f, centre, name, CHIP_FONT, text, ZT_DRAW_STYLE_MEDIUM);
        }
        if (inside(r, px, py)) {
            round(r, 8.0f, hover);
            ripple(r, 8.0f);
        }
        add_node(tree, ZT_ROLE_OPTION, name, r, chosen ? ZT_A11Y_SELECTED : 0);
    }

    // 5. The list of cards.
    const zt_rect area = {0.0f, l.band_bottom, l.w, l.h - l.band_bottom};
    // Opened inside the dialog node, so the card nodes added below become the list's children
    // until it is closed at the end.
    if (tree != nullptr) zt_a11y_open_node(tree, ZT_ROLE_LIST, "Libraries", area.x, area.y, area.w, area.h);
    int cards[ZT_LIBCHOOSER_MAX_CARDS];
    const int n = zt_libchooser_cards(editor, cards);
    // An empty result shows a line of text in place of the cards; the loop below then runs zero
    // times.
    if (n == 0) {
        const char* none = "Nenhuma library encontrada.";
        const float x = l.margin;
        const float centre = l.list_top + CARD_TOP_GAP + 10.0f;
        label(x, centre, none, 13.0f, grey);
        add_node(tree, ZT_ROLE_TEXT, none, {x, centre - 10.0f, ui->text_width(none, 13.0f), 20.0f});
    }
    // Without the clip, a card scrolled upwards would paint over the header band, which is already
    // drawn.
    zt_draw_set_clip(list, area.x, area.y, area.w, area.h);
    for (int i = 0; i < n; i++) {
        const zt_rect r = zt_libchooser_card_rect(&l, i, s.scroll);
        const zt_catalog_record* entry = zt_catalog_entry(cards[i]);
        // A missing entry leaves its place blank: later cards keep their own i, which the pointer
        // handler also uses.
        if (entry == nullptr) continue;
        const bool loaded = zt_catalog_is_loaded(cards[i]);
        // A card scrolled out of the list is not drawn but still listed, so
        // that an agent finds it and the list scrolls to it before the press.
        const bool hidden = r.y + r.h <= l.list_top || r.y >= l.h;
        int node = add_node(tree, ZT_ROLE_ITEM, entry->name, r, hidden ? ZT_A11Y_OUT_OF_VIEW : 0,
                            loaded ? "carregada" : nullptr);
        if (tree != nullptr && node >= 0) zt_a11y_set_description(tree, node, entry->description);
        if (hidden) continue;
        // Colour bytes from 0 to 255 become the 0 to 1 the drawing takes; 128 gives about 0.5.
        const zt_widget_color band = {entry->color[0] / 255.0f, entry->color[1] / 255.0f, entry->color[2] / 255.0f,
                                      entry->color[3] / 255.0f};
        if (ui->shadow != nullptr) ui->shadow(list, r.x, r.y, r.w, r.h, 12.0f, 1.0f);
        round(r, 12.0f, white);
        round({r.x, r.y, r.w, 56.0f}, 12.0f, band);
        rect({r.x, r.y + 28.0f, r.w, 28.0f}, band);  // the band's lower corners are square
        // Every text stays between the card's margins: the description wraps
        // into two lines, the others are cut with "…"; beside the badge the
        // second description line and the path leave it room.
        const char* badge = BADGE;
        // The same sum as in zt_libchooser_wrap_description: padding 16, icon 18, gap 6, the
        // label, padding 16. Change both together, or the description's second line no longer
        // stops short of the badge.
        const float bw = 16.0f + 18.0f + 6.0f + ui->text_width(badge, 14.0f) + 16.0f;
        const float inner = r.w - 2.0f * CARD_MARGIN;
        const float beside_badge = loaded ? inner - bw - CARD_MARGIN / 2.0f : inner;
        char fitted[ZT_TEXTFIT_LINE_SIZE];
        icon(r.x + 28.0f, r.y + 28.0f, 0xE87B, 24.0f, theme.on_accent);
        // The fitting measures regular text but the label is drawn in medium weight, so the room
        // is divided by the spread first. On a card 448 wide, 376 / 1.04 allows about 361.
        zt_textfit_ellipsis(entry->category, 16.0f, (r.w - 56.0f - CARD_MARGIN) / MEDIUM_SPREAD, fitted, sizeof fitted);
        label(r.x + 56.0f, r.y + 28.0f, fitted, 16.0f, theme.on_accent, ZT_DRAW_STYLE_MEDIUM);
        zt_textfit_ellipsis(entry->name, 22.0f, inner, fitted, sizeof fitted);
        label(r.x + CARD_MARGIN, r.y + 84.0f, fitted, 22.0f, text);
        zt_text_lines lines;
        zt_libchooser_wrap_description(entry->description, r.w, loaded, &lines);
        for (int k = 0; k < lines.count; k++) {
            label(r.x + CARD_MARGIN, r.y + 114.0f + DESCRIPTION_STEP * static_cast<float>(k), lines.line[k], 14.0f,
                  grey);
        }
        zt_textfit_ellipsis(entry->shared_path, 12.0f, beside_badge, fitted, sizeof fitted);
        label(r.x + CARD_MARGIN, r.y + r.h - 22.0f, fitted, 12.0f, grey);
        if (loaded) {
            const zt_widget_color& green = theme.installed;
            // The badge keeps 16 from the card's right side and ends 22 above its bottom. Its
            // label starts 40 in, which is the padding, icon and gap counted in bw.
            zt_rect pill = {r.x + r.w - 16.0f - bw, r.y + r.h - 38.0f - 16.0f, bw, 32.0f};
            round(pill, 8.0f, theme.installed_fill);
            icon(pill.x + 16.0f + 9.0f, pill.y + 16.0f, 0xF0BE, 18.0f, green, 1);  // filled
            label(pill.x + 16.0f + 24.0f, pill.y + 16.0f, badge, 14.0f, green, ZT_DRAW_STYLE_MEDIUM);
        }
        // Drawn last, so that it lies over the card's band, texts and badge.
        ripple(r, 12.0f);
    }
    zt_draw_reset_clip(list);
    // The same null test as at the two openings, so each opened node is closed, the inner one
    // first.
    if (tree != nullptr) {
        zt_a11y_close_node(tree);  // the list
        zt_a11y_close_node(tree);  // the dialog
    }
}

}  // extern "C"
