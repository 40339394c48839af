// The syntax highlighter: the language table, the three line scanners and the
// token XML writer. Scanners walk each line's bytes once and allocate nothing;
// only the XML writer allocates (its output text).
//
// Sections: language table; names; scanners (table-driven, XML, Markdown); output.
#include "zt_syntax.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "zt_utf8.h"

namespace {

// ---------------------------------------------------------------------------
// Language table
// ---------------------------------------------------------------------------

enum class Scanner { table, xml, markdown };

// Only scan_table reads the fields from line_comment down; the XML and Markdown scanners carry
// their rules in code, so their rows leave those fields null, false or empty. The word lists are
// matched by in_list, which splits at single blanks and compares case, so a new word must be set
// off by exactly one blank.
struct Language {
    const char* name;
    const char* aliases;  // blank-separated, lower case
    Scanner scanner;
    const char* line_comment;  // NULL for none
    bool block_comments;       // "/*" to "*/"
    bool preprocessor;         // '#' as the first non-blank byte of a line
    bool single_quotes;        // '...' strings
    const char* keywords;
    const char* types;
    const char* functions;
};

// A row's position is the language index that zt_syntax_language_index returns and language_at
// takes. Lookup walks the rows in order and the first match wins, so an alias given to two rows
// belongs to the earlier one. Each slot up to ZT_SYNTAX_LANGUAGES needs a row: a missing one would
// be zero-filled, and its null strings would reach in_list.
constexpr Language LANGUAGES[ZT_SYNTAX_LANGUAGES] = {
    {"texto", "txt text plain log", Scanner::table, nullptr, false, false, false, "", "", ""},
    {"markdown", "md markdown mkd", Scanner::markdown, nullptr, false, false, false, "", "", ""},
    {"xml", "xml html htm svg xhtml", Scanner::xml, nullptr, false, false, false, "", "", ""},
    {"toml", "toml ini cfg", Scanner::table, "#", false, false, true, "true false", "", ""},
    {"json", "json", Scanner::table, nullptr, false, false, true, "true false null", "", ""},
    {"javascript", "js javascript mjs node", Scanner::table, "//", true, false, true,
     "var let const function return if else for while do break continue class new delete typeof instanceof in of "
     "this super extends import export from default try catch finally throw async await yield switch case null "
     "undefined true false",
     "Object Array String Number Boolean Symbol Promise Map Set Date RegExp",
     "console log alert parseInt parseFloat JSON stringify require"},
    {"python", "py python python3", Scanner::table, "#", false, false, true,
     "and as assert async await break class continue def del elif else except finally for from global if import in "
     "is lambda nonlocal not or pass raise return try while with yield",
     "int float complex bool str bytes list tuple dict set frozenset object type None True False self",
     "print len range str int float list dict set tuple sum min max abs open enumerate zip map filter sorted type "
     "isinstance getattr setattr append"},
    {"c", "c h cpp cc cxx hpp c++ objc", Scanner::table, "//", true, true, true,
     "auto break case const continue default do else enum extern for goto if inline register restrict return sizeof "
     "static struct switch typedef union volatile while _Bool _Static_assert",
     "char double float int long short signed unsigned void size_t ssize_t int8_t int16_t int32_t int64_t uint8_t "
     "uint16_t uint32_t uint64_t uintptr_t ptrdiff_t bool FILE va_list",
     "printf fprintf sprintf snprintf malloc calloc realloc free memcpy memset strlen strcmp strcpy memmove abs fabs "
     "sqrt pow sin cos floor ceil fopen fclose fread fwrite fgets fputs remove rename"},
};

// The fallback for unknown names and for indices out of range; it must stay the index of the
// "texto" row.
constexpr int TEXT_LANGUAGE = 0;

struct TokenKind {
    const char* type;
    const char* color;
};

// Indexed by the ZT_SYNTAX_* token kind, so the rows must follow the order of those constants.
// Entry 0 has no type name because plain text is written without a tag.
constexpr TokenKind KINDS[ZT_SYNTAX_KINDS] = {
    {"", ZT_SYNTAX_PLAIN_COLOR}, {"kw", "#c678dd"}, {"type", "#e5c07b"}, {"str", "#98c379"},
    {"num", "#d19a66"},          {"cmt", "#7f848e"}, {"pre", "#e06c75"}, {"fn", "#61afef"},
    {"op", "#56b6c2"},           {"punc", "#abb2bf"}, {"id", "#9cdcfe"},
};

// The limit counts the closing NUL. It must stay above the length of the longest alias, since a
// name cut to 31 bytes could otherwise never match.
constexpr size_t LOOKUP_SIZE = 32;  // a looked-up name keeps 31 bytes
// How far past an "&" the closing ";" is looked for. With the ";" exactly 12 bytes on, the token
// is 13 bytes long.
constexpr size_t ENTITY_REACH = 12;

// Shared by both highlight calls: each clears it on entry and fills it only when memory runs out,
// so a message lasts until the next highlight call.
char g_error[ZT_SYNTAX_ERROR_SIZE];

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ASCII only and independent of the locale. Bytes of a multi-byte UTF-8 character are no word
// bytes, so scan_table passes them on as plain bytes, and Emitter joins neighbours so that such a
// character is not split.
bool is_word(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Whether word is one of the blank-separated words of list (exact, case-sensitive).
bool in_list(const char* list, std::string_view word) {
    std::string_view rest(list);
    while (!rest.empty()) {
        size_t blank = rest.find(' ');
        std::string_view item = rest.substr(0, blank);
        if (item == word) return true;
        // No blank after this item means it was the last one; an empty list never enters the loop
        // and matches nothing.
        if (blank == std::string_view::npos) break;
        rest.remove_prefix(blank + 1);
    }
    return false;
}

// Maps an index outside the table to the "texto" row, so the public name lookup and the line
// scanner accept any int.
const Language& language_at(int i) { return LANGUAGES[i >= 0 && i < ZT_SYNTAX_LANGUAGES ? i : TEXT_LANGUAGE]; }

// ---------------------------------------------------------------------------
// Scanners
// ---------------------------------------------------------------------------

// Collects runs of plain bytes so that each is emitted once.
struct Emitter {
    zt_syntax_emit emit;
    void* user;
    size_t plain_start = 0;
    size_t plain_length = 0;

    // Extends the pending run when the new bytes follow it directly, and otherwise emits that run
    // and starts another. For "  if" the calls plain(0, 1) and plain(1, 1) leave one run of length
    // 2, which goes out once the keyword arrives.
    void plain(size_t at, size_t n) {
        if (plain_length > 0 && plain_start + plain_length == at) {
            plain_length += n;
            return;
        }
        flush();
        plain_start = at;
        plain_length = n;
    }
    // Flushes the pending plain run first, so pieces reach the callback from left to right. An
    // empty token is dropped before the flush, which lets scanners pass a length of zero, as for a
    // tag without a name.
    void token(int kind, size_t at, size_t n) {
        if (n == 0) return;
        flush();
        emit(user, kind, at, n);
    }
    // Has to run once more after the last byte of a line, or trailing plain text would be lost;
    // zt_syntax_scan_line does this for every scanner.
    void flush() {
        if (plain_length > 0) emit(user, ZT_SYNTAX_PLAIN, plain_start, plain_length);
        plain_length = 0;
    }
};

// The end of a quoted string that opens at `at`: through the matching quote, a
// backslash taking the next byte along; the line's end when unclosed.
size_t string_end(const char* s, size_t n, size_t at) {
    char quote = s[at];
    size_t j = at + 1;
    while (j < n) {
        if (s[j] == '\\') {
            // A backslash as the last byte moves j one past n. The loop then ends and the result
            // is n, so the token never reaches beyond the line.
            j += 2;
        } else if (s[j] == quote) {
            return j + 1;
        } else {
            j++;
        }
    }
    return n;
}

// Tries the token forms in a fixed order at each position, and every branch moves i forward, so
// the loop ends. The order matters: comments come before operators because "/" is also an operator
// byte, and numbers come before them because "." is one too, which makes ".5" a single number.
void scan_table(const Language& lang, const char* s, size_t n, Emitter& out) {
    static constexpr std::string_view OPERATORS = "+-*/%=!<>&|^~?:.";
    static constexpr std::string_view PUNCTUATION = "(){}[];,@";
    size_t comment_length = lang.line_comment != nullptr ? std::strlen(lang.line_comment) : 0;
    bool line_start = true;
    size_t i = 0;
    while (i < n) {
        auto c = static_cast<unsigned char>(s[i]);
        if (is_blank(c) || c == '\r') {
            out.plain(i, 1);
            i++;
            continue;
        }
        // Blanks are passed over before this point, so an indented "#" still counts as the first
        // byte. The flag is dropped at the first non-blank byte, and a later "#" in the line is no
        // directive.
        bool at_start = line_start;
        line_start = false;
        if (at_start && lang.preprocessor && c == '#') {
            out.token(ZT_SYNTAX_PREPROCESSOR, i, n - i);
            return;
        }
        if (lang.block_comments && c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t end = n;
            for (size_t j = i + 2; j + 1 < n; j++) {
                if (s[j] == '*' && s[j + 1] == '/') {
                    end = j + 2;
                    break;
                }
            }
            out.token(ZT_SYNTAX_COMMENT, i, end - i);
            i = end;
            continue;
        }
        if (comment_length > 0 && n - i >= comment_length && std::memcmp(s + i, lang.line_comment, comment_length) == 0) {
            out.token(ZT_SYNTAX_COMMENT, i, n - i);
            return;
        }
        if (c == '"' || (c == '\'' && lang.single_quotes)) {
            size_t end = string_end(s, n, i);
            out.token(ZT_SYNTAX_STRING, i, end - i);
            i = end;
            continue;
        }
        if (is_digit(c) || (c == '.' && i + 1 < n && is_digit(static_cast<unsigned char>(s[i + 1])))) {
            // Letters, digits, "_" and dots all continue a number, which covers forms such as
            // "0x1F", "10UL" and "3.14f" without checking that they are well formed.
            size_t j = i + 1;
            while (j < n && (is_word(static_cast<unsigned char>(s[j])) || s[j] == '.')) j++;
            out.token(ZT_SYNTAX_NUMBER, i, j - i);
            i = j;
            continue;
        }
        if (is_letter(c) || c == '_') {
            size_t j = i + 1;
            while (j < n && is_word(static_cast<unsigned char>(s[j]))) j++;
            std::string_view word(s + i, j - i);
            int kind = ZT_SYNTAX_IDENTIFIER;
            // Keywords win over types and types over functions: "int" stands in both the type and
            // function lists of Python and comes out as a type.
            if (in_list(lang.keywords, word)) {
                kind = ZT_SYNTAX_KEYWORD;
            } else if (in_list(lang.types, word)) {
                kind = ZT_SYNTAX_TYPE;
            } else if (in_list(lang.functions, word)) {
                kind = ZT_SYNTAX_FUNCTION;
            } else {
                // A name in none of the lists counts as a function when a "(" follows, with or
                // without blanks between, as in "foo (x)". Because the keyword test came first,
                // "if (" stays a keyword. The blanks are only looked at here; the main loop emits
                // them later.
                size_t k = j;
                while (k < n && is_blank(static_cast<unsigned char>(s[k]))) k++;
                if (k < n && s[k] == '(') kind = ZT_SYNTAX_FUNCTION;
            }
            out.token(kind, i, j - i);
            i = j;
            continue;
        }
        if (OPERATORS.find(static_cast<char>(c)) != std::string_view::npos) {
            size_t j = i + 1;
            while (j < n && OPERATORS.find(s[j]) != std::string_view::npos) j++;
            out.token(ZT_SYNTAX_OPERATOR, i, j - i);
            i = j;
            continue;
        }
        if (PUNCTUATION.find(static_cast<char>(c)) != std::string_view::npos) {
            out.token(ZT_SYNTAX_PUNCTUATION, i, 1);
            i++;
            continue;
        }
        out.plain(i, 1);
        i++;
    }
}

// Works in two levels: the outer loop handles text, comments and entities, and the inner loop
// takes over from a "<" to its ">". The inside of a tag is not remembered across lines, so
// attributes on a following line are scanned as text.
void scan_xml(const char* s, size_t n, Emitter& out) {
    size_t i = 0;
    while (i < n) {
        char c = s[i];
        // Must be tested before the plain "<" case, which would otherwise read the comment as a
        // tag.
        if (c == '<' && n - i >= 4 && std::memcmp(s + i, "<!--", 4) == 0) {
            size_t end = n;
            for (size_t j = i + 4; j + 2 < n; j++) {
                if (std::memcmp(s + j, "-->", 3) == 0) {
                    end = j + 3;
                    break;
                }
            }
            out.token(ZT_SYNTAX_COMMENT, i, end - i);
            i = end;
            continue;
        }
        if (c == '<') {
            out.token(ZT_SYNTAX_PUNCTUATION, i, 1);
            i++;
            if (i < n && s[i] == '/') {
                out.token(ZT_SYNTAX_PUNCTUATION, i, 1);
                i++;
            }
            // Tag names may hold "-" and ":", so "xsl:if" is one token. After "<" or "</" the name
            // may also be empty, as in "<?xml"; the zero-length token is then dropped and the
            // inner loop reads on from the "?".
            size_t j = i;
            while (j < n && (is_word(static_cast<unsigned char>(s[j])) || s[j] == '-' || s[j] == ':')) j++;
            out.token(ZT_SYNTAX_TYPE, i, j - i);
            i = j;
            while (i < n) {
                char t = s[i];
                if (t == '>') {
                    out.token(ZT_SYNTAX_PUNCTUATION, i, 1);
                    i++;
                    break;
                }
                if (t == '"' || t == '\'') {
                    // XML values have no backslash escape, so string_end does not fit here: in
                    // "C:\" the quote after the backslash closes the value.
                    size_t end = i + 1;
                    while (end < n && s[end] != t) end++;
                    end = end < n ? end + 1 : n;
                    out.token(ZT_SYNTAX_STRING, i, end - i);
                    i = end;
                } else if (is_letter(static_cast<unsigned char>(t)) || t == '_') {
                    size_t end = i + 1;
                    while (end < n && is_word(static_cast<unsigned char>(s[end]))) end++;
                    out.token(ZT_SYNTAX_IDENTIFIER, i, end - i);
                    i = end;
                } else if (t == '=' || t == '/') {
                    out.token(ZT_SYNTAX_OPERATOR, i, 1);
                    i++;
                } else {
                    out.plain(i, 1);
                    i++;
                }
            }
            continue;
        }
        if (c == '&') {
            size_t end = i + ENTITY_REACH < n ? i + ENTITY_REACH : n;
            // For "&lt;" at i = 0 the ";" is found at j = 3, so end becomes 4 and the whole entity
            // is one token.
            for (size_t j = i + 1; j < n && j <= i + ENTITY_REACH; j++) {
                if (s[j] == ';') {
                    end = j + 1;
                    break;
                }
            }
            out.token(ZT_SYNTAX_NUMBER, i, end - i);
            i = end;
            continue;
        }
        out.plain(i, 1);
        i++;
    }
}

// The first byte decides whether the line is a heading or opens with a list or quote marker; the
// rest is then scanned for inline marks. Markers count only at column 0, so an indented "-" stays
// plain text.
void scan_markdown(const char* s, size_t n, Emitter& out) {
    size_t i = 0;
    if (n > 0) {
        char c = s[0];
        if (c == '#') {
            // "## Title" gives a keyword token for the two "#" and a type token for " Title" with
            // its leading blank; inline marks within a heading are not looked for.
            size_t j = 1;
            while (j < n && s[j] == '#') j++;
            out.token(ZT_SYNTAX_KEYWORD, 0, j);
            out.token(ZT_SYNTAX_TYPE, j, n - j);
            out.flush();
            return;
        }
        if (c == '*' || c == '+' || c == '-' || c == '>') {
            // Takes repeats of the marker and the blanks between them, so "- item" yields "- " and
            // a rule such as "* * *" becomes one operator token.
            size_t j = 1;
            while (j < n && (s[j] == ' ' || s[j] == c)) j++;
            out.token(ZT_SYNTAX_OPERATOR, 0, j);
            i = j;
        } else if (is_digit(static_cast<unsigned char>(c))) {
            size_t j = 1;
            while (j < n && (is_digit(static_cast<unsigned char>(s[j])) || s[j] == '.' || s[j] == ')')) j++;
            out.token(ZT_SYNTAX_OPERATOR, 0, j);
            i = j;
        }
    }
    while (i < n) {
        char c = s[i];
        if (c == '`') {
            size_t end = i + 1;
            while (end < n && s[end] != '`') end++;
            end = end < n ? end + 1 : n;
            out.token(ZT_SYNTAX_STRING, i, end - i);
            i = end;
        } else if (c == '*' || c == '_') {
            size_t end = i + 1;
            while (end < n && (s[end] == '*' || s[end] == '_')) end++;
            out.token(ZT_SYNTAX_OPERATOR, i, end - i);
            i = end;
        } else if (c == '[') {
            // Counts nested brackets, so "[a [b] c]" is one token that ends at the outer "]". The
            // first pass reads the opening "[" itself and sets depth to 1, and an unclosed bracket
            // takes the rest of the line.
            int depth = 0;
            size_t end = i;
            while (end < n) {
                if (s[end] == '[') depth++;
                if (s[end] == ']' && --depth == 0) {
                    end++;
                    break;
                }
                end++;
            }
            out.token(ZT_SYNTAX_FUNCTION, i, end - i);
            i = end;
        } else {
            out.plain(i, 1);
            i++;
        }
    }
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

void append_escaped(std::string& out, const char* s, size_t n) {
    // Start of the bytes not yet copied. For "a<b" the loop appends "a" and "&lt;" and sets run to
    // 2, and the append after the loop adds "b". Quotes need no entity because this text is only
    // placed between tags, never inside an attribute.
    size_t run = 0;
    for (size_t i = 0; i < n; i++) {
        const char* entity = nullptr;
        switch (s[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            default: continue;
        }
        out.append(s + run, i - run);
        out.append(entity);
        run = i + 1;
    }
    out.append(s + run, n - run);
}

// State passed through the scanner's user pointer. The offsets given to write_piece count from
// line, so it must point at the very text being scanned, and both pointers are borrowed for the
// length of the scan.
struct XmlWriter {
    std::string* out;
    const char* line;
};

// The callback behind both highlight calls. Kinds outside the table are written as escaped text
// without a tag, which also keeps the KINDS index in range. An append may throw std::bad_alloc
// through the scanner; the highlight functions catch it.
void write_piece(void* user, int kind, size_t start, size_t length) {
    auto* writer = static_cast<XmlWriter*>(user);
    std::string& out = *writer->out;
    if (kind <= ZT_SYNTAX_PLAIN || kind >= ZT_SYNTAX_KINDS) {
        append_escaped(out, writer->line + start, length);
        return;
    }
    out.append("<t type=\"");
    out.append(KINDS[kind].type);
    out.append("\" color=\"");
    out.append(KINDS[kind].color);
    out.append("\">");
    append_escaped(out, writer->line + start, length);
    out.append("</t>");
}

// Moves the result into malloc memory that the caller owns and releases with free. The extra byte
// copied is the string's closing NUL.
char* hand_over(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        zt_utf8_format(g_error, sizeof g_error, "%s", "sem memoria");
        return nullptr;
    }
    std::memcpy(copy, text.data(), text.size() + 1);
    return copy;
}

}  // namespace

extern "C" {

int zt_syntax_language_count(void) { return ZT_SYNTAX_LANGUAGES; }

// Returns a string of the static table, not to be freed; an index out of range gives "texto".
const char* zt_syntax_language_name(int i) { return language_at(i).name; }

}  // extern "C"

namespace {

// The index of zt_syntax_language_for's answer.
int zt_syntax_language_index(const char* name_or_path) {
    if (name_or_path == nullptr || name_or_path[0] == '\0') return TEXT_LANGUAGE;
    const char* key = name_or_path;
    const char* dot = std::strrchr(name_or_path, '.');
    // The part after the last dot is looked up: "src/main.CPP" becomes "cpp" and finds the "c"
    // row. Without a dot, or with nothing after it, the whole name is used, so a plain language
    // name such as "python" works too.
    if (dot != nullptr && dot[1] != '\0') key = dot + 1;
    char lower[LOOKUP_SIZE];
    size_t n = 0;
    for (; key[n] != '\0' && n + 1 < sizeof lower; n++) {
        char c = key[n];
        lower[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    lower[n] = '\0';
    std::string_view word(lower, n);
    for (int i = 0; i < ZT_SYNTAX_LANGUAGES; i++) {
        if (in_list(LANGUAGES[i].aliases, word) || word == LANGUAGES[i].name) return i;
    }
    return TEXT_LANGUAGE;
}

}  // namespace

extern "C" {

const char* zt_syntax_language_for(const char* name_or_path) {
    return LANGUAGES[zt_syntax_language_index(name_or_path)].name;
}

}  // extern "C"

namespace {

// Scans one line (no "\n" in it; constructs never span lines) of a language
// (an index of the table above; others scan as "texto"). Allocates nothing.
void zt_syntax_scan_line(int language, const char* line, size_t length, zt_syntax_emit emit, void* user) {
    // Without a callback there is nothing to report to. A null line is scanned as an empty one, so
    // its pointer is never read.
    if (emit == nullptr) return;
    if (line == nullptr) length = 0;
    Emitter out{emit, user};
    const Language& lang = language_at(language);
    switch (lang.scanner) {
        case Scanner::xml: scan_xml(line, length, out); break;
        case Scanner::markdown: scan_markdown(line, length, out); break;
        case Scanner::table: scan_table(lang, line, length, out); break;
    }
    out.flush();
}

}  // namespace

extern "C" {

// Writes one line element per input line inside a code element and returns a string the caller
// frees, or null with the error set when memory runs out. Null text is treated as empty, and an
// unknown language falls back to "texto" and is no error.
char* zt_syntax_highlight(const char* text, const char* language) {
    g_error[0] = '\0';
    int index = zt_syntax_language_index(language);
    if (text == nullptr) text = "";
    try {
        std::string out;
        size_t length = std::strlen(text);
        out.reserve(length * 2 + 64);
        out.append("<code lang=\"");
        out.append(LANGUAGES[index].name);
        out.append("\">\n");
        size_t start = 0;
        for (;;) {
            // Splitting at each newline means "a\n" gives two line elements, the second empty, and
            // empty text gives one. At the end start equals length, so the search covers zero
            // bytes and finds nothing, which ends the loop.
            const char* newline = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
            size_t end = newline != nullptr ? static_cast<size_t>(newline - text) : length;
            // A new writer for each line, because the scanner counts offsets from the start of the
            // line it is given.
            XmlWriter writer{&out, text + start};
            out.append("<line>");
            zt_syntax_scan_line(index, text + start, end - start, write_piece, &writer);
            out.append("</line>\n");
            if (newline == nullptr) break;
            start = end + 1;
        }
        out.append("</code>");
        return hand_over(out);
    } catch (const std::bad_alloc&) {
        zt_utf8_format(g_error, sizeof g_error, "%s", "sem memoria");
        return nullptr;
    }
}

// Gives only the token markup, without the code and line elements. Null or empty text returns null
// with the error left empty, so a caller tells it from a memory failure by zt_syntax_last_error.
char* zt_syntax_highlight_inline(const char* text, const char* language) {
    g_error[0] = '\0';
    if (text == nullptr || text[0] == '\0') return nullptr;
    int index = zt_syntax_language_index(language);
    try {
        std::string line(text);
        // Turns the text into a single line, as the scanners expect; swapping byte for byte keeps
        // its length.
        for (char& c : line) {
            if (c == '\n') c = ' ';
        }
        std::string out;
        XmlWriter writer{&out, line.c_str()};
        zt_syntax_scan_line(index, line.c_str(), line.size(), write_piece, &writer);
        return hand_over(out);
    } catch (const std::bad_alloc&) {
        zt_utf8_format(g_error, sizeof g_error, "%s", "sem memoria");
        return nullptr;
    }
}

// Never null; an empty string means the last highlight call did not run out of memory.
const char* zt_syntax_last_error(void) { return g_error; }

// The inverse of the type names that write_piece puts out. The search starts at 1 to skip the
// unnamed plain entry, and null, empty or unknown names get the plain color.
const char* zt_syntax_color_of_type(const char* type) {
    if (type == nullptr) return ZT_SYNTAX_PLAIN_COLOR;
    for (int k = 1; k < ZT_SYNTAX_KINDS; k++) {
        if (std::strcmp(KINDS[k].type, type) == 0) return KINDS[k].color;
    }
    return ZT_SYNTAX_PLAIN_COLOR;
}

}  // extern "C"
