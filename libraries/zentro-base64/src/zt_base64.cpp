// The "zentro-base64" block library: the encoder and decoder, then the blocks.
//
//   1. Encoding and decoding
//   2. Blocks
#include "zt_base64.h"

#include <array>
#include <bit>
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

constexpr int symbol_value(unsigned char c) {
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

// The value of a symbol at each place of a group, already shifted to its
// bits of the group's 24: GROUP_BITS[k][c] for the symbol c at place k. A
// character that is no alphabet symbol ("=", a blank, anything invalid) has
// NOT_SYMBOL, a bit no symbol sets.
constexpr uint32_t NOT_SYMBOL = uint32_t{1} << 31;
constexpr auto GROUP_BITS = [] {
    std::array<std::array<uint32_t, 256>, 4> bits{};
    for (int place = 0; place < 4; place++) {
        for (int c = 0; c < 256; c++) {
            const int v = symbol_value(static_cast<unsigned char>(c));
            bits[place][c] = v >= 0 ? static_cast<uint32_t>(v) << (18 - 6 * place) : NOT_SYMBOL;
        }
    }
    return bits;
}();

// Decodes text into out (decoded_capacity(text.size()) bytes) as
// zt_base64_decode describes; answers the count of bytes, or DECODE_FAILED with
// the offending character in *invalid. Whole groups of four alphabet symbols
// go through the tables at once; anything else (a blank, "=", a group cut by
// them, an invalid character) goes one character at a time.
size_t decode_into(std::string_view text, unsigned char* out, unsigned char* invalid) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t length = text.size();
    size_t n = 0;
    size_t i = 0;
    int group[4] = {0, 0, 0, 0};
    int filled = 0;
    while (i < length) {
        if (filled == 0) {
            for (; i + 4 <= length; i += 4, n += 3) {
                const uint32_t bits = GROUP_BITS[0][s[i]] | GROUP_BITS[1][s[i + 1]] | GROUP_BITS[2][s[i + 2]] |
                                      GROUP_BITS[3][s[i + 3]];
                if ((bits & NOT_SYMBOL) != 0) break;
                out[n] = static_cast<unsigned char>(bits >> 16);
                out[n + 1] = static_cast<unsigned char>(bits >> 8);
                out[n + 2] = static_cast<unsigned char>(bits);
            }
            if (i == length) break;
        }
        const unsigned char c = s[i++];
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

// The message of a decode that failed at `invalid`, a character of text. A
// byte past ASCII is shown as the whole character it starts, or as U+FFFD
// when it starts none, so that the message stays valid UTF-8.
void invalid_message(std::string_view text, unsigned char invalid, char (&message)[ZT_BASE64_ERROR_SIZE]) {
    if (invalid < 0x80) return zt_message_set(message, "caractere invalido '%c'", invalid);
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* at = static_cast<const unsigned char*>(std::memchr(begin, invalid, text.size()));
    const size_t n = at != nullptr ? zt_utf8_char_length(at, begin + text.size()) : 0;
    if (n > 0) {
        zt_message_set(message, "caractere invalido '%.*s'", static_cast<int>(n), reinterpret_cast<const char*>(at));
    } else {
        zt_message_set(message, "caractere invalido '\xEF\xBF\xBD'");
    }
}

// The length of the encoding of `length` bytes.
size_t encoded_length(size_t length) { return (length / 3 + (length % 3 != 0 ? 1 : 0)) * 4; }

// The two symbols of every 12 bits, in the order they are written.
constexpr auto SYMBOL_PAIRS = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (unsigned v = 0; v < 4096; v++) pairs[v] = {ALPHABET[v >> 6], ALPHABET[v & 63]};
    return pairs;
}();

// The four symbols of the 24 bits in the low bits of `group`.
inline void encode_group(uint32_t group, char* out) {
    std::memcpy(out, SYMBOL_PAIRS[(group >> 12) & 0xfff].data(), 2);
    std::memcpy(out + 2, SYMBOL_PAIRS[group & 0xfff].data(), 2);
}

// Writes the base64 text of `length` bytes and its NUL into `text`
// (encoded_length(length) + 1 bytes). Two groups at a time are read as one
// 8-byte word (6 of its bytes used) while 8 bytes are left to read. Touches
// no shared state, so a worker may call it.
void encode_into(const unsigned char* bytes, size_t length, char* text) {
    char* out = text;
    size_t i = 0;
    for (; i + 8 <= length; i += 6, out += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        encode_group(static_cast<uint32_t>(word >> 40), out);
        encode_group(static_cast<uint32_t>(word >> 16), out + 4);
    }
    for (; i + 3 <= length; i += 3, out += 4) {
        encode_group(static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2],
                     out);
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
}

// The base64 text of `length` bytes (malloc'ed), or NULL when memory runs out.
char* encode_bytes(const unsigned char* bytes, size_t length) {
    if (bytes == nullptr) length = 0;
    char* text = static_cast<char*>(std::malloc(encoded_length(length) + 1));
    if (text != nullptr) encode_into(bytes, length, text);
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
        start(is_long, [text = std::move(*own)](const zt_park_cancel&) {
            // Written straight into a shared text's room (on the worker when
            // long), so that the block's thread only hands it on.
            const size_t length = encoded_length(text.size());
            char* room = zt_text_room(length);
            if (room == nullptr) return zt_park_result::failed("sem memória").set_output(0, zt_value_text(""));
            encode_into(reinterpret_cast<const unsigned char*>(text.c_str()), text.size(), room);
            zt_value encoded = zt_value_from_text_room(room, length);
            return zt_park_result(encoded);
        });
    });
}

