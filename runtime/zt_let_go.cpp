// The freeing worker: a queue of tasks and the one thread that runs them.
#include "zt_let_go.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

#include "zt_compat.h"
#include "zt_work.h"

namespace {

// How long a drain during a quit waits for the freeing to end.
constexpr auto QUIT_DRAIN_WAIT = std::chrono::milliseconds(300);

struct task {
    void (*free_fn)(void*);
    void* object;
};

// The queue, made on first use and never destroyed: the worker may still be
// between two tasks while the program's statics go away.
// A child forked from the process has no worker (and may have copied the
// queue's lock held): it hands nothing over and waits for nothing.
struct let_go_queue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<task> tasks;
    size_t pending = 0;  // tasks queued or running
    bool give_back_wanted = false;  // asked for with nothing to free, not begun
    bool giving_back = false;
    bool worker_started = false;
    std::atomic<pid_t> owner{0};  // the process whose worker runs the tasks
};

let_go_queue& queue() {
    static auto* q = new let_go_queue;
    return *q;
}

bool forked_child(const let_go_queue& q) {
    const pid_t owner = q.owner.load(std::memory_order_relaxed);
    return owner != 0 && owner != getpid();
}

// Nothing queued, running or being given back.
bool all_done(const let_go_queue& q) { return q.pending == 0 && !q.give_back_wanted && !q.giving_back; }

void worker_loop(let_go_queue* q) {
    std::unique_lock lock(q->mutex);
    for (;;) {
        q->changed.wait(lock, [q] { return !q->tasks.empty() || q->give_back_wanted; });
        const bool freeing = !q->tasks.empty();
        if (freeing) {
            task next = q->tasks.front();
            q->tasks.pop_front();
            lock.unlock();
            next.free_fn(next.object);
            lock.lock();
        }
        if (!freeing || q->pending == 1) {
            // What was freed goes back to the system once nothing is left to
            // free, before the last task counts as done (a drain waits for
            // it). An ask that comes meanwhile gives back once more after.
            q->give_back_wanted = false;
            q->giving_back = true;
            lock.unlock();
            zt_compat_give_back_memory();
            lock.lock();
            q->giving_back = false;
        }
        if (freeing) q->pending--;
        if (all_done(*q)) q->changed.notify_all();
    }
}

void drain_at_exit() { zt_let_go_drain(); }

// Starts the worker on first use; false when no thread can be had. With the
// queue's lock held.
bool start_worker(let_go_queue& q) {
    if (q.worker_started) return true;
    try {
        std::thread(worker_loop, &q).detach();
    } catch (const std::system_error&) {
        return false;
    }
    q.worker_started = true;
    q.owner.store(getpid(), std::memory_order_relaxed);
    std::atexit(drain_at_exit);
    return true;
}

}  // namespace

bool zt_let_go_later(void (*free_fn)(void*), void* object) {
    let_go_queue& q = queue();
    if (forked_child(q)) return false;
    std::lock_guard lock(q.mutex);
    if (q.pending >= ZT_LET_GO_MAX_PENDING) return false;
    if (!start_worker(q)) return false;
    try {
        q.tasks.push_back({free_fn, object});
    } catch (const std::bad_alloc&) {
        return false;
    }
    q.pending++;
    q.changed.notify_all();
    return true;
}

void zt_let_go_give_back() {
    let_go_queue& q = queue();
    if (!forked_child(q)) {
        std::lock_guard lock(q.mutex);
        if (start_worker(q)) {
            q.give_back_wanted = true;
            q.changed.notify_all();
            return;
        }
    }
    zt_compat_give_back_memory();
}

void zt_let_go_drain() {
    let_go_queue& q = queue();
    if (forked_child(q)) return;
    std::unique_lock lock(q.mutex);
    auto done = [&q] { return all_done(q); };
    if (zt_runtime_interrupted()) {
        q.changed.wait_for(lock, QUIT_DRAIN_WAIT, done);
    } else {
        q.changed.wait(lock, done);
    }
}

size_t zt_let_go_pending() {
    let_go_queue& q = queue();
    if (forked_child(q)) return 0;
    std::lock_guard lock(q.mutex);
    return q.pending;
}
