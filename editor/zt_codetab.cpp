// The code tab: its text buffer and edits, the line index and the highlighted
// visible lines, drawing, keys and pointer, loading and saving files, and
// opening a documented block's source.
//
// Sections: cache; buffer operations; files; highlighting; geometry; drawing;
// keys and pointer; opening tabs.
//
// An edit updates the line index in place (a shift of the offsets after the
// edited line) and re-highlights only the lines on screen: a keystroke never
// rescans the whole file. A steady frame reuses the spans and allocates nothing.
#include "zt_codetab.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zt_a11y.h"
#include "zt_a11y_blocks.h"
#include "zt_commands.h"
#include "zt_compat.h"
#include "zt_doc.h"
#include "zt_editor.h"
#include "zt_gfx.h"
#include "zt_syntax.h"
#include "zt_tabs.h"
#include "zt_utf8.h"
#include "zt_widgets.h"

// The line index of one buffer and the spans of its visible lines.
struct zt_codetab_cache {
    const zt_code_tab* buffer = nullptr;  // the buffer indexed, or NULL
    const char* text = nullptr;           // its text when indexed
    int length = 0;
    std::vector<int> starts;  // byte offset of every line; starts[0] == 0

    bool spans_valid = false;
    int span_first = 0;
    int span_last = 0;  // one past the last highlighted line
    char span_language[16] = "";
    std::vector<zt_code_span> spans;
    // Holds the unescaped text of the spans back to back, with a zero byte after each piece. Spans
    // store offsets into it, because appending can move the string's storage and would break
    // pointers.
    std::string pool;
};

namespace {

constexpr int FIRST_CAPACITY = 4096;
constexpr int LARGE_FIRST_CAPACITY = 8192;
constexpr int DOUBLE_CLICK_MS = 400;
// Compared with |dx| + |dy|, not a straight-line distance: a shift of 3 and 2 gives 5 and still
// counts, 3 and 3 gives 6 and does not.
constexpr float DOUBLE_CLICK_DISTANCE = 6.0f;
// Must equal the length of the string literal inserted for the Tab key, which is passed along with
// this count.
constexpr int TAB_SPACES = 4;
constexpr int WHEEL_LINES = 3;
constexpr int SOURCE_PATH_SIZE = 1200;
constexpr int PATH_SIZE = 256;
constexpr int LANGUAGE_SIZE = 16;
constexpr int MEASURE_LIMIT = 1023;
constexpr int SELECTING_FLAG = 1;

// zt_codetab_key tests the movement keys as the range KEY_LEFT..KEY_END, so the codes 7 to 12 have
// to stay contiguous; an unrelated code inside that span would count as known.
constexpr int KEY_ESCAPE = 1, KEY_ENTER = 2, KEY_BACKSPACE = 3, KEY_DELETE = 4, KEY_TAB = 5, KEY_LEFT = 7,
              KEY_RIGHT = 8, KEY_UP = 9, KEY_DOWN = 10, KEY_HOME = 11, KEY_END = 12;
constexpr int KEY_A = 64, KEY_C = 66, KEY_O = 78, KEY_S = 82, KEY_V = 85, KEY_X = 87;

constexpr const char* PLAIN_COLOR = "#d4d4d4";
constexpr const char* DEFAULT_FILE = "arquivo.c";

struct Rgb {
    float r, g, b;
};
// Takes 0xRRGGBB and scales the channels to 0..1: 0x282C34 splits into 40, 44 and 52, so red
// becomes 40 / 255, about 0.157. Bits above the low 24 are ignored.
constexpr Rgb hex(unsigned value) {
    return {static_cast<float>((value >> 16) & 0xFF) / 255.0f, static_cast<float>((value >> 8) & 0xFF) / 255.0f,
            static_cast<float>(value & 0xFF) / 255.0f};
}
constexpr Rgb BACKGROUND = hex(0x282C34), STRIP = hex(0x21252B), RULE = hex(0x454545), MUTED = hex(0x969BAF),
              INK = hex(0xD4D4D4), ACCENT = hex(0x4A9EFF), CARET_LINE = hex(0x333943), MARKED = hex(0x3E4A35),
              SELECTION = hex(0x264F78);

// ---------------------------------------------------------------------------
// Cache
// ---------------------------------------------------------------------------

zt_codetab_cache* cache_of(zt_code_tab* buffer) {
    // The pointer may lead to a cache that has since been bound to another buffer, as the editor
    // keeps one cache for its code tabs; callers compare cache->buffer before using the index.
    return buffer != nullptr ? static_cast<zt_codetab_cache*>(buffer->highlight_cache[0]) : nullptr;
}

// Whether the cache indexes this buffer's current text.
bool cache_matches(const zt_codetab_cache* cache, const zt_code_tab* buffer) {
    // Address and length alone miss a replacement of equal size in the same block, which is why
    // highlight_dirty is checked too; code that swaps the text has to set that flag.
    return cache != nullptr && cache->buffer == buffer && cache->text == buffer->text &&
           cache->length == buffer->length && !buffer->highlight_dirty;
}

// Scans the full text for line feeds and records the offset after each one. "a\nb\n" gives 0, 2,
// 4, so a final line feed opens an empty last line. Since 0 is pushed first, a successful rebuild
// leaves at least one line, even for missing text; clamps to lines - 1 depend on that.
bool rebuild_index(zt_codetab_cache* cache, zt_code_tab* buffer) {
    try {
        cache->starts.clear();
        cache->starts.push_back(0);
        const char* text = buffer->text;
        int length = text != nullptr ? buffer->length : 0;
        for (const char* p = text; p != nullptr && p < text + length;) {
            p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(text + length - p)));
            if (p == nullptr) break;
            p++;
            cache->starts.push_back(static_cast<int>(p - text));
        }
    } catch (const std::bad_alloc&) {
        // The starts may be half filled here; unbinding the cache makes cache_matches fail, so the
        // next use rebuilds it.
        cache->buffer = nullptr;
        return false;
    }
    cache->buffer = buffer;
    cache->text = buffer->text;
    cache->length = buffer->length;
    cache->spans_valid = false;
    buffer->highlight_dirty = 0;
    return true;
}

// The editor's cache, bound to the buffer and indexed; NULL when out of memory.
zt_codetab_cache* indexed_cache(zt_editor* editor, zt_code_tab* buffer) {
    if (editor == nullptr || buffer == nullptr) return nullptr;
    if (editor->code_cache == nullptr) {
        editor->code_cache = new (std::nothrow) zt_codetab_cache();
        if (editor->code_cache == nullptr) return nullptr;
    }
    zt_codetab_cache* cache = editor->code_cache;
    buffer->highlight_cache[0] = cache;
    // Switching tabs changes the buffer address, so the shared cache is rescanned for the new text
    // here; later calls on the same unchanged buffer skip the scan.
    if (!cache_matches(cache, buffer) && !rebuild_index(cache, buffer)) return nullptr;
    return cache;
}

int line_count(const zt_codetab_cache* cache) { return static_cast<int>(cache->starts.size()); }

