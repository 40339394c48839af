// The "zentro-opentype" block library: a table of FreeType faces behind small
// integer handles, measuring, outlining and rasterising text one code point
// at a time (no kerning, no shaping).
//
//   1. Font table and error text
//   2. Outline building
//   3. Rendering
//   4. Blocks
//   5. Exported functions
#include "zt_opentype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_compat.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_utf8.h"
#include "zt_value.h"

namespace {

// Defined below.
bool zt_opentype_init(zt_runtime_context* runtime, zt_library* library);

// ---------------------------------------------------------------------------
// 1. Font table and error text
// ---------------------------------------------------------------------------

struct font_slot {
    // Opened by zt_opentype_load and freed through FT_Done_Face in zt_opentype_close; the slot is
    // its only owner.
    FT_Face face = nullptr;
    // Marks the slot as taken. face_of hands out the face only while this is set, and
    // zt_opentype_load takes the first slot where it is not.
    bool used = false;
};

// A FreeType stream over an open file, as FreeType's own file streams read:
// a count of 0 is a seek (0 on success); close closes the file and frees the
// stream record.
unsigned long read_font_file(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    // The FILE pointer was put here by zt_opentype_load before FreeType first saw the stream.
    auto* file = static_cast<FILE*>(stream->descriptor.pointer);
    // fseek accepts a position beyond the end of a file, so a seek is checked against the size
    // here. A read beyond the end needs no check: fread then returns fewer bytes than asked, which
    // FreeType sees as a short read.
    if (count == 0 && offset > stream->size) return 1;
    // The result has two meanings: an error code for a seek, a byte count for a read. A failed
    // fseek is therefore 1 in the first case and 0 in the second.
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return count == 0 ? 1 : 0;
    return count == 0 ? 0 : std::fread(buffer, 1, count, file);
}

// FreeType calls this when the face is done, and also when FT_Open_Face fails. The record came
// from new in zt_opentype_load, so delete is its counterpart.
void close_font_file(FT_Stream stream) {
    zt_compat_fclose(static_cast<FILE*>(stream->descriptor.pointer));
    delete stream;
}

// Created by the first load that gets that far and shared by all faces opened afterwards.
FT_Library g_library = nullptr;
// Set just before FT_Init_FreeType is tried, so a failed start is remembered and later loads
// answer at once.
bool g_library_tried = false;
// Handle h lives in g_fonts[h - 1], which leaves 0 free to mean "no font".
font_slot g_fonts[ZT_OPENTYPE_FONT_MAX];
// One message for the whole library. Loading, outlining and rendering empty it at the start, so a
// caller must read it before the next such call.
char g_error[ZT_OPENTYPE_ERROR_SIZE];

// The largest image a render makes, in bytes: as large as the longest text.
// Said for a pixel size above what is measured, outlined or rendered (takes the size and the limit).
constexpr const char* SIZE_TOO_BIG = "tamanho grande demais (%d, maximo %d)";
// Kept as a double because the render check multiplies width, height and 4 in floating point,
// where the product cannot overflow an int.
constexpr double RENDER_BYTES_MAX = static_cast<double>(ZT_TEXT_MAX_BYTES);
// A glyph whose coverage bitmap would be wider or taller than this is not
// drawn (its pen advance still counts).
constexpr FT_Pos GLYPH_SIDE_MAX = 8192;

// The attribute lets the compiler check each call's arguments against its format text.
void set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int full = std::vsnprintf(g_error, sizeof g_error, format, args);
    va_end(args);
    if (full > 0) {
        // vsnprintf answers the length the whole message would have had, so the length really
        // stored is capped at one byte less than the buffer, the last one holding the NUL.
        const size_t written = std::min(static_cast<size_t>(full), sizeof g_error - 1);
        // The two lengths differ only when the message was cut, and a cut by bytes can fall inside
        // a multi-byte character, as paths and accented messages contain them.
        zt_utf8_mend_cut(g_error, written, static_cast<size_t>(full));
    }
}

// The face of a valid handle, else NULL.
FT_Face face_of(int handle) {
    // Handle 0, the answer of a failed load, is refused here, so blocks can pass it on without a
    // test of their own.
    if (handle < 1 || handle > ZT_OPENTYPE_FONT_MAX) return nullptr;
    const font_slot& slot = g_fonts[handle - 1];
    return slot.used ? slot.face : nullptr;
}

// Sets the face's pixel size; false when FreeType refuses it (a bitmap font
// without a strike of that size).
bool set_size(FT_Face face, int pixel_size) {
    // A width of 0 tells FreeType to use the height for both. The size belongs to the face and
    // stays until the next call, so each function that measures or draws sets it first.
    return FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) == 0;
}

// FreeType gives these distances in 64ths of a pixel: 640 is 10.0 pixels and 96 is 1.5.
double pixels(FT_Pos value) { return static_cast<double>(value) / 64.0; }

