// What an editor window draws on top at a point: the one answer that presses,
// secondary clicks, the keys that act at the pointer and drops go by, so that
// none of them reaches a block hidden under the palette shown over the
// scripts, a menu, a dialog or another editor window. Toasts are not among
// them: they let every press through to what they cover.
#pragma once

#include <cstdint>

struct zt_editor;

enum class zt_on_top : uint8_t {
    nothing,         // nothing the window draws lies there
    other_window,    // the pointer is in another editor window
    edit_bar,        // the edit bar over a text field (main window)
    overlay,         // a dialog or full-window overlay: it takes the input of every window
    menu,            // the context menu, the new-tab menu or the source popover
    top_bar,         // the main window's top bar
    palette,         // the palette, also where it is shown over the scripts
    stage,
    output,
    scripts_header,  // the tab strip of the scripts panel
    definition_bar,  // the bar of a user block's definition tab, over the canvas
    canvas,          // the current tab's body: its blocks, groups, code or picture
};

// What the window that shows the point draws on top at (x, y), in the
// coordinates all editor windows share. The window is the tab window being
// processed, else the panel window holding the pointer, else the main window;
// the pointer in any other window answers `other_window`. Reads the layout of
// the window being processed and what the last drawing placed (the edit bar).
zt_on_top zt_editor_on_top(zt_editor* editor, float x, float y);

// Whether the thing on top lies over the scripts canvas where it is drawn, so
// that a drop there must not join the chain to what it hides.
bool zt_on_top_hides_canvas(zt_on_top top);
