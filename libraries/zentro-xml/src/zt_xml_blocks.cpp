// The xml library's blocks, Xml.Valid and Xml.Get, and its registration. The
// blocks report only through their outputs: parse messages stay in a buffer
// of the evaluation and the runtime's error text is never set. A long text is
// parsed on a worker while the script waits parked. Xml.Get keeps an index
// with a shared text, so many queries of one large text each cost their own
// walk.
#include <cstdint>
#include <iterator>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_park.h"
#include "zt_xml.h"

namespace {

// Defined below.
void zt_xml_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_xml_init(zt_runtime_context* runtime, zt_library* library);

constexpr size_t MESSAGE_SIZE = 160;

// What the blocks keep with a shared text: the index of its elements.
constexpr uint32_t INDEX_NOTE = 0x584D4C49;  // "XMLI"

// Without an index both read the text through without building its tree, so
// their memory stays near the text's own; parse messages stay here.
zt_value read_valid(const char* text, const char*) {
    char message[MESSAGE_SIZE];
    return zt_value_int(zt_xml_read_through(text, nullptr, nullptr, message, sizeof message) ? 1 : 0);
}

zt_value read_get(const char* text, const char* path) {
    char message[MESSAGE_SIZE];
    char output[ZT_XML_QUERY_SIZE];
    const bool found = zt_xml_read_through(text, path, output, message, sizeof message);
    return zt_value_text(found ? output : "");
}

// A shared text is indexed at its first Xml.Get, and every later query over
// it follows the index.
void* make_index(const char* text, size_t length) { return zt_xml_index_text(text, length); }

zt_value indexed_get(const void* index, const char* text, const char* path) {
    char output[ZT_XML_QUERY_SIZE];
    const bool found = zt_xml_index_query(static_cast<const zt_xml_index*>(index), text, path, output);
    return zt_value_text(found ? output : "");
}

// An index too large to keep answers by reading its text through.
bool answers_at_once(const void* index) {
    return static_cast<const zt_xml_index*>(index)->state != ZT_XML_INDEX_READ_THROUGH;
}

zt_value indexed_valid(const void* index, const char*, const char*) {
    return zt_value_int(static_cast<const zt_xml_index*>(index)->state != ZT_XML_INDEX_INVALID ? 1 : 0);
}

void eval_valid(zt_block* block, zt_runtime_context* context) {
    zt_park_parse_indexed<INDEX_NOTE, nullptr, indexed_valid, read_valid>(block, context, false);
}

void eval_get(zt_block* block, zt_runtime_context* context) {
    zt_park_parse_indexed<INDEX_NOTE, make_index, indexed_get, read_get, answers_at_once>(block, context, true);
}

const zt_category_record CATEGORY = {"XML", 0.784f, 0.471f, 0.314f, 1.0f, 0.588f, 0.329f, 0.196f, 1.0f};

const zt_port_spec VALID_INPUTS[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec VALID_OUTPUTS[] = {{"valido", ZT_TAG_INT}};
const zt_port_spec GET_INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"caminho", ZT_TAG_TEXT}};
const zt_port_spec GET_OUTPUTS[] = {{"valor", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Xml.Valid", .inputs = VALID_INPUTS, .input_count = 1, .outputs = VALID_OUTPUTS, .output_count = 1,
     .evaluate = eval_valid, .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "Xml.Get", .inputs = GET_INPUTS, .input_count = 2, .outputs = GET_OUTPUTS, .output_count = 1,
     .evaluate = eval_get, .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
};

const zt_library_descriptor DESCRIPTOR = {"zentro-xml", "1.0.0", zt_xml_init, zt_xml_fini};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_xml_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_xml_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

void zt_xml_fini(zt_runtime_context*, zt_library*) {}

}  // namespace
