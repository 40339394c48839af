// The scripts panel's tab strip: its layout (shared by the drawing, the press,
// the tab drag, tearing a tab off and the new-tab menu), its drawing with the
// card of a tab being dragged, and its press.
//
// Each tab is as wide as its mark, its whole name and its close button need,
// from 84 px (106 with an icon or a colour mark: room for a few characters of
// the name) up to 260. When the strip has less room than that, the longest
// names give way first, down to a room for a name they share, so that short
// names stay whole and only the long ones are cut. When the tabs do not fit even at their least
// widths, the strip draws the run of tabs with whole names that holds the
// current one, followed by two buttons that step to the tab before or after
// that run, and the "+": the current tab and the "+" stay in view however
// narrow the panel gets.
#include "zt_tabstrip.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "zt_a11y.h"
#include "zt_canvas.h"
#include "zt_draw_list.h"
#include "zt_pointer_state.h"
#include "zt_editor_internal.h"
#include "zt_panel.h"
#include "zt_menu.h"
#include "zt_tab_close_dialog.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

constexpr float TAB_CLOSE_W = 28.0f;  // the close button at a tab's right end
constexpr float LEFT_MARGIN = 8.0f;
constexpr float PRESSED = 0.16f;
constexpr float TEXT_STRETCH = 1.04f;
constexpr float FAINT = 0.35f;  // a stepping button with nothing that way
constexpr float WIDEST_TAB = 260.0f;  // a longer name is cut even where the strip has room
constexpr float NAME_LEFT = 12.0f;        // a tab's name starts this far in without a mark
constexpr float MARKED_NAME_LEFT = 34.0f;  // and this far in after its icon or colour mark
constexpr float NAME_RIGHT = 30.0f;       // the close button and a gap after the name
constexpr float NAME_ROOM_MIN = 42.0f;    // the least room for a name: a few characters and "…"
constexpr float NAME_SIZE = 14.0f;
constexpr char ELLIPSIS[] = "\xE2\x80\xA6";  // "…"
constexpr float TIP_SIZE = 13.0f;
constexpr float LIMIT_SIZE = 12.0f;  // the words of the tab limit, where the "+" was
constexpr float LIMIT_PAD = 8.0f;
constexpr const char* LIMIT_TEXT = "Limite de 8 abas";
constexpr const char* LIMIT_SHORT = "8/8";  // in the "+"'s own room when the strip has no more
constexpr float LIMIT_SHORT_PAD = 3.0f;
constexpr float TIP_H = 26.0f;
constexpr float TIP_PAD = 10.0f;
constexpr float TIP_GAP = 2.0f;  // between the strip's bottom and the tip

const zt_widgets_table& ui() { return *zt_widgets(); }

bool pointer_in(const zt_editor* editor, float x, float y, float w, float h) {
    const float px = editor->pointer_x;
    const float py = editor->pointer_y;
    return px >= x && px < x + w && py >= y && py < y + h;
}

void icon(zt_draw_list* list, float cx, float cy, int code, float size, zt_widget_color c, float alpha, bool filled) {
    ui().icon(list, cx, cy, code, size, c.r, c.g, c.b, alpha, filled ? 1 : 0);
}

void ripple(zt_draw_list* list, float x, float y, float w, float h, float r, zt_widget_color c) {
    if (ui().ripple_draw != nullptr) ui().ripple_draw(list, x, y, w, h, r, c.r, c.g, c.b, 1);
}

int add_button(zt_a11y_tree* tree, const char* name, float x, float y, float w, float h) {
    int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, name, x, y, w, h);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    return node;
}

float free_width(const zt_editor* editor, const zt_rect& scripts) {
    return editor->one_column ? scripts.w - 8 : scripts.w - 74;
}

// Byte offsets of the starts of a text's characters, and their count.
int char_starts(const char* text, size_t length, int* starts, int room) {
    int n = 0;
    for (size_t i = 0; i < length && n < room; i++) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts[n++] = static_cast<int>(i);
    }
    return n;
}

// The first `head` and last `tail` characters of a text joined by "…".
void join_cut(const char* text, size_t length, const int* starts, int count, int head, int tail, char* out,
              size_t capacity) {
    const size_t head_bytes = head >= count ? length : static_cast<size_t>(starts[head]);
    const size_t tail_from = tail <= 0 ? length : static_cast<size_t>(starts[count - tail]);
    zt_utf8_format(out, capacity, "%.*s%s%.*s", static_cast<int>(head_bytes), text, ELLIPSIS,
                  static_cast<int>(length - tail_from), text + tail_from);
}

