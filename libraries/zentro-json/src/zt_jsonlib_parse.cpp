// The json library's reader: a lexer of tokens with lines and columns, a
// recursive-descent parser with a nesting limit that pulls the tokens one at a
// time (building the tree in one arena, or only reading the text through for
// its validity or for the value a path leads to), and reading a file.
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
#include <string>
#include <string_view>
#include <vector>

#include "zt_compat.h"
#include "zt_jsonlib.h"
#include "zt_jsonlib_arena.h"
#include "zt_utf8.h"

namespace {

constexpr int FIRST_TOKENS = 64;
constexpr size_t FIRST_STACK = 64;
constexpr size_t FIRST_STRING = 32;
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr size_t LONGEST_UTF8 = 4;
// Room for the text of a number, a bool or null.
constexpr size_t SCALAR_TEXT_SIZE = 64;

constexpr const char* MSG_MEMORY = "sem memoria";
constexpr const char* MSG_UNTERMINATED = "string nao terminada";
constexpr const char* MSG_ESCAPE_END = "escape incompleto";
constexpr const char* MSG_HEX = "\\u invalido";
constexpr const char* MSG_ESCAPE = "escape invalido";
constexpr const char* MSG_NUMBER_LONG = "numero longo demais";
constexpr const char* MSG_LITERAL = "literal invalido";
constexpr const char* MSG_CHARACTER = "caractere inesperado";
constexpr const char* MSG_DEPTH = ZT_PARSE_TOO_DEEP;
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

// The decoded text of a string token, grown from 32 bytes by doubling; one
// buffer serves every string of a reading.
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
    // The NUL-terminated text, kept by the buffer.
    char* text() {
        if (!reserve(0)) return nullptr;
        bytes[length] = '\0';
        return bytes;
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

// Reads a string after its opening quote up to and past the closing one into
// out (emptied first). On failure answers false with *message set; the lexer
// stands where it failed.
bool read_string(lexer& lx, string_buffer& out, const char** message) {
    out.length = 0;
    for (;;) {
        const char c = *lx.p;
        if (c == '\0') {
            *message = MSG_UNTERMINATED;
            return false;
        }
        if (c == '"') {
            lx.step();
            break;
        }
        if (c != '\\') {
            if (!out.push(c)) {
                *message = MSG_MEMORY;
                return false;
            }
            lx.step();
            continue;
        }
        lx.step();  // the backslash
        const char e = *lx.p;
        char plain = 0;
        switch (e) {
            case '\0': *message = MSG_ESCAPE_END; return false;
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': break;
            default: *message = MSG_ESCAPE; return false;
        }
        lx.step();
        if (e != 'u') {
            if (!out.push(plain)) {
                *message = MSG_MEMORY;
                return false;
            }
            continue;
        }
        int32_t cp = read_hex4(lx);
        if (cp < 0) {
            *message = MSG_HEX;
            return false;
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
            return false;
        }
    }
    if (out.text() != nullptr) return true;
    *message = MSG_MEMORY;
    return false;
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

// Lexes the token at the lexer into token (blanks before it skipped); false
// with *message set on a lexer error, the lexer standing where it failed. A
// string is decoded into `strings`; its token's text is a copy of its own
// when `own`, else the buffer's text, valid until the next string.
bool lex_token(lexer& lx, zt_jsonlib_token& token, const char** message, string_buffer& strings, bool own) {
    while (*lx.p == ' ' || *lx.p == '\t' || *lx.p == '\r' || *lx.p == '\n') lx.step();
    token = zt_jsonlib_token{};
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
            *message = MSG_LITERAL;
            return false;
        }
    } else if (c == '"') {
        lx.step();
        if (!read_string(lx, strings, message)) return false;
        token.text = own ? zt_compat_strndup(strings.bytes, strings.length) : strings.bytes;
        if (token.text == nullptr) {
            *message = MSG_MEMORY;
            return false;
        }
        token.kind = ZT_JSONLIB_TOKEN_STRING;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!read_number(lx, token, message)) return false;
        token.kind = ZT_JSONLIB_TOKEN_NUMBER;
    } else {
        *message = MSG_CHARACTER;
        return false;
    }
    token.length = static_cast<size_t>(lx.p - token.start);
    token.line = lx.line;
    token.column = lx.column;
    return true;
}

// A growable array of pointers over realloc; push answers false when out of
// memory.
template <typename T>
class pointer_stack {
  public:
    pointer_stack() = default;
    ~pointer_stack() { std::free(data_); }
    pointer_stack(const pointer_stack&) = delete;
    pointer_stack& operator=(const pointer_stack&) = delete;

