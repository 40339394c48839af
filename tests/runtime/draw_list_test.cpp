// Draw lists: acquiring and releasing, the builders, points and replaying lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zt_draw_list.h"
#include "zt_image.h"

namespace {

// Every test starts and ends with the four lists free.
class DrawList : public ::testing::Test {
protected:
    // Lists come from one pool shared by the whole process, so a test that leaves early on a
    // failed ASSERT would otherwise hand its taken lists to the next one. TearDown still runs in
    // that case.
    void SetUp() override { zt_draw_list_release_all(); }
    void TearDown() override { zt_draw_list_release_all(); }

    // A list whose storage holds leftovers of an earlier frame, so a builder
    // that forgets to zero a field shows it.
    static zt_draw_list* dirty_list() {
        zt_draw_list* list = zt_draw_list_acquire();
        // Only the first four commands are overwritten, which is enough for callers that store a
        // single one. The count stays as acquire left it, so builders still write from the front.
        std::memset(list->commands, 0x5A, sizeof(zt_draw_command) * 4);
        return list;
    }
};

// Rows fill this by position, so a change in field order silently shifts every expected value.
// What extra holds depends on the kind: a corner radius, a circle radius, a line width, a text
// style or a polygon's point count.
struct expected_command {
    int kind;
    float x, y, w, h, r, g, b, a, extra, size;
};

// Floats are compared exactly, which works because the values are either stored unchanged or are
// small whole numbers added together. The image pointer and the payload are not compared here;
// tests that care about them check them separately.
void expect_fields(const zt_draw_command& c, const expected_command& e) {
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.w, e.w);
    EXPECT_EQ(c.h, e.h);
    EXPECT_EQ(c.r, e.r);
    EXPECT_EQ(c.g, e.g);
    EXPECT_EQ(c.b, e.b);
    EXPECT_EQ(c.a, e.a);
    EXPECT_EQ(c.extra, e.extra);
    EXPECT_EQ(c.size, e.size);
}

TEST_F(DrawList, FifthAcquireIsNullUntilReleaseAll) {
    std::vector<zt_draw_list*> lists;
    for (int i = 0; i < ZT_DRAW_LIST_COUNT; i++) {
        zt_draw_list* list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
        // A pool that handed out the same slot twice would still return non-null pointers, so each
        // new list is compared with all those taken before it.
        for (zt_draw_list* earlier : lists) EXPECT_NE(list, earlier);
        lists.push_back(list);
    }
    EXPECT_EQ(zt_draw_list_acquire(), nullptr);
    // Nothing is released one by one here: release_all must free the slots without being given
    // their pointers.
    zt_draw_list_release_all();
    EXPECT_NE(zt_draw_list_acquire(), nullptr);
}

TEST_F(DrawList, ReleaseFreesOnlyThatListAndIgnoresForeignPointers) {
    zt_draw_list* lists[ZT_DRAW_LIST_COUNT];
    for (zt_draw_list*& list : lists) list = zt_draw_list_acquire();
    zt_draw_list_release(nullptr);
    // This address lies inside the storage of lists[1] but is not its start. A release that only
    // checked the address range, or rounded down to a slot, would free lists[1] and let the next
    // acquire succeed.
    zt_draw_list_release(reinterpret_cast<zt_draw_list*>(reinterpret_cast<char*>(lists[1]) + 8));
    EXPECT_EQ(zt_draw_list_acquire(), nullptr);
    zt_draw_list_release(lists[2]);
    // With every other slot still taken, the freed one is the only possible answer, and the
    // acquire after it must fail again.
    EXPECT_EQ(zt_draw_list_acquire(), lists[2]);
    EXPECT_EQ(zt_draw_list_acquire(), nullptr);
}

TEST_F(DrawList, AcquireEmptiesTheList) {
    zt_draw_list* list = zt_draw_list_acquire();
    zt_draw_rect(list, 1, 2, 3, 4, 1, 1, 1, 1);
    zt_draw_list_release(list);
    zt_draw_list* again = zt_draw_list_acquire();
    // The count below proves something only if the same storage came back, so a different slot
    // stops the test here.
    ASSERT_EQ(again, list);
    EXPECT_EQ(again->count, 0);
}

