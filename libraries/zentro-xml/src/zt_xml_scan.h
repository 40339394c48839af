// The xml library's lexer as its own readers use it: tokens that borrow their
// names and texts instead of owning copies, so a reader allocates nothing per
// token once the token's buffers have grown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zt_xml.h"

// One attribute of a scanned tag: its name and its value, entities decoded.
struct zt_xml_scan_attribute {
    std::string_view name;
    std::string_view value;
    size_t decoded_at;  // where a decoded value starts in the token's buffer
};

// A token as zt_xml_next_token gives it (the same kinds, positions and
// texts), whose names and texts are views into the lexer's input or, where
// entities were decoded, into the token's own buffers. The views hold until
// the token is scanned into again; names always point into the input.
struct zt_xml_scan_token {
    int kind = ZT_XML_END;
    int line = 0;
    int column = 0;
    std::string_view name;  // tags
    std::string_view text;  // kinds 2 and 6-9
    std::vector<zt_xml_scan_attribute> attributes;
    std::string decoded_text;
    std::string decoded_values;
};

// As zt_xml_next_token, with the same answers, positions and messages.
bool zt_xml_scan_next(zt_xml_lexer* lexer, zt_xml_scan_token* token);
