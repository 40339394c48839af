// Conversions between block values and tensors: numbers, matrix texts
// ("1, 2; 3, 4"), JSON lists of lists, images and tensor holders in; JSON lists,
// display texts and shape texts out.
#pragma once

#include <cstddef>

#include "zt_tensor.h"
#include "zt_tensor_holder.h"
#include "zt_value.h"

struct zt_block;
struct zt_image;
struct zt_json_node;

inline constexpr size_t ZT_TENSOR_DISPLAY_SIZE = 256;
inline constexpr size_t ZT_TENSOR_SIZES_TEXT_SIZE = 128;

extern "C" {

// A new tensor converted from any value, or NULL with the error text set.
zt_tensor* zt_tensor_from_value(const zt_value* value);
// A matrix text: numbers separated by blanks, tabs and commas, rows ended by ";".
zt_tensor* zt_tensor_from_text(const char* text);
// A JSON array read as a list of lists of numbers.
zt_tensor* zt_tensor_from_list(const zt_json_node* list);
// Nested JSON arrays of numbers following the shape; one number for a scalar.
// NULL when out of memory.
zt_json_node* zt_tensor_to_json(const zt_tensor* t);
// "tensor [2, 3] (0, 0, 0, 0, 0, 0)", "tensor 3", "tensor [7]" or, for NULL,
// "tensor vazio", with snprintf rules; answers the full length.
int zt_tensor_format(const zt_tensor* t, char* buffer, size_t size);
// Reads a shape from a text such as "2,3", "2x3" or "[2, 3]": up to six
// integers, each -1 or more; no number gives a scalar shape. False with the
// error text set.
bool zt_tensor_parse_shape(const char* text, int* ndim, int* sizes);
// The sizes joined by "," with no blank ("3,32,32"; "" for a scalar), with
// snprintf rules; answers the full length.
int zt_tensor_sizes_text(const zt_tensor* t, char* buffer, size_t size);
// An RGBA image of a [H, W], [C, H, W] or [N, C, H, W] tensor (C 1 or 3):
// values from lo..hi mapped to 0..255, a batch tiled in `columns` columns
// (ceil(sqrt(N)) when outside 1..N) with one-pixel gaps. NULL with the error
// text set.
zt_image* zt_tensor_to_image(const zt_tensor* t, float lo, float hi, int columns);

}  // extern "C"
