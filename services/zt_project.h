// Project files: the project document (the flat record a whole project travels
// in between the editor and its files), the JSON project file, the XML and CSV
// exports, the format table and reading and writing files.
//
// Sections: document records; whole document; one tab; unsaved parts;
// text buffer; JSON file; exports; format table; files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zt_scope.h"
#include "zt_tunables.h"
#include "zt_user_block_part.h"
#include "zt_vector.h"

struct zt_json_node;

inline constexpr int ZT_PROJECT_VARIABLES = 4096;
inline constexpr int ZT_PROJECT_MAX_BLOCK_INDEX = ZT_STORE_MAX_BLOCKS - 1;
inline constexpr int ZT_PROJECT_FIRST_BLOCKS = 64;
inline constexpr int ZT_PROJECT_FIRST_TOPS = 32;
inline constexpr int ZT_PROJECT_FIRST_LISTS = 16;

// A global variable's name: the editor makes none longer than the file keeps.
inline constexpr int ZT_PROJECT_VAR_NAME_SIZE = static_cast<int>(ZT_SCOPE_GLOBAL_NAME_MAX) + 1;
// A named list's name, as long as the list blocks take.
inline constexpr int ZT_PROJECT_LIST_NAME_SIZE = static_cast<int>(ZT_VECTOR_NAME_MAX) + 1;
inline constexpr int ZT_PROJECT_VAR_TEXT_SIZE = 128;
inline constexpr int ZT_PROJECT_LIBRARIES = 64;         // library ids a document names
inline constexpr int ZT_PROJECT_LIBRARY_ID_SIZE = 64;   // one library id

// Link slots of a block: 0 next, 1-3 mouths 1-3, 4-19 inputs 0-15.
inline constexpr int ZT_PROJECT_LINK_NEXT = 0;
inline constexpr int ZT_PROJECT_LINK_MOUTH = 1;
inline constexpr int ZT_PROJECT_LINK_INPUT = 4;
inline constexpr int ZT_PROJECT_LINKS = 20;

inline constexpr int ZT_PROJECT_VAR_INTEGER = 0;
inline constexpr int ZT_PROJECT_VAR_REAL = 1;
inline constexpr int ZT_PROJECT_VAR_TEXT = 2;

// Project format ids of the format table.
inline constexpr int ZT_PROJECT_FORMAT_JSON = 0;
inline constexpr int ZT_PROJECT_FORMAT_XML = 1;
inline constexpr int ZT_PROJECT_FORMAT_CSV = 2;

