// The "zentro-vector" block library: lists as JSON arrays carried in JSON
// values, reporters that make new lists, and commands over the process-wide
// table of named lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_library_header.h"
#include "zt_value.h"

struct zt_json_node;
struct zt_block_type;

// The list commands that the script compiler runs without their runtime
// block (see zt_vector_command_kind).
inline constexpr int ZT_VECTOR_SET_AT = 1;
inline constexpr int ZT_VECTOR_PUSH = 2;
inline constexpr int ZT_VECTOR_DELETE_AT = 3;

// Longest list name, in bytes.
inline constexpr size_t ZT_VECTOR_NAME_MAX = 63;
// List.Range stops after this many numbers.
inline constexpr int ZT_VECTOR_RANGE_MAX = 100000;

extern "C" {

const zt_library_descriptor* zt_vector_descriptor(void);
bool zt_vector_init(zt_runtime_context* runtime, zt_library* library);
// Releases every named list and frees the table.
void zt_vector_deinit(zt_runtime_context* runtime, zt_library* library);

// The list a text stands for: after leading white space, an empty text is an
// empty list, a text starting with "[" that parses as a JSON array is that
// array, any other text is cut at every comma into trimmed pieces, each a
// number when the core number reader takes it whole, else a string (a comma
// at the very end adds nothing). A new array (count 1), NULL only when out of
// memory.
zt_json_node* zt_vector_list_from_text(const char* text);

// The named list of that name when it exists (never made here), borrowed;
// NULL otherwise. *cache keeps where it was found (0 the first time).
const zt_json_node* zt_vector_find_list(const char* name, int* cache);

// An item of a list as List.Item gives it: numbers by the number rule,
// strings as texts (a shared text shared), lists and objects shared (one
// that is or holds a named list's own array detached from it, see
// zt_json_detached), anything else the empty text. Nada for NULL.
zt_value zt_vector_item_value(zt_json_node* item);
// The list the readers of a list (List.Item, List.Length...) make of a
// value: a list value's own array (one more reference), a text's list (see
// zt_vector_list_from_text), a list of one for a number or another item,
// an empty list for anything else. NULL, with the runtime's error written,
// for an item nested too deep, or when out of memory.
zt_json_node* zt_vector_list_of_value(const zt_value* value, zt_runtime_context* context);
// The named list of that name, made empty when new, borrowed; NULL when the
// name is not a list name (empty or longer than ZT_VECTOR_NAME_MAX) or out of
// memory. *cache keeps where it was found.
zt_json_node* zt_vector_named_list(const char* name, int* cache);
// Whether the node is a named list's own array, which the list commands
// change in place: a reader that outlasts the blocks' pass reads a copy.
bool zt_vector_is_named_list(const zt_json_node* node);
// A count that changes whenever a name may stand for another array than
// before (the arrays themselves change in place): an array found by name
// stays the one of that name while the count holds.
const uint32_t* zt_vector_table_serial(void);
// The named lists in the order they were made, for a project to save: their
// count, and the name and own array (borrowed) of list i; "" and NULL out of range.
int zt_vector_list_count(void);
const char* zt_vector_list_name(int index);
const zt_json_node* zt_vector_list_array(int index);
// Makes the named list `name` hold `items` (one new reference taken), as a
// project is opened: the array itself when the caller's is its only
// reference, else an array of its own over the same items, so that nothing
// else sees the named list change. False, with the table unchanged, for a
// name that is no list name, an item that is not an array, or no memory.
bool zt_vector_put_list(const char* name, zt_json_node* items);
// Releases every named list, as opening a project does before its own come in.
void zt_vector_clear_lists(void);
// Which command of the list commands above blocks of this type run; 0 for any other type.
int zt_vector_command_kind(const zt_block_type* type);
// What those commands do to a named list, given their inputs' values exactly
// as List.SetAt, List.Push and List.DeleteAt are given them.
void zt_vector_set_at(zt_json_node* list, const zt_value* position, const zt_value* item,
                      zt_runtime_context* context);
void zt_vector_push(zt_json_node* list, const zt_value* item, zt_runtime_context* context);
void zt_vector_delete_at(zt_json_node* list, const zt_value* position);
// The new list List.Of makes of its inputs' values (count of them, in
// order): NULL, with the runtime's error written, for a list nested too
// deep, or when out of memory.
zt_json_node* zt_vector_list_of(const zt_value* const* values, int count, zt_runtime_context* context);
// The total List.Sum gives of a list's items (the numbers and the texts that
// read whole as numbers, added in order), by the number rule; 0 for NULL.
zt_value zt_vector_sum(const zt_json_node* list);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_vector_type_rows(void);
