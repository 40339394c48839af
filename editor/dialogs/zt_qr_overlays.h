// The QR share and QR receive overlays: the share payload that both sides
// speak, the share state that cycles a text through QR codes one part a
// second, and the receive state that collects parts and imports their text.
//
// Share payload: "ZT1|<id>|<part>|<count>|<bytes>", the id four lowercase
// hexadecimal digits (a receiver takes one to seven), the part number 1-based,
// the bytes (at most ZT_QR_PART_BYTES, cut at a UTF-8 boundary) running to the
// end of the code's text.
#pragma once

#include <cstddef>
#include <cstdint>

struct zt_editor;
struct zt_draw_list;
struct zt_image;
struct zt_qr_scanner;

inline constexpr size_t ZT_QR_PART_BYTES = 220;
inline constexpr size_t ZT_QR_PAYLOAD_SIZE = 284;  // the longest payload (283 bytes) and a terminator
inline constexpr int ZT_QR_MAX_PARTS = 4096;
inline constexpr size_t ZT_QR_FRAME_BYTES = 2088960;  // one 1920 x 1088 gray frame
inline constexpr size_t ZT_QR_STATUS_SIZE = 200;
inline constexpr int ZT_QR_RECEIVE_MAX_STACKS = 64;

// The QR share state (in the editor state).
struct zt_qr_share_state {
    uint8_t open;
    char* text;  // owned, or NULL
    int part_count;
    int start_ms;  // editor clock when sharing started; 1 when it read 0
    char share_id[8];
    char title[64];
    int pinned_part;  // -1: parts cycle; 0..part_count - 1: that part is shown
    // The code of the part drawn last, kept so that a steady frame does not
    // encode it again: its part (-1 none), side (0: could not be encoded) and
    // modules.
    int grid_part;
    int grid_side;
    uint8_t grid[177 * 177];
};

// One collected part: its bytes (owned, NUL-terminated) and their count,
// which is what counts: a part may hold NUL bytes.
struct zt_qr_part {
    char* text;
    size_t length;
};

// The QR receive state (in the editor state).
struct zt_qr_receive_state {
    uint8_t open;
    uint8_t camera_running;
    zt_qr_scanner* scanner;  // owned
    uint8_t* frame_buffer;   // owned, ZT_QR_FRAME_BYTES
    zt_image* camera_image;  // the last frame as a 4-channel image, or NULL
    char share_id[8];        // the share being collected; empty when none
    int part_count;          // parts announced by that share, 0 when none
    int received;            // parts stored so far
    zt_qr_part* parts;       // part_count entries, text NULL until received
    float drop_x, drop_y;    // canvas point where imported stacks land
    char status[ZT_QR_STATUS_SIZE];
};

// The fields of one share payload; data lies at [data_offset, length).
struct zt_qr_payload {
    char share_id[8];
    int part;   // 1..count
    int count;  // 1..ZT_QR_MAX_PARTS
    size_t data_offset;
};

extern "C" {

// --- the payload ---------------------------------------------------------------
// Reads a payload of `length` bytes (which may hold any byte); false for
// anything that is not a share payload with 1 <= part <= count <= 4096.
bool zt_qr_payload_parse(const uint8_t* payload, size_t length, zt_qr_payload* out);
// The number of parts a text of `length` bytes is cut into (0 for none).
int zt_qr_share_part_count(const char* text, size_t length);
// Part `index` of the text: its start and byte count; false outside the parts.
bool zt_qr_share_part(const char* text, size_t length, int index, size_t* start, size_t* count);
// Writes the payload of part `index` (NUL-terminated) into a buffer of
// ZT_QR_PAYLOAD_SIZE bytes; answers its length, or 0.
size_t zt_qr_share_payload(const zt_qr_share_state* share, int index, char* buffer, size_t size);

// --- share ----------------------------------------------------------------------
// Takes ownership of text and shows it as QR codes under the title; a NULL or
// empty text shows "Nada para compartilhar" instead.
void zt_qr_share_start(zt_editor* editor, const char* title, char* text);
// Shares the whole current tab as scratchblocks text.
void zt_qr_share_start_current_tab(zt_editor* editor);
// Shares the stack of block b of the current tab (from its top).
void zt_qr_share_start_stack(zt_editor* editor, int b);
void zt_qr_share_close(zt_editor* editor);
// The part shown now (0-based).
int zt_qr_share_current_part(const zt_editor* editor);
// The card of both QR overlays, centred in the window.
void zt_qr_card_rect(const zt_editor* editor, float* x, float* y, float* w, float* h);

// --- receive --------------------------------------------------------------------
void zt_qr_receive_open(zt_editor* editor, float land_x, float land_y);
void zt_qr_receive_close(zt_editor* editor);
// Stores one payload in the collection; answers true when it completed the
// share (every part is stored). Payloads of other formats, repeated parts and
// parts that cannot be stored change nothing; a payload of another share (id
// or count) starts the collection over.
bool zt_qr_receive_collect(zt_qr_receive_state* state, const uint8_t* payload, size_t length);
// The collected parts joined in order (malloc'ed, NUL-terminated, its byte
// count in *length), or NULL when a part is missing or memory runs out.
char* zt_qr_receive_join(const zt_qr_receive_state* state, size_t* length);
// Frees the collected parts and empties the share id.
void zt_qr_receive_forget(zt_qr_receive_state* state);
// One decoded payload for the open overlay; the whole text is imported into
// the current tab at the drop point once every part came.
void zt_qr_receive_part(zt_editor* editor, const uint8_t* payload, size_t length);
// Grabs and scans one camera frame while the receive overlay runs its camera.
void zt_qr_receive_scan_frame(zt_editor* editor);

// Overlay rows "receber" and "compartilhar".
bool zt_qr_receive_is_open(zt_editor* editor);
void zt_qr_receive_draw(zt_editor* editor, zt_draw_list* list);
bool zt_qr_receive_pointer(zt_editor* editor, float x, float y);
bool zt_qr_receive_key(zt_editor* editor, int key, bool ctrl);
bool zt_qr_share_is_open(zt_editor* editor);
void zt_qr_share_draw(zt_editor* editor, zt_draw_list* list);
bool zt_qr_share_pointer(zt_editor* editor, float x, float y);
bool zt_qr_share_key(zt_editor* editor, int key, bool ctrl);

}  // extern "C"
