// Main window drawing, in a fixed order: panels, the top bar, floating
// things, overlays and toasts, with the accessibility tree rebuilt in the same
// pass so that what is drawn and what an agent sees are the same frame.
//
// Sections: colours and helpers; panels and borders; the top bar; the path
// prompt line; the text input rectangle; panel header controls; move
// feedback; the frame. The edit bar draws itself (zt_editbar.h).
//
// The panels draw first and may fill the draw list; before the chrome is drawn
// the list is cut back so that ZT_CHROME_RESERVE commands stay free, and before
// the toasts so that their share stays free: the top bar, overlays and toasts
// are never the commands that get dropped.
#include "zt_main_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zt_a11y.h"
#include "zt_a11y_blocks.h"
#include "zt_actions.h"
#include "zt_block.h"
#include "zt_blockdraw.h"
#include "zt_buttons.h"
#include "zt_canvas.h"
#include "zt_commands.h"
#include "zt_context_menu.h"
#include "zt_detached.h"
#include "zt_draw_list.h"
#include "zt_eblock_layout.h"
#include "zt_editbar.h"
#include "zt_editor_internal.h"
#include "zt_editor_frame.h"
#include "zt_gfx.h"
#include "zt_menu.h"
#include "zt_overlays.h"
#include "zt_panel.h"
#include "zt_tabs.h"
#include "zt_textfield.h"
#include "zt_toasts.h"
#include "zt_theme.h"
#include "zt_widgets.h"

namespace {

// --- colours and helpers --------------------------------------------------------

constexpr float TOPBAR_Y = 28.0f;  // the top bar's centre line
// Opacity of the disc behind an open or active icon button. It replaces theme.hover_alpha, so a
// button that is both open and hovered shows the pressed strength.
constexpr float PRESSED = 0.16f;
// Factor applied to a measured label width before it is used to centre text or size a chip: a
// label measured at 50 is given 52.
constexpr float TEXT_STRETCH = 1.04f;
constexpr int FLOATING_RESERVE = 512;  // kept after the dragged chain for popups, overlays and toasts
constexpr int TOAST_RESERVE = 320;     // kept for the toasts after the overlays
// Movement of the caret rectangle, on x, y or height, that must be exceeded before the platform is
// told of a new text input rectangle.
constexpr float TEXT_INPUT_MOVE = 0.5f;
constexpr float MOVE_HANDLE = 24.0f;    // a panel header's move handle, square
constexpr float DETACH_BUTTON = 32.0f;  // a panel header's detach button, square

// The widget table's entries are function pointers that can still be null. zt_main_window_draw
// tests fill_rect and text_width before it draws panels or chrome, so the helpers below call
// through the table without testing again.
const zt_widgets_table& ui() { return *zt_widgets(); }

// A top-bar entry's icon: its action's.
int entry_icon(int entry) {
    // Two lookups: the bar entry gives an action, and the action gives the row that holds the
    // icon. An entry without a row gets code 0.
    const zt_context_action* action = zt_action_of(zt_action_of_bar_entry(entry));
    return action != nullptr ? action->icon : 0;
}

// The left and top edges count as inside, the right and bottom edges do not, so two rectangles
// that share an edge never both claim the pointer. With x = 10 and w = 20, a pointer at 10 is in
// and one at 30 is out. A rectangle of zero size holds no point.
bool pointer_in(const zt_editor* editor, float x, float y, float w, float h) {
    float px = editor->pointer_x;
    float py = editor->pointer_y;
    return px >= x && px < x + w && py >= y && py < y + h;
}

bool pointer_in(const zt_editor* editor, const zt_rect& r) { return pointer_in(editor, r.x, r.y, r.w, r.h); }

void icon(zt_draw_list* list, float cx, float cy, int code, float size, zt_widget_color c, bool filled) {
    ui().icon(list, cx, cy, code, size, c.r, c.g, c.b, c.a, filled ? 1 : 0);
}

// The colour's own alpha is not passed on: the ripple gets the three channels and a fixed 1,
// unlike icon(), which does pass c.a.
void ripple(zt_draw_list* list, float x, float y, float w, float h, float r, zt_widget_color c) {
    ui().ripple_draw(list, x, y, w, h, r, c.r, c.g, c.b, 1);
}

float measure(const char* s, float size) { return ui().text_width(s, size); }

// Returns the node so that the caller can add states such as open or running to it; the activate
// action is already set.
int add_button(zt_a11y_tree* tree, const char* name, float x, float y, float w, float h) {
    int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, name, x, y, w, h);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    return node;
}

int add_button(zt_a11y_tree* tree, const char* name, const zt_rect& r) { return add_button(tree, name, r.x, r.y, r.w, r.h); }

// Cuts panel commands beyond `limit` (counted as dropped), closing a clip they
// may have left open.
void keep_room(zt_draw_list* list, int limit) { zt_draw_list_cut(list, limit); }

