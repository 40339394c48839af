// The file dialog's input: presses, keys, typed text and wheel steps turned
// into the model's operations, hit-tested against the same geometry the
// dialog is drawn with.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zt_editor_internal.h"
#include "zt_filedlg.h"
#include "zt_key_bindings.h"
#include "zt_utf8.h"
#include "zt_vm.h"
#include "zt_widgets.h"

namespace {

// The left and top edges count as inside and the right and bottom edges as outside, so two
// rectangles that share an edge never both claim a press.
bool hit(float px, float py, float x, float y, float w, float h) {
    return x <= px && px < x + w && y <= py && py < y + h;
}

// Without a text_width function in the widgets table the width is 0, and an option that adds 24 to
// it keeps a pressable area 24 wide.
float text_width(const char* text, float size) {
    const zt_widgets_table* widgets = zt_widgets();
    return widgets->text_width != nullptr ? widgets->text_width(text, size) : 0.0f;
}

// The index must already be within the entries; both callers see to that. When saving, an entry
// that is not a file leaves the typed name alone, so choosing a folder does not lose it.
void take_entry_name(zt_filedlg_state* state, int index) {
    const zt_file_entry& entry = state->entries[index];
    if (entry.kind == ZT_FILEDLG_FILE) {
        zt_utf8_copy(state->name, sizeof state->name, entry.name);
        state->name_selected = 0;
    } else if (!state->save) {
        state->name[0] = '\0';
        state->name_selected = 0;
    }
}

void go_up(zt_filedlg_state* state) {
    char path[ZT_FILEDLG_FOLDER_SIZE];
    zt_filedlg_join_path(path, sizeof path, state->folder, "..");
    zt_filedlg_go_to(state, path);
}

void toggle_hidden(zt_editor* editor) {
    editor->filedlg.show_hidden = editor->filedlg.show_hidden ? 0 : 1;
    zt_filedlg_refresh(editor);
}

// Breadcrumbs: a press on an ancestor's crumb goes to the folder path cut after it.
void press_path_bar(zt_editor* editor, const zt_filedlg_geometry& g, float px, float py) {
    zt_filedlg_state* state = &editor->filedlg;
    zt_filedlg_crumbs crumbs = zt_filedlg_layout_crumbs(editor, &g);
    // The loop stops before the last crumb, which is the folder already shown, and starts at the
    // first crumb the layout placed.
    for (int i = crumbs.first; i < crumbs.count - 1; i++) {
        if (!hit(px, py, crumbs.x[i], g.path_row_y, crumbs.width[i], 30)) continue;
        char path[ZT_FILEDLG_FOLDER_SIZE];
        if (i == 0) {
            std::memcpy(path, "/", 2);
        } else {
            // The crumb's end is a byte count into the folder path: with "/home/ana", an end of 5
            // yields "/home". It must stay below the buffer size to leave room for the terminator.
            int end = crumbs.end[i];
            std::memcpy(path, state->folder, static_cast<size_t>(end));
            path[end] = '\0';
        }
        zt_filedlg_go_to(state, path);
        return;
    }
}

void press_list(zt_editor* editor, const zt_filedlg_geometry& g, float py) {
    zt_filedlg_state* state = &editor->filedlg;
    // The caller has already hit-tested the press, so py is not above rows_y and the cast rounds
    // down. With scroll 10, a press in the third row gives row 2 and index 12.
    int row = static_cast<int>((py - g.rows_y) / ZT_FILEDLG_ROW);
    int index = state->scroll + row;
    // The last test rejects a partly visible row at the bottom. A press on empty space returns
    // before the click state changes, so it neither selects nor starts a double click.
    if (index < 0 || index >= state->count || row >= g.visible_rows) return;
    uint32_t now = zt_vm_now_ms();
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFFB to 5 is
    // 10 ms.
    uint32_t dt = now - state->last_click_time;
    const zt_file_entry& entry = state->entries[index];
    // Only a second press on the same row can confirm a file or open a folder, and only within the
    // double-click time. A slower one selects again and restarts the timer.
    if (index == state->last_clicked) {
        state->selected = index;
        state->last_click_time = now;
        state->name_selected = 0;
        if (entry.kind == ZT_FILEDLG_FILE) {
            // The name goes into the state first because the confirmation is handed only the
            // editor, not the entry.
            zt_utf8_copy(state->name, sizeof state->name, entry.name);
            if (dt <= ZT_FILEDLG_DOUBLE_CLICK_MS) zt_filedlg_confirm(editor, false);
        } else if (dt <= ZT_FILEDLG_DOUBLE_CLICK_MS) {
            zt_filedlg_open_entry(state, index);
        } else if (!state->save) {
            state->name[0] = '\0';
        }
        return;
    }
    state->last_clicked = index;
    state->last_click_time = now;
    state->selected = index;
    take_entry_name(state, index);
}

// The question is a 420 by 150 box centred in the dialog, with two 104 by 36 buttons: confirm at
// 296 and cancel at 182 from its left edge. These numbers also decide the hits, so they must match
// the drawing.
void press_question(zt_editor* editor, const zt_filedlg_geometry& g, float px, float py) {
    float bx = g.x + (g.width - 420) / 2;
    float by = g.y + (g.height - 150) / 2;
    if (hit(px, py, bx + 296, by + 98, 104, 36)) {
        zt_filedlg_confirm(editor, true);
        return;
    }
    // A press inside the box but off its buttons leaves the question up; the cancel button and
    // everywhere outside the box dismiss it.
    if (hit(px, py, bx, by, 420, 150) && !hit(px, py, bx + 182, by + 98, 104, 36)) return;
    editor->filedlg.question = 0;
}

void select(zt_editor* editor, int index) {
    zt_filedlg_state* state = &editor->filedlg;
    state->selected = index;
    // Forgetting the last clicked row makes the next mouse press on it count as a first click, so
    // moving by keyboard never completes a double click.
    state->last_clicked = -1;
    take_entry_name(state, index);
    zt_filedlg_scroll_to_selection(editor);
}

}  // namespace

