// The stage: shapes, pen and background, the view mapping and rendering.
#include "zt_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_draw_list.h"
#include "zt_image.h"
#include "zt_utf8.h"

namespace {

// Stage coordinates have their origin in the centre with y pointing up, so these are the largest x
// and y inside the stage.
constexpr float kHalfWidth = ZT_STAGE_WIDTH / 2;
constexpr float kHalfHeight = ZT_STAGE_HEIGHT / 2;
constexpr float kStartPenR = 76.0f / 255.0f;
constexpr float kStartPenG = 151.0f / 255.0f;
constexpr float kStartPenB = 1.0f;
constexpr float kStartPenSize = 2.0f;
// Bars are drawn when the stage sits further than this from the view's edges.
constexpr float kBarThreshold = 0.5f;
constexpr float kBarR = 0.12f, kBarG = 0.12f, kBarB = 0.14f;
// Shapes are drawn while the list holds at most this many commands, so the
// closing reset-clip command always fits.
constexpr int kShapeCommandLimit = ZT_DRAW_LIST_CAPACITY - 3;
constexpr float kTextSize = 14.0f;
// Share of the text size by which the text is moved down from its placed point. At scale 1 that is
// 14 * 0.36 = 5.04 units.
constexpr float kBaselineDrop = 0.36f;

// Everything not set here is zero: no shapes, no capacity, limit message not yet given. The view
// starts at the stage's own size, which makes the mapping scale 1 with no offsets. Being
// constexpr, it lets g_stage be initialised before any constructor runs.
constexpr zt_stage_state start_state() {
    zt_stage_state state{};
    state.background_r = state.background_g = state.background_b = 1.0f;
    state.pen_r = kStartPenR;
    state.pen_g = kStartPenG;
    state.pen_b = kStartPenB;
    state.pen_size = kStartPenSize;
    state.view_width = ZT_STAGE_WIDTH;
    state.view_height = ZT_STAGE_HEIGHT;
    return state;
}

// A plain record, usable during static destruction; the owner below releases
// its shapes (and the images they hold) at process exit.
zt_stage_state g_stage = start_state();

struct stage_owner {
    stage_owner() = default;
    stage_owner(const stage_owner&) = delete;
    stage_owner& operator=(const stage_owner&) = delete;
    ~stage_owner() { zt_stage_reset(); }
};
stage_owner g_stage_owner;

// Maps 0..255 to 0..1 and clamps the rest: 127.5 gives 0.5 and 300 gives 1. The negated comparison
// is what catches NaN, as a plain value < 0 would be false for it.
float channel(float value) {
    if (!(value >= 0.0f)) return 0.0f;  // below 0 or NaN
    if (value > 255.0f) return 1.0f;
    return value / 255.0f;
}

// Releases the images of every shape and forgets the shapes (the array stays).
void release_shapes() {
    // The count drops before each release, so a destroy that reaches back into
    // the stage never sees a shape whose image is gone.
    while (g_stage.count > 0) {
        zt_stage_shape& shape = g_stage.shapes[--g_stage.count];
        zt_image* image = shape.image;
        shape.image = nullptr;
        zt_image_release(image);
    }
}

// A new shape at the end of the list, zero-filled and carrying the current
// pen; NULL when the stage is full or memory runs out.
zt_stage_shape* add_shape(int kind, float a, float b, float c, float d) {
    // The pointer is good only until the next call, since growing may move the array. Callers add
    // text or an image afterwards.
    if (g_stage.count >= ZT_STAGE_SHAPES_MAX) {
        // The message appears once, not for each refused shape. zt_stage_begin_run and
        // zt_stage_reset allow it again; zt_stage_clear does not.
        if (g_stage.limit_said == 0) {
            g_stage.limit_said = 1;
            std::printf("[AVISO] o palco chegou ao limite de %d formas; o que passou disso não foi desenhado\n",
                        ZT_STAGE_SHAPES_MAX);
            std::fflush(stdout);
        }
        return nullptr;
    }
    if (g_stage.count >= g_stage.capacity) {
        const int capacity = g_stage.capacity > 0 ? g_stage.capacity * 2 : ZT_STAGE_FIRST_CAPACITY;
        auto* grown = static_cast<zt_stage_shape*>(
            std::realloc(g_stage.shapes, static_cast<size_t>(capacity) * sizeof(zt_stage_shape)));
        // The old array and its shapes stay valid when realloc fails, so only the new shape is
        // lost.
        if (grown == nullptr) return nullptr;
        g_stage.shapes = grown;
        g_stage.capacity = capacity;
    }
    // The slot may hold a released shape or uninitialised memory from realloc, so it is zeroed
    // before use. This also makes image NULL for the kinds that have none, which release_shapes
    // depends on.
    zt_stage_shape* shape = &g_stage.shapes[g_stage.count++];
    *shape = zt_stage_shape{};
    shape->kind = kind;
    shape->a = a;
    shape->b = b;
    shape->c = c;
    shape->d = d;
    // The pen is copied into the shape, so later pen changes affect only shapes added after them.
    shape->pen_size = g_stage.pen_size;
    shape->pen_r = g_stage.pen_r;
    shape->pen_g = g_stage.pen_g;
    shape->pen_b = g_stage.pen_b;
    return shape;
}

// The letterbox of the stage in the view: scale and offsets.
struct view_mapping {
    float scale;
    float ox;
    float oy;
};

view_mapping mapping() {
    const float w = g_stage.view_width;
    const float h = g_stage.view_height;
    // The smaller ratio makes the whole stage fit. A view twice as wide and three times as high as
    // the stage gives s = 2, ox = 0 and oy = half a stage height, so the bars lie above and below.
    float s = std::min(w / ZT_STAGE_WIDTH, h / ZT_STAGE_HEIGHT);
    // Also catches NaN. The scale must stay above zero because zt_stage_from_window divides by it.
    if (!(s > 0.0f)) s = 1.0f;
    return {s, (w - ZT_STAGE_WIDTH * s) / 2, (h - ZT_STAGE_HEIGHT * s) / 2};
}

struct placed_point {
    float x;
    float y;
};

// Moves the origin from the centre to the top left and turns y downwards. The point (0, 0) lands
// in the middle of the drawn stage, and (-kHalfWidth, kHalfHeight) lands on (ox, oy).
placed_point place(const view_mapping& m, float x, float y) {
    return {m.ox + m.scale * (x + kHalfWidth), m.oy + m.scale * (kHalfHeight - y)};
}

void draw_shape(zt_draw_list* list, const view_mapping& m, const zt_stage_shape& shape) {
    const float s = m.scale;
    const float r = shape.pen_r, g = shape.pen_g, b = shape.pen_b;
    switch (shape.kind) {
        case ZT_STAGE_SHAPE_RECT: {
            // Position a, b is the rectangle's centre and c, d its size. As y points up, the top
            // edge is at plus half the height: centre (0, 0) with size 40 by 20 has its corner at
            // (-20, 10).
            const placed_point corner = place(m, shape.a - shape.c / 2, shape.b + shape.d / 2);
            zt_draw_rect(list, corner.x, corner.y, s * shape.c, s * shape.d, r, g, b, 1.0f);
            break;
        }
        case ZT_STAGE_SHAPE_CIRCLE: {
            const placed_point centre = place(m, shape.a, shape.b);
            zt_draw_circle(list, centre.x, centre.y, s * shape.c, r, g, b, 1.0f);
            break;
        }
        case ZT_STAGE_SHAPE_LINE: {
            const placed_point p1 = place(m, shape.a, shape.b);
            const placed_point p2 = place(m, shape.c, shape.d);
            zt_draw_line(list, p1.x, p1.y, p2.x, p2.y, shape.pen_size * s, r, g, b, 1.0f);
            break;
        }
        case ZT_STAGE_SHAPE_IMAGE: {
            const zt_image* image = shape.image;
            if (image == nullptr || image->width <= 0 || image->height <= 0) break;
            const float k = shape.d > 0.0f ? shape.d : 1.0f;
            // One image pixel is one stage unit before the shape's own scale k. An image 100
            // pixels wide with k = 0.5 in a view of scale 2 is drawn 0.5 * 2 * 100 = 100 wide,
            // centred on the shape's position.
            const float w = k * s * static_cast<float>(image->width);
            const float h = k * s * static_cast<float>(image->height);
            const placed_point centre = place(m, shape.a, shape.b);
            zt_draw_image(list, centre.x - w / 2, centre.y - h / 2, w, h, shape.image);
            break;
        }
        case ZT_STAGE_SHAPE_TEXT: {
            const float size = kTextSize * s;
            const placed_point left = place(m, shape.a, shape.b);
            zt_draw_text(list, left.x, left.y + kBaselineDrop * size, shape.text, size, r, g, b, 1.0f);
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" {

const zt_stage_state* zt_stage_get(void) { return &g_stage; }

// The images are released first, while the array still exists, and its pointer is saved because
// the assignment overwrites it. Pen, background and view size all return to their start values, so
// the real view size has to be set again afterwards.
void zt_stage_reset(void) {
    release_shapes();
    zt_stage_shape* shapes = g_stage.shapes;
    g_stage = start_state();
    std::free(shapes);
}

// Removes the shapes only; pen, background, view size and the allocated array are kept.
void zt_stage_clear(void) { release_shapes(); }

void zt_stage_begin_run(void) { g_stage.limit_said = 0; }

void zt_stage_set_background(float r, float g, float b) {
    g_stage.background_r = channel(r);
    g_stage.background_g = channel(g);
    g_stage.background_b = channel(b);
}

void zt_stage_set_pen_color(float r, float g, float b) {
    g_stage.pen_r = channel(r);
    g_stage.pen_g = channel(g);
    g_stage.pen_b = channel(b);
}

// Sizes below 1 become 1, and so does NaN, because the comparison is false for it.
void zt_stage_set_pen_size(float size) { g_stage.pen_size = size >= 1.0f ? size : 1.0f; }

bool zt_stage_line(float x1, float y1, float x2, float y2) {
    return add_shape(ZT_STAGE_SHAPE_LINE, x1, y1, x2, y2) != nullptr;
}

bool zt_stage_rect(float x, float y, float w, float h) {
    return add_shape(ZT_STAGE_SHAPE_RECT, x, y, w, h) != nullptr;
}

bool zt_stage_circle(float x, float y, float radius) {
    return add_shape(ZT_STAGE_SHAPE_CIRCLE, x, y, radius, 0.0f) != nullptr;
}

bool zt_stage_text(const char* text, float x, float y) {
    zt_stage_shape* shape = add_shape(ZT_STAGE_SHAPE_TEXT, x, y, 0.0f, 0.0f);
    if (shape == nullptr) return false;
    zt_utf8_copy(shape->text, sizeof shape->text, text);
    return true;
}

bool zt_stage_image_scaled(zt_image* image, float x, float y, float scale) {
    if (image == nullptr) return false;
    // For images, d carries the scale. Zero, negative and NaN scales become 1.
    zt_stage_shape* shape = add_shape(ZT_STAGE_SHAPE_IMAGE, x, y, 0.0f, scale > 0.0f ? scale : 1.0f);
    if (shape == nullptr) return false;
    // Retained only once the shape exists, so a refused image keeps its reference count.
    // release_shapes gives this reference back.
    zt_image_retain(image);
    shape->image = image;
    return true;
}

bool zt_stage_image(zt_image* image, float x, float y) { return zt_stage_image_scaled(image, x, y, 1.0f); }

bool zt_stage_named_image(const char* name, float x, float y) {
    // If the store returns NULL for the name, zt_stage_image_scaled answers false and adds no
    // shape.
    return zt_stage_image(zt_imagestore_find(name), x, y);
}

bool zt_stage_image_number(int n, float x, float y) { return zt_stage_image(zt_imagestore_at(n), x, y); }

void zt_stage_set_view_size(float w, float h) {
    // An unusable size is ignored and the last good one stays, which keeps the mapping finite.
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0.0f || h <= 0.0f) return;
    g_stage.view_width = w;
    g_stage.view_height = h;
}

// The inverse of place. With ox = 100, window_x = 100 gives -kHalfWidth. Both coordinates are
// written even when the point lies outside the stage; only the return value tells, and the edges
// count as inside.
bool zt_stage_from_window(float window_x, float window_y, float* stage_x, float* stage_y) {
    const view_mapping m = mapping();
    const float x = (window_x - m.ox) / m.scale - kHalfWidth;
    const float y = kHalfHeight - (window_y - m.oy) / m.scale;
    if (stage_x != nullptr) *stage_x = x;
    if (stage_y != nullptr) *stage_y = y;
    return x >= -kHalfWidth && x <= kHalfWidth && y >= -kHalfHeight && y <= kHalfHeight;
}

bool zt_stage_render(zt_draw_list* list) {
    if (list == nullptr) return false;
    const view_mapping m = mapping();
    const float stage_w = ZT_STAGE_WIDTH * m.scale;
    const float stage_h = ZT_STAGE_HEIGHT * m.scale;
    // The bars are one rectangle over the whole view, and the background drawn next covers its
    // middle. This order must stay, or the bars would hide the stage.
    if (m.ox > kBarThreshold || m.oy > kBarThreshold) {
        zt_draw_rect(list, 0.0f, 0.0f, g_stage.view_width, g_stage.view_height, kBarR, kBarG, kBarB, 1.0f);
    }
    zt_draw_rect(list, m.ox, m.oy, stage_w, stage_h, g_stage.background_r, g_stage.background_g,
                 g_stage.background_b, 1.0f);
    // Keeps shapes that reach past the stage's edge from painting over the bars.
    zt_draw_set_clip(list, m.ox, m.oy, stage_w, stage_h);
    // Shapes are drawn oldest first, so newer ones lie on top. Those left out when the command
    // list is nearly full stay in the stage and are tried again at the next render.
    for (int i = 0; i < g_stage.count && list->count <= kShapeCommandLimit; i++) {
        draw_shape(list, m, g_stage.shapes[i]);
    }
    zt_draw_reset_clip(list);
    return true;
}

}  // extern "C"