// Interface state kept by screens drawn elsewhere: the main menu opened from
// the compact button or from "Exportar", and the new-tab menu.
bool main_menu_open(const zt_editor* editor) {
    // menu_open is shared by both menus, so it takes the second flag to tell which control the
    // menu belongs to. Without that test both buttons would light up together.
    return editor->pointer_state.menu_open && editor->pointer_state.overflow_active;
}
bool export_menu_open(const zt_editor* editor) {
    return editor->pointer_state.menu_open && editor->pointer_state.menu_export;
}

// --- panels and borders ---------------------------------------------------------

void draw_panels(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree) {
    // The order decides two things at once: the sequence of draw commands and the sequence of
    // areas in the accessibility tree. The one-column order puts the scripts panel before the
    // palette; the split order does the reverse.
    static constexpr int SPLIT_ORDER[ZT_PANELS] = {ZT_PANEL_PALETTE, ZT_PANEL_SCRIPTS, ZT_PANEL_STAGE,
                                                   ZT_PANEL_OUTPUT};
    static constexpr int COLUMN_ORDER[ZT_PANELS] = {ZT_PANEL_SCRIPTS, ZT_PANEL_PALETTE, ZT_PANEL_STAGE,
                                                    ZT_PANEL_OUTPUT};
    const int* order = editor->one_column ? COLUMN_ORDER : SPLIT_ORDER;
    for (int k = 0; k < ZT_PANELS; k++) {
        int panel = order[k];
        const zt_panel_row* row = zt_panel_row_of(panel);
        // A panel shown in its own window also arrives here as not visible, because
        // zt_main_window_draw clears its flag for the length of the pass. Such a panel gets no
        // area node in this window's tree.
        if (!editor->panel_visible[panel]) {
            row->draw(editor, list);  // draws nothing while hidden
            continue;
        }
        const zt_rect& r = editor->panel_rects[panel];
        // The area node stays open while the panel draws, so that the nodes added meanwhile, such
        // as those of its header buttons, are nested in it. The open and close calls must stay
        // paired on every path through the loop.
        int node = zt_a11y_open_node(tree, ZT_ROLE_AREA, row->title, r.x, r.y, r.w, r.h);
        zt_a11y_set_actions(tree, node, ZT_A11Y_DROP);
        row->draw(editor, list);
        // The scripts panel is headed by the tab strip.
        if (panel == ZT_PANEL_SCRIPTS) zt_tabstrip_draw(editor, list);
        zt_a11y_close_node(tree);
    }
}

// The title of the first leaf reached through first children, or "?".
const char* first_leaf_title(const zt_editor* editor, int node) {
    // The walk stops at an index outside the layout and after ZT_PANEL_TREE_MAX_NODES steps, so
    // even nodes that pointed at each other in a circle could not hang the frame.
    for (int guard = 0; node >= 0 && node < editor->layout.count && guard < ZT_PANEL_TREE_MAX_NODES; guard++) {
        const zt_panel_node& n = editor->layout.nodes[node];
        if (n.kind == ZT_PANEL_LEAF) {
            const zt_panel_row* row = zt_panel_row_of(n.panel);
            return row != nullptr ? row->title : "?";
        }
        node = n.first;
    }
    return "?";
}

// Borders are found from the split nodes, not from the panels, so one divider is added for each
// split that has a size and a placed border. Leaves have no border of their own and are skipped.
void add_border_nodes(zt_editor* editor, zt_a11y_tree* tree) {
    if (tree == nullptr) return;
    char name[ZT_A11Y_NAME_SIZE];
    char value[32];
    for (int i = 0; i < editor->layout.count; i++) {
        const zt_panel_node& n = editor->layout.nodes[i];
        if (n.kind == ZT_PANEL_LEAF || n.w <= 0 || n.h <= 0 || n.border == ZT_PANEL_NO_BORDER) continue;
        // A side that is itself split is named by its first leaf only, which keeps the name short
        // however deep the tree goes.
        std::snprintf(name, sizeof name, "Borda entre %s e %s", first_leaf_title(editor, n.first),
                      first_leaf_title(editor, n.second));
        bool vertical = n.kind == ZT_SPLIT_H;
        // The node is a strip 6 units thick centred on the border line, so that it has an area to
        // point at: a vertical border at 300 covers 297 to 303.
        int node = vertical ? zt_a11y_add_node(tree, ZT_ROLE_DIVIDER, name, n.border - 3, n.y, 6, n.h)
                            : zt_a11y_add_node(tree, ZT_ROLE_DIVIDER, name, n.x, n.border - 3, n.w, 6);
        // The value is the distance from the start of this split, not from the window's edge,
        // rounded to a whole number. A vertical border at 300 in a split that starts at 100 reads
        // "200".
        std::snprintf(value, sizeof value, "%.0f", static_cast<double>(vertical ? n.border - n.x : n.border - n.y));
        zt_a11y_set_value(tree, node, value);
        zt_a11y_set_description(tree, node, vertical ? "vertical" : "horizontal");
        zt_a11y_set_actions(tree, node, ZT_A11Y_DRAG | ZT_A11Y_DROP);
    }
}

