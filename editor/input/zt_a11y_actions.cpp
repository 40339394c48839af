// The accessibility tree's action handler: each action is replayed as the
// pointer gesture it stands for (a press, a secondary press, a drag), at a
// point where the node shows and a press reaches it, in the window that drew
// it, after scrolling it into view when its view scrolls.
#include "zt_a11y_actions.h"

#include <algorithm>
#include <cmath>

#include "zt_a11y_blocks.h"
#include "zt_action_effect.h"
#include "zt_context_menu.h"
#include "zt_detached.h"
#include "zt_eblock_layout.h"
#include "zt_edinput.h"
#include "zt_editor_internal.h"
#include "zt_menu.h"
#include "zt_palette.h"
#include "zt_panel.h"

namespace {

constexpr int DRAG_START = 8;

zt_editor* editor_of(void* user) { return static_cast<zt_editor*>(user); }

int scroll_ancestor(zt_a11y_tree* tree, int node);

// Brings an out-of-view node into view by its scrolling ancestor; moves (ax, ay) along.
void scroll_into_view(zt_editor* editor, zt_a11y_tree* tree, int node, float* ax, float* ay) {
    int role = zt_a11y_scroll_role(tree, node);
    const zt_a11y_node* list = role == ZT_ROLE_LIST ? zt_a11y_node_at(tree, scroll_ancestor(tree, node)) : nullptr;
    zt_a11y_list_scroll_fn overlay_list = list != nullptr ? zt_a11y_list_scroller(list->name) : nullptr;
    if (overlay_list != nullptr) {
        // An overlay's list: the row comes to the middle of the list, or as
        // near as the list's range lets it.
        *ay -= overlay_list(editor, *ay - (list->y + list->h / 2));
    } else if (role == ZT_ROLE_PANEL) {
        zt_tab* tab = zt_editor_current_tab(editor);
        if (tab == nullptr) return;
        const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
        float z = tab->zoom > 0 ? tab->zoom : 1.0f;
        float dx = *ax - (s.x + s.w / 2);
        float dy = *ay - (s.y + ZT_PANEL_HEADER + (s.h - ZT_PANEL_HEADER) / 2);
        tab->scroll_x += dx / z;
        tab->scroll_y += dy / z;
        *ax -= dx;
        *ay -= dy;
    } else if (role == ZT_ROLE_LIST) {
        const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
        float wanted = editor->palette_scroll + (*ay - (p.y + ZT_PANEL_HEADER + (p.h - ZT_PANEL_HEADER) / 2));
        float max = std::max(editor->palette_content_height - 60.0f, 0.0f);
        wanted = std::clamp(wanted, 0.0f, max);
        *ay -= wanted - editor->palette_scroll;
        editor->palette_scroll = wanted;
    } else if (role == ZT_ROLE_TAB_LIST) {
        const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
        float before = editor->palette_column_scroll;
        zt_palette_scroll_categories(editor, *ay - (p.y + ZT_PANEL_HEADER + (p.h - 96.0f) / 2));
        *ay -= editor->palette_column_scroll - before;
    }
}

void pointer_at(zt_editor* editor, float x, float y) {
    editor->pointer_x = x;
    editor->pointer_y = y;
    zt_panel_update_hover(editor, x, y);
}

// A press in the window being processed, with the press point recorded like the frame does.
void press(zt_editor* editor, float x, float y) {
    editor->press_x = x;
    editor->press_y = y;
    zt_edinput_pointer_down(editor, x, y);
}

void move(zt_editor* editor, float x, float y) {
    pointer_at(editor, x, y);
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab != nullptr) zt_eblock_relayout_all(&tab->store);
    zt_edinput_pointer_move(editor, -1, x, y);
}

// The window whose drawing added the node, as an area index: a detached
// panel's or tab window's area node lies above it (found by the id each
// window keeps of it); ZT_AREA_MAIN otherwise.
int window_of_node(const zt_editor* editor, const zt_a11y_tree* tree, int node) {
    for (int i = node, steps = 0; i >= 0 && steps < ZT_A11Y_MAX_OPEN; steps++) {
        const zt_a11y_node* n = zt_a11y_node_at(tree, i);
        if (n == nullptr) break;
        if (n->role == ZT_ROLE_AREA && n->parent == zt_a11y_root(tree)) {
            for (int p = 0; p < ZT_PANEL_WINDOWS; p++) {
                if (editor->panel_windows[p].window != nullptr && editor->panel_windows[p].a11y_id == n->id) return p;
            }
            for (int slot = 0; slot < ZT_TAB_WINDOWS; slot++) {
                const zt_editor_window& w = editor->tab_windows[slot];
                if (w.window != nullptr && w.a11y_id == n->id) return ZT_AREA_FIRST_TAB_WINDOW + slot;
            }
            return ZT_AREA_MAIN;
        }
        i = n->parent;
    }
    return ZT_AREA_MAIN;
}

