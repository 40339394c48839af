// JSON nodes and the core codec: a parser with Portuguese messages and a
// compact writer. Nodes are refcounted; lists travel as JSON arrays.
//
// Every function accepts NULL nodes and then does nothing or answers the
// neutral result (false, 0, NULL, the default). Texts are NUL-terminated C
// strings, so a string can hold no NUL: the parser reads \u0000 as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_ref.h"
#include "zt_tunables.h"

inline constexpr int ZT_JSON_NULL = 0;
inline constexpr int ZT_JSON_BOOL = 1;
inline constexpr int ZT_JSON_NUMBER = 2;
inline constexpr int ZT_JSON_STRING = 3;
inline constexpr int ZT_JSON_ARRAY = 4;
inline constexpr int ZT_JSON_OBJECT = 5;

// The deepest nesting of arrays and objects the parser accepts is
// ZT_JSON_MAX_DEPTH (zt_tunables.h).

// A node's marks, kept by the codec (every node starts with none):
// - CHANGES: an array that changes in place (a named list's own array); every
//   other node never changes once made, so it is shared wherever it goes;
// - HOLDS_CHANGING: a container that holds, at some depth, a node that
//   changes in place (or did: the mark is never taken back);
// - SHARED_TEXT: a string node whose text is a value's shared text
//   (zt_value.h), held with one more holder instead of copied.
inline constexpr uint32_t ZT_JSON_MARK_CHANGES = 1u;
inline constexpr uint32_t ZT_JSON_MARK_HOLDS_CHANGING = 2u;
inline constexpr uint32_t ZT_JSON_MARK_SHARED_TEXT = 4u;
// - STANDS_FOR: an empty string that a list block stored in place of a value
//   no list holds (an image, a drawing, a block, a result): these bits hold
//   that value's tag (ZT_TAG_*), so that a save can name what it was. It
//   reads as "" everywhere else.
inline constexpr uint32_t ZT_JSON_MARK_STANDS_FOR_SHIFT = 8u;
inline constexpr uint32_t ZT_JSON_MARK_STANDS_FOR = 0xFu << ZT_JSON_MARK_STANDS_FOR_SHIFT;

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
    uint32_t marks;  // ZT_JSON_MARK_* bits, in what was padding before the payload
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

// Sharing instead of copying. A node that nothing changes in place (no
// CHANGES or HOLDS_CHANGING mark) is itself what a copy would be.
//
// A new reference to a node with the contents `node` has now that no later
// change in place reaches: the node itself when it has no mark, else new
// containers down to the ones that change, every other node shared. NULL for
// NULL or when out of memory.
zt_json_node* zt_json_detached(zt_json_node* node);
// Marks an array as one that changes in place (a named list's own array), or
// no longer (it left the table and never changes again). The caller makes
// sure no container holds an array it marks, or marks them too.
void zt_json_set_changing(zt_json_node* array, bool changing);
// A new string node of a value's text: a shared text is held (one more
// holder, no copy), any other text copied, a value that is not a text gives
// the empty string. NULL when out of memory.
zt_json_node* zt_json_new_string_of(const zt_value* text);
// A text value of a string node's text, sharing it when the node holds a
// shared text; the empty text for NULL or a node that is not a string.
zt_value zt_json_string_value(const zt_json_node* node);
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
