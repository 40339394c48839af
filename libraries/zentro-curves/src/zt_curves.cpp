// The "zentro-curves" block library: the samplers over point lists, then the
// blocks.
//
//   1. Point lists and samplers
//   2. Blocks
#include "zt_curves.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// Defined below.
bool zt_curves_init(zt_runtime_context* runtime, zt_library* library);

// ---------------------------------------------------------------------------
// 1. Point lists and samplers
// ---------------------------------------------------------------------------

int clamp_steps(int n) {
    // Zero and negative counts become 1, so the division i / n in sample has a divisor of at least
    // 1. The upper end bounds a list to 100001 points.
    if (n < 1) return 1;
    if (n > ZT_CURVES_MAX_STEPS) return ZT_CURVES_MAX_STEPS;
    return n;
}

// A new list of the points point(t) for t = i / n, i = 0..n; NULL when any
// node cannot be made (nothing is left behind).
template <typename Point>
zt_json_node* sample(int n, Point point) {
    // The clamp comes before the loop because both the loop's end and the divisor use n; a count
    // of 0 left as it is would make t = 0 / 0, which is NaN.
    n = clamp_steps(n);
    zt_json_node* list = zt_json_new_array();
    if (list == nullptr) return nullptr;
    for (int i = 0; i <= n; i++) {
        // t is worked out anew from i, not summed step by step, so rounding does not build up and
        // the last point has t exactly 1. With n = 4 the values are 0, 0.25, 0.5, 0.75 and 1: five
        // points.
        const double t = static_cast<double>(i) / static_cast<double>(n);
        double x = 0.0;
        double y = 0.0;
        point(t, x, y);
        // Releasing the list also lets go of the points appended so far, so the caller gets a
        // whole list or NULL, never a shorter one.
        if (!zt_curves_push_point(list, x, y)) {
            zt_json_release(list);
            return nullptr;
        }
    }
    return list;
}

// ---------------------------------------------------------------------------
// 2. Blocks
// ---------------------------------------------------------------------------

const zt_library_descriptor DESCRIPTOR = {"zentro-curves", "1.0.0", zt_curves_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("Curvas", {233, 30, 99, 255}, {194, 24, 91, 255});

// The low 32 bits of a 64-bit integer as a signed number.
int low_bits(int64_t number) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(number))); }

// A step count or an index from the input's value: an integer gives its low
// 32 bits, a real is truncated toward zero to 64 bits first (NaN gives 0, and
// a real beyond the 64-bit range counts as the nearest end of it), anything
// else gives 0.
int input_count(zt_block* block, zt_runtime_context* context, int input) {
    const zt_value* value = zt_block_get_input(block, context, input);
    // Only the low half counts: 4294967297 (2^32 + 1) gives 1, and 2147483648 gives -2147483648,
    // which a sampler then raises to one step.
    if (value->tag == ZT_TAG_INT) return low_bits(value->as.i);
    if (value->tag != ZT_TAG_REAL) return 0;
    const double d = value->as.d;
    if (std::isnan(d)) return 0;
    constexpr double LIMIT = 9223372036854775808.0;  // 2^63
    // Converting a real outside the 64-bit range to an integer is undefined, so both ends are
    // settled before the cast. The test here is >= because 2^63 itself no longer fits, while -2^63
    // does. The low 32 bits of the ends are -1 for the upper one and 0 for the lower one.
    if (d >= LIMIT) return low_bits(INT64_MAX);
    if (d < -LIMIT) return low_bits(INT64_MIN);
    // The fraction is dropped: 20.9 gives 20 and -0.5 gives 0.
    return low_bits(static_cast<int64_t>(d));
}

double input_number(zt_block* block, zt_runtime_context* context, int input) {
    return zt_block_input_number(block, context, input, 0.0);
}

// Puts the list (or a JSON value holding nothing) on output 0 and drops the
// sampler's own reference.
void output_list(zt_block* block, zt_json_node* list) {
    zt_block_set_output(block, 0, zt_value_from_json(list));
    // The sampler handed over the list with one reference, so this must follow the line that makes
    // the output value; released earlier, the list could be gone before the output held it.
    zt_json_release(list);
    block->dirty = 0;
}

