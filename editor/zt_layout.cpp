// Stack layout. Blocks are not laid out yet.
#include "zt_layout.h"

extern "C" {

void zt_eblock_relayout_all(zt_block_store*) {}

}  // extern "C"