// Whether a name cut to its first `head` and last `tail` characters differs
// from every other name cut alike: no other name (one spelt the same apart)
// starts with the same `head` characters and ends with the same `tail` ones.
bool keeps_apart(const char* name, size_t length, const int* starts, int count, int head, int tail,
                 const char* const* others, int other_count) {
    const std::string_view own(name, length);
    const size_t head_bytes = head >= count ? length : static_cast<size_t>(starts[head]);
    const size_t tail_from = tail <= 0 ? length : static_cast<size_t>(starts[count - tail]);
    const std::string_view own_head = own.substr(0, head_bytes);
    const std::string_view own_tail = own.substr(tail_from);
    for (int k = 0; k < other_count; k++) {
        if (others == nullptr || others[k] == nullptr) continue;
        const std::string_view other(others[k], strnlen(others[k], ZT_NAME_SIZE));
        if (other == own) continue;
        int other_starts[ZT_NAME_SIZE];
        const int other_count_chars = char_starts(other.data(), other.size(), other_starts, ZT_NAME_SIZE);
        if (other_count_chars < head + tail) continue;
        const size_t other_head = head >= other_count_chars ? other.size() : static_cast<size_t>(other_starts[head]);
        const size_t other_tail =
            tail <= 0 ? other.size() : static_cast<size_t>(other_starts[other_count_chars - tail]);
        if (other.substr(0, other_head) == own_head && other.substr(other_tail) == own_tail) return false;
    }
    return true;
}

// Whether characters [from, from + kept) of a name appear nowhere in every
// other name (one spelt the same apart): a piece shown between two "…" says
// nothing of where it lies.
bool middle_apart(const char* name, size_t length, const int* starts, int from, int kept,
                  const char* const* others, int other_count) {
    const std::string_view own(name, length);
    const size_t begin = static_cast<size_t>(starts[from]);
    const size_t end = static_cast<size_t>(starts[from + kept]);
    const std::string_view piece = own.substr(begin, end - begin);
    for (int k = 0; k < other_count; k++) {
        if (others == nullptr || others[k] == nullptr) continue;
        const std::string_view other(others[k], strnlen(others[k], ZT_NAME_SIZE));
        if (other != own && other.find(piece) != std::string_view::npos) return false;
    }
    return true;
}

// The character where a name departs from the other name most like it at the
// start: what tells "arvore_v2.sb" from "arvore.sb" begins there.
int first_difference(const char* name, size_t length, const int* starts, int count, const char* const* others,
                     int other_count) {
    size_t common = 0;
    const std::string_view own(name, length);
    for (int k = 0; k < other_count; k++) {
        if (others == nullptr || others[k] == nullptr) continue;
        const std::string_view other(others[k], strnlen(others[k], ZT_NAME_SIZE));
        if (other == own) continue;
        size_t same = 0;
        while (same < own.size() && same < other.size() && own[same] == other[same]) same++;
        common = std::max(common, same);
    }
    int character = 0;
    while (character + 1 < count && static_cast<size_t>(starts[character + 1]) <= common) character++;
    return character;
}

// A letter or digit of a name: any character outside ASCII counts as a letter.
bool word_byte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) != 0;
}

// The characters [from, to) of the word that holds character `at` of a name;
// the character alone when it is no letter or digit ("." of "arvore.sb").
void differing_word(const char* name, const int* starts, int count, int at, int* from, int* to) {
    *from = at;
    *to = std::min(at + 1, count);
    if (at < 0 || at >= count || !word_byte(name[starts[at]])) return;
    while (*from > 0 && word_byte(name[starts[*from - 1]])) (*from)--;
    while (*to < count && word_byte(name[starts[*to]])) (*to)++;
}

float name_width(const char* text, float size) { return ui().text_width(text, size); }

