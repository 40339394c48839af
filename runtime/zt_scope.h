// Variable scopes: tables of named values searched from the current scope
// through its parents and ending in the one global scope, plus the lookup
// cache that lets hot readers skip the search while nothing has moved.
//
// The machinery is process-wide and main-thread only: one global scope, one
// current-scope pointer, one list of live scopes (newest first) and one
// version counter. The version moves whenever an entry is added or removed
// or a scope is cleared or freed; together with the current scope it decides
// whether a cached position is still good.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_value.h"

// Longest name of a global variable, in bytes: the name a project file keeps
// of it (zt_project.h sizes its field by this), so no two variables of the
// editor become one when a project is saved and opened again. Variables of
// other scopes are never saved and take any name.
inline constexpr size_t ZT_SCOPE_GLOBAL_NAME_MAX = 31;

// One variable. The scope owns the name (a malloc'ed copy) and the value.
struct zt_scope_entry {
    char* name;
    uint32_t hash;  // 32-bit FNV-1a of the name's bytes
    zt_value value;
};

// A table of variables. Entries keep insertion order; the index is an
// open-addressing table (linear probing) whose slots hold 0 for empty or an
// entry number plus one. Its size is twice the capacity, so always a power
// of two (0 while the scope has never held an entry or was cleared).
struct zt_scope {
    zt_scope_entry* entries;
    int count;
    int capacity;  // 0, then 16, doubled when full
    int* index;
    int index_size;
    zt_scope* parent;  // searched next; NULL ends the chain before the global scope
    zt_scope* next;    // next scope in the live list
};

// What a cache compares against: the version counter and the current scope.
// The record lives for the whole process; readers may keep its address.
struct zt_scope_generation_pair {
    uint32_t version;
    zt_scope* current;
};

// Owned by the caller; zero-filled means empty. Set name_is_stable when the
// name text keeps its address between calls, so the pointer alone identifies
// the name on a hit.
struct zt_scope_lookup_cache {
    uint32_t version;
    zt_scope* current;
    zt_scope* found;
    int entry;
    const char* name;
    bool name_is_stable;
};

extern "C" {

// Every function that takes a name treats a NULL or empty name as "no such
// variable": nothing changes and the answer is NULL, false or -1.

// A new empty scope at the head of the live list; NULL when out of memory.
zt_scope* zt_scope_create(zt_scope* parent);

// Unlinks the scope from the live list, detaches every live scope whose parent
// it was, drops it as the current scope, moves the version, then clears and
// frees it. A pointer that is not in the live list (NULL, the global scope, a
// scope already freed) is ignored and never dereferenced.
void zt_scope_free(zt_scope* scope);

// Frees every name and value and both arrays and moves the version; the
// scope stays linked and usable. NULL ignored.
void zt_scope_clear(zt_scope* scope);

// The current scope; NULL when only the global scope is in use.
zt_scope* zt_scope_current(void);
void zt_scope_set_current(zt_scope* scope);

// Sets the name in that scope only. An existing entry takes a copy of the
// value (version unchanged); otherwise a copy of the name and of the value is
// appended (version moved). The value may point into any scope, including
// this one. False on a NULL scope, no name, out of memory, or a new name of
// the global scope longer than ZT_SCOPE_GLOBAL_NAME_MAX bytes (nothing changed;
// zt_scope_name_refused tells that case apart).
bool zt_scope_put(zt_scope* scope, const char* name, const zt_value* value);

// The scope that holds the name, searching the current scope, its parents in
// order, then the global scope; the entry's index goes to *entry_index when
// that is not NULL (-1 when not found). NULL when the name is found nowhere.
zt_scope* zt_scope_resolve(const char* name, int* entry_index);

// The variable's value (borrowed: valid until the next insertion, deletion,
// clear or free of its scope), or NULL.
zt_value* zt_scope_lookup(const char* name);

// As zt_scope_lookup, through the cache when one is given.
zt_value* zt_scope_lookup_cached(const char* name, zt_scope_lookup_cache* cache);

// Sets the variable where zt_scope_resolve finds it; a name found nowhere is
// created in the global scope. The value is copied. False on no name or out
// of memory.
bool zt_scope_assign(const char* name, const zt_value* value);

// As zt_scope_assign, through the cache when one is given; the cache is
// refilled after a miss.
bool zt_scope_assign_cached(const char* name, const zt_value* value, zt_scope_lookup_cache* cache);

// zt_scope_put into the current scope, or the global scope when there is none.
bool zt_scope_set_local(const char* name, const zt_value* value);

// zt_scope_put into the global scope.
bool zt_scope_set_global(const char* name, const zt_value* value);

// True when the global scope would refuse the name for a new variable: it is
// longer than ZT_SCOPE_GLOBAL_NAME_MAX bytes and no global of that name exists.
bool zt_scope_name_refused(const char* name);

// True when the name resolves.
bool zt_scope_exists(const char* name);

// Removes the visible variable (the one zt_scope_resolve finds): its name and
// value are freed, later entries move down one place, the index is rebuilt
// and the version moves. True when something was removed.
bool zt_scope_delete(const char* name);

// The global scope's variables in insertion order. The name is "" and the
// value NULL for an index out of range.
int zt_scope_global_count(void);
const char* zt_scope_global_name(int index);
zt_value* zt_scope_global_value(int index);

// zt_scope_clear of the global scope.
void zt_scope_clear_global(void);

// In the global scope and every live scope, replaces each block reference by
// the integer 0 without reading the block. The version does not move.
void zt_scope_forget_blocks(void);

// Whether the global scope or a live scope holds a block reference, plain or
// wrapped in results (the block itself is never read).
bool zt_scope_holds_blocks(void);

// The process-wide {version, current scope} pair that caches compare against.
const zt_scope_generation_pair* zt_scope_generation(void);

}  // extern "C"
