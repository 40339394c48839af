// The quit guard: the watcher thread that ends the program once a quit
// signal has waited ZT_QUIT_GUARD_MS for the program's own end.
#include "zt_quit_guard.h"

#include <semaphore.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace {

constexpr long NANOSECONDS_PER_MS = 1000000L;
constexpr long NANOSECONDS_PER_SECOND = 1000000000L;
constexpr char FORCED[] = "[zentro] encerrado: o programa não terminou a tempo depois do sinal\n";

struct quit_guard {
    sem_t signalled;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    void (*wake)(void) = nullptr;
    bool terminal_saved = false;
    termios terminal{};
};

quit_guard g_guard;

// Flushes a stream when no thread holds it; a stream held by a thread that
// never comes back is left as it is.
void flush_if_free(FILE* stream) {
    if (ftrylockfile(stream) != 0) return;
    fflush_unlocked(stream);
    funlockfile(stream);
}

void watch() {
    while (sem_wait(&g_guard.signalled) != 0 && errno == EINTR) {
    }
    if (g_guard.wake != nullptr) g_guard.wake();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += static_cast<long>(ZT_QUIT_GUARD_MS) * NANOSECONDS_PER_MS;
    deadline.tv_sec += deadline.tv_nsec / NANOSECONDS_PER_SECOND;
    deadline.tv_nsec %= NANOSECONDS_PER_SECOND;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    if (g_guard.done.load()) return;
    if (g_guard.terminal_saved) tcsetattr(STDIN_FILENO, TCSANOW, &g_guard.terminal);
    flush_if_free(stdout);
    flush_if_free(stderr);
    ssize_t ignored = write(STDERR_FILENO, FORCED, sizeof FORCED - 1);
    (void)ignored;
    _exit(0);
}

}  // namespace

extern "C" {

void zt_quit_guard_start(void (*wake)(void)) {
    if (sem_init(&g_guard.signalled, 0, 0) != 0) return;
    g_guard.wake = wake;
    g_guard.terminal_saved = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &g_guard.terminal) == 0;
    std::thread(watch).detach();
    g_guard.started.store(true);
}

void zt_quit_guard_notify(void) {
    if (g_guard.started.load()) sem_post(&g_guard.signalled);
}

void zt_quit_guard_done(void) { g_guard.done.store(true); }

}  // extern "C"
