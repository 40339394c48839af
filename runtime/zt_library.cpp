// Libraries: registration from descriptors, the types a library owns, its
// category and interface table, unloading.
#include "zt_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// A library is a runtime block that owns a growing array of types and a copied category record,
// and borrows an interface pointer. Registration makes the block, runs the descriptor's init and
// then the ready hook, and undoes the attempt when either refuses. Each type in the array points
// back to its library, so adding and removing change the array and that pointer together.
// Unloading finishes the instances, runs the closing hooks and then destroys the block, which
// takes its remaining types along.
constexpr int FIRST_TYPE_CAPACITY = 16;

void library_evaluate(zt_block* block, zt_runtime_context*) { block->dirty = 0; }

// The library's own copy of its category record and name.
void free_category(const zt_category_record* category) {
    if (category == nullptr) return;
    std::free(const_cast<char*>(category->name));
    std::free(const_cast<zt_category_record*>(category));
}

void library_destroy(zt_block* block, zt_runtime_context* context) {
    auto* library = static_cast<zt_library*>(block);
    zt_runtime_remove_library(context, library);
    // Destroy from the end; each type is detached first so that it does not
    // search this list while it is being taken apart.
    while (library->type_count > 0) {
        zt_block_type* type = library->types[--library->type_count];
        type->library = nullptr;
        zt_block_destroy(type, context);
    }
    std::free(library->types);
    library->types = nullptr;
    library->type_capacity = 0;
    free_category(library->category);
    library->category = nullptr;
}

// A library labelled "math" with three types reads "[Library:math (3 blocks)]"; a missing label
// prints as nothing.
int library_describe(zt_block* block, char* buffer, size_t size) {
    auto* library = static_cast<zt_library*>(block);
    return zt_utf8_format(buffer, size, "[Library:%s (%u blocks)]", block->label != nullptr ? block->label : "",
                          static_cast<unsigned>(library->type_count));
}

// Only the label carries over: the new library starts without the types, category, interface table
// or hooks of the old one.
zt_block* library_clone(zt_block* block, zt_runtime_context* context) {
    return zt_library_new(context, block->label);
}

const zt_block_class_table LIBRARY_CLASS = {library_evaluate, library_destroy, library_describe, library_clone};

// Destroys the library of a failed registration and every type made since
// `first_id` that no library took, so that nothing of the failed init stays findable.
void discard_failed(zt_runtime_context* context, zt_library* library, uint64_t first_id) {
    zt_block_destroy(library, context);
    for (int i = context->type_count - 1; i >= 0; i--) {
        // Destroying one type may shorten the list by more than one. If the count falls to 3 while
        // i goes on to 4, indexes 4 and 3 are skipped and the walk resumes at 2.
        if (i >= context->type_count) continue;
        zt_block_type* type = context->types[i];
        if (type->id >= first_id && type->library == nullptr) zt_block_destroy(type, context);
    }
}

}  // namespace

