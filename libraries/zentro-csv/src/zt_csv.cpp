// The csv library's reader, its conversions to and from JSON arrays, and
// files.
//
// A quoted empty cell ("") is a cell even at the very end of the text, so
// that a last line made of it is not lost.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_compat.h"
#include "zt_csv.h"
#include "zt_json.h"
#include "zt_utf8.h"

namespace {

constexpr int FIRST_CAPACITY = 8;
constexpr size_t FIRST_CELL = 64;
constexpr const char* MSG_QUOTES = "aspas nao fechadas";
constexpr const char* MSG_OPEN_FILE = "nao abriu o arquivo '";
constexpr size_t MSG_SIZE = 512;

// Grows an array of `count` entries of `size` bytes to hold one more: 8 at
// first, doubled after.
bool grow(void** items, int count, int* capacity, size_t size) {
    if (count < *capacity) return true;
    if (*capacity > INT32_MAX / 2) return false;
    const int grown = *capacity == 0 ? FIRST_CAPACITY : *capacity * 2;
    void* bigger = std::realloc(*items, static_cast<size_t>(grown) * size);
    if (bigger == nullptr) return false;
    *items = bigger;
    *capacity = grown;
    return true;
}

// The cell being read: 64 bytes at first, doubled.
struct cell_buffer {
    char* bytes = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;

    void push(char c) {
        if (length + 2 > capacity) {
            size_t grown = capacity == 0 ? FIRST_CELL : capacity * 2;
            auto* bigger = static_cast<char*>(std::realloc(bytes, grown));
            if (bigger == nullptr) {
                failed = true;
                return;
            }
            bytes = bigger;
            capacity = grown;
        }
        bytes[length++] = c;
    }
    // A copy of the cell (NULL when memory ran out), and the buffer emptied.
    char* take() {
        char* text = nullptr;
        if (!failed) {
            text = static_cast<char*>(std::malloc(length + 1));
            if (text != nullptr) {
                if (length > 0) std::memcpy(text, bytes, length);
                text[length] = '\0';
            }
        }
        length = 0;
        failed = false;
        return text;
    }
    ~cell_buffer() { std::free(bytes); }
};

struct reader {
    zt_csv_table* table;
    zt_csv_row row{};
    cell_buffer cell;
    bool ok = true;

    void end_cell() {
        if (!grow(reinterpret_cast<void**>(&row.cells), row.count, &row.capacity, sizeof(char*))) {
            ok = false;
            cell.take();
            return;
        }
        row.cells[row.count++] = cell.take();
    }
    void end_row() {
        if (!grow(reinterpret_cast<void**>(&table->rows), table->count, &table->capacity, sizeof(zt_csv_row))) {
            ok = false;
            free_row();
            return;
        }
        table->rows[table->count++] = row;
        row = {};
    }
    void free_row() {
        for (int i = 0; i < row.count; i++) std::free(row.cells[i]);
        std::free(row.cells);
        row = {};
    }
};

void write_error(char* error, size_t error_size, const char* message) {
    if (error != nullptr && error_size > 0) zt_utf8_copy(error, error_size, message);
}

bool append_string(zt_json_node* array, const char* text) {
    zt_json_held item(zt_json_new_string(text != nullptr ? text : ""));
    return item.node != nullptr && zt_json_array_append(array, item.node);
}

void write_cell(std::string& out, const char* text, char separator) {
    if (text == nullptr) return;
    const bool quoted = (separator != '\0' && std::strchr(text, separator) != nullptr) ||
                        std::strpbrk(text, "\n\r\"") != nullptr;
    if (!quoted) {
        out += text;
        return;
    }
    out += '"';
    for (const char* p = text; *p != '\0'; p++) {
        if (*p == '"') out += '"';
        out += *p;
    }
    out += '"';
}

const char* string_or_empty(const zt_json_node* node) {
    return zt_json_kind(node) == ZT_JSON_STRING ? node->as.string : "";
}

}  // namespace

