// The "zentro-variables" block library: named variables over the variable
// scopes (current scope, its parents, the global scope), and the editor's
// functions over the global variables.
#include "zt_variables.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_type.h"

namespace {

// Defined below.
bool zt_variables_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE = "libraries/zentro-variables/src/zt_variables.cpp";
constexpr const char* NAME_MESSAGE =
    "nome de variável longo demais: %zu bytes (um projeto guarda nomes de até %zu bytes): '%.64s'";

// Integral doubles strictly inside this bound convert to int64 safely.
constexpr double INT64_SAFE = 9.2e18;

void zt_variables_deinit(zt_runtime_context*, zt_library*) { zt_scope_clear_global(); }

const zt_library_descriptor DESCRIPTOR = {"zentro-variables", "1.0.0", zt_variables_init, zt_variables_deinit};

const zt_category_record CATEGORY = zt_builtin_category("Variáveis", {255, 140, 26, 255}, {219, 110, 0, 255});

// The block's lookup cache, made on first use from the runtime's zero-filling
// allocator; the block frees its state when it is destroyed.
zt_scope_lookup_cache* cache_of(zt_block* block, zt_runtime_context* context) {
    if (block->state == nullptr) block->state = zt_runtime_alloc(context, sizeof(zt_scope_lookup_cache));
    return static_cast<zt_scope_lookup_cache*>(block->state);
}

// The variable's name. An unconnected name input keeps its text at one address
// while its default stays, so the cache may know the name by its address; a
// connected name is compared by content on every lookup.
const char* variable_name(zt_block* block, zt_runtime_context* context, zt_scope_lookup_cache* cache) {
    if (block->input_count > 0) {
        const zt_input_record& record = block->inputs[0];
        const zt_value& fallback = record.default_value;
        if (record.source == nullptr && fallback.tag == ZT_TAG_TEXT && fallback.as.s != nullptr) {
            if (cache != nullptr) cache->name_is_stable = true;
            return fallback.as.s;
        }
    }
    if (cache != nullptr) cache->name_is_stable = false;
    return zt_block_input_text(block, context, 0);
}

bool integral(double x) { return x == std::trunc(x); }

// The value of Change: the integer v + d while both are integral and the sum
// fits, else the real v + d. An integer variable is added in 64 bits.
zt_value changed_value(const zt_value* current, double d) {
    if (current != nullptr && current->tag == ZT_TAG_INT && integral(d) && std::fabs(d) < INT64_SAFE) {
        int64_t sum = 0;
        if (!__builtin_add_overflow(current->as.i, static_cast<int64_t>(d), &sum)) return zt_value_int(sum);
    }
    double v = current != nullptr ? zt_value_number_or(current, 0.0) : 0.0;
    double sum = v + d;
    if (integral(v) && integral(d) && std::fabs(sum) < INT64_SAFE) {
        return zt_value_int(static_cast<int64_t>(std::round(sum)));
    }
    return zt_value_real(sum);
}

// A nada value is stored as the integer 0.
zt_value declared_value(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 1);
    return value->tag == ZT_TAG_NADA ? zt_value_int(0) : zt_value_copy(value);
}

// Says why a variable was not made: the global scope takes no new name longer
// than a project file keeps (ZT_SCOPE_GLOBAL_NAME_MAX); nothing else refuses.
void check_made(bool made, const char* name, zt_runtime_context* context) {
    if (made || !zt_scope_name_refused(name)) return;
    zt_runtime_set_error(context, NAME_MESSAGE, std::strlen(name), ZT_SCOPE_GLOBAL_NAME_MAX, name);
}

// --- evaluates -------------------------------------------------------------------

// Sets the variable where it is found, else creates it in the global scope.
void eval_var_set(zt_block* block, zt_runtime_context* context) {
    zt_scope_lookup_cache* cache = cache_of(block, context);
    const char* name = variable_name(block, context, cache);
    check_made(zt_scope_assign_cached(name, zt_block_get_input(block, context, 1), cache), name, context);
    block->dirty = 0;
}

void eval_var_change(zt_block* block, zt_runtime_context* context) {
    zt_scope_lookup_cache* cache = cache_of(block, context);
    const zt_value* by = zt_block_get_input(block, context, 1);
    bool by_integer = by->tag == ZT_TAG_INT;
    int64_t step = by_integer ? by->as.i : 0;
    double d = by_integer ? static_cast<double>(step) : zt_value_number_or(by, 0.0);
    const char* name = variable_name(block, context, cache);
    zt_value* current = zt_scope_lookup_cached(name, cache);
    // An integer changed by an integer stays one while the sum fits: only the
    // number changes, in place.
    int64_t total = 0;
    if (current != nullptr && current->tag == ZT_TAG_INT && by_integer &&
        !__builtin_add_overflow(current->as.i, step, &total)) {
        current->as.i = total;
        block->dirty = 0;
        return;
    }
    zt_value sum = changed_value(current, d);
    if (current != nullptr) {
        // The variable exists where the lookup found it: replace its value in place.
        zt_value_destroy(current);
        *current = sum;
    } else {
        check_made(zt_scope_assign_cached(name, &sum, cache), name, context);
        zt_value_destroy(&sum);
    }
    block->dirty = 0;
}

// An unknown variable reads as the integer 0.
void eval_var_get(zt_block* block, zt_runtime_context* context) {
    zt_scope_lookup_cache* cache = cache_of(block, context);
    const zt_value* value = zt_scope_lookup_cached(variable_name(block, context, cache), cache);
    zt_block_set_output(block, 0, value != nullptr ? zt_value_copy(value) : zt_value_int(0));
    block->dirty = 0;
}

