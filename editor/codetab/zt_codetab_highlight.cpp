// The code tab's highlighting: the highlighter's token XML of the visible
// lines, parsed into coloured spans kept in the per-editor cache.
//
// Only the lines on screen are highlighted, so a keystroke never rescans the
// whole file; a steady frame reuses the spans and allocates nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "zt_codetab_internal.h"
#include "zt_syntax.h"
#include "zt_utf8.h"

using namespace zt_codetab_internal;

namespace {

// Used for text between tokens and for a token without a readable colour attribute. It keeps the
// "#rrggbb" form that the drawing parses.
constexpr const char* PLAIN_COLOR = "#d4d4d4";

// Undoes the five XML escapes; any other '&' stays.
void append_unescaped(std::string& out, const char* s, size_t n) {
    static constexpr struct {
        const char* entity;
        char byte;
    } ENTITIES[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    // One pass from left to right, and decoded bytes are not looked at again: "&amp;lt;" becomes
    // "&lt;" and not "<".
    for (size_t i = 0; i < n;) {
        if (s[i] == '&') {
            bool matched = false;
            for (const auto& e : ENTITIES) {
                size_t len = std::strlen(e.entity);
                // The length is tested first, so a cut-off entity at the end, such as "&am", is
                // not compared past n and is copied as it stands.
                if (n - i >= len && std::memcmp(s + i, e.entity, len) == 0) {
                    out += e.byte;
                    i += len;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        out += s[i++];
    }
}

// Stores the decoded text in the shared pool and records its offset, not a pointer, because the
// pool may move as it grows. Plain text loses its trailing line breaks and is dropped if nothing
// is left; a coloured token is kept as it is.
void add_span(zt_codetab_cache* cache, int line, const char* s, size_t n, const char* color, bool plain) {
    if (plain) {
        while (n > 0 && (s[n - 1] == '\r' || s[n - 1] == '\n')) n--;
        if (n == 0) return;
    }
    zt_code_span span{};
    span.line = line;
    span.text = static_cast<int>(cache->pool.size());
    append_unescaped(cache->pool, s, n);
    // Counted after decoding, so "a&lt;b" has length 3. The zero added next is not included.
    span.length = static_cast<int>(cache->pool.size()) - span.text;
    cache->pool += '\0';
    zt_utf8_copy(span.color, sizeof span.color, color);
    cache->spans.push_back(span);
}

// Parses the highlighter's markup into spans; lines count from first_line.
void parse_markup(zt_codetab_cache* cache, const char* markup, int first_line) {
    // The first <line> tag raises this to 0, which stands for first_line itself.
    int line = -1;
    const char* p = markup;
    const char* plain = nullptr;  // start of plain text after a tag, once inside a line
    // Ends the current run of plain text, if there is one. Text before the first <line> is
    // dropped, and the reset keeps a run from being added twice.
    auto flush_plain = [&](const char* end) {
        if (plain != nullptr && line >= 0 && end > plain) {
            add_span(cache, first_line + line, plain, static_cast<size_t>(end - plain), PLAIN_COLOR, true);
        }
        plain = nullptr;
    };
    while (*p != '\0') {
        if (*p != '<') {
            if (plain == nullptr) plain = p;
            p++;
            continue;
        }
        flush_plain(p);
        if (std::strncmp(p, "<line>", 6) == 0) {
            line++;
            p += 6;
        } else if (std::strncmp(p, "</line>", 7) == 0) {
            p += 7;
        } else if (std::strncmp(p, "</t>", 4) == 0) {
            p += 4;
        } else if (std::strncmp(p, "</code>", 7) == 0) {
            return;
        } else if (std::strncmp(p, "<code", 5) == 0) {
            const char* close = std::strchr(p, '>');
            if (close == nullptr) return;
            p = close + 1;
            continue;
        } else if (std::strncmp(p, "<t ", 3) == 0) {
            const char* close = std::strchr(p, '>');
            if (close == nullptr) return;
            char color[12];
            zt_utf8_copy(color, sizeof color, PLAIN_COLOR);
            // The search can run on into a later tag, so a match counts only when it lies before
            // this tag's own '>'.
            const char* attribute = std::strstr(p, "color=\"");
            if (attribute != nullptr && attribute < close) {
                const char* value = attribute + 7;
                const char* quote = std::strchr(value, '"');
                if (quote != nullptr && quote < close) {
                    // Cut to what the array holds with its zero; "#rrggbb" needs 7 of the 11
                    // bytes.
                    size_t n = std::min<size_t>(static_cast<size_t>(quote - value), sizeof color - 1);
                    std::memcpy(color, value, n);
                    color[n] = '\0';
                }
            }
            // The token runs to the nearest closing tag, and tags inside it are not parsed.
            // Without a closing tag parsing stops and the spans made so far remain.
            const char* end = std::strstr(close + 1, "</t>");
            if (end == nullptr) return;
            add_span(cache, first_line + std::max(line, 0), close + 1, static_cast<size_t>(end - close - 1), color, false);
            p = end + 4;
        } else {
            // An unknown '<' is skipped by itself, and what follows it is read as plain text.
            p++;
        }
        // When another tag follows at once, the run is empty and the next flush adds nothing.
        if (line >= 0) plain = p;
    }
    flush_plain(p);
}

// Brings the spans of lines [first, last) up to date; false when out of memory.
bool highlight_lines(zt_codetab_cache* cache, const zt_code_tab* buffer, int first, int last) {
    const char* language = zt_syntax_language_for(buffer->language);
    // Compares the range and the language but not the text, so whatever changes the text must have
    // spans_valid cleared.
    if (cache->spans_valid && cache->span_first == first && cache->span_last == last &&
        std::strcmp(cache->span_language, language) == 0) {
        return true;
    }
    cache->spans.clear();
    cache->pool.clear();
    // Cleared before the work starts, so a failure on the way makes the next call try again.
    cache->spans_valid = false;
    if (buffer->text == nullptr || first >= last) {
        // A buffer without text is up to date with no spans; an empty range over existing text is
        // reported as a failure.
        cache->spans_valid = buffer->text == nullptr;
        return cache->spans_valid;
    }
    int from = cache->starts[first];
    int to = last < line_count(cache) ? cache->starts[last] - 1 : length_of(buffer);
    std::string piece(buffer->text + from, static_cast<size_t>(std::max(to - from, 0)));
    // The markup is owned here and is freed on both the normal and the out-of-memory path.
    char* markup = zt_syntax_highlight(piece.c_str(), language);
    if (markup == nullptr) return false;
    try {
        parse_markup(cache, markup, first);
    } catch (const std::bad_alloc&) {
        std::free(markup);
        // A half-built list is thrown away, so no caller sees spans for just some of the lines.
        cache->spans.clear();
        cache->pool.clear();
        return false;
    }
    std::free(markup);
    cache->spans_valid = true;
    cache->span_first = first;
    cache->span_last = last;
    zt_utf8_copy(cache->span_language, sizeof cache->span_language, language);
    return true;
}

}  // namespace

extern "C" {

// Returns the number of spans, with 0 also meaning failure. It changes the stored scroll position
// as well, which the drawing relies on.
int zt_codetab_highlight(zt_editor* editor, zt_code_tab* buffer) {
    zt_tab* tab = current_code_tab(editor);
    zt_codetab_cache* cache = indexed_cache(editor, buffer);
    if (cache == nullptr || tab == nullptr) return 0;
    int lines = line_count(cache);
    int& first = first_line_of(editor, tab);
    // Text may have become shorter since the last scroll: with first at 50 and 10 lines left, it
    // becomes 9.
    first = std::clamp(first, 0, lines - 1);
    int last = std::min(lines, first + visible_rows(area_of(editor)) + 1);
    if (!highlight_lines(cache, buffer, first, last)) return 0;
    return static_cast<int>(cache->spans.size());
}

// The array belongs to the cache and holds until the spans are next rebuilt; the caller must not
// free it. The count pointer may be null.
const zt_code_span* zt_codetab_spans(const zt_editor* editor, int* count) {
    const zt_codetab_cache* cache = editor != nullptr ? editor->code_cache : nullptr;
    if (count != nullptr) *count = cache != nullptr ? static_cast<int>(cache->spans.size()) : 0;
    return cache != nullptr ? cache->spans.data() : nullptr;
}

// The span must come from the current list, since its offset means nothing in a rebuilt pool.
const char* zt_codetab_span_text(const zt_editor* editor, const zt_code_span* span) {
    if (editor == nullptr || editor->code_cache == nullptr || span == nullptr) return "";
    return editor->code_cache->pool.c_str() + span->text;
}

}  // extern "C"
