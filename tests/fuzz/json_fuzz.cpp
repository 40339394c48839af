// The core JSON codec on arbitrary bytes: parsing never crashes, whatever it
// accepts writes out as text that parses again, and from then on the text is
// stable. (The first writing may still change it: invalid UTF-8 becomes U+FFFD,
// which can make two keys of an object equal.)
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
    zt_json_node* third_node = zt_json_parse(second, error, sizeof error);
    if (third_node == nullptr) std::abort();
    char* third = zt_json_to_text(third_node);
    if (std::strcmp(second, third) != 0) std::abort();
    std::free(first);
    std::free(second);
    std::free(third);
    zt_json_release(third_node);
    zt_json_release(again);
    zt_json_release(node);
    return 0;
}