// Gestures made for a node happen in the window that drew it, as the
// pointer's own do there: presses reach that window, and in a tab window its
// tab is the current one and the scripts panel covers the window, as in the
// window's own frame update. Everything is put back afterwards.
struct window_scope {
    zt_editor* editor;
    int former_pointer_window;
    int former_processing;
    int former_tab;
    bool tab_window;
    window_scope(zt_editor* e, int area)
        : editor(e), former_pointer_window(e->pointer_window), former_processing(e->processing_window),
          former_tab(e->current_tab), tab_window(false) {
        e->pointer_window = area;
        const int slot = area - ZT_AREA_FIRST_TAB_WINDOW;
        if (slot >= 0 && slot < ZT_TAB_WINDOWS) {
            tab_window = true;
            e->processing_window = slot;
            const int tab = e->tab_windows[slot].tab;
            if (tab >= 0 && tab < e->tab_count) e->current_tab = tab;
        } else {
            e->processing_window = -1;
        }
        zt_panel_relayout(e);
    }
    ~window_scope() {
        editor->pointer_window = former_pointer_window;
        editor->processing_window = former_processing;
        // A gesture in the main window may select another tab; a tab window only lends its own.
        if (tab_window && former_tab >= 0 && former_tab < editor->tab_count) editor->current_tab = former_tab;
        zt_panel_relayout(editor);
    }
    window_scope(const window_scope&) = delete;
    window_scope& operator=(const window_scope&) = delete;
};

// --- a point that a press on the node reaches ------------------------------------

bool contains(float x, float y, float w, float h, float px, float py) {
    return w > 0 && h > 0 && px >= x && px < x + w && py >= y && py < y + h;
}

// The nearest ancestor that scrolls its content (the canvas panel, the
// palette's list or its category column), or -1.
int scroll_ancestor(zt_a11y_tree* tree, int node) {
    const int role = zt_a11y_scroll_role(tree, node);
    if (role == 0) return -1;
    for (int i = zt_a11y_node_at(tree, node) != nullptr ? zt_a11y_node_at(tree, node)->parent : -1, steps = 0;
         i >= 0 && steps < ZT_A11Y_MAX_OPEN; steps++) {
        const zt_a11y_node* n = zt_a11y_node_at(tree, i);
        if (n == nullptr) break;
        if (n->role == role) return i;
        i = n->parent;
    }
    return -1;
}

// One past the last node of i's subtree.
int subtree_end(const zt_a11y_tree* tree, int i) {
    const zt_a11y_node* top = zt_a11y_node_at(tree, i);
    int j = i + 1;
    for (const zt_a11y_node* n = zt_a11y_node_at(tree, j); top != nullptr && n != nullptr && n->depth > top->depth;
         n = zt_a11y_node_at(tree, ++j)) {
    }
    return j;
}

// What a press cannot go through: a control (a node that takes presses or
// drags) or a dialog, shown and of some size.
bool stops_presses(const zt_a11y_node* n) {
    if (n->w <= 0 || n->h <= 0 || (n->states & ZT_A11Y_OUT_OF_VIEW) != 0) return false;
    return n->role == ZT_ROLE_DIALOG || (n->actions & (ZT_A11Y_ACTIVATE | ZT_A11Y_MENU | ZT_A11Y_EDIT | ZT_A11Y_DRAG)) != 0;
}

// Where a node may be pressed: inside its window (the area node of a detached
// window, else the main window) and inside its scrolling ancestor, not under
// anything drawn after it in the same window. Nodes inside the same
// scrolling ancestor have moved with it by (dx, dy) since the tree was built.
struct press_view {
    zt_a11y_tree* tree;
    const zt_editor* editor;
    int node;
    int area;
    int scroller;
    float dx, dy;
    float clip_x0, clip_y0, clip_x1, clip_y1;

