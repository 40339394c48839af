// Accessibility of editor blocks and the tree's action handler, which replays
// gestures through the pointer handling.
#pragma once

#include "zt_a11y.h"

extern "C" {

// The tree's action handler; user is the editor.
bool zt_a11y_perform_action(void* user, zt_a11y_tree* tree, int node, const zt_a11y_action* action);

}  // extern "C"
