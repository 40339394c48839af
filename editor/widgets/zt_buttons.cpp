// Buttons, window chips, overlay headers and text-field marks, drawn through
// the widgets table.
#include "zt_buttons.h"

#include <cstring>

#include "zt_editor_internal.h"
#include "zt_textfield.h"

namespace {

// Draws buttons, window chips, overlay headers and text-field marks by calling the shared widgets
// table with colours from the theme. Shapes are painted from back to front: background, hover
// tint, ripple, then icon and label. The text-field part also binds the buffer as the active field
// and records where it was drawn, so drawing it changes editor state. Each drawing function
// returns without drawing when a table entry it checks is null.
constexpr float LABEL_SIZE = 14.0f;
constexpr float ICON_SIZE = 18.0f;
constexpr float ICON_GROUP = 26.0f;  // the icon's room before the label
constexpr float TEXT_STRETCH = 1.04f;

// Returns the offset of the next line break or of the terminator, so from must not lie beyond the
// terminator.
int line_end(const char* text, int from) {
    while (text[from] != '\0' && text[from] != '\n') from++;
    return from;
}

}  // namespace

extern "C" {

void zt_ui_draw_button(zt_draw_list* list, int style, const char* label, float x, float y, float w, float h, int icon,
                       zt_widget_color color, bool hovered, const zt_theme& theme) {
    const zt_widgets_table* ui = zt_widgets();
    if (ui->round_rect == nullptr || ui->text_width == nullptr) return;
    // A radius of half the height makes the ends full half circles.
    float r = h / 2;
    zt_widget_color content = color;
    switch (style) {
        case ZT_BUTTON_FILLED:
            ui->round_rect(list, x, y, w, h, r, color.r, color.g, color.b, color.a);
            content = theme.on_accent;
            break;
        case ZT_BUTTON_TONAL: {
            // Keeps 16% of the colour's distance from white: a channel of 0 becomes 0.84, 0.5
            // becomes 0.92 and 1 stays 1.
            auto light = [](float c) { return 1 + (c - 1) * 0.16f; };
            ui->round_rect(list, x, y, w, h, r, light(color.r), light(color.g), light(color.b), 1);
            content = ui->shade(color.r, color.g, color.b, color.a, 0.8f);
            break;
        }
        case ZT_BUTTON_OUTLINED:
            ui->round_rect(list, x, y, w, h, r, theme.rule.r, theme.rule.g, theme.rule.b, 1);
            // The second shape is inset by 1 on each side and covers the middle of the first,
            // which leaves a ring 1 wide as the outline.
            ui->round_rect(list, x + 1, y + 1, w - 2, h - 2, r - 1, theme.surface.r, theme.surface.g, theme.surface.b,
                           theme.surface.a);
            break;
        default: break;
    }
    // The tint uses the content colour, so it has to wait until the switch has chosen it.
    if (hovered) ui->round_rect(list, x, y, w, h, r, content.r, content.g, content.b, theme.hover_alpha);
    ui->ripple_draw(list, x, y, w, h, r, content.r, content.g, content.b, 1);
    float width = ui->text_width(label, LABEL_SIZE) * TEXT_STRETCH;
    float cy = y + h / 2;
    if (icon == 0) {
        ui->text_styled(list, x + w / 2 - width / 2, cy, label, content.r, content.g, content.b, content.a, LABEL_SIZE,
                        1);
        return;
    }
    // Icon and label are centred as one group. For x = 0, w = 120 and a label width of 52, start
    // is 60 - 78 / 2 = 21, the icon is placed at 30 and the label at 47.
    float start = x + w / 2 - (width + ICON_GROUP) / 2;
    ui->icon(list, start + 9, cy, icon, ICON_SIZE, content.r, content.g, content.b, content.a, 0);
    ui->text_styled(list, start + ICON_GROUP, cy, label, content.r, content.g, content.b, content.a, LABEL_SIZE, 1);
}

void zt_ui_draw_window_chip(zt_draw_list* list, const char* label, bool hovered, float x, float w,
                            const zt_theme& theme) {
    const zt_widgets_table* ui = zt_widgets();
    if (ui->round_rect == nullptr) return;
    const zt_widget_color& on = theme.on_accent;
    ui->round_rect(list, x, 12, w, 32, 8, on.r, on.g, on.b, 0.588f);
    // Inset by 1 on each side, so the translucent shape beneath shows as a border.
    ui->round_rect(list, x + 1, 13, w - 2, 30, 7, theme.window_chip.r, theme.window_chip.g, theme.window_chip.b, 1);
    if (hovered) ui->round_rect(list, x + 1, 13, w - 2, 30, 7, on.r, on.g, on.b, theme.hover_alpha);
    ui->ripple_draw(list, x, 12, w, 32, 8, on.r, on.g, on.b, on.a);
    ui->icon(list, x + 17, 28, 0xF1CF, ICON_SIZE, on.r, on.g, on.b, on.a, 0);
    ui->text_styled(list, x + 34, 30, label, on.r, on.g, on.b, on.a, LABEL_SIZE, 1);
}

zt_rect zt_ui_overlay_back_rect(void) { return zt_rect{0, 0, ZT_OVERLAY_BACK_WIDTH, ZT_OVERLAY_HEADER_HEIGHT}; }

void zt_ui_draw_overlay_header(zt_editor* editor, zt_draw_list* list, const char* title) {
    const zt_widgets_table* ui = zt_widgets();
    if (editor == nullptr || ui->fill_rect == nullptr) return;
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widget_color& bar = theme.overlay_header;
    const zt_widget_color& on = theme.on_accent;
    float width = static_cast<float>(editor->window_w);
    ui->fill_rect(list, 0, 0, width, ZT_OVERLAY_HEADER_HEIGHT, bar.r, bar.g, bar.b, 1);
    const zt_rect back = zt_ui_overlay_back_rect();
    // The whole back rectangle reacts to the pointer, though the highlight is only a circle of
    // radius 18 around the arrow.
    if (ui->hit(editor->pointer_x, editor->pointer_y, back.x, back.y, back.w, back.h)) {
        ui->circle(list, 36, 32, 18, on.r, on.g, on.b, theme.hover_alpha);
    }
    ui->ripple_draw(list, 18, 14, 36, 36, 18, on.r, on.g, on.b, on.a);
    ui->icon(list, 36, 32, 0xE5C4, 20, on.r, on.g, on.b, on.a, 0);
    ui->text(list, 72, 32, title, on.r, on.g, on.b, on.a, 22);
}

void zt_textfield_draw_selection(zt_editor* editor, zt_draw_list* list, char* buffer, int capacity, bool multi_line,
                                 float x, float y, float line_height, float font_size, zt_widget_color text_color) {
    const zt_widgets_table* ui = zt_widgets();
    if (editor == nullptr || buffer == nullptr || ui->fill_rect == nullptr) return;
    // Binding comes first, because the geometry, cursor and anchor used below belong to the field
    // bound to this buffer.
    zt_textfield_bind(editor, buffer);
    const zt_widget_color& selection = zt_theme_of(editor).text_selection;
    zt_text_field& field = editor->field;
    field.capacity = capacity;
    field.multi_line = multi_line ? 1 : 0;
    field.x = x;
    field.y = y;
    field.line_height = line_height;
    field.font_size = font_size;
    // The caller's next_on_canvas is taken over here, so it must be set before this call.
    field.on_canvas = field.next_on_canvas;
    field.drawn_frame = editor->draw_counter;
    // The cursor may lie before or after the anchor, so the two are put in order first.
    int from = field.cursor < field.anchor ? field.cursor : field.anchor;
    int to = field.cursor < field.anchor ? field.anchor : field.cursor;
    if (from != to) {
        int line = 0;
        for (int start = 0;; line++) {
            int end = line_end(buffer, start);
            int a = from > start ? from : start;
            int b = to < end ? to : end;
            bool continues = to > end;  // the selection runs past this line's end
            // An empty line inside the selection has a == b, and the second test still gives it a
            // strip 4 wide. In "ab", break, "cd" with 1 to 4 selected, the first line marks "b"
            // plus 4 and the second marks "c".
            if (a < b || (continues && a <= end && from <= end)) {
                float left = zt_textfield_text_width(buffer, start, a, font_size);
                float part = zt_textfield_text_width(buffer, a, b, font_size) + (continues ? 4 : 0);
                ui->fill_rect(list, x + left, y + line_height * static_cast<float>(line) - font_size / 2 - 3, part,
                              font_size + 6, selection.r, selection.g, selection.b, selection.a);
            }
            if (buffer[end] == '\0' || end >= to) break;
            start = end + 1;
        }
        return;
    }
    int start = 0;
    int line = 0;
    for (int i = 0; i < field.cursor && buffer[i] != '\0'; i++) {
        if (buffer[i] == '\n') {
            line++;
            start = i + 1;
        }
    }
    float caret_x = x + zt_textfield_text_width(buffer, start, field.cursor, font_size);
    // y is the middle of the first line. At font size 14 the caret starts 9 above the middle of
    // its line and is 18 high.
    ui->fill_rect(list, caret_x, y + line_height * static_cast<float>(line) - font_size / 2 - 2, 1.5f, font_size + 4,
                  text_color.r, text_color.g, text_color.b, text_color.a);
}

}  // extern "C"
