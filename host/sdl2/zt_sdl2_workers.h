// Helper threads that draw the bands of a frame beside the calling thread.
// They only ever touch the memory a job gives them: no SDL call runs on them.
// A frame's job hands out its items one at a time, so a band that costs more
// does not hold the others back; running a job allocates nothing.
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

    // Calls job(worker, item) for every item in [0, items), spread over the
    // workers (worker 0 is the calling thread), and returns when all are done.
    template <class Job>
    void run(int items, const Job& job) {
        run_items(items, [](const void* context, int worker, int item) {
            (*static_cast<const Job*>(context))(worker, item);
        }, &job);
    }

private:
    using Call = void (*)(const void* context, int worker, int item);
    void run_items(int items, Call call, const void* context);
    void take_items(int worker);
    void loop(int worker);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    uint64_t generation_ = 0;  // one more for every job
    int active_ = 0;           // helpers still working on the job
    bool stop_ = false;
    Call call_ = nullptr;
    const void* context_ = nullptr;
    int items_ = 0;
    std::atomic<int> next_{0};
};