// --- the top bar -------------------------------------------------------------------

// The path prompt line or the file dialog is open asking for a path of this kind.
bool asking(const zt_editor* editor, int kind) {
    // The kind is compared as well as the open flag, because the same prompt line and dialog serve
    // several entries; only the entry that asked for the path is to look active.
    return (editor->prompt_open && editor->prompt_kind == kind) ||
           (editor->filedlg_open && editor->filedlg.purpose == kind);
}

// Takes the state from wherever each entry's screen keeps it: the prompt or file dialog, the menu
// flags, or the overlays. Entries not listed never look active.
bool entry_active(zt_editor* editor, int entry) {
    switch (entry) {
        case ZT_TOPBAR_OPEN: return asking(editor, ZT_PROMPT_OPEN_PROJECT);
        case ZT_TOPBAR_SAVE: return asking(editor, ZT_PROMPT_SAVE_PROJECT);
        case ZT_TOPBAR_EXPORT: return export_menu_open(editor);
        case ZT_TOPBAR_LIBRARIES: return zt_overlay_is_open(editor, ZT_OVERLAY_LIBRARIES);
        case ZT_TOPBAR_LOAD_LIBRARY: return asking(editor, ZT_PROMPT_LOAD_LIBRARY);
        case ZT_TOPBAR_CONFIG: return zt_overlay_is_open(editor, ZT_OVERLAY_SETTINGS);
        default: return false;
    }
}

void draw_menu_button(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_rect button = zt_topbar_menu_button_rect(&editor->topbar);
    const float cx = button.x + button.w / 2;
    bool open = main_menu_open(editor);
    // Hover is tested on the hit rectangle, while the accessibility node reports the button
    // rectangle. The two come from separate layout calls, so a change to one does not move the
    // other.
    bool hover = pointer_in(editor, zt_topbar_menu_hit_rect(&editor->topbar));
    if (open || hover)
        zt_widgets_circle_color(list, cx, TOPBAR_Y, 18, theme.on_accent, open ? PRESSED : theme.hover_alpha);
    // A square of 36 with radius 18 is a full circle, so the ripple matches the disc of radius 18
    // drawn around the same centre.
    ripple(list, cx - 18, button.y, 36, 36, 18, theme.on_accent);
    icon(list, cx, TOPBAR_Y, 0xE5D2, 20, theme.on_accent, open);
    int node = add_button(tree, "Mais opções", button);
    if (open) zt_a11y_add_states(tree, node, ZT_A11Y_OPEN);
}

void draw_entries(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_topbar_layout& bar = editor->topbar;
    // The loop covers the entries numbered below ZT_TOPBAR_CONFIG, which share one look of icon
    // plus label. The config entry is drawn after it as a bare round icon, so an entry that needs
    // a label must be numbered before it.
    for (int entry = 0; entry < ZT_TOPBAR_CONFIG; entry++) {
        const zt_topbar_entry& e = bar.entries[entry];
        if (!e.shown) continue;
        const zt_rect button = zt_topbar_entry_button_rect(&bar, entry);
        bool active = entry_active(editor, entry);
        // Active is tested first and excludes the hover fill, so the two translucent layers never
        // add up on one button. 46 / 255 is an opacity of about 0.18.
        if (active)
            zt_widgets_round_rect_color(list, button.x, button.y, button.w, button.h, 18, theme.on_accent, 46 / 255.0f);
        else if (pointer_in(editor, zt_topbar_entry_hit_rect(&bar, entry)))
            zt_widgets_round_rect_color(list, button.x, button.y, button.w, button.h, 18, theme.on_accent,
                                        theme.hover_alpha);
        ripple(list, button.x, button.y, button.w, button.h, 18, theme.on_accent);
        icon(list, e.x + 21, TOPBAR_Y, entry_icon(entry), 18, theme.on_accent, false);
        zt_widgets_text_color(list, e.x + 38, TOPBAR_Y, zt_topbar_label(entry), 14, theme.on_accent, 1);
        int node = add_button(tree, zt_topbar_label(entry), button);
        // Of the labelled entries only the export one reports the open state in the tree; for the
        // others the active look is drawn but not announced.
        if (entry == ZT_TOPBAR_EXPORT && active) zt_a11y_add_states(tree, node, ZT_A11Y_OPEN);
    }
    const zt_topbar_entry& config = bar.entries[ZT_TOPBAR_CONFIG];
    if (!config.shown) return;
    const zt_rect button = zt_topbar_entry_button_rect(&bar, ZT_TOPBAR_CONFIG);
    bool active = entry_active(editor, ZT_TOPBAR_CONFIG);
    float cx = config.x + 20;
    if (active || pointer_in(editor, zt_topbar_entry_hit_rect(&bar, ZT_TOPBAR_CONFIG))) {
        zt_widgets_circle_color(list, cx, TOPBAR_Y, 18, theme.on_accent, active ? PRESSED : theme.hover_alpha);
    }
    ripple(list, cx - 18, button.y, 36, 36, 18, theme.on_accent);
    icon(list, cx, TOPBAR_Y, entry_icon(ZT_TOPBAR_CONFIG), 20, theme.on_accent, active);
    add_button(tree, "Config", button);
}

