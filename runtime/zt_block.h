// Blocks: the common header of every runtime object, block instances, constant
// blocks, wiring, the evaluate-side input/output helpers and pull evaluation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_value.h"

struct zt_runtime_context;
struct zt_block_type;
struct zt_library;
struct zt_block;

inline constexpr int ZT_KIND_INSTANCE = 0;
inline constexpr int ZT_KIND_TYPE = 1;
inline constexpr int ZT_KIND_LIBRARY = 2;
inline constexpr int ZT_KIND_TEXT_CONST = 3;
inline constexpr int ZT_KIND_INT_CONST = 4;
inline constexpr int ZT_KIND_REAL_CONST = 5;
inline constexpr int ZT_KIND_VECTOR = 6;

// The operations of one block kind, in slot order. Any slot may be NULL.
struct zt_block_class_table {
    void (*evaluate)(zt_block* block, zt_runtime_context* context);
    void (*destroy)(zt_block* block, zt_runtime_context* context);
    int (*describe)(zt_block* block, char* buffer, size_t size);
    zt_block* (*clone)(zt_block* block, zt_runtime_context* context);
};

struct zt_input_record {
    zt_block* source;       // NULL when unconnected (borrowed)
    int source_output;
    zt_value default_value;  // owned
    char* cached_text;      // malloc'ed text owned by the record, or NULL
};

struct zt_block {
    int kind;
    const zt_block_class_table* cls;
    uint64_t id;
    uint32_t spare[2];  // the VM keeps the serial of the editor block it stands for here
    char* label;
    zt_block_type* type;  // instances only
    zt_input_record* inputs;
    int input_count;
    zt_value* outputs;
    int output_count;
    zt_library* library;
    void* state;
    uint8_t dirty;
    uint8_t visiting;
};

// Constant blocks: no inputs, one output.
struct zt_text_const : zt_block {
    char* text;  // allocated through the context's hooks
};
struct zt_int_const : zt_block {
    int64_t number;
};
struct zt_real_const : zt_block {
    double number;
};

extern "C" {

// Allocation and life.
zt_block* zt_block_alloc(zt_runtime_context* context, int kind, size_t byte_size, int input_count,
                         int output_count, const zt_block_class_table* cls);
zt_block* zt_block_create(zt_runtime_context* context, zt_block_type* type);
void zt_block_destroy(zt_block* block, zt_runtime_context* context);
zt_block* zt_block_clone(zt_block* block, zt_runtime_context* context);
int zt_block_describe(zt_block* block, char* buffer, size_t size);

// Wiring.
bool zt_block_connect(zt_block* destination, int input, zt_block* source, int output);
void zt_block_disconnect(zt_block* block, int input);
bool zt_block_set_input_default(zt_block* block, int input, const zt_value* value);

// Pull evaluation.
void zt_block_evaluate(zt_block* block, zt_runtime_context* context);

// Evaluate-side helpers. Views are borrowed.
const zt_value* zt_block_get_input(zt_block* block, zt_runtime_context* context, int input);
const char* zt_block_input_text(zt_block* block, zt_runtime_context* context, int input);
double zt_block_input_number(zt_block* block, zt_runtime_context* context, int input, double fallback);
int64_t zt_block_input_int(zt_block* block, zt_runtime_context* context, int input, int64_t fallback);
bool zt_block_input_bool(zt_block* block, zt_runtime_context* context, int input);
// Takes ownership of the value; out of range the value stays the caller's.
void zt_block_set_output(zt_block* block, int output, zt_value value);

// Constant blocks.
zt_block* zt_text_const_new(zt_runtime_context* context, const char* text);
void zt_text_const_set(zt_block* block, zt_runtime_context* context, const char* text);
void zt_text_const_append(zt_block* block, zt_runtime_context* context, const char* text);
zt_block* zt_int_const_new(zt_runtime_context* context, int64_t number);
zt_block* zt_real_const_new(zt_runtime_context* context, double number);
void zt_real_const_set(zt_block* block, double number);

// Kind tests: the block when it has the kind, else NULL.
zt_block_type* zt_block_as_type(zt_block* block);
zt_library* zt_block_as_library(zt_block* block);
zt_text_const* zt_block_as_text_const(zt_block* block);
zt_int_const* zt_block_as_int_const(zt_block* block);
zt_real_const* zt_block_as_real_const(zt_block* block);

}  // extern "C"
