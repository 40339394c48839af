// JSON nodes and the core codec: a parser with Portuguese messages and a
// compact writer. Nodes are refcounted; lists travel as JSON arrays.
//
// Every function accepts NULL nodes and then does nothing or answers the
// neutral result (false, 0, NULL, the default). Texts are NUL-terminated C
// strings, so a string can hold no NUL: the parser reads \u0000 as U+FFFD.
#pragma once

#include <cstddef>

#include "zt_ref.h"

inline constexpr int ZT_JSON_NULL = 0;
inline constexpr int ZT_JSON_BOOL = 1;
inline constexpr int ZT_JSON_NUMBER = 2;
inline constexpr int ZT_JSON_STRING = 3;
inline constexpr int ZT_JSON_ARRAY = 4;
inline constexpr int ZT_JSON_OBJECT = 5;

// Deepest nesting of arrays and objects the parser accepts.
inline constexpr int ZT_JSON_MAX_DEPTH = 256;

// A node owns its payload: a string's text, an array's item array, an object's
// key texts and both of its arrays are freed with the node, and each item or
// value holds one reference. Item arrays are allocated on the first insertion
// (an empty container may have none) with 8 entries, doubled as needed.
// Strings, and the containers the parser builds, keep that storage in the
// node's own allocation (zt_json_internal.h): code outside the codec reads
// these fields but never frees or reallocates them. A string node's record
// ends at its string pointer (its text follows), so only the fields of a
// node's kind may be read. The objects of a table's rows share one array of
// keys and hold exactly their values.
struct zt_json_node : zt_refcounted {
    int kind;
    union {
        unsigned char boolean;
        double number;
        char* string;
        struct {
            zt_json_node** items;
            int count;
            int capacity;
        } array;
        struct {
            char** keys;
            zt_json_node** values;
            int count;
            int capacity;
        } object;
    } as;
};

extern "C" {

zt_json_node* zt_json_new_null(void);
zt_json_node* zt_json_new_bool(bool value);
zt_json_node* zt_json_new_number(double value);
zt_json_node* zt_json_new_string(const char* text);
zt_json_node* zt_json_new_array(void);
zt_json_node* zt_json_new_object(void);
void zt_json_retain(zt_json_node* node);
void zt_json_release(zt_json_node* node);

int zt_json_kind(const zt_json_node* node);
const char* zt_json_kind_name(const zt_json_node* node);
bool zt_json_as_bool(const zt_json_node* node, bool fallback);
double zt_json_as_number(const zt_json_node* node, double fallback);
const char* zt_json_as_string(const zt_json_node* node);

// Arrays. The modifying operations take a new reference to the item and answer
// false for a non-array, a NULL item, an index out of range (set and remove:
// index < count; insert: index <= count) or an item that is the array itself.
bool zt_json_array_append(zt_json_node* array, zt_json_node* item);
bool zt_json_array_set(zt_json_node* array, int index, zt_json_node* item);
bool zt_json_array_insert(zt_json_node* array, int index, zt_json_node* item);
bool zt_json_array_remove(zt_json_node* array, int index);
// A new array of the `count` items (each retained) in order, its storage in
// the node's own allocation. NULL when out of memory or an item is NULL.
zt_json_node* zt_json_new_array_from(int count, zt_json_node* const* items);
void zt_json_array_clear(zt_json_node* array);
int zt_json_array_length(const zt_json_node* array);
zt_json_node* zt_json_array_get(const zt_json_node* array, int index);  // new reference

// Objects keep insertion order and never hold a key twice: setting an existing
// key replaces its value in place. False for a non-object, a NULL key, a NULL
// value or a value that is the object itself.
bool zt_json_object_set(zt_json_node* object, const char* key, zt_json_node* value);
int zt_json_object_size(const zt_json_node* object);

// The same two insertions for a node the caller built: the container takes
// the caller's reference over, so the caller holds none afterwards, whether
// the insertion happened or not. A NULL node is ignored.
bool zt_json_array_take(zt_json_node* array, zt_json_node* item);
bool zt_json_object_take(zt_json_node* object, const char* key, zt_json_node* value);
const char* zt_json_object_key_at(const zt_json_node* object, int index);

// A new object of `count` entries, keys[i] set to values[i] (each value
// retained) in order, as zt_json_object_set would set them one by one into a
// new object (a repeated key keeps its first place and takes the later
// value), with its entries and key texts in the node's own allocation. NULL
// when out of memory or when a key or a value is NULL.
zt_json_node* zt_json_new_object_from(int count, const char* const* keys, zt_json_node* const* values);
zt_json_node* zt_json_object_get(const zt_json_node* object, const char* key);  // new reference

zt_json_node* zt_json_clone(const zt_json_node* node);  // deep copy, count 1
// A node with count 1, or NULL with the message written into error (when
// error_size > 0, cut at a UTF-8 boundary). Out of memory gives NULL without a
// message. Nesting deeper than ZT_JSON_MAX_DEPTH fails with a message.
zt_json_node* zt_json_parse(const char* text, char* error, size_t error_size);
// A malloc'ed compact JSON text ("null" for a NULL node); NULL when out of memory.
char* zt_json_to_text(const zt_json_node* node);
// The first bytes of that text, for a preview: writes at most size-1 bytes and
// a NUL into buffer, cut at a character boundary, reading only as much of the
// tree as it writes. True when the whole text fit.
bool zt_json_text_start(const zt_json_node* node, char* buffer, size_t size);
// Numbers in these texts are written as zt_number_text's ZT_NUMBER_SHORTEST
// (zt_number_text.h) writes them.

}  // extern "C"

// Holds one reference to a node and releases it at the end of the scope;
// take() hands the reference on instead.
struct zt_json_held {
    zt_json_node* node;
    explicit zt_json_held(zt_json_node* n) : node(n) {}
    ~zt_json_held() { zt_json_release(node); }
    zt_json_held(const zt_json_held&) = delete;
    zt_json_held& operator=(const zt_json_held&) = delete;
    zt_json_node* take() {
        zt_json_node* n = node;
        node = nullptr;
        return n;
    }
};
