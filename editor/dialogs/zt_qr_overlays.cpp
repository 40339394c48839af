// The QR overlays: sharing a text as a cycle of QR codes and receiving one
// from the camera.
//
// Sections: the payload (cutting parts, writing and reading payloads); the
// share overlay; the collection of received parts; the receive overlay.
//
// A received payload is outside input: it is read with explicit range checks
// (no scanf), its bytes are kept with their count (a part may hold NUL bytes,
// which never cut a text short silently), and a collection belongs to one
// share id and one part count: a payload of any other share starts over.
#include "zt_qr_overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_a11y.h"
#include "zt_buttons.h"
#include "zt_camera.h"
#include "zt_commands.h"
#include "zt_draw_list.h"
#include "zt_eblock.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_image.h"
#include "zt_key_bindings.h"
#include "zt_qr.h"
#include "zt_sb_catalog.h"
#include "zt_tabs.h"
#include "zt_theme.h"
#include "zt_utf8.h"
#include "zt_vm.h"
#include "zt_widgets.h"

namespace {

// zt_qr_share_draw passes sizeof share.grid as the encoder's capacity; this keeps the field at
// exactly the largest grid size the QR module declares.
static_assert(sizeof(zt_qr_share_state::grid) == ZT_QR_GRID_MAX);

constexpr char MAGIC[] = "ZT1|";
// Counts the four characters without the terminating NUL; sizeof MAGIC would be 5 and would make
// the comparison in the parser include the NUL.
constexpr size_t MAGIC_LENGTH = 4;
// Seven digits and a NUL need eight bytes in share_id. The share side writes four digits, so its
// ids fit well within this limit.
constexpr size_t MAX_ID_DIGITS = 7;

// --- colours and sizes -----------------------------------------------------------------

constexpr float CARD_RADIUS = 28.0f;
constexpr float CARD_ELEVATION = 3.0f;
constexpr float CARD_MAX_W = 440.0f;
// The card is this much taller than wide. The square takes w - 48 starting 62 px down, so 128 + 48
// - 62 = 114 px always remain below it for the label, the hint and the button, whatever the card's
// width.
constexpr float CARD_EXTRA_H = 128.0f;
constexpr float CARD_MARGIN = 32.0f;
constexpr float INSET = 24.0f;
constexpr float SQUARE_TOP = 62.0f;
constexpr int QUIET_MODULES = 4;
// Beyond this many parts the row of dots is left out and the "Parte x de y" label alone shows the
// position. At 12 px apart, 24 dots span 276 px.
constexpr int MAX_DOTS = 24;
constexpr int ICON_SHARE = 0xE00A;
constexpr int ICON_RECEIVE = 0xF206;
constexpr float CLOSE_W = 90.0f;
constexpr float CANCEL_W = 100.0f;
constexpr float BUTTON_H = 36.0f;

// Lower case only, as the "%04x" of zt_qr_share_start writes it; an id such as "A3F0" is refused.
bool is_hex_digit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A decimal field of digits only, up to '|' at *at; false when it is empty,
// has another byte or passes `limit` (checked before it could overflow).
bool read_number(const uint8_t* p, size_t length, size_t* at, int limit, int* out) {
    size_t i = *at;
    long value = 0;
    size_t digits = 0;
    while (i < length && p[i] >= '0' && p[i] <= '9') {
        value = value * 10 + (p[i] - '0');
        // Tested after every digit, so value is at most `limit` before the next multiplication.
        // With a limit of 50, "512|" fails at 51 and the last digit is not read. Leading zeros are
        // accepted.
        if (value > limit) return false;
        i++;
        digits++;
    }
    // The closing '|' is required, so a number that runs to the end of the payload is refused.
    // *out and *at change only on success.
    if (digits == 0 || i >= length || p[i] != '|') return false;
    *out = static_cast<int>(value);
    *at = i + 1;
    return true;
}

// The end of the part that starts at `start`: ZT_QR_PART_BYTES further, moved
// back off continuation bytes; a text that offers no boundary there (only
// possible when it is not UTF-8) is cut where the limit falls, so every part
// holds at least one byte.
size_t part_end(const char* text, size_t length, size_t start) {
    // The remainder fits in one part. This test also guarantees that text[end] below lies inside
    // the text.
    if (length - start <= ZT_QR_PART_BYTES) return length;
    size_t end = start + ZT_QR_PART_BYTES;
    while (end > start && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) end--;
    // If the limit falls on the second byte of "ã" (C3 A3), end steps back from A3 to C3 and the
    // whole character opens the next part. The fallback keeps the result greater than start, which
    // the loops in zt_qr_share_part_count and zt_qr_share_part need in order to finish.
    return end > start ? end : start + ZT_QR_PART_BYTES;
}

const zt_widgets_table* ui() { return zt_widgets(); }

// Entries of the widgets table may be null, so each drawing helper tests its entry and draws
// nothing when it is absent.
void text_at(zt_draw_list* list, float x, float y, const char* text, zt_widget_color c, float size, int style = 0) {
    if (ui()->text_styled != nullptr) ui()->text_styled(list, x, y, text, c.r, c.g, c.b, c.a, size, style);
}

void round_rect(zt_draw_list* list, float x, float y, float w, float h, float radius, zt_widget_color c) {
    if (ui()->round_rect != nullptr) ui()->round_rect(list, x, y, w, h, radius, c.r, c.g, c.b, c.a);
}

// Backdrop, shadow and white card of both overlays.
void draw_card(zt_editor* editor, zt_draw_list* list, float x, float y, float w, float h) {
    const zt_widgets_table* w_table = ui();
    const zt_theme& theme = zt_theme_of(editor);
    const zt_widget_color& scrim = theme.scrim;
    if (w_table->fill_rect != nullptr) {
        // The scrim covers the whole window and must come first, since the shadow and the card are
        // painted over it.
        w_table->fill_rect(list, 0, 0, static_cast<float>(editor->window_w), static_cast<float>(editor->window_h),
                           scrim.r, scrim.g, scrim.b, scrim.a);
    }
    if (w_table->shadow != nullptr) w_table->shadow(list, x, y, w, h, CARD_RADIUS, CARD_ELEVATION);
    round_rect(list, x, y, w, h, CARD_RADIUS, theme.surface);
}

void draw_title(const zt_theme& theme, zt_draw_list* list, float x, float y, int icon, const char* title) {
    const zt_widget_color& accent = theme.accent;
    if (ui()->icon != nullptr) ui()->icon(list, x + 36, y + 34, icon, 24, accent.r, accent.g, accent.b, accent.a, 0);
    text_at(list, x + 60, y + 34, title, theme.text, 24);
}

// The pill button at the card's bottom right, with its accessibility node.
void draw_button(zt_editor* editor, zt_draw_list* list, const char* label, float x, float y, float w, float h,
                 float button_w) {
    // on_button repeats this placement (INSET from the right edge, 48 px up from the bottom) for
    // the hit test; change both together, or presses will miss the drawn button.
    float bx = x + w - INSET - button_w;
    float by = y + h - 48;
    bool hovered = zt_widgets_hit(editor->pointer_x, editor->pointer_y, bx, by, button_w, BUTTON_H);
    const zt_theme& theme = zt_theme_of(editor);
    zt_ui_draw_button(list, ZT_BUTTON_FILLED, label, bx, by, button_w, BUTTON_H, 0, theme.accent, hovered, theme);
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    int node = zt_a11y_add_node(tree, ZT_ROLE_BUTTON, label, bx, by, button_w, BUTTON_H);
    zt_a11y_set_actions(tree, node, ZT_A11Y_ACTIVATE);
}

// Recomputes the card from the current window size instead of remembering the drawn one. button_w
// must be the width given to draw_button: CLOSE_W for share, CANCEL_W for receive.
bool on_button(const zt_editor* editor, float px, float py, float button_w) {
    float x = 0, y = 0, w = 0, h = 0;
    zt_qr_card_rect(editor, &x, &y, &w, &h);
    return zt_widgets_hit(px, py, x + w - INSET - button_w, y + h - 48, button_w, BUTTON_H);
}

bool in_card(const zt_editor* editor, float px, float py) {
    float x = 0, y = 0, w = 0, h = 0;
    zt_qr_card_rect(editor, &x, &y, &w, &h);
    return zt_widgets_hit(px, py, x, y, w, h);
}

// Draws the module grid of side n in the square (sx, sy, s): a quiet zone of
// four modules around it, one rectangle for each run of dark modules.
void draw_modules(const zt_theme& theme, zt_draw_list* list, const uint8_t* grid, int n, float sx, float sy, float s) {
    // A side of 0 is how a failed encoding arrives here; the card then shows an empty square.
    if (n <= 0 || ui()->fill_rect == nullptr) return;
    // The module size counts the quiet zone on both sides. For n = 21 and s = 290, m = 290 / 29 =
    // 10 and the origin is (290 - 210) / 2 = 40 px in, which is four modules.
    float m = s / static_cast<float>(n + 2 * QUIET_MODULES);
    float ox = sx + std::floor((s - m * static_cast<float>(n)) / 2);
    float oy = sy + std::floor((s - m * static_cast<float>(n)) / 2);
    for (int row = 0; row < n; row++) {
        const uint8_t* line = grid + static_cast<size_t>(row) * static_cast<size_t>(n);
        int col = 0;
        while (col < n) {
            if (!line[col]) {
                col++;
                continue;
            }
            int run = col;
            while (run < n && line[run]) run++;
            // The extra 0.6 px makes each run overlap the row below and the space to its right a
            // little, so fractional module sizes leave no light seams between dark rows.
            ui()->fill_rect(list, ox + static_cast<float>(col) * m, oy + static_cast<float>(row) * m,
                            static_cast<float>(run - col) * m + 0.6f, m + 0.6f, theme.qr_module.r, theme.qr_module.g,
                            theme.qr_module.b, 1);
            col = run;
        }
    }
}

// Ends the share and releases its text. The grid and its part number are left as they are;
// zt_qr_share_start resets grid_part, so an old grid is not shown for a new text.
void free_share_text(zt_qr_share_state& share) {
    std::free(share.text);
    share.text = nullptr;
    share.part_count = 0;
    share.open = 0;
}

}  // namespace

