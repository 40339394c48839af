// The QR overlays. Neither overlay exists yet, so closing does nothing.
#include "zt_qr_overlays.h"

extern "C" {

void zt_qr_share_close(zt_editor*) {}
void zt_qr_receive_close(zt_editor*) {}
void zt_qr_share_start_current_tab(zt_editor*) {}
void zt_qr_receive_open(zt_editor*, float, float) {}
void zt_qr_receive_scan_frame(zt_editor*) {}

}  // extern "C"