int line_of_offset(const zt_codetab_cache* cache, int offset) {
    auto it = std::upper_bound(cache->starts.begin(), cache->starts.end(), offset);
    return static_cast<int>(it - cache->starts.begin()) - 1;
}

// After an edit of the buffer's text: the index follows it in place when it
// indexed the text as it was, else it is rebuilt on next use.
void index_after_insert(zt_code_tab* buffer, const char* old_text, int old_length, int at, const char* bytes, int n) {
    zt_codetab_cache* cache = cache_of(buffer);
    // The index can be patched only if it described the text exactly as it was before the edit;
    // otherwise marking it dirty leaves the work to indexed_cache.
    if (cache == nullptr || cache->buffer != buffer || cache->text != old_text || cache->length != old_length ||
        buffer->highlight_dirty) {
        buffer->highlight_dirty = 1;
        return;
    }
    int line = line_of_offset(cache, at);
    // Starts after the edited line move by n; the line's own start stays, even when the insert
    // lands right on it. Example: inserting "x\ny" at 1 in "ab\ncd" turns 0, 3 into 0, 6, and the
    // new line feed then adds 3.
    for (size_t k = static_cast<size_t>(line) + 1; k < cache->starts.size(); k++) cache->starts[k] += n;
    try {
        std::vector<int> added;
        for (int k = 0; k < n; k++) {
            if (bytes[k] == '\n') added.push_back(at + k + 1);
        }
        cache->starts.insert(cache->starts.begin() + line + 1, added.begin(), added.end());
    } catch (const std::bad_alloc&) {
        // Later starts have already been shifted, so the index is unusable by now and must be
        // rebuilt.
        buffer->highlight_dirty = 1;
        return;
    }
    cache->text = buffer->text;
    cache->length = buffer->length;
    cache->spans_valid = false;
}

// The line starts in (from, to] vanish, because the line feed just before each of them was
// deleted; later ones drop by the removed length. Deleting [1, 4) from "ab\ncd\nef" erases 3 from
// 0, 3, 6 and moves 6 to 3. Shrinking the vector allocates nothing, so there is no out-of-memory
// path.
void index_after_delete(zt_code_tab* buffer, const char* old_text, int old_length, int from, int to) {
    zt_codetab_cache* cache = cache_of(buffer);
    if (cache == nullptr || cache->buffer != buffer || cache->text != old_text || cache->length != old_length ||
        buffer->highlight_dirty) {
        buffer->highlight_dirty = 1;
        return;
    }
    int removed = to - from;
    auto first = std::upper_bound(cache->starts.begin(), cache->starts.end(), from);
    auto last = std::upper_bound(first, cache->starts.end(), to);
    auto kept = cache->starts.erase(first, last);
    for (; kept != cache->starts.end(); ++kept) *kept -= removed;
    cache->text = buffer->text;
    cache->length = buffer->length;
    cache->spans_valid = false;
}

// ---------------------------------------------------------------------------
// Buffer helpers
// ---------------------------------------------------------------------------

int length_of(const zt_code_tab* buffer) { return buffer->text != nullptr ? std::max(buffer->length, 0) : 0; }

// In UTF-8, bytes of the form 10xxxxxx continue a character; the helpers below skip them so that
// offsets stay on character boundaries.
bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The start of the character holding offset.
int char_start(const zt_code_tab* buffer, int offset) {
    while (offset > 0 && offset < length_of(buffer) && continuation(static_cast<unsigned char>(buffer->text[offset]))) {
        offset--;
    }
    return offset;
}
// Steps back one byte, then over continuation bytes: in "aé", three bytes long, offset 3 goes to 2
// and on to 1. Returns 0 at the start.
int prev_char(const zt_code_tab* buffer, int offset) {
    if (offset <= 0) return 0;
    offset--;
    while (offset > 0 && continuation(static_cast<unsigned char>(buffer->text[offset]))) offset--;
    return offset;
}
int next_char(const zt_code_tab* buffer, int offset) {
    int length = length_of(buffer);
    if (offset >= length) return length;
    offset++;
    while (offset < length && continuation(static_cast<unsigned char>(buffer->text[offset]))) offset++;
    return offset;
}

// An anchor outside the text would make the selection span bytes that do not exist, so it
// collapses onto the cursor, meaning no selection. The cursor itself is left to the caller.
void fix_anchor(zt_code_tab* buffer) {
    if (buffer->anchor < 0 || buffer->anchor > length_of(buffer)) buffer->anchor = buffer->cursor;
}

// Bytes from 0x80 up count as word bytes, which keeps accented letters and other multi-byte
// characters inside a word without decoding them.
bool word_byte(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           byte == '_' || byte >= 0x80;
}

int line_start_of(const zt_code_tab* buffer, int offset) {
    while (offset > 0 && buffer->text[offset - 1] != '\n') offset--;
    return offset;
}
int line_end_of(const zt_code_tab* buffer, int offset) {
    int length = length_of(buffer);
    while (offset < length && buffer->text[offset] != '\n') offset++;
    return offset;
}

zt_tab* current_code_tab(zt_editor* editor) {
    zt_tab* tab = zt_editor_current_tab(editor);
    return tab != nullptr && tab->kind == ZT_TAB_CODE ? tab : nullptr;
}

int& first_line_of(zt_editor*, zt_tab* tab) { return tab->code.first_line; }

zt_rect area_of(const zt_editor* editor) { return editor->panel_rects[ZT_PANEL_SCRIPTS]; }

// Counts full rows below the panel header and the strip. The minimum of 1 keeps a tiny or negative
// height from producing an empty range; a partly visible last row is added by the callers that
// draw or highlight.
int visible_rows(const zt_rect& area) {
    return std::max(1, static_cast<int>(std::floor((area.h - ZT_CODETAB_HEADER - ZT_CODETAB_STRIP) / ZT_CODETAB_LINE)));
}

// ---------------------------------------------------------------------------
// Highlighting: the token XML of the visible lines, parsed into spans
// ---------------------------------------------------------------------------

