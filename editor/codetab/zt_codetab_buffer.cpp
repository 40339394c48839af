// The code tab's text buffer and its edits (insert, delete, copy, paste, word
// selection) and the line index of the per-editor cache.
//
// An edit updates the line index in place (a shift of the offsets after the
// edited line) instead of rescanning the whole file; the index is rebuilt on
// next use when it did not know the text as it was.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zt_codetab_internal.h"
#include "zt_gfx.h"

using namespace zt_codetab_internal;

namespace {

// Edits a NUL-terminated byte buffer around a cursor and an anchor, and keeps a sorted list of
// line start offsets in step with it. Insert and delete change the bytes first, then hand the old
// address and length to the index, which shifts its offsets or marks itself stale through
// highlight_dirty. Copy, cut and paste are built on those two edits. Lookups by line go through
// indexed_cache, which rebuilds a stale index. The editor owns one cache for its tabs, so it
// describes one buffer at a time.
constexpr int FIRST_CAPACITY = 4096;
constexpr int LARGE_FIRST_CAPACITY = 8192;

// Edits get no editor argument, so they reach the cache through the pointer indexed_cache left in
// the buffer. It is null until the buffer is first indexed.
zt_codetab_cache* cache_of(zt_code_tab* buffer) {
    return buffer != nullptr ? static_cast<zt_codetab_cache*>(buffer->highlight_cache[0]) : nullptr;
}

// Whether the cache indexes this buffer's current text.
bool cache_matches(const zt_codetab_cache* cache, const zt_code_tab* buffer) {
    // Address and length alone miss a change that keeps both, so code that rewrites the text in
    // place must set highlight_dirty.
    return cache != nullptr && cache->buffer == buffer && cache->text == buffer->text &&
           cache->length == buffer->length && !buffer->highlight_dirty;
}

// Stores 0 and then the offset after each LF: "ab\ncd\n" gives 0, 3, 6, the last being the empty
// line after the final LF. A null text still has one line, starting at 0.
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
        // The list may be half filled; without a buffer it matches nothing and the next use
        // rebuilds it.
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

// After an edit of the buffer's text: the index follows it in place when it
// indexed the text as it was, else it is rebuilt on next use.
void index_after_insert(zt_code_tab* buffer, const char* old_text, int old_length, int at, const char* bytes, int n) {
    zt_codetab_cache* cache = cache_of(buffer);
    if (cache == nullptr || cache->buffer != buffer || cache->text != old_text || cache->length != old_length ||
        buffer->highlight_dirty) {
        buffer->highlight_dirty = 1;
        return;
    }
    // Text inserted exactly at a line start belongs to that line, so its start stays and the later
    // ones move. Inserting "x\ny" at 4 in "ab\ncd\n" turns starts 0, 3, 6 into 0, 3, 9, then adds
    // 4 + 1 + 1 = 6 between them.
    int line = line_of_offset(cache, at);
    for (size_t k = static_cast<size_t>(line) + 1; k < cache->starts.size(); k++) cache->starts[k] += n;
    try {
        std::vector<int> added;
        for (int k = 0; k < n; k++) {
            if (bytes[k] == '\n') added.push_back(at + k + 1);
        }
        cache->starts.insert(cache->starts.begin() + line + 1, added.begin(), added.end());
    } catch (const std::bad_alloc&) {
        // The later starts are already shifted but the new ones are missing, so the list can't be
        // used until it is rebuilt.
        buffer->highlight_dirty = 1;
        return;
    }
    cache->text = buffer->text;
    cache->length = buffer->length;
    cache->spans_valid = false;
}

void index_after_delete(zt_code_tab* buffer, const char* old_text, int old_length, int from, int to) {
    zt_codetab_cache* cache = cache_of(buffer);
    if (cache == nullptr || cache->buffer != buffer || cache->text != old_text || cache->length != old_length ||
        buffer->highlight_dirty) {
        buffer->highlight_dirty = 1;
        return;
    }
    int removed = to - from;
    // A start s exists because of the LF at s - 1, which is gone when from < s <= to; hence
    // upper_bound at both ends. Deleting 1 to 4 in "ab\ncd\nef" drops start 3 and moves 6 to 3.
    auto first = std::upper_bound(cache->starts.begin(), cache->starts.end(), from);
    auto last = std::upper_bound(first, cache->starts.end(), to);
    auto kept = cache->starts.erase(first, last);
    for (; kept != cache->starts.end(); ++kept) *kept -= removed;
    cache->text = buffer->text;
    cache->length = buffer->length;
    cache->spans_valid = false;
}

// UTF-8 bytes of the form 10xxxxxx continue a character, so an offset on one is not a character
// boundary.
bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes from 0x80 up count as word bytes, so accented letters stay in their word and a word scan
// can't stop inside a multi-byte character.
bool word_byte(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           byte == '_' || byte >= 0x80;
}

}  // namespace

