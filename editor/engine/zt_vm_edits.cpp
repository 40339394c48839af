// Edits of running blocks: a block deleted, moved, added or retyped while
// scripts run reaches them at their next turn. Compiled entries and cached
// runtime blocks are made again from the blocks as they are (a new run
// generation), and each thread's frames are checked against its store: a
// frame never goes on with a block that left the chain it walks, nor with a
// slot that another block took.
#include <algorithm>

#include "zt_eblock.h"
#include "zt_engine.h"
#include "zt_compiler.h"
#include "zt_tab.h"
#include "zt_vm.h"
#include "zt_vm_internal.h"

namespace {

// True when `target` is `start` or follows it along next links.
bool in_chain(const zt_block_store* store, int start, int target) {
    for (int b = start, steps = 0; zt_vm_is_live(store, b) && steps < store->slot_count;
         b = store->blocks[b].next, steps++) {
        if (b == target) return true;
    }
    return false;
}

// The first block of the chain that holds b (b itself when it leads one).
int chain_head(const zt_block_store* store, int b) {
    for (int steps = 0; steps < store->slot_count; steps++) {
        const zt_eblock& block = store->blocks[b];
        if (block.parent_slot != ZT_SLOT_NEXT || !zt_vm_is_live(store, block.parent)) break;
        b = block.parent;
    }
    return b;
}

// The chain a sequence frame walks: the thread's first chain for the bottom
// frame, else one of the mouths of the C-block of the control frame below.
bool in_frame_chain(const zt_vm_thread& thread, int f, int target) {
    const zt_vm_frame& frame = thread.frames[f];
    if (f == 0) return in_chain(frame.store, thread.root, target);
    const zt_vm_frame& below = thread.frames[f - 1];
    if (below.kind != ZT_VM_FRAME_CONTROL || !zt_vm_is_live(below.store, below.index)) return false;
    for (int mouth : below.store->blocks[below.index].mouths) {
        if (mouth >= 0 && in_chain(frame.store, mouth, target)) return true;
    }
    return false;
}

// Whether the control frame at f still stands for its C-block where the
// sequence frame below it walks.
bool control_holds(const zt_vm_thread& thread, int f) {
    const zt_vm_frame& frame = thread.frames[f];
    if (f == 0 || !zt_vm_is_live(frame.store, frame.index)) return false;
    if (frame.store->blocks[frame.index].serial != frame.serial) return false;
    return in_frame_chain(thread, f - 1, frame.index);
}

// The tabs' edit counts, summed: any change of any tab's blocks moves it.
uint64_t edits_of_tabs(const zt_engine* engine) {
    uint64_t sum = 0;
    const int tabs = std::clamp(engine->tab_count, 0, ZT_MAX_TABS);
    for (int t = 0; t < tabs; t++) sum += engine->tabs[t].store.edits;
    return sum;
}

}  // namespace

extern "C" {

bool zt_vm_follow_edits(zt_engine* engine, zt_vm_thread* thread) {
    if (engine == nullptr || thread == nullptr || thread->depth <= 0) return false;
    zt_block_store* store = thread->frames[0].store;
    if (store == nullptr || store->edits == thread->edits_seen) return false;
    thread->edits_seen = store->edits;
    const int depth = std::min(thread->depth, ZT_VM_MAX_FRAMES);
    bool changed = false;
    if (!zt_vm_is_live(store, thread->root) || store->blocks[thread->root].serial != thread->root_serial) {
        // The first block went (taken out alone, the one below in its place):
        // the thread goes on in the chain its outermost C-block stands in now.
        // (A bare next index may name a slot another block took meanwhile.)
        const zt_vm_frame* outer = depth > 1 ? &thread->frames[1] : nullptr;
        int stands = -1;
        if (outer != nullptr && outer->kind == ZT_VM_FRAME_CONTROL && zt_vm_is_live(store, outer->index) &&
            store->blocks[outer->index].serial == outer->serial) {
            stands = outer->index;
        }
        if (!zt_vm_is_live(store, stands)) {
            // Nothing of its chain is left: the thread ends at its next turn.
            thread->frames[0].index = -1;
            thread->frames[0].kind = ZT_VM_FRAME_SEQUENCE;
            thread->depth = 1;
            thread->waiting = false;
            return true;
        }
        thread->root = chain_head(store, stands);
        thread->root_serial = store->blocks[thread->root].serial;
        changed = true;
    }
    for (int f = 0; f < depth; f++) {
        zt_vm_frame& frame = thread->frames[f];
        if (frame.kind == ZT_VM_FRAME_CONTROL) continue;  // judged with the frame below it
        const bool top = f + 1 == depth;
        if (!top) {
            // Below a C-block's frame, the chain goes on after that C-block.
            if (control_holds(*thread, f + 1)) {
                const int after = frame.store->blocks[thread->frames[f + 1].index].next;
                if (frame.index != after) {
                    frame.index = after;
                    changed = true;
                }
                continue;
            }
            // The C-block left this chain (or is gone), and the frames above
            // belong to its mouths. What followed it goes on when it stayed in
            // the chain (the C-block was taken out alone), else left with it.
            if (frame.index >= 0 && !in_frame_chain(*thread, f, frame.index)) frame.index = -1;
            thread->depth = f + 1;
            thread->waiting = false;
            return true;
        }
        // The top frame: the block it runs next (or waits in) must still be in its chain.
        if (frame.index >= 0 && !in_frame_chain(*thread, f, frame.index)) {
            frame.index = -1;
            thread->waiting = false;
            changed = true;
        }
    }
    return changed;
}

void zt_vm_check_edits(zt_engine* engine) {
    if (engine == nullptr) return;
    const uint64_t edits = edits_of_tabs(engine);
    if (edits == engine->vm_edits_seen) return;
    engine->vm_edits_seen = edits;
    // Every compiled statement, chain and body, and every cached runtime block,
    // is made again from the blocks as they are now.
    engine->run_generation++;
    zt_compiler_free_statement_cache(engine);
    const int count = std::min(engine->thread_count, ZT_VM_MAX_THREADS);
    for (int t = 0; t < count; t++) zt_vm_follow_edits(engine, &engine->threads[t]);
}

}  // extern "C"