// Undoes the five XML escapes; any other '&' stays.
void append_unescaped(std::string& out, const char* s, size_t n) {
    static constexpr struct {
        const char* entity;
        char byte;
    } ENTITIES[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    // Goes through the input once and does not look again at what it wrote, so an escaped
    // ampersand followed by "lt;" is not decoded a second time. Comparing the remaining length
    // first keeps memcmp inside the n bytes.
    for (size_t i = 0; i < n;) {
        if (s[i] == '&') {
            bool matched = false;
            for (const auto& e : ENTITIES) {
                size_t len = std::strlen(e.entity);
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

// Plain text can carry the line breaks found between lines of markup; those are trimmed off its
// end, and nothing is added if that leaves it empty. Token text is stored without this trimming.
void add_span(zt_codetab_cache* cache, int line, const char* s, size_t n, const char* color, bool plain) {
    if (plain) {
        while (n > 0 && (s[n - 1] == '\r' || s[n - 1] == '\n')) n--;
        if (n == 0) return;
    }
    zt_code_span span{};
    span.line = line;
    span.text = static_cast<int>(cache->pool.size());
    append_unescaped(cache->pool, s, n);
    span.length = static_cast<int>(cache->pool.size()) - span.text;
    cache->pool += '\0';
    zt_utf8_copy(span.color, sizeof span.color, color);
    cache->spans.push_back(span);
}

// Parses the highlighter's markup into spans; lines count from first_line.
void parse_markup(zt_codetab_cache* cache, const char* markup, int first_line) {
    int line = -1;
    const char* p = markup;
    const char* plain = nullptr;  // start of plain text after a tag, once inside a line
    auto flush_plain = [&](const char* end) {
        if (plain != nullptr && line >= 0 && end > plain) {
            add_span(cache, first_line + line, plain, static_cast<size_t>(end - plain), PLAIN_COLOR, true);
        }
        plain = nullptr;
    };
    // Walks the markup once, tag by tag: a line tag raises the line number, a token tag gives a
    // coloured span, and text between tags becomes a plain span. Spans therefore come out in line
    // order, which the drawing loop relies on. Cut-off markup ends the walk and keeps the spans
    // found so far.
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
            const char* attribute = std::strstr(p, "color=\"");
            // strstr searches to the end of the markup, so a match beyond this tag's closing
            // bracket belongs to a later tag and is ignored, leaving the plain colour.
            if (attribute != nullptr && attribute < close) {
                const char* value = attribute + 7;
                const char* quote = std::strchr(value, '"');
                if (quote != nullptr && quote < close) {
                    size_t n = std::min<size_t>(static_cast<size_t>(quote - value), sizeof color - 1);
                    std::memcpy(color, value, n);
                    color[n] = '\0';
                }
            }
            // The token runs to the next closing tag, so its text must not hold that tag
            // unescaped.
            const char* end = std::strstr(close + 1, "</t>");
            if (end == nullptr) return;
            add_span(cache, first_line + std::max(line, 0), close + 1, static_cast<size_t>(end - close - 1), color, false);
            p = end + 4;
        } else {
            p++;
        }
        // Text after a tag is plain from here, also after a closing line tag; a line feed found
        // there is trimmed to nothing by add_span.
        if (line >= 0) plain = p;
    }
    flush_plain(p);
}

// Brings the spans of lines [first, last) up to date; false when out of memory.
bool highlight_lines(zt_codetab_cache* cache, const zt_code_tab* buffer, int first, int last) {
    const char* language = zt_syntax_language_for(buffer->language);
    // Scrolling, a new row count or another language changes this key and forces a new parse; with
    // the same key a steady frame stops here.
    if (cache->spans_valid && cache->span_first == first && cache->span_last == last &&
        std::strcmp(cache->span_language, language) == 0) {
        return true;
    }
    cache->spans.clear();
    cache->pool.clear();
    cache->spans_valid = false;
    if (buffer->text == nullptr || first >= last) {
        cache->spans_valid = buffer->text == nullptr;
        return cache->spans_valid;
    }
    int from = cache->starts[first];
    // Stops before the line feed that ends the last wanted line: for "ab\ncd\nef" and lines [0, 2)
    // the starts 0 and 6 give bytes 0 to 5, "ab\ncd". Requires last to be at most line_count.
    int to = last < line_count(cache) ? cache->starts[last] - 1 : length_of(buffer);
    std::string piece(buffer->text + from, static_cast<size_t>(std::max(to - from, 0)));
    // The result is a heap string owned by this function, so both the normal path and the catch
    // below release it with free.
    char* markup = zt_syntax_highlight(piece.c_str(), language);
    if (markup == nullptr) return false;
    try {
        parse_markup(cache, markup, first);
    } catch (const std::bad_alloc&) {
        std::free(markup);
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

Rgb color_of(const char* text) {
    if (text == nullptr || text[0] != '#') return INK;
    return hex(static_cast<unsigned>(std::strtoul(text + 1, nullptr, 16)));
}

// Width of n bytes of text at the code size (at most 1023 bytes measured).
float width_of(const char* text, int n) {
    // The text_width hook gets a pointer and a size but no length, so the piece is copied out and
    // terminated. The cap keeps it in this stack array; bytes beyond it add no width.
    char piece[MEASURE_LIMIT + 1];
    n = std::clamp(n, 0, MEASURE_LIMIT);
    std::memcpy(piece, text, static_cast<size_t>(n));
    piece[n] = '\0';
    return zt_widgets()->text_width != nullptr ? zt_widgets()->text_width(piece, ZT_CODETAB_TEXT_SIZE) : 0.0f;
}

// The x of a byte offset within its line.
float x_of(const zt_code_tab* buffer, int line_start, int offset, float left) {
    // Measured anew from the line start, so the caret and both selection edges share one rule for
    // turning bytes into x. Needs a text that is not NULL; an offset before line_start is clamped
    // to zero width.
    return left + width_of(buffer->text + line_start, offset - line_start);
}

const char* strip_title(const zt_tab* tab) {
    if (tab->code.path[0] != '\0') return tab->code.path;
    if (tab->name[0] != '\0') return tab->name;
    return "sem titulo";
}

// Drawing and hit testing both get the button's place from here and must agree. The 26 is 16 of
// padding inside the button plus a gap of 10 at the right: with a panel 400 wide at 0 and a label
// 20 wide, the button runs from 354 to 390.
float language_button_left(const zt_rect& area, const char* language) {
    float width = zt_widgets()->text_width != nullptr ? zt_widgets()->text_width(language, 11) : 0.0f;
    return area.x + area.w - width - 26;
}

const char* shown_language(const zt_code_tab* buffer) {
    return buffer->language[0] != '\0' ? buffer->language : zt_syntax_language_for(buffer->language);
}

void close_edit_bar(zt_editor* editor) { editor->edit_bar_open = 0; }

// Common end of the movement keys: without shift the anchor follows and the selection collapses;
// with shift it stays, so the selection grows or shrinks from it. The line mark is dropped in both
// cases.
void move_to(zt_code_tab* buffer, int offset, bool shift) {
    buffer->cursor = offset;
    if (!shift) buffer->anchor = offset;
    buffer->marked_line = -1;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Buffer operations
// ---------------------------------------------------------------------------

void zt_codetab_insert(zt_code_tab* buffer, const char* bytes, int n) {
    // The bytes are read after the buffer has been grown and shifted, so they must not point into
    // buffer->text. The current selection is not replaced here; callers that want that delete it
    // first.
    if (buffer == nullptr || bytes == nullptr || n <= 0) return;
    int length = length_of(buffer);
    // Keeps length + n within a quarter of INT32_MAX, about 536 million, so that sum and the
    // doubled capacity below both fit in an int; a larger insert is dropped whole.
    if (n > INT32_MAX / 4 - length) return;
    const char* old_text = buffer->text;
    // Uses >= to keep one byte for the terminator. A loaded file has capacity length + 1, so its
    // first insert goes through here.
    if (buffer->text == nullptr || length + n >= buffer->capacity) {
        long long capacity = buffer->capacity;
        if (buffer->text == nullptr || capacity <= 0) capacity = length + n >= FIRST_CAPACITY ? LARGE_FIRST_CAPACITY : FIRST_CAPACITY;
        while (length + n >= capacity) capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(buffer->text, static_cast<size_t>(capacity)));
        // realloc leaves the old block intact on failure, so the buffer stays as it was and the
        // insert is lost.
        if (grown == nullptr) return;
        if (buffer->text == nullptr) grown[0] = '\0';
        buffer->text = grown;
        buffer->capacity = static_cast<int>(capacity);
    }
    int at = std::clamp(buffer->cursor, 0, length);
    std::memmove(buffer->text + at + n, buffer->text + at, static_cast<size_t>(length - at));
    std::memcpy(buffer->text + at, bytes, static_cast<size_t>(n));
    buffer->length = length + n;
    buffer->text[buffer->length] = '\0';
    buffer->cursor = buffer->anchor = at + n;
    // The index knew the text by its old address; realloc moved the bytes, not the lines.
    index_after_insert(buffer, old_text, length, at, bytes, n);
}

void zt_codetab_delete_range(zt_code_tab* buffer, int from, int to) {
    if (buffer == nullptr || buffer->text == nullptr) return;
    int length = length_of(buffer);
    from = std::max(from, 0);
    to = std::min(to, length);
    if (from >= to) return;
    // The + 1 moves the terminator along with the tail.
    std::memmove(buffer->text + from, buffer->text + to, static_cast<size_t>(length - to + 1));
    buffer->length = length - (to - from);
    // A cursor inside the range lands on from, one after it shifts left: deleting [2, 8) takes 5
    // to max(2, -1) = 2 and 10 to 4. A cursor at or before from stays.
    if (buffer->cursor > from) buffer->cursor = std::max(from, buffer->cursor - (to - from));
    buffer->anchor = buffer->cursor;
    // memmove kept the block in place, so the current address is also the old one; the old length
    // is passed since buffer->length has changed already.
    index_after_delete(buffer, buffer->text, length, from, to);
}

bool zt_codetab_delete_selection(zt_code_tab* buffer) {
    if (buffer == nullptr) return false;
    if (buffer->anchor < 0 || buffer->anchor > length_of(buffer)) {
        buffer->anchor = buffer->cursor;
        return false;
    }
    int from = std::min(buffer->cursor, buffer->anchor);
    int to = std::max(buffer->cursor, buffer->anchor);
    if (from == to) return false;
    zt_codetab_delete_range(buffer, from, to);
    buffer->cursor = buffer->anchor = from;
    return true;
}

void zt_codetab_copy(zt_code_tab* buffer, bool cut) {
    if (buffer == nullptr || buffer->text == nullptr) return;
    fix_anchor(buffer);
    int from = std::min(buffer->cursor, buffer->anchor);
    int to = std::max(buffer->cursor, buffer->anchor);
    if (from == to) return;
    std::string piece(buffer->text + from, static_cast<size_t>(to - from));
    zt_gfx_set_clipboard(piece.c_str());
    if (cut) zt_codetab_delete_selection(buffer);
}

void zt_codetab_paste(zt_code_tab* buffer) {
    if (buffer == nullptr) return;
    char* text = zt_gfx_get_clipboard();
    if (text != nullptr && text[0] != '\0') {
        // Runs only once the clipboard is known to hold text, so pasting nothing leaves the
        // selection alone.
        zt_codetab_delete_selection(buffer);
        zt_codetab_insert(buffer, text, static_cast<int>(std::strlen(text)));
    }
    std::free(text);
}

void zt_codetab_select_word_at(zt_code_tab* buffer, int offset) {
    if (buffer == nullptr || buffer->text == nullptr) return;
    int length = length_of(buffer);
    offset = std::clamp(offset, 0, length);
    const auto* text = reinterpret_cast<const unsigned char*>(buffer->text);
    // Grows to both sides from offset, so a click just after a word still takes it: offset 3 in
    // "foo bar" gives [0, 3).
    int start = offset;
    while (start > 0 && word_byte(text[start - 1])) start--;
    int end = offset;
    while (end < length && word_byte(text[end])) end++;
    if (start == offset && end == offset) {
        // No word touches the offset. At a line end or the end of the text the selection is empty;
        // elsewhere the single character there is selected, such as one bracket.
        if (offset >= length || text[offset] == '\n') {
            buffer->anchor = buffer->cursor = offset;
            return;
        }
        start = char_start(buffer, offset);
        end = next_char(buffer, start);
    }
    buffer->anchor = start;
    buffer->cursor = end;
}

int zt_codetab_line_length(const char* text, int length, int n) {
    if (text == nullptr || n < 0) return 0;
    int at = 0;
    for (int line = 0; line < n; line++) {
        const void* lf = std::memchr(text + at, '\n', static_cast<size_t>(std::max(length - at, 0)));
        if (lf == nullptr) return 0;
        at = static_cast<int>(static_cast<const char*>(lf) - text) + 1;
    }
    int end = at;
    while (end < length && text[end] != '\n') end++;
    return end - at;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

bool zt_codetab_load_file(zt_code_tab* buffer, const char* path, char* error, size_t error_size) {
    auto fail = [&](const char* reason) {
        if (error != nullptr && error_size > 0) zt_utf8_format(error, error_size, "%s", reason);
        return false;
    };
    if (buffer == nullptr || path == nullptr || path[0] == '\0') return fail("caminho vazio");
    // A pipe, a device or a folder is refused before anything waits on it.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    size_t length = 0;
    // Cleared so the ENOMEM test below cannot see a value left by an earlier call.
    errno = 0;
    char* data = zt_compat_read_regular(path, ZT_CODETAB_MAX_FILE, &length, reason, sizeof reason);
    if (data == nullptr) {
        if (std::strcmp(reason, ZT_COMPAT_TOO_BIG) == 0) {
            static_assert(ZT_CODETAB_MAX_FILE % (1024u * 1024u) == 0, "the message gives whole MiB");
            char too_big[64];
            std::snprintf(too_big, sizeof too_big, "arquivo grande demais (limite de %zu MiB)",
                          ZT_CODETAB_MAX_FILE / (1024u * 1024u));
            return fail(too_big);
        }
        if (reason[0] != '\0') return fail(reason);
        return fail(errno == ENOMEM ? "sem memoria" : "nao abriu");
    }
    // The old text is released only after the new data has been read, so a failed load leaves the
    // buffer untouched. The new block is later passed to realloc and free, so it must come from
    // the same allocator.
    std::free(buffer->text);
    buffer->text = data;
    buffer->length = static_cast<int>(length);
    buffer->capacity = static_cast<int>(length + 1);
    buffer->cursor = 0;
    buffer->anchor = 0;
    // Forces a rescan even if the allocator hands back the old address for a text of equal length.
    buffer->highlight_dirty = 1;
    if (error != nullptr && error_size > 0) error[0] = '\0';
    return true;
}

bool zt_codetab_save_file(const zt_code_tab* buffer, const char* path) {
    if (buffer == nullptr || path == nullptr || path[0] == '\0') return false;
    size_t length = buffer->text != nullptr && buffer->length > 0 ? static_cast<size_t>(buffer->length) : 0;
    return zt_compat_write_file_replacing(path, buffer->text, length) == 0;
}

// ---------------------------------------------------------------------------
// Highlighting and geometry
// ---------------------------------------------------------------------------

int zt_codetab_line_of(zt_editor* editor, zt_code_tab* buffer, int offset) {
    zt_codetab_cache* cache = indexed_cache(editor, buffer);
    if (cache == nullptr) return 0;
    return line_of_offset(cache, std::clamp(offset, 0, length_of(buffer)));
}

int zt_codetab_highlight(zt_editor* editor, zt_code_tab* buffer) {
    zt_tab* tab = current_code_tab(editor);
    zt_codetab_cache* cache = indexed_cache(editor, buffer);
    if (cache == nullptr || tab == nullptr) return 0;
    int lines = line_count(cache);
    // A reference, so the clamp also corrects the stored scroll: after a delete or a wheel turn
    // past the end, first comes back to the last line.
    int& first = first_line_of(editor, tab);
    first = std::clamp(first, 0, lines - 1);
    // One row more than fits in full, for the line cut off at the bottom. zt_codetab_draw computes
    // the same bound and would find no spans for further lines.
    int last = std::min(lines, first + visible_rows(area_of(editor)) + 1);
    if (!highlight_lines(cache, buffer, first, last)) return 0;
    return static_cast<int>(cache->spans.size());
}

const zt_code_span* zt_codetab_spans(const zt_editor* editor, int* count) {
    const zt_codetab_cache* cache = editor != nullptr ? editor->code_cache : nullptr;
    if (count != nullptr) *count = cache != nullptr ? static_cast<int>(cache->spans.size()) : 0;
    return cache != nullptr ? cache->spans.data() : nullptr;
}

const char* zt_codetab_span_text(const zt_editor* editor, const zt_code_span* span) {
    if (editor == nullptr || editor->code_cache == nullptr || span == nullptr) return "";
    return editor->code_cache->pool.c_str() + span->text;
}

void zt_codetab_free_cache(zt_editor* editor) {
    if (editor == nullptr) return;
    // The tabs hold plain pointers to the same cache, so they are cleared before the delete;
    // otherwise the next edit would read freed memory through cache_of.
    for (zt_tab& tab : editor->tabs) tab.code.highlight_cache[0] = nullptr;
    delete editor->code_cache;
    editor->code_cache = nullptr;
}

int zt_codetab_pos_from_point(zt_editor* editor, zt_code_tab* buffer, float x, float y) {
    zt_tab* tab = current_code_tab(editor);
    zt_codetab_cache* cache = indexed_cache(editor, buffer);
    if (cache == nullptr || tab == nullptr || buffer->text == nullptr) return 0;
    zt_rect area = area_of(editor);
    int lines = line_count(cache);
    // floor, not a bare cast, so points just above the first row give a negative row instead of 0;
    // the clamp then picks the nearest existing line.
    int line = first_line_of(editor, tab) +
               static_cast<int>(std::floor((y - (area.y + ZT_CODETAB_HEADER + ZT_CODETAB_STRIP)) / ZT_CODETAB_LINE));
    line = std::clamp(line, 0, lines - 1);
    int start = cache->starts[line];
    int end = line_end_of(buffer, start);
    float left = area.x + ZT_CODETAB_GUTTER + ZT_CODETAB_TEXT_PAD;
    int offset = start;
    // Walks character by character and stops at the nearer edge: for a character 8 wide at x 100,
    // 104 puts the caret before it and 105 goes on to the next. A point past the line's end
    // returns end, before the line feed.
    while (offset < end) {
        int next = next_char(buffer, offset);
        float width = width_of(buffer->text + offset, next - offset);
        if (x <= left + width / 2) break;
        left += width;
        offset = next;
    }
    return offset;
}

bool zt_codetab_caret_rect(zt_editor* editor, int offset, float* out_x, float* out_y, float* out_h) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return false;
    zt_code_tab* buffer = &tab->code;
    zt_codetab_cache* cache = indexed_cache(editor, buffer);
    if (cache == nullptr) return false;
    zt_rect area = area_of(editor);
    offset = std::clamp(offset, 0, length_of(buffer));
    int line = line_of_offset(cache, offset);
    int first = first_line_of(editor, tab);
    // A caret scrolled out of view gives false and leaves the outputs untouched; the partly
    // visible row at the bottom counts as out of view.
    if (line < first || line >= first + visible_rows(area)) return false;
    float left = area.x + ZT_CODETAB_GUTTER + ZT_CODETAB_TEXT_PAD;
    if (out_x != nullptr) *out_x = buffer->text != nullptr ? x_of(buffer, cache->starts[line], offset, left) : left;
    if (out_y != nullptr) {
        *out_y = area.y + ZT_CODETAB_HEADER + ZT_CODETAB_STRIP + static_cast<float>(line - first) * ZT_CODETAB_LINE;
    }
    if (out_h != nullptr) *out_h = ZT_CODETAB_LINE;
    return true;
}

void zt_codetab_keep_line_visible(zt_editor* editor, zt_code_tab*, int line) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return;
    zt_rect area = area_of(editor);
    int rows = std::max(1, static_cast<int>(std::floor((area.h - ZT_CODETAB_HEADER - 12) / ZT_CODETAB_LINE)));
    int& first = first_line_of(editor, tab);
    if (line - 1 < first) first = line - 1;
    if (line - 1 >= first + rows - 2) first = line - rows + 2;
    first = std::max(first, 0);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void zt_codetab_draw(zt_editor* editor, zt_draw_list* list) {
    zt_tab* tab = current_code_tab(editor);
    const zt_widgets_table* w = zt_widgets();
    if (tab == nullptr || list == nullptr || w->fill_rect == nullptr || w->text == nullptr) return;
    zt_code_tab* buffer = &tab->code;
    zt_rect area = area_of(editor);
    float body = area.y + ZT_CODETAB_HEADER;
    float strip_mid = body + ZT_CODETAB_STRIP / 2;

    // 1.-3. Background, header strip, title and buttons.
    w->fill_rect(list, area.x, body, area.w, area.h - ZT_CODETAB_HEADER, BACKGROUND.r, BACKGROUND.g, BACKGROUND.b, 1);
    w->fill_rect(list, area.x, body, area.w, ZT_CODETAB_STRIP, STRIP.r, STRIP.g, STRIP.b, 1);
    w->fill_rect(list, area.x, body + ZT_CODETAB_STRIP - 1, area.w, 1, RULE.r, RULE.g, RULE.b, 1);
    if (w->icon != nullptr) w->icon(list, area.x + 19, strip_mid, 0xE873, 18, MUTED.r, MUTED.g, MUTED.b, 1, 0);
    w->text(list, area.x + 34, strip_mid, strip_title(tab), INK.r, INK.g, INK.b, 1, 12);
    const char* language = shown_language(buffer);
    float button = language_button_left(area, language);
    float language_width = w->text_width != nullptr ? w->text_width(language, 11) : 0;
    bool over_strip = editor->pointer_y >= body && editor->pointer_y < body + ZT_CODETAB_STRIP;
    if (w->round_rect != nullptr) {
        w->round_rect(list, button, body + 4, language_width + 16, 22, 8, RULE.r, RULE.g, RULE.b, 1);
    }
    if (over_strip && editor->pointer_x >= button && editor->pointer_x < button + language_width + 16 &&
        w->round_rect != nullptr) {
        w->round_rect(list, button, body + 4, language_width + 16, 22, 8, 1, 1, 1, 0.08f);
    }
    if (w->text_styled != nullptr) {
        w->text_styled(list, button + 8, body + 15, language, ACCENT.r, ACCENT.g, ACCENT.b, 1, 11, 1);
    }
    // 4 is the gap to the language button and 58 the width; zt_codetab_pointer_down tests the same
    // 62 as one number, so the two change together.
    float save = button - 4 - 58;
    if (over_strip && editor->pointer_x >= save && editor->pointer_x < save + 58 && w->round_rect != nullptr) {
        w->round_rect(list, save, body + 4, 58, 22, 11, 1, 1, 1, 0.08f);
    }
    if (w->icon != nullptr) w->icon(list, save + 13, body + 15, 0xE161, 14, INK.r, INK.g, INK.b, 1, 0);
    if (w->text_styled != nullptr) w->text_styled(list, save + 23, body + 15, "Salvar", INK.r, INK.g, INK.b, 1, 11, 1);

    // 4. Gutter.
    float top = body + ZT_CODETAB_STRIP;
    w->fill_rect(list, area.x, top, ZT_CODETAB_GUTTER, area.y + area.h - top, STRIP.r, STRIP.g, STRIP.b, 1);
    w->fill_rect(list, area.x + ZT_CODETAB_GUTTER - 1, top, 1, area.y + area.h - top, RULE.r, RULE.g, RULE.b, 1);

    // 5. Highlight when changed; the visible lines.
    zt_codetab_highlight(editor, buffer);
    zt_codetab_cache* cache = editor->code_cache;
    // Leaves before the clip is pushed, so push and pop stay paired. Without an index there are no
    // line starts to draw from.
    if (cache == nullptr || cache->buffer != buffer) return;
    int lines = line_count(cache);
    int first = first_line_of(editor, tab);
    int rows = visible_rows(area);
    int last = std::min(lines, first + rows + 1);
    zt_ui_clip_push(editor, list, area.x, top, area.w, area.y + area.h - top);

    fix_anchor(buffer);
    int sel_from = std::min(buffer->cursor, buffer->anchor);
    int sel_to = std::max(buffer->cursor, buffer->anchor);
    int caret_line = line_of_offset(cache, std::clamp(buffer->cursor, 0, length_of(buffer)));
    float left = area.x + ZT_CODETAB_GUTTER + ZT_CODETAB_TEXT_PAD;
    // One index runs through the spans for the whole loop, as they are in line order; rescanning
    // them per line is not needed.
    size_t span = 0;
    while (span < cache->spans.size() && cache->spans[span].line < first) span++;
    for (int line = first; line < last; line++) {
        float y = top + static_cast<float>(line - first) * ZT_CODETAB_LINE;
        int start = cache->starts[line];
        int end = line + 1 < lines ? cache->starts[line + 1] - 1 : length_of(buffer);
        if (line == caret_line) w->fill_rect(list, area.x, y, area.w, ZT_CODETAB_LINE, CARET_LINE.r, CARET_LINE.g, CARET_LINE.b, 1);
        if (line == buffer->marked_line - 1) w->fill_rect(list, area.x, y, area.w, ZT_CODETAB_LINE, MARKED.r, MARKED.g, MARKED.b, 1);
        // The selection is cut to this line: with 1..4 selected and a line at 3..5, the bar covers
        // 3 to 4.
        if (sel_from < sel_to && sel_from <= end && sel_to >= start) {
            int a = std::max(sel_from, start);
            int b = std::min(sel_to, end);
            float x0 = buffer->text != nullptr ? x_of(buffer, start, a, left) : left;
            float x1 = buffer->text != nullptr ? x_of(buffer, start, b, left) : left;
            // The 6 extra units show that the line feed is selected too, which also makes empty
            // lines inside a selection visible.
            if (sel_to > end) x1 += 6;
            w->fill_rect(list, x0, y + 1, x1 - x0, 16, SELECTION.r, SELECTION.g, SELECTION.b, 1);
        }
        char number[16];
        std::snprintf(number, sizeof number, "%d", line + 1);
        float number_width = w->text_width != nullptr ? w->text_width(number, 11) : 0;
        w->text(list, area.x + ZT_CODETAB_GUTTER - 8 - number_width, y + ZT_CODETAB_LINE / 2, number, MUTED.r, MUTED.g,
                MUTED.b, 1, 11);
        float x = left;
        for (; span < cache->spans.size() && cache->spans[span].line == line; span++) {
            const zt_code_span& s = cache->spans[span];
            const char* text = cache->pool.c_str() + s.text;
            Rgb color = color_of(s.color);
            w->text(list, x, y + ZT_CODETAB_LINE / 2, text, color.r, color.g, color.b, 1, ZT_CODETAB_TEXT_SIZE);
            x += width_of(text, s.length);
        }
    }

    // 7. The caret.
    if (sel_from == sel_to && !editor->code_selecting && caret_line >= first && caret_line < last && buffer->text != nullptr) {
        float y = top + static_cast<float>(caret_line - first) * ZT_CODETAB_LINE;
        float x = x_of(buffer, cache->starts[caret_line], std::clamp(buffer->cursor, 0, length_of(buffer)), left);
        w->fill_rect(list, x, y + 2, 1.6f, 14, 1, 1, 1, 1);
    } else if (buffer->text == nullptr && !editor->code_selecting) {
        w->fill_rect(list, left, top + 2, 1.6f, 14, 1, 1, 1, 1);
    }
    zt_ui_clip_pop(editor, list);
}

void zt_codetab_tab_icon(zt_draw_list* list, float x, float y) {
    const zt_widgets_table* w = zt_widgets();
    if (list != nullptr && w->icon != nullptr) w->icon(list, x + 21, y, 0xE86F, 20, MUTED.r, MUTED.g, MUTED.b, 1, 0);
}

int zt_codetab_describe(zt_editor* editor) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return -1;
    zt_code_tab* buffer = &tab->code;
    char value[128] = "";
    int line = 0;
    if (buffer->text != nullptr) {
        int cursor = std::clamp(buffer->cursor, 0, length_of(buffer));
        int start = line_start_of(buffer, cursor);
        int end = line_end_of(buffer, cursor);
        // The precision stops at the line's end, since the text goes on past it, and at 127 bytes
        // to fit value with its terminator.
        zt_utf8_format(value, sizeof value, "%.*s", std::min(end - start, 127), buffer->text + start);
        line = zt_codetab_line_of(editor, buffer, cursor);
    }
    zt_rect area = area_of(editor);
    int node = zt_a11y_add_text_field(editor, "Código", value, true, area.x, area.y + ZT_CODETAB_HEADER, area.w,
                                      area.h - ZT_CODETAB_HEADER);
    if (node >= 0 && editor->a11y_enabled) {
        char description[ZT_A11Y_DESCRIPTION_SIZE];
        zt_utf8_format(description, sizeof description, "linha %d - %.150s", line + 1,
                       buffer->path[0] != '\0' ? buffer->path : "sem arquivo");
        zt_a11y_set_description(editor->a11y, node, description);
    }
    return node;
}

// ---------------------------------------------------------------------------
// Keys and pointer
// ---------------------------------------------------------------------------

bool zt_codetab_key(zt_editor* editor, int key, bool ctrl) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return false;
    zt_code_tab* buffer = &tab->code;
    bool shift = editor->shift != 0;
    // Ctrl combinations are settled here and return, so Ctrl with a key outside this list is
    // reported as unhandled and leaves the edit bar as it is.
    if (ctrl) {
        switch (key) {
            case KEY_A:
                buffer->anchor = 0;
                buffer->cursor = length_of(buffer);
                return true;
            case KEY_C: zt_codetab_copy(buffer, false); return true;
            case KEY_X: zt_codetab_copy(buffer, true); return true;
            case KEY_V: zt_codetab_paste(buffer); return true;
            case KEY_O: zt_project_prompt_path(editor, ZT_PROMPT_OPEN_CODE, DEFAULT_FILE); return true;
            case KEY_S:
                zt_project_prompt_path(editor, ZT_PROMPT_SAVE_CODE, buffer->path[0] != '\0' ? buffer->path : DEFAULT_FILE);
                return true;
            default: return false;
        }
    }
    if (key == KEY_ESCAPE) {
        buffer->marked_line = -1;
        buffer->anchor = buffer->cursor;
        zt_editor_close_bubble(editor);
        return true;
    }
    bool known = key == KEY_ENTER || key == KEY_BACKSPACE || key == KEY_DELETE || key == KEY_TAB ||
                 (key >= KEY_LEFT && key <= KEY_END);
    close_edit_bar(editor);
    if (!known) return false;
    int length = length_of(buffer);
    // Cursor first, then anchor: fix_anchor copies the cursor into a bad anchor, so the cursor
    // must be in range by then.
    buffer->cursor = std::clamp(buffer->cursor, 0, length);
    fix_anchor(buffer);
    int cursor = buffer->cursor;
    int sel_from = std::min(cursor, buffer->anchor);
    int sel_to = std::max(cursor, buffer->anchor);
    switch (key) {
        case KEY_ENTER: {
            // Goes first because removing a selection can join lines and so change which
            // indentation is counted.
            zt_codetab_delete_selection(buffer);
            int start = buffer->text != nullptr ? line_start_of(buffer, buffer->cursor) : 0;
            int blanks = 0;
            while (start + blanks < length_of(buffer) && (buffer->text[start + blanks] == ' ' || buffer->text[start + blanks] == '\t')) {
                blanks++;
            }
            std::string inserted = "\n" + std::string(static_cast<size_t>(blanks), ' ');
            zt_codetab_insert(buffer, inserted.data(), static_cast<int>(inserted.size()));
            return true;
        }
        case KEY_BACKSPACE:
            if (!zt_codetab_delete_selection(buffer) && buffer->cursor > 0) {
                zt_codetab_delete_range(buffer, prev_char(buffer, buffer->cursor), buffer->cursor);
            }
            return true;
        case KEY_DELETE:
            if (!zt_codetab_delete_selection(buffer) && buffer->cursor < length_of(buffer)) {
                zt_codetab_delete_range(buffer, buffer->cursor, next_char(buffer, buffer->cursor));
            }
            return true;
        case KEY_TAB:
            zt_codetab_delete_selection(buffer);
            zt_codetab_insert(buffer, "    ", TAB_SPACES);
            return true;
        case KEY_LEFT:
            // Without shift an existing selection collapses to its near edge and the caret does
            // not step further; the Right key does the same with the other edge.
            if (sel_from != sel_to && !shift) {
                buffer->cursor = buffer->anchor = sel_from;
                buffer->marked_line = -1;
            } else {
                move_to(buffer, prev_char(buffer, cursor), shift);
            }
            return true;
        case KEY_RIGHT:
            if (sel_from != sel_to && !shift) {
                buffer->cursor = buffer->anchor = sel_to;
                buffer->marked_line = -1;
            } else {
                move_to(buffer, next_char(buffer, cursor), shift);
            }
            return true;
        case KEY_UP:
        case KEY_DOWN: {
            if (buffer->text == nullptr) {
                move_to(buffer, cursor, shift);
                return true;
            }
            int start = line_start_of(buffer, cursor);
            int column = cursor - start;
            int target = cursor;
            if (key == KEY_UP && start > 0) {
                int previous = line_start_of(buffer, start - 1);
                // The column is a byte count, cut to the length of the other line; start - 1 is
                // the line feed that ends it.
                target = previous + std::min(column, start - 1 - previous);
            } else if (key == KEY_DOWN) {
                int end = line_end_of(buffer, cursor);
                if (end < length_of(buffer)) {
                    int next = end + 1;
                    // Example: in "abcdef\nxy", offset 5 has column 5; the next line runs from 7
                    // to 9, so min(5, 2) puts the target at 9.
                    target = next + std::min(column, line_end_of(buffer, next) - next);
                }
            }
            // The same byte column may fall inside a character of the other line.
            move_to(buffer, char_start(buffer, target), shift);
            return true;
        }
        case KEY_HOME: move_to(buffer, buffer->text != nullptr ? line_start_of(buffer, cursor) : 0, shift); return true;
        case KEY_END: move_to(buffer, buffer->text != nullptr ? line_end_of(buffer, cursor) : 0, shift); return true;
        default: return false;
    }
}

bool zt_codetab_text(zt_editor* editor, const char* text) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr || text == nullptr) return false;
    close_edit_bar(editor);
    zt_codetab_delete_selection(&tab->code);
    zt_codetab_insert(&tab->code, text, static_cast<int>(std::strlen(text)));
    return true;
}

bool zt_codetab_wheel(zt_editor* editor, float, float, double, double dy) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return false;
    int& first = first_line_of(editor, tab);
    // trunc drops a movement smaller than one step, so 0.5 does nothing and 1 scrolls three lines
    // up. The bottom limit is applied later by zt_codetab_highlight, which knows the line count.
    first = std::max(0, first - WHEEL_LINES * static_cast<int>(std::trunc(dy)));
    return true;
}

