// A library module for running the real program in tests: "zentro-preview"
// with one visible block, Preview.Paint, whose run keeps the colour of its
// three inputs and whose draw hook paints that colour as a 120 × 48
// rectangle 8 px right and 6 px down of where its picture starts.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zt_block.h"
#include "zt_draw_list.h"
#include "zt_library.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

struct Paint {
    uint8_t painted;
    float r, g, b;
};

float channel(zt_block* block, zt_runtime_context* context, int input) {
    return static_cast<float>(std::clamp<int64_t>(zt_block_input_int(block, context, input, 0), 0, 255)) / 255.0f;
}

bool paint_init(zt_block* block, zt_runtime_context*) {
    std::memset(block->state, 0, sizeof(Paint));
    return true;
}

void paint_evaluate(zt_block* block, zt_runtime_context* context) {
    auto* paint = static_cast<Paint*>(block->state);
    paint->r = channel(block, context, 0);
    paint->g = channel(block, context, 1);
    paint->b = channel(block, context, 2);
    paint->painted = 1;
    block->dirty = 0;
}

// Nothing before the block has run; afterwards the colour it was given.
bool paint_draw(zt_block* block, zt_runtime_context*, zt_draw_list** out) {
    *out = nullptr;
    const auto* paint = static_cast<const Paint*>(block->state);
    if (paint == nullptr || !paint->painted) return false;
    zt_draw_list* list = zt_draw_list_acquire();
    if (list == nullptr) return false;
    zt_draw_rect(list, 8, 6, 120, 48, paint->r, paint->g, paint->b, 1.0f);
    *out = list;
    return true;
}

const zt_category_record CATEGORY = {"Prévia", 0.3f, 0.3f, 0.8f, 1.0f, 0.2f, 0.2f, 0.6f, 1.0f};
const zt_port_spec INPUTS[] = {{"r", ZT_TAG_INT}, {"g", ZT_TAG_INT}, {"b", ZT_TAG_INT}};

bool preview_init(zt_runtime_context* context, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_block_type* type = zt_type_create(context, "Preview.Paint", INPUTS, 3, nullptr, 0, paint_evaluate);
    if (type == nullptr) return false;
    zt_type_set_spec(type, "pintar %1 %2 %3", "255|0|255");
    zt_type_set_state(type, sizeof(Paint), paint_init, nullptr);
    type->draw = paint_draw;
    return zt_library_add_type(library, type);
}

const zt_library_descriptor DESCRIPTOR = {"zentro-preview", "1.0.0", preview_init, nullptr};

}  // namespace

extern "C" const zt_library_descriptor* zentro_library_descriptor(void) { return &DESCRIPTOR; }