    bool push(T item) {
        if (size_ == capacity_) {
            const size_t capacity = capacity_ == 0 ? FIRST_STACK : capacity_ * 2;
            if (capacity > SIZE_MAX / sizeof(T)) return false;
            void* grown = std::realloc(data_, capacity * sizeof(T));
            if (grown == nullptr) return false;
            data_ = static_cast<T*>(grown);
            capacity_ = capacity;
        }
        data_[size_++] = item;
        return true;
    }
    size_t size() const { return size_; }
    T* data() { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    void resize(size_t size) { size_ = size; }

  private:
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// --- parser --------------------------------------------------------------------
//
// The parser pulls one token at a time from the lexer, so no token array is
// kept, and it either builds the tree or only reads the text through (for
// validity, or for the one value a path leads to). The outcome is the one of
// lexing the whole text first and parsing the tokens after: a lexer error
// anywhere in the text wins over a parser error met earlier, so after a
// parser error the rest of the text is still lexed.

// One step of a path over the document (see zt_jsonlib_path).
struct path_step {
    bool bracket;     // "[n]": an item of an array
    size_t index;     // the item; for a key segment, its digits read as one
    std::string key;  // a key segment: the member of an object with this key
};

// The steps of a path, split as zt_jsonlib_path walks it.
std::vector<path_step> path_steps(const char* path) {
    std::vector<path_step> steps;
    const char* p = path != nullptr ? path : "";
    while (*p != '\0') {
        if (*p == '.') {
            p++;
        } else if (*p == '[') {
            p++;
            path_step step{true, zt_jsonlib_read_index(&p), {}};
            if (*p == ']') p++;
            steps.push_back(std::move(step));
        } else {
            size_t n = 0;
            while (p[n] != '\0' && p[n] != '.' && p[n] != '[' && n < ZT_JSONLIB_MAX_KEY_SEGMENT) n++;
            path_step step{false, 0, std::string(p, n)};
            const char* digits = step.key.c_str();
            step.index = zt_jsonlib_read_index(&digits);
            p += n;
            steps.push_back(std::move(step));
        }
    }
    return steps;
}

// The scalar text of a value token, as zt_jsonlib_scalar_text gives it for
// the node the token makes: a string's decoded text, else the text written
// into scratch.
const char* scalar_token_text(const zt_jsonlib_token& token, char (&scratch)[SCALAR_TEXT_SIZE]) {
    zt_jsonlib_node scalar{};
    switch (token.kind) {
        case ZT_JSONLIB_TOKEN_STRING: return token.text != nullptr ? token.text : "";
        case ZT_JSONLIB_TOKEN_NUMBER:
            scalar.kind = token.is_integer ? ZT_JSONLIB_INT : ZT_JSONLIB_REAL;
            if (token.is_integer) scalar.integer = token.integer;
            else scalar.real = token.real;
            break;
        case ZT_JSONLIB_TOKEN_TRUE:
        case ZT_JSONLIB_TOKEN_FALSE:
            scalar.kind = ZT_JSONLIB_BOOL;
            scalar.boolean = token.kind == ZT_JSONLIB_TOKEN_TRUE ? 1 : 0;
            break;
        default: scalar.kind = ZT_JSONLIB_NULL; break;
    }
    zt_jsonlib_scalar_text(&scalar, scratch, sizeof scratch);
    return scratch;
}

// --- the index of a text ---------------------------------------------------------
//
// Where each value of a document sits in its text, so that a path is followed
// without reading the text again: one record per array or object (its place
// and where its slots start), and slots that give each array item, or each
// object member's key and value, in document order. A value is named by a
// reference: a container's number with REF_CONTAINER set, else the byte
// offset of its token. Objects of many members also get a table of their
// members by the hash of the key. Scalars and keys are decoded from the text
// when asked for, with the lexer that read them first.

constexpr uint32_t REF_CONTAINER = 0x80000000u;
// Texts at least this long are not indexed (offsets stay below REF_CONTAINER).
constexpr size_t LONGEST_INDEXED = REF_CONTAINER - 1;
// Objects of at least this many members get a table of their keys.
constexpr uint32_t MEMBERS_HASHED = 16;
constexpr uint32_t NO_TABLE = UINT32_MAX;

struct index_container {
    uint32_t offset;  // of the '[' or '{'
    uint32_t first;   // its first slot
    uint32_t count;   // items, or members (two slots each: key offset, value)
    uint32_t table;   // first slot of its key table, or NO_TABLE
};

// FNV-1a over the bytes of a key.
uint32_t key_hash(const char* key, size_t length) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; i++) hash = (hash ^ static_cast<unsigned char>(key[i])) * 16777619u;
    return hash;
}

