// Block types: name, ports, evaluate function, state hooks and everything the
// editor and the VM read to show and run a block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_block.h"

struct zt_draw_list;

inline constexpr int ZT_SHAPE_DERIVED = 0;
inline constexpr int ZT_SHAPE_COMMAND = 1;
inline constexpr int ZT_SHAPE_HAT = 2;
inline constexpr int ZT_SHAPE_REPORTER = 3;
inline constexpr int ZT_SHAPE_BOOLEAN = 4;

inline constexpr int ZT_TYPE_HIDDEN = 1 << 0;
inline constexpr int ZT_TYPE_ENDS_SLICE = 1 << 1;

inline constexpr int ZT_INPUT_BOOLEAN = 1 << 0;
inline constexpr int ZT_INPUT_VARIABLE_NAME = 1 << 1;
inline constexpr int ZT_INPUT_BLOCK_CODE = 1 << 2;
inline constexpr int ZT_INPUT_STACK_CODE = 1 << 3;

inline constexpr int ZT_OUTPUT_CONDITION = 1 << 0;

inline constexpr int ZT_CBLOCK_CAP = 1 << 0;

inline constexpr int ZT_MOUTH_YIELD = -2;
inline constexpr int ZT_MOUTH_DONE = -1;

inline constexpr int ZT_NATIVE_NONE = 0;
inline constexpr int ZT_NATIVE_FUNCTION = 1;
inline constexpr int ZT_NATIVE_LESS = 2;
inline constexpr int ZT_NATIVE_EQUAL = 3;
inline constexpr int ZT_NATIVE_GREATER = 4;
inline constexpr int ZT_NATIVE_AND = 5;
inline constexpr int ZT_NATIVE_OR = 6;
inline constexpr int ZT_NATIVE_NOT = 7;
inline constexpr int ZT_NATIVE_GET_VARIABLE = 8;
inline constexpr int ZT_NATIVE_SET_VARIABLE = 9;
inline constexpr int ZT_NATIVE_CHANGE_VARIABLE = 10;

inline constexpr size_t ZT_FRAME_TEXT_SIZE = 200;

struct zt_port_spec {
    const char* name;
    int type;  // a value tag; 0 accepts any value
};

struct zt_control_frame_state;
using zt_argument_callback = void (*)(zt_value* out, zt_control_frame_state* state, int input);

// The VM's per-C-block frame record handed to next and on_error.
struct zt_control_frame_state {
    int step;
    int64_t counter;
    char pending_error[ZT_FRAME_TEXT_SIZE];
    char saved_caught[ZT_FRAME_TEXT_SIZE];
    zt_runtime_context* context;
    zt_argument_callback argument;
};

struct zt_cblock_descriptor {
    int mouths;  // 1..3
    const char* second_mouth_label;
    const char* third_mouth_label;
    int flags;  // ZT_CBLOCK_CAP: nothing attaches below
    int (*next)(zt_control_frame_state* state);
    int (*on_error)(zt_control_frame_state* state, const char* message);
};

using zt_native_function = double (*)(const double* arguments);

struct zt_native_binding {
    int kind;
    zt_native_function function;
    int arity;
};

using zt_evaluate_fn = void (*)(zt_block* block, zt_runtime_context* context);
using zt_init_fn = bool (*)(zt_block* block, zt_runtime_context* context);
using zt_deinit_fn = void (*)(zt_block* block, zt_runtime_context* context);
using zt_draw_hook_fn = bool (*)(zt_block* block, zt_runtime_context* context, zt_draw_list** out);
using zt_formatter_fn = int (*)(zt_block* block, char* buffer, size_t size);

struct zt_block_type : zt_block {
    char* name;
    zt_port_spec* input_specs;
    int input_spec_count;
    zt_port_spec* output_specs;
    int output_spec_count;
    zt_evaluate_fn evaluate;
    size_t state_size;
    zt_init_fn init;
    zt_deinit_fn deinit;
    zt_draw_hook_fn draw;
    int shape;
    int flags;
    int* input_flags;
    int* output_flags;
    // The C-block descriptor, icon, display spec and defaults are the type's
    // own copies of what its setters were handed (their functions stay the
    // module's), so a type never points into a closed module's texts.
    const zt_cblock_descriptor* cblock;
    const char* icon;
    uint8_t lazy_inputs;
    const char* spec;
    const char* defaults;
    zt_native_binding native;
    zt_formatter_fn formatter;
};

extern "C" {

zt_block_type* zt_type_create(zt_runtime_context* context, const char* name, const zt_port_spec* inputs,
                              int input_count, const zt_port_spec* outputs, int output_count,
                              zt_evaluate_fn evaluate);
zt_block_type* zt_type_set_shape(zt_block_type* type, int shape);
zt_block_type* zt_type_add_flags(zt_block_type* type, int bits);
// The icon, spec, defaults and C-block descriptor (with its mouth labels) are
// copied; a NULL one clears the type's copy.
zt_block_type* zt_type_set_icon(zt_block_type* type, const char* icon);
zt_block_type* zt_type_set_spec(zt_block_type* type, const char* spec, const char* defaults);
zt_block_type* zt_type_set_cblock(zt_block_type* type, const zt_cblock_descriptor* descriptor);
zt_block_type* zt_type_set_native(zt_block_type* type, int kind, zt_native_function function, int arity);
zt_block_type* zt_type_set_formatter(zt_block_type* type, zt_formatter_fn formatter);
zt_block_type* zt_type_set_state(zt_block_type* type, size_t state_size, zt_init_fn init, zt_deinit_fn deinit);
void zt_type_set_input_flags(zt_block_type* type, int input, int flags);
void zt_type_set_output_flags(zt_block_type* type, int output, int flags);
int zt_type_input_flags(const zt_block_type* type, int input);
int zt_type_output_flags(const zt_block_type* type, int output);
// The shape a type shows: its own shape, or for shape 0 the one derived from its outputs.
int zt_type_effective_shape(const zt_block_type* type);

// Finishes every instance of the type (its deinit runs, its state is freed) and
// leaves it without a type, so that no block keeps a pointer to a type that is
// going away. Destroying a type and unloading a library do this first.
void zt_type_detach_instances(zt_runtime_context* context, zt_block_type* type);

bool zt_cblock_arg_bool(zt_control_frame_state* state, int input);
int64_t zt_cblock_arg_int(zt_control_frame_state* state, int input);

}  // extern "C"
