// The "zentro-ppm" block library and the PPM codec: P3 (text) and P6 (binary)
// files with one- or two-byte samples read into 3-channel images, images
// written as P6 with 255 as maxval, and blocks that make images and read or
// paint single pixels.
//
//   1. Decoding
//   2. Blocks
//   3. Codec entries
#include "zt_ppm.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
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
bool zt_ppm_init(zt_runtime_context* runtime, zt_library* library);

// Long enough to tell "P3" from a longer token: next() cuts what it keeps at 7 bytes, so
// "P3abcdefgh" is kept as "P3abcde" and still fails the comparison in decode.
constexpr size_t MAGIC_KEEP = 7;
// Counts leading zeros too: a number written with 24 or more characters is refused even when its
// value is small.
constexpr size_t NUMBER_KEEP = 23;
// The largest value two bytes hold, the widest sample decode reads.
constexpr uint64_t MAXVAL_LIMIT = 65535;
constexpr uint64_t BYTE_SAMPLE_LIMIT = 256;  // maxvals below take one byte per sample
constexpr int CHANNELS = 3;

// The last failure's message; emptied at the start of each load and save.
// The calling thread's own: a load may run on a worker.
thread_local char g_error[ZT_CODEC_ERROR_SIZE];

// ---------------------------------------------------------------------------
// 1. Decoding
// ---------------------------------------------------------------------------

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Tokens of a PPM header and of P3 data: separated by white space, with "#"
// starting a comment that runs to the end of the line.
class ppm_tokens {
  public:
    // Borrows the bytes without copying them, so they must outlive the tokens.
    ppm_tokens(const unsigned char* data, size_t size) : p_(data), end_(data + size) {}

    // The next token, at most `keep` bytes of it kept in text (NUL-ended);
    // length gets its whole length. False at the end of the data.
    bool next(char* text, size_t keep, size_t* length) {
        // After this p_ is at the end or on a byte that is neither white space nor "#", so a token
        // found has at least one byte.
        skip_space();
        if (p_ == end_) return false;
        size_t n = 0;
        // A "#" ends a token as white space does: "12#note" gives 12, and the comment is skipped
        // by the next call. Bytes beyond `keep` are counted but not stored, which is how the
        // caller notices a token that was cut.
        while (p_ < end_ && !is_space(*p_) && *p_ != '#') {
            if (n < keep) text[n] = static_cast<char>(*p_);
            n++;
            p_++;
        }
        // The NUL may land at text[keep], so the buffer needs keep + 1 bytes.
        text[n < keep ? n : keep] = '\0';
        *length = n;
        return true;
    }

    // The next token as a decimal number: false at the end of the data;
    // valid is false for a token that is not all digits or is too long.
    bool number(uint64_t* value, bool* valid) {
        char text[NUMBER_KEEP + 1];
        size_t length = 0;
        if (!next(text, NUMBER_KEEP, &length)) return false;
        *valid = length > 0 && length <= NUMBER_KEEP;
        uint64_t v = 0;
        // Stops at the first character that makes the token invalid. As v is at most UINT32_MAX
        // when a turn starts, v * 10 + 9 fits in 64 bits. The value is stored even for a bad
        // token, so callers must look at valid before using it.
        for (size_t i = 0; *valid && text[i] != '\0'; i++) {
            if (text[i] < '0' || text[i] > '9') *valid = false;
            v = v * 10 + static_cast<uint64_t>(text[i] - '0');
            if (v > UINT32_MAX) *valid = false;  // beyond any size or sample
        }
        *value = v;
        return true;
    }

    // Past the one white-space byte (or the comment) that ends the maxval
    // token: where binary samples begin.
    void end_header() {
        // Takes a single byte, unlike skip_space: a binary sample may itself be 10 or 32, and
        // skipping a run of white space would swallow it and shift the samples after it.
        if (p_ < end_ && is_space(*p_)) {
            p_++;
        } else if (p_ < end_ && *p_ == '#') {
            while (p_ < end_ && *p_ != '\n') p_++;
            // The newline that closes the comment belongs to the header as well.
            if (p_ < end_) p_++;
        }
    }