void zt_codetab_pointer_down(zt_editor* editor, float x, float y) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return;
    editor->editing_block = -1;
    zt_code_tab* buffer = &tab->code;
    zt_rect area = area_of(editor);
    if (y < area.y + ZT_CODETAB_HEADER + ZT_CODETAB_STRIP) {
        const char* language = shown_language(buffer);
        float button = language_button_left(area, language);
        if (x >= button) {
            // Stays 0 when the stored name is not in the list, so a first click picks entry 0; the
            // modulo wraps from the last entry to it.
            int next = 0;
            for (int i = 0; i < zt_syntax_language_count(); i++) {
                if (std::strcmp(zt_syntax_language_name(i), buffer->language) == 0) {
                    next = (i + 1) % zt_syntax_language_count();
                    break;
                }
            }
            zt_utf8_copy(buffer->language, LANGUAGE_SIZE, zt_syntax_language_name(next));
            if (editor->code_cache != nullptr) editor->code_cache->spans_valid = false;
        } else if (x >= button - 62) {
            zt_project_prompt_path(editor, ZT_PROMPT_SAVE_CODE, buffer->path[0] != '\0' ? buffer->path : DEFAULT_FILE);
        }
        return;
    }
    int offset = zt_codetab_pos_from_point(editor, buffer, x, y);
    int now = editor->frame_clock_ms;
    bool near = std::fabs(x - editor->code_click_x) + std::fabs(y - editor->code_click_y) < DOUBLE_CLICK_DISTANCE;
    if (editor->code_click_ms != 0 && now - editor->code_click_ms < DOUBLE_CLICK_MS && near) {
        buffer->cursor = offset;
        zt_codetab_select_word_at(buffer, offset);
        editor->code_selecting = 0;
        // Reset so a third quick click counts as a first one and does not select the word again.
        editor->code_click_ms = 0;
    } else {
        // A clock reading of 0 is stored as 1, because 0 is taken to mean no click.
        editor->code_click_ms = now != 0 ? now : 1;
        editor->code_click_x = x;
        editor->code_click_y = y;
        buffer->cursor = offset;
        // With shift the old anchor stays, so the click extends the selection from it.
        if (!editor->shift) buffer->anchor = offset;
        // Dragging is enabled only while long_press is 0; zt_codetab_pointer_move does nothing
        // without this flag.
        editor->code_selecting = editor->long_press == 0 ? 1 : 0;
    }
    buffer->marked_line = -1;
}

