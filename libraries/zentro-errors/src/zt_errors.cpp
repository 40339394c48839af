// The "zentro-errors" block library: the try C-blocks, whose error handlers the
// VM calls while it unwinds, and the reporters that raise errors and build and
// take apart result values.
#include "zt_errors.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_ref.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// Defined below.
bool zt_errors_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE = "libraries/zentro-errors/src/zt_errors.cpp";

// Raised and unwrapped messages are formatted into this many bytes.
constexpr size_t MESSAGE_SIZE = 256;
constexpr const char* EMPTY_MESSAGE = "erro";

// Steps of both try blocks.
constexpr int STEP_FRESH = 0;
constexpr int STEP_BODY = 1;
constexpr int STEP_HANDLER = 2;
constexpr int STEP_FINALLY = 3;

constexpr int MOUTH_BODY = 0;
constexpr int MOUTH_HANDLER = 1;
constexpr int MOUTH_FINALLY = 2;

const zt_library_descriptor DESCRIPTOR = {"zentro-errors", "1.0.0", zt_errors_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("Erros", {98, 104, 255, 255}, {70, 74, 214, 255});

// --- caught text -------------------------------------------------------------
// A handler runs with the caught text set to its error's message; the text it
// replaced is kept in the frame and put back when the handler ends, so an outer
// handler sees its own message again after an inner one.

void save_caught(zt_control_frame_state* state, const char* message) {
    zt_utf8_copy(state->saved_caught, sizeof state->saved_caught, zt_runtime_message(state->context));
    zt_runtime_set_message(state->context, message);
}

void restore_caught(zt_control_frame_state* state) { zt_runtime_set_message(state->context, state->saved_caught); }

// --- Errors.TryCatch ---------------------------------------------------------

int try_catch_next(zt_control_frame_state* state) {
    switch (state->step) {
        case STEP_FRESH:
            state->step = STEP_BODY;
            return MOUTH_BODY;
        case STEP_HANDLER:
            restore_caught(state);
            return ZT_MOUTH_DONE;
        default:
            return ZT_MOUTH_DONE;
    }
}

// An error in the body runs the handler; one in the handler travels on.
int try_catch_on_error(zt_control_frame_state* state, const char* message) {
    if (state->step == STEP_BODY) {
        save_caught(state, message);
        state->step = STEP_HANDLER;
        return MOUTH_HANDLER;
    }
    if (state->step == STEP_HANDLER) restore_caught(state);
    return ZT_MOUTH_DONE;
}

// --- Errors.Try ----------------------------------------------------------------

int try_next(zt_control_frame_state* state) {
    switch (state->step) {
        case STEP_FRESH:
            state->step = STEP_BODY;
            return MOUTH_BODY;
        case STEP_BODY:
            state->step = STEP_FINALLY;
            return MOUTH_FINALLY;
        case STEP_HANDLER:
            restore_caught(state);
            state->step = STEP_FINALLY;
            return MOUTH_FINALLY;
        case STEP_FINALLY:
            // An error of the handler waited for the final part; it unwinds on now.
            if (state->pending_error[0] != '\0') {
                zt_runtime_set_error(state->context, "%s", state->pending_error);
                state->pending_error[0] = '\0';
            }
            return ZT_MOUTH_DONE;
        default:
            return ZT_MOUTH_DONE;
    }
}

// An error in the body runs the handler; one in the handler runs the final part
// first and is raised again after it; one in the final part travels on.
int try_on_error(zt_control_frame_state* state, const char* message) {
    if (state->step == STEP_BODY) {
        save_caught(state, message);
        state->step = STEP_HANDLER;
        return MOUTH_HANDLER;
    }
    if (state->step == STEP_HANDLER) {
        restore_caught(state);
        zt_utf8_copy(state->pending_error, sizeof state->pending_error, message);
        state->step = STEP_FINALLY;
        return MOUTH_FINALLY;
    }
    return ZT_MOUTH_DONE;
}

const zt_cblock_descriptor TRY_CATCH = {2, "se der erro", nullptr, 0, try_catch_next, try_catch_on_error};
const zt_cblock_descriptor TRY = {3, "se der erro", "finalmente", 0, try_next, try_on_error};

// --- reporters -----------------------------------------------------------------

void eval_try_block(zt_block* block, zt_runtime_context*) { block->dirty = 0; }

// Writes the value, formatted into MESSAGE_SIZE bytes, as the runtime's error
// text; "erro" when it formats empty.
void raise_value(zt_runtime_context* context, const zt_value* value) {
    char message[MESSAGE_SIZE];
    zt_value_format(value, message, sizeof message);
    zt_runtime_set_error(context, "%s", message[0] != '\0' ? message : EMPTY_MESSAGE);
}

void eval_raise(zt_block* block, zt_runtime_context* context) {
    raise_value(context, zt_block_get_input(block, context, 0));
    block->dirty = 0;
}

void eval_caught(zt_block* block, zt_runtime_context* context) {
    zt_block_set_output(block, 0, zt_value_text(zt_runtime_message(context)));
    block->dirty = 0;
}

// Output 0 takes the result (a reference of its own); ours is dropped.
void set_result_output(zt_block* block, zt_result* result) {
    zt_block_set_output(block, 0, zt_value_from_result(result));
    zt_result_release(result);
}

// The type has lazy inputs: the source of input 0 is evaluated here, between
// the runtime's error text being set aside and looked at again.
void eval_attempt(zt_block* block, zt_runtime_context* context) {
    char earlier[ZT_ERROR_TEXT_SIZE];
    zt_utf8_copy(earlier, sizeof earlier, zt_runtime_error(context));
    zt_runtime_clear_error(context);
    const zt_value* value = zt_block_get_input(block, context, 0);
    zt_result* result = nullptr;
    if (zt_runtime_error(context)[0] != '\0') {
        zt_value message = zt_value_text(zt_runtime_error(context));
        result = zt_result_error(&message);
        zt_value_destroy(&message);
        zt_runtime_clear_error(context);
    } else {
        result = zt_result_ok(value);
    }
    set_result_output(block, result);
    if (earlier[0] != '\0') zt_runtime_set_error(context, "%s", earlier);
    block->dirty = 0;
}

void eval_ok(zt_block* block, zt_runtime_context* context) {
    set_result_output(block, zt_result_ok(zt_block_get_input(block, context, 0)));
    block->dirty = 0;
}

void eval_err(zt_block* block, zt_runtime_context* context) {
    set_result_output(block, zt_result_error(zt_block_get_input(block, context, 0)));
    block->dirty = 0;
}

void eval_is_ok(zt_block* block, zt_runtime_context* context) {
    zt_block_set_output(block, 0, zt_value_int(zt_result_is_ok(zt_block_get_input(block, context, 0)) ? 1 : 0));
    block->dirty = 0;
}

void eval_is_err(zt_block* block, zt_runtime_context* context) {
    zt_block_set_output(block, 0,
                        zt_value_int(zt_result_is_error(zt_block_get_input(block, context, 0)) ? 1 : 0));
    block->dirty = 0;
}

// The value a result wraps, or the value itself when it is not a result.
zt_value inner_copy(const zt_value* value) {
    const zt_result* result = zt_value_as_result(value);
    return zt_value_copy(result != nullptr ? &result->value : value);
}

void eval_unwrap_or(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    if (zt_result_is_error(value)) {
        zt_block_set_output(block, 0, zt_value_copy(zt_block_get_input(block, context, 1)));
    } else {
        zt_block_set_output(block, 0, inner_copy(value));
    }
    block->dirty = 0;
}

void eval_unwrap(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    if (zt_result_is_error(value)) {
        raise_value(context, &zt_value_as_result(value)->value);
        zt_block_set_output(block, 0, zt_value{});
    } else {
        zt_block_set_output(block, 0, inner_copy(value));
    }
    block->dirty = 0;
}

void eval_message(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    char* text = zt_result_is_error(value) ? zt_value_to_text(&zt_value_as_result(value)->value) : nullptr;
    zt_value message{};
    message.tag = ZT_TAG_TEXT;
    message.as.s = text != nullptr ? text : strdup("");
    zt_block_set_output(block, 0, message);
    block->dirty = 0;
}

// --- types -----------------------------------------------------------------------

const zt_port_spec RAISE_INPUTS[] = {{"mensagem", ZT_TAG_TEXT}};
const zt_port_spec MESSAGE_OUTPUTS[] = {{"mensagem", ZT_TAG_TEXT}};
const zt_port_spec VALUE_INPUTS[] = {{"valor", 0}};
const zt_port_spec VALUE_OUTPUTS[] = {{"valor", 0}};
const zt_port_spec ERROR_INPUTS[] = {{"erro", 0}};
const zt_port_spec RESULT_OUTPUTS[] = {{"resultado", ZT_TAG_RESULT}};
const zt_port_spec IS_OK_OUTPUTS[] = {{"é ok", ZT_TAG_INT}};
const zt_port_spec IS_ERR_OUTPUTS[] = {{"é erro", ZT_TAG_INT}};
const zt_port_spec UNWRAP_OR_INPUTS[] = {{"resultado", 0}, {"padrão", 0}};

const zt_builtin_type TYPES[] = {
    {.name = "Errors.TryCatch", .evaluate = eval_try_block, .cblock = &TRY_CATCH, .spec = "tente"},
    {.name = "Errors.Try", .evaluate = eval_try_block, .cblock = &TRY, .spec = "tente"},
    {.name = "Errors.Raise", .inputs = RAISE_INPUTS, .input_count = 1, .evaluate = eval_raise,
     .spec = "lance o erro %1", .defaults = "algo deu errado"},
    {.name = "Errors.Caught", .outputs = MESSAGE_OUTPUTS, .output_count = 1, .evaluate = eval_caught,
     .spec = "erro capturado"},
    {.name = "Errors.Attempt", .inputs = VALUE_INPUTS, .input_count = 1, .outputs = RESULT_OUTPUTS, .output_count = 1,
     .evaluate = eval_attempt, .spec = "tente obter %1", .lazy_inputs = 1},
    {.name = "Errors.Ok", .inputs = VALUE_INPUTS, .input_count = 1, .outputs = RESULT_OUTPUTS, .output_count = 1,
     .evaluate = eval_ok, .spec = "Ok( %1 )", .defaults = "42"},
    {.name = "Errors.Err", .inputs = ERROR_INPUTS, .input_count = 1, .outputs = RESULT_OUTPUTS, .output_count = 1,
     .evaluate = eval_err, .spec = "Erro( %1 )", .defaults = "não achei"},
    {.name = "Errors.IsOk", .inputs = VALUE_INPUTS, .input_count = 1, .outputs = IS_OK_OUTPUTS, .output_count = 1,
     .evaluate = eval_is_ok, .spec = "%1 é ok?", .output_flags = {ZT_OUTPUT_CONDITION}},
    {.name = "Errors.IsErr", .inputs = VALUE_INPUTS, .input_count = 1, .outputs = IS_ERR_OUTPUTS, .output_count = 1,
     .evaluate = eval_is_err, .spec = "%1 é erro?", .output_flags = {ZT_OUTPUT_CONDITION}},
    {.name = "Errors.UnwrapOr", .inputs = UNWRAP_OR_INPUTS, .input_count = 2, .outputs = VALUE_OUTPUTS,
     .output_count = 1, .evaluate = eval_unwrap_or, .spec = "valor de %1 ou %2", .defaults = "|0"},
    {.name = "Errors.Unwrap", .inputs = VALUE_INPUTS, .input_count = 1, .outputs = VALUE_OUTPUTS, .output_count = 1,
     .evaluate = eval_unwrap, .spec = "desembrulhe %1"},
    {.name = "Errors.Message", .inputs = VALUE_INPUTS, .input_count = 1, .outputs = MESSAGE_OUTPUTS,
     .output_count = 1, .evaluate = eval_message, .spec = "mensagem do erro %1"},
};

// Registered in this order, which is not the order of the types.
const zt_builtin_doc DOCS[] = {
    {"Errors.Try", "try_next", "Roda o primeiro bloco; se der erro, o segundo; e sempre o terceiro no fim"},
    {"Errors.TryCatch", "try_catch_next",
     "Roda o primeiro bloco; se der erro, roda o segundo em vez de parar o script"},
    {"Errors.Raise", "eval_raise", "Levanta um erro (para o script, ou vai para o \"se der erro\")"},
    {"Errors.Caught", "eval_caught", "Mensagem do erro dentro do \"se der erro\""},
    {"Errors.Attempt", "eval_attempt", "Avalia o valor e devolve um resultado: Ok(valor) ou Erro(mensagem)"},
    {"Errors.Ok", "eval_ok", "Resultado de sucesso com o valor"},
    {"Errors.Err", "eval_err", "Resultado de erro com a mensagem"},
    {"Errors.IsOk", "eval_is_ok", "Verdadeiro se o resultado for ok"},
    {"Errors.IsErr", "eval_is_err", "Verdadeiro se o resultado for erro"},
    {"Errors.UnwrapOr", "eval_unwrap_or", "Valor do resultado, ou o padrao se for erro"},
    {"Errors.Unwrap", "eval_unwrap", "Valor do resultado; se for erro, levanta o erro"},
    {"Errors.Message", "eval_message", "Mensagem de um resultado de erro (vazio se ok)"},
};

}  // namespace

std::span<const zt_builtin_type> zt_errors_type_rows(void) { return TYPES; }

extern "C" {

const zt_library_descriptor* zt_errors_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_errors_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_docs(DOCS, std::size(DOCS), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
