// The built-in block spec table: the Portuguese label and default input texts
// of every block of the built-in libraries, and the one lookup that also
// serves types carrying their own display spec. Each label is written once:
// the table writes those of the port blocks, and shows the texts every other
// built-in library writes in its own type rows.
#pragma once

struct zt_block_type;

// The label and default input texts of one block type.
struct zt_block_spec_row {
    const char* type_id;
    const char* spec;      // "%1".."%9" stand for inputs 0..8
    const char* defaults;  // default input texts separated by '|', or NULL
};

// The rows of the built-in table. The order is the order of the category lists
// (events, control, input, errors, ... svg); the scratchblocks catalogue takes
// the rows in this order, so where two rows share a label ("tente" for
// Errors.TryCatch and Errors.Try, "nova imagem(...)" for PPM.New and
// Image.New, "carregue a imagem %1" and "grave a imagem %1 em %2" for the PPM
// and Image load and save blocks) the earlier row is the one a label alone
// names; telling them apart takes the type id or the category beside the label.

extern "C" {

// The built-in table (zt_blockspec_row_count() rows). A row of a library that
// writes its own labels points at that library's texts.
const zt_block_spec_row* zt_blockspec_table(void);
// The number of rows of the built-in table.
int zt_blockspec_row_count(void);

// The spec row of a type: the first table row whose type id equals the type's
// name, else a row made from the type's own display spec (a process-wide
// scratch row, overwritten by the next call), else NULL.
const zt_block_spec_row* zt_palette_spec_of(const zt_block_type* type);

}  // extern "C"