// The largest JSON project file the writer can make of a document the editor
// can hold (8 tabs of 65,536 blocks with every text full of bytes written as
// six-byte escapes, pretty-printed), so what the editor saves it opens:
// about 5.2 GiB. Reading such a file takes the document's memory, not the file's.
constexpr size_t zt_project_json_worst_size() {
    constexpr size_t INT = 11;   // "-2147483648"
    constexpr size_t REAL = 31;  // the longest number text the writer makes
    constexpr size_t ESCAPED = 6;
    auto text = [](size_t bytes) { return 2 + ESCAPED * bytes; };
    // A member at level L: ",", a line break and its indent, "key": , the value.
    auto member = [](size_t level, size_t key, size_t value) { return 2 + 2 * level + key + 4 + value; };
    // An array at level L of n items of a size, each on its own line.
    auto array = [](size_t level, size_t n, size_t item) { return 2 + n * (2 + 2 * (level + 1) + item) + 2 * level + 2; };
    auto object = [](size_t level, size_t members) { return 3 + members + 2 * level; };
    const size_t block = object(
        4, member(5, 1, INT) + member(5, 4, text(ZT_EBLOCK_NAME_SIZE - 1)) + 2 * member(5, 1, REAL) +
               member(5, 6, INT) + 2 * member(5, 4, INT) + member(5, 3, array(5, ZT_EBLOCK_MOUTHS, INT)) +
               member(5, 4, array(5, ZT_EBLOCK_INPUTS, INT)) +
               member(5, 7, array(5, ZT_EBLOCK_INPUTS, text(ZT_EBLOCK_TEXT_SIZE - 1))) +
               member(5, 3, text(ZT_EBLOCK_LONG_TEXT_SIZE - 1)));
    const size_t group =
        object(4, 4 * member(5, 1, REAL) + member(5, 5, INT) + member(5, 5, text(ZT_NAME_SIZE - 1)));
    const size_t blocks = size_t{ZT_PROJECT_MAX_BLOCK_INDEX} + 1;
    const size_t tab = object(2, member(3, 4, text(ZT_NAME_SIZE - 1)) + member(3, 9, 5) + member(3, 7, INT) +
                                     member(3, 5, INT) + 2 * member(3, 5, REAL) + member(3, 6, array(3, blocks, block)) +
                                     member(3, 3, array(3, blocks, INT)) +
                                     member(3, 6, array(3, ZT_CANVAS_MAX_GROUPS, group)));
    const size_t port = text(ZT_USER_BLOCK_PORT_NAME_SIZE - 1);
    const size_t part = object(4, member(5, 4, INT) + member(5, 4, port));
    const size_t user_block = object(2, member(3, 4, text(ZT_NAME_SIZE - 1)) + member(3, 5, INT) +
                                            member(3, 3, INT) + 2 * member(3, 7, array(3, ZT_USER_BLOCK_PORTS, port)) +
                                            member(3, 5, array(3, ZT_USER_BLOCK_PARTS, part)));
    const size_t variable = object(2, member(3, 4, text(ZT_PROJECT_VAR_NAME_SIZE - 1)) + member(3, 4, INT) +
                                          member(3, 3, REAL) + member(3, 4, text(ZT_PROJECT_VAR_TEXT_SIZE - 1)));
    return object(0, member(1, 6, text(14)) + member(1, 7, INT) + member(1, 7, INT) +
                         member(1, 4, array(1, ZT_MAX_TABS, tab)) +
                         member(1, 11, array(1, ZT_PROJECT_USER_BLOCKS, user_block)) +
                         member(1, 9, array(1, ZT_PROJECT_VARIABLES, variable)) +
                         member(1, 9, array(1, ZT_PROJECT_LIBRARIES, text(ZT_PROJECT_LIBRARY_ID_SIZE - 1)))) +
           1;
}

// The file reader refuses files above this size: the worst case above.
inline constexpr size_t ZT_PROJECT_MAX_FILE_SIZE = zt_project_json_worst_size();
static_assert(ZT_PROJECT_MAX_FILE_SIZE > (size_t{5} << 30), "eight full tabs take more than 5 GiB at worst");

// ---------------------------------------------------------------------------
// Document records
// ---------------------------------------------------------------------------

// One slot of a tab's block array. Link fields hold slot indices of the same
// tab or -1; the document never checks them (consumers do). Its texts (the
// literal text of inputs 0..15, at most 63 bytes each, and the long text of a
// "Literal.Text" block, at most 511) take only the bytes they hold, in the
// tab's text store: read them with zt_project_block_text and
// zt_project_block_lit, write them with zt_project_tab_set_text and the like.
struct zt_project_block {
    unsigned char used;  // 0 free slot, 1 block present
    char type[ZT_EBLOCK_NAME_SIZE];
    float x, y;
    int32_t parent;
    int32_t prel;  // link slot in the parent (0 next, 1-3 mouths, 4-19 inputs), -1 for none
    int32_t next;
    int32_t sub[ZT_EBLOCK_MOUTHS];
    int32_t args[ZT_EBLOCK_INPUTS];
    // The block's texts in its tab's text store, never changed in place (a
    // write stores them anew); NULL while every text is empty.
    const char* texts;
};

// The chunks of a tab's text store (zt_project_texts.cpp).
struct zt_project_text_chunk;

// A named rectangle on a block tab.
struct zt_project_group {
    float x, y, w, h;
    int32_t color;
    char title[ZT_NAME_SIZE];
};