// Inputs are read by position, in the order of LINE_INPUTS: four coordinates, then the step count
// at 4. Moving a port in that table means changing the indices here too.
void eval_line(zt_block* block, zt_runtime_context* context) {
    double a[4];
    for (int i = 0; i < 4; i++) a[i] = input_number(block, context, i);
    output_list(block, zt_curves_line(a[0], a[1], a[2], a[3], input_count(block, context, 4)));
}

// The first eight inputs are x, y pairs: start, first control, second control, end. The step count
// is input 8, the ninth port.
void eval_bezier(zt_block* block, zt_runtime_context* context) {
    double a[8];
    for (int i = 0; i < 8; i++) a[i] = input_number(block, context, i);
    output_list(block,
                zt_curves_bezier(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], input_count(block, context, 8)));
}

// Three x, y pairs (start, control, end) come before the step count at input 6.
void eval_quadratic(zt_block* block, zt_runtime_context* context) {
    double a[6];
    for (int i = 0; i < 6; i++) a[i] = input_number(block, context, i);
    output_list(block, zt_curves_quadratic(a[0], a[1], a[2], a[3], a[4], a[5], input_count(block, context, 6)));
}

// Centre, radius and the two angles in degrees fill a[0] to a[4]; the conversion to radians is
// left to zt_curves_arc.
void eval_arc(zt_block* block, zt_runtime_context* context) {
    double a[5];
    for (int i = 0; i < 5; i++) a[i] = input_number(block, context, i);
    output_list(block, zt_curves_arc(a[0], a[1], a[2], a[3], a[4], input_count(block, context, 5)));
}

void eval_circle(zt_block* block, zt_runtime_context* context) {
    double a[3];
    for (int i = 0; i < 3; i++) a[i] = input_number(block, context, i);
    output_list(block, zt_curves_circle(a[0], a[1], a[2], input_count(block, context, 3)));
}

// Counts points, not steps: a circle sampled with 36 steps gives 37 here. An input that holds no
// JSON array gives 0.
void eval_count(zt_block* block, zt_runtime_context* context) {
    const zt_json_node* list = zt_value_as_json(zt_block_get_input(block, context, 0));
    zt_block_set_output(block, 0, zt_value_int(zt_curves_count(list)));
    block->dirty = 0;
}

// Item 0 (x) or 1 (y) of the point at "indice"; 0.0 when there is none.
void eval_coordinate(zt_block* block, zt_runtime_context* context, bool want_y) {
    const zt_json_node* list = zt_value_as_json(zt_block_get_input(block, context, 0));
    double x = 0.0;
    double y = 0.0;
    // The index starts at 0 and does not wrap, so -1 or the list's length finds no point. The
    // output is then 0.0, the same as for a point that really lies at 0.
    if (!zt_curves_point(list, input_count(block, context, 1), &x, &y)) x = y = 0.0;
    zt_block_set_output(block, 0, zt_value_real(want_y ? y : x));
    block->dirty = 0;
}

void eval_point_x(zt_block* block, zt_runtime_context* context) { eval_coordinate(block, context, false); }
void eval_point_y(zt_block* block, zt_runtime_context* context) { eval_coordinate(block, context, true); }

// The samplers' inputs carry this tag instead of a number's, and the conversion happens in the
// evaluators: input_count, for one, takes integers and reals alike.
constexpr int ANY = ZT_TAG_NADA;

const zt_port_spec LINE_INPUTS[] = {{"x0", ANY}, {"y0", ANY}, {"x1", ANY}, {"y1", ANY}, {"passos", ANY}};
const zt_port_spec BEZIER_INPUTS[] = {{"x0", ANY},  {"y0", ANY}, {"cx1", ANY}, {"cy1", ANY},   {"cx2", ANY},
                                      {"cy2", ANY}, {"x1", ANY}, {"y1", ANY},  {"passos", ANY}};
const zt_port_spec QUADRATIC_INPUTS[] = {{"x0", ANY}, {"y0", ANY}, {"cx", ANY},    {"cy", ANY},
                                         {"x1", ANY}, {"y1", ANY}, {"passos", ANY}};
