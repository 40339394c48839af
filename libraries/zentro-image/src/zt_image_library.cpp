// The "zentro-image" block library over the core's refcounted images. Blocks
// that make an image output it and drop their own reference; Image.SetPixel
// and Image.Fill change the image of their input in place, so every value
// holding it sees the change. Sizes, coordinates and colours are read as in
// zt_image_input.h; every new image is held to ZT_IMAGE_PIXELS_MAX pixels.
// Crop, scale, grey, the list of pixels and the text picture of a large image
// run on a worker, over a source of their own (see source_for), while the
// script waits parked; a clone shares its source's pixels until either is
// written.
//
//   1. Making and painting images
//   2. Crop, scale and grey
//   3. Files
//   4. Lists of pixels and text pictures
//   5. Types
#include "zt_image_library.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_compat.h"
#include "zt_image.h"
#include "zt_image_file.h"
#include "zt_image_input.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_park.h"
#include "zt_ref.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_vector.h"
#include "zt_work.h"

namespace {

// Defined below.
bool zt_image_init(zt_runtime_context* runtime, zt_library* library);

constexpr size_t PATH_SIZE = 1100;
constexpr size_t JSON_ERROR_SIZE = 128;
constexpr int OPAQUE = 255;
// A resampled channel a hair below a whole number is that number.
constexpr double ROUNDING_SLACK = 1e-7;
// Light to dark.
constexpr char RAMP[] = " .:-=+*#%@";
constexpr int RAMP_LAST = 9;
constexpr int TEXT_COLUMNS_MAX = 400;

struct image_release {
    void operator()(zt_image* image) const { zt_image_release(image); }
};
using image_ref = std::unique_ptr<zt_image, image_release>;

// What a work reads of the image of a block's input: for a short one, the
// source itself; for a long one (and for one that changes what it is given)
// an image of its own, since scripts may paint the source meanwhile. An image
// that only the block producing it holds is taken from that block (it makes
// it again when next pulled); any other is cloned: its pixels are shared
// until the source or the work's image is written, and a write gives the
// writer a copy of its own, so neither ever sees the other's writes. Neither
// copies a pixel here. NULL when the input holds no image, or (with the
// message set) when memory runs out.
image_ref source_for(zt_block* block, zt_runtime_context* context, int input, bool own) {
    const zt_value* value = zt_block_get_input(block, context, input);
    zt_image* source = zt_value_as_image(value);
    if (source == nullptr) return nullptr;
    if (!own) {
        zt_image_retain(source);
        return image_ref(source);
    }
    if (zt_ref_count(source) == 1) {
        if (zt_block* producer = zt_work_sole_producer(block, input, value)) {
            zt_value taken = zt_work_take_output(producer, const_cast<zt_value*>(value), context);
            return image_ref(zt_value_as_image(&taken));
        }
    }
    image_ref clone(zt_image_clone(source));
    if (clone == nullptr) zt_runtime_set_error(context, "sem memoria");
    return clone;
}

bool many_pixels(const zt_image* image) {
    return zt_park_long_pixels(int64_t{zt_image_width(image)} * zt_image_height(image));
}

// The image a work made, as output 0's value.
zt_park_result image_result(image_ref image) { return zt_park_result(zt_value_from_image(image.get())); }

zt_park_result interrupted() { return zt_park_result::failed(ZT_JOB_INTERRUPTED); }
// The most pixels Image.ToList turns into a list (a 1024 x 1024 image).
constexpr int64_t ZT_IMAGE_LIST_PIXELS_MAX = 1024 * 1024;

const zt_library_descriptor DESCRIPTOR = {"zentro-image", "1.0.0", zt_image_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("Imagem", {63, 81, 181, 255}, {40, 53, 147, 255});

zt_image* image_input(zt_block* block, zt_runtime_context* context, int input) {
    return zt_value_as_image(zt_block_get_input(block, context, input));
}

// Luma of a colour, rounded and clamped to 0..255.
int luma(int r, int g, int b) {
    const long v = std::lround(0.299 * r + 0.587 * g + 0.114 * b);
    return static_cast<int>(std::clamp(v, 0L, 255L));
}

// A new image of the size and channels, or NULL with the message set.
zt_image* make_image(zt_runtime_context* context, int width, int height, int channels) {
    if (!zt_image_size_allowed(width, height)) {
        zt_runtime_set_error(context, ZT_IMAGE_TOO_LARGE, width, height);
        return nullptr;
    }
    zt_image* image = zt_image_new(width, height, channels);
    if (image == nullptr) zt_runtime_set_error(context, "sem memoria");
    return image;
}

// Every pixel of the image becomes (r, g, b, 255) as its channels hold it: the
// first row pixel by pixel, every other row as a copy of it. A stoppable fill
// asks zt_work_cancelled as it goes and answers false when it left early.
bool fill(zt_image* image, int r, int g, int b, bool stoppable = false) {
    if (!zt_image_set_pixel(image, 0, 0, r, g, b, OPAQUE)) return true;
    const auto channels = static_cast<size_t>(zt_image_channels(image));
    unsigned char* pixels = zt_image_pixels(image);
    if (pixels == nullptr) return true;
    const auto width = static_cast<size_t>(zt_image_width(image));
    const auto height = static_cast<size_t>(zt_image_height(image));
    for (size_t i = 1; i < width; i++) std::memcpy(pixels + i * channels, pixels, channels);
    const size_t row = width * channels;
    for (size_t y = 1; y < height; y++) {
        if (stoppable && (y & 63) == 0 && zt_work_cancelled()) return false;
        std::memcpy(pixels + y * row, pixels, row);
    }
    return true;
}

// ---------------------------------------------------------------------------
// 1. Making and painting images
// ---------------------------------------------------------------------------

// A new image of the size, every pixel the colour; a large one is made and
// painted on a worker.
void eval_new(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const int width = std::max(1, zt_image_truncate(zt_image_number_input(block, context, 0)));
        const int height = std::max(1, zt_image_truncate(zt_image_number_input(block, context, 1)));
        int rgb[3] = {0, 0, 0};
        for (int c = 0; c < 3; c++) rgb[c] = zt_image_channel(zt_image_number_input(block, context, 2 + c));
        if (!zt_image_size_allowed(width, height)) {
            return zt_runtime_set_error(context, ZT_IMAGE_TOO_LARGE, width, height);
        }
        start(zt_park_long_pixels(int64_t{width} * height), [width, height, r = rgb[0], g = rgb[1], b = rgb[2]](
                                                                const zt_park_cancel&) {
            image_ref image(zt_image_new(width, height, 4));
            if (image == nullptr) return zt_park_result::failed("sem memoria");
            if (!fill(image.get(), r, g, b, true)) return interrupted();
            return image_result(std::move(image));
        });
    });
}

