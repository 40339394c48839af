// Frames on demand: whether the frame loop may wait for the next event after
// a frame instead of running the next one, and what ends such a wait.
//
// A frame may be followed by a wait when a scene allowed it during the frame,
// nothing asked for a frame since the last one, and the draw lists of every
// window have been the same for QUIET_FRAMES frames in a row: whatever still
// moves on screen (an eased scroll, a ripple, a blinking caret) keeps frames
// running without every animation having to say so.
#include <atomic>

#include "zt_draw_list.h"
#include "zt_gfx.h"
#include "zt_gfx_idle.h"

namespace {

// About two thirds of a second: longer than one blink of a caret.
constexpr int QUIET_FRAMES = 40;

constexpr uint64_t SEED = ZT_DRAW_HASH_SEED;
constexpr auto mix = zt_draw_hash_mix;

struct IdleState {
    std::atomic<bool> frame_requested{false};
    std::atomic<void (*)(void)> wake{nullptr};
    bool can_wait = false;  // the backend has a wait slot; without one nothing is hashed
    int allowed_ms = -1;    // this frame's allowance; -1: no scene allowed a wait
    uint64_t frame_hash = SEED;
    uint64_t last_hash = 0;
    bool last_known = false;
    int quiet_frames = 0;
};

IdleState g_idle;

}  // namespace

void zt_gfx_idle_attach(const zt_graphics_backend* backend) {
    g_idle.wake.store(backend != nullptr ? backend->wake : nullptr);
    g_idle.can_wait = backend != nullptr && backend->wait_events != nullptr;
    g_idle.frame_requested.store(false);
    g_idle.last_known = false;
    g_idle.quiet_frames = 0;
    g_idle.allowed_ms = -1;
}

void zt_gfx_idle_detach(void) { g_idle.wake.store(nullptr); }

void zt_gfx_idle_begin_frame(void) {
    g_idle.allowed_ms = -1;
    g_idle.frame_hash = SEED;
}

void zt_gfx_idle_add_list(uint64_t window_id, const zt_draw_list* list) {
    if (!g_idle.can_wait) return;
    uint64_t h = mix(g_idle.frame_hash, window_id);
    int count = list != nullptr ? list->count : 0;
    if (count > ZT_DRAW_LIST_CAPACITY) count = ZT_DRAW_LIST_CAPACITY;
    for (int i = 0; i < count; i++) h = mix(h, zt_draw_command_hash(&list->commands[i]));
    g_idle.frame_hash = mix(h, static_cast<uint64_t>(count));
}

bool zt_gfx_idle_end_frame(const zt_graphics_backend* backend) {
    bool same = g_idle.last_known && g_idle.frame_hash == g_idle.last_hash;
    g_idle.last_hash = g_idle.frame_hash;
    g_idle.last_known = true;
    if (!same || g_idle.allowed_ms < 0) g_idle.quiet_frames = 0;
    else if (g_idle.quiet_frames < QUIET_FRAMES) g_idle.quiet_frames++;
    bool requested = g_idle.frame_requested.exchange(false);
    if (g_idle.allowed_ms < 0 || g_idle.quiet_frames < QUIET_FRAMES || backend == nullptr ||
        backend->wait_events == nullptr) {
        return false;
    }
    // A request made during the frame left its wake-up behind, which ends the
    // wait at once; without a wake slot it has to be honoured here.
    if (requested && backend->wake == nullptr) return false;
    return backend->wait_events(g_idle.allowed_ms);
}

extern "C" {

void zt_gfx_allow_idle(int max_ms) {
    if (max_ms < 0) max_ms = 0;
    if (g_idle.allowed_ms < 0 || max_ms < g_idle.allowed_ms) g_idle.allowed_ms = max_ms;
}

void zt_gfx_request_frame(void) {
    g_idle.frame_requested.store(true);
    void (*wake)(void) = g_idle.wake.load();
    if (wake != nullptr) wake();
}

}  // extern "C"
