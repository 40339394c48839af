// Frame pacing to about 60 frames per second: after a frame shorter than
// 15.5 ms, wait out the rest of 16.6 ms. And waiting for the next event
// while nothing changes, with the wake-up that ends such a wait from any
// thread.
#include <atomic>
#include <cmath>
#include <cstring>

#include "zt_sdl2_internal.h"

namespace {

constexpr double FRAME_MS = 16.6;
constexpr double LATE_MS = 15.5;

// How waits end. Drivers that deliver events (a window system) wait in SDL's
// event queue and are woken by an event of our own; the others (the dummy
// driver) have nothing to deliver and wait on a semaphore, since SDL would
// poll for them every millisecond.
struct Waiter {
    std::atomic<Uint32> wake_event{0};       // 0 until registered
    std::atomic<SDL_sem*> semaphore{nullptr};  // created once, kept for the process
    std::atomic<bool> on_events{false};
};

Waiter g_waiter;

}  // namespace

void zt_sdl2_wait_start(void) {
    if (g_waiter.wake_event.load() == 0) {
        Uint32 type = SDL_RegisterEvents(1);
        if (type != static_cast<Uint32>(-1)) g_waiter.wake_event.store(type);
    }
    if (g_waiter.semaphore.load() == nullptr) g_waiter.semaphore.store(SDL_CreateSemaphore(0));
    const char* driver = SDL_GetCurrentVideoDriver();
    bool silent = driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0 ||
                  std::strcmp(driver, "evdev") == 0;
    g_waiter.on_events.store(!silent || g_waiter.semaphore.load() == nullptr);
}

bool zt_sdl2_is_wake_event(const SDL_Event& event) {
    Uint32 type = g_waiter.wake_event.load();
    return type != 0 && event.type == type;
}

bool zt_sdl2_wait(int timeout_ms) {
    if (timeout_ms <= 0) return false;
    // Events that came since the last pump: their frame keeps the pace.
    SDL_PumpEvents();
    SDL_Event first;
    if (SDL_PeepEvents(&first, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
        !zt_sdl2_is_wake_event(first)) {
        return false;
    }
    if (g_waiter.on_events.load()) {
        SDL_WaitEventTimeout(nullptr, timeout_ms);
        return true;
    }
    SDL_sem* semaphore = g_waiter.semaphore.load();
    SDL_SemWaitTimeout(semaphore, static_cast<Uint32>(timeout_ms));
    while (SDL_SemTryWait(semaphore) == 0) {
    }
    return true;
}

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

void zt_sdl2_wake(void) {
    if (!g_waiter.on_events.load()) {
        if (SDL_sem* semaphore = g_waiter.semaphore.load()) SDL_SemPost(semaphore);
        return;
    }
    Uint32 type = g_waiter.wake_event.load();
    if (type == 0) return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);  // refused after the backend stopped: nothing waits then
}

void zt_sdl2_frame_pace(void) {
    static zt_sdl2_pacer pacer;  // the frame clock
    static const zt_sdl2_clock clock{SDL_GetPerformanceFrequency, SDL_GetPerformanceCounter, SDL_Delay};
    zt_sdl2_pace_frame(pacer, clock);
}

}  // extern "C"
