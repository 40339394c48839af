// The editor's actions: one table of everything a menu row, a top-bar entry or
// an editor key runs, each row with the label and icon it shows, the top-bar
// entry that offers it and what it does. The context menu, the export submenu,
// the overflow list, the top bar and the key bindings all read this table.
#pragma once

struct zt_editor;

// Action ids, the table's row numbers. The context menu shows them by id; the
// main menu's six (from ZT_CONTEXT_OPEN_PROJECT to ZT_CONTEXT_SETTINGS) are
// also the top bar's entries, each naming its entry in its row.
enum zt_context_action_id : int {
    ZT_CONTEXT_DUPLICATE = 0,
    ZT_CONTEXT_DELETE_BLOCK = 1,
    ZT_CONTEXT_EDIT_DEFINITION = 2,
    ZT_CONTEXT_ARRANGE_STACKS = 3,
    ZT_CONTEXT_MAKE_BLOCK = 4,
    ZT_CONTEXT_EXPORT_JSON = 5,
    ZT_CONTEXT_EXPORT_XML = 6,
    ZT_CONTEXT_EXPORT_CSV = 7,
    ZT_CONTEXT_EXPORT_SCRATCHBLOCKS = 8,
    ZT_CONTEXT_PASTE_SCRATCHBLOCKS = 9,
    ZT_CONTEXT_NEW_GROUP = 10,
    ZT_CONTEXT_GROUP_STACK = 11,
    ZT_CONTEXT_RENAME_GROUP = 12,
    ZT_CONTEXT_GROUP_COLOR = 13,
    ZT_CONTEXT_DELETE_GROUP = 14,
    ZT_CONTEXT_OPEN_PROJECT = 15,
    ZT_CONTEXT_SAVE_PROJECT = 16,
    ZT_CONTEXT_EXPORT = 17,
    ZT_CONTEXT_LIBRARIES = 18,
    ZT_CONTEXT_LOAD_LIBRARY = 19,
    ZT_CONTEXT_SETTINGS = 20,
    ZT_CONTEXT_VIEW_SOURCE = 21,
    ZT_CONTEXT_SHARE_STACK = 22,
    ZT_CONTEXT_SHARE_TAB = 23,
    ZT_CONTEXT_RECEIVE_QR = 24,
    ZT_CONTEXT_ACTIONS = 25,
};

// One row: what a menu row shows (label and icon code point), the top-bar
// entry (ZT_TOPBAR_*) that offers the action under its own label, or -1, and
// what it does. An action works on the context menu's target block, group and
// point where it has one (a row run from elsewhere finds none).
struct zt_context_action {
    const char* label;
    int icon;
    int bar_entry;
    const char* bar_label;
    void (*run)(zt_editor* editor);
};

extern "C" {

// The row of an action id, or NULL.
const zt_context_action* zt_action_of(int id);
// The action the top bar's entry runs (ZT_TOPBAR_*), or -1.
int zt_action_of_bar_entry(int entry);
// Runs an action (other ids do nothing).
void zt_action_run(zt_editor* editor, int id);

}  // extern "C"
