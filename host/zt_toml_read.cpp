// The TOML reader: a recursive parser builds the node tree from tokens it
// pulls from the lexer one at a time (with a lookahead of two). A lexer error
// anywhere in the text is the one told, else the parser's first error; it
// fills the caller's error record with a Portuguese message, a line and a
// column. A value read to its end but not taken (an integer beyond 64 bits,
// a bad escape in a string) is no error of the document: its key holds an
// invalid node that says why, and every other key reads as written.
//
// The document's nodes, entries, item arrays and texts are cut from one
// arena, which the document frees whole: no per-node allocation, and nothing
// to free node by node when a parse fails or a value is replaced.
//
// Sections: tokens; lexer; arena; tree building; parser; entry points.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zt_compat.h"
#include "zt_toml.h"
#include "zt_utf8.h"

namespace {

// --- tokens ------------------------------------------------------------------------

enum TokenKind {
    T_EOF = 0,
    T_ERROR,
    T_NEWLINE,
    T_LBRACKET,
    T_RBRACKET,
    T_LBRACE,
    T_RBRACE,
    T_EQUALS,
    T_COMMA,
    T_DOT,
    T_BARE,
    T_STRING,
    T_INTEGER,
    T_FLOAT,
    T_BOOL,
    T_DATETIME,
};

constexpr const char* TOKEN_NAMES[] = {"EOF", "ERROR", "NEWLINE", "[",      "]",       "{",     "}",    "=",
                                       ",",   ".",     "BARE",    "STRING", "INTEGER", "FLOAT", "BOOL", "DATETIME"};

constexpr size_t MAX_NUMBER_TEXT = 127;
// Tables with this many entries are searched through a hash index.
constexpr int INDEX_FROM = 16;
constexpr uint32_t MAX_CODE_POINT = 0x10FFFF;
constexpr uint32_t SURROGATE_FIRST = 0xD800;
constexpr uint32_t SURROGATE_LAST = 0xDFFF;

struct Token {
    int kind = T_EOF;
    size_t start = 0;
    size_t length = 0;
    int line = 0;
    int column = 0;
    std::string decoded;  // STRING only
    // A value the lexer read to its end but cannot take (a number out of
    // range, a bad escape): why, and the token stays in the text's flow.
    const char* bad = nullptr;
    bool boolean = false;
    int64_t integer = 0;
    double number = 0.0;
};

struct Failure {
    zt_toml_error* record;
    bool failed = false;