void eval_width(zt_block* block, zt_runtime_context* context) {
    zt_block_set_output(block, 0, zt_value_int(zt_image_width(image_input(block, context, 0))));
    block->dirty = 0;
}

void eval_height(zt_block* block, zt_runtime_context* context) {
    zt_block_set_output(block, 0, zt_value_int(zt_image_height(image_input(block, context, 0))));
    block->dirty = 0;
}

void eval_get_pixel(zt_block* block, zt_runtime_context* context) {
    zt_image* image = image_input(block, context, 0);
    int rgba[4] = {0, 0, 0, 0};
    int x = 0;
    int y = 0;
    const bool inside = zt_image_coordinate(zt_image_number_input(block, context, 1), &x) &&
                        zt_image_coordinate(zt_image_number_input(block, context, 2), &y) &&
                        zt_image_get_pixel(image, x, y, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    if (!inside) rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    zt_image_output_numbers(block, 0, rgba, 4);
    block->dirty = 0;
}

void eval_set_pixel(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_image* image = image_input(block, context, 0);
    int x = 0;
    int y = 0;
    if (image == nullptr || !zt_image_coordinate(zt_image_number_input(block, context, 1), &x) ||
        !zt_image_coordinate(zt_image_number_input(block, context, 2), &y)) {
        return;
    }
    zt_image_set_pixel(image, x, y, zt_image_channel(zt_image_number_input(block, context, 3)),
                       zt_image_channel(zt_image_number_input(block, context, 4)),
                       zt_image_channel(zt_image_number_input(block, context, 5)), OPAQUE);
}

void eval_fill(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_image* image = image_input(block, context, 0);
    if (image == nullptr) return;
    fill(image, zt_image_channel(zt_image_number_input(block, context, 1)),
         zt_image_channel(zt_image_number_input(block, context, 2)),
         zt_image_channel(zt_image_number_input(block, context, 3)));
}

void eval_clone(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_image* image = image_input(block, context, 0);
    if (image == nullptr) return;
    // The clone shares the pixels until either image is written: no copy here.
    zt_image* clone = zt_image_clone(image);
    if (clone == nullptr) {
        zt_runtime_set_error(context, "sem memoria");
        return;
    }
    zt_image_output(block, 0, clone);
}

// ---------------------------------------------------------------------------
// 2. Crop, scale and grey
// ---------------------------------------------------------------------------

// Pixel (j, i) of the new image is source pixel (x + j, y + i); what lies
// outside the source stays zero. A large window is copied on a worker from the
// work's own source (a clone: scripts may paint the source meanwhile).
void eval_crop(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        zt_image* source = image_input(block, context, 0);
        const int x = zt_image_truncate(zt_image_number_input(block, context, 1));
        const int y = zt_image_truncate(zt_image_number_input(block, context, 2));
        const int width = zt_image_truncate(zt_image_number_input(block, context, 3));
        const int height = zt_image_truncate(zt_image_number_input(block, context, 4));
        if (source == nullptr || width < 1 || height < 1) return;
        image_ref image(make_image(context, width, height, zt_image_channels(source)));
        if (image == nullptr) return;
        const bool is_long = many_pixels(image.get());
        image_ref own_source = source_for(block, context, 0, is_long);
        if (own_source == nullptr) return;
        start(is_long, [source = std::move(own_source), image = std::move(image), x, y](
                           const zt_park_cancel& cancel) mutable {
            const int width = zt_image_width(image.get());
            const int height = zt_image_height(image.get());
            const int channels = zt_image_channels(image.get());
            // The overlap of the window with the source, in 64 bits (x + width may pass INT_MAX).
            const int64_t left = std::max<int64_t>(x, 0);
            const int64_t right = std::min<int64_t>(int64_t{x} + width, zt_image_width(source.get()));
            const int64_t top = std::max<int64_t>(y, 0);
            const int64_t bottom = std::min<int64_t>(int64_t{y} + height, zt_image_height(source.get()));
            if (left < right && top < bottom) {
                const auto c = static_cast<size_t>(channels);
                const size_t span = static_cast<size_t>(right - left) * c;
                const unsigned char* in = zt_image_const_pixels(source.get());
                unsigned char* out = zt_image_pixels(image.get());
                for (int64_t row = top; row < bottom; row++) {
                    if ((row & 63) == 0 && cancel.stopped()) return interrupted();
                    const size_t from = (static_cast<size_t>(row) * static_cast<size_t>(zt_image_width(source.get())) +
                                         static_cast<size_t>(left)) * c;
                    const size_t to = (static_cast<size_t>(row - y) * static_cast<size_t>(width) +
                                       static_cast<size_t>(left - x)) * c;
                    std::memcpy(out + to, in + from, span);
                }
            }
            source.reset();
            return image_result(std::move(image));
        });
    });
}

