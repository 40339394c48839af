// The json library's writer (compact or indented, to a text or a file), path
// lookup into a tree, and the text form of a scalar.
//
// The writer's output is always valid JSON and valid UTF-8: reals take the
// shortest text that reads back to the same double (non-finite ones are
// written as null), and byte sequences of node texts that are not valid UTF-8
// become U+FFFD through the core codec's string writer.
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_compat.h"
#include "zt_json.h"
#include "zt_jsonlib.h"
#include "zt_number_text.h"
#include "zt_utf8.h"

namespace {

constexpr size_t SMALL_CAPACITY = 128;
constexpr size_t LARGE_CAPACITY = 256;
constexpr size_t INDENT = 2;
constexpr size_t GET_TEXT_SIZE = 256;

// The output text: grows from nothing to 128 bytes when the text then fits,
// else to 256 doubled until it fits, and from a capacity by doubling. A
// failed growth clears ok and every later append does nothing.
struct writer {
    // Stays null until the first append that is not empty. The struct has no destructor, so
    // whoever creates a writer must free the text or hand it on.
    char* text = nullptr;
    // Excludes the terminator, which each successful append rewrites.
    size_t length = 0;
    size_t capacity = 0;
    bool ok = true;

    void append(const char* bytes, size_t n) {
        if (!ok || n == 0) return;
        // The extra byte is for the terminator. A first append of 127 bytes needs 128 and gets
        // 128; one of 128 bytes needs 129 and gets 256.
        const size_t need = length + n + 1;
        if (need > capacity) {
            size_t grown = capacity;
            if (grown == 0) grown = need <= SMALL_CAPACITY ? SMALL_CAPACITY : LARGE_CAPACITY;
            while (grown < need) {
                if (grown > SIZE_MAX / 2) {
                    ok = false;
                    return;
                }
                grown *= 2;
            }
            auto* bigger = static_cast<char*>(std::realloc(text, grown));
            // A failed realloc leaves the old block intact, so text still holds what was written
            // so far and still has to be freed.
            if (bigger == nullptr) {
                ok = false;
                return;
            }
            text = bigger;
            capacity = grown;
        }
        std::memcpy(text + length, bytes, n);
        length += n;
        text[length] = '\0';
    }
    void append(const char* bytes) { append(bytes, std::strlen(bytes)); }
    void blanks(size_t n) {
        static constexpr char SPACES[] = "                                ";
        while (n > 0) {
            // The sizeof includes the terminator, hence the minus one. Deep indents go out in
            // several chunks, and n shrinks even when appends do nothing, so the loop ends after a
            // failure too.
            const size_t chunk = n < sizeof SPACES - 1 ? n : sizeof SPACES - 1;
            append(SPACES, chunk);
            n -= chunk;
        }
    }
};

// A run of bytes from 0x80 up, written as valid UTF-8 by the core codec's
// string writer (which leaves such bytes unescaped and replaces ill-formed
// sequences with U+FFFD).
void write_high_run(writer& w, const char* run, size_t n) {
    // The run sits in the middle of a longer text, so it is copied to give it a terminator. It
    // holds no zero byte, as all its bytes are 0x80 or above.
    std::string copy(run, n);
    zt_json_node* node = zt_json_new_string(copy.c_str());
    char* quoted = node != nullptr ? zt_json_to_text(node) : nullptr;
    zt_json_release(node);
    if (quoted == nullptr) {
        // Marks the whole output as failed, since going on would silently drop these characters.
        w.ok = false;
        return;
    }
    const size_t length = std::strlen(quoted);
    if (length >= 2) w.append(quoted + 1, length - 2);  // without the quotes
    std::free(quoted);
}

// Copies stretches that need no escape in one append and breaks them only at special bytes. For
// a"b it flushes a, appends the escaped quote, moves plain to b, and the last flush writes b. A
// null text is written as an empty string.
void write_quoted(writer& w, const char* text) {
    w.append("\"", 1);
    const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    const unsigned char* plain = p;  // start of the bytes not written yet that need no escape
    auto flush = [&](const unsigned char* upto) {
        if (upto > plain) w.append(reinterpret_cast<const char*>(plain), static_cast<size_t>(upto - plain));
    };
    while (*p != 0) {
        const unsigned char c = *p;
        if (c >= 0x80) {
            // Pending plain bytes must go out before the run, or the output would be out of order.
            flush(p);
            // Neighbouring high bytes are taken together so that a multi-byte character is not
            // split: C3 A9 reaches the codec as one sequence.
            const unsigned char* run = p;
            while (*p >= 0x80) p++;
            write_high_run(w, reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
            plain = p;
            continue;
        }
        const char* escape = nullptr;
        // Declared outside the switch because escape may point into it until the append below. The
        // longest form has six characters plus the terminator.
        char numeric[8];
        switch (c) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '\b': escape = "\\b"; break;
            case '\t': escape = "\\t"; break;
            case '\n': escape = "\\n"; break;
            case '\f': escape = "\\f"; break;
            case '\r': escape = "\\r"; break;
            default:
                if (c < 0x20) {
                    std::snprintf(numeric, sizeof numeric, "\\u%04x", c);
                    escape = numeric;
                }
                break;
        }
        if (escape != nullptr) {
            flush(p);
            w.append(escape);
            plain = p + 1;
        }
        p++;
    }
    flush(p);
    w.append("\"", 1);
}

// Calls itself for each child, so stack use grows with nesting. The level is the depth of this
// node: its children are indented one step further, its closing bracket is not. For {"a":[1]} in
// pretty form, "a" gets 2 blanks, 1 gets 4, the ] gets 2 and the } none.
void zt_jsonlib_write_value(writer& w, const zt_jsonlib_node* node, bool pretty, size_t level) {
    if (node == nullptr) {
        w.append("null");
        return;
    }
    char number[48];
    switch (node->kind) {
        case ZT_JSONLIB_NULL: w.append("null"); return;
        case ZT_JSONLIB_BOOL: w.append(node->boolean != 0 ? "true" : "false"); return;
        case ZT_JSONLIB_INT:
            std::snprintf(number, sizeof number, "%" PRId64, node->integer);
            w.append(number);
            return;
        case ZT_JSONLIB_REAL:
            zt_number_text(node->real, ZT_NUMBER_SHORTEST, number, sizeof number);
            w.append(number);
            return;
        case ZT_JSONLIB_STRING: write_quoted(w, node->string); return;
        case ZT_JSONLIB_ARRAY:
        case ZT_JSONLIB_OBJECT: {
            const bool object = node->kind == ZT_JSONLIB_OBJECT;
            // Empty containers stay on one line in pretty form too.
            if (node->count == 0) {
                w.append(object ? "{}" : "[]");
                return;
            }
            w.append(object ? "{" : "[", 1);
            for (int i = 0; i < node->count; i++) {
                // Written before every item but the first, so no comma trails the last.
                if (i > 0) w.append(",", 1);
                if (pretty) {
                    w.append("\n", 1);
                    w.blanks(INDENT * (level + 1));
                }
                if (object) {
                    write_quoted(w, node->keys[i]);
                    if (pretty) {
                        w.append(": ", 2);
                    } else {
                        w.append(":", 1);
                    }
                }
                zt_jsonlib_write_value(w, node->items[i], pretty, level + 1);
            }
            if (pretty) {
                w.append("\n", 1);
                w.blanks(INDENT * level);
            }
            w.append(object ? "}" : "]", 1);
            return;
        }
        default: return;
    }
}

// Takes a size_t so that an index saturated by zt_jsonlib_read_index fails the bounds test;
// narrowed to int, it could turn into another index.
const zt_jsonlib_node* item_at(const zt_jsonlib_node* node, size_t index) {
    if (node == nullptr || node->kind != ZT_JSONLIB_ARRAY || index >= static_cast<size_t>(node->count)) {
        return nullptr;
    }
    return node->items[index];
}

}  // namespace