// Slots of a key table for that many members: a power of two at least twice it.
uint32_t table_size(uint32_t members) {
    uint32_t size = 2 * MEMBERS_HASHED;
    while (size < 2 * members) size *= 2;
    return size;
}

// Records a document's structure while the parser reads it through. Once the
// index would take more than its budget it stops recording (the text is then
// read through for every path), and it goes on counting nothing.
class index_recorder {
  public:
    // A budget of 0 records nothing.
    index_recorder(const char* base, size_t budget) : base_(base), budget_(budget), usable_(budget > 0) {}

    bool usable() const { return usable_; }

    // A container opening at `at`; its number.
    uint32_t open(const char* at) {
        if (!usable_) return 0;
        const auto number = static_cast<uint32_t>(containers_.size());
        if (!containers_.push(index_container{offset(at), 0, 0, NO_TABLE})) give_up();
        return number;
    }
    // The value at the start of its reading: `container` when it is one.
    void value(const char* at, bool is_container, uint32_t container) {
        if (usable_ && !pending_.push(is_container ? container | REF_CONTAINER : offset(at))) give_up();
    }
    // The key of an object member (its token at `at`, decoded as `key`).
    void key(const char* at, const char* key) {
        if (!usable_) return;
        if (!pending_.push(offset(at)) || !pending_.push(key_hash(key, std::strlen(key)))) give_up();
    }
    size_t mark() const { return pending_.size(); }
    // The container's members are the references pending since mark.
    void close(uint32_t number, size_t mark, bool object) {
        if (!usable_) return;
        const size_t pending = pending_.size() - mark;
        index_container& c = containers_[number];
        c.first = static_cast<uint32_t>(slots_.size());
        c.count = static_cast<uint32_t>(object ? pending / 3 : pending);
        for (size_t i = mark; i < pending_.size(); i += object ? 3 : 1) {
            if (object && (!slots_.push(pending_[i]) || !slots_.push(pending_[i + 2]))) return give_up();
            if (!object && !slots_.push(pending_[i])) return give_up();
        }
        if (object && c.count >= MEMBERS_HASHED) {
            const uint32_t size = table_size(c.count);
            c.table = static_cast<uint32_t>(slots_.size());
            for (uint32_t i = 0; i < size; i++) {
                if (!slots_.push(0)) return give_up();
            }
            uint32_t* table = slots_.data() + c.table;
            for (uint32_t m = 0; m < c.count; m++) {
                uint32_t at = pending_[mark + 3 * m + 1] & (size - 1);
                while (table[at] != 0) at = (at + 1) & (size - 1);
                table[at] = m + 1;
            }
        }
        pending_.resize(mark);
        if (containers_.size() * sizeof(index_container) + slots_.size() * sizeof(uint32_t) > budget_) give_up();
    }

    // The index in one malloc'ed block; NULL when out of memory.
    zt_jsonlib_index* finish(bool parses) {
        const bool indexed = parses && usable_ && pending_.size() == 1;
        const size_t containers = indexed ? containers_.size() : 0;
        const size_t slots = indexed ? slots_.size() : 0;
        const size_t bytes = sizeof(zt_jsonlib_index) + containers * sizeof(index_container) + slots * sizeof(uint32_t);
        auto* made = static_cast<zt_jsonlib_index*>(std::malloc(bytes));
        if (made == nullptr) return nullptr;
        made->state = !parses   ? ZT_JSONLIB_INDEX_INVALID
                      : indexed ? ZT_JSONLIB_INDEX_KEPT
                                : ZT_JSONLIB_INDEX_READ_THROUGH;
        made->root = indexed ? pending_[0] : 0;
        made->containers = static_cast<uint32_t>(containers);
        made->slots = static_cast<uint32_t>(slots);
        auto* place = reinterpret_cast<char*>(made + 1);
        if (containers > 0) std::memcpy(place, containers_.data(), containers * sizeof(index_container));
        place += containers * sizeof(index_container);
        if (slots > 0) std::memcpy(place, slots_.data(), slots * sizeof(uint32_t));
        return made;
    }

  private:
    uint32_t offset(const char* at) const { return static_cast<uint32_t>(at - base_); }
    void give_up() {
        usable_ = false;
        containers_.resize(0);
        slots_.resize(0);
        pending_.resize(0);
    }

