// Frame pacing to about 60 frames per second: after a frame shorter than
// 15.5 ms, wait out the rest of 16.6 ms.
#include <cmath>

#include "zt_sdl2_internal.h"

namespace {

constexpr double FRAME_MS = 16.6;
constexpr double LATE_MS = 15.5;

}  // namespace

int zt_sdl2_pace_delay_ms(double elapsed_ms) {
    if (!(elapsed_ms < LATE_MS)) return 0;
    if (elapsed_ms < 0.0) elapsed_ms = 0.0;
    return static_cast<int>(std::trunc(FRAME_MS - elapsed_ms));
}

void zt_sdl2_pace_frame(zt_sdl2_pacer& pacer, const zt_sdl2_clock& clock) {
    Uint64 frequency = clock.frequency();
    Uint64 now = clock.counter();
    if (pacer.previous != 0 && frequency != 0) {
        double elapsed = static_cast<double>(now - pacer.previous) * 1000.0 / static_cast<double>(frequency);
        int delay = zt_sdl2_pace_delay_ms(elapsed);
        if (delay > 0) clock.delay(static_cast<Uint32>(delay));
    }
    // Read after the wait: the next frame's time starts when this one is shown.
    pacer.previous = clock.counter();
}

extern "C" {

void zt_sdl2_frame_pace(void) {
    static zt_sdl2_pacer pacer;  // the frame clock
    static const zt_sdl2_clock clock{SDL_GetPerformanceFrequency, SDL_GetPerformanceCounter, SDL_Delay};
    zt_sdl2_pace_frame(pacer, clock);
}

}  // extern "C"
