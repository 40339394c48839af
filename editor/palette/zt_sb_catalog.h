// The scratchblocks catalogue of the editor: its block types with their
// Portuguese specs and the callbacks the scratchblocks printer and parser ask
// about shapes, inputs, categories and user blocks; and the editor's own
// entry points for a block store's text and for text into a block store.
#pragma once

#include <cstddef>

#include "zt_scratchblocks.h"

struct zt_editor;
struct zt_block_store;

extern "C" {

// Fills the catalogue for one conversion; the rows array (malloc'ed, NULL when
// it cannot be had, then with no rows) is handed out for the caller to free.
void zt_scratchblocks_make_catalog(zt_scratchblocks_catalog* catalog, zt_editor* editor,
                                   zt_scratchblocks_row** rows_out);

int zt_scratchblocks_shape_of(const char* type_id, void* user);
int zt_scratchblocks_input_kind(const char* type_id, int input, void* user);
const char* zt_scratchblocks_category_of(const char* type_id, void* user);
// True for a type no editor block may have (zt_eblock_type_refused).
bool zt_scratchblocks_refuses(const char* type_id, void* user);
void zt_scratchblocks_define_user_block(const char* name, const zt_user_block_part* parts, int part_count,
                                        unsigned char flag, void* user);
// The readable spec of the user block with that name in a shared buffer that
// the next call overwrites, or NULL.
const char* zt_scratchblocks_user_spec(const char* name, void* user);

// The imported flag of definition i (set by zt_scratchblocks_define_user_block).
bool zt_scratchblocks_imported_flag(int definition);
void zt_scratchblocks_clear_imported_flags(void);

// The text of one stack (root >= 0) or of every stack of the store
// (malloc'ed), or NULL. The catalogue and its compiled templates are kept in
// the editor between calls while the runtime's types and the user blocks stay
// the same (an agent's replies print a stack after every edit).
char* zt_scratchblocks_tab_to_text(zt_editor* editor, const zt_block_store* store, int root);
void zt_scratchblocks_cache_free(zt_editor* editor);

// Whether the type's label reads as another type's in text, so that it is
// written with " :: " and its type id.
bool zt_scratchblocks_needs_type_tag(zt_editor* editor, const char* type_id);

// The gap between stacks imported together, each below the previous one.
inline constexpr float ZT_SB_STACK_GAP = 24.0f;

// Every stack of the store in one column: the first at (x, y), each further
// one the gap below the box of the one before, in the store's stack order.
void zt_scratchblocks_place_column(zt_block_store* store, float x, float y);

// Registers the user blocks the last import defined or changed (their
// imported flags) and rebuilds the palette when there were any.
void zt_scratchblocks_register_imported(zt_editor* editor);

// Builds the stacks of the text in the store: the first at (x, y), each
// further one 24 px below the box of the previous. Answers the number of stacks made (their
// roots in out_roots, at most max_roots) or -1. The parser's problems go
// to the error buffer. User blocks the text defines are registered and the
// palette rebuilt before the stacks are placed. With all_or_nothing a text with any problem changes
// nothing (neither the store nor the user blocks) and answers -1. The store
// is left unchanged, too, when it cannot take every new block. New or changed
// user blocks that the text defines are registered.
int zt_scratchblocks_import_store(zt_editor* editor, zt_block_store* store, const char* text, float x, float y,
                                  int* out_roots, int max_roots, char* error, size_t error_size, bool all_or_nothing);

}  // extern "C"

// As zt_scratchblocks_import_store, with every problem handed back whole in
// `problems` (may be NULL) instead of a summary, and the import's notes (see
// zt_scratchblocks_import_all) in `notes` (may be NULL); a note never makes
// an all-or-nothing import refuse the text.
int zt_scratchblocks_import_into(zt_editor* editor, zt_block_store* store, const char* text, float x, float y,
                                 int* out_roots, int max_roots, std::vector<std::string>* problems,
                                 bool all_or_nothing, std::vector<std::string>* notes = nullptr);

// Where an editor import's whole list of problems is, said after their count,
// when the console holds it whole.
inline constexpr const char* ZT_SB_WHOLE_LIST_PLACE = ", lista completa no console";

// Says every problem of an import of `source` (a file name, "QR"...): the
// console gets a line with their count and one "[AVISO]" line each; when
// those do not fit the console, the whole list also goes to a file, beside
// `source_path` when it names the imported file ("<path>.avisos.txt"), else
// (or when that cannot be written) in the user's folder
// (~/.zentro/importacao-avisos.txt). `summary` (size bytes) gets the text for
// the status: the count, where the whole list is, and the problems that fit
// (see zt_scratchblocks_summarize_problems). Nothing when there is no problem.
//
// The import's notes are told beside them: one "[NOTA]" console line each,
// in the list file when one is written, and, in `summary`, after the
// problems as "; nota: ..." (or alone, when there is no problem), as many
// whole as fit with the count of the rest.
void zt_scratchblocks_report_problems(zt_editor* editor, const char* source, const char* source_path,
                                      const std::vector<std::string>& problems, char* summary, size_t size,
                                      const std::vector<std::string>& notes = {});

// Writes the whole list of problems of an import of `source`, one a line, to
// the file named above, then its notes, each marked "nota: "; answers its
// path, or "" when no file could be written.
std::string zt_scratchblocks_write_problem_list(const char* source, const char* source_path,
                                                const std::vector<std::string>& problems,
                                                const std::vector<std::string>& notes = {});
