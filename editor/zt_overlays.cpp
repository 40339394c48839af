// The overlay table. No overlay exists yet, so none is ever open.
#include "zt_overlays.h"

extern "C" {

const zt_overlay_row* zt_overlay_first_open(zt_editor*) { return nullptr; }

}  // extern "C"
