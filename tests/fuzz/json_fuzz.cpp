// The core JSON codec on arbitrary bytes: parsing never crashes, and whatever it
// accepts writes out as text that parses again to the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    char error[256];
    zt_json_node* node = zt_json_parse(text.c_str(), error, sizeof error);
    if (node == nullptr) return 0;
    char* first = zt_json_to_text(node);
    zt_json_node* again = zt_json_parse(first, error, sizeof error);
    if (again == nullptr) std::abort();
    char* second = zt_json_to_text(again);
    if (std::strcmp(first, second) != 0) std::abort();
    std::free(first);
    std::free(second);
    zt_json_release(again);
    zt_json_release(node);
    return 0;
}
