// Accessibility of editor blocks and the tree's action handler, which replays
// gestures through the pointer handling.
#pragma once

#include "zt_a11y.h"

struct zt_editor;

extern "C" {

// The tree's action handler; user is the editor.
bool zt_a11y_perform_action(void* user, zt_a11y_tree* tree, int node, const zt_a11y_action* action);
// A text field leaf under the current parent: activate and edit, focused and
// editing while it holds the caret. NULL tree (accessibility off): -1.
int zt_a11y_add_text_field(zt_editor* editor, const char* name, const char* value, bool editing, float x, float y,
                           float w, float h);

}  // extern "C"
