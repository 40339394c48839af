// The editor's per-frame update, run by the evaluate of "Editor.Scene" for the
// main window and of "Editor.Area" for every detached window.
#include "zt_agent_service.h"
#include "zt_editor_frame.h"

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt_api.h"
#include "zt_block.h"
#include "zt_canvas.h"
#include "zt_codetab.h"
#include "zt_commands.h"
#include "zt_context_menu.h"
#include "zt_detached.h"
#include "zt_eblock_layout.h"
#include "zt_edinput.h"
#include "zt_editor_internal.h"
#include "zt_editor_library.h"
#include "zt_gfx.h"
#include "zt_hot_reload.h"
#include "zt_inputstate.h"
#include "zt_imgedit_save.h"
#include "zt_job.h"
#include "zt_json.h"
#include "zt_libchooser.h"
#include "zt_library_load.h"
#include "zt_menu.h"
#include "zt_on_top.h"
#include "zt_overlays.h"
#include "zt_palette.h"
#include "zt_panel.h"
#include "zt_qr_overlays.h"
#include "zt_scratchblocks_preview.h"
#include "zt_settings_panel.h"
#include "zt_stage.h"
#include "zt_stage_panels.h"
#include "zt_textfield.h"
#include "zt_toasts.h"
#include "zt_userblock.h"
#include "zt_userblock_tab.h"
#include "zt_vm.h"
#include "zt_widgets.h"

namespace {

// Defined below.
void zt_editor_feed_input(zt_block* snapshot);

// While frames wait for events the libraries are still checked this often;
// it is also the longest wait the editor allows.
constexpr int HOT_RELOAD_MS = 500;
// zt_editor_frame raises the counter before comparing it, so 3 is the third frame of the main
// window. needs_frames holds off the idle wait while the counter is at or below this value, so
// that frame arrives without an input event.
constexpr int OPEN_SCREEN_FRAME = 3;
// Upper limit on the time one main frame adds to the toasts' age. After an idle wait of 500 ms a
// toast grows older by 250 ms, so a pause between frames does not use up its time on screen.
constexpr int TOAST_MAX_AGE_STEP_MS = 250;
// Factor per wheel unit, raised to the power of dy: two units up give 1.21, one unit down divides
// by 1.1.
constexpr float WHEEL_ZOOM_STEP = 1.1f;
// Window pixels per wheel unit. canvas_wheel divides it by the zoom, so at zoom 2 one unit moves
// the scroll by 20 canvas units, still 40 pixels on screen.
constexpr float WHEEL_SCROLL = 40.0f;
constexpr float SELECTION_HANDLE_REACH = 22.0f;
constexpr float LONG_PRESS_CODE_TOP = 70.0f;
// Compared with |dx| + |dy|, not with the straight distance: a finger 5 across and 4 down has
// moved 9 and ends the long press.
constexpr float LONG_PRESS_SLOP = 8.0f;
// The tests use "greater than", so a press counts as long from 550 ms on.
constexpr int LONG_PRESS_MS = 549;
constexpr float MENU_PRESS_SLOP = 6.0f;
constexpr float TOUCH_DRAG_SLOP = 8.0f;
// Finger travel that equals one wheel unit: a drag of 24 pixels hands the overlay a wheel of 0.5.
constexpr float TOUCH_DRAG_STEP = 48.0f;
// Offset from the corner of the stage panel to the point from which the scripts' mouse and touch
// positions are measured.
constexpr float STAGE_ORIGIN_X = 9.0f;
constexpr float STAGE_ORIGIN_Y = 45.0f;

// A read view of one frame's input block outputs.
struct Snapshot {
    // Borrowed from the caller and may be null; the accessors then answer their fallbacks.
    zt_block* block;