// The full name of a cut tab in a dark tip under its tab, kept inside the
// scripts panel: shown while the pointer rests on the tab.
void draw_name_tip(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree, const char* name, float tx, float y) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_rect& r = editor->panel_rects[ZT_PANEL_SCRIPTS];
    const float w = ui().text_width(name, TIP_SIZE) * TEXT_STRETCH + 2 * TIP_PAD;
    float x = std::min(tx, r.x + r.w - w - 4);
    x = std::max(x, r.x + 4);
    const float top = y + ZT_PANEL_HEADER + TIP_GAP;
    const zt_widget_color& tip = theme.name_tip;
    const zt_widget_color& tip_text = theme.name_tip_text;
    ui().round_rect(list, x, top, w, TIP_H, 6, tip.r, tip.g, tip.b, 1);
    ui().text(list, x + TIP_PAD, top + TIP_H / 2, name, tip_text.r, tip_text.g, tip_text.b, tip_text.a, TIP_SIZE);
    zt_a11y_add_node(tree, ZT_ROLE_TOOLTIP, name, x, top, w, TIP_H);
}

// Whether a tab carries a mark before its name: a definition tab's colour or
// its kind's icon.
bool has_mark(const zt_tab& tab) { return tab.definition || zt_tab_kind_of(&tab)->icon != nullptr; }

// What a tab takes besides its name: the mark (or the margin) before it, the
// close button and the gap after it.
float name_overhead(const zt_tab& tab) { return (has_mark(tab) ? MARKED_NAME_LEFT : NAME_LEFT) + NAME_RIGHT; }

// The least width of a tab: its mark, the least room for a name and the close button.
float least_width(const zt_tab& tab) { return name_overhead(tab) + NAME_ROOM_MIN; }

// The width that shows a tab's name whole, with its mark and close button,
// within its least width and WIDEST_TAB.
float wanted_width(const zt_tab& tab) {
    const float whole = std::ceil(name_overhead(tab) + ui().text_width(tab.name, NAME_SIZE) * TEXT_STRETCH + 1);
    return std::clamp(whole, least_width(tab), std::max(WIDEST_TAB, least_width(tab)));
}

// Widths for `n` tabs in `room` (at least the sum of their least widths):
// each its wanted width when they all fit; else the longest names give way
// first: every name's room is held to the largest whole width that lets the
// tabs fit, so a short name stays whole while a longer one is cut, and no
// tab goes below its least width; the pixels that leaves over make whole
// the names that fall shortest of it.
void share_room(const zt_editor* editor, const int* tabs, int n, float room, float* out) {
    float wanted[ZT_MAX_TABS];
    float least[ZT_MAX_TABS];
    float overhead[ZT_MAX_TABS];
    float sum = 0;
    float widest = 0;
    for (int k = 0; k < n; k++) {
        const zt_tab& tab = editor->tabs[tabs[k]];
        wanted[k] = wanted_width(tab);
        least[k] = least_width(tab);
        overhead[k] = name_overhead(tab);
        sum += wanted[k];
        widest = std::max(widest, wanted[k]);
    }
    auto width = [&](int k, float cap) { return std::max(least[k], std::min(wanted[k], overhead[k] + cap)); };
    float cap = widest;
    if (sum > room) {
        // The largest whole cap whose widths fit: the total grows with the cap.
        int low = 0;
        int high = static_cast<int>(widest);
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            float total = 0;
            for (int k = 0; k < n; k++) total += width(k, static_cast<float>(mid));
            if (total <= room) low = mid;
            else high = mid - 1;
        }
        cap = static_cast<float>(low);
    }
    float total = 0;
    for (int k = 0; k < n; k++) {
        out[k] = width(k, cap);
        total += out[k];
    }
    // What the whole cap leaves over goes to the names nearest to whole,
    // the smallest shortfall first, each only when it makes the name whole.
    for (float left = room - total; left >= 1;) {
        int nearest = -1;
        for (int k = 0; k < n; k++) {
            const float short_by = wanted[k] - out[k];
            if (short_by > 0 && short_by <= left && (nearest < 0 || short_by < wanted[nearest] - out[nearest])) {
                nearest = k;
            }
        }
        if (nearest < 0) break;
        left -= wanted[nearest] - out[nearest];
        out[nearest] = wanted[nearest];
    }
}

float words_pad(const char* words) { return words == LIMIT_SHORT ? LIMIT_SHORT_PAD : LIMIT_PAD; }

float words_width(const char* words) {
    return ui().text_width(words, LIMIT_SIZE) * TEXT_STRETCH + 2 * words_pad(words);
}

