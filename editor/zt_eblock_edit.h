// Edits of editor blocks that reach into the interface's state: a drop that
// ends a drag, a deletion that forgets what the canvas points at, and the
// types taken again by every store once the block types changed.
#pragma once

struct zt_block_store;
struct zt_editor;

extern "C" {

// Links the dragged chain of the current tab to the drop target as the drop
// action says (below, in a mouth, above a stack, into an input or a code
// slot); nothing when either block is gone.
void zt_eblock_apply_drop(zt_editor* editor);
// Deletes block i with the blocks after it, in its mouths and in its inputs;
// a block the editor was editing or showing a bubble for is let go.
void zt_eblock_delete_chain(zt_editor* editor, zt_block_store* store, int i);
// Every tab's store and every saved user-block body take their types again,
// then the palette is made again.
void zt_editor_refresh_types(zt_editor* editor);

}  // extern "C"
