// The stage and output panels. The stage panel carries the run and stop
// buttons and the stage picture letterboxed into the panel; the output panel
// shows the global variables as chips and the console as coloured lines, and
// hands the last line of output to the accessibility tree.
//
// Both draw nothing while their panel is hidden, and allocate nothing: console
// lines are walked in place, wrapped at the panel's width into rows that each
// fit one text command, so a long line is drawn whole.
#include "zt_stage_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "zt_a11y.h"
#include "zt_block.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_panel.h"
#include "zt_stage.h"
#include "zt_textfit.h"
#include "zt_theme.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"
#include "zt_variables.h"
#include "zt_widgets.h"

namespace {

constexpr float RUNNING = 0.16f;
constexpr float STAGE_BUTTON_W = 40.0f;
constexpr float STAGE_BUTTON_H = 32.0f;
constexpr float LINE_HEIGHT = 16.0f;
constexpr float CONSOLE_TEXT_SIZE = 11.0f;
// Console rows are never laid out narrower than this, so a panel squeezed
// to nothing does not split the console into one row per character.
constexpr float CONSOLE_MIN_ROW_WIDTH = 48.0f;
constexpr float CHIP_STEP = 32.0f;
constexpr float CHIP_HEIGHT = 26.0f;
constexpr float CHIP_PADDING = 26.0f;  // a chip is its name, its pill and this much
constexpr float VARIABLES_TOP = 10.0f;
constexpr float VARIABLES_WHEEL_STEP = CHIP_STEP;
constexpr float CHIP_MIN_WIDTH = CHIP_PADDING + 30;  // the padding and the narrowest value pill
constexpr float BUTTONS_GAP = 4.0f;    // between a chip and the header buttons beside it
constexpr float HANDLE_PLATE = 4.0f;   // the move handle's hover plate reaches this far out of its box
constexpr float CHIP_ROOM_BESIDE_BUTTONS = 120.0f;  // less beside the header buttons, and chips start below them
constexpr const char* LINE_FEED_MARK = "\xE2\x86\xB5";  // U+21B5

const zt_widgets_table& ui() { return *zt_widgets(); }

bool inside(const zt_rect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

bool pointer_in(const zt_editor* editor, const zt_rect& r) { return inside(r, editor->pointer_x, editor->pointer_y); }

void fill(zt_draw_list* list, float x, float y, float w, float h, zt_widget_color c) {
    ui().fill_rect(list, x, y, w, h, c.r, c.g, c.b, c.a);
}

void round_rect(zt_draw_list* list, float x, float y, float w, float h, float radius, zt_widget_color c) {
    ui().round_rect(list, x, y, w, h, radius, c.r, c.g, c.b, c.a);
}

void circle(zt_draw_list* list, float cx, float cy, float radius, zt_widget_color c, float alpha) {
    ui().circle(list, cx, cy, radius, c.r, c.g, c.b, alpha);
}

void icon(zt_draw_list* list, float cx, float cy, int code, float size, zt_widget_color c, bool filled) {
    ui().icon(list, cx, cy, code, size, c.r, c.g, c.b, c.a, filled ? 1 : 0);
}

void text(zt_draw_list* list, float x, float y, const char* s, float size, zt_widget_color c, int style) {
    ui().text_styled(list, x, y, s, c.r, c.g, c.b, c.a, size, style);
}

float measure(const char* s, float size) { return ui().text_width(s, size); }

int add_button(zt_a11y_tree* tree, const char* name, const zt_rect& r) {
    int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, name, r.x, r.y, r.w, r.h);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
    return node;
}

bool drawable(const zt_editor* editor, const zt_draw_list* list, int panel) {
    return editor != nullptr && list != nullptr && editor->panel_visible[panel] && ui().fill_rect != nullptr &&
           ui().text_width != nullptr;
}

// Copies text[0..length) into buffer (ZT_CONSOLE_LINE_SHOWN + 1 bytes), cut at a character.
void copy_line(char* buffer, const char* text, size_t length) {
    const size_t n = zt_utf8_fit(text, length, ZT_CONSOLE_LINE_SHOWN);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

// The stage picture: the stage block's own drawing, moved into the area.
void draw_picture(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree, const zt_rect& r) {
    const zt_theme& theme = zt_theme_of(editor);
    const float card_h = r.h - 52;
    if (card_h <= 8) return;
    round_rect(list, r.x + 8, r.y + 44, r.w - 16, card_h, 12, theme.line);
    const float ax = r.x + 9;
    const float ay = r.y + 45;
    const float aw = r.w - 18;
    const float ah = r.h - 54;
    zt_stage_set_view_size(aw, ah);
    zt_a11y_add_node(tree, ZT_ROLE_CANVAS, "Palco", ax, ay, aw, ah);
    zt_ui_clip_push(editor, list, ax, ay, aw, ah);
    zt_block* stage = editor->stage;
    zt_draw_list* picture = nullptr;
    if (stage->type != nullptr && stage->type->draw != nullptr &&
        stage->type->draw(stage, editor->runtime, &picture) && picture != nullptr) {
        zt_draw_append_list(list, picture, ax, ay);
        zt_draw_list_release(picture);
    }
    zt_ui_clip_pop(editor, list);
}

// A variable's text for its chip: a line feed shows as "↵" and any other
// control character as a blank, so every line of a value stays on one row.
void chip_text(const char* text, char* out, size_t size) {
    size_t n = 0;
    for (const char* p = text; *p != '\0' && n + 4 <= size; p++) {
        if (*p == '\n') {
            std::memcpy(out + n, LINE_FEED_MARK, 3);
            n += 3;
        } else {
            out[n++] = static_cast<unsigned char>(*p) < 0x20 ? ' ' : *p;
        }
    }
    out[n] = '\0';
}

// A variable's value as its chip holds it: a value longer than the buffer is
// cut at a character and ends in "…", so a cut value never reads as whole.
void format_chip_value(const zt_value* v, char* out, size_t size) {
    // Redrawn every frame: only the start of a long value is read.
    if (zt_value_format_start(v, out, size)) return;
    const size_t mark = std::strlen(ZT_TEXTFIT_ELLIPSIS);
    if (size <= mark) {
        out[0] = '\0';
        return;
    }
    const size_t kept = zt_utf8_fit(out, std::strlen(out), size - 1 - mark);
    std::memcpy(out + kept, ZT_TEXTFIT_ELLIPSIS, mark + 1);
}

// How many chip rows the card shows: those that start in its upper half, at
// least one when there are variables.
int variables_rows(float ch, int count, float top) {
    if (count <= 0) return 0;
    const int fit = static_cast<int>(std::ceil((ch / 2 - top) / CHIP_STEP));
    return std::clamp(fit, 1, count);
}

// Where the variables end and the console begins, from the card's top.
float variables_height(float ch, int count, float top) {
    return top + CHIP_STEP * static_cast<float>(variables_rows(ch, count, top));
}

// The scroll that shows the last variable: whole rows, so a chip is never cut.
float variables_max_scroll(float ch, int count, float top) {
    return CHIP_STEP * static_cast<float>(std::max(count - variables_rows(ch, count, top), 0));
}

// The panel's header buttons (detach and move handle) lie over the card's top
// right: the band of heights they take and their left end, with the move
// handle's hover plate; an empty band in one-column mode, where they are not drawn.
struct header_buttons_band {
    float top = 0;
    float bottom = 0;
    float left = 0;
};
header_buttons_band output_header_band(zt_editor* editor) {
    if (editor->one_column) return {};
    const zt_rect detach = zt_panel_detach_button_rect(editor, ZT_PANEL_OUTPUT);
    zt_rect handle = zt_panel_move_handle_rect(editor, ZT_PANEL_OUTPUT);
    handle = zt_rect{handle.x - HANDLE_PLATE, handle.y - HANDLE_PLATE, handle.w + 2 * HANDLE_PLATE,
                     handle.h + 2 * HANDLE_PLATE};
    return {std::min(detach.y, handle.y), std::max(detach.y + detach.h, handle.y + handle.h),
            std::min(detach.x, handle.x)};
}

// Where the first chip row starts, from the card's top: beside the header
// buttons, or below them when they leave a chip beside them too little room.
float variables_top(zt_editor* editor) {
    const header_buttons_band band = output_header_band(editor);
    if (band.bottom <= band.top) return VARIABLES_TOP;
    const zt_rect& r = editor->panel_rects[ZT_PANEL_OUTPUT];
    const float beside = band.left - BUTTONS_GAP - (r.x + 8 + 10);
    return beside >= CHIP_ROOM_BESIDE_BUTTONS ? VARIABLES_TOP : band.bottom - r.y + BUTTONS_GAP;
}

// Variable chips in the upper half of the card, scrolled by the editor's
// variables scroll (chips scrolled away are neither drawn nor given a node);
// a chip wider than its row has its name and value cut with "…". A row beside
// the header buttons ends short of them. Answers the row below the variables.
float draw_variables(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree, float cx, float y, float cw,
                     float ch) {
    const zt_theme& theme = zt_theme_of(editor);
    const int count = zt_variables_global_count();
    const float top = variables_top(editor);
    const float vh = variables_height(ch, count, top);
    editor->variables_scroll = std::clamp(editor->variables_scroll, 0.0f, variables_max_scroll(ch, count, top));
    zt_a11y_open_node(tree, ZT_ROLE_LIST, "Variáveis", cx, y, cw, vh);
    zt_ui_clip_push(editor, list, cx + 2, y + 2, cw - 4, vh - 2);
    const header_buttons_band band = output_header_band(editor);
    for (int i = 0; i < count; i++) {
        const float r = y + top + CHIP_STEP * static_cast<float>(i) - editor->variables_scroll;
        if (r < y || r >= y + vh) continue;  // a row scrolled past the top is hidden whole
        // The name and the value pill: the card less its margins, or what the buttons leave.
        float right = cx + cw - 10;
        if (r < band.bottom && r + CHIP_HEIGHT > band.top) right = std::min(right, band.left - BUTTONS_GAP);
        const float room = std::max(right - (cx + 10), CHIP_MIN_WIDTH) - CHIP_PADDING;
        const char* full_name = zt_variables_global_name(i);
        if (full_name == nullptr) full_name = "";
        char value[ZT_CHIP_VALUE_SIZE] = "";
        const zt_value* v = zt_variables_global_value(i);
        if (v != nullptr) format_chip_value(v, value, sizeof value);
        char name[ZT_CHIP_VALUE_SIZE * 3];
        char shown[ZT_CHIP_VALUE_SIZE * 3];
        chip_text(full_name, name, sizeof name);
        chip_text(value, shown, sizeof shown);
        float nw = measure(name, 12);
        float vw = measure(shown, 12);
        if (nw + std::max(vw + 14, 30.0f) > room) {
            // The name keeps at least half the room, and leaves the narrowest pill its room.
            const float name_room = std::min(std::max(room / 2, room - std::max(vw + 14, 30.0f)), room - 30);
            if (nw > name_room) {
                zt_textfit_ellipsis(name, 12, name_room, name, sizeof name);
                nw = measure(name, 12);
            }
            const float value_room = room - nw - 14;
            if (vw > value_room) {
                zt_textfit_ellipsis(shown, 12, std::max(value_room, 0.0f), shown, sizeof shown);
                vw = measure(shown, 12);
            }
        }
        const float pw = std::max(vw + 14, 30.0f);
        const float chip_w = nw + pw + CHIP_PADDING;
        round_rect(list, cx + 10, r, chip_w, CHIP_HEIGHT, 5, theme.chip_edge);
        round_rect(list, cx + 11, r + 1, chip_w - 2, CHIP_HEIGHT - 2, 4, theme.chip_fill);
        text(list, cx + 18, r + 13, name, 12, theme.text, ZT_DRAW_STYLE_REGULAR);
        const float px = cx + 24 + nw;
        round_rect(list, px, r + 4, pw, 18, 4, theme.variable);
        text(list, px + pw / 2 - vw / 2, r + 13, shown, 12, theme.on_accent, ZT_DRAW_STYLE_REGULAR);
        int node = zt_a11y_add_node(tree, ZT_ROLE_TEXT, full_name, cx + 10, r, chip_w, CHIP_HEIGHT);
        zt_a11y_set_value(tree, node, value);
    }
    zt_a11y_close_node(tree);
    zt_ui_clip_push(editor, list, cx + 2, y + 2, cw - 4, ch - 4);  // the card's clip again
    return y + vh;
}

// One console line laid out in rows of the console's text: each row is at most
// what one text command holds and no wider than the panel, so the whole line
// is drawn. An empty line is one empty row.
struct console_rows {
    const char* p;  // the line, not NUL-terminated
    size_t n;
    float width;

    // The next row's bytes from `at` (at least one while bytes remain).
    size_t next(size_t at) const { return zt_textfit_row(p + at, n - at, CONSOLE_TEXT_SIZE, width, ZT_DRAW_TEXT_MAX); }
    int count() const {
        int rows = 1;
        for (size_t at = next(0); at < n; at += next(at)) rows++;
        return rows;
    }
};

// The line that starts at `p`, up to its line feed or `end`.
std::string_view console_line(const char* p, const char* end) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    return {p, static_cast<size_t>((feed != nullptr ? feed : end) - p)};
}

// Copies a row (at most ZT_DRAW_TEXT_MAX bytes) into buffer as a text.
void copy_row(char* buffer, const char* text, size_t length) {
    length = std::min(length, ZT_DRAW_TEXT_MAX);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Where the console's view begins when the newest row sits at the bottom of
// `visible` rows: the line holding the first shown row, and how many of its
// rows lie above the view. Lines are laid out from the newest up, only as far
// as the view reaches.
struct console_view {
    int first_line;
    int hidden_rows;
};
console_view console_view_of(const char* console, int length, int lines, int visible, float width) {
    if (visible <= 0) return {lines, 0};
    int rows = 0;
    int line = lines - 1;
    const char* end = console + length;  // the end of the line being counted
    while (true) {
        const char* start = end;
        while (start > console && start[-1] != '\n') start--;
        rows += console_rows{start, static_cast<size_t>(end - start), width}.count();
        if (rows >= visible) return {line, rows - visible};
        if (start == console) return {0, 0};
        end = start - 1;
        line--;
    }
}

// The console's lines from row r, the newest at the bottom, each wrapped at
// the panel's width. What lies above the view exists as out-of-view nodes,
// the 200 nearest: rows of the first shown line above the view, then whole
// lines (each cut to one node's name).
void draw_console(zt_editor* editor, zt_draw_list* list, zt_a11y_tree* tree, float cx, float y, float cw,
                  float ch, float r) {
    const zt_theme& theme = zt_theme_of(editor);
    zt_a11y_open_node(tree, ZT_ROLE_LIST, "Console", cx, r, cw, y + ch - r);
    const char* console = editor->console;
    const int length = std::clamp(editor->console_length, 0, ZT_CONSOLE_SIZE - 1);
    if (length > 0) {
        int lines = 1;
        for (int i = 0; i < length; i++) lines += console[i] == '\n' ? 1 : 0;
        const int visible = static_cast<int>(std::floor((y + ch - 8 - r) / LINE_HEIGHT));
        const float width = std::max(cw - 24, CONSOLE_MIN_ROW_WIDTH);
        const console_view view = console_view_of(console, length, lines, visible, width);
        const char* p = console;
        const char* end = console + length;
        char row[ZT_DRAW_TEXT_MAX + 1];
        for (int index = 0; index < lines; index++) {
            const std::string_view line = console_line(p, end);
            if (index >= view.first_line) {
                const bool alarm = line.starts_with("[ERRO]") || line.starts_with("[AVISO]");
                const console_rows rows{line.data(), line.size(), width};
                int k = 0;
                size_t at = 0;
                do {
                    const size_t taken = rows.next(at);
                    copy_row(row, line.data() + at, taken);
                    if (index == view.first_line && k < view.hidden_rows) {
                        if (view.hidden_rows - k <= ZT_CONSOLE_HIDDEN_NODES) {
                            int node = zt_a11y_add_node(tree, ZT_ROLE_TEXT, row, cx + 12, r, cw - 24, 0);
                            zt_a11y_set_states(tree, node, ZT_A11Y_OUT_OF_VIEW);
                        }
                    } else {
                        text(list, cx + 12, r + 8, row, CONSOLE_TEXT_SIZE, alarm ? theme.error_text : theme.text,
                             ZT_DRAW_STYLE_REGULAR);
                        zt_a11y_add_node(tree, ZT_ROLE_TEXT, row, cx + 12, r, cw - 24, LINE_HEIGHT);
                        r += LINE_HEIGHT;
                    }
                    at += taken;
                    k++;
                } while (at < line.size());
            } else if (index >= view.first_line - std::max(ZT_CONSOLE_HIDDEN_NODES - view.hidden_rows, 0)) {
                copy_line(row, line.data(), line.size());
                int node = zt_a11y_add_node(tree, ZT_ROLE_TEXT, row, cx + 12, r, cw - 24, 0);
                zt_a11y_set_states(tree, node, ZT_A11Y_OUT_OF_VIEW);
            }
            if (line.data() + line.size() == end) break;
            p = line.data() + line.size() + 1;
        }
    }
    zt_a11y_close_node(tree);
}

}  // namespace

extern "C" {

void zt_console_last_line(const char* console, int length, char* buffer) {
    buffer[0] = '\0';
    if (console == nullptr || length <= 0) return;
    size_t end = static_cast<size_t>(length);
    while (end > 0 && console[end - 1] == '\n') end--;
    size_t start = end;
    while (start > 0 && console[start - 1] != '\n') start--;
    copy_line(buffer, console + start, end - start);
}

void zt_stage_header_layout(const zt_editor* editor, zt_stage_header_buttons* out) {
    const zt_rect& r = editor->panel_rects[ZT_PANEL_STAGE];
    out->run = zt_rect{r.x + 10, r.y + 4, STAGE_BUTTON_W, STAGE_BUTTON_H};
    out->stop = zt_rect{r.x + 56, r.y + 4, STAGE_BUTTON_W, STAGE_BUTTON_H};
    out->detach = zt_rect{r.x + r.w - 50, r.y + 4, STAGE_BUTTON_W, STAGE_BUTTON_H};
    out->detach_shown = editor->stage != nullptr && !editor->one_column;
}

bool zt_stage_header_button_hit(zt_editor* editor, float x, float y) {
    if (editor == nullptr || !editor->panel_visible[ZT_PANEL_STAGE]) return false;
    zt_stage_header_buttons b;
    zt_stage_header_layout(editor, &b);
    return b.detach_shown && inside(b.detach, x, y);
}

void zt_panel_draw_stage(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (!drawable(editor, list, ZT_PANEL_STAGE)) return;
    const zt_rect r = editor->panel_rects[ZT_PANEL_STAGE];
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    fill(list, r.x, r.y, r.w, r.h, theme.background);
    fill(list, r.x, r.y, r.w, 40, theme.surface);
    fill(list, r.x, r.y + 39, r.w, 1, theme.line);

    zt_stage_header_buttons b;
    zt_stage_header_layout(editor, &b);
    const bool running = editor->vm_running != 0;
    const float run_x = r.x + 30;  // the buttons' centres
    const float stop_x = r.x + 76;
    const float cy = r.y + 20;
    if (running)
        circle(list, run_x, cy, 18, theme.run, RUNNING);
    else if (pointer_in(editor, b.run))
        circle(list, run_x, cy, 18, theme.run, theme.hover_alpha);
    icon(list, run_x, cy, 0xF0C6, 24, theme.run, true);
    if (pointer_in(editor, b.stop)) circle(list, stop_x, cy, 18, theme.stop, theme.hover_alpha);
    icon(list, stop_x, cy, 0xEF71, 24, theme.stop, true);

    if (editor->one_column || measure("Palco", 13) + 210 <= r.w) {
        text(list, r.x + 110, r.y + 20, "Palco", 14, theme.text, ZT_DRAW_STYLE_MEDIUM);
    }
    int run = add_button(tree, "Executar", b.run);
    if (running) zt_a11y_add_states(tree, run, ZT_A11Y_RUNNING);
    add_button(tree, "Parar", b.stop);

    zt_panel_draw_move_handle(editor, list, ZT_PANEL_STAGE);  // nothing in one-column mode

    if (editor->stage == nullptr) return;
    if (b.detach_shown) {
        const float bx = b.detach.x;
        const bool detached = editor->panel_windows[ZT_PANEL_STAGE].window != nullptr;
        if (pointer_in(editor, b.detach)) circle(list, bx + 20, cy, 18, theme.text_muted, theme.hover_alpha);
        ui().ripple_draw(list, bx + 2, r.y + 2, 36, 36, 18, theme.text_muted.r, theme.text_muted.g, theme.text_muted.b,
                         1);
        icon(list, bx + 20, cy, detached ? 0xF1CF : 0xE89E, 20, theme.text_muted, false);
        add_button(tree, detached ? "Recolher o palco" : "Destacar o palco", b.detach);
    }
    draw_picture(editor, list, tree, r);
}

void zt_output_wheel(zt_editor* editor, float x, float y, float dy) {
    if (editor == nullptr || !editor->panel_visible[ZT_PANEL_OUTPUT]) return;
    const zt_rect r = editor->panel_rects[ZT_PANEL_OUTPUT];
    const float ch = r.h - 8;
    const int count = zt_variables_global_count();
    const float top = variables_top(editor);
    if (x < r.x + 8 || x >= r.x + r.w - 8 || y < r.y || y >= r.y + variables_height(ch, count, top)) return;
    editor->variables_scroll = std::clamp(editor->variables_scroll - dy * VARIABLES_WHEEL_STEP, 0.0f,
                                          variables_max_scroll(ch, count, top));
}

void zt_panel_draw_output(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (!drawable(editor, list, ZT_PANEL_OUTPUT)) return;
    const zt_rect r = editor->panel_rects[ZT_PANEL_OUTPUT];
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    fill(list, r.x, r.y, r.w, r.h, theme.background);
    const float cx = r.x + 8;
    const float y = r.y;
    const float cw = r.w - 16;
    const float ch = r.h - 8;
    round_rect(list, cx, y, cw, ch, 12, theme.line);
    round_rect(list, cx + 1, y + 1, cw - 2, ch - 2, 11, theme.surface);
    zt_ui_clip_push(editor, list, cx + 2, y + 2, cw - 4, ch - 4);

    // The console starts below the header buttons when no variables stand between.
    const float row = std::max(draw_variables(editor, list, tree, cx, y, cw, ch), output_header_band(editor).bottom);
    draw_console(editor, list, tree, cx, y, cw, ch, row);

    char last[ZT_CONSOLE_LINE_SHOWN + 1];
    zt_console_last_line(editor->console, std::clamp(editor->console_length, 0, ZT_CONSOLE_SIZE - 1), last);
    int node = zt_a11y_add_node(tree, ZT_ROLE_ALERT, "Última saída", cx, y, cw, ch);
    zt_a11y_set_value(tree, node, last);

    zt_ui_clip_pop(editor, list);
    zt_panel_draw_detach_button(editor, list, ZT_PANEL_OUTPUT);
    zt_panel_draw_move_handle(editor, list, ZT_PANEL_OUTPUT);
}

}  // extern "C"
