// The script canvas: zoom about a point and eased values. Groups, slides, the
// vanish effect and the source popover are not built yet.
#include "zt_canvas.h"

#include <cmath>

#include "zt_editor.h"

namespace {

// Exclusive bound: a request of 0.99 becomes exactly 1, while 1.05 is kept.
constexpr float ZOOM_SNAP = 0.02f;
// A step halves the interval 0..1, so 24 steps leave a width of 2^-24, about 0.00000006, close to
// the resolution of a float.
constexpr int BISECTION_STEPS = 24;

}  // namespace

extern "C" {

float zt_canvas_ease(float t) {
    // x(v) = 3v(1-v)^2 * 0.2 + v^3, y(v) = 3v^2(1-v) + v^3; solve x(v) = t by bisection.
    float low = 0.0f;
    float high = 1.0f;
    float v = 0.5f;
    for (int i = 0; i < BISECTION_STEPS; i++) {
        v = (low + high) / 2;
        float x = 3 * v * (1 - v) * (1 - v) * 0.2f + v * v * v;
        // x grows with v over 0..1, so a value short of t means the root lies in the upper half.
        if (t > x) low = v;
        else high = v;
    }
    return 3 * v * v * (1 - v) + v * v * v;
}

void zt_canvas_zoom_at(zt_editor* editor, zt_tab* tab, float zoom, float px, float py) {
    if (editor == nullptr || tab == nullptr) return;
    zoom = std::fmin(ZT_CANVAS_ZOOM_MAX, std::fmax(ZT_CANVAS_ZOOM_MIN, zoom));
    if (std::fabs(zoom - 1.0f) < ZOOM_SNAP) zoom = 1.0f;
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float dx = px - scripts.x;
    float dy = py - (scripts.y + ZT_PANEL_HEADER);
    float old_zoom = tab->zoom > 0 ? tab->zoom : 1.0f;
    // Worked case: 100 units from the panel's left edge, going from zoom 1 to 2, adds 100 - 50 =
    // 50 to the scroll, so scroll + dx / zoom keeps its value.
    tab->scroll_x = tab->scroll_x + dx / old_zoom - dx / zoom;
    tab->scroll_y = tab->scroll_y + dy / old_zoom - dy / zoom;
    tab->zoom = zoom;
}

void zt_canvas_tween_value(zt_editor* editor, zt_tween* tween, float* out) {
    if (tween == nullptr || out == nullptr) return;
    bool reduced = editor != nullptr && editor->reduce_motion;
    int now = editor != nullptr ? editor->frame_clock_ms : 0;
    // A start of 0 or reduced motion skips straight to the end value.
    if (!reduced && tween->start != 0) {
        int elapsed = now - tween->start;
        if (elapsed <= 0) {
            *out = tween->from;
            return;
        }
        if (elapsed < ZT_TWEEN_MS) {
            float t = static_cast<float>(elapsed) / ZT_TWEEN_MS;
            *out = tween->from + (tween->to - tween->from) * zt_canvas_ease(t);
            return;
        }
    }
    *out = tween->to;
    tween->active = 0;
}

void zt_canvas_update_source_popover(zt_editor*, bool) {}

}  // extern "C"
