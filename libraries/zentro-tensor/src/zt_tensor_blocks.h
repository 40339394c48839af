// The tensor library's block types: one static row per type, turned into a
// runtime type with its ports, palette spec, holder state and documentation;
// and the helpers every evaluator of the library shares.
#pragma once

#include <cstdint>

#include "zt_type.h"

struct zt_block;
struct zt_library;
struct zt_runtime_context;
struct zt_tensor;

// Argument kinds of a row, also the inputs' value-type codes.
enum zt_tensor_arg_kind : int {
    ZT_TENSOR_ARG_ANY = 0,
    ZT_TENSOR_ARG_INTEGER = 1,
    ZT_TENSOR_ARG_REAL = 2,
    ZT_TENSOR_ARG_TEXT = 3,
};

// Result kinds of a row: what its one output port (if any) carries.
enum zt_tensor_result_kind : int {
    ZT_TENSOR_RESULT_NONE = 0,
    ZT_TENSOR_RESULT_TENSOR = 1,
    ZT_TENSOR_RESULT_NUMBER = 2,
    ZT_TENSOR_RESULT_TEXT = 3,
    ZT_TENSOR_RESULT_LIST = 4,
    ZT_TENSOR_RESULT_IMAGE = 5,
};

inline constexpr int ZT_TENSOR_BLOCK_MAX_ARGS = 5;

// One block type of the library.
struct zt_tensor_block_row {
    const char* id;
    const char* label;     // display spec with %1..%4
    const char* defaults;  // texts joined by "|"; NULL for none
    int arg_count;
    int arg_kinds[ZT_TENSOR_BLOCK_MAX_ARGS];
    int result;
    zt_evaluate_fn evaluate;
    const char* function_name;
    const char* description;
    // Its work may be parked (a zt_tensor_work_state).
    bool long_work = false;
};

extern "C" {

// Creates the hidden holder type and every block type of the library and adds
// them to it. False at the first creation or addition that fails.
bool zt_tensor_register_blocks(zt_runtime_context* ctx, zt_library* library);

}  // extern "C"

// --- Shared by the evaluators --------------------------------------------

// The low 32 bits of an integer input, as the blocks use integers.
int32_t zt_tensor_input_i32(zt_block* block, zt_runtime_context* ctx, int input, int64_t fallback);
// A 1-based axis or position of a block as the 0-based one of the tensor
// functions; the lowest 32-bit number stays where it is.
int zt_tensor_from_one_based(int32_t n);
// Sets the runtime error to the tensor error text.
void zt_tensor_report_error(zt_runtime_context* ctx);
// Outputs the tensor through the block's holder, or reports the tensor error
// text when it is NULL.
void zt_tensor_output_or_fail(zt_block* block, zt_runtime_context* ctx, zt_tensor* t);
