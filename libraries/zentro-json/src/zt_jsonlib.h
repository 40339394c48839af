// The "zentro-json" library: a JSON document tree of its own that keeps
// integers and reals apart, a lexer with lines and columns, a parser with
// Portuguese messages and a nesting limit, a writer (compact or indented),
// path lookup, and the blocks Json.Get and Json.Valid.
//
// Every function accepts a NULL node and then does nothing or answers the
// neutral result. Texts are NUL-terminated: the parser reads \u0000 as U+FFFD,
// and a lone surrogate half as U+FFFD. Everything the writer produces is valid
// UTF-8 (invalid byte sequences in node texts are written as U+FFFD).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_tunables.h"

struct zt_block;
struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

inline constexpr int ZT_JSONLIB_NULL = 0;
inline constexpr int ZT_JSONLIB_BOOL = 1;
inline constexpr int ZT_JSONLIB_INT = 2;
inline constexpr int ZT_JSONLIB_REAL = 3;
inline constexpr int ZT_JSONLIB_STRING = 4;
inline constexpr int ZT_JSONLIB_ARRAY = 5;
inline constexpr int ZT_JSONLIB_OBJECT = 6;

// The deepest nesting of arrays and objects the parser accepts
// (ZT_JSONLIB_MAX_DEPTH) and the largest file the file reader takes
// (ZT_JSONLIB_MAX_FILE_SIZE, 256 MiB) are in zt_tunables.h.
// Longest number token, in bytes.
inline constexpr size_t ZT_JSONLIB_MAX_NUMBER = 63;
// Longest key segment of a path; a longer run goes on as the next segment.
inline constexpr size_t ZT_JSONLIB_MAX_KEY_SEGMENT = 127;

// One record per node: kind, count and capacity, then the one payload field
// that the kind uses (integer, real, string or items; objects also keys).
// The parent owns its children; freeing a node frees its subtree.
//
// Nodes made by the constructors are heap records, zero-filled; their items
// (and, for objects, the parallel keys) start at capacity 8 and double. A
// parsed tree lives in one arena owned by its root instead: every record,
// text and exact-size items and keys array of the document, freed at once
// with the root. Such a container that grows, takes a member or is changed
// moves its arrays (and key texts) to the heap first, so every operation
// works the same on both kinds of node.
struct zt_jsonlib_node {
    int kind;
    uint8_t boolean;
    uint8_t storage;  // ZT_JSONLIB_STORAGE_* bits: where the record and its payload live
    int count;
    int capacity;
    union {
        int64_t integer;          // kind 2
        double real;              // kind 3
        char* string;             // kind 4, owned
        zt_jsonlib_node** items;  // arrays and objects, owned
    };
    char** keys;  // objects, parallel to items, owned
};

// The record is in its tree's arena (freed with the arena, never alone).
inline constexpr uint8_t ZT_JSONLIB_STORAGE_RECORD_IN_ARENA = 1;
// The string, or the items and keys arrays and the key texts, are in the arena.
inline constexpr uint8_t ZT_JSONLIB_STORAGE_PAYLOAD_IN_ARENA = 2;
// The node is the root of a parsed tree: freeing it frees the arena.
inline constexpr uint8_t ZT_JSONLIB_STORAGE_ARENA_ROOT = 4;

// Token kinds; 1 ("erro") exists only as a name.
inline constexpr int ZT_JSONLIB_TOKEN_END = 0;
inline constexpr int ZT_JSONLIB_TOKEN_ERROR = 1;
inline constexpr int ZT_JSONLIB_TOKEN_LBRACE = 2;
inline constexpr int ZT_JSONLIB_TOKEN_RBRACE = 3;
inline constexpr int ZT_JSONLIB_TOKEN_LBRACKET = 4;
inline constexpr int ZT_JSONLIB_TOKEN_RBRACKET = 5;
inline constexpr int ZT_JSONLIB_TOKEN_COLON = 6;
inline constexpr int ZT_JSONLIB_TOKEN_COMMA = 7;
inline constexpr int ZT_JSONLIB_TOKEN_STRING = 8;
inline constexpr int ZT_JSONLIB_TOKEN_NUMBER = 9;
inline constexpr int ZT_JSONLIB_TOKEN_TRUE = 10;
inline constexpr int ZT_JSONLIB_TOKEN_FALSE = 11;
inline constexpr int ZT_JSONLIB_TOKEN_NULL = 12;

struct zt_jsonlib_token {
    int kind;
    const char* start;  // into the source text
    size_t length;      // in bytes
    int line, column;   // 1-based, reached just after the token
    char* text;         // decoded string (strings only), owned
    uint8_t is_integer;  // numbers only
    int64_t integer;
    double real;
};

// Grows to 64 tokens at the first token, doubled after.
struct zt_jsonlib_token_list {
    zt_jsonlib_token* tokens;
    int count;
    int capacity;
};

// Filled by every reading operation given one: ok 1 at the start, 0 after an
// error with the message (at most 127 bytes) and its line and column.
struct zt_jsonlib_error {
    uint8_t ok;
    char message[128];
    int32_t line;
    int32_t column;
};

