// Accessibility of editor blocks. Actions are not replayed yet.
#include "zt_a11y_blocks.h"

#include "zt_main_window.h"

extern "C" {

// Publishes an editable text box to the accessibility tree as a single node and hands its index
// back to the caller; action requests are answered with false.
bool zt_a11y_perform_action(void*, zt_a11y_tree*, int, const zt_a11y_action*) { return false; }

int zt_a11y_add_text_field(zt_editor* editor, const char* name, const char* value, bool editing, float x, float y,
                           float w, float h) {
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    // The tree is passed on unchecked, so the documented -1 for a NULL tree must come from this
    // call.
    int node = zt_a11y_add_node(tree, ZT_ROLE_TEXT_FIELD, name, x, y, w, h);
    zt_a11y_set_value(tree, node, value);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE | ZT_A11Y_EDIT);
    // Idle fields still carry TEXT_INPUT; editing adds FOCUSED and EDITING.
    zt_a11y_set_states(tree, node,
                       editing ? ZT_A11Y_FOCUSED | ZT_A11Y_TEXT_INPUT | ZT_A11Y_EDITING : ZT_A11Y_TEXT_INPUT);
    return node;
}

}  // extern "C"
