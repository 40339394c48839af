// The jobs that a stop set aside: let go by their blocks while their workers
// still ran, freed on the blocks' thread once those workers are over.
#include "zt_job.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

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

// The workers that run parked work: a job goes to an idle worker, or to a
// new one when all are busy (a job may wait on the network for long, so the
// pool never makes a job wait for another). A worker idle for
// WORKER_IDLE_LIMIT ends, so that what its thread keeps (its stack, caches
// of its own) goes back soon after a run's work is over.
constexpr auto WORKER_IDLE_LIMIT = std::chrono::seconds(2);

struct worker_pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<zt_job*> queue;  // jobs no worker took yet
    int idle = 0;               // workers waiting for a job
};

// Made once and never destroyed: idle workers may still wait on it while
// the process ends.
worker_pool& pool() {
    static worker_pool* const made = new worker_pool();
    return *made;
}

}  // namespace

bool zt_job::submit(zt_job* job) {
    worker_pool& p = pool();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        try {
            p.queue.push_back(job);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (p.idle >= static_cast<int>(p.queue.size())) {
            p.wake.notify_one();
            return true;
        }
    }
    try {
        std::thread([&p] {
            std::unique_lock<std::mutex> lock(p.mutex);
            for (;;) {
                p.idle++;
                const bool taken = p.wake.wait_for(lock, WORKER_IDLE_LIMIT, [&p] { return !p.queue.empty(); });
                p.idle--;
                if (!taken) return;
                zt_job* next = p.queue.front();
                p.queue.pop_front();
                lock.unlock();
                next->work();
                lock.lock();
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the job is taken back unless an idle worker took it meanwhile.
        std::lock_guard<std::mutex> lock(p.mutex);
        for (auto at = p.queue.begin(); at != p.queue.end(); ++at) {
            if (*at == job) {
                p.queue.erase(at);
                return false;
            }
        }
    }
    return true;
}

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