extern "C" {

zt_csv_table* zt_csv_parse(const char* text, char separator, char* error, size_t error_size) {
    auto* table = static_cast<zt_csv_table*>(std::calloc(1, sizeof(zt_csv_table)));
    if (table == nullptr) return nullptr;
    reader r{table, {}, {}, true};
    bool quoted = false;
    bool quote_seen = false;  // the cell being read had a quote: it exists even when empty
    const char* p = text != nullptr ? text : "";
    for (; *p != '\0' && r.ok; p++) {
        const char c = *p;
        if (quoted) {
            if (c == '"' && p[1] == '"') {
                r.cell.push('"');
                p++;
            } else if (c == '"') {
                quoted = false;
            } else {
                r.cell.push(c);
            }
        } else if (c == '"') {
            quoted = true;
            quote_seen = true;
        } else if (c == separator) {
            r.end_cell();
            quote_seen = false;
        } else if (c == '\r' || c == '\n') {
            r.end_cell();
            r.end_row();
            quote_seen = false;
            if (c == '\r' && p[1] == '\n') p++;
        } else {
            r.cell.push(c);
        }
    }
    if (r.ok) {
        if (quoted) write_error(error, error_size, MSG_QUOTES);
        if (r.cell.length > 0 || quote_seen || r.row.count > 0) {
            r.end_cell();
            r.end_row();
        }
    }
    r.free_row();
    if (!r.ok) {
        zt_csv_free(table);
        return nullptr;
    }
    return table;
}

void zt_csv_free(zt_csv_table* table) {
    if (table == nullptr) return;
    for (int i = 0; i < table->count; i++) {
        for (int j = 0; j < table->rows[i].count; j++) std::free(table->rows[i].cells[j]);
        std::free(table->rows[i].cells);
    }
    std::free(table->rows);
    std::free(table);
}

const char* zt_csv_cell(const zt_csv_table* table, int row, int column) {
    if (table == nullptr || row < 0 || row >= table->count) return nullptr;
    const zt_csv_row& r = table->rows[row];
    if (column < 0 || column >= r.count) return nullptr;
    return r.cells[column] != nullptr ? r.cells[column] : "";
}

zt_json_node* zt_csv_to_json(const char* text, char separator, bool header, char* error, size_t error_size) {
    zt_csv_table* table = zt_csv_parse(text, separator, error, error_size);
    if (table == nullptr) return nullptr;
    zt_json_held result(zt_json_new_array());
    bool ok = result.node != nullptr;
    if (!header) {
        for (int i = 0; ok && i < table->count; i++) {
            zt_json_held row(zt_json_new_array());
            ok = row.node != nullptr;
            for (int j = 0; ok && j < table->rows[i].count; j++) ok = append_string(row.node, table->rows[i].cells[j]);
            ok = ok && zt_json_array_append(result.node, row.node);
        }
    } else if (table->count > 0) {
        const zt_csv_row& names = table->rows[0];
        for (int i = 1; ok && i < table->count; i++) {
            zt_json_held object(zt_json_new_object());
            ok = object.node != nullptr;
            for (int j = 0; ok && j < names.count; j++) {
                const char* value = zt_csv_cell(table, i, j);
                zt_json_held cell(zt_json_new_string(value != nullptr ? value : ""));
                const char* key = names.cells[j] != nullptr ? names.cells[j] : "";
                ok = cell.node != nullptr && zt_json_object_set(object.node, key, cell.node);
            }
            ok = ok && zt_json_array_append(result.node, object.node);
        }
    }
    zt_csv_free(table);
    return ok ? result.take() : nullptr;
}

zt_json_node* zt_csv_read_file(const char* path, char separator, bool header, char* error, size_t error_size) {
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    char* buffer = zt_compat_read_regular(path, ZT_CSV_MAX_FILE_SIZE, nullptr, reason, sizeof reason);
    if (buffer == nullptr) {
        // The file first, then what is wrong with it; a long path gives way.
        char after[ZT_COMPAT_REASON_SIZE + 4];
        zt_utf8_format(after, sizeof after, "'%s%s", reason[0] != '\0' ? ": " : "", reason);
        char message[MSG_SIZE];
        zt_compat_file_message(message, sizeof message, zt_compat_is_too_big(reason) ? "'" : MSG_OPEN_FILE, path, after);
        write_error(error, error_size, message);
        return nullptr;
    }
    zt_json_node* result = zt_csv_to_json(buffer, separator, header, error, error_size);
    std::free(buffer);
    return result;
}

char* zt_csv_from_json(const zt_json_node* node, char separator) {
    std::string out;
    const int count = zt_json_array_length(node);
    const zt_json_node* first = count > 0 ? node->as.array.items[0] : nullptr;
    if (zt_json_kind(first) == ZT_JSON_OBJECT) {
        const int columns = first->as.object.count;
        for (int j = 0; j < columns; j++) {
            if (j > 0) out += separator;
            write_cell(out, first->as.object.keys[j], separator);
        }
        out += '\n';
        for (int i = 0; i < count; i++) {
            const zt_json_node* item = node->as.array.items[i];
            for (int j = 0; j < columns; j++) {
                if (j > 0) out += separator;
                zt_json_node* value = zt_json_object_get(item, first->as.object.keys[j]);
                write_cell(out, string_or_empty(value), separator);
                zt_json_release(value);
            }
            out += '\n';
        }
    } else {
        for (int i = 0; i < count; i++) {
            const zt_json_node* item = node->as.array.items[i];
            if (zt_json_kind(item) != ZT_JSON_ARRAY) continue;
            for (int j = 0; j < item->as.array.count; j++) {
                if (j > 0) out += separator;
                write_cell(out, string_or_empty(item->as.array.items[j]), separator);
            }
            out += '\n';
        }
    }
    return zt_compat_strndup(out.c_str(), out.size());
}

bool zt_csv_write_file(const zt_json_node* node, const char* path, char separator) {
    if (path == nullptr) return false;
    char* text = zt_csv_from_json(node, separator);
    const bool written = text != nullptr && zt_compat_write_file_replacing(path, text, std::strlen(text)) == 0;
    std::free(text);
    return written;
}

}  // extern "C"
