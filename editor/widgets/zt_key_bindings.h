// The editor's key bindings: one table of {key, modifiers, where, action} that
// every key handler of the editor looks its keys up in, in the order the
// README lists them.
#pragma once

#include <cstdint>
#include <span>

#include "zt_actions.h"

// Which modifiers a binding asks for: any (Ctrl held or not), Ctrl held, or
// Ctrl not held. Shift is no modifier of a binding: the caret moves read it
// and let the selection follow.
enum class zt_key_mods : uint8_t { any, ctrl, no_ctrl };

// Where a binding applies: the state of the editor the routing is in when the
// key arrives, in the routing's order.
enum class zt_key_where : uint8_t {
    quit_dialog,            // the question asked before quitting
    qr_receive,             // the card that receives blocks by QR codes
    qr_share,               // the card that shows blocks as QR codes
    settings_new_key,       // the settings panel, a new setting's name being typed
    settings_value,         // the settings panel, a setting's value being edited
    settings,               // the settings panel otherwise
    library_chooser,        // the library chooser ("Bibliotecas")
    file_question,          // the file dialog asks whether to replace a file
    file_dialog,            // the file dialog otherwise
    scratchblocks_preview,  // the scratchblocks text preview
    block_dialog,           // the dialog that makes a block
    tab_close_dialog,       // the question asked before closing a tab
    context_menu,           // the context menu is open
    new_tab_menu,           // the new-tab menu is open
    group_name,             // a group's name is being edited
    path_prompt,            // the path prompt line is open
    code_tab,               // the current tab is a code tab
    image_tab,              // the current tab is an image tab with a floating selection
    block_tab,              // a tab that holds blocks, after its kind's own keys
    block_input,            // a block input is being edited (single line)
    text_input,             // a "Literal.Text" block's input is being edited (lines)
    editor,                 // none of the above
    text_field,             // any text field, for the keys its owner leaves to it
};

// What a binding does. Where a name is shared (close, confirm, cancel...), the
// binding's place says what it closes, confirms or cancels.
enum class zt_key_action : uint8_t {
    none,                // no binding
    close_context_menu,
    close_new_tab_menu,
    end_group_name,
    close_prompt,        // the prompt closes, its kind reset
    confirm_prompt,      // the prompt closes and its kind is carried out on the path
    save_hint,           // says in the status line how the project is saved
    end_input,           // the block input's editing ends
    input_line_break,    // a line break at the caret
    main_menu,           // the action (actions table) named by the binding
    delete_under_pointer,
    green_flag,
    close,               // the dialog or overlay closes
    confirm,             // the dialog's main answer, or the edited value is taken
    cancel,              // the dialog's question or the editing is dropped
    select_all,
    deselect,            // the selection and the marked line go, the caret stays
    copy,
    cut,
    paste,
    delete_back,         // the selection, else the character before the caret
    delete_forward,      // the selection, else the character after the caret
    caret_left,          // the caret moves; with Shift the selection follows
    caret_right,
    caret_up,
    caret_down,
    caret_home,
    caret_end,
    indent,              // spaces at the caret
    open_file,           // the path prompt for a file to open
    save_file,           // the path prompt for where to save
    toggle_hidden,       // hidden files shown or not
    previous_item,
    next_item,
    first_item,
    last_item,
    delete_item,         // the selected item is removed
    drop_selection,      // the floating selection is thrown away
    place_selection,     // the floating selection is pasted where it lies
};

struct zt_key_binding {
    int key;  // ZT_KEY_*
    zt_key_mods mods;
    zt_key_where where;
    zt_key_action action;
    int editor_action;    // for zt_key_action::main_menu: the action's id (zt_actions.h)
    const char* label;    // the key as the README writes it ("Ctrl+L")
};

// Every binding, in the README's order.
std::span<const zt_key_binding> zt_key_bindings();
// The first binding of the key at that place with that Ctrl state, or NULL.
const zt_key_binding* zt_key_binding_find(zt_key_where where, int key, bool ctrl);
// The action of that binding, or zt_key_action::none.
zt_key_action zt_key_action_at(zt_key_where where, int key, bool ctrl);