// What a decode by the block gave: its text, or the message of its failure.
struct decoded_text {
    zt_value text{};
    char error[ZT_BASE64_ERROR_SIZE] = "";

    decoded_text() = default;
    decoded_text(decoded_text&& other) noexcept : text(std::exchange(other.text, zt_value{})) {
        std::memcpy(error, other.error, sizeof error);
    }
    decoded_text& operator=(decoded_text&&) = delete;
    decoded_text(const decoded_text&) = delete;
    decoded_text& operator=(const decoded_text&) = delete;
    ~decoded_text() { zt_value_destroy(&text); }
};

// A long text is decoded on a worker while the script waits parked, straight
// into a shared text's room; the library error text is written on the
// block's thread once the decode is done.
void eval_decode(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const bool is_long = zt_park_long_text(block, context, 0);
        std::optional<zt_work_text> own = zt_park_text(block, context, 0, true, is_long);
        if (!own) return;
        auto work = [text = std::move(*own)](const zt_park_cancel&) {
            decoded_text done;
            char* room = zt_text_room(decoded_capacity(text.size()));
            if (room == nullptr) {
                zt_message_set(done.error, "sem memoria");
                return done;
            }
            unsigned char invalid = 0;
            const size_t n = decode_into(text.view(), reinterpret_cast<unsigned char*>(room), &invalid);
            if (n == DECODE_FAILED) {
                zt_text_room_free(room);
                invalid_message(text.view(), invalid, done.error);
                return done;
            }
            // The decoded bytes end at their first 0 byte, as every text does.
            done.text = zt_value_from_text_room(room, strnlen(room, n));
            return done;
        };
        auto finish = [](decoded_text& done, zt_block* block, zt_runtime_context*) {
            std::memcpy(g_error, done.error, sizeof g_error);
            if (done.error[0] != '\0') return output_text(block, "");
            zt_block_set_output(block, 0, std::exchange(done.text, zt_value{}));
        };
        start(is_long, std::move(work), std::move(finish));
    });
}

const zt_port_spec TEXT_PORT[] = {{"texto", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Base64.Encode", .inputs = TEXT_PORT, .input_count = 1, .outputs = TEXT_PORT, .output_count = 1,
     .evaluate = eval_encode,
     .spec = "codifique em base64 %1", .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "Base64.Decode", .inputs = TEXT_PORT, .input_count = 1, .outputs = TEXT_PORT, .output_count = 1,
     .evaluate = eval_decode,
     .spec = "decodifique base64 %1", .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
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
        invalid_message(std::string_view(text, length), invalid, g_error);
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