const zt_port_spec ARC_INPUTS[] = {{"cx", ANY},   {"cy", ANY},   {"raio", ANY},
                                   {"ang0", ANY}, {"ang1", ANY}, {"passos", ANY}};
const zt_port_spec CIRCLE_INPUTS[] = {{"cx", ANY}, {"cy", ANY}, {"raio", ANY}, {"passos", ANY}};
// One table serves both directions: the output of the five samplers and the input of Curves.Count.
const zt_port_spec POINTS_PORT[] = {{"pontos", ZT_TAG_JSON}};
const zt_port_spec POINT_INPUTS[] = {{"pontos", ZT_TAG_JSON}, {"indice", ZT_TAG_INT}};
const zt_port_spec COUNT_OUTPUT[] = {{"n", ZT_TAG_INT}};
const zt_port_spec VALUE_OUTPUT[] = {{"valor", ZT_TAG_REAL}};

// Each row must agree with its port table and its evaluator. The %1, %2 in a spec number the
// inputs from 1, while the evaluators count from 0. Defaults are split by '|', one per input:
// "0|0|100|0|20" is the segment from (0, 0) to (100, 0) in 20 steps, and "|0" leaves the list
// empty and sets the index to 0.
const zt_builtin_type TYPES[] = {
    {.name = "Curves.Line", .inputs = LINE_INPUTS, .input_count = 5, .outputs = POINTS_PORT, .output_count = 1,
     .evaluate = eval_line,
     .spec = "reta de x %1 y %2 até x %3 y %4 com %5 passos", .defaults = "0|0|100|0|20"},
    {.name = "Curves.Bezier", .inputs = BEZIER_INPUTS, .input_count = 9, .outputs = POINTS_PORT,
     .output_count = 1, .evaluate = eval_bezier,
     .spec = "bezier de x %1 y %2 controles (%3,%4) (%5,%6) até x %7 y %8 com %9 passos",
     .defaults = "0|0|0|80|100|80|100|0|20"},
    {.name = "Curves.Quadratic", .inputs = QUADRATIC_INPUTS, .input_count = 7, .outputs = POINTS_PORT,
     .output_count = 1, .evaluate = eval_quadratic,
     .spec = "curva quadrática de x %1 y %2 controle (%3,%4) até x %5 y %6 com %7 passos",
     .defaults = "0|0|50|80|100|0|20"},
    {.name = "Curves.Arc", .inputs = ARC_INPUTS, .input_count = 6, .outputs = POINTS_PORT, .output_count = 1,
     .evaluate = eval_arc,
     .spec = "arco em (%1,%2) raio %3 de %4 a %5 graus com %6 passos", .defaults = "0|0|50|0|180|24"},
    {.name = "Curves.Circle", .inputs = CIRCLE_INPUTS, .input_count = 4, .outputs = POINTS_PORT,
     .output_count = 1, .evaluate = eval_circle,
     .spec = "círculo em (%1,%2) raio %3 com %4 passos", .defaults = "0|0|50|36"},
    {.name = "Curves.Count", .inputs = POINTS_PORT, .input_count = 1, .outputs = COUNT_OUTPUT, .output_count = 1,
     .evaluate = eval_count,
     .spec = "quantos pontos em %1"},
    {.name = "Curves.PointX", .inputs = POINT_INPUTS, .input_count = 2, .outputs = VALUE_OUTPUT,
     .output_count = 1, .evaluate = eval_point_x,
     .spec = "x do ponto %2 de %1", .defaults = "|0"},
    {.name = "Curves.PointY", .inputs = POINT_INPUTS, .input_count = 2, .outputs = VALUE_OUTPUT,
     .output_count = 1, .evaluate = eval_point_y,
     .spec = "y do ponto %2 de %1", .defaults = "|0"},
};

}  // namespace

std::span<const zt_builtin_type> zt_curves_type_rows(void) { return TYPES; }