    const unsigned char* position() const { return p_; }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }

  private:
    // A comment is left at its line end, which the next turn takes as white space, so comments and
    // blank lines may follow one another in any number.
    void skip_space() {
        while (p_ < end_) {
            if (is_space(*p_)) {
                p_++;
            } else if (*p_ == '#') {
                while (p_ < end_ && *p_ != '\n' && *p_ != '\r') p_++;
            } else {
                break;
            }
        }
    }

    const unsigned char* p_;
    const unsigned char* end_;
};

// Scales 0..maxval to 0..255, rounding to nearest by adding half of maxval before the division:
// 512 of 1023 gives (130560 + 511) / 1023 = 128, where plain division would give 127. Larger
// samples count as maxval. maxval must not be 0; decode checks that before it calls.
unsigned char scale_sample(uint64_t v, uint64_t maxval) {
    if (v > maxval) v = maxval;
    return static_cast<unsigned char>((v * 255 + maxval / 2) / maxval);
}

// Checks the header, then the size, then the amount of data, and only then makes the image, so a
// short file with a huge header costs no allocation. The caller owns the image returned. Failures
// set g_error, but success leaves it alone: emptying it is up to the caller.
zt_image* decode(const unsigned char* data, size_t size) {
    ppm_tokens tokens(data, size);
    char magic[MAGIC_KEEP + 1];
    size_t magic_length = 0;
    // The end-of-data test must come first, since magic is not filled when next() finds no token.
    if (!tokens.next(magic, MAGIC_KEEP, &magic_length) ||
        (std::strcmp(magic, "P3") != 0 && std::strcmp(magic, "P6") != 0)) {
        zt_codec_error_set(g_error, "formato PPM invalido (esperado P3/P6)");
        return nullptr;
    }
    const bool binary = magic[1] == '6';
    uint64_t header[3] = {0, 0, 0};  // width, height, maxval
    bool valid[3] = {false, false, false};
    // Only running out of data ends the loop early. A malformed number is noted in valid and
    // refused below, so "P6 12" is an incomplete header while "P6 12 x 255" has invalid
    // dimensions.
    for (int i = 0; i < 3; i++) {
        if (!tokens.number(&header[i], &valid[i])) {
            zt_codec_error_set(g_error, "cabecalho PPM incompleto");
            return nullptr;
        }
    }
    const uint64_t width = header[0];
    const uint64_t height = header[1];
    const uint64_t maxval = header[2];
    // The INT32_MAX bounds make the casts to int below exact, and maxval >= 1 keeps scale_sample
    // from dividing by zero.
    if (!valid[0] || !valid[1] || !valid[2] || width == 0 || height == 0 || width > INT32_MAX ||
        height > INT32_MAX || maxval < 1 || maxval > MAXVAL_LIMIT) {
        zt_codec_error_set(g_error, "dimensoes/maxval invalidos");
        return nullptr;
    }
    if (!zt_image_size_allowed(static_cast<int64_t>(width), static_cast<int64_t>(height))) {
        zt_codec_error_set(g_error, ZT_IMAGE_TOO_LARGE, static_cast<int>(width), static_cast<int>(height));
        return nullptr;
    }
    // Counts single colour values, not pixels: a 2 x 2 image has 12.
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height) * CHANNELS;
    const size_t sample_bytes = maxval < BYTE_SAMPLE_LIMIT ? 1 : 2;
    if (binary) tokens.end_header();
    // The data must at least hold every sample (P3: a digit and a separator
    // each) before the image is made.
    const size_t least = binary ? samples * sample_bytes : samples * 2 - 1;
    // For binary data this is the only bounds check, as the loop below reads without testing: 48
    // samples with maxval 65535 need 96 bytes. For P3 it is just a lower bound (a 1 x 1 image
    // needs 5 bytes, as in "1 2 3", the last sample needing no separator), and the token loop
    // still finds data that ends early.
    if (tokens.remaining() < least) {
        zt_codec_error_set(g_error, "dados truncados");
        return nullptr;
    }
    zt_image* image = zt_image_new(static_cast<int>(width), static_cast<int>(height), CHANNELS);
    if (image == nullptr) {
        zt_codec_error_set(g_error, "sem memoria");
        return nullptr;
    }
    unsigned char* out = zt_image_pixels(image);
    if (binary) {
        // Two-byte samples have their high byte first: bytes 1 and 0 make 256. Bytes after the
        // last sample are ignored.
        const unsigned char* in = tokens.position();
        for (size_t i = 0; i < samples; i++) {
            uint64_t v = in[0];
            if (sample_bytes == 2) v = (v << 8) | in[1];
            in += sample_bytes;
            out[i] = scale_sample(v, maxval);
        }
        return image;
    }
    for (size_t i = 0; i < samples; i++) {
        uint64_t v = 0;
        bool ok = false;
        // number() answers false at the end of the data and clears ok for a token that is no
        // number. Both give the same message, and the partly filled image has to be released here.
        if (!tokens.number(&v, &ok) || !ok) {
            zt_image_release(image);
            zt_codec_error_set(g_error, "dados truncados");
            return nullptr;
        }
        out[i] = scale_sample(v, maxval);
    }
    return image;
}

