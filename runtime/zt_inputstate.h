// The input state: one process-wide record of the pointer, keys, touches and
// motion sensors in stage units, written by the editor once per frame and read
// by the input library's blocks, plus the start of the script timer.
#pragma once

#include <cstdint>

#include "zt_keys.h"
#include "zt_tunables.h"

// Touches held: ZT_INPUT_TOUCHES_MAX (zt_tunables.h), as many as a window's input record carries.
inline constexpr double ZT_RADIANS_TO_DEGREES = 57.29577951308232;

struct zt_input_state {
    float mouse_x, mouse_y;  // stage units
    uint8_t mouse_over;      // the pointer lies on the stage
    uint8_t left_down;
    uint8_t right_down;
    float wheel;  // accumulated since the last reset
    uint8_t keys_held[ZT_KEY_COUNT];  // codes 1..127 used
    int last_key;
    int touch_count;  // 0..10
    float touch_x[ZT_INPUT_TOUCHES_MAX];
    float touch_y[ZT_INPUT_TOUCHES_MAX];
    uint8_t accel_present;
    uint8_t gyro_present;
    float accel_x, accel_y, accel_z;
    float gyro_x, gyro_y, gyro_z;  // radians per second
    double timer_start;            // seconds of the monotonic clock
    uint8_t timer_started;
};

extern "C" {

// Writers (the editor).

// Maps the window point of the stage view to stage units (zt_stage_from_window);
// stores the mapped point, whether it lies on the stage and both buttons.
void zt_inputstate_set_mouse(float window_x, float window_y, bool left_down, bool right_down);
void zt_inputstate_reset_wheel(void);
void zt_inputstate_add_wheel(float amount);
void zt_inputstate_clear_keys(void);
// Codes outside 1..127 are ignored.
void zt_inputstate_set_key(int code, bool down);
void zt_inputstate_set_last_key(int code);
// The count is clamped to 0..10 (0 when either array is NULL); each touch is
// mapped to stage units like the pointer.
void zt_inputstate_set_touches(int count, const float* window_xs, const float* window_ys);
// The flag is stored; the values when present, 0 otherwise.
void zt_inputstate_set_accel(bool present, float x, float y, float z);
void zt_inputstate_set_gyro(bool present, float x, float y, float z);
// Zeroes the whole record, timer included.
void zt_inputstate_reset(void);

// Readers (the input library).

float zt_inputstate_mouse_x(void);  // clamped to -240..240
float zt_inputstate_mouse_y(void);  // clamped to -180..180
bool zt_inputstate_mouse_over(void);
bool zt_inputstate_mouse_down(void);
bool zt_inputstate_mouse_right(void);
float zt_inputstate_wheel(void);
bool zt_inputstate_key_down(int code);  // false outside 1..127
bool zt_inputstate_any_key_down(void);
int zt_inputstate_last_key(void);
int zt_inputstate_touch_count(void);
// The touch's position for a 0-based index below the count, else 0.
float zt_inputstate_touch_x(int index);
float zt_inputstate_touch_y(int index);
bool zt_inputstate_has_accel(void);
float zt_inputstate_accel(int axis);  // axis 0, 1, 2 = x, y, z; else 0
bool zt_inputstate_has_gyro(void);
double zt_inputstate_gyro(int axis);  // in degrees per second; else 0
// Seconds since the timer start on the monotonic clock; the first read of a
// timer never started starts it (and answers about 0).
double zt_inputstate_timer(void);
// The timer start becomes now.
void zt_inputstate_reset_timer(void);

}  // extern "C"
