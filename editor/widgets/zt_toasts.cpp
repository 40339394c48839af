// Toasts: the status line becomes a card at the bottom right of the scripts
// area, 4 s for a success and 8 s for an error, kept while hovered, merged
// with an equal earlier message into one card with a counter; a message of
// the same kind (equal but for its numbers) replaces the earlier one's text.
// A toast never takes a press: what lies under it gets the press and the
// toast goes away.
//
// Wrapping finds the longest fitting prefix of a line by bisection over its
// character boundaries, so a long message costs a few measurements per line,
// not one per character; drawing allocates nothing.
#include "zt_toasts.h"

#include <cstdio>
#include <cstring>

#include "zt_a11y.h"
#include "zt_editor_internal.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

namespace {

// Lines are measured at the size they are drawn, so a wrapped line never
// reaches the close button.
constexpr float DRAW_SIZE = 14.0f;
constexpr float LINE_STEP = 17.0f;
constexpr float MARGIN = 16.0f;
constexpr float GAP = 8.0f;
constexpr float MAX_WIDTH = 420.0f;
constexpr float MIN_WIDTH = 220.0f;
constexpr float FADE_MS = 400.0f;
constexpr int LINE_BYTES = ZT_TOAST_TEXT_SIZE - 1;
constexpr int SHOWN_TEXT_SIZE = 300;

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The next character boundary after i (at most n).
int next_boundary(const char* p, int i, int n) {
    i++;
    while (i < n && continuation(static_cast<unsigned char>(p[i]))) i++;
    return i;
}

int previous_boundary(const char* p, int i) {
    while (i > 0 && continuation(static_cast<unsigned char>(p[i]))) i--;
    return i;
}

float width_of(const char* p, int length, float size) {
    char piece[ZT_TOAST_TEXT_SIZE];
    std::memcpy(piece, p, static_cast<size_t>(length));
    piece[length] = '\0';
    const zt_widgets_table* widgets = zt_widgets();
    return widgets->text_width != nullptr ? widgets->text_width(piece, size) : 0.0f;
}

// The longest prefix of p (of at most `limit` bytes, cut at a boundary) that
// fits the width; 0 when not even the first character does.
int fitting_prefix(const char* p, int limit, float width) {
    int low = 0;  // fits
    int high = previous_boundary(p, limit);
    if (width_of(p, high, DRAW_SIZE) <= width) return high;
    // Invariant: the prefix of `low` bytes fits, the prefix of `high` does not.
    while (true) {
        int middle = previous_boundary(p, low + (high - low) / 2);
        if (middle <= low) middle = next_boundary(p, low, high);
        if (middle >= high) return low;
        if (width_of(p, middle, DRAW_SIZE) <= width) low = middle;
        else high = middle;
    }
}

void copy_line(char* line, const char* p, int length) {
    std::memcpy(line, p, static_cast<size_t>(length));
    line[length] = '\0';
}

void remove_at(zt_editor* editor, int i) {
    for (int k = i; k + 1 < editor->toast_count; k++) editor->toasts[k] = editor->toasts[k + 1];
    editor->toast_count--;
}

bool inside(float px, float py, float x, float y, float w, float h) {
    return px >= x && px < x + w && py >= y && py < y + h;
}

// The toast's text as its accessibility name: whole when it fits, else cut
// after a whole word (never inside a word or a number) and ended with "…".
void accessible_name(const char* text, char (&name)[ZT_A11Y_NAME_SIZE]) {
    static constexpr char ELLIPSIS[] = "\xE2\x80\xA6";
    const size_t length = std::strlen(text);
    if (length < sizeof name) {
        std::memcpy(name, text, length + 1);
        return;
    }
    size_t cut = zt_utf8_fit(text, length, sizeof name - sizeof ELLIPSIS);
    while (cut > 0 && text[cut] != ' ') cut--;
    while (cut > 0 && text[cut - 1] == ' ') cut--;
    if (cut == 0) cut = zt_utf8_fit(text, length, sizeof name - sizeof ELLIPSIS);
    std::memcpy(name, text, cut);
    std::memcpy(name + cut, ELLIPSIS, sizeof ELLIPSIS);
}

// Two messages of one kind: the same text but for its numbers ("Zoom 100%"
// and "Zoom 150%"); a number holds digits and the '.' or ',' between them.
bool same_kind(const char* a, const char* b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto skip_number = [&](const char* p) {
        while (digit(*p) || ((*p == '.' || *p == ',') && digit(p[1]))) p++;
        return p;
    };
    while (*a != '\0' && *b != '\0') {
        if (digit(*a) && digit(*b)) {
            a = skip_number(a);
            b = skip_number(b);
            continue;
        }
        if (*a != *b) return false;
        a++;
        b++;
    }
    return *a == *b;
}

}  // namespace

