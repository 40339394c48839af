// The "zentro-environ" block library: Environ.Get, Set, Has and Unset read and
// write the settings table (and through it the process environment).
#include "zt_environ.h"

#include <iterator>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_settings.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// Defined below.
bool zt_environ_init(zt_runtime_context* runtime, zt_library* library);

// Nothing to undo: the pairs belong to the process-wide settings table, so they and their
// environment variables outlast the library.
void zt_environ_deinit(zt_runtime_context*, zt_library*) {}

const zt_library_descriptor DESCRIPTOR = {"zentro-environ", "1.0.0", zt_environ_init, zt_environ_deinit};

const zt_category_record CATEGORY = zt_builtin_category("Ambiente", {92, 107, 192, 255}, {57, 73, 171, 255});

// A missing text becomes the empty name, which zt_settings_set ignores.
const char* name_input(zt_block* block, zt_runtime_context* context) {
    const char* name = zt_block_input_text(block, context, 0);
    return name != nullptr ? name : "";
}

// A name without a pair in the table falls back to the process environment, then to the empty
// text, so this can give a value where Environ.Has gives 0.
void eval_get(zt_block* block, zt_runtime_context* context) {
    zt_block_set_output(block, 0, zt_value_text(zt_settings_get(name_input(block, context))));
    block->dirty = 0;
}

// Changes the table and the environment variable but writes no file. With the table full, a new
// name is held aside, yet its variable is set.
void eval_set(zt_block* block, zt_runtime_context* context) {
    zt_settings_set(name_input(block, context), zt_block_input_text(block, context, 1));
    block->dirty = 0;
}

// Looks only at the table: a variable known just to the environment, or a pair held aside, gives
// 0.
void eval_has(zt_block* block, zt_runtime_context* context) {
    zt_block_set_output(block, 0, zt_value_int(zt_settings_has(name_input(block, context)) ? 1 : 0));
    block->dirty = 0;
}

// Removes the pair together with its environment variable. A name that is not stored leaves the
// environment untouched, so Environ.Get may still find a value.
void eval_unset(zt_block* block, zt_runtime_context* context) {
    zt_settings_unset(name_input(block, context));
    block->dirty = 0;
}

const zt_port_spec NAME[] = {{"nome", ZT_TAG_TEXT}};
const zt_port_spec NAME_VALUE[] = {{"nome", ZT_TAG_TEXT}, {"valor", ZT_TAG_TEXT}};
const zt_port_spec VALUE[] = {{"valor", ZT_TAG_TEXT}};
const zt_port_spec EXISTS[] = {{"existe", ZT_TAG_INT}};

// Set and Unset name no outputs, so their output fields stay zero and their evaluators set none.
const zt_builtin_type TYPES[] = {
    {.name = "Environ.Get", .inputs = NAME, .input_count = 1, .outputs = VALUE, .output_count = 1,
     .evaluate = eval_get},
    {.name = "Environ.Set", .inputs = NAME_VALUE, .input_count = 2, .evaluate = eval_set},
    {.name = "Environ.Has", .inputs = NAME, .input_count = 1, .outputs = EXISTS, .output_count = 1,
     .evaluate = eval_has},
    {.name = "Environ.Unset", .inputs = NAME, .input_count = 1, .evaluate = eval_unset},
};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_environ_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_environ_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