extern "C" {

// --- the payload ---------------------------------------------------------------------------

bool zt_qr_payload_parse(const uint8_t* payload, size_t length, zt_qr_payload* out) {
    // Only a quick refusal of short or foreign input before memcmp reads four bytes; the field
    // checks below decide whether the payload is complete.
    if (payload == nullptr || out == nullptr || length <= 7 || std::memcmp(payload, MAGIC, MAGIC_LENGTH) != 0) {
        return false;
    }
    size_t at = MAGIC_LENGTH;
    size_t digits = 0;
    // The loop may take one digit more than allowed, so an id of eight digits ends with digits ==
    // 8 and is refused below instead of being cut to seven.
    while (at < length && digits <= MAX_ID_DIGITS && is_hex_digit(payload[at])) {
        at++;
        digits++;
    }
    if (digits == 0 || digits > MAX_ID_DIGITS || at >= length || payload[at] != '|') return false;
    // Fields are gathered in a local copy, so *out stays untouched when a later field fails.
    zt_qr_payload read{};
    std::memcpy(read.share_id, payload + MAGIC_LENGTH, digits);
    read.share_id[digits] = '\0';
    at++;
    if (!read_number(payload, length, &at, ZT_QR_MAX_PARTS, &read.part)) return false;
    if (!read_number(payload, length, &at, ZT_QR_MAX_PARTS, &read.count)) return false;
    // Parts are numbered from 1. This check is what lets zt_qr_receive_collect index parts[part -
    // 1] without a range check of its own.
    if (read.count < 1 || read.part < 1 || read.part > read.count) return false;
    // Everything from here to the end is data and may itself contain '|'. In "ZT1|a3f0|2|5|move"
    // the id ends at byte 8, part is 2, count is 5 and data_offset is 13. No data at all is
    // accepted too.
    read.data_offset = at;
    *out = read;
    return true;
}

// Uses the same cuts as zt_qr_share_part, so the count and the parts agree. An empty text has 0
// parts.
int zt_qr_share_part_count(const char* text, size_t length) {
    if (text == nullptr) return 0;
    int count = 0;
    for (size_t start = 0; start < length; start = part_end(text, length, start)) count++;
    return count;
}

// Finds part `index` (from 0) by cutting from the beginning each time, because a cut depends on
// where the one before it fell. An index past the last part answers false and leaves the outputs
// alone; either output may be null.
bool zt_qr_share_part(const char* text, size_t length, int index, size_t* start, size_t* count) {
    if (text == nullptr || index < 0) return false;
    size_t s = 0;
    for (int i = 0; s < length; i++) {
        size_t e = part_end(text, length, s);
        if (i == index) {
            if (start != nullptr) *start = s;
            if (count != nullptr) *count = e - s;
            return true;
        }
        s = e;
    }
    return false;
}

// Writes the payload of part `index` and answers its length without the NUL, or 0 on failure. A
// buffer smaller than ZT_QR_PAYLOAD_SIZE is refused before anything is written.
size_t zt_qr_share_payload(const zt_qr_share_state* share, int index, char* buffer, size_t size) {
    if (share == nullptr || share->text == nullptr || buffer == nullptr || size < ZT_QR_PAYLOAD_SIZE) return 0;
    size_t start = 0;
    size_t count = 0;
    if (!zt_qr_share_part(share->text, std::strlen(share->text), index, &start, &count)) return 0;
    // The index counts from 0 here but from 1 in the payload, as the parser expects. The precision
    // limits the copy to this part, since the text runs on after it without a NUL.
    int n = std::snprintf(buffer, size, "ZT1|%s|%d|%d|%.*s", share->share_id, index + 1, share->part_count,
                          static_cast<int>(count), share->text + start);
    // A result that did not fit counts as failure, so a shortened payload is not turned into a QR
    // code.
    return n > 0 && static_cast<size_t>(n) < size ? static_cast<size_t>(n) : 0;
}

// --- share -----------------------------------------------------------------------------------

void zt_qr_share_start(zt_editor* editor, const char* title, char* text) {
    // Takes ownership of `text`, which must come from malloc: on each path it is either freed here
    // or kept in the share until free_share_text.
    if (editor == nullptr) {
        std::free(text);
        return;
    }
    zt_qr_share_state& share = editor->qr_share;
    // The previous share ends first, even when the new text turns out to be empty and only a
    // status message follows.
    free_share_text(share);
    if (text == nullptr || text[0] == '\0') {
        std::free(text);
        zt_editor_set_status(editor, false, "Nada para compartilhar");
        return;
    }
    share.text = text;
    share.part_count = zt_qr_share_part_count(text, std::strlen(text));
    // -1 means that no part is pinned and the parts cycle with the clock; grid_part = -1 matches
    // no part, so the first draw encodes the grid.
    share.pinned_part = -1;
    share.grid_part = -1;
    share.start_ms = editor->frame_clock_ms != 0 ? editor->frame_clock_ms : 1;
    // The id tells one share's parts from another's at the receiver. The multiplication spreads
    // nearby clock values apart and the upper 16 bits are kept, which gives exactly four hex
    // digits.
    uint32_t mixed = zt_vm_now_ms() * 2654435761u;
    std::snprintf(share.share_id, sizeof share.share_id, "%04x", static_cast<unsigned>(mixed >> 16));
    zt_utf8_copy(share.title, sizeof share.title, title != nullptr ? title : "");
    share.open = 1;
}

void zt_qr_share_start_current_tab(zt_editor* editor) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;
    // The produced text goes straight to zt_qr_share_start, which owns it from then on and also
    // deals with a null or empty one.
    zt_qr_share_start(editor, "Compartilhar blueprint", zt_scratchblocks_tab_to_text(editor, &tab->store, -1));
}

