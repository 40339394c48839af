// The "zentro-toml" block library: the Toml.Get block over the TOML reader. A
// long text is parsed on a worker while the script waits parked.
#include "zt_toml_library.h"

#include <iterator>
#include <optional>
#include <string>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_toml.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_work_job.h"

namespace {

// Defined below.
void zt_toml_library_deinit(zt_runtime_context* runtime, zt_library* library);
bool zt_toml_library_init(zt_runtime_context* runtime, zt_library* library);

constexpr size_t VALUE_TEXT = 512;
// Texts from this length on are parsed on a worker.
constexpr size_t LONG_TEXT = 131072;

// The input's text (borrowed) when its value is a text, else the empty text.
const char* text_of(zt_block* block, zt_runtime_context* context, int input) {
    const zt_value* value = zt_block_get_input(block, context, input);
    if (value == nullptr || value->tag != ZT_TAG_TEXT || value->as.s == nullptr) return "";
    return value->as.s;
}

// Parses the text, finds the key in its root and gives the value as text;
// the empty text when the text does not parse or the key is missing. Works on
// copies of the inputs.
struct get_work {
    static constexpr bool JOINS = false;
    std::string text;
    std::string key;
    char out[VALUE_TEXT] = "";

    bool long_work() const { return text.size() >= LONG_TEXT; }
    void run() {
        zt_toml_document* document = zt_toml_parse(text.c_str(), nullptr);
        if (document != nullptr) zt_toml_to_text(zt_toml_find(document->root, key.c_str()), out, sizeof out);
        zt_toml_free(document);
    }
    void finish(zt_block* block, zt_runtime_context*) { zt_block_set_output(block, 0, zt_value_text(out)); }
};

void eval_get(zt_block* block, zt_runtime_context* context) {
    zt_work_park<get_work>(block, context, [&] {
        std::optional<get_work> work(std::in_place);
        work->text = text_of(block, context, 0);
        work->key = text_of(block, context, 1);
        return work;
    });
}

const zt_category_record CATEGORY = {"TOML", 0.62f, 0.44f, 0.86f, 1.0f, 0.49f, 0.33f, 0.70f, 1.0f};

const zt_port_spec INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"chave", ZT_TAG_TEXT}};
const zt_port_spec OUTPUTS[] = {{"valor", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Toml.Get", .inputs = INPUTS, .input_count = 2, .outputs = OUTPUTS, .output_count = 1,
     .evaluate = eval_get, .state_size = sizeof(zt_work_state), .state_deinit = zt_work_state_deinit},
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
