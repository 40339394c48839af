// The "zentro-png" block library and the PNG codec. Files go through libpng's
// simplified interface as 8-bit RGBA both ways: palette, grey and 16-bit files
// load converted.
#include "zt_png.h"

#include <png.h>
#include <span>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_image.h"
#include "zt_image_file.h"
#include "zt_image_input.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_work_job.h"

namespace {

// Defined below.
bool zt_png_init(zt_runtime_context* runtime, zt_library* library);

constexpr int CHANNELS = 4;
// A first guess of the encoded size: half the raw pixels and room for the chunks.
constexpr size_t ENCODED_GUESS_EXTRA = 1024;

// The last failure's message; emptied at the start of each load and save.
// The calling thread's own: a load may run on a worker.
thread_local char g_error[ZT_CODEC_ERROR_SIZE];

// A zeroed libpng image record for 8-bit RGBA, freed when it goes out of scope.
struct png_record {
    png_image image;
    png_record() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~png_record() { png_image_free(&image); }
    png_record(const png_record&) = delete;
    png_record& operator=(const png_record&) = delete;
};

zt_image* decode(const unsigned char* data, size_t size) {
    png_record record;
    if (!png_image_begin_read_from_memory(&record.image, data, size)) {
        zt_codec_error_set(g_error, "libpng: %s", record.image.message);
        return nullptr;
    }
    record.image.format = PNG_FORMAT_RGBA;
    // 16-bit samples without gamma information are sRGB like 8-bit ones, not
    // linear light (which would turn a mid grey of 128 into 186).
    record.image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const auto width = static_cast<int64_t>(record.image.width);
    const auto height = static_cast<int64_t>(record.image.height);
    if (!zt_image_size_allowed(width, height)) {
        zt_codec_error_set(g_error, ZT_IMAGE_TOO_LARGE, static_cast<int>(width), static_cast<int>(height));
        return nullptr;
    }
    zt_image* image = zt_image_new(static_cast<int>(width), static_cast<int>(height), CHANNELS);
    if (image == nullptr) {
        zt_codec_error_set(g_error, "sem memoria");
        return nullptr;
    }
    // The image's own pixels are packed 8-bit RGBA rows: libpng fills them.
    if (!png_image_finish_read(&record.image, nullptr, zt_image_pixels(image), 0, nullptr)) {
        zt_codec_error_set(g_error, "libpng: %s", record.image.message);
        zt_image_release(image);
        return nullptr;
    }
    return image;
}

// The PNG file of the image into out; false with the message set.
bool encode(const zt_image* image, std::vector<unsigned char>* out) {
    const int width = zt_image_width(image);
    const int height = zt_image_height(image);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<unsigned char> rgba;
    rgba.resize(count * CHANNELS);
    unsigned char* p = rgba.data();
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++, p += CHANNELS) {
            int r = 0, g = 0, b = 0, a = 0;
            zt_image_get_pixel(image, x, y, &r, &g, &b, &a);
            p[0] = static_cast<unsigned char>(r);
            p[1] = static_cast<unsigned char>(g);
            p[2] = static_cast<unsigned char>(b);
            p[3] = static_cast<unsigned char>(a);
        }
    }
    png_alloc_size_t bytes = count * CHANNELS / 2 + ENCODED_GUESS_EXTRA;
    for (int attempt = 0; attempt < 2; attempt++) {
        png_record record;
        record.image.width = static_cast<png_uint_32>(width);
        record.image.height = static_cast<png_uint_32>(height);
        record.image.format = PNG_FORMAT_RGBA;
        out->resize(bytes);
        const png_alloc_size_t room = bytes;
        if (png_image_write_to_memory(&record.image, out->data(), &bytes, 0, rgba.data(), 0, nullptr)) {
            out->resize(bytes);
            return true;
        }
        // A larger size answered means only the room was short.
        if (bytes <= room) {
            zt_codec_error_set(g_error, "libpng: %s", record.image.message);
            return false;
        }
    }
    zt_codec_error_set(g_error, "sem memoria");
    return false;
}

const zt_library_descriptor DESCRIPTOR = {"zentro-png", "1.0.0", zt_png_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("PNG", {0, 172, 193, 255}, {0, 131, 143, 255});

void eval_load(zt_block* block, zt_runtime_context* context) {
    zt_codec_eval_load(block, context, zt_png_load, zt_png_error);
}

void eval_save(zt_block* block, zt_runtime_context* context) {
    zt_codec_eval_save(block, context, zt_png_save, g_error);
}

const zt_port_spec PATH_INPUTS[] = {{"caminho", ZT_TAG_TEXT}};
const zt_port_spec SAVE_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"caminho", ZT_TAG_TEXT}};
const zt_port_spec IMAGE_OUTPUTS[] = {{"imagem", ZT_TAG_IMAGE}};

const zt_builtin_type TYPES[] = {
    {.name = "PNG.Load", .inputs = PATH_INPUTS, .input_count = 1, .outputs = IMAGE_OUTPUTS, .output_count = 1,
     .evaluate = eval_load, .spec = "carregue o PNG %1", .defaults = "imagem.png",
     .state_size = sizeof(zt_work_state), .state_deinit = zt_work_state_deinit},
    {.name = "PNG.Save", .inputs = SAVE_INPUTS, .input_count = 2, .evaluate = eval_save,
     .spec = "grave o PNG %1 em %2", .defaults = "|saida.png"},
};

// Loads and saves without the guard against running out of memory.
zt_image* load_file(const char* path) { return zt_codec_load_file(path, g_error, zt_png_decode); }

bool save_file(zt_image* image, const char* path) {
    if (!zt_codec_save_ready(image, path, g_error)) return false;
    std::vector<unsigned char> file;
    if (!encode(image, &file)) return false;
    return zt_codec_write_file(path, file, g_error);
}

}  // namespace

std::span<const zt_builtin_type> zt_png_type_rows(void) { return TYPES; }

extern "C" {

zt_image* zt_png_decode(const unsigned char* data, size_t size) {
    g_error[0] = '\0';
    static const unsigned char empty = 0;
    return decode(data != nullptr ? data : &empty, data != nullptr ? size : 0);
}

zt_image* zt_png_load(const char* path) { return zt_codec_load_guarded(path, g_error, load_file); }

bool zt_png_save(zt_image* image, const char* path) { return zt_codec_save_guarded(image, path, g_error, save_file); }

const char* zt_png_error(void) { return g_error; }

const zt_library_descriptor* zt_png_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_png_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    if (!zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES))) return false;
    return zt_codec_register("png", zt_png_load, zt_png_save, zt_png_error);
}

}  // namespace
