// The module loader: the table of libraries loaded into the runtime, finding
// library module files by name, loading, unloading and reloading modules, and
// telling when a loaded module file changed on disk (hot reload).
//
// A library module is a shared object that exports
//     extern "C" const zt_library_descriptor* zentro_library_descriptor(void);
// answering its static descriptor. Loading opens the object, registers the
// descriptor with zt_library_register and keeps the handle in the entry;
// unloading an entry unloads its library from the runtime and closes the
// object, so a reload after the file changed runs the new code. An entry
// keeps copies of everything it shows (name, path, category record with its
// name): nothing in it points into the module.
//
// Failures answer -1, false or NULL and leave their message in zt_api_error;
// nothing is printed. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_library.h"
#include "zt_module_file.h"

struct zt_runtime_context;
struct zt_block_type;

inline constexpr int ZT_API_MAX_LIBRARIES = 64;
inline constexpr size_t ZT_API_ERROR_SIZE = ZT_MODULE_MESSAGE_SIZE;  // a whole path and its reason
inline constexpr size_t ZT_API_NAME_SIZE = 64;            // the library's name, at most 63 bytes
inline constexpr size_t ZT_API_PATH_SIZE = 4096;          // a module path, at most 4095 bytes
inline constexpr size_t ZT_API_CATEGORY_NAME_SIZE = 64;   // the copied category name, at most 63 bytes
inline constexpr size_t ZT_API_NOT_FOUND_SIZE = 160;      // the not-found message
inline constexpr size_t ZT_API_FILE_NAME_SIZE = 128;      // "lib<name>.so", at most 127 bytes

// The symbol every library module exports, and its signature.
inline constexpr char ZT_API_DESCRIPTOR_SYMBOL[] = "zentro_library_descriptor";
using zt_api_descriptor_fn = const zt_library_descriptor* (*)(void);

// The environment variable naming a folder of library modules.
inline constexpr char ZT_API_LIBS_VARIABLE[] = "ZENTRO_LIBS";

// A loaded-library entry. Entries live in the loader's table; a pointer to one is
// valid until the table changes (a load, import, unload, reload or shutdown).
struct zt_api_entry {
    char name[ZT_API_NAME_SIZE];  // the library's id, "?" when it has none
    char path[ZT_API_PATH_SIZE];  // the module file; "" for a library registered inside the program
    zt_library* library;          // the library block in the runtime
    // The library's category record, or NULL when it has none. It points at
    // category_copy, the entry's own copy, whose name is category_name.
    const zt_category_record* category;
    int type_count;
    int64_t mtime_ns;  // the module file's modification time in nanoseconds, 0 when not known
    // The open module (its handle and the descriptor it was mapped through);
    // empty for a library registered inside the program.
    zt_module_file module;
    // What the last look at a changed module file saw (size and time), so
    // that a file is reloaded only once it held still between two looks.
    int64_t seen_size;
    int64_t seen_mtime_ns;
    zt_category_record category_copy;
    char category_name[ZT_API_CATEGORY_NAME_SIZE];
};

extern "C" {

// Stores the runtime, clears the error text and empties the table; true when
// the runtime is not NULL. Libraries already in the runtime stay there.
bool zt_api_init(zt_runtime_context* runtime);
// Empties the table and forgets the runtime. Libraries stay in the runtime, so
// their modules stay open: the runtime still runs their code.
void zt_api_shutdown(void);
const char* zt_api_error(void);
// The error text fitted into out (capacity `size`) after `prefix`, for a
// status line or a toast: the reason stays whole and the module file's name
// gives way first (zt_module_message). Answers out.
const char* zt_api_error_fit(char* out, size_t size, const char* prefix);

// Adds every library of the runtime that is not in the table yet (by library
// object), in runtime order, as entries without path; stops at 64 entries.
// Answers the entry count, 0 without a runtime.
int zt_api_import_registered(void);

// Finds "lib<name>.so" beside the program (<F>/../libraries/<name>/build/,
// <F>/../lib/zentro/, <F>/), then in the folder in ZENTRO_LIBS, then in
// $HOME/.zentro/. The current folder is never searched: a program started
// inside an untrusted folder must not run its modules. The first readable candidate that fits the
// buffer is written into path; false (and path "") when none is found, for an
// empty name, a file name over 127 bytes or no buffer.
bool zt_api_find_library_file(const char* name, char* path, size_t size);

// Loads a module file and registers its library: the new entry's index, or -1.
// The file is opened as a regular file and checked against its own ELF
// headers before it is mapped (zt_module_open): a file cut short or not a
// shared object is refused with "<path>: <reason>".
// A module whose library id is already in the runtime (loaded before, or
// built into the program) is refused with "zt_api: '<id>' ja esta carregada":
// a second copy would show its category and blocks twice.
int zt_api_load_library(const char* path);
// The same for a module that must be the library `id` (NULL: any): a module
// whose descriptor gives another id is refused with both ids named, "<path>:
// o módulo é 'zentro-x', não 'zentro-control'". Every module is tried
// apart first (zt_module_trial) when trials are enabled, and a descriptor
// without an id (NULL or empty) is refused.
int zt_api_load_library_as(const char* path, const char* id);
// Finds the module of a library name and loads it as that library: the
// entry's index, or -1 with "'<name>' nao encontrado (lib<name>.so)" when no
// file is found.
int zt_api_load_library_by_name(const char* name);

// Unloads the entry's library from the runtime (its unload hook and deinit run,
// the library and its types are destroyed), closes its module and removes the
// entry; later entries move down one place. Runtime instances of the library's
// types are detached first: their deinit runs, their state is freed and their
// type becomes NULL, so nothing refers to the destroyed types or closed code.
void zt_api_unload_at(int index);
bool zt_api_unload_library(int index);  // false for an index outside the table
// Unloads the entry and loads its path again as the same library (appended as
// a new entry): true
// when the load succeeded; false for a bad index or an entry without path.
bool zt_api_reload_library(int index);
bool zt_api_is_loaded(const char* name);

// True when an entry's module file has a modification time that is not 0,
// differs from the one stored at load, and held still since the last look:
// the same size and time as the previous call (of this or of
// zt_api_reload_changed) saw. A file still being written is seen changing
// and waits for a later look.
bool zt_api_libraries_changed(void);
// Reloads every entry whose module file changed and held still (as above),
// each in its place in the table; answers the number of loads that
// succeeded. A changed file seen for the first time is only noted. The error text is
// emptied first and holds the last failure's message after, which names the
// module by its file name. A file that
// cannot be loaded leaves the old library registered and running (its entry
// takes the new file's time, so it is not tried again until it changes);
// only when neither build registers does the entry go. A new build must give
// the entry's id.
int zt_api_reload_changed(void);

// The id of the library that last held a block type of this name before it
// left the runtime (unloaded, or reloaded without the type); NULL when none did.
const char* zt_api_former_library(const char* type_name);

zt_runtime_context* zt_api_runtime(void);
int zt_api_library_count(void);
const zt_api_entry* zt_api_library_entry(int index);        // NULL outside the table
const zt_api_entry* zt_api_find_library_entry(const char* name);  // exact name, or NULL
int zt_api_type_count(void);                         // the runtime's block types, 0 without a runtime
zt_block_type* zt_api_type_at(int index);            // NULL for a negative index or outside
zt_block_type* zt_api_find_type(const char* name);   // NULL without a runtime

}  // extern "C"