// Bilinear resampling at pixel centres, each channel of the source on its own.
// The source is let go as soon as it is read (on the worker, for a long work:
// it is the work's own).
void eval_scale(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        zt_image* source = image_input(block, context, 0);
        const int width = zt_image_truncate(zt_image_number_input(block, context, 1));
        const int height = zt_image_truncate(zt_image_number_input(block, context, 2));
        if (source == nullptr || width < 1 || height < 1) return;
        image_ref image(make_image(context, width, height, zt_image_channels(source)));
        if (image == nullptr) return;
        const bool is_long = many_pixels(image.get());
        image_ref own_source = source_for(block, context, 0, is_long);
        if (own_source == nullptr) return;
        start(is_long, [source = std::move(own_source), image = std::move(image)](
                           const zt_park_cancel& cancel) mutable {
            const int width = zt_image_width(image.get());
            const int height = zt_image_height(image.get());
            const int channels = zt_image_channels(image.get());
            const int source_width = zt_image_width(source.get());
            const int source_height = zt_image_height(source.get());
            const unsigned char* in = zt_image_const_pixels(source.get());
            unsigned char* out = zt_image_pixels(image.get());
            auto at = [&](int px, int py) {
                px = std::clamp(px, 0, source_width - 1);
                py = std::clamp(py, 0, source_height - 1);
                return in + (static_cast<size_t>(py) * static_cast<size_t>(source_width) + static_cast<size_t>(px)) *
                                static_cast<size_t>(channels);
            };
            for (int i = 0; i < height; i++) {
                if (cancel.stopped()) return interrupted();
                const double sy = (i + 0.5) * source_height / height - 0.5;
                const double y0 = std::floor(sy);
                const double fy = sy - y0;
                for (int j = 0; j < width; j++, out += channels) {
                    const double sx = (j + 0.5) * source_width / width - 0.5;
                    const double x0 = std::floor(sx);
                    const double fx = sx - x0;
                    const int px = static_cast<int>(x0);
                    const int py = static_cast<int>(y0);
                    const unsigned char* corners[4] = {at(px, py), at(px + 1, py), at(px, py + 1), at(px + 1, py + 1)};
                    const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
                    const double total = weights[0] + weights[1] + weights[2] + weights[3];
                    for (int c = 0; c < channels; c++) {
                        double sum = 0.0;
                        for (int k = 0; k < 4; k++) sum += corners[k][c] * weights[k];
                        const double v = sum / (total > 0.0 ? total : 1.0) + ROUNDING_SLACK;
                        out[c] = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
                    }
                }
            }
            source.reset();
            return image_result(std::move(image));
        });
    });
}

