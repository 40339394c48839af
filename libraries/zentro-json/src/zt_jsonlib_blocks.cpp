// The json library's blocks, Json.Get and Json.Valid, and its registration.
// The blocks report only through their outputs and never set the runtime's
// error text. A long text is parsed on a worker while the script waits parked.
// Json.Get keeps an index with a shared text, so many paths over one large
// text each cost their own steps.
#include <cstdint>
#include <iterator>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_jsonlib.h"
#include "zt_library.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_park.h"

namespace {

// Defined below.
void zt_jsonlib_eval_get(zt_block* block, zt_runtime_context* context);
void zt_jsonlib_eval_valid(zt_block* block, zt_runtime_context* context);
void zt_jsonlib_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_jsonlib_init(zt_runtime_context* runtime, zt_library* library);

constexpr size_t VALUE_TEXT = 512;

const zt_category_record CATEGORY = zt_builtin_category("JSON", {240, 173, 78, 255}, {211, 132, 27, 255});

const zt_port_spec GET_INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"chave", ZT_TAG_TEXT}};
const zt_port_spec GET_OUTPUTS[] = {{"valor", ZT_TAG_TEXT}};
const zt_port_spec VALID_INPUTS[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec VALID_OUTPUTS[] = {{"valido", ZT_TAG_INT}};

const zt_builtin_type TYPES[] = {
    {.name = "Json.Get", .inputs = GET_INPUTS, .input_count = 2, .outputs = GET_OUTPUTS, .output_count = 1,
     .evaluate = zt_jsonlib_eval_get, .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "Json.Valid", .inputs = VALID_INPUTS, .input_count = 1, .outputs = VALID_OUTPUTS, .output_count = 1,
     .evaluate = zt_jsonlib_eval_valid, .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
};

const zt_library_descriptor DESCRIPTOR = {"zentro-json", "1.0.0", zt_jsonlib_init, zt_jsonlib_fini};

// What the blocks keep with a shared text: the index of its document.
constexpr uint32_t INDEX_NOTE = 0x4A534F4E;  // "JSON"

// Without an index both read the text through without building its tree, so
// their memory stays near the text's own.
zt_value read_get(const char* text, const char* path) {
    char out[VALUE_TEXT] = "";
    zt_jsonlib_get(text, path, out, sizeof out);
    return zt_value_text(out);
}

zt_value read_valid(const char* text, const char*) { return zt_value_int(zt_jsonlib_valid(text, nullptr) ? 1 : 0); }

// A shared text is indexed at its first Json.Get, and every later path over
// it follows the index.
void* make_index(const char* text, size_t length) { return zt_jsonlib_index_text(text, length); }

zt_value indexed_get(const void* index, const char* text, const char* path) {
    char out[VALUE_TEXT] = "";
    zt_jsonlib_index_get(static_cast<const zt_jsonlib_index*>(index), text, path, out, sizeof out);
    return zt_value_text(out);
}

// An index too large to keep answers by reading its text through.
bool answers_at_once(const void* index) {
    return static_cast<const zt_jsonlib_index*>(index)->state != ZT_JSONLIB_INDEX_READ_THROUGH;
}

zt_value indexed_valid(const void* index, const char*, const char*) {
    return zt_value_int(static_cast<const zt_jsonlib_index*>(index)->state != ZT_JSONLIB_INDEX_INVALID ? 1 : 0);
}

void zt_jsonlib_eval_get(zt_block* block, zt_runtime_context* context) {
    zt_park_parse_indexed<INDEX_NOTE, make_index, indexed_get, read_get, answers_at_once>(block, context, true);
}

void zt_jsonlib_eval_valid(zt_block* block, zt_runtime_context* context) {
    zt_park_parse_indexed<INDEX_NOTE, nullptr, indexed_valid, read_valid>(block, context, false);
}

}  // namespace

extern "C" {

const zt_library_descriptor* zt_jsonlib_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_jsonlib_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

void zt_jsonlib_fini(zt_runtime_context*, zt_library*) {}

}  // namespace