// ---------------------------------------------------------------------------
// 2. Blocks
// ---------------------------------------------------------------------------

const zt_library_descriptor DESCRIPTOR = {"zentro-ppm", "1.0.0", zt_ppm_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("PPM", {255, 167, 38, 255}, {245, 124, 0, 255});

// Passes the function zt_ppm_error rather than g_error: the buffer is thread-local, so naming it
// here would fix the copy of the thread running the block, while the function answers with that of
// the thread calling it.
void eval_load(zt_block* block, zt_runtime_context* context) {
    zt_codec_eval_load(block, context, zt_ppm_load, zt_ppm_error);
}

// g_error is this thread's copy, so the message arrives only if the save runs on the thread that
// evaluates the block.
void eval_save(zt_block* block, zt_runtime_context* context) {
    zt_codec_eval_save(block, context, zt_ppm_save, g_error);
}

void eval_new(zt_block* block, zt_runtime_context* context) {
    int width = zt_image_truncate(zt_image_number_input(block, context, 0));
    int height = zt_image_truncate(zt_image_number_input(block, context, 1));
    // Sizes below 1 become 1 rather than an error; only an image that is too large is refused.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // Cleared before the checks, so the early returns leave the block clean too.
    block->dirty = 0;
    if (!zt_image_size_allowed(width, height)) {
        zt_runtime_set_error(context, ZT_IMAGE_TOO_LARGE, width, height);
        return;
    }
    const unsigned char colour[CHANNELS] = {
        static_cast<unsigned char>(zt_image_channel(zt_image_number_input(block, context, 2))),
        static_cast<unsigned char>(zt_image_channel(zt_image_number_input(block, context, 3))),
        static_cast<unsigned char>(zt_image_channel(zt_image_number_input(block, context, 4)))};
    zt_image* image = zt_image_new(width, height, CHANNELS);
    if (image == nullptr) {
        zt_runtime_set_error(context, "sem memoria");
        return;
    }
    unsigned char* pixels = zt_image_pixels(image);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Pixels are packed with no padding between rows, so one run over the count covers the image:
    // 32 x 32 is 1024 copies of 3 bytes.
    for (size_t i = 0; i < count; i++) std::memcpy(pixels + i * CHANNELS, colour, CHANNELS);
    zt_image_output(block, 0, image);
}

void eval_width(zt_block* block, zt_runtime_context* context) {
    zt_image* image = zt_value_as_image(zt_block_get_input(block, context, 0));
    zt_block_set_output(block, 0, zt_value_int(zt_image_width(image)));
    block->dirty = 0;
}

void eval_height(zt_block* block, zt_runtime_context* context) {
    zt_image* image = zt_value_as_image(zt_block_get_input(block, context, 0));
    zt_block_set_output(block, 0, zt_value_int(zt_image_height(image)));
    block->dirty = 0;
}

// Paints into the input image itself; the block has no output port to hand a new one on.
void eval_set_pixel(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_image* image = zt_value_as_image(zt_block_get_input(block, context, 0));
    if (image == nullptr) {
        zt_runtime_set_error(context, "imagem invalida");
        return;
    }
    int x = 0;
    int y = 0;
    // An unusable coordinate leaves the image untouched without an error, and the inputs after it
    // are not read.
    if (!zt_image_coordinate(zt_image_number_input(block, context, 1), &x) ||
        !zt_image_coordinate(zt_image_number_input(block, context, 2), &y)) {
        return;
    }
    zt_image_set_pixel(image, x, y, zt_image_channel(zt_image_number_input(block, context, 3)),
                       zt_image_channel(zt_image_number_input(block, context, 4)),
                       zt_image_channel(zt_image_number_input(block, context, 5)), 255);
}

void eval_get_pixel(zt_block* block, zt_runtime_context* context) {
    zt_image* image = zt_value_as_image(zt_block_get_input(block, context, 0));
    int rgb[CHANNELS] = {0, 0, 0};
    int x = 0;
    int y = 0;
    const bool inside = zt_image_coordinate(zt_image_number_input(block, context, 1), &x) &&
                        zt_image_coordinate(zt_image_number_input(block, context, 2), &y) &&
                        zt_image_get_pixel(image, x, y, &rgb[0], &rgb[1], &rgb[2], nullptr);
    // A failed read gives black instead of an error, so the output alone does not tell it from a
    // black pixel. The reset also drops components written before the failure.
    if (!inside) rgb[0] = rgb[1] = rgb[2] = 0;
    zt_image_output_numbers(block, 0, rgb, CHANNELS);
    block->dirty = 0;
}

const zt_port_spec PATH_INPUTS[] = {{"caminho", ZT_TAG_TEXT}};
const zt_port_spec SAVE_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"caminho", ZT_TAG_TEXT}};
// The order of each port table is the index order its evaluate function reads by: here width 0,
// height 1, then r, g, b at 2 to 4.
const zt_port_spec NEW_INPUTS[] = {{"largura", ZT_TAG_REAL}, {"altura", ZT_TAG_REAL}, {"r", ZT_TAG_REAL},
                                   {"g", ZT_TAG_REAL},       {"b", ZT_TAG_REAL}};