// The words that say no more tabs can be added, the long ones when they fit
// `room`; 0 width without room for either.
const char* limit_words(float room, float* width) {
    for (const char* words : {LIMIT_TEXT, LIMIT_SHORT}) {
        const float w = words_width(words);
        if (w <= room) {
            *width = w;
            return words;
        }
    }
    *width = 0;
    return nullptr;
}

// One tab at tx: its mark, name (cut in the middle when it does not fit),
// underline, node and close button; hover, and the full name's tip, show only
// while no tab is dragged. True when the pointer rests on a cut name.
bool draw_tab(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree, const zt_tabstrip_geometry& g, int index,
              float tx, float y, float tw, bool hover_allowed) {
    const zt_theme& theme = zt_theme_of(editor);
    zt_tab& tab = editor->tabs[index];
    const bool current = index == editor->current_tab;
    if (hover_allowed) {
        if (pointer_in(editor, tx, y, tw - 4, ZT_PANEL_HEADER - 1))
            zt_widgets_fill_color(list, tx, y, tw - 4, ZT_PANEL_HEADER - 1, theme.text, theme.hover_alpha);
        ripple(list, tx, y, tw - 4, ZT_PANEL_HEADER - 1, 0, theme.text);
    }
    const bool hovered = hover_allowed && pointer_in(editor, tx, y, tw - 4, ZT_PANEL_HEADER - 1);
    const zt_widget_color color = current ? theme.accent : theme.text_muted;
    float text_x = tx + NAME_LEFT;
    const zt_tab_kind* kind = zt_tab_kind_of(&tab);
    if (tab.definition) {
        float mark[4];
        zt_canvas_group_color(editor, tab.color_index, mark);  // the eight colours of user blocks
        ui().circle(list, tx + 20, y + 20, 6, mark[0], mark[1], mark[2], 1);
        text_x = tx + MARKED_NAME_LEFT;
    } else if (kind->icon != nullptr) {
        kind->icon(editor, list, tx, y + 20);
        text_x = tx + MARKED_NAME_LEFT;
    }
    const float text_w = tx + tw - NAME_RIGHT - text_x;
    char shown[ZT_TABSTRIP_SHOWN_NAME_SIZE];
    bool cut = false;
    if (text_w > 0) {
        // Every tab of the strip, drawn or not, is one to keep apart from.
        const char* names[ZT_MAX_TABS];
        int name_count = 0;
        for (int k = 0; k < g.count && k < ZT_MAX_TABS; k++) {
            if (g.tabs[k] >= 0 && g.tabs[k] < editor->tab_count) names[name_count++] = editor->tabs[g.tabs[k]].name;
        }
        cut = zt_tabstrip_cut_name(tab.name, names, name_count, text_w, name_width, shown, sizeof shown);
        zt_draw_set_clip(list, text_x, y, text_w, ZT_PANEL_HEADER);
        ui().text_styled(list, text_x, y + 20, shown, color.r, color.g, color.b, 1, NAME_SIZE, 1);
        zt_draw_reset_clip(list);
    } else {
        cut = tab.name[0] != '\0';
        std::snprintf(shown, sizeof shown, "%s", tab.name);
    }
    if (current) {
        float u = ui().text_width(shown, NAME_SIZE) * TEXT_STRETCH + text_x - tx - 12;
        u = std::min(u, tw - 20);
        u = std::max(u, 24.0f);
        ui().round_rect(list, tx + 12, y + 37, u, 6, 3, theme.accent.r, theme.accent.g, theme.accent.b, 1);
    }
    const int node = zt_a11y_open_node(tree, ZT_ROLE_TAB, tab.name, tx, y + 6, tw - 4, 34);
    zt_a11y_set_action_point(tree, node, tx + 14, y + 20);
    if (current) zt_a11y_set_states(tree, node, ZT_A11Y_SELECTED);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE | ZT_A11Y_MENU | ZT_A11Y_DRAG | ZT_A11Y_DROP);
    zt_a11y_set_description(tree, node, kind->name);
    if (editor->tab_count > 1 && editor->processing_window < 0) {
        const float bx = tx + tw - TAB_CLOSE_W;
        if (hover_allowed && pointer_in(editor, bx, y + 6, 24, 34))
            zt_widgets_circle_color(list, tx + tw - 18, y + 20, 12, theme.text, theme.hover_alpha);
        icon(list, tx + tw - 18, y + 20, 0xE5CD, 18, theme.text_muted, 1, false);
        add_button(tree, "Fechar aba", bx, y + 6, 24, 34);
    }
    zt_a11y_close_node(tree);
    return hovered && cut;
}

