// The json library's reader: a lexer that turns the whole text into tokens
// with lines and columns, a recursive-descent parser over the token array with
// a nesting limit, and reading a file.
//
// Decoding \u escapes: a high surrogate followed by an escaped low surrogate
// (DC00-DFFF) is one 4-byte character; any other surrogate half, and \u0000
// (texts are C strings), become U+FFFD. Other bytes of a string are copied as
// they are; the writer replaces what is not valid UTF-8.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_compat.h"
#include "zt_jsonlib.h"
#include "zt_utf8.h"

namespace {

constexpr int FIRST_TOKENS = 64;
constexpr size_t FIRST_STRING = 32;
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr size_t LONGEST_UTF8 = 4;

constexpr const char* MSG_MEMORY = "sem memoria";
constexpr const char* MSG_UNTERMINATED = "string nao terminada";
constexpr const char* MSG_ESCAPE_END = "escape incompleto";
constexpr const char* MSG_HEX = "\\u invalido";
constexpr const char* MSG_ESCAPE = "escape invalido";
constexpr const char* MSG_NUMBER_LONG = "numero longo demais";
constexpr const char* MSG_LITERAL = "literal invalido";
constexpr const char* MSG_CHARACTER = "caractere inesperado";
constexpr const char* MSG_DEPTH = "aninhamento profundo demais";
constexpr const char* MSG_KEY = "chave (string) esperada";
constexpr const char* MSG_COLON = "esperado :";
constexpr const char* MSG_OBJECT_SEPARATOR = "esperado , ou }";
constexpr const char* MSG_ARRAY_SEPARATOR = "esperado , ou ]";
constexpr const char* MSG_VALUE = "valor esperado";
constexpr const char* MSG_EXTRA = "conteudo extra apos o valor";

void fail(zt_jsonlib_error* error, const char* message, int line, int column) {
    if (error == nullptr) return;
    error->ok = 0;
    zt_utf8_copy(error->message, sizeof error->message, message);
    error->line = line;
    error->column = column;
}

void start(zt_jsonlib_error* error) {
    if (error == nullptr) return;
    error->ok = 1;
    error->message[0] = '\0';
    error->line = 0;
    error->column = 0;
}

// --- lexer -------------------------------------------------------------------

struct lexer {
    const char* p;
    int line = 1;
    int column = 1;

    // Moves past one byte, counting lines and columns.
    void step() {
        if (*p == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
        p++;
    }
};

// The decoded text of a string token, grown from 32 bytes by doubling.
struct string_buffer {
    char* bytes = nullptr;
    size_t length = 0;
    size_t capacity = 0;

