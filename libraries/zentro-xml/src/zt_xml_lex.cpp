// The xml library's pull lexer and entity decoder.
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

struct lex {
    zt_xml_lexer* l;

    char peek(size_t ahead = 0) const { return l->cursor[ahead]; }
    bool at(const char* prefix) const { return std::strncmp(l->cursor, prefix, std::strlen(prefix)) == 0; }
    void step() {
        if (*l->cursor == '\n') {
            l->line++;
            l->column = 1;
        } else {
            l->column++;
        }
        l->cursor++;
    }
    void skip(size_t n) {
        for (size_t i = 0; i < n && *l->cursor != '\0'; i++) step();
    }
    void blanks() {
        while (is_blank(peek())) step();
    }

    bool fail(zt_xml_token* token, const char* message) {
        if (!l->failed && l->error != nullptr && l->error_size > 0) {
            zt_utf8_format(l->error, l->error_size, "XML %d:%d: %s", l->line, l->column, message);
        }
        l->failed = true;
        zt_xml_token_clear(token);
        token->kind = ZT_XML_ERROR;
        return false;
    }

    // A name at the cursor, or NULL when none starts there.
    bool name(std::string& out) {
        out.clear();
        if (!is_name_start(peek())) return false;
        while (is_name_char(peek())) {
            out.push_back(peek());
            step();
        }
        return true;
    }

    // The content up to the terminator (consumed); false at the end of input,
    // where the content runs to the end.
    bool until(const char* terminator, std::string& out) {
        const char* found = std::strstr(l->cursor, terminator);
        const size_t n = found != nullptr ? static_cast<size_t>(found - l->cursor) : std::strlen(l->cursor);
        out.assign(l->cursor, n);
        skip(n);
        if (found == nullptr) return false;
        skip(std::strlen(terminator));
        return true;
    }

    bool add_attribute(zt_xml_token* token, const std::string& name, const std::string& value) {
        if (token->attr_count == token->attr_capacity) {
            const int capacity = token->attr_capacity == 0 ? FIRST_ATTRIBUTES : token->attr_capacity * 2;
            auto* names = static_cast<char**>(std::realloc(token->attr_names, sizeof(char*) * static_cast<size_t>(capacity)));
            if (names == nullptr) return false;
            token->attr_names = names;
            auto* values = static_cast<char**>(std::realloc(token->attr_values, sizeof(char*) * static_cast<size_t>(capacity)));
            if (values == nullptr) return false;
            token->attr_values = values;
            token->attr_capacity = capacity;
        }
        char* n = zt_compat_strndup(name.c_str(), name.size());
        char* v = zt_compat_strndup(value.c_str(), value.size());
        if (n == nullptr || v == nullptr) {
            std::free(n);
            std::free(v);
            return false;
        }
        token->attr_names[token->attr_count] = n;
        token->attr_values[token->attr_count] = v;
        token->attr_count++;
        return true;
    }

    bool start_tag(zt_xml_token* token) {
        std::string text;
        step();  // '<'
        if (!name(text)) return fail(token, MSG_NAME);
        token->name = zt_compat_strndup(text.c_str(), text.size());
        if (token->name == nullptr) return fail(token, MSG_MEMORY);
        std::string attribute, value;
        for (;;) {
            blanks();
            if (peek() == '/') {
                step();
                if (peek() == '>') step();
                token->kind = ZT_XML_EMPTY;
                return true;
            }
            if (peek() == '>') {
                step();
                token->kind = ZT_XML_START;
                return true;
            }
            if (peek() == '\0') return fail(token, MSG_TAG);
            if (!name(attribute)) return fail(token, MSG_NAME);
            blanks();
            value.clear();
            if (peek() == '=') {
                step();
                blanks();
                const char quote = peek();
                if (quote == '\0') return fail(token, MSG_ATTRIBUTE);
                step();
                const char* begin = l->cursor;
                while (peek() != '\0' && peek() != quote) step();
                if (peek() == '\0') return fail(token, MSG_ATTRIBUTE);
                decode(begin, static_cast<size_t>(l->cursor - begin), value, SIZE_MAX);
                step();  // the closing quote
            }
            if (!add_attribute(token, attribute, value)) return fail(token, MSG_MEMORY);
        }
    }

    bool next(zt_xml_token* token) {
        zt_xml_token_clear(token);
        if (l->failed || peek() == '\0') {
            token->kind = ZT_XML_END;
            return false;
        }
        token->line = l->line;
        token->column = l->column;
        std::string text;
        if (at("<?")) {
            skip(2);
            until("?>", text);
            token->kind = ZT_XML_PI;
        } else if (at("</")) {
            skip(2);
            if (!name(text)) return fail(token, MSG_NAME);
            blanks();
            if (peek() == '>') step();
            token->kind = ZT_XML_END_TAG;
            token->name = zt_compat_strndup(text.c_str(), text.size());
            if (token->name == nullptr) return fail(token, MSG_MEMORY);
            return true;
        } else if (at("<!--")) {
            skip(4);
            if (!until("-->", text)) return fail(token, MSG_COMMENT);
            token->kind = ZT_XML_COMMENT;
        } else if (at("<![CDATA[")) {
            skip(9);
            if (!until("]]>", text)) return fail(token, MSG_CDATA);
            token->kind = ZT_XML_CDATA;
        } else if (at("<!")) {
            skip(2);
            int open = 1;
            while (peek() != '\0') {
                if (peek() == '<') open++;
                if (peek() == '>' && --open == 0) break;
                text.push_back(peek());
                step();
            }
            if (peek() == '>') step();
            token->kind = ZT_XML_DOCTYPE;
        } else if (peek() == '<') {
            return start_tag(token);
        } else {
            const char* begin = l->cursor;
            while (peek() != '\0' && peek() != '<') step();
            decode(begin, static_cast<size_t>(l->cursor - begin), text, SIZE_MAX);
            token->kind = ZT_XML_TEXT;
            token->line = l->line;
            token->column = l->column;
        }
        token->text = zt_compat_strndup(text.c_str(), text.size());
        if (token->text == nullptr) return fail(token, MSG_MEMORY);
        return true;
    }
};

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
    return lex{lexer}.next(token);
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
