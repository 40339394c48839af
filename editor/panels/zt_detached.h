// Detached panels and tab windows: further windows run by the same frame loop.
// Each is a "Graphics.Window" block with its "Graphics.Input" and an
// "Editor.Area" block, created and destroyed only by the main window's frame
// update (or its click and drop handling), never from inside their own
// evaluation.
#pragma once

struct zt_block;
struct zt_runtime_context;
struct zt_draw_list;
struct zt_editor;

// Area indexes: 0..3 the panel windows, 4..9 the tab window slots.
inline constexpr int ZT_AREA_MAIN = -1;
inline constexpr int ZT_AREA_FIRST_TAB_WINDOW = 4;
inline constexpr int ZT_DETACHED_MIN_W = 240;
inline constexpr int ZT_DETACHED_MIN_H = 160;
inline constexpr int ZT_TAB_WINDOW_MIN_W = 360;
inline constexpr int ZT_TAB_WINDOW_MIN_H = 260;

// A window's place on the desktop: its top-left corner and size, in pixels.
struct zt_window_place {
    int x, y, w, h;
};

extern "C" {

// A window wanted at `wanted`, moved and, when larger, made smaller so that it
// lies whole inside `bounds`: every control of it stays on the screen.
zt_window_place zt_detached_fit(zt_window_place wanted, zt_window_place bounds);
// Where a new detached window of w × h wanted with its top-left at (x, y) of
// the main window opens: on the screen that shows the main window (the main
// window itself when the screen is not known) and never above the bottom of
// the main window's top bar, in desktop pixels.
zt_window_place zt_detached_place(const zt_editor* editor, float x, float y, int w, int h);

// Where a window at `window` goes so that it covers none of the `keep` rects
// (all in desktop pixels) and stays inside `screen`: where it is when it
// covers none, else the nearest place beside or below one of them that covers
// none, else the place that covers the least of them.
zt_window_place zt_detached_clear_of(zt_window_place window, const zt_window_place* keep, int keep_count,
                                     zt_window_place screen);
// Moves every detached window off the main window's top bar and the headers
// of its docked panels (the tab strip and its "+" among them), after a panel
// was detached, docked or moved.
void zt_detached_keep_clear(zt_editor* editor);

// The draw hook of "Editor.Area": the window's drawing in its own pixels.
bool zt_editor_area_draw(zt_block* block, zt_runtime_context* runtime, zt_draw_list** out);
// Opens a window for the panel; refused (status line) when the main window
// would keep no panel or when the window does not open.
void zt_panel_detach(zt_editor* editor, int panel);
// Closes the panel's window and brings the panel back to its place.
void zt_panel_redock(zt_editor* editor, int panel);
// Tears tab t out into a tab window (a tab dropped outside the main window).
// Answers the slot used, or -1 when nothing was opened.
int zt_tab_open_window(zt_editor* editor, int tab);
// The area index of the window that shows the source popover: the tab window
// or the detached scripts panel's window holding the pointer, else the main
// window (ZT_AREA_MAIN). Each window draws the popover only when it is the one.
int zt_popover_area(const zt_editor* editor);
// Draws the dragged chain where the drag's own window shows it, whichever
// window draws: a chain dragged across windows is seen in each of them.
void zt_detached_draw_dragged(zt_editor* editor, zt_draw_list* list);

}  // extern "C"
