// The widgets module: text placement, icons, shadows, the hit test and the
// press ripple, checked on the draw list they fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zt_draw_list.h"
#include "zt_widgets.h"

namespace {

// Each test fills a fresh draw list through the module's function table and reads the commands
// back. The clock and the ripple are set through the table without a handle, so they carry over
// between tests; SetUp therefore replaces whatever ripple an earlier test left.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        list = zt_draw_list_acquire();
        // A fatal failure in SetUp keeps the test body from running with a null list.
        ASSERT_NE(list, nullptr);
        table = zt_widgets_module_table();
        table->set_time(1000);
        table->ripple_press(-1e6f, -1e6f);  // a ripple far away from every control
        // The clock may jump back afterwards: tests start at values such as 5000, and a new press
        // counts from the time set then.
        table->set_time(1e7);
        table->ripple_release();
    }
    void TearDown() override { zt_draw_list_release(list); }

    // The index is not checked, so it must be below list->count. Setting count to 0 makes the next
    // command at(0) again.
    const zt_draw_command& at(int i) const { return list->commands[i]; }

    zt_draw_list* list = nullptr;
    const zt_widgets_table* table = nullptr;
};

TEST_F(Widgets, TheTableHoldsAllSeventeenSlots) {
    // Reading the table as an array of pointers finds an unset entry by its position, which the
    // trace then prints.
    const auto* slots = reinterpret_cast<void* const*>(table);
    constexpr size_t SLOTS = sizeof(zt_widgets_table) / sizeof(void*);
    ASSERT_EQ(SLOTS, 17u);
    for (size_t i = 0; i < SLOTS; i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(slots[i], nullptr);
    }
}

TEST_F(Widgets, HitTestsAreHalfOpen) {
    struct Row {
        float px, py;
        bool inside;
    };
    // The box spans 10 to 30 across and 20 to 40 down. Its left and top edges belong to it, its
    // right and bottom edges do not, so neighbours that share an edge are never both hit.
    const Row rows[] = {{10, 20, true}, {29.99f, 39.99f, true}, {30, 25, false}, {15, 40, false}, {9.99f, 25, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.px << "," << row.py);
        EXPECT_EQ(table->hit(row.px, row.py, 10, 20, 20, 20), row.inside);
    }
}

TEST_F(Widgets, TextIsPlacedByItsCentreLineAndOnlyEmptyTextsAreSkipped) {
    table->text(list, 10, 100, nullptr, 0, 0, 0, 1, 20);
    table->text(list, 10, 100, "", 0, 0, 0, 1, 20);
    EXPECT_EQ(list->count, 0);
    table->text(list, 10, 100, " ", 0, 0, 0, 1, 20);
    table->text_styled(list, 10, 50, "Zentro", 1, 1, 1, 1, 10, ZT_DRAW_STYLE_MEDIUM);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(at(0).kind, ZT_DRAW_TEXT);
    // The given y is the centre line, and the command's y lies 0.36 of the size below it: 100 +
    // 7.2 = 107.2 here, 50 + 3.6 = 53.6 for size 10.
    EXPECT_FLOAT_EQ(at(0).y, 100 + 0.36f * 20);
    EXPECT_FLOAT_EQ(at(0).extra, ZT_DRAW_STYLE_REGULAR);
    EXPECT_FLOAT_EQ(at(1).y, 50 + 3.6f);
    EXPECT_FLOAT_EQ(at(1).extra, ZT_DRAW_STYLE_MEDIUM);
}

TEST_F(Widgets, IconsAreUtf8GlyphsOfTheIconFontsCentredOnTheirPoint) {
    struct Row {
        int code_point;
        int style;
        const char* bytes;
        int font;
    };
    // The code points cover two, three and four bytes of UTF-8: 0x7FF is the last that fits in
    // two, 0x10000 the first that needs four. Style 0 picks the plain icon font, 1 the filled one.
    const Row rows[] = {
        {0xE5CD, 0, "\xEE\x97\x8D", ZT_DRAW_STYLE_ICONS},
        {0xF0C6, 1, "\xEF\x83\x86", ZT_DRAW_STYLE_ICONS_FILLED},
        {0x7FF, 0, "\xDF\xBF", ZT_DRAW_STYLE_ICONS},
        {0x10000, 1, "\xF0\x90\x80\x80", ZT_DRAW_STYLE_ICONS_FILLED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code_point);
        list->count = 0;
        table->icon(list, 100, 50, row.code_point, 20, 1, 1, 1, 1, row.style);
        ASSERT_EQ(list->count, 1);
        EXPECT_STREQ(at(0).payload.text, row.bytes);
        EXPECT_FLOAT_EQ(at(0).extra, row.font);
        // Half the size of 20 is taken from x and added to y, unlike the 0.36 used for text.
        EXPECT_FLOAT_EQ(at(0).x, 90);
        EXPECT_FLOAT_EQ(at(0).y, 60);
    }
}

TEST_F(Widgets, RoundRectsTakeNoNegativeRadius) {
    table->round_rect(list, 0, 0, 10, 10, -5, 1, 0, 0, 1);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(at(0).kind, ZT_DRAW_ROUND_RECT);
    EXPECT_FLOAT_EQ(at(0).extra, 0);
    // The factor 0.8 scales the colour but not the alpha: red 0.5 becomes 0.4, while alpha stays
    // 0.7.
    zt_widget_color shaded = table->shade(0.5f, 1, 0.2f, 0.7f, 0.8f);
    EXPECT_FLOAT_EQ(shaded.r, 0.4f);
    EXPECT_FLOAT_EQ(shaded.g, 0.8f);
    EXPECT_FLOAT_EQ(shaded.a, 0.7f);
}

