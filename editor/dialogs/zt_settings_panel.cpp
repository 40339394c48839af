// The settings panel ("Configurações"): the settings table as key and value
// rows over the whole window, with value editing, new keys, deletion and the
// settings CSV saved at a path the user types or takes from ZENTRO_SETTINGS.
//
// Sections: layout; state changes; overlay handlers; drawing.
#include "zt_settings_panel.h"

#include <cmath>
#include <cstring>
#include <string>

#include "zt_a11y.h"
#include "zt_buttons.h"
#include "zt_canvas.h"
#include "zt_context_menu.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_key_bindings.h"
#include "zt_settings.h"
#include "zt_textfield.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

// --- layout --------------------------------------------------------------------------

constexpr float NARROW_WIDTH = 640.0f;
constexpr float HEADER = ZT_OVERLAY_HEADER_HEIGHT;
constexpr float DETECT_BOTTOM = 104.0f;
constexpr float DETECT_WIDTH = 540.0f;
constexpr float ROW_HEIGHT = 40.0f;
constexpr float BUTTON_HEIGHT = 40.0f;
constexpr float BUTTON_GAP = 12.0f;
constexpr float BUTTON_FONT = 14.0f;
constexpr float FIELD_TOP = 116.0f;
// Values are drawn at this size, and the value being edited is measured at it
// too, so that its caret and clicks land between the characters shown.
constexpr float VALUE_FONT = 14.0f;
// Line height for the caret and selection of a value being edited; the path and new key fields
// pass 20.0f directly.
constexpr float FIELD_LINE = 20.0f;
constexpr float WHEEL_STEP = 48.0f;
constexpr float SCROLL_TAIL = 24.0f;
// Counts the terminating zero, so 255 bytes can be typed. The text field calls get this number
// instead of the buffer's own size, so it must not exceed the size of the panel's value buffer.
// The same holds for the two capacities below and their buffers.
constexpr int VALUE_CAPACITY = 256;
constexpr int NEW_KEY_CAPACITY = 64;
constexpr int PATH_CAPACITY = 256;
constexpr const char* HEADER_KEY = "arquivo_config";
constexpr const char* DETECT_LABEL = "Detectar caminho de ZENTRO_SETTINGS";

// Worked out afresh from the window size by drawing, presses and the scroll limit, so what is
// shown and what can be pressed agree without a cached copy to refresh.
struct Layout {
    float w, h;
    bool narrow;
    float m;
    float band_h;
    float buttons_top;
    // Top of the first row at scroll 0: 6 px below list_top in both shapes (174 against 168 wide,
    // 226 against 220 narrow).
    float rows_top;
    float list_top;  // the rows' visible top, below the path band; presses above it miss them
    float row_w;
    zt_rect detect;  // the "Detectar caminho" checkbox row
    zt_rect field, save, export_csv, add;
};

float button_width(const char* label) {
    // Passes the label's byte length, not its character count. A label measured at 50 px gives 52
    // + 66 = 118 px.
    return 1.04f * zt_textfield_text_width(label, 0, static_cast<int>(std::strlen(label)), BUTTON_FONT) + 66.0f;
}

