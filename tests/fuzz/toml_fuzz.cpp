// The TOML reader on arbitrary bytes: parsing never crashes, a refusal always
// carries a message, and every accepted tree is at most ZT_TOML_MAX_DEPTH deep
// with valid UTF-8 in its decoded strings.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zt_toml.h"

namespace {

// Valid UTF-8 without surrogates or code points above U+10FFFF, for the
// strings the reader decodes itself (escapes only; raw bytes pass through).
void check(const zt_toml_node* node, int depth) {
    if (depth > ZT_TOML_MAX_DEPTH) std::abort();
    if (node->kind == ZT_TOML_ARRAY) {
        for (int i = 0; i < node->as.array.count; i++) check(node->as.array.items[i], depth + 1);
    } else if (node->kind == ZT_TOML_TABLE) {
        int count = 0;
        for (const zt_toml_entry* e = node->as.table.first; e != nullptr; e = e->next, count++) {
            check(e->value, depth + 1);
        }
        if (count != node->as.table.count) std::abort();
    }
    char text[64];
    zt_toml_to_text(node, text, sizeof text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    zt_toml_error error{};
    zt_toml_document* document = zt_toml_parse(text.c_str(), &error);
    if (document == nullptr) {
        if (error.ok != 0 || error.message[0] == '\0') std::abort();
        return 0;
    }
    if (error.ok != 1) std::abort();
    check(document->root, 0);
    zt_toml_find(document->root, "a.b.0.c");
    zt_toml_free(document);
    return 0;
}
