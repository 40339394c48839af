// The Markdown reader and its three converters on arbitrary text: nothing
// crashes, every block is one of the six kinds with its fields in range, and
// each output keeps its frame (the XML document element, the SVG page, one
// HTML item per list item).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_markdown.h"

namespace {

size_t count_of(const char* text, const char* needle) {
    size_t n = 0;
    for (const char* p = text; (p = std::strstr(p, needle)) != nullptr; p += std::strlen(needle)) n++;
    return n;
}

bool ends_with(const char* text, const char* tail) {
    const size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::memcmp(text + n - m, tail, m) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // the reader stops at a 0 byte

    zt_markdown_block_list* list = zt_markdown_parse_blocks(text.c_str());
    if (list == nullptr) std::abort();
    size_t items = 0;
    for (size_t i = 0; i < list->count; i++) {
        const zt_markdown_block& b = list->blocks[i];
        if (b.kind < ZT_MD_HEADING || b.kind > ZT_MD_RULE || b.text == nullptr) std::abort();
        if (b.kind == ZT_MD_HEADING && (b.level < 1 || b.level > 6)) std::abort();
        if (b.kind == ZT_MD_LIST_ITEM) items++;
        if (b.kind == ZT_MD_LIST_ITEM && b.ordered && b.number < 0) std::abort();
        if ((b.kind == ZT_MD_CODE) != (b.language != nullptr)) std::abort();
        if (b.language != nullptr && std::strlen(b.language) > ZT_MARKDOWN_LANGUAGE_MAX) std::abort();
        if (b.kind != ZT_MD_CODE && std::strchr(b.text, '\n') != nullptr) std::abort();
    }
    const size_t blocks = list->count;
    zt_markdown_blocks_free(list);

    char* html = zt_markdown_to_html(text.c_str());
    if ((html == nullptr) != (blocks == 0)) std::abort();
    if (html != nullptr && count_of(html, "</li>\n") != items) std::abort();
    std::free(html);

    char* xml = zt_markdown_to_xml(text.c_str());
    if (xml == nullptr || std::strncmp(xml, "<markdown>\n", 11) != 0 || !ends_with(xml, "</markdown>")) std::abort();
    if (count_of(xml, "<list ") != count_of(xml, "</list>\n")) std::abort();
    std::free(xml);

    char* svg = zt_markdown_to_svg_default(text.c_str());
    if (svg == nullptr || std::strncmp(svg, "<svg ", 5) != 0 || !ends_with(svg, "</svg>")) std::abort();
    std::free(svg);
    return 0;
}
