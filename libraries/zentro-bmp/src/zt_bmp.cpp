// The "zentro-bmp" block library and the BMP codec: uncompressed 24- and
// 32-bit files (and 32-bit files with channel masks) read into RGBA images,
// images written as 24-bit files.
//
//   1. Decoding
//   2. Encoding
//   3. Blocks and codec entries
#include "zt_bmp.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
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
bool zt_bmp_init(zt_runtime_context* runtime, zt_library* library);

constexpr size_t HEADER_SIZE = 54;  // file header and the 40-byte info header
constexpr uint32_t INFO_HEADER_SIZE = 40;
// The 40 bytes of the plain info header plus four masks of 4 bytes; from this length on, the
// header itself includes an alpha mask.
constexpr uint32_t INFO_HEADER_WITH_ALPHA_MASK = 56;
constexpr size_t MASKS_AT = 54;  // red, green, blue and alpha masks, 4 bytes each
constexpr uint32_t COMPRESSION_NONE = 0;
constexpr uint32_t COMPRESSION_MASKS = 3;
// Written for both axes of a saved file; 2835 * 0.0254 is about 72 pixels per inch.
constexpr uint32_t PIXELS_PER_METRE = 2835;
constexpr int CHANNELS = 4;

// The last failure's message; emptied at the start of each load and save.
// The calling thread's own: a load may run on a worker.
thread_local char g_error[ZT_CODEC_ERROR_SIZE];

// Puts the little-endian bytes together one by one, so neither the host's byte order nor the
// alignment of p matters. Each byte is widened before its shift, since a high p[3] shifted as an
// int would reach the sign bit. The bytes 36 00 00 00 (hex) give 54.
uint32_t read_u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t read_u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t read_i32(const unsigned char* p) { return static_cast<int32_t>(read_u32(p)); }

void write_u32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void write_u16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// ---------------------------------------------------------------------------
// 1. Decoding
// ---------------------------------------------------------------------------

// One channel of a 32-bit pixel under a mask, scaled to 0..255. An empty mask
// gives `missing`.
class channel_mask {
  public:
    // Finds the mask's lowest set bit and the largest value the channel can hold: 0x7C00 gives a
    // shift of 10 and a maximum of 31. The early return for 0 is needed, as the loop would
    // otherwise find no set bit to stop at.
    channel_mask(uint32_t mask, unsigned char missing) : mask_(mask), missing_(missing) {
        if (mask == 0) return;
        while (((mask >> shift_) & 1u) == 0) shift_++;
        max_ = mask >> shift_;
    }

    // Scales with rounding to the nearest: with a maximum of 31, the value 16 gives (4080 + 15) /
    // 31 = 132, and 31 gives 255. The product is taken in 64 bits because a wide mask would
    // overflow 32. An empty mask must return first, since its maximum of 0 would be the divisor.
    unsigned char operator()(uint32_t pixel) const {
        if (mask_ == 0) return missing_;
        const uint64_t v = (pixel & mask_) >> shift_;
        return static_cast<unsigned char>((v * 255 + max_ / 2) / max_);
    }

  private:
    uint32_t mask_;
    unsigned char missing_;
    int shift_ = 0;
    uint64_t max_ = 0;
};