    void set(int line, int column, const char* format, ...) __attribute__((format(printf, 4, 5))) {
        if (failed) return;
        failed = true;
        if (record == nullptr) return;
        record->ok = 0;
        va_list args;
        va_start(args, format);
        std::vsnprintf(record->message, sizeof record->message, format, args);
        va_end(args);
        record->line = line;
        record->column = column;
    }
};

// --- lexer -------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_bare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-';
}
bool is_bare_word(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!is_bare(c)) return false;
    return true;
}
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Lexer {
public:
    Lexer(std::string_view text, Failure& failure) : text_(text), failure_(failure) {}

    // The next token into out: T_EOF at the end (and after it), T_ERROR once
    // the lexer failed (the failure holds why).
    void pull(Token& out) {
        if (!failure_.failed && tokens_.empty()) {
            skip_blanks();
            if (pos_ >= text_.size()) {
                push(T_EOF, pos_, 0);
            } else {
                next();
            }
        }
        if (failure_.failed) {
            out = Token{};
            out.kind = T_ERROR;
            return;
        }
        out = std::move(tokens_.back());
        tokens_.clear();
        if (out.kind == T_EOF) ended_ = true;
    }

    bool ended() const { return ended_; }

private:
    std::string_view text_;
    Failure& failure_;
    std::vector<Token> tokens_;  // the token just lexed, at most one
    bool ended_ = false;
    size_t pos_ = 0;
    int line_ = 1;
    size_t line_start_ = 0;

    char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    int column_of(size_t i) const { return static_cast<int>(i - line_start_) + 1; }

    Token& push(int kind, size_t start, size_t length) {
        Token& token = tokens_.emplace_back();
        token.kind = kind;
        token.start = start;
        token.length = length;
        token.line = line_;
        token.column = column_of(start);
        return token;
    }

    void fail(size_t where, const char* message) { failure_.set(line_, column_of(where), "%s", message); }

    // Advances past a newline at pos_ (LF, CR LF or a lone CR).
    void take_newline() {
        if (at(pos_) == '\r' && at(pos_ + 1) == '\n') pos_++;
        pos_++;
        line_++;
        line_start_ = pos_;
    }

    void skip_blanks() {
        for (;;) {
            char c = at(pos_);
            if (pos_ < text_.size() && (c == ' ' || c == '\t')) {
                pos_++;
            } else if (pos_ < text_.size() && c == '#') {
                while (pos_ < text_.size() && at(pos_) != '\n' && at(pos_) != '\r') pos_++;
            } else {
                return;
            }
        }
    }

    void next() {
        size_t start = pos_;
        char c = text_[pos_];
        switch (c) {
            case '\n':
            case '\r': {
                push(T_NEWLINE, start, 1);
                take_newline();
                return;
            }
            case '[': push(T_LBRACKET, start, 1); pos_++; return;
            case ']': push(T_RBRACKET, start, 1); pos_++; return;
            case '{': push(T_LBRACE, start, 1); pos_++; return;
            case '}': push(T_RBRACE, start, 1); pos_++; return;
            case '=': push(T_EQUALS, start, 1); pos_++; return;
            case ',': push(T_COMMA, start, 1); pos_++; return;
            case '.': push(T_DOT, start, 1); pos_++; return;
            case '"':
            case '\'': lex_string(c); return;
            default: break;
        }
        if (is_digit(c) || c == '+' || c == '-') {
            lex_number();
            return;
        }
        if (is_bare(c)) {
            while (pos_ < text_.size() && is_bare(text_[pos_])) pos_++;
            std::string_view word = text_.substr(start, pos_ - start);
            if (word == "true" || word == "false") {
                push(T_BOOL, start, word.size()).boolean = word == "true";
            } else if (word == "inf" || word == "nan") {
                push(T_FLOAT, start, word.size()).number = word == "inf" ? INFINITY : NAN;
            } else {
                push(T_BARE, start, word.size());
            }
            return;
        }
        fail(start, "caractere inesperado");
    }

    // Reads 4 or 8 hexadecimal digits after \u or \U into valid UTF-8; a bad
    // digit or code point sets *bad and leaves the rest to the string.
    void lex_unicode(std::string& out, int digits, const char** bad) {
        uint32_t code = 0;
        for (int i = 0; i < digits; i++) {
            int h = hex_value(at(pos_));
            if (pos_ >= text_.size() || h < 0) {
                *bad = "escape unicode invalido";
                return;
            }
            code = code * 16 + static_cast<uint32_t>(h);
            pos_++;
        }
        if (code > MAX_CODE_POINT || (code >= SURROGATE_FIRST && code <= SURROGATE_LAST)) {
            *bad = "escape unicode invalido";
            return;
        }
        char bytes[4];
        out.append(bytes, static_cast<size_t>(zt_utf8_put(bytes, code) - bytes));
    }

    // One escape after a backslash; false only at the end of the text. An
    // escape the reader cannot take sets *bad (the first one counts) and the
    // string goes on to its end: the value is bad, not the document.
    bool lex_escape(std::string& out, bool multiline, const char** bad) {
        const char* why = nullptr;
        size_t at_slash = pos_;
        pos_++;  // the backslash
        char e = at(pos_);
        if (pos_ >= text_.size()) {
            fail(at_slash, "string nao terminada");
            return false;
        }
        if (multiline && (e == ' ' || e == '\t' || e == '\n' || e == '\r')) {
            size_t look = pos_;
            while (at(look) == ' ' || at(look) == '\t') look++;
            if (look < text_.size() && (at(look) == '\n' || at(look) == '\r')) {
                pos_ = look;
                while (pos_ < text_.size()) {
                    char w = text_[pos_];
                    if (w == ' ' || w == '\t') pos_++;
                    else if (w == '\n' || w == '\r') take_newline();
                    else break;
                }
                return true;
            }
        }
        pos_++;
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': lex_unicode(out, 4, &why); break;
            case 'U': lex_unicode(out, 8, &why); break;
            default:
                // The escaped character stays in the string's flow: a quote
                // or a line end after the backslash is read as itself.
                pos_--;
                why = "escape invalido";
                break;
        }
        if (why != nullptr && *bad == nullptr) *bad = why;
        return true;
    }

    void lex_string(char quote) {
        size_t start = pos_;
        int line = line_;
        int column = column_of(start);
        bool multiline = at(pos_ + 1) == quote && at(pos_ + 2) == quote;
        bool basic = quote == '"';
        pos_ += multiline ? 3 : 1;
        if (multiline) {
            if (at(pos_) == '\n') take_newline();
            else if (at(pos_) == '\r' && at(pos_ + 1) == '\n') take_newline();
        }
        std::string out;
        const char* bad = nullptr;
        for (;;) {
            if (pos_ >= text_.size()) {
                fail(pos_, "string nao terminada");
                return;
            }
            char c = text_[pos_];
            if (c == quote && (!multiline || (at(pos_ + 1) == quote && at(pos_ + 2) == quote))) {
                pos_ += multiline ? 3 : 1;
                break;
            }
            if (c == '\n' || c == '\r') {
                if (!multiline) {
                    fail(pos_, "quebra de linha em string");
                    return;
                }
                bool crlf = c == '\r' && at(pos_ + 1) == '\n';
                out += crlf ? "\r\n" : std::string(1, c);
                take_newline();
                continue;
            }
            if (basic && c == '\\') {
                if (!lex_escape(out, multiline, &bad)) return;
                continue;
            }
            out += c;
            pos_++;
        }
        Token token;
        token.kind = T_STRING;
        token.start = start;
        token.length = pos_ - start;
        token.line = line;
        token.column = column;
        token.decoded = std::move(out);
        token.bad = bad;
        tokens_.push_back(std::move(token));
    }

    bool digits_at(size_t i, int n) const {
        for (int k = 0; k < n; k++)
            if (!is_digit(at(i + static_cast<size_t>(k)))) return false;
        return true;
    }

    // A time "HH:MM:SS" with an optional fraction at i; answers its end or 0.
    size_t time_end(size_t i) const {
        if (!digits_at(i, 2) || at(i + 2) != ':' || !digits_at(i + 3, 2) || at(i + 5) != ':' || !digits_at(i + 6, 2))
            return 0;
        i += 8;
        if (at(i) == '.' && is_digit(at(i + 1))) {
            i++;
            while (is_digit(at(i))) i++;
        }
        return i;
    }

    void push_datetime(size_t start, size_t end) {
        pos_ = end;
        push(T_DATETIME, start, end - start);
    }

    bool lex_datetime(size_t start) {
        if (digits_at(start, 4) && at(start + 4) == '-') {
            size_t i = start + 5;
            if (!digits_at(i, 2) || at(i + 2) != '-' || !digits_at(i + 3, 2)) return false;
            i += 5;
            if ((at(i) == 'T' || at(i) == ' ') && time_end(i + 1) != 0) {
                i = time_end(i + 1);
                if (at(i) == 'Z') {
                    i++;
                } else if ((at(i) == '+' || at(i) == '-') && digits_at(i + 1, 2) && at(i + 3) == ':' &&
                           digits_at(i + 4, 2)) {
                    i += 6;
                }
            }
            push_datetime(start, i);
            return true;
        }
        if (digits_at(start, 2) && at(start + 2) == ':') {
            size_t end = time_end(start);
            if (end == 0) return false;
            push_datetime(start, end);
            return true;
        }
        return false;
    }

    // Collects digits and underscores (and, for base 16, letters a-f).
    void take_digits(int base) {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            bool digit = c == '_' || (base == 16 ? hex_value(c) >= 0 : (c >= '0' && c < '0' + (base < 10 ? base : 10)));
            if (!digit) break;
            pos_++;
        }
    }

    void lex_number() {
        size_t start = pos_;
        if (is_digit(text_[pos_]) && lex_datetime(start)) return;
        bool negative = text_[pos_] == '-';
        if (text_[pos_] == '+' || text_[pos_] == '-') pos_++;
        std::string_view rest = text_.substr(pos_);
        if (rest.substr(0, 3) == "inf" || rest.substr(0, 3) == "nan") {
            bool inf = rest[0] == 'i';
            pos_ += 3;
            double value = inf ? INFINITY : NAN;
            push(T_FLOAT, start, pos_ - start).number = negative ? -value : value;
            return;
        }
        int base = 10;
        if (at(pos_) == '0' && (at(pos_ + 1) == 'x' || at(pos_ + 1) == 'o' || at(pos_ + 1) == 'b')) {
            base = at(pos_ + 1) == 'x' ? 16 : at(pos_ + 1) == 'o' ? 8 : 2;
            pos_ += 2;
        }
        size_t digits_start = pos_;
        take_digits(base);
        bool is_float = false;
        if (base == 10) {
            if (at(pos_) == '.' && is_digit(at(pos_ + 1))) {
                is_float = true;
                pos_++;
                take_digits(10);
            }
            if (at(pos_) == 'e' || at(pos_) == 'E') {
                is_float = true;
                pos_++;
                if (at(pos_) == '+' || at(pos_) == '-') pos_++;
                take_digits(10);
            }
        }
        std::string clean;
        for (size_t i = (base == 10 ? start : digits_start); i < pos_; i++)
            if (text_[i] != '_') clean += text_[i];
        // A number read to its end but not taken is a bad value, not a bad
        // document: the keys around it read as written.
        if (pos_ == digits_start || clean.size() > MAX_NUMBER_TEXT || clean == "+" || clean == "-") {
            push(T_INTEGER, start, pos_ - start).bad = "numero invalido";
            return;
        }
        if (is_float) {
            push(T_FLOAT, start, pos_ - start).number = std::strtod(clean.c_str(), nullptr);
            return;
        }
        errno = 0;
        char* end = nullptr;
        long long value = base == 10 ? std::strtoll(clean.c_str(), &end, 10)
                                     : static_cast<long long>(std::strtoull(clean.c_str(), &end, base));
        if (errno == ERANGE || (base != 10 && value < 0)) {
            push(T_INTEGER, start, pos_ - start).bad = "inteiro fora do intervalo de 64 bits";
            return;
        }
        if (end == nullptr || *end != '\0') {
            push(T_INTEGER, start, pos_ - start).bad = "numero invalido";
            return;
        }
        if (base != 10 && negative) value = -value;
        push(T_INTEGER, start, pos_ - start).integer = value;
    }
};

}  // namespace

