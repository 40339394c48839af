// The "zentro-syntax" block library: three blocks over the syntax highlighter
// of the services (zt_syntax_highlight, zt_syntax_highlight_inline), which the
// program carries for its code tab; a module of this library calls it there.
#include "zt_syntax_library.h"

#include <cstdlib>
#include <iterator>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_syntax.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// Defined below.
bool zt_syntax_library_init(zt_runtime_context* runtime, zt_library* library);

constexpr const char* SOURCE_PATH = "libraries/zentro-syntax/src/zt_syntax_library.cpp";

// The last field, which zentro-tensor fills with its fini, is null here: this file holds only
// constant tables, so it has nothing to tear down.
const zt_library_descriptor DESCRIPTOR = {"zentro-syntax", "1.0.0", zt_syntax_library_init, nullptr};
const zt_category_record CATEGORY = {"Sintaxe", 1.0f, 0.596f, 0.0f, 1.0f, 0.902f, 0.467f, 0.0f, 1.0f};

// A malloc'ed result (NULL counts as the empty text) becomes the output.
void output_owned(zt_block* block, char* text) {
    // The value is built before the free below, because zt_value_text has to read text while it is
    // still allocated.
    zt_block_set_output(block, 0, zt_value_text(text != nullptr ? text : ""));
    // free ignores NULL, so a NULL result needs no branch, and the "" literal above never reaches
    // it.
    std::free(text);
    block->dirty = 0;
}

void eval_highlight(zt_block* block, zt_runtime_context* context) {
    // The indexes follow TEXT_LANGUAGE: 0 is "texto", 1 is "linguagem". Reordering that table
    // means changing them here and in eval_inline.
    output_owned(block, zt_syntax_highlight(zt_block_input_text(block, context, 0), zt_block_input_text(block, context, 1)));
}

void eval_inline(zt_block* block, zt_runtime_context* context) {
    output_owned(block,
                 zt_syntax_highlight_inline(zt_block_input_text(block, context, 0), zt_block_input_text(block, context, 1)));
}

void eval_languages(zt_block* block, zt_runtime_context*) {
    // The list is a string literal, so it must not go through output_owned, which would free it;
    // that is why dirty is cleared separately here.
    zt_block_set_output(block, 0, zt_value_text(ZT_SYNTAX_LIBRARY_LANGUAGES));
    block->dirty = 0;
}

const zt_port_spec TEXT_LANGUAGE[] = {{"texto", ZT_TAG_TEXT}, {"linguagem", ZT_TAG_TEXT}};
const zt_port_spec XML_OUT[] = {{"xml", ZT_TAG_TEXT}};
const zt_port_spec LANGUAGES_OUT[] = {{"linguagens", ZT_TAG_TEXT}};

// Each count must match its port array by hand. Syntax.Languages names no inputs, so the
// initializer leaves that pointer null and its count 0.
const zt_builtin_type TYPES[] = {
    {.name = "Syntax.Highlight", .inputs = TEXT_LANGUAGE, .input_count = 2, .outputs = XML_OUT, .output_count = 1,
     .evaluate = eval_highlight, .documented_name = "eval_highlight",
     .description = "Realca a sintaxe de um texto (XML)"},
    {.name = "Syntax.Inline", .inputs = TEXT_LANGUAGE, .input_count = 2, .outputs = XML_OUT, .output_count = 1,
     .evaluate = eval_inline, .documented_name = "eval_inline",
     .description = "Realca uma unica linha de codigo (XML)"},
    {.name = "Syntax.Languages", .outputs = LANGUAGES_OUT, .output_count = 1, .evaluate = eval_languages,
     .documented_name = "eval_languages", .description = "Lista as linguagens suportadas"},
};

}  // namespace

extern "C" {

// DESCRIPTOR has internal linkage and static storage, so other files reach it through this pointer
// and must not free it.
const zt_library_descriptor* zt_syntax_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_syntax_library_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    // std::size takes the row count from TYPES, now 3, so a new row reaches both calls unaided.
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE_PATH);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
