// A base64 decoder written the slow, obvious way, one character at a time, to
// hold the library's decoder to: blanks (space, tab, line feed, carriage
// return) skipped, "=" an absent value that does not end the input, every four
// values a group, a last incomplete group dropped, any other character a
// failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base64_reference {

struct decoded {
    std::optional<std::string> bytes;  // nullopt on a failure
    unsigned char invalid = 0;         // the character it failed at
};

inline decoded decode(std::string_view text) {
    static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int group[4] = {};
    int filled = 0;
    for (const char symbol : text) {
        if (symbol == ' ' || symbol == '\t' || symbol == '\n' || symbol == '\r') continue;
        const size_t at = ALPHABET.find(symbol);
        if (symbol != '=' && at == std::string_view::npos) return {std::nullopt, static_cast<unsigned char>(symbol)};
        group[filled++] = symbol == '=' ? -1 : static_cast<int>(at);
        if (filled < 4) continue;
        filled = 0;
        const int a = group[0], b = group[1] < 0 ? 0 : group[1], c = group[2] < 0 ? 0 : group[2], d = group[3];
        if (a >= 0) out += static_cast<char>((a << 2) | (b >> 4));
        if (group[2] >= 0) out += static_cast<char>(((b << 4) | (c >> 2)) & 255);
        if (d >= 0) out += static_cast<char>(((c << 6) | d) & 255);
    }
    return {out, 0};
}

}  // namespace base64_reference
