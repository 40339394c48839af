// A graphics backend module for tests: windows are records in a fixed array,
// input is scripted per window, and every call is written to a log that tests
// read back together with a copy of what each render was given.
#include "test_backend.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zt_draw_list.h"
#include "zt_image.h"

namespace {

// The address of one of these is the handle the frame loop holds. The record is what tests read
// back; input and close_frame are the script, which may be set before the window is opened.
struct TestWindow {
    test_window_record record;
    zt_window_input input;
    int close_frame;  // 0: never
};

// Keeping all the state in one value lets reset clear it with a single assignment.
struct Backend {
    TestWindow windows[TEST_BACKEND_MAX_WINDOWS];
    // Counts the slots used and does not go down on a close, so an index names the same window
    // until reset.
    int opened = 0;
    // Grows in step with rendered: entry i of both belongs to the same call.
    std::vector<test_render_record> renders;
    std::vector<std::vector<zt_draw_command>> rendered;  // one copy per render call
    std::string log;
    int frames = 0;
    int inits = 0;
    int shutdowns = 0;
    int paces = 0;
    int waits = 0;
    int last_wait_ms = -1;
    int wakes = 0;
    bool fail_init = false;
    bool refuse_open = false;
    int export_mode = TEST_EXPORT_VALID;
};

Backend g;

void note(const char* word) {
    // The space goes before each word but the first, so the log has no trailing space.
    if (!g.log.empty()) g.log += ' ';
    g.log += word;
}

void note_window(const char* verb, int index) {
    char word[32];
    std::snprintf(word, sizeof word, "%s%d", verb, index);
    note(word);
}

// The index of an open window's handle, or -1 (logged as "stale").
int index_of(void* handle) {
    auto* window = static_cast<TestWindow*>(handle);
    // The range is checked before the record is read, so a pointer outside the used slots is never
    // followed. After reset no slot is in use, and older handles are stale.
    if (window < g.windows || window >= g.windows + g.opened || !window->record.open) {
        note("stale");
        return -1;
    }
    return static_cast<int>(window - g.windows);
}

bool backend_init(void) {
    // Counted and logged even when the call is told to fail.
    g.inits++;
    note("init");
    return !g.fail_init;
}

void backend_shutdown(void) {
    g.shutdowns++;
    note("shutdown");
}

void* backend_open_window(const char* title, int width, int height) {
    // A refused open leaves no word in the log and uses no slot.
    if (g.refuse_open || g.opened == TEST_BACKEND_MAX_WINDOWS) return nullptr;
    // The slot's input and close_frame are left alone, so a script set earlier applies from the
    // window's first frame.
    TestWindow& window = g.windows[g.opened];
    // A null title is stored as an empty one, and a long title is cut to 127 bytes.
    std::snprintf(window.record.title, sizeof window.record.title, "%s", title != nullptr ? title : "");
    window.record.width = width;
    window.record.height = height;
    window.record.open = true;
    // Logged before the count goes up, so the first window is "open0".
    note_window("open", g.opened);
    g.opened++;
    return &window;
}

void backend_close_window(void* handle) {
    int index = index_of(handle);
    if (index < 0) return;
    // The slot is only marked closed, and its record can still be read afterwards.
    g.windows[index].record.open = false;
    note_window("close", index);
}

void backend_pump_events(void) {
    // This count is the clock for close_frame and for the render records: with close_frame 3, the
    // close request first shows in the input read after the third pump.
    g.frames++;
    note("pump");
}

void backend_get_input(void* handle, zt_window_input* input) {
    int index = index_of(handle);
    // For a stale handle the caller's record is left untouched.
    if (index < 0) return;
    note_window("input", index);
    const TestWindow& window = g.windows[index];
    *input = window.input;
    // Filled in on the caller's copy, so the stored script keeps its 0.
    if (input->win_w == 0) input->win_w = window.record.width;
    if (input->win_h == 0) input->win_h = window.record.height;
    if (window.close_frame > 0 && g.frames >= window.close_frame) input->close = 1;
}

void backend_render(void* handle, const zt_draw_list* list) {
    int index = index_of(handle);
    if (index < 0) return;
    note_window("render", index);
    test_render_record record{};
    record.window = index;
    record.frame = g.frames;
    // Kept as a bare pointer, which may outlive the list. Contents should be read through the copy
    // in rendered.
    record.list = list;
    if (list != nullptr) {
        record.count = list->count;
        for (int i = 0; i < list->count && i < TEST_BACKEND_KINDS_KEPT; i++) record.kinds[i] = list->commands[i].kind;
        for (int i = 0; i < list->count; i++) {
            const zt_image* image = list->commands[i].image;
            if (list->commands[i].kind != ZT_DRAW_IMAGE || image == nullptr || image->pixels == nullptr) continue;
            // Widened before multiplying, so a large image does not overflow int. An image of 2 by
            // 2 with 4 channels gives 16 bytes.
            const size_t bytes = static_cast<size_t>(image->width) * static_cast<size_t>(image->height) *
                                 static_cast<size_t>(image->channels);
            for (size_t b = 0; b < bytes; b++) record.image_bytes += image->pixels[b];
        }
    }
    g.renders.push_back(record);
    // An entry is added even without a list, or the indices of renders and rendered would drift
    // apart.
    g.rendered.emplace_back();
    // Copies the commands by value; an image pointer in a copy still points at the caller's image.
    if (list != nullptr) g.rendered.back().assign(list->commands, list->commands + list->count);
}

// Counted but not logged, as is wake, so neither shows up among the logged steps.
void backend_frame_pace(void) { g.paces++; }

// Returns at once, as if an event had come.
bool backend_wait_events(int timeout_ms) {
    g.waits++;
    g.last_wait_ms = timeout_ms;
    note("wait");
    return true;
}

void backend_wake(void) { g.wakes++; }

const zt_graphics_backend TABLE = {
    .name = "test",
    .init = backend_init,
    .shutdown = backend_shutdown,
    .open_window = backend_open_window,
    .close_window = backend_close_window,
    .pump_events = backend_pump_events,
    .get_input = backend_get_input,
    .render = backend_render,
    .frame_pace = backend_frame_pace,
    .wait_events = backend_wait_events,
    .wake = backend_wake,
};

// Without init, shutdown and pump_events as well: slots that are not named here are null.
const zt_graphics_backend NO_RENDER_TABLE = {
    .name = "test-sem-render",
    .open_window = backend_open_window,
    .get_input = backend_get_input,
};

// --- control -----------------------------------------------------------------

void reset(void) { g = Backend{}; }
void fail_init(bool fail) { g.fail_init = fail; }
void refuse_open(bool refuse) { g.refuse_open = refuse; }
void export_mode(int mode) { g.export_mode = mode; }

// Copies the record, so the caller's may go away. Indices out of range and null records are
// ignored.
void set_input(int window, const zt_window_input* record) {
    if (window >= 0 && window < TEST_BACKEND_MAX_WINDOWS && record != nullptr) g.windows[window].input = *record;
}

void close_at(int window, int frame) {
    if (window >= 0 && window < TEST_BACKEND_MAX_WINDOWS) g.windows[window].close_frame = frame;
}

// The pointer is good until the log next changes.
const char* log_text(void) { return g.log.c_str(); }
int frames(void) { return g.frames; }
int inits(void) { return g.inits; }
int shutdowns(void) { return g.shutdowns; }
int paces(void) { return g.paces; }
int waits(void) { return g.waits; }
int last_wait_ms(void) { return g.last_wait_ms; }
int wakes(void) { return g.wakes; }
int windows_opened(void) { return g.opened; }

const test_window_record* window_record(int index) {
    return index >= 0 && index < g.opened ? &g.windows[index].record : nullptr;
}

int render_count(void) { return static_cast<int>(g.renders.size()); }

const test_render_record* render_record(int index) {
    // Points into a vector that the next render may move, so it should not be kept across frames.
    return index >= 0 && index < render_count() ? &g.renders[static_cast<size_t>(index)] : nullptr;
}

const zt_draw_command* rendered_commands(int index) {
    // Null stands for a call without a list, but an empty list may give null too; the record's
    // list and count tell them apart.
    if (index < 0 || index >= render_count() || g.renders[static_cast<size_t>(index)].list == nullptr) return nullptr;
    return g.rendered[static_cast<size_t>(index)].data();
}

const test_backend_api API = {
    .reset = reset,
    .fail_init = fail_init,
    .refuse_open = refuse_open,
    .export_mode = export_mode,
    .set_input = set_input,
    .close_at = close_at,
    .note = note,
    .log = log_text,
    .frames = frames,
    .inits = inits,
    .shutdowns = shutdowns,
    .paces = paces,
    .windows_opened = windows_opened,
    .window = window_record,
    .render_count = render_count,
    .render = render_record,
    .rendered_commands = rendered_commands,
    .waits = waits,
    .last_wait_ms = last_wait_ms,
    .wakes = wakes,
};

}  // namespace

extern "C" {

// Reads the mode at each call, so a change made through the control table applies to the next
// request.
const zt_graphics_backend* zentro_get_graphics_backend(void) {
    switch (g.export_mode) {
        case TEST_EXPORT_NULL: return nullptr;
        case TEST_EXPORT_NO_RENDER: return &NO_RENDER_TABLE;
        default: return &TABLE;
    }
}

const test_backend_api* test_backend_get_api(void) { return &API; }

}  // extern "C"