// Any block of a stack will do: the share starts at the root found from b. An index outside the
// store or a slot not in use is ignored without a message.
void zt_qr_share_start_stack(zt_editor* editor, int b) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || b < 0 || b >= tab->store.slot_count || !tab->store.blocks[b].in_use) return;
    int root = zt_eblock_root(&tab->store, b);
    zt_qr_share_start(editor, "Compartilhar pilha", zt_scratchblocks_tab_to_text(editor, &tab->store, root));
}

void zt_qr_share_close(zt_editor* editor) {
    if (editor != nullptr) free_share_text(editor->qr_share);
}

// The part to show, from 0. A pinned part wins while it is in range; otherwise the parts change
// once a second and start again after the last.
int zt_qr_share_current_part(const zt_editor* editor) {
    if (editor == nullptr) return 0;
    const zt_qr_share_state& share = editor->qr_share;
    if (share.pinned_part >= 0 && share.pinned_part < share.part_count) return share.pinned_part;
    if (share.part_count < 2) return 0;
    // Unsigned 32-bit subtraction stays right when the clock wraps. With 3 parts and 4500 ms
    // elapsed, 4 % 3 = 1, so the second part is shown.
    uint32_t elapsed = static_cast<uint32_t>(editor->frame_clock_ms) - static_cast<uint32_t>(share.start_ms);
    return static_cast<int>((elapsed / 1000u) % static_cast<uint32_t>(share.part_count));
}

