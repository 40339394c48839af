// The "zentro-bmp" block library and the BMP codec (24- and 32-bit files).
#pragma once

#include <cstddef>

#include "zt_library_header.h"

struct zt_image;

extern "C" {

const zt_library_descriptor* zt_bmp_descriptor(void);

// The codec entries. Relative paths are resolved against the base directory.
// load: a new 4-channel image, or NULL with the message in zt_bmp_error.
// save: a 24-bit file stored bottom to top; false with the message.
zt_image* zt_bmp_load(const char* path);
bool zt_bmp_save(zt_image* image, const char* path);
// Decodes the bytes of a BMP file: a new image, or NULL with the message.
zt_image* zt_bmp_decode(const unsigned char* data, size_t size);
// The message of the last failed load or save; emptied when one starts.
const char* zt_bmp_error(void);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_bmp_type_rows(void);
