// The "zentro-base64" block library: the encoder and decoder, then the blocks.
//
//   1. Encoding and decoding
//   2. Blocks
#include "zt_base64.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_message.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"

namespace {

// Defined below.
bool zt_base64_init(zt_runtime_context* runtime, zt_library* library);

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int ABSENT = -1;   // "=" in a group
constexpr int BLANK = -2;    // skipped
constexpr int INVALID = -3;  // fails the decode

// The last failure's message; emptied at the start of each encode and decode.
char g_error[ZT_BASE64_ERROR_SIZE];

// ---------------------------------------------------------------------------
// 1. Encoding and decoding
// ---------------------------------------------------------------------------

int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return ABSENT;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return BLANK;
    return INVALID;
}

// The bytes of one group of four values (ABSENT where "=" stood).
size_t decode_group(const int (&v)[4], unsigned char* out) {
    const int b = v[1] == ABSENT ? 0 : v[1];
    const int c = v[2] == ABSENT ? 0 : v[2];
    size_t n = 0;
    if (v[0] != ABSENT) out[n++] = static_cast<unsigned char>((v[0] << 2) | (b >> 4));
    if (v[2] != ABSENT) out[n++] = static_cast<unsigned char>(((b << 4) | (c >> 2)) & 255);
    if (v[3] != ABSENT) out[n++] = static_cast<unsigned char>(((c << 6) | v[3]) & 255);
    return n;
}

// Room for the bytes of `length` characters: every 4 give at most 3 bytes; the
// 4 spare hold a last 0.
size_t decoded_capacity(size_t length) { return length / 4 * 3 + 4; }

constexpr size_t DECODE_FAILED = SIZE_MAX;

// Decodes text into out (decoded_capacity(text.size()) bytes) as
// zt_base64_decode describes; answers the count of bytes, or DECODE_FAILED with
// the offending character in *invalid.
size_t decode_into(std::string_view text, unsigned char* out, unsigned char* invalid) {
    size_t n = 0;
    int group[4] = {0, 0, 0, 0};
    int filled = 0;
    for (const char symbol : text) {
        const unsigned char c = static_cast<unsigned char>(symbol);
        const int v = symbol_value(c);
        if (v == BLANK) continue;
        if (v == INVALID) {
            *invalid = c;
            return DECODE_FAILED;
        }
        group[filled++] = v;
        if (filled == 4) {
            n += decode_group(group, out + n);
            filled = 0;
        }
    }
    return n;
}

// The base64 text of `length` bytes (malloc'ed), or NULL when memory runs out.
// Touches no shared state, so a worker may call it.
char* encode_bytes(const unsigned char* bytes, size_t length) {
    if (bytes == nullptr) length = 0;
    const size_t groups = length / 3 + (length % 3 != 0 ? 1 : 0);
    char* text = static_cast<char*>(std::malloc(groups * 4 + 1));
    if (text == nullptr) return nullptr;
    char* out = text;
    size_t i = 0;
    for (; i + 3 <= length; i += 3, out += 4) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        out[0] = ALPHABET[b0 >> 2];
        out[1] = ALPHABET[((b0 & 3) << 4) | (b1 >> 4)];
        out[2] = ALPHABET[((b1 & 15) << 2) | (b2 >> 6)];
        out[3] = ALPHABET[b2 & 63];
    }
    if (length - i == 1) {
        const unsigned b0 = bytes[i];
        out[0] = ALPHABET[b0 >> 2];
        out[1] = ALPHABET[(b0 & 3) << 4];
        out[2] = out[3] = '=';
        out += 4;
    } else if (length - i == 2) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1];
        out[0] = ALPHABET[b0 >> 2];
        out[1] = ALPHABET[((b0 & 3) << 4) | (b1 >> 4)];
        out[2] = ALPHABET[(b1 & 15) << 2];
        out[3] = '=';
        out += 4;
    }
    *out = '\0';
    return text;
}

// ---------------------------------------------------------------------------
// 2. Blocks
// ---------------------------------------------------------------------------

