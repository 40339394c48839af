// The "zentro-image" block library: images made, copied, cropped, scaled and
// greyed, pixels read and painted, images to and from JSON lists of pixels and
// to text, and files loaded and saved through the codec registry.
#pragma once

#include "zt_library_header.h"

extern "C" {

const zt_library_descriptor* zt_image_descriptor(void);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_image_type_rows(void);
