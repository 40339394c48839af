// Jobs let go unfinished by their blocks, by how they end: one freed by its
// worker, one joined (the block's side waits), one set aside (the block's side
// goes on at once and frees it on its own thread once the worker is over); at
// most ZT_JOB_SET_ASIDE_MAX are set aside, and a drain waits for them all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "zt_job.h"
#include "zt_work.h"

namespace {

// What a test sees of one job: whether it saw its cancel request, and when and
// on which thread it was freed. The job's worker runs until the gate opens,
// cancelled or not, as a pool thread that notices a stop late would.
struct job_probe {
    std::atomic<bool> gate{false};
    std::atomic<bool> saw_cancel{false};
    std::atomic<bool> freed{false};
    std::thread::id freed_on;
};

class gated_job final : public zt_job {
  public:
    gated_job(job_probe& probe, zt_job_release release) : zt_job(release), probe_(probe) {}

  protected:
    ~gated_job() override {
        probe_.freed_on = std::this_thread::get_id();
        probe_.freed.store(true, std::memory_order_release);
    }

  private:
    void run() override {
        while (!probe_.gate.load()) {
            if (zt_work_cancelled()) probe_.saw_cancel = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (zt_work_cancelled()) probe_.saw_cancel = true;
    }

    job_probe& probe_;
};

// A hang guard, not a timing: polls until the condition holds or 30 s pass.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class JobSetAside : public ::testing::Test {
  protected:
    void TearDown() override {
        for (auto& probe : probes) probe->gate = true;
        zt_job::drain_set_aside();
        EXPECT_EQ(zt_job::set_aside_count(), 0);
        for (auto& probe : probes) EXPECT_TRUE(eventually([&] { return probe->freed.load(); }));
    }

    job_probe& started(zt_job_release release) {
        probes.push_back(std::make_unique<job_probe>());
        job_probe& probe = *probes.back();
        auto* job = new gated_job(probe, release);
        EXPECT_TRUE(job->start());
        jobs.push_back(job);
        return probe;
    }

    // Opens the job's gate from another thread once its worker has seen the
    // cancel request, that is once the block's side has begun to let it go.
    std::thread open_when_cancelled(job_probe& probe) {
        return std::thread([&probe] {
            eventually([&] { return probe.saw_cancel.load(); });
            probe.gate = true;
        });
    }

    std::vector<std::unique_ptr<job_probe>> probes;
    std::vector<zt_job*> jobs;
};

TEST_F(JobSetAside, AnUnfinishedJobEndsAsItsReleaseSays) {
    struct row {
        const char* name;
        zt_job_release release;
        bool block_side_waits;  // abandon returns only once the worker is over
        bool freed_here;        // freed on the block's thread, not the worker's
    };
    const row rows[] = {
        {"freed by its worker", zt_job_release::by_worker, false, false},
        {"joined", zt_job_release::joined, true, true},
        {"set aside", zt_job_release::set_aside, false, true},
    };
    const std::thread::id here = std::this_thread::get_id();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        job_probe& probe = started(r.release);
        std::thread opener;
        if (r.block_side_waits) opener = open_when_cancelled(probe);
        jobs.back()->abandon();
        if (r.block_side_waits) {
            EXPECT_TRUE(probe.freed) << "abandon returned before the worker was over";
        } else {
            EXPECT_FALSE(probe.freed) << "the job was freed while its worker ran";
            EXPECT_EQ(zt_job::set_aside_count(), r.release == zt_job_release::set_aside ? 1 : 0);
            // The worker sees the cancel request while it still runs.
            EXPECT_TRUE(eventually([&] { return probe.saw_cancel.load(); }));
            zt_job::reap_set_aside();
            EXPECT_FALSE(probe.freed) << "a job was freed while its worker ran";
            probe.gate = true;
            EXPECT_TRUE(eventually([&] {
                zt_job::reap_set_aside();
                return probe.freed.load();
            }));
        }
        if (opener.joinable()) opener.join();
        EXPECT_TRUE(probe.saw_cancel);
        EXPECT_EQ(probe.freed_on == here, r.freed_here);
        EXPECT_EQ(zt_job::set_aside_count(), 0);
    }
}

TEST_F(JobSetAside, AtMostTheLimitIsSetAsideAndTheNextStopWaitsForItsOwnJob) {
    for (int i = 0; i < ZT_JOB_SET_ASIDE_MAX; i++) {
        started(zt_job_release::set_aside);
        jobs.back()->abandon();
    }
    EXPECT_EQ(zt_job::set_aside_count(), ZT_JOB_SET_ASIDE_MAX);
    job_probe& one_more = started(zt_job_release::set_aside);
    std::thread opener = open_when_cancelled(one_more);
    jobs.back()->abandon();
    opener.join();
    EXPECT_TRUE(one_more.freed) << "the job beyond the limit was not waited for";
    EXPECT_EQ(one_more.freed_on, std::this_thread::get_id());
    EXPECT_EQ(zt_job::set_aside_count(), ZT_JOB_SET_ASIDE_MAX);

    // A drain waits for every job set aside and frees them here.
    std::vector<std::thread> openers;
    for (int i = 0; i < ZT_JOB_SET_ASIDE_MAX; i++) openers.push_back(open_when_cancelled(*probes[i]));
    zt_job::drain_set_aside();
    for (std::thread& opener_i : openers) opener_i.join();
    EXPECT_EQ(zt_job::set_aside_count(), 0);
    for (int i = 0; i < ZT_JOB_SET_ASIDE_MAX; i++) {
        EXPECT_TRUE(probes[i]->freed);
        EXPECT_EQ(probes[i]->freed_on, std::this_thread::get_id());
    }
}

}  // namespace