// ---------------------------------------------------------------------------
// 2. Outline building
// ---------------------------------------------------------------------------

struct outline_builder {
    // An array of contours, each an array of [x, y] points. The builder holds the reference until
    // zt_opentype_outline returns or releases it.
    zt_json_node* result = nullptr;
    zt_json_node* contour = nullptr;  // borrowed: the last contour of result
    // The end of the previous segment, in FreeType's own units and direction. The curve callbacks
    // receive only control and end points, so their start comes from here.
    FT_Vector last = {0, 0};
    // Tells a failure to build the JSON from an error of FreeType itself, which
    // zt_opentype_outline reports with different words.
    bool failed = false;
};

// Appends the point to the current contour; false (and the builder marked
// failed) when it cannot.
bool add_point(outline_builder* b, double x, double y) {
    // A segment that arrives before any move_to has no contour to go into.
    if (b->contour == nullptr) {
        b->failed = true;
        return false;
    }
    zt_json_node* point = zt_json_new_array();
    zt_json_node* nx = zt_json_new_number(x / 64.0);
    // FreeType's y grows upwards and the result's grows downwards, hence the sign. The point (128,
    // 320) becomes [2, -5].
    zt_json_node* ny = zt_json_new_number(-y / 64.0);
    // The chain stops at the first failure. The three releases after it run in either case,
    // because they drop this function's own references and the arrays keep theirs.
    const bool ok = point != nullptr && nx != nullptr && ny != nullptr && zt_json_array_append(point, nx) &&
                    zt_json_array_append(point, ny) && zt_json_array_append(b->contour, point);
    zt_json_release(nx);
    zt_json_release(ny);
    zt_json_release(point);
    if (!ok) b->failed = true;
    return ok;
}

// Starts a new contour with its first point. Later segments go to this contour until FreeType
// calls move_to again for the next one.
int move_to(const FT_Vector* to, void* user) {
    auto* b = static_cast<outline_builder*>(user);
    zt_json_node* contour = zt_json_new_array();
    const bool ok = contour != nullptr && zt_json_array_append(b->result, contour);
    zt_json_release(contour);
    if (!ok) {
        b->failed = true;
        // A non-zero answer makes FT_Outline_Decompose stop and return that value as its status.
        return 1;
    }
    b->contour = contour;  // the result holds it
    b->last = *to;
    return add_point(b, static_cast<double>(to->x), static_cast<double>(to->y)) ? 0 : 1;
}

// Only the end point is added, since the start is already the contour's last point.
int line_to(const FT_Vector* to, void* user) {
    auto* b = static_cast<outline_builder*>(user);
    if (!add_point(b, static_cast<double>(to->x), static_cast<double>(to->y))) return 1;
    b->last = *to;
    return 0;
}

// Flattens a quadratic curve into ten points, using the weights u², 2ut and t². With x values 0,
// 64 and 128, t = 0.5 gives 0 + 32 + 32 = 64, which add_point stores as 1 pixel.
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* b = static_cast<outline_builder*>(user);
    const double x0 = static_cast<double>(b->last.x), y0 = static_cast<double>(b->last.y);
    const double x1 = static_cast<double>(control->x), y1 = static_cast<double>(control->y);
    const double x2 = static_cast<double>(to->x), y2 = static_cast<double>(to->y);
    // Starts at 1 because t = 0 is the point already in the contour; i = 10 gives t = 1, the end
    // point itself.
    for (int i = 1; i <= 10; i++) {
        const double t = i / 10.0, u = 1.0 - t;
        if (!add_point(b, u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2)) return 1;
    }
    // Without this the next curve would start from an old point.
    b->last = *to;
    return 0;
}

// Flattens a cubic curve into twelve points in the same way as conic_to, with two control points.
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* b = static_cast<outline_builder*>(user);
    const double x0 = static_cast<double>(b->last.x), y0 = static_cast<double>(b->last.y);
    const double x1 = static_cast<double>(c1->x), y1 = static_cast<double>(c1->y);
    const double x2 = static_cast<double>(c2->x), y2 = static_cast<double>(c2->y);
    const double x3 = static_cast<double>(to->x), y3 = static_cast<double>(to->y);
    for (int i = 1; i <= 12; i++) {
        const double t = i / 12.0, u = 1.0 - t;
        // The four weights add up to 1. At i = 6 they are 1/8, 3/8, 3/8 and 1/8, so x values 0, 0,
        // 64 and 64 give 32, half a pixel.
        const double a = u * u * u, bb = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        if (!add_point(b, a * x0 + bb * x1 + c * x2 + d * x3, a * y0 + bb * y1 + c * y2 + d * y3)) return 1;
    }
    b->last = *to;
    return 0;
}

// ---------------------------------------------------------------------------
// 3. Rendering
// ---------------------------------------------------------------------------