// A stepping button: a chevron, faint with nothing that way (then it takes no press).
void draw_step(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree, const char* name, int code, float bx,
               float y, bool active) {
    const zt_theme& theme = zt_theme_of(editor);
    if (active && pointer_in(editor, bx, y, ZT_TABSTRIP_STEP_W, ZT_PANEL_HEADER)) {
        zt_widgets_circle_color(list, bx + ZT_TABSTRIP_STEP_W / 2, y + 20, 12, theme.text, theme.hover_alpha);
    }
    if (active) ripple(list, bx, y + 8, ZT_TABSTRIP_STEP_W, 24, 12, theme.text);
    icon(list, bx + ZT_TABSTRIP_STEP_W / 2, y + 20, code, 20, theme.text_muted, active ? 1.0f : FAINT, false);
    const int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, name, bx, y, ZT_TABSTRIP_STEP_W, ZT_PANEL_HEADER);
    if (active) zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    else zt_a11y_set_states(tree, node, ZT_A11Y_DISABLED);
}

bool inside(float px, float py, float x, float y, float w, float h) {
    return x <= px && px < x + w && y <= py && py < y + h;
}

}  // namespace

extern "C" {

void zt_tabstrip_layout(zt_editor* editor, zt_tabstrip_geometry* out) {
    if (out == nullptr) return;
    *out = zt_tabstrip_geometry{};
    if (editor == nullptr) return;
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    const bool main_window = editor->processing_window < 0;
    out->x = s.x;
    out->y = s.y;
    out->free_w = free_width(editor, s);
    out->count = zt_tab_list_visible(editor, out->tabs);
    const int n = out->count;
    float least[ZT_MAX_TABS];
    float wanted[ZT_MAX_TABS];
    float least_total = 0;
    float wanted_total = 0;
    for (int k = 0; k < n; k++) {
        const zt_tab& tab = editor->tabs[out->tabs[k]];
        least[k] = least_width(tab);
        wanted[k] = wanted_width(tab);
        least_total += least[k];
        wanted_total += wanted[k];
    }
    // At the tab limit the main window's strip says so where the "+" was: the
    // long words when every name stays whole beside them, else the short ones
    // in the "+"'s room.
    float end_w = ZT_TABSTRIP_PLUS_W;
    const bool at_limit = main_window && editor->tab_count >= ZT_MAX_TABS;
    if (at_limit && n > 0) {
        const float long_w = words_width(LIMIT_TEXT);
        end_w = std::max(end_w, out->free_w - 12 - long_w >= wanted_total ? long_w : words_width(LIMIT_SHORT));
    }
    // Room for tabs between the left margin and the "+", 4 px kept before it.
    const float room = out->free_w - 12 - end_w;
    out->first = 0;
    out->shown = n;
    if (n > 0 && least_total > room) {
        // Not every tab fits even at its least width: the strip shows a run of
        // whole names that holds the current tab, as long as the room beside
        // the stepping buttons takes; it starts where it started before,
        // unless the current tab lies outside it. The buttons reach the rest.
        out->overflow = 1;
        const float left = room - 2 * ZT_TABSTRIP_STEP_W;
        auto run_width = [&](int from, int to) {  // places [from, to)
            float sum = 0;
            for (int k = from; k < to; k++) sum += wanted[k];
            return sum;
        };
        int current = -1;
        for (int k = 0; k < n; k++) {
            if (out->tabs[k] == editor->current_tab) current = k;
        }
        int first = std::clamp(main_window ? zt_pointer(editor)->tab_first : 0, 0, n - 1);
        if (current >= 0 && current < first) first = current;
        int end = first;
        while (end < n && run_width(first, end + 1) <= left) end++;
        if (current >= end) {
            // The current tab ends the run.
            first = current;
            end = current + 1;
            while (first > 0 && run_width(first - 1, end) <= left) first--;
            while (end < n && run_width(first, end + 1) <= left) end++;
        } else if (end == n) {
            while (first > 0 && run_width(first - 1, end) <= left) first--;
        }
        if (end == first || run_width(first, end) > left) {
            // Not even the current tab's whole name: that tab alone, as wide
            // as the room lets it be, its name cut.
            first = current >= 0 ? current : first;
            out->first = first;
            out->shown = 1;
            out->place_w[0] = std::max(std::min(left, wanted[first]), ZT_TABSTRIP_SQUEEZED_W);
        } else {
            out->first = first;
            out->shown = end - first;
            share_room(editor, out->tabs + first, out->shown, left, out->place_w);
        }
    } else if (n > 0) {
        // Every tab fits at its least width: as wide as its name needs, the
        // longest names giving way first when the strip is full.
        share_room(editor, out->tabs, n, room, out->place_w);
    }
    if (main_window) zt_pointer(editor)->tab_first = out->first;
    out->tab_x = s.x + LEFT_MARGIN;
    float end = out->tab_x;
    for (int j = 0; j < out->shown; j++) {
        out->place_x[j] = end;
        end += out->place_w[j];
    }
    out->previous_x = end;
    out->next_x = end + ZT_TABSTRIP_STEP_W;
    out->plus_x = out->overflow ? end + 2 * ZT_TABSTRIP_STEP_W : end;
    out->plus_shown = main_window && editor->tab_count < ZT_MAX_TABS &&
                      out->plus_x + ZT_TABSTRIP_PLUS_W <= s.x + out->free_w;
    out->limit_shown = at_limit && limit_words(s.x + out->free_w - out->plus_x, &out->limit_w) != nullptr;
}

int zt_tabstrip_place_at(const zt_tabstrip_geometry* g, float x) {
    if (g == nullptr) return -1;
    for (int j = 0; j < g->shown; j++) {
        if (x >= g->place_x[j] && x < g->place_x[j] + g->place_w[j] - 4) return j;
    }
    return -1;
}

int zt_tabstrip_drag_place(const zt_tabstrip_geometry* g, int from, float card_x) {
    if (g == nullptr || g->shown <= 0 || from < 0 || from >= g->shown) return from;
    int place = 0;
    for (int j = 0; j < g->shown; j++) {
        if (j == from) continue;
        const float closed_x = j < from ? g->place_x[j] : g->place_x[j] - g->place_w[from];
        if (closed_x + g->place_w[j] / 2 < card_x) place++;
    }
    return place;
}

void zt_tabstrip_newtab_menu_pos(zt_editor* editor, float* out_x, float* out_y) {
    float x = 0;
    float y = 0;
    if (editor != nullptr) {
        zt_tabstrip_geometry g;
        zt_tabstrip_layout(editor, &g);
        x = g.plus_x;
        y = g.y + 38;
        const float w = static_cast<float>(editor->window_w);
        if (x + 260 > w - 4) x = w - 264;
    }
    if (out_x != nullptr) *out_x = x;
    if (out_y != nullptr) *out_y = y;
}

int zt_tabstrip_dragged_tab(zt_editor* editor) {
    if (editor == nullptr) return -1;
    const zt_pointer_state& in = editor->pointer_state;
    if (!in.ready || !in.tab_dragging || in.tab_pressed < 0 || in.tab_pressed >= editor->tab_count) return -1;
    return in.press_window == editor->processing_window ? in.tab_pressed : -1;
}

void zt_tabstrip_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || list == nullptr || ui().fill_rect == nullptr || ui().text_width == nullptr) return;
    zt_tabstrip_geometry g;
    zt_tabstrip_layout(editor, &g);
    const float x = g.x;
    const float y = g.y;
    const zt_rect& r = editor->panel_rects[ZT_PANEL_SCRIPTS];
    zt_widgets_fill_color(list, x, y, r.w, ZT_PANEL_HEADER, theme.surface, 1);
    zt_widgets_fill_color(list, x, y + 39, r.w, 1, theme.line, 1);
    const bool main_window = editor->processing_window < 0;
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    zt_a11y_open_node(tree, ZT_ROLE_TAB_LIST, "Abas", x, y, g.free_w, ZT_PANEL_HEADER);
    const int dragged = zt_tabstrip_dragged_tab(editor);

    // The drawn run of tabs; the dragged one leaves its place empty.
    int dragged_place = -1;
    float dragged_w = 0;
    int tip = -1;
    float tip_x = 0;
    for (int j = 0; j < g.shown; j++) {
        const int index = g.tabs[g.first + j];
        if (index == dragged) {
            dragged_place = j;
            dragged_w = g.place_w[j];
            continue;
        }
        const float tx = g.place_x[j];
        if (draw_tab(editor, list, tree, g, index, tx, y, g.place_w[j], dragged < 0)) {
            tip = index;
            tip_x = tx;
        }
    }
    if (g.overflow) {
        draw_step(editor, list, tree, "Aba anterior", 0xE5CB, g.previous_x, y, g.first > 0);
        draw_step(editor, list, tree, "Próxima aba", 0xE5CC, g.next_x, y, g.first + g.shown < g.count);
    }
    if (g.plus_shown) {
        const float bx = g.plus_x;
        const bool open = editor->pointer_state.new_tab_open != 0;
        const zt_widget_color color = open ? theme.accent : theme.text_muted;
        if (open || pointer_in(editor, bx, y, ZT_TABSTRIP_PLUS_W, ZT_PANEL_HEADER)) {
            zt_widgets_circle_color(list, bx + 14, y + 20, 18, color, open ? PRESSED : theme.hover_alpha);
        }
        ripple(list, bx + 14 - 18, y + 2, 36, 36, 18, color);
        icon(list, bx + 14, y + 20, 0xE145, 20, color, 1, open);
        const int node = add_button(tree, "Nova aba", bx, y, ZT_TABSTRIP_PLUS_W, ZT_PANEL_HEADER);
        if (open) zt_a11y_add_states(tree, node, ZT_A11Y_OPEN);
    }
    if (g.limit_shown) {
        float words_w = 0;
        const char* words = limit_words(g.limit_w, &words_w);
        if (words != nullptr) {
            ui().text(list, g.plus_x + words_pad(words), y + 20, words, theme.text_muted.r, theme.text_muted.g,
                      theme.text_muted.b, 1, LIMIT_SIZE);
            const int node = zt_a11y_add_node(tree, ZT_ROLE_TEXT, LIMIT_TEXT, g.plus_x, y, words_w, ZT_PANEL_HEADER);
            zt_a11y_set_description(tree, node, "nenhuma aba nova cabe");
        }
    }
    // The dragged tab follows the pointer on a card of its own, over the strip.
    if (dragged_place >= 0) {
        const float grab = editor->pointer_state.tab_grab_x;
        float tx = editor->pointer_x - grab;
        tx = std::min(tx, x + g.free_w - dragged_w);
        tx = std::max(tx, x + 4);
        if (ui().shadow != nullptr) ui().shadow(list, tx, y + 4, dragged_w - 4, 32, 8, 2);
        ui().round_rect(list, tx, y + 4, dragged_w - 4, 32, 8, theme.surface.r, theme.surface.g, theme.surface.b,
                        theme.surface.a);
        draw_tab(editor, list, tree, g, dragged, tx, y, dragged_w, false);
    }
    if (tip >= 0) draw_name_tip(editor, list, tree, editor->tabs[tip].name, tip_x, y);
    zt_a11y_close_node(tree);
    if (main_window) {
        zt_panel_draw_detach_button(editor, list, ZT_PANEL_SCRIPTS);
        zt_panel_draw_move_handle(editor, list, ZT_PANEL_SCRIPTS);
    }
}

