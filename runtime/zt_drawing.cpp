// Vector drawings: the refcounted object and its appenders.
#include "zt_drawing.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Stores a vector drawing as a growable heap array of commands, each a kind with five floats.
// Creation and copying both go through drawing_allocate, which sets up the reference count and
// ties the object to this destroy function; the array is freed first because its pointer lives in
// the object. The appenders only choose a kind and place their arguments, while zt_drawing_push
// makes room and stores the command.
void drawing_destroy(void* object) {
    auto* drawing = static_cast<zt_drawing*>(object);
    std::free(drawing->commands);
    std::free(drawing);
}

const zt_object_class_record DRAWING_CLASS = {"desenho vetorial", drawing_destroy};

// A new drawing with room for `capacity` commands and none stored.
zt_drawing* drawing_allocate(int capacity) {
    auto* drawing = static_cast<zt_drawing*>(std::calloc(1, sizeof(zt_drawing)));
    if (drawing == nullptr) return nullptr;
    drawing->commands =
        static_cast<zt_drawing_command*>(std::calloc(static_cast<size_t>(capacity), sizeof(zt_drawing_command)));
    if (drawing->commands == nullptr) {
        // The reference count is not set up yet, so the object is freed directly rather than
        // released.
        std::free(drawing);
        return nullptr;
    }
    zt_ref_init(drawing, &DRAWING_CLASS);
    drawing->capacity = capacity;
    return drawing;
}

// Makes room for one more command, doubling the array when full.
bool reserve_one(zt_drawing* drawing) {
    if (drawing->count < drawing->capacity) return true;
    // Refuses to grow once doubling would overflow int.
    if (drawing->capacity > INT_MAX / 2) return false;
    const int capacity = drawing->capacity > 0 ? drawing->capacity * 2 : ZT_DRAWING_FIRST_CAPACITY;
    auto* grown = static_cast<zt_drawing_command*>(
        std::realloc(drawing->commands, static_cast<size_t>(capacity) * sizeof(zt_drawing_command)));
    // The result is held apart from the drawing until it is known to be good: when realloc fails,
    // the old array is still valid and still owned. When it succeeds the array may have moved, so
    // pointers into commands do not survive a push.
    if (grown == nullptr) return false;
    drawing->commands = grown;
    drawing->capacity = capacity;
    return true;
}

}  // namespace

extern "C" {

zt_drawing* zt_drawing_new(void) { return drawing_allocate(ZT_DRAWING_FIRST_CAPACITY); }

void zt_drawing_retain(zt_drawing* drawing) { zt_ref_retain(drawing); }

void zt_drawing_release(zt_drawing* drawing) { zt_ref_release(drawing); }

zt_drawing* zt_drawing_copy(const zt_drawing* drawing) {
    if (drawing == nullptr || drawing->count < 0) return nullptr;
    // Sized by the commands in use, not by the source's capacity. A copy holding more than the
    // first capacity starts exactly full, and its next push doubles the array.
    const int capacity = drawing->count > ZT_DRAWING_FIRST_CAPACITY ? drawing->count : ZT_DRAWING_FIRST_CAPACITY;
    zt_drawing* copy = drawing_allocate(capacity);
    if (copy == nullptr) return nullptr;
    if (drawing->count > 0) {
        std::memcpy(copy->commands, drawing->commands,
                    static_cast<size_t>(drawing->count) * sizeof(zt_drawing_command));
    }
    copy->count = drawing->count;
    return copy;
}

// Returns false for a NULL drawing or when the array cannot grow, leaving the stored commands
// untouched.
bool zt_drawing_push(zt_drawing* drawing, int kind, float p1, float p2, float p3, float p4, float p5) {
    if (drawing == nullptr || !reserve_one(drawing)) return false;
    // The slot is written whole, which matters because realloc leaves new slots uninitialised.
    drawing->commands[drawing->count++] = zt_drawing_command{kind, {p1, p2, p3, p4, p5}};
    return true;
}

bool zt_drawing_begin_path(zt_drawing* drawing) { return zt_drawing_push(drawing, ZT_VCMD_BEGIN_PATH, 0, 0, 0, 0, 0); }

bool zt_drawing_move_to(zt_drawing* drawing, float x, float y) {
    return zt_drawing_push(drawing, ZT_VCMD_MOVE_TO, x, y, 0, 0, 0);
}

bool zt_drawing_line_to(zt_drawing* drawing, float x, float y) {
    return zt_drawing_push(drawing, ZT_VCMD_LINE_TO, x, y, 0, 0, 0);
}

bool zt_drawing_close_path(zt_drawing* drawing) { return zt_drawing_push(drawing, ZT_VCMD_CLOSE_PATH, 0, 0, 0, 0, 0); }

bool zt_drawing_stroke(zt_drawing* drawing, float r, float g, float b, float a, float width) {
    // Uses all five parameters, with the width in the last; zt_drawing_set_color keeps the same
    // colour order and stores 0 there.
    return zt_drawing_push(drawing, ZT_VCMD_STROKE, r, g, b, a, width);
}

bool zt_drawing_set_color(zt_drawing* drawing, float r, float g, float b, float a) {
    return zt_drawing_push(drawing, ZT_VCMD_SET_COLOR, r, g, b, a, 0);
}

bool zt_drawing_rect(zt_drawing* drawing, float x, float y, float w, float h) {
    return zt_drawing_push(drawing, ZT_VCMD_RECT, x, y, w, h, 0);
}

bool zt_drawing_circle(zt_drawing* drawing, float cx, float cy, float radius) {
    return zt_drawing_push(drawing, ZT_VCMD_CIRCLE, cx, cy, radius, 0, 0);
}

}  // extern "C"