// The coverage (0..255) of bitmap pixel (row, column), whatever the bitmap's
// pixel mode; rows are found through the pitch in either direction.
unsigned coverage(const FT_Bitmap& bitmap, unsigned row, unsigned column) {
    const size_t stride = static_cast<size_t>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
    const size_t line = bitmap.pitch < 0 ? bitmap.rows - 1 - row : row;
    const unsigned char* bytes = bitmap.buffer + line * stride;
    switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_GRAY:
            // 256 levels already span 0..255. Fewer than 2 levels cannot be scaled, as the
            // division below would have a divisor of 0 or less.
            if (bitmap.num_grays == 256 || bitmap.num_grays < 2) return bytes[column];
            // Stretches a smaller range to 0..255: with 5 levels, the value 2 becomes 2 * 255 / 4
            // = 127.
            return bytes[column] * 255u / static_cast<unsigned>(bitmap.num_grays - 1);
        // Eight pixels to a byte, the leftmost in the highest bit. Column 10 is in byte 1, shifted
        // right by 5.
        case FT_PIXEL_MODE_MONO: return (bytes[column >> 3] >> (7 - (column & 7)) & 1u) != 0 ? 255u : 0u;
        // Only the alpha byte of a colour glyph is used, so it is drawn as a silhouette in the
        // requested colour.
        case FT_PIXEL_MODE_BGRA: return bytes[column * 4 + 3];
        // Zero coverage makes copy_glyph skip the pixel, so a bitmap in another mode leaves the
        // image untouched.
        default: return 0;
    }
}

// Copies the rendered glyph's coverage into the image at column x0, row y0 in
// the colour; pixels outside the image are skipped.
void copy_glyph(zt_image* image, const FT_Bitmap& bitmap, int64_t x0, int64_t y0, int r, int g, int b) {
    // A glyph with nothing to show, such as a space, can come without a buffer.
    if (bitmap.buffer == nullptr) return;
    const int64_t width = zt_image_width(image), height = zt_image_height(image);
    unsigned char* out = zt_image_pixels(image);
    // Only the rows and columns that land inside the image.
    const int64_t i0 = std::max<int64_t>(0, -y0), i1 = std::min<int64_t>(bitmap.rows, height - y0);
    // With x0 = -3, a bitmap 10 wide and an image 5 wide, j runs from 3 to 7 and lands on columns
    // 0 to 4. When nothing overlaps, the end is not above the start and the loop does not run.
    const int64_t j0 = std::max<int64_t>(0, -x0), j1 = std::min<int64_t>(bitmap.width, width - x0);
    for (int64_t i = i0; i < i1; i++) {
        const int64_t y = y0 + i;
        for (int64_t j = j0; j < j1; j++) {
            const int64_t x = x0 + j;
            const unsigned c = coverage(bitmap, static_cast<unsigned>(i), static_cast<unsigned>(j));
            // Neighbouring glyph boxes can overlap; skipping empty pixels keeps what an earlier
            // glyph drew there.
            if (c == 0) continue;
            // Four bytes per pixel, row after row: in an image 100 wide, x = 5 and y = 2 start at
            // byte 205 * 4 = 820.
            unsigned char* p = out + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            // Only the low eight bits of each colour input count, so 256 becomes 0 and 300 becomes
            // 44.
            p[0] = static_cast<unsigned char>(r & 0xFF);
            p[1] = static_cast<unsigned char>(g & 0xFF);
            p[2] = static_cast<unsigned char>(b & 0xFF);
            // Coverage goes into alpha and the colour is stored at full strength. Nothing is
            // blended: where two glyphs both cover a pixel, the later one replaces it.
            p[3] = static_cast<unsigned char>(c);
        }
    }
}

// Loads and renders the glyph of the code point into the face's slot. False
// when it does not load or render; *drawable is false for a glyph too large
// to draw (its advance is still valid).
bool render_glyph(FT_Face face, uint32_t code_point, bool* drawable) {
    *drawable = false;
    // The face has a single glyph slot, which the next load overwrites, so the caller has to copy
    // the bitmap and read the advance before loading another glyph.
    if (FT_Load_Char(face, code_point, FT_LOAD_DEFAULT) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    // Only an outline has a box to measure before rendering; an embedded bitmap is already in its
    // final size.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        // The box is in 64ths of a pixel and is checked before FreeType allocates a bitmap for it.
        // Answering true with *drawable still false lets the pen move on.
        if ((box.xMax - box.xMin) / 64 > GLYPH_SIDE_MAX || (box.yMax - box.yMin) / 64 > GLYPH_SIDE_MAX) return true;
    }
    // A glyph loaded as a bitmap has its pixels already and needs no rendering.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    *drawable = true;
    return true;
}

// ---------------------------------------------------------------------------
// 4. Blocks
// ---------------------------------------------------------------------------

constexpr const char* SOURCE_PATH = "libraries/zentro-opentype/src/zt_opentype.cpp";

