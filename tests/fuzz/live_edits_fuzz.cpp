// Edits of blocks while scripts run, on arbitrary sequences: blocks deleted
// (alone or with what is below), taken out, put below or into others, made
// and retyped, stacks started and stopped, VM slices in between, with the
// expression compiler on or off (the first byte). No sequence crashes, and
// once the VM has looked at the edits no thread names a freed block or a
// slot another block took.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "zt_block.h"
#include "zt_canvas.h"
#include "zt_control.h"
#include "zt_eblock.h"
#include "zt_eblock_edit.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_events.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_operators.h"
#include "zt_runtime.h"
#include "zt_scope.h"
#include "zt_type.h"
#include "zt_variables.h"
#include "zt_vm.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

uint32_t g_now = 0;
uint32_t fast_clock() { return g_now += 20; }  // each read ends the slice's budget

struct Editor {
    zt_runtime_context* context = nullptr;
    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;

    Editor() {
        setenv("ZENTRO_MCP_PORT", "0", 1);
        check(zt_runtime_create(&context, nullptr));
        for (const zt_library_descriptor* descriptor :
             {zt_gfx_descriptor(), zt_editor_descriptor(), zt_events_descriptor(), zt_control_descriptor(),
              zt_operators_descriptor(), zt_variables_descriptor()}) {
            check(zt_library_register(context, descriptor) != nullptr);
        }
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        check(scene != nullptr);
        editor = static_cast<zt_editor*>(scene->state);
        zt_vm_set_clock(fast_clock);
    }
};

Editor& shared() {
    static Editor made;  // made once: building the editor costs more than a run
    return made;
}

constexpr const char* TYPES[] = {"Variables.Change", "Variables.Set", "Control.Forever", "Control.Repeat",
                                 "Control.If",       "Control.IfElse", "Operators.Lt",  "Math.Add",
                                 "Variables.Get",    "Control.RepeatUntil"};
constexpr const char* TEXTS[] = {"a", "b", "1", "0.5", "-2", "10", "", "x"};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

std::vector<int> live_blocks(const zt_block_store& store) {
    std::vector<int> live;
    for (int i = 0; i < store.used_count && i < store.slot_count; i++) {
        if (store.blocks[i].in_use) live.push_back(i);
    }
    return live;
}

int pick(const zt_block_store& store, uint8_t choice) {
    std::vector<int> live = live_blocks(store);
    return live.empty() ? -1 : live[choice % live.size()];
}

int make(zt_editor* editor, zt_block_store& store, uint8_t choice) {
    int b = zt_eblock_create_named(editor, TYPES[choice % std::size(TYPES)], nullptr, nullptr);
    if (b < 0) return -1;
    std::snprintf(store.blocks[b].input_texts[0], ZT_EBLOCK_TEXT_SIZE, "%s", choice & 16 ? "a" : "b");
    std::snprintf(store.blocks[b].input_texts[1], ZT_EBLOCK_TEXT_SIZE, "%s", "1");
    store.blocks[b].x = 40.0f * (choice % 7);
    store.blocks[b].y = 40.0f * (choice % 5);
    zt_eblock_stack_add(&store, b);
    return b;
}

bool is_reporter(const zt_block_store& store, int b) {
    return zt_eblock_shape_is_reporter(zt_eblock_type_shape(store.blocks[b].type));
}

bool holds(const zt_block_store& store, int ancestor, int b) {
    for (int steps = 0; b >= 0 && steps < store.slot_count; steps++) {
        if (b == ancestor) return true;
        b = store.blocks[b].parent;
    }
    return false;
}

