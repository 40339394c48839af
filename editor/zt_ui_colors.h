// The colours the editor interface shares across its panels, bars and strips,
// and the alpha of the ink wash under a hovered control.
#pragma once

#include "zt_widgets.h"

constexpr zt_widget_color zt_ui_rgb(int r, int g, int b, float a = 1.0f) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a};
}

inline constexpr zt_widget_color ZT_UI_BACKGROUND = zt_ui_rgb(229, 240, 255);  // windows and panels
inline constexpr zt_widget_color ZT_UI_ACCENT = zt_ui_rgb(76, 151, 255);       // accent blue
inline constexpr zt_widget_color ZT_UI_HEADER_GREY = zt_ui_rgb(150, 155, 175);
inline constexpr zt_widget_color ZT_UI_INK = zt_ui_rgb(87, 94, 117);
inline constexpr zt_widget_color ZT_UI_RUN_GREEN = zt_ui_rgb(76, 191, 86);
inline constexpr zt_widget_color ZT_UI_STOP_RED = zt_ui_rgb(236, 89, 89);
inline constexpr zt_widget_color ZT_UI_LINE_GREY = zt_ui_rgb(217, 217, 217);
inline constexpr zt_widget_color ZT_UI_WHITE = {1, 1, 1, 1};
inline constexpr float ZT_UI_HOVER = 0.08f;
