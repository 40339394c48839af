// Panel layout: the panel table, the split tree with its minimum extents and
// rectangle assignment, one-column mode, the border hit test and drag rule,
// the swap, the layout text (parser and writer), its load and save.
#include "zt_panel.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt_editor_internal.h"
#include "zt_menu.h"
#include "zt_palette.h"
#include "zt_script_area.h"
#include "zt_settings.h"
#include "zt_stage_panels.h"
#include "zt_userblock_dialog.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

// Layout texts are small: sizes are pixels and trees hold at most 16 nodes.
constexpr double MAX_LAYOUT_SIZE = 100000.0;
// Bounds the recursion of parse_node, so a text of endlessly nested splits is refused instead of
// exhausting the stack.
constexpr int MAX_PARSE_DEPTH = ZT_PANEL_TREE_MAX_NODES;
// One bit per panel: with four panels this is 15, the mask a complete layout text must reach.
constexpr int ALL_PANELS_MASK = (1 << ZT_PANELS) - 1;

// The scripts panel: the current tab's content, and a definition tab's bar over it.
void draw_scripts(zt_editor* editor, zt_draw_list* list) {
    if (editor == nullptr || list == nullptr) return;
    zt_scripts_draw_area(editor, list);
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab != nullptr && tab->definition) zt_userblock_draw_toolbar(editor, list);
}

// Measured from the right edge, so the button follows it when the panel is resized: a panel at x
// 100 with width 300 puts it at 368. The unused height keeps the signature that the panel table's
// function pointer needs.
void default_header_button(float x, float y, float w, float, float* out_x, float* out_y) {
    *out_x = x + w - 32;
    *out_y = y + 8;
}

void stage_header_button(float x, float y, float w, float, float* out_x, float* out_y) {
    *out_x = x + w - 82;
    *out_y = y + 8;
}

void output_header_button(float x, float y, float w, float, float* out_x, float* out_y) {
    *out_x = x + w - 38;
    *out_y = y + 6;
}

// Indexed by ZT_PANEL_*, so the order must follow those constants. The letters are written into
// saved layouts: changing one makes stored texts unreadable, and they must stay distinct from each
// other and from the split letters H and V. A null header button means default_header_button.
const zt_panel_row PANELS[ZT_PANELS] = {
    {"Blocos", 'p', 188, 80, zt_palette_draw, nullptr, nullptr},
    {"Scripts", 's', 220, 160, draw_scripts, zt_panel_draw_scripts_popups, nullptr},
    {"Palco", 't', 160, 104, zt_panel_draw_stage, nullptr, stage_header_button},
    {"Saída", 'o', 160, 80, zt_panel_draw_output, nullptr, output_header_button},
};

float round_half_away(float value) { return std::round(value); }

zt_panel_tree& tree_of(zt_editor* editor) { return editor->layout; }

// A leaf's children are -1 and fail here, which is what ends a walk that runs past a leaf.
bool valid_node(const zt_editor* editor, int node) { return node >= 0 && node < editor->layout.count; }

// Returns the new node's index, or -1 when the tree is full. Parents refer to children by index,
// so children are appended first.
int append_node(zt_editor* editor, const zt_panel_node& node) {
    zt_panel_tree& tree = tree_of(editor);
    if (tree.count >= ZT_PANEL_TREE_MAX_NODES) return -1;
    tree.nodes[tree.count] = node;
    return tree.count++;
}

zt_panel_node leaf(int panel) { return {ZT_PANEL_LEAF, -1, -1, panel, 0, 0, 0, 0, 0, 0, ZT_PANEL_NO_BORDER}; }

// The size is in pixels and belongs to the first child when flag is 0, to the second when it is 1.
// The other child takes what is left.
zt_panel_node split(int kind, int first, int second, int flag, float size) {
    return {kind, first, second, -1, flag, size, 0, 0, 0, 0, ZT_PANEL_NO_BORDER};
}

bool panel_has_window(const zt_editor* editor, int panel) {
    return panel >= 0 && panel < ZT_PANEL_WINDOWS && editor->panel_windows[panel].window != nullptr;
}

// Panel windows and tab windows both count: either kind keeps zt_panel_relayout out of one-column
// mode.
bool any_window_open(const zt_editor* editor) {
    for (const zt_editor_window& window : editor->panel_windows) {
        if (window.window != nullptr) return true;
    }
    for (const zt_editor_window& window : editor->tab_windows) {
        if (window.window != nullptr) return true;
    }
    return false;
}

