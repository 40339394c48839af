// TOML documents: the reader (a lexer into a token list and a recursive
// parser), the node tree it builds, lookups by dotted path and the getters
// with defaults that read library manifests.
//
// Nodes are allocated zero-filled and belong to their document, which frees
// them all at once. Every lookup accepts NULL and answers NULL, 0, "" or
// the given default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zt_tunables.h"

inline constexpr int ZT_TOML_STRING = 0;
inline constexpr int ZT_TOML_INTEGER = 1;
inline constexpr int ZT_TOML_FLOAT = 2;
inline constexpr int ZT_TOML_BOOL = 3;
inline constexpr int ZT_TOML_DATETIME = 4;
inline constexpr int ZT_TOML_ARRAY = 5;
inline constexpr int ZT_TOML_TABLE = 6;
// A value the reader read to its end but could not take (an integer beyond
// 64 bits, a bad escape in a string): its text says why, its line and column
// are the value's. Only the key that holds it is bad; lookups find it, the
// accessors answer as for a missing value (text "", the default).
inline constexpr int ZT_TOML_INVALID = 7;

// The deepest node below the root table the parser builds (ZT_TOML_MAX_DEPTH)
// and the largest text it takes (ZT_TOML_MAX_BYTES) are in zt_tunables.h.
// Parts of one dotted key.
inline constexpr int ZT_TOML_MAX_KEY_PARTS = 16;

// Longest segment of a dotted path: a longer one is cut there and its rest
// is the next segment.
inline constexpr size_t ZT_TOML_MAX_SEGMENT = 127;

// Follows a dotted path from `at` (any handle of a node; `none` for no node),
// one step(at, segment) a segment: an empty path gives `at`, a final '.'
// ends the path, and a step that answers `none` ends the walk.
template <typename Node, typename Step>
Node zt_toml_follow(Node at, Node none, std::string_view path, Step step) {
    while (!path.empty() && at != none) {
        const size_t dot = path.find('.');
        const size_t length = dot == std::string_view::npos ? path.size() : dot;
        if (length > ZT_TOML_MAX_SEGMENT) {
            at = step(at, path.substr(0, ZT_TOML_MAX_SEGMENT));
            path.remove_prefix(ZT_TOML_MAX_SEGMENT);
            continue;
        }
        at = step(at, path.substr(0, length));
        path.remove_prefix(dot == std::string_view::npos ? path.size() : dot + 1);
    }
    return at;
}

// The item a path segment names in an array of `count` items: all decimal
// digits below the count; -1 for anything else.
inline int64_t zt_toml_item_of(std::string_view segment, int64_t count) {
    if (segment.empty()) return -1;
    int64_t index = 0;
    for (char c : segment) {
        if (c < '0' || c > '9') return -1;
        index = index * 10 + (c - '0');
        if (index >= count) return -1;
    }
    return index;
}

struct zt_toml_node;

struct zt_toml_entry {
    char* key;
    zt_toml_node* value;
    zt_toml_entry* next;
};

struct zt_toml_node {
    int kind;
    int line;
    int column;
    union {
        char* text;  // string and datetime; why, for an invalid value
        int64_t integer;
        double number;
        unsigned char boolean;
        struct {
            zt_toml_node** items;
            int count;
            int capacity;
        } array;
        struct {
            zt_toml_entry* first;
            zt_toml_entry* last;
            int count;
        } table;
    } as;
};

// The storage of one document's nodes, entries and texts (zt_toml_read.cpp).
struct zt_toml_arena;

// Every node, entry and text of a document lives in its arena and is freed
// with it by zt_toml_free.
struct zt_toml_document {
    zt_toml_node* root;
    zt_toml_arena* arena;
};

// ok is 1 when nothing failed; lines and columns count from 1 (columns in bytes).
struct zt_toml_error {
    int ok;
    char message[256];
    int line;
    int column;
};

extern "C" {

// Token kind names for diagnostics: "EOF", "ERROR", ... "DATETIME", "?" outside.
const char* zt_toml_token_name(int kind);

zt_toml_document* zt_toml_parse(const char* text, zt_toml_error* error);
// Reads the whole file: "nao abriu %s" when it cannot be opened, and a
// message when it is larger than ZT_TOML_MAX_BYTES.
zt_toml_document* zt_toml_parse_file(const char* path, zt_toml_error* error);
void zt_toml_free(zt_toml_document* document);

zt_toml_node* zt_toml_find(zt_toml_node* node, const char* path);
zt_toml_node* zt_toml_table_get(zt_toml_node* table, const char* key);
int zt_toml_table_count(const zt_toml_node* table);
zt_toml_entry* zt_toml_table_first(zt_toml_node* table);
int zt_toml_array_length(const zt_toml_node* node);
zt_toml_node* zt_toml_array_at(zt_toml_node* node, int index);

int64_t zt_toml_int_or(const zt_toml_node* node, int64_t fallback);
double zt_toml_float_or(const zt_toml_node* node, double fallback);
bool zt_toml_bool_or(const zt_toml_node* node, bool fallback);
const char* zt_toml_text_or(const zt_toml_node* node, const char* fallback);
// The node as text, cut at a character boundary to fit size - 1 bytes.
void zt_toml_to_text(const zt_toml_node* node, char* buffer, size_t size);
void zt_toml_dump(const zt_toml_node* node);
// Why an invalid value was not taken; NULL for any other node.
const char* zt_toml_invalid_reason(const zt_toml_node* node);

void zt_toml_close(zt_toml_document* document);
// Texts answered live in module buffers overwritten by the next call.
const char* zt_toml_get_string(zt_toml_document* document, const char* key, const char* fallback);
int64_t zt_toml_get_int(zt_toml_document* document, const char* key, int64_t fallback);
int zt_toml_get_int_array(zt_toml_document* document, const char* key, int64_t* out, int count, int64_t fallback);
const char* zt_toml_file_get_string(const char* path, const char* key, const char* fallback);

}  // extern "C"