// The one source of the card's place for both overlays, used for drawing and for hit tests alike.
// The four outputs must not be null; a null editor counts as a window of size 0.
void zt_qr_card_rect(const zt_editor* editor, float* x, float* y, float* w, float* h) {
    float W = editor != nullptr ? static_cast<float>(editor->window_w) : 0.0f;
    float H = editor != nullptr ? static_cast<float>(editor->window_h) : 0.0f;
    float cw = std::min(W - CARD_MARGIN, CARD_MAX_W);
    float ch = cw + CARD_EXTRA_H;
    // When the height is short the width follows it, which keeps the area below the square at its
    // full size. A window of 800 x 600 gives 440 x 568 at (180, 16); one of 800 x 500 gives 340 x
    // 468 at (230, 16).
    if (ch > H - CARD_MARGIN) {
        ch = H - CARD_MARGIN;
        cw = ch - CARD_EXTRA_H;
    }
    *x = (W - cw) / 2;
    *y = (H - ch) / 2;
    *w = cw;
    *h = ch;
}

bool zt_qr_share_is_open(zt_editor* editor) { return editor != nullptr && editor->qr_share.open != 0; }

void zt_qr_share_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || !editor->qr_share.open || editor->qr_share.text == nullptr) return;
    zt_qr_share_state& share = editor->qr_share;
    float x = 0, y = 0, w = 0, h = 0;
    zt_qr_card_rect(editor, &x, &y, &w, &h);
    draw_card(editor, list, x, y, w, h);
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    zt_a11y_open_node(tree, ZT_ROLE_DIALOG, share.title, x, y, w, h);
    draw_title(theme, list, x, y, ICON_SHARE, share.title);

    int part = zt_qr_share_current_part(editor);
    // Encoding happens only when the shown part changes, not on every frame. grid_part is set even
    // after a failure, so a part that cannot be encoded is not tried again on each draw.
    if (share.grid_part != part) {
        char payload[ZT_QR_PAYLOAD_SIZE];
        size_t length = zt_qr_share_payload(&share, part, payload, sizeof payload);
        share.grid_side = length > 0 ? zt_qr_encode_text(payload, share.grid, sizeof share.grid) : 0;
        share.grid_part = part;
    }
    float s = w - 2 * INSET;
    round_rect(list, x + INSET, y + SQUARE_TOP, s, s, 12, theme.surface);
    draw_modules(theme, list, share.grid, share.grid_side, x + INSET, y + SQUARE_TOP, s);

    float label_y = y + SQUARE_TOP + s + 22;
    char label[64];
    std::snprintf(label, sizeof label, "Parte %d de %d", part + 1, share.part_count);
    text_at(list, x + INSET, label_y, label, theme.text, 14, 1);
    int node = zt_a11y_add_node(tree, ZT_ROLE_TEXT, "Parte", x + INSET, label_y - 10, 120, 20);
    zt_a11y_set_value(tree, node, label);
    // A single part needs no dots.
    if (share.part_count >= 2 && share.part_count <= MAX_DOTS && ui()->circle != nullptr) {
        for (int i = 0; i < share.part_count; i++) {
            // Counted back from the right inset: with 3 parts the dots lie 24, 12 and 0 px left of
            // it, so the last dot keeps its place whatever the count.
            float cx = x + w - INSET - static_cast<float>(share.part_count - 1 - i) * 12;
            zt_widget_color c = i == part ? theme.accent : theme.qr_part;
            ui()->circle(list, cx, label_y, i == part ? 4.0f : 3.0f, c.r, c.g, c.b, c.a);
        }
    }
    text_at(list, x + INSET, label_y + 22, "No outro Zentro: botão direito na área › Receber blocos", theme.text_muted,
            12);
    draw_button(editor, list, "Fechar", x, y, w, h, CLOSE_W);
    // Closes the dialog node opened above; the label and the button were added in between so that
    // they belong to it.
    zt_a11y_close_node(tree);
}