// After the VM's look at the edits, every frame stands on what the store holds.
void check_threads(zt_editor* editor) {
    zt_vm_check_edits(editor);
    for (int t = 0; t < editor->thread_count; t++) {
        const zt_vm_thread& thread = editor->threads[t];
        for (int f = 0; f < thread.depth; f++) {
            const zt_vm_frame& frame = thread.frames[f];
            const zt_block_store* store = frame.store;
            if (frame.index < 0) continue;
            check(frame.index < store->slot_count && store->blocks[frame.index].in_use);
            if (frame.kind == ZT_VM_FRAME_CONTROL) check(store->blocks[frame.index].serial == frame.serial);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    if (in.next() & 1) {
        setenv("ZENTRO_NO_JIT", "1", 1);
    } else {
        unsetenv("ZENTRO_NO_JIT");
    }
    zt_editor* editor = shared().editor;
    zt_vm_stop_run(editor);
    zt_scope_clear_global();
    zt_block_store& store = editor->tabs[editor->current_tab].store;
    zt_eblock_store_clear(&store);
    // A start: when flag, set a to 0, forever { change a by 1; repeat 3 { change b by 1 } }.
    int hat = zt_eblock_create_named(editor, "Events.WhenRun", nullptr, nullptr);
    int set = make(editor, store, 1 | 16);
    int forever = make(editor, store, 2);
    int change = make(editor, store, 0 | 16);
    int repeat = make(editor, store, 3);
    int inner = make(editor, store, 0);
    if (hat >= 0 && set >= 0 && forever >= 0 && change >= 0 && repeat >= 0 && inner >= 0) {
        for (int b : {set, forever, change, repeat, inner}) zt_eblock_stack_remove(&store, b);
        zt_eblock_link(&store, hat, ZT_SLOT_NEXT, set);
        zt_eblock_link(&store, set, ZT_SLOT_NEXT, forever);
        zt_eblock_link(&store, forever, ZT_SLOT_MOUTH, change);
        zt_eblock_link(&store, change, ZT_SLOT_NEXT, repeat);
        zt_eblock_link(&store, repeat, ZT_SLOT_MOUTH, inner);
        std::snprintf(store.blocks[repeat].input_texts[0], ZT_EBLOCK_TEXT_SIZE, "3");
        zt_eblock_stack_add(&store, hat);
    }
    zt_vm_green_flag(editor);

    for (int step = 0; step < 64 && in.more(); step++) {
        const uint8_t op = in.next();
        const uint8_t arg = in.next();
        const int b = pick(store, arg);
        switch (op % 10) {
            case 0:
                zt_vm_schedule(editor);
                break;
            case 1:  // delete alone: the block below takes its place
                if (b >= 0) zt_canvas_delete_block(editor, &store, b);
                break;
            case 2:  // delete with everything below
                if (b >= 0) {
                    zt_eblock_unlink(&store, b);
                    zt_eblock_delete_chain(editor, &store, b);
                }
                break;
            case 3:  // take out, with what is below, as a loose stack
                if (b >= 0) zt_eblock_unlink(&store, b);
                break;
            case 4: {  // put a chain below or into another block
                const int t = pick(store, in.next());
                const int slot = in.next() % 4;  // next or a mouth
                if (b < 0 || t < 0 || holds(store, b, t) || is_reporter(store, b) || is_reporter(store, t)) break;
                zt_eblock_unlink(&store, b);
                zt_eblock_insert_chain(&store, t, slot, b);
                break;
            }
            case 5:
                make(editor, store, arg);
                break;
            case 6:  // a typed input
                if (b >= 0) {
                    std::snprintf(store.blocks[b].input_texts[arg % 2], ZT_EBLOCK_TEXT_SIZE, "%s",
                                  TEXTS[(arg / 2) % std::size(TEXTS)]);
                    zt_eblock_store_touch(&store);
                }
                break;
            case 7:
                if (b >= 0) zt_vm_run_stack(editor, b, nullptr);
                break;
            case 8:
                if (arg & 1) {
                    zt_vm_green_flag(editor);
                } else {
                    zt_vm_stop_run(editor);
                }
                break;
            default: {  // a reporter into an input
                const int t = pick(store, in.next());
                if (b < 0 || t < 0 || holds(store, b, t) || !is_reporter(store, b)) break;
                zt_eblock_unlink(&store, b);
                zt_eblock_put_input(&store, t, arg % 2, b);
                break;
            }
        }
        check_threads(editor);
    }
    for (int i = 0; i < 4; i++) zt_vm_schedule(editor);
    zt_vm_stop_run(editor);
    return 0;
}
