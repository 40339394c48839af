// The registration shared by the built-in block libraries: static tables of
// documentation entries and of block types, registered in one call each.
//
// A library's init, in order: attach its category (zt_library_set_category),
// register its documentation entries (zt_builtin_register_docs or
// zt_builtin_register_type_docs), then define its types (zt_builtin_add_types).
//
// Rows are written with designated initializers; every field left out is zero,
// and a zero field leaves the type as zt_type_create made it:
//
//     const zt_builtin_type TYPES[] = {
//         {.name = "Control.If", .inputs = CONDITION, .input_count = 1, .evaluate = eval_cblock,
//          .cblock = &IF, .spec = "se %1 então", .input_flags = {ZT_INPUT_BOOLEAN},
//          .documented_name = "if_next", .description = "Executa o corpo se a condicao for verdadeira"},
//     };
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_library.h"
#include "zt_type.h"

struct zt_library;

// A colour as the tables write it: four channels of 0..255.
struct zt_builtin_rgba {
    int r, g, b, a;
};

// The category record of name with its colour and dark colour, each channel
// as the record holds it (0..1).
constexpr zt_category_record zt_builtin_category(const char* name, zt_builtin_rgba colour, zt_builtin_rgba dark) {
    auto unit = [](int n) { return static_cast<float>(n) / 255.0f; };
    return {name,         unit(colour.r), unit(colour.g), unit(colour.b), unit(colour.a),
            unit(dark.r), unit(dark.g),   unit(dark.b),   unit(dark.a)};
}

// Ports whose flags a row holds in place; a type with more flagged ports
// points at an array instead.
inline constexpr int ZT_BUILTIN_PORT_FLAGS = 16;

// One documentation entry. A NULL source path stands for the library's own.
struct zt_builtin_doc {
    const char* block_id = nullptr;
    const char* function_name = nullptr;
    const char* description = nullptr;
    const char* source_path = nullptr;
};

// One block type: what zt_type_create takes, then every setter, applied only
// where the field is not zero (NULL, 0, ZT_NATIVE_NONE).
struct zt_builtin_type {
    const char* name = nullptr;
    const zt_port_spec* inputs = nullptr;
    int input_count = 0;
    const zt_port_spec* outputs = nullptr;
    int output_count = 0;
    zt_evaluate_fn evaluate = nullptr;

    const zt_cblock_descriptor* cblock = nullptr;
    const char* icon = nullptr;  // makes the type a hat
    const char* spec = nullptr;
    const char* defaults = nullptr;
    zt_native_binding native = {ZT_NATIVE_NONE, nullptr, 0};
    // Flags of inputs and outputs 0..ZT_BUILTIN_PORT_FLAGS-1. A non-NULL
    // input_flag_array (input_count entries) or output_flag_array
    // (output_count entries) is read instead.
    int input_flags[ZT_BUILTIN_PORT_FLAGS] = {};
    const int* input_flag_array = nullptr;
    int output_flags[ZT_BUILTIN_PORT_FLAGS] = {};
    const int* output_flag_array = nullptr;
    int type_flags = 0;  // ZT_TYPE_HIDDEN, ZT_TYPE_ENDS_SLICE
    uint8_t lazy_inputs = 0;
    size_t state_size = 0;
    zt_init_fn state_init = nullptr;
    zt_deinit_fn state_deinit = nullptr;
    zt_formatter_fn formatter = nullptr;

    // The documentation entry, for zt_builtin_register_type_docs; a row with
    // neither a documented name nor a description is not documented. A NULL
    // source path stands for the library's own.
    const char* documented_name = nullptr;
    const char* description = nullptr;
    const char* source_path = nullptr;
};

extern "C" {

// Registers the entries in table order (zt_doc_register copies the texts).
// Answers the number of entries the registry took; NULL rows register nothing.
size_t zt_builtin_register_docs(const zt_builtin_doc* rows, size_t count, const char* source_path);
// The same for the documented rows of a type table, each under its type name.
size_t zt_builtin_register_type_docs(const zt_builtin_type* rows, size_t count, const char* source_path);

// Creates the type of the row and applies its setters in this order: C-block
// descriptor, icon, spec and defaults, native binding, input flags, output
// flags, type flags, lazy inputs, state, formatter. NULL when the row is NULL
// or the type cannot be created. The type is owned by the runtime and belongs
// to no library yet.
zt_block_type* zt_builtin_create_type(zt_runtime_context* runtime, const zt_builtin_type* row);
// For each row in table order: zt_builtin_create_type, then
// zt_library_add_type. False at once on a type that cannot be created or
// added; the types added before stay in the library. True for no rows;
// false for NULL rows with a count.
bool zt_builtin_add_types(zt_runtime_context* runtime, zt_library* library, const zt_builtin_type* rows,
                          size_t count);

}  // extern "C"
