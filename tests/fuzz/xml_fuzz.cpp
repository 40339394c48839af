// The xml library's reader on arbitrary bytes: lexing and parsing never
// crash, and what it accepts is written as XML that it reads again into a
// tree that writes the same text; queries stay within their buffer. Reading
// the text through without a tree (validity, a query) answers what the tree
// answers, with the same message, and so does the index of the text. The
// parsed tree (whose nodes share one arena) takes changes as a copy of it
// made node by node does, and a part of it kept out stays whole after the
// tree is released.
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
    zt_xml_index* index = zt_xml_index_text(text.c_str(), std::strlen(text.c_str()));
    if (index == nullptr || (index->state == ZT_XML_INDEX_INVALID) != (root == nullptr)) std::abort();
    char indexed[ZT_XML_QUERY_SIZE];
    for (const char* path : {"", "a", "a/b", "@id", "a/@x", "/", "a//", "b/a/@y"}) {
        const char* answer = root != nullptr ? zt_xml_query(root, path, output, nullptr) : nullptr;
        if (answer != nullptr && std::strlen(answer) >= ZT_XML_QUERY_SIZE) std::abort();
        const bool found = zt_xml_read_through(text.c_str(), path, through, nullptr, 0);
        if (found != (answer != nullptr) || (found && std::strcmp(answer, through) != 0)) std::abort();
        // The index answers what reading the text through answers.
        if (zt_xml_index_query(index, text.c_str(), path, indexed) != found || std::strcmp(indexed, through) != 0) {
            std::abort();
        }
    }
    std::free(index);
    if (root == nullptr) return 0;
    char* first = zt_xml_to_text(root, true);
    if (first == nullptr) std::abort();
    zt_json_node* again = zt_xml_parse(first, error, sizeof error);
    if (again == nullptr) std::abort();
    char* second = zt_xml_to_text(again, true);
    if (second == nullptr || std::strcmp(first, second) != 0) std::abort();
    std::free(second);
    zt_json_release(again);

    // The same changes to the tree and to its copy write the same text: made
    // to the root and to its first child element, they show nowhere else
    // (elements of the tree share attribute names and storage; the copy's
    // nodes share nothing).
    auto change = [](zt_json_node* element) {
        zt_json_node* children = zt_json_object_get(element, "children");
        zt_json_node* attrs = zt_json_object_get(element, "attrs");
        for (int i = 0; i < 3; i++) zt_json_array_take(children, zt_json_new_string("+"));
        if (zt_json_array_length(children) > 1) zt_json_array_remove(children, 0);
        zt_json_object_take(attrs, "novo", zt_json_new_string("v"));
        if (zt_json_object_size(attrs) > 0) zt_json_object_take(attrs, zt_json_object_key_at(attrs, 0), zt_json_new_string("w"));
        zt_json_object_take(element, "extra", zt_json_new_null());
        zt_json_release(children);
        zt_json_release(attrs);
    };
    zt_json_node* copy = zt_json_clone(root);
    if (copy == nullptr) std::abort();
    for (zt_json_node* tree : {root, copy}) {
        zt_json_node* children = zt_json_object_get(tree, "children");
        for (int i = 0; i < zt_json_array_length(children); i++) {
            zt_json_node* child = zt_json_array_get(children, i);
            const bool element = zt_json_kind(child) == ZT_JSON_OBJECT;
            if (element) change(child);
            zt_json_release(child);
            if (element) break;
        }
        zt_json_release(children);
        change(tree);
    }
    char* changed = zt_xml_to_text(root, false);
    char* copied = zt_xml_to_text(copy, false);
    if (changed == nullptr || copied == nullptr || std::strcmp(changed, copied) != 0) std::abort();
    std::free(changed);
    std::free(copied);
    zt_json_release(copy);

    // The first child, kept, outlives the tree.
    zt_json_node* children = zt_json_object_get(root, "children");
    zt_json_node* kept = zt_json_array_get(children, 0);
    zt_json_release(children);
    zt_json_release(root);
    char* alone = zt_xml_to_text(kept, false);
    if (alone == nullptr) std::abort();
    std::free(alone);
    zt_json_release(kept);
    std::free(first);
    return 0;
}
