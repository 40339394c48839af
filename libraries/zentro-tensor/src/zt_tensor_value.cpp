// Value to tensor conversions and tensor display and list texts.
#include "zt_tensor_value.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_block.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_number_text.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// Turns block values into tensors and tensors back into JSON, short texts and images. Values go
// through one dispatcher that picks a converter by tag; text that parses as a JSON array goes back
// through that dispatcher, while other text is read as one number or as a matrix. List conversions
// work in two passes, first a shape and then a row-major walk that moves one shared index through
// the data. Functions that build an object return it for the caller to release, or a null pointer
// on failure, and partial results are released before returning.
constexpr size_t MATRIX_BUFFER_START = 64;
constexpr int DISPLAY_ELEMENT_LIMIT = 6;
// Bytes of a refused text a message quotes, so that the reason after it fits.
constexpr size_t REFUSED_QUOTE = 64;
// Three bytes plus the terminator: quote_refused relies on that length both for the room it
// reserves and for the four bytes it copies.
constexpr const char* ELLIPSIS = "\xE2\x80\xA6";

// Commas count as blanks, so repeated ones add nothing: "1,,2" holds two numbers. ";" is left out
// because it ends a row.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r'; }

// Fills t from a rectangular list, row-major, checking every level's length.
bool fill_from_list(const zt_json_node* node, const zt_tensor* t, int level, size_t* next) {
    // The shape was taken from first items only, so each list is compared with its level's size
    // here. This also keeps the writes within the tensor's data.
    if (zt_json_kind(node) != ZT_JSON_ARRAY || node->as.array.count != t->shape[level]) return false;
    const bool last = level == t->ndim - 1;
    for (int k = 0; k < node->as.array.count; k++) {
        const zt_json_node* item = node->as.array.items[k];
        if (!last) {
            if (!fill_from_list(item, t, level + 1, next)) return false;
            continue;
        }
        float v = 0.0f;
        if (zt_json_kind(item) == ZT_JSON_STRING) {
            // strtod reads the leading number of a string, and a string that starts with none
            // becomes 0 instead of failing the list.
            v = static_cast<float>(std::strtod(zt_json_as_string(item), nullptr));
        } else if (zt_json_kind(item) != ZT_JSON_ARRAY) {
            v = static_cast<float>(zt_json_as_number(item, 0.0));
        }
        t->data[(*next)++] = v;
    }
    return true;
}

// Builds the array for one axis by recursion, with next running through the row-major data across
// all the calls. It needs at least one axis, because the last level is found as ndim - 1;
// zt_tensor_to_json handles scalars before calling it.
zt_json_node* json_level(const zt_tensor* t, int level, size_t* next) {
    zt_json_node* array = zt_json_new_array();
    if (array == nullptr) return nullptr;
    for (int k = 0; k < t->shape[level]; k++) {
        zt_json_node* item = level == t->ndim - 1 ? zt_json_new_number(static_cast<double>(t->data[(*next)++]))
                                                  : json_level(t, level + 1, next);
        bool added = item != nullptr && zt_json_array_append(array, item);
        // The local reference is dropped whether or not the append worked. On failure the partial
        // array goes too, and the null result makes each level above do the same.
        zt_json_release(item);
        if (!added) {
            zt_json_release(array);
            return nullptr;
        }
    }
    return array;
}

// Makes a [3, height, width] tensor with values from 0 to 1, leaving alpha out. The colours lie in
// separate planes: in an image 4 wide and 3 high, pixel x=1, y=2 has at = 2*4+1 = 9 and plane =
// 12, so red goes to 9, green to 21 and blue to 33.
zt_tensor* from_image(const zt_image* image) {
    int height = zt_image_height(image);
    int width = zt_image_width(image);
    int shape[3] = {3, height, width};
    zt_tensor* t = zt_tensor_new(3, shape);
    if (t == nullptr) return nullptr;
    size_t plane = static_cast<size_t>(height) * static_cast<size_t>(width);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            int r = 0, g = 0, b = 0, a = 0;
            zt_image_get_pixel(image, x, y, &r, &g, &b, &a);
            size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            t->data[at] = static_cast<float>(r) / 255.0f;
            t->data[plane + at] = static_cast<float>(g) / 255.0f;
            t->data[2 * plane + at] = static_cast<float>(b) / 255.0f;
        }
    }
    return t;
}

