// The widgets module: thin drawing functions over the draw lists, the text
// placement rule, icon glyphs, layered soft shadows, the hit test and the press
// ripple with its own clock.
#include "zt_widgets.h"

#include <algorithm>
#include <cmath>

#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_utf8.h"

namespace {

// Text is placed by its centre line; the draw list wants the baseline.
constexpr float BASELINE_FACTOR = 0.36f;
// The circle reaches full size this many milliseconds after the press, then stays there while the
// pointer is held.
constexpr double RIPPLE_GROW_MS = 300.0;
// Fading starts no earlier than this after the press, so a very short tap still shows a ripple.
constexpr double RIPPLE_MIN_HOLD_MS = 150.0;
constexpr double RIPPLE_FADE_MS = 220.0;
constexpr float RIPPLE_ALPHA = 0.12f;
// Rectangles taller than this are filled in strips two pixels high instead of one, which halves
// the number of rectangles sent to the draw list.
constexpr float RIPPLE_TALL = 80.0f;

// The press ripple: one per process, shared by every window.
struct Ripple {
    // Set by a press and cleared by the draw call that finds the fade finished, not by the
    // release.
    bool active;
    bool held;
    float x, y;
    double press_ms;
    // Meaningful only once held is false; a press writes 0 here.
    double release_ms;
};

// The ripple reads no system clock. Its times all come from this value, so it stands still unless
// zt_widgets_set_time is called as time passes.
double g_clock_ms = 0.0;
Ripple g_ripple{};

// Inset of a rounded rectangle's side at the strip centre yc, in a corner band.
float corner_inset(float r, float distance) {
    // With r = 8 and a strip 7.5 from the corner's centre line, the inset is 8 - sqrt(64 - 56.25),
    // about 5.2 pixels. The max keeps rounding from handing sqrt a negative number.
    return r - std::sqrt(std::max(r * r - distance * distance, 0.0f));
}

// Scales the colour channels and leaves alpha alone. Nothing is clamped, so a factor above 1 can
// push a channel past 1.
zt_widget_color zt_widgets_shade(float r, float g, float b, float a, float factor) {
    return {r * factor, g * factor, b * factor, a};
}

void zt_widgets_fill_rect(zt_draw_list* list, float x, float y, float w, float h, float r, float g, float b, float a) {
    zt_draw_rect(list, x, y, w, h, r, g, b, a);
}

void zt_widgets_round_rect(zt_draw_list* list, float x, float y, float w, float h, float radius, float r, float g,
                           float b, float a) {
    zt_draw_round_rect(list, x, y, w, h, radius < 0 ? 0 : radius, r, g, b, a);
}

void zt_widgets_circle(zt_draw_list* list, float cx, float cy, float radius, float r, float g, float b, float a) {
    zt_draw_circle(list, cx, cy, radius, r, g, b, a);
}

void zt_widgets_rect_outline(zt_draw_list* list, float x, float y, float w, float h, float thickness, float r, float g,
                             float b, float a) {
    zt_draw_rect_outline(list, x, y, w, h, thickness, r, g, b, a);
}

void zt_widgets_ring(zt_draw_list* list, float cx, float cy, float radius, float thickness, float r, float g, float b,
                     float a) {
    zt_draw_ring(list, cx, cy, radius, thickness, r, g, b, a);
}

void zt_widgets_line(zt_draw_list* list, float x1, float y1, float x2, float y2, float thickness, float r, float g,
                     float b, float a) {
    zt_draw_line(list, x1, y1, x2, y2, thickness, r, g, b, a);
}

void zt_widgets_text_styled(zt_draw_list* list, float x, float y, const char* text, float r, float g, float b, float a,
                            float size, int style) {
    if (text == nullptr || text[0] == '\0') return;
    // At size 14 the baseline lands 5.04 pixels below the centre line given by y.
    zt_draw_text_styled(list, x, y + BASELINE_FACTOR * size, text, size, style, r, g, b, a);
}

void zt_widgets_text(zt_draw_list* list, float x, float y, const char* text, float r, float g, float b, float a,
                     float size) {
    zt_widgets_text_styled(list, x, y, text, r, g, b, a, size, ZT_DRAW_STYLE_REGULAR);
}

float zt_widgets_text_width(const char* text, float size) { return zt_gfx_text_width(text, size); }

void zt_widgets_icon(zt_draw_list* list, float cx, float cy, int code_point, float size, float r, float g, float b,
                     float a, int style) {
    // Room for the four bytes of the longest UTF-8 sequence and a closing NUL, which the zero fill
    // provides.
    char glyph[5] = {};
    zt_utf8_put(glyph, static_cast<uint32_t>(code_point));
    int font = style == 1 ? ZT_DRAW_STYLE_ICONS_FILLED : ZT_DRAW_STYLE_ICONS;
    // The glyph is treated as a square of side size: its left edge and its baseline both lie half
    // a size from the centre. This bypasses the 0.36 rule used for text.
    zt_draw_text_styled(list, cx - size / 2, cy + size / 2, glyph, size, font, r, g, b, a);
}

void zt_widgets_shadow(zt_draw_list* list, float x, float y, float w, float h, float radius, float elevation) {
    // The fraction is dropped, so 2.9 draws the same shadow as 2 and anything below 1 draws none.
    int n = static_cast<int>(elevation);
    if (n < 1) return;
    float dy = 0.75f * static_cast<float>(n) + 0.5f;
    float strength = (0.1f * static_cast<float>(n) + 0.6f) * (0.1f / static_cast<float>(n + 2));
    // Draws n + 2 nested layers from the largest to the smallest, each a little darker. For
    // elevation 2, strength is 0.02 and dy is 2; the layers grow by 4, 3, 2 and 1 pixels with
    // alphas 0.02, 0.04, 0.06 and 0.08. Their overlap makes the edge soft.
    for (int k = n + 2; k >= 1; k--) {
        float half = static_cast<float>(k) / 2;
        zt_draw_round_rect(list, x - half, y + dy - half, w + static_cast<float>(k), h + static_cast<float>(k),
                           radius + half, 0, 0, 0, strength * static_cast<float>(n + 3 - k));
    }
}

void zt_widgets_set_time(double milliseconds) { g_clock_ms = milliseconds; }

void zt_widgets_ripple_draw(zt_draw_list* list, float x, float y, float w, float h, float radius, float r, float g,
                            float b, float a) {
    // The ripple belongs to whichever rectangle contains the press point, so every control may
    // call this and the others draw nothing.
    if (!g_ripple.active || !zt_widgets_hit(g_ripple.x, g_ripple.y, x, y, w, h)) return;
    double progress = std::min(1.0, (g_clock_ms - g_ripple.press_ms) / RIPPLE_GROW_MS);
    // The distance to the farthest corner is the radius at which the circle covers the whole
    // rectangle, wherever the press fell.
    float far_x = std::max(std::fabs(g_ripple.x - x), std::fabs(g_ripple.x - (x + w)));
    float far_y = std::max(std::fabs(g_ripple.y - y), std::fabs(g_ripple.y - (y + h)));
    float reach = std::hypot(far_x, far_y);
    // Fast at first, then slowing. Halfway through, at 150 ms, grown is 1 - 0.5^4 = 0.9375 and the
    // radius is already 0.95 of reach.
    float grown = static_cast<float>(1.0 - std::pow(1.0 - progress, 4.0));
    float big_r = reach * (0.2f + 0.8f * grown);
    float factor = RIPPLE_ALPHA;
    if (!g_ripple.held) {
        // A press at 1000 released at 1050 starts fading at 1150 and is gone at 1370. A release at
        // 1400 starts the fade at once.
        double fade_start = std::max(g_ripple.release_ms, g_ripple.press_ms + RIPPLE_MIN_HOLD_MS);
        double t = (g_clock_ms - fade_start) / RIPPLE_FADE_MS;
        if (t >= 1.0) {
            g_ripple.active = false;
            return;
        }
        if (t > 0.0) factor = RIPPLE_ALPHA * static_cast<float>(1.0 - t);
    }
    // The radius may not exceed half of either side, otherwise the top and bottom corner bands
    // would overlap.
    float corner = std::max(0.0f, std::min({radius, w / 2, h / 2}));
    float strip = h > RIPPLE_TALL ? 2.0f : 1.0f;
    for (float row = y; row < y + h; row += strip) {
        float yc = row + strip / 2;
        float dy = yc - g_ripple.y;
        // Rows the circle does not reach are skipped, which also keeps the square root below from
        // getting a negative number.
        if (std::fabs(dy) >= big_r) continue;
        float chord = std::sqrt(big_r * big_r - dy * dy);
        float inset = 0;
        if (yc < y + corner) inset = corner_inset(corner, y + corner - yc);
        else if (yc > y + h - corner) inset = corner_inset(corner, yc - (y + h - corner));
        // The row's span is the circle's chord cut to the rounded rectangle's sides at that
        // height; an empty span draws nothing.
        float left = std::max(g_ripple.x - chord, x + inset);
        float right = std::min(g_ripple.x + chord, x + w - inset);
        if (left < right) zt_draw_rect(list, left, row, right - left, strip, r, g, b, a * factor);
    }
}

// Filled by position, so the order must match the members of zt_widgets_table. The compiler would
// not notice some swaps: round_rect, rect_outline and line share one signature, as do fill_rect
// and ring.
const zt_widgets_table MODULE_TABLE{
    zt_widgets_shade,       zt_widgets_fill_rect,     zt_widgets_round_rect,  zt_widgets_circle,
    zt_widgets_rect_outline, zt_widgets_ring,         zt_widgets_line,        zt_widgets_text,
    zt_widgets_text_width,  zt_widgets_hit,           zt_widgets_text_styled, zt_widgets_icon,
    zt_widgets_shadow,      zt_widgets_set_time,      zt_widgets_ripple_press, zt_widgets_ripple_release,
    zt_widgets_ripple_draw,
};
// Static storage starts as zeros, so each slot is a null pointer until a table is copied in.
zt_widgets_table g_installed{};

}  // namespace