    // The accessors below go through here. A null block, an output past the block's count or a
    // value of another tag all give null, so an input block with fewer outputs reads as "not
    // reported". The index must not be negative.
    const zt_value* at(int output, int tag) const {
        if (block == nullptr || output >= block->output_count) return nullptr;
        const zt_value* v = &block->outputs[output];
        return v->tag == tag ? v : nullptr;
    }
    // Tells an output that was not reported from one that reports 0, which integer() and flag()
    // cannot do.
    bool has_int(int output) const { return at(output, ZT_TAG_INT) != nullptr; }
    int64_t integer(int output, int64_t fallback = 0) const {
        const zt_value* v = at(output, ZT_TAG_INT);
        return v != nullptr ? v->as.i : fallback;
    }
    bool flag(int output) const { return integer(output) != 0; }
    bool has_real(int output) const { return at(output, ZT_TAG_REAL) != nullptr; }
    double real(int output, double fallback = 0.0) const {
        const zt_value* v = at(output, ZT_TAG_REAL);
        return v != nullptr ? v->as.d : fallback;
    }
    // Answers an empty string rather than null, so callers may test the first character at once.
    const char* text(int output) const {
        const zt_value* v = at(output, ZT_TAG_TEXT);
        return v != nullptr && v->as.s != nullptr ? v->as.s : "";
    }
    // The node still belongs to the block: callers read it during the frame and do not release it,
    // unlike the items that zt_json_array_get hands out.
    zt_json_node* list(int output) const {
        const zt_value* v = at(output, ZT_TAG_JSON);
        return v != nullptr && zt_json_kind(v->as.json) == ZT_JSON_ARRAY ? v->as.json : nullptr;
    }
};

// Milliseconds of the monotonic clock, which setting the system time does not move. 0 is turned
// into 1 because last_main_frame_ms uses 0 for "no main frame yet".
int clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int ms = static_cast<int>(static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    return ms != 0 ? ms : 1;
}

// Answers 1 for a missing tab or a zoom that is not positive, so callers can divide by the result.
float zoom_of(const zt_tab* tab) { return tab != nullptr && tab->zoom > 0 ? tab->zoom : 1.0f; }

bool tab_holds_blocks(const zt_tab* tab) { return tab != nullptr && zt_tab_kind_of(tab)->holds_blocks; }

// Releases the item it fetched, so callers get a plain number with nothing to give back. An item
// that is not a number counts as 0.
double list_number(const zt_json_node* list, int index) {
    zt_json_node* item = zt_json_array_get(list, index);
    double number = zt_json_as_number(item, 0.0);
    zt_json_release(item);
    return number;
}

// Reads up to ZT_MAX_TOUCHES [x, y] pairs; answers the count.
int read_touches(const zt_json_node* touches, float* xs, float* ys) {
    // Both arrays need room for ZT_MAX_TOUCHES entries; pairs beyond that are dropped. Positions
    // stay relative to the window that reported them, and callers shift them.
    int count = 0;
    int length = zt_json_array_length(touches);
    for (int i = 0; i < length && count < ZT_MAX_TOUCHES; i++) {
        zt_json_node* pair = zt_json_array_get(touches, i);
        xs[count] = static_cast<float>(list_number(pair, 0));
        ys[count] = static_cast<float>(list_number(pair, 1));
        zt_json_release(pair);
        count++;
    }
    return count;
}

// The canvas point under a window point of the scripts panel.
void canvas_point(const zt_editor* editor, const zt_tab* tab, float px, float py, float* cx, float* cy) {
    // The tab's scroll is the canvas point at the panel's left edge, just under its header; window
    // distances from there shrink by the zoom. With the panel at x 200, scroll_x 50 and zoom 2,
    // window x 300 gives 50 + 100 / 2 = 100. The tab must not be null.
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float zoom = zoom_of(tab);
    *cx = tab->scroll_x + (px - scripts.x) / zoom;
    *cy = tab->scroll_y + (py - (scripts.y + ZT_PANEL_HEADER)) / zoom;
}

// 2b: the eased scroll and zoom of the tab that owns the canvas transitions.
void advance_transitions(zt_editor* editor) {
    // The editor has one set of tweens for all tabs. While another tab is current they are left
    // alone, as their values would otherwise be written into the wrong tab.
    if (editor->transitions_tab != editor->current_tab) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;
    if (editor->scroll_x_tween.active) zt_canvas_tween_value(editor, &editor->scroll_x_tween, &tab->scroll_x);
    if (editor->scroll_y_tween.active) zt_canvas_tween_value(editor, &editor->scroll_y_tween, &tab->scroll_y);
    if (editor->zoom_tween.active) {
        // The eased zoom goes through zt_canvas_zoom_at with the point noted at the wheel turn,
        // instead of being written into the tab directly.
        float zoom = zoom_of(tab);
        zt_canvas_tween_value(editor, &editor->zoom_tween, &zoom);
        zt_canvas_zoom_at(editor, tab, zoom, editor->zoom_point_x, editor->zoom_point_y);
    }
}

void start_tween(zt_editor* editor, zt_tween* tween, float from, float to) {
    // With reduced motion nothing is eased and the value itself is not touched here; the caller
    // has to write the target, as the branches of canvas_wheel do.
    if (editor->reduce_motion) {
        tween->active = 0;
        return;
    }
    *tween = {1, from, to, editor->frame_clock_ms != 0 ? editor->frame_clock_ms : 1};
}

// 6b: the block canvas takes the wheel.
void canvas_wheel(zt_editor* editor, zt_tab* tab, double dx, double dy) {
    // Scroll tweens left from another tab aim at that tab's position. They are dropped before this
    // tab takes ownership, or the bases below would start from a foreign target.
    if (editor->transitions_tab != editor->current_tab) {
        editor->scroll_x_tween.active = 0;
        editor->scroll_y_tween.active = 0;
        editor->transitions_tab = editor->current_tab;
    }
    if (editor->ctrl) {
        if (dy == 0) return;
        // Starts from where a running zoom is heading, not from where it is now, so quick turns
        // add up: two units from zoom 1 end at 1.21 even if the second comes while the canvas is
        // still at 1.04.
        float base = editor->zoom_tween.active ? editor->zoom_tween.to : zoom_of(tab);
        float zoom = base * std::pow(WHEEL_ZOOM_STEP, static_cast<float>(dy));
        // Limiting the target, not the eased value, keeps later turns from building on a zoom
        // outside the range.
        zoom = std::fmin(ZT_CANVAS_ZOOM_MAX, std::fmax(ZT_CANVAS_ZOOM_MIN, zoom));
        if (editor->reduce_motion) {
            zt_canvas_zoom_at(editor, tab, zoom, editor->pointer_x, editor->pointer_y);
        } else {
            // The tween runs over later frames in which the pointer may move, so the point to zoom
            // about is fixed now.
            editor->zoom_point_x = editor->pointer_x;
            editor->zoom_point_y = editor->pointer_y;
            start_tween(editor, &editor->zoom_tween, zoom_of(tab), zoom);
        }
        return;
    }
    // Shift turns the vertical wheel sideways: dx 0 and dy 1 become dx 1 and dy 0.
    if (editor->shift) {
        dx += dy;
        dy = 0;
    }
    // A scroll ends a running zoom where it stands, so the two do not work on the canvas position
    // together.
    editor->zoom_tween.active = 0;
    float zoom = zoom_of(tab);
    if (dx != 0) {
        float base = editor->scroll_x_tween.active ? editor->scroll_x_tween.to : tab->scroll_x;
        // As with the zoom, the base is the running tween's target, so quick turns add up. A
        // positive dx lowers scroll_x: from 100 at zoom 2, one unit leads to 80.
        float target = base - static_cast<float>(dx) * WHEEL_SCROLL / zoom;
        if (editor->reduce_motion) tab->scroll_x = target;
        else start_tween(editor, &editor->scroll_x_tween, tab->scroll_x, target);
    }
    if (dy != 0) {
        // The vertical axis has its own tween, so a wheel that reports both directions eases them
        // side by side.
        float base = editor->scroll_y_tween.active ? editor->scroll_y_tween.to : tab->scroll_y;
        float target = base - static_cast<float>(dy) * WHEEL_SCROLL / zoom;
        if (editor->reduce_motion) tab->scroll_y = target;
        else start_tween(editor, &editor->scroll_y_tween, tab->scroll_y, target);
    }
}

bool ends_with(const char* text, const char* suffix) {
    // The text has to be longer than the suffix, so a file called just ".so" does not match. Upper
    // and lower case are told apart.
    size_t length = std::strlen(text);
    size_t tail = std::strlen(suffix);
    return length > tail && std::strcmp(text + length - tail, suffix) == 0;
}

// 18a: ZENTRO_OPEN opens one screen on the third main frame.
void open_screen(zt_editor* editor) {
    // Unset, empty or unknown values open nothing. It runs as late as the third frame, when the
    // panels have been laid out, since some screens are placed from the panel rectangles.
    const char* which = std::getenv("ZENTRO_OPEN");
    if (which == nullptr || which[0] == '\0') return;
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    if (std::strcmp(which, "bloco") == 0) {
        zt_userblock_open_dialog_sample(editor);
    } else if (std::strcmp(which, "config") == 0) {
        zt_settingspanel_open(editor);
    } else if (std::strcmp(which, "bibliotecas") == 0) {
        zt_libchooser_open(editor);
    } else if (std::strcmp(which, "abrir") == 0) {
        zt_project_prompt_path(editor, ZT_PROMPT_OPEN_PROJECT, "");
    } else if (std::strcmp(which, "nova-aba") == 0) {
        zt_menu_open_new_tab(editor);
    } else if (std::strcmp(which, "menu") == 0) {
        zt_menu_open_context(editor, scripts.x + 120, scripts.y + 100);
    } else if (std::strcmp(which, "exportar") == 0) {
        zt_scratchblocks_open_preview(editor);
    } else if (std::strcmp(which, "codigo") == 0) {
        zt_codetab_open_sample(editor);
    } else if (std::strcmp(which, "imagem") == 0) {
        zt_tab_add(editor, "Imagem", false, ZT_TAB_IMAGE);
        zt_palette_rebuild(editor);
    } else if (std::strcmp(which, "compartilhar") == 0) {
        zt_qr_share_start_current_tab(editor);
    } else if (std::strcmp(which, "receber") == 0) {
        zt_qr_receive_open(editor, 40, 40);
    }
}

// 18b: the input state of the input library, relative to the stage.
void feed_input_state(zt_editor* editor, const Snapshot& main) {
    // Mouse, wheel and touches come from the window that shows the stage: the main one, or the
    // stage's own when it is detached. The keys are gathered from both.
    const zt_editor_window& stage_window = editor->panel_windows[ZT_PANEL_STAGE];
    Snapshot stage = main;
    float ox = editor->panel_rects[ZT_PANEL_STAGE].x + STAGE_ORIGIN_X;
    float oy = editor->panel_rects[ZT_PANEL_STAGE].y + STAGE_ORIGIN_Y;
    if (stage_window.window != nullptr && stage_window.input != nullptr) {
        // In its own window the panel starts at the window's corner, so just the fixed offset is
        // taken off. Docked at x 700, a mouse at 719 becomes 719 - 709 = 10; detached, a mouse at
        // 19 becomes the same 10.
        stage = Snapshot{stage_window.input};
        ox = STAGE_ORIGIN_X;
        oy = STAGE_ORIGIN_Y;
    }
    // Runs ahead of the add below, so that the wheel state holds this frame's movement and not a
    // growing sum.
    zt_inputstate_reset_wheel();
    float mx = static_cast<float>(stage.real(ZT_IN_MOUSE_X)) - ox;
    float my = static_cast<float>(stage.real(ZT_IN_MOUSE_Y)) - oy;
    float sx = 0;
    float sy = 0;
    // Just the answer matters here, whether the point lies on the stage; sx and sy go unused. Off
    // the stage the position is still passed on, but with both buttons up and no wheel, so clicks
    // on the rest of the editor do not reach the scripts.
    if (zt_stage_from_window(mx, my, &sx, &sy)) {
        zt_inputstate_set_mouse(mx, my, stage.flag(ZT_IN_L_HELD), stage.flag(ZT_IN_R_HELD));
        zt_inputstate_add_wheel(static_cast<float>(stage.real(ZT_IN_SCROLL_DY)));
    } else {
        zt_inputstate_set_mouse(mx, my, false, false);
    }
    // zt_editor_feed_input adds keys and does not clear them. Clearing once before both calls
    // makes a key count as held when either window reports it; clearing between them would lose
    // the main window's keys.
    zt_inputstate_clear_keys();
    zt_editor_feed_input(main.block);
    if (stage.block != main.block) zt_editor_feed_input(stage.block);
    float xs[ZT_MAX_TOUCHES];
    float ys[ZT_MAX_TOUCHES];
    int count = read_touches(stage.list(ZT_IN_TOUCHES), xs, ys);
    // The touches get the same shift as the mouse, but are not tested against the stage: one
    // beside it is passed on with its position outside.
    for (int i = 0; i < count; i++) {
        xs[i] -= ox;
        ys[i] -= oy;
    }
    zt_inputstate_set_touches(count, xs, ys);
    // The sensor lists are read from the main window's input even when the stage is detached.
    // Fewer than three numbers count as no sensor.
    zt_json_node* accel = main.list(ZT_IN_ACCEL);
    bool has_accel = zt_json_array_length(accel) >= 3;
    zt_inputstate_set_accel(has_accel, static_cast<float>(list_number(accel, 0)),
                            static_cast<float>(list_number(accel, 1)), static_cast<float>(list_number(accel, 2)));
    zt_json_node* gyro = main.list(ZT_IN_GYRO);
    bool has_gyro = zt_json_array_length(gyro) >= 3;
    zt_inputstate_set_gyro(has_gyro, static_cast<float>(list_number(gyro, 0)), static_cast<float>(list_number(gyro, 1)),
                           static_cast<float>(list_number(gyro, 2)));
}

// Whether something is going on that needs frames although the screen may
// not change in every one of them: a script (also one waiting on the
// network), eased motion, a message or toast ageing, a press, drag or
// gesture in progress, the camera or a shared code, the first frames, a
// changed module's trial (its end is looked at every frame). What
// does change the screen (a ripple, a caret) keeps frames running by itself.
bool needs_frames(zt_editor* editor) {
    // Asked at the end of each main frame. Work that moves on frame by frame has to be listed
    // here; left out, it could advance as slowly as once per HOT_RELOAD_MS while no events come
    // in.
    return editor->vm_running || editor->status[0] != '\0' || editor->toast_count > 0 ||
           editor->scroll_x_tween.active || editor->scroll_y_tween.active || editor->zoom_tween.active ||
           editor->palette_scroll_tween.active || editor->palette_column_tween.active || editor->pressed ||
           editor->long_press != 0 || editor->long_press_menu || editor->overlay_touch_drag || editor->pinching ||
           editor->drag_mode != ZT_DRAG_NONE || zt_textfield_selection_drag_active(editor) || editor->pending_swap[0] >= 0 ||
           editor->qr_receive.open || editor->qr_share.open || editor->frame_counter <= OPEN_SCREEN_FRAME ||
           zt_hot_reload_trying(editor) || zt_imgedit_saves_pending(editor);
}

// Two touches on a block tab zoom the canvas about their midpoint.
void pinch_two_fingers(zt_editor* editor, const Snapshot& snapshot, float ox, float oy) {
    // The touches are moved by ox and oy into the coordinates of panel_rects. The gesture keeps
    // its start in the editor record, and each later frame is worked out from that start.
    zt_tab* tab = zt_editor_current_tab(editor);
    float xs[ZT_MAX_TOUCHES];
    float ys[ZT_MAX_TOUCHES];
    int count = read_touches(snapshot.list(ZT_IN_TOUCHES), xs, ys);
    // Exactly two fingers count: lifting one or adding a third ends the gesture, and the next
    // frame with two takes a new start.
    if (count != 2 || !tab_holds_blocks(tab)) {
        editor->pinching = 0;
        return;
    }
    float ax = xs[0] + ox, ay = ys[0] + oy, bx = xs[1] + ox, by = ys[1] + oy;
    float d = std::hypot(bx - ax, by - ay);
    float mx = (ax + bx) / 2;
    float my = (ay + by) / 2;
    if (!editor->pinching) {
        // The start needs the midpoint on the scripts, no overlay and no blocks being dragged. The
        // fingers must be at least 1 apart because their distance becomes the divisor of the zoom
        // below.
        if (!zt_panel_scripts_contains(editor, mx, my) || zt_overlay_first_open(editor) != nullptr ||
            editor->drag_mode == ZT_DRAG_CHAIN || d < 1) {
            return;
        }
        editor->pinching = 1;
        editor->pinch_distance = d;
        editor->pinch_zoom = zoom_of(tab);
        // Remembers which canvas point lies under the midpoint, so that it can be held there while
        // the fingers move.
        canvas_point(editor, tab, mx, my, &editor->pinch_anchor_x, &editor->pinch_anchor_y);
        // The first finger has been resting since its press; without this the context menu could
        // open in the middle of the pinch.
        editor->long_press_menu = 0;
    }
    // The first finger began as an ordinary press or pan, which would go on scrolling the canvas
    // against the pinch.
    if (editor->drag_mode == ZT_DRAG_PRESSED || editor->drag_mode == ZT_DRAG_PAN) editor->drag_mode = ZT_DRAG_NONE;
    // Uses the distance and zoom at the start, so small errors do not pile up: fingers 100 apart
    // at zoom 1 that are now 150 apart ask for zoom 1.5.
    zt_canvas_zoom_at(editor, tab, editor->pinch_zoom * d / editor->pinch_distance, mx, my);
    const zt_rect& scripts = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // Read back from the tab after the change, since the scroll has to fit the zoom the tab really
    // has.
    float zoom = zoom_of(tab);
    // This is canvas_point solved for the scroll: it puts the remembered point back under the
    // midpoint. Moving both fingers together at one distance therefore pans the canvas.
    tab->scroll_x = editor->pinch_anchor_x - (mx - scripts.x) / zoom;
    tab->scroll_y = editor->pinch_anchor_y - (my - (scripts.y + ZT_PANEL_HEADER)) / zoom;
}

}  // namespace

