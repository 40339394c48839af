// Text fields: the one active field of the editor, edited in place in the
// buffer of whatever place shows it.
//
// Offsets are byte offsets; every edit keeps the text valid UTF-8 where it was
// (insertion drops an incomplete last character, deletion and caret moves go
// by whole characters) and within the buffer's capacity.
#include "zt_textfield.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt_codetab.h"
#include "zt_editbar.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_key_bindings.h"
#include "zt_widgets.h"

namespace {

// The hit margins are compared after the point has been mapped into the field's own space, so for
// a field on the canvas they grow with the zoom: 4 units are 8 pixels at zoom 2.
constexpr float HIT_SLOP_Y = 4.0f;
constexpr float HIT_SLOP_LEFT = 12.0f;
constexpr float HIT_SLOP_RIGHT = 16.0f;

// UTF-8 continuation bytes have the form 10xxxxxx. Caret moves, clamping and cuts skip over them
// to land on a character's first byte.
bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Every byte from 0x80 up counts as part of a word, so accented letters do not end one and a
// word's edge cannot fall inside a multi-byte character.
bool word_byte(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           byte == '_' || byte >= 0x80;
}

int length_of(const zt_text_field& field) {
    return field.buffer != nullptr ? static_cast<int>(std::strlen(field.buffer)) : 0;
}

// Steps back one byte, then on over continuation bytes. In "aé" (bytes 61 C3 A9) offset 3 goes to
// 2, which is a continuation, and then to 1, the start of the é.
int previous_char(const char* text, int offset) {
    if (offset <= 0) return 0;
    offset--;
    while (offset > 0 && continuation(static_cast<unsigned char>(text[offset]))) offset--;
    return offset;
}

// The mirror of previous_char: in "aé" with length 3, offset 1 goes past the continuation at 2 and
// answers 3. The length bounds the scan, so callers may pass a line's end instead of the text's.
int next_char(const char* text, int offset, int length) {
    if (offset >= length) return length;
    offset++;
    while (offset < length && continuation(static_cast<unsigned char>(text[offset]))) offset++;
    return offset;
}

// Moves an offset back to the start of the character it falls in.
int char_start(const char* text, int offset) {
    while (offset > 0 && continuation(static_cast<unsigned char>(text[offset]))) offset--;
    return offset;
}

// An offset equal to length is kept, since the NUL there is no continuation byte. One inside a
// character goes back to its start, so stale offsets become usable after the text has changed.
int clamp_offset(const char* text, int offset, int length) {
    if (offset < 0) return 0;
    if (offset > length) return length;
    return char_start(text, offset);
}

// Removes bytes [from, to) of the active field.
void remove_bytes(zt_text_field& field, int from, int to) {
    int length = length_of(field);
    // The extra byte moves the terminating NUL along with the tail. Callers pass 0 <= from <= to
    // <= length and set the caret and anchor themselves afterwards.
    std::memmove(field.buffer + from, field.buffer + to, static_cast<size_t>(length - to + 1));
}

// The script area's origin and zoom for fields drawn on the canvas.
void canvas_frame(zt_editor* editor, float* ox, float* oy, float* zoom) {
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    *ox = scripts.x;
    *oy = scripts.y + ZT_PANEL_HEADER;
    // Without a tab, or with a zoom that is not positive, 1 is used; zt_textfield_pos_from_point
    // divides by this value.
    const zt_tab* tab = zt_editor_current_tab(editor);
    *zoom = tab != nullptr && tab->zoom > 0 ? tab->zoom : 1.0f;
}

// Stops at the LF or the NUL without passing it, so a caller looking for the next line adds 1, and
// only after checking that this is not the last line.
int line_end_from(const char* text, int offset) {
    while (text[offset] != '\0' && text[offset] != '\n') offset++;
    return offset;
}

// The current code tab's caret, or 0.
int code_caret(zt_editor* editor) {
    const zt_tab* tab = zt_editor_current_tab(editor);
    return tab != nullptr && tab->kind == ZT_TAB_CODE ? tab->code.cursor : 0;
}

// Makes the end of the selection that handle h (0 start, 1 end) holds the
// caret and the other end the anchor; false when there is nothing to turn.
bool selection_turn_to(zt_editor* editor, int kind, int h) {
    // Both kinds of selection are reduced to two pointers and a length, so the turning below is
    // written once for the active field and the code tab.
    int* cursor = nullptr;
    int* anchor = nullptr;
    int length = 0;
    if (kind == ZT_CARET_CODE_TAB) {
        zt_tab* tab = zt_editor_current_tab(editor);
        if (tab == nullptr || tab->kind != ZT_TAB_CODE) return false;
        cursor = &tab->code.cursor;
        anchor = &tab->code.anchor;
        length = tab->code.text != nullptr ? tab->code.length : 0;
    } else {
        if (editor->field.buffer == nullptr) return false;
        cursor = &editor->field.cursor;
        anchor = &editor->field.anchor;
        length = length_of(editor->field);
    }
    // An anchor outside the text means there is no usable selection; it collapses onto the caret
    // before the ends are ordered. With cursor 2 and anchor 7, handle 1 then gives cursor 7 and
    // anchor 2, while handle 0 leaves them as they are.
    if (*anchor < 0 || *anchor > length) *anchor = *cursor;
    int from = std::min(*cursor, *anchor);
    int to = std::max(*cursor, *anchor);
    *cursor = h == 0 ? from : to;
    *anchor = h == 0 ? to : from;
    return true;
}

}  // namespace