TEST_F(DrawList, EachBuilderSetsItsFieldsAndZeroesTheRest) {
    struct row {
        const char* name;
        std::function<void(zt_draw_list*)> build;
        expected_command want;
    };
    // Most arguments differ from their neighbours, so a swapped pair shows up. The ring is the
    // least obvious row: called with 1, 2, 9, 3 it keeps 9 in extra and 3 in w, while h stays
    // zero.
    const row rows[] = {
        {"clear", [](zt_draw_list* l) { zt_draw_clear(l, .1f, .2f, .3f, .4f); },
         {ZT_DRAW_CLEAR, 0, 0, 0, 0, .1f, .2f, .3f, .4f, 0, 0}},
        {"rect", [](zt_draw_list* l) { zt_draw_rect(l, 1, 2, 3, 4, .1f, .2f, .3f, .4f); },
         {ZT_DRAW_RECT, 1, 2, 3, 4, .1f, .2f, .3f, .4f, 0, 0}},
        {"round rect", [](zt_draw_list* l) { zt_draw_round_rect(l, 1, 2, 3, 4, 5, .1f, .2f, .3f, .4f); },
         {ZT_DRAW_ROUND_RECT, 1, 2, 3, 4, .1f, .2f, .3f, .4f, 5, 0}},
        {"circle", [](zt_draw_list* l) { zt_draw_circle(l, 1, 2, 6, .1f, .2f, .3f, .4f); },
         {ZT_DRAW_CIRCLE, 1, 2, 0, 0, .1f, .2f, .3f, .4f, 6, 0}},
        {"line", [](zt_draw_list* l) { zt_draw_line(l, 1, 2, 3, 4, 2, .1f, .2f, .3f, .4f); },
         {ZT_DRAW_LINE, 1, 2, 3, 4, .1f, .2f, .3f, .4f, 2, 0}},
        {"rect outline", [](zt_draw_list* l) { zt_draw_rect_outline(l, 1, 2, 3, 4, 2, .1f, .2f, .3f, .4f); },
         {ZT_DRAW_RECT_OUTLINE, 1, 2, 3, 4, .1f, .2f, .3f, .4f, 2, 0}},
        {"ring", [](zt_draw_list* l) { zt_draw_ring(l, 1, 2, 9, 3, .1f, .2f, .3f, .4f); },
         {ZT_DRAW_RING, 1, 2, 3, 0, .1f, .2f, .3f, .4f, 9, 0}},
        {"set clip", [](zt_draw_list* l) { zt_draw_set_clip(l, 1, 2, 3, 4); },
         {ZT_DRAW_SET_CLIP, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
        {"reset clip", [](zt_draw_list* l) { zt_draw_reset_clip(l); },
         {ZT_DRAW_RESET_CLIP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"text", [](zt_draw_list* l) { zt_draw_text(l, 1, 2, "olá", 14, .1f, .2f, .3f, .4f); },
         {ZT_DRAW_TEXT, 1, 2, 0, 0, .1f, .2f, .3f, .4f, ZT_DRAW_STYLE_REGULAR, 14}},
        {"styled text",
         [](zt_draw_list* l) {
             // The style lands in extra and the size in its own field, just as in the plain text
             // row, where extra must be ZT_DRAW_STYLE_REGULAR.
             zt_draw_text_styled(l, 1, 2, "olá", 14, ZT_DRAW_STYLE_ICONS_FILLED, .1f, .2f, .3f, .4f);
         },
         {ZT_DRAW_TEXT, 1, 2, 0, 0, .1f, .2f, .3f, .4f, ZT_DRAW_STYLE_ICONS_FILLED, 14}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // There are more rows than lists in the pool. Without this release a later row would get a
        // null list, and dirty_list would write through it.
        zt_draw_list_release_all();
        zt_draw_list* list = dirty_list();
        r.build(list);
        ASSERT_EQ(list->count, 1);
        const zt_draw_command& c = list->commands[0];
        expect_fields(c, r.want);
        EXPECT_EQ(c.image, nullptr);
        // For text, the comparison ends at the terminator, so bytes after it are left unchecked.
        // The other kinds must have cleared the entire payload, including the 0x5A leftovers.
        if (c.kind == ZT_DRAW_TEXT) {
            EXPECT_STREQ(c.payload.text, "olá");
        } else {
            const std::string zeros(ZT_DRAW_PAYLOAD_SIZE, '\0');
            EXPECT_EQ(std::memcmp(c.payload.text, zeros.data(), ZT_DRAW_PAYLOAD_SIZE), 0);
        }
    }
}

TEST_F(DrawList, ImageIsBorrowedAndNullImageDrawsNothing) {
    zt_draw_list* list = dirty_list();
    zt_image* image = zt_image_new(2, 2, 4);
    zt_draw_image(list, 1, 2, 3, 4, nullptr);
    // A null image must not leave a half-filled command behind, so the count is checked before the
    // real image is drawn into the same slot.
    EXPECT_EQ(list->count, 0);
    zt_draw_image(list, 1, 2, 3, 4, image);
    ASSERT_EQ(list->count, 1);
    expect_fields(list->commands[0], {ZT_DRAW_IMAGE, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(list->commands[0].image, image);
    // The count stays at the one reference held by the test: the command stores the pointer
    // without retaining it. Whoever draws an image must therefore keep it alive for as long as the
    // list may be replayed.
    EXPECT_EQ(zt_ref_count(image), 1);
    zt_image_release(image);
}

TEST_F(DrawList, TextIsCutTo127BytesAtACharacterBoundary) {
    struct row {
        const char* name;
        std::string text;
        std::string want;
    };
    // The cut must not split a UTF-8 character. After 126 letters, the two bytes of é would end at
    // byte 128, so it is dropped whole; after 125 they end at exactly 127 and it stays, while the
    // z goes. After 125 letters, only two of the emoji's four bytes would fit, so none are kept.
    const row rows[] = {
        {"200 ascii bytes", std::string(200, 'x'), std::string(127, 'x')},
        {"exactly 127 bytes", std::string(127, 'y'), std::string(127, 'y')},
        {"two-byte character across the limit", std::string(126, 'a') + "éz", std::string(126, 'a')},
        {"two-byte character ending at the limit", std::string(125, 'a') + "éz", std::string(125, 'a') + "é"},
        {"four-byte character across the limit", std::string(125, 'a') + "😀", std::string(125, 'a')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_draw_list_release_all();
        zt_draw_list* list = dirty_list();
        zt_draw_text(list, 0, 0, r.text.c_str(), 12, 1, 1, 1, 1);
        ASSERT_EQ(list->count, 1);
        // Building the string reads up to the terminator. Since the slot was filled with 0x5A
        // beforehand, a missing terminator would add stray characters and fail the comparison.
        EXPECT_EQ(std::string(list->commands[0].payload.text), r.want);
    }
}

TEST_F(DrawList, NullOrEmptyTextDrawsNothing) {
    zt_draw_list* list = zt_draw_list_acquire();
    zt_draw_text(list, 0, 0, nullptr, 12, 1, 1, 1, 1);
    zt_draw_text(list, 0, 0, "", 12, 1, 1, 1, 1);
    zt_draw_text_styled(list, 0, 0, nullptr, 12, 1, 1, 1, 1, 1);
    zt_draw_text_styled(list, 0, 0, "", 12, 1, 1, 1, 1, 1);
    EXPECT_EQ(list->count, 0);
}

TEST_F(DrawList, FullListDropsEveryFurtherCommand) {
    zt_draw_list* list = zt_draw_list_acquire();
    // Each rectangle carries its index as x, so the checks at the end can tell whether the last
    // slot was overwritten by a later command.
    for (int i = 0; i < ZT_DRAW_LIST_CAPACITY; i++) zt_draw_rect(list, static_cast<float>(i), 0, 1, 1, 1, 1, 1, 1);
    ASSERT_EQ(list->count, ZT_DRAW_LIST_CAPACITY);
    zt_image* image = zt_image_new(1, 1, 1);
    // Three valid points, like the real image and the non-empty text below, make sure that a
    // command is refused for lack of room and not because it would draw nothing anyway.
    const zt_draw_point triangle[] = {{0, 0}, {1, 0}, {0, 1}};
    zt_draw_clear(list, 0, 0, 0, 1);
    zt_draw_rect(list, 0, 0, 1, 1, 1, 1, 1, 1);
    zt_draw_round_rect(list, 0, 0, 1, 1, 1, 1, 1, 1, 1);
    zt_draw_circle(list, 0, 0, 1, 1, 1, 1, 1);
    zt_draw_line(list, 0, 0, 1, 1, 1, 1, 1, 1, 1);
    zt_draw_rect_outline(list, 0, 0, 1, 1, 1, 1, 1, 1, 1);
    zt_draw_ring(list, 0, 0, 1, 1, 1, 1, 1, 1);
    zt_draw_set_clip(list, 0, 0, 1, 1);
    zt_draw_reset_clip(list);
    zt_draw_text(list, 0, 0, "a", 1, 1, 1, 1, 1);
    zt_draw_image(list, 0, 0, 1, 1, image);
    zt_draw_polygon(list, triangle, 3, 1, 1, 1, 1);
    // The list is both source and destination here, so a replay that ignored the limit would write
    // past the end of its own storage.
    zt_draw_append_list(list, list, 1, 1);
    EXPECT_EQ(list->count, ZT_DRAW_LIST_CAPACITY);
    EXPECT_EQ(list->commands[ZT_DRAW_LIST_CAPACITY - 1].kind, ZT_DRAW_RECT);
    EXPECT_EQ(list->commands[ZT_DRAW_LIST_CAPACITY - 1].x, static_cast<float>(ZT_DRAW_LIST_CAPACITY - 1));
    zt_image_release(image);
}

TEST_F(DrawList, WhatAFullListDropsIsCountedAndReportedOnce) {
    zt_draw_list* list = zt_draw_list_acquire();
    zt_draw_list* other = zt_draw_list_acquire();
    // The counter runs for the whole process and is not reset when lists are released. Earlier
    // tests may have raised it, so everything below is measured from this starting value.
    const unsigned long long start = zt_draw_dropped_count();
    for (int i = 0; i < ZT_DRAW_LIST_CAPACITY; i++) zt_draw_rect(list, 0, 0, 1, 1, 1, 1, 1, 1);
    // Nothing was dropped while there was room; nor by what draws nothing.
    EXPECT_EQ(zt_draw_dropped_count(), start);
    // The list is already full at this point, yet these calls count nothing: an empty text and a
    // null image have nothing to draw, and a null list is not a full one.
    zt_draw_text(list, 0, 0, "", 1, 1, 1, 1, 1);
    zt_draw_image(list, 0, 0, 1, 1, nullptr);
    zt_draw_rect(nullptr, 0, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(zt_draw_dropped_count(), start);

    // Capturing has to begin before the first drop, because the message is written at that moment
    // and not repeated.
    testing::internal::CaptureStderr();
    // The steps share one list and must run in this order: the cut to 100 counts 8192 - 100 = 8092
    // dropped commands only because the list is still full when it runs.
    struct Step {
        const char* name;
        std::function<void()> run;
        unsigned long long dropped;
    } steps[] = {
        {"a rectangle", [&] { zt_draw_rect(list, 0, 0, 1, 1, 1, 1, 1, 1); }, 1},
        {"a text", [&] { zt_draw_text(list, 0, 0, "a", 1, 1, 1, 1, 1); }, 1},
        {"a list of 10 appended", [&] {
             // The second list has room for these ten, so they add nothing to the counter; the
             // drops come from appending them to the full list.
             for (int i = 0; i < 10; i++) zt_draw_rect(other, 0, 0, 1, 1, 1, 1, 1, 1);
             zt_draw_append_list(list, other, 0, 0);
         }, 10},
        {"a cut to 100", [&] { zt_draw_list_cut(list, 100); }, ZT_DRAW_LIST_CAPACITY - 100},
        {"a cut with room left", [&] { zt_draw_list_cut(list, 4000); }, 0},
    };
    unsigned long long expected = start;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        // The expected total accumulates over the steps: start + 1, + 2, + 12, then + 8104 after
        // the cut, and unchanged after the last one.
        expected += step.dropped;
        EXPECT_EQ(zt_draw_dropped_count(), expected);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // One line for the first drop of the process, none after it.
    const std::string line = "zentro-draw: lista de desenho cheia (8192 comandos); o que passou disso não foi desenhado\n";
    // If an earlier test in this process already dropped something, the single message was spent
    // there and nothing is printed now. Otherwise the output must be exactly this line.
    EXPECT_TRUE(said == line || (start > 0 && said.empty())) << said;
    // The cut closed the clip the cut commands may have left open.
    ASSERT_EQ(list->count, 101);
    EXPECT_EQ(list->commands[100].kind, ZT_DRAW_RESET_CLIP);
}

// A missing list is no full list: a builder given none draws nowhere, counts
// nothing as dropped and leaves every list it was not given as it was.
TEST_F(DrawList, BuildersIgnoreANullList) {
    // A bystander with one known command. If a builder given null fell back to some list in use,
    // this one would change.
    zt_draw_list* live = zt_draw_list_acquire();
    ASSERT_NE(live, nullptr);
    zt_draw_rect(live, 1, 2, 3, 4, .5f, .5f, .5f, 1);
    ASSERT_EQ(live->count, 1);
    const unsigned long long dropped = zt_draw_dropped_count();
    testing::internal::CaptureStderr();

    const zt_draw_point triangle[] = {{0, 0}, {1, 0}, {0, 1}};
    zt_draw_clear(nullptr, 0, 0, 0, 1);
    zt_draw_rect(nullptr, 0, 0, 1, 1, 1, 1, 1, 1);
    zt_draw_round_rect(nullptr, 0, 0, 1, 1, 1, 1, 1, 1, 1);
    zt_draw_text(nullptr, 0, 0, "a", 1, 1, 1, 1, 1);
    zt_draw_polygon(nullptr, triangle, 3, 1, 1, 1, 1);
    zt_draw_set_clip(nullptr, 0, 0, 1, 1);
    zt_draw_reset_clip(nullptr);
    zt_draw_append_list(nullptr, live, 0, 0);  // from a list into none
    zt_draw_append_list(live, nullptr, 0, 0);  // from none into a list
    zt_draw_list_cut(nullptr, 0);

    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(zt_draw_dropped_count(), dropped);
    ASSERT_EQ(live->count, 1);
    expect_fields(live->commands[0], {ZT_DRAW_RECT, 1, 2, 3, 4, .5f, .5f, .5f, 1, 0, 0});
}

TEST_F(DrawList, PolygonKeepsAtMostSixteenPointsAndNeedsThree) {
    zt_draw_list* list = zt_draw_list_acquire();
    std::vector<zt_draw_point> points;
    for (int i = 0; i < 20; i++) points.push_back({static_cast<float>(i), static_cast<float>(100 - i)});

    // Two points enclose no area and a null array has none to read, so both calls must leave the
    // list empty.
    zt_draw_polygon(list, points.data(), 2, 1, 1, 1, 1);
    zt_draw_polygon(list, nullptr, 5, 1, 1, 1, 1);
    EXPECT_EQ(list->count, 0);

    zt_draw_polygon(list, points.data(), 20, .5f, .5f, .5f, 1);
    ASSERT_EQ(list->count, 1);
    const zt_draw_command& c = list->commands[0];
    // Points run from (0, 100) to (19, 81), but only the first 16 are kept, ending at (15, 85).
    // The box is therefore at 0, 85 and measures 15 by 15; computed from all 20 it would start at
    // y 81 and measure 19.
    expect_fields(c, {ZT_DRAW_POLYGON, 0, 85, 15, 15, .5f, .5f, .5f, 1, 16, 0});
    zt_draw_point out[ZT_DRAW_POINTS_MAX];
    ASSERT_EQ(zt_draw_get_points(&c, out), 16);
    for (int i = 0; i < 16; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].x, points[i].x);
        EXPECT_EQ(out[i].y, points[i].y);
    }
}

TEST_F(DrawList, SetPointsComputesTheBoundingBox) {
    const zt_draw_point triangle[] = {{1, 5}, {4, 2}, {-3, 9}};
    struct row {
        const char* name;
        const zt_draw_point* points;
        int count;
        float x, y, w, h, extra;
    };
    // For the triangle, x spans -3 to 4 and y spans 2 to 9, giving a 7 by 7 box at -3, 2. Without
    // usable points, the box and the stored count must both become zero.
    const row rows[] = {
        {"triangle", triangle, 3, -3, 2, 7, 7, 3},
        {"one point", triangle, 1, 1, 5, 0, 0, 1},
        {"no points", triangle, 0, 0, 0, 0, 0, 0},
        {"negative count", triangle, -4, 0, 0, 0, 0, 0},
        {"null points", nullptr, 3, 0, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_draw_command c;
        // Garbage in the command beforehand shows that the zeros expected in the last rows are
        // really written.
        std::memset(&c, 0x5A, sizeof c);
        zt_draw_set_points(&c, r.points, r.count);
        EXPECT_EQ(c.x, r.x);
        EXPECT_EQ(c.y, r.y);
        EXPECT_EQ(c.w, r.w);
        EXPECT_EQ(c.h, r.h);
        EXPECT_EQ(c.extra, r.extra);
        // With a null output array the call copies nothing and just returns the count.
        EXPECT_EQ(zt_draw_get_points(&c, nullptr), static_cast<int>(r.extra));
    }
}

TEST_F(DrawList, GetPointsClampsTheStoredCount) {
    struct row {
        const char* name;
        float extra;
        int want;
    };
    // The count is stored as a float, so it must be limited before it becomes an int: converting
    // 1e30 or a NaN is undefined. NaN also fails every ordered comparison, so a careless clamp
    // could let it through.
    const row rows[] = {
        {"within", 5, 5}, {"above sixteen", 40, 16}, {"huge", 1e30f, 16},
        {"negative", -3, 0}, {"not a number", std::nanf(""), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_draw_command c{};
        c.extra = r.extra;
        // The array has room for the maximum only, so a count of 40 taken at face value would
        // write past its end.
        zt_draw_point out[ZT_DRAW_POINTS_MAX];
        EXPECT_EQ(zt_draw_get_points(&c, out), r.want);
    }
    EXPECT_EQ(zt_draw_get_points(nullptr, nullptr), 0);
}

TEST_F(DrawList, AppendListMovesEachKindByItsOwnFields) {
    zt_draw_list* source = zt_draw_list_acquire();
    zt_draw_list* destination = zt_draw_list_acquire();
    zt_image* image = zt_image_new(1, 1, 1);
    const zt_draw_point triangle[] = {{0, 0}, {10, 0}, {0, 20}};
    zt_draw_clear(source, .1f, .2f, .3f, 1);
    zt_draw_line(source, 0, 0, 10, 10, 2, 1, 1, 1, 1);
    zt_draw_rect(source, 1, 2, 30, 40, 1, 1, 1, 1);
    zt_draw_ring(source, 1, 2, 8, 3, 1, 1, 1, 1);
    zt_draw_set_clip(source, 1, 2, 30, 40);
    zt_draw_reset_clip(source);
    zt_draw_text(source, 1, 2, "abc", 12, 1, 1, 1, 1);
    zt_draw_image(source, 1, 2, 3, 4, image);
    zt_draw_polygon(source, triangle, 3, 1, 1, 1, 1);
    // A command already in the destination shows that appending adds after it; the copies
    // therefore start at index 1.
    zt_draw_rect(destination, 0, 0, 1, 1, 1, 1, 1, 1);

    zt_draw_append_list(destination, source, 5, 7);

    ASSERT_EQ(destination->count, 1 + source->count);
    const zt_draw_command* moved = destination->commands + 1;
    expect_fields(moved[0], {ZT_DRAW_CLEAR, 0, 0, 0, 0, .1f, .2f, .3f, 1, 0, 0});
    // For a line, w and h hold the end point, so they move as well: 10, 10 becomes 15, 17. In the
    // rectangle below they are a size and stay 30, 40.
    expect_fields(moved[1], {ZT_DRAW_LINE, 5, 7, 15, 17, 1, 1, 1, 1, 2, 0});
    expect_fields(moved[2], {ZT_DRAW_RECT, 6, 9, 30, 40, 1, 1, 1, 1, 0, 0});
    expect_fields(moved[3], {ZT_DRAW_RING, 6, 9, 3, 0, 1, 1, 1, 1, 8, 0});
    expect_fields(moved[4], {ZT_DRAW_SET_CLIP, 6, 9, 30, 40, 0, 0, 0, 0, 0, 0});
    expect_fields(moved[5], {ZT_DRAW_RESET_CLIP, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    expect_fields(moved[6], {ZT_DRAW_TEXT, 6, 9, 0, 0, 1, 1, 1, 1, 0, 12});
    EXPECT_STREQ(moved[6].payload.text, "abc");
    expect_fields(moved[7], {ZT_DRAW_IMAGE, 6, 9, 3, 4, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(moved[7].image, image);
    // The box and the points in the payload must shift together, or the two would disagree. By 5,
    // 7 the point (10, 0) becomes (15, 7) and (0, 20) becomes (5, 27).
    expect_fields(moved[8], {ZT_DRAW_POLYGON, 5, 7, 10, 20, 1, 1, 1, 1, 3, 0});
    zt_draw_point out[ZT_DRAW_POINTS_MAX];
    ASSERT_EQ(zt_draw_get_points(&moved[8], out), 3);
    EXPECT_EQ(out[1].x, 15);
    EXPECT_EQ(out[1].y, 7);
    EXPECT_EQ(out[2].x, 5);
    EXPECT_EQ(out[2].y, 27);
    // The source is left as it was.
    expect_fields(source->commands[1], {ZT_DRAW_LINE, 0, 0, 10, 10, 1, 1, 1, 1, 2, 0});
    zt_image_release(image);
}

TEST_F(DrawList, AppendListStopsWhenTheDestinationIsFull) {
    zt_draw_list* source = zt_draw_list_acquire();
    zt_draw_list* destination = zt_draw_list_acquire();
    for (int i = 0; i < 10; i++) zt_draw_rect(source, static_cast<float>(i), 0, 1, 1, 1, 1, 1, 1);
    // Leaves exactly four free slots for a source of ten commands.
    for (int i = 0; i < ZT_DRAW_LIST_CAPACITY - 4; i++) zt_draw_reset_clip(destination);
    zt_draw_append_list(destination, source, 100, 0);
    EXPECT_EQ(destination->count, ZT_DRAW_LIST_CAPACITY);
    // The commands with x 0 to 3 fit, so the last slot holds 3 + 100.
    EXPECT_EQ(destination->commands[ZT_DRAW_LIST_CAPACITY - 1].x, 103);
}

TEST_F(DrawList, AppendingAListToItselfReplaysItOnce) {
    zt_draw_list* list = zt_draw_list_acquire();
    zt_draw_rect(list, 1, 0, 1, 1, 1, 1, 1, 1);
    zt_draw_rect(list, 2, 0, 1, 1, 1, 1, 1, 1);
    // The source grows while it is being read. The number of commands to copy has to be fixed
    // before the loop; otherwise the copies would be replayed too, until the list was full.
    zt_draw_append_list(list, list, 10, 0);
    ASSERT_EQ(list->count, 4);
    EXPECT_EQ(list->commands[2].x, 11);
    EXPECT_EQ(list->commands[3].x, 12);
}

TEST(DrawText, WidthCountsCodePoints) {
    struct row {
        const char* text;
        float size;
        float want;
    };
    // Each code point is 0.55 of the size wide: three at size 10 give 16.5, one at size 20 gives
    // 11. "ção" takes five bytes but counts as three, and the emoji takes four but counts as one.
    // Null text measures zero.
    const row rows[] = {
        {"", 10, 0}, {nullptr, 10, 0}, {"abc", 10, 16.5f}, {"ção", 10, 16.5f}, {"😀", 20, 11}, {"ab", 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text != nullptr ? r.text : "(null)");
        // The factor 0.55 has no exact binary form, so this comparison allows for rounding, unlike
        // the exact ones above.
        EXPECT_FLOAT_EQ(zt_draw_text_width(r.text, r.size), r.want);
    }
}

}  // namespace
