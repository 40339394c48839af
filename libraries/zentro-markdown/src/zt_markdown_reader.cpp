// The Markdown reader: growable texts and block lists, the line-based block
// reader, and the inline formatter in its HTML and XML flavours.
//
//   1. Growable text
//   2. Block reader
//   3. Inline formatter
//   4. Exported functions: appending and escaping, the block list, parsing
//
// The inline formatter looks for each construct's closing part in the rest of
// the text. A search that found nothing (or found a closer at some position)
// is remembered per needle, so a line of a thousand unclosed "[" is read in
// one pass instead of a thousand; the parentheses that may close a link's
// address are paired once for the whole text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zt_compat.h"
#include "zt_markdown.h"
#include "zt_utf8.h"
#include "zt_work.h"

namespace {

// Defined below.
zt_markdown_block* zt_markdown_block_push(zt_markdown_block_list* list, int kind);

constexpr size_t FIRST_CAPACITY = 128;
constexpr size_t FIRST_LARGE_CAPACITY = 256;
constexpr size_t FIRST_BLOCKS = 16;
constexpr size_t NOWHERE = static_cast<size_t>(-1);
constexpr int MODE_XML = 1;

// ---------------------------------------------------------------------------
// 1. Growable text
// ---------------------------------------------------------------------------

// Room for `needed` more bytes and the NUL; false when it cannot be made.
bool reserve(zt_markdown_text* out, size_t needed) {
    if (needed > static_cast<size_t>(-1) - out->length - 1) return false;
    const size_t want = out->length + needed + 1;
    if (out->text != nullptr && want <= out->capacity) return true;
    size_t capacity = out->capacity;
    if (out->text == nullptr) {
        capacity = FIRST_CAPACITY;
        if (want > capacity) capacity = FIRST_LARGE_CAPACITY;
    }
    while (capacity < want) {
        if (capacity > static_cast<size_t>(-1) / 2) return false;
        capacity *= 2;
    }
    char* grown = static_cast<char*>(std::realloc(out->text, capacity));
    if (grown == nullptr) return false;
    if (out->text == nullptr) grown[0] = '\0';
    out->text = grown;
    out->capacity = capacity;
    return true;
}

bool append_text(zt_markdown_text* out, const char* text) { return zt_markdown_append(out, text, std::strlen(text)); }

// ---------------------------------------------------------------------------
// 2. Block reader
// ---------------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The position of the first byte after spaces and tabs.
size_t skip_blanks(const char* s, size_t from, size_t n) {
    while (from < n && is_blank(s[from])) from++;
    return from;
}

struct line_view {
    const char* s;
    size_t n;
};

class reader {
  public:
    explicit reader(zt_markdown_block_list* list) : list_(list) {}
    ~reader() {
        std::free(paragraph_.text);
        std::free(code_.text);
        std::free(language_);
    }
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    void line(line_view whole) {
        // Trailing blanks and line ends go; the content starts after the
        // leading blanks.
        size_t n = whole.n;
        while (n > 0 && (is_blank(whole.s[n - 1]) || whole.s[n - 1] == '\n' || whole.s[n - 1] == '\r')) n--;
        const line_view trimmed = {whole.s, n};
        const size_t start = skip_blanks(whole.s, 0, n);
        const line_view content = {whole.s + start, n - start};
        const bool fence = content.n >= 3 && std::memcmp(content.s, "```", 3) == 0;

        if (in_code_) {
            if (fence) {
                close_code(true);
            } else if (zt_markdown_append(&code_, trimmed.s, trimmed.n)) {
                zt_markdown_append(&code_, "\n", 1);
                code_lines_++;
            }
            return;
        }
        if (fence) {
            end_paragraph();
            open_code(content);
            return;
        }
        if (content.n == 0) {
            end_paragraph();
            return;
        }
        if (heading(content) || rule(content) || quote(content) || unordered_item(content) || ordered_item(content))
            return;
        // Paragraph text: joined to an open paragraph with a single space.
        if (paragraph_open_) {
            const size_t before = paragraph_.length;
            if (!zt_markdown_append(&paragraph_, " ", 1) || !zt_markdown_append(&paragraph_, content.s, content.n)) {
                // A line that cannot be stored is dropped whole.
                paragraph_.length = before;
                if (paragraph_.text != nullptr) paragraph_.text[before] = '\0';
            }
        } else {
            paragraph_open_ = true;
            paragraph_.length = 0;
            if (paragraph_.text != nullptr) paragraph_.text[0] = '\0';
            zt_markdown_append(&paragraph_, content.s, content.n);
        }
    }