void draw_one_column_controls(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_topbar_layout& bar = editor->topbar;
    const zt_rect run_button = zt_topbar_run_rect(&bar);
    const zt_rect segment = zt_topbar_segment_rect(&bar);
    float sx = segment.x;
    float sw = segment.w;
    float x = run_button.x;
    bool running = editor->vm_running != 0;
    // The disc behind the icon is solid while scripts run and about 0.9 opaque (230 / 255)
    // otherwise. The tree gets the same fact as the running state below.
    zt_widgets_circle_color(list, x + 20, TOPBAR_Y, 18, theme.on_accent, running ? 1.0f : 230 / 255.0f);
    if (pointer_in(editor, run_button))
        zt_widgets_round_rect_color(list, x + 2, run_button.y, 36, 36, 18, theme.run, theme.hover_alpha);
    ripple(list, x + 2, run_button.y, 36, 36, 18, theme.run);
    icon(list, x + 20, TOPBAR_Y, 0xF0C6, 22, theme.run, true);
    int run = add_button(tree, "Executar", run_button);
    if (running) zt_a11y_add_states(tree, run, ZT_A11Y_RUNNING);
    const zt_rect stop_button = zt_topbar_stop_rect(&bar);
    const float stop_x = stop_button.x + stop_button.w / 2;
    zt_widgets_circle_color(list, stop_x, TOPBAR_Y, 18, theme.on_accent, 230 / 255.0f);
    if (pointer_in(editor, stop_button))
        zt_widgets_round_rect_color(list, stop_x - 18, stop_button.y, 36, 36, 18, theme.stop, theme.hover_alpha);
    ripple(list, stop_x - 18, stop_button.y, 36, 36, 18, theme.stop);
    icon(list, stop_x, TOPBAR_Y, 0xEF71, 22, theme.stop, true);
    add_button(tree, "Parar", stop_button);

    // The outline is made by layering: a translucent shape first, then an accent-coloured one
    // inset by 1 on the left and right that hides its middle. Drawing them the other way round
    // would cover the bar colour and leave no outline.
    zt_widgets_round_rect_color(list, sx, segment.y, sw, segment.h, 18, theme.on_accent, 150 / 255.0f);
    zt_widgets_round_rect_color(list, sx + 1, 11, sw - 2, 34, 17, theme.accent, 1);
    // A hairline 1 wide, shifted by half its width so that it is centred on the join of the two
    // halves.
    zt_widgets_fill_color(list, sx + sw / 2 - 0.5f, 11, 1, 34, theme.on_accent, 150 / 255.0f);
    static const char* const SEGMENTS[2] = {"Código", "Palco"};
    for (int view = 0; view < 2; view++) {
        const zt_rect part = zt_topbar_segment_half_rect(&bar, view);
        float segment_x = part.x;
        float half = part.w;
        // The loop index is compared directly with one_column_view, so 0 is the code view and 1
        // the stage view; the order of SEGMENTS must keep to that.
        bool selected = editor->one_column_view == view;
        if (selected) {
            zt_widgets_round_rect_color(list, segment_x + 1, 11, half - 2, 34, 17, theme.on_accent, 1);
            // Squared off on the side that meets the other segment.
            float inner = view == 0 ? segment_x + half / 2 : segment_x + 1;
            // Covers the rounded corners on the inner half of the selected pill. With a half 80
            // wide, the left segment is filled from 40 to 79 and the right one from 1 to 40,
            // measured from each segment's start, leaving the outer corners round.
            zt_widgets_fill_color(list, inner, 11, half / 2 - 1, 34, theme.on_accent, 1);
        }
        float width = measure(SEGMENTS[view], 14) * TEXT_STRETCH;
        zt_widgets_text_color(list, segment_x + half / 2 - width / 2, TOPBAR_Y, SEGMENTS[view], 14,
                              selected ? theme.accent : theme.on_accent, 1);
        int node = zt_a11y_add_node(tree, ZT_ROLE_TAB, SEGMENTS[view], part.x, part.y, part.w, part.h);
        zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
        if (selected) zt_a11y_add_states(tree, node, ZT_A11Y_SELECTED);
    }
}

