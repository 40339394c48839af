// The key bindings table: the README lists its keys in its order, every row
// is reachable and labelled by its key, and the look-up honours the place and
// the Ctrl state.
#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "zt_key_bindings.h"
#include "zt_keys.h"

namespace {

// The keys of the README's list of the editor's own keys, in order: the
// backticked label that opens each "- " item of the list, its places' items
// (a "- " item without a key) and the items' next lines passed over.
std::vector<std::string> readme_keys() {
    // ZT_SOURCE_DIR makes the path independent of the directory the test runs in. A README that
    // can't be opened, or one without the opening sentence, yields an empty list, which shows up
    // as a mismatch in the comparison.
    std::ifstream file(std::string(ZT_SOURCE_DIR) + "/README.md");
    std::vector<std::string> keys;
    std::string line;
    bool in_list = false;
    while (std::getline(file, line)) {
        // rfind with position 0 can match only at the start of the line, so the same words in the
        // middle of a sentence don't start the list.
        if (line.rfind("The editor's own keys", 0) == 0) {
            in_list = true;
            continue;
        }
        if (!in_list) continue;
        // The indent is skipped, so keys are found at whatever depth they are nested. A blank line
        // gives npos and falls through to the check that ends the list.
        size_t item = line.find_first_not_of(' ');
        if (item != std::string::npos && line.compare(item, 3, "- `") == 0) {
            size_t end = line.find('`', item + 3);
            // Takes the text between the backticks: in \"- `Ctrl+L` ...\" the item is at 0 and the
            // closing backtick at 9, so 9 - 0 - 3 = 6 characters are kept.
            keys.push_back(line.substr(item + 3, end - item - 3));
        } else if (item != std::string::npos && (line.compare(item, 2, "- ") == 0 || item > 0)) {
            continue;  // a place, or an item's next line
        } else if (!keys.empty()) {
            // Until a key has been read, such a line is passed over, so a blank line may follow
            // the opening sentence. After the first key, a blank or unindented line ends the list,
            // so its places must not be separated by blank lines.
            break;  // the first line after the list
        }
    }
    return keys;
}

}  // namespace

TEST(KeyBindings, TheReadmeListsEveryKeyInTheTablesOrder) {
    std::vector<std::string> table;
    for (const zt_key_binding& b : zt_key_bindings()) table.emplace_back(b.label);
    // Comparing whole vectors catches a missing key, an extra one and a wrong order alike, so a
    // row added to the table has to be added to the README at the same position.
    EXPECT_EQ(readme_keys(), table);
}