    void finish() {
        if (in_code_ && code_lines_ > 0) close_code(false);
        end_paragraph();
    }

  private:
    // A block of the kind with a copy of the text; NULL when the list cannot
    // grow (the block is dropped). A text that cannot be stored stays NULL.
    zt_markdown_block* add(int kind, const char* text, size_t length) {
        zt_markdown_block* block = zt_markdown_block_push(list_, kind);
        if (block != nullptr) {
            block->text = zt_compat_strndup(text != nullptr ? text : "", text != nullptr ? length : 0);
        }
        return block;
    }

    void end_paragraph() {
        if (!paragraph_open_) return;
        paragraph_open_ = false;
        add(ZT_MD_PARAGRAPH, paragraph_.text, paragraph_.length);
    }

    void open_code(line_view content) {
        in_code_ = true;
        code_lines_ = 0;
        code_.length = 0;
        if (code_.text != nullptr) code_.text[0] = '\0';
        const size_t from = skip_blanks(content.s, 3, content.n);
        std::free(language_);
        const size_t kept = zt_utf8_fit(content.s + from, content.n - from, ZT_MARKDOWN_LANGUAGE_MAX);
        language_ = zt_compat_strndup(content.s + from, kept);
    }

    // Adds the collected code; with its fence's language when `closed`.
    void close_code(bool closed) {
        in_code_ = false;
        zt_markdown_block* block = add(ZT_MD_CODE, code_.text, code_.length);
        if (block == nullptr) return;
        if (closed && language_ != nullptr) {
            block->language = language_;
            language_ = nullptr;
        } else {
            block->language = zt_compat_strndup("", 0);
        }
    }

    bool heading(line_view c) {
        size_t hashes = 0;
        while (hashes < c.n && c.s[hashes] == '#') hashes++;
        if (hashes < 1 || hashes > 6) return false;
        if (hashes < c.n && c.s[hashes] != ' ') return false;
        end_paragraph();
        const size_t from = skip_blanks(c.s, hashes, c.n);
        zt_markdown_block* block = add(ZT_MD_HEADING, c.s + from, c.n - from);
        if (block != nullptr) block->level = static_cast<int>(hashes);
        return true;
    }

    bool rule(line_view c) {
        const char mark = c.s[0];
        if (mark != '-' && mark != '*' && mark != '_') return false;
        int marks = 0;
        for (size_t i = 0; i < c.n; i++) {
            if (c.s[i] == mark)
                marks++;
            else if (!is_blank(c.s[i]))
                return false;
        }
        if (marks < 3) return false;
        end_paragraph();
        add(ZT_MD_RULE, "", 0);
        return true;
    }

    bool quote(line_view c) {
        if (c.s[0] != '>') return false;
        end_paragraph();
        const size_t from = skip_blanks(c.s, 1, c.n);
        add(ZT_MD_QUOTE, c.s + from, c.n - from);
        return true;
    }

    bool unordered_item(line_view c) {
        if (c.s[0] != '-' && c.s[0] != '*' && c.s[0] != '+') return false;
        if (c.n > 1 && c.s[1] != ' ') return false;
        end_paragraph();
        const size_t from = skip_blanks(c.s, 1, c.n);
        add(ZT_MD_LIST_ITEM, c.s + from, c.n - from);
        return true;
    }

