// The script canvas: zoom about a point, eased values, groups, block slides,
// the vanish effect and the source popover.
#pragma once

struct zt_editor;
struct zt_tab;
struct zt_tween;

inline constexpr int ZT_TWEEN_MS = 260;
inline constexpr float ZT_CANVAS_ZOOM_MIN = 0.3f;
inline constexpr float ZT_CANVAS_ZOOM_MAX = 3.0f;

extern "C" {

// Sets the tab's zoom (clamped to 0.3..3, snapped to 1 within 0.02) keeping the
// canvas point under the window point (px, py) fixed.
void zt_canvas_zoom_at(zt_editor* editor, zt_tab* tab, float zoom, float px, float py);
// The tween's current value; clears `active` at its end.
void zt_canvas_tween_value(zt_editor* editor, zt_tween* tween, float* out);
// The cubic Bézier easing (0.2, 0) (0, 1) at progress t in 0..1.
float zt_canvas_ease(float t);
void zt_canvas_update_source_popover(zt_editor* editor, bool allowed);

}  // extern "C"
