// Vector drawings: the refcounted object, its appenders, the renderer into a
// draw list and the vector block.
#include "zt_vector_drawing.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "zt_draw_list.h"
#include "zt_runtime.h"
#include "zt_utf8.h"

namespace {

// Reached through DRAWING_CLASS rather than called directly. The command array goes first, because
// its pointer is stored in the struct that is freed after it.
void drawing_destroy(void* object) {
    auto* drawing = static_cast<zt_drawing*>(object);
    std::free(drawing->commands);
    std::free(drawing);
}

const zt_object_class_record DRAWING_CLASS = {"desenho vetorial", drawing_destroy};

// A new drawing with room for `capacity` commands and none stored.
zt_drawing* drawing_allocate(int capacity) {
    // Zeroed memory gives the new drawing a count of 0 without a separate assignment.
    auto* drawing = static_cast<zt_drawing*>(std::calloc(1, sizeof(zt_drawing)));
    if (drawing == nullptr) return nullptr;
    drawing->commands =
        static_cast<zt_drawing_command*>(std::calloc(static_cast<size_t>(capacity), sizeof(zt_drawing_command)));
    if (drawing->commands == nullptr) {
        std::free(drawing);
        return nullptr;
    }
    // The reference count is set up only once both allocations have succeeded, so the failure path
    // above can use plain free.
    zt_ref_init(drawing, &DRAWING_CLASS);
    drawing->capacity = capacity;
    return drawing;
}

// Makes room for one more command, doubling the array when full.
bool reserve_one(zt_drawing* drawing) {
    if (drawing->count < drawing->capacity) return true;
    // Doubling a capacity above INT_MAX / 2 would overflow int, so growth stops there and the push
    // fails.
    if (drawing->capacity > INT_MAX / 2) return false;
    // Doubling keeps the cost of many pushes in proportion to their number: a full array of 100
    // commands grows to 200, and the next 99 pushes after this one need no reallocation.
    const int capacity = drawing->capacity > 0 ? drawing->capacity * 2 : ZT_DRAWING_FIRST_CAPACITY;
    auto* grown = static_cast<zt_drawing_command*>(
        std::realloc(drawing->commands, static_cast<size_t>(capacity) * sizeof(zt_drawing_command)));
    if (grown == nullptr) return false;
    // The fields change only after realloc succeeds. On failure the old array is still valid and
    // still owned by the drawing, so no stored command is lost.
    drawing->commands = grown;
    drawing->capacity = capacity;
    return true;
}

// --- vector block ------------------------------------------------------------

constexpr float kRenderLineWidth = 1.0f;

// Declared early because the definitions form a circle: vector_clone calls this function, which
// needs VECTOR_CLASS, which in turn names vector_clone.
zt_block* vector_block_with(zt_runtime_context* context, zt_drawing* drawing);

void vector_evaluate(zt_block* block, zt_runtime_context*) {
    zt_drawing* drawing = static_cast<zt_vector_block*>(block)->drawing;
    zt_block_set_output(block, 0, zt_value_from_drawing(drawing));
    block->dirty = 0;
}

void vector_destroy(zt_block* block, zt_runtime_context*) {
    auto* vector = static_cast<zt_vector_block*>(block);
    zt_drawing* drawing = vector->drawing;
    // The field is cleared before the release, so the block never points at a drawing that the
    // release may have freed.
    vector->drawing = nullptr;
    zt_drawing_release(drawing);
}

int vector_describe(zt_block* block, char* buffer, size_t size) {
    const zt_drawing* drawing = static_cast<zt_vector_block*>(block)->drawing;
    // A missing drawing or a count that is not positive is shown as 0.
    const unsigned count = drawing != nullptr && drawing->count > 0 ? static_cast<unsigned>(drawing->count) : 0u;
    return zt_utf8_format(buffer, size, "[Vector %u cmds]", count);
}

// The clone gets its own copy of the commands, so later pushes to one block's drawing do not show
// in the other. A block without a drawing cannot be cloned and gives NULL.
zt_block* vector_clone(zt_block* block, zt_runtime_context* context) {
    zt_drawing* copy = zt_drawing_copy(static_cast<zt_vector_block*>(block)->drawing);
    if (copy == nullptr) return nullptr;
    zt_block* clone = vector_block_with(context, copy);
    zt_drawing_release(copy);  // the clone holds its own reference
    if (clone != nullptr && block->label != nullptr) clone->label = zt_runtime_strdup(context, block->label);
    return clone;
}

// The address of this table also serves as the identity that as_vector checks.
const zt_block_class_table VECTOR_CLASS = {vector_evaluate, vector_destroy, vector_describe, vector_clone};

// The block when it is a vector block made here, else NULL.
zt_vector_block* as_vector(zt_block* block) {
    // The kind alone is not enough: the class pointer shows that the block was allocated with the
    // size of zt_vector_block, which the cast below relies on.
    if (block == nullptr || block->kind != ZT_KIND_VECTOR || block->cls != &VECTOR_CLASS) return nullptr;
    return static_cast<zt_vector_block*>(block);
}

// A vector block holding a new reference to the drawing; NULL when out of memory.
zt_block* vector_block_with(zt_runtime_context* context, zt_drawing* drawing) {
    zt_block* block = zt_block_alloc(context, ZT_KIND_VECTOR, sizeof(zt_vector_block), 0, 1, &VECTOR_CLASS);
    if (block == nullptr) return nullptr;
    // Retained only after the block exists, so a failed allocation leaves the caller's reference
    // count as it was.
    zt_drawing_retain(drawing);
    static_cast<zt_vector_block*>(block)->drawing = drawing;
    return block;
}

}  // namespace