TEST_F(Widgets, ShadowsLayerFromTheWidestAndFaintest) {
    table->shadow(list, 10, 10, 100, 50, 4, 0);
    EXPECT_EQ(list->count, 0);
    table->shadow(list, 10, 10, 100, 50, 4, 1);
    ASSERT_EQ(list->count, 3);
    // The alphas rise as 1, 2 and 3 thirtieths of 0.7, in drawing order.
    const float alphas[] = {0.7f / 30, 0.7f / 15, 0.7f / 10};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // Layer i is k = 3, 2, 1 px wider than the box and moved left by half of that, so it stays
        // centred across while sitting 1.25 px lower. The first has x 8.5, y 9.75, width 103 and
        // radius 5.5.
        float k = static_cast<float>(3 - i);
        EXPECT_NEAR(at(i).a, alphas[i], 1e-6);
        EXPECT_FLOAT_EQ(at(i).x, 10 - k / 2);
        EXPECT_FLOAT_EQ(at(i).y, 10 + 1.25f - k / 2);
        EXPECT_FLOAT_EQ(at(i).w, 100 + k);
        EXPECT_FLOAT_EQ(at(i).extra, 4 + k / 2);
    }
}

// The summed alpha of the strips drawn by one ripple call.
float ripple_alpha(zt_draw_list* list, const zt_widgets_table* table, float x, float y, float w, float h) {
    list->count = 0;
    table->ripple_draw(list, x, y, w, h, 8, 0, 0, 0, 1);
    // The first strip's alpha stands for the whole ripple, and 0 is returned when nothing was
    // drawn.
    return list->count > 0 ? list->commands[0].a : 0.0f;
}

TEST_F(Widgets, TheRippleShowsOnlyOnTheControlThatHoldsItsOrigin) {
    table->set_time(5000);
    table->ripple_press(50, 20);
    table->set_time(5100);
    EXPECT_FLOAT_EQ(ripple_alpha(list, table, 200, 0, 100, 40), 0.0f);
    EXPECT_EQ(list->count, 0);
    EXPECT_FLOAT_EQ(ripple_alpha(list, table, 0, 0, 100, 40), 0.12f);
    for (int i = 0; i < list->count; i++) {
        EXPECT_EQ(at(i).kind, ZT_DRAW_RECT);
        EXPECT_FLOAT_EQ(at(i).h, 1);  // 1-px strips up to 80 px of height
        EXPECT_GE(at(i).x, 0);
        EXPECT_LE(at(i).x + at(i).w, 100.001f);
    }
    list->count = 0;
    table->ripple_draw(list, 0, 0, 100, 100, 8, 0, 0, 0, 1);
    EXPECT_FLOAT_EQ(at(0).h, 2);  // taller controls use 2-px strips
}

TEST_F(Widgets, AQuickReleaseHoldsFullStrengthUntil150MsThenFadesOver220) {
    struct Row {
        double at_ms;
        float alpha;
    };
    // The press is at 5000, so full strength lasts until 5150 although the release comes at 5010.
    // After that the alpha is 0.12 × (1 − (t − 5150) / 220): half at 5260, 1/220 of it at 5369,
    // none at 5370.
    const Row rows[] = {{5010, 0.12f}, {5149, 0.12f}, {5150, 0.12f}, {5260, 0.06f}, {5369, 0.12f / 220}};
    table->set_time(5000);
    table->ripple_press(50, 20);
    table->set_time(5010);
    table->ripple_release();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at_ms);
        table->set_time(row.at_ms);
        EXPECT_NEAR(ripple_alpha(list, table, 0, 0, 100, 40), row.alpha, 1e-5);
    }
    table->set_time(5370);
    EXPECT_FLOAT_EQ(ripple_alpha(list, table, 0, 0, 100, 40), 0.0f);
    // By the fade formula alone, 5200 would give 0.12 × 170/220, about 0.093, so a 0 here shows
    // that the end is remembered.
    table->set_time(5200);  // the ended ripple stays ended
    EXPECT_FLOAT_EQ(ripple_alpha(list, table, 0, 0, 100, 40), 0.0f);
}

TEST_F(Widgets, TheRippleGrowsFromAFifthOfTheFarthestCorner) {
    table->set_time(8000);
    table->ripple_press(0.5f, 20);
    list->count = 0;
    // The clock still stands at the press, so this is the starting radius, about 20.3. A corner
    // radius of 0 keeps rounded corners from shortening the strips.
    table->ripple_draw(list, 0, 0, 100, 40, 0, 0, 0, 0, 1);
    // R = 0.2 × hypot(99.5, 20): the strip through the origin reaches that far right.
    float reach = 0.2f * std::hypot(99.5f, 20.0f);
    float widest = 0;
    for (int i = 0; i < list->count; i++) widest = std::max(widest, at(i).x + at(i).w);
    EXPECT_NEAR(widest, 0.5f + reach, 0.05f);
    table->set_time(8300);
    list->count = 0;
    table->ripple_draw(list, 0, 0, 100, 40, 0, 0, 0, 0, 1);
    // The ripple is still held, so nothing has faded, and a height of 40 gives 40 strips of 1 px.
    EXPECT_EQ(list->count, 40);  // fully grown: every strip is covered
}

}  // namespace
