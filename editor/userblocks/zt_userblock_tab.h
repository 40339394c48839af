// User blocks kept in line with the tabs that hold their bodies.
#pragma once

struct zt_editor;
struct zt_user_block;

extern "C" {

// Brings every definition in line with its body: the hat in force and the
// results its body's "devolva" blocks name, re-registering a definition whose
// results changed (so its blocks take their shape at once). Without `force`
// it looks only when a tab's blocks, as last laid out, changed since its last
// look, and never while a drag or a run goes on (a registration stops the run).
void zt_userblock_follow_bodies(zt_editor* editor, bool force);
// After a press or key that may have changed blocks: lays out the current tab
// and follows the bodies, so that the frame drawn next shows the shapes.
void zt_userblock_follow_edit(zt_editor* editor);
// Brings a definition tab and its definition in line.
void zt_userblock_sync_definition_tab(zt_editor* editor, zt_user_block* definition, int tab);

}  // extern "C"