// The same key can mean different things by place: Enter breaks the line in a text input but ends
// a block input. F5 is found with Ctrl held, so a row may accept either state, while L needs Ctrl.
// A block input does not fall back to the editor's Ctrl+L.
TEST(KeyBindings, LookUpHonoursThePlaceAndCtrl) {
    struct Row {
        const char* name;
        zt_key_where where;
        int key;
        bool ctrl;
        bool found;
        zt_key_action action;
    };
    const Row rows[] = {
        {"Ctrl+L in the editor", zt_key_where::editor, ZT_KEY_L, true, true, zt_key_action::main_menu},
        {"L without Ctrl", zt_key_where::editor, ZT_KEY_L, false, false, {}},
        {"F5 with Ctrl", zt_key_where::editor, ZT_KEY_F5, true, true, zt_key_action::green_flag},
        {"Ctrl+L in a block input", zt_key_where::block_input, ZT_KEY_L, true, false, {}},
        {"Enter in a text input", zt_key_where::text_input, ZT_KEY_ENTER, false, true,
         zt_key_action::input_line_break},
        {"Enter in a block input", zt_key_where::block_input, ZT_KEY_ENTER, false, true, zt_key_action::end_input},
        {"Ctrl+S in a block tab", zt_key_where::block_tab, ZT_KEY_S, true, true, zt_key_action::save_hint},
        {"Enter in the context menu", zt_key_where::context_menu, ZT_KEY_ENTER, false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const zt_key_binding* b = zt_key_binding_find(row.where, row.key, row.ctrl);
        // A wrong result ends the test here, before the action is read. Rows that expect no
        // binding carry an empty action that is never compared.
        ASSERT_EQ(b != nullptr, row.found);
        if (b != nullptr) {
            EXPECT_EQ(b->action, row.action);
        }
    }
}

TEST(KeyBindings, EveryBindingIsReachable) {
    // A binding that an earlier row of its place takes in every Ctrl state
    // would be listed in the README and never run.
    std::span<const zt_key_binding> table = zt_key_bindings();
    for (size_t i = 0; i < table.size(); i++) {
        const zt_key_binding& b = table[i];
        SCOPED_TRACE(std::to_string(i) + ": " + b.label);
        bool reached = false;
        for (bool ctrl : {false, true}) {
            // Compares addresses, not contents, so an earlier row with an equal action doesn't
            // count as this one. It relies on the look-up returning a pointer into the table
            // itself. Being found in one Ctrl state is enough, since a row for the other state may
            // rightly come first.
            if (zt_key_binding_find(b.where, b.key, ctrl) == &b) reached = true;
        }
        EXPECT_TRUE(reached);
    }
}

TEST(KeyBindings, EachLabelNamesItsKeyAndItsCtrl) {
    struct Name {
        int key;
        const char* name;
    };
    // Holds the keys that aren't letters; a binding for another such key needs a row here, or the
    // test stops with the key's number.
    const Name names[] = {
        {ZT_KEY_ESCAPE, "Esc"}, {ZT_KEY_ENTER, "Enter"}, {ZT_KEY_BACKSPACE, "Backspace"}, {ZT_KEY_DELETE, "Delete"},
        {ZT_KEY_TAB, "Tab"},    {ZT_KEY_LEFT, "Left"},   {ZT_KEY_RIGHT, "Right"},         {ZT_KEY_UP, "Up"},
        {ZT_KEY_DOWN, "Down"},  {ZT_KEY_HOME, "Home"},   {ZT_KEY_END, "End"},             {ZT_KEY_F5, "F5"},
    };
    for (const zt_key_binding& b : zt_key_bindings()) {
        SCOPED_TRACE(b.label);
        std::string name;
        // Letters are computed from their distance to ZT_KEY_A, which needs the key codes from A
        // to Z to follow each other in order: 18 past A gives 'S'.
        if (b.key >= ZT_KEY_A && b.key <= ZT_KEY_Z) name = std::string(1, static_cast<char>('A' + b.key - ZT_KEY_A));
        for (const Name& n : names) {
            if (n.key == b.key) name = n.name;
        }
        ASSERT_FALSE(name.empty()) << "a key without a name: " << b.key;
        // Only a binding that requires Ctrl carries the prefix. One that works in either state,
        // such as F5, is labelled by the bare key.
        EXPECT_EQ(std::string(b.label), (b.mods == zt_key_mods::ctrl ? "Ctrl+" : "") + name);
    }
}

// Places differ in how they treat Ctrl. The code tab has no action for Ctrl+Left, though Left
// moves the caret, while the file dialog accepts Backspace and Up with Ctrl held as well. Letters
// without Ctrl give no action in these places.
TEST(KeyBindings, CtrlChoosesBetweenAPlacesKeysAndTheKeysItLeaves) {
    struct Row {
        const char* name;
        zt_key_where where;
        int key;
        bool ctrl;
        zt_key_action action;
    };
    const Row rows[] = {
        {"Left in the code tab", zt_key_where::code_tab, ZT_KEY_LEFT, false, zt_key_action::caret_left},
        {"Ctrl+Left in the code tab", zt_key_where::code_tab, ZT_KEY_LEFT, true, zt_key_action::none},
        {"Ctrl+Esc in the code tab", zt_key_where::code_tab, ZT_KEY_ESCAPE, true, zt_key_action::none},
        {"A in the code tab", zt_key_where::code_tab, ZT_KEY_A, false, zt_key_action::none},
        {"Ctrl+S in the code tab", zt_key_where::code_tab, ZT_KEY_S, true, zt_key_action::save_file},
        {"Ctrl+Backspace in a text field", zt_key_where::text_field, ZT_KEY_BACKSPACE, true, zt_key_action::none},
        {"Ctrl+V in a text field", zt_key_where::text_field, ZT_KEY_V, true, zt_key_action::paste},
        {"Ctrl+Backspace in the file dialog", zt_key_where::file_dialog, ZT_KEY_BACKSPACE, true,
         zt_key_action::delete_back},
        {"H in the file dialog", zt_key_where::file_dialog, ZT_KEY_H, false, zt_key_action::none},
        {"Ctrl+Up in the file dialog", zt_key_where::file_dialog, ZT_KEY_UP, true, zt_key_action::previous_item},
        {"C in the scratchblocks preview", zt_key_where::scratchblocks_preview, ZT_KEY_C, false,
         zt_key_action::none},
        {"Ctrl+Esc in the quit dialog", zt_key_where::quit_dialog, ZT_KEY_ESCAPE, true, zt_key_action::cancel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This look-up returns the action itself, with none standing for an unbound key, so there
        // is no null pointer to guard against as with zt_key_binding_find.
        EXPECT_EQ(zt_key_action_at(row.where, row.key, row.ctrl), row.action);
    }
}