bool zt_tabstrip_cut_name(const char* name, const char* const* others, int other_count, float room,
                          float (*measure)(const char* text, float size), char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    out[0] = '\0';
    if (name == nullptr) return false;
    const size_t length = strnlen(name, ZT_NAME_SIZE);
    auto width = [&](const char* text) { return measure != nullptr ? measure(text, NAME_SIZE) * TEXT_STRETCH : 0.0f; };
    zt_utf8_format(out, capacity, "%.*s", static_cast<int>(length), name);
    if (width(out) <= room) return false;
    int starts[ZT_NAME_SIZE];
    const int count = char_starts(name, length, starts, ZT_NAME_SIZE);
    // The most characters that fit with "…": widths grow with the count kept.
    int low = 0;
    int high = count - 1;
    while (low < high) {
        const int kept = (low + high + 1) / 2;
        join_cut(name, length, starts, count, kept / 2, kept - kept / 2, out, capacity);
        if (width(out) <= room) low = kept;
        else high = kept - 1;
    }
    // Names that share their start and their end (versions of one file) would
    // show alike: keep the start and end that no other name has. Cuts that
    // show the whole word where the name departs from the likest other
    // ("v2" of "arvore_v2.sb") come first; then the most characters first and
    // the split nearest the middle first, the end's side before the start's.
    if (!keeps_apart(name, length, starts, count, low / 2, low - low / 2, others, other_count)) {
        int word_from = 0;
        int word_to = 0;
        differing_word(name, starts, count, first_difference(name, length, starts, count, others, other_count),
                       &word_from, &word_to);
        for (const bool whole_word : {true, false}) {
            for (int kept = std::min(low + 1, count - 1); kept >= 1; kept--) {
                for (int step = 0; step <= 2 * kept + 1; step++) {
                    // Offsets from the middle: 0, -1, +1, -2, +2, ... (fewer head characters first).
                    const int head = kept / 2 + (step % 2 == 1 ? -(step + 1) / 2 : step / 2);
                    if (head < 0 || head > kept) continue;
                    if (whole_word && head < word_to && count - (kept - head) > word_from) continue;
                    if (!keeps_apart(name, length, starts, count, head, kept - head, others, other_count)) continue;
                    join_cut(name, length, starts, count, head, kept - head, out, capacity);
                    if (width(out) <= room) return true;
                }
            }
        }
    }
    // Names that differ only inside: a piece of the middle between two "…",
    // the first piece no other name holds.
    // The pieces nearest where the name departs from its likest other come first.
    if (!keeps_apart(name, length, starts, count, low / 2, low - low / 2, others, other_count)) {
        const int differ = first_difference(name, length, starts, count, others, other_count);
        for (int kept = std::min(low, count - 2); kept >= 1; kept--) {
            for (int step = 0; step < 2 * count; step++) {
                // Starts from one character before the difference, then farther either way.
                const int from = differ - 1 + (step % 2 == 1 ? -(step + 1) / 2 : step / 2);
                if (from < 1 || from + kept >= count) continue;
                if (!middle_apart(name, length, starts, from, kept, others, other_count)) continue;
                const size_t begin = static_cast<size_t>(starts[from]);
                const size_t end = static_cast<size_t>(starts[from + kept]);
                zt_utf8_format(out, capacity, "%s%.*s%s", ELLIPSIS, static_cast<int>(end - begin), name + begin,
                              ELLIPSIS);
                if (width(out) <= room) return true;
            }
        }
    }
    join_cut(name, length, starts, count, low / 2, low - low / 2, out, capacity);
    return true;
}

