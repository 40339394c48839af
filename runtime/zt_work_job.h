// A block's work that runs parked on a worker when it is long (a big text
// parsed or split, a big picture scaled), and in place when it is short, so
// that both give the same value and messages. The block type carries a
// zt_work_state (state size sizeof(zt_work_state), deinit
// zt_work_state_deinit); its evaluate calls zt_work_park.
//
// A work is a movable object with:
//   bool long_work() const;   // run it on a worker
//   void run();               // the computation: reads only what the work owns
//                             // (copies of its inputs) and asks
//                             // zt_work_cancelled() as it goes when it is long
//   void finish(zt_block*, zt_runtime_context*);  // on the block's thread:
//                                                 // outputs, or sets the error
//   static constexpr bool JOINS;  // true when the work holds counted objects
//                                 // that only the block's thread may let go
// A work that does not join may outlive its block: a stop leaves it to end
// on its worker, which then frees it with its result unread.
#pragma once

#include <new>
#include <optional>
#include <utility>

#include "zt_block.h"
#include "zt_job.h"
#include "zt_runtime.h"

// The state of a block whose evaluation may be parked: the job it waits on.
struct zt_work_state {
    zt_job* job;
};

// The deinit of such a block: an unfinished job is let go (a joining one is
// cut short and waited for).
inline void zt_work_state_deinit(zt_block* block, zt_runtime_context*) {
    auto* state = block != nullptr ? static_cast<zt_work_state*>(block->state) : nullptr;
    if (state == nullptr || state->job == nullptr) return;
    zt_job* job = state->job;
    state->job = nullptr;
    job->abandon();
}

template <typename Work>
class zt_work_job final : public zt_job {
  public:
    explicit zt_work_job(Work&& work) : zt_job(Work::JOINS), work_(std::move(work)) {}
    Work& work() { return work_; }

  private:
    void run() override { work_.run(); }

    Work work_;
};

// Evaluates a block through its work. prepare (called for a fresh evaluation,
// never while the block resumes) reads the inputs and answers the work, or
// nullopt when there is nothing to run (it then output or set the error
// itself). A short work runs here; a long one runs on a worker while the
// script waits parked (or, where the VM cannot park it, while this thread
// waits), and is finished when it is done.
template <typename Work, typename Prepare>
void zt_work_park(zt_block* block, zt_runtime_context* context, Prepare prepare) {
    block->dirty = 0;
    auto* state = static_cast<zt_work_state*>(block->state);
    if (state == nullptr) {
        std::optional<Work> work = prepare();
        if (!work) return;
        work->run();
        work->finish(block, context);
        return;
    }
    zt_job* done = zt_job_for(context, &state->job, [&]() -> zt_job* {
        std::optional<Work> work = prepare();
        if (!work) return nullptr;
        if (!work->long_work()) {
            work->run();
            work->finish(block, context);
            return nullptr;
        }
        auto* job = new (std::nothrow) zt_work_job<Work>(std::move(*work));
        if (job == nullptr) zt_runtime_set_error(context, "sem memória");
        return job;
    });
    if (done == nullptr) return;
    static_cast<zt_work_job<Work>*>(done)->work().finish(block, context);
    done->abandon();
}
