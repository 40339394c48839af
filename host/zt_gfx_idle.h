// Between the frame loop and its frames-on-demand state: the hash of what a
// frame draws, and whether the loop waits for an event after a frame.
#pragma once

#include <cstdint>

struct zt_draw_list;
struct zt_graphics_backend;

// The loop starts and stops with the backend whose wake ends a wait.
void zt_gfx_idle_attach(const zt_graphics_backend* backend);
void zt_gfx_idle_detach(void);
// Each frame: begin, then each window's draw list in service order, then end,
// which waits for events when the frame allows it; true when it blocked until
// an event, a wake-up or the time allowed: the next frame is then due at once.
void zt_gfx_idle_begin_frame(void);
void zt_gfx_idle_add_list(uint64_t window_id, const zt_draw_list* list);
bool zt_gfx_idle_end_frame(const zt_graphics_backend* backend);
