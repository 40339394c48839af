// The "zentro-png" block library and the PNG codec (libpng reads every colour
// type, depth and interlacing as 8-bit RGBA).
#pragma once

#include <cstddef>

#include "zt_library_header.h"

struct zt_image;

extern "C" {

const zt_library_descriptor* zt_png_descriptor(void);

// The codec entries. Relative paths are resolved against the base directory.
// load: a new 4-channel (8-bit RGBA) image whatever the file's colour type and
// depth, or NULL with the message in zt_png_error.
// save: an 8-bit RGBA file; false with the message.
zt_image* zt_png_load(const char* path);
bool zt_png_save(zt_image* image, const char* path);
// Decodes the bytes of a PNG file: a new image, or NULL with the message.
zt_image* zt_png_decode(const unsigned char* data, size_t size);
// The message of the last failed load or save; emptied when one starts.
const char* zt_png_error(void);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_png_type_rows(void);
