// The text form of lists on arbitrary bytes: every text gives a list, whose
// JSON is valid and parses back to the same text, with every number finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_json.h"
#include "zt_vector.h"

namespace {

bool numbers_finite(const zt_json_node* node, int depth) {
    if (depth > ZT_JSON_MAX_DEPTH) return false;
    switch (node->kind) {
        case ZT_JSON_NUMBER: return std::isfinite(node->as.number);
        case ZT_JSON_ARRAY:
            for (int i = 0; i < node->as.array.count; i++) {
                if (!numbers_finite(node->as.array.items[i], depth + 1)) return false;
            }
            return true;
        case ZT_JSON_OBJECT:
            for (int i = 0; i < node->as.object.count; i++) {
                if (!numbers_finite(node->as.object.values[i], depth + 1)) return false;
            }
            return true;
        default: return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    zt_json_node* list = zt_vector_list_from_text(text.c_str());
    if (list == nullptr) return 0;  // out of memory only
    if (list->kind != ZT_JSON_ARRAY || !numbers_finite(list, 0)) std::abort();
    char* first = zt_json_to_text(list);
    zt_json_node* again = zt_json_parse(first, nullptr, 0);
    if (again == nullptr) std::abort();
    char* second = zt_json_to_text(again);
    if (std::strcmp(first, second) != 0) std::abort();
    std::free(first);
    std::free(second);
    zt_json_release(again);
    zt_json_release(list);
    return 0;
}
