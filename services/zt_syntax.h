// The syntax highlighter: eight languages, three scanners (XML, Markdown and a
// table-driven one for the rest), and the token XML the code tab draws from.
//
// Languages are numbered in one order everywhere (names, the code tab's
// language cycle): "texto", "markdown", "xml", "toml", "json", "javascript",
// "python", "c".
#pragma once

#include <cstddef>

inline constexpr int ZT_SYNTAX_LANGUAGES = 8;
inline constexpr size_t ZT_SYNTAX_ERROR_SIZE = 160;

// Token kinds; 0 is plain text.
inline constexpr int ZT_SYNTAX_PLAIN = 0;
inline constexpr int ZT_SYNTAX_KEYWORD = 1;
inline constexpr int ZT_SYNTAX_TYPE = 2;
inline constexpr int ZT_SYNTAX_STRING = 3;
inline constexpr int ZT_SYNTAX_NUMBER = 4;
inline constexpr int ZT_SYNTAX_COMMENT = 5;
inline constexpr int ZT_SYNTAX_PREPROCESSOR = 6;
inline constexpr int ZT_SYNTAX_FUNCTION = 7;
inline constexpr int ZT_SYNTAX_OPERATOR = 8;
inline constexpr int ZT_SYNTAX_PUNCTUATION = 9;
inline constexpr int ZT_SYNTAX_IDENTIFIER = 10;
inline constexpr int ZT_SYNTAX_KINDS = 11;

inline constexpr const char* ZT_SYNTAX_PLAIN_COLOR = "#d4d4d4";

// Receives the pieces of one scanned line in order: a token of a kind, or
// plain bytes (kind 0); start and length are byte offsets in the line.
using zt_syntax_emit = void (*)(void* user, int kind, size_t start, size_t length);

extern "C" {

int zt_syntax_language_count(void);
// The name of language i; "texto" outside 0..7.
const char* zt_syntax_language_name(int i);
// The canonical language name of a language name, alias or file name (only
// the part after the last '.' when one byte follows it, lower-cased, at most
// 31 bytes); "texto" when nothing matches or for NULL and "". Never NULL.
const char* zt_syntax_language_for(const char* name_or_path);

// The whole text as token XML: "<code lang=\"...\">\n", one "<line>...</line>\n"
// per line ("\n"-separated; NULL counts as empty), then "</code>". Malloc'ed
// (the caller frees it); NULL with the error text "sem memoria" when memory runs out.
char* zt_syntax_highlight(const char* text, const char* language);
// The tokens of the whole text as one line (every "\n" read as a blank),
// without the code and line elements; NULL for NULL or "" or out of memory.
char* zt_syntax_highlight_inline(const char* text, const char* language);
// The module's error text: empty after a highlight that worked.
const char* zt_syntax_last_error(void);
// The colour "#rrggbb" of a token type name ("kw", "type" ...); "#d4d4d4" for NULL or unknown.
const char* zt_syntax_color_of_type(const char* type);

}  // extern "C"