// --- arena -------------------------------------------------------------------------

// Pieces are cut from blocks of BLOCK bytes, one after the other; a request
// larger than a block gets a block of its own. Pieces are zero-filled and
// aligned for any node field.
struct zt_toml_arena {
    static constexpr size_t BLOCK = 65536;
    static constexpr size_t ALIGN = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;

    struct block {
        block* next;
        size_t size;  // bytes after the header
        size_t used;
    };
    static constexpr size_t HEADER = (sizeof(block) + ALIGN - 1) / ALIGN * ALIGN;

    block* blocks = nullptr;  // the block being cut first

    zt_toml_arena() = default;
    zt_toml_arena(const zt_toml_arena&) = delete;
    zt_toml_arena& operator=(const zt_toml_arena&) = delete;
    ~zt_toml_arena() {
        while (blocks != nullptr) {
            block* next = blocks->next;
            std::free(blocks);
            blocks = next;
        }
    }

    // `bytes` zero-filled bytes, or NULL when memory runs out.
    void* cut(size_t bytes) {
        if (bytes > SIZE_MAX - HEADER - ALIGN) return nullptr;
        bytes = (bytes + ALIGN - 1) / ALIGN * ALIGN;
        if (blocks == nullptr || blocks->size - blocks->used < bytes) {
            const size_t size = bytes > BLOCK / 4 ? bytes : BLOCK - HEADER;
            auto* made = static_cast<block*>(std::calloc(1, HEADER + size));
            if (made == nullptr) return nullptr;
            made->size = size;
            if (size == bytes && blocks != nullptr) {
                // A piece of its own: the current block goes on serving.
                made->next = blocks->next;
                blocks->next = made;
                made->used = bytes;
                return reinterpret_cast<unsigned char*>(made) + HEADER;
            }
            made->next = blocks;
            blocks = made;
        }
        unsigned char* piece = reinterpret_cast<unsigned char*>(blocks) + HEADER + blocks->used;
        blocks->used += bytes;
        return piece;
    }
};

