// User blocks: definitions made in the editor, registered as "User.%s" types.
#include "zt_userblock.h"

extern "C" {

zt_user_block* zt_userblock_find(zt_editor*, const char*) { return nullptr; }

zt_user_block* zt_userblock_at(zt_editor*, int) { return nullptr; }

void zt_userblock_free_saved_stores(zt_editor*) {}

void zt_userblock_scan_definitions(zt_editor*) {}

void zt_userblock_open_dialog_sample(zt_editor*) {}

void zt_userblock_port_in_eval(zt_block*, zt_runtime_context*) {}

void zt_userblock_port_out_eval(zt_block*, zt_runtime_context*) {}

void zt_userblock_define_eval(zt_block*, zt_runtime_context*) {}

}  // extern "C"
