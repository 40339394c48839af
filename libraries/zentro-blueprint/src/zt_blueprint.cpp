// The "zentro-blueprint" library: Blueprint.Format and Blueprint.Version,
// reporters without inputs that never set the runtime's error text.
#include "zt_blueprint.h"

#include <iterator>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// Defined below.
void zt_blueprint_fini(zt_runtime_context* runtime, zt_library* library);
// Declared ahead because DESCRIPTOR takes the address of this function, whose body needs the TYPES
// and CATEGORY tables and so stands at the end.
bool zt_blueprint_init(zt_runtime_context* runtime, zt_library* library);

// The text comes from the header's constant, so the block and any code that uses
// ZT_BLUEPRINT_FORMAT agree on the id.
void eval_format(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_text(ZT_BLUEPRINT_FORMAT));
}

void eval_version(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_int(ZT_BLUEPRINT_VERSION));
}

const zt_category_record CATEGORY = {"Blueprint", 0.431f, 0.549f, 1.0f, 1.0f, 0.275f, 0.373f, 0.824f, 1.0f};

const zt_port_spec FORMAT_OUTPUTS[] = {{"formato", ZT_TAG_TEXT}};
const zt_port_spec VERSION_OUTPUTS[] = {{"versao", ZT_TAG_INT}};

// The counts are written by hand and must match the length of the output arrays they stand beside.
const zt_builtin_type TYPES[] = {
    {.name = "Blueprint.Format", .outputs = FORMAT_OUTPUTS, .output_count = 1, .evaluate = eval_format},
    {.name = "Blueprint.Version", .outputs = VERSION_OUTPUTS, .output_count = 1, .evaluate = eval_version},
};

const zt_library_descriptor DESCRIPTOR = {"zentro-blueprint", "1.0.0", zt_blueprint_init, zt_blueprint_fini};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_blueprint_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

// The count is taken from the table itself, so a new row in TYPES is registered without a change
// here.
bool zt_blueprint_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

// Nothing to release: the library's own tables are constants with static storage.
void zt_blueprint_fini(zt_runtime_context*, zt_library*) {}

}  // namespace