extern "C" {

const zt_widgets_table* zt_widgets_module_table(void) { return &MODULE_TABLE; }

zt_widgets_table* zt_widgets(void) { return &g_installed; }

bool zt_widgets_hit(float px, float py, float x, float y, float w, float h) {
    // Left and top edges count as inside, right and bottom do not, so two rectangles that touch
    // never both claim a point. A zero or negative size is never hit.
    return px >= x && px < x + w && py >= y && py < y + h;
}

// Replaces any ripple still showing, since there is a single one.
void zt_widgets_ripple_press(float x, float y) { g_ripple = Ripple{true, true, x, y, g_clock_ms, 0.0}; }

void zt_widgets_ripple_release(void) {
    // A release without a press, or a second one, is ignored so that it can't move the start of
    // the fade.
    if (!g_ripple.held) return;
    g_ripple.held = false;
    g_ripple.release_ms = g_clock_ms;
}

void zt_ui_clip_push(zt_editor* editor, zt_draw_list* list, float x, float y, float w, float h) {
    // Without an editor the clip is still sent to the draw list; only the stored copy is skipped.
    if (editor != nullptr) {
        editor->ui_clip_set = 1;
        editor->ui_clip = zt_rect{x, y, w, h};
    }
    zt_draw_set_clip(list, x, y, w, h);
}

void zt_ui_clip_pop(zt_editor* editor, zt_draw_list* list) {
    // Only the flag is cleared, so ui_clip keeps its old rectangle and must be read together with
    // ui_clip_set. No earlier clip comes back.
    if (editor != nullptr) editor->ui_clip_set = 0;
    zt_draw_reset_clip(list);
}

}  // extern "C"
