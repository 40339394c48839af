// Vector drawings: the refcounted object and its appenders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "zt_drawing.h"

namespace {

// Owns one reference to a drawing for the length of a test.
struct drawing_ref {
    zt_drawing* drawing;
    // Takes over the reference the caller already holds and does not retain it, so it is meant for
    // the direct result of a new or copy call.
    explicit drawing_ref(zt_drawing* d) : drawing(d) {}
    // Runs on an early return from a failed ASSERT too. A null drawing, such as a failed copy, is
    // fine because release accepts null.
    ~drawing_ref() { zt_drawing_release(drawing); }
    // A copy would release the same single reference a second time.
    drawing_ref(const drawing_ref&) = delete;
    drawing_ref& operator=(const drawing_ref&) = delete;
    zt_drawing* get() const { return drawing; }
};

// The temporary value holds its own reference and gives it back on destroy, so the caller's count
// is unchanged afterwards. The text is a separate allocation that must be freed, hence the copy
// into a string first; a null text becomes an empty string.
std::string formatted(zt_drawing* drawing) {
    zt_value value = zt_value_from_drawing(drawing);
    char* text = zt_value_to_text(&value);
    std::string s = text != nullptr ? text : "";
    std::free(text);
    zt_value_destroy(&value);
    return s;
}

TEST(Drawing, NewIsEmptyWithOneReference) {
    drawing_ref drawing(zt_drawing_new());
    ASSERT_NE(drawing.get(), nullptr);
    EXPECT_EQ(drawing.get()->count, 0);
    EXPECT_EQ(drawing.get()->capacity, ZT_DRAWING_FIRST_CAPACITY);
    EXPECT_EQ(zt_ref_count(drawing.get()), 1);
    EXPECT_STREQ(drawing.get()->cls->name, "desenho vetorial");
}

TEST(Drawing, EachAppenderStoresItsKindAndZeroesUnusedParameters) {
    struct row {
        const char* name;
        std::function<bool(zt_drawing*)> append;
        zt_drawing_command want;
    };
    // Arguments go into p in call order, with the unused tail zero: a circle fills three of the
    // five. The raw push shows that an arbitrary kind, 42, is stored without being checked.
    const row rows[] = {
        {"begin path", zt_drawing_begin_path, {ZT_VCMD_BEGIN_PATH, {0, 0, 0, 0, 0}}},
        {"move to", [](zt_drawing* d) { return zt_drawing_move_to(d, 1, 2); }, {ZT_VCMD_MOVE_TO, {1, 2, 0, 0, 0}}},
        {"line to", [](zt_drawing* d) { return zt_drawing_line_to(d, 3, 4); }, {ZT_VCMD_LINE_TO, {3, 4, 0, 0, 0}}},
        {"close path", zt_drawing_close_path, {ZT_VCMD_CLOSE_PATH, {0, 0, 0, 0, 0}}},
        {"stroke", [](zt_drawing* d) { return zt_drawing_stroke(d, .1f, .2f, .3f, .4f, 5); },
         {ZT_VCMD_STROKE, {.1f, .2f, .3f, .4f, 5}}},
        {"set colour", [](zt_drawing* d) { return zt_drawing_set_color(d, .1f, .2f, .3f, .4f); },
         {ZT_VCMD_SET_COLOR, {.1f, .2f, .3f, .4f, 0}}},
        {"rect", [](zt_drawing* d) { return zt_drawing_rect(d, 1, 2, 3, 4); }, {ZT_VCMD_RECT, {1, 2, 3, 4, 0}}},
        {"circle", [](zt_drawing* d) { return zt_drawing_circle(d, 1, 2, 3); }, {ZT_VCMD_CIRCLE, {1, 2, 3, 0, 0}}},
        {"raw push", [](zt_drawing* d) { return zt_drawing_push(d, 42, 1, 2, 3, 4, 5); }, {42, {1, 2, 3, 4, 5}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        drawing_ref drawing(zt_drawing_new());
        ASSERT_TRUE(r.append(drawing.get()));
        ASSERT_EQ(drawing.get()->count, 1);
        const zt_drawing_command& c = drawing.get()->commands[0];
        EXPECT_EQ(c.kind, r.want.kind);
        for (int i = 0; i < 5; i++) EXPECT_EQ(c.p[i], r.want.p[i]) << "p" << i + 1;
        // Appending to no drawing reports failure through the return value instead of crashing.
        EXPECT_FALSE(r.append(nullptr));
    }
}

TEST(Drawing, GrowsByDoublingAndKeepsTheOrder) {
    drawing_ref drawing(zt_drawing_new());
    // Seventeen is one more than 16 and 33 one more than 32, so each loop ends just after growth
    // was needed, and the capacity shows how far it went.
    for (int i = 0; i < 17; i++) ASSERT_TRUE(zt_drawing_move_to(drawing.get(), static_cast<float>(i), 0));
    EXPECT_EQ(drawing.get()->capacity, 32);
    for (int i = 17; i < 33; i++) ASSERT_TRUE(zt_drawing_move_to(drawing.get(), static_cast<float>(i), 0));
    EXPECT_EQ(drawing.get()->capacity, 64);
    ASSERT_EQ(drawing.get()->count, 33);
    // Growing may move the storage, so every command is read back, including those written before
    // each enlargement.
    for (int i = 0; i < 33; i++) EXPECT_EQ(drawing.get()->commands[i].p[0], static_cast<float>(i)) << i;
}

TEST(Drawing, CopyIsIndependent) {
    drawing_ref original(zt_drawing_new());
    for (int i = 0; i < 20; i++) zt_drawing_line_to(original.get(), static_cast<float>(i), 1);
    drawing_ref copy(zt_drawing_copy(original.get()));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(zt_ref_count(copy.get()), 1);
    ASSERT_EQ(copy.get()->count, 20);
    for (int i = 0; i < 20; i++) EXPECT_EQ(copy.get()->commands[i].p[0], static_cast<float>(i)) << i;

    // Appending to either side, past the copy's capacity, leaves the other alone.
    for (int i = 0; i < 30; i++) ASSERT_TRUE(zt_drawing_circle(copy.get(), 0, 0, 1));
    // Both sides now have their own command at index 20, the first after the shared twenty.
    // Storage still held in common would show the same kind in both checks below.
    zt_drawing_rect(original.get(), 1, 1, 1, 1);
    EXPECT_EQ(original.get()->count, 21);
    EXPECT_EQ(copy.get()->count, 50);
    EXPECT_EQ(copy.get()->commands[20].kind, ZT_VCMD_CIRCLE);
    EXPECT_EQ(original.get()->commands[20].kind, ZT_VCMD_RECT);

    drawing_ref empty(zt_drawing_new());
    drawing_ref empty_copy(zt_drawing_copy(empty.get()));
    ASSERT_NE(empty_copy.get(), nullptr);
    EXPECT_EQ(empty_copy.get()->count, 0);
    // A copy made from zero commands must still be able to grow, so one append is tried on it.
    EXPECT_TRUE(zt_drawing_begin_path(empty_copy.get()));
    EXPECT_EQ(zt_drawing_copy(nullptr), nullptr);
}

TEST(Drawing, LastReleaseDestroys) {
    // A bare pointer instead of drawing_ref, because the test itself must give up both references.
    zt_drawing* drawing = zt_drawing_new();
    zt_drawing_retain(drawing);
    EXPECT_EQ(zt_ref_count(drawing), 2);
    zt_drawing_release(drawing);
    EXPECT_EQ(zt_ref_count(drawing), 1);
    zt_drawing_release(drawing);  // freed here; the sanitizer reports a leak otherwise
    zt_drawing_retain(nullptr);
    zt_drawing_release(nullptr);
}

TEST(Drawing, ValueFormatsTheCountAndIsTrueWithCommands) {
    drawing_ref drawing(zt_drawing_new());
    // The value is created while the drawing is empty and refers to the same object, not a
    // snapshot. That is why its truth changes once a command is added below.
    zt_value value = zt_value_from_drawing(drawing.get());
    EXPECT_EQ(formatted(drawing.get()), "[desenho com 0 comandos]");
    EXPECT_FALSE(zt_value_truthy(&value));
    zt_drawing_move_to(drawing.get(), 1, 1);
    EXPECT_EQ(formatted(drawing.get()), "[desenho com 1 comandos]");
    EXPECT_TRUE(zt_value_truthy(&value));
    // Hands back the same pointer without adding a reference: after the value is destroyed, the
    // count is down to the one held by drawing_ref.
    EXPECT_EQ(zt_value_as_drawing(&value), drawing.get());
    zt_value_destroy(&value);
    EXPECT_EQ(zt_ref_count(drawing.get()), 1);
}

}  // namespace
