// The QR overlays. Neither overlay exists yet, so closing does nothing.
#include "zt_qr_overlays.h"

extern "C" {

// Gives both QR overlays fixed, empty behaviour: opening, starting, closing, scanning and drawing
// return without touching the editor, the two is-open queries answer false, and the pointer and
// key handlers return false, so no press or key is taken here.
void zt_qr_share_close(zt_editor*) {}
void zt_qr_receive_close(zt_editor*) {}
void zt_qr_share_start_current_tab(zt_editor*) {}
void zt_qr_receive_open(zt_editor*, float, float) {}
void zt_qr_receive_scan_frame(zt_editor*) {}
bool zt_qr_receive_is_open(zt_editor*) { return false; }
void zt_qr_receive_draw(zt_editor*, zt_draw_list*) {}
bool zt_qr_receive_pointer(zt_editor*, float, float) { return false; }
bool zt_qr_receive_key(zt_editor*, int, bool) { return false; }
bool zt_qr_share_is_open(zt_editor*) { return false; }
void zt_qr_share_draw(zt_editor*, zt_draw_list*) {}
bool zt_qr_share_pointer(zt_editor*, float, float) { return false; }
bool zt_qr_share_key(zt_editor*, int, bool) { return false; }

}  // extern "C"