extern "C" {

float zt_textfield_text_width(const char* text, int from, int to, float size) {
    if (text == nullptr || to <= from) return 0.0f;
    const zt_widgets_table* widgets = zt_widgets();
    if (widgets->text_width == nullptr) return 0.0f;
    int count = to - from;
    // Backs the cut up to a character start, so the measured copy does not end in half a
    // character. Reading the byte at the cut is within the text because count is larger than the
    // limit here.
    if (count > ZT_TEXTFIELD_MEASURE_MAX) count = char_start(text + from, ZT_TEXTFIELD_MEASURE_MAX);
    char piece[ZT_TEXTFIELD_MEASURE_MAX + 1];
    std::memcpy(piece, text + from, static_cast<size_t>(count));
    piece[count] = '\0';
    return widgets->text_width(piece, size);
}

int zt_textfield_bind(zt_editor* editor, char* buffer) {
    if (editor == nullptr || buffer == nullptr) return 0;
    zt_text_field& field = editor->field;
    int length = static_cast<int>(std::strlen(buffer));
    // Frame numbers tell a field still being shown from one that comes back later. Bound in frame
    // 9, it keeps its caret in frame 10; in frame 11 it counts as new, even with the same buffer
    // address.
    if (field.buffer == buffer && field.bound_frame + 1 >= editor->frame_counter) {
        // The owner may have changed the text since the last bind, so both offsets are fitted to
        // the present length and to character starts before anything edits with them.
        field.cursor = clamp_offset(buffer, field.cursor, length);
        field.anchor = clamp_offset(buffer, field.anchor, length);
    } else {
        field.buffer = buffer;
        field.cursor = field.anchor = length;
        // The edit bar belonged to the selection of the field that was active before, and that
        // selection is gone now.
        editor->edit_bar_open = 0;
    }
    field.bound_frame = editor->frame_counter;
    return length;
}

bool zt_textfield_delete_selection(zt_editor* editor) {
    if (editor == nullptr) return false;
    zt_text_field& field = editor->field;
    if (field.buffer == nullptr || field.cursor == field.anchor) return false;
    int length = length_of(field);
    // The two ends can be in either order, so the smaller one is the start. Both are clamped
    // because the buffer can have been changed from outside since they were set.
    int from = clamp_offset(field.buffer, std::min(field.cursor, field.anchor), length);
    int to = clamp_offset(field.buffer, std::max(field.cursor, field.anchor), length);
    remove_bytes(field, from, to);
    field.cursor = field.anchor = from;
    return true;
}

void zt_textfield_insert(zt_editor* editor, char* buffer, int capacity, const char* text, bool multi_line) {
    if (editor == nullptr || buffer == nullptr) return;
    zt_text_field& field = editor->field;
    // Binding comes first: it decides whether the old caret and selection still apply to this
    // buffer, and the deletion below works on whatever it leaves.
    zt_textfield_bind(editor, buffer);
    field.capacity = capacity;
    field.multi_line = multi_line ? 1 : 0;
    editor->edit_bar_open = 0;
    zt_textfield_delete_selection(editor);
    int length = length_of(field);
    // Taken after the selection is deleted, so replaced text frees its bytes for the new one. One
    // byte is kept for the NUL: capacity 16 with 10 bytes of text leaves 5.
    int room = capacity - length - 1;
    // A null text still deletes the selection, since this test comes after it.
    if (text == nullptr) return;

    // The text is filtered and cut here first, because the tail of the buffer can only be moved
    // once the final byte count is known.
    unsigned char staged[ZT_TEXTFIELD_INSERT_MAX];
    int count = 0;
    const char* p = text;
    for (; *p != '\0' && count < room && count < ZT_TEXTFIELD_INSERT_MAX; p++) {
        auto c = static_cast<unsigned char>(*p);
        // A dropped CR takes no room: "a\r\nb" becomes "a b" in a single-line field, and "a", LF,
        // "b" in a multi-line one.
        if (c == '\r') continue;
        if (!multi_line && (c == '\t' || c == '\n')) c = ' ';
        staged[count++] = c;
    }
    while (*p == '\r') p++;
    // The count before the trimming below. With room for 5 and a split character trimmed to 4,
    // comparing 4 with 5 would blame the per-call limit instead of the full field.
    const int taken = count;
    // A lead byte without its continuation is never inserted.
    while (count > 0 && (staged[count - 1] & 0xC0) == 0xC0) count--;
    // Nor is a sequence that lost its last bytes at the cut.
    while (count > 0 && staged[count - 1] >= 0x80) {
        int start = count - 1;
        while (start > 0 && continuation(staged[start])) start--;
        unsigned char lead = staged[start];
        // The lead byte tells how long the sequence must be. A "€" (E2 82 AC) cut after two bytes
        // needs 3 and has 2, so the count goes back to its start and the loop looks at the
        // character before it.
        int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (count - start >= need) break;
        count = start;
    }
    // What did not fit is said, so a full field never just stops taking keys.
    if (*p != '\0') {
        // Room was left, so it was the per-call limit that stopped the loop; otherwise the field
        // itself is full.
        if (taken < room) {
            zt_editor_set_status(editor, false, "Entram até %d bytes de cada vez; o resto não entrou",
                                 ZT_TEXTFIELD_INSERT_MAX);
        } else {
            zt_editor_set_status(editor, false, "Este campo guarda até %d bytes; o resto não entrou", capacity - 1);
        }
    }
    if (count == 0) return;
    int at = clamp_offset(buffer, field.cursor, length);
    // The tail, NUL included, moves up before the new bytes are written, or they would overwrite
    // it. The ranges can overlap, hence memmove.
    std::memmove(buffer + at + count, buffer + at, static_cast<size_t>(length - at + 1));
    std::memcpy(buffer + at, staged, static_cast<size_t>(count));
    field.cursor = field.anchor = at + count;
}

void zt_textfield_copy(zt_editor* editor, bool cut) {
    if (editor == nullptr) return;
    zt_text_field& field = editor->field;
    if (field.buffer == nullptr || field.cursor == field.anchor) return;
    int length = length_of(field);
    int from = clamp_offset(field.buffer, std::min(field.cursor, field.anchor), length);
    int to = std::min(std::max(field.cursor, field.anchor), length);
    int count = to - from;
    // At most 2,047 bytes, cut at a character boundary.
    if (count > ZT_TEXTFIELD_COPY_MAX) count = char_start(field.buffer + from, ZT_TEXTFIELD_COPY_MAX);
    char copy[ZT_TEXTFIELD_COPY_MAX + 1];
    std::memcpy(copy, field.buffer + from, static_cast<size_t>(count));
    copy[count] = '\0';
    zt_gfx_set_clipboard(copy);
    if (cut) zt_textfield_delete_selection(editor);
}

void zt_textfield_paste(zt_editor* editor) {
    if (editor == nullptr) return;
    char* text = zt_gfx_get_clipboard();
    zt_text_field& field = editor->field;
    // Capacity and line mode are those remembered from the last insert or key in this field, so a
    // paste keeps the same limits as typing. A capacity of 0 means none has been recorded and
    // nothing is pasted.
    if (text != nullptr && text[0] != '\0' && field.buffer != nullptr && field.capacity > 0) {
        zt_textfield_insert(editor, field.buffer, field.capacity, text, field.multi_line != 0);
    }
    // The clipboard text is owned here and is released on every path, also when nothing was
    // inserted.
    std::free(text);
}

bool zt_textfield_key(zt_editor* editor, char* buffer, int capacity, int key, bool multi_line) {
    if (editor == nullptr || buffer == nullptr) return false;
    zt_text_field& field = editor->field;
    zt_textfield_bind(editor, buffer);
    field.capacity = capacity;
    field.multi_line = multi_line ? 1 : 0;
    // Measured after the bind and before any edit. The actions that change the text do not use it
    // again afterwards.
    int length = length_of(field);
    bool shift = editor->shift != 0;
    bool selection = field.cursor != field.anchor;
    switch (zt_key_action_at(zt_key_where::text_field, key, editor->ctrl != 0)) {
        case zt_key_action::select_all:
            field.anchor = 0;
            field.cursor = length;
            return true;
        case zt_key_action::copy: zt_textfield_copy(editor, false); return true;
        case zt_key_action::cut: zt_textfield_copy(editor, true); return true;
        case zt_key_action::paste: zt_textfield_paste(editor); return true;
        case zt_key_action::delete_back:
            editor->edit_bar_open = 0;
            // With a selection, the key removes only that; the character before the caret goes
            // only when there was none. The key counts as handled even at the start of the text.
            if (!zt_textfield_delete_selection(editor) && field.cursor > 0) {
                int from = previous_char(buffer, field.cursor);
                remove_bytes(field, from, field.cursor);
                field.cursor = field.anchor = from;
            }
            return true;
        case zt_key_action::delete_forward:
            editor->edit_bar_open = 0;
            if (!zt_textfield_delete_selection(editor) && field.cursor < length) {
                remove_bytes(field, field.cursor, next_char(buffer, field.cursor, length));
                field.anchor = field.cursor;
            }
            return true;
        case zt_key_action::caret_left:
            // Without shift, an arrow on a selection only collapses it to the end on that side:
            // with 2..7 selected, left gives 2 and right gives 7. With shift the caret moves on
            // and the anchor stays.
            if (selection && !shift) {
                field.cursor = field.anchor = std::min(field.cursor, field.anchor);
                return true;
            }
            field.cursor = previous_char(buffer, field.cursor);
            break;
        case zt_key_action::caret_right:
            if (selection && !shift) {
                field.cursor = field.anchor = std::max(field.cursor, field.anchor);
                return true;
            }
            field.cursor = next_char(buffer, field.cursor, length);
            break;
        // Home and End go to the ends of the whole text, in multi-line fields too.
        case zt_key_action::caret_home: field.cursor = 0; break;
        case zt_key_action::caret_end: field.cursor = length; break;
        default: return false;
    }
    // Shared end of the caret moves: shift leaves the anchor behind and so extends the selection;
    // otherwise it follows the caret and nothing stays selected.
    if (!shift) field.anchor = field.cursor;
    return true;
}

void zt_textfield_select_word_at(zt_editor* editor, int offset) {
    if (editor == nullptr || editor->field.buffer == nullptr) return;
    zt_text_field& field = editor->field;
    const char* text = field.buffer;
    int length = length_of(field);
    if (offset < 0) offset = 0;
    if (offset > length) offset = length;
    // The word grows both ways from the offset, so a point just after its last letter still finds
    // it: in "a  b" offset 1 selects "a".
    int start = offset;
    while (start > 0 && word_byte(static_cast<unsigned char>(text[start - 1]))) start--;
    int end = offset;
    while (end < length && word_byte(static_cast<unsigned char>(text[end]))) end++;
    // No word on either side: the single character at the offset is selected, as the second blank
    // at offset 2 of "a  b". At the end of the text the selection stays empty.
    if (start == offset && end == offset && offset < length) {
        start = char_start(text, offset);
        end = next_char(text, start, length);
    }
    field.anchor = start;
    field.cursor = end;
}

// With hit_test a point off the text is refused; without it the point is pulled to the nearest
// line and character, which lets a drag go on outside the field. The output is written only on
// success.
bool zt_textfield_pos_from_point(zt_editor* editor, bool hit_test, float x, float y, int* out_offset) {
    if (editor == nullptr || editor->field.buffer == nullptr) return false;
    const zt_text_field& field = editor->field;
    const char* text = field.buffer;
    if (field.on_canvas) {
        float ox = 0;
        float oy = 0;
        float zoom = 1;
        canvas_frame(editor, &ox, &oy, &zoom);
        // The inverse of the mapping in zt_textfield_caret_rect. With origin 100 and zoom 2,
        // window x 300 becomes 200, the space in which the field's position and text widths are
        // kept.
        x = ox + (x - ox) / zoom;
        y = oy + (y - oy) / zoom;
    }
    float top = field.y - field.line_height / 2;
    int lines = 1;
    for (const char* p = text; *p != '\0'; p++) lines += *p == '\n';
    if (hit_test) {
        float widest = 0;
        // Each line is measured on its own, as the hit area is as wide as the longest one. The
        // loop ends at the NUL, so an empty text or an empty last line still gets its pass.
        for (int start = 0;;) {
            int end = line_end_from(text, start);
            float w = zt_textfield_text_width(text, start, end, field.font_size);
            if (w > widest) widest = w;
            if (text[end] == '\0') break;
            start = end + 1;
        }
        float bottom = top + field.line_height * static_cast<float>(lines);
        if (y < top - HIT_SLOP_Y || y > bottom + HIT_SLOP_Y || x < field.x - HIT_SLOP_LEFT ||
            x > field.x + widest + HIT_SLOP_RIGHT) {
            return false;
        }
    }
    int line = field.line_height > 0 ? static_cast<int>(std::floor((y - top) / field.line_height)) : 0;
    if (line < 0) line = 0;
    if (line > lines - 1) line = lines - 1;
    int offset = 0;
    // The line was limited to the last one above, so each step here ends at an LF and the + 1
    // cannot pass the NUL.
    for (int k = 0; k < line; k++) offset = line_end_from(text, offset) + 1;
    int end = line_end_from(text, offset);
    float advance = 0;
    while (offset < end) {
        int next = next_char(text, offset, end);
        float w = zt_textfield_text_width(text, offset, next, field.font_size);
        // The caret goes to the nearer side of a character, split at its middle. With two 10-wide
        // characters from x 0, a point at 4 gives the offset before the first, and one at 6 the
        // offset after it.
        if (field.x + advance + w / 2 >= x) break;
        advance += w;
        offset = next;
    }
    if (out_offset != nullptr) *out_offset = offset;
    return true;
}

bool zt_textfield_caret_rect(zt_editor* editor, int kind, int offset, float* out_x, float* out_y, float* out_h) {
    if (editor == nullptr) return false;
    // Any other kind means the active field, so the drag kind 1 works here as well as
    // ZT_CARET_FIELD.
    if (kind == ZT_CARET_CODE_TAB) return zt_codetab_caret_rect(editor, offset, out_x, out_y, out_h);
    const zt_text_field& field = editor->field;
    if (field.buffer == nullptr) return false;
    const char* text = field.buffer;
    int line = 0;
    int start = 0;
    int i = 0;
    // Stops at the NUL, so an offset beyond the text gives the caret at its end. start is left at
    // the first byte of the caret's line, from which the width is measured.
    for (; i < offset && text[i] != '\0'; i++) {
        if (text[i] == '\n') {
            line++;
            start = i + 1;
        }
    }
    float x = field.x + zt_textfield_text_width(text, start, i, field.font_size);
    float y = field.y + field.line_height * static_cast<float>(line) - field.line_height / 2;
    float h = field.line_height;
    if (field.on_canvas) {
        float ox = 0;
        float oy = 0;
        float zoom = 1;
        canvas_frame(editor, &ox, &oy, &zoom);
        // Out of canvas space into window pixels; the height is scaled as well, so the rectangle
        // matches the text as drawn at this zoom.
        x = ox + zoom * (x - ox);
        y = oy + zoom * (y - oy);
        h *= zoom;
    }
    if (out_x != nullptr) *out_x = x;
    if (out_y != nullptr) *out_y = y;
    if (out_h != nullptr) *out_h = h;
    return true;
}

bool zt_textfield_text_at(zt_editor* editor, float x, float y) {
    if (editor == nullptr || editor->field.buffer == nullptr) return false;
    // Position, line height and font size describe the field as it was last drawn; if that was not
    // in the current draw, they are not used for a hit.
    if (editor->field.drawn_frame != editor->draw_counter) return false;
    int offset = 0;
    return zt_textfield_pos_from_point(editor, true, x, y, &offset);
}

void zt_textfield_select_word(zt_editor* editor, float x, float y) {
    int offset = 0;
    if (zt_textfield_pos_from_point(editor, false, x, y, &offset)) zt_textfield_select_word_at(editor, offset);
}

// --- selection drags -----------------------------------------------------------------
//
// A drag of kind 1 moves the active field's caret, kind 2 the current code
// tab's; the anchor stays, so the selection runs from the anchor to the point
// under the pointer. A handle drag first turns the selection so that the
// dragged handle's end is the caret.

int zt_textfield_selection_press(zt_editor* editor, float x, float y, float reach) {
    if (editor == nullptr || !editor->edit_bar_open || !editor->edit_bar_drawn) return ZT_SELECTION_NONE;
    // Turned into a drag kind: 2 for the code tab, 1 for everything else.
    const int kind = editor->edit_bar_kind == ZT_CARET_CODE_TAB ? ZT_CARET_CODE_TAB : 1;
    // The start handle is tried first, so it wins where the two areas overlap.
    for (int h = 0; h < 2; h++) {
        if (std::fabs(x - editor->edit_handle_x[h]) <= reach && std::fabs(y - editor->edit_handle_y[h]) <= reach) {
            if (!selection_turn_to(editor, kind, h)) break;
            zt_textfield_start_selection_drag(editor, kind);
            // Set after the drag has started, because starting one resets the handle and the grab
            // offset.
            editor->selection_handle = h;
            // The handle hangs below its end of the selection: the pointer's
            // offset from that end's text point is kept while dragging.
            float cx = 0, cy = 0, ch = 0;
            int moving = kind == ZT_CARET_CODE_TAB ? code_caret(editor) : editor->field.cursor;
            if (zt_textfield_caret_rect(editor, kind, moving, &cx, &cy, &ch)) {
                editor->selection_grab_x = x - cx;
                // Measured from the middle of the caret's line. With the caret's top at 40, height
                // 20 and a press at 70 the offset is 20, so following starts at 50, inside the
                // same line, and the caret does not jump.
                editor->selection_grab_y = y - (cy + ch / 2);
            }
            return ZT_SELECTION_HANDLE;
        }
    }
    bool inside = false;
    if (kind == ZT_CARET_CODE_TAB) {
        // Only the code text counts as inside: the panel without its header and the strip above
        // the text.
        const zt_rect& area = editor->panel_rects[ZT_PANEL_SCRIPTS];
        inside = x >= area.x && x < area.x + area.w && y >= area.y + ZT_PANEL_HEADER + ZT_CODETAB_STRIP &&
                 y < area.y + area.h;
    } else {
        inside = zt_textfield_text_at(editor, x, y);
    }
    if (inside) return ZT_SELECTION_INSIDE;
    // The bar's own entries act on the selection: a press there keeps it.
    if (!zt_editbar_holds(editor, x, y)) editor->edit_bar_open = 0;
    return ZT_SELECTION_NONE;
}

void zt_textfield_start_selection_drag(zt_editor* editor, int kind) {
    if (editor == nullptr || (kind != 1 && kind != ZT_CARET_CODE_TAB)) return;
    editor->selection_drag = kind;
    // The state of a plain drag, without handle or offset; zt_textfield_selection_press fills both
    // in afterwards for a handle.
    editor->selection_handle = -1;
    editor->selection_grab_x = editor->selection_grab_y = 0;
    // The current pointer position is the reference for zt_textfield_selection_follow, which does
    // nothing until the pointer leaves it.
    editor->selection_last_x = editor->pointer_x;
    editor->selection_last_y = editor->pointer_y;
    // A touch long press shows the edit bar over what it selected.
    if (editor->touch_count > 0) {
        editor->edit_bar_open = 1;
        editor->edit_bar_kind = kind;
    }
}

bool zt_textfield_selection_drag_active(zt_editor* editor) { return editor != nullptr && editor->selection_drag != 0; }

void zt_textfield_end_selection_drag(zt_editor* editor) {
    if (editor == nullptr) return;
    // The code tab keeps its own selecting flag, which must end with the drag; so the kind is
    // tested before it is cleared.
    if (editor->selection_drag == ZT_CARET_CODE_TAB) editor->code_selecting = 0;
    editor->selection_drag = 0;
    editor->selection_handle = -1;
}

void zt_textfield_selection_follow(zt_editor* editor, float x, float y) {
    if (editor == nullptr || editor->selection_drag == 0) return;
    // Only a pointer that moved moves the caret: a word just selected by a
    // long press stays selected until the finger slides.
    if (x == editor->selection_last_x && y == editor->selection_last_y) return;
    editor->selection_last_x = x;
    editor->selection_last_y = y;
    // Takes off the grab offset, so the point looked up is the one at the text and not the one
    // under the finger on the handle.
    float tx = x - editor->selection_grab_x;
    float ty = y - editor->selection_grab_y;
    if (editor->selection_drag == ZT_CARET_CODE_TAB) {
        zt_tab* tab = zt_editor_current_tab(editor);
        // The current tab can change during a drag; when it is no longer a code tab the drag ends
        // instead of moving a caret elsewhere.
        if (tab == nullptr || tab->kind != ZT_TAB_CODE) {
            zt_textfield_end_selection_drag(editor);
            return;
        }
        tab->code.cursor = zt_codetab_pos_from_point(editor, &tab->code, tx, ty);
        return;
    }
    zt_text_field& field = editor->field;
    // The field's owner must still show it.
    if (field.buffer == nullptr || field.bound_frame + 1 < editor->frame_counter) {
        zt_textfield_end_selection_drag(editor);
        return;
    }
    int offset = 0;
    // Only the caret moves and the anchor stays, so dragging past the anchor turns the selection
    // to its other side.
    if (zt_textfield_pos_from_point(editor, false, tx, ty, &offset)) field.cursor = offset;
}

}  // extern "C"