    press_view(const zt_editor* e, zt_a11y_tree* t, int i, int window) : tree(t), editor(e), node(i), area(window) {
        scroller = scroll_ancestor(t, i);
        dx = dy = 0;
        clip_x0 = clip_y0 = -HUGE_VALF;
        clip_x1 = clip_y1 = HUGE_VALF;
        const int root = zt_a11y_root(t);
        if (window == ZT_AREA_MAIN) {
            if (const zt_a11y_node* r = zt_a11y_node_at(t, root)) clip(r->x, r->y, r->w, r->h);
        }
        // A detached window's nodes lie in its area node, in the main window's coordinates.
        for (int a = zt_a11y_node_at(t, i)->parent, steps = 0; a >= 0 && steps < ZT_A11Y_MAX_OPEN; steps++) {
            const zt_a11y_node* n = zt_a11y_node_at(t, a);
            if (n == nullptr) break;
            if (a == scroller || (window != ZT_AREA_MAIN && n->role == ZT_ROLE_AREA && n->parent == root)) {
                clip(n->x, n->y, n->w, n->h);
            }
            a = n->parent;
        }
        // Only what the node's drawing shows can be pressed.
        for (int a = i, steps = 0; a >= 0 && steps <= ZT_A11Y_MAX_OPEN; steps++) {
            const zt_a11y_node* n = zt_a11y_node_at(t, a);
            if (n == nullptr) break;
            if (n->clipped) clip(n->clip_x, n->clip_y, n->clip_w, n->clip_h);
            a = n->parent;
        }
    }
    void clip(float x, float y, float w, float h) {
        clip_x0 = std::max(clip_x0, x);
        clip_y0 = std::max(clip_y0, y);
        clip_x1 = std::min(clip_x1, x + w);
        clip_y1 = std::min(clip_y1, y + h);
    }
    bool covered(float px, float py) const {
        const int count = zt_a11y_node_count(tree);
        for (int j = subtree_end(tree, node); j < count; j++) {
            const zt_a11y_node* n = zt_a11y_node_at(tree, j);
            if (n == nullptr || !stops_presses(n)) continue;
            const bool moved = scroller >= 0 && scroll_ancestor(tree, j) == scroller;
            const float x = n->x + (moved ? dx : 0);
            const float y = n->y + (moved ? dy : 0);
            if (!contains(x, y, n->w, n->h, px, py) || !drawn_at(j, px, py)) continue;
            if (window_of_node(editor, tree, j) == area) return true;
        }
        return false;
    }
    // Whether node j's drawing shows at the point: a node covers only what
    // the views it lies in show of it, not the rest of its rect (a sheet far
    // larger than its view, a block scrolled past its panel).
    bool drawn_at(int j, float px, float py) const {
        for (int a = j, steps = 0; a >= 0 && steps <= ZT_A11Y_MAX_OPEN; steps++) {
            const zt_a11y_node* n = zt_a11y_node_at(tree, a);
            if (n == nullptr) break;
            if (n->clipped && !contains(n->clip_x, n->clip_y, n->clip_w, n->clip_h, px, py)) return false;
            a = n->parent;
        }
        return true;
    }
    bool reaches(float px, float py) const {
        return px >= clip_x0 && px < clip_x1 && py >= clip_y0 && py < clip_y1 && !covered(px, py);
    }
    // The node's action point when a press there reaches it, else the first
    // point of a grid over its rect (middle first) that does.
    bool find(float* ax, float* ay) const {
        if (reaches(*ax, *ay)) return true;
        const zt_a11y_node* n = zt_a11y_node_at(tree, node);
        static constexpr float STEPS[] = {0.5f, 0.25f, 0.75f, 0.1f, 0.9f};
        for (float fy : STEPS) {
            for (float fx : STEPS) {
                const float px = n->x + dx + n->w * fx;
                const float py = n->y + dy + n->h * fy;
                if (reaches(px, py)) {
                    *ax = px;
                    *ay = py;
                    return true;
                }
            }
        }
        return false;
    }
};

}  // namespace