    bool ordered_item(line_view c) {
        size_t digits = 0;
        long long number = 0;
        while (digits < c.n && is_digit(c.s[digits])) {
            // The number saturates instead of overflowing on a long run of digits.
            if (number < INT32_MAX) number = number * 10 + (c.s[digits] - '0');
            digits++;
        }
        if (digits == 0 || digits >= c.n || (c.s[digits] != '.' && c.s[digits] != ')')) return false;
        if (digits + 1 < c.n && c.s[digits + 1] != ' ') return false;
        end_paragraph();
        const size_t from = skip_blanks(c.s, digits + 1, c.n);
        zt_markdown_block* block = add(ZT_MD_LIST_ITEM, c.s + from, c.n - from);
        if (block != nullptr) {
            block->ordered = true;
            block->number = number > INT32_MAX ? INT32_MAX : static_cast<int>(number);
        }
        return true;
    }

    zt_markdown_block_list* list_;
    zt_markdown_text paragraph_{};
    bool paragraph_open_ = false;
    zt_markdown_text code_{};
    bool in_code_ = false;
    size_t code_lines_ = 0;
    char* language_ = nullptr;
};

// ---------------------------------------------------------------------------
// 3. Inline formatter
// ---------------------------------------------------------------------------

struct tags {
    const char* bold_open;
    const char* bold_close;
    const char* italic_open;
    const char* italic_close;
    const char* link_open;  // followed by the URL
    const char* link_middle;
    const char* link_close;
};

constexpr tags HTML_TAGS = {"<strong>", "</strong>", "<em>", "</em>", "<a href=\"", "\">", "</a>"};
constexpr tags XML_TAGS = {"<bold>", "</bold>", "<italic>", "</italic>", "<link href=\"", "\">", "</link>"};

enum needle { STAR, UNDERSCORE, BACKQUOTE, CLOSE_BRACKET, CLOSE_PAREN, DOUBLE_STAR, NEEDLES };

// Finds closing parts in one text, remembering each needle's last answer: no
// occurrence starts in [from, at), so any search from inside that range
// answers `at` again (n when there is none).
class finder {
  public:
    finder(const char* s, size_t n) : s_(s), n_(n) {
        for (int i = 0; i < NEEDLES; i++) from_[i] = NOWHERE;
    }
    ~finder() { std::free(closes_); }
    finder(const finder&) = delete;
    finder& operator=(const finder&) = delete;

    // The first position >= pos where the needle starts; n when none.
    size_t find(needle which, size_t pos) {
        if (from_[which] != NOWHERE && pos >= from_[which] && pos <= at_[which]) return at_[which];
        size_t at = pos;
        if (which == DOUBLE_STAR) {
            while (at + 1 < n_ && !(s_[at] == '*' && s_[at + 1] == '*')) at++;
            if (at + 1 >= n_) at = n_;
        } else {
            static constexpr char CHARS[] = {'*', '_', '`', ']', ')'};
            const void* hit = at < n_ ? std::memchr(s_ + at, CHARS[which], n_ - at) : nullptr;
            at = hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - s_) : n_;
        }
        from_[which] = pos;
        at_[which] = at;
        return at;
    }

    // The ')' that closes the '(' at open, the pairs between counted (an
    // address such as .../Mercúrio_(planeta) holds one); n when none does, or
    // when the pairing cannot be had.
    size_t matching_paren(size_t open) {
        if (closes_ == nullptr && !pair_parens()) return n_;
        return closes_[open];
    }

  private:
    const char* s_;
    size_t n_;
    size_t from_[NEEDLES];
    size_t at_[NEEDLES] = {};
    // For each '(' the position of its ')' (n when unclosed), made in one pass
    // on the first link; while pairing, an open '(' holds the one before it.
    size_t* closes_ = nullptr;

