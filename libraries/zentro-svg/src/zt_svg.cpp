// The "zentro-svg" block library: the renderer that fits a document into an
// image, the "svg" codec's loader, the blocks and the library's error text.
// The parser lives in zt_svg_parse.cpp.
//
//   1. Error text and file reading
//   2. Renderer
//   3. Codec loader
//   4. Blocks
#include "zt_svg.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_compat.h"
#include "zt_image.h"
#include "zt_image_file.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"
#include "zt_vector_drawing.h"
#include "zt_vg.h"

namespace {

// Defined below.
bool zt_svg_init(zt_runtime_context* runtime, zt_library* library);

constexpr size_t PATH_SIZE = 1100;
// Placements are clamped to this many pixels before they become integers; the
// paste itself only visits the pixels inside the image.
constexpr double PASTE_LIMIT = 1099511627776.0;  // 2^40

static_assert(ZT_SVG_ERROR_SIZE == ZT_CODEC_ERROR_SIZE, "the error text is a codec error text");
// The calling thread's own: a load may run on a worker.
thread_local char g_error[ZT_SVG_ERROR_SIZE];

// ---------------------------------------------------------------------------
// 1. Error text and file reading
// ---------------------------------------------------------------------------

enum class read_status { ok, not_opened, bad_size, no_memory };

// Reads the whole regular file into a new NUL-ended buffer (*text, freed by
// the caller) when its size is within min_size..ZT_SVG_FILE_MAX; *size gets
// the size found; the reason a path is not a regular file goes to `reason`.
read_status read_text_file(const char* path, long min_size, char** text, long* size, char* reason,
                           size_t reason_size) {
    *size = 0;
    size_t length = 0;
    errno = 0;
    *text = zt_compat_read_regular(path, static_cast<size_t>(ZT_SVG_FILE_MAX), &length, reason, reason_size);
    if (*text != nullptr) {
        *size = static_cast<long>(length);
        if (*size >= min_size) return read_status::ok;
        std::free(*text);
        *text = nullptr;
        return read_status::bad_size;
    }
    if (zt_compat_is_too_big(reason)) {
        struct stat info {};
        *size = ::stat(path, &info) == 0 ? static_cast<long>(info.st_size) : ZT_SVG_FILE_MAX + 1;
        reason[0] = '\0';
        return read_status::bad_size;
    }
    if (errno == ENOMEM) return read_status::no_memory;
    if (reason[0] == '\0' && reason_size > 0) {
        zt_utf8_format(reason, reason_size, "%s", zt_compat_read_errno_text(errno));
    }
    return read_status::not_opened;
}

// ---------------------------------------------------------------------------
// 2. Renderer
// ---------------------------------------------------------------------------

int64_t clamp_pixels(double v) {
    if (!(v > -PASTE_LIMIT)) return static_cast<int64_t>(-PASTE_LIMIT);  // also NaN
    if (v > PASTE_LIMIT) return static_cast<int64_t>(PASTE_LIMIT);
    return static_cast<int64_t>(v);
}

// Pastes the placed image over the target at the scale, nearest neighbour,
// without blending; source pixels of alpha 0 are left out.
void paste(zt_image* target, const zt_svg_placed_image& placed, float scale) {
    const int64_t dw = clamp_pixels(scale * placed.width);
    const int64_t dh = clamp_pixels(scale * placed.height);
    if (dw < 1 || dh < 1 || placed.image == nullptr) return;
    const int64_t ox = clamp_pixels(scale * placed.x);
    const int64_t oy = clamp_pixels(scale * placed.y);
    const int64_t sw = zt_image_width(placed.image);
    const int64_t sh = zt_image_height(placed.image);
    const int64_t tw = zt_image_width(target);
    const int64_t th = zt_image_height(target);
    // Only the rows and columns that land inside the target.
    const int64_t j0 = std::max<int64_t>(0, -oy), j1 = std::min<int64_t>(dh, th - oy);
    const int64_t k0 = std::max<int64_t>(0, -ox), k1 = std::min<int64_t>(dw, tw - ox);
    for (int64_t j = j0; j < j1; j++) {
        for (int64_t k = k0; k < k1; k++) {
            int r = 0, g = 0, b = 0, a = 0;
            if (!zt_image_get_pixel(placed.image, static_cast<int>(k * sw / dw), static_cast<int>(j * sh / dh), &r, &g,
                                    &b, &a) ||
                a == 0) {
                continue;
            }
            zt_image_set_pixel(target, static_cast<int>(ox + k), static_cast<int>(oy + j), r, g, b, a);
        }
    }
}

// ---------------------------------------------------------------------------
// 3. Codec loader
// ---------------------------------------------------------------------------

// The side of the codec's image: the declared one, at most 4096; 512 when none
// of at least 1 is declared.
int codec_side(int declared) {
    if (declared < 1) return ZT_SVG_DEFAULT_SIZE;
    return declared > ZT_VG_SIZE_MAX ? ZT_VG_SIZE_MAX : declared;
}

// ---------------------------------------------------------------------------
// 4. Blocks
// ---------------------------------------------------------------------------

const zt_library_descriptor DESCRIPTOR = {"zentro-svg", "1.0.0", zt_svg_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("SVG", {255, 213, 79, 255}, {255, 160, 0, 255});

void output_drawing(zt_block* block, zt_drawing* drawing) {
    zt_block_set_output(block, 0, zt_value_from_drawing(drawing));
    zt_drawing_release(drawing);
}

void eval_parse(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    output_drawing(block, zt_svg_parse_document(zt_block_input_text(block, context, 0), nullptr, nullptr, nullptr,
                                                nullptr));
}

// A number truncated to an int; outside the 32-bit range (and NaN) the most
// negative int, which fails as a size below 1.
int size_input(zt_block* block, zt_runtime_context* context, int input) {
    return zt_vg_truncated_int(zt_block_input_number(block, context, input, 0.0));
}

void eval_render(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const char* text = zt_block_input_text(block, context, 0);
    const int width = size_input(block, context, 1);
    const int height = size_input(block, context, 2);
    zt_image* image = zt_svg_render(text, width, height);
    if (image == nullptr) {
        if (width < 1 || height < 1 || width > ZT_VG_SIZE_MAX || height > ZT_VG_SIZE_MAX) {
            // The size was refused before anything ran: say so, not what an
            // earlier operation left in the error text.
            zt_svg_set_error("tamanho invalido (%d x %d)", width, height);
        }
        zt_runtime_set_error(context, "%s", g_error);
        return;
    }
    zt_block_set_output(block, 0, zt_value_from_image(image));
    zt_image_release(image);
}

void eval_load(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    const char* path = zt_block_input_text(block, context, 0);
    char resolved[PATH_SIZE];
    zt_runtime_resolve_path(path, resolved, sizeof resolved);
    char* text = nullptr;
    long size = 0;
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    const read_status status =
        path[0] == '\0' ? read_status::not_opened : read_text_file(resolved, 0, &text, &size, reason, sizeof reason);
    switch (status) {
        case read_status::ok: break;
        case read_status::not_opened:
            if (reason[0] != '\0') {
                zt_runtime_set_error(context, "nao abriu '%s': %s", path, reason);
            } else {
                zt_runtime_set_error(context, "nao abriu '%s'", path);
            }
            return;
        case read_status::bad_size:
            zt_runtime_set_error(context, "tamanho invalido (%ld bytes) em '%s'", size, resolved);
            return;
        case read_status::no_memory: zt_runtime_set_error(context, "sem memoria"); return;
    }
    output_drawing(block, zt_svg_parse_document(text, nullptr, nullptr, nullptr, nullptr));
    std::free(text);
}

const zt_port_spec TEXT_INPUT[] = {{"svg", ZT_TAG_TEXT}};
const zt_port_spec RENDER_INPUTS[] = {{"svg", ZT_TAG_TEXT}, {"largura", ZT_TAG_INT}, {"altura", ZT_TAG_INT}};
const zt_port_spec PATH_INPUT[] = {{"caminho", ZT_TAG_TEXT}};
const zt_port_spec DRAWING_OUTPUT[] = {{"vetor", ZT_TAG_DRAWING}};
const zt_port_spec IMAGE_OUTPUT[] = {{"imagem", ZT_TAG_IMAGE}};

const zt_builtin_type TYPES[] = {
    {.name = "SVG.Parse", .inputs = TEXT_INPUT, .input_count = 1, .outputs = DRAWING_OUTPUT, .output_count = 1,
     .evaluate = eval_parse,
     .spec = "interprete o SVG %1"},
    {.name = "SVG.Render", .inputs = RENDER_INPUTS, .input_count = 3, .outputs = IMAGE_OUTPUT, .output_count = 1,
     .evaluate = eval_render,
     .spec = "desenhe o SVG %1 em %2 x %3", .defaults = "|64|64"},
    {.name = "SVG.Load", .inputs = PATH_INPUT, .input_count = 1, .outputs = DRAWING_OUTPUT, .output_count = 1,
     .evaluate = eval_load,
     .spec = "carregue o SVG %1", .defaults = "desenho.svg"},
};

}  // namespace

std::span<const zt_builtin_type> zt_svg_type_rows(void) { return TYPES; }

extern "C" {

void zt_svg_set_error(const char* format, ...) {
    char text[ZT_SVG_ERROR_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    zt_codec_error_set(g_error, "%s", text);
}

const char* zt_svg_last_error(void) { return g_error; }

zt_image* zt_svg_render(const char* text, int width, int height) {
    if (width < 1 || height < 1 || width > ZT_VG_SIZE_MAX || height > ZT_VG_SIZE_MAX) return nullptr;
    zt_svg_placed_image placed[ZT_SVG_PLACED_MAX] = {};
    int count = 0;
    int declared_w = 0;
    int declared_h = 0;
    zt_drawing* drawing = zt_svg_parse_document(text, &declared_w, &declared_h, placed, &count);
    if (drawing == nullptr) return nullptr;
    float scale = 1.0f;
    if (declared_w >= 1 && declared_h >= 1) {
        scale = std::fmin(static_cast<float>(width) / static_cast<float>(declared_w),
                          static_cast<float>(height) / static_cast<float>(declared_h));
    }
    zt_image* image = zt_vg_rasterize(drawing, width, height, scale);
    for (int k = 0; k < count; k++) {
        if (image != nullptr) paste(image, placed[k], scale);
        zt_image_release(placed[k].image);
    }
    zt_drawing_release(drawing);
    return image;
}

}  // extern "C"

namespace {

// The codec's load function: the file rendered at its declared size (each
// side at most 4096; 512 when below 1); NULL with the reason in the error text.
zt_image* zt_svg_load_image(const char* path) {
    g_error[0] = '\0';
    if (path == nullptr) {
        zt_svg_set_error("nao consegui abrir '%s'", "");
        return nullptr;
    }
    // The codec resolves relative paths like every other codec.
    char resolved[PATH_SIZE];
    zt_runtime_resolve_path(path, resolved, sizeof resolved);
    char* text = nullptr;
    long size = 0;
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    switch (read_text_file(resolved, 1, &text, &size, reason, sizeof reason)) {
        case read_status::ok: break;
        case read_status::not_opened:
            if (reason[0] != '\0') {
                zt_svg_set_error("nao consegui abrir '%s': %s", path, reason);
            } else {
                zt_svg_set_error("nao consegui abrir '%s'", path);
            }
            return nullptr;
        case read_status::bad_size: zt_svg_set_error("tamanho invalido (%ld bytes) em '%s'", size, resolved); return nullptr;
        case read_status::no_memory: zt_svg_set_error("sem memoria"); return nullptr;
    }
    int declared_w = 0;
    int declared_h = 0;
    zt_drawing* first = zt_svg_parse_document(text, &declared_w, &declared_h, nullptr, nullptr);
    zt_drawing_release(first);
    zt_image* image = zt_svg_render(text, codec_side(declared_w), codec_side(declared_h));
    if (image == nullptr) zt_svg_set_error("nao consegui rasterizar '%s'", path);
    std::free(text);
    return image;
}

}  // namespace

extern "C" {

const zt_library_descriptor* zt_svg_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_svg_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_codec_register("svg", zt_svg_load_image, nullptr, zt_svg_last_error);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