// Each pixel of the block's own image of the source made grey.
void eval_gray(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        image_ref image = source_for(block, context, 0, true);
        if (image == nullptr) return;
        const bool is_long = many_pixels(image.get());
        start(is_long, [image = std::move(image)](const zt_park_cancel& cancel) mutable {
            zt_image* target = image.get();
            const int width = zt_image_width(target);
            const int height = zt_image_height(target);
            for (int y = 0; y < height; y++) {
                if (cancel.stopped()) return interrupted();
                for (int x = 0; x < width; x++) {
                    int r = 0, g = 0, b = 0, a = 0;
                    zt_image_get_pixel(target, x, y, &r, &g, &b, &a);
                    const int l = luma(r, g, b);
                    zt_image_set_pixel(target, x, y, l, l, l, a);
                }
            }
            return image_result(std::move(image));
        });
    });
}

// ---------------------------------------------------------------------------
// 3. Files
// ---------------------------------------------------------------------------

// Why a load (or a save) through the path's codec failed: the codec's own
// message, or the formats there are when no codec takes the path's extension.
std::string codec_failure(const char* path, bool saving) {
    const zt_codec* codec = zt_codec_find(path);
    if (codec != nullptr && (saving ? codec->save != nullptr : codec->load != nullptr)) {
        const char* message = codec->error != nullptr ? codec->error() : "";
        return message != nullptr && message[0] != '\0' ? message : "formato?";
    }
    std::string formats;
    for (int i = 0; i < zt_codec_count(); i++) {
        const zt_codec* known = zt_codec_at(i);
        if (saving ? known->save == nullptr : known->load == nullptr) continue;
        if (!formats.empty()) formats += ", ";
        formats += known->extension;
    }
    if (formats.empty()) return "nenhum formato de imagem carregado";
    return std::string("a extensão não é de um formato de imagem que ") + (saving ? "grava" : "carrega") + " (" +
           formats + ")";
}

// The block's message: `what` and the file, then why (a codec's message that
// names the file itself, "nao abriu '<file>': ...", gives only its reason).
void report_codec_failure(zt_runtime_context* context, const char* what, const char* resolved, std::string why) {
    const std::string named = "'" + std::string(resolved) + "': ";
    if (const size_t at = why.find(named); at != std::string::npos) why.erase(0, at + named.size());
    char message[ZT_ERROR_TEXT_SIZE];
    zt_compat_file_message(message, sizeof message, (std::string(what) + " '").c_str(), resolved,
                           ("': " + why).c_str());
    zt_runtime_set_error(context, "%s", message);
}

// Loads through the codec of the path's extension (a big file on a worker
// while the script waits parked) and keeps the image in the named-image store
// under its file name as well.
void finish_load(zt_block* block, zt_runtime_context* context, const char* path, zt_image* image, const char* why) {
    if (image == nullptr) {
        char resolved[PATH_SIZE];
        zt_runtime_resolve_path(path, resolved, sizeof resolved);
        report_codec_failure(context, "nao carregou", resolved, why);
        return;
    }
    const char* slash = std::strrchr(path, '/');
    zt_imagestore_put(slash != nullptr ? slash + 1 : path, image);
    zt_image_output(block, 0, image);
}

void eval_load(zt_block* block, zt_runtime_context* context) {
    // The codec resolves the path itself, by the runtime's rule.
    zt_codec_park_load(
        block, context, zt_block_input_text(block, context, 0), zt_codec_load,
        [](const char* path) { return codec_failure(path, false); }, finish_load);
}

