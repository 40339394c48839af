// The worker pool: chunking of a range, inline runs, nested loops and exact
// coverage of every index.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "zt_tensor_pool.h"

namespace {

struct chunk_log {
    std::mutex mutex;
    std::vector<std::pair<int, int>> ranges;
    std::vector<std::thread::id> threads;
};

void log_range(void* user, int32_t begin, int32_t end) {
    auto* log = static_cast<chunk_log*>(user);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->ranges.emplace_back(begin, end);
    log->threads.push_back(std::this_thread::get_id());
}

class PoolTest : public ::testing::Test {
protected:
    void start(int workers) {
        zt_tensor_pool_stop();
        zt_tensor_pool_start_with(workers);
    }
    void TearDown() override { zt_tensor_pool_stop(); }
};

TEST_F(PoolTest, ThreeWorkersSplitAHundredIntoSixteenChunksCoveringEachIndexOnce) {
    start(3);
    ASSERT_EQ(zt_tensor_pool_workers(), 3);
    chunk_log log;
    zt_tensor_parallel_for(100, log_range, &log);
    std::sort(log.ranges.begin(), log.ranges.end());
    ASSERT_EQ(log.ranges.size(), 16u);
    EXPECT_EQ(log.ranges.front(), std::make_pair(0, 6));
    EXPECT_EQ(log.ranges.back(), std::make_pair(93, 100));
    for (size_t i = 1; i < log.ranges.size(); i++) EXPECT_EQ(log.ranges[i].first, log.ranges[i - 1].second);
}

TEST_F(PoolTest, SmallRangesGiveOneIndexPerChunkAndEveryRunCoversExactlyOnce) {
    start(8);
    chunk_log log;
    zt_tensor_parallel_for(3, log_range, &log);
    std::sort(log.ranges.begin(), log.ranges.end());
    EXPECT_EQ(log.ranges, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));

    // Many jobs in a row: each index counted exactly once per job.
    std::vector<std::atomic<int>> hits(1000);
    auto count = [](void* user, int32_t begin, int32_t end) {
        auto* h = static_cast<std::vector<std::atomic<int>>*>(user);
        for (int32_t i = begin; i < end; i++) (*h)[i]++;
    };
    for (int job = 0; job < 50; job++) zt_tensor_parallel_for(1000, count, &hits);
    for (size_t i = 0; i < hits.size(); i++) ASSERT_EQ(hits[i].load(), 50) << i;
}

TEST_F(PoolTest, WithoutWorkersOrForOneIndexTheWholeRangeRunsAsOneCallOnTheCaller) {
    struct {
        int n;
        int workers;
    } rows[] = {{100, 0}, {1, 4}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.workers);
        start(row.workers);
        chunk_log log;
        zt_tensor_parallel_for(row.n, log_range, &log);
        ASSERT_EQ(log.ranges.size(), 1u);
        EXPECT_EQ(log.ranges[0], std::make_pair(0, row.n));
        EXPECT_EQ(log.threads[0], std::this_thread::get_id());
        zt_tensor_pool_stop();
    }
    chunk_log none;
    zt_tensor_parallel_for(0, log_range, &none);
    zt_tensor_parallel_for(-5, log_range, &none);
    EXPECT_TRUE(none.ranges.empty());
}

struct nested_record {
    std::mutex mutex;
    std::vector<chunk_log*> inner;
};

void nested_outer(void* user, int32_t, int32_t) {
    auto* rec = static_cast<nested_record*>(user);
    auto* log = new chunk_log;
    zt_tensor_parallel_for(50, log_range, log);
    std::lock_guard<std::mutex> lock(rec->mutex);
    rec->inner.push_back(log);
}

TEST_F(PoolTest, ALoopStartedInsideAChunkRunsInlineAsOneCall) {
    start(3);
    nested_record rec;
    zt_tensor_parallel_for(40, nested_outer, &rec);
    ASSERT_EQ(rec.inner.size(), 16u);
    for (chunk_log* log : rec.inner) {
        ASSERT_EQ(log->ranges.size(), 1u);
        EXPECT_EQ(log->ranges[0], std::make_pair(0, 50));
        delete log;
    }
}

TEST_F(PoolTest, StartingTwiceKeepsTheWorkersAndTheDefaultLeavesOneProcessorForTheCaller) {
    start(2);
    zt_tensor_pool_start_with(5);
    EXPECT_EQ(zt_tensor_pool_workers(), 2);
    zt_tensor_pool_stop();
    zt_tensor_pool_start_with(100);
    EXPECT_EQ(zt_tensor_pool_workers(), ZT_TENSOR_POOL_MAX_WORKERS);
    zt_tensor_pool_stop();
    zt_tensor_pool_start();
    unsigned processors = std::thread::hardware_concurrency();
    int expected = processors < 2 ? 0 : std::min<int>(static_cast<int>(processors) - 1, 32);
    EXPECT_EQ(zt_tensor_pool_workers(), expected);
}

// A pool started again after a stop must not answer for the jobs of its
// earlier life. A worker that did would report one job done twice, so a
// caller could return while another worker was still in its chunk, or wait
// forever for a count that went past zero. The race needs a newly started
// worker to wake while the first job is posted, so the pool is restarted many
// times with slow chunks. The rounds run on a thread of their own, so that a
// pool that never returns fails the test instead of holding up the run.
void slow_count(void* user, int32_t begin, int32_t end) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    static_cast<std::atomic<int>*>(user)->fetch_add(end - begin);
}

TEST_F(PoolTest, ARestartedPoolReturnsOnlyWhenEveryChunkOfItsJobHasEnded) {
    std::promise<int> rounds_done;
    std::future<int> result = rounds_done.get_future();
    std::thread rounds([&] {
        for (int round = 0; round < 500; round++) {
            zt_tensor_pool_stop();
            zt_tensor_pool_start_with(8);
            std::atomic<int> done{0};
            zt_tensor_parallel_for(16, slow_count, &done);
            if (done.load() != 16) {
                rounds_done.set_value(round);
                return;
            }
        }
        rounds_done.set_value(-1);
    });
    if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "a restarted worker pool never returned from its job\n");
        std::abort();  // the round thread is stuck inside the pool and cannot be joined
    }
    rounds.join();
    EXPECT_EQ(result.get(), -1) << "a loop returned before all its chunks had ended";
}

}  // namespace
