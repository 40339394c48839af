// The "zentro-image" block library: images made, copied, cropped, scaled and
// greyed, pixels read and painted, images to and from JSON lists of pixels and
// to text, and files loaded and saved through the codec registry.
#pragma once

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

extern "C" {

const zt_library_descriptor* zt_image_descriptor(void);

}  // extern "C"
