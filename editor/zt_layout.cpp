// Stack layout. Blocks are not laid out yet.
#include "zt_layout.h"

#include "zt_value.h"

extern "C" {

void zt_eblock_relayout_all(zt_block_store*) {}

void zt_eblock_input_json_value(zt_value* out, zt_editor*, zt_block_store*, int, int) {
    if (out != nullptr) *out = zt_value{};
}

}  // extern "C"
