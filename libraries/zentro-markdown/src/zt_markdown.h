// The "zentro-markdown" block library: a line-based Markdown reader that makes a
// flat list of blocks, an inline formatter with an HTML and an XML flavour, and
// three converters (HTML, the library's own XML vocabulary, an SVG page) that
// the blocks "Markdown.ToHtml", "Markdown.ToXml" and "Markdown.ToSvg" expose.
//
// The reader has no nesting: one line is one decision (headings, paragraphs,
// list items, fenced code, quotes, rules); consecutive text lines join into
// one paragraph with a single space.
#pragma once

#include <cstddef>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

inline constexpr size_t ZT_MARKDOWN_ERROR_SIZE = 160;
// Longest language name kept from an opening fence, in bytes.
inline constexpr size_t ZT_MARKDOWN_LANGUAGE_MAX = 31;

enum zt_markdown_kind {
    ZT_MD_HEADING = 0,
    ZT_MD_PARAGRAPH = 1,
    ZT_MD_LIST_ITEM = 2,
    ZT_MD_CODE = 3,
    ZT_MD_QUOTE = 4,
    ZT_MD_RULE = 5,
};

// One block. The texts are malloc'ed and owned by the block; text may be NULL
// when it could not be stored (written as the empty text), language is NULL
// for every kind but code.
struct zt_markdown_block {
    int kind;       // zt_markdown_kind
    int level;      // headings: 1..6
    bool ordered;   // list items
    int number;     // ordered list items: the number written in the source
    char* text;
    char* language;  // code blocks: at most ZT_MARKDOWN_LANGUAGE_MAX bytes
};

// A growable array of blocks: 16 at first, doubled when full.
struct zt_markdown_block_list {
    zt_markdown_block* blocks;
    size_t count;
    size_t capacity;
};

// A growable text, always NUL-terminated once something was appended. The
// first allocation holds 128 bytes, or the next power of two from 256 that
// fits a larger first append; it doubles as needed. Zero-initialise it; the
// owner frees `text`.
struct zt_markdown_text {
    char* text;
    size_t length;
    size_t capacity;
};

extern "C" {

const zt_library_descriptor* zt_markdown_descriptor(void);

// --- Reader and inline formatter ---------------------------------------------

// The blocks of the text, in order (possibly none); NULL only when the list
// itself cannot be allocated. A NULL or empty text gives an empty list. Free
// it with zt_markdown_blocks_free.
zt_markdown_block_list* zt_markdown_parse_blocks(const char* text);
// Frees every block's texts, the array and the list; NULL is ignored.
void zt_markdown_blocks_free(zt_markdown_block_list* list);

// Appends length bytes; false (nothing appended) when the text cannot grow.
bool zt_markdown_append(zt_markdown_text* out, const char* bytes, size_t length);
// Appends the bytes with "&", "<", ">" and the double quote written as
// entities: for attribute values and code.
bool zt_markdown_escape(zt_markdown_text* out, const char* bytes, size_t length);
// Renders the inline Markdown of text (bold, italic, code spans, links,
// images) into out; mode 0 writes HTML tags, mode 1 the XML vocabulary's.
void zt_markdown_inline(zt_markdown_text* out, const char* text, int mode);

// --- Converters ----------------------------------------------------------------
// Each returns a malloc'ed text that the caller frees. Each clears the library
// error text first; when the block list cannot be made it writes "sem memoria"
// there and returns NULL.

// HTML; NULL also for an empty document (nothing to write).
char* zt_markdown_to_html(const char* text);
// "<markdown>\n" ... "</markdown>".
char* zt_markdown_to_xml(const char* text);
// An SVG page laying the blocks out as lines of text. A page width below 80
// becomes 640 and a font size below 6 becomes 16.
char* zt_markdown_to_svg(const char* text, int page_width, int font_size);
// zt_markdown_to_svg(text, 640, 16).
char* zt_markdown_to_svg_default(const char* text);

// The last conversion's failure ("" when it succeeded).
const char* zt_markdown_last_error(void);

}  // extern "C"