// Chips are laid out from right to left: each takes its width off *limit and leaves a gap of 8 for
// the next. A label measured at 100 gives 104 + 50 = 154, so with the limit at 800 the chip starts
// at 646 and the next one must end at 638.
void draw_chip(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree, zt_editor_window& window,
               const char* label, const char* description, float* limit) {
    float w = measure(label, 14) * TEXT_STRETCH + 50;
    float x = *limit - w;
    // The place is kept on the window itself, so that it can be read after the frame is drawn. It
    // holds for this frame only, since draw_chips clears the width again on the next one.
    window.chip_x = x;
    window.chip_w = w;
    *limit = x - 8;
    const zt_rect chip = zt_topbar_chip_rect(x, w);
    zt_ui_draw_window_chip(list, label, pointer_in(editor, chip), x, w, zt_theme_of(editor));
    int node = add_button(tree, label, chip);
    zt_a11y_set_description(tree, node, description);
}

void draw_chips(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree) {
    float limit = editor->topbar.chips_right;
    // Both loops count down because placing starts at the right: the lowest index ends up
    // leftmost, so chips read in index order. Panels are placed first, which puts the tab chips to
    // their left.
    for (int panel = ZT_PANEL_WINDOWS - 1; panel >= 0; panel--) {
        zt_editor_window& window = editor->panel_windows[panel];
        // Cleared before the test, so that a window that has been closed does not keep the width
        // of its last chip. A width of 0 means no chip this frame.
        window.chip_w = 0;
        if (window.window == nullptr) continue;
        draw_chip(editor, list, tree, window, zt_panel_row_of(panel)->title, "janela destacada: ative para recolher",
                  &limit);
    }
    for (int slot = ZT_TAB_WINDOWS - 1; slot >= 0; slot--) {
        zt_editor_window& window = editor->tab_windows[slot];
        window.chip_w = 0;
        // The tab index is checked against the current count before it is used to read the name,
        // because the window keeps an index and not the tab itself.
        if (window.window == nullptr || window.tab < 0 || window.tab >= editor->tab_count) continue;
        draw_chip(editor, list, tree, window, editor->tabs[window.tab].name, "aba destacada: ative para recolher",
                  &limit);
    }
}

// --- the path prompt line ----------------------------------------------------------

void draw_prompt_line(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_topbar_layout& bar = editor->topbar;
    float width_w = static_cast<float>(editor->window_w);
    float left = 10;
    // Finds the right edge of the furthest shown entry, plus a gap of 10, whatever order the
    // entries are placed in. Hidden entries take no room.
    for (int entry = 0; entry < ZT_TOPBAR_CONFIG; entry++) {
        const zt_topbar_entry& e = bar.entries[entry];
        if (e.shown && e.x + e.w + 10 > left) left = e.x + e.w + 10;
    }
    float right = bar.entries[ZT_TOPBAR_CONFIG].shown ? bar.entries[ZT_TOPBAR_CONFIG].x - 10 : width_w - 16;
    // The folded layout's run and stop buttons and view switch stay clear.
    if (editor->one_column && bar.segment_w > 0) right = std::min(right, zt_topbar_run_rect(&bar).x - 10);
    // With less than 220 free the line gives up its place beside the entries and spans the bar. In
    // a window 400 wide, a gap from 180 to 350 is only 170, so the line runs from 8 to 392 and
    // lies over the buttons.
    if (right - left < 220) {
        left = 8;
        right = width_w - 8;
    }
    float width = right - left;
    zt_widgets_round_rect_color(list, left, 8, width, 40, 4, theme.surface, 1);
    const zt_prompt_kind_info* kind = zt_prompt_kind_of(editor->prompt_kind);
    icon(list, left + 20, TOPBAR_Y, kind->icon, 20, theme.text_muted, false);
    const char* hint = kind->hint;
    // The clip starts after the icon and ends 4 before the line's right edge (left + 30 + width -
    // 34), so a long path is cut instead of running over the bar. It must be reset below, or what
    // is drawn next would be clipped too.
    zt_draw_set_clip(list, left + 30, 8, width - 34, 40);
    if (editor->prompt_text[0] != '\0')
        zt_widgets_text_color(list, left + 40, TOPBAR_Y, editor->prompt_text, 13, theme.text, 0);
    else
        zt_widgets_text_color(list, left + 40, TOPBAR_Y, hint, 13, theme.text_muted, 0);
    // Takes the same origin, size and buffer as the text above it; if one of them changes alone,
    // the selection no longer lines up with the letters.
    zt_textfield_draw_selection(editor, list, editor->prompt_text, ZT_PROMPT_SIZE, false, left + 40, TOPBAR_Y, 18, 13,
                                theme.text);
    zt_draw_reset_clip(list);
    // The hint serves as the field's name and the typed path as its value, so the name stays the
    // same once typing hides the hint on screen.
    zt_a11y_add_text_field(editor, hint, editor->prompt_text, true, left + 30, 7, width - 30, 42);
}