extern "C" {

// --- document tree ---------------------------------------------------------

zt_jsonlib_node* zt_jsonlib_new_null(void);
zt_jsonlib_node* zt_jsonlib_new_bool(bool value);
zt_jsonlib_node* zt_jsonlib_new_int(int64_t value);
zt_jsonlib_node* zt_jsonlib_new_real(double value);
zt_jsonlib_node* zt_jsonlib_new_string(const char* text);  // copied; NULL gives ""
zt_jsonlib_node* zt_jsonlib_new_array(void);
zt_jsonlib_node* zt_jsonlib_new_object(void);
// Appends and takes ownership of node; when array is not an array or growing
// fails, node is freed instead. A node appended to itself is left alone.
void zt_jsonlib_array_append(zt_jsonlib_node* array, zt_jsonlib_node* node);
// Takes ownership of node: an existing key (exact comparison) has its value
// freed and replaced in place, else the key is copied and appended. When
// object is not an object, key is NULL or growing fails, node is freed
// instead. A node set into itself is left alone.
void zt_jsonlib_object_set(zt_jsonlib_node* object, const char* key, zt_jsonlib_node* node);
zt_jsonlib_node* zt_jsonlib_object_get(const zt_jsonlib_node* object, const char* key);  // borrowed
zt_jsonlib_node* zt_jsonlib_array_get(const zt_jsonlib_node* array, int index);         // borrowed
int zt_jsonlib_count(const zt_jsonlib_node* node);
const char* zt_jsonlib_as_string(const zt_jsonlib_node* node, const char* fallback);
int64_t zt_jsonlib_as_int(const zt_jsonlib_node* node, int64_t fallback);
double zt_jsonlib_as_real(const zt_jsonlib_node* node, double fallback);
bool zt_jsonlib_as_bool(const zt_jsonlib_node* node, bool fallback);
void zt_jsonlib_free(zt_jsonlib_node* node);

// --- reading -----------------------------------------------------------------

// Tokens of text, ending with an end token; false after an error (the tokens
// made so far stay in the list for zt_jsonlib_tokens_free).
bool zt_jsonlib_tokenize(const char* text, zt_jsonlib_token_list* list, zt_jsonlib_error* error);
void zt_jsonlib_tokens_free(zt_jsonlib_token_list* list);
const char* zt_jsonlib_token_name(int kind);
// The root of the document, or NULL after an error.
zt_jsonlib_node* zt_jsonlib_parse(const char* text, zt_jsonlib_error* error);
// Whether the text parses (the same answer and error as zt_jsonlib_parse),
// without building the tree: the memory taken stays near the longest string.
bool zt_jsonlib_valid(const char* text, zt_jsonlib_error* error);
// The scalar text of the value the path leads to (zt_jsonlib_scalar_text of
// zt_jsonlib_path over the parsed text) into buffer; false, with buffer "",
// when the text does not parse or the path leads nowhere. Only that value is
// kept while the text is read through, never the tree.
bool zt_jsonlib_get(const char* text, const char* path, char* buffer, size_t size);
// What a text's index says of it (zt_jsonlib_index::state).
inline constexpr uint32_t ZT_JSONLIB_INDEX_INVALID = 0;       // it does not parse
inline constexpr uint32_t ZT_JSONLIB_INDEX_KEPT = 1;          // it parses; where each value sits follows
inline constexpr uint32_t ZT_JSONLIB_INDEX_READ_THROUGH = 2;  // it parses; paths read it through
// Bytes of index a text may take: its length times this, plus the next.
inline constexpr size_t ZT_JSONLIB_INDEX_PER_BYTE = 4;
inline constexpr size_t ZT_JSONLIB_INDEX_SPARE = 4096;

// The index of one text, made by zt_jsonlib_index_text: one malloc'ed block
// (freed with free()) of this header followed by the positions of the
// document's values, so that each path read through it costs the steps of
// the path, not the text. It holds offsets into the text, not the text.
struct zt_jsonlib_index {
    uint32_t state;       // ZT_JSONLIB_INDEX_*
    uint32_t root;        // the document's value
    uint32_t containers;  // records of arrays and objects that follow
    uint32_t slots;       // items, members and key tables after them
};

// The index of the text's `length` bytes (the text ends there with a NUL): it
// parses or not (the answer of zt_jsonlib_valid) and, when its index stays
// within the budget above, where its values sit. NULL when out of memory.
zt_jsonlib_index* zt_jsonlib_index_text(const char* text, size_t length);
// zt_jsonlib_get over the text the index was made of, with the same answer.
bool zt_jsonlib_index_get(const zt_jsonlib_index* index, const char* text, const char* path, char* buffer,
                          size_t size);
// The root of the file's content ("nao abriu %s" at line and column 0 when it
// cannot be opened); NULL with the record untouched for a file above 256 MiB
// or one whose buffer cannot be had.
zt_jsonlib_node* zt_jsonlib_parse_file(const char* path, zt_jsonlib_error* error);

// --- writing and paths -------------------------------------------------------

// A new malloc'ed JSON text; the empty text when nothing could be written
// (NULL only when even that fails).
char* zt_jsonlib_to_text(const zt_jsonlib_node* node, bool pretty);
// True when the whole text was made and written to path; the file is replaced
// through a temporary file, so a failure leaves the old one as it was.
bool zt_jsonlib_write_file(const zt_jsonlib_node* node, const char* path, bool pretty);
// Reads decimal digits at *p (moving past them) into an index, saturating;
// no digits read as 0.
size_t zt_jsonlib_read_index(const char** p);
// The node the path leads to (borrowed), or NULL: keys separated by '.',
// indexes as [n] or as a numeric segment over an array.
zt_jsonlib_node* zt_jsonlib_path(const zt_jsonlib_node* node, const char* path);
// The node's text form into buffer: "" for NULL, arrays and objects, "null",
// "true"/"false", "%lld", "%g", or the string; cut at a UTF-8 boundary.
void zt_jsonlib_scalar_text(const zt_jsonlib_node* node, char* buffer, size_t size);
// The scalar text at path in one static 256-byte buffer that the next call
// overwrites, or fallback when the text does not parse or the path leads nowhere.
const char* zt_jsonlib_get_text(const char* json, const char* path, const char* fallback);

// --- the library ---------------------------------------------------------------

const zt_library_descriptor* zt_jsonlib_descriptor(void);

}  // extern "C"
