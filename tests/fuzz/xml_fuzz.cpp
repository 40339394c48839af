// The xml library's reader on arbitrary bytes: lexing and parsing never
// crash, and what it accepts is written as XML that it reads again into a
// tree that writes the same text; queries stay within their buffer. Reading
// the text through without a tree (validity, a query) answers what the tree
// answers, with the same message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_json.h"
#include "zt_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    char error[160];
    zt_xml_lexer lexer;
    zt_xml_lexer_init(&lexer, text.c_str(), error, sizeof error);
    zt_xml_token token{};
    while (zt_xml_next_token(&lexer, &token)) {
    }
    if (token.kind == ZT_XML_ERROR && std::strncmp(error, "XML ", 4) != 0) std::abort();
    zt_xml_token_clear(&token);

    zt_json_node* root = zt_xml_parse(text.c_str(), error, sizeof error);
    char checked[160];
    const bool valid = zt_xml_read_through(text.c_str(), nullptr, nullptr, checked, sizeof checked);
    if (valid != (root != nullptr) || std::strcmp(checked, error) != 0) std::abort();
    char output[ZT_XML_QUERY_SIZE];
    char through[ZT_XML_QUERY_SIZE];
    for (const char* path : {"", "a", "a/b", "@id", "a/@x", "/", "a//", "b/a/@y"}) {
        const char* answer = root != nullptr ? zt_xml_query(root, path, output, nullptr) : nullptr;
        if (answer != nullptr && std::strlen(answer) >= ZT_XML_QUERY_SIZE) std::abort();
        const bool found = zt_xml_read_through(text.c_str(), path, through, nullptr, 0);
        if (found != (answer != nullptr) || (found && std::strcmp(answer, through) != 0)) std::abort();
    }
    if (root == nullptr) return 0;
    char* first = zt_xml_to_text(root, true);
    if (first == nullptr) std::abort();
    zt_json_node* again = zt_xml_parse(first, error, sizeof error);
    if (again == nullptr) std::abort();
    char* second = zt_xml_to_text(again, true);
    if (second == nullptr || std::strcmp(first, second) != 0) std::abort();
    std::free(first);
    std::free(second);
    zt_json_release(again);
    zt_json_release(root);
    return 0;
}
