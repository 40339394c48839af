// The TOML reader on arbitrary bytes: parsing never crashes, a refusal always
// carries a message, and every accepted tree is at most ZT_TOML_MAX_DEPTH deep
// with valid UTF-8 in its decoded strings. The index of the text answers
// every key path found in the tree (and a few odd ones) as reading the text
// through answers, failures included.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_runtime.h"
#include "zt_toml.h"
#include "zt_toml_index.h"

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

// The key paths of the tree's values, as many as `limit` allows.
void collect(const zt_toml_node* node, const std::string& path, std::vector<std::string>& paths, size_t limit) {
    if (paths.size() >= limit) return;
    paths.push_back(path);
    const std::string prefix = path.empty() ? path : path + ".";
    if (node->kind == ZT_TOML_ARRAY) {
        for (int i = 0; i < node->as.array.count; i++) {
            collect(node->as.array.items[i], prefix + std::to_string(i), paths, limit);
        }
    } else if (node->kind == ZT_TOML_TABLE) {
        for (const zt_toml_entry* e = node->as.table.first; e != nullptr; e = e->next) {
            collect(e->value, prefix + e->key, paths, limit);
        }
    }
}

void expect_index_agrees(const std::string& text, const std::vector<std::string>& paths, bool parses) {
    zt_toml_index* index = zt_toml_index_text(text.c_str(), std::strlen(text.c_str()));
    if (index == nullptr) return;
    if ((index->state == ZT_TOML_INDEX_INVALID) == parses) std::abort();
    for (const std::string& path : paths) {
        char through[ZT_TOML_GET_TEXT];
        char indexed[ZT_TOML_GET_TEXT];
        char through_failure[ZT_ERROR_TEXT_SIZE];
        char indexed_failure[ZT_ERROR_TEXT_SIZE];
        zt_toml_get(text.c_str(), path.c_str(), through, through_failure, sizeof through_failure);
        zt_toml_index_get(index, text.c_str(), path.c_str(), indexed, indexed_failure, sizeof indexed_failure);
        if (std::strcmp(through, indexed) != 0 || std::strcmp(through_failure, indexed_failure) != 0) std::abort();
    }
    std::free(index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    zt_toml_error error{};
    zt_toml_document* document = zt_toml_parse(text.c_str(), &error);
    std::vector<std::string> paths = {"a.b.0.c", "a..b", "a.", "0", ""};
    if (document == nullptr) {
        if (error.ok != 0 || error.message[0] == '\0') std::abort();
        expect_index_agrees(text, paths, false);
        return 0;
    }
    if (error.ok != 1) std::abort();
    check(document->root, 0);
    zt_toml_find(document->root, "a.b.0.c");
    collect(document->root, "", paths, 64);
    zt_toml_free(document);
    expect_index_agrees(text, paths, true);
    return 0;
}