extern "C" {

// The caller owns the returned text and releases it with free.
char* zt_jsonlib_to_text(const zt_jsonlib_node* node, bool pretty) {
    writer w;
    zt_jsonlib_write_value(w, node, pretty, 0);
    // Nothing was stored, so an empty heap text is returned instead, which the caller frees in the
    // same way.
    if (w.text == nullptr) return strdup("");
    return w.text;
}

bool zt_jsonlib_write_file(const zt_jsonlib_node* node, const char* path, bool pretty) {
    if (path == nullptr) return false;
    writer w;
    zt_jsonlib_write_value(w, node, pretty, 0);
    // The file is not touched unless the complete text was built, so running out of memory cannot
    // replace it with a cut-off document.
    bool written = w.ok && w.text != nullptr && zt_compat_write_file_replacing(path, w.text, w.length) == 0;
    std::free(w.text);
    return written;
}

// Moves *p past the digits and leaves it on the first other character: "12]" gives 12 with *p on
// the bracket. Without digits the result is 0 and *p does not move.
size_t zt_jsonlib_read_index(const char** p) {
    size_t index = 0;
    while (**p >= '0' && **p <= '9') {
        const size_t digit = static_cast<size_t>(**p - '0');
        // Saturates at SIZE_MAX instead of wrapping, so a huge index misses rather than hitting
        // some small one. Once reached, SIZE_MAX stays put through further digits.
        index = index > (SIZE_MAX - digit) / 10 ? SIZE_MAX : index * 10 + digit;
        (*p)++;
    }
    return index;
}

// Walks one step per key or index and stops at the first miss with null. "a.b[2]" looks up a,
// skips the dot, looks up b, then takes the third item. An empty or null path gives the node
// itself. The result still belongs to the tree.
zt_jsonlib_node* zt_jsonlib_path(const zt_jsonlib_node* node, const char* path) {
    const zt_jsonlib_node* current = node;
    const char* p = path != nullptr ? path : "";
    while (current != nullptr && *p != '\0') {
        // A dot merely separates, so leading or repeated dots have no effect.
        if (*p == '.') {
            p++;
        } else if (*p == '[') {
            p++;
            current = item_at(current, zt_jsonlib_read_index(&p));
            if (*p == ']') p++;
        } else {
            // The extra byte is for the terminator; the scan below stops at the limit, so the copy
            // fits.
            char key[ZT_JSONLIB_MAX_KEY_SEGMENT + 1];
            size_t n = 0;
            while (p[n] != '\0' && p[n] != '.' && p[n] != '[' && n < ZT_JSONLIB_MAX_KEY_SEGMENT) n++;
            std::memcpy(key, p, n);
            key[n] = '\0';
            p += n;
            if (current->kind == ZT_JSONLIB_OBJECT) {
                current = zt_jsonlib_object_get(current, key);
            } else if (current->kind == ZT_JSONLIB_ARRAY) {
                // Lets an index be written as a plain segment: "list.2" reaches the same item as
                // "list[2]".
                const char* digits = key;
                current = item_at(current, zt_jsonlib_read_index(&digits));
            } else {
                current = nullptr;
            }
        }
    }
    return const_cast<zt_jsonlib_node*>(current);
}

void zt_jsonlib_scalar_text(const zt_jsonlib_node* node, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    // Set first, so that a null node or a container leaves an empty text rather than old contents.
    buffer[0] = '\0';
    if (node == nullptr) return;
    switch (node->kind) {
        case ZT_JSONLIB_NULL: zt_utf8_copy(buffer, size, "null"); break;
        case ZT_JSONLIB_BOOL: zt_utf8_copy(buffer, size, node->boolean != 0 ? "true" : "false"); break;
        case ZT_JSONLIB_INT: zt_utf8_format(buffer, size, "%" PRId64, node->integer); break;
        // Uses another number format than the writer, so the same real may read differently here
        // than in the JSON text.
        case ZT_JSONLIB_REAL: zt_number_text(node->real, ZT_NUMBER_GENERAL, buffer, size); break;
        // The raw text, without the quotes and escapes that write_quoted adds.
        case ZT_JSONLIB_STRING: zt_utf8_copy(buffer, size, node->string); break;
        default: break;
    }
}

const char* zt_jsonlib_get_text(const char* json, const char* path, const char* fallback) {
    // Shared by all calls: a returned text is overwritten by the next call, so callers must copy
    // what they want to keep. The fallback is returned as the caller's own pointer, not copied
    // here.
    static char buffer[GET_TEXT_SIZE];
    return zt_jsonlib_get(json, path, buffer, sizeof buffer) ? buffer : fallback;
}

}  // extern "C"
