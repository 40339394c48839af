// A rectangle of the window in pixels: the one shape every control's hit area
// and layout answers.
#pragma once

struct zt_rect {
    float x, y, w, h;
};