// The refused text as a message quotes it: valid UTF-8 (U+FFFD for a bad
// byte, a blank for a control character), its first REFUSED_QUOTE bytes and
// an ellipsis when it is longer.
void quote_refused(const char* text, char (&out)[REFUSED_QUOTE * 3 + 4]) {
    const size_t length = std::strlen(text);
    const size_t taken = zt_utf8_fit(text, length, REFUSED_QUOTE);
    // A bad byte can grow into the three bytes of U+FFFD, so 64 bytes may need 192. The three
    // bytes held back here leave room for the ellipsis.
    const size_t written = zt_utf8_copy_valid(out, sizeof out - 3, text, taken);
    // Four bytes are copied so that the ellipsis brings its own terminator, replacing the one at
    // out[written].
    if (taken < length) std::memcpy(out + written, ELLIPSIS, 4);
}

void type_error(const zt_value* value) {
    zt_tensor_set_error("esperava um tensor e veio %s", zt_value_type_name(value));
}

}  // namespace

extern "C" {

// Tries three readings in order: a JSON array, a single number, then a matrix. Text that starts
// with "[" but does not parse as JSON falls through to the other two. A null text is read as an
// empty one.
zt_tensor* zt_tensor_from_text(const char* text) {
    if (text == nullptr) text = "";
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) text++;
    if (*text == '[') {
        zt_json_node* node = zt_json_parse(text, nullptr, 0);
        if (node != nullptr) {
            zt_value value = zt_value_from_json(node);
            // The numbers are copied into the tensor, so the value and the node can both be let go
            // right after.
            zt_tensor* t = zt_tensor_from_value(&value);
            zt_value_destroy(&value);
            zt_json_release(node);
            return t;
        }
    }
    // A comma separates numbers: only a text without one may be a single
    // number written with a decimal comma.
    double number = 0.0;
    if (std::strchr(text, ',') == nullptr && zt_value_parse_number(text, &number)) {
        return zt_tensor_scalar(static_cast<float>(number));
    }
    size_t capacity = MATRIX_BUFFER_START;
    auto* numbers = static_cast<float*>(std::malloc(capacity * sizeof(float)));
    if (numbers == nullptr) {
        zt_tensor_set_error("sem memória");
        return nullptr;
    }
    size_t count = 0;
    size_t rows = 0;
    size_t row_length = 0;
    size_t first_length = 0;
    // Any ";" makes the result two-dimensional, even with a single row: "1, 2" gives [2], while
    // "1, 2;" gives [1, 2].
    bool has_rows = std::strchr(text, ';') != nullptr;
    const char* p = text;
    // Closes the current row. The first row sets the length and later rows must match it: "1, 2;
    // 3" fails with 2 and 1. An empty row between full ones, as in "1, 2;; 3, 4", fails too.
    auto end_row = [&]() -> bool {
        if (rows > 0 && row_length != first_length) {
            zt_tensor_set_error("as linhas da matriz têm tamanhos diferentes (%d e %d)",
                                static_cast<int>(first_length), static_cast<int>(row_length));
            return false;
        }
        if (rows == 0) first_length = row_length;
        rows++;
        row_length = 0;
        return true;
    };
    bool ok = true;
    for (;;) {
        while (is_blank(*p)) p++;
        if (*p == '\0') {
            // The end closes the last row unless it is empty after a ";".
            if (row_length > 0 || rows == 0) ok = end_row();
            break;
        }
        if (*p == ';') {
            p++;
            if (!(ok = end_row())) break;
            continue;
        }
        char* end = nullptr;
        double value = std::strtod(p, &end);
        // strtod consumed nothing, so this is no number. Without this exit the loop would stay at
        // the same character forever.
        if (end == p) {
            char quoted[REFUSED_QUOTE * 3 + 4];
            quote_refused(text, quoted);
            zt_tensor_set_error("'%s' não é um número nem uma lista de números", quoted);
            ok = false;
            break;
        }
        p = end;
        if (count == capacity) {
            // The result goes into a separate pointer because a failed realloc leaves the old
            // buffer allocated, and the free after the loop still needs it.
            auto* bigger = capacity <= ZT_TENSOR_MAX_COUNT
                               ? static_cast<float*>(std::realloc(numbers, capacity * 2 * sizeof(float)))
                               : nullptr;
            if (bigger == nullptr) {
                zt_tensor_set_error("sem memória para %zu números", capacity * 2);
                ok = false;
                break;
            }
            numbers = bigger;
            capacity *= 2;
        }
        numbers[count++] = static_cast<float>(value);
        row_length++;
    }
    zt_tensor* t = nullptr;
    if (ok) {
        // Checked before the casts below, which would otherwise turn larger counts into wrong int
        // sizes.
        if (count > static_cast<size_t>(INT_MAX) || rows > static_cast<size_t>(INT_MAX)) {
            zt_tensor_set_error(ZT_TENSOR_TOO_BIG, count);
        } else if (has_rows) {
            int shape[2] = {static_cast<int>(rows), static_cast<int>(first_length)};
            t = zt_tensor_new(2, shape);
        } else {
            int shape[1] = {static_cast<int>(count)};
            t = zt_tensor_new(1, shape);
        }
        // end_row has made every row first_length long, so count equals rows times first_length
        // and fills the tensor exactly.
        if (t != nullptr) std::memcpy(t->data, numbers, count * sizeof(float));
    }
    std::free(numbers);
    return t;
}

