// The "zentro-opentype" block library: OpenType and TrueType fonts opened
// through FreeType into a table of small integer handles, their basic facts,
// text measured and outlined, and a line of text rasterised into an image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_tunables.h"

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_json_node;
struct zt_image;

inline constexpr size_t ZT_OPENTYPE_ERROR_SIZE = 200;
// Open fonts at once; handles run 1..ZT_OPENTYPE_FONT_MAX.
inline constexpr int ZT_OPENTYPE_FONT_MAX = 32;
// The largest font file opened is ZT_FONT_FILE_MAX (zt_tunables.h).
inline constexpr size_t ZT_OPENTYPE_FILE_MAX = ZT_FONT_FILE_MAX;
// The largest pixel size measured or outlined. FreeType itself would quietly
// use 65535 for anything larger, so larger sizes are refused instead.
inline constexpr int ZT_OPENTYPE_SIZE_MAX = 16384;
// The largest pixel size rasterised: one glyph's coverage bitmap grows with the
// square of the size.
inline constexpr int ZT_OPENTYPE_RENDER_SIZE_MAX = 2048;
// The widest image a render makes.
inline constexpr int ZT_OPENTYPE_RENDER_WIDTH_MAX = 65536;

extern "C" {

const zt_library_descriptor* zt_opentype_descriptor(void);

// The library's error text; cleared at the start of load, outline and render.
const char* zt_opentype_last_error(void);

// Opens face 0 of the font file: a handle 1..32 (lowest free first), or 0
// with the reason in the error text.
int zt_opentype_load(const char* path);
// Closes the face and frees its handle; an invalid handle does nothing.
void zt_opentype_close(int handle);

// The face's facts, 0 for an invalid handle ("fonte invalida" for units per
// em).
int zt_opentype_units_per_em(int handle);
int zt_opentype_glyph_count(int handle);
int zt_opentype_face_count(int handle);
// True when the face maps the code point to a glyph.
bool zt_opentype_has_char(int handle, uint32_t code_point);
// The scaled size metrics in pixels (descender negative below the baseline);
// all 0 for an invalid handle or a size outside 1..ZT_OPENTYPE_SIZE_MAX.
void zt_opentype_metrics(int handle, int pixel_size, double* ascender, double* descender, double* line_height);

// The sum of the advances of the text's code points in pixels; 0 for an
// invalid handle, a NULL or empty text, or a size outside 1..SIZE_MAX.
double zt_opentype_advance(int handle, const char* text, int pixel_size);
// The outline of the text's first code point: an array of contours, each an
// array of [x, y] points in pixels (y downward from the baseline), curves
// flattened. An empty array for an empty text or a size below 1; NULL with
// the reason in the error text otherwise. The caller releases the array.
zt_json_node* zt_opentype_outline(int handle, const char* text, int pixel_size);
// A new RGBA image of the text in the colour (low 8 bits of each component),
// transparent around it; NULL with the reason in the error text. A size below 1
// renders at 16 pixels.
zt_image* zt_opentype_render(int handle, const char* text, int pixel_size, int r, int g, int b);

// A readable font file for code that wants some font; NULL when none is found.
const char* zt_opentype_default_font_path(void);
// Decodes one code point at text into *code_point; answers the bytes taken
// (1 to 4). A byte that starts no complete sequence is taken alone.
int zt_opentype_decode_utf8(const char* text, uint32_t* code_point);

}  // extern "C"
