// Whether a gesture changed anything: the editor record with what a passing
// pointer leaves behind blanked out, compared byte by byte, and a sum of what
// the record points to.
#include "zt_action_effect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_runtime.h"
#include "zt_settings.h"

static_assert(std::is_trivially_copyable_v<zt_editor>, "the editor record is compared as bytes");

namespace {

constexpr uint64_t FNV_BASIS = 14695981039346656037ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

uint64_t mix(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * FNV_PRIME;
    return h;
}

template <typename T>
uint64_t mix_value(uint64_t h, const T& value) {
    return mix(h, &value, sizeof value);
}

uint64_t mix_text(uint64_t h, const char* text) {
    return text != nullptr ? mix(h, text, std::strlen(text) + 1) : mix_value(h, 0);
}

// What a pointer passing by leaves in the record: its place, the press, click
// memory and hover, a drag that ended with the gesture, and animations. The
// menus the pointer state holds are kept.
void blank_passing(zt_editor& e) {
    const zt_pointer_state p = e.pointer_state;
    std::memset(&e.pointer_state, 0, sizeof e.pointer_state);
    e.pointer_state.new_tab_open = p.new_tab_open;
    e.pointer_state.menu_open = p.menu_open;
    e.pointer_state.menu_export = p.menu_export;
    e.pointer_state.overflow_active = p.overflow_active;
    std::memcpy(e.pointer_state.menu_items, p.menu_items, sizeof p.menu_items);
    e.pointer_state.menu_count = p.menu_count;
    e.pointer_state.menu_x = p.menu_x;
    e.pointer_state.menu_y = p.menu_y;
    e.pointer_state.menu_block = p.menu_block;
    e.pointer_state.menu_group = p.menu_group;
    e.pointer_state.menu_cx = p.menu_cx;
    e.pointer_state.menu_cy = p.menu_cy;

    e.pointer_x = e.pointer_y = 0;
    e.pointer_window = 0;
    e.pointer_owner = 0;
    e.pressed = 0;
    e.press_time_ms = 0;
    e.press_x = e.press_y = 0;
    e.touch_count = 0;
    e.long_press = 0;
    e.last_pointer_x = e.last_pointer_y = 0;
    e.redraw_request = 0;
    e.drag_mode = 0;
    e.drag_block = 0;
    e.grab_x = e.grab_y = 0;
    e.drop_action = e.drop_target = e.drop_slot = 0;
    e.selection_drag = e.selection_handle = 0;
    e.selection_grab_x = e.selection_grab_y = 0;
    e.selection_last_x = e.selection_last_y = 0;
    e.overlay_touch_drag = e.overlay_drag_moved = 0;
    e.overlay_drag_last_y = 0;
    e.pinching = 0;
    e.pinch_distance = e.pinch_zoom = e.pinch_anchor_x = e.pinch_anchor_y = 0;
    e.long_press_menu = 0;
    e.code_selecting = 0;
    e.code_click_ms = 0;
    e.code_click_x = e.code_click_y = 0;
    std::memset(e.vanish, 0, sizeof e.vanish);
    e.vanish_count = 0;
    e.popin_counter = 0;
    // Every release lets go of the compiled statements of the last run, which
    // moves the run's generation; nothing a person sees comes of it.
    e.run_generation = 0;
    // Which edit the definitions were last lined up with: bookkeeping that a
    // block made for a drag and let go again moves.
    e.userblock_bodies_seen = 0;
    // With no input being edited, the input index means nothing.
    if (e.editing_block < 0) e.editing_input = 0;
    // A store's bookkeeping (its arrays, free slots, the layout's signature)
    // moves with a block made and let go again; what the blocks are is summed
    // up apart.
    for (zt_tab& tab : e.tabs) std::memset(&tab.store, 0, sizeof tab.store);
    std::memset(&e.palette_store.store, 0, sizeof e.palette_store.store);
}

// The blocks of a store, as far as what they are, where and what they say.
uint64_t mix_store(uint64_t h, const zt_block_store& store) {
    h = mix_value(h, store.stack_count);
    if (store.stacks != nullptr) h = mix(h, store.stacks, sizeof(int) * static_cast<size_t>(std::max(store.stack_count, 0)));
    if (store.blocks == nullptr) return h;
    for (int i = 0; i < store.slot_count; i++) {
        const zt_eblock& b = store.blocks[i];
        if (!b.in_use) continue;
        h = mix_value(h, i);
        h = mix_value(h, b.serial);
        h = mix_text(h, b.type_name);
        h = mix_value(h, b.x);
        h = mix_value(h, b.y);
        h = mix_value(h, b.parent);
        h = mix_value(h, b.parent_slot);
        h = mix_value(h, b.next);
        h = mix(h, b.mouths, sizeof b.mouths);
        h = mix(h, b.inputs, sizeof b.inputs);
        for (const char* text : b.input_texts) h = mix_text(h, text);
        h = mix_text(h, b.long_text);
    }
    return h;
}

// What the record points to: blocks, code texts, user blocks, libraries,
// settings and the clipboard.
uint64_t held(zt_editor* editor) {
    uint64_t h = FNV_BASIS;
    if (const zt_runtime_context* r = editor->runtime) {
        h = mix_value(h, r->library_count);
        h = mix_value(h, r->type_count);
        h = mix_value(h, r->type_generation);
    }
    for (int t = 0; t < editor->tab_count && t < ZT_MAX_TABS; t++) {
        const zt_tab& tab = editor->tabs[t];
        h = mix_store(h, tab.store);
        if (tab.code.text != nullptr && tab.code.length > 0) h = mix(h, tab.code.text, static_cast<size_t>(tab.code.length));
    }
    if (editor->user_blocks != nullptr) {
        for (int i = 0; i < editor->user_block_count; i++) h = mix_value(h, editor->user_blocks[i]);
    }
    const int settings = zt_settings_count();
    h = mix_value(h, settings);
    for (int i = 0; i < settings; i++) {
        h = mix_text(h, zt_settings_key(i));
        h = mix_text(h, zt_settings_value(i));
    }
    // The clipboard is read only from a backend that runs: a look must not start one.
    char* clipboard = zt_gfx_backend_started() ? zt_gfx_get_clipboard() : nullptr;
    h = mix_text(h, clipboard);
    std::free(clipboard);
    return h;
}

}  // namespace

void zt_action_mark_take(zt_editor* editor, zt_action_mark* mark) {
    if (mark == nullptr) return;
    mark->taken = false;
    if (editor == nullptr) return;
    if (mark->record == nullptr) mark->record.reset(new (std::nothrow) unsigned char[sizeof(zt_editor)]);
    if (mark->record == nullptr) return;
    std::memcpy(mark->record.get(), editor, sizeof(zt_editor));
    blank_passing(*reinterpret_cast<zt_editor*>(mark->record.get()));
    mark->held = held(editor);
    mark->taken = true;
}

bool zt_action_mark_changed(zt_editor* editor, const zt_action_mark* mark) {
    if (editor == nullptr || mark == nullptr || !mark->taken) return true;
    zt_action_mark now;
    zt_action_mark_take(editor, &now);
    if (!now.taken) return true;
    return now.held != mark->held || std::memcmp(now.record.get(), mark->record.get(), sizeof(zt_editor)) != 0;
}
