// The "zentro-sdl2" block library: SDL start and stop, raw windows and
// renderers as handle blocks, drawing, delay, raw event polling, and SDL2.App,
// which runs a whole window loop of its own around a scene block. The program
// does not register it at start; a caller registers it with its descriptor.
#pragma once

#include <cstddef>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

inline constexpr int ZT_SDL2_EVENT_OUTPUTS = 19;
inline constexpr size_t ZT_SDL2_APP_TEXT_MAX = 62;   // typed text kept per frame
inline constexpr size_t ZT_SDL2_APP_DROP_MAX = 511;  // a dropped file's path

extern "C" {

const zt_library_descriptor* zt_sdl2_library_descriptor(void);

// Appends typed text to a frame's text (room for ZT_SDL2_APP_TEXT_MAX bytes
// and the NUL) when the joined text stays within that; otherwise the text is
// dropped whole. True when it was appended.
bool zt_sdl2_app_append_text(char* joined, const char* text);

}  // extern "C"