    const char* base_;
    size_t budget_;
    bool usable_;
    pointer_stack<index_container> containers_;
    pointer_stack<uint32_t> slots_;
    pointer_stack<uint32_t> pending_;
};

constexpr uint32_t NOT_FOUND = UINT32_MAX;

// Follows paths through an index over its text, as zt_jsonlib_path follows
// them through the tree.
class index_reader {
  public:
    index_reader(const zt_jsonlib_index* index, const char* text)
        : index_(index),
          containers_(reinterpret_cast<const index_container*>(index + 1)),
          slots_(reinterpret_cast<const uint32_t*>(containers_ + index->containers)),
          text_(text) {}

    // The reference of the value the path leads to, or NOT_FOUND.
    uint32_t follow(const char* path) const {
        uint32_t current = index_->root;
        const char* p = path;
        while (current != NOT_FOUND && *p != '\0') {
            if (*p == '.') {
                p++;
            } else if (*p == '[') {
                p++;
                current = item(current, zt_jsonlib_read_index(&p));
                if (*p == ']') p++;
            } else {
                size_t n = 0;
                while (p[n] != '\0' && p[n] != '.' && p[n] != '[' && n < ZT_JSONLIB_MAX_KEY_SEGMENT) n++;
                const std::string_view key(p, n);
                p += n;
                if (!is_container(current)) {
                    current = NOT_FOUND;
                } else if (text_[container(current).offset] == '{') {
                    current = member(container(current), key);
                } else {
                    char digits[ZT_JSONLIB_MAX_KEY_SEGMENT + 1];
                    std::memcpy(digits, key.data(), n);
                    digits[n] = '\0';
                    const char* d = digits;
                    current = item(current, zt_jsonlib_read_index(&d));
                }
            }
        }
        return current;
    }

  private:
    static bool is_container(uint32_t ref) { return ref != NOT_FOUND && (ref & REF_CONTAINER) != 0; }
    const index_container& container(uint32_t ref) const { return containers_[ref & ~REF_CONTAINER]; }

    // Item `i` of an array; NOT_FOUND for anything else or out of range.
    uint32_t item(uint32_t ref, size_t i) const {
        if (!is_container(ref)) return NOT_FOUND;
        const index_container& c = container(ref);
        if (text_[c.offset] != '[' || i >= c.count) return NOT_FOUND;
        return slots_[c.first + i];
    }

    // The value of the last member with the key (a repeated key keeps its
    // last value, as in the tree); NOT_FOUND when none has it.
    uint32_t member(const index_container& c, std::string_view key) const {
        const uint32_t* members = slots_ + c.first;
        if (c.table == NO_TABLE) {
            for (uint32_t m = c.count; m > 0; m--) {
                if (key_is(members[2 * (m - 1)], key)) return members[2 * (m - 1) + 1];
            }
            return NOT_FOUND;
        }
        const uint32_t size = table_size(c.count);
        const uint32_t* table = slots_ + c.table;
        uint32_t best = 0;
        for (uint32_t at = key_hash(key.data(), key.size()) & (size - 1); table[at] != 0; at = (at + 1) & (size - 1)) {
            const uint32_t m = table[at];
            if (m > best && key_is(members[2 * (m - 1)], key)) best = m;
        }
        return best != 0 ? members[2 * (best - 1) + 1] : NOT_FOUND;
    }

    // Whether the key token at the offset decodes to the key. Its bytes up to
    // the first escape are its decoded bytes; one with an escape is decoded.
    bool key_is(uint32_t offset, std::string_view key) const {
        const char* p = text_ + offset + 1;
        for (size_t i = 0;; i++) {
            if (p[i] == '"') return i == key.size();
            if (p[i] == '\\') break;
            if (i >= key.size() || p[i] != key[i]) return false;
        }
        lexer lx{text_ + offset};
        string_buffer strings;
        zt_jsonlib_token token{};
        const char* message = nullptr;
        if (!lex_token(lx, token, &message, strings, false) || token.text == nullptr) return false;
        return key == token.text;
    }

    const zt_jsonlib_index* index_;
    const index_container* containers_;
    const uint32_t* slots_;
    const char* text_;
};

class stream_parser {
  public:
    stream_parser(const char* text, zt_jsonlib_error* error) : lx_{text != nullptr ? text : ""}, error_(error) {
        start(error);
        lex();
    }
    ~stream_parser() = default;
    stream_parser(const stream_parser&) = delete;
    stream_parser& operator=(const stream_parser&) = delete;

