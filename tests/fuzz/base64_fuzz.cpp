// The encoder round-trips arbitrary bytes. The decoder on arbitrary text: it
// never crashes, a refusal says why, the output stays within its bound, it
// gives what the one-character-at-a-time reference gives (the same bytes, or
// a failure at the same character), and what it accepts without blanks or
// padding inside encodes back to the same symbols.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "libraries/base64_reference.h"
#include "zt_base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input's bytes, whatever they are, encode and decode back to themselves.
    char* encoded = zt_base64_encode(data, size);
    if (encoded == nullptr || std::strlen(encoded) != (size + 2) / 3 * 4) std::abort();
    std::string back;
    if (!zt_base64_decode_bytes(encoded, &back) || back != std::string_view(reinterpret_cast<const char*>(data), size)) {
        std::abort();
    }
    std::free(encoded);

    const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a 0 byte by the decoder
    const size_t length = std::strlen(text.c_str());
    size_t decoded = 0;
    unsigned char* bytes = zt_base64_decode(text.c_str(), &decoded);
    const base64_reference::decoded expected = base64_reference::decode(std::string_view(text.c_str(), length));
    if (bytes == nullptr) {
        if (zt_base64_last_error()[0] == '\0' || decoded != 0 || expected.bytes) std::abort();
        if (expected.invalid < 0x80 && std::strchr(zt_base64_last_error(), expected.invalid) == nullptr) std::abort();
        return 0;
    }
    if (decoded > length / 4 * 3 || bytes[decoded] != 0) std::abort();
    if (!expected.bytes || std::string(reinterpret_cast<const char*>(bytes), decoded) != *expected.bytes) std::abort();
    // Whole groups of plain symbols encode back to themselves.
    if (length % 4 == 0 && std::strspn(text.c_str(), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") ==
                               length) {
        char* again = zt_base64_encode(bytes, decoded);
        if (again == nullptr || std::strcmp(again, text.c_str()) != 0) std::abort();
        std::free(again);
    }
    std::free(bytes);
    return 0;
}
