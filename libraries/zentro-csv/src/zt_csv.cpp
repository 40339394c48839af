// The csv library's reader, its conversions to and from JSON arrays, and
// files.
//
// A quoted empty cell ("") is a cell even at the very end of the text, so
// that a last line made of it is not lost.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zt_compat.h"
#include "zt_csv.h"
#include "zt_json.h"
#include "zt_json_internal.h"
#include "zt_json_strings.h"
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

    bool more() const { return ok; }
    void put(char c) { cell.push(c); }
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

// Reads the text byte by byte with a quote flag, handing the sink each byte
// of a cell (put), each cell's end (end_cell) and each row's end (end_row),
// until the text ends or the sink's more() turns false. Outside quotes a
// double quote turns the flag on (and is dropped), the separator ends the
// cell, a carriage return or a newline ends the cell and the row (CR LF
// counts once); inside quotes two double quotes give one, one turns the flag
// off, and every other byte belongs to the cell. At the end a cell with a
// byte or a quote, or a row that has cells, is completed; a final newline
// adds no empty row. Answers whether a quote was left open.
template <typename Sink>
bool scan(const char* text, char separator, Sink& sink) {
    bool quoted = false;
    bool quote_seen = false;  // the cell being read had a quote: it exists even when empty
    size_t cell_bytes = 0;
    int row_cells = 0;
    const char* p = text != nullptr ? text : "";
    for (; *p != '\0' && sink.more(); p++) {
        const char c = *p;
        if (quoted) {
            if (c == '"' && p[1] == '"') {
                sink.put('"');
                cell_bytes++;
                p++;
            } else if (c == '"') {
                quoted = false;
            } else {
                sink.put(c);
                cell_bytes++;
            }
        } else if (c == '"') {
            quoted = true;
            quote_seen = true;
        } else if (c == separator) {
            sink.end_cell();
            row_cells++;
            cell_bytes = 0;
            quote_seen = false;
        } else if (c == '\r' || c == '\n') {
            sink.end_cell();
            sink.end_row();
            row_cells = 0;
            cell_bytes = 0;
            quote_seen = false;
            if (c == '\r' && p[1] == '\n') p++;
            if constexpr (requires { sink.row_start(size_t{}); }) sink.row_start(static_cast<size_t>(p + 1 - text));
        } else {
            sink.put(c);
            cell_bytes++;
        }
    }
    if (sink.more() && (cell_bytes > 0 || quote_seen || row_cells > 0)) {
        sink.end_cell();
        sink.end_row();
    }
    return quoted;
}

// Counts the rows and keeps nothing.
struct row_counter {
    int rows = 0;
    bool more() const { return true; }
    void put(char) {}
    void end_cell() {}
    void end_row() {
        if (rows < INT32_MAX) rows++;
    }
};