const zt_port_spec IMAGE_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}};
const zt_port_spec SET_PIXEL_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"x", ZT_TAG_INT},  {"y", ZT_TAG_INT},
                                         {"r", ZT_TAG_REAL},       {"g", ZT_TAG_REAL}, {"b", ZT_TAG_REAL}};
const zt_port_spec GET_PIXEL_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"x", ZT_TAG_INT}, {"y", ZT_TAG_INT}};
const zt_port_spec IMAGE_OUTPUTS[] = {{"imagem", ZT_TAG_IMAGE}};
const zt_port_spec SIZE_OUTPUTS[] = {{"n", ZT_TAG_INT}};
const zt_port_spec COLOUR_OUTPUTS[] = {{"cor", ZT_TAG_JSON}};

// Each input_count must match its port table. The %n in a spec count inputs from 1, while the
// evaluate functions count from 0. Defaults are separated by "|" in input order, and an image
// input's place is left empty. Only PPM.Load carries a zt_park_state.
const zt_builtin_type TYPES[] = {
    {.name = "PPM.Load", .inputs = PATH_INPUTS, .input_count = 1, .outputs = IMAGE_OUTPUTS, .output_count = 1,
     .evaluate = eval_load, .spec = "carregue a imagem %1", .defaults = "imagem.ppm",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "PPM.Save", .inputs = SAVE_INPUTS, .input_count = 2, .evaluate = eval_save,
     .spec = "grave a imagem %1 em %2", .defaults = "|saida.ppm"},
    {.name = "PPM.New", .inputs = NEW_INPUTS, .input_count = 5, .outputs = IMAGE_OUTPUTS, .output_count = 1,
     .evaluate = eval_new, .spec = "nova imagem(%1 x %2) cor r %3 g %4 b %5", .defaults = "32|32|255|0|0"},
    {.name = "PPM.Width", .inputs = IMAGE_INPUTS, .input_count = 1, .outputs = SIZE_OUTPUTS, .output_count = 1,
     .evaluate = eval_width, .spec = "largura de %1"},
    {.name = "PPM.Height", .inputs = IMAGE_INPUTS, .input_count = 1, .outputs = SIZE_OUTPUTS, .output_count = 1,
     .evaluate = eval_height, .spec = "altura de %1"},
    {.name = "PPM.SetPixel", .inputs = SET_PIXEL_INPUTS, .input_count = 6, .evaluate = eval_set_pixel,
     .spec = "pinte %1 em (%2,%3) de r %4 g %5 b %6", .defaults = "|0|0|0|0|0"},
    {.name = "PPM.GetPixel", .inputs = GET_PIXEL_INPUTS, .input_count = 3, .outputs = COLOUR_OUTPUTS,
     .output_count = 1, .evaluate = eval_get_pixel, .spec = "cor de %1 em (%2,%3)", .defaults = "|0|0"},
};

