// The scripts panel's tab strip: where its tabs, stepping buttons and "+" lie,
// its drawing and its press, and the place of the new-tab menu below the "+".
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_tabs.h"

struct zt_editor;
struct zt_draw_list;

// Size of a tab's name as the strip shows it: room for a whole name and "…".
inline constexpr size_t ZT_TABSTRIP_SHOWN_NAME_SIZE = ZT_NAME_SIZE + 4;

// Width of each of the two buttons that step to a tab the strip has no room for.
inline constexpr float ZT_TABSTRIP_STEP_W = 24.0f;
// Width of the "+" that opens the new-tab menu.
inline constexpr float ZT_TABSTRIP_PLUS_W = 28.0f;
// Narrowest tab, when even one tab at its least width leaves no room for the buttons.
inline constexpr float ZT_TABSTRIP_SQUEEZED_W = 40.0f;

// Where everything of the strip lies in the window being processed. Tab
// place j of the drawn ones (0 <= j < shown) is tabs[first + j], from
// place_x[j], place_w[j] wide (its last 4 px a gap before the next). Each tab
// is as wide as its name needs, within its least and greatest widths; when
// the strip is full the longest names give way first. When the tabs do not
// all fit at their least widths, the drawn ones are a run of whole names that
// always holds the current tab, and the two stepping buttons and the "+"
// follow them.
struct zt_tabstrip_geometry {
    int tabs[ZT_MAX_TABS];  // the tabs this window shows, in order
    int count;
    int first;  // place in `tabs` of the first drawn tab
    int shown;  // how many are drawn from `first` on
    float x, y;
    float free_w;  // the strip's width, without the header controls at its right
    float tab_x;   // the first drawn tab's left edge
    float place_x[ZT_MAX_TABS];
    float place_w[ZT_MAX_TABS];
    uint8_t overflow;  // some tabs are not drawn: the stepping buttons show
    float previous_x, next_x;
    float plus_x;
    uint8_t plus_shown;  // main window only, and while fewer than 8 tabs exist
    uint8_t limit_shown;  // main window at 8 tabs: the limit said at plus_x, limit_w wide
    float limit_w;
};

extern "C" {

// Lays out the strip of the window being processed. In the main window it also
// keeps the first drawn tab, so that the strip stays put until the current
// tab would leave it.
void zt_tabstrip_layout(zt_editor* editor, zt_tabstrip_geometry* out);
void zt_tabstrip_draw(zt_editor* editor, zt_draw_list* list);
// The drawn place whose tab (its gap left out) holds window x, or -1.
int zt_tabstrip_place_at(const zt_tabstrip_geometry* g, float x);
// The place a tab dragged from drawn place `from` takes when its card's left
// edge is at `card_x`: after every other drawn tab whose middle, in the row
// closed up without it, lies left of that edge. A tab crosses a neighbour when
// it covers half of it, whatever their widths, and the place a drag gives
// does not change when the row is laid out again with the tab there.
int zt_tabstrip_drag_place(const zt_tabstrip_geometry* g, int from, float card_x);
// The new-tab menu's top-left: below the "+", kept 4 px off the window's right edge.
void zt_tabstrip_newtab_menu_pos(zt_editor* editor, float* out_x, float* out_y);
// The tab being dragged along the strip of the window being processed, -1 none.
int zt_tabstrip_dragged_tab(zt_editor* editor);
// The tab name as a room `room` px wide shows it, into `out` (room for
// `capacity` bytes): the whole name when it fits, else its start and its end
// (the end gets the extra character) joined by "…", as many whole characters
// as fit, so that names alike at the start stay apart ("Có…o 4"); "…" alone
// when nothing more fits. When another of the `others` (the strip's names;
// the name itself may be among them) would show the same start and end, the
// cut moves toward the start or the end, keeping fewer characters if need be,
// until it shows what only this name has ("…e.sb" beside "…2.sb"); names
// that differ only inside show a piece of the middle ("…1…" beside "…2…").
// `measure` gives a text's width at a size, as the strip draws it (size 14,
// stretched by 1.04). Answers true when it cut.
bool zt_tabstrip_cut_name(const char* name, const char* const* others, int other_count, float room,
                          float (*measure)(const char* text, float size), char* out, size_t capacity);
// A primary press on the strip: a drawn tab's close button closes it (main
// window, two tabs or more); elsewhere on a tab the tab is selected and may
// start a drag; the stepping buttons select the tab just out of view; the "+"
// opens the new-tab menu.
void zt_tabstrip_press(zt_editor* editor, float x, float y);

}  // extern "C"