void set_panel(zt_editor* editor, int panel, float x, float y, float w, float h) {
    editor->panel_rects[panel] = zt_rect{x, y, w, h};
    editor->panel_visible[panel] = 1;
}

// The settings file path: ZENTRO_SETTINGS when set, else the default path.
void settings_path(char* buffer, size_t size) {
    const char* env = zt_settings_env_path();
    if (env[0] != '\0') zt_utf8_copy(buffer, size, env);
    else zt_settings_default_path(buffer, size);
}

// Reads one node: a panel letter, or a split written as H or V, flag, colon, size and two nodes in
// parentheses. Children are appended before their split, so the root comes last. On failure it
// returns -1 with the cursor moved and nodes possibly already appended, so the caller must restore
// the tree.
int parse_node(zt_editor* editor, const char** cursor, int* mask, int depth) {
    const char* p = *cursor;
    char c = *p;
    for (int panel = 0; panel < ZT_PANELS; panel++) {
        if (c != PANELS[panel].letter) continue;
        *cursor = p + 1;
        // Each panel may appear once. A second leaf for the same panel would overwrite the
        // rectangle the first one gave it.
        if ((*mask & (1 << panel)) != 0) return -1;
        *mask |= 1 << panel;
        return append_node(editor, leaf(panel));
    }
    if ((c != 'H' && c != 'V') || depth >= MAX_PARSE_DEPTH) return -1;
    p++;
    char* end = nullptr;
    long flag = std::strtol(p, &end, 10);
    // Both conversions leave end at their start when they read no number, hence the end == p tests
    // here and for the size.
    if (end == p || (flag != 0 && flag != 1) || *end != ':') return -1;
    p = end + 1;
    double size = std::strtod(p, &end);
    // Only finite sizes of a sensible magnitude: "inf" or 1e30 would overflow the rectangles.
    if (end == p || !std::isfinite(size) || !(size > 0) || size > MAX_LAYOUT_SIZE || *end != '(') return -1;
    *cursor = end + 1;
    // The cursor is shared through the recursion: after the first child it must stand on the
    // comma, after the second on the closing parenthesis.
    int first = parse_node(editor, cursor, mask, depth + 1);
    if (first < 0 || **cursor != ',') return -1;
    (*cursor)++;
    int second = parse_node(editor, cursor, mask, depth + 1);
    if (second < 0 || **cursor != ')') return -1;
    (*cursor)++;
    return append_node(editor, split(c == 'H' ? ZT_SPLIT_H : ZT_SPLIT_V, first, second, static_cast<int>(flag),
                                     static_cast<float>(size)));
}

// Appends text within the layout text's room.
void append_text(char* buffer, const char* text) {
    // The buffer must already hold a terminated string. One byte is kept for the terminator that
    // strncat adds, and text that does not fit is cut.
    size_t used = std::strlen(buffer);
    if (used >= ZT_LAYOUT_TEXT_SIZE - 1) return;
    std::strncat(buffer, text, ZT_LAYOUT_TEXT_SIZE - 1 - used);
}

}  // namespace

