// The json library's reader on arbitrary bytes: parsing never crashes, a
// refusal always carries a message, and what it accepts is written (compact
// and indented) as valid UTF-8 that this reader and the core codec both read
// again; from the second writing on the text is stable. Reading the text
// through without a tree (validity, a path's value) answers what the tree
// answers, with the same message, and so does the index of the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_json.h"
#include "zt_jsonlib.h"

namespace {

bool valid_utf8(const unsigned char* p) {
    while (*p != 0) {
        if (*p < 0x80) {
            p++;
            continue;
        }
        int need = (*p >= 0xC2 && *p <= 0xDF) ? 1 : (*p >= 0xE0 && *p <= 0xEF) ? 2 : (*p >= 0xF0 && *p <= 0xF4) ? 3 : -1;
        if (need < 0) return false;
        uint32_t cp = *p & (0x3F >> need);
        for (int i = 1; i <= need; i++) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i] & 0x3F);
        }
        if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        p += need + 1;
    }
    return true;
}

// Writes the node, checks the text, and answers the node read back from it.
zt_jsonlib_node* written_and_read(const zt_jsonlib_node* node, bool pretty, std::string* text) {
    char* out = zt_jsonlib_to_text(node, pretty);
    if (out == nullptr) std::abort();
    *text = out;
    if (!valid_utf8(reinterpret_cast<const unsigned char*>(out))) std::abort();
    zt_json_node* core = zt_json_parse(out, nullptr, 0);
    if (core == nullptr) std::abort();
    zt_json_release(core);
    zt_jsonlib_error error{};
    zt_jsonlib_node* again = zt_jsonlib_parse(out, &error);
    std::free(out);
    if (again == nullptr || error.ok != 1) std::abort();
    return again;
}

}  // namespace

// The tree's answer for the path beside the answer of reading the text through.
void same_value(const zt_jsonlib_node* root, const char* text, const char* path) {
    const zt_jsonlib_node* found = root != nullptr ? zt_jsonlib_path(root, path) : nullptr;
    char from_tree[64] = "";
    zt_jsonlib_scalar_text(found, from_tree, sizeof from_tree);
    char read_through[64] = "x";
    const bool has = zt_jsonlib_get(text, path, read_through, sizeof read_through);
    if (has != (found != nullptr) || std::strcmp(from_tree, read_through) != 0) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    zt_jsonlib_error error{};
    zt_jsonlib_node* root = zt_jsonlib_parse(text.c_str(), &error);
    zt_jsonlib_error checked{};
    const bool valid = zt_jsonlib_valid(text.c_str(), &checked);
    if (valid != (root != nullptr) || std::strcmp(checked.message, error.message) != 0 ||
        checked.line != error.line || checked.column != error.column) {
        std::abort();
    }
    zt_jsonlib_index* index = zt_jsonlib_index_text(text.c_str(), std::strlen(text.c_str()));
    if (index == nullptr || (index->state == ZT_JSONLIB_INDEX_INVALID) != (root == nullptr)) std::abort();
    for (const char* path : {"", "a", "a.b[1][0].0", "[0]", "0.a", "[1].x[2]"}) {
        same_value(root, text.c_str(), path);
        // The index answers what reading the text through answers.
        char through[64] = "x";
        char indexed[64] = "y";
        const bool has = zt_jsonlib_get(text.c_str(), path, through, sizeof through);
        if (zt_jsonlib_index_get(index, text.c_str(), path, indexed, sizeof indexed) != has ||
            std::strcmp(through, indexed) != 0) {
            std::abort();
        }
    }
    std::free(index);
    if (root == nullptr) {
        if (error.ok != 0 || error.message[0] == '\0') std::abort();
        return 0;
    }
    if (error.ok != 1) std::abort();
    char scalar[64];
    zt_jsonlib_scalar_text(zt_jsonlib_path(root, "a.b[1][0].0"), scalar, sizeof scalar);
    for (bool pretty : {false, true}) {
        std::string first, second, third;
        zt_jsonlib_node* once = written_and_read(root, pretty, &first);
        zt_jsonlib_node* twice = written_and_read(once, pretty, &second);
        zt_jsonlib_node* thrice = written_and_read(twice, pretty, &third);
        if (second != third) std::abort();
        zt_jsonlib_free(once);
        zt_jsonlib_free(twice);
        zt_jsonlib_free(thrice);
    }
    zt_jsonlib_free(root);
    return 0;
}
