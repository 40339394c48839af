// Helper threads that draw the bands of a frame while the calling thread
// sends the finished ones on, in order, and draws bands itself meanwhile. The helpers only ever touch the
// memory a job gives them: no SDL call runs on them. A job hands out its
// items one at a time, so a band that costs more does not hold the others
// back; running a job allocates nothing once the item count was seen.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class zt_sdl2_workers {
public:
    // Starts up to `helpers` threads (fewer when the system refuses them).
    explicit zt_sdl2_workers(int helpers);
    ~zt_sdl2_workers();
    zt_sdl2_workers(const zt_sdl2_workers&) = delete;
    zt_sdl2_workers& operator=(const zt_sdl2_workers&) = delete;

    // The number of workers a job runs on: the helpers and the calling thread.
    int count() const { return static_cast<int>(threads_.size()) + 1; }

    // Calls job(worker, item) for every item in [0, items) on the workers
    // (numbered from 0; the calling thread is the last), and on the calling
    // thread finish(item) for every item in order, each as soon as its job is
    // done (a job the calling thread took is finished first). Returns when
    // all are.
    template <class Job, class Finish>
    void run_in_order(int items, const Job& job, const Finish& finish) {
        run_items(
            items, [](const void* context, int worker, int item) { (*static_cast<const Job*>(context))(worker, item); },
            &job, [](const void* context, int item) { (*static_cast<const Finish*>(context))(item); }, &finish);
    }

private:
    static constexpr size_t ITEMS_RESERVED = 4096;
    using Call = void (*)(const void* context, int worker, int item);
    using Done = void (*)(const void* context, int item);
    void run_items(int items, Call call, const void* context, Done done, const void* done_context);
    void loop(int worker);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_, item_done_;
    uint64_t generation_ = 0;  // one more for every job
    int active_ = 0;           // helpers still working on the job
    bool stop_ = false;
    Call call_ = nullptr;
    const void* context_ = nullptr;
    int items_ = 0;
    std::atomic<int> next_{0};
    std::vector<uint8_t> finished_;  // per item of the job, under the mutex
};