bool zt_qr_share_pointer(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return false;
    // A press beside the card closes the share just as "Fechar" does; a press elsewhere on the
    // card does nothing. The answer is true in each case, so the window beneath does not get the
    // press.
    if (!in_card(editor, x, y) || on_button(editor, x, y, CLOSE_W)) zt_qr_share_close(editor);
    return true;
}

bool zt_qr_share_key(zt_editor* editor, int key, bool ctrl) {
    if (editor == nullptr) return false;
    // The bindings table decides which key closes; other keys are swallowed.
    if (zt_key_action_at(zt_key_where::qr_share, key, ctrl) == zt_key_action::close) zt_qr_share_close(editor);
    return true;
}

// --- the collection of received parts --------------------------------------------------

void zt_qr_receive_forget(zt_qr_receive_state* state) {
    if (state == nullptr) return;
    if (state->parts != nullptr) {
        // Slots not yet received hold null, which free accepts. part_count must still be the
        // length of the array here, so it is cleared only afterwards.
        for (int i = 0; i < state->part_count; i++) std::free(state->parts[i].text);
        std::free(state->parts);
    }
    state->parts = nullptr;
    state->received = 0;
    state->part_count = 0;
    state->share_id[0] = '\0';
}

// Stores one payload and answers true only when it is the one that completes the share. False
// therefore covers foreign payloads, repeats, failed allocations and ordinary progress alike.
bool zt_qr_receive_collect(zt_qr_receive_state* state, const uint8_t* payload, size_t length) {
    zt_qr_payload read{};
    if (state == nullptr || !zt_qr_payload_parse(payload, length, &read)) return false;
    if (state->parts == nullptr || std::strcmp(read.share_id, state->share_id) != 0 ||
        read.count != state->part_count) {
        zt_qr_receive_forget(state);
        // Zeroed memory matters: a null text marks a part as missing.
        auto* parts = static_cast<zt_qr_part*>(std::calloc(static_cast<size_t>(read.count), sizeof(zt_qr_part)));
        if (parts == nullptr) return false;
        state->parts = parts;
        state->part_count = read.count;
        std::memcpy(state->share_id, read.share_id, sizeof state->share_id);
    }
    zt_qr_part& slot = state->parts[read.part - 1];
    // The camera sees the same code in many frames, so repeats are normal. The first copy is kept
    // and `received` counts distinct parts.
    if (slot.text != nullptr) return false;
    size_t bytes = length - read.data_offset;
    // The extra byte holds the NUL and also gives a part without data a real buffer, so its slot
    // counts as filled.
    auto* copy = static_cast<char*>(std::malloc(bytes + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, payload + read.data_offset, bytes);
    copy[bytes] = '\0';
    slot.text = copy;
    slot.length = bytes;
    state->received++;
    // With 3 parts, the first two new ones answer false and the third true, in whatever order they
    // arrive.
    return state->received == state->part_count;
}

// Joins the parts in number order into a new buffer that the caller frees; null while parts are
// missing or memory runs out. The state is not changed.
char* zt_qr_receive_join(const zt_qr_receive_state* state, size_t* length) {
    if (state == nullptr || state->parts == nullptr || state->received != state->part_count) return nullptr;
    size_t total = 0;
    for (int i = 0; i < state->part_count; i++) {
        // Keeps total + 1 within size_t, so the allocation below cannot wrap to a small size.
        if (state->parts[i].text == nullptr || state->parts[i].length > SIZE_MAX - 1 - total) return nullptr;
        total += state->parts[i].length;
    }
    auto* text = static_cast<char*>(std::malloc(total + 1));
    if (text == nullptr) return nullptr;
    size_t at = 0;
    for (int i = 0; i < state->part_count; i++) {
        std::memcpy(text + at, state->parts[i].text, state->parts[i].length);
        at += state->parts[i].length;
    }
    text[total] = '\0';
    // Given separately because the data may contain NUL bytes; the caller compares it with strlen
    // to detect them.
    if (length != nullptr) *length = total;
    return text;
}

// --- receive -------------------------------------------------------------------------------

void zt_qr_receive_open(zt_editor* editor, float land_x, float land_y) {
    if (editor == nullptr) return;
    // Releases the camera, buffers and parts of an earlier session before their pointers are
    // overwritten. It runs before the tab check, so a tab that holds no blocks leaves the overlay
    // closed.
    zt_qr_receive_close(editor);
    zt_tab* tab = zt_editor_current_tab(editor);
    const zt_tab_kind* kind = tab != nullptr ? zt_tab_kind_of(tab) : nullptr;
    if (kind == nullptr || !kind->holds_blocks) return;
    zt_qr_receive_state& r = editor->qr_receive;
    r.open = 1;
    // Kept until the share is complete, which may take many frames; the import then places the
    // stacks from this point.
    r.drop_x = land_x;
    r.drop_y = land_y;
    r.scanner = zt_qr_scanner_new();
    r.frame_buffer = static_cast<uint8_t*>(std::malloc(ZT_QR_FRAME_BYTES));
    // The overlay opens even without a camera: the status line then shows the camera's error and
    // scan_frame does nothing.
    r.camera_running = zt_camera_open() ? 1 : 0;
    zt_utf8_copy(r.status, sizeof r.status,
                 r.camera_running ? "Aponte a câmera para o QR do outro Zentro" : zt_camera_error());
}

// May be called repeatedly, as each pointer and flag is cleared once it is released. During a scan
// the scanner and the frame buffer are already out of the state, so this releases the rest and
// zt_qr_receive_scan_frame disposes of those two.
void zt_qr_receive_close(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_qr_receive_state& r = editor->qr_receive;
    if (r.camera_running) zt_camera_close();
    r.camera_running = 0;
    zt_qr_receive_forget(&r);
    zt_qr_scanner_free(r.scanner);
    r.scanner = nullptr;
    std::free(r.frame_buffer);
    r.frame_buffer = nullptr;
    zt_image_release(r.camera_image);
    r.camera_image = nullptr;
    r.open = 0;
}

// Takes one decoded payload; until the share is complete it only collects. The completing one is
// joined, imported into the current tab, reported in the status line and followed by closing the
// overlay.
void zt_qr_receive_part(zt_editor* editor, const uint8_t* payload, size_t length) {
    if (editor == nullptr || !editor->qr_receive.open) return;
    zt_qr_receive_state& r = editor->qr_receive;
    if (!zt_qr_receive_collect(&r, payload, length)) return;
    size_t text_length = 0;
    char* text = zt_qr_receive_join(&r, &text_length);
    if (text == nullptr) return;  // out of memory: the parts stay, the overlay stays open
    // The tab is looked up now, not remembered from the opening, so the blocks go to the tab that
    // is current when the last part arrives.
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) {
        std::free(text);
        return;
    }
    char error[ZT_QR_STATUS_SIZE] = "";
    // Stays -1 when the import is skipped, so the null-byte case ends in the failure message with
    // its reason.
    int made = -1;
    if (std::strlen(text) != text_length) {
        // The importer reads a C text: a NUL byte would silently drop the rest.
        std::snprintf(error, sizeof error, "o texto recebido tem um byte nulo");
    } else {
        // The import animation is switched on for this import alone and the earlier setting put
        // back afterwards.
        uint8_t animation = editor->import_animation;
        editor->import_animation = 1;
        editor->popin_counter = 0;
        int roots[ZT_QR_RECEIVE_MAX_STACKS];
        made = zt_scratchblocks_import_at(editor, &tab->store, text, r.drop_x, r.drop_y, roots,
                                          ZT_QR_RECEIVE_MAX_STACKS, error, sizeof error);
        editor->import_animation = animation;
    }
    std::free(text);
    zt_eblock_relayout_all(&tab->store);
    // An import may succeed in part: the count of stacks is reported and the error text, if there
    // is one, is added after it.
    if (made >= 1) {
        zt_editor_set_status(editor, true, "Recebido: %d pilha(s)%s%s", made, error[0] != '\0' ? " - " : "", error);
    } else {
        zt_editor_set_status(editor, false, "O QR não trouxe blocos%s%s", error[0] != '\0' ? ": " : "", error);
    }
    // Must come last: it frees the parts and clears the state that r refers to. When called from a
    // scan, this is the close that zt_qr_receive_scan_frame prepares for.
    zt_qr_receive_close(editor);
}

}  // extern "C"

