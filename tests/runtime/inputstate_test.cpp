// The input state: pointer, keys, touches, sensors and the script timer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "zt_inputstate.h"
#include "zt_stage.h"

namespace {

// Runs every test on a freshly reset stage and input record. Both are shared between tests, and
// pointer and touch positions are converted with the stage's view size, so a size left by one test
// would shift the coordinates expected in another.
class InputState : public ::testing::Test {
protected:
    void SetUp() override {
        zt_stage_reset();  // view 480 x 360: window pixels map one to one
        zt_inputstate_reset();
    }
    // Needed by tests that change the view size or leave keys and sensors set, so nothing carries
    // over to tests outside this fixture.
    void TearDown() override {
        zt_inputstate_reset();
        zt_stage_reset();
    }
};

TEST_F(InputState, PointerIsMappedToTheStageAndClampedWhenOff) {
    struct row {
        const char* name;
        float px, py;
        bool left, right;
        bool over;
        float want_x, want_y;
    };
    // At this size x = px - 240 and y = 180 - py, so y grows upwards. A pointer at px = -100 would
    // be at -340 and is clamped to -240. Being off the stage changes only the position and the
    // over flag; the buttons are stored as given.
    const row rows[] = {
        {"centre", 240, 180, true, false, true, 0, 0},
        {"top-left corner", 0, 0, false, true, true, -240, 180},
        {"left of the stage", -100, 180, true, true, false, -240, 0},
        {"right of the stage", 900, 180, false, false, false, 240, 0},
        {"below the stage", 240, 500, false, false, false, 0, -180},
        {"above the stage", 240, -50, false, false, false, 0, 180},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_inputstate_set_mouse(r.px, r.py, r.left, r.right);
        EXPECT_EQ(zt_inputstate_mouse_over(), r.over);
        EXPECT_EQ(zt_inputstate_mouse_down(), r.left);
        EXPECT_EQ(zt_inputstate_mouse_right(), r.right);
        EXPECT_FLOAT_EQ(zt_inputstate_mouse_x(), r.want_x);
        EXPECT_FLOAT_EQ(zt_inputstate_mouse_y(), r.want_y);
    }
}

TEST_F(InputState, PointerFollowsTheStageScale) {
    zt_stage_set_view_size(960, 720);
    // The view is twice the stage size with its centre at (480, 360). The pointer is at (580,
    // 300): (580 - 480) / 2 = 50 and (360 - 300) / 2 = 30.
    zt_inputstate_set_mouse(480 + 2 * 50, 360 - 2 * 30, false, false);
    EXPECT_TRUE(zt_inputstate_mouse_over());
    EXPECT_FLOAT_EQ(zt_inputstate_mouse_x(), 50);
    EXPECT_FLOAT_EQ(zt_inputstate_mouse_y(), 30);
}

TEST_F(InputState, WheelAccumulatesUntilReset) {
    zt_inputstate_add_wheel(1.5f);
    zt_inputstate_add_wheel(-3);
    EXPECT_FLOAT_EQ(zt_inputstate_wheel(), -1.5f);
    zt_inputstate_reset_wheel();
    EXPECT_FLOAT_EQ(zt_inputstate_wheel(), 0);
}

TEST_F(InputState, OnlyKeyCodes1To127AreStored) {
    EXPECT_FALSE(zt_inputstate_any_key_down());
    // 0 and 128 lie just outside the accepted range. Such codes must be ignored when written and
    // answered with false when read, without indexing the key table.
    for (int code : {0, -1, 128, 1000}) {
        SCOPED_TRACE(code);
        zt_inputstate_set_key(code, true);
        zt_inputstate_set_last_key(code);
        EXPECT_FALSE(zt_inputstate_key_down(code));
        EXPECT_FALSE(zt_inputstate_any_key_down());
        EXPECT_EQ(zt_inputstate_last_key(), 0);
    }
    for (int code : {ZT_KEY_ESCAPE, ZT_KEY_A, ZT_KEY_OTHER}) {
        SCOPED_TRACE(code);
        zt_inputstate_clear_keys();
        zt_inputstate_set_key(code, true);
        zt_inputstate_set_last_key(code);
        EXPECT_TRUE(zt_inputstate_key_down(code));
        EXPECT_TRUE(zt_inputstate_any_key_down());
        // Pressing a key and naming the last key are separate calls; both were made above.
        EXPECT_EQ(zt_inputstate_last_key(), code);
        zt_inputstate_set_key(code, false);
        EXPECT_FALSE(zt_inputstate_key_down(code));
        EXPECT_FALSE(zt_inputstate_any_key_down());
    }
    // Only set_key is called for these two, so the last key is still ZT_KEY_OTHER from the final
    // pass of the loop.
    zt_inputstate_set_key(ZT_KEY_SPACE, true);
    zt_inputstate_set_key(ZT_KEY_Z, true);
    zt_inputstate_clear_keys();
    EXPECT_FALSE(zt_inputstate_any_key_down());
    EXPECT_EQ(zt_inputstate_last_key(), ZT_KEY_OTHER);  // clearing keys keeps the last key
}

TEST_F(InputState, TouchesAreClampedToTenAndMapped) {
    // One more than the limit of ten, so the last entry has to be dropped.
    float xs[11], ys[11];
    for (int i = 0; i < 11; i++) {
        xs[i] = 240.0f + static_cast<float>(i);
        // Window y falls as i rises, and the stage's y axis points up, so touch i ends up at (i,
        // i).
        ys[i] = 180.0f - static_cast<float>(i);
    }
    zt_inputstate_set_touches(11, xs, ys);
    EXPECT_EQ(zt_inputstate_touch_count(), ZT_INPUT_TOUCHES_MAX);
    for (int i = 0; i < 10; i++) {
        EXPECT_FLOAT_EQ(zt_inputstate_touch_x(i), static_cast<float>(i)) << i;
        EXPECT_FLOAT_EQ(zt_inputstate_touch_y(i), static_cast<float>(i)) << i;
    }
    // Index 10 was supplied but not kept. An index outside the count reads as 0, just as a
    // negative one does.
    EXPECT_FLOAT_EQ(zt_inputstate_touch_x(10), 0);
    EXPECT_FLOAT_EQ(zt_inputstate_touch_y(-1), 0);

    zt_inputstate_set_touches(1, xs, ys);
    EXPECT_EQ(zt_inputstate_touch_count(), 1);
    EXPECT_FLOAT_EQ(zt_inputstate_touch_x(1), 0);  // beyond the count, though stored before
    zt_inputstate_set_touches(-3, xs, ys);
    EXPECT_EQ(zt_inputstate_touch_count(), 0);
    // A missing coordinate array counts as no touches, whatever count is given with it.
    zt_inputstate_set_touches(4, nullptr, ys);
    EXPECT_EQ(zt_inputstate_touch_count(), 0);
}

TEST_F(InputState, SensorsStoreValuesOnlyWhenPresent) {
    zt_inputstate_set_accel(true, 1, 2, 3);
    // The rates go in as radians and come out as degrees: 1 becomes 57.29578 and -0.5 becomes
    // -28.64789. Acceleration is returned unchanged.
    zt_inputstate_set_gyro(true, 1, -0.5f, 0);
    EXPECT_TRUE(zt_inputstate_has_accel());
    EXPECT_TRUE(zt_inputstate_has_gyro());
    EXPECT_FLOAT_EQ(zt_inputstate_accel(0), 1);
    EXPECT_FLOAT_EQ(zt_inputstate_accel(2), 3);
    EXPECT_FLOAT_EQ(zt_inputstate_accel(3), 0);
    EXPECT_FLOAT_EQ(zt_inputstate_accel(-1), 0);
    EXPECT_NEAR(zt_inputstate_gyro(0), 57.29578, 1e-5);
    EXPECT_NEAR(zt_inputstate_gyro(1), -28.64789, 1e-5);
    EXPECT_DOUBLE_EQ(zt_inputstate_gyro(3), 0);

    // The values passed with false are ignored, and the earlier readings must be wiped too, so
    // neither 1, 2, 3 nor 4, 5, 6 can be read afterwards.
    zt_inputstate_set_accel(false, 4, 5, 6);
    zt_inputstate_set_gyro(false, 4, 5, 6);
    EXPECT_FALSE(zt_inputstate_has_accel());
    EXPECT_FALSE(zt_inputstate_has_gyro());
    for (int axis = 0; axis < 3; axis++) {
        EXPECT_FLOAT_EQ(zt_inputstate_accel(axis), 0) << axis;
        EXPECT_DOUBLE_EQ(zt_inputstate_gyro(axis), 0) << axis;
    }
}

TEST_F(InputState, ResetZeroesEverything) {
    // The centre of the stage makes the over flag true. Each field checked below is first given a
    // value other than its reset one, otherwise the checks would pass without a reset.
    zt_inputstate_set_mouse(240, 180, true, true);
    zt_inputstate_add_wheel(2);
    zt_inputstate_set_key(ZT_KEY_A, true);
    zt_inputstate_set_last_key(ZT_KEY_A);
    const float xs[] = {1}, ys[] = {1};
    zt_inputstate_set_touches(1, xs, ys);
    zt_inputstate_set_accel(true, 1, 1, 1);
    zt_inputstate_set_gyro(true, 1, 1, 1);
    zt_inputstate_reset();
    EXPECT_FALSE(zt_inputstate_mouse_over());
    EXPECT_FALSE(zt_inputstate_mouse_down());
    EXPECT_FALSE(zt_inputstate_mouse_right());
    EXPECT_FLOAT_EQ(zt_inputstate_wheel(), 0);
    EXPECT_FALSE(zt_inputstate_any_key_down());
    EXPECT_EQ(zt_inputstate_last_key(), 0);
    EXPECT_EQ(zt_inputstate_touch_count(), 0);
    EXPECT_FALSE(zt_inputstate_has_accel());
    EXPECT_FALSE(zt_inputstate_has_gyro());
}

// Bounds are loose on purpose: only the sleep's lower bound is certain.
TEST_F(InputState, TimerCountsFromItsStartAndRestartsOnReset) {
    constexpr double kSleep = 0.2;
    // The timer has no start until it is first read, so this reading is close to 0.
    const double first = zt_inputstate_timer();  // starts the timer
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, kSleep);
    std::this_thread::sleep_for(std::chrono::duration<double>(kSleep));
    const double later = zt_inputstate_timer();
    // Compares the difference between two readings, so the time that passed before the first one
    // does not matter.
    EXPECT_GE(later - first, kSleep);
    EXPECT_LT(later - first, 60.0);

    zt_inputstate_reset_timer();
    const double after_reset = zt_inputstate_timer();
    EXPECT_GE(after_reset, 0.0);
    // later is at least 0.2 because of the sleep, so a reading taken right after the restart has
    // to be smaller.
    EXPECT_LT(after_reset, later);

    std::this_thread::sleep_for(std::chrono::duration<double>(kSleep));
    const double before_reset = zt_inputstate_timer();
    // Counted from the restart, which came before the sleep, so the full 0.2 seconds must be
    // included.
    EXPECT_GE(before_reset, kSleep);
    zt_inputstate_reset();  // the timer is part of the record: the next read starts it again
    EXPECT_LT(zt_inputstate_timer(), before_reset);
}

}  // namespace
