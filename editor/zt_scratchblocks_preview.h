// The scratchblocks export preview of a tab.
#pragma once

struct zt_editor;

extern "C" {

void zt_scratchblocks_open_preview(zt_editor* editor);

}  // extern "C"
