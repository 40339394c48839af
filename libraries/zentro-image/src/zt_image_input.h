// What the image blocks and codecs share when they read sizes, colours and
// coordinates, and how they hand over new images and pixel colours.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

#include "zt_block.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_value.h"

// The most pixels an image made from script inputs or read from a file header
// may have (a 4096 x 4096 image).
inline constexpr int64_t ZT_IMAGE_PIXELS_MAX = 16777216;
// Message for a size above the cap, with width and height.
#define ZT_IMAGE_TOO_LARGE "imagem grande demais (%d x %d)"

// True when both sides are positive and their product stays within the cap.
inline bool zt_image_size_allowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= ZT_IMAGE_PIXELS_MAX && height <= ZT_IMAGE_PIXELS_MAX / width;
}

// A number truncated toward zero into the int range; NaN is 0.
inline int zt_image_truncate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// A coordinate truncated toward zero; false for NaN and for values outside
// the 32-bit range (they lie outside every image).
inline bool zt_image_coordinate(double v, int* out) {
    if (std::isnan(v) || v <= static_cast<double>(INT_MIN) - 1.0 || v >= static_cast<double>(INT_MAX) + 1.0) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

// A colour channel: clamped to 0..255 and rounded (v + 0.5, truncated); NaN is 0.
inline int zt_image_channel(double v) {
    if (std::isnan(v) || v <= 0.0) return 0;
    if (v >= 255.0) return 255;
    return static_cast<int>(v + 0.5);
}

// Number input i of the block (0 when it is not a number).
inline double zt_image_number_input(zt_block* block, zt_runtime_context* context, int input) {
    return zt_block_input_number(block, context, input, 0.0);
}

// Outputs a new image as an image value and drops the maker's reference.
inline void zt_image_output(zt_block* block, int output, zt_image* image) {
    zt_block_set_output(block, output, zt_value_from_image(image));
    zt_image_release(image);
}

// Outputs the numbers as a JSON list.
inline void zt_image_output_numbers(zt_block* block, int output, const int* numbers, int count) {
    zt_json_node* list = zt_json_new_array();
    for (int i = 0; i < count; i++) {
        zt_json_node* item = zt_json_new_number(numbers[i]);
        zt_json_array_append(list, item);
        zt_json_release(item);
    }
    zt_block_set_output(block, output, zt_value_from_json(list));
    zt_json_release(list);
}
