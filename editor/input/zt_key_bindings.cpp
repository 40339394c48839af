// The editor's key bindings table and its look-up.
#include "zt_key_bindings.h"

#include "zt_keys.h"

namespace {

using mods = zt_key_mods;
using where = zt_key_where;
using action = zt_key_action;

// The action field of bindings that run no action of the actions table.
constexpr int NO_ACTION = -1;

// One row a binding, grouped by place in the routing's order; within a place
// the first row that fits a key wins.
constexpr zt_key_binding BINDINGS[] = {
    // The quit dialog and the QR cards.
    {ZT_KEY_ENTER, mods::any, where::quit_dialog, action::confirm, NO_ACTION, "Enter"},
    {ZT_KEY_ESCAPE, mods::any, where::quit_dialog, action::cancel, NO_ACTION, "Esc"},
    {ZT_KEY_ESCAPE, mods::any, where::qr_receive, action::close, NO_ACTION, "Esc"},
    {ZT_KEY_ESCAPE, mods::any, where::qr_share, action::close, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::any, where::qr_share, action::close, NO_ACTION, "Enter"},
    // The settings panel.
    {ZT_KEY_ESCAPE, mods::any, where::settings_new_key, action::cancel, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::any, where::settings_new_key, action::confirm, NO_ACTION, "Enter"},
    {ZT_KEY_ESCAPE, mods::any, where::settings_value, action::cancel, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::any, where::settings_value, action::confirm, NO_ACTION, "Enter"},
    {ZT_KEY_ESCAPE, mods::any, where::settings, action::close, NO_ACTION, "Esc"},
    {ZT_KEY_DELETE, mods::any, where::settings, action::delete_item, NO_ACTION, "Delete"},
    // The library chooser.
    {ZT_KEY_ESCAPE, mods::any, where::library_chooser, action::close, NO_ACTION, "Esc"},
    // The file dialog.
    {ZT_KEY_ESCAPE, mods::any, where::file_question, action::cancel, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::any, where::file_question, action::confirm, NO_ACTION, "Enter"},
    {ZT_KEY_H, mods::ctrl, where::file_dialog, action::toggle_hidden, NO_ACTION, "Ctrl+H"},
    {ZT_KEY_A, mods::ctrl, where::file_dialog, action::select_all, NO_ACTION, "Ctrl+A"},
    {ZT_KEY_BACKSPACE, mods::any, where::file_dialog, action::delete_back, NO_ACTION, "Backspace"},
    {ZT_KEY_ESCAPE, mods::any, where::file_dialog, action::close, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::any, where::file_dialog, action::confirm, NO_ACTION, "Enter"},
    {ZT_KEY_UP, mods::any, where::file_dialog, action::previous_item, NO_ACTION, "Up"},
    {ZT_KEY_DOWN, mods::any, where::file_dialog, action::next_item, NO_ACTION, "Down"},
    {ZT_KEY_HOME, mods::any, where::file_dialog, action::first_item, NO_ACTION, "Home"},
    {ZT_KEY_END, mods::any, where::file_dialog, action::last_item, NO_ACTION, "End"},
    // The scratchblocks preview, the make-a-block dialog and the tab close dialog.
    {ZT_KEY_ESCAPE, mods::any, where::scratchblocks_preview, action::close, NO_ACTION, "Esc"},
    {ZT_KEY_C, mods::ctrl, where::scratchblocks_preview, action::copy, NO_ACTION, "Ctrl+C"},
    {ZT_KEY_ESCAPE, mods::any, where::block_dialog, action::cancel, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::any, where::block_dialog, action::confirm, NO_ACTION, "Enter"},
    {ZT_KEY_ENTER, mods::any, where::tab_close_dialog, action::confirm, NO_ACTION, "Enter"},
    {ZT_KEY_ESCAPE, mods::any, where::tab_close_dialog, action::cancel, NO_ACTION, "Esc"},
    // The menus, the group's name and the path prompt.
    {ZT_KEY_ESCAPE, mods::any, where::context_menu, action::close_context_menu, NO_ACTION, "Esc"},
    {ZT_KEY_ESCAPE, mods::any, where::new_tab_menu, action::close_new_tab_menu, NO_ACTION, "Esc"},
    {ZT_KEY_ESCAPE, mods::any, where::group_name, action::end_group_name, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::any, where::group_name, action::end_group_name, NO_ACTION, "Enter"},
    {ZT_KEY_ESCAPE, mods::any, where::path_prompt, action::close_prompt, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::any, where::path_prompt, action::confirm_prompt, NO_ACTION, "Enter"},
    // The code tab.
    {ZT_KEY_A, mods::ctrl, where::code_tab, action::select_all, NO_ACTION, "Ctrl+A"},
    {ZT_KEY_C, mods::ctrl, where::code_tab, action::copy, NO_ACTION, "Ctrl+C"},
    {ZT_KEY_X, mods::ctrl, where::code_tab, action::cut, NO_ACTION, "Ctrl+X"},
    {ZT_KEY_V, mods::ctrl, where::code_tab, action::paste, NO_ACTION, "Ctrl+V"},
    {ZT_KEY_O, mods::ctrl, where::code_tab, action::open_file, NO_ACTION, "Ctrl+O"},
    {ZT_KEY_S, mods::ctrl, where::code_tab, action::save_file, NO_ACTION, "Ctrl+S"},
    {ZT_KEY_ESCAPE, mods::no_ctrl, where::code_tab, action::deselect, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::no_ctrl, where::code_tab, action::input_line_break, NO_ACTION, "Enter"},
    {ZT_KEY_BACKSPACE, mods::no_ctrl, where::code_tab, action::delete_back, NO_ACTION, "Backspace"},
    {ZT_KEY_DELETE, mods::no_ctrl, where::code_tab, action::delete_forward, NO_ACTION, "Delete"},
    {ZT_KEY_TAB, mods::no_ctrl, where::code_tab, action::indent, NO_ACTION, "Tab"},
    {ZT_KEY_LEFT, mods::no_ctrl, where::code_tab, action::caret_left, NO_ACTION, "Left"},
    {ZT_KEY_RIGHT, mods::no_ctrl, where::code_tab, action::caret_right, NO_ACTION, "Right"},
    {ZT_KEY_UP, mods::no_ctrl, where::code_tab, action::caret_up, NO_ACTION, "Up"},
    {ZT_KEY_DOWN, mods::no_ctrl, where::code_tab, action::caret_down, NO_ACTION, "Down"},
    {ZT_KEY_HOME, mods::no_ctrl, where::code_tab, action::caret_home, NO_ACTION, "Home"},
    {ZT_KEY_END, mods::no_ctrl, where::code_tab, action::caret_end, NO_ACTION, "End"},
    // The image tab, while a floating selection exists.
    {ZT_KEY_BACKSPACE, mods::any, where::image_tab, action::drop_selection, NO_ACTION, "Backspace"},
    {ZT_KEY_DELETE, mods::any, where::image_tab, action::drop_selection, NO_ACTION, "Delete"},
    {ZT_KEY_ESCAPE, mods::any, where::image_tab, action::place_selection, NO_ACTION, "Esc"},
    // A tab of blocks and a block's input.
    {ZT_KEY_S, mods::ctrl, where::block_tab, action::save_hint, NO_ACTION, "Ctrl+S"},
    {ZT_KEY_ESCAPE, mods::any, where::block_input, action::end_input, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::any, where::block_input, action::end_input, NO_ACTION, "Enter"},
    {ZT_KEY_ESCAPE, mods::any, where::text_input, action::end_input, NO_ACTION, "Esc"},
    {ZT_KEY_ENTER, mods::any, where::text_input, action::input_line_break, NO_ACTION, "Enter"},
    // The editor.
    {ZT_KEY_L, mods::ctrl, where::editor, action::main_menu, ZT_CONTEXT_LIBRARIES, "Ctrl+L"},
    {ZT_KEY_O, mods::ctrl, where::editor, action::main_menu, ZT_CONTEXT_LOAD_LIBRARY, "Ctrl+O"},
    {ZT_KEY_DELETE, mods::any, where::editor, action::delete_under_pointer, NO_ACTION, "Delete"},
    {ZT_KEY_F5, mods::any, where::editor, action::green_flag, NO_ACTION, "F5"},
    // Any text field, for the keys its place leaves it.
    {ZT_KEY_A, mods::ctrl, where::text_field, action::select_all, NO_ACTION, "Ctrl+A"},
    {ZT_KEY_C, mods::ctrl, where::text_field, action::copy, NO_ACTION, "Ctrl+C"},
    {ZT_KEY_X, mods::ctrl, where::text_field, action::cut, NO_ACTION, "Ctrl+X"},
    {ZT_KEY_V, mods::ctrl, where::text_field, action::paste, NO_ACTION, "Ctrl+V"},
    {ZT_KEY_BACKSPACE, mods::no_ctrl, where::text_field, action::delete_back, NO_ACTION, "Backspace"},
    {ZT_KEY_DELETE, mods::no_ctrl, where::text_field, action::delete_forward, NO_ACTION, "Delete"},
    {ZT_KEY_LEFT, mods::no_ctrl, where::text_field, action::caret_left, NO_ACTION, "Left"},
    {ZT_KEY_RIGHT, mods::no_ctrl, where::text_field, action::caret_right, NO_ACTION, "Right"},
    {ZT_KEY_HOME, mods::no_ctrl, where::text_field, action::caret_home, NO_ACTION, "Home"},
    {ZT_KEY_END, mods::no_ctrl, where::text_field, action::caret_end, NO_ACTION, "End"},
};

// Weighs a row's modifier rule against the one modifier the look-up knows, whether Ctrl is held.
// Shift or Alt never get this far, so two rows of one place cannot be told apart by them.
bool mods_fit(mods m, bool ctrl) {
    switch (m) {
        // Ctrl makes no difference here: Ctrl+Esc closes the context menu just as Esc does,
        // because that row says any.
        case mods::any: return true;
        // Ctrl+S in a tab of blocks fits its row and gives the save hint, while a plain S fits
        // nothing there and stays free for the later steps of the routing.
        case mods::ctrl: return ctrl;
        // Keeps Ctrl combinations apart from the plain key: in the code tab Left moves the caret,
        // but Ctrl+Left finds no row at all.
        case mods::no_ctrl: return !ctrl;
    }
    // Reached only by a value outside the three cases, and such a row then fits no key. As the
    // switch has no default, a compiler that warns about unhandled enumerators can point here when
    // a new one is added to the modifiers.
    return false;
}

}  // namespace

