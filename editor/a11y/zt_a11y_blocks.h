// Accessibility of editor blocks: their nodes and readable descriptions. The
// tree's action handler is input/zt_a11y_actions.h.
#pragma once

#include <cstddef>

#include "zt_a11y.h"

struct zt_editor;
struct zt_block_store;

extern "C" {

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
