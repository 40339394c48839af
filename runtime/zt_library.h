// Libraries: the units that own block types, name a palette category and may
// publish a versioned interface table for other libraries.
#pragma once

#include <cstdint>

#include "zt_block.h"

struct zt_library;
struct zt_runtime_context;

struct zt_category_record {
    const char* name;
    float r, g, b, a;
    float dark_r, dark_g, dark_b, dark_a;
};

using zt_library_init_fn = bool (*)(zt_runtime_context* context, zt_library* library);
using zt_library_deinit_fn = void (*)(zt_runtime_context* context, zt_library* library);

struct zt_library_descriptor {
    const char* id;
    const char* version;
    zt_library_init_fn init;
    zt_library_deinit_fn deinit;
};

// Any library interface table starts with this word.
struct zt_library_interface {
    uint32_t version;
};

struct zt_library : zt_block {
    zt_block_type** types;
    int type_count;
    int type_capacity;
    bool (*ready)(zt_library* library, zt_runtime_context* context);
    void (*unload)(zt_library* library, zt_runtime_context* context);
    const void* interface_table;
    // The library's own copy of the record it was given (name included).
    const zt_category_record* category;
    // The descriptor's deinit, run when the library is unloaded or torn down.
    zt_library_deinit_fn deinit;
};

extern "C" {

zt_library* zt_library_register(zt_runtime_context* context, const zt_library_descriptor* descriptor);
zt_library* zt_library_new(zt_runtime_context* context, const char* id);
bool zt_library_add_type(zt_library* library, zt_block_type* type);
bool zt_library_remove_type_at(zt_library* library, int index);
zt_block_type* zt_library_find_type(zt_library* library, const char* name);
// Keeps a copy of the record and its name; NULL clears it.
void zt_library_set_category(zt_library* library, const zt_category_record* category);
const zt_category_record* zt_library_category(const zt_library* library);
const char* zt_library_name(const zt_library* library);
int zt_library_type_count(const zt_library* library);
zt_block_type** zt_library_types(zt_library* library);
void zt_library_set_interface(zt_library* library, const void* table);
const void* zt_library_interface_table(const zt_library* library);
void zt_library_unload(zt_runtime_context* context, zt_library* library);
bool zt_library_load(zt_runtime_context* context);

}  // extern "C"