namespace {

// --- tree building -------------------------------------------------------------------

zt_toml_node* new_node(zt_toml_arena& arena, int kind, const Token& token) {
    auto* node = static_cast<zt_toml_node*>(arena.cut(sizeof(zt_toml_node)));
    if (node == nullptr) return nullptr;
    node->kind = kind;
    node->line = token.line;
    node->column = token.column;
    return node;
}

char* new_text(zt_toml_arena& arena, std::string_view text) {
    auto* out = static_cast<char*>(arena.cut(text.size() + 1));
    if (out == nullptr) return nullptr;
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

// Appends an item, moving the items to a piece twice as large when full.
bool array_push(zt_toml_arena& arena, zt_toml_node* array, zt_toml_node* item) {
    auto& a = array->as.array;
    if (a.count == a.capacity) {
        if (a.capacity > INT32_MAX / 2) return false;
        int capacity = a.capacity == 0 ? 8 : a.capacity * 2;
        auto* items = static_cast<zt_toml_node**>(arena.cut(sizeof(zt_toml_node*) * static_cast<size_t>(capacity)));
        if (items == nullptr) return false;
        if (a.count > 0) std::memcpy(items, a.items, sizeof(zt_toml_node*) * static_cast<size_t>(a.count));
        a.items = items;
        a.capacity = capacity;
    }
    a.items[a.count++] = item;
    return true;
}

zt_toml_entry* table_find(zt_toml_node* table, std::string_view key) {
    for (zt_toml_entry* e = table->as.table.first; e != nullptr; e = e->next)
        if (key == e->key) return e;
    return nullptr;
}

// Appends a new entry; NULL when memory runs out.
zt_toml_entry* table_append(zt_toml_arena& arena, zt_toml_node* table, std::string_view key, zt_toml_node* value) {
    auto* entry = static_cast<zt_toml_entry*>(arena.cut(sizeof(zt_toml_entry)));
    char* copy = entry != nullptr ? new_text(arena, key) : nullptr;
    if (copy == nullptr) return nullptr;
    entry->key = copy;
    entry->value = value;
    auto& t = table->as.table;
    if (t.last != nullptr) t.last->next = entry;
    else t.first = entry;
    t.last = entry;
    t.count++;
    return entry;
}

uint64_t hash_key(std::string_view key) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The entries of one large table by key: open addressing over a power-of-two
// number of slots, at most half of them used.
class KeyIndex {
public:
    zt_toml_entry* find(std::string_view key) const {
        if (slots_.empty()) return nullptr;
        for (size_t at = hash_key(key) & mask(); slots_[at] != nullptr; at = (at + 1) & mask()) {
            if (key == slots_[at]->key) return slots_[at];
        }
        return nullptr;
    }
    // Adds an entry whose key is not in the index yet.
    void add(zt_toml_entry* entry) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        place(entry);
        count_++;
    }

private:
    size_t mask() const { return slots_.size() - 1; }
    void place(zt_toml_entry* entry) {
        size_t at = hash_key(entry->key) & mask();
        while (slots_[at] != nullptr) at = (at + 1) & mask();
        slots_[at] = entry;
    }
    void grow() {
        std::vector<zt_toml_entry*> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, nullptr);
        for (zt_toml_entry* entry : old) {
            if (entry != nullptr) place(entry);
        }
    }

