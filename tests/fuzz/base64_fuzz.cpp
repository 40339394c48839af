// The base64 decoder on arbitrary text: it never crashes, a refusal says why,
// the output stays within its bound, and what it accepts without blanks or
// padding inside encodes back to the same symbols.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a 0 byte by the decoder
    const size_t length = std::strlen(text.c_str());
    size_t decoded = 0;
    unsigned char* bytes = zt_base64_decode(text.c_str(), &decoded);
    if (bytes == nullptr) {
        if (zt_base64_last_error()[0] == '\0' || decoded != 0) std::abort();
        return 0;
    }
    if (decoded > length / 4 * 3 || bytes[decoded] != 0) std::abort();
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