    bool reserve(size_t extra) {
        if (length + extra + 1 <= capacity) return true;
        size_t capacity_new = capacity == 0 ? FIRST_STRING : capacity;
        while (capacity_new < length + extra + 1) capacity_new *= 2;
        auto* grown = static_cast<char*>(std::realloc(bytes, capacity_new));
        if (grown == nullptr) return false;
        bytes = grown;
        capacity = capacity_new;
        return true;
    }
    bool push(char c) {
        if (!reserve(1)) return false;
        bytes[length++] = c;
        return true;
    }
    bool put(uint32_t code_point) {
        if (!reserve(LONGEST_UTF8)) return false;
        length = static_cast<size_t>(zt_utf8_put(bytes + length, code_point) - bytes);
        return true;
    }
    // Hands the NUL-terminated text over.
    char* take() {
        if (!reserve(0)) return nullptr;
        bytes[length] = '\0';
        char* text = bytes;
        bytes = nullptr;
        return text;
    }
    ~string_buffer() { std::free(bytes); }
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the four hex digits of a \u escape after the 'u'; -1 at a byte that
// is not a hex digit (the lexer stands on it).
int32_t read_hex4(lexer& lx) {
    int32_t value = 0;
    for (int i = 0; i < 4; i++) {
        int digit = hex_digit(*lx.p);
        if (digit < 0) return -1;
        value = value * 16 + digit;
        lx.step();
    }
    return value;
}

bool is_high_surrogate(int32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool is_low_surrogate(int32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

bool add_token(zt_jsonlib_token_list* list, const zt_jsonlib_token& token) {
    if (list->count == list->capacity) {
        if (list->capacity > INT32_MAX / 2) return false;
        int capacity = list->capacity == 0 ? FIRST_TOKENS : list->capacity * 2;
        auto* grown = static_cast<zt_jsonlib_token*>(
            std::realloc(list->tokens, static_cast<size_t>(capacity) * sizeof(zt_jsonlib_token)));
        if (grown == nullptr) return false;
        list->tokens = grown;
        list->capacity = capacity;
    }
    list->tokens[list->count++] = token;
    return true;
}

// Reads a string after its opening quote up to and past the closing one. On
// failure answers NULL with *message set; the lexer stands where it failed.
char* read_string(lexer& lx, const char** message) {
    string_buffer out;
    for (;;) {
        const char c = *lx.p;
        if (c == '\0') {
            *message = MSG_UNTERMINATED;
            return nullptr;
        }
        if (c == '"') {
            lx.step();
            break;
        }
        if (c != '\\') {
            if (!out.push(c)) {
                *message = MSG_MEMORY;
                return nullptr;
            }
            lx.step();
            continue;
        }
        lx.step();  // the backslash
        const char e = *lx.p;
        char plain = 0;
        switch (e) {
            case '\0': *message = MSG_ESCAPE_END; return nullptr;
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': break;
            default: *message = MSG_ESCAPE; return nullptr;
        }
        lx.step();
        if (e != 'u') {
            if (!out.push(plain)) {
                *message = MSG_MEMORY;
                return nullptr;
            }
            continue;
        }
        int32_t cp = read_hex4(lx);
        if (cp < 0) {
            *message = MSG_HEX;
            return nullptr;
        }
        if (is_high_surrogate(cp) && lx.p[0] == '\\' && lx.p[1] == 'u') {
            // Only an escaped low half completes the pair; any other escape is
            // read on its own and the high half stands alone.
            lexer ahead = lx;
            ahead.step();
            ahead.step();
            int32_t second = read_hex4(ahead);
            if (is_low_surrogate(second)) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (second - 0xDC00);
                lx = ahead;
            }
        }
        if (cp == 0 || is_high_surrogate(cp) || is_low_surrogate(cp)) cp = REPLACEMENT_CHARACTER;
        if (!out.put(static_cast<uint32_t>(cp))) {
            *message = MSG_MEMORY;
            return nullptr;
        }
    }
    char* text = out.take();
    if (text == nullptr) *message = MSG_MEMORY;
    return text;
}

// Reads a number; false with *message set when it is too long.
bool read_number(lexer& lx, zt_jsonlib_token& token, const char** message) {
    const char* begin = lx.p;
    bool integer = true;
    auto digits = [&] {
        while (*lx.p >= '0' && *lx.p <= '9') lx.step();
    };
    if (*lx.p == '-') lx.step();
    digits();
    if (*lx.p == '.') {
        integer = false;
        lx.step();
        digits();
    }
    if (*lx.p == 'e' || *lx.p == 'E') {
        integer = false;
        lx.step();
        if (*lx.p == '+' || *lx.p == '-') lx.step();
        digits();
    }
    const size_t length = static_cast<size_t>(lx.p - begin);
    if (length > ZT_JSONLIB_MAX_NUMBER) {
        *message = MSG_NUMBER_LONG;
        return false;
    }
    char text[ZT_JSONLIB_MAX_NUMBER + 1];
    std::memcpy(text, begin, length);
    text[length] = '\0';
    token.is_integer = integer ? 1 : 0;
    if (integer) {
        token.integer = std::strtoll(text, nullptr, 10);  // saturates on overflow
        token.real = static_cast<double>(token.integer);
    } else {
        token.real = std::strtod(text, nullptr);
        zt_jsonlib_node as_real{};
        as_real.kind = ZT_JSONLIB_REAL;
        as_real.real = token.real;
        token.integer = zt_jsonlib_as_int(&as_real, 0);
    }
    return true;
}

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// --- parser --------------------------------------------------------------------

struct parser {
    zt_jsonlib_token* tokens;
    int at = 0;
    zt_jsonlib_error* error;
    bool failed = false;

    zt_jsonlib_token& current() const { return tokens[at]; }
    int kind() const { return tokens[at].kind; }
    void advance() {
        if (tokens[at].kind != ZT_JSONLIB_TOKEN_END) at++;
    }
    zt_jsonlib_node* failure(const char* message) {
        failed = true;
        fail(error, message, current().line, current().column);
        return nullptr;
    }
    zt_jsonlib_node* out_of_memory() { return failure(MSG_MEMORY); }

    zt_jsonlib_node* value(int depth);
    zt_jsonlib_node* object(int depth);
    zt_jsonlib_node* array(int depth);
};

zt_jsonlib_node* parser::object(int depth) {
    advance();  // '{'
    zt_jsonlib_node* node = zt_jsonlib_new_object();
    if (node == nullptr) return out_of_memory();
    if (kind() == ZT_JSONLIB_TOKEN_RBRACE) {
        advance();
        return node;
    }
    for (;;) {
        if (kind() != ZT_JSONLIB_TOKEN_STRING) break;
        const char* key = current().text != nullptr ? current().text : "";
        advance();
        if (kind() != ZT_JSONLIB_TOKEN_COLON) {
            zt_jsonlib_free(node);
            return failure(MSG_COLON);
        }
        advance();
        zt_jsonlib_node* member = value(depth + 1);
        if (member == nullptr) {
            zt_jsonlib_free(node);
            return nullptr;
        }
        const int before = node->count;
        zt_jsonlib_object_set(node, key, member);
        if (node->count == before && zt_jsonlib_object_get(node, key) != member) {
            zt_jsonlib_free(node);
            return out_of_memory();
        }
        if (kind() == ZT_JSONLIB_TOKEN_COMMA) {
            advance();
            continue;
        }
        if (kind() == ZT_JSONLIB_TOKEN_RBRACE) {
            advance();
            return node;
        }
        zt_jsonlib_free(node);
        return failure(MSG_OBJECT_SEPARATOR);
    }
    zt_jsonlib_free(node);
    return failure(MSG_KEY);
}

zt_jsonlib_node* parser::array(int depth) {
    advance();  // '['
    zt_jsonlib_node* node = zt_jsonlib_new_array();
    if (node == nullptr) return out_of_memory();
    if (kind() == ZT_JSONLIB_TOKEN_RBRACKET) {
        advance();
        return node;
    }
    for (;;) {
        zt_jsonlib_node* item = value(depth + 1);
        if (item == nullptr) {
            zt_jsonlib_free(node);
            return nullptr;
        }
        const int before = node->count;
        zt_jsonlib_array_append(node, item);
        if (node->count == before) {
            zt_jsonlib_free(node);
            return out_of_memory();
        }
        if (kind() == ZT_JSONLIB_TOKEN_COMMA) {
            advance();
            continue;
        }
        if (kind() == ZT_JSONLIB_TOKEN_RBRACKET) {
            advance();
            return node;
        }
        zt_jsonlib_free(node);
        return failure(MSG_ARRAY_SEPARATOR);
    }
}

zt_jsonlib_node* parser::value(int depth) {
    if (depth >= ZT_JSONLIB_MAX_DEPTH) return failure(MSG_DEPTH);
    zt_jsonlib_node* node = nullptr;
    zt_jsonlib_token& token = current();
    switch (token.kind) {
        case ZT_JSONLIB_TOKEN_LBRACE: return object(depth);
        case ZT_JSONLIB_TOKEN_LBRACKET: return array(depth);
        case ZT_JSONLIB_TOKEN_STRING:
            // The node takes the token's decoded text over.
            node = token.text != nullptr ? zt_jsonlib_new_null() : zt_jsonlib_new_string("");
            if (node != nullptr && token.text != nullptr) {
                node->kind = ZT_JSONLIB_STRING;
                node->string = token.text;
                token.text = nullptr;
            }
            break;
        case ZT_JSONLIB_TOKEN_NUMBER:
            node = token.is_integer ? zt_jsonlib_new_int(token.integer) : zt_jsonlib_new_real(token.real);
            break;
        case ZT_JSONLIB_TOKEN_TRUE: node = zt_jsonlib_new_bool(true); break;
        case ZT_JSONLIB_TOKEN_FALSE: node = zt_jsonlib_new_bool(false); break;
        case ZT_JSONLIB_TOKEN_NULL: node = zt_jsonlib_new_null(); break;
        default: return failure(MSG_VALUE);
    }
    if (node == nullptr) return out_of_memory();
    advance();
    return node;
}

}  // namespace

extern "C" {

bool zt_jsonlib_tokenize(const char* text, zt_jsonlib_token_list* list, zt_jsonlib_error* error) {
    start(error);
    if (list == nullptr) return false;
    lexer lx{text != nullptr ? text : ""};
    auto failure = [&](const char* message) {
        fail(error, message, lx.line, lx.column);
        return false;
    };
    for (;;) {
        while (*lx.p == ' ' || *lx.p == '\t' || *lx.p == '\r' || *lx.p == '\n') lx.step();
        zt_jsonlib_token token{};
        token.start = lx.p;
        const char c = *lx.p;
        if (c == '\0') {
            token.kind = ZT_JSONLIB_TOKEN_END;
        } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',') {
            token.kind = c == '{'   ? ZT_JSONLIB_TOKEN_LBRACE
                         : c == '}' ? ZT_JSONLIB_TOKEN_RBRACE
                         : c == '[' ? ZT_JSONLIB_TOKEN_LBRACKET
                         : c == ']' ? ZT_JSONLIB_TOKEN_RBRACKET
                         : c == ':' ? ZT_JSONLIB_TOKEN_COLON
                                    : ZT_JSONLIB_TOKEN_COMMA;
            lx.step();
        } else if (is_lower(c)) {
            while (is_lower(*lx.p)) lx.step();
            const size_t n = static_cast<size_t>(lx.p - token.start);
            if (n == 4 && std::memcmp(token.start, "true", 4) == 0) {
                token.kind = ZT_JSONLIB_TOKEN_TRUE;
            } else if (n == 4 && std::memcmp(token.start, "null", 4) == 0) {
                token.kind = ZT_JSONLIB_TOKEN_NULL;
            } else if (n == 5 && std::memcmp(token.start, "false", 5) == 0) {
                token.kind = ZT_JSONLIB_TOKEN_FALSE;
            } else {
                return failure(MSG_LITERAL);
            }
        } else if (c == '"') {
            lx.step();
            const char* message = nullptr;
            token.text = read_string(lx, &message);
            if (token.text == nullptr) return failure(message);
            token.kind = ZT_JSONLIB_TOKEN_STRING;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const char* message = nullptr;
            if (!read_number(lx, token, &message)) return failure(message);
            token.kind = ZT_JSONLIB_TOKEN_NUMBER;
        } else {
            return failure(MSG_CHARACTER);
        }
        token.length = static_cast<size_t>(lx.p - token.start);
        token.line = lx.line;
        token.column = lx.column;
        if (!add_token(list, token)) {
            std::free(token.text);
            return failure(MSG_MEMORY);
        }
        if (token.kind == ZT_JSONLIB_TOKEN_END) return true;
    }
}

void zt_jsonlib_tokens_free(zt_jsonlib_token_list* list) {
    if (list == nullptr) return;
    for (int i = 0; i < list->count; i++) std::free(list->tokens[i].text);
    std::free(list->tokens);
    *list = {};
}

const char* zt_jsonlib_token_name(int kind) {
    static constexpr const char* NAMES[] = {"fim",    "erro",   "{",    "}",     "[",     "]",   ":",
                                            ",",      "string", "numero", "true", "false", "null"};
    if (kind < 0 || kind >= static_cast<int>(sizeof NAMES / sizeof NAMES[0])) return "?";
    return NAMES[kind];
}

zt_jsonlib_node* zt_jsonlib_parse(const char* text, zt_jsonlib_error* error) {
    zt_jsonlib_token_list list{};
    if (!zt_jsonlib_tokenize(text, &list, error)) {
        zt_jsonlib_tokens_free(&list);
        return nullptr;
    }
    parser p{list.tokens, 0, error};
    zt_jsonlib_node* root = p.value(0);
    if (root != nullptr && p.kind() != ZT_JSONLIB_TOKEN_END) {
        zt_jsonlib_free(root);
        root = p.failure(MSG_EXTRA);
    }
    zt_jsonlib_tokens_free(&list);
    return root;
}

zt_jsonlib_node* zt_jsonlib_parse_file(const char* path, zt_jsonlib_error* error) {
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    char* buffer = zt_compat_read_regular(path, ZT_JSONLIB_MAX_FILE_SIZE, nullptr, reason, sizeof reason);
    if (buffer == nullptr) {
        char message[sizeof(zt_jsonlib_error::message)];
        if (reason[0] != '\0') {
            zt_utf8_format(message, sizeof message, "nao abriu %s: %s", path, reason);
        } else {
            zt_utf8_format(message, sizeof message, "nao abriu %s", path != nullptr ? path : "");
        }
        fail(error, message, 0, 0);
        return nullptr;
    }
    zt_jsonlib_node* root = zt_jsonlib_parse(buffer, error);
    std::free(buffer);
    return root;
}

}  // extern "C"