struct zt_project_tab {
    zt_project_block* blocks;  // owned; NULL while empty
    int32_t block_capacity;
    int32_t block_count;  // highest slot index in use plus one
    int32_t free_cursor;  // where zt_project_tab_new_block looks for a free slot
    int32_t* top;         // owned: block indices of the top-level stacks, in stacking order
    int32_t top_capacity;
    int32_t top_count;
    float ws_sx, ws_sy;  // scroll of the tab's script view
    char name[ZT_NAME_SIZE];
    unsigned char composite;  // 1 when the tab holds a user block's definition
    int32_t comp_id;          // that user block's index, -1 for none
    int32_t color;
    zt_project_group groups[ZT_CANVAS_MAX_GROUPS];
    int32_t group_count;
    // Owned: where the blocks' texts live; NULL while no block has a text.
    zt_project_text_chunk* text_chunks;
};

// A block defined by the user ("Meus Blocos"); its runtime type is "User." + name.
struct zt_project_user_block {
    char name[ZT_NAME_SIZE];
    int32_t input_count;
    int32_t output_count;
    char inputs[ZT_USER_BLOCK_PORTS][ZT_USER_BLOCK_PORT_NAME_SIZE];
    char outputs[ZT_USER_BLOCK_PORTS][ZT_USER_BLOCK_PORT_NAME_SIZE];
    zt_user_block_part parts[ZT_USER_BLOCK_PARTS];
    int32_t part_count;
    int32_t color;
    int32_t tab;  // index of the tab holding its definition, -1 for none
};

// A global variable: kind 0 integer and 1 real keep their value in num, kind 2 in text.
// What those fields cannot hold is kept whole beside them ("whole_text",
// "json" and "integer" in the file, which older readers skip; they read the fields):
struct zt_project_variable {
    char name[ZT_PROJECT_VAR_NAME_SIZE];
    int32_t kind;
    double num;
    char text[ZT_PROJECT_VAR_TEXT_SIZE];
    // Kind 0: the exact integer, of which num is the nearest double ("integer"
    // in the file, its decimal digits as a text, where num does not read back
    // to it). zt_project_variable_integer reads it.
    int64_t integer;
    char* whole_text;   // owned: a text longer than `text` holds, whole; else NULL
    zt_json_node* json; // one reference owned: the value of a JSON variable (a list, an object); else NULL
};

// A named list (the lists that "adicione [Ana] à lista [nomes]" fills):
// "lists" in the file, which older readers skip.
struct zt_project_list {
    char name[ZT_PROJECT_LIST_NAME_SIZE];
    zt_json_node* items;  // one reference owned: the list's array
};

// What a save could not put into the document, counted so that the save can say
// so. zt_project_add_tab and zt_project_set_variable_text count their own
// refusals; whoever builds the document counts the rest (zt_project_note_unsaved).
// Never written to a file.
struct zt_project_unsaved {
    int32_t tabs;         // tabs past 8
    int32_t user_blocks;  // user blocks past 64
    int32_t variables;    // global variables past 4,096
    int32_t values;       // variable values the file cannot hold (images, drawings, blocks, results)
    int32_t code_texts;   // code tab texts
    int32_t images;       // image tab documents
};

inline constexpr int ZT_PROJECT_UNSAVED_TABS = 0;
inline constexpr int ZT_PROJECT_UNSAVED_USER_BLOCKS = 1;
inline constexpr int ZT_PROJECT_UNSAVED_VARIABLES = 2;
inline constexpr int ZT_PROJECT_UNSAVED_VALUES = 3;
inline constexpr int ZT_PROJECT_UNSAVED_CODE_TEXTS = 4;
inline constexpr int ZT_PROJECT_UNSAVED_IMAGES = 5;

