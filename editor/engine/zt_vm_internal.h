// What the VM's own files share and nothing else calls: the instance table
// and the inline fast paths of the interpreter.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <vector>

#include "zt_block.h"
#include "zt_eblock.h"
#include "zt_engine.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_vm.h"
#include "zt_work.h"

inline constexpr size_t ZT_VM_FIRST_TABLE_SLOTS = 4096;

// One runtime block of the run, by (store, block index, level: the
// composite depth with the script inside a body, see zt_vm_instance_level),
// with the serial of the editor block it was made for and the run generation
// in which an editor block last found it.
struct zt_vm_cache_entry {
    zt_block* block;
    zt_block_store* store;
    int index;
    int depth;  // the level
    uint64_t serial;
    int generation;
    bool missing_type;  // the editor block's type name names no type: skipped without a search
};

// The run's instance table: entries in order of making, found through an
// open-addressing index that doubles to stay at most half full. An editor
// block keeps the number of its entry (plus one) in its instance_cache field.
struct zt_vm_instance_cache {
    std::vector<zt_vm_cache_entry> entries;
    std::vector<int32_t> slots;  // -1 empty, else an entry number
    // The "Literal.Text" type, found once per run (its input 0 reads the long text).
    zt_block_type* literal_text = nullptr;
    bool literal_text_known = false;
    // The loops whose passes read nothing (see zt_vm_is_counting_loop), found once per run.
    const zt_block_type* counting_loops[2] = {nullptr, nullptr};
    bool counting_loops_known = false;
    // Threads of finished composite bodies, kept for the next call.
    std::vector<zt_vm_thread*> spare_threads;
    // Emptied scopes of finished composite calls, kept for the next call.
    std::vector<zt_scope*> spare_scopes;

    zt_vm_instance_cache() = default;
    zt_vm_instance_cache(const zt_vm_instance_cache&) = delete;
    zt_vm_instance_cache& operator=(const zt_vm_instance_cache&) = delete;
    ~zt_vm_instance_cache() {
        for (zt_vm_thread* thread : spare_threads) std::free(thread);
        for (zt_scope* scope : spare_scopes) zt_scope_free(scope);
    }