void eval_var_local(zt_block* block, zt_runtime_context* context) {
    zt_value value = declared_value(block, context);
    const char* name = zt_block_input_text(block, context, 0);
    check_made(zt_scope_set_local(name, &value), name, context);
    zt_value_destroy(&value);
    block->dirty = 0;
}

void eval_var_global(zt_block* block, zt_runtime_context* context) {
    zt_value value = declared_value(block, context);
    const char* name = zt_block_input_text(block, context, 0);
    check_made(zt_scope_set_global(name, &value), name, context);
    zt_value_destroy(&value);
    block->dirty = 0;
}

// Removes the innermost variable of that name: a local before the global.
void eval_var_delete(zt_block* block, zt_runtime_context* context) {
    const char* name = zt_block_input_text(block, context, 0);
    if (!zt_scope_delete(name) && name[0] != '\0') {
        zt_runtime_set_error(context, "variável '%s' não existe", name);
    }
    block->dirty = 0;
}

// --- types -----------------------------------------------------------------------

const zt_port_spec NAME_VALUE[] = {{"variável", ZT_TAG_TEXT}, {"valor", 0}};
const zt_port_spec NAME_ONLY[] = {{"variável", ZT_TAG_TEXT}};
const zt_port_spec VALUE_OUT[] = {{"valor", 0}};

// Input 0 of every type names the variable.
const zt_builtin_type TYPES[] = {
    {.name = "Variables.Set", .inputs = NAME_VALUE, .input_count = 2, .evaluate = eval_var_set,
     .spec = "mude %1 para %2", .defaults = "x|0", .native = {ZT_NATIVE_SET_VARIABLE, nullptr, 2},
     .input_flags = {ZT_INPUT_VARIABLE_NAME}, .documented_name = "eval_var_set",
     .description = "Define o valor de uma variavel"},
    {.name = "Variables.Change", .inputs = NAME_VALUE, .input_count = 2, .evaluate = eval_var_change,
     .spec = "adicione %2 a %1", .defaults = "x|1", .native = {ZT_NATIVE_CHANGE_VARIABLE, nullptr, 2},
     .input_flags = {ZT_INPUT_VARIABLE_NAME}, .documented_name = "eval_var_change",
     .description = "Altera (incrementa) o valor de uma variavel"},
    {.name = "Variables.Get", .inputs = NAME_ONLY, .input_count = 1, .outputs = VALUE_OUT, .output_count = 1,
     .evaluate = eval_var_get, .spec = "%1", .defaults = "x", .native = {ZT_NATIVE_GET_VARIABLE, nullptr, 1},
     .input_flags = {ZT_INPUT_VARIABLE_NAME}, .documented_name = "eval_var_get",
     .description = "Le o valor de uma variavel"},
    {.name = "Variables.DeclareLocal", .inputs = NAME_VALUE, .input_count = 2, .evaluate = eval_var_local,
     .spec = "crie variável local %1 com valor %2", .defaults = "contador|0", .input_flags = {ZT_INPUT_VARIABLE_NAME},
     .documented_name = "eval_var_local",
     .description = "Cria uma variavel que so existe neste script (ou nesta chamada de Meus Blocos)"},
    {.name = "Variables.DeclareGlobal", .inputs = NAME_VALUE, .input_count = 2, .evaluate = eval_var_global,
     .spec = "crie variável global %1 com valor %2", .defaults = "placar|0", .input_flags = {ZT_INPUT_VARIABLE_NAME},
     .documented_name = "eval_var_global", .description = "Cria uma variavel visivel em todos os scripts"},
    {.name = "Variables.Delete", .inputs = NAME_ONLY, .input_count = 1, .evaluate = eval_var_delete,
     .spec = "apague a variável %1", .defaults = "contador", .input_flags = {ZT_INPUT_VARIABLE_NAME},
     .documented_name = "eval_var_delete", .description = "Apaga a variavel (a local, se houver; senao a global)"},
};

// Reads the whole text (after leading white space) as a base-10 int64.
bool read_integer(const char* text, int64_t* out) {
    char* end = nullptr;
    errno = 0;
    long long number = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    *out = number;
    return true;
}

// Reads the whole text (after leading white space) as a finite real.
bool read_real(const char* text, double* out) {
    char* end = nullptr;
    double number = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(number)) return false;
    *out = number;
    return true;
}

}  // namespace

std::span<const zt_builtin_type> zt_variables_type_rows(void) { return TYPES; }

extern "C" {

const zt_library_descriptor* zt_variables_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_variables_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace

extern "C" {

int zt_variables_global_count(void) { return zt_scope_global_count(); }

const char* zt_variables_global_name(int index) { return zt_scope_global_name(index); }

zt_value* zt_variables_global_value(int index) { return zt_scope_global_value(index); }

void zt_variables_drop_block_refs(void) { zt_scope_forget_blocks(); }

void zt_variables_clear_globals(void) { zt_scope_clear_global(); }

void zt_variables_set_global_text(const char* name, const char* text) {
    if (name == nullptr || name[0] == '\0') return;
    if (text == nullptr) text = "";
    int64_t integer = 0;
    double real = 0.0;
    zt_value value{};
    if (read_integer(text, &integer)) {
        value = zt_value_int(integer);
    } else if (read_real(text, &real)) {
        value = zt_value_real(real);
    } else {
        value = zt_value_text(text);
    }
    zt_scope_set_global(name, &value);
    zt_value_destroy(&value);
}

}  // extern "C"
