// TOML document API: lookups by dotted path, node accessors with defaults, the
// text form of a node, the tree dump and the getters that read manifests.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "zt_number_text.h"
#include "zt_toml.h"
#include "zt_utf8.h"

namespace {

// Answers questions about a parsed TOML tree without changing it. A dotted path goes through
// zt_toml_find, which uses step to go down one segment at a time; the node found then goes to an
// accessor that checks its kind and answers the value or the caller's fallback. The getters at the
// end join both halves, for an open document or for a file opened and closed within one call.
// Nodes and their texts belong to the tree, so pointers to them must not outlive the document,
// while the string getters answer from static buffers.
constexpr size_t GETTER_TEXT = 256;

// Module buffers of the getters (overwritten by the next call).
char g_string_buffer[GETTER_TEXT];
// Apart from g_string_buffer, so that reading from a file leaves the last answer of
// zt_toml_get_string intact. Both are shared by all threads.
char g_file_buffer[GETTER_TEXT];

// Copies text into buffer, cut at a UTF-8 character boundary to fit.
void copy_cut(std::string_view text, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    // One byte is kept for the terminator. With a size of 4, "abé" (four bytes) has room for
    // three, which would split the é, so n is 2 and the buffer holds "ab".
    size_t n = zt_utf8_fit(text.data(), text.size(), size - 1);
    if (n > 0) std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Takes one segment down from node: an item number in an array, a key in a table. Any other kind
// has nothing below it and gives NULL, which is also the answer for a missing key. The index is
// used with no further range check, so zt_toml_item_of must answer a negative number for anything
// outside the array.
zt_toml_node* step(zt_toml_node* node, std::string_view segment) {
    if (node->kind == ZT_TOML_ARRAY) {
        const int64_t index = zt_toml_item_of(segment, node->as.array.count);
        return index >= 0 ? node->as.array.items[index] : nullptr;
    }
    if (node->kind == ZT_TOML_TABLE) {
        for (zt_toml_entry* e = node->as.table.first; e != nullptr; e = e->next)
            if (segment == e->key) return e->value;
    }
    return nullptr;
}

// Calls itself for each item and value, so stack use grows with the nesting of the document. A
// scalar ends its own line, which is why callers print nothing after it. Strings come out as they
// are, with no escaping.
void dump(const zt_toml_node* node, int level) {
    auto indent = [](int n) {
        for (int i = 0; i < n; i++) std::fputs("  ", stdout);
    };
    switch (node->kind) {
        case ZT_TOML_STRING: std::printf("\"%s\"\n", node->as.text); break;
        case ZT_TOML_INTEGER: std::printf("%lld\n", static_cast<long long>(node->as.integer)); break;
        case ZT_TOML_FLOAT: {
            char number[ZT_NUMBER_TEXT_SIZE];
            zt_number_text(node->as.number, ZT_NUMBER_GENERAL, number, sizeof number);
            std::printf("%s\n", number);
            break;
        }
        case ZT_TOML_BOOL: std::printf("%s\n", node->as.boolean ? "true" : "false"); break;
        case ZT_TOML_DATETIME: std::printf("%s\n", node->as.text); break;
        case ZT_TOML_INVALID: std::printf("(invalido: %s)\n", node->as.text); break;
        case ZT_TOML_ARRAY:
            std::fputs("[\n", stdout);
            for (int i = 0; i < node->as.array.count; i++) {
                indent(level + 1);
                dump(node->as.array.items[i], level + 1);
            }
            indent(level);
            std::fputs("]\n", stdout);
            break;
        case ZT_TOML_TABLE:
            for (const zt_toml_entry* e = node->as.table.first; e != nullptr; e = e->next) {
                indent(level);
                std::printf("%s = ", e->key);
                int kind = e->value->kind;
                // Containers start on a line of their own; a scalar stays on the line of its key.
                if (kind == ZT_TOML_ARRAY || kind == ZT_TOML_TABLE) std::fputs("\n", stdout);
                if (kind == ZT_TOML_ARRAY) indent(level);
                dump(e->value, level + 1);
            }
            break;
        default: break;
    }
}

// Takes a NULL document, so the getters built on it answer their fallback when there is none.
zt_toml_node* document_find(zt_toml_document* document, const char* key) {
    return document != nullptr ? zt_toml_find(document->root, key) : nullptr;
}

}  // namespace

extern "C" {

zt_toml_node* zt_toml_find(zt_toml_node* node, const char* path) {
    if (node == nullptr || path == nullptr) return nullptr;
    return zt_toml_follow<zt_toml_node*>(node, nullptr, path, step);
}

// The key is taken whole: "a.b" names one key with a dot in it here, while zt_toml_find reads it
// as a path. The kind test keeps arrays out, since step would accept an item number for them.
zt_toml_node* zt_toml_table_get(zt_toml_node* table, const char* key) {
    if (table == nullptr || key == nullptr || table->kind != ZT_TOML_TABLE) return nullptr;
    return step(table, key);
}

int zt_toml_table_count(const zt_toml_node* table) {
    return table != nullptr && table->kind == ZT_TOML_TABLE ? table->as.table.count : 0;
}

// The start of the table's list; the caller goes on through each entry's next.
zt_toml_entry* zt_toml_table_first(zt_toml_node* table) {
    return table != nullptr && table->kind == ZT_TOML_TABLE ? table->as.table.first : nullptr;
}

int zt_toml_array_length(const zt_toml_node* node) {
    return node != nullptr && node->kind == ZT_TOML_ARRAY ? node->as.array.count : 0;
}

zt_toml_node* zt_toml_array_at(zt_toml_node* node, int index) {
    // The length is 0 for NULL and for anything but an array, so every index is refused before
    // node is read.
    if (index < 0 || index >= zt_toml_array_length(node)) return nullptr;
    return node->as.array.items[index];
}

// Only an integer node counts: a float such as 3.0 gives the fallback, even though its value is
// whole.
int64_t zt_toml_int_or(const zt_toml_node* node, int64_t fallback) {
    return node != nullptr && node->kind == ZT_TOML_INTEGER ? node->as.integer : fallback;
}

// Accepts integers as well, so a manifest may say 2 where 2.0 is meant. Integers beyond 2^53 may
// be rounded by the conversion.
double zt_toml_float_or(const zt_toml_node* node, double fallback) {
    if (node == nullptr) return fallback;
    if (node->kind == ZT_TOML_FLOAT) return node->as.number;
    if (node->kind == ZT_TOML_INTEGER) return static_cast<double>(node->as.integer);
    return fallback;
}

bool zt_toml_bool_or(const zt_toml_node* node, bool fallback) {
    return node != nullptr && node->kind == ZT_TOML_BOOL ? node->as.boolean != 0 : fallback;
}

// Answers the node's own text, uncut and not copied, so it is valid only as long as the tree. A
// string or date without text gives "" and not the fallback.
const char* zt_toml_text_or(const zt_toml_node* node, const char* fallback) {
    if (node == nullptr || (node->kind != ZT_TOML_STRING && node->kind != ZT_TOML_DATETIME)) return fallback;
    return node->as.text != nullptr ? node->as.text : "";
}

void zt_toml_to_text(const zt_toml_node* node, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    // Emptied first, so NULL, tables, arrays and invalid values all leave an empty text.
    buffer[0] = '\0';
    if (node == nullptr) return;
    // Ample for an integer: the longest 64-bit one takes 20 characters with its sign.
    char number[64];
    switch (node->kind) {
        case ZT_TOML_STRING:
        case ZT_TOML_DATETIME: copy_cut(node->as.text != nullptr ? node->as.text : "", buffer, size); break;
        case ZT_TOML_INTEGER:
            std::snprintf(number, sizeof number, "%lld", static_cast<long long>(node->as.integer));
            copy_cut(number, buffer, size);
            break;
        case ZT_TOML_FLOAT:
            zt_number_text(node->as.number, ZT_NUMBER_GENERAL, number, sizeof number);
            copy_cut(number, buffer, size);
            break;
        case ZT_TOML_BOOL: copy_cut(node->as.boolean ? "true" : "false", buffer, size); break;
        default: break;
    }
}

// An invalid node keeps its reason in the field where strings keep their text. NULL means the node
// is absent or not marked invalid, so it does not prove that a value exists.
const char* zt_toml_invalid_reason(const zt_toml_node* node) {
    return node != nullptr && node->kind == ZT_TOML_INVALID ? node->as.text : nullptr;
}

void zt_toml_dump(const zt_toml_node* node) {
    if (node == nullptr) return;
    dump(node, 0);
    // Pushes the dump out of the stdio buffer at once, so it is not held back behind output
    // written by other means.
    std::fflush(stdout);
}

}  // extern "C"

namespace {

zt_toml_document* zt_toml_open(const char* path) { return zt_toml_parse_file(path, nullptr); }

}  // namespace

extern "C" {

void zt_toml_close(zt_toml_document* document) { zt_toml_free(document); }

// The fallback stands only for a missing key and is returned as the same pointer. A value that is
// found is turned into text whatever its kind: 42 gives "42", a table gives "". The answer is cut
// to 255 bytes and lasts until the next call.
const char* zt_toml_get_string(zt_toml_document* document, const char* key, const char* fallback) {
    zt_toml_node* node = document_find(document, key);
    if (node == nullptr) return fallback;
    zt_toml_to_text(node, g_string_buffer, sizeof g_string_buffer);
    return g_string_buffer;
}

// A value of another kind gives the fallback too, so the caller cannot tell it from a missing key.
int64_t zt_toml_get_int(zt_toml_document* document, const char* key, int64_t fallback) {
    zt_toml_node* node = document_find(document, key);
    return node != nullptr ? zt_toml_int_or(node, fallback) : fallback;
}

int zt_toml_get_int_array(zt_toml_document* document, const char* key, int64_t* out, int count, int64_t fallback) {
    if (out == nullptr || count <= 0) return 0;
    // Every place gets the fallback before the lookup, so out is fully set even when the key is
    // missing or the array is short. With count 4, fallback 0 and the array [1, "x", 3], out
    // becomes 1, 0, 3, 0 and the answer is 3: an item of the wrong kind still counts.
    for (int i = 0; i < count; i++) out[i] = fallback;
    zt_toml_node* node = document_find(document, key);
    if (node == nullptr || node->kind != ZT_TOML_ARRAY) return 0;
    int n = node->as.array.count < count ? node->as.array.count : count;
    for (int i = 0; i < n; i++) out[i] = zt_toml_int_or(node->as.array.items[i], fallback);
    return n;
}

// Opens and parses the file anew on each call, so for several keys of one file an open document
// with zt_toml_get_string does less work.
const char* zt_toml_file_get_string(const char* path, const char* key, const char* fallback) {
    zt_toml_document* document = zt_toml_open(path);
    zt_toml_node* node = document_find(document, key);
    if (node == nullptr) {
        zt_toml_close(document);
        return fallback;
    }
    // The text must be copied before the close, because node belongs to the document.
    zt_toml_to_text(node, g_file_buffer, sizeof g_file_buffer);
    zt_toml_close(document);
    return g_file_buffer;
}

}  // extern "C"
