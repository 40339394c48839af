// Large lists let go: a list of lone leaves is freed on the freeing worker,
// anything else in place, and what its items are is never changed by it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zt_json.h"
#include "zt_json_arena.h"
#include "zt_let_go.h"
#include "zt_ref.h"
#include "zt_work.h"

namespace {

// Enough items that a list of them goes to the worker when it qualifies.
constexpr int BIG = 40000;

// Keeps the freeing worker busy until opened, so that what was handed over
// can be counted before it runs.
struct worker_gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;  // the worker is in hold() and does nothing else
    bool opened = false;

    static void hold(void* self) {
        auto* gate = static_cast<worker_gate*>(self);
        std::unique_lock lock(gate->mutex);
        gate->holding = true;
        gate->changed.notify_all();
        gate->changed.wait(lock, [gate] { return gate->opened; });
    }
    // Waits until the worker sits in hold(), so that it holds no lock of the
    // allocator's (it stays there, touching no memory, until opened).
    void wait_held() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return holding; });
    }
    void open() {
        {
            std::lock_guard lock(mutex);
            opened = true;
        }
        changed.notify_all();
    }
};

class JsonLetGoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zt_let_go_drain();
        ASSERT_EQ(zt_let_go_pending(), 0u);
        ASSERT_TRUE(zt_let_go_later(worker_gate::hold, &gate_));
    }
    void TearDown() override {
        gate_.open();
        zt_let_go_drain();
        EXPECT_EQ(zt_let_go_pending(), 0u);
    }
    // Tasks handed over besides the gate.
    static size_t handed_over() { return zt_let_go_pending() - 1; }

    worker_gate gate_;
};

// A list of `count` items: numbers, bools, nulls and strings (short ones in
// the node, long ones in a text of their own), each held by the list alone.
zt_json_node* lone_leaves(int count) {
    zt_json_node* list = zt_json_new_array();
    for (int i = 0; i < count; i++) {
        zt_json_node* item = nullptr;
        switch (i % 5) {
            case 0: item = zt_json_new_number(i); break;
            case 1: item = zt_json_new_bool(i % 2 == 0); break;
            case 2: item = zt_json_new_null(); break;
            case 3: item = zt_json_new_string("ab"); break;
            default: item = zt_json_new_string(std::string(100, 'x').append(std::to_string(i)).c_str()); break;
        }
        EXPECT_TRUE(zt_json_array_take(list, item));
    }
    return list;
}

// The exit code of a child process; 3 when it did not exit by itself, 4
// when it had not ended after a generous while (it is killed then).
int child_exit_code(pid_t child) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // hang guard
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
        if (ended < 0) return 3;
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 4;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(JsonLetGoTest, LargeListOfLoneLeavesIsFreedOnTheWorker) {
    zt_json_node* list = lone_leaves(BIG);
    zt_json_release(list);
    EXPECT_EQ(handed_over(), 1u);
    gate_.open();
    zt_let_go_drain();
    EXPECT_EQ(zt_let_go_pending(), 0u);  // and the leak check finds nothing of it
}

TEST_F(JsonLetGoTest, ListHeldInsideAnotherIsHandedOverWithItsLastHolder) {
    zt_json_node* outer = zt_json_new_object();
    ASSERT_TRUE(zt_json_object_take(outer, "valores", lone_leaves(BIG)));
    zt_json_release(outer);
    EXPECT_EQ(handed_over(), 1u);
}

TEST_F(JsonLetGoTest, SmallListIsFreedInPlace) {
    zt_json_release(lone_leaves(1000));
    EXPECT_EQ(handed_over(), 0u);
}