    // The document's root, or NULL after an error (reported). The tree lives
    // in one arena that the root owns.
    zt_jsonlib_node* parse() {
        zt_jsonlib_node* built = build(0);
        if (built != nullptr && kind() != ZT_JSONLIB_TOKEN_END) parse_failure(MSG_EXTRA);
        zt_jsonlib_node* root = nullptr;
        if (built != nullptr && !stopped_) {
            root = arena_.hand_over(built);
            if (root == nullptr) out_of_memory();
        }
        if (finish()) return root;
        zt_jsonlib_free(root);
        return nullptr;
    }

    // Whether the document parses; along the way, the value the steps lead to
    // is kept in *found (when given): its scalar text, "" for an array or an
    // object, and whether there is one.
    bool scan(const std::vector<path_step>& steps, std::string* found, bool* has_found) {
        steps_ = &steps;
        found_ = found;
        has_found_ = has_found;
        if (has_found_ != nullptr) *has_found_ = false;
        read_through(0, 0, true);
        if (kind() != ZT_JSONLIB_TOKEN_END) parse_failure(MSG_EXTRA);
        return finish();
    }

    // Whether the document parses (reported as scan does), its structure
    // recorded along the way.
    bool record(index_recorder& recorder) {
        record_ = &recorder;
        read_through(0, 0, false);
        if (kind() != ZT_JSONLIB_TOKEN_END) parse_failure(MSG_EXTRA);
        return finish();
    }

  private:
    int kind() const { return stopped_ ? ZT_JSONLIB_TOKEN_ERROR : token_.kind; }

    // Moves to the next token; a lexer error stops the parse.
    void advance() {
        if (stopped_ || token_.kind == ZT_JSONLIB_TOKEN_END) return;
        lex();
    }
    void lex() {
        const char* message = nullptr;
        if (!lex_token(lx_, token_, &message, strings_, false)) {
            token_.text = nullptr;
            stopped_ = true;
            lex_message_ = message;
        }
    }

    // A parser error at the current token; the first one counts.
    void parse_failure(const char* message) {
        if (stopped_ || parse_message_ != nullptr) return;
        parse_message_ = message;
        parse_line_ = token_.line;
        parse_column_ = token_.column;
        stopped_ = true;
    }

    // Reports the outcome: a lexer error anywhere in the text, else the parser
    // error. True when there was neither.
    bool finish() {
        if (parse_message_ != nullptr && lex_message_ == nullptr) {
            // The rest of the text is lexed for an error that would win.
            zt_jsonlib_token rest{};
            const char* message = nullptr;
            for (;;) {
                if (token_.kind == ZT_JSONLIB_TOKEN_END) break;
                if (!lex_token(lx_, rest, &message, strings_, false)) {
                    lex_message_ = message;
                    break;
                }
                token_.kind = rest.kind;
            }
        }
        if (lex_message_ != nullptr) {
            fail(error_, lex_message_, lx_.line, lx_.column);
            return false;
        }
        if (parse_message_ != nullptr) {
            fail(error_, parse_message_, parse_line_, parse_column_);
            return false;
        }
        return true;
    }

    zt_jsonlib_node* out_of_memory() {
        parse_failure(MSG_MEMORY);
        return nullptr;
    }

    // --- building the tree ---
    //
    // Every record and text goes into the arena. The items of the open
    // containers wait on one stack (an object's keys on another) and move to
    // exact-size arrays in the arena when their container closes. Nothing is
    // freed on a failure: the arena goes as a whole.

    zt_jsonlib_node* build(int depth) {
        if (depth >= ZT_JSONLIB_MAX_DEPTH) {
            parse_failure(MSG_DEPTH);
            return nullptr;
        }
        zt_jsonlib_node* node = nullptr;
        switch (kind()) {
            case ZT_JSONLIB_TOKEN_LBRACE: return build_object(depth);
            case ZT_JSONLIB_TOKEN_LBRACKET: return build_array(depth);
            case ZT_JSONLIB_TOKEN_STRING: {
                char* text = arena_.copy_text(strings_.bytes, strings_.length);
                node = text != nullptr ? arena_.new_node(ZT_JSONLIB_STRING) : nullptr;
                if (node != nullptr) {
                    node->string = text;
                    node->storage |= ZT_JSONLIB_STORAGE_PAYLOAD_IN_ARENA;
                }
                break;
            }
            case ZT_JSONLIB_TOKEN_NUMBER:
                node = arena_.new_node(token_.is_integer ? ZT_JSONLIB_INT : ZT_JSONLIB_REAL);
                if (node != nullptr && token_.is_integer) node->integer = token_.integer;
                if (node != nullptr && !token_.is_integer) node->real = token_.real;
                break;
            case ZT_JSONLIB_TOKEN_TRUE:
            case ZT_JSONLIB_TOKEN_FALSE:
                node = arena_.new_node(ZT_JSONLIB_BOOL);
                if (node != nullptr) node->boolean = kind() == ZT_JSONLIB_TOKEN_TRUE ? 1 : 0;
                break;
            case ZT_JSONLIB_TOKEN_NULL: node = arena_.new_node(ZT_JSONLIB_NULL); break;
            default: parse_failure(MSG_VALUE); return nullptr;
        }
        if (node == nullptr) return out_of_memory();
        advance();
        return node;
    }

