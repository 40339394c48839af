// Node storage shared by the JSON codec's own files (nodes, parser, writer).
#pragma once

#include <cstddef>

#include "zt_json.h"

// A string node whose text lives in the node's own allocation, right after the
// record: one allocation, one free and one cache line for a short text. The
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