void eval_save(zt_block* block, zt_runtime_context* context) {
    block->dirty = 0;
    zt_image* image = image_input(block, context, 0);
    const char* path = zt_block_input_text(block, context, 1);
    if (image == nullptr || !zt_codec_save(image, path)) {
        char resolved[PATH_SIZE];
        zt_runtime_resolve_path(path, resolved, sizeof resolved);
        report_codec_failure(context, "nao gravou", resolved,
                             image == nullptr ? std::string("não é uma imagem") : codec_failure(path, true));
    }
}

// ---------------------------------------------------------------------------
// 4. Lists of pixels and text pictures
// ---------------------------------------------------------------------------

struct list_release {
    void operator()(zt_json_node* list) const { zt_json_release(list); }
};

// The pixels of the source, row by row, as lists [r, g, b, a]. The source is
// let go as soon as it is read.
void eval_to_list(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        zt_image* source = image_input(block, context, 0);
        // Each pixel becomes five list nodes: a large image's list would take
        // gigabytes and hold the script for seconds.
        const int width = zt_image_width(source);
        const int height = zt_image_height(source);
        if (int64_t{width} * height > ZT_IMAGE_LIST_PIXELS_MAX) {
            zt_runtime_set_error(context,
                                 "imagem grande demais para uma lista de pixels (%d x %d; o limite é %lld pixels)",
                                 width, height, static_cast<long long>(ZT_IMAGE_LIST_PIXELS_MAX));
            zt_json_node* empty = zt_json_new_array();
            zt_block_set_output(block, 0, zt_value_from_json(empty));
            zt_json_release(empty);
            return;
        }
        const bool is_long = many_pixels(source);
        image_ref image = source_for(block, context, 0, is_long);
        if (source != nullptr && image == nullptr) return;
        start(is_long, [image = std::move(image)](const zt_park_cancel& cancel) mutable {
            std::unique_ptr<zt_json_node, list_release> list(zt_json_new_array());
            const int width = zt_image_width(image.get());
            const int height = zt_image_height(image.get());
            for (int y = 0; y < height; y++) {
                if (cancel.stopped()) return interrupted();
                for (int x = 0; x < width; x++) {
                    int rgba[4] = {0, 0, 0, 0};
                    zt_image_get_pixel(image.get(), x, y, &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
                    zt_json_node* pixel = zt_json_new_array();
                    for (int v : rgba) {
                        zt_json_node* number = zt_json_new_number(v);
                        zt_json_array_append(pixel, number);
                        zt_json_release(number);
                    }
                    zt_json_array_append(list.get(), pixel);
                    zt_json_release(pixel);
                }
            }
            image.reset();
            return zt_park_result(zt_value_from_json(list.get()));
        });
    });
}

// A channel of a pixel item: a number, or a text read as one; clamped and rounded.
int item_channel(const zt_json_node* node) {
    if (zt_json_kind(node) == ZT_JSON_NUMBER) return zt_image_channel(zt_json_as_number(node, 0.0));
    if (zt_json_kind(node) == ZT_JSON_STRING) return zt_image_channel(std::strtod(zt_json_as_string(node), nullptr));
    return 0;
}

// Pixels painted between two looks at a stop.
constexpr int PIXEL_STOP_STEP = 65536;

