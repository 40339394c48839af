// The registration shared by the built-in block libraries: documentation rows
// into the registry, type rows into types added to a library.
#include "zt_builtin.h"

#include "zt_doc.h"
#include "zt_library.h"

namespace {

// The flags of port i: from the array when the row points at one, else from
// the row's own slots (0 past them).
int port_flags(const int* array, const int* slots, int i) {
    // A non-null array replaces the slots completely, even for ports where it holds 0. It is read
    // without a bound, so it needs an entry for every port the caller loops over.
    if (array != nullptr) return array[i];
    // Port 15 is the last one with a slot; port 16 of a wider type reads as 0, which the caller
    // takes as nothing to set.
    return i < ZT_BUILTIN_PORT_FLAGS ? slots[i] : 0;
}

// Either text is enough, so a row with a description alone is registered with a NULL function
// name.
bool documented(const zt_builtin_type& row) { return row.documented_name != nullptr || row.description != nullptr; }

}  // namespace

extern "C" {

size_t zt_builtin_register_docs(const zt_builtin_doc* rows, size_t count, const char* source_path) {
    if (rows == nullptr) return 0;
    size_t registered = 0;
    for (size_t i = 0; i < count; i++) {
        const zt_builtin_doc& row = rows[i];
        // The test is on the pointer, so an empty string in the row still counts as its own path.
        const char* source = row.source_path != nullptr ? row.source_path : source_path;
        // A refused entry is left out of the count and the loop goes on: five rows with one
        // refused answer 4.
        if (zt_doc_register(row.block_id, row.function_name, source, row.description)) registered++;
    }
    return registered;
}

size_t zt_builtin_register_type_docs(const zt_builtin_type* rows, size_t count, const char* source_path) {
    if (rows == nullptr) return 0;
    size_t registered = 0;
    for (size_t i = 0; i < count; i++) {
        const zt_builtin_type& row = rows[i];
        // Skipped rows are not counted either, so an answer below count does not by itself mean a
        // failure.
        if (!documented(row)) continue;
        const char* source = row.source_path != nullptr ? row.source_path : source_path;
        if (zt_doc_register(row.name, row.documented_name, source, row.description)) registered++;
    }
    return registered;
}

zt_block_type* zt_builtin_create_type(zt_runtime_context* runtime, const zt_builtin_type* row) {
    if (row == nullptr) return nullptr;
    zt_block_type* type =
        zt_type_create(runtime, row->name, row->inputs, row->input_count, row->outputs, row->output_count,
                       row->evaluate);
    if (type == nullptr) return nullptr;
    if (row->cblock != nullptr) zt_type_set_cblock(type, row->cblock);
    if (row->icon != nullptr) zt_type_set_icon(type, row->icon);
    // One setter takes both texts, so a row with only one of them passes NULL for the other.
    if (row->spec != nullptr || row->defaults != nullptr) zt_type_set_spec(type, row->spec, row->defaults);
    // The kind alone decides: a function or arity beside ZT_NATIVE_NONE is ignored.
    if (row->native.kind != ZT_NATIVE_NONE) {
        zt_type_set_native(type, row->native.kind, row->native.function, row->native.arity);
    }
    // Zero flags leave those of zt_type_create (an output named "...?" is
    // already a condition).
    for (int i = 0; i < row->input_count; i++) {
        int flags = port_flags(row->input_flag_array, row->input_flags, i);
        if (flags != 0) zt_type_set_input_flags(type, i, flags);
    }
    for (int i = 0; i < row->output_count; i++) {
        int flags = port_flags(row->output_flag_array, row->output_flags, i);
        if (flags != 0) zt_type_set_output_flags(type, i, flags);
    }
    if (row->type_flags != 0) zt_type_add_flags(type, row->type_flags);
    if (row->lazy_inputs != 0) type->lazy_inputs = row->lazy_inputs;
    // One of the three is enough, so a type with no state bytes can still have an init or deinit
    // hook.
    if (row->state_size != 0 || row->state_init != nullptr || row->state_deinit != nullptr) {
        zt_type_set_state(type, row->state_size, row->state_init, row->state_deinit);
    }
    if (row->formatter != nullptr) zt_type_set_formatter(type, row->formatter);
    return type;
}

bool zt_builtin_add_types(zt_runtime_context* runtime, zt_library* library, const zt_builtin_type* rows,
                          size_t count) {
    // A NULL table with count 0 is an empty library and succeeds; with count 3 it fails before a
    // type is created.
    if (rows == nullptr) return count == 0;
    for (size_t i = 0; i < count; i++) {
        zt_block_type* type = zt_builtin_create_type(runtime, &rows[i]);
        // The null test comes first, so a failed creation never reaches the library.
        if (type == nullptr || !zt_library_add_type(library, type)) return false;
    }
    return true;
}

}  // extern "C"
