// Work that a block runs on a thread of its own while its script waits parked
// (a connect, a name lookup, an HTTP request, a long computation), shared by
// the block and the worker. How a job the block lets go unfinished ends is its
// zt_job_release: a job that only touches what it owns is freed by its worker;
// a joining job (one that reads what the block's thread owns) is cut short and
// waited for, so that it always ends on the block's thread; a job set aside
// owns what it reads and writes but holds counted objects that only the
// blocks' thread may let go: it is cut short and not waited for, and that
// thread frees it once its worker is over (zt_job_reap_set_aside).
#pragma once

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "zt_blocking_wait.h"
#include "zt_compat.h"
#include "zt_net_cancel.h"
#include "zt_runtime.h"
#include "zt_work.h"

// How a job that its block lets go unfinished ends (see the top of this file).
enum class zt_job_release { by_worker, joined, set_aside };

// At most this many jobs are set aside at once; a stop that would set aside
// one more waits for it instead, so that the memory works let go still hold
// stays bounded when runs are started and stopped in quick succession.
inline constexpr int ZT_JOB_SET_ASIDE_MAX = 4;

class zt_job {
  public:
    zt_job(const zt_job&) = delete;
    zt_job& operator=(const zt_job&) = delete;

    // Runs run() on a worker of the pool (zt_job.cpp): an idle worker takes
    // it, or a new one starts when every worker is busy; false, with nothing
    // started and the job still the caller's alone, when no thread can be had.
    bool start() {
        holders_.store(2);
        if (!submit(this)) {
            holders_.store(1);
            return false;
        }
        return true;
    }
    // True once run() has returned: its results may be read.
    bool done() const { return finished_.load(std::memory_order_acquire); }

    // The block's side is done with the job, finished or not: an unfinished
    // one is cut short where it can be (the cancel flag, cancel()). A joining
    // job is freed here once its worker let go; one to be set aside whose
    // worker still runs is set aside (or, when ZT_JOB_SET_ASIDE_MAX are
    // already, waited for and freed here); any other frees itself when its
    // worker ends. A job that is joined or set aside is let go on the blocks'
    // thread only.
    void abandon() {
        if (!done()) {
            cancel_.store(true, std::memory_order_relaxed);
            cancel_request_.request();
            cancel();
        }
        if (release_ == zt_job_release::set_aside && !worker_over() && set_aside(this)) return;
        if (release_ != zt_job_release::by_worker) {
            while (!worker_over()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        let_go();
    }

    // Runs the operation on the calling thread (no worker could be had).
    void run_here() {
        {
            zt_work_scope scope(&cancel_);
            run();
        }
        finished_.store(true, std::memory_order_release);
    }

    // The jobs set aside whose workers are over are freed; on the blocks'
    // thread (the editor's frame, a new job, a stop).
    static void reap_set_aside();
    // Waits for every job set aside to be over and frees them all; on the
    // blocks' thread, before what their work uses (the tensor pool, the
    // libraries) goes away.
    static void drain_set_aside();
    // How many jobs are set aside now.
    static int set_aside_count();
    // For tests that must stop a work while it is surely still out: while
    // held, a worker waits before its work until released or let go (a stop),
    // 30 s at most.
    static void hold_workers(bool hold);

  protected:
    explicit zt_job(bool joins = false) : release_(joins ? zt_job_release::joined : zt_job_release::by_worker) {}
    explicit zt_job(zt_job_release release) : release_(release) {}
    virtual ~zt_job() = default;
    // The operation, on the worker thread (or in place when start failed).
    // A long one asks zt_work_cancelled() as it goes.
    virtual void run() = 0;
    // Asked on the block's side while run() may still be going, after the
    // cancel flag is set.
    virtual void cancel() {}
    // Made when the block lets the job go unfinished: run() hands it to the
    // connects and waits it makes, which then give up at once.
    const zt_net_cancel* cancel_request() const { return &cancel_request_; }

  private:
    // Hands the job to the pool; false when no worker could be had.
    static bool submit(zt_job* job);
    // What a worker does with a job it took: runs it, then lets it go as
    // its release says.
    void work() {
        wait_while_held(cancel_);
        {
            zt_work_scope scope(&cancel_);
            run();
        }
        finished_.store(true, std::memory_order_release);
        // A job let go unfinished (a stop) is freed here: what it held
        // goes back to the system rather than stay with the process.
        const bool let_go_unfinished = cancel_.load(std::memory_order_relaxed);
        if (let_go() && let_go_unfinished) zt_compat_give_back_memory();
    }
    // Returns at once unless hold_workers holds the workers.
    static void wait_while_held(const std::atomic<bool>& cancelled);
    // True when this was the last hold and the job is freed.
    bool let_go() {
        if (holders_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
        delete this;
        return true;
    }
    // True once no worker holds the job: it was never started, or its worker
    // let go (everything it did is visible).
    bool worker_over() const { return holders_.load(std::memory_order_acquire) <= 1; }
    // Takes the block's hold of a job whose worker still runs; false when
    // ZT_JOB_SET_ASIDE_MAX jobs are set aside already.
    static bool set_aside(zt_job* job);

    std::atomic<int> holders_{1};
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancel_{false};
    zt_net_cancel cancel_request_;
    const zt_job_release release_;
};

inline constexpr const char* ZT_JOB_INTERRUPTED = "interrompido";

// Where the block cannot be parked (no VM, or a caller that cannot run its
// statement again), the job still runs on a worker while this thread waits,
// so that the process-wide interrupt (a quit signal) ends the wait: then the
// job is let go and the runtime error says "interrompido". False then.
template <typename Job>
bool zt_job_wait_here(zt_runtime_context* context, Job* job) {
    zt_blocking_wait wait;
    if (!job->start()) {
        job->run_here();
        return true;
    }
    while (!job->done()) {
        if (zt_runtime_interrupted()) {
            job->abandon();
            zt_runtime_set_error(context, "%s", ZT_JOB_INTERRUPTED);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// The job a block waits on, kept in its state across the passes its script is
// parked. A fresh evaluation (not the same statement resuming) lets an older
// job go. The job, finished, or NULL when the block must not go on now: then
// the block was parked, or (with make returning NULL, or an interrupted wait
// in place, the runtime error set) nothing could be had.
template <typename Job, typename Make>
Job* zt_job_for(zt_runtime_context* context, Job** held, Make make) {
    if (*held != nullptr && !zt_runtime_resuming(context)) {
        (*held)->abandon();
        *held = nullptr;
    }
    if (*held == nullptr) {
        zt_job::reap_set_aside();
        Job* job = make();
        if (job == nullptr) return nullptr;
        if (!zt_runtime_can_suspend(context)) return zt_job_wait_here(context, job) ? job : nullptr;
        if (!job->start()) {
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