    std::vector<zt_toml_entry*> slots_;
    size_t count_ = 0;
};

// --- parser --------------------------------------------------------------------------

class Parser {
public:
    Parser(std::string_view text, Lexer& lexer, Failure& failure, zt_toml_arena& arena)
        : text_(text), lexer_(lexer), failure_(failure), arena_(arena) {}

    zt_toml_node* run() {
        Token start;
        start.line = 1;
        start.column = 1;
        zt_toml_node* root = new_node(arena_, ZT_TOML_TABLE, start);
        if (root == nullptr) return nullptr;
        zt_toml_node* current = root;
        int current_depth = 0;
        while (!failure_.failed) {
            int kind = peek().kind;
            if (kind == T_NEWLINE) {
                advance();
                continue;
            }
            if (kind == T_EOF) break;
            if (kind == T_LBRACKET) {
                if (!header(root, current, current_depth)) break;
            } else if (!key_value(current, current_depth)) {
                break;
            }
            if (peek().kind != T_NEWLINE && peek().kind != T_EOF) {
                fail(peek(), "esperado quebra de linha");
                break;
            }
        }
        return failure_.failed ? nullptr : root;
    }

private:
    std::string_view text_;
    Lexer& lexer_;
    Failure& failure_;
    zt_toml_arena& arena_;
    // The tokens looked at and not yet passed; a deque keeps references to
    // them valid while more are pulled.
    std::deque<Token> ahead_;
    std::string parts_[ZT_TOML_MAX_KEY_PARTS];
    // Key indexes of the tables that grew past INDEX_FROM entries, so a text
    // of many keys is read in linear time. A replaced value stays in the
    // arena; the index holds the entries, whose keys stay put.
    std::unordered_map<const zt_toml_node*, KeyIndex> index_;

    zt_toml_entry* find(zt_toml_node* table, const std::string& key) {
        if (table->as.table.count < INDEX_FROM) return table_find(table, key);
        auto [at, made] = index_.try_emplace(table);
        if (made) {
            for (zt_toml_entry* e = table->as.table.first; e != nullptr; e = e->next) at->second.add(e);
        }
        return at->second.find(key);
    }

