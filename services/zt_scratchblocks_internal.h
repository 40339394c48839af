// Scratchblocks text inside the services: the line tokenizer and template
// matching shared by the template builder, the printer and the parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zt_scratchblocks.h"

// One piece of a tokenized line. A round or an angle part keeps its whole
// text (it is read again as blocks); a square part keeps what a text literal
// holds and a word what a name holds, and say when they were cut.
struct zt_scratchblocks_part {
    int kind = ZT_SB_WORD;  // ZT_SB_WORD, ZT_SB_ROUND, ZT_SB_SQUARE, ZT_SB_ANGLE
    bool dropdown = false;
    bool cut = false;  // the text did not fit and was cut
    std::string text;
};

// A problem met while reading a text, on its line (1-based; 0 for the whole text).
struct zt_scratchblocks_problem {
    int line;
    std::string text;
};

// The bytes of a text in the encoding they carry, as UTF-8 without NUL bytes
// (see zt_scratchblocks_encoding.cpp): false, with `out` empty, when the bytes
// are such a text already and read as they are; true with the text in `out`
// otherwise. What the text could not keep is appended to `problems`, in line order.
bool zt_scratchblocks_decode(std::string_view bytes, std::string* out, std::vector<zt_scratchblocks_problem>* problems);

extern "C" {

// ---------------------------------------------------------------------------
// Parts and templates
// ---------------------------------------------------------------------------

int zt_scratchblocks_split_parts(const char* text, zt_scratchblocks_part* parts);
int zt_scratchblocks_match_close(const char* text, int position);
int zt_scratchblocks_skip_group(const char* text, int position);
void zt_scratchblocks_strip_category(char* text);
// True when the text reads as a number (strtod takes a prefix and only spaces
// and tabs follow): a round input prints it bare and reads it back as a number.
bool zt_scratchblocks_is_number(const char* text);
bool zt_scratchblocks_compile_template(zt_scratchblocks_template* tpl, const char* type_id, const char* pattern,
                                       char shape, bool from_catalog);
const zt_scratchblocks_template* zt_scratchblocks_match_flattened(const zt_scratchblocks_template_set* set,
                                                                  zt_scratchblocks_part* parts, int* count,
                                                                  char shape_class);
int zt_scratchblocks_template_shape(const zt_scratchblocks_template_set* set, const char* type_id);

// The block with a statement input among the block itself and the blocks
// plugged into its inputs (depth first), with its template; -1 when none.
int zt_scratchblocks_find_stmt_input(const zt_scratchblocks_template_set* set, const zt_project_tab* tab, int block,
                                     const zt_scratchblocks_template** out_template);

// What a backslash and the byte after it stand for in a text: that byte for
// the brackets, the backslash, the colon and the blanks the export escapes, a
// line break for "n" and "r"; 0 when the pair is no escape and both bytes are
// kept as written (a pattern's "\S" stays "\S").
char zt_scratchblocks_unescaped_byte(char next);

// Cuts the line at its first "//" outside brackets and escapes.
void zt_scratchblocks_strip_comment(char* line);

}  // extern "C"

// Whether two templates read the same: equal part counts and shapes of one
// kind (statements or values), their fixed parts equal (ignoring case) and
// their slots in the same places.
bool zt_scratchblocks_templates_collide(const zt_scratchblocks_template& a, const zt_scratchblocks_template& b);

// A block of a line whose template has a statement input.
struct zt_scratchblocks_holder {
    int block;
    const zt_scratchblocks_template* tpl;
};

// Every block with a statement input among the block itself and (depth
// first, inputs 0..15, not into a statement input) the blocks plugged into its
// inputs, appended in that order: the order their stacks are written below
// the line, each closed by "end".
void zt_scratchblocks_find_stmt_inputs(const zt_scratchblocks_template_set* set, const zt_project_tab* tab, int block,
                                       std::vector<zt_scratchblocks_holder>* out);
