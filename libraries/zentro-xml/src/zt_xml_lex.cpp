// The xml library's pull lexer and entity decoder: one scanner gives tokens
// that borrow their texts (zt_xml_scan.h) to the library's readers, and
// owning copies of them to zt_xml_next_token.
//
// Attribute values and texts are kept whole, however long. Character
// references name Unicode scalar values only: a reference to a surrogate, to
// a code point above U+10FFFF or with too many digits stays as written, like
// an unknown entity.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "zt_compat.h"
#include "zt_utf8.h"
#include "zt_xml.h"
#include "zt_xml_scan.h"

namespace {

constexpr int FIRST_ATTRIBUTES = 8;
constexpr size_t ENTITY_REACH = 15;  // the ';' of an entity comes at most this many bytes after the '&'
constexpr size_t UTF8_ROOM = 4;
constexpr uint32_t LARGEST_CODE_POINT = 0x10FFFF;

constexpr const char* MSG_NAME = "nome esperado";
constexpr const char* MSG_MEMORY = "sem memoria";
constexpr const char* MSG_COMMENT = "comentario nao terminado";
constexpr const char* MSG_CDATA = "CDATA nao terminado";
constexpr const char* MSG_TAG = "tag nao terminada";
constexpr const char* MSG_ATTRIBUTE = "string de atributo nao terminada";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_start(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':' || b >= 0x80;
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The code point of a character reference's body ("#65", "#x41"), or 0 when
// it is not one that names a Unicode scalar value.
uint32_t character_reference(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') return 0;
    size_t at = 1;
    int base = 10;
    if (body[1] == 'x' || body[1] == 'X') {
        base = 16;
        at = 2;
    }
    if (at >= body.size()) return 0;
    uint32_t value = 0;
    for (; at < body.size(); at++) {
        const char c = body[at];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return 0;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
        if (value > LARGEST_CODE_POINT) return 0;
    }
    if (value >= 0xD800 && value <= 0xDFFF) return 0;
    return value;
}

// Decodes n bytes of text into out, writing at most `room` bytes (SIZE_MAX
// for no limit). A character reference needs 4 bytes of room left.
void decode(const char* text, size_t n, std::string& out, size_t room) {
    static constexpr struct {
        std::string_view name;
        char c;
    } NAMED[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    size_t i = 0;
    while (i < n && out.size() < room) {
        const char c = text[i];
        if (c != '&') {
            out.push_back(c);
            i++;
            continue;
        }
        size_t semicolon = 0;
        for (size_t k = 1; k <= ENTITY_REACH && i + k < n; k++) {
            if (text[i + k] == ';') {
                semicolon = k;
                break;
            }
        }
        bool decoded = false;
        if (semicolon > 0) {
            const std::string_view body(text + i + 1, semicolon - 1);
            for (const auto& entity : NAMED) {
                if (body == entity.name) {
                    out.push_back(entity.c);
                    decoded = true;
                    break;
                }
            }
            if (!decoded) {
                const uint32_t cp = character_reference(body);
                if (cp > 0 && cp < 0x80) {
                    out.push_back(static_cast<char>(cp));
                    decoded = true;
                } else if (cp >= 0x80 && room - out.size() >= UTF8_ROOM) {
                    char bytes[UTF8_ROOM];
                    out.append(bytes, static_cast<size_t>(zt_utf8_put(bytes, cp) - bytes));
                    decoded = true;
                }
            }
        }
        if (decoded) {
            i += semicolon + 1;
        } else {
            out.push_back('&');
            i++;
        }
    }
}

// The scanner over a lexer's cursor, filling a borrowing token.
struct lex {
    zt_xml_lexer* l;

    char peek(size_t ahead = 0) const { return l->cursor[ahead]; }
    bool at(std::string_view prefix) const { return std::strncmp(l->cursor, prefix.data(), prefix.size()) == 0; }
    void step() {
        if (*l->cursor == '\n') {
            l->line++;
            l->column = 1;
        } else {
            l->column++;
        }
        l->cursor++;
    }
    // Moves over the next n bytes (all present), counting lines and columns.
    void advance(size_t n) {
        const char* end = l->cursor + n;
        for (;;) {
            const auto* newline = static_cast<const char*>(std::memchr(l->cursor, '\n', static_cast<size_t>(end - l->cursor)));
            if (newline == nullptr) break;
            l->line++;
            l->column = 1;
            l->cursor = newline + 1;
        }
        l->column += static_cast<int>(end - l->cursor);
        l->cursor = end;
    }
    void blanks() {
        while (is_blank(peek())) step();
    }

    bool fail(zt_xml_scan_token* token, const char* message) {
        if (!l->failed && l->error != nullptr && l->error_size > 0) {
            zt_utf8_format(l->error, l->error_size, "XML %d:%d: %s", l->line, l->column, message);
        }
        l->failed = true;
        token->kind = ZT_XML_ERROR;
        token->name = {};
        token->text = {};
        token->attributes.clear();
        return false;
    }

    // A name at the cursor (a view into the input), or false when none starts
    // there. Names hold no newline.
    bool name(std::string_view& out) {
        if (!is_name_start(peek())) return false;
        size_t n = 1;
        while (is_name_char(peek(n))) n++;
        out = std::string_view(l->cursor, n);
        l->cursor += n;
        l->column += static_cast<int>(n);
        return true;
    }

    // The content up to the terminator (consumed); false at the end of input,
    // where the content runs to the end.
    bool until(std::string_view terminator, std::string_view& out) {
        const char* found = std::strstr(l->cursor, terminator.data());
        const size_t n = found != nullptr ? static_cast<size_t>(found - l->cursor) : std::strlen(l->cursor);
        out = std::string_view(l->cursor, n);
        advance(n);
        if (found == nullptr) return false;
        advance(terminator.size());
        return true;
    }

    // The n bytes at begin with their entities decoded: a view of the input
    // itself when they hold no '&', else of `buffer` from `at` on.
    static std::string_view decoded(const char* begin, size_t n, std::string& buffer, size_t* at) {
        if (std::memchr(begin, '&', n) == nullptr) return std::string_view(begin, n);
        *at = buffer.size();
        decode(begin, n, buffer, SIZE_MAX);
        return std::string_view(buffer).substr(*at);
    }

    bool start_tag(zt_xml_scan_token* token) {
        step();  // '<'
        if (!name(token->name)) return fail(token, MSG_NAME);
        for (;;) {
            blanks();
            if (peek() == '/') {
                step();
                if (peek() == '>') step();
                token->kind = ZT_XML_EMPTY;
                break;
            }
            if (peek() == '>') {
                step();
                token->kind = ZT_XML_START;
                break;
            }
            if (peek() == '\0') return fail(token, MSG_TAG);
            zt_xml_scan_attribute attribute{{}, {}, std::string::npos};
            if (!name(attribute.name)) return fail(token, MSG_NAME);
            blanks();
            if (peek() == '=') {
                step();
                blanks();
                const char quote = peek();
                if (quote == '\0') return fail(token, MSG_ATTRIBUTE);
                step();
                const char* begin = l->cursor;
                // Values are short and a tag may hold thousands: a walk to the
                // quote, not a string search that may first measure the rest
                // of the input.
                const char* close = begin;
                while (*close != '\0' && *close != quote) close++;
                const size_t n = static_cast<size_t>(close - begin);
                advance(n);
                if (*close == '\0') return fail(token, MSG_ATTRIBUTE);
                attribute.value = decoded(begin, n, token->decoded_values, &attribute.decoded_at);
                step();  // the closing quote
            }
            token->attributes.push_back(attribute);
        }
        // Decoded values were appended to one buffer, which may have moved
        // since the first of them was read.
        for (zt_xml_scan_attribute& attribute : token->attributes) {
            if (attribute.decoded_at != std::string::npos) {
                attribute.value = std::string_view(token->decoded_values).substr(attribute.decoded_at, attribute.value.size());
            }
        }
        return true;
    }

    bool next(zt_xml_scan_token* token) {
        token->name = {};
        token->text = {};
        token->attributes.clear();
        token->decoded_text.clear();
        token->decoded_values.clear();
        if (l->failed || peek() == '\0') {
            token->kind = ZT_XML_END;
            return false;
        }
        token->line = l->line;
        token->column = l->column;
        if (at("<?")) {
            advance(2);
            until("?>", token->text);
            token->kind = ZT_XML_PI;
        } else if (at("</")) {
            advance(2);
            if (!name(token->name)) return fail(token, MSG_NAME);
            blanks();
            if (peek() == '>') step();
            token->kind = ZT_XML_END_TAG;
        } else if (at("<!--")) {
            advance(4);
            if (!until("-->", token->text)) return fail(token, MSG_COMMENT);
            token->kind = ZT_XML_COMMENT;
        } else if (at("<![CDATA[")) {
            advance(9);
            if (!until("]]>", token->text)) return fail(token, MSG_CDATA);
            token->kind = ZT_XML_CDATA;
        } else if (at("<!")) {
            advance(2);
            const char* begin = l->cursor;
            int open = 1;
            while (peek() != '\0') {
                if (peek() == '<') open++;
                if (peek() == '>' && --open == 0) break;
                step();
            }
            token->text = std::string_view(begin, static_cast<size_t>(l->cursor - begin));
            if (peek() == '>') step();
            token->kind = ZT_XML_DOCTYPE;
        } else if (peek() == '<') {
            return start_tag(token);
        } else {
            const char* begin = l->cursor;
            const size_t n = std::strcspn(begin, "<");
            advance(n);
            size_t at_unused = 0;
            token->text = decoded(begin, n, token->decoded_text, &at_unused);
            token->kind = ZT_XML_TEXT;
            token->line = l->line;
            token->column = l->column;
        }
        return true;
    }
};

// A malloc'ed NUL-terminated copy of view.
char* copy_of(std::string_view view) { return zt_compat_strndup(view.empty() ? "" : view.data(), view.size()); }

// The owning token of a scanned one (attribute arrays of 8 entries, doubled);
// false when memory runs out, with whatever was copied left in token for
// zt_xml_token_clear.
bool copy_token(const zt_xml_scan_token& scanned, zt_xml_token* token) {
    token->kind = scanned.kind;
    token->line = scanned.line;
    token->column = scanned.column;
    const bool tag = scanned.kind == ZT_XML_START || scanned.kind == ZT_XML_EMPTY || scanned.kind == ZT_XML_END_TAG;
    if (tag && (token->name = copy_of(scanned.name)) == nullptr) return false;
    if (!tag && (token->text = copy_of(scanned.text)) == nullptr) return false;
    for (const zt_xml_scan_attribute& attribute : scanned.attributes) {
        if (token->attr_count == token->attr_capacity) {
            const int capacity = token->attr_capacity == 0 ? FIRST_ATTRIBUTES : token->attr_capacity * 2;
            const size_t bytes = sizeof(char*) * static_cast<size_t>(capacity);
            auto* names = static_cast<char**>(std::realloc(token->attr_names, bytes));
            if (names == nullptr) return false;
            token->attr_names = names;
            auto* values = static_cast<char**>(std::realloc(token->attr_values, bytes));
            if (values == nullptr) return false;
            token->attr_values = values;
            token->attr_capacity = capacity;
        }
        char* n = copy_of(attribute.name);
        char* v = copy_of(attribute.value);
        if (n == nullptr || v == nullptr) {
            std::free(n);
            std::free(v);
            return false;
        }
        token->attr_names[token->attr_count] = n;
        token->attr_values[token->attr_count] = v;
        token->attr_count++;
    }
    return true;
}

}  // namespace

extern "C" {

void zt_xml_lexer_init(zt_xml_lexer* lexer, const char* text, char* error, size_t error_size) {
    if (lexer == nullptr) return;
    lexer->cursor = text != nullptr ? text : "";
    lexer->line = 1;
    lexer->column = 1;
    lexer->error = error;
    lexer->error_size = error_size;
    lexer->failed = false;
    if (error != nullptr && error_size > 0) error[0] = '\0';
}

bool zt_xml_next_token(zt_xml_lexer* lexer, zt_xml_token* token) {
    if (lexer == nullptr || token == nullptr) return false;
    zt_xml_token_clear(token);
    zt_xml_scan_token scanned;
    const bool more = lex{lexer}.next(&scanned);
    if (!more) {
        token->kind = scanned.kind;
        return false;
    }
    if (!copy_token(scanned, token)) {
        lex{lexer}.fail(&scanned, MSG_MEMORY);
        zt_xml_token_clear(token);
        token->kind = ZT_XML_ERROR;
        return false;
    }
    return true;
}

void zt_xml_token_clear(zt_xml_token* token) {
    if (token == nullptr) return;
    std::free(token->name);
    for (int i = 0; i < token->attr_count; i++) {
        std::free(token->attr_names[i]);
        std::free(token->attr_values[i]);
    }
    std::free(token->attr_names);
    std::free(token->attr_values);
    std::free(token->text);
    *token = {};
}

const char* zt_xml_token_kind_name(int kind) {
    static constexpr const char* NAMES[] = {"fim",     "erro",       "texto", "inicio", "vazio",
                                            "fim-tag", "comentario", "cdata", "pi",     "doctype"};
    if (kind < 0 || kind >= static_cast<int>(sizeof NAMES / sizeof NAMES[0])) return "?";
    return NAMES[kind];
}

void zt_xml_decode_entities(const char* text, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    std::string out;
    if (text != nullptr) decode(text, std::strlen(text), out, size - 1);
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = '\0';
}

}  // extern "C"

bool zt_xml_scan_next(zt_xml_lexer* lexer, zt_xml_scan_token* token) {
    if (lexer == nullptr || token == nullptr) return false;
    return lex{lexer}.next(token);
}
