// Scratchblocks text: the templates that bind block types to line patterns,
// the printer that turns the stacks of a document tab into text and the
// parser that builds stacks from text.
//
// Sections: catalogue and shape codes; templates; export; import. The line
// tokenizer and template matching the services share are in
// zt_scratchblocks_internal.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zt_project.h"
#include "zt_tunables.h"

// Shape codes shared by the printer, the parser and the catalogue.
inline constexpr int ZT_SB_SHAPE_STACK = 0;
inline constexpr int ZT_SB_SHAPE_HAT = 1;
inline constexpr int ZT_SB_SHAPE_C = 2;
inline constexpr int ZT_SB_SHAPE_C_ELSE = 3;
inline constexpr int ZT_SB_SHAPE_CAP = 4;
inline constexpr int ZT_SB_SHAPE_REPORTER = 5;
inline constexpr int ZT_SB_SHAPE_BOOLEAN = 6;

// Input kinds answered by the catalogue.
inline constexpr int ZT_SB_INPUT_ANY = 0;
inline constexpr int ZT_SB_INPUT_NUMBER = 1;
inline constexpr int ZT_SB_INPUT_BOOLEAN = 2;
inline constexpr int ZT_SB_INPUT_SUBSTACK = 3;

// Part kinds.
inline constexpr int ZT_SB_WORD = 0;
inline constexpr int ZT_SB_ROUND = 1;
inline constexpr int ZT_SB_SQUARE = 2;
inline constexpr int ZT_SB_ANGLE = 3;

inline constexpr int ZT_SB_MAX_PARTS = 40;
// A square part of a parsed line holds up to 511 bytes, so that the long text
// of a text literal (511 bytes) survives the trip through text; a word up to
// 255. Round and angle parts, and lines, are read whole.
inline constexpr int ZT_SB_PART_TEXT_SIZE = 512;
inline constexpr size_t ZT_SB_WORD_SIZE = 255;
inline constexpr int ZT_SB_TEMPLATE_TEXT_SIZE = 128;
inline constexpr int ZT_SB_CATEGORY_SIZE = 24;
inline constexpr int ZT_SB_TEMPLATE_ROWS = 59;
inline constexpr int ZT_SB_DEFINE_TEXT = 500;
inline constexpr int ZT_SB_MAX_DEFINITIONS = 64;
// Open C-block mouths and statement inputs, one inside the other: as deep as the VM runs.
inline constexpr int ZT_SB_NESTING = 64;
inline constexpr int ZT_SB_PROBLEM_SIZE = 200;  // one "linha %d: ..." problem
// The nesting of brackets in one line (ZT_SB_MAX_DEPTH) and the largest file
// read (ZT_SB_MAX_FILE_SIZE) are in zt_tunables.h.

// One row of the editor's catalogue: a block type id and its spec in the
// editor's own words, "%1".."%9" standing for inputs.
struct zt_scratchblocks_row {
    const char* type_id;
    const char* spec;
};

// What the editor hands every conversion; every field may be empty.
struct zt_scratchblocks_catalog {
    zt_scratchblocks_row* rows;
    int row_count;
    int (*shape_of)(const char* type_id, void* user);
    int (*input_kind)(const char* type_id, int input, void* user);
    const char* (*category_of)(const char* type_id, void* user);
    void* user;
    void (*define_user_block)(const char* name, const zt_user_block_part* parts, int part_count, unsigned char flag,
                              void* user);
    const char* (*user_block_spec)(const char* name, void* user);
    // True for a type no editor block may have (the editor's and the host's
    // own, hidden ones): the text that names it is refused as an unknown
    // block. NULL refuses nothing.
    bool (*refuses)(const char* type_id, void* user);
};

// One piece of a compiled template (template texts are short).
struct zt_scratchblocks_tpart {
    int kind;
    bool dropdown;
    char text[ZT_SB_TEMPLATE_TEXT_SIZE];
};