    // Stores value under key; an earlier value is replaced.
    bool put(zt_toml_node* table, const std::string& key, zt_toml_node* value) {
        if (zt_toml_entry* existing = find(table, key)) {
            existing->value = value;
            return true;
        }
        zt_toml_entry* entry = table_append(arena_, table, key, value);
        if (entry == nullptr) return false;
        if (auto at = index_.find(table); at != index_.end()) at->second.add(entry);
        return true;
    }

    const Token& peek(size_t ahead = 0) {
        while (ahead_.size() <= ahead) {
            if (!ahead_.empty() && ahead_.back().kind <= T_ERROR) return ahead_.back();
            Token& token = ahead_.emplace_back();
            lexer_.pull(token);
            // A lexer error stops the parse; the lexer's message is the one told.
            if (token.kind == T_ERROR) failure_.set(0, 0, "%s", "");
        }
        return ahead_[ahead];
    }
    // Passes the current token (the end stays).
    void advance() {
        if (ahead_.empty()) peek();
        if (ahead_.front().kind > T_ERROR || ahead_.size() > 1) ahead_.pop_front();
    }

    void fail(const Token& token, const char* message) { failure_.set(token.line, token.column, "%s", message); }
    bool out_of_memory() {
        failure_.set(0, 0, "memoria insuficiente");
        return false;
    }

    // Reads a dotted key into parts_; answers the number of parts or 0.
    int key(Token* first = nullptr) {
        int count = 0;
        for (;;) {
            const Token& t = peek();
            bool part = t.kind == T_BARE || t.kind == T_STRING || t.kind == T_INTEGER || t.kind == T_FLOAT ||
                        t.kind == T_BOOL || t.kind == T_DATETIME;
            if (!part) {
                fail(t, "chave esperada");
                return 0;
            }
            if (count == ZT_TOML_MAX_KEY_PARTS) {
                fail(t, "chaves demais");
                return 0;
            }
            // A key must be read exactly: a bad escape in it fails the document,
            // and a bad number is a key only where it is a bare word
            // (99999999999999999999 is, a lone "+" is not).
            if (t.bad != nullptr && (t.kind == T_STRING || !is_bare_word(text_.substr(t.start, t.length)))) {
                fail(t, t.bad);
                return 0;
            }
            if (first != nullptr && count == 0) {
                first->kind = t.kind;
                first->line = t.line;
                first->column = t.column;
            }
            parts_[count++] = t.kind == T_STRING ? t.decoded : std::string(text_.substr(t.start, t.length));
            advance();
            if (peek().kind != T_DOT) return count;
            advance();
        }
    }

    // The table under parts_[0..count) starting at table, created as needed.
    zt_toml_node* walk(zt_toml_node* table, int count, const Token& at, const char* message) {
        for (int p = 0; p < count; p++) {
            zt_toml_entry* entry = find(table, parts_[p]);
            if (entry == nullptr) {
                zt_toml_node* made = new_node(arena_, ZT_TOML_TABLE, at);
                if (made == nullptr || !put(table, parts_[p], made)) {
                    out_of_memory();
                    return nullptr;
                }
                table = made;
            } else if (entry->value->kind != ZT_TOML_TABLE) {
                fail(at, message);
                return nullptr;
            } else {
                table = entry->value;
            }
        }
        return table;
    }

    bool header(zt_toml_node* root, zt_toml_node*& current, int& current_depth) {
        bool array = peek(1).kind == T_LBRACKET;
        advance();
        if (array) advance();
        Token at;
        int count = key(&at);
        if (count == 0) return false;
        if (!array) {
            zt_toml_node* table = walk(root, count, at, "tabela invalida");
            if (table == nullptr) return false;
            if (peek().kind != T_RBRACKET) {
                fail(peek(), "esperado ]");
                return false;
            }
            advance();
            current = table;
            current_depth = count;
            return true;
        }
        zt_toml_node* parent = walk(root, count - 1, at, "array de tabelas invalido");
        if (parent == nullptr) return false;
        zt_toml_entry* entry = find(parent, parts_[count - 1]);
        zt_toml_node* list = entry != nullptr ? entry->value : nullptr;
        if (list != nullptr && list->kind != ZT_TOML_ARRAY) {
            fail(at, "array de tabelas invalido");
            return false;
        }
        if (count + 1 > ZT_TOML_MAX_DEPTH) {
            fail(at, ZT_PARSE_TOO_DEEP);
            return false;
        }
        if (list == nullptr) {
            list = new_node(arena_, ZT_TOML_ARRAY, at);
            if (list == nullptr || !put(parent, parts_[count - 1], list)) {
                return out_of_memory();
            }
        }
        zt_toml_node* table = new_node(arena_, ZT_TOML_TABLE, at);
        if (table == nullptr || !array_push(arena_, list, table)) {
            return out_of_memory();
        }
        if (peek().kind != T_RBRACKET || peek(1).kind != T_RBRACKET) {
            fail(peek(), "esperado ]]");
            return false;
        }
        advance();
        advance();
        current = table;
        current_depth = count + 1;
        return true;
    }