extern "C" {

zt_json_node* zt_curves_line(double x0, double y0, double x1, double y1, int n) {
    return sample(n, [&](double t, double& x, double& y) {
        // From x0 = 10 to x1 = 30, t = 0.25 gives 10 + 20 * 0.25 = 15.
        x = x0 + (x1 - x0) * t;
        y = y0 + (y1 - y0) * t;
    });
}

zt_json_node* zt_curves_bezier(double x0, double y0, double cx1, double cy1, double cx2, double cy2, double x1,
                               double y1, int n) {
    return sample(n, [&](double t, double& x, double& y) {
        // The four weights add up to 1, and at t = 0 and t = 1 only the first or the last is left,
        // so the curve starts and ends on its end points. At t = 0.5 they are 0.125, 0.375, 0.375
        // and 0.125; the block's default inputs then give the point (50, 60).
        const double u = 1.0 - t;
        const double w0 = u * u * u;
        const double w1 = 3.0 * t * u * u;
        const double w2 = 3.0 * t * t * u;
        const double w3 = t * t * t;
        x = w0 * x0 + w1 * cx1 + w2 * cx2 + w3 * x1;
        y = w0 * y0 + w1 * cy1 + w2 * cy2 + w3 * y1;
    });
}

zt_json_node* zt_curves_quadratic(double x0, double y0, double cx, double cy, double x1, double y1, int n) {
    return sample(n, [&](double t, double& x, double& y) {
        // At t = 0.5 the weights are 0.25, 0.5 and 0.25, so the block's defaults, with the control
        // at (50, 80), reach only (50, 40): the control pulls the curve without lying on it.
        const double u = 1.0 - t;
        const double w0 = u * u;
        const double w1 = 2.0 * t * u;
        const double w2 = t * t;
        x = w0 * x0 + w1 * cx + w2 * x1;
        y = w0 * y0 + w1 * cy + w2 * y1;
    });
}

zt_json_node* zt_curves_arc(double cx, double cy, double radius, double angle0, double angle1, int n) {
    const double a0 = angle0 * std::numbers::pi / 180.0;
    const double a1 = angle1 * std::numbers::pi / 180.0;
    return sample(n, [&](double t, double& x, double& y) {
        // The signed difference is used without wrapping at 360: from 350 to 10 the arc runs back
        // through 180 and covers 340 degrees, not the short 20. To cross zero the short way, pass
        // 350 and 370.
        const double theta = a0 + t * (a1 - a0);
        x = cx + radius * std::cos(theta);
        y = cy + radius * std::sin(theta);
    });
}

zt_json_node* zt_curves_circle(double cx, double cy, double radius, int n) {
    // With 36 steps the points lie 10 degrees apart. The closing point matches the first only up
    // to rounding, since the sine of the rounded 2 pi is not exactly 0.
    return zt_curves_arc(cx, cy, radius, 0.0, 360.0, n);
}

int zt_curves_count(const zt_json_node* list) {
    return list != nullptr && list->kind == ZT_JSON_ARRAY ? list->as.array.count : 0;
}

bool zt_curves_point(const zt_json_node* list, int index, double* x, double* y) {
    // This also covers a NULL list or one that is no array: its count is 0, so every index is
    // refused before the items are touched.
    if (index < 0 || index >= zt_curves_count(list)) return false;
    const zt_json_node* point = list->as.array.items[index];
    // The same count turns away an item that is no array. Items after the second are allowed and
    // ignored.
    if (zt_curves_count(point) < 2) return false;
    if (x != nullptr) *x = zt_json_as_number(point->as.array.items[0], 0.0);
    if (y != nullptr) *y = zt_json_as_number(point->as.array.items[1], 0.0);
    return true;
}

bool zt_curves_push_point(zt_json_node* list, double x, double y) {
    if (list == nullptr || list->kind != ZT_JSON_ARRAY) return false;
    zt_json_node* point = zt_json_new_array();
    zt_json_node* nx = zt_json_new_number(x);
    zt_json_node* ny = zt_json_new_number(y);
    // The point joins the list last, so a failed append of a coordinate stops the chain and the
    // list never receives half a point.
    const bool made = point != nullptr && zt_json_array_append(point, nx) && zt_json_array_append(point, ny) &&
                      zt_json_array_append(list, point);
    // These run on success and failure alike: they drop the references made here, and what was
    // appended lives on through its container.
    zt_json_release(nx);
    zt_json_release(ny);
    zt_json_release(point);
    return made;
}

const zt_library_descriptor* zt_curves_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_curves_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
