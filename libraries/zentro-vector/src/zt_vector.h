// The "zentro-vector" block library: lists as JSON arrays carried in JSON
// values, reporters that make new lists, and commands over the process-wide
// table of named lists.
#pragma once

#include <cstddef>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_json_node;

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

}  // extern "C"