// The image of a list of pixels, `width_input` pixels a row (truncated), as
// Image.FromList paints it; NULL with the message written into error (or with
// stopped set, when told to stop). Touches nothing but the list (which it
// only reads) and the image it makes, so a worker may run it.
image_ref paint_pixels(const zt_json_node* list, double width_input, std::string* error, bool* stopped) {
    const int count = zt_json_kind(list) == ZT_JSON_ARRAY ? zt_json_array_length(list) : 0;
    if (!(width_input >= 1.0) || count == 0) {
        *error = "precisa de largura > 0 e de uma lista de pixels";
        return nullptr;
    }
    const int width = zt_image_truncate(width_input);
    const int64_t height = (int64_t{count} + width - 1) / width;
    if (!zt_image_size_allowed(width, height)) {
        char message[JSON_ERROR_SIZE];
        std::snprintf(message, sizeof message, ZT_IMAGE_TOO_LARGE, width, static_cast<int>(height));
        *error = message;
        return nullptr;
    }
    image_ref image(zt_image_new(width, static_cast<int>(height), 4));
    if (image == nullptr) {
        *error = "sem memoria";
        return nullptr;
    }
    for (int k = 0; k < count; k++) {
        if (k % PIXEL_STOP_STEP == PIXEL_STOP_STEP - 1 && (*stopped = zt_work_cancelled())) return nullptr;
        const zt_json_node* item = list->as.array.items[k];
        int rgba[4] = {0, 0, 0, OPAQUE};
        if (zt_json_kind(item) == ZT_JSON_ARRAY) {
            const int n = std::min(4, item->as.array.count);
            for (int c = 0; c < n; c++) rgba[c] = item_channel(item->as.array.items[c]);
        } else {
            rgba[0] = rgba[1] = rgba[2] = item_channel(item);
        }
        zt_image_set_pixel(image.get(), k % width, k / width, rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    return image;
}

// Image.FromList's result: the image, or why there is none.
zt_park_result painted_result(image_ref image, const std::string& error, bool stopped) {
    if (stopped) return interrupted();
    if (image == nullptr) return zt_park_result::failed(error);
    return image_result(std::move(image));
}

// Image.FromList. A text long enough to be decoded on a worker is the work's
// own and read there: everything that work holds is its own, so a stop leaves
// it to end on its worker, which frees it. A list is shared and only read (a
// named list, which commands change in place, is read from a copy), made an
// image on a worker when long; its reference, and those of the copy, are let
// go on the blocks' thread only: a stop sets that work aside rather than
// waiting for it. A shorter text is read here; anything else is no list.
void eval_from_list(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        zt_block_get_input(block, context, 0);  // the inputs are made in their order
        const zt_value* value = zt_block_get_input(block, context, 1);
        const bool reads_text = value->tag == ZT_TAG_TEXT && value->as.s != nullptr &&
                                zt_park_long_decode(strnlen(value->as.s, ZT_PARK_LONG_DECODE_BYTES));
        const double width_input = std::trunc(zt_image_number_input(block, context, 0));
        if (reads_text) {
            std::optional<zt_work_text> text = zt_work_take_text(block, context, 1, false);
            if (!text) return;
            start(true, [width_input, text = std::move(*text)](const zt_park_cancel&) mutable {
                char message[JSON_ERROR_SIZE];
                zt_json_node* list = zt_json_parse(text.c_str(), message, sizeof message);
                text = zt_work_text();
                std::string error;
                bool stopped = false;
                image_ref image = paint_pixels(list, width_input, &error, &stopped);
                zt_json_release(list);
                return painted_result(std::move(image), error, stopped);
            });
            return;
        }
        value = zt_block_get_input(block, context, 1);
        std::unique_ptr<zt_json_node, list_release> list;
        if (zt_json_node* node = zt_value_as_json(value)) {
            if (zt_vector_is_named_list(node) && zt_park_long_pixels(zt_json_array_length(node))) {
                list.reset(zt_json_new_array_from(node->as.array.count, node->as.array.items));
                if (list == nullptr) return zt_runtime_set_error(context, "sem memoria");
            } else {
                zt_json_retain(node);
                list.reset(node);
            }
        } else if (value->tag == ZT_TAG_TEXT && value->as.s != nullptr) {
            char message[JSON_ERROR_SIZE];
            list.reset(zt_json_parse(value->as.s, message, sizeof message));
        }
        const bool is_long = zt_park_long_pixels(zt_json_array_length(list.get()));
        start(
            is_long,
            [width_input, list = std::move(list)](const zt_park_cancel&) {
                std::string error;
                bool stopped = false;
                image_ref image = paint_pixels(list.get(), width_input, &error, &stopped);
                return painted_result(std::move(image), error, stopped);
            },
            zt_job_release::set_aside);
    });
}