// ---------------------------------------------------------------------------
// 3. Codec entries
// ---------------------------------------------------------------------------

// Loads and saves without the guard against running out of memory.
zt_image* load_file(const char* path) { return zt_codec_load_file(path, g_error, zt_ppm_decode); }

// Builds the whole file in memory before writing it. A 2 x 2 image takes 11 bytes of header and 12
// of samples, 23 in all.
bool save_file(zt_image* image, const char* path) {
    if (!zt_codec_save_ready(image, path, g_error)) return false;
    const int width = zt_image_width(image);
    const int height = zt_image_height(image);
    // Exactly one newline may follow 255, since the samples start at the next byte, as end_header
    // expects when reading.
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<unsigned char> bytes(header.begin(), header.end());
    bytes.resize(header.size() + count * CHANNELS);
    unsigned char* out = bytes.data() + header.size();
    const unsigned char* in = zt_image_const_pixels(image);
    const int channels = zt_image_channels(image);
    // The two pointers advance by different steps: the source by its own channel count, the file
    // by 3. A grey value is written three times, and the fourth byte of a 4-channel pixel is
    // skipped, so alpha is lost.
    for (size_t i = 0; i < count; i++, in += channels, out += CHANNELS) {
        if (channels == 1) {
            out[0] = out[1] = out[2] = in[0];
        } else {
            std::memcpy(out, in, CHANNELS);
        }
    }
    return zt_codec_write_file(path, bytes, g_error);
}

}  // namespace

std::span<const zt_builtin_type> zt_ppm_type_rows(void) { return TYPES; }

extern "C" {

// Empties the message itself because it can be called directly, not only through zt_ppm_load.
zt_image* zt_ppm_decode(const unsigned char* data, size_t size) {
    g_error[0] = '\0';
    if (data == nullptr) size = 0;
    // Gives null input a real address with size 0. The byte is not read: decode finds no token and
    // reports an invalid format.
    static const unsigned char empty = 0;
    return decode(data != nullptr ? data : &empty, size);
}

// The path runs from the guard to load_file, which has zt_codec_load_file use zt_ppm_decode on the
// file's bytes.
zt_image* zt_ppm_load(const char* path) { return zt_codec_load_guarded(path, g_error, load_file); }

bool zt_ppm_save(zt_image* image, const char* path) { return zt_codec_save_guarded(image, path, g_error, save_file); }

// Answers the calling thread's buffer, so ask on the thread where the load or save ran, and copy
// the text to keep it: the next one there overwrites it.
const char* zt_ppm_error(void) { return g_error; }

const zt_library_descriptor* zt_ppm_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

// The codec is registered only once the block types are in; a failure in either step makes the
// whole init answer false.
bool zt_ppm_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    if (!zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES))) return false;
    return zt_codec_register("ppm", zt_ppm_load, zt_ppm_save, zt_ppm_error);
}

}  // namespace
