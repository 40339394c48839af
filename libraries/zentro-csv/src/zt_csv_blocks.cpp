// The csv library's blocks, Csv.Rows and Csv.Get, and its registration. The
// blocks read with the separator ',' and report only through their outputs.
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_csv.h"
#include "zt_library.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// Defined below.
void zt_csv_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_csv_init(zt_runtime_context* runtime, zt_library* library);

constexpr char SEPARATOR = ',';

// The input's text when its value is a text, else the empty text.
const char* text_input(zt_block* block, zt_runtime_context* context, int input) {
    const zt_value* value = zt_block_get_input(block, context, input);
    if (value == nullptr || value->tag != ZT_TAG_TEXT || value->as.s == nullptr) return "";
    return value->as.s;
}

// The input's integer when its value is an integer, else 0.
int64_t int_input(zt_block* block, zt_runtime_context* context, int input) {
    const zt_value* value = zt_block_get_input(block, context, input);
    return value != nullptr && value->tag == ZT_TAG_INT ? value->as.i : 0;
}

// What the blocks note with a shared text: where its rows start.
constexpr uint32_t ROWS_NOTE = 0x43535652;  // "CSVR"

// The index of the rows of the input's text, kept with the text while it
// lives (a shared text never changes, so the index stays true for whoever
// holds it next); NULL for a text that is not shared or when memory runs out.
const zt_csv_row_index* row_index(const zt_value* value) {
    if (value == nullptr || value->tag != ZT_TAG_TEXT || zt_value_text_holders(value) == 0) return nullptr;
    if (void* noted = zt_value_text_note(value, ROWS_NOTE)) return static_cast<const zt_csv_row_index*>(noted);
    zt_csv_row_index* index = zt_csv_index_rows(value->as.s, SEPARATOR);
    if (index == nullptr || !zt_value_text_set_note(value, ROWS_NOTE, index)) return nullptr;
    return index;
}

// Both blocks read through the text without keeping its table. A shared
// text is read through the index of its rows: the first read makes it, and
// each later one reads only the row it asks for.
void eval_rows(zt_block* block, zt_runtime_context* context) {
    const zt_csv_row_index* index = row_index(zt_block_get_input(block, context, 0));
    const int rows = index != nullptr ? index->rows : zt_csv_row_count(text_input(block, context, 0), SEPARATOR);
    zt_block_set_output(block, 0, zt_value_int(rows));
}

void eval_get(zt_block* block, zt_runtime_context* context) {
    const char* text = text_input(block, context, 0);
    const int64_t row = int_input(block, context, 1);
    const int64_t column = int_input(block, context, 2);
    char* cell = nullptr;
    if (row >= 0 && row <= INT32_MAX && column >= 0 && column <= INT32_MAX) {
        const zt_csv_row_index* index = row_index(zt_block_get_input(block, context, 0));
        cell = index != nullptr
                   ? zt_csv_indexed_cell(text, index, SEPARATOR, static_cast<int>(row), static_cast<int>(column))
                   : zt_csv_cell_of(text, SEPARATOR, static_cast<int>(row), static_cast<int>(column));
    }
    zt_block_set_output(block, 0, zt_value_text(cell != nullptr ? cell : ""));
    std::free(cell);
}

const zt_category_record CATEGORY = {"CSV", 0.471f, 0.706f, 0.353f, 1.0f, 0.314f, 0.549f, 0.216f, 1.0f};

const zt_port_spec ROWS_INPUTS[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec ROWS_OUTPUTS[] = {{"linhas", ZT_TAG_INT}};
const zt_port_spec GET_INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"linha", ZT_TAG_INT}, {"coluna", ZT_TAG_INT}};
const zt_port_spec GET_OUTPUTS[] = {{"valor", ZT_TAG_TEXT}};

const zt_builtin_type TYPES[] = {
    {.name = "Csv.Rows", .inputs = ROWS_INPUTS, .input_count = 1, .outputs = ROWS_OUTPUTS, .output_count = 1,
     .evaluate = eval_rows},
    {.name = "Csv.Get", .inputs = GET_INPUTS, .input_count = 3, .outputs = GET_OUTPUTS, .output_count = 1,
     .evaluate = eval_get},
};

const zt_library_descriptor DESCRIPTOR = {"zentro-csv", "1.0.0", zt_csv_init, zt_csv_fini};

}  // namespace

extern "C" {

const zt_library_descriptor* zt_csv_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_csv_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

void zt_csv_fini(zt_runtime_context*, zt_library*) {}

}  // namespace