extern "C" {

const zt_panel_row* zt_panel_row_of(int panel) { return panel >= 0 && panel < ZT_PANELS ? &PANELS[panel] : nullptr; }

// The tree is emptied first, so each leaf's index equals its panel number and the splits can name
// panels as children. Node 4 is the stage over the output, node 5 the scripts beside node 4, node
// 6 the root. With 1400 px and no limit in the way, the palette gets 318, the right column 360 and
// the scripts the remaining 722.
void zt_panel_default_layout(zt_editor* editor) {
    zt_panel_tree& tree = tree_of(editor);
    tree.count = 0;
    for (int panel = 0; panel < ZT_PANELS; panel++) append_node(editor, leaf(panel));
    append_node(editor, split(ZT_SPLIT_V, ZT_PANEL_STAGE, ZT_PANEL_OUTPUT, 0, 310));
    append_node(editor, split(ZT_SPLIT_H, ZT_PANEL_SCRIPTS, 4, 1, 360));
    tree.root = append_node(editor, split(ZT_SPLIT_H, ZT_PANEL_PALETTE, 5, 0, 318));
}

// The smallest width (horizontal) or height a subtree can take. Children needing 160 and 80 need
// 240 together along the split's own axis, but only the larger 160 across it.
float zt_panel_min_extent(zt_editor* editor, int node, bool horizontal) {
    if (!valid_node(editor, node)) return ZT_PANEL_MIN_EXTENT;
    const zt_panel_node& n = editor->layout.nodes[node];
    if (n.kind == ZT_PANEL_LEAF) {
        const zt_panel_row* row = zt_panel_row_of(n.panel);
        if (row == nullptr) return ZT_PANEL_MIN_EXTENT;
        return horizontal ? row->min_w : row->min_h;
    }
    float a = zt_panel_min_extent(editor, n.first, horizontal);
    float b = zt_panel_min_extent(editor, n.second, horizontal);
    // True when the split divides the axis asked about: H for widths, V for heights.
    bool along = (n.kind == ZT_SPLIT_H) == horizontal;
    return along ? a + b : (a > b ? a : b);
}

// Turns a wished size for the first child into one that respects both children's minimums. With
// minimums 200 and 300 in 1000 px, a wish of 900 becomes 700 and a wish of 50 becomes 200.
float zt_panel_first_extent(zt_editor* editor, int node, float available, float wanted) {
    if (!valid_node(editor, node)) return wanted;
    const zt_panel_node& n = editor->layout.nodes[node];
    bool horizontal = n.kind == ZT_SPLIT_H;
    float m1 = zt_panel_min_extent(editor, n.first, horizontal);
    float m2 = zt_panel_min_extent(editor, n.second, horizontal);
    // Too little room for both: it is shared in proportion to the minimums, so 400 px with
    // minimums 200 and 300 gives the first child 160. Past this line m1 is below available - m2,
    // so the two clamps cannot contradict each other.
    if (m1 + m2 >= available) return round_half_away(available * m1 / (m1 + m2));
    if (wanted > available - m2) wanted = available - m2;
    if (wanted < m1) wanted = m1;
    return round_half_away(wanted);
}

}  // extern "C"

namespace {

// Whether at least one panel under the node is still shown in the main window rather than in a
// window of its own.
bool zt_panel_subtree_attached(zt_editor* editor, int node) {
    if (!valid_node(editor, node)) return false;
    const zt_panel_node& n = editor->layout.nodes[node];
    if (n.kind == ZT_PANEL_LEAF) return n.panel >= 0 && n.panel < ZT_PANELS && !panel_has_window(editor, n.panel);
    return zt_panel_subtree_attached(editor, n.first) || zt_panel_subtree_attached(editor, n.second);
}

void zt_panel_assign_rects(zt_editor* editor, int node, float x, float y, float w, float h) {
    // Each pass handles one node and goes on with the second child (or the
    // child that takes all the room); first children recurse, at most 16 deep.
    for (int guard = 0; valid_node(editor, node) && guard < ZT_PANEL_TREE_MAX_NODES; guard++) {
        zt_panel_node& n = editor->layout.nodes[node];
        n.x = x;
        n.y = y;
        n.w = w;
        n.h = h;
        // Set again only if this split really divides its room below; a split passed through
        // because one side is detached offers no border to drag.
        n.border = ZT_PANEL_NO_BORDER;
        if (n.kind == ZT_PANEL_LEAF) {
            if (n.panel >= 0 && n.panel < ZT_PANELS) {
                editor->panel_rects[n.panel] = zt_rect{x, y, w, h};
                editor->panel_visible[n.panel] = panel_has_window(editor, n.panel) ? 0 : 1;
            }
            return;
        }
        // A side whose panels are all detached gets no room: the other child takes the whole
        // rectangle, and the stored size waits unchanged for the panels' return.
        bool first_attached = zt_panel_subtree_attached(editor, n.first);
        bool second_attached = zt_panel_subtree_attached(editor, n.second);
        if (!first_attached || !second_attached) {
            node = first_attached ? n.first : n.second;
            continue;
        }
        float wanted = n.size;
        if (n.kind == ZT_SPLIT_H) {
            // Only the local wish is cut in a narrow window. The node keeps its size, so the
            // user's proportions come back when the window widens.
            if (editor->window_w < ZT_NARROW_SPLIT_WIDTH && wanted > ZT_NARROW_SPLIT_SHARE * w) {
                wanted = ZT_NARROW_SPLIT_SHARE * w;
            }
            // With flag 1 the size is the second child's: 1000 px and a size of 360 ask for 640
            // for the first.
            float g = zt_panel_first_extent(editor, node, w, n.flag == 1 ? w - wanted : wanted);
            n.border = x + g;
            zt_panel_assign_rects(editor, n.first, x, y, g, h);
            node = n.second;
            // The second child gets exactly what the rounded first one left, so no gap or overlap
            // appears between them.
            x += g;
            w -= g;
        } else {
            float e = zt_panel_first_extent(editor, node, h, n.flag == 1 ? h - wanted : wanted);
            n.border = y + e;
            zt_panel_assign_rects(editor, n.first, x, y, w, e);
            node = n.second;
            y += e;
            h -= e;
        }
    }
}

}  // namespace