const zt_library_descriptor DESCRIPTOR = {"zentro-base64", "1.0.0", zt_base64_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("Base64", {0, 150, 136, 255}, {0, 121, 107, 255});

void output_text(zt_block* block, const char* text) {
    zt_block_set_output(block, 0, zt_value_text(text != nullptr ? text : ""));
    block->dirty = 0;
}

// The length of the encoding of `length` bytes.
size_t encoded_length(size_t length) { return (length / 3 + (length % 3 != 0 ? 1 : 0)) * 4; }

// A long text is encoded on a worker while the script waits parked.
void eval_encode(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const bool is_long = zt_park_long_text(block, context, 0);
        std::optional<zt_work_text> own = zt_park_text(block, context, 0, true, is_long);
        if (!own) return;
        if (encoded_length(own->size()) > zt_text_limit()) {
            // Past the text bound: refused before anything is made.
            zt_runtime_set_text_limit_error(context);
            return output_text(block, "");
        }
        start(is_long, [text = std::move(*own), is_long](const zt_park_cancel&) {
            char* made = encode_bytes(reinterpret_cast<const unsigned char*>(text.c_str()), text.size());
            if (made == nullptr) return zt_park_result::failed("sem memória").set_output(0, zt_value_text(""));
            zt_value encoded{};
            encoded.tag = ZT_TAG_TEXT;
            encoded.as.s = made;
            // A long one is shared here, on the worker, so that the block's
            // thread only hands it on.
            if (is_long && !zt_value_share_text(&encoded)) {
                zt_value_destroy(&encoded);
                return zt_park_result::failed("sem memória").set_output(0, zt_value_text(""));
            }
            return zt_park_result(encoded);
        });
    });
}

void eval_decode(zt_block* block, zt_runtime_context* context) {
    // The decoded bytes end at their first 0 byte, as every text does.
    unsigned char* bytes = zt_base64_decode(zt_block_input_text(block, context, 0), nullptr);
    output_text(block, reinterpret_cast<const char*>(bytes));
    std::free(bytes);
}

const zt_port_spec TEXT_PORT[] = {{"texto", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Base64.Encode", .inputs = TEXT_PORT, .input_count = 1, .outputs = TEXT_PORT, .output_count = 1,
     .evaluate = eval_encode,
     .spec = "codifique em base64 %1", .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "Base64.Decode", .inputs = TEXT_PORT, .input_count = 1, .outputs = TEXT_PORT, .output_count = 1,
     .evaluate = eval_decode,
     .spec = "decodifique base64 %1"},
};

}  // namespace

std::span<const zt_builtin_type> zt_base64_type_rows(void) { return TYPES; }

extern "C" {

char* zt_base64_encode(const unsigned char* bytes, size_t length) {
    g_error[0] = '\0';
    char* text = encode_bytes(bytes, length);
    if (text == nullptr) zt_message_set(g_error, "sem memoria");
    return text;
}

char* zt_base64_encode_text(const char* text) {
    if (text == nullptr) text = "";
    return zt_base64_encode(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

unsigned char* zt_base64_decode(const char* text, size_t* out_length) {
    g_error[0] = '\0';
    if (out_length != nullptr) *out_length = 0;
    if (text == nullptr) {
        zt_message_set(g_error, "entrada nula");
        return nullptr;
    }
    const size_t length = std::strlen(text);
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(decoded_capacity(length)));
    if (bytes == nullptr) {
        zt_message_set(g_error, "sem memoria");
        return nullptr;
    }
    unsigned char invalid = 0;
    const size_t n = decode_into(std::string_view(text, length), bytes, &invalid);
    if (n == DECODE_FAILED) {
        std::free(bytes);
        if (invalid < 0x80) {
            zt_message_set(g_error, "caractere invalido '%c'", invalid);
        } else {
            // A byte past ASCII is shown as the whole character it starts, or
            // as U+FFFD when it starts none, so the message stays valid UTF-8.
            const auto* begin = reinterpret_cast<const unsigned char*>(text);
            const auto* at = static_cast<const unsigned char*>(std::memchr(begin, invalid, length));
            const size_t n = at != nullptr ? zt_utf8_char_length(at, begin + length) : 0;
            if (n > 0) {
                zt_message_set(g_error, "caractere invalido '%.*s'", static_cast<int>(n), reinterpret_cast<const char*>(at));
            } else {
                zt_message_set(g_error, "caractere invalido '\xEF\xBF\xBD'");
            }
        }
        return nullptr;
    }
    bytes[n] = 0;
    if (out_length != nullptr) *out_length = n;
    return bytes;
}

unsigned char* zt_base64_decode_text(const char* text, size_t* out_length) {
    return zt_base64_decode(text, out_length);
}

const char* zt_base64_last_error(void) { return g_error; }

}  // extern "C"

bool zt_base64_decode_bytes(std::string_view text, std::string* out) {
    out->resize(decoded_capacity(text.size()));
    unsigned char invalid = 0;
    const size_t n = decode_into(text, reinterpret_cast<unsigned char*>(out->data()), &invalid);
    out->resize(n == DECODE_FAILED ? 0 : n);
    return n != DECODE_FAILED;
}

extern "C" {

const zt_library_descriptor* zt_base64_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_base64_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
