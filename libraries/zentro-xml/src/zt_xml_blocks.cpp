// The xml library's blocks, Xml.Valid and Xml.Get, and its registration. The
// blocks report only through their outputs: parse messages stay in a buffer
// of the evaluation and the runtime's error text is never set.
#include <iterator>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_xml.h"

namespace {

// Defined below.
void zt_xml_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_xml_init(zt_runtime_context* runtime, zt_library* library);

constexpr size_t MESSAGE_SIZE = 160;

// The input's text when its value is a text, else the empty text.
const char* text_input(zt_block* block, zt_runtime_context* context, int input) {
    const zt_value* value = zt_block_get_input(block, context, input);
    if (value == nullptr || value->tag != ZT_TAG_TEXT || value->as.s == nullptr) return "";
    return value->as.s;
}

// Both blocks read the text through without building its tree, so their
// memory stays near the text's own.
void eval_valid(zt_block* block, zt_runtime_context* context) {
    char message[MESSAGE_SIZE];
    const bool valid = zt_xml_read_through(text_input(block, context, 0), nullptr, nullptr, message, sizeof message);
    zt_block_set_output(block, 0, zt_value_int(valid ? 1 : 0));
}

void eval_get(zt_block* block, zt_runtime_context* context) {
    char message[MESSAGE_SIZE];
    char output[ZT_XML_QUERY_SIZE];
    const bool found =
        zt_xml_read_through(text_input(block, context, 0), text_input(block, context, 1), output, message, sizeof message);
    zt_block_set_output(block, 0, zt_value_text(found ? output : ""));
}

const zt_category_record CATEGORY = {"XML", 0.784f, 0.471f, 0.314f, 1.0f, 0.588f, 0.329f, 0.196f, 1.0f};

const zt_port_spec VALID_INPUTS[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec VALID_OUTPUTS[] = {{"valido", ZT_TAG_INT}};
const zt_port_spec GET_INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"caminho", ZT_TAG_TEXT}};
const zt_port_spec GET_OUTPUTS[] = {{"valor", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Xml.Valid", .inputs = VALID_INPUTS, .input_count = 1, .outputs = VALID_OUTPUTS, .output_count = 1,
     .evaluate = eval_valid},
    {.name = "Xml.Get", .inputs = GET_INPUTS, .input_count = 2, .outputs = GET_OUTPUTS, .output_count = 1,
     .evaluate = eval_get},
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
