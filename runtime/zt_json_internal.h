// Node storage shared by the JSON codec's own files (nodes, parser, writer).
#pragma once

#include <cstddef>
#include <utility>

#include "zt_json.h"

// Where a string node's own text starts: right after its string pointer.
inline constexpr size_t ZT_JSON_STRING_RECORD = sizeof(zt_json_node) - sizeof(zt_json_node::as) + sizeof(char*);

// Where an array's items may start inside its record: right after the
// array's fields, over the rest of the record (which an array does not use),
// as an arena lays out an array of exactly its items (zt_json_arena.h). Items
// there, like items right after the record, share the node's storage.
inline constexpr size_t ZT_JSON_ARRAY_RECORD =
    sizeof(zt_json_node) - sizeof(zt_json_node::as) + sizeof(decltype(std::declval<zt_json_node&>().as.array));

// The bytes of a record whose payload may be shorter than a node's: never
// less than a whole node, so that every record is a node in full (the text or
// items after the fields may lie over the rest of it).
inline constexpr size_t zt_json_record_bytes(size_t bytes) {
    return bytes < sizeof(zt_json_node) ? sizeof(zt_json_node) : bytes;
}

static_assert(sizeof(zt_json_node) == 48, "a node's record keeps its size and layout");

// A container that takes `item` holds what changes in place when the item
// changes or holds something that does.
inline void zt_json_inherit_marks(zt_json_node* container, const zt_json_node* item) {
    if ((item->marks & (ZT_JSON_MARK_CHANGES | ZT_JSON_MARK_HOLDS_CHANGING)) != 0) {
        container->marks |= ZT_JSON_MARK_HOLDS_CHANGING;
    }
}

// One more and one less holder of a shared text, given its bytes (the as.s of
// a shared text value); defined with the values.
extern "C" {
void zt_text_hold(const char* bytes);
void zt_text_let_go(const char* bytes);
}

// Releases what a node holds (its children, and storage of its own that does
// not share the node's allocation) without freeing the node's record: what
// destroying a node does before the record goes, for records that are not
// malloc'ed one by one (zt_json_arena.h).
void zt_json_release_contents(zt_json_node* node);

// A string node whose text lives in the node's own allocation, right after the
// string pointer (over the rest of the record, which a string does not use):
// one allocation, one free and one cache line for a short text. Such a node
// is read through its kind and string only. The
// text has room for `room` bytes and a NUL and starts empty. NULL when out of
// memory.
zt_json_node* zt_json_alloc_string(size_t room);

// An empty array whose storage for `count` items shares the node's
// allocation, at the capacity that appending them one by one would reach (8,
// doubled; none for 0). Growing past it moves the items to an array of their
// own. NULL when out of memory or past the size limit.
zt_json_node* zt_json_alloc_array(size_t count);

// An empty object whose keys and values arrays (room for `count` entries, at
// the capacity appending would reach) and `key_bytes` bytes of key texts
// share the node's allocation. The caller writes its first keys' texts one
// right after the other from zt_json_object_key_texts, each with its NUL, and
// points the keys at them; keys set later are malloc'ed texts of their own,
// and growing past the capacity moves everything out. NULL when out of memory
// or past the size limit.
zt_json_node* zt_json_alloc_object(size_t count, size_t key_bytes);
char* zt_json_object_key_texts(zt_json_node* object);

// A key set: an object whose `count` keys (texts in its own allocation) many
// objects share, each value the one null node. Repeated keys are kept once,
// at their first place. Only the objects made from it hold it; nothing else
// may see or change it. NULL when out of memory or when a key is NULL.
zt_json_node* zt_json_new_key_set(int count, const char* const* keys);

// A new object of the key set's keys, keys[i] set to values[i] (each value
// retained, none NULL): its values share the node's allocation at exactly
// the key set's size, and its keys are the key set's, held by one reference.
// Adding a key moves the object to keys and values of its own first, so the
// object changes as any other, and the other objects of the key set never.
// NULL when out of memory.
zt_json_node* zt_json_new_object_keyed(zt_json_node* key_set, zt_json_node* const* values);

// A new array that takes over `items`, a malloc'ed array of `capacity`
// entries whose first `count` hold one reference each (none NULL). NULL,
// with nothing taken, when out of memory or when the numbers do not fit.
zt_json_node* zt_json_new_array_taking(zt_json_node** items, size_t count, size_t capacity);
