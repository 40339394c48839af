// The worker pool: a posted loop is a generation of chunks that the workers
// and the caller claim from one atomic word (generation above, next chunk
// below), so a worker that wakes late can neither claim a chunk of a later
// loop nor hold the caller up: the caller waits only until every chunk it
// posted has ended. A worker that has just served a loop, or a caller whose
// chunks have all been claimed, spins a little before sleeping, so loops
// posted back to back (the products of a layer, its backward pass) cost no
// wake-up. No chunk is begun once the work that posted the loop is to stop.
#include "zt_tensor_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "zt_compat.h"
#include "zt_work.h"

namespace {

constexpr int PROCESSORS_ONLINE = 84;
// About 100 µs of pauses: a worker between two loops of one computation
// stays awake, one left idle goes to sleep soon.
constexpr int IDLE_SPINS = 2000;

// One step of a spin; every 64th step gives the processor to another thread
// that waits for one, so spinning costs little on a busy machine.
void relax(int spin) {
    if (spin % 64 == 63) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

uint32_t generation_of(uint64_t state) { return static_cast<uint32_t>(state >> 32); }

struct worker_pool {
    std::thread threads[ZT_TENSOR_POOL_MAX_WORKERS];
    int32_t worker_count = 0;
    std::mutex mutex;
    std::condition_variable work_cond;
    std::condition_variable done_cond;
    // Generation of the loop posted last (high half) and its next chunk to
    // hand out (low half). A new generation is stored under the mutex, so a
    // worker going to sleep cannot miss it.
    // Each counter has a cache line of its own: every claim and every ended
    // chunk writes one, and the loop's fields below are read meanwhile.
    alignas(64) std::atomic<uint64_t> state{0};
    // Chunks of the current loop that have ended (run or left out).
    alignas(64) std::atomic<int32_t> ended{0};
    alignas(64) std::atomic<bool> stop{false};
    // The current loop; written before its generation is published and read
    // after it is seen, so a chunk claimed under that generation runs the
    // loop it was claimed from.
    std::atomic<zt_tensor_range_fn> fn{nullptr};
    std::atomic<void*> user{nullptr};
    // The cancel flag of the work that posted the loop.
    std::atomic<const std::atomic<bool>*> cancel{nullptr};
    std::atomic<int32_t> n{0};
    std::atomic<int32_t> chunks{0};

    // Workers still running when the process ends are joined here.
    ~worker_pool() { zt_tensor_pool_stop(); }
};

worker_pool g_pool;
thread_local bool t_in_pool = false;
// The pool runs one loop at a time: a loop posted while another runs (a
// long operation on its own thread beside the blocks' thread) runs inline.
std::mutex g_loop;

void chunks_ended(int32_t count, int32_t chunks) {
    if (g_pool.ended.fetch_add(count, std::memory_order_acq_rel) + count != chunks) return;
    // The caller may be asleep: wake it under the mutex it checks with.
    std::lock_guard<std::mutex> lock(g_pool.mutex);
    g_pool.done_cond.notify_all();
}

// Claims and runs chunks of generation gen until none is left.
void run_chunks(uint32_t gen) {
    uint64_t state = g_pool.state.load(std::memory_order_acquire);
    for (;;) {
        if (generation_of(state) != gen) return;
        auto i = static_cast<int32_t>(static_cast<uint32_t>(state));
        int32_t chunks = g_pool.chunks.load(std::memory_order_relaxed);
        if (i >= chunks) return;
        int32_t n = g_pool.n.load(std::memory_order_relaxed);
        zt_tensor_range_fn fn = g_pool.fn.load(std::memory_order_relaxed);
        void* user = g_pool.user.load(std::memory_order_relaxed);
        bool stopping = zt_work_should_stop(g_pool.cancel.load(std::memory_order_relaxed));
        // A stop claims every chunk left at once and counts them as ended.
        uint64_t claimed = stopping ? (state & ~uint64_t{0xffffffff}) | static_cast<uint32_t>(chunks) : state + 1;
        if (!g_pool.state.compare_exchange_weak(state, claimed, std::memory_order_acq_rel,
                                                std::memory_order_acquire))
            continue;
        if (stopping) {
            chunks_ended(chunks - i, chunks);
            return;
        }
        int64_t begin = static_cast<int64_t>(i) * n / chunks;
        int64_t end = (static_cast<int64_t>(i) * n + n) / chunks;
        if (begin < end) fn(user, static_cast<int32_t>(begin), static_cast<int32_t>(end));
        chunks_ended(1, chunks);
        state = g_pool.state.load(std::memory_order_acquire);
    }
}

void worker_main(uint32_t seen) {
    t_in_pool = true;
    for (;;) {
        uint64_t state = g_pool.state.load(std::memory_order_acquire);
        for (int spin = 0; spin < IDLE_SPINS && generation_of(state) == seen; spin++) {
            if (g_pool.stop.load(std::memory_order_relaxed)) return;
            relax(spin);
            state = g_pool.state.load(std::memory_order_acquire);
        }
        if (generation_of(state) == seen) {
            std::unique_lock<std::mutex> lock(g_pool.mutex);
            g_pool.work_cond.wait(lock, [&] {
                return g_pool.stop.load(std::memory_order_relaxed) ||
                       generation_of(g_pool.state.load(std::memory_order_acquire)) != seen;
            });
        }
        if (g_pool.stop.load(std::memory_order_relaxed)) return;
        seen = generation_of(g_pool.state.load(std::memory_order_acquire));
        run_chunks(seen);
    }
}

}  // namespace

extern "C" {

void zt_tensor_pool_start_with(int workers) {
    if (g_pool.worker_count > 0) return;
    g_pool.stop.store(false);
    int wanted = std::clamp(workers, 0, ZT_TENSOR_POOL_MAX_WORKERS);
    // Workers serve the loops posted after they start, never an earlier one.
    uint32_t seen = generation_of(g_pool.state.load());
    int started = 0;
    for (; started < wanted; started++) {
        try {
            g_pool.threads[started] = std::thread(worker_main, seen);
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
        g_pool.stop.store(true);
    }
    g_pool.work_cond.notify_all();
    for (int i = 0; i < g_pool.worker_count; i++) {
        if (g_pool.threads[i].joinable()) g_pool.threads[i].join();
    }
    std::lock_guard<std::mutex> lock(g_pool.mutex);
    g_pool.worker_count = 0;
    g_pool.stop.store(false);
}

int zt_tensor_pool_workers(void) { return g_pool.worker_count; }

void zt_tensor_parallel_for(int32_t n, zt_tensor_range_fn fn, void* user) {
    if (n <= 0 || fn == nullptr) return;
    std::unique_lock<std::mutex> loop(g_loop, std::defer_lock);
    if (n == 1 || g_pool.worker_count == 0 || t_in_pool || !loop.try_lock()) {
        fn(user, 0, n);
        return;
    }
    int32_t chunks = std::min(n, 4 * g_pool.worker_count + 4);
    g_pool.fn.store(fn, std::memory_order_relaxed);
    g_pool.user.store(user, std::memory_order_relaxed);
    g_pool.cancel.store(zt_work_current(), std::memory_order_relaxed);
    g_pool.n.store(n, std::memory_order_relaxed);
    g_pool.chunks.store(chunks, std::memory_order_relaxed);
    g_pool.ended.store(0, std::memory_order_relaxed);
    uint32_t gen;
    {
        std::lock_guard<std::mutex> lock(g_pool.mutex);
        gen = generation_of(g_pool.state.load(std::memory_order_relaxed)) + 1;
        g_pool.state.store(static_cast<uint64_t>(gen) << 32, std::memory_order_release);
    }
    g_pool.work_cond.notify_all();
    t_in_pool = true;
    run_chunks(gen);
    t_in_pool = false;
    // Chunks still running elsewhere are usually short: spin, then sleep.
    for (int spin = 0; spin < IDLE_SPINS; spin++) {
        if (g_pool.ended.load(std::memory_order_acquire) == chunks) return;
        relax(spin);
    }
    std::unique_lock<std::mutex> lock(g_pool.mutex);
    g_pool.done_cond.wait(lock, [&] { return g_pool.ended.load(std::memory_order_acquire) == chunks; });
}

}  // extern "C"
