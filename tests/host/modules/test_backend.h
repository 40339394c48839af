// The control interface of the test graphics backend module: tests script the
// input each window receives and read back what the frame loop did.
#pragma once

#include "zt_draw_list.h"
#include "zt_gfx.h"

inline constexpr int TEST_BACKEND_MAX_WINDOWS = 64;
inline constexpr int TEST_BACKEND_KINDS_KEPT = 8;
inline constexpr const char* TEST_BACKEND_API_SYMBOL = "test_backend_get_api";

// What the getter answers: the valid table, NULL, or a table without render.
inline constexpr int TEST_EXPORT_VALID = 0;
inline constexpr int TEST_EXPORT_NULL = 1;
inline constexpr int TEST_EXPORT_NO_RENDER = 2;

// One window the backend opened, in opening order.
struct test_window_record {
    char title[128];
    int width;
    int height;
    bool open;
};

// One call of render.
struct test_render_record {
    int window;   // opening-order index
    int frame;    // pump_events calls so far
    const zt_draw_list* list;
    int count;    // commands in the list, 0 without one
    int kinds[TEST_BACKEND_KINDS_KEPT];  // kinds of the first commands
    // Sum of the bytes of the pixels of every image command, read during the
    // call as a renderer would (an image freed before rendering is a fault).
    unsigned long image_bytes;
};

struct test_backend_api {
    // Forgets every window, record, script and counter.
    void (*reset)(void);
    void (*fail_init)(bool fail);
    void (*refuse_open)(bool refuse);
    void (*export_mode)(int mode);
    // The record get_input hands to a window every frame (win_w and win_h,
    // when 0, take the window's size).
    void (*set_input)(int window, const zt_window_input* record);
    // From this frame on, get_input reports a close request for the window.
    void (*close_at)(int window, int frame);
    // Appends a word to the call log, so tests can place their own steps in it.
    void (*note)(const char* word);
    // The call log: words separated by single spaces ("init", "open0", "pump",
    // "input0", "render0", "close0", "shutdown", notes; "stale" for a call on a
    // closed or unknown window).
    const char* (*log)(void);
    int (*frames)(void);
    int (*inits)(void);
    int (*shutdowns)(void);
    int (*paces)(void);
    int (*windows_opened)(void);
    const test_window_record* (*window)(int index);
    int (*render_count)(void);
    const test_render_record* (*render)(int index);
    // A copy of every command of the list that render call was given (count
    // in its record), taken while the list was in hand; NULL without a list.
    const zt_draw_command* (*rendered_commands)(int index);
    // wait_events calls (each also logged as "wait") and the timeout of the
    // last one; wake calls.
    int (*waits)(void);
    int (*last_wait_ms)(void);
    int (*wakes)(void);
};

extern "C" {
const zt_graphics_backend* zentro_get_graphics_backend(void);
const test_backend_api* test_backend_get_api(void);
}