struct zt_project {
    zt_project_tab tabs[ZT_MAX_TABS];
    int32_t tab_count;
    zt_project_user_block user_blocks[ZT_PROJECT_USER_BLOCKS];
    int32_t user_block_count;
    zt_project_variable variables[ZT_PROJECT_VARIABLES];
    int32_t variable_count;
    int32_t cur_tab;  // the tab current at the save; not compared with tab_count
    // The ids of the libraries whose block types the tabs use ("libraries" in
    // the file; older files have none). Opening loads those not loaded yet.
    char libraries[ZT_PROJECT_LIBRARIES][ZT_PROJECT_LIBRARY_ID_SIZE];
    int32_t library_count;
    zt_project_unsaved unsaved;
    // Owned: the named lists, in the order they were made; NULL while none.
    zt_project_list* lists;
    int32_t list_count;
    int32_t list_capacity;
    // What reading a file cut or left out to fit the document, one item a line
    // ("aba 1 'Jogo', bloco 3: texto literal de 4194304 bytes, mantidos 511"):
    // owned, NULL while nothing was; at most ZT_PROJECT_CUTS_TEXT bytes of
    // items, `cut_count` counts them all. Never written to a file.
    char* cuts;
    size_t cuts_length;
    int32_t cut_count;
};

// The most bytes of cut items a document keeps (the count goes on).
inline constexpr size_t ZT_PROJECT_CUTS_TEXT = size_t{64} << 10;

// A growable text: 128 bytes at first (256 when more is needed at once), then
// doubled; always NUL-terminated once anything was appended. A failed growth
// sets `failed` and every later append is dropped, so a writer can tell a
// whole text from a cut one.
struct zt_project_buffer {
    char* text;
    size_t length;
    size_t capacity;
    bool failed;
};

// A row of the project format table.
struct zt_project_format {
    int id;
    const char* name;
    const char* extension;  // with its dot
    char* (*writer)(const zt_project* project, bool pretty);
    zt_project* (*reader)(const char* text, char* error, size_t error_size);  // NULL: export only
};