    bool pair_parens() {
        closes_ = static_cast<size_t*>(std::malloc((n_ > 0 ? n_ : 1) * sizeof(size_t)));
        if (closes_ == nullptr) return false;
        size_t open = NOWHERE;  // the innermost unclosed '('
        for (size_t i = 0; i < n_; i++) {
            if (s_[i] == '(') {
                closes_[i] = open;
                open = i;
            } else if (s_[i] == ')' && open != NOWHERE) {
                const size_t outer = closes_[open];
                closes_[open] = i;
                open = outer;
            }
        }
        while (open != NOWHERE) {
            const size_t outer = closes_[open];
            closes_[open] = n_;
            open = outer;
        }
        return true;
    }
};

// Characters that may start a construct or need an entity.
bool is_special(char c) {
    return c == '*' || c == '_' || c == '`' || c == '[' || c == '!' || c == '&' || c == '<' || c == '>';
}

void render(zt_markdown_text* out, const char* s, size_t n, int mode) {
    const tags& t = mode == MODE_XML ? XML_TAGS : HTML_TAGS;
    finder find(s, n);
    size_t i = 0;
    while (i < n) {
        // A run of ordinary characters at once.
        size_t plain = i;
        while (plain < n && !is_special(s[plain])) plain++;
        if (plain > i) {
            zt_markdown_append(out, s + i, plain - i);
            i = plain;
            continue;
        }
        const char c = s[i];
        if (c == '*' && i + 1 < n && s[i + 1] == '*') {
            const size_t close = find.find(DOUBLE_STAR, i + 2);
            if (close < n) {
                append_text(out, t.bold_open);
                render(out, s + i + 2, close - i - 2, mode);
                append_text(out, t.bold_close);
                i = close + 2;
                continue;
            }
        } else if (c == '*' || c == '_') {
            const size_t close = find.find(c == '*' ? STAR : UNDERSCORE, i + 1);
            if (close < n && close != i + 1) {
                append_text(out, t.italic_open);
                render(out, s + i + 1, close - i - 1, mode);
                append_text(out, t.italic_close);
                i = close + 1;
                continue;
            }
        } else if (c == '`') {
            const size_t close = find.find(BACKQUOTE, i + 1);
            if (close < n) {
                append_text(out, "<code>");
                zt_markdown_escape(out, s + i + 1, close - i - 1);
                append_text(out, "</code>");
                i = close + 1;
                continue;
            }
        } else if (c == '[' || (c == '!' && i + 1 < n && s[i + 1] == '[')) {
            // [text](url) or ![alternative](source)
            const bool image = c == '!';
            const size_t open = image ? i + 1 : i;
            const size_t bracket = find.find(CLOSE_BRACKET, open + 1);
            if (bracket + 1 < n && s[bracket + 1] == '(') {
                // The address keeps balanced parentheses; without a balanced
                // close it ends at the first ')'.
                size_t paren = find.matching_paren(bracket + 1);
                if (paren >= n) paren = find.find(CLOSE_PAREN, bracket + 2);
                if (paren < n) {
                    const char* label = s + open + 1;
                    const size_t label_n = bracket - open - 1;
                    const char* url = s + bracket + 2;
                    const size_t url_n = paren - bracket - 2;
                    if (!image) {
                        append_text(out, t.link_open);
                        zt_markdown_escape(out, url, url_n);
                        append_text(out, t.link_middle);
                        render(out, label, label_n, mode);
                        append_text(out, t.link_close);
                    } else if (mode == MODE_XML) {
                        append_text(out, "<image src=\"");
                        zt_markdown_escape(out, url, url_n);
                        append_text(out, "\" alt=\"");
                        zt_markdown_escape(out, label, label_n);
                        append_text(out, "\"/>");
                    } else {
                        append_text(out, "<img alt=\"");
                        zt_markdown_escape(out, label, label_n);
                        append_text(out, "\" src=\"");
                        zt_markdown_escape(out, url, url_n);
                        append_text(out, "\">");
                    }
                    i = paren + 1;
                    continue;
                }
            }
        }
        // No construct here: the character as text.
        if (c == '&')
            append_text(out, "&amp;");
        else if (c == '<')
            append_text(out, "&lt;");
        else if (c == '>')
            append_text(out, "&gt;");
        else
            zt_markdown_append(out, &c, 1);
        i++;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// 4. Exported functions
// ---------------------------------------------------------------------------

extern "C" {

bool zt_markdown_append(zt_markdown_text* out, const char* bytes, size_t length) {
    if (out == nullptr) return false;
    if (bytes == nullptr) length = 0;
    if (!reserve(out, length)) return false;
    if (length > 0) std::memcpy(out->text + out->length, bytes, length);
    out->length += length;
    out->text[out->length] = '\0';
    return true;
}

bool zt_markdown_escape(zt_markdown_text* out, const char* bytes, size_t length) {
    if (bytes == nullptr) length = 0;
    bool ok = zt_markdown_append(out, "", 0);
    size_t run = 0;  // start of the current run of bytes copied as they are
    for (size_t i = 0; i < length && ok; i++) {
        const char* entity = nullptr;
        switch (bytes[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            default: continue;
        }
        ok = zt_markdown_append(out, bytes + run, i - run) && append_text(out, entity);
        run = i + 1;
    }
    return ok && zt_markdown_append(out, bytes + run, length - run);
}

void zt_markdown_inline(zt_markdown_text* out, const char* text, int mode) {
    if (out == nullptr) return;
    zt_markdown_append(out, "", 0);
    if (text != nullptr) render(out, text, std::strlen(text), mode);
}

}  // extern "C"

namespace {

// A new zeroed block of that kind at the end of the list; NULL when the list
// cannot grow.
zt_markdown_block* zt_markdown_block_push(zt_markdown_block_list* list, int kind) {
    if (list == nullptr) return nullptr;
    if (list->count == list->capacity) {
        const size_t capacity = list->capacity == 0 ? FIRST_BLOCKS : list->capacity * 2;
        if (capacity > static_cast<size_t>(-1) / sizeof(zt_markdown_block)) return nullptr;
        auto* grown = static_cast<zt_markdown_block*>(std::realloc(list->blocks, capacity * sizeof(zt_markdown_block)));
        if (grown == nullptr) return nullptr;
        list->blocks = grown;
        list->capacity = capacity;
    }
    zt_markdown_block* block = &list->blocks[list->count++];
    *block = zt_markdown_block{};
    block->kind = kind;
    return block;
}

}  // namespace

extern "C" {

void zt_markdown_blocks_free(zt_markdown_block_list* list) {
    if (list == nullptr) return;
    for (size_t i = 0; i < list->count; i++) {
        std::free(list->blocks[i].text);
        std::free(list->blocks[i].language);
    }
    std::free(list->blocks);
    std::free(list);
}

zt_markdown_block_list* zt_markdown_parse_blocks(const char* text) {
    auto* list = static_cast<zt_markdown_block_list*>(std::calloc(1, sizeof(zt_markdown_block_list)));
    if (list == nullptr) return nullptr;
    if (text == nullptr) return list;
    reader read(list);
    const char* s = text;
    const char* const text_end = text + std::strlen(text);
    // A long text read on a worker ends early when the work is to stop.
    for (size_t lines = 1; *s != '\0'; lines++) {
        if (lines % 4096 == 0 && zt_work_cancelled()) break;
        const auto* end = static_cast<const char*>(std::memchr(s, '\n', static_cast<size_t>(text_end - s)));
        const size_t n = end != nullptr ? static_cast<size_t>(end - s) : static_cast<size_t>(text_end - s);
        read.line({s, n});
        s += n;
        if (*s == '\n') s++;
    }
    read.finish();
    return list;
}

}  // extern "C"
