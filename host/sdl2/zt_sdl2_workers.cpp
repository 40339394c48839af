// The helper threads of frame drawing.
#include "zt_sdl2_workers.h"

#include <system_error>

zt_sdl2_workers::zt_sdl2_workers(int helpers) {
    finished_.reserve(ITEMS_RESERVED);
    for (int i = 0; i < helpers; i++) {
        try {
            threads_.emplace_back([this, worker = i] { loop(worker); });
        } catch (const std::system_error&) {
            break;  // fewer helpers
        }
    }
}

zt_sdl2_workers::~zt_sdl2_workers() {
    {
        // Set under the mutex, so a helper between testing the condition and falling asleep cannot
        // miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

// Each helper sleeps until generation_ differs from the last one it saw, takes items until the
// counter passes items_, then signs off through active_.
void zt_sdl2_workers::loop(int worker) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        for (;;) {
            // Relaxed order is enough: the counter only hands out distinct numbers, while the
            // job's fields and results are published through the mutex.
            int item = next_.fetch_add(1, std::memory_order_relaxed);
            if (item >= items_) break;
            call_(context_, worker, item);
            std::lock_guard<std::mutex> lock(mutex_);
            finished_[static_cast<size_t>(item)] = 1;
            // Only the thread inside run_items waits on this, so one wake-up suffices.
            item_done_.notify_one();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--active_ == 0) done_.notify_one();
        }
    }
}

// Calls done for items 0, 1, 2 and so on in order, whichever thread finished them. Job state is
// shared by all threads, so one job must end before another begins.
void zt_sdl2_workers::run_items(int items, Call call, const void* context, Done done, const void* done_context) {
    if (items <= 0) return;
    if (threads_.empty()) {
        for (int i = 0; i < items; i++) {
            call(context, 0, i);
            done(done_context, i);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.assign(static_cast<size_t>(items), 0);  // allocates only for a larger count than before
        call_ = call;
        context_ = context;
        items_ = items;
        next_.store(0, std::memory_order_relaxed);
        active_ = static_cast<int>(threads_.size());
        generation_++;
    }
    start_.notify_all();
    // While item i is worked on elsewhere, this thread takes items too (as
    // the last worker); once none is left it waits.
    const int self = static_cast<int>(threads_.size());
    // If item 0 is still with a helper, this thread may draw item 3 meanwhile, then looks at item
    // 0 again before taking more.
    for (int i = 0; i < items; i++) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (finished_[static_cast<size_t>(i)] != 0) break;
            }
            int item = next_.fetch_add(1, std::memory_order_relaxed);
            if (item < items) {
                call(context, self, item);
                std::lock_guard<std::mutex> lock(mutex_);
                finished_[static_cast<size_t>(item)] = 1;
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            item_done_.wait(lock, [&] { return finished_[static_cast<size_t>(i)] != 0; });
            break;
        }
        done(done_context, i);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // All items are finished here, but a helper may not have left its loop yet. Returning earlier
    // would let the next job reset next_ and active_ under it, and the caller's context could
    // vanish.
    done_.wait(lock, [&] { return active_ == 0; });
}