namespace {

// The scanner's callback (user is the editor).
void zt_qr_receive_on_decode(const uint8_t* payload, size_t length, void* editor) {
    auto* e = static_cast<zt_editor*>(editor);
    // One frame may yield several payloads. Once one of them has completed the share and closed
    // the overlay, the open check drops the others.
    if (e != nullptr && e->qr_receive.open) zt_qr_receive_part(e, payload, length);
}

}  // namespace

extern "C" {

// Grabs one camera frame, refreshes the preview image and scans the frame for codes; meant to be
// called repeatedly while the overlay is open.
void zt_qr_receive_scan_frame(zt_editor* editor) {
    if (editor == nullptr) return;
    zt_qr_receive_state& r = editor->qr_receive;
    if (!r.open || !r.camera_running || r.frame_buffer == nullptr) return;
    int width = 0;
    int height = 0;
    if (!zt_camera_grab_gray(r.frame_buffer, ZT_QR_FRAME_BYTES, &width, &height)) return;
    // The loop and the scanner read width * height bytes, so a frame larger than the buffer is
    // dropped. Both factors are widened before the multiplication, so it is not done in int.
    if (width < 1 || height < 1 || static_cast<size_t>(width) * static_cast<size_t>(height) > ZT_QR_FRAME_BYTES) return;
    // The image is reused while the frame size stays the same. If a new one cannot be made, the
    // preview is missing but the scan still runs.
    if (r.camera_image == nullptr || zt_image_width(r.camera_image) != width ||
        zt_image_height(r.camera_image) != height) {
        zt_image_release(r.camera_image);
        r.camera_image = zt_image_new(width, height, 4);
    }
    if (r.camera_image != nullptr) {
        unsigned char* pixels = zt_image_pixels(r.camera_image);
        size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; i < count; i++) {
            // Each gray byte becomes one opaque RGBA pixel: 128 turns into 128, 128, 128, 255.
            pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = r.frame_buffer[i];
            pixels[4 * i + 3] = 255;
        }
    }
    // A payload that completes the share closes the overlay from inside the
    // scan: the scanner and the frame are taken out of the state meanwhile,
    // so the close cannot free them under the scan.
    zt_qr_scanner* scanner = r.scanner;
    uint8_t* frame = r.frame_buffer;
    r.scanner = nullptr;
    r.frame_buffer = nullptr;
    zt_qr_scanner_scan(scanner, frame, width, height, zt_qr_receive_on_decode, editor);
    // The pair goes back only if the overlay is still open and nothing has taken its place. Had it
    // been closed and opened again inside the callback, the state would hold a new pair, and the
    // old one must be freed instead of overwriting it.
    if (r.open && r.scanner == nullptr && r.frame_buffer == nullptr) {
        r.scanner = scanner;
        r.frame_buffer = frame;
    } else {
        zt_qr_scanner_free(scanner);
        std::free(frame);
    }
}

