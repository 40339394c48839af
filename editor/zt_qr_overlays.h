// The QR share and QR receive overlays.
#pragma once

struct zt_editor;
struct zt_draw_list;

extern "C" {

void zt_qr_share_close(zt_editor* editor);
void zt_qr_receive_close(zt_editor* editor);
// Shares the whole current tab as scratchblocks text.
void zt_qr_share_start_current_tab(zt_editor* editor);
void zt_qr_receive_open(zt_editor* editor, float land_x, float land_y);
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
