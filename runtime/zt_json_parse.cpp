// The JSON parser: recursive descent over a NUL-terminated text, with
// Portuguese messages for every failure.
//
// Contracts beyond the plain grammar:
// - Nesting deeper than ZT_JSON_MAX_DEPTH arrays and objects fails with a
//   message instead of exhausting the stack.
// - \uD800-\uDBFF followed by \uDC00-\uDFFF is joined into one 4-byte UTF-8
//   character; a lone surrogate half becomes U+FFFD.
// - \u0000 becomes U+FFFD: every text in this system is a C string, so a NUL
//   cannot live inside one.
// - Numbers are converted exactly, whatever their length.
//
// Items of the containers being built wait on one value stack, object keys on
// one key stack with their texts on a text stack; a container takes its items
// (and texts) from the stacks when it closes, so each array and object is
// allocated once, at its final capacity, together with its storage. On a
// failure whatever is still on the stacks is released.
//
// Scalars never change once parsed, so one tree shares them where it can: each
// of true, false and null is one node however often it appears, and a short
// string without escapes is looked up in a small cache of the strings met last
// and shares the node of an equal one. Every use holds its own reference.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "zt_json.h"
#include "zt_json_internal.h"
#include "zt_utf8.h"

namespace {

constexpr const char* MSG_NULL_TEXT = "texto nulo";
constexpr const char* MSG_TRAILING = "lixo após valor JSON";
constexpr const char* MSG_END = "fim inesperado";
constexpr const char* MSG_ARRAY_SEPARATOR = "esperado ',' ou ']'";
constexpr const char* MSG_OBJECT_SEPARATOR = "esperado ',' ou '}'";
constexpr const char* MSG_COLON = "esperado ':'";
constexpr const char* MSG_KEY_QUOTE = "esperado '\"'";
constexpr const char* MSG_TOKEN = "token inesperado";
constexpr const char* MSG_UNTERMINATED = "string não terminada";
constexpr const char* MSG_TRUNCATED = "string truncada";
constexpr const char* MSG_U_INCOMPLETE = "\\u incompleto";
constexpr const char* MSG_U_INVALID = "\\u inválido";
constexpr const char* MSG_ESCAPE = "escape inválido";
constexpr const char* MSG_DEPTH = "%s (máximo %d)";  // takes ZT_PARSE_TOO_DEEP and ZT_JSON_MAX_DEPTH

// Entries of the parser's value and key stacks before their first growth.
constexpr size_t INITIAL_STACK = 16;
constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
// Objects with more members than this find repeated keys through a hash index.
constexpr size_t LINEAR_KEY_SEARCH_LIMIT = 16;
// Strings of at most this many bytes are shared through the parser's cache,
// which has CACHE_SLOTS entries, one per hash of the text.
constexpr size_t SHARED_STRING_MAX = 24;
constexpr size_t CACHE_SLOTS = 512;
// Integers with at most this many digits are exact in a double and are
// converted without the general routine.
constexpr int FAST_INTEGER_DIGITS = 15;

// Byte classes, one table lookup per byte.
constexpr unsigned char CLASS_SPACE = 1;        // the C isspace set
constexpr unsigned char CLASS_STRING_STOP = 2;  // '"', '\\' and the terminating NUL
constexpr unsigned char CLASS_DIGIT = 4;

constexpr auto BYTE_CLASSES = [] {
    struct Table {
        unsigned char c[256] = {};
    } t;
    for (unsigned char s : {' ', '\t', '\n', '\v', '\f', '\r'}) t.c[s] |= CLASS_SPACE;
    for (unsigned char s : {'"', '\\', '\0'}) t.c[s] |= CLASS_STRING_STOP;
    for (unsigned char d = '0'; d <= '9'; d++) t.c[d] |= CLASS_DIGIT;
    return t;
}();

inline bool is_space(unsigned char c) { return BYTE_CLASSES.c[c] & CLASS_SPACE; }
inline bool is_string_stop(unsigned char c) { return BYTE_CLASSES.c[c] & CLASS_STRING_STOP; }
inline bool is_digit(unsigned char c) { return BYTE_CLASSES.c[c] & CLASS_DIGIT; }

inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

enum class Hex { ok, incomplete, invalid };

// Reads four hexadecimal digits at p without reading past the text's NUL.
Hex read_hex4(const unsigned char* p, uint32_t* out) {
    for (int i = 0; i < 4; i++) {
        if (p[i] == '\0') return Hex::incomplete;
    }
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
        int digit = hex_value(p[i]);
        if (digit < 0) return Hex::invalid;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    *out = value;
    return Hex::ok;
}

// The value strtod gives for a number text that from_chars finds out of
// range: an infinity when the magnitude is too large, zero when too small.
double out_of_range_value(const char* begin, const char* end) {
    const char* p = begin;
    bool negative = *p == '-';
    if (negative) p++;
    long magnitude = 0;  // decimal exponent of the leading significant digit, plus one
    bool seen_significant = false;
    for (; p < end && is_digit(*p); p++) {
        if (*p != '0') seen_significant = true;
        if (seen_significant && magnitude < 1000000) magnitude++;
    }
    if (p < end && *p == '.') {
        for (p++; p < end && is_digit(*p); p++) {
            if (seen_significant) continue;
            if (*p != '0') seen_significant = true;
            else if (magnitude > -1000000) magnitude--;
        }
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        p++;
        bool negative_exponent = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) p++;
        long exponent = 0;
        for (; p < end && is_digit(*p); p++) {
            if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
        }
        magnitude += negative_exponent ? -exponent : exponent;
    }
    double value = magnitude > 0 ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}