bool zt_qr_receive_is_open(zt_editor* editor) { return editor != nullptr && editor->qr_receive.open != 0; }

void zt_qr_receive_draw(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || !editor->qr_receive.open) return;
    const zt_qr_receive_state& r = editor->qr_receive;
    float x = 0, y = 0, w = 0, h = 0;
    zt_qr_card_rect(editor, &x, &y, &w, &h);
    draw_card(editor, list, x, y, w, h);
    zt_a11y_tree* tree = zt_editor_a11y(editor);
    zt_a11y_open_node(tree, ZT_ROLE_DIALOG, "Receber blocos", x, y, w, h);
    draw_title(theme, list, x, y, ICON_RECEIVE, "Receber blocos");

    // The camera view with its viewfinder marks.
    float side = w - 2 * INSET;
    float vx = x + INSET;
    float vy = y + SQUARE_TOP;
    round_rect(list, vx, vy, side, side, 12, theme.camera_view);
    const zt_widget_color& mark = theme.camera_mark;
    if (r.camera_image != nullptr) {
        float iw = static_cast<float>(zt_image_width(r.camera_image));
        float ih = static_cast<float>(zt_image_height(r.camera_image));
        // The smaller ratio fits the whole image and the offsets centre it: 640 x 480 in a side of
        // 320 gives a scale of 0.5, drawn 320 x 240 and 40 px down.
        float scale = std::min(side / iw, side / ih);
        zt_draw_image(list, vx + (side - iw * scale) / 2, vy + (side - ih * scale) / 2, iw * scale, ih * scale,
                      r.camera_image);
    } else if (ui()->icon != nullptr) {
        ui()->icon(list, vx + side / 2, vy + side / 2, ICON_RECEIVE, 64, mark.r, mark.g, mark.b, 0.5f, 0);
    }
    if (ui()->line != nullptr) {
        float inset = side * 0.14f;
        float arm = side * 0.18f;
        // Bit 0 of the corner picks left or right, bit 1 top or bottom, and the signs point both
        // arms inward. Corner 2 is bottom left: its arms run right and up.
        for (int corner = 0; corner < 4; corner++) {
            float sx = corner % 2 == 0 ? 1.0f : -1.0f;
            float sy = corner / 2 == 0 ? 1.0f : -1.0f;
            float cx = corner % 2 == 0 ? vx + inset : vx + side - inset;
            float cy = corner / 2 == 0 ? vy + inset : vy + side - inset;
            ui()->line(list, cx, cy, cx + sx * arm, cy, 4, mark.r, mark.g, mark.b, 0.85f);
            ui()->line(list, cx, cy, cx, cy + sy * arm, 4, mark.r, mark.g, mark.b, 0.85f);
        }
    }

    // Progress, or what the overlay waits for.
    float below = vy + side;
    char progress[64];
    // part_count is 0 until the first valid payload tells how many parts there are, so the
    // division below has a nonzero divisor.
    if (r.part_count > 0) {
        float track_w = side;
        round_rect(list, vx, below + 14, track_w, 4, 2, theme.progress_track);
        // At least 4 px, the height of the bar, so early progress stays visible: on a track of 292
        // px, 3 of 4 parts fill 219 px, while 1 of 100 would be 2.92 px and is drawn as 4.
        float fill = std::max(4.0f, track_w * static_cast<float>(r.received) / static_cast<float>(r.part_count));
        round_rect(list, vx, below + 14, fill, 4, 2, theme.accent);
        std::snprintf(progress, sizeof progress, "Recebidas %d de %d partes", r.received, r.part_count);
    } else {
        std::snprintf(progress, sizeof progress, "%s", r.camera_running ? "Procurando QR..." : "Sem câmera");
    }
    float text_y = below + 34;
    text_at(list, vx, text_y, progress, theme.text, 14, 1);
    int node = zt_a11y_add_node(tree, ZT_ROLE_ALERT, "Recebimento", vx, text_y - 10, side, 20);
    // The node carries the same words as the screen, so assistive technology can read the progress
    // that is drawn.
    zt_a11y_set_value(tree, node, progress);
    text_at(list, vx, text_y + 34, r.status, theme.text_muted, 12);
    draw_button(editor, list, "Cancelar", x, y, w, h, CANCEL_W);
    zt_a11y_close_node(tree);
}

bool zt_qr_receive_pointer(zt_editor* editor, float x, float y) {
    if (editor == nullptr) return false;
    // Closing by a press discards the parts received so far; the next opening starts an empty
    // collection.
    if (!in_card(editor, x, y) || on_button(editor, x, y, CANCEL_W)) zt_qr_receive_close(editor);
    return true;
}

bool zt_qr_receive_key(zt_editor* editor, int key, bool ctrl) {
    if (editor == nullptr) return false;
    if (zt_key_action_at(zt_key_where::qr_receive, key, ctrl) == zt_key_action::close) zt_qr_receive_close(editor);
    return true;
}

}  // extern "C"
