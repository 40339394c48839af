// The quit guard: SIGINT and SIGTERM end the program within a second in every
// state. The signal handler asks the frame loop to end (and every long work to
// stop); when the program has not ended by the guard's deadline (a module's
// block that spins, a call that never comes back), a watcher thread ends it:
// the terminal is given back as it was found, standard output and error are
// flushed when no thread holds them, and the process ends with status 0.
// Saves go through a temporary file and a rename, so a save the end cuts short
// leaves the old file.
#pragma once

// The time between the signal and the forced end, leaving room within the
// second for the end itself.
inline constexpr int ZT_QUIT_GUARD_MS = 700;

extern "C" {

// Notes the terminal's state and starts the watcher; call once, before the
// signal handlers are installed. `wake` (may be NULL) is called by the watcher,
// outside the signal handler, as soon as a signal came: it ends a frame loop
// that sleeps between events so the loop sees the quit at once.
void zt_quit_guard_start(void (*wake)(void));
// Async-signal-safe: starts the countdown (the first call counts).
void zt_quit_guard_notify(void);
// The program reached its own end: the watcher does nothing from now on.
void zt_quit_guard_done(void);

}  // extern "C"
