// The helper threads of frame drawing.
#include "zt_sdl2_workers.h"

#include <system_error>

zt_sdl2_workers::zt_sdl2_workers(int helpers) {
    for (int i = 0; i < helpers; i++) {
        try {
            threads_.emplace_back([this, worker = i + 1] { loop(worker); });
        } catch (const std::system_error&) {
            break;  // fewer helpers
        }
    }
}

zt_sdl2_workers::~zt_sdl2_workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void zt_sdl2_workers::take_items(int worker) {
    for (;;) {
        int item = next_.fetch_add(1, std::memory_order_relaxed);
        if (item >= items_) return;
        call_(context_, worker, item);
    }
}

void zt_sdl2_workers::loop(int worker) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        take_items(worker);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--active_ == 0) done_.notify_one();
        }
    }
}

void zt_sdl2_workers::run_items(int items, Call call, const void* context) {
    if (items <= 0) return;
    if (threads_.empty() || items == 1) {
        for (int i = 0; i < items; i++) call(context, 0, i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        context_ = context;
        items_ = items;
        next_.store(0, std::memory_order_relaxed);
        active_ = static_cast<int>(threads_.size());
        generation_++;
    }
    start_.notify_all();
    take_items(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return active_ == 0; });
}
