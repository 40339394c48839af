// The scratchblocks preview. Not built yet: nothing opens.
#include "zt_scratchblocks_preview.h"

extern "C" {

void zt_scratchblocks_open_preview(zt_editor*) {}

}  // extern "C"