// A picture of the image in characters of RAMP, one per cell of a grid of
// `columns` columns whose cells are twice as high as wide; cut short when the
// work on this thread is to stop.
std::string text_picture(const zt_image* image, int columns) {
    const int width = zt_image_width(image);
    const int height = zt_image_height(image);
    if (columns < 1 || columns > width) columns = width;
    columns = std::min(columns, TEXT_COLUMNS_MAX);
    const double cell_width = static_cast<double>(width) / columns;
    const double cell_height = 2.0 * cell_width;
    const int rows = std::max(1, static_cast<int>(std::ceil(height / cell_height)));
    // A cell's pixel span: from floor(n × size) to floor((n + 1) × size), at
    // least one pixel, at most the side.
    auto span = [](int n, double size, int side, int* from, int* to) {
        *from = static_cast<int>(std::floor(n * size));
        *to = std::min(side, std::max(*from + 1, static_cast<int>(std::floor((n + 1) * size))));
    };
    std::string text;
    for (int row = 0; row < rows; row++) {
        if (zt_work_cancelled()) break;
        std::string line;
        int y0 = 0, y1 = 0;
        span(row, cell_height, height, &y0, &y1);
        for (int col = 0; col < columns; col++) {
            int x0 = 0, x1 = 0;
            span(col, cell_width, width, &x0, &x1);
            double total = 0.0;
            int pixels = 0;
            for (int y = y0; y < y1; y++) {
                for (int x = x0; x < x1; x++) {
                    int r = 0, g = 0, b = 0, a = 0;
                    zt_image_get_pixel(image, x, y, &r, &g, &b, &a);
                    const int darkness = 255 - luma(r, g, b);
                    total += 255.0 - darkness * a / 255.0;
                    pixels++;
                }
            }
            if (pixels == 0) {
                line += ' ';
                continue;
            }
            const double average = total / pixels;
            const int index = static_cast<int>(std::floor((255.0 - average) / 256.0 * 10.0));
            line += RAMP[std::clamp(index, 0, RAMP_LAST)];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line;
        text += '\n';
    }
    return text;
}

// The text picture of the source in the given columns. The source is let go
// as soon as it is read.
void eval_to_text(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        zt_image* source = image_input(block, context, 0);
        const int columns = zt_image_truncate(zt_image_number_input(block, context, 1));
        const bool is_long = many_pixels(source);
        image_ref image = source_for(block, context, 0, is_long);
        if (source != nullptr && image == nullptr) return;
        start(is_long, [image = std::move(image), columns](const zt_park_cancel& cancel) mutable {
            std::string text;
            if (image != nullptr) text = text_picture(image.get(), columns);
            image.reset();
            if (cancel.stopped()) return interrupted();
            return zt_park_result(zt_value_text(text.c_str()));
        });
    });
}

// ---------------------------------------------------------------------------
// 5. Types
// ---------------------------------------------------------------------------

const zt_port_spec NEW_INPUTS[] = {{"largura", ZT_TAG_REAL}, {"altura", ZT_TAG_REAL}, {"r", ZT_TAG_REAL},
                                   {"g", ZT_TAG_REAL},       {"b", ZT_TAG_REAL}};
const zt_port_spec IMAGE_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}};
const zt_port_spec GET_PIXEL_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"x", ZT_TAG_INT}, {"y", ZT_TAG_INT}};
const zt_port_spec SET_PIXEL_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"x", ZT_TAG_INT},  {"y", ZT_TAG_INT},
                                         {"r", ZT_TAG_REAL},       {"g", ZT_TAG_REAL}, {"b", ZT_TAG_REAL}};
const zt_port_spec FILL_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"r", ZT_TAG_REAL}, {"g", ZT_TAG_REAL}, {"b", ZT_TAG_REAL}};
const zt_port_spec CROP_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"x", ZT_TAG_INT},      {"y", ZT_TAG_INT},
                                    {"largura", ZT_TAG_INT},  {"altura", ZT_TAG_INT}};