void draw_top_bar(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree) {
    const zt_theme& theme = zt_theme_of(editor);
    float w = static_cast<float>(editor->window_w);
    const zt_topbar_layout& bar = editor->topbar;
    zt_widgets_fill_color(list, 0, 0, w, ZT_TOP_BAR_HEIGHT, theme.accent, 1);
    if (bar.title_shown) zt_widgets_text_color(list, bar.title_x, TOPBAR_Y, "Zentro", 22, theme.on_accent, 0);
    // Everything the bar adds, the prompt field included, becomes a child of this toolbar node,
    // which is closed at the end of the function.
    zt_a11y_open_node(tree, ZT_ROLE_TOOLBAR, "Menu", 0, 0, w, ZT_TOP_BAR_HEIGHT);
    if (bar.compact) draw_menu_button(editor, list, tree);
    draw_entries(editor, list, tree);
    if (editor->one_column) draw_one_column_controls(editor, list, tree);
    draw_chips(editor, list, tree);
    // Drawn last in the bar, because in a narrow window the line covers entries and chips that are
    // already in the list.
    if (editor->prompt_open) draw_prompt_line(editor, list);
    zt_a11y_close_node(tree);
}

// --- the text input rectangle ------------------------------------------------------

void update_text_input(zt_editor* editor) {
    float x = 0;
    float y = 0;
    float h = 0;
    const zt_text_field& field = editor->field;
    // A field counts only if it was bound in the current frame, so one whose screen has gone is
    // dropped even though its buffer pointer is still set. The caret's place is asked for last,
    // once the buffer is known to exist.
    bool caret = field.buffer != nullptr && field.bound_frame == editor->frame_counter &&
                 zt_textfield_caret_rect(editor, ZT_CARET_FIELD, field.cursor, &x, &y, &h);
    if (!caret) {
        // Text input is switched off once, on the change from on to off, and not again on each
        // frame without a caret.
        if (editor->text_input_on) zt_gfx_text_input(false, 0, 0, 0, 0);
        editor->text_input_on = 0;
        return;
    }
    const zt_rect& last = editor->text_input_rect;
    // Compared with the rectangle stored by the previous frame. The width is left out, because the
    // caret is always reported as 2 wide.
    bool moved = std::fabs(last.x - x) > TEXT_INPUT_MOVE || std::fabs(last.y - y) > TEXT_INPUT_MOVE ||
                 std::fabs(last.h - h) > TEXT_INPUT_MOVE;
    if (!editor->text_input_on || moved) zt_gfx_text_input(true, x, y, 2, h);
    editor->text_input_on = 1;
    editor->text_input_rect = zt_rect{x, y, 2, h};
}

}  // namespace

extern "C" {

zt_a11y_tree* zt_editor_a11y(zt_editor* editor) {
    // Null both without an editor and with accessibility switched off, even if the editor has a
    // tree. This is the one place that decides it, so drawing code takes the tree from here and
    // not from editor->a11y.
    return editor != nullptr && editor->a11y_enabled ? editor->a11y : nullptr;
}

// --- panel header controls -----------------------------------------------------------

zt_rect zt_panel_move_handle_rect(zt_editor* editor, int panel) {
    float hx = 0;
    float hy = 0;
    zt_panel_header_button_pos(editor, panel, &hx, &hy);
    return zt_rect{hx, hy, MOVE_HANDLE, MOVE_HANDLE};
}

zt_rect zt_panel_detach_button_rect(zt_editor* editor, int panel) {
    float hx = 0;
    float hy = 0;
    zt_panel_header_button_pos(editor, panel, &hx, &hy);
    // Placed from the move handle's position. With the handle at (500, 10) the button spans 462 to
    // 494, leaving 6 between them, and both are centred on y = 22.
    return zt_rect{hx - 38, hy - 4, DETACH_BUTTON, DETACH_BUTTON};
}

void zt_panel_draw_move_handle(zt_editor* editor, zt_draw_list* list, int panel) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_panel_row* row = zt_panel_row_of(panel);
    // panel_visible is indexed only after the row has been found, so the order of these tests
    // matters. One column shows no handle, as there is no arrangement to change by dragging.
    if (editor == nullptr || row == nullptr || !editor->panel_visible[panel] || editor->one_column) return;
    const zt_rect handle = zt_panel_move_handle_rect(editor, panel);
    const float hx = handle.x;
    const float hy = handle.y;
    char name[ZT_A11Y_NAME_SIZE];
    std::snprintf(name, sizeof name, "Mover a área %s", row->title);
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, name, handle.x, handle.y, handle.w, handle.h);
    zt_a11y_set_actions(tree, node, ZT_A11Y_DRAG);
    // The highlight also stays while this panel is being dragged, when the pointer has long left
    // the handle. It is 32 square, 4 more than the handle on each side.
    if (editor->moving_panel == panel || pointer_in(editor, handle)) {
        zt_widgets_round_rect_color(list, hx - 4, hy - 4, 32, 32, 8, theme.text, theme.hover_alpha);
    }
    icon(list, hx + 12, hy + 12, 0xE945, 20, theme.text_muted, false);
}

