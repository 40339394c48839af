// The editor's key bindings: one table of {key, modifiers, where, action} that
// the keyboard routing looks its keys up in, in the order the README lists them.
#pragma once

#include <cstdint>
#include <span>

#include "zt_menu.h"

// Which modifiers a binding asks for: any (Ctrl held or not) or Ctrl held.
enum class zt_key_mods : uint8_t { any, ctrl };

// Where a binding applies: the state of the editor the routing is in when the
// key arrives, in the routing's order.
enum class zt_key_where : uint8_t {
    context_menu,   // the context menu is open
    new_tab_menu,   // the new-tab menu is open
    group_name,     // a group's name is being edited
    path_prompt,    // the path prompt line is open
    block_tab,      // a tab that holds blocks, after its kind's own keys
    block_input,    // a block input is being edited (single line)
    text_input,     // a "Literal.Text" block's input is being edited (lines)
    editor,         // none of the above
};

// What a binding does.
enum class zt_key_action : uint8_t {
    close_context_menu,
    close_new_tab_menu,
    end_group_name,
    close_prompt,        // the prompt closes, its kind reset
    confirm_prompt,      // the prompt closes and its kind is carried out on the path
    save_hint,           // says in the status line how the project is saved
    end_input,           // the block input's editing ends
    input_line_break,    // a line break at the caret
    main_menu,           // the main menu's action named by the binding
    delete_under_pointer,
    green_flag,
};

struct zt_key_binding {
    int key;  // ZT_KEY_*
    zt_key_mods mods;
    zt_key_where where;
    zt_key_action action;
    zt_main_action main;  // for zt_key_action::main_menu
    const char* label;    // the key as the README writes it ("Ctrl+L")
};

// Every binding, in the README's order.
std::span<const zt_key_binding> zt_key_bindings();
// The first binding of the key at that place with that Ctrl state, or NULL.
const zt_key_binding* zt_key_binding_find(zt_key_where where, int key, bool ctrl);
