// The "zentro-appearance" block library: lines printed to standard output,
// which the VM captures into the editor's console while a script runs.
#include "zt_appearance.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_type.h"

namespace {

// Defined below.
bool zt_appearance_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE = "libraries/zentro-appearance/src/zt_appearance.cpp";
constexpr const char* DEFAULT_LABEL = "resultado";

// Nothing to release: the descriptor, category and type rows all have static storage.
void zt_appearance_deinit(zt_runtime_context*, zt_library*) {}

const zt_library_descriptor DESCRIPTOR = {"zentro-appearance", "1.0.0", zt_appearance_init, zt_appearance_deinit};

const zt_category_record CATEGORY = zt_builtin_category("Aparência", {153, 102, 255, 255}, {119, 77, 203, 255});

// The tag is checked before as.s is read. A null text pointer counts as empty, while a number such
// as 0 does not, so it still prints as "label = 0".
bool nada_or_empty(const zt_value* value) {
    if (value->tag == ZT_TAG_NADA) return true;
    return value->tag == ZT_TAG_TEXT && (value->as.s == nullptr || value->as.s[0] == '\0');
}

// "label" alone when the value is nada or an empty text, else "label = value";
// an empty label reads "resultado".
void eval_print(zt_block* block, zt_runtime_context* context) {
    // Indexes 0 and 1 here and below follow the order of PRINT_INPUTS, so reordering that table
    // means changing them too.
    std::string label = zt_block_input_text(block, context, 0);
    if (label.empty()) label = DEFAULT_LABEL;
    const zt_value* value = zt_block_get_input(block, context, 1);
    if (nada_or_empty(value)) {
        std::printf("%s\n", label.c_str());
    } else {
        // The text belongs to this block and is freed after printing; a null result prints as
        // "label = " with nothing after it.
        char* text = zt_value_to_text(value);
        std::printf("%s = %s\n", label.c_str(), text != nullptr ? text : "");
        std::free(text);
    }
    // Standard output may be fully buffered when it is not a terminal, so without the flush a line
    // could show up late.
    std::fflush(stdout);
    block->dirty = 0;
}

// Only an integer value prints itself; any other prints 0.
void eval_print_int(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    // No conversion is tried: a text "7" prints 0. The cast makes the argument match %lld on every
    // platform.
    long long number = value->tag == ZT_TAG_INT ? static_cast<long long>(value->as.i) : 0;
    std::printf("%lld\n", number);
    std::fflush(stdout);
    block->dirty = 0;
}

const zt_port_spec PRINT_INPUTS[] = {{"label", ZT_TAG_TEXT}, {"value", 0}};
const zt_port_spec PRINT_INT_INPUTS[] = {{"n", ZT_TAG_INT}};

// Each input_count must equal the length of its inputs array, since a plain pointer carries no
// length.
const zt_builtin_type TYPES[] = {
    {.name = "IO.Print", .inputs = PRINT_INPUTS, .input_count = 2, .evaluate = eval_print, .spec = "escreva %1 %2",
     .defaults = "Olá!|", .documented_name = "eval_print", .description = "Mostra um texto e um valor na saida"},
    {.name = "IO.PrintInt", .inputs = PRINT_INT_INPUTS, .input_count = 1, .evaluate = eval_print_int,
     .spec = "escreva o número %1", .documented_name = "eval_print_int",
     .description = "Mostra um numero inteiro na saida"},
};

}  // namespace

// The span views the static table, so it stays valid after the call.
std::span<const zt_builtin_type> zt_appearance_type_rows(void) { return TYPES; }

extern "C" {

const zt_library_descriptor* zt_appearance_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_appearance_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    // Docs and types come from the same rows; only the result of adding the types decides whether
    // init succeeds.
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