// The span looks straight into the table, without a copy. The table has static storage and is
// constant, so the view and pointers to its rows stay valid for the whole run, and the rows come
// in the order they are written above.
std::span<const zt_key_binding> zt_key_bindings() { return BINDINGS; }

// Searches one place only and never falls back to another; the order of places belongs to the
// caller, which asks again with the next place. The same key may thus mean different things: Enter
// gives end_input for block_input but input_line_break for text_input. The result points into the
// table, so the caller must not free it, and it is null when no row fits.
const zt_key_binding* zt_key_binding_find(zt_key_where place, int key, bool ctrl) {
    // The scan runs from the top and stops at the first fit, so a row that says any would hide a
    // later Ctrl row for the same key and place. At present no place lists a key twice; when
    // adding such a pair, put the narrower row first.
    for (const zt_key_binding& b : BINDINGS) {
        // The loop variable has to stay a reference: with a copy, the address returned here would
        // be that of a local that is gone after the return.
        if (b.where == place && b.key == key && mods_fit(b.mods, ctrl)) return &b;
    }
    // Null means just that this place has no use for the key. What follows is up to the caller:
    // zt_edinput_key_down swallows the key while the context menu is open, but hands it to the
    // text field when a group's name is being edited.
    return nullptr;
}

// A shorter form of zt_key_binding_find for callers that need only the action. It drops the row's
// other fields, so it is not enough to carry out main_menu: Ctrl+L and Ctrl+O in the editor both
// answer main_menu and differ only in editor_action, which run_binding reads from the full row.
zt_key_action zt_key_action_at(zt_key_where place, int key, bool ctrl) {
    const zt_key_binding* b = zt_key_binding_find(place, key, ctrl);
    // No row of the table carries none, so that answer always means that nothing was found. A row
    // added with none as its action would blur the two.
    return b != nullptr ? b->action : zt_key_action::none;
}