extern "C" {

void zt_toast_push(zt_editor* editor, const char* text, bool ok) {
    if (editor == nullptr) return;
    if (text == nullptr) text = "";
    for (int i = 0; i < editor->toast_count; i++) {
        zt_toast& toast = editor->toasts[i];
        if ((toast.ok != 0) != ok || std::strcmp(toast.text, text) != 0) continue;
        toast.repeat++;
        toast.remaining = toast.total;
        return;
    }
    // A newer message of the same kind replaces the older one's text: six
    // zoom steps leave one card with the last zoom, not six.
    for (int i = 0; i < editor->toast_count; i++) {
        zt_toast& toast = editor->toasts[i];
        if ((toast.ok != 0) != ok || !same_kind(toast.text, text)) continue;
        zt_utf8_copy(toast.text, sizeof toast.text, text);
        toast.repeat = 1;
        toast.remaining = toast.total;
        return;
    }
    if (editor->toast_count == ZT_TOAST_MAX) remove_at(editor, 0);
    zt_toast& toast = editor->toasts[editor->toast_count++];
    toast = zt_toast{};
    zt_utf8_copy(toast.text, sizeof toast.text, text);
    toast.ok = ok ? 1 : 0;
    toast.repeat = 1;
    toast.total = toast.remaining = ok ? ZT_TOAST_OK_MS : ZT_TOAST_ERROR_MS;
}

void zt_toast_age(zt_editor* editor, int elapsed_ms, float pointer_x, float pointer_y) {
    if (editor == nullptr) return;
    for (int i = editor->toast_count - 1; i >= 0; i--) {
        zt_toast& toast = editor->toasts[i];
        if (toast.w > 0 && inside(pointer_x, pointer_y, toast.x, toast.y, toast.w, toast.h)) continue;
        toast.remaining -= static_cast<float>(elapsed_ms);
        if (toast.remaining <= 0) remove_at(editor, i);
    }
}

void zt_toast_take_status(zt_editor* editor) {
    if (editor == nullptr || editor->status[0] == '\0') return;
    zt_toast_push(editor, editor->status, editor->status_ok != 0);
    editor->status[0] = '\0';
}

zt_rect zt_toast_close_rect(const zt_toast* toast) {
    return zt_rect{toast->x + toast->w - 29, toast->y + 7, 22, 22};
}

int zt_toast_dismiss_at(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return 0;
    int removed = 0;
    for (int i = editor->toast_count - 1; i >= 0; i--) {
        const zt_toast& toast = editor->toasts[i];
        if (toast.w > 0 && inside(x, y, toast.x, toast.y, toast.w, toast.h)) {
            remove_at(editor, i);
            removed++;
        }
    }
    return removed;
}

bool zt_toast_close_at(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return false;
    for (int i = editor->toast_count - 1; i >= 0; i--) {
        const zt_toast& toast = editor->toasts[i];
        const zt_rect close = zt_toast_close_rect(&toast);
        if (toast.w > 0 && inside(x, y, close.x, close.y, close.w, close.h)) {
            remove_at(editor, i);
            return true;
        }
    }
    return false;
}

void zt_toast_wrap(const char* text, float width, zt_toast_lines* out) {
    out->count = 0;
    if (text == nullptr) return;
    const char* p = text;
    while (*p != '\0' && out->count < ZT_TOAST_MAX_LINES) {
        int rest = static_cast<int>(std::strlen(p));
        char* line = out->line[out->count];
        bool last_line = out->count == ZT_TOAST_MAX_LINES - 1;
        if (rest <= LINE_BYTES && width_of(p, rest, DRAW_SIZE) <= width) {
            copy_line(line, p, rest);
            out->count++;
            break;
        }
        int limit = rest < LINE_BYTES ? rest : LINE_BYTES;
        int f = fitting_prefix(p, limit, width);
        if (last_line) {
            // Text remains beyond the fitting prefix: cut it and mark the cut.
            int keep = f > 3 ? previous_boundary(p, f - 3) : f;
            std::snprintf(line, ZT_TOAST_TEXT_SIZE, "%.*s...", keep, p);
            out->count++;
            break;
        }
        int b = 0;
        for (int i = f; i > 0; i--) {
            if (continuation(static_cast<unsigned char>(p[i]))) continue;
            if (p[i] == ' ' || p[i] == '\0' || p[i - 1] == '/') {
                b = i;
                break;
            }
        }
        int length = b > 0 ? b : (f > 0 ? f : next_boundary(p, 0, rest));
        copy_line(line, p, length);
        out->count++;
        p += length;
        while (*p == ' ') p++;
    }
}

void zt_toast_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr) return;
    const zt_widgets_table* w = zt_widgets();
    if (w->round_rect == nullptr || w->text_width == nullptr) return;
    zt_toast_take_status(editor);
    float right = static_cast<float>(editor->window_w);
    float bottom = static_cast<float>(editor->window_h);
    float width = right;
    if (editor->panel_visible[ZT_PANEL_SCRIPTS]) {
        const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
        right = scripts.x + scripts.w;
        bottom = scripts.y + scripts.h;
        width = scripts.w;
    }
    right -= MARGIN;
    bottom -= MARGIN;
    float limit = width - 32 < MAX_WIDTH ? width - 32 : MAX_WIDTH;
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    float px = editor->pointer_x;
    float py = editor->pointer_y;
    zt_toast_lines lines;
    char shown[SHOWN_TEXT_SIZE];
    for (int i = editor->toast_count - 1; i >= 0; i--) {
        zt_toast& toast = editor->toasts[i];
        bool ok = toast.ok != 0;
        if (toast.repeat > 1) zt_utf8_format(shown, sizeof shown, "%s (x%d)", toast.text, toast.repeat);
        else zt_utf8_copy(shown, sizeof shown, toast.text);
        zt_toast_wrap(shown, limit - (ok ? 54 : 86), &lines);
        float text_w = 0;
        for (int k = 0; k < lines.count; k++) {
            float lw = w->text_width(lines.line[k], DRAW_SIZE);
            if (lw > text_w) text_w = lw;
        }
        float tw = text_w + (ok ? 58 : 90);
        if (lines.count == 0 || tw < MIN_WIDTH) tw = MIN_WIDTH;
        if (tw > limit) tw = limit;
        float th = LINE_STEP * static_cast<float>(lines.count) + 28;
        toast.x = right - tw;
        toast.y = bottom - th;
        toast.w = tw;
        toast.h = th;
        bottom = toast.y - GAP;

        float fade = toast.remaining < FADE_MS ? (toast.remaining > 0 ? toast.remaining / FADE_MS : 0) : 1;
        bool hover = inside(px, py, toast.x, toast.y, tw, th);
        if (fade > 0.6f) w->shadow(list, toast.x, toast.y, tw, th, 4, 3);
        w->round_rect(list, toast.x, toast.y, tw, th, 4, theme.toast.r, theme.toast.g, theme.toast.b, fade);
        float text_x = toast.x + 16;
        if (!ok) {
            w->icon(list, toast.x + 26, toast.y + 22.5f, 0xF8B6, 20, theme.danger.r, theme.danger.g, theme.danger.b,
                    fade, 0);
            text_x = toast.x + 48;
        }
        const zt_widget_color& ink = theme.toast_text;
        for (int k = 0; k < lines.count; k++) {
            w->text(list, text_x, toast.y + 14 + (static_cast<float>(k) + 0.5f) * LINE_STEP, lines.line[k], ink.r,
                    ink.g, ink.b, fade, DRAW_SIZE);
        }
        const zt_rect close_box = zt_toast_close_rect(&toast);
        float cx = toast.x + tw - 18;
        float cy = toast.y + 18;
        if (inside(px, py, close_box.x, close_box.y, close_box.w, close_box.h))
            w->circle(list, cx, cy, 14, ink.r, ink.g, ink.b, theme.hover_alpha * fade);
        w->icon(list, cx, cy, 0xE5CD, 20, ink.r, ink.g, ink.b, fade, 0);
        float bar = toast.total > 0 ? (tw - 8) * toast.remaining / toast.total : 0;
        const zt_widget_color& progress = ok ? theme.toast_progress : theme.danger;
        w->fill_rect(list, toast.x + 4, toast.y + th - 2, bar, 2, progress.r, progress.g, progress.b,
                     hover ? 0.45f * fade : fade);

        char name[ZT_A11Y_NAME_SIZE];
        accessible_name(toast.text, name);
        int node = zt_a11y_open_node(tree, ZT_ROLE_ALERT, name, toast.x, toast.y, tw, th);
        if (!ok) zt_a11y_set_description(tree, node, "erro");
        if (toast.repeat > 1) {
            char value[32];
            std::snprintf(value, sizeof value, "%d vezes", toast.repeat);
            zt_a11y_set_value(tree, node, value);
        }
        int close = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, "Fechar aviso", close_box.x, close_box.y, close_box.w,
                                     close_box.h);
        zt_a11y_set_actions(tree, close, ZT_A11Y_ACTIVATE);
        zt_a11y_close_node(tree);
    }
}

}  // extern "C"
