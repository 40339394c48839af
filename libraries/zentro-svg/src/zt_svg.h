// The "zentro-svg" block library: a parser of a useful subset of SVG text into
// vector drawings, a renderer that fits a document into a requested size and
// pastes its embedded images, the "svg" image codec and three blocks.
#pragma once

#include <cstddef>

#include "zt_library_header.h"

struct zt_drawing;
struct zt_image;

inline constexpr size_t ZT_SVG_ERROR_SIZE = 200;
// The most embedded images one document places.
inline constexpr int ZT_SVG_PLACED_MAX = 16;
// The largest file the codec and "SVG.Load" read.
inline constexpr long ZT_SVG_FILE_MAX = 4194304;
// The image size the codec uses when the document declares none that fits.
inline constexpr int ZT_SVG_DEFAULT_SIZE = 512;

// An image embedded in a document (base64 PPM data) and where it goes, in
// the document's user units. The record owns its 3-channel image.
struct zt_svg_placed_image {
    double x, y, width, height;
    zt_image* image;
};

extern "C" {

const zt_library_descriptor* zt_svg_descriptor(void);

// Parses the text into a new drawing (owned by the caller); NULL, with
// "sem memoria", only when the drawing cannot be made. A NULL text gives an
// empty drawing. The declared size goes to *width and *height when given (0
// when the document has no "svg" element or it lacks the attribute). With a
// placement array of ZT_SVG_PLACED_MAX records and a count, embedded images are
// decoded into it (the caller releases their images); without, they are
// ignored. Unreadable parts are skipped, never an error.
zt_drawing* zt_svg_parse_document(const char* text, int* width, int* height, zt_svg_placed_image* placed,
                                  int* count);
zt_drawing* zt_svg_parse(const char* text, int* width, int* height);

// The quoted value of the attribute in the tag text, copied into the buffer
// (cut to size - 1 bytes); false when the tag has no such attribute with a
// quoted value.
bool zt_svg_attr(const char* tag, size_t length, const char* name, char* buffer, size_t size);
// Skips white space and commas, then reads one number: the cursor moves past
// it and *ok is true; when none converts, *ok is false, the answer is 0 and the
// cursor stays after the separators.
double zt_svg_read_number(const char** cursor, bool* ok);
// True when the text names a colour (components 0..1, alpha 1); the outputs
// are untouched otherwise.
bool zt_svg_parse_color(const char* text, float* r, float* g, float* b, float* a);

// A new RGBA image of width x height with the document fitted inside (aspect
// kept, top left) and its embedded images pasted over it; NULL for a side
// outside 1..4096 or when parsing or rasterising fails.
zt_image* zt_svg_render(const char* text, int width, int height);
// The library's error text.
const char* zt_svg_last_error(void);
// Formats the library's error text (cut at a UTF-8 boundary).
void zt_svg_set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_svg_type_rows(void);
