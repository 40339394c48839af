// The json library's reader on arbitrary bytes: parsing never crashes, a
// refusal always carries a message, and what it accepts is written (compact
// and indented) as valid UTF-8 that this reader and the core codec both read
// again; from the second writing on the text is stable.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    zt_jsonlib_error error{};
    zt_jsonlib_node* root = zt_jsonlib_parse(text.c_str(), &error);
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