// Each row: an item that does not qualify, and where in a large list it sits.
// The list is freed in place; an item held elsewhere stays alive and whole.
TEST_F(JsonLetGoTest, ListWithAnItemThatIsNotALoneLeafIsFreedInPlace) {
    enum class odd { shared_number, shared_string, nested_list, nested_object, arena_string };
    struct row {
        const char* name;
        odd what;
        int at;
        bool held_elsewhere;
    };
    const row rows[] = {
        {"shared number first", odd::shared_number, 0, true},
        {"shared string last", odd::shared_string, BIG - 1, true},
        {"nested list held elsewhere", odd::nested_list, BIG / 2, true},
        {"nested list alone", odd::nested_list, BIG / 2, false},
        {"nested object alone last", odd::nested_object, BIG - 1, false},
        {"arena string alone first", odd::arena_string, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_json_arena* arena = zt_json_arena_new();
        ASSERT_NE(arena, nullptr);
        zt_json_node* odd_item = nullptr;
        switch (r.what) {
            case odd::shared_number: odd_item = zt_json_new_number(42.5); break;
            case odd::shared_string: odd_item = zt_json_new_string(std::string(200, 'k').c_str()); break;
            case odd::nested_list: odd_item = lone_leaves(7); break;
            case odd::nested_object: odd_item = zt_json_new_object(); break;
            case odd::arena_string: odd_item = zt_json_arena_string(arena, "arena", 5); break;
        }
        ASSERT_NE(odd_item, nullptr);
        if (r.what == odd::nested_object) {
            ASSERT_TRUE(zt_json_object_take(odd_item, "n", lone_leaves(3)));
        }
        zt_json_arena_release(arena);
        char* text_before = zt_json_to_text(odd_item);
        ASSERT_NE(text_before, nullptr);
        zt_json_node* list = lone_leaves(BIG);
        ASSERT_TRUE(zt_json_array_set(list, r.at, odd_item));
        if (!r.held_elsewhere) zt_json_release(odd_item);
        zt_json_release(list);
        EXPECT_EQ(handed_over(), 0u);
        if (r.held_elsewhere) {
            EXPECT_EQ(zt_ref_count(odd_item), 1);
            char* text_after = zt_json_to_text(odd_item);
            ASSERT_NE(text_after, nullptr);
            EXPECT_STREQ(text_after, text_before);
            std::free(text_after);
            zt_json_release(odd_item);
        }
        std::free(text_before);
    }
}

TEST_F(JsonLetGoTest, ArenaMadeListIsFreedInPlace) {
    zt_json_arena* arena = zt_json_arena_new();
    ASSERT_NE(arena, nullptr);
    std::vector<zt_json_node*> items;
    for (int i = 0; i < BIG; i++) items.push_back(zt_json_new_number(i));
    zt_json_node* list = zt_json_arena_array(arena, BIG, items.data());
    ASSERT_NE(list, nullptr);
    for (zt_json_node* item : items) zt_json_release(item);  // the list holds each alone now
    zt_json_arena_release(arena);
    zt_json_release(list);
    EXPECT_EQ(handed_over(), 0u);
}

// With the worker busy and many large lists let go, those past the bound on
// waiting tasks are freed in place: nothing is lost and nothing leaks.
TEST_F(JsonLetGoTest, ListsPastTheBoundOnWaitingTasksAreFreedInPlace) {
    zt_json_node* list = zt_json_new_array();
    for (int i = 0; i < BIG; i++) ASSERT_TRUE(zt_json_array_take(list, zt_json_new_number(i)));
    for (size_t i = 0; i < ZT_LET_GO_MAX_PENDING + 3; i++) {
        zt_json_node* copy = zt_json_clone(list);
        ASSERT_NE(copy, nullptr);
        zt_json_release(copy);
    }
    EXPECT_EQ(zt_let_go_pending(), ZT_LET_GO_MAX_PENDING);
    zt_json_release(list);
    EXPECT_EQ(zt_let_go_pending(), ZT_LET_GO_MAX_PENDING);
}

// A child forked from the process has no worker: it frees in place and
// nothing waits in it for a worker that is not there.
// The child allocates and frees, so no other thread may hold an allocator
// lock when it is forked: the death test runs in a fresh copy of the program
// (threadsafe style: exec, not a bare fork), where the only other thread is
// the worker, and the fork waits until the worker sits in the gate.
TEST_F(JsonLetGoTest, ForkedChildFreesInPlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            gate_.wait_held();
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                zt_json_release(lone_leaves(BIG));
                zt_let_go_drain();
                std::_Exit(zt_let_go_pending() == 0 ? 0 : 1);
            }
            if (child < 0) std::_Exit(2);
            std::_Exit(child_exit_code(child));
        },
        ::testing::ExitedWithCode(0), "");
}

// A quit that drains while the worker is stuck waits only a short while.
TEST_F(JsonLetGoTest, DrainDuringQuitDoesNotWaitForAStuckWorker) {
    zt_runtime_interrupt();
    const auto start = std::chrono::steady_clock::now();
    zt_let_go_drain();
    const auto waited = std::chrono::steady_clock::now() - start;
    zt_runtime_clear_interrupt();
    EXPECT_EQ(zt_let_go_pending(), 1u);
    EXPECT_LT(waited, std::chrono::seconds(20));  // hang guard
}

}  // namespace
