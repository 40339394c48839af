// The syntax highlighter on arbitrary bytes (the first byte picks the
// language): the output is well formed, has one line element per line, and
// with its tags removed and its three escapes undone gives the text back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_syntax.h"

namespace {

// The text inside the token XML: tags dropped, "&amp;", "&lt;" and "&gt;" undone,
// one "\n" between lines. Aborts on anything malformed.
std::string text_of(const std::string& xml, const std::string& language) {
    std::string head = "<code lang=\"" + language + "\">\n";
    if (xml.compare(0, head.size(), head) != 0) std::abort();
    const std::string tail = "</code>";
    if (xml.size() < head.size() + tail.size() || xml.compare(xml.size() - tail.size(), tail.size(), tail) != 0) {
        std::abort();
    }
    std::string body = xml.substr(head.size(), xml.size() - head.size() - tail.size());
    std::string text;
    size_t i = 0;
    bool first = true;
    while (i < body.size()) {
        if (body.compare(i, 6, "<line>") != 0) std::abort();
        size_t end = body.find("</line>\n", i);
        if (end == std::string::npos) std::abort();
        if (!first) text += '\n';
        first = false;
        for (size_t j = i + 6; j < end;) {
            if (body[j] == '<') {
                size_t close = body.find('>', j);
                if (close == std::string::npos || close > end) std::abort();
                std::string tag = body.substr(j, close - j + 1);
                if (tag != "</t>" && tag.compare(0, 9, "<t type=\"") != 0) std::abort();
                j = close + 1;
            } else if (body[j] == '&') {
                if (body.compare(j, 5, "&amp;") == 0) {
                    text += '&';
                    j += 5;
                } else if (body.compare(j, 4, "&lt;") == 0) {
                    text += '<';
                    j += 4;
                } else if (body.compare(j, 4, "&gt;") == 0) {
                    text += '>';
                    j += 4;
                } else {
                    std::abort();
                }
            } else if (body[j] == '>') {
                std::abort();
            } else {
                text += body[j++];
            }
        }
        i = end + 8;
    }
    if (first) std::abort();  // at least one line element
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* language = zt_syntax_language_name(data[0] % ZT_SYNTAX_LANGUAGES);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();  // the highlighter reads a C text: up to the first NUL
    char* xml = zt_syntax_highlight(text.c_str(), language);
    if (xml == nullptr) return 0;
    if (text_of(xml, language) != text) std::abort();
    std::free(xml);
    char* inline_xml = zt_syntax_highlight_inline(text.c_str(), language);
    std::free(inline_xml);
    return 0;
}
