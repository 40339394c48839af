// The "zentro-toml" block library: the Toml.Get block over the TOML reader. A
// long text is parsed on a worker while the script waits parked. A text that
// does not parse or a missing key gives the empty text; a key whose value
// the reader could not take gives it with an error that says why. Toml.Get
// keeps an index with a shared text, so many keys of one large text each
// cost the steps of their path.
#include "zt_toml_library.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_toml_index.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_park.h"

namespace {

// Defined below.
void zt_toml_library_deinit(zt_runtime_context* runtime, zt_library* library);
bool zt_toml_library_init(zt_runtime_context* runtime, zt_library* library);

// What the block keeps with a shared text: the index of its document.
constexpr uint32_t INDEX_NOTE = 0x544F4D4C;  // "TOML"

// Without an index the text is parsed for the one key: its value as text, the
// empty text when the text does not parse or the key is missing. A key whose
// value the reader could not take gives the empty text and the failure that
// names the key, where its value is and why.
zt_value read_get(const char* text, const char* key, std::string* failure) {
    char value[ZT_TOML_GET_TEXT];
    char message[ZT_ERROR_TEXT_SIZE];
    zt_toml_get(text, key, value, message, sizeof message);
    if (message[0] != '\0') *failure = message;
    return zt_value_text(value);
}

// A shared text is indexed at its first Toml.Get, and every later key over it
// follows the index.
void* make_index(const char* text, size_t length) { return zt_toml_index_text(text, length); }

zt_value indexed_get(const void* index, const char* text, const char* key, std::string* failure) {
    char value[ZT_TOML_GET_TEXT];
    char message[ZT_ERROR_TEXT_SIZE];
    zt_toml_index_get(static_cast<const zt_toml_index*>(index), text, key, value, message, sizeof message);
    if (message[0] != '\0') *failure = message;
    return zt_value_text(value);
}

// An index too large to keep answers by reading its text through.
bool answers_at_once(const void* index) {
    return static_cast<const zt_toml_index*>(index)->state != ZT_TOML_INDEX_READ_THROUGH;
}

void eval_get(zt_block* block, zt_runtime_context* context) {
    zt_park_parse_indexed<INDEX_NOTE, make_index, indexed_get, read_get, answers_at_once>(block, context, true);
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
