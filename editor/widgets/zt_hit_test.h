// The one rule for whether a point lies in a rectangle, shared by presses,
// hovers and the answer to what is drawn on top: the left and top edges are
// in, the right and bottom edges out.
#pragma once

#include "zt_rect.h"

namespace zt_hit {

inline bool inside(float px, float py, float x, float y, float w, float h) {
    return x <= px && px < x + w && y <= py && py < y + h;
}

inline bool inside(float px, float py, const zt_rect& r) { return inside(px, py, r.x, r.y, r.w, r.h); }

}  // namespace zt_hit