extern "C" {

zt_drawing* zt_drawing_new(void) { return drawing_allocate(ZT_DRAWING_FIRST_CAPACITY); }

void zt_drawing_retain(zt_drawing* drawing) { zt_ref_retain(drawing); }

void zt_drawing_release(zt_drawing* drawing) { zt_ref_release(drawing); }

zt_drawing* zt_drawing_copy(const zt_drawing* drawing) {
    if (drawing == nullptr || drawing->count < 0) return nullptr;
    // A copy larger than the first capacity is exactly full, so its first push reallocates; a
    // smaller one keeps spare room.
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

// Appends in place, so all holders of this drawing see the new command; zt_drawing_copy gives one
// that can change separately. On false nothing was added.
bool zt_drawing_push(zt_drawing* drawing, int kind, float p1, float p2, float p3, float p4, float p5) {
    if (drawing == nullptr || !reserve_one(drawing)) return false;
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

// The colour sits in the first four parameters, as in zt_drawing_set_color, which lets the
// renderer handle both kinds in one case.
bool zt_drawing_stroke(zt_drawing* drawing, float r, float g, float b, float a, float width) {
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

// Replays the commands in order, starting with opaque white and the pen at (0, 0). A colour
// therefore affects only later commands, and rectangles and circles leave the pen where it was. An
// empty drawing also returns true.
bool zt_drawing_render(zt_draw_list* list, const zt_drawing* drawing) {
    if (list == nullptr || drawing == nullptr) return false;
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
    float pen_x = 0.0f, pen_y = 0.0f;
    float start_x = 0.0f, start_y = 0.0f;
    for (int i = 0; i < drawing->count; i++) {
        const zt_drawing_command& command = drawing->commands[i];
        const float* p = command.p;
        switch (command.kind) {
            case ZT_VCMD_MOVE_TO:
                // Only a move sets the start point that closing returns to.
                pen_x = start_x = p[0];
                pen_y = start_y = p[1];
                break;
            case ZT_VCMD_LINE_TO:
                zt_draw_line(list, pen_x, pen_y, p[0], p[1], kRenderLineWidth, r, g, b, a);
                pen_x = p[0];
                pen_y = p[1];
                break;
            case ZT_VCMD_CLOSE_PATH:
                // After a move to (10, 10) and lines to (20, 10) and (20, 20), this draws from
                // (20, 20) back to (10, 10), and a following line starts at (10, 10).
                zt_draw_line(list, pen_x, pen_y, start_x, start_y, kRenderLineWidth, r, g, b, a);
                pen_x = start_x;
                pen_y = start_y;
                break;
            case ZT_VCMD_STROKE:
            case ZT_VCMD_SET_COLOR:
                r = p[0];
                g = p[1];
                b = p[2];
                a = p[3];
                break;
            case ZT_VCMD_RECT:
                zt_draw_rect(list, p[0], p[1], p[2], p[3], r, g, b, a);
                break;
            case ZT_VCMD_CIRCLE:
                zt_draw_circle(list, p[0], p[1], p[2], r, g, b, a);
                break;
            default:  // begin path and kinds this renderer does not know
                break;
        }
    }
    return true;
}

zt_block* zt_drawing_block_new(zt_runtime_context* context) {
    zt_drawing* drawing = zt_drawing_new();
    if (drawing == nullptr) return nullptr;
    zt_block* block = vector_block_with(context, drawing);
    zt_drawing_release(drawing);  // the block holds its own reference
    return block;
}

// The block takes its own reference and the caller keeps theirs. A false return leaves the block
// unchanged.
bool zt_drawing_block_set(zt_block* block, zt_drawing* drawing) {
    zt_vector_block* vector = as_vector(block);
    if (vector == nullptr || drawing == nullptr) return false;
    zt_drawing_retain(drawing);  // before the release, so setting the held drawing again is safe
    zt_drawing* old = vector->drawing;
    vector->drawing = drawing;
    zt_drawing_release(old);
    // Marks the output as out of date; vector_evaluate publishes the new drawing and clears the
    // flag.
    block->dirty = 1;
    return true;
}

// The pointer is borrowed: retain it to keep using it after the block is given another drawing or
// destroyed.
zt_drawing* zt_drawing_block_get(zt_block* block) {
    zt_vector_block* vector = as_vector(block);
    return vector != nullptr ? vector->drawing : nullptr;
}

}  // extern "C"