extern "C" {

// Recomputes every panel's place in a fixed order: the main window's layout, then panels with
// their own window, then the tab window being processed. Later steps overwrite earlier ones, so
// the order matters.
void zt_panel_relayout(zt_editor* editor) {
    if (editor == nullptr) return;
    float W = static_cast<float>(editor->window_w);
    float H = static_cast<float>(editor->window_h);
    // The rectangles are not cleared, so a hidden panel keeps an old one; readers must check
    // panel_visible first.
    for (int panel = 0; panel < ZT_PANELS; panel++) {
        editor->panel_visible[panel] = 0;
        editor->panel_detached[panel] = 0;
    }
    // Borders left from an earlier layout (one-column mode, a subtree now
    // detached) must not stay grabbable: every node starts without one.
    zt_panel_tree& tree = tree_of(editor);
    for (int i = 0; i < tree.count; i++) tree.nodes[i].border = ZT_PANEL_NO_BORDER;

    float body = H - ZT_TOP_BAR_HEIGHT;
    if (editor->window_w < ZT_ONE_COLUMN_BELOW && !any_window_open(editor)) {
        editor->one_column = 1;
        if (editor->one_column_view == 1) {
            // The stage's height follows from the width but stops at 65% of the body. With W 416
            // and a body of 500, 300 + 52 = 352 is cut to 325, and the output gets the other 175.
            float s = (W - 16) * 0.75f + 52;
            float cap = round_half_away(0.65f * body);
            if (cap < s) s = cap;
            set_panel(editor, ZT_PANEL_STAGE, 0, ZT_TOP_BAR_HEIGHT, W, s);
            set_panel(editor, ZT_PANEL_OUTPUT, 0, ZT_TOP_BAR_HEIGHT + s, W, body - s);
        } else {
            float p = ZT_PALETTE_COLUMN;
            // An expanded palette leaves at least 48 px at the right. The scripts keep starting at
            // ZT_PALETTE_COLUMN, so the palette covers part of them instead of pushing them aside.
            if (editor->palette_expanded) p = W - 48 < ZT_PALETTE_EXPANDED ? W - 48 : ZT_PALETTE_EXPANDED;
            set_panel(editor, ZT_PANEL_PALETTE, 0, ZT_TOP_BAR_HEIGHT, p, body);
            set_panel(editor, ZT_PANEL_SCRIPTS, ZT_PALETTE_COLUMN, ZT_TOP_BAR_HEIGHT, W - ZT_PALETTE_COLUMN, body);
        }
    } else {
        editor->one_column = 0;
        // Expansion belongs to one-column mode; dropping it here makes the palette start collapsed
        // when the window narrows again.
        editor->palette_expanded = 0;
        if (tree.count > 0 && zt_panel_subtree_attached(editor, tree.root)) {
            zt_panel_assign_rects(editor, tree.root, 0, ZT_TOP_BAR_HEIGHT, W, body);
        }
    }
    for (int panel = 0; panel < ZT_PANELS; panel++) {
        if (!panel_has_window(editor, panel)) continue;
        const zt_editor_window& window = editor->panel_windows[panel];
        // Window positions are taken relative to the main window's, giving the coordinates all
        // editor windows share: a window at 1500 with the main one at 100 starts at 1400. Values
        // can be negative.
        editor->panel_rects[panel] =
            zt_rect{static_cast<float>(window.x - editor->window_x), static_cast<float>(window.y - editor->window_y),
                    static_cast<float>(window.w), static_cast<float>(window.h)};
        editor->panel_visible[panel] = 1;
        editor->panel_detached[panel] = 1;
    }
    // Kept before a tab window may take over the scripts rectangle below, so the scripts panel's
    // own place stays known.
    editor->main_scripts_rect = editor->panel_rects[ZT_PANEL_SCRIPTS];
    editor->main_scripts_visible = editor->panel_visible[ZT_PANEL_SCRIPTS];
    int slot = editor->processing_window;
    // While a tab window is processed, the scripts rectangle means that window. It therefore holds
    // only for the current processing_window.
    if (slot >= 0 && slot < ZT_TAB_WINDOWS && editor->tab_windows[slot].window != nullptr) {
        const zt_editor_window& window = editor->tab_windows[slot];
        editor->panel_rects[ZT_PANEL_SCRIPTS] =
            zt_rect{static_cast<float>(window.x - editor->window_x), static_cast<float>(window.y - editor->window_y),
                    static_cast<float>(window.w), static_cast<float>(window.h)};
        editor->panel_visible[ZT_PANEL_SCRIPTS] = 1;
        editor->panel_detached[ZT_PANEL_SCRIPTS] = 1;
    }
    // The top bar's layout needs text widths. Without that function only this last step is left
    // out; the panels are already placed.
    if (zt_widgets()->text_width == nullptr) return;
    zt_topbar_layout_compute(editor);
}

// Returns the first split in index order whose border is within reach. Children are stored before
// their parents, so an inner split wins where two borders meet. Splits without a border rely on
// ZT_PANEL_NO_BORDER lying out of reach.
int zt_panel_border_at(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return -1;
    const zt_panel_tree& tree = editor->layout;
    for (int i = 0; i < tree.count; i++) {
        const zt_panel_node& n = tree.nodes[i];
        if (n.kind == ZT_SPLIT_H && std::fabs(x - n.border) <= ZT_PANEL_BORDER_REACH && y >= n.y && y < n.y + n.h) return i;
        if (n.kind == ZT_SPLIT_V && std::fabs(y - n.border) <= ZT_PANEL_BORDER_REACH && x >= n.x && x < n.x + n.w) return i;
    }
    return -1;
}

// Works on the rectangle the last layout gave the split, with the pointer measured from its left
// or top edge.
void zt_panel_drag_border(zt_editor* editor, int node, float x, float y) {
    if (editor == nullptr || !valid_node(editor, node)) return;
    zt_panel_node& n = editor->layout.nodes[node];
    if (n.kind == ZT_PANEL_LEAF) return;
    bool horizontal = n.kind == ZT_SPLIT_H;
    float available = horizontal ? n.w : n.h;
    float wanted = horizontal ? x - n.x : y - n.y;
    float e = zt_panel_first_extent(editor, node, available, wanted);
    // The clamped extent is stored, not the pointer's, so the size never runs ahead of the border
    // on screen. With flag 1 the second child's share is kept: a border at 700 of 1000 stores 300.
    n.size = n.flag == 1 ? available - e : e;
    zt_panel_relayout(editor);
}

void zt_panel_swap(zt_editor* editor, int panel_a, int panel_b) {
    if (editor == nullptr) return;
    zt_panel_tree& tree = editor->layout;
    int leaf_a = -1;
    int leaf_b = -1;
    // Leaves are searched by panel because after a swap a leaf's index no longer equals its panel
    // number.
    for (int i = 0; i < tree.count; i++) {
        if (tree.nodes[i].kind != ZT_PANEL_LEAF) continue;
        if (tree.nodes[i].panel == panel_b) leaf_b = i;
        if (tree.nodes[i].panel == panel_a) leaf_a = i;
    }
    if (leaf_a < 0 || leaf_b < 0) return;
    // Only the panel numbers trade places; splits and sizes stay, so each panel takes over the
    // other's room.
    tree.nodes[leaf_a].panel = panel_b;
    tree.nodes[leaf_b].panel = panel_a;
    zt_panel_relayout(editor);
}

// Appends to the buffer, which must start as a terminated string with room for ZT_LAYOUT_TEXT_SIZE
// bytes. The default layout gives H0:318(p,H1:360(s,V0:310(t,o))).
void zt_panel_layout_to_text(zt_editor* editor, int node, char* buffer) {
    if (editor == nullptr || buffer == nullptr || !valid_node(editor, node)) return;
    if (std::strlen(buffer) >= ZT_LAYOUT_TEXT_SIZE - 1) return;
    const zt_panel_node& n = editor->layout.nodes[node];
    if (n.kind == ZT_PANEL_LEAF) {
        const zt_panel_row* row = zt_panel_row_of(n.panel);
        char letter[2] = {row != nullptr ? row->letter : '?', '\0'};
        append_text(buffer, letter);
        return;
    }
    // A size below 0.5 would round to 0, which no parser takes back: 1 at least.
    int size = static_cast<int>(round_half_away(n.size));
    char head[48];
    std::snprintf(head, sizeof head, "%c%d:%d(", n.kind == ZT_SPLIT_H ? 'H' : 'V', n.flag, size > 0 ? size : 1);
    append_text(buffer, head);
    zt_panel_layout_to_text(editor, n.first, buffer);
    append_text(buffer, ",");
    zt_panel_layout_to_text(editor, n.second, buffer);
    append_text(buffer, ")");
}

// Adds nodes to the editor's tree without emptying it. The caller clears the tree and the mask
// beforehand, and checks afterwards that the text ended and which panels were seen.
int zt_panel_parse_layout(zt_editor* editor, const char** cursor, int* seen_mask) {
    if (editor == nullptr || cursor == nullptr || *cursor == nullptr || seen_mask == nullptr) return -1;
    return parse_node(editor, cursor, seen_mask, 0);
}

void zt_panel_load_layout(zt_editor* editor) {
    if (editor == nullptr) return;
    char path[512];
    settings_path(path, sizeof path);
    // A missing file is a first start; one that is there and does not read
    // is said (and the saves refuse to replace what no load could read).
    struct stat info {};
    // The order of the tests matters: the file is read only when the key is not loaded yet, and
    // stat runs only after a failed read, to tell an unreadable file from an absent one.
    if (!zt_settings_has(ZT_LAYOUT_KEY) && !zt_settings_load(path) && stat(path, &info) == 0) {
        zt_editor_set_status(editor, false, "Não consegui ler as configurações: %.180s", zt_settings_error());
    }
    const char* text = zt_settings_get(ZT_LAYOUT_KEY);
    if (text[0] == '\0') return;
    // The parser writes straight into the editor's tree, so the present layout is copied first and
    // put back whole if the text is refused.
    zt_panel_tree saved = editor->layout;
    editor->layout.count = 0;
    const char* cursor = text;
    int mask = 0;
    int root = zt_panel_parse_layout(editor, &cursor, &mask);
    // Parsing alone is not enough: text may follow the root, or panels may be missing. The text
    // "p" parses, but its mask is 1, not 15. Neither outcome recomputes the rectangles; that takes
    // a zt_panel_relayout.
    if (root >= 0 && *cursor == '\0' && mask == ALL_PANELS_MASK) {
        editor->layout.root = root;
        return;
    }
    editor->layout = saved;
    zt_editor_set_status(editor, false, "Layout salvo inválido; usando o padrão");
}

void zt_panel_save_layout(zt_editor* editor) {
    if (editor == nullptr) return;
    char text[ZT_LAYOUT_TEXT_SIZE] = "";
    zt_panel_layout_to_text(editor, editor->layout.root, text);
    // An unchanged layout ends here, so the settings file is not rewritten for nothing.
    if (std::strcmp(text, zt_settings_get(ZT_LAYOUT_KEY)) == 0) return;
    zt_settings_set(ZT_LAYOUT_KEY, text);
    char path[512];
    settings_path(path, sizeof path);
    if (!zt_settings_save(path, "arquivo_config", path)) {
        zt_editor_set_status(editor, false, "Não consegui salvar o layout: %.180s", zt_settings_error());
    }
}

// An unknown panel or a null editor gives 0, 0, and either output may be null when the caller
// needs only one coordinate.
void zt_panel_header_button_pos(zt_editor* editor, int panel, float* out_x, float* out_y) {
    float x = 0;
    float y = 0;
    const zt_panel_row* row = zt_panel_row_of(panel);
    if (editor != nullptr && row != nullptr) {
        const zt_rect& r = editor->panel_rects[panel];
        (row->header_button != nullptr ? row->header_button : default_header_button)(r.x, r.y, r.w, r.h, &x, &y);
    }
    if (out_x != nullptr) *out_x = x;
    if (out_y != nullptr) *out_y = y;
}

}  // extern "C"