namespace zt_codetab_internal {

// Creates the cache on first use and returns it indexing this buffer, or null when memory runs
// out. Switching to another buffer costs a full rescan.
zt_codetab_cache* indexed_cache(zt_editor* editor, zt_code_tab* buffer) {
    if (editor == nullptr || buffer == nullptr) return nullptr;
    if (editor->code_cache == nullptr) {
        editor->code_cache = new (std::nothrow) zt_codetab_cache();
        if (editor->code_cache == nullptr) return nullptr;
    }
    zt_codetab_cache* cache = editor->code_cache;
    buffer->highlight_cache[0] = cache;
    if (!cache_matches(cache, buffer) && !rebuild_index(cache, buffer)) return nullptr;
    return cache;
}

int line_count(const zt_codetab_cache* cache) { return static_cast<int>(cache->starts.size()); }

int line_of_offset(const zt_codetab_cache* cache, int offset) {
    auto it = std::upper_bound(cache->starts.begin(), cache->starts.end(), offset);
    return static_cast<int>(it - cache->starts.begin()) - 1;
}

int length_of(const zt_code_tab* buffer) { return buffer->text != nullptr ? std::max(buffer->length, 0) : 0; }

// CR LF counts as one line end, and the offset between its two bytes is not a place for the caret.
bool inside_line_break(const zt_code_tab* buffer, int offset) {
    return offset > 0 && offset < length_of(buffer) && buffer->text[offset - 1] == '\r' && buffer->text[offset] == '\n';
}

// Moves an offset back to the first byte of its character, or before the CR of a CR LF. The end of
// the text is returned as it is.
int char_start(const zt_code_tab* buffer, int offset) {
    if (inside_line_break(buffer, offset)) return offset - 1;
    while (offset > 0 && offset < length_of(buffer) && continuation(static_cast<unsigned char>(buffer->text[offset]))) {
        offset--;
    }
    return offset;
}

// Steps over CR LF as one character; otherwise goes back one byte and on past continuation bytes.
// next_char mirrors it forwards.
int prev_char(const zt_code_tab* buffer, int offset) {
    if (offset <= 0) return 0;
    if (offset >= 2 && buffer->text[offset - 1] == '\n' && buffer->text[offset - 2] == '\r') return offset - 2;
    offset--;
    while (offset > 0 && continuation(static_cast<unsigned char>(buffer->text[offset]))) offset--;
    return offset;
}

int next_char(const zt_code_tab* buffer, int offset) {
    int length = length_of(buffer);
    if (offset >= length) return length;
    if (buffer->text[offset] == '\r' && offset + 1 < length && buffer->text[offset + 1] == '\n') return offset + 2;
    offset++;
    while (offset < length && continuation(static_cast<unsigned char>(buffer->text[offset]))) offset++;
    return offset;
}

// An anchor outside the text stands for no selection; setting it to the cursor makes the selection
// empty.
void fix_anchor(zt_code_tab* buffer) {
    if (buffer->anchor < 0 || buffer->anchor > length_of(buffer)) buffer->anchor = buffer->cursor;
}

// Scans the bytes instead of the index, so it works without an editor. The offset must not lie
// past the end of the text.
int line_start_of(const zt_code_tab* buffer, int offset) {
    while (offset > 0 && buffer->text[offset - 1] != '\n') offset--;
    return offset;
}

int line_break_of(const zt_code_tab* buffer, int offset) {
    int length = length_of(buffer);
    while (offset < length && buffer->text[offset] != '\n') offset++;
    return offset;
}

// Leaves out the CR of a CR LF: in "ab\r\n" the break is at 3 and the line end at 2. A CR that
// ends the text without an LF stays part of the line.
int line_end_of(const zt_code_tab* buffer, int offset) {
    int end = line_break_of(buffer, offset);
    return end < length_of(buffer) && end > 0 && buffer->text[end - 1] == '\r' ? end - 1 : end;
}

}  // namespace zt_codetab_internal