extern "C" {

bool zt_a11y_perform_action(void* user, zt_a11y_tree* tree, int node, const zt_a11y_action* action) {
    zt_editor* editor = editor_of(user);
    if (editor == nullptr) return false;
    editor->a11y_outcome = ZT_A11Y_OUTCOME_REFUSED;
    if (tree == nullptr || action == nullptr) return false;
    const zt_a11y_node* source = zt_a11y_node_at(tree, node);
    if (source == nullptr) return false;
    if (action->action != ZT_A11Y_ACTIVATE && action->action != ZT_A11Y_EDIT && action->action != ZT_A11Y_MENU &&
        action->action != ZT_A11Y_DRAG) {
        return false;
    }
    const zt_a11y_node* target = action->action == ZT_A11Y_DRAG ? zt_a11y_node_at(tree, action->target) : nullptr;
    if (action->action == ZT_A11Y_DRAG && (target == nullptr || action->target == node)) return false;
    zt_editor_set_current(editor);
    const int area = window_of_node(editor, tree, node);
    window_scope window(editor, area);
    float ax = 0;
    float ay = 0;
    zt_a11y_node_action_point(tree, node, &ax, &ay);
    // The source's rect moves with its action point when a scroll brings it into view.
    const float first_x = ax;
    const float first_y = ay;
    press_view view(editor, tree, node, area);
    bool scrolled = false;
    if ((source->states & ZT_A11Y_OUT_OF_VIEW) != 0) {
        scroll_into_view(editor, tree, node, &ax, &ay);
        scrolled = true;
    }
    view.dx = ax - first_x;
    view.dy = ay - first_y;
    // The press goes where the node shows, never onto something drawn over it.
    editor->a11y_outcome = ZT_A11Y_OUTCOME_UNREACHABLE;
    if (!view.find(&ax, &ay)) {
        // A node that nothing here scrolls (an overlay's own list) and that no
        // control covers is pressed at its action point, as its overlay's hit
        // test sees it; one under a control is never pressed.
        if (view.scroller < 0 && !scrolled && !view.covered(first_x, first_y)) {
            ax = first_x;
            ay = first_y;
        } else if (scrolled || view.scroller < 0) {
            return false;
        } else {
            ax = first_x;
            ay = first_y;
            scroll_into_view(editor, tree, node, &ax, &ay);
            view.dx = ax - first_x;
            view.dy = ay - first_y;
            if (!view.find(&ax, &ay)) return false;
        }
    }
    float source_x = source->x + view.dx;
    float source_y = source->y + view.dy;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab != nullptr) zt_eblock_relayout_all(&tab->store);
    pointer_at(editor, ax, ay);

    // What the gesture changes is judged against the editor as it stands
    // now, with the node (and a drop's target) already scrolled into view.
    zt_action_mark before;
    switch (action->action) {
        case ZT_A11Y_ACTIVATE:
        case ZT_A11Y_EDIT:
            zt_action_mark_take(editor, &before);
            press(editor, ax, ay);
            zt_edinput_pointer_up(editor, ax, ay);
            break;
        case ZT_A11Y_MENU:
            zt_action_mark_take(editor, &before);
            zt_menu_open_context(editor, ax, ay);
            break;
        default: {  // ZT_A11Y_DRAG
            float tx = target->x;
            float ty = target->y;
            float dx = 0;
            float dy = 0;
            if (action->has_point) {
                dx = tx + action->x;
                dy = ty + action->y;
            } else {
                if ((target->states & ZT_A11Y_OUT_OF_VIEW) != 0 && zt_a11y_scroll_role(tree, action->target) == ZT_ROLE_PANEL) {
                    float cx = target->action_x;
                    float cy = target->action_y;
                    float before_x = cx;
                    float before_y = cy;
                    scroll_into_view(editor, tree, action->target, &cx, &cy);
                    tx += cx - before_x;
                    ty += cy - before_y;
                    if (zt_a11y_scroll_role(tree, node) == ZT_ROLE_PANEL) {
                        ax += cx - before_x;
                        ay += cy - before_y;
                        source_x += cx - before_x;
                        source_y += cy - before_y;
                    }
                }
                float grab_x = ax - source_x;
                float grab_y = ay - source_y;
                if (target->role == ZT_ROLE_BLOCK) {
                    dx = tx + grab_x;
                    dy = ty + target->h + grab_y;
                } else if (target->role == ZT_ROLE_GROUP || target->role == ZT_ROLE_SLOT ||
                           target->role == ZT_ROLE_TEXT_FIELD) {
                    dx = tx + grab_x;
                    dy = ty + grab_y;
                } else {
                    dx = target->action_x;
                    dy = target->action_y;
                }
            }
            pointer_at(editor, ax, ay);
            zt_action_mark_take(editor, &before);
            press(editor, ax, ay);
            move(editor, ax + DRAG_START, ay + DRAG_START);
            move(editor, dx, dy);
            zt_edinput_pointer_up(editor, dx, dy);
            break;
        }
    }
    zt_pointer(editor)->press_window = -2;
    if (!zt_action_mark_changed(editor, &before)) {
        editor->a11y_outcome = ZT_A11Y_OUTCOME_UNCHANGED;
        return false;
    }
    editor->a11y_outcome = ZT_A11Y_OUTCOME_DONE;
    return true;
}

int zt_a11y_reach(zt_editor* editor, zt_a11y_tree* tree, int node) {
    const zt_a11y_node* n = zt_a11y_node_at(tree, node);
    if (editor == nullptr || n == nullptr) return -1;
    press_view view(editor, tree, node, window_of_node(editor, tree, node));
    if ((n->states & ZT_A11Y_OUT_OF_VIEW) != 0) return view.scroller >= 0 ? 1 : -1;
    float ax = 0;
    float ay = 0;
    zt_a11y_node_action_point(tree, node, &ax, &ay);
    if (view.find(&ax, &ay)) return 0;
    // As the handler decides: what nothing scrolls is pressed at its action
    // point unless a control covers it; what a view scrolls may come into view.
    zt_a11y_node_action_point(tree, node, &ax, &ay);
    if (view.scroller < 0) return view.covered(ax, ay) ? -1 : 0;
    return 1;
}

}  // extern "C"