    // key = value into table, whose depth below the root is depth.
    bool key_value(zt_toml_node* table, int depth) {
        Token first;
        int count = key(&first);
        if (count == 0) return false;
        zt_toml_node* parent = walk(table, count - 1, first, "tabela invalida");
        if (parent == nullptr) return false;
        std::string last = parts_[count - 1];
        if (peek().kind != T_EQUALS) {
            fail(peek(), "esperado =");
            return false;
        }
        advance();
        zt_toml_node* value = parse_value(depth + count);
        if (value == nullptr) return false;
        if (!put(parent, last, value)) {
            return out_of_memory();
        }
        return true;
    }

    void skip_newlines() {
        while (peek().kind == T_NEWLINE) advance();
    }

    // A value whose node sits depth levels below the root.
    zt_toml_node* parse_value(int depth) {
        const Token& t = peek();
        if (depth > ZT_TOML_MAX_DEPTH) {
            fail(t, ZT_PARSE_TOO_DEEP);
            return nullptr;
        }
        zt_toml_node* node = nullptr;
        if (t.bad != nullptr) {
            // The key holds why its value was not taken.
            node = new_node(arena_, ZT_TOML_INVALID, t);
            if (node != nullptr && (node->as.text = new_text(arena_, t.bad)) == nullptr) node = nullptr;
            if (node == nullptr) {
                out_of_memory();
                return nullptr;
            }
            advance();
            return node;
        }
        switch (t.kind) {
            case T_STRING:
            case T_DATETIME: {
                node = new_node(arena_, t.kind == T_STRING ? ZT_TOML_STRING : ZT_TOML_DATETIME, t);
                if (node != nullptr) {
                    node->as.text = t.kind == T_STRING ? new_text(arena_, t.decoded)
                                                       : new_text(arena_, text_.substr(t.start, t.length));
                    if (node->as.text == nullptr) node = nullptr;
                }
                break;
            }
            case T_INTEGER:
                if ((node = new_node(arena_, ZT_TOML_INTEGER, t))) node->as.integer = t.integer;
                break;
            case T_FLOAT:
                if ((node = new_node(arena_, ZT_TOML_FLOAT, t))) node->as.number = t.number;
                break;
            case T_BOOL:
                if ((node = new_node(arena_, ZT_TOML_BOOL, t))) node->as.boolean = t.boolean ? 1 : 0;
                break;
            case T_LBRACKET: return parse_array(depth);
            case T_LBRACE: return parse_inline(depth);
            default: fail(t, "valor esperado"); return nullptr;
        }
        if (node == nullptr) {
            out_of_memory();
            return nullptr;
        }
        advance();
        return node;
    }

    // The items wait on a list of their own and get a piece of their exact
    // size when the array closes.
    zt_toml_node* parse_array(int depth) {
        zt_toml_node* array = new_node(arena_, ZT_TOML_ARRAY, peek());
        if (array == nullptr) return out_of_memory(), nullptr;
        advance();
        std::vector<zt_toml_node*> items;
        for (;;) {
            skip_newlines();
            if (peek().kind == T_RBRACKET) break;
            zt_toml_node* item = parse_value(depth + 1);
            if (item == nullptr) break;
            if (items.size() == static_cast<size_t>(INT32_MAX)) {
                out_of_memory();
                break;
            }
            items.push_back(item);
            skip_newlines();
            if (peek().kind == T_COMMA) {
                advance();
                continue;
            }
            if (peek().kind != T_RBRACKET) fail(peek(), "esperado , ou ]");
            break;
        }
        if (failure_.failed) return nullptr;
        if (!items.empty()) {
            auto& a = array->as.array;
            a.items = static_cast<zt_toml_node**>(arena_.cut(sizeof(zt_toml_node*) * items.size()));
            if (a.items == nullptr) return out_of_memory(), nullptr;
            std::memcpy(a.items, items.data(), sizeof(zt_toml_node*) * items.size());
            a.count = static_cast<int>(items.size());
            a.capacity = a.count;
        }
        advance();
        return array;
    }