// Places the buttons from the right margin leftwards, so each x depends on the one before it:
// Nova, then Exportar CSV, then Salvar. In a wide window the path field takes what is left beside
// them; in a narrow one it has a line of its own and the buttons go below it, at 116 + 40 + 12 =
// 168.
Layout layout_of(const zt_editor* editor) {
    Layout l{};
    l.w = static_cast<float>(editor->window_w);
    l.h = static_cast<float>(editor->window_h);
    l.narrow = l.w < NARROW_WIDTH;
    l.m = l.narrow ? 12.0f : 40.0f;
    l.band_h = l.narrow ? 116.0f : 64.0f;
    l.buttons_top = l.narrow ? 168.0f : FIELD_TOP;
    l.rows_top = l.narrow ? 226.0f : 174.0f;
    l.list_top = DETECT_BOTTOM + l.band_h;
    l.detect = {l.m, HEADER, DETECT_WIDTH, DETECT_BOTTOM - HEADER};
    l.row_w = l.w - 2.0f * l.m;
    float right = l.w - l.m;
    float add_w = button_width("Nova");
    l.add = {right - add_w, l.buttons_top, add_w, BUTTON_HEIGHT};
    float export_w = button_width("Exportar CSV");
    l.export_csv = {l.add.x - BUTTON_GAP - export_w, l.buttons_top, export_w, BUTTON_HEIGHT};
    float save_w = button_width("Salvar");
    l.save = {l.export_csv.x - BUTTON_GAP - save_w, l.buttons_top, save_w, BUTTON_HEIGHT};
    if (l.narrow) {
        l.field = {12.0f, FIELD_TOP, l.w - 24.0f, BUTTON_HEIGHT};
    } else {
        // Leaves 20 px before Salvar, and takes off the field's own left edge of 40. With Salvar
        // at x 556 the width is 496, so the field ends at 536.
        l.field = {40.0f, FIELD_TOP, l.save.x - 20.0f - 40.0f, BUTTON_HEIGHT};
    }
    return l;
}

// The left and top edges belong to the rectangle, the right and bottom ones do not, so a point on
// the border of two touching rectangles falls in one of them only.
bool inside(const zt_rect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

zt_settings_panel& panel_of(zt_editor* editor) { return editor->settings_panel; }

// --- state changes ---------------------------------------------------------------------

void close_panel(zt_settings_panel& p) {
    // Only flags change here. A value or key name not yet confirmed is dropped, since nothing
    // stores it; the selection and scroll stay as they are until the next open resets them.
    p.open = 0;
    p.value_editing = 0;
    p.new_key_editing = 0;
    p.path_editing = 0;
}

// The detected path when detection is on and ZENTRO_SETTINGS is set, else the default.
void reset_path(zt_editor* editor) {
    // An unset variable must come back as an empty string, not NULL: the first byte is read
    // without a check. Either branch replaces a path typed by hand.
    const char* env = zt_settings_env_path();
    if (panel_of(editor).detect_env && env[0] != '\0') {
        zt_utf8_copy(editor->settings_path, sizeof editor->settings_path, env);
    } else {
        zt_settings_default_path(editor->settings_path, sizeof editor->settings_path);
    }
}

// Exact, case-sensitive search from the first pair on. The index is good only until the table
// changes, which is why the selection also keeps the name.
int index_of(const char* name) {
    for (int i = 0; i < zt_settings_count(); i++)
        if (std::strcmp(zt_settings_key(i), name) == 0) return i;
    return -1;
}

void select_row(zt_settings_panel& p, int row) {
    // Keeps the row for drawing and the name for changes to the table. A row out of the table,
    // whose key is NULL, leaves an empty name, which selected_now treats as no selection.
    p.selected_row = row;
    const char* key = zt_settings_key(row);
    zt_utf8_copy(p.selected_key, sizeof p.selected_key, key != nullptr ? key : "");
}

// The selected pair's row now, found by its remembered name; -1 when it is gone.
int selected_now(zt_settings_panel& p) {
    if (p.selected_row < 0 || p.selected_key[0] == '\0') return -1;
    return index_of(p.selected_key);
}

// The greatest scroll for the rows, at least 0.
float max_scroll(zt_editor* editor) {
    Layout l = layout_of(editor);
    zt_settings_panel& p = panel_of(editor);
    float rows = static_cast<float>(zt_settings_count() + (p.new_key_editing ? 1 : 0));
    // The bottom of the last row plus a tail, less the window height. In a wide window 600 px
    // high, 20 pairs give 174 + 24 + 800 - 600 = 398; the new key row adds 40 more.
    float max = l.rows_top + SCROLL_TAIL + rows * ROW_HEIGHT - l.h;
    return max < 0.0f ? 0.0f : max;
}

// Accessibility nodes of the panel; every call does nothing without a tree.
int add_node(zt_a11y_tree* tree, int role, const char* name, const zt_rect& r, int states = 0,
             const char* value = nullptr) {
    return zt_a11y_add_control(tree, role, name, r.x, r.y, r.w, r.h, states, value);
}

}  // namespace