    // The container of the items (and keys) pushed since the bases, its
    // arrays in the arena; the stacks drop them.
    zt_jsonlib_node* close(int container, size_t item_base, size_t key_base) {
        const size_t count = items_.size() - item_base;
        if (count > static_cast<size_t>(INT32_MAX)) return out_of_memory();
        zt_jsonlib_node* node = arena_.new_node(container);
        if (node == nullptr) return out_of_memory();
        if (count > 0) {
            void** items = arena_.pointers(count);
            void** keys = container == ZT_JSONLIB_OBJECT && items != nullptr ? arena_.pointers(count) : nullptr;
            if (items == nullptr || (container == ZT_JSONLIB_OBJECT && keys == nullptr)) return out_of_memory();
            node->items = reinterpret_cast<zt_jsonlib_node**>(items);
            std::memcpy(node->items, items_.data() + item_base, count * sizeof(zt_jsonlib_node*));
            if (keys != nullptr) {
                node->keys = reinterpret_cast<char**>(keys);
                std::memcpy(node->keys, keys_.data() + key_base, count * sizeof(char*));
            }
            node->count = static_cast<int>(count);
            node->capacity = static_cast<int>(count);
            node->storage |= ZT_JSONLIB_STORAGE_PAYLOAD_IN_ARENA;
        }
        items_.resize(item_base);
        keys_.resize(key_base);
        return node;
    }

    zt_jsonlib_node* build_object(int depth) {
        advance();  // '{'
        const size_t item_base = items_.size();
        const size_t key_base = keys_.size();
        if (kind() == ZT_JSONLIB_TOKEN_RBRACE) {
            advance();
            return close(ZT_JSONLIB_OBJECT, item_base, key_base);
        }
        for (;;) {
            if (kind() != ZT_JSONLIB_TOKEN_STRING) break;
            // A repeated key (exact comparison) keeps its place and takes
            // the later value.
            size_t place = keys_.size();
            for (size_t i = key_base; i < keys_.size(); i++) {
                if (std::strcmp(keys_[i], strings_.bytes) == 0) {
                    place = i;
                    break;
                }
            }
            if (place == keys_.size()) {
                char* key = arena_.copy_text(strings_.bytes, strings_.length);
                if (key == nullptr || !keys_.push(key) || !items_.push(nullptr)) return out_of_memory();
            }
            advance();
            if (kind() != ZT_JSONLIB_TOKEN_COLON) {
                parse_failure(MSG_COLON);
                return nullptr;
            }
            advance();
            zt_jsonlib_node* member = build(depth + 1);
            if (member == nullptr) return nullptr;
            items_[item_base + (place - key_base)] = member;
            if (kind() == ZT_JSONLIB_TOKEN_COMMA) {
                advance();
                continue;
            }
            if (kind() == ZT_JSONLIB_TOKEN_RBRACE) {
                advance();
                return close(ZT_JSONLIB_OBJECT, item_base, key_base);
            }
            parse_failure(MSG_OBJECT_SEPARATOR);
            return nullptr;
        }
        parse_failure(MSG_KEY);
        return nullptr;
    }

    zt_jsonlib_node* build_array(int depth) {
        advance();  // '['
        const size_t item_base = items_.size();
        if (kind() == ZT_JSONLIB_TOKEN_RBRACKET) {
            advance();
            return close(ZT_JSONLIB_ARRAY, item_base, keys_.size());
        }
        for (;;) {
            zt_jsonlib_node* item = build(depth + 1);
            if (item == nullptr) return nullptr;
            if (!items_.push(item)) return out_of_memory();
            if (kind() == ZT_JSONLIB_TOKEN_COMMA) {
                advance();
                continue;
            }
            if (kind() == ZT_JSONLIB_TOKEN_RBRACKET) {
                advance();
                return close(ZT_JSONLIB_ARRAY, item_base, keys_.size());
            }
            parse_failure(MSG_ARRAY_SEPARATOR);
            return nullptr;
        }
    }

