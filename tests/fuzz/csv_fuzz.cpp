// The csv library's reader on arbitrary bytes: parsing never crashes, every
// row has a cell, and the rows written back as CSV read as the same rows.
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
        zt_csv_free(table);

        zt_json_node* rows = zt_csv_to_json(text.c_str(), separator, false, error, sizeof error);
        if (rows == nullptr) std::abort();
        char* written = zt_csv_from_json(rows, separator);
        if (written == nullptr) std::abort();
        zt_json_node* again = zt_csv_to_json(written, separator, false, error, sizeof error);
        if (again == nullptr || json_text(again) != json_text(rows)) std::abort();
        std::free(written);
        zt_json_release(again);
        zt_json_release(rows);

        zt_json_node* objects = zt_csv_to_json(text.c_str(), separator, true, error, sizeof error);
        if (objects == nullptr) std::abort();
        char* header = zt_csv_from_json(objects, separator);
        if (header == nullptr) std::abort();
        std::free(header);
        zt_json_release(objects);
    }
    return 0;
}
