// Arenas of JSON nodes: a tree built at once (a parsed document) takes its
// records from a few large blocks instead of one allocation per node.
//
// Arena nodes are JSON nodes like any other: counted references, the same
// accessors, and every change the codec makes (a storage that grows past what
// the arena gave moves to storage of its own first, as a node's inline
// storage does). The blocks go when the builder has let go and the last node
// of the arena is destroyed, so a node kept out of a released tree stays
// valid. The arena's class lives in the program, never in a module.
#pragma once

#include <cstddef>

#include "zt_json.h"

struct zt_json_arena;

extern "C" {

// A new arena held by its builder, or NULL when out of memory.
zt_json_arena* zt_json_arena_new(void);
// The builder lets go: the blocks are freed now when no node of the arena is
// alive, else with the last one. NULL is ignored.
void zt_json_arena_release(zt_json_arena* arena);

// Nodes with one reference, which the caller holds; NULL when out of memory.
// A string of the `length` bytes of text (which hold no NUL).
zt_json_node* zt_json_arena_string(zt_json_arena* arena, const char* text, size_t length);
// An array of the items (each retained, none NULL), holding exactly them.
zt_json_node* zt_json_arena_array(zt_json_arena* arena, int count, zt_json_node* const* items);
// An object of keys[i] (key_lengths[i] bytes, no NUL among them) set to
// values[i] (each retained, none NULL), in order. The keys must differ from
// one another.
zt_json_node* zt_json_arena_object(zt_json_arena* arena, int count, const char* const* keys,
                                   const size_t* key_lengths, zt_json_node* const* values);
// An object of a key set's keys (made by the codec for many objects with the
// same keys), keys[i] set to values[i] (each retained, none NULL).
zt_json_node* zt_json_arena_object_keyed(zt_json_arena* arena, zt_json_node* key_set, zt_json_node* const* values);

}  // extern "C"