// Refers to zt_opentype_init ahead of its definition, which stands at the end because it uses the
// tables below.
const zt_library_descriptor DESCRIPTOR = {"zentro-opentype", "1.0.0", zt_opentype_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("OpenType", {63, 81, 181, 255}, {40, 53, 147, 255});

// A number input truncated to an int. Outside the 32-bit range the value is
// invalid: `fallback` for handles and colours; a size keeps its sign as the
// extreme int, so a huge size is refused as too large and not taken as 0.
int int_input(zt_block* block, zt_runtime_context* context, int input, bool is_size) {
    // Handles, sizes and colours all arrive as real numbers and pass through here before the
    // exported functions see them.
    const double v = zt_block_input_number(block, context, input, 0.0);
    // The limits lie one beyond the int range because the cast drops the fraction: 2147483647.5
    // still fits as 2147483647. A cast from outside them would be undefined behaviour.
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int>(v);
    // NaN fails both comparisons above and ends here as 0, for sizes as well.
    if (!is_size || std::isnan(v)) return 0;
    // A size of 1e10 becomes INT_MAX. One of -1e10 becomes INT_MIN, which is handled like every
    // size below 1.
    return v > 0 ? INT_MAX : INT_MIN;
}

// The output is set on failure too, to handle 0, so blocks connected to it receive an invalid font
// and not an older handle.
void eval_load(zt_block* block, zt_runtime_context* context) {
    // Cleared before the work, so a path that ends in an error leaves the block clean as well.
    block->dirty = 0;
    const char* path = zt_block_input_text(block, context, 0);
    const int handle = zt_opentype_load(path);
    zt_block_set_output(block, 0, zt_value_int(handle));
    if (handle == 0) zt_runtime_set_error(context, "%s", g_error);
}

// A bad handle gives 0 at the output and raises no runtime error; the block evaluators for glyph
// count and advance do the same.
void eval_upem(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_block_set_output(block, 0, zt_value_int(zt_opentype_units_per_em(int_input(block, context, 0, false))));
}

void eval_glyphs(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_block_set_output(block, 0, zt_value_int(zt_opentype_glyph_count(int_input(block, context, 0, false))));
}

void eval_advance(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const int handle = int_input(block, context, 0, false);
    const char* text = zt_block_input_text(block, context, 1);
    const int size = int_input(block, context, 2, true);
    zt_block_set_output(block, 0, zt_value_real(zt_opentype_advance(handle, text, size)));
}

// On failure the error is raised and the output is not set by this call. An empty text or a size
// below 1 is no failure: the output is then an empty array.
void eval_outline(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const int handle = int_input(block, context, 0, false);
    const char* text = zt_block_input_text(block, context, 1);
    const int size = int_input(block, context, 2, true);
    zt_json_node* outline = zt_opentype_outline(handle, text, size);
    if (outline == nullptr) {
        zt_runtime_set_error(context, "%s", g_error);
        return;
    }
    zt_block_set_output(block, 0, zt_value_from_json(outline));
    // Drops the reference that zt_opentype_outline handed over, once the output value has been
    // made from it.
    zt_json_release(outline);
}

// As in eval_outline, failure raises the error without setting the output, and the image reference
// is dropped after the value is made.
void eval_render(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const int handle = int_input(block, context, 0, false);
    const char* text = zt_block_input_text(block, context, 1);
    const int size = int_input(block, context, 2, true);
    const int r = int_input(block, context, 3, false);
    const int g = int_input(block, context, 4, false);
    const int b = int_input(block, context, 5, false);
    zt_image* image = zt_opentype_render(handle, text, size, r, g, b);
    if (image == nullptr) {
        zt_runtime_set_error(context, "%s", g_error);
        return;
    }
    zt_block_set_output(block, 0, zt_value_from_image(image));
    zt_image_release(image);
}

// The position of a port in these tables is the index its evaluator reads, so the order here and
// the numbers in the eval functions must change together.
const zt_port_spec PATH_INPUT[] = {{"caminho", ZT_TAG_TEXT}};
const zt_port_spec FONT_INPUT[] = {{"fonte", ZT_TAG_REAL}};
const zt_port_spec ADVANCE_INPUTS[] = {{"fonte", ZT_TAG_REAL}, {"texto", ZT_TAG_TEXT}, {"tamanho", ZT_TAG_REAL}};
const zt_port_spec OUTLINE_INPUTS[] = {{"fonte", ZT_TAG_REAL}, {"caractere", ZT_TAG_TEXT}, {"tamanho", ZT_TAG_REAL}};
// Inputs 3 to 5 are the colour, read by eval_render as r, g and b.
const zt_port_spec RENDER_INPUTS[] = {{"fonte", ZT_TAG_REAL}, {"texto", ZT_TAG_TEXT}, {"tamanho", ZT_TAG_REAL},
                                      {"r", ZT_TAG_REAL},     {"g", ZT_TAG_REAL},     {"b", ZT_TAG_REAL}};
const zt_port_spec NUMBER_INT_OUTPUT[] = {{"numero", ZT_TAG_INT}};
const zt_port_spec NUMBER_REAL_OUTPUT[] = {{"numero", ZT_TAG_REAL}};
const zt_port_spec OUTLINE_OUTPUT[] = {{"contornos", ZT_TAG_JSON}};
const zt_port_spec IMAGE_OUTPUT[] = {{"imagem", ZT_TAG_IMAGE}};

// Each count must agree with the length of the port table beside it, since the pointer alone
// carries no length.
const zt_builtin_type TYPES[] = {
    {.name = "OpenType.Load", .inputs = PATH_INPUT, .input_count = 1, .outputs = NUMBER_INT_OUTPUT,
     .output_count = 1, .evaluate = eval_load, .documented_name = "eval_load",
     .description = "Carrega uma fonte OpenType/TrueType"},
    {.name = "OpenType.UnitsPerEm", .inputs = FONT_INPUT, .input_count = 1, .outputs = NUMBER_INT_OUTPUT,
     .output_count = 1, .evaluate = eval_upem, .documented_name = "eval_upem",
     .description = "Unidades por em da fonte"},
    {.name = "OpenType.GlyphCount", .inputs = FONT_INPUT, .input_count = 1, .outputs = NUMBER_INT_OUTPUT,
     .output_count = 1, .evaluate = eval_glyphs, .documented_name = "eval_glyphs",
     .description = "Numero de glifos da fonte"},
    {.name = "OpenType.Advance", .inputs = ADVANCE_INPUTS, .input_count = 3, .outputs = NUMBER_REAL_OUTPUT,
     .output_count = 1, .evaluate = eval_advance, .documented_name = "eval_advance",
     .description = "Largura em pixels de um texto"},
    {.name = "OpenType.Outline", .inputs = OUTLINE_INPUTS, .input_count = 3, .outputs = OUTLINE_OUTPUT,
     .output_count = 1, .evaluate = eval_outline, .documented_name = "eval_outline",
     .description = "Contornos de um caractere (pontos JSON)"},
    {.name = "OpenType.Render", .inputs = RENDER_INPUTS, .input_count = 6, .outputs = IMAGE_OUTPUT,
     .output_count = 1, .evaluate = eval_render, .documented_name = "eval_render",
     .description = "Rasteriza um texto numa imagem"},
};

// Holds the path that zt_opentype_default_font_path may return; the next call to that function can
// overwrite it.
char g_path_buffer[1024];

// Formats folder + "/fonts/DejaVuSans.ttf" into g_path_buffer; true when it
// fits and the file is readable.
bool font_in(const char* folder) {
    const int n = std::snprintf(g_path_buffer, sizeof g_path_buffer, "%s/fonts/DejaVuSans.ttf", folder);
    // A length of 1024 or more means the path was cut, and a cut path could name another file, so
    // it is refused before access looks at it.
    return n > 0 && static_cast<size_t>(n) < sizeof g_path_buffer && access(g_path_buffer, R_OK) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// 5. Exported functions
// ---------------------------------------------------------------------------

extern "C" {

// Points at the shared buffer, which the next message overwrites; the text is empty when no error
// has been stored.
const char* zt_opentype_last_error(void) { return g_error; }

// Finds a free slot, opens the file, wraps it in a FreeType stream and opens the first face.
// Returns the slot number plus 1, or 0 with the reason in g_error. Loading the same path twice
// gives two separate handles.
int zt_opentype_load(const char* path) {
    g_error[0] = '\0';
    if (path == nullptr) {
        set_error("caminho nulo");
        return 0;
    }
    if (g_library == nullptr) {
        if (g_library_tried) {
            // The attempt is not repeated, but the reason stays visible.
            set_error("falha ao inicializar a FreeType");
            return 0;
        }
        g_library_tried = true;
        if (FT_Init_FreeType(&g_library) != 0) {
            // Keeps the pointer null, so the next load comes back to the g_library_tried branch.
            g_library = nullptr;
            set_error("falha ao inicializar a FreeType");
            return 0;
        }
    }
    // A free slot first, so a face is never opened only to be leaked.
    int index = 0;
    while (index < ZT_OPENTYPE_FONT_MAX && g_fonts[index].used) index++;
    // The search ran off the end, so every slot is in use.
    if (index == ZT_OPENTYPE_FONT_MAX) {
        set_error("limite de fontes abertas (%d)", ZT_OPENTYPE_FONT_MAX);
        return 0;
    }
    // Opened only as a regular file: a pipe or a device would hold the script.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    FILE* file = zt_compat_open_regular(path, reason, sizeof reason);
    // A refused size joins the open failure: the file is closed and set to null, and the branch
    // below reports the reason.
    if (file != nullptr && zt_compat_check_size(file, ZT_OPENTYPE_FILE_MAX, reason, sizeof reason) != 0) {
        zt_compat_fclose(file);
        file = nullptr;
    }
    struct stat info {};
    // The record starts zeroed, as FreeType expects of the fields not filled in below. The nothrow
    // form gives null on lack of memory, which the next test catches together with a failed fstat.
    auto* stream = file != nullptr && fstat(fileno(file), &info) == 0 ? new (std::nothrow) FT_StreamRec{} : nullptr;
    if (stream == nullptr) {
        // No stream owns the file yet, so it has to be closed directly here.
        if (file != nullptr) zt_compat_fclose(file);
        if (reason[0] != '\0') {
            // The reason stays whole; a long path gives way.
            char after[ZT_COMPAT_REASON_SIZE + 4];
            std::snprintf(after, sizeof after, "': %s", reason);
            zt_compat_file_message(g_error, sizeof g_error, "nao abriu '", path, after);
        } else {
            set_error("nao abriu '%s' (FreeType erro %d): %s", path, FT_Err_Cannot_Open_Resource,
                      zt_compat_read_errno_text(errno));
        }
        return 0;
    }
    // read_font_file compares seeks with this size.
    stream->size = static_cast<unsigned long>(info.st_size);
    stream->descriptor.pointer = file;
    // With a read function set, FreeType fetches the data through it and does not expect the font
    // in memory.
    stream->read = read_font_file;
    stream->close = close_font_file;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    FT_Face face = nullptr;
    // The stream is closed by FreeType from here on, on failure too.
    FT_Error status = FT_Open_Face(g_library, &args, 0, &face);
    // A file too short for any format ends in a read past its end: like a
    // file opened by name, it is a file of no known format.
    if (status == FT_Err_Invalid_Stream_Operation) status = FT_Err_Unknown_File_Format;
    // Neither the file nor the stream is released in this branch: FreeType has already called
    // close_font_file, and a second release would free them twice.
    if (status != 0 || face == nullptr) {
        if (status == FT_Err_Unknown_File_Format) {
            set_error("nao abriu '%s' (FreeType erro %d): não é uma fonte que o programa lê", path, status);
        } else {
            set_error("nao abriu '%s' (FreeType erro %d)", path, status);
        }
        return 0;
    }
    g_fonts[index].face = face;
    g_fonts[index].used = true;
    // The first slot, index 0, gives handle 1.
    return index + 1;
}

// An unknown or already closed handle is ignored.
void zt_opentype_close(int handle) {
    FT_Face face = face_of(handle);
    if (face == nullptr) return;
    // This also closes the font file through close_font_file. The file stays open until then,
    // because FreeType reads glyphs from it when they are loaded.
    FT_Done_Face(face);
    // Frees the number for reuse: the next load may return the same handle for another font, so a
    // handle kept after closing can come to mean that font.
    g_fonts[handle - 1] = font_slot{};
}

// Unlike the glyph and face counts, a bad handle also leaves a message. An earlier message is not
// cleared on success.
int zt_opentype_units_per_em(int handle) {
    FT_Face face = face_of(handle);
    if (face == nullptr) {
        set_error("fonte invalida");
        return 0;
    }
    return face->units_per_EM;
}

int zt_opentype_glyph_count(int handle) {
    FT_Face face = face_of(handle);
    return face != nullptr ? static_cast<int>(face->num_glyphs) : 0;
}

// Counts the faces inside the file. A collection can have several, while zt_opentype_load opens
// only face 0.
int zt_opentype_face_count(int handle) {
    FT_Face face = face_of(handle);
    return face != nullptr ? static_cast<int>(face->num_faces) : 0;
}

// FreeType answers glyph index 0 for a character the font does not map.
bool zt_opentype_has_char(int handle, uint32_t code_point) {
    FT_Face face = face_of(handle);
    return face != nullptr && FT_Get_Char_Index(face, code_point) != 0;
}

// Values are in pixels, the descender normally negative as it lies below the baseline. A bad
// handle, a size out of range or a refused size gives three zeros, and any of the pointers may be
// null.
void zt_opentype_metrics(int handle, int pixel_size, double* ascender, double* descender, double* line_height) {
    double a = 0, d = 0, h = 0;
    FT_Face face = face_of(handle);
    // The range is tested before set_size, which converts the number to unsigned.
    if (face != nullptr && pixel_size >= 1 && pixel_size <= ZT_OPENTYPE_SIZE_MAX && set_size(face, pixel_size)) {
        a = pixels(face->size->metrics.ascender);
        d = pixels(face->size->metrics.descender);
        h = pixels(face->size->metrics.height);
    }
    if (ascender != nullptr) *ascender = a;
    if (descender != nullptr) *descender = d;
    if (line_height != nullptr) *line_height = h;
}

// Adds up the pen advances of all code points. It leaves the face at pixel_size and its slot
// holding the last glyph loaded, so a glyph loaded earlier has to be used before this call.
double zt_opentype_advance(int handle, const char* text, int pixel_size) {
    FT_Face face = face_of(handle);
    if (face == nullptr || text == nullptr || text[0] == '\0' || pixel_size < 1 || pixel_size > ZT_OPENTYPE_SIZE_MAX ||
        !set_size(face, pixel_size)) {
        return 0.0;
    }
    double width = 0.0;
    for (const char* p = text; *p != '\0';) {
        uint32_t code_point = 0;
        // The decoder consumes at least one byte and does not step over the NUL, so the loop ends
        // exactly at the end of the text.
        p += zt_opentype_decode_utf8(p, &code_point);
        // A code point that fails to load adds nothing. One the font does not map loads glyph 0
        // and adds that glyph's width.
        if (FT_Load_Char(face, code_point, FT_LOAD_DEFAULT) == 0) width += pixels(face->glyph->advance.x);
    }
    return width;
}

// Outlines only the first code point of the text. The caller owns the returned array and must
// release it; null means failure, with the reason in g_error.
zt_json_node* zt_opentype_outline(int handle, const char* text, int pixel_size) {
    g_error[0] = '\0';
    FT_Face face = face_of(handle);
    if (face == nullptr) {
        set_error("fonte invalida");
        return nullptr;
    }
    // Nothing to outline is an empty array, which sets it apart from the null of a failure.
    if (text == nullptr || text[0] == '\0' || pixel_size < 1) {
        zt_json_node* empty = zt_json_new_array();
        if (empty == nullptr) set_error("sem memoria");
        return empty;
    }
    if (pixel_size > ZT_OPENTYPE_SIZE_MAX) {
        set_error(SIZE_TOO_BIG, pixel_size, ZT_OPENTYPE_SIZE_MAX);
        return nullptr;
    }
    if (!set_size(face, pixel_size)) {
        set_error("tamanho %d indisponivel na fonte", pixel_size);
        return nullptr;
    }
    uint32_t code_point = 0;
    zt_opentype_decode_utf8(text, &code_point);
    // Without this flag a font with embedded bitmaps could deliver one in place of the outline.
    if (FT_Load_Char(face, code_point, FT_LOAD_NO_BITMAP) != 0) {
        set_error("nao carregou o glifo");
        return nullptr;
    }
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        set_error("glifo sem contorno (fonte bitmap?)");
        return nullptr;
    }
    outline_builder builder;
    builder.result = zt_json_new_array();
    if (builder.result == nullptr) {
        set_error("sem memoria");
        return nullptr;
    }
    // The order is that of FT_Outline_Funcs. The two zeros are shift and delta, so the callbacks
    // get the coordinates unchanged and add_point does the division by 64.
    const FT_Outline_Funcs funcs = {move_to, line_to, conic_to, cubic_to, 0, 0};
    const FT_Error status = FT_Outline_Decompose(&face->glyph->outline, &funcs, &builder);
    // A callback that fails also makes status non-zero, so the choice of message looks at
    // builder.failed first.
    if (builder.failed || status != 0) {
        zt_json_release(builder.result);
        if (builder.failed) set_error("sem memoria");
        else set_error("nao carregou o glifo");
        return nullptr;
    }
    return builder.result;
}

// Measures the text, makes an image of that size and draws the glyphs along one baseline. The
// caller owns the returned image; null means failure, with the reason in g_error.
zt_image* zt_opentype_render(int handle, const char* text, int pixel_size, int r, int g, int b) {
    g_error[0] = '\0';
    FT_Face face = face_of(handle);
    if (face == nullptr) {
        set_error("fonte invalida");
        return nullptr;
    }
    // Null and empty text are no error: the width is then 0 + 2 pixels and the height that of a
    // normal line.
    if (text == nullptr) text = "";
    // Missing, zero and negative sizes become 16, whereas advance and outline treat them as
    // nothing to measure.
    if (pixel_size < 1) pixel_size = 16;
    if (pixel_size > ZT_OPENTYPE_RENDER_SIZE_MAX) {
        set_error(SIZE_TOO_BIG, pixel_size, ZT_OPENTYPE_RENDER_SIZE_MAX);
        return nullptr;
    }
    if (!set_size(face, pixel_size)) {
        set_error("tamanho %d indisponivel na fonte", pixel_size);
        return nullptr;
    }
    const double ascender = pixels(face->size->metrics.ascender);
    const double descender = pixels(face->size->metrics.descender);
    // Rounds up and adds a pixel at each side: an advance of 37.25 gives 38 + 2 = 40.
    const double width = std::fmax(1.0, std::ceil(zt_opentype_advance(handle, text, pixel_size)) + 2.0);
    // The descender is negative, so subtracting it adds the part below the baseline: 15 and -4
    // give 19 + 2 = 21.
    const double height = std::fmax(1.0, std::ceil(ascender - descender) + 2.0);
    // Checked while the values are still doubles, before the casts to int below. Being the
    // negation of "fits", the test also refuses a NaN.
    if (!(width <= ZT_OPENTYPE_RENDER_WIDTH_MAX && height <= ZT_OPENTYPE_RENDER_WIDTH_MAX &&
          width * height * 4.0 <= RENDER_BYTES_MAX)) {
        set_error("imagem grande demais (%.0f x %.0f)", width, height);
        return nullptr;
    }
    zt_image* image = zt_image_new(static_cast<int>(width), static_cast<int>(height), 4);
    if (image == nullptr) {
        set_error("sem memoria");
        return nullptr;
    }
    // zt_opentype_advance set the size again; the pen walks the same glyphs.
    double pen = 1.0;
    // Counted from the top of the image, with the margin pixel added: an ascender of 15 puts the
    // baseline at 16.
    const double baseline = ascender + 1.0;
    for (const char* p = text; *p != '\0';) {
        uint32_t code_point = 0;
        p += zt_opentype_decode_utf8(p, &code_point);
        bool drawable = false;
        if (!render_glyph(face, code_point, &drawable)) continue;
        const FT_GlyphSlot slot = face->glyph;
        if (drawable) {
            // The offset from the pen to the bitmap's left edge can be negative, so a glyph may
            // start left of its pen position.
            const double x = std::trunc(pen + slot->bitmap_left);
            // bitmap_top counts upwards from the baseline to the first row: with the baseline at
            // 16 and a top of 12, drawing starts at row 4.
            const double y = std::trunc(baseline - slot->bitmap_top);
            // Leaves out glyphs that start beyond the right or bottom edge or extremely far to the
            // left or above, which also keeps the casts in range. Partly visible ones are clipped
            // by copy_glyph.
            if (x > -ZT_OPENTYPE_RENDER_WIDTH_MAX * 4.0 && x < width && y > -ZT_OPENTYPE_RENDER_WIDTH_MAX * 4.0 &&
                y < height) {
                copy_glyph(image, slot->bitmap, static_cast<int64_t>(x), static_cast<int64_t>(y), r, g, b);
            }
        }
        // The pen keeps its fraction and only the drawing position is truncated, so rounding does
        // not build up along the text.
        pen += pixels(slot->advance.x);
    }
    return image;
}

// Tries the ZENTRO_APPDIR folder, then the folder of the running program, then known system paths,
// and returns the first readable file or null. The text is either g_path_buffer or a constant, so
// the caller must not free it.
const char* zt_opentype_default_font_path(void) {
    const char* appdir = std::getenv("ZENTRO_APPDIR");
    if (appdir != nullptr && appdir[0] != '\0' && font_in(appdir)) return g_path_buffer;
    char exe[sizeof g_path_buffer];
    // readlink writes no NUL, so one byte is kept back for it. Where /proc does not exist the call
    // fails and the search goes on to the system fonts.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        // Cutting at the last slash leaves the folder: "/opt/app/zentro" becomes "/opt/app", and
        // font_in looks for "/opt/app/fonts/DejaVuSans.ttf".
        char* slash = std::strrchr(exe, '/');
        if (slash != nullptr) {
            *slash = '\0';
            if (font_in(exe)) return g_path_buffer;
        }
    }
    static const char* const SYSTEM_FONTS[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "C:/Windows/Fonts/arial.ttf",
    };
    // The order of the list is the order of preference.
    for (const char* path : SYSTEM_FONTS) {
        if (access(path, R_OK) == 0) return path;
    }
    return nullptr;
}

// Returns the bytes consumed, 1 to 4. A byte that starts no sequence, or whose sequence is cut
// short by the NUL, counts as one code point with its own value. At the NUL itself the answer is
// still 1, so callers test for the end first.
int zt_opentype_decode_utf8(const char* text, uint32_t* code_point) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned lead = s[0];
    // The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0 && s[1] != 0) {
        *code_point = (lead & 0x1Fu) << 6 | (s[1] & 0x3Fu);
        return 2;
    }
    // The tests run left to right, so s[2] is read only once s[1] is known not to be the NUL. The
    // bytes E2 82 AC give 0x20AC.
    if ((lead & 0xF0) == 0xE0 && s[1] != 0 && s[2] != 0) {
        *code_point = (lead & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
        return 3;
    }
    // The bytes F0 9F 98 80 give 0x1F600.
    if ((lead & 0xF8) == 0xF0 && s[1] != 0 && s[2] != 0 && s[3] != 0) {
        *code_point = (lead & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
        return 4;
    }
    *code_point = lead;
    return 1;
}

const zt_library_descriptor* zt_opentype_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

// The documentation and the block types are both made from TYPES, so a new row reaches both. The
// result is that of adding the types.
bool zt_opentype_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE_PATH);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
