// The "zentro-control" block library: the loop and branch C-blocks, driven by
// the VM through their continuations, and the two reporters that hand the code
// of an attached block or stack to a script as JSON.
#include "zt_control.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <span>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_type.h"

namespace {

// Defined below.
bool zt_control_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE = "libraries/zentro-control/src/zt_control.cpp";

// Steps shared by the loops: entered fresh, about to test, body just ran.
constexpr int STEP_FRESH = 0;
constexpr int STEP_TEST = 1;
constexpr int STEP_BODY_RAN = 2;

constexpr int MOUTH_BODY = 0;
constexpr int MOUTH_ELSE = 1;

void zt_control_deinit(zt_runtime_context*, zt_library*) {}

const zt_library_descriptor DESCRIPTOR = {"zentro-control", "1.0.0", zt_control_init, zt_control_deinit};

const zt_category_record CATEGORY = zt_builtin_category("Controle", {255, 171, 25, 255}, {207, 139, 23, 255});

// --- continuations -------------------------------------------------------------
// Each answers the mouth to run, ZT_MOUTH_YIELD or ZT_MOUTH_DONE, keeping its
// progress in the frame state's step and counter (both 0 on entry).

// The count is read once on entry; the counter holds the passes still allowed
// after the current one. Every pass is followed by a yield; a count of 0 or
// below ends at once without one.
int repeat_next(zt_control_frame_state* state) {
    if (state->step == STEP_BODY_RAN) {
        state->step = STEP_TEST;
        return ZT_MOUTH_YIELD;
    }
    int64_t passes = state->counter;
    if (state->step == STEP_FRESH) {
        passes = zt_cblock_arg_int(state, 0);
        state->step = STEP_TEST;
    }
    if (passes <= 0) return ZT_MOUTH_DONE;
    state->counter = passes - 1;
    state->step = STEP_BODY_RAN;
    return MOUTH_BODY;
}

// The condition is read before every pass; true on entry runs the body never.
int until_next(zt_control_frame_state* state) {
    if (state->step == STEP_BODY_RAN) {
        state->step = STEP_TEST;
        return ZT_MOUTH_YIELD;
    }
    if (zt_cblock_arg_bool(state, 0)) return ZT_MOUTH_DONE;
    state->step = STEP_BODY_RAN;
    return MOUTH_BODY;
}

// Body and yield alternate until the thread is stopped or an error ends it.
int forever_next(zt_control_frame_state* state) {
    if (state->step == STEP_BODY_RAN) {
        state->step = STEP_TEST;
        return ZT_MOUTH_YIELD;
    }
    state->step = STEP_BODY_RAN;
    return MOUTH_BODY;
}

int if_next(zt_control_frame_state* state) {
    if (state->step != STEP_FRESH) return ZT_MOUTH_DONE;
    state->step = STEP_TEST;
    return zt_cblock_arg_bool(state, 0) ? MOUTH_BODY : ZT_MOUTH_DONE;
}

int if_else_next(zt_control_frame_state* state) {
    if (state->step != STEP_FRESH) return ZT_MOUTH_DONE;
    state->step = STEP_TEST;
    return zt_cblock_arg_bool(state, 0) ? MOUTH_BODY : MOUTH_ELSE;
}

const zt_cblock_descriptor REPEAT = {1, nullptr, nullptr, 0, repeat_next, nullptr};
const zt_cblock_descriptor REPEAT_UNTIL = {1, nullptr, nullptr, 0, until_next, nullptr};
const zt_cblock_descriptor FOREVER = {1, nullptr, nullptr, ZT_CBLOCK_CAP, forever_next, nullptr};
const zt_cblock_descriptor IF = {1, nullptr, nullptr, 0, if_next, nullptr};
const zt_cblock_descriptor IF_ELSE = {2, "senão", nullptr, 0, if_else_next, nullptr};

// --- evaluates -------------------------------------------------------------------

// The C-blocks do their work in their continuations.
void eval_cblock(zt_block* block, zt_runtime_context*) { block->dirty = 0; }

// Passes on the JSON code the VM put into input 0 (the attached block or stack,
// not run).
void eval_code(zt_block* block, zt_runtime_context* context) {
    zt_block_set_output(block, 0, zt_value_copy(zt_block_get_input(block, context, 0)));
    block->dirty = 0;
}

// --- types -----------------------------------------------------------------------

const zt_port_spec COUNT_INPUTS[] = {{"vezes", ZT_TAG_INT}};
const zt_port_spec CONDITION_INPUTS[] = {{"condição", ZT_TAG_INT}};
const zt_port_spec CODE_INPUTS[] = {{"bloco", 0}};
const zt_port_spec CODE_OUTPUTS[] = {{"código", ZT_TAG_JSON}};

const zt_builtin_type TYPES[] = {
    {.name = "Control.Repeat", .inputs = COUNT_INPUTS, .input_count = 1, .evaluate = eval_cblock, .cblock = &REPEAT,
     .spec = "repita %1 vezes", .defaults = "10", .documented_name = "repeat_next",
     .description = "Repete o corpo do bloco o numero de vezes indicado"},
    {.name = "Control.RepeatUntil", .inputs = CONDITION_INPUTS, .input_count = 1, .evaluate = eval_cblock,
     .cblock = &REPEAT_UNTIL, .spec = "repita até que %1", .input_flags = {ZT_INPUT_BOOLEAN},
     .documented_name = "until_next", .description = "Repete o corpo enquanto a condicao for falsa"},
    {.name = "Control.Forever", .evaluate = eval_cblock, .cblock = &FOREVER, .spec = "sempre",
     .documented_name = "forever_next", .description = "Repete o corpo para sempre (ate clicar no botao vermelho)"},
    {.name = "Control.If", .inputs = CONDITION_INPUTS, .input_count = 1, .evaluate = eval_cblock, .cblock = &IF,
     .spec = "se %1 então", .input_flags = {ZT_INPUT_BOOLEAN}, .documented_name = "if_next",
     .description = "Executa o corpo se a condicao for verdadeira"},
    {.name = "Control.IfElse", .inputs = CONDITION_INPUTS, .input_count = 1, .evaluate = eval_cblock,
     .cblock = &IF_ELSE, .spec = "se %1 então", .input_flags = {ZT_INPUT_BOOLEAN}, .documented_name = "if_else_next",
     .description = "Executa o corpo 'entao' ou 'senao' conforme a condicao"},
    {.name = "Control.Code", .inputs = CODE_INPUTS, .input_count = 1, .outputs = CODE_OUTPUTS, .output_count = 1,
     .evaluate = eval_code, .spec = "código de %1", .input_flags = {ZT_INPUT_BLOCK_CODE},
     .documented_name = "eval_code", .description = "O codigo (JSON) do bloco encaixado, sem executa-lo"},
    {.name = "Control.StackCode", .inputs = CODE_INPUTS, .input_count = 1, .outputs = CODE_OUTPUTS,
     .output_count = 1, .evaluate = eval_code, .spec = "código da pilha %1", .input_flags = {ZT_INPUT_STACK_CODE},
     .documented_name = "eval_code", .description = "O codigo (JSON) da pilha encaixada, sem executa-la"},
};

}  // namespace