// Finds the shape by going down through the first item of each level, then lets fill_from_list
// check the rest. [[1, 2], [3]] first gives [2, 2] and is refused when the second sublist turns
// out to hold one item.
zt_tensor* zt_tensor_from_list(const zt_json_node* list) {
    int shape[ZT_TENSOR_MAX_DIMS] = {};
    int ndim = 0;
    const zt_json_node* node = list;
    while (zt_json_kind(node) == ZT_JSON_ARRAY) {
        if (ndim == ZT_TENSOR_MAX_DIMS) {
            zt_tensor_set_error("lista com níveis demais para um tensor");
            return nullptr;
        }
        shape[ndim++] = node->as.array.count;
        // An empty list has no first item to go down into, so it becomes the last axis: [[], []]
        // gives [2, 0].
        if (node->as.array.count == 0) break;
        node = node->as.array.items[0];
    }
    zt_tensor* t = zt_tensor_new(ndim, shape);
    if (t == nullptr) return nullptr;
    size_t next = 0;
    // An empty last level is checked too: every list above it must have its
    // level's length.
    if (!fill_from_list(list, t, 0, &next)) {
        zt_tensor_release(t);
        zt_tensor_set_error("a lista não é retangular (sublistas de tamanhos diferentes)");
        return nullptr;
    }
    return t;
}

// Cases that break out of the switch end in the type error. Those that return a converter's result
// pass its failure on, so the more exact error text from a text or list is kept.
zt_tensor* zt_tensor_from_value(const zt_value* value) {
    int tag = value != nullptr ? value->tag : ZT_TAG_NADA;
    switch (tag) {
        case ZT_TAG_INT: return zt_tensor_scalar(static_cast<float>(value->as.i));
        case ZT_TAG_REAL: return zt_tensor_scalar(static_cast<float>(value->as.d));
        case ZT_TAG_TEXT: return zt_tensor_from_text(value->as.s);
        case ZT_TAG_BLOCK: {
            zt_tensor* t = zt_tensor_of_value(value);
            if (t == nullptr) break;
            // The held tensor is shared, not copied: the caller gets another reference to it and
            // must not treat the data as its own.
            return zt_tensor_retain(t);
        }
        case ZT_TAG_JSON: {
            const zt_json_node* node = value->as.json;
            if (zt_json_kind(node) == ZT_JSON_ARRAY) return zt_tensor_from_list(node);
            double number = 0.0;
            if (node != nullptr && zt_value_to_number(value, &number)) {
                return zt_tensor_scalar(static_cast<float>(number));
            }
            break;
        }
        case ZT_TAG_IMAGE:
            if (value->as.image == nullptr) break;
            return from_image(value->as.image);
        default: break;
    }
    type_error(value);
    return nullptr;
}

