// The csv library's reader on arbitrary bytes: parsing never crashes, every
// row has a cell, the rows written back as CSV read as the same rows, the
// readers that keep no table (the row count, one cell, one cell read from
// its row's start through the index of rows, the JSON rows and objects) find
// what the table holds, and a header object changed alone
// leaves the others as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_csv.h"
#include "zt_json.h"

namespace {

std::string json_text(const zt_json_node* node) {
    char* text = zt_json_to_text(node);
    if (text == nullptr) std::abort();
    std::string out = text;
    std::free(text);
    return out;
}

// The table's rows as JSON arrays of strings, built cell by cell.
std::string table_json(const zt_csv_table* table) {
    zt_json_node* rows = zt_json_new_array();
    for (int i = 0; i < table->count; i++) {
        zt_json_node* row = zt_json_new_array();
        for (int j = 0; j < table->rows[i].count; j++) {
            zt_json_array_take(row, zt_json_new_string(zt_csv_cell(table, i, j)));
        }
        zt_json_array_take(rows, row);
    }
    std::string out = json_text(rows);
    zt_json_release(rows);
    return out;
}

// The table's rows after the first as objects keyed by the first row's
// cells, set member by member: a missing cell is "", an extra one dropped.
std::string table_objects(const zt_csv_table* table) {
    zt_json_node* rows = zt_json_new_array();
    for (int i = 1; i < table->count; i++) {
        zt_json_node* row = zt_json_new_object();
        for (int j = 0; j < table->rows[0].count; j++) {
            const char* cell = zt_csv_cell(table, i, j);
            zt_json_object_take(row, zt_csv_cell(table, 0, j), zt_json_new_string(cell != nullptr ? cell : ""));
        }
        zt_json_array_take(rows, row);
    }
    std::string out = json_text(rows);
    zt_json_release(rows);
    return out;
}

// How many rows the cell by cell comparison looks at.
constexpr int CHECKED_ROWS = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char separator : {',', ';'}) {
        char error[64];
        zt_csv_table* table = zt_csv_parse(text.c_str(), separator, error, sizeof error);
        if (table == nullptr) std::abort();
        for (int i = 0; i < table->count; i++) {
            if (table->rows[i].count < 1) std::abort();
        }
        if (zt_csv_row_count(text.c_str(), separator) != table->count) std::abort();
        zt_csv_row_index* index = zt_csv_index_rows(text.c_str(), separator);
        if (index == nullptr || index->rows != table->count) std::abort();
        for (int i = 0; i < table->count && i < CHECKED_ROWS; i++) {
            for (int j = 0; j <= table->rows[i].count; j++) {
                const char* expected = zt_csv_cell(table, i, j);
                char* cell = zt_csv_cell_of(text.c_str(), separator, i, j);
                if ((expected == nullptr) != (cell == nullptr)) std::abort();
                if (cell != nullptr && std::strcmp(cell, expected) != 0) std::abort();
                std::free(cell);
                // Read from the row's start, through the index, the cell is the same.
                char* indexed = zt_csv_indexed_cell(text.c_str(), index, separator, i, j);
                if ((expected == nullptr) != (indexed == nullptr)) std::abort();
                if (indexed != nullptr && std::strcmp(indexed, expected) != 0) std::abort();
                std::free(indexed);
            }
        }
        if (zt_csv_indexed_cell(text.c_str(), index, separator, table->count, 0) != nullptr) std::abort();
        std::free(index);
        const std::string expected_rows = table_json(table);
        const std::string expected_objects = table_objects(table);
        zt_csv_free(table);

        zt_json_node* rows = zt_csv_to_json(text.c_str(), separator, false, error, sizeof error);
        if (rows == nullptr || json_text(rows) != expected_rows) std::abort();
        char* written = zt_csv_from_json(rows, separator);
        if (written == nullptr) std::abort();
        zt_json_node* again = zt_csv_to_json(written, separator, false, error, sizeof error);
        if (again == nullptr || json_text(again) != json_text(rows)) std::abort();
        std::free(written);
        zt_json_release(again);
        zt_json_release(rows);

        zt_json_node* objects = zt_csv_to_json(text.c_str(), separator, true, error, sizeof error);
        if (objects == nullptr || json_text(objects) != expected_objects) std::abort();
        if (zt_json_array_length(objects) >= 2) {
            const std::string second = json_text(objects->as.array.items[1]);
            zt_json_node* first = objects->as.array.items[0];
            zt_json_node* value = zt_json_new_number(1);
            zt_json_object_set(first, "\x01" "added", value);
            if (zt_json_object_size(first) > 0) zt_json_object_set(first, zt_json_object_key_at(first, 0), value);
            zt_json_release(value);
            if (json_text(objects->as.array.items[1]) != second) std::abort();
        }
        char* header = zt_csv_from_json(objects, separator);
        if (header == nullptr) std::abort();
        std::free(header);
        zt_json_release(objects);
    }
    return 0;
}