extern "C" {

// Input 0 carries the input block itself, not a value from it. Without editor state or that block
// the frame is skipped. The -1 stands for the main window throughout zt_editor_frame.
void zt_editor_scene_run(zt_block* block, zt_runtime_context* runtime) {
    block->dirty = 0;
    auto* editor = static_cast<zt_editor*>(block->state);
    const zt_value* input = zt_block_get_input(block, runtime, 0);
    if (editor == nullptr || input->tag != ZT_TAG_BLOCK || input->as.block == nullptr) return;
    zt_editor_frame(editor, input->as.block, -1);
}

void zt_editor_area_run(zt_block* block, zt_runtime_context* runtime) {
    block->dirty = 0;
    auto* state = static_cast<zt_editor_area_state*>(block->state);
    if (state == nullptr || state->editor == nullptr) return;
    zt_editor* editor = state->editor;
    // Area numbers run through both kinds of window: first the ZT_PANEL_WINDOWS panels, then the
    // tab windows, whose slot is the area less ZT_PANEL_WINDOWS.
    int area = state->area;
    // The block can still be evaluated after its window has gone; the frame is then skipped.
    bool in_use = (area >= 0 && area < ZT_PANEL_WINDOWS && editor->panel_windows[area].window != nullptr) ||
                  (area >= ZT_PANEL_WINDOWS && area < ZT_PANEL_WINDOWS + ZT_TAB_WINDOWS &&
                   editor->tab_windows[area - ZT_PANEL_WINDOWS].window != nullptr);
    const zt_value* input = zt_block_get_input(block, runtime, 0);
    if (!in_use || input->tag != ZT_TAG_BLOCK || input->as.block == nullptr) return;
    if (area < ZT_PANEL_WINDOWS) {
        zt_editor_frame(editor, input->as.block, area);
        return;
    }
    int slot = area - ZT_PANEL_WINDOWS;
    // A tab window borrows the shared record: its own tab becomes current for one frame, then the
    // former tab and window are put back. The layout is redone on both sides because panel_rects
    // depends on which window is being processed.
    int former_tab = editor->current_tab;
    int former_window = editor->processing_window;
    editor->processing_window = slot;
    // The slot's tab index is checked against the tabs that exist now; if it does not fit, the
    // current tab is left as it was.
    if (editor->tab_windows[slot].tab >= 0 && editor->tab_windows[slot].tab < editor->tab_count) {
        editor->current_tab = editor->tab_windows[slot].tab;
    }
    zt_panel_relayout(editor);
    zt_editor_frame(editor, input->as.block, area);
    editor->processing_window = former_window;
    editor->current_tab = former_tab;
    zt_panel_relayout(editor);
}

void zt_editor_frame(zt_editor* editor, zt_block* input, int area) {
    // Main and detached windows run the same steps on one shared record, so the order counts:
    // layout before hit tests, press before drag, release last of the pointer steps. Parts marked
    // with area -1, and everything from step 18 on, belong to the main window.
    Snapshot snapshot{input};
    zt_widgets_table* widgets = zt_widgets();

    // 1. Current editor and modifiers.
    zt_editor_set_current(editor);
    // Bit 1 is shift and bit 2 is ctrl. When the output is not reported both are taken as up.
    bool has_mods = snapshot.has_int(ZT_IN_MOD_STATE);
    int64_t mods = snapshot.integer(ZT_IN_MOD_STATE);
    editor->shift = has_mods && (mods & 1) != 0;
    editor->ctrl = has_mods && (mods & 2) != 0;

    // 2. Clock, transitions and windows.
    float origin_x = 0;
    float origin_y = 0;
    if (area == -1) {
        // The counter and clock move on in main frames alone; detached windows use the time of the
        // latest main frame, so press times and tweens share one clock.
        editor->frame_counter++;
        editor->frame_clock_ms = clock_ms();
        if (widgets->set_time != nullptr) widgets->set_time(editor->frame_clock_ms);
        advance_transitions(editor);
        zt_palette_advance_scroll(editor);
        zt_qr_receive_scan_frame(editor);
        // A size of 0 or less keeps the last known one, so the layout is not computed for an empty
        // window. The position is taken as reported, since 0 and negative values are valid places.
        if (snapshot.integer(ZT_IN_WIN_W) > 0) editor->window_w = static_cast<int>(snapshot.integer(ZT_IN_WIN_W));
        if (snapshot.integer(ZT_IN_WIN_H) > 0) editor->window_h = static_cast<int>(snapshot.integer(ZT_IN_WIN_H));
        editor->window_x = static_cast<int>(snapshot.integer(ZT_IN_WIN_X));
        editor->window_y = static_cast<int>(snapshot.integer(ZT_IN_WIN_Y));
        for (int panel = 0; panel < ZT_PANEL_WINDOWS; panel++) {
            zt_editor_window& window = editor->panel_windows[panel];
            // Covers both ways back: the window was closed from outside, or the editor asked for
            // it. It happens before the relayout below, so the panel has its place again in this
            // same frame.
            if (window.window != nullptr && (!zt_gfx_window_is_open(window.window) || window.redock_request)) {
                zt_panel_redock(editor, panel);
            }
        }
        for (int slot = 0; slot < ZT_TAB_WINDOWS; slot++) {
            zt_editor_window& window = editor->tab_windows[slot];
            if (window.window != nullptr && (window.close_request || !zt_gfx_window_is_open(window.window))) {
                zt_tab_close_window(editor, slot);
            }
        }
        // A requested swap waits for this point, before layout and pointer handling, so the panels
        // do not change places halfway through a frame. Setting both entries to -1 afterwards
        // keeps it from being repeated.
        if (editor->pending_swap[0] >= 0 && editor->pending_swap[1] >= 0) {
            zt_panel_swap(editor, editor->pending_swap[0], editor->pending_swap[1]);
            editor->pending_swap[0] = editor->pending_swap[1] = -1;
            zt_panel_save_layout(editor);
            zt_panel_relayout(editor);
            zt_detached_keep_clear(editor);  // the panels moved under the windows left
        }
        zt_panel_relayout(editor);
    } else {
        zt_editor_window& window = area < ZT_PANEL_WINDOWS ? editor->panel_windows[area]
                                                            : editor->tab_windows[area - ZT_PANEL_WINDOWS];
        int64_t w = snapshot.integer(ZT_IN_WIN_W);
        int64_t h = snapshot.integer(ZT_IN_WIN_H);
        if (w > 0 && h > 0) {
            window.w = static_cast<int>(w);
            window.h = static_cast<int>(h);
        }
        window.x = static_cast<int>(snapshot.integer(ZT_IN_WIN_X));
        window.y = static_cast<int>(snapshot.integer(ZT_IN_WIN_Y));
        zt_panel_relayout(editor);
        // A tab window shows the scripts panel, so its local positions are shifted by that panel's
        // corner.
        int panel = area < ZT_PANEL_WINDOWS ? area : ZT_PANEL_SCRIPTS;
        origin_x = editor->panel_rects[panel].x;
        origin_y = editor->panel_rects[panel].y;
    }

    // 3. Pointer.
    bool l_down = snapshot.flag(ZT_IN_L_DOWN);
    bool l_up = snapshot.flag(ZT_IN_L_UP);
    bool r_down = snapshot.flag(ZT_IN_R_DOWN);
    // A window that does not report MOUSE_IN at all counts as having the pointer inside.
    bool outside = snapshot.has_int(ZT_IN_MOUSE_IN) && !snapshot.flag(ZT_IN_MOUSE_IN);
    // The pointer is shared, so a window the mouse is not in must not overwrite it. Two
    // exceptions: the window where the press began keeps following a drag beyond its edge, and a
    // button event is taken wherever it comes from.
    if (!(outside && editor->pointer_owner != area && !l_down && !l_up && !r_down)) {
        bool any_detached = false;
        for (const zt_editor_window& window : editor->panel_windows) any_detached |= window.window != nullptr;
        for (const zt_editor_window& window : editor->tab_windows) any_detached |= window.window != nullptr;
        // With detached windows open, the global mouse less the main window's position gives one
        // coordinate space for them all: global x 900 with the main window at 100 is 800.
        // Otherwise the local position plus the panel's corner serves.
        if (any_detached && snapshot.has_real(ZT_IN_GMOUSE_X)) {
            editor->pointer_x = static_cast<float>(snapshot.real(ZT_IN_GMOUSE_X)) - editor->window_x;
            editor->pointer_y = static_cast<float>(snapshot.real(ZT_IN_GMOUSE_Y)) - editor->window_y;
        } else {
            editor->pointer_x = origin_x + static_cast<float>(snapshot.real(ZT_IN_MOUSE_X));
            editor->pointer_y = origin_y + static_cast<float>(snapshot.real(ZT_IN_MOUSE_Y));
        }
        // zt_panel_at_point uses this to decide between panels whose rectangles overlap.
        editor->pointer_window = area;
    }
    float px = editor->pointer_x;
    float py = editor->pointer_y;

    // 4. Status to toast, toast ageing.
    if (area == -1) {
        // The status is handed over and emptied, so one message gives one toast instead of a new
        // one in each frame.
        if (editor->status[0] != '\0') {
            zt_toast_push(editor, editor->status, editor->status_ok);
            editor->status[0] = '\0';
        }
        // The first main frame has no earlier time and ages nothing; a clock difference below 0 is
        // treated the same way.
        int step = editor->last_main_frame_ms != 0 ? editor->frame_clock_ms - editor->last_main_frame_ms : 0;
        if (step < 0) step = 0;
        if (step > TOAST_MAX_AGE_STEP_MS) step = TOAST_MAX_AGE_STEP_MS;
        editor->last_main_frame_ms = editor->frame_clock_ms;
        zt_toast_age(editor, step, px, py);
    }

    // 5. Layout, hover, source popover, drag motion.
    zt_tab* tab = zt_editor_current_tab(editor);
    // Done before hover, press and drag, so that they meet the blocks where they lie in this
    // frame.
    if (tab != nullptr) zt_eblock_relayout_all(&tab->store);
    // Definitions follow their bodies as laid out: a "devolva" added or taken
    // away (by hand, the agent or an import) gives the block its shape.
    if (area == -1) zt_userblock_follow_bodies(editor, false);
    zt_panel_update_hover(editor, px, py);
    zt_canvas_update_source_popover(editor, has_mods && (mods & 4) != 0);
    zt_edinput_pointer_move(editor, area, px, py);

    // 6. Wheel.
    double dx = snapshot.real(ZT_IN_SCROLL_DX);
    double dy = snapshot.real(ZT_IN_SCROLL_DY);
    if (dx != 0 || dy != 0) {
        const zt_overlay_row* overlay = zt_overlay_first_open(editor);
        const zt_on_top top = zt_editor_on_top(editor, px, py);
        // An open overlay swallows the wheel even if it has no handler, so nothing beneath it
        // scrolls.
        if (overlay != nullptr) {
            if (overlay->wheel != nullptr) overlay->wheel(editor, static_cast<float>(dy));
        } else if (top == zt_on_top::palette) {
            zt_palette_wheel(editor, static_cast<float>(dy));  // also where it is shown over the scripts
        } else if (zt_panel_scripts_contains(editor, px, py)) {
            const zt_tab_kind* kind = zt_tab_kind_of(tab);
            // A tab kind with its own wheel handler comes first; the block canvas is the fallback.
            if (kind->wheel != nullptr) {
                kind->wheel(editor, px, py, dx, dy);
            } else if (tab != nullptr) {
                canvas_wheel(editor, tab, dx, dy);
            }
        } else if (zt_panel_at_point(editor, px, py) == ZT_PANEL_PALETTE) {
            zt_palette_wheel(editor, static_cast<float>(dy));
        } else if (zt_panel_at_point(editor, px, py) == ZT_PANEL_OUTPUT) {
            zt_output_wheel(editor, px, py, static_cast<float>(dy));
        }
    }

    // 7. Pinch gesture.
    double pinch = snapshot.real(ZT_IN_ZOOM);
    // The output is a factor, so 1 means no change, and 0 or less is not usable as a zoom.
    if (snapshot.has_real(ZT_IN_ZOOM) && pinch > 0 && pinch != 1 && zt_overlay_first_open(editor) == nullptr &&
        zt_editor_on_top(editor, px, py) == zt_on_top::canvas && tab_holds_blocks(tab)) {
        zt_canvas_zoom_at(editor, tab, zoom_of(tab) * static_cast<float>(pinch), px, py);
    }

    // 8. Dropped file.
    const char* dropped = snapshot.text(ZT_IN_DROP_FILE);
    // The file's ending decides: ".so" is loaded as a library, ".json" opened as a project, and
    // other files are ignored.
    if (dropped[0] != '\0') {
        if (ends_with(dropped, ".so")) zt_library_load_path(editor, dropped);
        else if (ends_with(dropped, ".json")) zt_project_open_path(editor, dropped);
    }

    // 9. Press.
    float touch_x[ZT_MAX_TOUCHES];
    float touch_y[ZT_MAX_TOUCHES];
    if (l_down) {
        editor->pressed = 1;
        editor->touch_count = read_touches(snapshot.list(ZT_IN_TOUCHES), touch_x, touch_y);
        editor->press_time_ms = editor->frame_clock_ms;
        // From here until the release this window may move the shared pointer even when the mouse
        // has left it.
        editor->pointer_owner = area;
        if (widgets->ripple_press != nullptr) widgets->ripple_press(px, py);
        // Selection handles come before everything else: a press on one goes no further, so it
        // neither moves the caret nor presses what lies under the handle.
        int selection = zt_textfield_selection_press(editor, px, py, SELECTION_HANDLE_REACH);
        if (selection != ZT_SELECTION_HANDLE) {
            bool touched = editor->touch_count > 0;
            // Arms the long press for touches alone, and not inside an existing selection. 1
            // stands for a text field and 2 for the code tab; step 13 picks the matching word
            // selection by it.
            if (touched && selection != ZT_SELECTION_INSIDE) {
                if (zt_textfield_text_at(editor, px, py)) {
                    editor->long_press = 1;
                } else if (tab != nullptr && tab->kind == ZT_TAB_CODE && editor->panel_visible[ZT_PANEL_SCRIPTS] &&
                           zt_overlay_first_open(editor) == nullptr && zt_panel_scripts_contains(editor, px, py) &&
                           py > editor->panel_rects[ZT_PANEL_SCRIPTS].y + LONG_PRESS_CODE_TOP) {
                    editor->long_press = 2;
                }
                if (editor->long_press != 0) {
                    editor->press_x = px;
                    editor->press_y = py;
                }
            }
            // With an overlay open, a touch may be a tap or the start of a scroll, so the press is
            // held back. Step 14 delivers it on release if the finger stayed in place.
            if (touched && zt_overlay_first_open(editor) != nullptr) {
                editor->overlay_touch_drag = 1;
                editor->overlay_drag_moved = 0;
                editor->press_x = px;
                editor->press_y = py;
                editor->overlay_drag_last_y = py;
            } else {
                editor->press_x = px;
                editor->press_y = py;
                zt_edinput_pointer_down(editor, px, py);
            }
        }
    }

    // 10. Overlay touch drag scrolls the first open overlay.
    if (editor->overlay_touch_drag) {
        // Once set, this stays set until the next press: a finger that returns to its starting
        // point still ends as a scroll, not as a tap.
        if (std::fabs(px - editor->press_x) + std::fabs(py - editor->press_y) > TOUCH_DRAG_SLOP) {
            editor->overlay_drag_moved = 1;
        }
        if (editor->overlay_drag_moved && py != editor->overlay_drag_last_y) {
            const zt_overlay_row* overlay = zt_overlay_first_open(editor);
            if (overlay != nullptr && overlay->wheel != nullptr) {
                // Passes on the movement since the last frame, not since the press, as the wheel
                // handler adds to the scroll.
                overlay->wheel(editor, (py - editor->overlay_drag_last_y) / TOUCH_DRAG_STEP);
            }
            editor->overlay_drag_last_y = py;
        }
    }

    // 11. Context menu.
    if (r_down) zt_menu_open_context(editor, px, py);

    // 12. Selection drags follow the pointer.
    zt_textfield_selection_follow(editor, px, py);

    // 13. Long press on text.
    if (editor->long_press != 0) {
        // Letting go or moving away cancels the long press for good; holding still again does not
        // bring it back before a new press.
        if (!snapshot.flag(ZT_IN_L_HELD) ||
            std::fabs(px - editor->press_x) + std::fabs(py - editor->press_y) > LONG_PRESS_SLOP) {
            editor->long_press = 0;
        } else if (editor->frame_clock_ms - editor->press_time_ms > LONG_PRESS_MS) {
            // Uses the point of the press, not the present one, so a slight drift within the slop
            // does not pick the neighbouring word.
            if (editor->long_press == 2) zt_codetab_select_word(editor, editor->press_x, editor->press_y);
            else zt_textfield_select_word(editor, editor->press_x, editor->press_y);
            zt_textfield_start_selection_drag(editor, editor->long_press);
            // The press may also have started a pan; it is dropped so that moving on extends the
            // selection instead of scrolling.
            if (editor->drag_mode == ZT_DRAG_PRESSED || editor->drag_mode == ZT_DRAG_PAN) editor->drag_mode = ZT_DRAG_NONE;
            editor->long_press = 0;
        }
    }

    // 14. Release.
    if (l_up) {
        if (widgets->ripple_release != nullptr) widgets->ripple_release();
        // A release that ends a selection drag stops here and is not passed on as a click.
        if (zt_textfield_selection_drag_active(editor)) {
            zt_textfield_end_selection_drag(editor);
        } else {
            editor->long_press = 0;
            // A tap on an overlay: the press held back in step 9 is delivered now, at its original
            // point, followed at once by the release. After a scroll just the release is passed
            // on.
            if (editor->overlay_touch_drag && !editor->overlay_drag_moved) {
                zt_edinput_pointer_down(editor, editor->press_x, editor->press_y);
                zt_edinput_pointer_up(editor, px, py);
            } else {
                zt_edinput_pointer_up(editor, px, py);
            }
            editor->overlay_touch_drag = 0;
        }
        editor->pressed = 0;
        // -2 matches no window, as the main one is -1 and the others count from 0.
        editor->pointer_owner = -2;
    }

    // 15. Two-finger pinch.
    if (area == -1 || area == ZT_PANEL_SCRIPTS || area >= ZT_PANEL_WINDOWS) pinch_two_fingers(editor, snapshot, origin_x, origin_y);

    // 16. Key.
    int64_t key = snapshot.integer(ZT_IN_KEY);
    // The key event carries its own modifiers, which replace those of step 1, so a shortcut is
    // judged by the state at the key press.
    if (key != 0) {
        bool has_key_mod = snapshot.has_int(ZT_IN_KEY_MOD);
        int64_t key_mod = snapshot.integer(ZT_IN_KEY_MOD);
        editor->shift = has_key_mod && (key_mod & 1) != 0;
        editor->ctrl = has_key_mod && (key_mod & 2) != 0;
        zt_edinput_key_down(editor, static_cast<int>(key), editor->ctrl);
        zt_userblock_follow_edit(editor);
    }

    // 17. Text.
    const char* typed = snapshot.text(ZT_IN_TEXT);
    if (typed[0] != '\0') zt_edinput_text(editor, typed);

    // 18. Whole-editor work, main window only.
    if (area != -1) return;
    if (editor->frame_counter == OPEN_SCREEN_FRAME) open_screen(editor);
    // The work as it stands after the start (sample script, start-up paths)
    // counts as saved; the window manager's close asks when it changed since.
    if (editor->frame_counter == 1 && !editor->quit.saved_known) zt_editor_mark_saved(editor, nullptr);
    // Asks first instead of ending at once, because there may be unsaved work.
    if (snapshot.flag(ZT_IN_CLOSE)) zt_editor_quit_asking(editor);
    // Comes before zt_vm_schedule below, so running scripts see the input of this same frame.
    feed_input_state(editor, snapshot);
    // A press held in place on the canvas opens the context menu at the point where it began. The
    // drag mode is cleared so that the same press does not go on as a click or pan behind the
    // menu.
    if (editor->long_press_menu && editor->frame_clock_ms - editor->press_time_ms > LONG_PRESS_MS &&
        (editor->drag_mode == ZT_DRAG_PRESSED || editor->drag_mode == ZT_DRAG_PAN) &&
        std::fabs(px - editor->press_x) + std::fabs(py - editor->press_y) <= MENU_PRESS_SLOP) {
        editor->long_press_menu = 0;
        editor->drag_mode = ZT_DRAG_NONE;
        zt_menu_open_context(editor, editor->press_x, editor->press_y);
    }
    zt_mcp_editor_poll(editor);
    // Works a stop set aside give back what they hold once they are over.
    zt_job::reap_set_aside();
    zt_imgedit_saves_poll(editor);
    if (editor->vm_running) zt_vm_schedule(editor);
    zt_hot_reload_check(editor);
    // Nothing going on: the frame loop may wait for the next event.
    if (!needs_frames(editor)) zt_gfx_allow_idle(HOT_RELOAD_MS);
}

}  // extern "C"