    static uint32_t hash(const zt_block_store* store, int index, int depth) {
        auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(store) / 16);
        return address * 31u + static_cast<uint32_t>(index) * 131u + static_cast<uint32_t>(depth) * 7u;
    }

    // The slot holding the key, or the empty slot where it would go.
    size_t probe(const zt_block_store* store, int index, int depth) const {
        size_t mask = slots.size() - 1;
        for (size_t at = hash(store, index, depth) & mask;; at = (at + 1) & mask) {
            int32_t held = slots[at];
            if (held < 0) return at;
            const zt_vm_cache_entry& entry = entries[static_cast<size_t>(held)];
            if (entry.store == store && entry.index == index && entry.depth == depth) return at;
        }
    }

    bool grow() {
        try {
            std::vector<int32_t> bigger(slots.empty() ? ZT_VM_FIRST_TABLE_SLOTS : slots.size() * 2, -1);
            slots.swap(bigger);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (size_t e = 0; e < entries.size(); e++) {
            const zt_vm_cache_entry& entry = entries[e];
            slots[probe(entry.store, entry.index, entry.depth)] = static_cast<int32_t>(e);
        }
        return true;
    }

    // Adds an entry; -1 when memory runs out.
    int add(const zt_vm_cache_entry& entry) {
        if ((entries.size() + 1) * 2 > slots.size() && !grow()) return -1;
        try {
            entries.push_back(entry);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        int number = static_cast<int>(entries.size() - 1);
        slots[probe(entry.store, entry.index, entry.depth)] = number;
        return number;
    }

    void clear() {
        entries.clear();
        std::fill(slots.begin(), slots.end(), -1);
        literal_text = nullptr;
        literal_text_known = false;
        counting_loops_known = false;
    }
};

// A live editor block. Slots at or past the used count are kept cleared (not
// in use), so the slot count bounds the test.
inline bool zt_vm_is_live(const zt_block_store* store, int index) {
    return store != nullptr && index >= 0 && index < store->slot_count && store->blocks[index].in_use != 0;
}

// The passes a thread may run in one call of zt_vm_interpret_passes when the
// scheduler would run nothing else in between. Each yield uses one; the
// interpreter returns when none is left, when a redraw is asked for, or when
// more than max_unread steps were counted since steps_at_read (the watchdog
// step count at the scheduler's last clock read).
struct zt_vm_passes {
    uint32_t left;
    unsigned steps_at_read;
    unsigned max_unread;
    // The run as the scheduler saw it: a thread started or a run begun
    // meanwhile hands the turn back at the next yield.
    int thread_count;
    int run_generation;
};

// Of the passes of a counting loop over a bounded chain (a pass that takes a
// short, bounded time), this many use one pass of the allowance.
inline constexpr unsigned ZT_VM_BOUNDED_PASS_SHARE = 16;

// Whether a C-block type is a loop that reads no argument on its passes
// (Control.Repeat reads its count once, Control.Forever nothing), so that its
// pass costs what its body costs.
bool zt_vm_is_counting_loop(zt_engine* engine, const zt_block_type* type);

// The store's top-level stacks sorted by the y of each stack's first block
// (equal y keep the list order); false when memory runs out.
bool zt_vm_stacks_by_y(const zt_block_store* store, std::vector<int>& order);

// zt_vm_interpret, going on after a yield while `passes` (if not NULL) allows.
extern "C" bool zt_vm_interpret_passes(zt_engine* engine, zt_vm_thread* thread, bool value_mode,
                                       zt_vm_passes* passes);

// The run's "Literal.Text" type (NULL when no library defines it).
zt_block_type* zt_vm_literal_text_type(zt_engine* engine);
// True when the editor block's type name was already found to name no type
// in this run; the marking is made by zt_vm_note_missing_type.
bool zt_vm_known_missing_type(const zt_engine* engine, const zt_block_store* store, int index);
void zt_vm_note_missing_type(zt_engine* engine, zt_block_store* store, int index);
// The error of a script that reaches a block whose type is not registered:
// 'carregue "Csv" em Bibliotecas' for a library block, the missing definition
// for a user block; nothing for a block without a type name.
void zt_vm_missing_type_error(zt_engine* engine, const zt_eblock* block);

// A thread record for a composite body: a kept one, else new heap memory;
// NULL when there is none. zt_vm_give_thread keeps it for the next call.
zt_vm_thread* zt_vm_take_thread(zt_engine* engine);
void zt_vm_give_thread(zt_engine* engine, zt_vm_thread* thread);
// An empty scope without parent for a composite call: a kept one, else a new
// one; NULL when there is none. zt_vm_give_scope empties it and keeps it for
// the next call (or frees it).
zt_scope* zt_vm_take_scope(zt_engine* engine);
void zt_vm_give_scope(zt_engine* engine, zt_scope* scope);

// Looks at a call from outside the frame thread (zt_runtime_attention): a
// quit signal, or an agent's stop waiting to be answered, stops every script
// (no message); agent requests that call no tool are answered at once, tool
// calls wait for the next frame. False when the VM is stopped.
bool zt_vm_attend(zt_engine* engine);

// A Variables.Set runtime block whose value is its own variable joined with a
// piece (Text.Concat of Variables.Get of the same name, and the piece), run
// as an append to the variable's text in place where the variable is its only
// holder (see zt_vm_append.cpp). True when the statement was run so (or
// failed, waits or was stopped there); false, with the statement to be run by
// its blocks, where it does not apply.
bool zt_vm_append_in_place(zt_block* set, zt_runtime_context* runtime);

// Empties the instance table (the runtime blocks stay in the temporaries list).
void zt_vm_cache_clear(zt_engine* engine);
// Frees the instance table.
void zt_vm_cache_free(zt_engine* engine);

// Before every step of a script (a statement, a C-block's turn, a statement
// of a compiled body): a call from outside the frame thread (a quit signal,
// an agent's request) is looked at, then the watchdog's step count is taken,
// with the clock read only on every 1,024th step. False when the run must
// stop.
inline bool zt_vm_step_allowed(zt_engine* engine) {
    if (zt_runtime_attention.load(std::memory_order_relaxed) && !zt_vm_attend(engine)) [[unlikely]] {
        return false;
    }
    auto steps = static_cast<unsigned>(engine->watchdog_steps) + 1u;
    if (steps % ZT_VM_WATCHDOG_STRIDE != 0) {
        engine->watchdog_steps = static_cast<int>(steps);
        return !engine->stop_flag;
    }
    engine->watchdog_steps = static_cast<int>(steps - 1u);
    return zt_vm_watchdog(engine);
}

// zt_vm_step_allowed for `count` steps at once (fewer than
// ZT_VM_WATCHDOG_STRIDE), looked at after the last of them (a loop's pass
// whose steps are bounded and cannot wait): the watchdog's
// count grows by `count`, with the clock read when it passes a multiple of
// ZT_VM_WATCHDOG_STRIDE, as it would have step by step.
inline bool zt_vm_steps_allowed(zt_engine* engine, unsigned count) {
    if (zt_runtime_attention.load(std::memory_order_relaxed) && !zt_vm_attend(engine)) [[unlikely]] {
        return false;
    }
    const auto before = static_cast<unsigned>(engine->watchdog_steps);
    const unsigned after = before + count;
    if (after / ZT_VM_WATCHDOG_STRIDE == before / ZT_VM_WATCHDOG_STRIDE) {
        engine->watchdog_steps = static_cast<int>(after);
        return !engine->stop_flag;
    }
    // The step that reaches the multiple reads the clock; the rest are counted.
    const unsigned stride_step = after - after % ZT_VM_WATCHDOG_STRIDE;
    engine->watchdog_steps = static_cast<int>(stride_step - 1u);
    if (!zt_vm_watchdog(engine)) return false;
    engine->watchdog_steps = static_cast<int>((static_cast<unsigned>(engine->watchdog_steps) + (after - stride_step)) &
                                              static_cast<unsigned>(INT_MAX));
    return !engine->stop_flag;
}

// Marks the block and its sources dirty, at most 64 levels below it.
inline void zt_vm_mark_dirty_inline(zt_block* block, int depth) {
    block->dirty = 1;
    if (depth >= ZT_VM_MAX_DIRTY_DEPTH) return;
    for (int i = 0; i < block->input_count; i++) {
        zt_block* source = block->inputs[i].source;
        if (source != nullptr) zt_vm_mark_dirty_inline(source, depth + 1);
    }
}

// Evaluates a runtime block for the step running now: with its sources
// marked dirty first, except when the step runs again after a wait; then
// only what is still dirty (what waits and what pulls it) is evaluated, and
// a block that already gave its value keeps it.
inline void zt_vm_evaluate_for_step(zt_runtime_context* runtime, zt_block* block) {
    if (!runtime->resuming) {
        zt_vm_mark_dirty_inline(block, 0);
    } else if (!block->dirty) {
        return;
    }
    zt_block_evaluate(block, runtime);
}

// The level that keys the runtime blocks made now (and the compiled
// statements): the composite depth outside a user block's body (0); inside
// one, the depth together with the script whose turn it is. So every call of
// one script at one depth uses the same runtime blocks (a call that ended
// leaves them to the next), while two scripts parked in the same body each
// keep their own.
inline int zt_vm_instance_level(const zt_engine* engine) {
    const int depth = engine->composite_depth;
    if (depth <= 0) return depth;
    return depth + (engine->running_thread + 1) * (ZT_USER_BLOCK_CALL_DEPTH + 1);
}

// The runtime block the editor block found last in this run at the current
// level, when its own entry still holds; NULL otherwise. The block must be
// live.
inline zt_block* zt_vm_cached_instance(const zt_engine* engine, const zt_block_store* store, int index) {
    const zt_vm_instance_cache* cache = engine->instance_cache;
    const zt_eblock& block = store->blocks[index];
    auto tag = reinterpret_cast<uintptr_t>(block.instance_cache);
    if (cache == nullptr || tag == 0 || tag > cache->entries.size()) return nullptr;
    const zt_vm_cache_entry& entry = cache->entries[tag - 1];
    if (entry.generation != engine->run_generation || entry.store != store || entry.index != index ||
        entry.depth != zt_vm_instance_level(engine) || entry.serial != block.serial) {
        return nullptr;
    }
    return entry.block;
}

// The editor block's type: the cached one, else (unless the name is known to
// name no type in this run) the one its name finds.
inline zt_block_type* zt_vm_type_of(zt_engine* engine, zt_block_store* store, int index) {
    zt_eblock& block = store->blocks[index];
    if (block.type != nullptr) return block.type;
    if (zt_vm_known_missing_type(engine, store, index)) return nullptr;
    zt_block_type* type = zt_eblock_type(engine, &block);
    if (type == nullptr) zt_vm_note_missing_type(engine, store, index);
    return type;
}
