// The curves library: every sampler against its closed form at every t, the
// step clamp, the point readers, and the eight blocks fed integers, reals,
// texts and lists, also in a flag script where literals are typed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "builtin_library_fixture.h"
#include "library_script_fixture.h"
#include "zt_curves.h"
#include "zt_json.h"

namespace {

using closed_form = std::function<void(double t, double& x, double& y)>;

// Every point of the list equals the closed form at t = i / n, and there are n + 1.
void expect_samples(zt_json_node* list, int n, const closed_form& form) {
    // The helper takes over the list and releases it at the end, so a caller must not touch the
    // list afterwards. A failed ASSERT returns from this helper only, and the caller's loop still
    // goes on to its next row.
    ASSERT_NE(list, nullptr);
    // n steps have n + 1 ends: 10 steps make 11 points, counting both t = 0 and t = 1.
    ASSERT_EQ(zt_curves_count(list), n + 1);
    for (int i = 0; i <= n; i++) {
        double ex = 0.0;
        double ey = 0.0;
        // The cast comes before the division. With integers, i / n would be 0 for every i below n,
        // whereas point 3 of 10 must be checked at t = 0.3.
        form(static_cast<double>(i) / n, ex, ey);
        // No closed form in the table reaches -999, so a reader that returned true without writing
        // its outputs would fail the comparisons below.
        double x = -999.0;
        double y = -999.0;
        ASSERT_TRUE(zt_curves_point(list, i, &x, &y)) << i;
        EXPECT_NEAR(x, ex, 1e-9) << "point " << i;
        EXPECT_NEAR(y, ey, 1e-9) << "point " << i;
    }
    zt_json_release(list);
}

// Consumes the list it is given. The text is a separate allocation that has to be copied into the
// string before it is freed, and a null text becomes an empty string.
std::string text_of(zt_json_node* list) {
    char* text = zt_json_to_text(list);
    std::string out = text != nullptr ? text : "";
    std::free(text);
    zt_json_release(list);
    return out;
}

TEST(Curves, SamplersFollowTheirClosedForms) {
    const double pi = std::numbers::pi;
    // The initialisers call the samplers, so every list already exists before the loop starts. The
    // n of a row repeats the step count passed to its sampler, and the two have to be changed
    // together.
    const struct {
        const char* name;
        zt_json_node* list;
        int n;
        closed_form form;
    } rows[] = {
        {"line", zt_curves_line(-3, 2, 7, -8, 10), 10,
         [](double t, double& x, double& y) {
             x = -3 + 10 * t;
             y = 2 - 10 * t;
         }},
        {"cubic bezier", zt_curves_bezier(0, 0, 10, 40, 30, 40, 40, 0, 7), 7,
         [](double t, double& x, double& y) {
             // Cubic Bernstein weights with u = 1 - t. The start point is the origin, so its u³
             // term is left out, and y has no t³ term because the end point lies at y = 0.
             const double u = 1 - t;
             x = 3 * u * u * t * 10 + 3 * u * t * t * 30 + t * t * t * 40;
             y = 3 * u * u * t * 40 + 3 * u * t * t * 40;
         }},
        {"quadratic bezier", zt_curves_quadratic(1, 1, 5, 9, 9, 1, 8), 8,
         [](double t, double& x, double& y) {
             // At t = 0.5 the weights are 0.25, 0.5 and 0.25: x = 0.25 + 2.5 + 2.25 = 5 and y =
             // 0.25 + 4.5 + 0.25 = 5. The curve passes below its control point (5, 9) without
             // touching it.
             const double u = 1 - t;
             x = u * u * 1 + 2 * u * t * 5 + t * t * 9;
             y = u * u * 1 + 2 * u * t * 9 + t * t * 1;
         }},
        {"arc 30 to 120 degrees", zt_curves_arc(5, -5, 2, 30, 120, 6), 6,
         [pi](double t, double& x, double& y) {
             // The sampler takes degrees and std::cos takes radians. The sweep is 120 - 30 = 90,
             // so point 2 of 6 sits at 60 degrees, where x = 5 + 2 * 0.5 = 6.
             const double a = (30 + 90 * t) * pi / 180;
             x = 5 + 2 * std::cos(a);
             y = -5 + 2 * std::sin(a);
         }},
        {"arc from 90 to 0 runs clockwise", zt_curves_arc(0, 0, 1, 90, 0, 2), 2,
         [pi](double t, double& x, double& y) {
             // An end angle below the start gives a negative sweep. The middle point is at 45
             // degrees; going the other way round, from 90 up to 360, it would be at 225.
             const double a = (90 - 90 * t) * pi / 180;
             x = std::cos(a);
             y = std::sin(a);
         }},
        {"arc past a full turn is not normalised", zt_curves_arc(0, 0, 3, -90, 450, 12), 12,
         [pi](double t, double& x, double& y) {
             // The sweep from -90 to 450 is 540 degrees, 45 for each of the 12 steps. Reducing 450
             // to 90 first would leave a sweep of 180, and the middle point would land at 0
             // degrees instead of 180.
             const double a = (-90 + 540 * t) * pi / 180;
             x = 3 * std::cos(a);
             y = 3 * std::sin(a);
         }},
        {"circle of radius 1 in 4 steps", zt_curves_circle(0, 0, 1, 4), 4,
         [](double t, double& x, double& y) {
             const double at[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
             // t * 4 is the point's index again, and rounding keeps a slightly low product from
             // picking the entry before it. The table holds exact quarter points; the tolerance in
             // expect_samples absorbs the tiny residue of cosine at 90 degrees.
             const int i = static_cast<int>(std::lround(t * 4));
             x = at[i][0];
             y = at[i][1];
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_samples(row.list, row.n, row.form);
    }
}

TEST(Curves, StepsAreClampedAndEndsAreExact) {
    EXPECT_EQ(text_of(zt_curves_line(0, 0, 10, 0, 2)), "[[0,0],[5,0],[10,0]]");
    // Counts below 1 are raised to one step, which still gives both end points, and counts above
    // the maximum are lowered to it. The row with exactly the maximum shows that the limit itself
    // is allowed.
    const struct {
        int n;
        int points;
    } rows[] = {{0, 2}, {-5, 2}, {1, 2}, {ZT_CURVES_MAX_STEPS, ZT_CURVES_MAX_STEPS + 1},
                {1000000, ZT_CURVES_MAX_STEPS + 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        zt_json_node* list = zt_curves_line(1, 2, 3, 4, row.n);
        EXPECT_EQ(zt_curves_count(list), row.points);
        double x = 0;
        double y = 0;
        // t = n / n is exactly 1: the last point is the end point.
        ASSERT_TRUE(zt_curves_point(list, row.points - 1, &x, &y));
        EXPECT_EQ(x, 3);
        EXPECT_EQ(y, 4);
        zt_json_release(list);
    }
    // The circle closes on its first point (up to the rounding of sin 2π).
    zt_json_node* circle = zt_curves_circle(2, 3, 5, 7);
    double x0 = 0, y0 = 0, xn = 0, yn = 0;
    ASSERT_TRUE(zt_curves_point(circle, 0, &x0, &y0));
    ASSERT_TRUE(zt_curves_point(circle, 7, &xn, &yn));
    // Cosine is flat near 2π, so the rounding error of the angle disappears and x can be compared
    // exactly. Sine passes through zero there with full slope, which leaves a residue of about
    // 1e-16 times the radius of 5, hence the tolerance for y.
    EXPECT_EQ(x0, xn);
    EXPECT_NEAR(y0, yn, 1e-12);
    zt_json_release(circle);
}

TEST(Curves, PointReadersRefuseWhatIsNoPoint) {
    // A point needs an array of at least two entries, and further entries are ignored. The type of
    // an entry does not decide whether the point exists: a text or null still counts as a
    // coordinate and reads as 0.
    const struct {
        const char* json;
        int index;
        bool found;
        double x, y;
    } rows[] = {
        {"[[1,2],[3,4]]", 1, true, 3, 4},
        {"[[1,2],[3,4]]", 2, false, 0, 0},
        {"[[1,2],[3,4]]", -1, false, 0, 0},
        {"[[1,2,9]]", 0, true, 1, 2},
        {"[[1]]", 0, false, 0, 0},
        {"[[true,\"a\"]]", 0, true, 1, 0},   // a bool counts as 1, a text as the default
        {"[[false,null]]", 0, true, 0, 0},
        {"[5]", 0, false, 0, 0},
        {"{\"a\":[1,2]}", 0, false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.json) + " at " + std::to_string(row.index));
        zt_json_node* list = zt_json_parse(row.json, nullptr, 0);
        ASSERT_NE(list, nullptr);
        double x = 0, y = 0;
        EXPECT_EQ(zt_curves_point(list, row.index, &x, &y), row.found);
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
        zt_json_release(list);
    }
    EXPECT_EQ(zt_curves_count(nullptr), 0);
    zt_json_node* object = zt_json_parse("{\"a\":1}", nullptr, 0);
    EXPECT_EQ(zt_curves_count(object), 0);
    // Pushing onto something that is not an array is refused with false, and the object is still
    // the test's to release.
    EXPECT_FALSE(zt_curves_push_point(object, 1, 2));
    zt_json_release(object);
    EXPECT_FALSE(zt_curves_push_point(nullptr, 1, 2));
}

class CurvesBlocks : public BuiltinLibraryTest {};

TEST_F(CurvesBlocks, RegisterTheCategoryAndTheEightTypesInOrder) {
    zt_library* library = add(zt_curves_descriptor());
    ASSERT_NE(library, nullptr);
    for (const char* name : {"Curves.Line", "Curves.Bezier", "Curves.Quadratic", "Curves.Arc", "Curves.Circle",
                             "Curves.Count", "Curves.PointX", "Curves.PointY"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(type(name), nullptr);
    }
}

TEST_F(CurvesBlocks, SampleCountAndReadPoints) {
    add(zt_curves_descriptor());
    const char* line = "[[0,0],[5,0],[10,0]]";
    // Inputs are given by position, and the expected text starts with the type of the output. An
    // integer count keeps its low 32 bits, so 2^32 + 2 samples 2 steps, while NaN and 1e30 end up
    // as one step. Real indices truncate, so 2.7 reads point 2. A text that looks like a list is
    // not parsed: it counts 0 points and reads as 0. The Bezier's middle point is x = 0.375 * 4 +
    // 0.125 * 4 = 2 and y = 0.375 * 4 * 2 = 3.
    const struct {
        const char* type;
        std::vector<test_value> in;
        const char* out;
    } rows[] = {
        {"Curves.Line", {I(0), I(0), I(10), I(0), I(2)}, "JSON [[0,0],[5,0],[10,0]]"},
        {"Curves.Line", {R(0.5), T("x"), I(1), I(0), R(1.9)}, "JSON [[0.5,0],[1,0]]"},  // 1.9 truncates to 1
        {"Curves.Line", {I(0), I(0), I(1), I(0), I(0)}, "JSON [[0,0],[1,0]]"},
        {"Curves.Line", {I(0), I(0), I(1), I(0), I(-7)}, "JSON [[0,0],[1,0]]"},
        {"Curves.Line", {I(0), I(0), I(1), I(0), T("3")}, "JSON [[0,0],[1,0]]"},  // a text value is no count
        {"Curves.Line", {I(0), I(0), I(1), I(0), R(std::nan(""))}, "JSON [[0,0],[1,0]]"},
        {"Curves.Line", {I(0), I(0), I(4), I(0), I((int64_t{1} << 32) + 2)}, "JSON [[0,0],[2,0],[4,0]]"},
        {"Curves.Line", {I(0), I(0), I(1), I(0), R(1e30)}, "JSON [[0,0],[1,0]]"},  // no overflow on the cast
        {"Curves.Quadratic", {I(0), I(0), I(1), I(2), I(2), I(0), I(2)}, "JSON [[0,0],[1,1],[2,0]]"},
        {"Curves.Bezier", {I(0), I(0), I(0), I(4), I(4), I(4), I(4), I(0), I(2)}, "JSON [[0,0],[2,3],[4,0]]"},
        {"Curves.Arc", {I(0), I(0), I(2), I(0), I(180), I(1)}, "JSON [[2,0],[-2,2.4492935982947064e-16]]"},
        {"Curves.Count", {J(line)}, "int 3"},
        {"Curves.Count", {T("[[1,2]]")}, "int 0"},
        {"Curves.Count", {NADA()}, "int 0"},
        {"Curves.PointX", {J(line), I(1)}, "real 5"},
        {"Curves.PointX", {J(line), I(0)}, "real 0"},
        {"Curves.PointX", {J(line), R(2.7)}, "real 10"},
        {"Curves.PointX", {J(line), I(3)}, "real 0"},
        {"Curves.PointX", {J(line), I(-1)}, "real 0"},
        {"Curves.PointY", {J("[[1,2],[3,4]]"), I(1)}, "real 4"},
        {"Curves.PointY", {J("[[1,2],[3]]"), I(1)}, "real 0"},
        {"Curves.PointY", {T("[[1,2]]"), I(0)}, "real 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        zt_block* b = block(row.type);
        ASSERT_NE(b, nullptr);
        for (size_t i = 0; i < row.in.size(); i++) set_input(b, static_cast<int>(i), row.in[i]);
        EXPECT_EQ(run(b), row.out);
        // The error is not cleared between rows, so a message left by one row would also fail the
        // rows after it.
        EXPECT_EQ(error(), "") << "curves blocks never report";
    }
}

TEST_F(CurvesBlocks, AHugeCountSamplesTheLargestList) {
    add(zt_curves_descriptor());
    // This count fits in 32 bits, so it arrives unchanged and meets the upper clamp, unlike the
    // 1e30 in the table above, which gives one step.
    zt_block* b = block("Curves.Circle", {I(0), I(0), I(1), I(1000000)});
    zt_block_evaluate(b, runtime_);
    EXPECT_EQ(zt_curves_count(zt_value_as_json(&b->outputs[0])), ZT_CURVES_MAX_STEPS + 1);
}

class CurvesScripts : public libscript::LibraryScripts {
  protected:
    void register_libraries() override {
        // The base registration runs first so that its libraries are there too, and the curves are
        // added to the same context.
        LibraryScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_curves_descriptor()), nullptr);
    }
};

// Literals typed into the numeric inputs reach the blocks as numbers.
TEST_F(CurvesScripts, TypedLiteralsAreNumbers) {
    // Each lambda builds its reporters when its row is checked, and an inner r() call makes the
    // reporter that feeds the outer one. A typed "2" works as a step count here, whereas the text
    // value "3" fed straight to a block above does not.
    check_all({
        {"a line in 2 typed steps", [this] { return r("Curves.Line", {"0", "0", "10", "0", "2"}); },
         "JSON [[0,0],[5,0],[10,0]]"},
        {"typed reals", [this] { return r("Curves.Line", {"0.5", "0", "1.5", "0", "1"}); }, "JSON [[0.5,0],[1.5,0]]"},
        {"the count of a circle", [this] { return r("Curves.Count", {r("Curves.Circle", {"0", "0", "1", "4"})}); },
         "int 5"},
        {"x of the middle point",
         [this] { return r("Curves.PointX", {r("Curves.Line", {"0", "0", "10", "0", "2"}), "1"}); }, "real 5"},
    });
}

}  // namespace
