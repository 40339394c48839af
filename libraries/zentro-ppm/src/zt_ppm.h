// The "zentro-ppm" block library and the PPM codec (P3 and P6 files).
#pragma once

#include <cstddef>

#include "zt_library_header.h"

struct zt_image;

extern "C" {

const zt_library_descriptor* zt_ppm_descriptor(void);

// The codec entries. Relative paths are resolved against the base directory.
// load: a new 3-channel image, or NULL with the message in zt_ppm_error.
// save: a P6 file with 255 as maxval (alpha dropped); false with the message.
zt_image* zt_ppm_load(const char* path);
bool zt_ppm_save(zt_image* image, const char* path);
// Decodes the bytes of a PPM file: a new image, or NULL with the message.
zt_image* zt_ppm_decode(const unsigned char* data, size_t size);
// The message of the last failed load or save; emptied when one starts.
const char* zt_ppm_error(void);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_ppm_type_rows(void);