// Answers a new RGBA image, or NULL with the reason in g_error. The checks run from the headers to
// the pixel data, and each one guards the reads or the arithmetic after it. A NULL data is fine
// with size 0, as the size test comes before any byte is read.
zt_image* decode(const unsigned char* data, size_t size) {
    if (size < HEADER_SIZE || data[0] != 'B' || data[1] != 'M') {
        zt_codec_error_set(g_error, "nao e um BMP");
        return nullptr;
    }
    const uint32_t offset = read_u32(data + 10);
    const uint32_t info_size = read_u32(data + 14);
    const int32_t width = read_i32(data + 18);
    const int32_t height = read_i32(data + 22);
    const unsigned bpp = read_u16(data + 28);
    const uint32_t compression = read_u32(data + 30);
    // INT32_MIN is refused because its negation, needed below for a top-down file, does not fit in
    // an int32_t.
    if (info_size < INFO_HEADER_SIZE || width <= 0 || height == 0 || height == INT32_MIN) {
        zt_codec_error_set(g_error, "cabecalho BMP nao suportado");
        return nullptr;
    }
    if (bpp != 24 && bpp != 32) {
        zt_codec_error_set(g_error, "somente BMP 24/32 bits (bpp=%u)", bpp);
        return nullptr;
    }
    // Masks are taken with 32 bits only, which lets the pixel loop treat every 24-bit pixel as
    // plain B, G, R.
    if (compression != COMPRESSION_NONE && !(compression == COMPRESSION_MASKS && bpp == 32)) {
        zt_codec_error_set(g_error, "compressao BMP nao suportada (%u)", static_cast<unsigned>(compression));
        return nullptr;
    }
    // A negative height means that the first stored row is the top one: -480 is 480 rows from the
    // top down, 480 the same count from the bottom up.
    const bool top_down = height < 0;
    const int32_t rows = top_down ? -height : height;
    if (!zt_image_size_allowed(width, rows)) {
        zt_codec_error_set(g_error, ZT_IMAGE_TOO_LARGE, width, rows);
        return nullptr;
    }
    // Uncompressed 32-bit pixels are B, G, R and an unused byte: opaque.
    uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
    if (compression == COMPRESSION_MASKS) {
        // With a shorter info header only red, green and blue masks are read, so the file needs 54
        // + 12 = 66 bytes instead of 70. The alpha mask then stays 0 and the image comes out
        // opaque.
        const bool has_alpha = info_size >= INFO_HEADER_WITH_ALPHA_MASK;
        if (size < MASKS_AT + (has_alpha ? 16 : 12)) {
            zt_codec_error_set(g_error, "dados truncados");
            return nullptr;
        }
        for (int i = 0; i < (has_alpha ? 4 : 3); i++) masks[i] = read_u32(data + MASKS_AT + 4 * i);
    }
    const size_t pixel_bytes = bpp / 8;
    // Stored rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes but a row
    // of (72 + 31) / 32 * 4 = 12.
    const size_t row_size = (static_cast<size_t>(width) * bpp + 31) / 32 * 4;
    // The check below asks only this much of the last row, so a file without its final padding
    // still loads. For 2 rows of 3 pixels at 24 bits and offset 54, 54 + 12 + 9 = 75 bytes are
    // enough. It subtracts and divides rather than multiplying, so no sum or product can overflow.
    const size_t row_used = static_cast<size_t>(width) * pixel_bytes;
    // Every row must be there before the image is made.
    if (offset > size || size - offset < row_used ||
        (size - offset - row_used) / row_size < static_cast<size_t>(rows - 1)) {
        zt_codec_error_set(g_error, "dados truncados");
        return nullptr;
    }
    // Nothing after this point fails, so no error path has to free the image.
    zt_image* image = zt_image_new(width, rows, CHANNELS);
    if (image == nullptr) {
        zt_codec_error_set(g_error, "sem memoria");
        return nullptr;
    }
    // A colour without a mask reads as 0, a missing alpha as 255.
    const channel_mask red(masks[0], 0);
    const channel_mask green(masks[1], 0);
    const channel_mask blue(masks[2], 0);
    const channel_mask alpha(masks[3], 255);
    unsigned char* pixels = zt_image_pixels(image);
    for (int32_t row = 0; row < rows; row++) {
        const unsigned char* in = data + offset + static_cast<size_t>(row) * row_size;
        // The image is filled from its top row down in memory, so a bottom-up file is flipped: of
        // 3 rows, stored row 0 goes to y = 2.
        const int32_t y = top_down ? row : rows - 1 - row;
        unsigned char* out = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * CHANNELS;
        for (int32_t x = 0; x < width; x++, in += pixel_bytes, out += CHANNELS) {
            // Kept apart from the mask path, whose 4-byte read would pass the end of the last
            // 3-byte pixel when the data stops there.
            if (bpp == 24) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
                continue;
            }
            const uint32_t pixel = read_u32(in);
            out[0] = red(pixel);
            out[1] = green(pixel);
            out[2] = blue(pixel);
            out[3] = alpha(pixel);
        }
    }
    return image;
}

// ---------------------------------------------------------------------------
// 2. Encoding
// ---------------------------------------------------------------------------