    // --- reading through without a tree ---

    // Reads one value at the depth. `on_path` says whether the steps before
    // `step` led here; the value at the end of the steps is kept. A later
    // member with the same key replaces an earlier one, as in the tree, so
    // what an earlier one gave is dropped when the later one starts.
    bool read_through(int depth, size_t step, bool on_path) {
        if (depth >= ZT_JSONLIB_MAX_DEPTH) {
            parse_failure(MSG_DEPTH);
            return false;
        }
        const bool target = on_path && steps_ != nullptr && step == steps_->size();
        const bool walking = on_path && steps_ != nullptr && step < steps_->size();
        // The container this value opens (when recording) and where its
        // members start among the recorder's pending references.
        uint32_t container = 0;
        size_t mark = 0;
        if (record_ != nullptr) {
            const bool opens = kind() == ZT_JSONLIB_TOKEN_LBRACE || kind() == ZT_JSONLIB_TOKEN_LBRACKET;
            if (opens) container = record_->open(token_.start);
            record_->value(token_.start, opens, container);
            mark = record_->mark();
        }
        switch (kind()) {
            case ZT_JSONLIB_TOKEN_LBRACE: {
                if (target) keep(nullptr);
                advance();
                if (kind() == ZT_JSONLIB_TOKEN_RBRACE) {
                    advance();
                    if (record_ != nullptr) record_->close(container, mark, true);
                    return true;
                }
                const path_step* next = walking ? &(*steps_)[step] : nullptr;
                for (;;) {
                    if (kind() != ZT_JSONLIB_TOKEN_STRING) break;
                    const bool member_on_path =
                        next != nullptr && !next->bracket && next->key == (token_.text != nullptr ? token_.text : "");
                    if (record_ != nullptr) record_->key(token_.start, token_.text != nullptr ? token_.text : "");
                    advance();
                    if (kind() != ZT_JSONLIB_TOKEN_COLON) {
                        parse_failure(MSG_COLON);
                        return false;
                    }
                    advance();
                    if (member_on_path) forget();
                    if (!read_through(depth + 1, step + 1, member_on_path)) return false;
                    if (kind() == ZT_JSONLIB_TOKEN_COMMA) {
                        advance();
                        continue;
                    }
                    if (kind() == ZT_JSONLIB_TOKEN_RBRACE) {
                        advance();
                        if (record_ != nullptr) record_->close(container, mark, true);
                        return true;
                    }
                    parse_failure(MSG_OBJECT_SEPARATOR);
                    return false;
                }
                parse_failure(MSG_KEY);
                return false;
            }
            case ZT_JSONLIB_TOKEN_LBRACKET: {
                if (target) keep(nullptr);
                advance();
                if (kind() == ZT_JSONLIB_TOKEN_RBRACKET) {
                    advance();
                    if (record_ != nullptr) record_->close(container, mark, false);
                    return true;
                }
                // A bracket step and a key segment both pick an item by index here.
                const size_t wanted = walking ? (*steps_)[step].index : SIZE_MAX;
                for (size_t index = 0;; index++) {
                    if (!read_through(depth + 1, step + 1, walking && index == wanted)) return false;
                    if (kind() == ZT_JSONLIB_TOKEN_COMMA) {
                        advance();
                        continue;
                    }
                    if (kind() == ZT_JSONLIB_TOKEN_RBRACKET) {
                        advance();
                        if (record_ != nullptr) record_->close(container, mark, false);
                        return true;
                    }
                    parse_failure(MSG_ARRAY_SEPARATOR);
                    return false;
                }
            }
            case ZT_JSONLIB_TOKEN_STRING:
            case ZT_JSONLIB_TOKEN_NUMBER:
            case ZT_JSONLIB_TOKEN_TRUE:
            case ZT_JSONLIB_TOKEN_FALSE:
            case ZT_JSONLIB_TOKEN_NULL:
                if (target) keep(&token_);
                advance();
                return true;
            default: parse_failure(MSG_VALUE); return false;
        }
    }

    // The value at the end of the path: a scalar token, or NULL for an array
    // or an object (whose text is "").
    void keep(const zt_jsonlib_token* token) {
        if (has_found_ != nullptr) *has_found_ = true;
        if (found_ == nullptr) return;
        found_->clear();
        if (token == nullptr) return;
        char scratch[SCALAR_TEXT_SIZE];
        found_->assign(scalar_token_text(*token, scratch));
    }
    void forget() {
        if (has_found_ != nullptr) *has_found_ = false;
        if (found_ != nullptr) found_->clear();
    }