bool zt_codetab_pointer_up(zt_editor* editor, float, float) {
    if (editor == nullptr) return false;
    editor->code_selecting = 0;
    return current_code_tab(editor) != nullptr;
}

bool zt_codetab_pointer_move(zt_editor* editor, float x, float y) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr || !editor->code_selecting) return false;
    // Moves the cursor alone; the anchor left by the press is the other end of the selection.
    tab->code.cursor = zt_codetab_pos_from_point(editor, &tab->code, x, y);
    return true;
}

void zt_codetab_select_word(zt_editor* editor, float x, float y) {
    zt_tab* tab = current_code_tab(editor);
    if (tab == nullptr) return;
    zt_codetab_select_word_at(&tab->code, zt_codetab_pos_from_point(editor, &tab->code, x, y));
}

// ---------------------------------------------------------------------------
// Opening tabs
// ---------------------------------------------------------------------------

void zt_codetab_open_source(zt_editor* editor, const char* documented_path, int line) {
    if (editor == nullptr || documented_path == nullptr) return;
    char located[SOURCE_PATH_SIZE];
    if (!zt_doc_locate_source(documented_path, located, sizeof located)) {
        zt_editor_set_status(editor, false, "Nao encontrei o arquivo-fonte: %.200s", documented_path);
        return;
    }
    // A file already open is shown again instead of loaded twice, which would give two buffers
    // with separate edits. Selecting it first matters, since zt_codetab_keep_line_visible scrolls
    // the current tab.
    for (int t = 0; t < editor->tab_count && t < ZT_MAX_TABS; t++) {
        zt_tab& tab = editor->tabs[t];
        if (tab.kind != ZT_TAB_CODE || std::strcmp(tab.code.path, located) != 0) continue;
        zt_tab_select(editor, t);
        if (line > 0) {
            tab.code.marked_line = line;
            zt_codetab_keep_line_visible(editor, &tab.code, line);
        }
        return;
    }
    if (editor->tab_count >= ZT_MAX_TABS) {
        zt_editor_set_status(editor, false, "Limite de %d abas atingido", ZT_MAX_TABS);
        return;
    }
    if (!zt_tab_add(editor, nullptr, false, ZT_TAB_CODE)) return;
    // Relies on zt_tab_add appending the new tab, so the last entry is the one to fill.
    zt_tab& tab = editor->tabs[editor->tab_count - 1];
    zt_utf8_copy(tab.code.path, PATH_SIZE, located);
    const char* slash = std::strrchr(located, '/');
    zt_utf8_copy(tab.name, sizeof tab.name, slash != nullptr ? slash + 1 : located);
    zt_utf8_copy(tab.code.language, LANGUAGE_SIZE, zt_syntax_language_for(located));
    char error[160];
    // A failed load sets the status and goes on, so the tab stays open and still gets its cursor,
    // scroll and mark below.
    if (!zt_codetab_load_file(&tab.code, located, error, sizeof error)) {
        zt_editor_set_status(editor, false, "Nao consegui abrir %.200s", located);
    }
    tab.code.cursor = 0;
    tab.code.anchor = 0;
    first_line_of(editor, &tab) = 0;
    tab.code.highlight_dirty = 1;
    if (line > 0) {
        tab.code.marked_line = line;
        zt_codetab_keep_line_visible(editor, &tab.code, line);
    } else {
        tab.code.marked_line = -1;
    }
}

void zt_codetab_open_sample(zt_editor* editor) {
    static constexpr const char* SAMPLE =
        "#include <stdio.h>\n"
        "\n"
        "/* Soma os números de 1 a 10. */\n"
        "int main(void) {\n"
        "    int total = 0;\n"
        "    for (int i = 1; i <= 10; i++) total += i;\n"
        "    printf(\"total: %d\\n\", total);  // 55\n"
        "    return 0;\n"
        "}\n";
    if (editor == nullptr || !zt_tab_add(editor, "exemplo.c", false, ZT_TAB_CODE)) return;
    zt_tab& tab = editor->tabs[editor->tab_count - 1];
    zt_utf8_copy(tab.code.language, LANGUAGE_SIZE, "c");
    tab.code.cursor = 0;
    tab.code.anchor = 0;
    zt_codetab_insert(&tab.code, SAMPLE, static_cast<int>(std::strlen(SAMPLE)));
    // The insert left the caret after the last byte; this puts it back at the top of the sample.
    tab.code.cursor = tab.code.anchor = 0;
    first_line_of(editor, &tab) = 0;
}

}  // extern "C"