// A growable array of plain values over malloc; push answers false when out of memory.
template <typename T>
class PodStack {
public:
    PodStack() = default;
    PodStack(const PodStack&) = delete;
    PodStack& operator=(const PodStack&) = delete;
    ~PodStack() { std::free(data_); }

    bool push(T item) {
        if (size_ == capacity_ && !grow()) return false;
        data_[size_++] = item;
        return true;
    }
    // Room for n more items past the end, without changing the size; NULL
    // when out of memory. Valid until the stack next grows.
    T* room(size_t n) {
        while (capacity_ - size_ < n) {
            if (!grow()) return nullptr;
        }
        return data_ + size_;
    }
    size_t size() const { return size_; }
    T* data() { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    void truncate(size_t size) { size_ = size; }
    // Takes n items written into room(n) as part of the stack.
    void commit(size_t n) { size_ += n; }

private:
    bool grow() {
        size_t capacity = capacity_ == 0 ? INITIAL_STACK : capacity_ * 2;
        if (capacity > SIZE_MAX / sizeof(T)) return false;
        void* data = std::realloc(data_, capacity * sizeof(T));
        if (data == nullptr) return false;
        data_ = static_cast<T*>(data);
        capacity_ = capacity;
        return true;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

uint64_t hash_key(std::string_view key) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
    return h;
}

class Parser {
public:
    Parser(const char* text, char* error, size_t error_size)
        : p_(reinterpret_cast<const unsigned char*>(text)), error_(error), error_size_(error_size) {}

    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    ~Parser() {
        for (size_t i = 0; i < values_.size(); i++) zt_json_release(values_[i]);
        for (zt_json_node* literal : literals_) zt_json_release(literal);
        for (zt_json_node* shared : strings_) zt_json_release(shared);
    }

    zt_json_node* parse_document() {
        zt_json_node* root = nullptr;
        if (!parse_value(&root)) return nullptr;
        skip_space();
        if (*p_ != '\0') {
            zt_json_release(root);
            fail(MSG_TRAILING);
            return nullptr;
        }
        return root;
    }

    bool fail(const char* message) {
        zt_utf8_copy(error_, error_size_, message);
        return false;
    }

private:
    // A key of an object being parsed: its text lives on the key text stack.
    struct Key {
        size_t offset;
        size_t length;
    };

    // Out of memory: NULL without a message.
    static bool out_of_memory() { return false; }

    void skip_space() {
        while (is_space(*p_)) p_++;
    }

    bool parse_value(zt_json_node** out) {
        skip_space();
        switch (*p_) {
            case '\0':
                return fail(MSG_END);
            case '"':
                return parse_string_node(out);
            case '[':
                return parse_array(out);
            case '{':
                return parse_object(out);
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                return parse_number(out);
            case 't':
                if (std::strncmp(reinterpret_cast<const char*>(p_), "true", 4) == 0) {
                    return literal(out, LITERAL_TRUE, 4);
                }
                break;
            case 'f':
                if (std::strncmp(reinterpret_cast<const char*>(p_), "false", 5) == 0) {
                    return literal(out, LITERAL_FALSE, 5);
                }
                break;
            case 'n':
                if (std::strncmp(reinterpret_cast<const char*>(p_), "null", 4) == 0) {
                    return literal(out, LITERAL_NULL, 4);
                }
                break;
            default:
                break;
        }
        return fail(MSG_TOKEN);
    }

    // The parse's one node of a literal, made at its first use; a new
    // reference to it.
    bool literal(zt_json_node** out, int which, int length) {
        zt_json_node*& node = literals_[which];
        if (node == nullptr) {
            node = which == LITERAL_NULL ? zt_json_new_null() : zt_json_new_bool(which == LITERAL_TRUE);
            if (node == nullptr) return out_of_memory();
        }
        zt_json_retain(node);
        p_ += length;
        *out = node;
        return true;
    }

    bool parse_number(zt_json_node** out) {
        const unsigned char* start = p_;
        bool negative = *p_ == '-';
        if (negative) p_++;
        const unsigned char* digits = p_;
        uint64_t integer = 0;
        while (is_digit(*p_)) integer = integer * 10 + (*p_++ - '0');  // wraps harmlessly past 19 digits
        bool plain = p_ - digits >= 1 && p_ - digits <= FAST_INTEGER_DIGITS;
        if (*p_ == '.') {
            plain = false;
            p_++;
            while (is_digit(*p_)) p_++;
        }
        if (*p_ == 'e' || *p_ == 'E') {
            plain = false;
            p_++;
            if (*p_ == '+' || *p_ == '-') p_++;
            while (is_digit(*p_)) p_++;
        }
        double value;
        if (plain) {
            value = static_cast<double>(integer);
            if (negative) value = -value;
        } else {
            const char* begin = reinterpret_cast<const char*>(start);
            const char* end = reinterpret_cast<const char*>(p_);
            auto result = std::from_chars(begin, end, value);
            if (result.ec == std::errc::result_out_of_range) {
                value = out_of_range_value(begin, end);
            } else if (result.ec != std::errc()) {
                value = 0.0;  // a '-' with nothing numeric after it
            }
        }
        zt_json_node* node = zt_json_new_number(value);
        if (node == nullptr) return out_of_memory();
        *out = node;
        return true;
    }

    // Where a decoded string goes: the key text stack (object keys; the
    // caller takes the text only when it keeps the key) or the text of a new
    // string node. get(n) answers room for n bytes and a NUL, or NULL when out
    // of memory; discard() frees what get made.
    struct KeySink {
        PodStack<char>& texts;
        char* get(size_t n) { return texts.room(n + 1); }
        void discard() {}
    };
    struct NodeSink {
        zt_json_node* node = nullptr;
        char* get(size_t n) {
            node = zt_json_alloc_string(n);
            return node != nullptr ? node->as.string : nullptr;
        }
        void discard() {
            zt_json_release(node);
            node = nullptr;
        }
    };

    // Parses the string at p_ (on its opening quote) into the sink and answers
    // its decoded length, or false (the sink left empty). Escapes never make a
    // text longer than their source, so the bytes up to the closing quote
    // bound the decoded length.
    template <typename Sink>
    bool parse_string(Sink& sink, size_t* length) {
        const unsigned char* start = ++p_;
        while (!is_string_stop(*p_)) p_++;
        if (*p_ == '"') {
            size_t n = static_cast<size_t>(p_ - start);
            char* text = sink.get(n);
            if (text == nullptr) return out_of_memory();
            std::memcpy(text, start, n);
            text[n] = '\0';
            p_++;
            *length = n;
            return true;
        }
        const unsigned char* bound = p_;
        for (;;) {
            while (!is_string_stop(*bound)) bound++;
            if (*bound != '\\') break;
            bound += bound[1] != '\0' ? 2 : 1;
        }
        char* text = sink.get(static_cast<size_t>(bound - start));
        if (text == nullptr) return out_of_memory();
        char* o = text;
        std::memcpy(o, start, static_cast<size_t>(p_ - start));
        o += p_ - start;
        for (;;) {
            unsigned char c = *p_;
            if (c == '"') {
                p_++;
                break;
            }
            if (c == '\0') {
                sink.discard();
                return fail(MSG_UNTERMINATED);
            }
            if (c != '\\') {
                const unsigned char* run = p_;
                while (!is_string_stop(*p_)) p_++;
                std::memcpy(o, run, static_cast<size_t>(p_ - run));
                o += p_ - run;
                continue;
            }
            c = p_[1];
            if (c == '\0') {
                sink.discard();
                return fail(MSG_TRUNCATED);
            }
            p_ += 2;
            switch (c) {
                case '"':
                case '/':
                case '\\':
                    *o++ = static_cast<char>(c);
                    break;
                case 'b':
                    *o++ = '\b';
                    break;
                case 'f':
                    *o++ = '\f';
                    break;
                case 'n':
                    *o++ = '\n';
                    break;
                case 'r':
                    *o++ = '\r';
                    break;
                case 't':
                    *o++ = '\t';
                    break;
                case 'u': {
                    uint32_t cp = 0;
                    Hex hex = read_hex4(p_, &cp);
                    if (hex != Hex::ok) {
                        sink.discard();
                        return fail(hex == Hex::incomplete ? MSG_U_INCOMPLETE : MSG_U_INVALID);
                    }
                    p_ += 4;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low = 0;
                        if (p_[0] == '\\' && p_[1] == 'u' && read_hex4(p_ + 2, &low) == Hex::ok && low >= 0xDC00 &&
                            low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                            p_ += 6;
                        } else {
                            cp = REPLACEMENT_CHARACTER;
                        }
                    } else if ((cp >= 0xDC00 && cp <= 0xDFFF) || cp == 0) {
                        cp = REPLACEMENT_CHARACTER;
                    }
                    o = zt_utf8_put(o, cp);
                    break;
                }
                default:
                    sink.discard();
                    return fail(MSG_ESCAPE);
            }
        }
        *o = '\0';
        *length = static_cast<size_t>(o - text);
        return true;
    }

    bool parse_string_node(zt_json_node** out) {
        // A short string without escapes shares the node of the last equal
        // one that hashed to the same slot.
        const unsigned char* start = p_ + 1;
        const unsigned char* end = start;
        while (!is_string_stop(*end) && static_cast<size_t>(end - start) <= SHARED_STRING_MAX) end++;
        if (*end == '"' && static_cast<size_t>(end - start) <= SHARED_STRING_MAX) {
            const std::string_view text(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
            zt_json_node*& slot = strings_[hash_key(text) & (CACHE_SLOTS - 1)];
            if (slot != nullptr && std::string_view(slot->as.string) == text) {
                zt_json_retain(slot);
                p_ = end + 1;
                *out = slot;
                return true;
            }
            NodeSink sink;
            size_t length;
            if (!parse_string(sink, &length)) return false;
            zt_json_release(slot);
            zt_json_retain(sink.node);
            slot = sink.node;
            *out = sink.node;
            return true;
        }
        NodeSink sink;
        size_t length;
        if (!parse_string(sink, &length)) return false;
        *out = sink.node;
        return true;
    }

    bool enter() {
        if (depth_ >= ZT_JSON_MAX_DEPTH) {
            zt_utf8_format(error_, error_size_, MSG_DEPTH, ZT_PARSE_TOO_DEEP, ZT_JSON_MAX_DEPTH);
            return false;
        }
        depth_++;
        return true;
    }

    bool push_value(zt_json_node* node) {
        if (values_.push(node)) return true;
        zt_json_release(node);
        return out_of_memory();
    }

    bool parse_array(zt_json_node** out) {
        if (!enter()) return false;
        p_++;
        skip_space();
        size_t base = values_.size();
        if (*p_ == ']') {
            p_++;
        } else {
            for (;;) {
                zt_json_node* item = nullptr;
                if (!parse_value(&item) || !push_value(item)) return false;
                skip_space();
                if (*p_ == ',') {
                    p_++;
                    continue;
                }
                if (*p_ == ']') {
                    p_++;
                    break;
                }
                return fail(MSG_ARRAY_SEPARATOR);
            }
        }
        // The array and its items share one allocation, of the capacity that
        // appending one by one would have reached.
        size_t count = values_.size() - base;
        zt_json_node* array = zt_json_alloc_array(count);
        if (array == nullptr) return out_of_memory();
        if (count > 0) {
            std::memcpy(array->as.array.items, values_.data() + base, count * sizeof(zt_json_node*));
            array->as.array.count = static_cast<int>(count);
            values_.truncate(base);
        }
        depth_--;
        *out = array;
        return true;
    }

    // Index of an earlier key of the current object equal to key, or -1.
    // Small objects are searched linearly; larger ones keep a hash index of
    // positions relative to key_base (0 marks an empty slot, so slots hold position+1).
    long find_key(size_t key_base, const Key& key, PodStack<uint32_t>& index, size_t& index_mask) {
        size_t count = keys_.size() - key_base;
        if (count <= LINEAR_KEY_SEARCH_LIMIT) {
            for (size_t i = 0; i < count; i++) {
                const Key& k = keys_[key_base + i];
                if (k.length == key.length && std::memcmp(key_text(k), key_text(key), key.length) == 0) {
                    return static_cast<long>(i);
                }
            }
            return -1;
        }
        if (index.size() < count * 2) {
            if (!rebuild_index(key_base, count * 4, index, index_mask)) return -2;
        }
        std::string_view wanted(key_text(key), key.length);
        for (size_t slot = hash_key(wanted) & index_mask;; slot = (slot + 1) & index_mask) {
            uint32_t entry = index[slot];
            if (entry == 0) return -1;
            const Key& k = keys_[key_base + entry - 1];
            if (std::string_view(key_text(k), k.length) == wanted) return static_cast<long>(entry - 1);
        }
    }

    bool rebuild_index(size_t key_base, size_t minimum, PodStack<uint32_t>& index, size_t& index_mask) {
        size_t size = 64;
        while (size < minimum) size *= 2;
        index.truncate(0);
        for (size_t i = 0; i < size; i++) {
            if (!index.push(0)) return false;
        }
        index_mask = size - 1;
        size_t count = keys_.size() - key_base;
        for (size_t i = 0; i < count; i++) insert_index(key_base, i, index, index_mask);
        return true;
    }

    void insert_index(size_t key_base, size_t position, PodStack<uint32_t>& index, size_t index_mask) {
        const Key& k = keys_[key_base + position];
        size_t slot = hash_key(std::string_view(key_text(k), k.length)) & index_mask;
        while (index[slot] != 0) slot = (slot + 1) & index_mask;
        index[slot] = static_cast<uint32_t>(position + 1);
    }

    const char* key_text(const Key& key) { return key_texts_.data() + key.offset; }

    bool parse_object(zt_json_node** out) {
        if (!enter()) return false;
        p_++;
        skip_space();
        size_t value_base = values_.size();
        size_t key_base = keys_.size();
        PodStack<uint32_t> index;
        size_t index_mask = 0;
        if (*p_ == '}') {
            p_++;
        } else {
            for (;;) {
                if (*p_ != '"') return fail(MSG_KEY_QUOTE);
                // The key's text goes on the text stack and stays there only
                // when the key is new.
                KeySink key_sink{key_texts_};
                Key key{key_texts_.size(), 0};
                if (!parse_string(key_sink, &key.length)) return false;
                key_texts_.commit(key.length + 1);
                skip_space();
                if (*p_ != ':') return fail(MSG_COLON);
                p_++;
                zt_json_node* value = nullptr;
                if (!parse_value(&value)) return false;
                long existing = find_key(key_base, key, index, index_mask);
                if (existing == -2) {
                    zt_json_release(value);
                    return out_of_memory();
                }
                if (existing >= 0) {
                    // A repeated key keeps its first position and takes the later value.
                    key_texts_.truncate(key.offset);
                    zt_json_node*& slot = values_[value_base + static_cast<size_t>(existing)];
                    zt_json_release(slot);
                    slot = value;
                } else {
                    if (!keys_.push(key)) {
                        zt_json_release(value);
                        return out_of_memory();
                    }
                    if (!push_value(value)) return false;
                    if (index.size() > 0) {
                        size_t count = keys_.size() - key_base;
                        if (index.size() < count * 2) {
                            if (!rebuild_index(key_base, count * 4, index, index_mask)) return out_of_memory();
                        } else {
                            insert_index(key_base, count - 1, index, index_mask);
                        }
                    }
                }
                skip_space();
                if (*p_ == ',') {
                    p_++;
                    skip_space();
                    continue;
                }
                if (*p_ == '}') {
                    p_++;
                    break;
                }
                return fail(MSG_OBJECT_SEPARATOR);
            }
        }
        // The object, its two arrays and its key texts share one allocation.
        size_t count = keys_.size() - key_base;
        size_t text_base = count > 0 ? keys_[key_base].offset : key_texts_.size();
        size_t text_bytes = key_texts_.size() - text_base;
        zt_json_node* object = zt_json_alloc_object(count, text_bytes);
        if (object == nullptr) return out_of_memory();
        if (count > 0) {
            auto& o = object->as.object;
            char* texts = zt_json_object_key_texts(object);
            std::memcpy(texts, key_texts_.data() + text_base, text_bytes);
            for (size_t i = 0; i < count; i++) o.keys[i] = texts + (keys_[key_base + i].offset - text_base);
            std::memcpy(o.values, values_.data() + value_base, count * sizeof(zt_json_node*));
            o.count = static_cast<int>(count);
            keys_.truncate(key_base);
            key_texts_.truncate(text_base);
            values_.truncate(value_base);
        }
        depth_--;
        *out = object;
        return true;
    }

    static constexpr int LITERAL_TRUE = 0;
    static constexpr int LITERAL_FALSE = 1;
    static constexpr int LITERAL_NULL = 2;

    const unsigned char* p_;
    char* error_;
    size_t error_size_;
    int depth_ = 0;
    zt_json_node* literals_[3] = {};
    zt_json_node* strings_[CACHE_SLOTS] = {};
    PodStack<zt_json_node*> values_;
    PodStack<Key> keys_;
    PodStack<char> key_texts_;
};

}  // namespace

extern "C" zt_json_node* zt_json_parse(const char* text, char* error, size_t error_size) {
    if (text == nullptr) {
        zt_utf8_copy(error, error_size, MSG_NULL_TEXT);
        return nullptr;
    }
    Parser parser(text, error, error_size);
    return parser.parse_document();
}