void zt_tabstrip_press(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return;
    zt_pointer_state* in = zt_pointer(editor);
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    zt_tabstrip_geometry g;
    zt_tabstrip_layout(editor, &g);
    // Only the tabs the strip draws take presses.
    const int j = y >= s.y && y < s.y + ZT_PANEL_HEADER ? zt_tabstrip_place_at(&g, x) : -1;
    if (j >= 0) {
        const float tx = g.place_x[j];
        const float w = g.place_w[j];
        const int t = g.tabs[g.first + j];
        const bool main_window = editor->processing_window < 0;
        if (x >= tx + w - TAB_CLOSE_W && editor->tab_count >= 2 && main_window) {
            zt_tab_close_asking(editor, t);
            return;
        }
        zt_tab_select(editor, t);
        in->tab_pressed = t;
        in->tab_dragging = 0;
        in->press_window = editor->processing_window;
        in->tab_press_x = x;
        in->tab_press_y = y;
        in->tab_grab_x = x - tx;
        return;
    }
    // The stepping buttons select the tab just before or after the drawn ones,
    // which brings it into the strip.
    if (g.overflow && inside(x, y, g.previous_x, s.y, ZT_TABSTRIP_STEP_W, ZT_PANEL_HEADER)) {
        if (g.first > 0) zt_tab_select(editor, g.tabs[g.first - 1]);
        return;
    }
    if (g.overflow && inside(x, y, g.next_x, s.y, ZT_TABSTRIP_STEP_W, ZT_PANEL_HEADER)) {
        if (g.first + g.shown < g.count) zt_tab_select(editor, g.tabs[g.first + g.shown]);
        return;
    }
    if (g.plus_shown && inside(x, y, g.plus_x, s.y, ZT_TABSTRIP_PLUS_W, ZT_PANEL_HEADER)) zt_menu_open_new_tab(editor);
}

}  // extern "C"
