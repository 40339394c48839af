// The xml library's blocks, Xml.Valid and Xml.Get, and its registration. The
// blocks report only through their outputs: parse messages stay in a buffer
// of the evaluation and the runtime's error text is never set. A long text is
// parsed on a worker while the script waits parked.
#include <iterator>
#include <optional>
#include <string>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_read_through_work.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_work_job.h"
#include "zt_xml.h"

namespace {

// Defined below.
void zt_xml_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_xml_init(zt_runtime_context* runtime, zt_library* library);

constexpr size_t MESSAGE_SIZE = 160;
// Texts from this length on are parsed on a worker.
constexpr size_t LONG_TEXT = 131072;

// A read of a copy of the block's text and, for Xml.Get, the query of a copy
// of its path; both read the text through without building its tree, so their
// memory stays near the text's own.
struct parse_work : zt_read_through_work {
    std::string answer;

    bool long_work() const { return text.size() >= LONG_TEXT; }
    void run() {
        char message[MESSAGE_SIZE];
        char output[ZT_XML_QUERY_SIZE];
        if (get) {
            const bool found = zt_xml_read_through(text.c_str(), path.c_str(), output, message, sizeof message);
            answer = found ? output : "";
        } else {
            valid = zt_xml_read_through(text.c_str(), nullptr, nullptr, message, sizeof message);
        }
    }
    void finish(zt_block* block, zt_runtime_context*) {
        zt_block_set_output(block, 0, get ? zt_value_text(answer.c_str()) : zt_value_int(valid ? 1 : 0));
    }
};

void eval_valid(zt_block* block, zt_runtime_context* context) {
    zt_work_park<parse_work>(block, context, [&] { return zt_read_through_of<parse_work>(block, context, false); });
}

void eval_get(zt_block* block, zt_runtime_context* context) {
    zt_work_park<parse_work>(block, context, [&] { return zt_read_through_of<parse_work>(block, context, true); });
}

const zt_category_record CATEGORY = {"XML", 0.784f, 0.471f, 0.314f, 1.0f, 0.588f, 0.329f, 0.196f, 1.0f};

const zt_port_spec VALID_INPUTS[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec VALID_OUTPUTS[] = {{"valido", ZT_TAG_INT}};
const zt_port_spec GET_INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"caminho", ZT_TAG_TEXT}};
const zt_port_spec GET_OUTPUTS[] = {{"valor", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Xml.Valid", .inputs = VALID_INPUTS, .input_count = 1, .outputs = VALID_OUTPUTS, .output_count = 1,
     .evaluate = eval_valid, .state_size = sizeof(zt_work_state), .state_deinit = zt_work_state_deinit},
    {.name = "Xml.Get", .inputs = GET_INPUTS, .input_count = 2, .outputs = GET_OUTPUTS, .output_count = 1,
     .evaluate = eval_get, .state_size = sizeof(zt_work_state), .state_deinit = zt_work_state_deinit},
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
