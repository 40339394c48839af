// The "zentro-toml" block library: the Toml.Get block over the TOML reader.
#include "zt_toml_library.h"

#include <iterator>
#include <string>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_toml.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// Defined below.
void zt_toml_library_deinit(zt_runtime_context* runtime, zt_library* library);
bool zt_toml_library_init(zt_runtime_context* runtime, zt_library* library);

constexpr size_t VALUE_TEXT = 512;

// The input's text (borrowed) when its value is a text, else the empty text.
const char* text_of(zt_block* block, zt_runtime_context* context, int input) {
    const zt_value* value = zt_block_get_input(block, context, input);
    if (value == nullptr || value->tag != ZT_TAG_TEXT || value->as.s == nullptr) return "";
    return value->as.s;
}

// Parses the text, finds the key in its root and outputs the value as text;
// the empty text when the text does not parse or the key is missing.
void eval_get(zt_block* block, zt_runtime_context* context) {
    // The key is read first and kept, so that the text, borrowed from its
    // input (not copied), is used before any other input runs.
    const std::string key = text_of(block, context, 1);
    const char* text = text_of(block, context, 0);
    char out[VALUE_TEXT] = "";
    zt_toml_document* document = zt_toml_parse(text, nullptr);
    if (document != nullptr) zt_toml_to_text(zt_toml_find(document->root, key.c_str()), out, sizeof out);
    zt_toml_free(document);
    zt_block_set_output(block, 0, zt_value_text(out));
    block->dirty = 0;
}

const zt_category_record CATEGORY = {"TOML", 0.62f, 0.44f, 0.86f, 1.0f, 0.49f, 0.33f, 0.70f, 1.0f};

const zt_port_spec INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"chave", ZT_TAG_TEXT}};
const zt_port_spec OUTPUTS[] = {{"valor", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Toml.Get", .inputs = INPUTS, .input_count = 2, .outputs = OUTPUTS, .output_count = 1,
     .evaluate = eval_get},
};

const zt_library_descriptor DESCRIPTOR = {"zentro-toml", "1.0.0", zt_toml_library_init, zt_toml_library_deinit};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_toml_library_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_toml_library_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

void zt_toml_library_deinit(zt_runtime_context*, zt_library*) {}

}  // namespace
