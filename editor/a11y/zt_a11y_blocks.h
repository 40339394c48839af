// Accessibility of editor blocks and the tree's action handler, which replays
// gestures through the pointer handling.
#pragma once

#include <cstddef>

#include "zt_a11y.h"

struct zt_editor;
struct zt_block_store;

// How the handler's last action went (the editor's a11y_outcome).
inline constexpr int ZT_A11Y_OUTCOME_DONE = 0;         // its gesture changed something
inline constexpr int ZT_A11Y_OUTCOME_REFUSED = 1;      // not an action the handler makes
inline constexpr int ZT_A11Y_OUTCOME_UNREACHABLE = 2;  // no point of the node can be pressed
inline constexpr int ZT_A11Y_OUTCOME_UNCHANGED = 3;    // the gesture was made and changed nothing

extern "C" {

// The tree's action handler; user is the editor. True only when the gesture
// changed something; the editor's a11y_outcome says how it went.
bool zt_a11y_perform_action(void* user, zt_a11y_tree* tree, int node, const zt_a11y_action* action);
// How a press can reach the node now: 0 at a point where it shows, 1 only
// once its scrolling view brings it there, -1 not at all (covered, outside
// its window).
int zt_a11y_reach(zt_editor* editor, zt_a11y_tree* tree, int node);
// How an overlay's scrolling list moves its rows: forward by `change`
// pixels at once, within its range; answers how far it moved.
using zt_a11y_list_scroll_fn = float (*)(zt_editor* editor, float change);
// The scroll function of the overlay list whose list node bears `name`
// (the library chooser's cards, the settings panel's rows); NULL for any other.
zt_a11y_list_scroll_fn zt_a11y_list_scroller(const char* name);
// A text field leaf under the current parent: activate and edit, focused and
// editing while it holds the caret. NULL tree (accessibility off): -1.
int zt_a11y_add_text_field(zt_editor* editor, const char* name, const char* value, bool editing, float x, float y,
                           float w, float h);
// The one-line description of a block: its label with the inputs' texts or
// the plugged blocks' descriptions in their places; depth 0 from outside.
void zt_a11y_describe_block(const zt_block_store* store, int i, char* out, size_t capacity, int depth);
// The node of block i and its inner nodes (inputs, plugged blocks, mouths and
// their chains) under the current parent; (ox, oy) is the canvas origin on screen.
void zt_a11y_add_block_nodes(zt_editor* editor, zt_block_store* store, int i, float ox, float oy, int actions);
// The same for a block of the stack whose first block is `root`, which the
// caller walking the stack knows already.
void zt_a11y_add_stack_block_nodes(zt_editor* editor, zt_block_store* store, int root, int i, float ox, float oy,
                                   int actions);

}  // extern "C"
