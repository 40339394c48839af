// The "zentro-toml" block library: the Toml.Get block over the TOML reader. A
// long text is parsed on a worker while the script waits parked. A text that
// does not parse or a missing key gives the empty text; a key whose value
// the reader could not take gives it with an error that says why.
#include "zt_toml_library.h"

#include <iterator>
#include <string>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_toml.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"
#include "zt_park.h"

namespace {

// Defined below.
void zt_toml_library_deinit(zt_runtime_context* runtime, zt_library* library);
bool zt_toml_library_init(zt_runtime_context* runtime, zt_library* library);

constexpr size_t VALUE_TEXT = 512;

// Parses the text, finds the key in its root and gives the value as text;
// the empty text when the text does not parse or the key is missing. A key
// whose value the reader could not take gives the empty text and the failure
// that names the key, where its value is and why.
zt_value read_get(const char* text, const char* key, std::string* failure) {
    char out[VALUE_TEXT] = "";
    zt_toml_document* document = zt_toml_parse(text, nullptr);
    if (document != nullptr) {
        const zt_toml_node* node = zt_toml_find(document->root, key);
        if (const char* reason = zt_toml_invalid_reason(node)) {
            char message[ZT_ERROR_TEXT_SIZE];
            zt_utf8_format(message, sizeof message, "valor inválido na chave '%.120s' (linha %d, coluna %d): %s", key,
                           node->line, node->column, reason);
            *failure = message;
        }
        zt_toml_to_text(node, out, sizeof out);
    }
    zt_toml_free(document);
    return zt_value_text(out);
}

void eval_get(zt_block* block, zt_runtime_context* context) {
    zt_park_parse<read_get>(block, context, true);
}

const zt_category_record CATEGORY = {"TOML", 0.62f, 0.44f, 0.86f, 1.0f, 0.49f, 0.33f, 0.70f, 1.0f};

const zt_port_spec INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"chave", ZT_TAG_TEXT}};
const zt_port_spec OUTPUTS[] = {{"valor", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Toml.Get", .inputs = INPUTS, .input_count = 2, .outputs = OUTPUTS, .output_count = 1,
     .evaluate = eval_get, .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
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
