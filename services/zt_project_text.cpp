// Texts and numbers as the project writers put them into files.
#include "zt_project_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "zt_json.h"
#include "zt_number_text.h"
#include "zt_utf8.h"

namespace {

// Turns texts and floats into the form a project file holds. Texts are walked one UTF-8 character
// at a time, where a length of 0 from zt_utf8_char_length marks a bad byte: one path appends the
// result to a growing buffer, the other fills a fixed field. Numbers go through their shortest
// decimal text, and a value that is not finite becomes 0. The functions share only the replacement
// constant and need no order of calls.
constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr size_t REPLACEMENT_LENGTH = 3;

}  // namespace

void zt_project_append_valid_utf8(zt_project_buffer* buffer, const char* text, size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    const unsigned char* run = p;
    while (p < end) {
        if (*p < 0x80) {
            p++;
            continue;
        }
        size_t n = zt_utf8_char_length(p, end);
        if (n > 0) {
            p += n;
            continue;
        }
        zt_project_buffer_append(buffer, reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        zt_project_buffer_append(buffer, REPLACEMENT, REPLACEMENT_LENGTH);
        // Just one byte is given up, so a good character right after it is still found: 'a', 0xFF,
        // 'b' becomes a, U+FFFD, b.
        run = ++p;
    }
    zt_project_buffer_append(buffer, reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
}

void zt_project_copy_text(char* field, size_t size, const char* text) {
    if (field == nullptr || size == 0) return;
    if (text == nullptr) text = "";
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t length = std::strlen(text);
    const unsigned char* end = p + length;
    bool valid = true;
    for (const unsigned char* q = p; q < end;) {
        size_t n = *q < 0x80 ? 1 : zt_utf8_char_length(q, end);
        if (n == 0) {
            valid = false;
            break;
        }
        q += n;
    }
    if (valid) {
        zt_utf8_copy(field, size, text);
        return;
    }
    // Only the first size - 1 bytes can be kept, so only those are mended.
    std::string mended;
    for (const unsigned char* q = p; q < end && mended.size() < size;) {
        size_t n = *q < 0x80 ? 1 : zt_utf8_char_length(q, end);
        if (n == 0) {
            mended.append(REPLACEMENT, REPLACEMENT_LENGTH);
            q++;
        } else {
            mended.append(reinterpret_cast<const char*>(q), n);
            q += n;
        }
    }
    zt_utf8_copy(field, size, mended.c_str());
}

double zt_project_float_value(float value) {
    if (!std::isfinite(value)) return 0;
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, value);
    // Widening 0.1f directly gives 0.10000000149011612; reading its text "0.1" back as a double
    // gives 0.1. The widened value stays only if the parse fails.
    double number = value;
    std::from_chars(text, written.ptr, number);
    return number;
}

size_t zt_project_format_number(double value, char* buffer) {
    if (!std::isfinite(value)) {
        // Two bytes, as the NUL is copied too; the length answered leaves it out.
        std::memcpy(buffer, "0", 2);
        return 1;
    }
    return static_cast<size_t>(zt_number_text(value, ZT_NUMBER_SHORTEST, buffer, 32));
}
