// The "zentro-png" block library and the PNG codec, both ways as 8-bit RGBA.
// Files are read through libpng's full interface with its transformations
// (palette, grey, transparent colour and low depths expanded, 16-bit samples
// scaled to 8 bits with rounding, interlaced files assembled by libpng), so
// every colour type, depth and interlacing reads as ImageMagick reads it; no
// gamma is applied, as there. (The simplified reading interface of the
// libpng we build with decodes interlaced 16-bit files wrong.) Files are
// written through the simplified interface.
#include "zt_png.h"

#include <png.h>
#include <span>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_image.h"
#include "zt_image_file.h"
#include "zt_image_input.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

// Defined below.
bool zt_png_init(zt_runtime_context* runtime, zt_library* library);

constexpr int CHANNELS = 4;
// A first guess of the encoded size: half the raw pixels and room for the chunks.
constexpr size_t ENCODED_GUESS_EXTRA = 1024;

// The last failure's message; emptied at the start of each load and save.
// The calling thread's own: a load may run on a worker.
thread_local char g_error[ZT_CODEC_ERROR_SIZE];

// A zeroed libpng image record for writing 8-bit RGBA, freed when it goes out
// of scope.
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

// One read of a PNG file from memory: libpng's structures, the image being
// filled and its row table, all freed with the reader. libpng reports an
// error by a long jump back into read_into, so the state it leaves behind
// lives here, outside that function's frame.
struct png_reader {
    const unsigned char* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    char message[ZT_CODEC_ERROR_SIZE] = "";
    png_structp png = nullptr;
    png_infop info = nullptr;
    zt_image* image = nullptr;
    png_bytep* rows = nullptr;

    png_reader(const unsigned char* bytes, size_t length) : data(bytes), size(length) {}
    ~png_reader() {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        std::free(rows);
        if (image != nullptr) zt_image_release(image);
    }
    png_reader(const png_reader&) = delete;
    png_reader& operator=(const png_reader&) = delete;
};

void read_bytes(png_structp png, png_bytep out, size_t length) {
    auto* reader = static_cast<png_reader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->at) png_error(png, "arquivo truncado");
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* reader = static_cast<png_reader*>(png_get_error_ptr(png));
    zt_codec_error_set(reader->message, "libpng: %s",
                       message != nullptr && message[0] != '\0' ? message : "erro sem mensagem");
    png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, an odd colour profile) leave the
// pixels as they are.
void on_warning(png_structp, png_const_charp) {}

// Reads the file into reader->image; false with reader->message set. Only
// objects without destructors live in this frame: libpng's errors jump back
// to its setjmp.
bool read_into(png_reader* reader) {
    reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader, on_error, on_warning);
    if (reader->png == nullptr) {
        zt_codec_error_set(reader->message, "sem memoria");
        return false;
    }
    reader->info = png_create_info_struct(reader->png);
    if (reader->info == nullptr) {
        zt_codec_error_set(reader->message, "sem memoria");
        return false;
    }
    if (setjmp(png_jmpbuf(reader->png)) != 0) return false;
    png_structp png = reader->png;
    png_infop info = reader->info;
    png_set_read_fn(png, reader, read_bytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!zt_image_size_allowed(static_cast<int64_t>(width), static_cast<int64_t>(height))) {
        zt_codec_error_set(reader->message, ZT_IMAGE_TOO_LARGE, static_cast<int>(width), static_cast<int>(height));
        return false;
    }
    // Palette, grey below 8 bits and a transparent colour become 8-bit RGB(A);
    // 16-bit samples are scaled to 8 bits with rounding (v / 257); grey gets
    // R, G and B; a picture without alpha gets alpha 255.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != CHANNELS ||
        png_get_rowbytes(png, info) != static_cast<size_t>(width) * CHANNELS) {
        zt_codec_error_set(reader->message, "libpng: formato de pixel inesperado");
        return false;
    }
    reader->image = zt_image_new(static_cast<int>(width), static_cast<int>(height), CHANNELS);
    reader->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (reader->image == nullptr || reader->rows == nullptr) {
        zt_codec_error_set(reader->message, "sem memoria");
        return false;
    }
    // The image's own pixels are packed 8-bit RGBA rows: libpng fills them.
    unsigned char* pixels = zt_image_pixels(reader->image);
    for (png_uint_32 y = 0; y < height; y++) reader->rows[y] = pixels + static_cast<size_t>(y) * width * CHANNELS;
    png_read_image(png, reader->rows);
    return true;
}

zt_image* decode(const unsigned char* data, size_t size) {
    png_reader reader(data, size);
    if (!read_into(&reader)) {
        zt_codec_error_set(g_error, "%s", reader.message);
        return nullptr;
    }
    zt_image* image = reader.image;
    reader.image = nullptr;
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
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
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