extern "C" {

// ---------------------------------------------------------------------------
// Whole document
// ---------------------------------------------------------------------------

// A new empty document (one zero-filled allocation, then reset), or NULL.
zt_project* zt_project_new(void);
// Frees the block arrays and top lists of all 8 tab slots, then the record. NULL ignored.
void zt_project_free(zt_project* project);
// Back to the state of a new document. NULL ignored.
void zt_project_clear(zt_project* project);
// Appends a named list holding items (an array; a new reference is taken),
// or gives the list of that name these items. The name is cut at a character
// boundary to 63 bytes. False for a NULL project, an empty name, items that
// are not an array, or no memory.
bool zt_project_add_list(zt_project* project, const char* name, zt_json_node* items);
// Gives a variable its whole text (a copy, replacing any) when the text is
// longer than its `text` field holds, which keeps the start; false when
// memory runs out (the field still holds the start).
bool zt_project_variable_set_text(zt_project_variable* variable, const char* text, size_t length);
// Sets a variable to an integer of kind 0: num its nearest double, integer exact.
void zt_project_variable_set_integer(zt_project_variable* variable, int64_t value);
// The integer a kind-0 variable holds: `integer` where num is its nearest
// double, else num truncated toward zero and held within 64 bits (a document
// whose builder set num alone).
int64_t zt_project_variable_integer(const zt_project_variable* variable);
// Whether the file keeps a kind-0 variable's integer beside num, because num
// alone would read back as another integer.
bool zt_project_variable_needs_integer(const zt_project_variable* variable);
// Whether a JSON value fits in a project file where a variable or a named
// list holds it (in an object, in an array, in the root object): nested no
// deeper than the JSON reader reads (ZT_JSON_MAX_DEPTH) with those three.
bool zt_project_json_fits(const zt_json_node* node);
// Index of a new zero-filled tab (comp_id -1, the flag, the name cut to 47 bytes
// or "Codigo %d" with its 1-based number for NULL or ""), or -1 for a NULL
// project or when 8 tabs exist (counted as an unsaved tab).
int zt_project_add_tab(zt_project* project, const char* name, bool composite);
// Tab i, or NULL when the project is NULL or i is not in 0..tab_count-1.
zt_project_tab* zt_project_tab_at(zt_project* project, int i);
// Sets a global variable from a text: an entire base-10 64-bit integer gives
// kind 0, an entire strtod number kind 1, anything else kind 2 (cut to 127
// bytes). Found by exact name; a missing one is appended unless 4,096 exist
// (then counted as unsaved). NULL project or NULL/empty name: nothing.
void zt_project_set_variable_text(zt_project* project, const char* name, const char* text);

// ---------------------------------------------------------------------------
// One tab (a document's slot or a zero-filled record of the caller's own)
// ---------------------------------------------------------------------------

// The slot at index (0..65,535), growing the array; new slots have all links
// -1. Not marked used. NULL for a NULL tab, a bad index or no memory (the old
// array stays valid).
zt_project_block* zt_project_tab_block_slot(zt_project_tab* tab, int index);
// Index of a newly taken slot, marked used with all links -1; -1 when the tab
// is NULL, 65,536 slots are taken or memory runs out.
int zt_project_tab_new_block(zt_project_tab* tab);
// Stores child (or -1) in link slot k (0..19) of block parent and, for a child
// index, sets the child's parent and prel. The child's old parent is not updated.
void zt_project_tab_link(zt_project_tab* tab, int parent, int k, int child);
// Moves index to the end of the top list (an earlier entry of it removed) and
// answers its position; 0 for a NULL tab or when the list cannot grow.
int zt_project_tab_raise_top(zt_project_tab* tab, int index);
// Frees the block array, the top list and the text store and zeroes their
// counts; the rest stays.
void zt_project_tab_clear(zt_project_tab* tab);

// The literal text of input 0..15 of a block; "" for none, a NULL block or
// another input. Valid until the tab is cleared.
const char* zt_project_block_text(const zt_project_block* block, int input);
// The long text of a "Literal.Text" block; "" for none or a NULL block.
const char* zt_project_block_lit(const zt_project_block* block);
// Sets input 0..15's literal text of block b of the tab, cut at a UTF-8
// boundary to 63 bytes (NULL reads as ""). False, with the texts unchanged,
// for a NULL tab, a block that is not a slot of the tab, another input or
// no memory.
bool zt_project_tab_set_text(zt_project_tab* tab, int b, int input, const char* text);
// Sets the long text of block b, cut at a UTF-8 boundary to 511 bytes.
bool zt_project_tab_set_lit(zt_project_tab* tab, int b, const char* text);
// Sets every text of block b at once: inputs (16 texts, NULL entries read as
// "", or NULL for all empty) and the long text.
bool zt_project_tab_set_texts(zt_project_tab* tab, int b, const char* const* inputs, const char* lit);
// Frees the text store alone (zt_project_tab_clear does it with the rest).
void zt_project_texts_free(zt_project_tab* tab);

// ---------------------------------------------------------------------------
// Unsaved parts
// ---------------------------------------------------------------------------

// Notes one item that reading a file cut or left out (printf-style, one line).
void zt_project_note_cut(zt_project* project, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The items noted, one a line; "" when none. Valid until the document changes.
const char* zt_project_cuts(const zt_project* project);

// Adds count to the unsaved counter of a kind (ZT_PROJECT_UNSAVED_*).
void zt_project_note_unsaved(zt_project* project, int kind, int count);
// Words what was not saved, for example "não salvos: 2 abas além de 8, 1 texto
// de aba de código"; "" when everything was. Answers the full length (snprintf rules).
int zt_project_unsaved_text(const zt_project* project, char* buffer, size_t size);

// ---------------------------------------------------------------------------
// Text buffer
// ---------------------------------------------------------------------------

// Appends n bytes; false (and the buffer marked failed) when it cannot grow.
bool zt_project_buffer_append(zt_project_buffer* buffer, const char* bytes, size_t n);
bool zt_project_buffer_puts(zt_project_buffer* buffer, const char* text);
// Hands the text to the caller: NULL when any append failed (the text is freed)
// or the empty text could not be made. The buffer is left empty.
char* zt_project_buffer_take(zt_project_buffer* buffer);

// ---------------------------------------------------------------------------
// JSON file ("zentro-project", version 2)
// ---------------------------------------------------------------------------

// The whole document as a new JSON object (the caller releases it); NULL for a
// NULL project or when memory runs out.
zt_json_node* zt_project_to_json_object(const zt_project* project);
// Appends the JSON text of a node at indentation depth level (0 at the top).
void zt_project_json_print(zt_project_buffer* buffer, const zt_json_node* node, bool pretty, int level);
// The printed document followed by "\n" ("null\n" for a NULL project), malloc'ed;
// NULL when memory runs out (never a cut text).
char* zt_project_to_json(const zt_project* project, bool pretty);
// A new document filled from a parsed root object; NULL for a NULL root or no memory.
zt_project* zt_project_from_json_object(const zt_json_node* root);
// Parses a project file text; NULL with the parser's message or "formato de
// projeto desconhecido" in the error buffer (when not NULL and size not 0).
zt_project* zt_project_from_json(const char* text, char* error, size_t error_size);
// The same, but a text that holds more than a document holds is refused whole
// instead of read in part: more than 8 tabs ("o projeto tem 9 abas; o editor
// comporta 8") or more than 65,536 blocks in a tab ("a aba 1 (\"Jogo\") tem
// 100000 blocos; uma aba comporta 65536").
zt_project* zt_project_from_json_whole(const char* text, char* error, size_t error_size);
// zt_project_from_json_whole reading the file's bytes as they come: the memory
// it takes is the document and one tab's blocks, never the whole text or a
// tree of it. A read error gives "erro ao ler o arquivo".
zt_project* zt_project_read_json_stream(FILE* file, char* error, size_t error_size);
// Appends a library id unless it is empty or listed already; false when 64 are listed.
bool zt_project_add_library(zt_project* project, const char* id);

// ---------------------------------------------------------------------------
// Exports (not read back)
// ---------------------------------------------------------------------------

// The XML export, malloc'ed; NULL when memory runs out.
char* zt_project_to_xml(const zt_project* project);
// How many characters the XML export writes as U+FFFD because XML 1.0 cannot
// hold them (control characters but tab, newline and carriage return;
// U+FFFE, U+FFFF), worded into out for the export's message ("" when none):
// the count, the first one's code point and the field it is in.
int zt_project_xml_replacements(const zt_project* project, char* out, size_t size);
// The CSV export, malloc'ed; "" for a project without blocks; NULL when memory runs out.
char* zt_project_to_csv(const zt_project* project);

// ---------------------------------------------------------------------------
// Format table and files
// ---------------------------------------------------------------------------

const zt_project_format* zt_project_format_by_id(int id);
// The row's name; "json" for any other id.
const char* zt_project_format_name(int id);
// The row whose extension (case-insensitive) ends the path; NULL for none.
const zt_project_format* zt_project_format_by_extension(const char* path);
// The text of the id's row's writer (1 XML, 2 CSV); any other id the JSON row's, with the pretty flag.
char* zt_project_to_text(const zt_project* project, int id, bool pretty);
// The id's row's reader: id 0 reads JSON; ids 1 and 2 answer "o formato %s so exporta", other ids the
// same with "?".
zt_project* zt_project_from_text(const char* text, int id, char* error, size_t error_size);
// Writes the text of the id's writer to path, through a temporary file in the
// same folder renamed over the path once every byte is written and the file
// closed; on any failure the previous file stays as it was. True on success.
bool zt_project_write_file(const zt_project* project, const char* path, int id, bool pretty);
// zt_project_write_file with the reason of a failure in the error buffer: the
// system's, in words ("sem espaço no disco", "permissão negada"), "nao
// substituiu <path>: <why>" for a path that is not a regular file, or, for a
// JSON text above ZT_PROJECT_MAX_FILE_SIZE (which the reader would refuse),
// "o projeto daria um arquivo de N MiB; o editor abre ate M MiB".
bool zt_project_save_file(const zt_project* project, const char* path, int id, bool pretty, char* error,
                          size_t error_size);
// A new document read whole from a JSON project file as it comes
// (zt_project_read_json_stream), or NULL with "nao abriu %s", "arquivo grande
// demais: <path> tem <size> (o limite é <limit>)" (above ZT_PROJECT_MAX_FILE_SIZE,
// sizes as zt_compat_format_size writes them) or the reader's message.
zt_project* zt_project_read_file(const char* path, char* error, size_t error_size);

}  // extern "C"
