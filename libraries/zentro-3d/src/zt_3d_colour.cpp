// The 3d library's colour parser: the thirteen colour names and the #rrggbb
// form, shared by the colour blocks and the shader compiler.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "zt_3d.h"

namespace {

// Turns colour text into four floats from 0 to 1. A table name or hex digits both become one
// packed red-green-blue integer, which is then split into channels.
struct named_colour {
    const char* name;
    unsigned rgb;
};

constexpr named_colour COLOURS[] = {
    {"vermelho", 0xe03131}, {"verde", 0x2f9e44}, {"azul", 0x1c7ed6},  {"amarelo", 0xfcc419}, {"laranja", 0xf76707},
    {"roxo", 0x7048e8},     {"rosa", 0xe64980},  {"ciano", 0x15aabf}, {"marrom", 0x8b5a2b},  {"cinza", 0x868e96},
    {"branco", 0xf8f9fa},   {"preto", 0x212529}, {"dourado", 0xf0b400},
};

constexpr size_t HEX_FORM_LENGTH = 7;  // '#' and six digits

}  // namespace

extern "C" {

// Returns false for null, blank or unknown text, leaving rgba untouched.
bool zt_3d_parse_color(const char* text, float rgba[4]) {
    if (text == nullptr) return false;
    while (*text != '\0' && std::isspace(static_cast<unsigned char>(*text))) text++;
    if (*text == '\0') return false;
    unsigned long rgb = 0;
    // A shorter form such as #fff goes to the name search and fails there.
    if (text[0] == '#' && std::strlen(text) >= HEX_FORM_LENGTH) {
        rgb = std::strtoul(text + 1, nullptr, 16);
    } else {
        bool known = false;
        for (const named_colour& colour : COLOURS) {
            // Case is ignored but the whole text must match, so a trailing space makes a name
            // unknown.
            if (strcasecmp(text, colour.name) == 0) {
                rgb = colour.rgb;
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
    // For laranja, 0xf76707 splits into 247, 103 and 7, giving about 0.969, 0.404 and 0.027.
    rgba[0] = static_cast<float>((rgb >> 16) & 0xff) / 255.0f;
    rgba[1] = static_cast<float>((rgb >> 8) & 0xff) / 255.0f;
    rgba[2] = static_cast<float>(rgb & 0xff) / 255.0f;
    rgba[3] = 1.0f;
    return true;
}

}  // extern "C"
