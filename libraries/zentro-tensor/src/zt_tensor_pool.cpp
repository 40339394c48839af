// The worker pool: workers wait for a new generation, take chunks of the
// posted range from a shared counter and report back; the caller takes chunks
// too and waits until every worker has seen the job. No chunk is begun once
// the work that posted the loop is to stop.
#include "zt_tensor_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "zt_compat.h"
#include "zt_work.h"

namespace {

constexpr int PROCESSORS_ONLINE = 84;

struct worker_pool {
    std::thread threads[ZT_TENSOR_POOL_MAX_WORKERS];
    int32_t worker_count = 0;
    std::mutex mutex;
    std::condition_variable work_cond;
    std::condition_variable done_cond;
    uint32_t generation = 0;
    int32_t pending = 0;
    bool stop = false;
    zt_tensor_range_fn fn = nullptr;
    void* user = nullptr;
    // The cancel flag of the work that posted the loop.
    const std::atomic<bool>* cancel = nullptr;
    int32_t n = 0;
    int32_t chunks = 0;
    int32_t next_chunk = 0;

    // Workers still running when the process ends are joined here.
    ~worker_pool() { zt_tensor_pool_stop(); }
};

worker_pool g_pool;
thread_local bool t_in_pool = false;
// The pool runs one loop at a time: a loop posted while another runs (a
// long operation on its own thread beside the blocks' thread) runs inline.
std::mutex g_loop;

void run_chunks() {
    for (;;) {
        int32_t i;
        int32_t n;
        int32_t chunks;
        zt_tensor_range_fn fn;
        void* user;
        {
            std::lock_guard<std::mutex> lock(g_pool.mutex);
            i = g_pool.next_chunk;
            if (i >= g_pool.chunks) return;
            if (zt_work_should_stop(g_pool.cancel)) {
                g_pool.next_chunk = g_pool.chunks;
                return;
            }
            g_pool.next_chunk = i + 1;
            n = g_pool.n;
            chunks = g_pool.chunks;
            fn = g_pool.fn;
            user = g_pool.user;
        }
        int64_t begin = static_cast<int64_t>(i) * n / chunks;
        int64_t end = (static_cast<int64_t>(i) * n + n) / chunks;
        if (begin < end) fn(user, static_cast<int32_t>(begin), static_cast<int32_t>(end));
    }
}

void worker_main() {
    t_in_pool = true;
    std::unique_lock<std::mutex> lock(g_pool.mutex);
    uint32_t seen = 0;
    for (;;) {
        if (g_pool.stop) return;
        if (g_pool.generation == seen) {
            g_pool.work_cond.wait(lock);
            continue;
        }
        uint32_t serving = g_pool.generation;
        lock.unlock();
        run_chunks();
        lock.lock();
        if (--g_pool.pending == 0) g_pool.done_cond.notify_one();
        seen = serving;
    }
}

}  // namespace

extern "C" {

void zt_tensor_pool_start_with(int workers) {
    if (g_pool.worker_count > 0) return;
    g_pool.stop = false;
    int wanted = std::clamp(workers, 0, ZT_TENSOR_POOL_MAX_WORKERS);
    int started = 0;
    for (; started < wanted; started++) {
        try {
            g_pool.threads[started] = std::thread(worker_main);
        } catch (...) {
            break;
        }
    }
    std::lock_guard<std::mutex> lock(g_pool.mutex);
    g_pool.worker_count = started;
}

void zt_tensor_pool_start(void) {
    long processors = zt_compat_sysconf(PROCESSORS_ONLINE);
    if (processors < 2) return;
    zt_tensor_pool_start_with(static_cast<int>(std::min<long>(processors - 1, ZT_TENSOR_POOL_MAX_WORKERS)));
}

void zt_tensor_pool_stop(void) {
    if (g_pool.worker_count == 0) return;
    {
        std::lock_guard<std::mutex> lock(g_pool.mutex);
        g_pool.stop = true;
    }
    g_pool.work_cond.notify_all();
    for (int i = 0; i < g_pool.worker_count; i++) {
        if (g_pool.threads[i].joinable()) g_pool.threads[i].join();
    }
    std::lock_guard<std::mutex> lock(g_pool.mutex);
    g_pool.worker_count = 0;
    g_pool.stop = false;
    // Workers started later count generations from 0 again; a count left over
    // would send each of them through an old job, answering for it twice.
    g_pool.generation = 0;
}

int zt_tensor_pool_workers(void) { return g_pool.worker_count; }

void zt_tensor_parallel_for(int32_t n, zt_tensor_range_fn fn, void* user) {
    if (n <= 0 || fn == nullptr) return;
    std::unique_lock<std::mutex> loop(g_loop, std::defer_lock);
    if (n == 1 || g_pool.worker_count == 0 || t_in_pool || !loop.try_lock()) {
        fn(user, 0, n);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_pool.mutex);
        g_pool.fn = fn;
        g_pool.user = user;
        g_pool.cancel = zt_work_current();
        g_pool.n = n;
        g_pool.generation++;
        g_pool.pending = g_pool.worker_count;
        g_pool.chunks = std::min(n, 4 * g_pool.worker_count + 4);
        g_pool.next_chunk = 0;
    }
    g_pool.work_cond.notify_all();
    t_in_pool = true;
    run_chunks();
    t_in_pool = false;
    std::unique_lock<std::mutex> lock(g_pool.mutex);
    g_pool.done_cond.wait(lock, [] { return g_pool.pending == 0; });
}

}  // extern "C"
