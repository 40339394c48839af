// Accessibility of editor blocks. Actions are not replayed yet.
#include "zt_a11y_blocks.h"

extern "C" {

bool zt_a11y_perform_action(void*, zt_a11y_tree*, int, const zt_a11y_action*) { return false; }

}  // extern "C"