namespace {

void zt_editor_feed_input(zt_block* input) {
    // Adds the held keys of one window to the input state. It relies on feed_input_state having
    // cleared the keys, and may run twice in a frame, once per window.
    Snapshot snapshot{input};
    zt_json_node* held = snapshot.list(ZT_IN_KEYS_HELD);
    int count = zt_json_array_length(held);
    for (int i = 0; i < count; i++) zt_inputstate_set_key(static_cast<int>(list_number(held, i)), true);
    int64_t key = snapshot.integer(ZT_IN_KEY);
    bool repeat = snapshot.has_int(ZT_IN_KEY_REPEAT) && snapshot.flag(ZT_IN_KEY_REPEAT);
    // The last key changes with a fresh press alone; repeats from a key held down are left out,
    // though the key still counts as held above.
    if (key > 0 && !repeat) zt_inputstate_set_last_key(static_cast<int>(key));
}

}  // namespace

extern "C" {

int zt_panel_at_point(zt_editor* editor, float x, float y) {
    // Left and top edges belong to the panel, right and bottom ones do not, so a point on the
    // border of two neighbours falls in just one: with one ending at x 300 and the next starting
    // there, 300 is in the second.
    auto inside = [&](int panel) {
        const zt_rect& r = editor->panel_rects[panel];
        return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
    };
    // A tab window being processed shows only the scripts panel.
    int window = editor->processing_window;
    // Rectangles may overlap, so the order of the tests decides: the tab window being processed,
    // the window the pointer is in, the docked panels, and last the detached ones. -1 means no
    // panel.
    if (window >= 0 && window < ZT_TAB_WINDOWS && inside(ZT_PANEL_SCRIPTS)) return ZT_PANEL_SCRIPTS;
    // So does a panel window for its panel: the main window's panels may lie
    // under it, grown into the room the panel left.
    int area = editor->pointer_window;
    if (area >= 0 && area < ZT_PANEL_WINDOWS && editor->panel_windows[area].window != nullptr && inside(area)) {
        return area;
    }
    for (int panel = 0; panel < ZT_PANELS; panel++) {
        if (editor->panel_visible[panel] && editor->panel_windows[panel].window == nullptr && inside(panel)) {
            return panel;
        }
    }
    // Reached when no docked panel holds the point, so a detached panel does not take it from a
    // docked one unless its window has the pointer.
    for (int panel = 0; panel < ZT_PANELS; panel++) {
        if (editor->panel_windows[panel].window != nullptr && inside(panel)) return panel;
    }
    return -1;
}

bool zt_panel_scripts_contains(zt_editor* editor, float x, float y) {
    // A test of geometry alone: the visible panel's area below its header. It does not tell
    // whether an overlay or the palette covers the point, so callers ask for those separately.
    if (!editor->panel_visible[ZT_PANEL_SCRIPTS]) return false;
    const zt_rect& r = editor->panel_rects[ZT_PANEL_SCRIPTS];
    return x >= r.x && x < r.x + r.w && y >= r.y + ZT_PANEL_HEADER && y < r.y + r.h;
}

}  // extern "C"