// The file of a 24-bit BMP of the image; false when it would pass the 4 GiB
// that the header's sizes can hold.
bool encode(const zt_image* image, std::vector<unsigned char>* file) {
    const int width = zt_image_width(image);
    const int height = zt_image_height(image);
    // Rounds the row up to a multiple of 4 bytes: 5 pixels are 15 bytes, stored as 16.
    const size_t row_size = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const size_t data_size = row_size * static_cast<size_t>(height);
    // The header's size field counts the headers too, so their 54 bytes are taken off the limit
    // instead of being added to data_size.
    if (data_size > UINT32_MAX - HEADER_SIZE) return false;
    // The zero fill matters: the row padding and the header fields not written below keep it,
    // among them the compression field at 30, where 0 is COMPRESSION_NONE.
    file->assign(HEADER_SIZE + data_size, 0);
    unsigned char* h = file->data();
    h[0] = 'B';
    h[1] = 'M';
    write_u32(h + 2, static_cast<uint32_t>(HEADER_SIZE + data_size));
    write_u32(h + 10, static_cast<uint32_t>(HEADER_SIZE));
    write_u32(h + 14, INFO_HEADER_SIZE);
    write_u32(h + 18, static_cast<uint32_t>(width));
    // A positive height declares rows stored from the bottom up, so it must stay in step with the
    // flipped row position in the loop below.
    write_u32(h + 22, static_cast<uint32_t>(height));
    write_u16(h + 26, 1);
    write_u16(h + 28, 24);
    write_u32(h + 34, static_cast<uint32_t>(data_size));
    write_u32(h + 38, PIXELS_PER_METRE);
    write_u32(h + 42, PIXELS_PER_METRE);
    const int channels = zt_image_channels(image);
    const unsigned char* pixels = zt_image_const_pixels(image);
    for (int y = 0; y < height; y++) {
        const unsigned char* in = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * channels;
        unsigned char* out = h + HEADER_SIZE + static_cast<size_t>(height - 1 - y) * row_size;
        for (int x = 0; x < width; x++, in += channels, out += 3) {
            // A single channel is repeated as grey. Otherwise the first three are swapped from R,
            // G, B to B, G, R; a fourth is stepped over, so transparency is not saved.
            if (channels == 1) {
                out[0] = out[1] = out[2] = in[0];
            } else {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// 3. Blocks and codec entries
// ---------------------------------------------------------------------------

const zt_library_descriptor DESCRIPTOR = {"zentro-bmp", "1.0.0", zt_bmp_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("BMP", {126, 87, 194, 255}, {81, 45, 168, 255});

// The error goes in as a function rather than as g_error: the buffer is per thread, and naming it
// here would pick this thread's copy even when the load ran on a worker.
void eval_load(zt_block* block, zt_runtime_context* context) {
    zt_codec_eval_load(block, context, zt_bmp_load, zt_bmp_error);
}

// Passes the evaluating thread's own buffer, the one zt_bmp_save fills when called on that same
// thread.
void eval_save(zt_block* block, zt_runtime_context* context) {
    zt_codec_eval_save(block, context, zt_bmp_save, g_error);
}

const zt_port_spec PATH_INPUTS[] = {{"caminho", ZT_TAG_TEXT}};
const zt_port_spec SAVE_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"caminho", ZT_TAG_TEXT}};
const zt_port_spec IMAGE_OUTPUTS[] = {{"imagem", ZT_TAG_IMAGE}};

const zt_builtin_type TYPES[] = {
    {.name = "BMP.Load", .inputs = PATH_INPUTS, .input_count = 1, .outputs = IMAGE_OUTPUTS, .output_count = 1,
     .evaluate = eval_load, .spec = "carregue o BMP %1", .defaults = "imagem.bmp",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "BMP.Save", .inputs = SAVE_INPUTS, .input_count = 2, .evaluate = eval_save,
     .spec = "grave o BMP %1 em %2", .defaults = "|saida.bmp"},
};

// Loads and saves without the guard against running out of memory.
zt_image* load_file(const char* path) { return zt_codec_load_file(path, g_error, zt_bmp_decode); }

// Builds the whole file in memory before zt_codec_write_file is called, so an image too large for
// the format fails ahead of the write. The vector may throw when memory runs out, which is why
// zt_bmp_save reaches this through zt_codec_save_guarded.
bool save_file(zt_image* image, const char* path) {
    if (!zt_codec_save_ready(image, path, g_error)) return false;
    const int width = zt_image_width(image);
    const int height = zt_image_height(image);
    std::vector<unsigned char> file;
    if (!encode(image, &file)) {
        zt_codec_error_set(g_error, ZT_IMAGE_TOO_LARGE, width, height);
        return false;
    }
    return zt_codec_write_file(path, file, g_error);
}

}  // namespace

std::span<const zt_builtin_type> zt_bmp_type_rows(void) { return TYPES; }

extern "C" {

// Clears the thread's message first, so a later zt_bmp_error does not report an older failure.
// NULL data is treated as empty input and refused as not being a BMP.
zt_image* zt_bmp_decode(const unsigned char* data, size_t size) {
    g_error[0] = '\0';
    if (data == nullptr) size = 0;
    return decode(data, size);
}

zt_image* zt_bmp_load(const char* path) { return zt_codec_load_guarded(path, g_error, load_file); }

bool zt_bmp_save(zt_image* image, const char* path) { return zt_codec_save_guarded(image, path, g_error, save_file); }

// Points at the calling thread's buffer, so it has to be asked on the thread that ran the load or
// save, before the next one there overwrites the text.
const char* zt_bmp_error(void) { return g_error; }

const zt_library_descriptor* zt_bmp_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

// The codec is registered only once the block types are in, with the same load and save functions
// the blocks use. A false from either step is the result; types already added are not taken back
// here.
bool zt_bmp_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    if (!zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES))) return false;
    return zt_codec_register("bmp", zt_bmp_load, zt_bmp_save, zt_bmp_error);
}

}  // namespace