void zt_panel_draw_detach_button(zt_editor* editor, zt_draw_list* list, int panel) {
    const zt_theme& theme = zt_theme_of(editor);
    const zt_panel_row* row = zt_panel_row_of(panel);
    // The stage has no detach button, and neither does any panel in the one-column layout.
    if (editor == nullptr || row == nullptr || panel == ZT_PANEL_STAGE || editor->one_column ||
        !editor->panel_visible[panel]) {
        return;
    }
    const zt_rect button = zt_panel_detach_button_rect(editor, panel);
    const float cx = button.x + button.w / 2;
    const float cy = button.y + button.h / 2;
    // The same button detaches and brings back. Icon and accessible name both follow from whether
    // the panel has a window, so they cannot disagree.
    bool detached = editor->panel_windows[panel].window != nullptr;
    if (pointer_in(editor, button)) zt_widgets_circle_color(list, cx, cy, 16, theme.text, theme.hover_alpha);
    icon(list, cx, cy, detached ? 0xF1CF : 0xE89E, 20, theme.text_muted, false);
    char name[ZT_A11Y_NAME_SIZE];
    std::snprintf(name, sizeof name, "%s a área %s", detached ? "Recolher" : "Destacar", row->title);
    add_button(zt_editor_a11y(editor), name, button);
}

void zt_panel_draw_move_feedback(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || ui().fill_rect == nullptr) return;
    int moving = editor->moving_panel;
    // An index outside the panels means that none is being moved; the function then shows only the
    // border under the pointer and returns.
    if (moving < 0 || moving >= ZT_PANELS) {
        // A border being dragged wins over the one under the pointer, so the highlight stays on it
        // when the pointer runs ahead or crosses another border.
        int node = editor->held_border >= 0 ? editor->held_border
                                            : zt_panel_border_at(editor, editor->pointer_x, editor->pointer_y);
        if (node < 0 || node >= editor->layout.count) return;
        const zt_panel_node& n = editor->layout.nodes[node];
        if (n.border == ZT_PANEL_NO_BORDER) return;
        if (n.kind == ZT_SPLIT_H)
            zt_widgets_fill_color(list, n.border - 1.5f, n.y, 3, n.h, theme.accent, 1);
        else if (n.kind == ZT_SPLIT_V)
            zt_widgets_fill_color(list, n.x, n.border - 1.5f, n.w, 3, theme.accent, 1);
        return;
    }
    const zt_rect& source = editor->panel_rects[moving];
    zt_widgets_fill_color(list, source.x, source.y, source.w, source.h, theme.moving_pane, 40 / 255.0f);
    // The panel under the pointer is the one to swap with. Over the source panel, or over no
    // panel, there is no target and only the source tint and the title tag are drawn.
    int target = zt_panel_at_point(editor, editor->pointer_x, editor->pointer_y);
    char label[ZT_A11Y_NAME_SIZE];
    if (target >= 0 && target != moving) {
        const zt_rect& t = editor->panel_rects[target];
        zt_widgets_fill_color(list, t.x, t.y, t.w, t.h, theme.accent, 60 / 255.0f);
        ui().rect_outline(list, t.x + 1, t.y + 1, t.w - 2, t.h - 2, 2, theme.accent.r, theme.accent.g, theme.accent.b,
                          1);
        const zt_panel_row* row = zt_panel_row_of(target);
        std::snprintf(label, sizeof label, "Trocar com %s", row != nullptr ? row->title : "?");
        // The label's width plus 12 of padding on each side. The pill is then centred in the
        // target by taking off half its width and half its height of 32.
        float pill = measure(label, 13) + 24;
        float px = t.x + t.w / 2 - pill / 2;
        float py = t.y + t.h / 2 - 16;
        zt_widgets_round_rect_color(list, px, py, pill, 32, 8, theme.accent, 1);
        zt_widgets_text_color(list, px + 12, py + 16, label, 13, theme.on_accent, 0);
    }
    const char* title = zt_panel_row_of(moving)->title;
    float px = editor->pointer_x;
    float py = editor->pointer_y;
    // The tag sits 12 right of and 10 below the pointer so as not to hide what it points at. The
    // text line is at 23, which is the offset of 10 plus half the tag's height of 26.
    zt_widgets_round_rect_color(list, px + 12, py + 10, measure(title, 13) + 20, 26, 6, theme.name_tip, 1);
    zt_widgets_text_color(list, px + 22, py + 23, title, 13, theme.name_tip_text, 0);
}