zt_json_node* zt_tensor_to_json(const zt_tensor* t) {
    if (t->ndim == 0) return zt_json_new_number(static_cast<double>(t->data[0]));
    size_t next = 0;
    return json_level(t, 0, &next);
}

// The text is composed in a local buffer and copied out at the end, so the length returned does
// not depend on the caller's size.
int zt_tensor_format(const zt_tensor* t, char* buffer, size_t size) {
    char text[ZT_TENSOR_DISPLAY_SIZE];
    if (t == nullptr) {
        std::snprintf(text, sizeof text, "tensor vazio");
    } else if (t->ndim == 0) {
        char number[ZT_NUMBER_TEXT_SIZE];
        zt_number_text(static_cast<double>(t->data[0]), ZT_NUMBER_GENERAL, number, sizeof number);
        std::snprintf(text, sizeof text, "tensor %s", number);
    } else {
        char shape[96];
        zt_tensor_shape_text(t, shape, sizeof shape);
        int length = std::snprintf(text, sizeof text, "tensor %s", shape);
        // Six elements are still listed; with seven or more the text stops after the shape.
        if (t->count <= static_cast<uint32_t>(DISPLAY_ELEMENT_LIMIT)) {
            length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), " (");
            for (uint32_t i = 0; i < t->count; i++) {
                char number[ZT_NUMBER_TEXT_SIZE];
                zt_number_text(static_cast<double>(t->data[i]), ZT_NUMBER_GENERAL, number, sizeof number);
                length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "%s%s",
                                        i == 0 ? "" : ", ", number);
            }
            std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ")");
        }
    }
    return std::snprintf(buffer, size, "%s", text);
}

// Every character other than a digit or "-" separates numbers, so "2x3" and "[2, 3]" both give 2
// and 3, while "2-3" gives 2 and -3 and is refused. On failure ndim is untouched, but sizes may
// already be partly written.
bool zt_tensor_parse_shape(const char* text, int* ndim, int* sizes) {
    int n = 0;
    const char* p = text != nullptr ? text : "";
    while (*p != '\0') {
        if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-') {
            p++;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        long number = std::strtol(p, &end, 10);
        if (end == p) {
            p++;  // a "-" that starts no number
            continue;
        }
        p = end;
        // Checked before the write, since the caller's array need only hold ZT_TENSOR_MAX_DIMS
        // sizes.
        if (n == ZT_TENSOR_MAX_DIMS) {
            zt_tensor_set_error("forma com eixos demais (máximo %d)", ZT_TENSOR_MAX_DIMS);
            return false;
        }
        // Where long is wider than int, a plain cast could wrap 4294967298 to 2 and pass as a
        // valid size. Clamping keeps huge sizes huge and very negative ones below -1, so the check
        // below refuses them.
        if (number > INT_MAX) number = INT_MAX;
        if (number < INT_MIN) number = INT_MIN;
        sizes[n++] = static_cast<int>(number);
    }
    for (int k = 0; k < n; k++) {
        if (sizes[k] < -1) {
            zt_tensor_set_error("forma com tamanho negativo");
            return false;
        }
    }
    *ndim = n;
    return true;
}

int zt_tensor_sizes_text(const zt_tensor* t, char* buffer, size_t size) {
    char text[ZT_TENSOR_SIZES_TEXT_SIZE] = "";
    size_t length = 0;
    for (int k = 0; k < t->ndim; k++) {
        length += static_cast<size_t>(
            std::snprintf(text + length, sizeof text - length, "%s%d", k == 0 ? "" : ",", t->shape[k]));
    }
    return std::snprintf(buffer, size, "%s", text);
}