    lexer lx_;
    string_buffer strings_;  // the current string token's text
    zt_jsonlib_token token_{};
    zt_jsonlib_arena arena_;
    pointer_stack<zt_jsonlib_node*> items_;
    pointer_stack<char*> keys_;
    zt_jsonlib_error* error_;
    bool stopped_ = false;
    const char* lex_message_ = nullptr;
    const char* parse_message_ = nullptr;
    int parse_line_ = 0;
    int parse_column_ = 0;
    const std::vector<path_step>* steps_ = nullptr;
    std::string* found_ = nullptr;
    bool* has_found_ = nullptr;
    index_recorder* record_ = nullptr;
};

}  // namespace

extern "C" {

bool zt_jsonlib_tokenize(const char* text, zt_jsonlib_token_list* list, zt_jsonlib_error* error) {
    start(error);
    if (list == nullptr) return false;
    lexer lx{text != nullptr ? text : ""};
    string_buffer strings;
    for (;;) {
        zt_jsonlib_token token{};
        const char* message = nullptr;
        if (!lex_token(lx, token, &message, strings, true)) {
            fail(error, message, lx.line, lx.column);
            return false;
        }
        if (!add_token(list, token)) {
            std::free(token.text);
            fail(error, MSG_MEMORY, lx.line, lx.column);
            return false;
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
    stream_parser parser(text, error);
    return parser.parse();
}

bool zt_jsonlib_valid(const char* text, zt_jsonlib_error* error) {
    stream_parser parser(text, error);
    return parser.scan({}, nullptr, nullptr);
}

bool zt_jsonlib_get(const char* text, const char* path, char* buffer, size_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    std::string found;
    bool has_found = false;
    stream_parser parser(text, nullptr);
    if (!parser.scan(path_steps(path), &found, &has_found) || !has_found) return false;
    if (buffer != nullptr && size > 0) zt_utf8_copy(buffer, size, found.c_str());
    return true;
}

zt_jsonlib_index* zt_jsonlib_index_text(const char* text, size_t length) {
    const char* source = text != nullptr ? text : "";
    const size_t budget = length <= LONGEST_INDEXED ? length * ZT_JSONLIB_INDEX_PER_BYTE + ZT_JSONLIB_INDEX_SPARE : 0;
    index_recorder recorder(source, budget);
    stream_parser parser(source, nullptr);
    const bool parses = parser.record(recorder);
    return recorder.finish(parses);
}

bool zt_jsonlib_index_get(const zt_jsonlib_index* index, const char* text, const char* path, char* buffer,
                          size_t size) {
    if (index == nullptr || index->state == ZT_JSONLIB_INDEX_READ_THROUGH) {
        return zt_jsonlib_get(text, path, buffer, size);
    }
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (index->state != ZT_JSONLIB_INDEX_KEPT || text == nullptr) return false;
    const index_reader reader(index, text);
    const uint32_t found = reader.follow(path != nullptr ? path : "");
    if (found == NOT_FOUND) return false;
    if ((found & REF_CONTAINER) != 0 || buffer == nullptr || size == 0) return true;
    lexer lx{text + found};
    string_buffer strings;
    zt_jsonlib_token token{};
    const char* message = nullptr;
    if (!lex_token(lx, token, &message, strings, false)) return false;
    char scratch[SCALAR_TEXT_SIZE];
    zt_utf8_copy(buffer, size, scalar_token_text(token, scratch));
    return true;
}

zt_jsonlib_node* zt_jsonlib_parse_file(const char* path, zt_jsonlib_error* error) {
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    char* buffer = zt_compat_read_regular(path, ZT_JSONLIB_MAX_FILE_SIZE, nullptr, reason, sizeof reason);
    if (buffer == nullptr) {
        char message[sizeof(zt_jsonlib_error::message)];
        char after[ZT_COMPAT_REASON_SIZE + 2];
        zt_utf8_format(after, sizeof after, "%s%s", reason[0] != '\0' ? ": " : "", reason);
        zt_compat_file_message(message, sizeof message, "nao abriu ", path, after);
        fail(error, message, 0, 0);
        return nullptr;
    }
    zt_jsonlib_node* root = zt_jsonlib_parse(buffer, error);
    std::free(buffer);
    return root;
}

}  // extern "C"