    zt_toml_node* parse_inline(int depth) {
        zt_toml_node* table = new_node(arena_, ZT_TOML_TABLE, peek());
        if (table == nullptr) return out_of_memory(), nullptr;
        advance();
        for (;;) {
            if (peek().kind == T_RBRACE) break;
            if (!key_value(table, depth)) break;
            if (peek().kind == T_COMMA) {
                advance();
                continue;
            }
            if (peek().kind != T_RBRACE) fail(peek(), "esperado , ou }");
            break;
        }
        if (failure_.failed) return nullptr;
        advance();
        return table;
    }
};

}  // namespace

// --- entry points ----------------------------------------------------------------------

extern "C" {

const char* zt_toml_token_name(int kind) {
    return kind >= 0 && kind < static_cast<int>(std::size(TOKEN_NAMES)) ? TOKEN_NAMES[kind] : "?";
}

zt_toml_document* zt_toml_parse(const char* text, zt_toml_error* error) {
    if (error != nullptr) {
        error->ok = 1;
        error->message[0] = '\0';
        error->line = 0;
        error->column = 0;
    }
    Failure failure{error};
    std::string_view view = text != nullptr ? std::string_view(text) : std::string_view();
    if (view.size() > ZT_TOML_MAX_BYTES) {
        failure.set(0, 0, "texto toml grande demais (limite de %zu bytes)", ZT_TOML_MAX_BYTES);
        return nullptr;
    }
    // The parser pulls its tokens from the lexer as it goes, so no token list
    // is kept; the answer is still that of lexing the whole text first: a
    // lexer error anywhere wins over a parser error met before it.
    zt_toml_error lexed{1, "", 0, 0};
    zt_toml_error parsed{1, "", 0, 0};
    Failure lex_failure{&lexed};
    Failure parse_failure{&parsed};
    Lexer lexer(view, lex_failure);
    auto* arena = new (std::nothrow) zt_toml_arena;
    if (arena == nullptr) return nullptr;
    zt_toml_node* root = Parser(view, lexer, parse_failure, *arena).run();
    if (parse_failure.failed && !lex_failure.failed) {
        Token rest;
        while (!lex_failure.failed && !lexer.ended()) lexer.pull(rest);
    }
    if (lex_failure.failed || parse_failure.failed) {
        const zt_toml_error& told = lex_failure.failed ? lexed : parsed;
        failure.set(told.line, told.column, "%s", told.message);
        delete arena;
        return nullptr;
    }
    auto* document =
        root != nullptr ? static_cast<zt_toml_document*>(std::calloc(1, sizeof(zt_toml_document))) : nullptr;
    if (document == nullptr) {
        delete arena;
        return nullptr;
    }
    document->root = root;
    document->arena = arena;
    return document;
}

zt_toml_document* zt_toml_parse_file(const char* path, zt_toml_error* error) {
    auto set = [error](const char* format, const char* what) {
        if (error == nullptr) return;
        error->ok = 0;
        std::snprintf(error->message, sizeof error->message, format, what);
        error->line = 0;
        error->column = 0;
    };
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    size_t length = 0;
    char* text = zt_compat_read_regular(path, ZT_TOML_MAX_BYTES, &length, reason, sizeof reason);
    if (text == nullptr) {
        if (zt_compat_is_too_big(reason)) {
            static_assert(ZT_TOML_MAX_BYTES % (1024u * 1024u) == 0, "the message gives whole MiB");
            if (error != nullptr) {
                set("%s", "");
                struct stat info {};
                const unsigned long long size =
                    ::stat(path, &info) == 0 ? static_cast<unsigned long long>(info.st_size) : 0;
                zt_utf8_format(error->message, sizeof error->message,
                               "arquivo toml grande demais (limite de %zu MiB): %.160s tem %llu bytes",
                               ZT_TOML_MAX_BYTES / (1024u * 1024u), path, size);
            }
        } else if (reason[0] != '\0') {
            if (error != nullptr) {
                set("nao abriu %.200s", path);
                zt_utf8_format(error->message, sizeof error->message, "nao abriu %.200s: %s", path, reason);
            }
        } else {
            set("nao abriu %.200s", path != nullptr ? path : "");
        }
        return nullptr;
    }
    // A NUL byte would end the text early; the reader sees it as an error.
    if (std::memchr(text, '\0', length) != nullptr) {
        std::free(text);
        set("caractere inesperado em %.200s", path);
        return nullptr;
    }
    zt_toml_document* document = zt_toml_parse(text, error);
    std::free(text);
    return document;
}

void zt_toml_free(zt_toml_document* document) {
    if (document == nullptr) return;
    delete document->arena;
    std::free(document);
}

}  // extern "C"