// --- the frame -------------------------------------------------------------------------

void zt_main_window_draw_chrome(zt_editor* editor, zt_draw_list* list) {
    // An open overlay covers the panels, so it gets the larger share.
    bool overlay = zt_overlay_first_open(editor) != nullptr;
    keep_room(list, ZT_DRAW_LIST_CAPACITY - (overlay ? ZT_OVERLAY_RESERVE : ZT_CHROME_RESERVE));
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    draw_top_bar(editor, list, tree);

    // Floating things: the dragged chain stops short of the share of the
    // popups, overlays and toasts.
    int limit = editor->draw_limit;
    // draw_limit is lowered for the dragged blocks and their vanishing only, then put back, so the
    // next frame's panels draw under their usual limit.
    editor->draw_limit = ZT_DRAW_LIST_CAPACITY - FLOATING_RESERVE;
    zt_detached_draw_dragged(editor, list);
    zt_canvas_draw_vanish(editor, list);
    editor->draw_limit = limit;
    // Enforces the same bound on the list itself, whatever the drawing above did with draw_limit,
    // so that the feedback, popups and overlays start with at least FLOATING_RESERVE commands
    // free.
    keep_room(list, ZT_DRAW_LIST_CAPACITY - FLOATING_RESERVE);
    zt_panel_draw_move_feedback(editor, list);
    // The scripts panel's popups lie above every panel; a detached scripts
    // panel draws them in its own window.
    bool scripts_here = editor->panel_windows[ZT_PANEL_SCRIPTS].window == nullptr;
    if (scripts_here) zt_menu_draw_new_tab(editor, list);
    // A popover over a detached window is drawn by that window alone.
    if (zt_popover_area(editor) == ZT_AREA_MAIN) zt_canvas_draw_source_popover(editor, list);
    if (scripts_here) zt_menu_draw_context(editor, list);

    zt_overlay_draw_all(editor, list);
    // Of the commands kept free above, popups and overlays may use all but the last 320; anything
    // past that is cut here, before the edit bar and the toasts are added.
    keep_room(list, ZT_DRAW_LIST_CAPACITY - TOAST_RESERVE);
    zt_editbar_draw(editor, list, tree);
    // Comes after the prompt, the overlays and the edit bar, so that a caret belonging to one of
    // them is looked up where this frame has drawn it.
    update_text_input(editor);
    zt_toast_draw(editor, list);
}

void zt_main_window_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || list == nullptr) return;
    list->count = 0;
    // Must come before any drawing: panels, borders and move feedback all read the rectangles and
    // borders of the layout. It also runs before the visibility flags are changed below, so it
    // sees the real ones.
    zt_panel_relayout(editor);
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab != nullptr) zt_eblock_relayout_all(&tab->store);
    zt_draw_clear(list, theme.background.r, theme.background.g, theme.background.b, 1);
    uint8_t visible[ZT_PANELS];
    for (int panel = 0; panel < ZT_PANELS; panel++) {
        // The flags are saved and then cleared for panels that live in their own window, which
        // makes the rest of the pass treat them as hidden. They are restored at the end, so a
        // return added in between would leave those panels hidden for good.
        visible[panel] = editor->panel_visible[panel];
        if (editor->panel_windows[panel].window != nullptr) editor->panel_visible[panel] = 0;
    }
    editor->draw_counter++;
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    zt_a11y_begin_frame(tree, "Zentro", static_cast<float>(editor->window_w), static_cast<float>(editor->window_h));
    // Without these two widget functions the frame is just the background and a tree with no
    // panels or bar. The tree is still begun and ended, and the flags are still restored.
    if (ui().fill_rect != nullptr && ui().text_width != nullptr) {
        draw_panels(editor, list, tree);
        add_border_nodes(editor, tree);
        zt_main_window_draw_chrome(editor, list);
    }
    zt_a11y_end_frame(tree);
    for (int panel = 0; panel < ZT_PANELS; panel++) editor->panel_visible[panel] = visible[panel];
}

// The editor is found through the block's state. *out is written only on success, so after a false
// result the caller's pointer is as it was.
bool zt_editor_draw(zt_block* block, zt_runtime_context*, zt_draw_list** out) {
    auto* editor = block != nullptr ? static_cast<zt_editor*>(block->state) : nullptr;
    if (editor == nullptr || out == nullptr) return false;
    // Acquired only once the arguments have passed, so a call that is refused for them takes no
    // list.
    zt_draw_list* list = zt_draw_list_acquire();
    if (list == nullptr) return false;
    zt_main_window_draw(editor, list);
    *out = list;
    return true;
}

}  // extern "C"