std::span<const zt_builtin_type> zt_control_type_rows(void) { return TYPES; }

extern "C" {

const zt_library_descriptor* zt_control_descriptor(void) { return &DESCRIPTOR; }

int64_t zt_control_passes_left(const zt_cblock_descriptor* cblock, const zt_control_frame_state* state) {
    if (cblock == nullptr || state == nullptr || state->step != STEP_TEST) return -1;
    // A type holds its own copy of the descriptor, with the same continuation.
    if (cblock->next == repeat_next) return state->counter;
    if (cblock->next == forever_next) return std::numeric_limits<int64_t>::max();
    return -1;
}

void zt_control_passes_leave(const zt_cblock_descriptor* cblock, zt_control_frame_state* state, int64_t left,
                             bool yielded) {
    if (cblock == nullptr || state == nullptr || (cblock->next != repeat_next && cblock->next != forever_next)) return;
    state->step = yielded ? STEP_TEST : STEP_BODY_RAN;
    if (cblock->next == repeat_next) state->counter = left;
}

bool zt_control_tests_condition(const zt_cblock_descriptor* cblock) {
    return cblock != nullptr && cblock->next == until_next;
}

void zt_control_condition_leave(const zt_cblock_descriptor* cblock, zt_control_frame_state* state, bool yielded) {
    if (cblock == nullptr || state == nullptr || cblock->next != until_next) return;
    state->step = yielded ? STEP_TEST : STEP_BODY_RAN;
}

}  // extern "C"

namespace {

bool zt_control_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