struct zt_scratchblocks_template {
    const char* type_id;  // borrowed from its source
    char shape;           // h c C e s b r
    bool builtin;
    bool alias;
    // An earlier template of another type reads the same: the printer names the
    // type after "::" so that the parser can tell them apart.
    bool shadowed;
    // Another template of another type reads the same (either one's
    // `shadowed` says which comes back by its words alone).
    bool shares_label;
    int part_count;
    zt_scratchblocks_tpart parts[ZT_SB_MAX_PARTS];
    int slot[ZT_SB_MAX_PARTS];
    bool list[ZT_SB_MAX_PARTS];
    int statement_input;
    char category[ZT_SB_CATEGORY_SIZE];
};

struct zt_scratchblocks_template_set {
    zt_scratchblocks_template* templates;
    int count;
    const zt_scratchblocks_catalog* catalog;
};

// A custom block defined by a "define" line of imported text.
struct zt_scratchblocks_definition {
    char type_id[64];
    char name[48];
    char spec[512];
    bool reporter;
    zt_user_block_part parts[16];
    int part_count;
};

extern "C" {

void zt_scratchblocks_build_templates(zt_scratchblocks_template_set* set, const zt_scratchblocks_catalog* catalog,
                                      const zt_scratchblocks_definition* definitions, int definition_count);

// ---------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------

// The stacks of the tab as text, ordered by y (malloc'ed), or NULL.
char* zt_scratchblocks_export(const zt_project_tab* tab, const zt_scratchblocks_catalog* catalog);
// The same through a template set made before (zt_scratchblocks_build_templates),
// so that many texts share one set.
char* zt_scratchblocks_export_with(const zt_project_tab* tab, const zt_scratchblocks_template_set* set);

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

// Stacks built from the text into the tab: their count, or -1 for a NULL text
// or tab or no memory. A line that gives no block is skipped alone (the lines
// indented below it still import). The problems go to the error buffer as
// zt_scratchblocks_summarize_problems writes them (no place named).
int zt_scratchblocks_import(const char* text, zt_project_tab* tab, const zt_scratchblocks_catalog* catalog,
                            char* error, size_t error_size);

}  // extern "C"

// As zt_scratchblocks_import, with every problem ("linha %d: %s: %.120s", at
// most one per line, in line order) handed back whole in `problems` (may be NULL).
// The text is read as zt_scratchblocks_import_bytes reads it.
//
// `notes` (may be NULL) gets what imported as written but deserves a word,
// in the same form: a block whose label other libraries' types share names
// the type it became and, for each other one, the " :: <type id>" that picks
// it. A note never stands for a fault: the blocks are made either way. The
// printer's text gives none.
int zt_scratchblocks_import_all(const char* text, zt_project_tab* tab, const zt_scratchblocks_catalog* catalog,
                                std::vector<std::string>* problems, std::vector<std::string>* notes = nullptr);

// The problems joined by "; " into out (size bytes), cut only between two
// problems: those left out are counted at the end as "; e mais %d
// problema(s)" followed by `where` (which says where the whole list is, for
// example ", lista completa no console"); "%d problema(s)" and `where` when
// not even the first fits. Empty when there is no problem.
void zt_scratchblocks_summarize_problems(const std::vector<std::string>& problems, const char* where, char* out,
                                         size_t size);

// The bytes of a text file, NUL bytes included, read in the encoding they
// carry and imported as zt_scratchblocks_import_all does: a UTF-8 mark is
// skipped, UTF-16 and UTF-32 are decoded by their marks, a NUL byte is dropped
// and an ill-formed sequence becomes U+FFFD, each named with its line ("linha
// %d: ..."), and a text mostly not in UTF-8 is read as Latin-1 (Windows-1252)
// with one problem, first, that says so. The lines after any of these import.
// bytes[length] must be a NUL byte, as whole-file readers and strings give it.
int zt_scratchblocks_import_bytes(const char* bytes, size_t length, zt_project_tab* tab,
                                  const zt_scratchblocks_catalog* catalog, std::vector<std::string>* problems,
                                  std::vector<std::string>* notes = nullptr);
