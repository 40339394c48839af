// A network operation that a block runs on a thread of its own while its
// script waits parked (a connect, a name lookup, an HTTP request), shared by
// the block and the worker: whichever lets go last frees it.
#pragma once

#include <atomic>
#include <system_error>
#include <thread>

#include "zt_blocking_wait.h"
#include "zt_net_cancel.h"
#include "zt_runtime.h"

class zt_net_job {
  public:
    zt_net_job() = default;
    zt_net_job(const zt_net_job&) = delete;
    zt_net_job& operator=(const zt_net_job&) = delete;

    // Runs run() on a detached worker; false, with nothing started and the
    // job still the caller's alone, when no thread can be had.
    bool start() {
        holders_.store(2);
        try {
            std::thread([this] {
                run();
                finished_.store(true, std::memory_order_release);
                let_go();
            }).detach();
        } catch (const std::system_error&) {
            holders_.store(1);
            return false;
        }
        return true;
    }

    // True once run() has returned: its results may be read.
    bool done() const { return finished_.load(std::memory_order_acquire); }

    // The block's side is done with the job, finished or not: an unfinished
    // one is cut short where it can be (its cancel request is made, then
    // cancel) and frees itself when it ends.
    void abandon() {
        if (!done()) {
            cancel_request_.request();
            cancel();
        }
        let_go();
    }

  protected:
    virtual ~zt_net_job() = default;
    // The operation, on the worker thread (or in place when start failed).
    virtual void run() = 0;
    // Asked on the block's side while run() may still be going.
    virtual void cancel() {}
    // Made when the block lets the job go unfinished: run() hands it to the
    // connects and waits it makes, which then give up at once.
    const zt_net_cancel* cancel_request() const { return &cancel_request_; }

  public:
    // Runs the operation on the calling thread (no worker could be had, or
    // the caller cannot be parked).
    void run_here() {
        run();
        finished_.store(true, std::memory_order_release);
    }

  private:
    void let_go() {
        if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    std::atomic<int> holders_{1};
    std::atomic<bool> finished_{false};
    zt_net_cancel cancel_request_;
};

// The job a block waits on, kept in its state across the passes its script is
// parked. A fresh evaluation (not the same statement resuming) lets an older
// job go. The job, finished, or NULL when the block must not wait: then the
// block was parked, or (with make returning NULL) nothing could be had.
template <typename Job, typename Make>
Job* zt_net_job_for(zt_runtime_context* context, Job** held, Make make) {
    if (*held != nullptr && !zt_runtime_resuming(context)) {
        (*held)->abandon();
        *held = nullptr;
    }
    if (*held == nullptr) {
        Job* job = make();
        if (job == nullptr) return nullptr;
        if (!zt_runtime_can_suspend(context) || !job->start()) {
            zt_blocking_wait wait;
            job->run_here();
            return job;
        }
        *held = job;
    }
    if (!(*held)->done()) {
        zt_runtime_suspend(context);
        return nullptr;
    }
    Job* job = *held;
    *held = nullptr;
    return job;
}
