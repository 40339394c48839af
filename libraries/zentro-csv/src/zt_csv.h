// The "zentro-csv" library: comma-separated text read into a table of rows of
// text cells, tables to and from JSON arrays, CSV files, and the blocks
// Csv.Rows and Csv.Get.
#pragma once

#include <cstddef>

#include "zt_tunables.h"
#include <cstdint>

struct zt_json_node;
struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

// Files above ZT_CSV_MAX_FILE_SIZE (zt_tunables.h, 256 MiB) are refused.

// Cells are owned texts; a cell whose allocation failed is NULL and reads as
// the empty text. Rows and cells start at capacity 8 and double.
struct zt_csv_row {
    char** cells;
    int count;
    int capacity;
};

struct zt_csv_table {
    zt_csv_row* rows;
    int count;
    int capacity;
};

extern "C" {

// A new table, or NULL when memory runs out. An unclosed quote writes "aspas
// nao fechadas" into the error buffer (when given) and the table keeps the
// rest of the text in its last cell.
zt_csv_table* zt_csv_parse(const char* text, char separator, char* error, size_t error_size);
void zt_csv_free(zt_csv_table* table);
// The row count of the text as zt_csv_parse reads it, without keeping the
// table.
int zt_csv_row_count(const char* text, char separator);
// A new malloc'ed copy of the cell at row and column (0-based) as
// zt_csv_parse reads it, reading no further than that row; NULL outside the
// table or when memory runs out.
char* zt_csv_cell_of(const char* text, char separator, int row, int column);
// Where the rows of a text start, as zt_csv_parse reads it: one pass over the
// text, after which a cell is read from its row's start. Malloc'ed (freed
// with free()); NULL when memory runs out or the text passes 4 GiB.
struct zt_csv_row_index {
    int rows;
    uint32_t starts[];  // byte offset of each row's start
};
zt_csv_row_index* zt_csv_index_rows(const char* text, char separator);
// zt_csv_cell_of through an index of the same text: reads only the row's bytes.
char* zt_csv_indexed_cell(const char* text, const zt_csv_row_index* index, char separator, int row, int column);
// The cell at row and column (0-based) or NULL outside the table; a cell
// whose allocation failed reads "".
const char* zt_csv_cell(const zt_csv_table* table, int row, int column);
// A new JSON array (the caller releases it): one array of strings per row,
// or with header, one object per row after the first, whose cells name the
// keys. NULL when memory runs out.
zt_json_node* zt_csv_to_json(const char* text, char separator, bool header, char* error, size_t error_size);
// zt_csv_to_json of the file's content; "nao abriu o arquivo" when it cannot
// be opened, NULL without a message above 256 MiB or without memory.
zt_json_node* zt_csv_read_file(const char* path, char separator, bool header, char* error, size_t error_size);
// A new malloc'ed CSV text of an array of arrays or of objects (a header
// line of the first object's keys); the empty text for anything else. Every
// line ends with "\n". NULL when memory runs out.
char* zt_csv_from_json(const zt_json_node* node, char separator);
// True when the whole text was written to path; the file is replaced through
// a temporary file, so a failure leaves the old one as it was.
bool zt_csv_write_file(const zt_json_node* node, const char* path, char separator);

const zt_library_descriptor* zt_csv_descriptor(void);

}  // extern "C"
