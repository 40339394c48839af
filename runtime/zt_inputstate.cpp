// The input state record, its writers, readers and the script timer.
#include "zt_inputstate.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "zt_stage.h"

namespace {

// Keeps one process-wide record, g_input, which the setters overwrite and the readers answer from.
// Window points are mapped to stage units as they are written, while clamping the pointer and
// turning the gyro to degrees wait until the read. Values stay until replaced, so the writer has
// to reset the wheel and clear the keys itself before it gathers new ones. No lock guards the
// record: writers and readers must not overlap on different threads.
constexpr float kHalfWidth = ZT_STAGE_WIDTH / 2;
constexpr float kHalfHeight = ZT_STAGE_HEIGHT / 2;
constexpr int kAxes = 3;

zt_input_state g_input{};

// Code 0 is refused although keys_held has a slot for it, so a last_key of 0 can only mean that no
// key was stored yet.
bool valid_key(int code) { return code >= 1 && code < ZT_KEY_COUNT; }

// The clock's zero point is arbitrary, so only the difference of two readings means anything;
// changes of the wall clock don't disturb it.
double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

float axis_of(int axis, float x, float y, float z) {
    switch (axis) {
        case 0:
            return x;
        case 1:
            return y;
        case 2:
            return z;
        default:
            return 0.0f;
    }
}

}  // namespace

extern "C" {

void zt_inputstate_set_mouse(float window_x, float window_y, bool left_down, bool right_down) {
    float x = 0.0f;
    float y = 0.0f;
    g_input.mouse_over = zt_stage_from_window(window_x, window_y, &x, &y) ? 1 : 0;
    g_input.mouse_x = x;
    g_input.mouse_y = y;
    g_input.left_down = left_down ? 1 : 0;
    g_input.right_down = right_down ? 1 : 0;
}

void zt_inputstate_reset_wheel(void) { g_input.wheel = 0.0f; }

void zt_inputstate_add_wheel(float amount) { g_input.wheel += amount; }

// Leaves last_key alone: only zt_inputstate_reset takes that back to 0.
void zt_inputstate_clear_keys(void) { std::fill(std::begin(g_input.keys_held), std::end(g_input.keys_held), 0); }

void zt_inputstate_set_key(int code, bool down) {
    if (valid_key(code)) g_input.keys_held[code] = down ? 1 : 0;
}

void zt_inputstate_set_last_key(int code) {
    if (valid_key(code)) g_input.last_key = code;
}

void zt_inputstate_set_touches(int count, const float* window_xs, const float* window_ys) {
    if (window_xs == nullptr || window_ys == nullptr) count = 0;
    // Keeps the loop inside the touch arrays: -3 becomes 0 and 14 becomes 10.
    count = std::clamp(count, 0, ZT_INPUT_TOUCHES_MAX);
    g_input.touch_count = count;
    for (int i = 0; i < count; i++) {
        // The on-stage answer is dropped, so touches beside the stage count too. Slots past the
        // count keep old positions, which the readers hide by checking the index against
        // touch_count.
        zt_stage_from_window(window_xs[i], window_ys[i], &g_input.touch_x[i], &g_input.touch_y[i]);
    }
}

void zt_inputstate_set_accel(bool present, float x, float y, float z) {
    g_input.accel_present = present ? 1 : 0;
    // Zeroed when absent, so a reader that skips the present flag gets 0 and not an old value.
    g_input.accel_x = present ? x : 0.0f;
    g_input.accel_y = present ? y : 0.0f;
    g_input.accel_z = present ? z : 0.0f;
}

void zt_inputstate_set_gyro(bool present, float x, float y, float z) {
    g_input.gyro_present = present ? 1 : 0;
    g_input.gyro_x = present ? x : 0.0f;
    g_input.gyro_y = present ? y : 0.0f;
    g_input.gyro_z = present ? z : 0.0f;
}

void zt_inputstate_reset(void) { g_input = zt_input_state{}; }

// Clamped here and not when stored: a stored 300 reads as 240.
float zt_inputstate_mouse_x(void) { return std::clamp(g_input.mouse_x, -kHalfWidth, kHalfWidth); }

float zt_inputstate_mouse_y(void) { return std::clamp(g_input.mouse_y, -kHalfHeight, kHalfHeight); }

bool zt_inputstate_mouse_over(void) { return g_input.mouse_over != 0; }

bool zt_inputstate_mouse_down(void) { return g_input.left_down != 0; }

bool zt_inputstate_mouse_right(void) { return g_input.right_down != 0; }

float zt_inputstate_wheel(void) { return g_input.wheel; }

bool zt_inputstate_key_down(int code) { return valid_key(code) && g_input.keys_held[code] != 0; }

bool zt_inputstate_any_key_down(void) {
    return std::any_of(std::begin(g_input.keys_held) + 1, std::end(g_input.keys_held),
                       [](uint8_t held) { return held != 0; });
}

int zt_inputstate_last_key(void) { return g_input.last_key; }

int zt_inputstate_touch_count(void) { return g_input.touch_count; }

float zt_inputstate_touch_x(int index) {
    return index >= 0 && index < g_input.touch_count ? g_input.touch_x[index] : 0.0f;
}

float zt_inputstate_touch_y(int index) {
    return index >= 0 && index < g_input.touch_count ? g_input.touch_y[index] : 0.0f;
}

bool zt_inputstate_has_accel(void) { return g_input.accel_present != 0; }

float zt_inputstate_accel(int axis) { return axis_of(axis, g_input.accel_x, g_input.accel_y, g_input.accel_z); }

bool zt_inputstate_has_gyro(void) { return g_input.gyro_present != 0; }

double zt_inputstate_gyro(int axis) {
    if (axis < 0 || axis >= kAxes) return 0.0;
    // One radian per second reads as about 57.3.
    return static_cast<double>(axis_of(axis, g_input.gyro_x, g_input.gyro_y, g_input.gyro_z)) *
           ZT_RADIANS_TO_DEGREES;
}

double zt_inputstate_timer(void) {
    const double now = monotonic_seconds();
    // The first read writes the record: started at 100.0, it answers 0, and a read at 102.5
    // answers 2.5.
    if (!g_input.timer_started) {
        g_input.timer_start = now;
        g_input.timer_started = 1;
    }
    return now - g_input.timer_start;
}

void zt_inputstate_reset_timer(void) {
    g_input.timer_start = monotonic_seconds();
    // Without the flag, the next read would start the timer again at its own time.
    g_input.timer_started = 1;
}

}  // extern "C"
