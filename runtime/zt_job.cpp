// The jobs that a stop set aside: let go by their blocks while their workers
// still ran, freed on the blocks' thread once those workers are over.
#include "zt_job.h"

#include <mutex>

#include "zt_let_go.h"

namespace {

// The jobs set aside, in the order they were set aside. Only the blocks'
// thread adds and frees; the lock keeps the count readable anywhere.
struct set_aside_list {
    std::mutex mutex;
    zt_job* jobs[ZT_JOB_SET_ASIDE_MAX] = {};
    int count = 0;
    std::atomic<int> published{0};
};

set_aside_list g_set_aside;

// Set by tests only (hold_workers).
std::atomic<bool> g_workers_held{false};
constexpr auto HELD_POLL = std::chrono::milliseconds(1);
constexpr auto HELD_AT_MOST = std::chrono::seconds(30);

constexpr auto DRAIN_POLL = std::chrono::microseconds(200);

}  // namespace

bool zt_job::set_aside(zt_job* job) {
    reap_set_aside();
    std::lock_guard<std::mutex> lock(g_set_aside.mutex);
    if (g_set_aside.count >= ZT_JOB_SET_ASIDE_MAX) return false;
    g_set_aside.jobs[g_set_aside.count++] = job;
    g_set_aside.published.store(g_set_aside.count, std::memory_order_relaxed);
    return true;
}

void zt_job::reap_set_aside() {
    if (g_set_aside.published.load(std::memory_order_relaxed) == 0) return;
    zt_job* over[ZT_JOB_SET_ASIDE_MAX];
    int over_count = 0;
    {
        std::lock_guard<std::mutex> lock(g_set_aside.mutex);
        int kept = 0;
        for (int i = 0; i < g_set_aside.count; i++) {
            zt_job* job = g_set_aside.jobs[i];
            if (job->worker_over()) {
                over[over_count++] = job;
            } else {
                g_set_aside.jobs[kept++] = job;
            }
        }
        g_set_aside.count = kept;
        g_set_aside.published.store(kept, std::memory_order_relaxed);
    }
    // Freed outside the lock: a job's destructor lets go of what it held,
    // which then goes back to the system.
    for (int i = 0; i < over_count; i++) over[i]->let_go();
    if (over_count > 0) zt_let_go_give_back();
}

void zt_job::drain_set_aside() {
    for (;;) {
        reap_set_aside();
        if (set_aside_count() == 0) return;
        std::this_thread::sleep_for(DRAIN_POLL);
    }
}

int zt_job::set_aside_count() {
    std::lock_guard<std::mutex> lock(g_set_aside.mutex);
    return g_set_aside.count;
}

void zt_job::hold_workers(bool hold) { g_workers_held.store(hold, std::memory_order_release); }

void zt_job::wait_while_held(const std::atomic<bool>& cancelled) {
    if (!g_workers_held.load(std::memory_order_acquire)) return;
    const auto until = std::chrono::steady_clock::now() + HELD_AT_MOST;
    while (g_workers_held.load(std::memory_order_acquire) && !cancelled.load(std::memory_order_relaxed) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(HELD_POLL);
    }
}
