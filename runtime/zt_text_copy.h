// Texts copied into memory the caller frees.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string_view>

// A malloc'ed, NUL-terminated copy of every byte of the text (NUL bytes inside
// it kept); NULL when memory runs out. The caller frees it.
inline char* zt_text_copy(std::string_view text) {
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) return nullptr;
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}
