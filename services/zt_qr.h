// QR codes: a text into a module grid (qrcodegen, medium error correction,
// versions 1 to 40) and 8-bit grayscale frames scanned for codes (ZBar).
#pragma once

#include <cstddef>
#include <cstdint>

// The grid the share overlay offers: one byte per module of the largest code.
inline constexpr size_t ZT_QR_GRID_MAX = 177 * 177;

struct zt_qr_scanner;

// Receives one decoded payload: its bytes (not NUL-terminated for the
// receiver's purposes, which must use the length) and their count.
using zt_qr_decoded = void (*)(const uint8_t* payload, size_t length, void* user);

extern "C" {

// Encodes the text; byte (row * n + column) of the grid becomes 1 for a dark
// module and 0 for a light one. Answers n (21 to 177), or 0 when the text or
// grid is missing, the text does not fit a version-40 code, or n * n passes
// the capacity.
int zt_qr_encode_text(const char* text, uint8_t* grid, size_t capacity);

// A new scanner, or NULL when it cannot be made.
zt_qr_scanner* zt_qr_scanner_new(void);
// Scans one frame of width * height gray bytes, row by row; answers the
// number of codes decoded, each handed to the callback (when given) in the
// order found. Mirrored codes are decoded too and count once.
int zt_qr_scanner_scan(zt_qr_scanner* scanner, const uint8_t* gray, int width, int height, zt_qr_decoded callback,
                       void* user);
// The frame size the scanner was last given (0 x 0 before the first frame).
void zt_qr_scanner_size(const zt_qr_scanner* scanner, int* width, int* height);
// Destroys the scanner; NULL is ignored.
void zt_qr_scanner_free(zt_qr_scanner* scanner);

}  // extern "C"
