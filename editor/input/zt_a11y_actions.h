// The accessibility tree's action handler: it replays each action as the
// pointer gesture it stands for, through the pointer handling.
#pragma once

#include "zt_a11y.h"

struct zt_editor;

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

}  // extern "C"