const zt_port_spec SCALE_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"largura", ZT_TAG_INT}, {"altura", ZT_TAG_INT}};
const zt_port_spec PATH_INPUTS[] = {{"caminho", ZT_TAG_TEXT}};
const zt_port_spec SAVE_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"caminho", ZT_TAG_TEXT}};
const zt_port_spec FROM_LIST_INPUTS[] = {{"largura", ZT_TAG_INT}, {"pixels", ZT_TAG_JSON}};
const zt_port_spec TO_TEXT_INPUTS[] = {{"imagem", ZT_TAG_IMAGE}, {"colunas", ZT_TAG_INT}};
const zt_port_spec IMAGE_OUTPUTS[] = {{"imagem", ZT_TAG_IMAGE}};
const zt_port_spec SIZE_OUTPUTS[] = {{"n", ZT_TAG_INT}};
const zt_port_spec COLOUR_OUTPUTS[] = {{"cor", ZT_TAG_JSON}};
const zt_port_spec PIXELS_OUTPUTS[] = {{"pixels", ZT_TAG_JSON}};
const zt_port_spec TEXT_OUTPUTS[] = {{"texto", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Image.New", .inputs = NEW_INPUTS, .input_count = 5, .outputs = IMAGE_OUTPUTS, .output_count = 1,
     .evaluate = eval_new, .spec = "nova imagem(%1 x %2) cor r %3 g %4 b %5", .defaults = "32|32|255|0|0",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "Image.Width", .inputs = IMAGE_INPUTS, .input_count = 1, .outputs = SIZE_OUTPUTS, .output_count = 1,
     .evaluate = eval_width, .spec = "largura da imagem %1"},
    {.name = "Image.Height", .inputs = IMAGE_INPUTS, .input_count = 1, .outputs = SIZE_OUTPUTS, .output_count = 1,
     .evaluate = eval_height, .spec = "altura da imagem %1"},
    {.name = "Image.GetPixel", .inputs = GET_PIXEL_INPUTS, .input_count = 3, .outputs = COLOUR_OUTPUTS,
     .output_count = 1, .evaluate = eval_get_pixel, .spec = "cor da imagem %1 em (%2,%3)", .defaults = "|0|0"},
    {.name = "Image.SetPixel", .inputs = SET_PIXEL_INPUTS, .input_count = 6, .evaluate = eval_set_pixel,
     .spec = "pinte a imagem %1 em (%2,%3) com r %4 g %5 b %6", .defaults = "|0|0|0|0|0"},
    {.name = "Image.Fill", .inputs = FILL_INPUTS, .input_count = 4, .evaluate = eval_fill,
     .spec = "preencha a imagem %1 com r %2 g %3 b %4", .defaults = "|255|255|255"},
    {.name = "Image.Clone", .inputs = IMAGE_INPUTS, .input_count = 1, .outputs = IMAGE_OUTPUTS, .output_count = 1,
     .evaluate = eval_clone, .spec = "copie a imagem %1"},
    {.name = "Image.Crop", .inputs = CROP_INPUTS, .input_count = 5, .outputs = IMAGE_OUTPUTS, .output_count = 1,
     .evaluate = eval_crop, .spec = "recorte da imagem %1 em (%2,%3) tamanho %4 x %5", .defaults = "|0|0|16|16",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "Image.Scale", .inputs = SCALE_INPUTS, .input_count = 3, .outputs = IMAGE_OUTPUTS, .output_count = 1,
     .evaluate = eval_scale, .spec = "escale a imagem %1 para %2 x %3", .defaults = "|64|64",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "Image.Load", .inputs = PATH_INPUTS, .input_count = 1, .outputs = IMAGE_OUTPUTS, .output_count = 1,
     .evaluate = eval_load, .spec = "carregue a imagem %1", .defaults = "imagem.png",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "Image.Save", .inputs = SAVE_INPUTS, .input_count = 2, .evaluate = eval_save,
     .spec = "grave a imagem %1 em %2", .defaults = "|saida.png"},
    {.name = "Image.ToList", .inputs = IMAGE_INPUTS, .input_count = 1, .outputs = PIXELS_OUTPUTS, .output_count = 1,
     .evaluate = eval_to_list, .spec = "pixels da imagem %1", .state_size = sizeof(zt_park_state),
     .state_deinit = zt_park_state_deinit},
    {.name = "Image.FromList", .inputs = FROM_LIST_INPUTS, .input_count = 2, .outputs = IMAGE_OUTPUTS,
     .output_count = 1, .evaluate = eval_from_list, .spec = "imagem de largura %1 com os pixels %2",
     .defaults = "2|[[255,0,0],[0,0,255]]", .state_size = sizeof(zt_park_state),
     .state_deinit = zt_park_state_deinit},
    {.name = "Image.Gray", .inputs = IMAGE_INPUTS, .input_count = 1, .outputs = IMAGE_OUTPUTS, .output_count = 1,
     .evaluate = eval_gray, .spec = "imagem %1 em tons de cinza", .state_size = sizeof(zt_park_state),
     .state_deinit = zt_park_state_deinit},
    {.name = "Image.ToText", .inputs = TO_TEXT_INPUTS, .input_count = 2, .outputs = TEXT_OUTPUTS, .output_count = 1,
     .evaluate = eval_to_text, .spec = "desenho em texto da imagem %1 com %2 colunas", .defaults = "|40",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
};

}  // namespace

std::span<const zt_builtin_type> zt_image_type_rows(void) { return TYPES; }

extern "C" {

const zt_library_descriptor* zt_image_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_image_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