// Treats each accepted shape as a batch: [H, W] is one image of one channel and [C, H, W] one
// image. Five 32x32 images with columns 0 get ceil(sqrt(5)) = 3 columns and 2 rows, so the picture
// is 3*32+2 = 98 wide and 2*32+1 = 65 high.
zt_image* zt_tensor_to_image(const zt_tensor* t, float lo, float hi, int columns) {
    int n = 1, c = 1, h = 0, w = 0;
    switch (t->ndim) {
        case 2: h = t->shape[0], w = t->shape[1]; break;
        case 3: c = t->shape[0], h = t->shape[1], w = t->shape[2]; break;
        case 4: n = t->shape[0], c = t->shape[1], h = t->shape[2], w = t->shape[3]; break;
        default:
            zt_tensor_set_error("imagem precisa de um tensor [A,L], [C,A,L] ou [lote,C,A,L]");
            return nullptr;
    }
    if (c != 1 && c != 3) {
        zt_tensor_set_error("imagem com %d canais (use 1 ou 3)", c);
        return nullptr;
    }
    const size_t gap = n > 1 ? 1 : 0;
    size_t cols = 1;
    if (columns >= 1 && columns <= n) {
        cols = static_cast<size_t>(columns);
    } else if (n > 0) {
        cols = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    }
    // An empty batch gives one transparent pixel row.
    const size_t rows = (static_cast<size_t>(n) + cols - 1) / cols;
    size_t width = cols * static_cast<size_t>(w) + (cols - 1) * gap;
    size_t height = rows * static_cast<size_t>(h) + (rows > 0 ? (rows - 1) * gap : 0);
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // The sizes are checked before the narrowing casts. Oversize and a failed image creation share
    // the error below.
    zt_image* image = width <= static_cast<size_t>(INT_MAX) && height <= static_cast<size_t>(INT_MAX)
                          ? zt_image_new(static_cast<int>(width), static_cast<int>(height), 4)
                          : nullptr;
    if (image == nullptr) {
        zt_tensor_set_error("imagem grande demais (%zu x %zu)", width, height);
        return nullptr;
    }
    // Equal bounds would divide by zero, so the range is then taken as 1 wide. With lo above hi
    // the scale is negative and the picture is inverted: for 1..0, a value of 0 gives 255.
    const float scale = lo == hi ? 255.0f : 255.0f / (hi - lo);
    const size_t plane = static_cast<size_t>(h) * static_cast<size_t>(w);
    auto level = [&](float v) {
        float x = (v - lo) * scale;
        // Written as a negated test so that NaN also becomes 0; converting NaN to int is
        // undefined. Adding 0.5 below rounds to nearest: with -1..1, a value of 0 gives 127.5 and
        // then 128.
        if (!(x > 0.0f)) x = 0.0f;
        if (x > 255.0f) x = 255.0f;
        return static_cast<int>(x + 0.5f);
    };
    for (size_t i = 0; i < static_cast<size_t>(n); i++) {
        // Tiles are placed row by row. With 3 columns of 32x32 tiles, i = 4 lands in column 1, row
        // 1, at x0 = 33, y0 = 33. Gaps and unused places in the last row are not written, so they
        // keep the new image's pixels.
        const size_t x0 = (i % cols) * (static_cast<size_t>(w) + gap);
        const size_t y0 = (i / cols) * (static_cast<size_t>(h) + gap);
        const float* base = t->data + i * static_cast<size_t>(c) * plane;
        for (size_t y = 0; y < static_cast<size_t>(h); y++) {
            for (size_t x = 0; x < static_cast<size_t>(w); x++) {
                const size_t at = y * static_cast<size_t>(w) + x;
                // With one channel, green and blue read the same plane as red, which gives grey.
                const float* green = c == 3 ? base + plane : base;
                const float* blue = c == 3 ? base + 2 * plane : base;
                zt_image_set_pixel(image, static_cast<int>(x0 + x), static_cast<int>(y0 + y), level(base[at]),
                                   level(green[at]), level(blue[at]), 255);
            }
        }
    }
    return image;
}

}  // extern "C"
