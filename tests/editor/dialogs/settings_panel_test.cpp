// The settings panel through its pointer, key, text and wheel handlers, over the
// process-wide settings table (emptied around each test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../libraries/temp_folder.h"
#include "../test_files.h"
#include "frame_fixture.h"
#include "zt_a11y_actions.h"
#include "zt_a11y_blocks.h"
#include "zt_keys.h"
#include "zt_settings.h"
#include "zt_settings_panel.h"
#include "zt_textfield.h"

namespace {

// Each test starts with the panel open, an empty table and a default path inside a temporary
// folder, then presses at window coordinates and reads back the panel state, the table, the status
// line, the drawn commands or the accessibility tree. button_x and press_row work out the
// coordinates from the panel's measures, so a change to its layout has to be repeated there. The
// table and the environment variables belong to the whole process, so both are put back in
// TearDown. Pressing a row also starts editing its value, so many tests send Escape before their
// next step.
void empty_settings() {
    while (zt_settings_count() > 0) zt_settings_unset(zt_settings_key(0));
}

// Has to agree with the width the panel gives its buttons, or button_x misses them. A label
// measuring 50 px makes a button of 1.04 * 50 + 66 = 118 px.
float button_width(const char* label) {
    return 1.04f * zt_textfield_text_width(label, 0, static_cast<int>(std::strlen(label)), 14.0f) + 66.0f;
}

class SettingsPanel : public FrameState {
protected:
    void SetUp() override {
        // Runs first because the panel is opened on the editor this prepares.
        FrameState::SetUp();
        // Key 0 is removed until none are left, because the later keys move down after each
        // removal.
        empty_settings();
        // Both variables are remembered before either is changed; in the other order TearDown
        // would restore the test's own values.
        keep("ZENTRO_SETTINGS");
        keep("XDG_CONFIG_HOME");
        unsetenv("ZENTRO_SETTINGS");
        setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        // Comes last because opening picks the settings path from the environment set up above.
        zt_settingspanel_open(editor);
    }
    void TearDown() override {
        empty_settings();
        for (auto& [name, value] : saved) {
            // A variable that did not exist before is removed again instead of being left as an
            // empty string.
            if (value.has_value()) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        FrameState::TearDown();
    }
    void keep(const char* name) {
        const char* value = std::getenv(name);
        // The value is copied because the pointer from getenv may not survive a later setenv. An
        // empty optional means unset, which differs from set but empty.
        saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }

    zt_settings_panel& panel() { return editor->settings_panel; }
    bool press(float x, float y) { return zt_settingspanel_pointer(editor, x, y); }
    bool key(int k) { return zt_settingspanel_key(editor, k, false); }
    void type(const char* text) { zt_settingspanel_text(editor, text); }
    // The centre of pair row i (no new-key row shown).
    void press_row(int i) { press(300.0f, (editor->window_w < 640 ? 226.0f : 174.0f) + 40.0f * i + 20.0f); }
    // Centres of the buttons, right-aligned from W - m in the order Nova, Exportar CSV, Salvar.
    float button_x(int from_right) {
        const char* labels[] = {"Nova", "Exportar CSV", "Salvar"};
        float right = static_cast<float>(editor->window_w) - (editor->window_w < 640 ? 12.0f : 40.0f);
        // Skips the buttons to the right, each with its 12 px gap. For Salvar (2) that is the
        // widths of Nova and Exportar CSV plus 24 px, and the result is then half of Salvar's own
        // width further left.
        for (int i = 0; i < from_right; i++) right -= button_width(labels[i]) + 12.0f;
        return right - button_width(labels[from_right]) / 2.0f;
    }
    // Where the panel looks when XDG_CONFIG_HOME is the temporary folder and detection is off.
    std::string default_path() { return folder.path() + "/zentro/settings.csv"; }

    temp_folder folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(SettingsPanel, EscapeEndsTheNewKeyThenClosesThePanel) {
    ASSERT_TRUE(zt_settingspanel_is_open(editor));
    EXPECT_EQ(std::string(editor->settings_path), default_path());
    press(button_x(0), 136.0f);  // Nova
    EXPECT_TRUE(panel().new_key_editing);
    EXPECT_TRUE(key(ZT_KEY_ENTER));  // an empty name keeps editing
    EXPECT_TRUE(panel().new_key_editing);
    EXPECT_EQ(zt_settings_count(), 0);
    // The first Escape only ends the name entry; the panel needs a second one to close.
    key(ZT_KEY_ESCAPE);
    EXPECT_FALSE(panel().new_key_editing);
    EXPECT_TRUE(zt_settingspanel_is_open(editor));
    key(ZT_KEY_ESCAPE);
    EXPECT_FALSE(zt_settingspanel_is_open(editor));
}

TEST_F(SettingsPanel, AddsEditsAndDeletesKeys) {
    press(button_x(0), 136.0f);
    type("cor");
    // Enter creates the key with an empty value, selects its row and starts editing the value, so
    // the next text typed goes there without a press.
    key(ZT_KEY_ENTER);
    ASSERT_EQ(zt_settings_count(), 1);
    EXPECT_STREQ(zt_settings_value(0), "");
    EXPECT_EQ(panel().selected_row, 0);
    EXPECT_TRUE(panel().value_editing);
    type("azul");
    key(ZT_KEY_ENTER);
    EXPECT_STREQ(zt_settings_get("cor"), "azul");
    EXPECT_FALSE(panel().value_editing);

    zt_settings_set("tema", "claro");
    // Row 1 is pressed at y = 174 + 40 + 20 = 234. The press selects the row and loads its stored
    // value into the edit.
    press_row(1);
    EXPECT_EQ(panel().selected_row, 1);
    EXPECT_STREQ(panel().value, "claro");
    key(ZT_KEY_ESCAPE);  // the edit ends unstored; the row stays selected
    EXPECT_FALSE(panel().value_editing);
    // With no edit running, Delete removes the selected key from the table and clears the
    // selection.
    key(ZT_KEY_DELETE);
    EXPECT_FALSE(zt_settings_has("tema"));
    EXPECT_EQ(panel().selected_row, -1);
    EXPECT_EQ(zt_settings_count(), 1);

    // Delete while the path field has the keyboard edits the path.
    press_row(0);
    // Leaves "cor" selected with no edit running, the very state in which Delete would remove the
    // key. The path field must take precedence.
    key(ZT_KEY_ESCAPE);
    press(100.0f, 136.0f);
    ASSERT_TRUE(panel().path_editing);
    zt_utf8_copy(editor->settings_path, sizeof editor->settings_path, "ab");
    // The buffer was changed behind the field's back, so it is bound again before the keys that
    // move the caret and edit.
    zt_textfield_bind(editor, editor->settings_path);
    key(ZT_KEY_HOME);
    key(ZT_KEY_DELETE);
    EXPECT_STREQ(editor->settings_path, "b");
    EXPECT_TRUE(zt_settings_has("cor"));
}

// The edit is stored under the key that was selected, even when a script
// changed the table meanwhile and the rows moved or the key went away.
TEST_F(SettingsPanel, EnterStoresUnderTheSelectedKeyName) {
    zt_settings_set("a", "1");
    zt_settings_set("b", "2");
    zt_settings_set("c", "3");
    // Selects "b". The text typed later is appended to the loaded "2", which gives "29".
    press_row(1);
    ASSERT_STREQ(panel().value, "2");
    zt_settings_unset("a");  // "c" now sits at row 1
    type("9");
    // Storing by row number would write to "c", which now sits at row 1. Going by name reaches
    // "b", and the selection follows it to row 0.
    key(ZT_KEY_ENTER);
    EXPECT_STREQ(zt_settings_get("b"), "29");
    EXPECT_STREQ(zt_settings_get("c"), "3");
    EXPECT_EQ(panel().selected_row, 0);

    press_row(1);
    ASSERT_STREQ(panel().value, "3");
    zt_settings_unset("c");
    type("x");
    // The key disappeared during the edit. Enter ends the edit without creating the key again.
    key(ZT_KEY_ENTER);
    EXPECT_FALSE(panel().value_editing);
    EXPECT_FALSE(zt_settings_has("c"));
    EXPECT_EQ(zt_settings_count(), 1);
    EXPECT_STREQ(zt_settings_get("b"), "29");
    key(ZT_KEY_DELETE);  // the vanished selection deletes nothing
    EXPECT_EQ(zt_settings_count(), 1);
}

TEST_F(SettingsPanel, DetectionTogglesThePath) {
    // Set only after the panel was opened, so it is the press on the checkbox that must read it.
    setenv("ZENTRO_SETTINGS", (folder / "env.csv").c_str(), 1);
    press(60.0f, 84.0f);
    EXPECT_TRUE(panel().detect_env);
    EXPECT_EQ(std::string(editor->settings_path), folder / "env.csv");
    // No edit is running, so this closes the panel at once.
    key(ZT_KEY_ESCAPE);
    zt_settingspanel_open(editor);  // detection survives closing
    EXPECT_EQ(std::string(editor->settings_path), folder / "env.csv");
    press(60.0f, 84.0f);
    EXPECT_FALSE(panel().detect_env);
    EXPECT_EQ(std::string(editor->settings_path), default_path());
}

TEST_F(SettingsPanel, SaveAndExportWriteTheSameFile) {
    zt_settings_set("k", "v");
    std::string path = folder / "out.csv";
    // Written straight into the path buffer, which is where both buttons take their target from.
    zt_utf8_copy(editor->settings_path, sizeof editor->settings_path, path.c_str());
    press(button_x(2), 136.0f);  // Salvar
    EXPECT_EQ(std::string(editor->status), "Configuracoes salvas (CSV): " + path);
    std::string saved_text = read_file(path);
    EXPECT_NE(saved_text.find("arquivo_config"), std::string::npos);
    EXPECT_NE(saved_text.find("k"), std::string::npos);
    // Without this, an export that wrote nothing would still pass by finding the file that Salvar
    // left.
    std::remove(path.c_str());
    press(button_x(1), 136.0f);  // Exportar CSV
    EXPECT_EQ(read_file(path), saved_text);

    // A folder in place of the file: the save fails and says so.
    zt_utf8_copy(editor->settings_path, sizeof editor->settings_path, folder.path().c_str());
    EXPECT_FALSE(zt_settingspanel_save(editor, nullptr));
    EXPECT_FALSE(editor->status_ok);
    // Only the beginning of the message is fixed; what follows it is left open.
    EXPECT_EQ(std::string(editor->status).rfind("Falha ao salvar: ", 0), 0u) << editor->status;
}

TEST_F(SettingsPanel, NarrowWindowsStartTheRowsLower) {
    resize(480, 800);
    zt_settings_set("a", "1");
    // In a wide window y = 190 lies in row 0, which spans 174 to 214. Here the rows begin at 226,
    // so the same press must select nothing.
    press(300.0f, 190.0f);  // the path band on narrow windows
    EXPECT_EQ(panel().selected_row, -1);
    press_row(0);
    EXPECT_EQ(panel().selected_row, 0);
}

TEST_F(SettingsPanel, WheelScrollIsClamped) {
    // The scroll is read right after each wheel call, with no frame drawn in between that could
    // finish an animation.
    editor->reduce_motion = 1;
    editor->window_h = 400;
    for (int i = 0; i < 20; i++) zt_settings_set(("k" + std::to_string(i)).c_str(), "v");
    zt_settingspanel_wheel(editor, -100.0f);
    // The limit is the top of the rows, 24 px of space and 20 rows of 40 px, less the window
    // height: 174 + 24 + 800 - 400 = 598.
    EXPECT_EQ(panel().scroll, 174 + 24 + 20 * 40 - 400);
    zt_settingspanel_wheel(editor, 1.5f);
    // A wheel step is 48 px, so 1.5 steps move back by 72, from 598 to 526.
    EXPECT_EQ(panel().scroll, 174 + 24 + 20 * 40 - 400 - 72);
    zt_settingspanel_wheel(editor, 100.0f);
    EXPECT_EQ(panel().scroll, 0);
}

// Rows scrolled out of the list stay in the interface tree, so an agent finds
// them by name; acting on one scrolls it into view and presses that row.
TEST_F(SettingsPanel, AnAgentReachesARowScrolledOutOfView) {
    editor->reduce_motion = 1;
    editor->window_h = 400;
    with_tree();
    // Activating a node reaches the panel only through this handler, which receives the editor as
    // its context.
    zt_a11y_set_action_handler(editor->a11y, zt_a11y_perform_action, editor);
    for (int i = 0; i < 20; i++) zt_settings_set(("k" + std::to_string(i)).c_str(), "v");
    const int last = zt_settings_count() - 1;
    const std::string last_key = zt_settings_key(last);
    struct Row {
        int row;
        // In a window 400 px high, row 0 starts at 174 and is visible, while row 19 starts at 174
        // + 19 * 40 = 934.
        bool hidden;
    } rows[] = {{0, false}, {last, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.row);
        // Each pass starts from the top with nothing selected, so the first row's result cannot
        // pass for the second's.
        panel().scroll = 0;
        panel().selected_row = -1;
        zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 400);
        zt_draw_list* list = zt_draw_list_acquire();
        zt_settingspanel_draw(editor, list);
        zt_draw_list_release(list);
        zt_a11y_end_frame(editor->a11y);
        const int rows_node = zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_LIST, "Configurações", 0);
        // Searched inside the list node, so that an equal name elsewhere in the tree is not taken
        // for the row.
        const int node = zt_a11y_find_named(editor->a11y, rows_node, ZT_ROLE_ITEM, zt_settings_key(row.row), 0);
        ASSERT_GE(node, 0);
        EXPECT_EQ((zt_a11y_node_at(editor->a11y, node)->states & ZT_A11Y_OUT_OF_VIEW) != 0, row.hidden);
        EXPECT_TRUE(zt_a11y_trigger_action(editor->a11y, node, ZT_A11Y_ACTIVATE));
        EXPECT_EQ(panel().selected_row, row.row);
        // A visible row must not cause any scrolling; only the hidden one may move the list.
        EXPECT_EQ(panel().scroll > 0, row.hidden);
        // Activating a row starts its value edit just as a press does, so it is ended before the
        // next pass.
        if (panel().value_editing) key(ZT_KEY_ESCAPE);
    }
    EXPECT_STREQ(panel().selected_key, last_key.c_str());
}

// The texts a frame draws, in drawing order.
std::vector<std::string> drawn_texts(zt_editor* editor) {
    zt_draw_list* list = zt_draw_list_acquire();
    std::vector<std::string> texts;
    if (list == nullptr) return texts;
    zt_settingspanel_draw(editor, list);
    for (int i = 0; i < list->count; i++)
        if (list->commands[i].kind == ZT_DRAW_TEXT)
            texts.push_back(list->commands[i].payload.text);
    zt_draw_list_release(list);
    return texts;
}

bool has(const std::vector<std::string>& texts, const std::string& text) {
    // Needs the whole string to match, so the placeholder "nome da chave (...)" does not count as
    // the key "chave".
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(SettingsPanel, DrawsRowsPlaceholderAndEmptyText) {
    auto texts = drawn_texts(editor);
    EXPECT_TRUE(has(texts, "Nenhuma configuracao. Use \"+ Nova\"."));
    EXPECT_TRUE(has(texts, "Detectar caminho de ZENTRO_SETTINGS"));
    // SetUp removed the variable, so the panel reports it as undefined even while detection is
    // off.
    EXPECT_TRUE(has(texts, "ZENTRO_SETTINGS nao definida"));
    press(button_x(0), 136.0f);
    EXPECT_TRUE(has(drawn_texts(editor), "nome da chave (Enter confirma, Esc cancela)"));
    key(ZT_KEY_ESCAPE);
    zt_settings_set("chave", "valor");
    texts = drawn_texts(editor);
    EXPECT_TRUE(has(texts, "chave"));
    EXPECT_TRUE(has(texts, "valor"));
}

TEST_F(SettingsPanel, NamesItsControlsForAccessibility) {
    with_tree();
    zt_settings_set("tema", "claro");
    press_row(0);
    // Turns detection on. The variable is unset here, and the box must be reported as checked all
    // the same.
    press(60.0f, 84.0f);
    zt_a11y_begin_frame(editor->a11y, "Zentro", 1280, 800);
    zt_draw_list* list = zt_draw_list_acquire();
    zt_settingspanel_draw(editor, list);
    zt_draw_list_release(list);
    zt_a11y_tree* tree = editor->a11y;
    int dialog = zt_a11y_find_named(tree, -1, ZT_ROLE_DIALOG, "Configurações", 0);
    ASSERT_GE(dialog, 0);
    int box = zt_a11y_find_named(tree, dialog, ZT_ROLE_CHECKBOX, "Detectar caminho de ZENTRO_SETTINGS", 0);
    ASSERT_GE(box, 0);
    EXPECT_TRUE(zt_a11y_node_at(tree, box)->states & ZT_A11Y_CHECKED);
    // The last name differs from the drawn label: the button shows "Nova" but is announced as
    // "Nova configuração".
    for (const char* name : {"Voltar", "Salvar", "Exportar CSV", "Nova configuração"}) {
        EXPECT_GE(zt_a11y_find_named(tree, dialog, ZT_ROLE_BUTTON, name, 0), 0) << name;
    }
    int field = zt_a11y_find_named(tree, dialog, ZT_ROLE_TEXT_FIELD, "Arquivo de configurações", 0);
    ASSERT_GE(field, 0);
    EXPECT_STREQ(zt_a11y_node_at(tree, field)->value, editor->settings_path);
    // The list has the same name as the dialog, so the role is what tells them apart.
    int rows = zt_a11y_find_named(tree, dialog, ZT_ROLE_LIST, "Configurações", 0);
    ASSERT_GE(rows, 0);
    int item = zt_a11y_find_named(tree, rows, ZT_ROLE_ITEM, "tema", 0);
    ASSERT_GE(item, 0);
    EXPECT_STREQ(zt_a11y_node_at(tree, item)->value, "claro");
    EXPECT_TRUE(zt_a11y_node_at(tree, item)->states & ZT_A11Y_SELECTED);
    zt_a11y_end_frame(tree);
}

// The value being edited is measured at the size it is drawn at: a click lands
// on the character under it and the caret sits between the characters shown.
TEST_F(SettingsPanel, ValueCaretAndClicksFollowTheDrawnText) {
    zt_settings_set("nome", "abcdefghij");
    press_row(0);
    ASSERT_TRUE(panel().value_editing);
    zt_draw_list* list = zt_draw_list_acquire();
    ASSERT_NE(list, nullptr);
    // Advanced by hand because the test calls the panel's draw function directly.
    editor->draw_counter++;
    zt_settingspanel_draw(editor, list);
    const zt_draw_command* drawn = nullptr;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        // Picks the value by its exact text and a dark colour, with red below 0.5. If several
        // commands match, the last one is used.
        if (c.kind == ZT_DRAW_TEXT && std::strcmp(c.payload.text, "abcdefghij") == 0 && c.r < 0.5f) drawn = &c;
    }
    ASSERT_NE(drawn, nullptr) << "the edited value is drawn";
    // Position and size are copied now because drawn points into the list, which is released
    // below.
    const float left = drawn->x;
    const float advance = zt_test_text_width("a", drawn->size);  // every byte is this wide
    const float centre = drawn->y;
    zt_draw_list_release(list);
    // Compares addresses, not contents: the field must be bound to the panel's own value buffer.
    ASSERT_EQ(editor->field.buffer, panel().value);
    EXPECT_EQ(editor->field.font_size, drawn->size);

    struct Row {
        float chars;  // the click's distance from the text's left edge, in characters
        // A click goes to the nearest gap between characters: 7.25 gives offset 7 and 7.75 gives
        // 8. At 9.6 it reaches 10, the end of the ten-character text.
        int offset;
    } rows[] = {{0.2f, 0}, {0.7f, 1}, {3.3f, 3}, {7.25f, 7}, {7.75f, 8}, {9.6f, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chars);
        int offset = -1;
        ASSERT_TRUE(zt_textfield_pos_from_point(editor, true, left + row.chars * advance, centre, &offset));
        EXPECT_EQ(offset, row.offset);
        float x = 0, y = 0, h = 0;
        ASSERT_TRUE(zt_textfield_caret_rect(editor, ZT_CARET_FIELD, row.offset, &x, &y, &h));
        // The way back: the caret for offset 8 stands exactly eight character widths right of the
        // text's left edge.
        EXPECT_FLOAT_EQ(x, left + static_cast<float>(row.offset) * advance);
    }
}

}  // namespace