extern "C" {

// Returns true for every press while the dialog is open, even one that hits nothing, and false
// only when it is closed. A pending question takes the press before any other control is tested.
bool zt_filedlg_click(zt_editor* editor, float px, float py) {
    if (editor == nullptr || !editor->filedlg_open) return false;
    zt_filedlg_state* state = &editor->filedlg;
    zt_filedlg_geometry g = zt_filedlg_layout(editor);
    if (state->question) {
        press_question(editor, g, px, py);
        return true;
    }
    if (!hit(px, py, g.x, g.y, g.width, g.height)) return true;
    state->message[0] = '\0';
    if (std::hypot(px - g.close_x, py - g.close_y) < 14.0f) {
        zt_filedlg_close(editor);
        return true;
    }
    if (hit(px, py, g.up_x, g.path_row_y, 32, 30)) {
        go_up(state);
        return true;
    }
    if (hit(px, py, g.path_bar_x, g.path_row_y, g.path_bar_width, 30)) {
        press_path_bar(editor, g, px, py);
        return true;
    }
    if (g.places_width > 0 && hit(px, py, g.places_x, g.places_y, g.places_width, g.places_height)) {
        for (int i = 0; i < state->place_count; i++) {
            // Places are 30 high at steps of 32, starting 30 below the column's top, so the third
            // begins at 94. A press in the 2 pixel gap picks nothing but is still consumed.
            if (hit(px, py, g.x + 6, g.places_y + 30 + 32.0f * static_cast<float>(i), g.places_width - 12, 30)) {
                char path[ZT_FILEDLG_PLACE_PATH_SIZE];
                // The copy gives the navigation call a path that does not lie inside the state it
                // is also handed. It reads the full buffer size, so each stored path must be that
                // large.
                std::memcpy(path, state->place_paths[i], sizeof path);
                zt_filedlg_go_to(state, path);
                break;
            }
        }
        return true;
    }
    if (hit(px, py, g.list_x, g.rows_y, g.list_width - 12, g.list_height)) {
        press_list(editor, g, py);
        return true;
    }
    // The show-all option can be pressed only when a filter is set; otherwise the press goes on to
    // the remaining tests.
    if (state->filter[0] != '\0' &&
        hit(px, py, g.show_all_x, g.options_y, text_width("Todos os arquivos", 13) + 24, 36)) {
        state->show_all = state->show_all ? 0 : 1;
        zt_filedlg_refresh(editor);
    } else if (hit(px, py, g.hidden_x, g.options_y, text_width("Mostrar ocultos", 13) + 24, 36)) {
        toggle_hidden(editor);
    } else if (hit(px, py, g.cancel_x, g.buttons_y, 104, 36)) {
        zt_filedlg_close(editor);
    } else if (hit(px, py, g.confirm_x, g.buttons_y, 104, 36)) {
        zt_filedlg_confirm(editor, false);
    }
    return true;
}

void zt_filedlg_key(zt_editor* editor, int key, bool ctrl) {
    if (editor == nullptr || !editor->filedlg_open) return;
    zt_filedlg_state* state = &editor->filedlg;
    if (state->question) {
        switch (zt_key_action_at(zt_key_where::file_question, key, ctrl)) {
            case zt_key_action::cancel: state->question = 0; break;
            case zt_key_action::confirm: zt_filedlg_confirm(editor, true); break;
            default: break;
        }
        return;
    }
    const zt_key_action action = zt_key_action_at(zt_key_where::file_dialog, key, ctrl);
    switch (action) {
        case zt_key_action::toggle_hidden: toggle_hidden(editor); return;
        case zt_key_action::select_all: state->name_selected = state->name[0] != '\0' ? 1 : 0; return;
        case zt_key_action::delete_back: {
            state->message[0] = '\0';
            if (state->name_selected) {
                state->name[0] = '\0';
                state->name_selected = 0;
                return;
            }
            // The last character: its continuation bytes (at most three) and its lead byte.
            size_t length = std::strlen(state->name);
            int continuation = 0;
            // At most three continuation bytes are removed, as a UTF-8 character has no more than
            // four bytes. For "é" (C3 A9) the loop drops A9 and the step after it drops C3.
            while (length > 0 && continuation < 3 &&
                   (static_cast<unsigned char>(state->name[length - 1]) & 0xC0) == 0x80) {
                length--;
                continuation++;
            }
            // The guard keeps the unsigned length from wrapping when the name is already empty.
            if (length > 0) length--;
            state->name[length] = '\0';
            state->message[0] = '\0';
            return;
        }
        case zt_key_action::close: zt_filedlg_close(editor); return;
        case zt_key_action::confirm: zt_filedlg_confirm(editor, false); return;
        default: break;
    }
    // The remaining actions move through the list; with no entries, last would be -1 and not a
    // valid index.
    if (state->count <= 0) return;
    int last = state->count - 1;
    switch (action) {
        case zt_key_action::previous_item:
            // With nothing selected, going back starts at the last entry and going forward at the
            // first. At either end the selection stays put instead of wrapping.
            select(editor, state->selected < 0 ? last : std::max(state->selected - 1, 0));
            return;
        case zt_key_action::next_item:
            select(editor, state->selected < 0 ? 0 : std::min(state->selected + 1, last));
            return;
        case zt_key_action::first_item: select(editor, 0); return;
        case zt_key_action::last_item: select(editor, last); return;
        default: return;
    }
}

void zt_filedlg_text_input(zt_editor* editor, const char* text) {
    if (editor == nullptr || !editor->filedlg_open || text == nullptr) return;
    zt_filedlg_state* state = &editor->filedlg;
    if (state->question) return;
    state->message[0] = '\0';
    size_t length = std::strlen(state->name);
    size_t add = std::strlen(text);
    // Typed text is outside input: a piece that is not whole UTF-8 text of
    // printable characters, or that would pass 255 bytes, is dropped whole.
    if (state->name_selected) length = 0;  // the text replaces the selected name
    // The limit leaves one byte for the terminator. Only the local length was reset for a selected
    // name, so rejected text leaves both the name and its selection as they were.
    if (add == 0 || length + add > ZT_FILEDLG_NAME_SIZE - 1 || !zt_filedlg_typed_text_ok(text)) return;
    std::memcpy(state->name + length, text, add + 1);
    state->name_selected = 0;
}

void zt_filedlg_wheel(zt_editor* editor, float steps) {
    if (editor == nullptr || !editor->filedlg_open) return;
    zt_filedlg_state* state = &editor->filedlg;
    if (!std::isfinite(steps)) return;
    float moved = std::trunc(3.0f * steps);
    int rows = zt_filedlg_layout(editor).visible_rows;
    // The move is limited to a billion rows before the cast, because converting a float outside
    // the integer's range is undefined.
    long long scroll = static_cast<long long>(state->scroll) - static_cast<long long>(std::fmax(std::fmin(moved, 1e9f), -1e9f));
    long long top = static_cast<long long>(state->count) - rows;
    // The lower limit must come last: 5 entries in 12 visible rows give a top of -7, which the
    // second test brings back to 0.
    if (scroll > top) scroll = top;
    if (scroll < 0) scroll = 0;
    state->scroll = static_cast<int>(scroll);
}

}  // extern "C"
