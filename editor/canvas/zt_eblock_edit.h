// Edits of editor blocks that reach into the interface's state: a drop that
// ends a drag, a deletion that forgets what the canvas points at, the types
// taken again by every store once the block types changed, and the pop-in of
// blocks made while an import animates.
#pragma once

struct zt_block_store;
struct zt_editor;
struct zt_engine;
struct zt_eblock;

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
// One store takes its types again: an input past a type's inputs is let go
// beside its holder, and the store is laid out anew.
void zt_eblock_rebind_store(zt_engine* editor, zt_block_store* store);
// A block was made in a store (the block store's hook): while an import
// animates, blocks outside the palette pop in one after another.
void zt_eblock_start_popin(zt_engine* editor, zt_block_store* store, zt_eblock* block);
// Compiled expressions are dropped as after any edit of blocks (the pointer
// handling defines it, input/zt_edinput.cpp).
void zt_edinput_invalidate_compiled(zt_editor* editor);

}  // extern "C"
