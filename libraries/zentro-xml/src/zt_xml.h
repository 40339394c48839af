// The "zentro-xml" library: a pull lexer of ten token kinds with lines and
// columns, an entity decoder, a builder of core JSON element trees limited to
// 256 levels below the root, a writer, path queries and the blocks Xml.Valid
// and Xml.Get.
//
// An element is a JSON object {"tag": string, "attrs": {name: value},
// "children": [strings and elements]}. The reader is lenient where the
// grammar leaves nothing to decide (unknown entities stay as written, content
// after the root element is not read); it refuses what it cannot build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_tunables.h"

struct zt_block;
struct zt_json_node;
struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

inline constexpr int ZT_XML_END = 0;
inline constexpr int ZT_XML_ERROR = 1;
inline constexpr int ZT_XML_TEXT = 2;
inline constexpr int ZT_XML_START = 3;
inline constexpr int ZT_XML_EMPTY = 4;
inline constexpr int ZT_XML_END_TAG = 5;
inline constexpr int ZT_XML_COMMENT = 6;
inline constexpr int ZT_XML_CDATA = 7;
inline constexpr int ZT_XML_PI = 8;
inline constexpr int ZT_XML_DOCTYPE = 9;

// How deep elements may nest below the root (ZT_XML_MAX_DEPTH) and the
// largest file read (ZT_XML_MAX_FILE_SIZE, 256 MiB) are in zt_tunables.h.
// The output of a query, NUL included.
inline constexpr size_t ZT_XML_QUERY_SIZE = 512;

// The first failure writes "XML %d:%d: %s" (line, column, message) into the
// error buffer and sets failed; a failed lexer answers only end tokens.
struct zt_xml_lexer {
    const char* cursor;
    int line;    // from 1
    int column;  // from 1; a newline moves to the next line, column 1
    char* error;
    size_t error_size;
    bool failed;
};

// Every text is owned by the token and freed by zt_xml_token_clear. Tags
// record the line and column of their '<'; a text token the position just
// after the text. Attribute arrays start at 8 and double.
struct zt_xml_token {
    int kind;
    int line;
    int column;
    char* name;  // tags
    char** attr_names;
    char** attr_values;
    int attr_count;
    int attr_capacity;
    char* text;  // kinds 2 and 6-9
};

extern "C" {

void zt_xml_lexer_init(zt_xml_lexer* lexer, const char* text, char* error, size_t error_size);
// True with a token of kind 2-9; false with kind 0 at the end of the input
// (or after a failure) or kind 1 on an error. The token is cleared first.
bool zt_xml_next_token(zt_xml_lexer* lexer, zt_xml_token* token);
void zt_xml_token_clear(zt_xml_token* token);
const char* zt_xml_token_kind_name(int kind);
// Copies text into buffer (at most size - 1 bytes and a NUL) decoding the
// entities lt, gt, amp, quot, apos and character references; any other "&"
// stays as written.
void zt_xml_decode_entities(const char* text, char* buffer, size_t size);

// The root element (reference count 1, the caller releases it), or NULL with
// the first problem in the error buffer (an empty text without any element).
// The tree's nodes share one arena (zt_json_arena.h) and take changes as any
// JSON node does. An element with tens of thousands of attributes is read in
// time that grows with their number.
zt_json_node* zt_xml_parse(const char* text, char* error, size_t error_size);
zt_json_node* zt_xml_parse_file(const char* path, char* error, size_t error_size);
// A new malloc'ed XML text of the node, after the XML declaration line when
// prolog is true; the empty text when nothing was written (NULL only when
// memory runs out).
char* zt_xml_to_text(const zt_json_node* node, bool prolog);
// True when the whole text was written to path; the file is replaced through
// a temporary file, so a failure leaves the old one as it was.
bool zt_xml_write_file(const zt_json_node* node, const char* path, bool prolog);
// Follows the path's '/'-separated steps from the root (tags of first
// matching children; a last "@name" step reads an attribute) and answers
// output (ZT_XML_QUERY_SIZE bytes) with the result, or fallback when the path
// leads nowhere.
const char* zt_xml_query(const zt_json_node* root, const char* path, char* output, const char* fallback);
// Reads the text through as zt_xml_parse does (the same answer and message)
// without building its tree. With a path, the result of zt_xml_query on the
// parsed text goes to output (ZT_XML_QUERY_SIZE bytes): true when the text
// parses and the path leads somewhere. Without one (NULL), true when the text
// parses. Only what the path asks for is kept while the text is read.
bool zt_xml_read_through(const char* text, const char* path, char* output, char* error, size_t error_size);
// What a text's index says of it (zt_xml_index::state).
inline constexpr uint32_t ZT_XML_INDEX_INVALID = 0;       // it does not parse
inline constexpr uint32_t ZT_XML_INDEX_KEPT = 1;          // it parses; where each element sits follows
inline constexpr uint32_t ZT_XML_INDEX_READ_THROUGH = 2;  // it parses; queries read it through
// Bytes of index a text may take: its length times this, plus the next.
inline constexpr size_t ZT_XML_INDEX_PER_BYTE = 2;
inline constexpr size_t ZT_XML_INDEX_SPARE = 4096;

// The index of one text, made by zt_xml_index_text: one malloc'ed block
// (freed with free()) of this header followed by where each element sits, so
// that a query costs the elements it walks past and what it reads, not the
// text. It holds offsets into the text, not the text.
struct zt_xml_index {
    uint32_t state;     // ZT_XML_INDEX_*
    uint32_t elements;  // records that follow
    uint32_t tables;    // then the elements of many children, with their tables of those children's names
    uint32_t slots;     // then the slots of those tables
};

// The index of the text's `length` bytes (the text ends there with a NUL):
// whether it parses (zt_xml_read_through's answer) and, when its records stay
// within the budget above, where its elements sit. NULL when out of memory.
zt_xml_index* zt_xml_index_text(const char* text, size_t length);
// zt_xml_read_through with the path over the text the index was made of, with
// the same answer and output.
bool zt_xml_index_query(const zt_xml_index* index, const char* text, const char* path, char* output);
// zt_xml_query on the parsed text into a module-wide buffer that the next
// call overwrites; fallback when the text does not parse.
const char* zt_xml_get(const char* text, const char* path, const char* fallback);

const zt_library_descriptor* zt_xml_descriptor(void);

}  // extern "C"