extern "C" {

// Inserts at the cursor and leaves it after the new bytes. A selection is not replaced: callers
// delete it first, as paste does. If the buffer can't grow, the text stays unchanged.
void zt_codetab_insert(zt_code_tab* buffer, const char* bytes, int n) {
    if (buffer == nullptr || bytes == nullptr || n <= 0) return;
    int length = length_of(buffer);
    // Caps the text at about 536 million bytes, so that neither the sum nor a capacity doubled
    // past it overflows an int.
    if (n > INT32_MAX / 4 - length) return;
    const char* old_text = buffer->text;
    // Uses >= to leave room for the NUL: 4095 bytes fit in 4096, while 4096 bytes need 8192.
    if (buffer->text == nullptr || length + n >= buffer->capacity) {
        long long capacity = buffer->capacity;
        if (buffer->text == nullptr || capacity <= 0) capacity = length + n >= FIRST_CAPACITY ? LARGE_FIRST_CAPACITY : FIRST_CAPACITY;
        while (length + n >= capacity) capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(buffer->text, static_cast<size_t>(capacity)));
        if (grown == nullptr) return;
        if (buffer->text == nullptr) grown[0] = '\0';
        buffer->text = grown;
        buffer->capacity = static_cast<int>(capacity);
    }
    int at = std::clamp(buffer->cursor, 0, length);
    // The old NUL is not moved along with the tail; it is written again once the new length is
    // set.
    std::memmove(buffer->text + at + n, buffer->text + at, static_cast<size_t>(length - at));
    std::memcpy(buffer->text + at, bytes, static_cast<size_t>(n));
    buffer->length = length + n;
    buffer->text[buffer->length] = '\0';
    buffer->cursor = buffer->anchor = at + n;
    // Bytes ending in CR before an LF make one line end with it: the caret stays before it.
    if (inside_line_break(buffer, buffer->cursor)) buffer->cursor = buffer->anchor = buffer->cursor - 1;
    // The index knew the text by its old address; realloc moved the bytes, not the lines.
    index_after_insert(buffer, old_text, length, at, bytes, n);
}

// Clamps the range to the text and ignores an empty or reversed one. The selection is dropped in
// either direction.
void zt_codetab_delete_range(zt_code_tab* buffer, int from, int to) {
    if (buffer == nullptr || buffer->text == nullptr) return;
    int length = length_of(buffer);
    from = std::max(from, 0);
    to = std::min(to, length);
    if (from >= to) return;
    // The extra byte carries the NUL along with the tail.
    std::memmove(buffer->text + from, buffer->text + to, static_cast<size_t>(length - to + 1));
    buffer->length = length - (to - from);
    // A cursor behind the range moves back with its text and one inside it lands on from. Deleting
    // 2 to 5 takes 8 to 5, and 4 to max(2, 1) = 2.
    if (buffer->cursor > from) buffer->cursor = std::max(from, buffer->cursor - (to - from));
    // Removing what stood between a CR and an LF joins them into one line end.
    if (inside_line_break(buffer, buffer->cursor)) buffer->cursor--;
    buffer->anchor = buffer->cursor;
    // Deleting doesn't reallocate, so the current address is also the old one; the length passed
    // is the one before the edit.
    index_after_delete(buffer, buffer->text, length, from, to);
}

// Returns true when bytes were removed. The cursor may be on either side of the anchor.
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
    // With nothing selected the clipboard keeps what it had.
    if (from == to) return;
    std::string piece(buffer->text + from, static_cast<size_t>(to - from));
    zt_gfx_set_clipboard(piece.c_str());
    if (cut) zt_codetab_delete_selection(buffer);
}

void zt_codetab_paste(zt_code_tab* buffer) {
    if (buffer == nullptr) return;
    char* text = zt_gfx_get_clipboard();
    // An empty clipboard leaves the selection in place instead of deleting it.
    if (text != nullptr && text[0] != '\0') {
        zt_codetab_delete_selection(buffer);
        zt_codetab_insert(buffer, text, static_cast<int>(std::strlen(text)));
    }
    // The clipboard text is owned here and is freed even when it was empty; freeing null does
    // nothing.
    std::free(text);
}

// Grows the selection both ways from the offset, so a point just after a word still picks it:
// offset 3 in "foo bar" selects 0 to 3.
void zt_codetab_select_word_at(zt_code_tab* buffer, int offset) {
    if (buffer == nullptr || buffer->text == nullptr) return;
    int length = length_of(buffer);
    offset = std::clamp(offset, 0, length);
    if (inside_line_break(buffer, offset)) offset--;
    const auto* text = reinterpret_cast<const unsigned char*>(buffer->text);
    int start = offset;
    while (start > 0 && word_byte(text[start - 1])) start--;
    int end = offset;
    while (end < length && word_byte(text[end])) end++;
    if (start == offset && end == offset) {
        // At a line end with no word beside it there is nothing to select, so the caret is just
        // placed there. The last test catches an offset on the CR of a CR LF.
        if (offset >= length || text[offset] == '\n' || line_end_of(buffer, offset) == offset) {
            buffer->anchor = buffer->cursor = offset;
            return;
        }
        // Between non-word bytes one whole character is selected, such as the "+" in "a + b".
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

int zt_codetab_line_of(zt_editor* editor, zt_code_tab* buffer, int offset) {
    zt_codetab_cache* cache = indexed_cache(editor, buffer);
    if (cache == nullptr) return 0;
    return line_of_offset(cache, std::clamp(offset, 0, length_of(buffer)));
}

void zt_codetab_free_cache(zt_editor* editor) {
    if (editor == nullptr) return;
    // The tabs hold borrowed pointers to the cache, so they are cleared before it is deleted; a
    // later edit then finds none and marks its text for indexing.
    for (zt_tab& tab : editor->tabs) tab.code.highlight_cache[0] = nullptr;
    delete editor->code_cache;
    editor->code_cache = nullptr;
}

}  // extern "C"