extern "C" {

void zt_settingspanel_open(zt_editor* editor) {
    zt_settings_panel& p = panel_of(editor);
    p.open = 1;
    p.selected_row = -1;
    p.selected_key[0] = '\0';
    p.path_editing = 0;
    p.value_editing = 0;
    p.new_key_editing = 0;
    p.scroll = 0;
    // The next draw advances an active tween, so one left running could carry the scroll away from
    // the 0 just set.
    p.scroll_tween.active = 0;
    // The detection flag is not reset above, so the checkbox keeps its state from one opening to
    // the next and decides the path here.
    reset_path(editor);
    editor->libchooser.open = 0;
    editor->libchooser.search_focused = 0;
    editor->prompt_open = 0;
    zt_menu_close_context(editor);
}

bool zt_settingspanel_save(zt_editor* editor, const char* path) {
    // A path given by the caller serves this save alone; the panel's own path stays as it was.
    std::string target = path != nullptr && path[0] != '\0' ? path : editor->settings_path;
    // Nonzero means success here. The target goes in twice: as the file to write and as the value
    // stored under the header key.
    if (zt_settings_save(target.c_str(), HEADER_KEY, target.c_str()) != 0) {
        zt_editor_set_status(editor, true, "Configuracoes salvas (CSV): %.200s", target.c_str());
        return true;
    }
    zt_editor_set_status(editor, false, "Falha ao salvar: %.200s", zt_settings_error());
    return false;
}

bool zt_settingspanel_is_open(zt_editor* editor) { return panel_of(editor).open != 0; }

// --- overlay handlers -------------------------------------------------------------------

bool zt_settingspanel_pointer(zt_editor* editor, float x, float y) {
    // Tests the window's bands from the top: header, detection row, then the list, and last the
    // path band between them. A press is passed back as unhandled only when the panel is closed or
    // when it lands in the header outside the back button.
    zt_settings_panel& p = panel_of(editor);
    if (!p.open) return false;
    Layout l = layout_of(editor);
    if (y < HEADER) {
        if (!inside(zt_ui_overlay_back_rect(), x, y)) return false;
        close_panel(p);
        return true;
    }
    if (y < DETECT_BOTTOM) {
        if (inside(l.detect, x, y)) {
            // Switching detection either way rewrites the path at once. A press elsewhere in this
            // band is swallowed without effect.
            p.detect_env = p.detect_env ? 0 : 1;
            reset_path(editor);
        }
        return true;
    }
    if (y >= l.list_top) {
        // Inverse of row_y in the drawing. With rows_top 174, scroll 50 and y 200, 76 / 40 gives
        // row 1. The floor matters in the gap above the first row: at y 170 and scroll 0 it gives
        // -1, where a plain cast would give row 0.
        int row = static_cast<int>(std::floor((y - l.rows_top + static_cast<float>(p.scroll)) / ROW_HEIGHT));
        bool on_rows = x >= l.m && x < l.m + l.row_w;
        if (p.new_key_editing && on_rows && row == 0) return true;
        // The new key row takes slot 0 while it is open, pushing each pair down by one: slot 3 is
        // then pair 2.
        int pair = row - (p.new_key_editing ? 1 : 0);
        if (on_rows && row >= 0 && pair >= 0 && pair < zt_settings_count()) {
            // Only one field edits at a time, so the path and the new key name give way. Text
            // typed in another row and not confirmed is lost, and pressing the row being edited
            // loads its stored value again.
            select_row(p, pair);
            p.path_editing = 0;
            p.new_key_editing = 0;
            // A value longer than the field is shown, never edited: Enter on
            // its first bytes would store them in place of the whole.
            size_t length = std::strlen(zt_settings_value(pair));
            // 255 bytes fit with the terminating zero; 256 are refused.
            if (length >= static_cast<size_t>(VALUE_CAPACITY)) {
                // The row stays selected, so its pair can still be deleted.
                p.value_editing = 0;
                zt_editor_set_status(editor, false, "O valor de %.80s tem %zu bytes; este campo edita até %d",
                                     zt_settings_key(pair), length, VALUE_CAPACITY - 1);
                return true;
            }
            p.value_editing = 1;
            zt_utf8_copy(p.value, sizeof p.value, zt_settings_value(pair));
        } else {
            // A press beside or below the rows drops the selection and any unconfirmed value, but
            // leaves a new key name being typed open.
            p.selected_row = -1;
            p.selected_key[0] = '\0';
            p.value_editing = 0;
        }
        return true;
    }
    if (inside(l.field, x, y)) {
        p.path_editing = 1;
        p.value_editing = 0;
        p.new_key_editing = 0;
    } else if (inside(l.save, x, y) || inside(l.export_csv, x, y)) {
        p.path_editing = 0;
        // Both buttons save to the panel's path, which NULL selects. A value still being typed is
        // not in the table yet, so the file gets the stored one.
        zt_settingspanel_save(editor, nullptr);
    } else if (inside(l.add, x, y)) {
        p.path_editing = 0;
        p.new_key[0] = '\0';
        p.new_key_editing = 1;
        p.value_editing = 0;
        p.selected_row = -1;
        p.selected_key[0] = '\0';
        // The new key row is drawn in the first slot, so the list goes back to the top to show it.
        p.scroll = 0;
        p.scroll_tween.active = 0;
    } else {
        p.path_editing = 0;
    }
    return true;
}

bool zt_settingspanel_key(zt_editor* editor, int key, bool ctrl) {
    // The order of the blocks decides who gets a key: the new key name first, then the value, then
    // the panel's close action, the path field and last the deletion. While a name or a value of a
    // selected row is being edited, its field swallows even keys it has no use for.
    zt_settings_panel& p = panel_of(editor);
    if (!p.open) return false;
    if (p.new_key_editing) {
        const zt_key_action action = zt_key_action_at(zt_key_where::settings_new_key, key, ctrl);
        if (action == zt_key_action::cancel) {
            p.new_key_editing = 0;
            p.new_key[0] = '\0';
            return true;
        }
        if (action == zt_key_action::confirm && p.new_key[0] != '\0') {
            // A name already in the table passes even when the table is full, since it needs no
            // new place.
            if (!zt_settings_has(p.new_key) && zt_settings_count() >= ZT_SETTINGS_MAX) {
                zt_editor_set_status(editor, false, "A tabela de configurações está cheia (%d chaves); %.80s não entrou",
                                     ZT_SETTINGS_MAX, p.new_key);
                // The name stays in its field, still open, so it can be changed or cancelled.
                return true;
            }
            // The pair enters the table now, with an empty value. Cancelling the value edit that
            // follows does not take it out again.
            zt_settings_set(p.new_key, "");
            p.new_key_editing = 0;
            // Looks the pair up to learn where the table put it; if it is not there, no value edit
            // starts.
            int row = index_of(p.new_key);
            if (row >= 0) select_row(p, row);
            p.value_editing = row >= 0 ? 1 : 0;
            p.value[0] = '\0';
            p.scroll = 0;
            p.scroll_tween.active = 0;
            // Cleared only now because the lookup and the selection above read the name from this
            // buffer.
            p.new_key[0] = '\0';
            return true;
        }
        // Each of the three fields binds its own buffer before a key or text goes to it. A confirm
        // with an empty name also ends up here and adds nothing to the table.
        zt_textfield_bind(editor, p.new_key);
        zt_textfield_key(editor, p.new_key, NEW_KEY_CAPACITY, key, false);
        return true;
    }
    // A value edited without a selected row takes only Esc; its other keys go on below.
    const zt_key_action value_action =
        p.value_editing ? zt_key_action_at(zt_key_where::settings_value, key, ctrl) : zt_key_action::none;
    if (value_action == zt_key_action::cancel) {
        // The typed text is dropped and the stored value stays; the row remains selected.
        p.value_editing = 0;
        return true;
    }
    if (p.value_editing && p.selected_row >= 0) {
        if (value_action == zt_key_action::confirm) {
            // Stored under the remembered name: a row that moved or vanished
            // since it was selected never sends the value to another key.
            int row = selected_now(p);
            if (row >= 0) zt_settings_set(p.selected_key, p.value);
            // Follows the pair to its present row. If it is gone this becomes -1, the typed value
            // is dropped, and selected_now answers -1 whatever name is left.
            p.selected_row = row;
            p.value_editing = 0;
            return true;
        }
        zt_textfield_bind(editor, p.value);
        zt_textfield_key(editor, p.value, VALUE_CAPACITY, key, false);
        return true;
    }
    const zt_key_action action = zt_key_action_at(zt_key_where::settings, key, ctrl);
    if (action == zt_key_action::close) {
        // Closes the whole panel even while the path is being edited; that field has no cancel
        // step of its own.
        close_panel(p);
        return true;
    }
    if (p.path_editing) {
        zt_textfield_bind(editor, editor->settings_path);
        // A key the path field uses stops here, so deleting a character of the path does not also
        // delete the selected pair.
        if (zt_textfield_key(editor, editor->settings_path, PATH_CAPACITY, key, false)) return true;
    }
    if (action == zt_key_action::delete_item && p.selected_row >= 0) {
        if (selected_now(p) >= 0) zt_settings_unset(p.selected_key);
        // With the selection cleared, a second delete cannot hit the pair that moves into this
        // row.
        p.selected_row = -1;
        p.selected_key[0] = '\0';
        return true;
    }
    return false;
}

bool zt_settingspanel_text(zt_editor* editor, const char* text) {
    zt_settings_panel& p = panel_of(editor);
    if (!p.open || text == nullptr) return false;
    // Picks the field in the same order as the key handler: name, value, path. With none of them
    // open the text is left to the caller.
    char* buffer = nullptr;
    int capacity = 0;
    if (p.new_key_editing) {
        buffer = p.new_key;
        capacity = NEW_KEY_CAPACITY;
    } else if (p.value_editing) {
        buffer = p.value;
        capacity = VALUE_CAPACITY;
    } else if (p.path_editing) {
        buffer = editor->settings_path;
        capacity = PATH_CAPACITY;
    } else {
        return false;
    }
    zt_textfield_bind(editor, buffer);
    // The text counts as handled whatever the insertion does with it, so what does not fit is not
    // offered elsewhere.
    zt_textfield_insert(editor, buffer, capacity, text, false);
    return true;
}

void zt_settingspanel_wheel(zt_editor* editor, float steps) {
    zt_settings_panel& p = panel_of(editor);
    if (!p.open) return;
    // Cut to whole pixels towards zero: half a step gives 24 px, 1.03 steps give 49, and less than
    // 1/48 of a step gives none.
    zt_canvas_wheel_scroll(editor, &p.scroll_tween, &p.scroll, std::trunc(steps * WHEEL_STEP), max_scroll(editor));
}

float zt_settingspanel_scroll_by(zt_editor* editor, float change) {
    zt_settings_panel& p = panel_of(editor);
    if (!p.open) return 0.0f;
    // Moves at once instead of easing like the wheel, within the same limit, so a caller can rely
    // on the row positions straight away.
    return zt_canvas_jump_scroll(&p.scroll_tween, &p.scroll, change, max_scroll(editor));
}

// --- drawing ---------------------------------------------------------------------------

void zt_settingspanel_draw(zt_editor* editor, zt_draw_list* list) {
    zt_settings_panel& p = panel_of(editor);
    const zt_widgets_table* ui = zt_widgets();
    // Leaving here skips the accessibility nodes too, not just the pixels.
    if (!p.open || list == nullptr || !zt_widgets_draw_panels(ui)) return;
    // Must come before row_y reads the scroll, so that the rows of this frame stand at the new
    // position.
    zt_canvas_advance_scroll(editor, &p.scroll_tween, &p.scroll);
    Layout l = layout_of(editor);
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widget_color& text = theme.text;
    const zt_widget_color& grey = theme.text_muted;
    const zt_widget_color& blue = theme.accent;
    const zt_widget_color& line = theme.line;
    const zt_widget_color& white = theme.surface;
    auto rect = [&](float x, float y, float w, float h, zt_widget_color c) {
        ui->fill_rect(list, x, y, w, h, c.r, c.g, c.b, c.a);
    };
    auto round = [&](float x, float y, float w, float h, float r, zt_widget_color c) {
        ui->round_rect(list, x, y, w, h, r, c.r, c.g, c.b, c.a);
    };
    // Text placed by its vertical centre line.
    auto label = [&](float x, float centre, const char* s, float size, zt_widget_color c) {
        ui->text(list, x, centre, s, c.r, c.g, c.b, c.a, size);
    };

    zt_a11y_tree* tree = zt_editor_a11y(editor);
    const float px = editor->pointer_x;
    const float py = editor->pointer_y;
    // Stays open to the end of the function, so the controls added below become its children. A
    // return added in between would leave it unclosed.
    if (tree != nullptr) zt_a11y_open_node(tree, ZT_ROLE_DIALOG, "Configurações", 0.0f, 0.0f, l.w, l.h);
    rect(0.0f, 0.0f, l.w, l.h, theme.background);
    zt_ui_draw_overlay_header(editor, list, "Configurações");
    add_node(tree, ZT_ROLE_BUTTON, "Voltar", zt_ui_overlay_back_rect());

    // Detection row.
    rect(0.0f, HEADER, l.w, DETECT_BOTTOM - HEADER, white);
    if (p.detect_env) {
        // The box spans 75 to 93, centred on the label's line at 84. Unchecked, a 14 px white
        // square over the 18 px grey one leaves a 2 px frame.
        round(l.m + 1.0f, 75.0f, 18.0f, 18.0f, 2.0f, blue);
        const zt_widget_color& check = theme.on_accent;
        ui->icon(list, l.m + 10.0f, 84.0f, 0xE668, 16.0f, check.r, check.g, check.b, check.a, 0);
    } else {
        round(l.m + 1.0f, 75.0f, 18.0f, 18.0f, 2.0f, grey);
        round(l.m + 3.0f, 77.0f, 14.0f, 14.0f, 1.0f, white);
    }
    label(l.narrow ? 44.0f : 72.0f, 84.0f, DETECT_LABEL, 14.0f, text);
    add_node(tree, ZT_ROLE_CHECKBOX, DETECT_LABEL, l.detect,
             p.detect_env ? ZT_A11Y_CHECKED : 0);
    if (!l.narrow) {
        const char* env = zt_settings_env_path();
        const char* shown = env[0] != '\0' ? env : "ZENTRO_SETTINGS nao definida";
        // Set back by its measured width, so the text ends 40 px from the right edge: 200 px of
        // text in a 1000 px window starts at 760.
        label(l.w - 40.0f - ui->text_width(shown, 11.0f), 84.0f, shown, 11.0f, grey);
    }

    // Path band and buttons.
    rect(0.0f, DETECT_BOTTOM, l.w, l.band_h, white);
    rect(0.0f, DETECT_BOTTOM + l.band_h - 1.0f, l.w, 1.0f, line);
    // The frame is a filled shape with a white one 1 px smaller on each side drawn over it; the
    // order makes the border.
    round(l.field.x, l.field.y, l.field.w, l.field.h, 4.0f, p.path_editing ? blue : grey);
    round(l.field.x + 1.0f, l.field.y + 1.0f, l.field.w - 2.0f, l.field.h - 2.0f, p.path_editing ? 3.0f : 3.5f,
          white);
    // Cuts a long path at the field's edges. It must be reset before the buttons, which lie
    // outside it.
    zt_draw_set_clip(list, l.field.x + 2.0f, l.field.y, l.field.w - 4.0f, l.field.h);
    const float field_centre = l.field.y + l.field.h / 2.0f;
    label(l.field.x + 12.0f, field_centre, editor->settings_path, 13.0f, text);
    if (p.path_editing) {
        // The 13 px size and the left offset of 12 must match the label above, or the caret would
        // drift from the characters shown.
        zt_textfield_draw_selection(editor, list, editor->settings_path, PATH_CAPACITY, false, l.field.x + 12.0f,
                                    field_centre, 20.0f, 13.0f, text);
    }
    zt_draw_reset_clip(list);
    add_node(tree, ZT_ROLE_TEXT_FIELD, "Arquivo de configurações", l.field, p.path_editing ? ZT_A11Y_FOCUSED : 0,
             editor->settings_path);
    zt_ui_draw_button(list, ZT_BUTTON_FILLED, "Salvar", l.save.x, l.save.y, l.save.w, l.save.h, 0xE161, blue,
                      inside(l.save, px, py), theme);
    zt_ui_draw_button(list, ZT_BUTTON_TONAL, "Exportar CSV", l.export_csv.x, l.export_csv.y, l.export_csv.w,
                      l.export_csv.h, 0xF191, blue, inside(l.export_csv, px, py), theme);
    zt_ui_draw_button(list, ZT_BUTTON_TONAL, "Nova", l.add.x, l.add.y, l.add.w, l.add.h, 0xE145, blue,
                      inside(l.add, px, py), theme);
    add_node(tree, ZT_ROLE_BUTTON, "Salvar", l.save);
    add_node(tree, ZT_ROLE_BUTTON, "Exportar CSV", l.export_csv);
    add_node(tree, ZT_ROLE_BUTTON, "Nova configuração", l.add);

    // Rows.
    const float list_top = l.list_top;
    // The path band is already painted, so without this clip rows scrolled upwards would be drawn
    // over it.
    zt_draw_set_clip(list, 0.0f, list_top, l.w, l.h - list_top);
    if (tree != nullptr) zt_a11y_open_node(tree, ZT_ROLE_LIST, "Configurações", 0.0f, list_top, l.w, l.h - list_top);
    const float row_w = l.row_w;
    int count = zt_settings_count();
    int row = 0;
    auto row_y = [&](int i) { return l.rows_top + ROW_HEIGHT * static_cast<float>(i) - static_cast<float>(p.scroll); };
    if (p.new_key_editing) {
        // Taking the slot here makes the pairs start at slot 1, the same shift the press handler
        // undoes.
        float y = row_y(row++);
        float centre = y + ROW_HEIGHT / 2.0f;
        round(l.m, y, row_w, ROW_HEIGHT, 4.0f, blue);
        round(l.m + 1.0f, y + 1.0f, row_w - 2.0f, ROW_HEIGHT - 2.0f, 3.0f, white);
        float icon_x = l.narrow ? 32.0f : 60.0f;
        ui->icon(list, icon_x, centre, 0xE145, 20.0f, blue.r, blue.g, blue.b, blue.a, 0);
        float tx = icon_x + 24.0f;
        if (p.new_key[0] == '\0') label(tx, centre, "nome da chave (Enter confirma, Esc cancela)", 13.0f, grey);
        else label(tx, centre, p.new_key, 13.0f, text);
        zt_textfield_draw_selection(editor, list, p.new_key, NEW_KEY_CAPACITY, false, tx, centre, 20.0f, 13.0f, text);
        add_node(tree, ZT_ROLE_TEXT_FIELD, "Nome da nova chave", {l.m, y, row_w, ROW_HEIGHT}, ZT_A11Y_FOCUSED,
                 p.new_key);
    } else if (count == 0) {
        label(l.m, l.rows_top + ROW_HEIGHT / 2.0f, "Nenhuma configuracao. Use \"+ Nova\".", 13.0f, grey);
    }
    // i is the pair in the table and row its slot on screen; they differ by one while a new key is
    // being named.
    for (int i = 0; i < count; i++, row++) {
        float y = row_y(row);
        if (y + ROW_HEIGHT < list_top || y > l.h) {
            // Listed though not drawn: an agent's action scrolls the row into view first.
            add_node(tree, ZT_ROLE_ITEM, zt_settings_key(i), {l.m, y, row_w, ROW_HEIGHT},
                     ZT_A11Y_OUT_OF_VIEW | (i == p.selected_row ? ZT_A11Y_SELECTED : 0), zt_settings_value(i));
            continue;
        }
        float centre = y + ROW_HEIGHT / 2.0f;
        bool selected = i == p.selected_row;
        rect(l.m, y, row_w, ROW_HEIGHT, selected ? theme.selected_row : white);
        rect(l.m + 16.0f, y + ROW_HEIGHT - 1.0f, row_w - 32.0f, 1.0f, line);
        // A row partly scrolled under the path band is not lit by a pointer over the band, just as
        // a press there does not reach it.
        if (inside({l.m, y, row_w, ROW_HEIGHT}, px, py) && py >= list_top) {
            rect(l.m, y, row_w, ROW_HEIGHT, {text.r, text.g, text.b, theme.hover_alpha});
        }
        // The ripple is the one drawing call here checked for NULL; the others are called
        // directly.
        if (ui->ripple_draw != nullptr) ui->ripple_draw(list, l.m, y, row_w, ROW_HEIGHT, 0.0f, text.r, text.g, text.b, 1.0f);
        label(l.m + 16.0f, centre, zt_settings_key(i), 15.0f, text);
        // Values start 276 px into the row, or earlier to keep 260 px for them. A 1000 px window
        // gives min(316, 700) = 316; a 400 px one gives min(288, 128) = 128.
        float vx = std::fmin(l.m + 276.0f, l.m + row_w - 260.0f);
        if (selected && p.value_editing) {
            // The box starts 8 px left of the text and ends 4 px before the row's right edge: in a
            // 1000 px window, 956 - 308 = 648 px.
            float box_w = l.m + row_w - 4.0f - (vx - 8.0f);
            round(vx - 8.0f, y + 4.0f, box_w, 32.0f, 4.0f, blue);
            round(vx - 7.0f, y + 5.0f, box_w - 2.0f, 30.0f, 3.0f, white);
            // Shows the edit buffer; the table keeps the old value until the edit is confirmed.
            label(vx, centre, p.value, VALUE_FONT, text);
            zt_textfield_draw_selection(editor, list, p.value, VALUE_CAPACITY, false, vx, centre, FIELD_LINE,
                                        VALUE_FONT, text);
        } else {
            label(vx, centre, zt_settings_value(i), VALUE_FONT, grey);
        }
        // Carries the stored value even during an edit, so the node does not follow the typing.
        add_node(tree, ZT_ROLE_ITEM, zt_settings_key(i), {l.m, y, row_w, ROW_HEIGHT}, selected ? ZT_A11Y_SELECTED : 0,
                 zt_settings_value(i));
    }
    zt_draw_reset_clip(list);
    if (tree != nullptr) {
        zt_a11y_close_node(tree);  // the list
        zt_a11y_close_node(tree);  // the dialog
    }
}

}  // extern "C"