// Counts the rows and keeps where each starts: every row starts outside
// quotes with nothing read, so a row is read alone from its start as it is
// read in the whole text.
struct row_indexer {
    std::vector<uint32_t> starts{0};
    int rows = 0;
    bool ok = true;
    bool more() const { return ok; }
    void put(char) {}
    void end_cell() {}
    void end_row() {
        if (rows < INT32_MAX) rows++;
    }
    void row_start(size_t at) {
        if (at > UINT32_MAX) {
            ok = false;
            return;
        }
        try {
            starts.push_back(static_cast<uint32_t>(at));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
};

// Keeps the one cell at (row, column) and stops after its row.
struct cell_finder {
    int row = 0;
    int column = 0;
    int at_row = 0;
    int at_column = 0;
    bool found = false;
    std::string text;

    bool more() const { return at_row <= row; }
    void put(char c) {
        if (at_row == row && at_column == column) text += c;
    }
    void end_cell() {
        if (at_row == row && at_column == column) found = true;
        at_column++;
    }
    void end_row() {
        at_row++;
        at_column = 0;
    }
};

// Builds the JSON rows as the cells come, without a table: each row an array
// of strings or, with a header, an object keyed by the first row's cells.
// The objects share the header's keys (one key set) and each holds exactly
// its values. Equal short cells share one string node (zt_json_string_pool).
struct json_builder {
    static constexpr size_t CACHE_SLOTS = 1024;

    bool header;
    bool ok = true;
    // The rows made, grown by realloc (a large array grows in place).
    zt_json_node** rows = nullptr;
    size_t row_count = 0;
    size_t row_capacity = 0;
    std::vector<std::string> names;
    // With a header: the shared keys, and for each column its key's place
    // (a repeated name gives its first place, whose value the later column
    // then sets).
    zt_json_node* key_set = nullptr;
    std::vector<size_t> place;
    std::vector<zt_json_node*> values;  // a row's values in key order
    std::vector<zt_json_node*> row;
    std::string cell;
    zt_json_node* empty = nullptr;
    zt_json_string_pool strings{CACHE_SLOTS, false};
    bool first = true;

    explicit json_builder(bool with_header) : header(with_header) {}
    ~json_builder() {
        for (size_t i = 0; i < row_count; i++) zt_json_release(rows[i]);
        std::free(rows);
        for (zt_json_node* node : row) zt_json_release(node);
        zt_json_release(empty);
        zt_json_release(key_set);
    }
    json_builder(const json_builder&) = delete;
    json_builder& operator=(const json_builder&) = delete;

    bool more() const { return ok; }
    void put(char c) { cell += c; }

    void end_cell() {
        if (header && first) {
            names.push_back(cell);
        } else if (!header || row.size() < names.size()) {
            zt_json_node* node = strings.of(std::string_view(cell.c_str()));  // a cell ends at a NUL, as every text
            if (node == nullptr) ok = false;
            else row.push_back(node);
        }
        cell.clear();
    }

    // The key set of the header's names and each column's place in it.
    void take_header() {
        std::vector<const char*> keys;
        keys.reserve(names.size());
        for (const std::string& name : names) keys.push_back(name.c_str());
        key_set = zt_json_new_key_set(static_cast<int>(keys.size()), keys.data());
        if (key_set == nullptr) {
            ok = false;
            return;
        }
        place.resize(names.size());
        for (size_t i = 0; i < names.size(); i++) {
            for (int j = 0; j < key_set->as.object.count; j++) {
                if (names[i] == key_set->as.object.keys[j]) {
                    place[i] = static_cast<size_t>(j);
                    break;
                }
            }
        }
    }

    // The object of the row's cells (one per column) over the shared keys.
    zt_json_node* keyed_row() {
        values.assign(static_cast<size_t>(key_set->as.object.count), nullptr);
        for (size_t i = 0; i < row.size(); i++) values[place[i]] = row[i];
        return zt_json_new_object_keyed(key_set, values.data());
    }

    bool keep(zt_json_node* made) {
        if (row_count == row_capacity) {
            const size_t capacity = row_capacity == 0 ? FIRST_CAPACITY : row_capacity * 2;
            if (capacity > static_cast<size_t>(INT32_MAX)) return false;
            void* grown = std::realloc(rows, capacity * sizeof(zt_json_node*));
            if (grown == nullptr) return false;
            rows = static_cast<zt_json_node**>(grown);
            row_capacity = capacity;
        }
        rows[row_count++] = made;
        return true;
    }

    void end_row() {
        if (header && first) {
            first = false;
            take_header();
            return;
        }
        if (header) {
            // A missing cell gives an empty string.
            while (ok && row.size() < names.size()) {
                if (empty == nullptr) empty = zt_json_new_string("");
                if (empty == nullptr) {
                    ok = false;
                    break;
                }
                zt_json_retain(empty);
                row.push_back(empty);
            }
        }
        zt_json_node* made = nullptr;
        if (ok) made = header ? keyed_row() : zt_json_new_array_from(static_cast<int>(row.size()), row.data());
        for (zt_json_node* node : row) zt_json_release(node);
        row.clear();
        if (made == nullptr || row_count >= static_cast<size_t>(INT32_MAX) || !keep(made)) {
            zt_json_release(made);
            ok = false;
        }
    }
};

void write_error(char* error, size_t error_size, const char* message) {
    if (error != nullptr && error_size > 0) zt_utf8_copy(error, error_size, message);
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
    const bool open_quote = scan(text, separator, r);
    if (r.ok && open_quote) write_error(error, error_size, MSG_QUOTES);
    r.free_row();
    if (!r.ok) {
        zt_csv_free(table);
        return nullptr;
    }
    return table;
}

int zt_csv_row_count(const char* text, char separator) {
    row_counter counter;
    scan(text, separator, counter);
    return counter.rows;
}

char* zt_csv_cell_of(const char* text, char separator, int row, int column) {
    if (row < 0 || column < 0) return nullptr;
    cell_finder finder;
    finder.row = row;
    finder.column = column;
    scan(text, separator, finder);
    if (!finder.found) return nullptr;
    return zt_compat_strndup(finder.text.data(), finder.text.size());
}

zt_csv_row_index* zt_csv_index_rows(const char* text, char separator) {
    row_indexer indexer;
    scan(text, separator, indexer);
    if (!indexer.ok) return nullptr;
    const auto rows = static_cast<size_t>(indexer.rows);
    auto* index = static_cast<zt_csv_row_index*>(
        std::malloc(sizeof(zt_csv_row_index) + rows * sizeof(uint32_t)));
    if (index == nullptr) return nullptr;
    index->rows = indexer.rows;
    // A text that ends in a line break has a start past its last row; only
    // the rows' own starts are kept.
    if (rows > 0) std::memcpy(index->starts, indexer.starts.data(), rows * sizeof(uint32_t));
    return index;
}

char* zt_csv_indexed_cell(const char* text, const zt_csv_row_index* index, char separator, int row, int column) {
    if (text == nullptr || index == nullptr || row < 0 || column < 0 || row >= index->rows) return nullptr;
    return zt_csv_cell_of(text + index->starts[row], separator, 0, column);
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
    json_builder builder(header);
    const bool open_quote = scan(text, separator, builder);
    if (!builder.ok) return nullptr;
    if (open_quote) write_error(error, error_size, MSG_QUOTES);
    zt_json_node* rows = zt_json_new_array_taking(builder.rows, builder.row_count, builder.row_capacity);
    if (rows != nullptr) {
        builder.rows = nullptr;
        builder.row_count = 0;
    }
    return rows;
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
