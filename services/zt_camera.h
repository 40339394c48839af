// The camera interface: 8-bit grayscale frames for the QR receive overlay.
// This build has no camera device behind it: opening fails with a message.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t ZT_CAMERA_ERROR_SIZE = 200;  // 199 bytes and the terminator

extern "C" {

// True when a camera is open; without a device the error text says why.
bool zt_camera_open(void);
// The last error text; empty when none.
const char* zt_camera_error(void);
bool zt_camera_is_open(void);
// Writes one new frame of width * height gray bytes (at most capacity) row by
// row; false when no new frame came.
bool zt_camera_grab_gray(uint8_t* buffer, size_t capacity, int* width, int* height);
void zt_camera_close(void);
// Stores the error text, cut to 199 bytes at a character boundary.
void zt_camera_set_error(const char* text);

}  // extern "C"