extern "C" {

zt_library* zt_library_register(zt_runtime_context* context, const zt_library_descriptor* descriptor) {
    if (descriptor == nullptr) {
        zt_runtime_set_error(context, "zt_library_register: descriptor is NULL");
        return nullptr;
    }
    if (context == nullptr) return nullptr;
    // Taken before anything is made, so that a failed registration can tell its own types from
    // those that were there before.
    uint64_t first_id = context->next_id;
    zt_library* library = zt_library_new(context, descriptor->id);
    if (library == nullptr) return nullptr;
    if (descriptor->init != nullptr && !descriptor->init(context, library)) {
        zt_runtime_set_error(context, "zt_library_register: init failed for '%s'",
                             descriptor->id != nullptr ? descriptor->id : "");
        discard_failed(context, library, first_id);
        return nullptr;
    }
    // Read only after init has run, so init can still install this hook on the library.
    if (library->ready != nullptr && !library->ready(library, context)) {
        discard_failed(context, library, first_id);
        return nullptr;
    }
    // Set only once init and ready have both succeeded; zt_library_unload is what calls it.
    library->deinit = descriptor->deinit;
    return library;
}

zt_library* zt_library_new(zt_runtime_context* context, const char* id) {
    zt_block* block = zt_block_alloc(context, ZT_KIND_LIBRARY, sizeof(zt_library), 0, 0, &LIBRARY_CLASS);
    if (block == nullptr) return nullptr;
    auto* library = static_cast<zt_library*>(block);
    block->label = zt_runtime_strdup(context, id != nullptr ? id : "");
    // The type array is plain memory: it grows where no context is at hand.
    library->types = static_cast<zt_block_type**>(std::calloc(FIRST_TYPE_CAPACITY, sizeof(zt_block_type*)));
    library->type_capacity = FIRST_TYPE_CAPACITY;
    // One check covers all three steps, since library_destroy copes with a half-built library: the
    // type count is still zero and freeing a null array does nothing.
    if (block->label == nullptr || library->types == nullptr || !zt_runtime_add_library(context, library)) {
        zt_block_destroy(block, context);
        return nullptr;
    }
    return library;
}

bool zt_library_add_type(zt_library* library, zt_block_type* type) {
    if (library == nullptr || type == nullptr) return false;
    // A full array doubles, from 16 to 32 to 64 slots. The new pointer and capacity are stored
    // only after realloc succeeds, so on failure the old array stays valid and the type is not
    // attached.
    if (library->type_count == library->type_capacity) {
        int grown = library->type_capacity > 0 ? library->type_capacity * 2 : FIRST_TYPE_CAPACITY;
        auto** bigger = static_cast<zt_block_type**>(
            std::realloc(library->types, sizeof(zt_block_type*) * static_cast<size_t>(grown)));
        if (bigger == nullptr) return false;
        library->types = bigger;
        library->type_capacity = grown;
    }
    library->types[library->type_count++] = type;
    type->library = library;
    return true;
}

// Fills the gap with the last entry, so the order of types is not kept: removing index 1 of 4
// moves index 3 to index 1. A caller looping forward must look at the same index again. The type
// itself is detached, not destroyed.
bool zt_library_remove_type_at(zt_library* library, int index) {
    if (library == nullptr || index < 0 || index >= library->type_count) return false;
    library->types[index]->library = nullptr;
    library->types[index] = library->types[library->type_count - 1];
    library->type_count--;
    return true;
}

// Each entry is tried by label and then by name before the next one, so an earlier type matching
// by name wins over a later one matching by label.
zt_block_type* zt_library_find_type(zt_library* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < library->type_count; i++) {
        zt_block_type* type = library->types[i];
        if (type->label != nullptr && std::strcmp(type->label, name) == 0) return type;
        if (type->name != nullptr && std::strcmp(type->name, name) == 0) return type;
    }
    return nullptr;
}

void zt_library_set_category(zt_library* library, const zt_category_record* category) {
    if (library == nullptr) return;
    zt_category_record* copy = nullptr;
    if (category != nullptr) {
        copy = static_cast<zt_category_record*>(std::malloc(sizeof *copy));
        if (copy != nullptr) {
            *copy = *category;
            // The struct copy above took over the caller's name pointer; the library needs its own
            // string, because free_category frees it.
            copy->name = category->name != nullptr ? strdup(category->name) : nullptr;
        }
    }
    // The old record goes only after the copy is made, so passing in the library's current
    // category works. A null category just clears it.
    free_category(library->category);
    library->category = copy;
}

const zt_category_record* zt_library_category(const zt_library* library) {
    return library != nullptr ? library->category : nullptr;
}

const char* zt_library_name(const zt_library* library) {
    return library != nullptr && library->label != nullptr ? library->label : "";
}

int zt_library_type_count(const zt_library* library) { return library != nullptr ? library->type_count : 0; }

// This is the library's own array, not a copy: zt_library_add_type may move it when it grows, and
// a removal reorders it.
zt_block_type** zt_library_types(zt_library* library) { return library != nullptr ? library->types : nullptr; }

// Only the pointer is kept and library_destroy does not free it, so the table must outlive its use
// through the library.
void zt_library_set_interface(zt_library* library, const void* table) {
    if (library != nullptr) library->interface_table = table;
}

const void* zt_library_interface_table(const zt_library* library) {
    return library != nullptr ? library->interface_table : nullptr;
}

void zt_library_unload(zt_runtime_context* context, zt_library* library) {
    if (library == nullptr) return;
    // Instances finish while their library is still whole.
    for (int i = 0; i < library->type_count; i++) zt_type_detach_instances(context, library->types[i]);
    // Both hooks still find the types in the library's array, as the destroy that empties it comes
    // last.
    if (library->unload != nullptr) library->unload(library, context);
    if (library->deinit != nullptr) library->deinit(context, library);
    zt_block_destroy(library, context);
}

bool zt_library_load(zt_runtime_context* context) {
    zt_runtime_set_error(context, "zt_library_load: not supported on this platform");
    return false;
}

}  // extern "C"
