// The shader interpreter: runs a compiled node program for one vertex or one
// pixel. Every expression is three floats; a number is the same value in all
// three channels.
#include <cmath>

#include "zt_3d_render.h"
#include "zt_shader_compile.h"

namespace {

// Runs a compiled shader by walking its nodes by index. An entry point creates a run_state,
// start() seeds it with the lit base colour and the input position, and run_list() carries out
// statements, calling operand() and evaluate() recursively for their expressions. Statements
// change only that state, and the entry point copies the colour or position out at the end. A
// program that sets nothing therefore yields the seeded values. Invalid expression indexes and
// unknown operations count as zero.
struct vec3 {
    float v[3];
};

// Everything one run can change, plus borrowed pointers to the program and inputs, which must
// outlive the run.
struct run_state {
    const zt_shader_program* program;
    const zt_shader_inputs* in;
    float pix[3];
    float vpos[3];
    float variables[ZT_SHADER_MAX_VARIABLES][3];
};

// Pi over 180: the trigonometric nodes take degrees, so 90 becomes about 1.5708.
constexpr float DEGREES = 0.017453292f;

vec3 splat(float x) { return {{x, x, x}}; }

bool valid(const run_state& s, int32_t index) { return index >= 0 && index < s.program->node_count; }

// Component index read from constant[0], kept inside 0..limit-1.
int component(const zt_shader_node& node, int limit) {
    const float c = node.constant[0];
    // Written as a negation so that NaN, for which every comparison is false, also gives 0 along
    // with negative values.
    if (!(c >= 0.0f)) return 0;
    // The range is checked before the cast, since converting a float too large for int is
    // undefined. With limit 3, 1.9 gives 1, while 3 or more gives 0.
    const int i = static_cast<int>(c < static_cast<float>(limit) ? c : 0.0f);
    return i < limit ? i : 0;
}

float variable_channel(const run_state& s, const zt_shader_node& node, int channel) {
    // A slot outside the table reads as 0, matching run_list, which drops writes to such slots.
    return node.variable >= 0 && node.variable < ZT_SHADER_MAX_VARIABLES ? s.variables[node.variable][channel] : 0.0f;
}

// NaN counts as not zero.
bool nonzero(float x) { return !(x == 0.0f); }

// Computes one channel. x and y are that channel of the operands, while cx and bx are the first
// channels of c and b, used as the mix factor and the clamp bounds.
float binary(int32_t op, float x, float y, float cx, float bx) {
    switch (op) {
        case ZT_SOP_ADD: return x + y;
        case ZT_SOP_SUB: return x - y;
        case ZT_SOP_MUL: return x * y;
        case ZT_SOP_DIV: return x / y;
        // Floored modulo takes the sign of the divisor: -1 mod 3 gives 2, where fmod would give
        // -1. A zero divisor gives 0.
        case ZT_SOP_MOD: return y == 0.0f ? 0.0f : x - y * std::floor(x / y);
        case ZT_SOP_MIN: return std::fmin(x, y);
        case ZT_SOP_MAX: return std::fmax(x, y);
        case ZT_SOP_POW: return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
        case ZT_SOP_MIX: return x + (y - x) * cx;
        // The upper bound is applied last and wins if the bounds cross: 5 clamped between 8 and 3
        // gives 3.
        case ZT_SOP_CLAMP: return std::fmin(std::fmax(x, bx), cx);
        case ZT_SOP_ABS: return std::fabs(x);
        // Negative input counts as 0, so the result is not NaN.
        case ZT_SOP_SQRT: return std::sqrt(std::fmax(x, 0.0f));
        case ZT_SOP_FLOOR: return std::floor(x);
        case ZT_SOP_CEIL: return std::ceil(x);
        // Halves go upwards: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
        case ZT_SOP_ROUND: return std::floor(x + 0.5f);
        case ZT_SOP_SIN: return std::sin(x * DEGREES);
        case ZT_SOP_COS: return std::cos(x * DEGREES);
        case ZT_SOP_TAN: return std::tan(x * DEGREES);
        case ZT_SOP_EXP: return static_cast<float>(std::exp(static_cast<double>(x)));
        // The floor keeps the logarithm finite: 0 gives about -69.08 instead of minus infinity.
        case ZT_SOP_LN: return std::log(std::fmax(x, 1e-30f));
        default: return 0.0f;
    }
}

vec3 evaluate(run_state& s, int32_t index);

vec3 operand(run_state& s, int32_t index) { return valid(s, index) ? evaluate(s, index) : splat(0.0f); }

// Indexes the node array without a check, so it must be reached through operand(), which tests the
// index. Recursion goes as deep as the expression is nested.
vec3 evaluate(run_state& s, int32_t index) {
    const zt_shader_node& node = s.program->nodes[index];
    const zt_shader_inputs& in = *s.in;
    switch (node.op) {
        case ZT_SOP_CONSTANT: return {{node.constant[0], node.constant[1], node.constant[2]}};
        case ZT_SOP_READ_VARIABLE:
            return {{variable_channel(s, node, 0), variable_channel(s, node, 1), variable_channel(s, node, 2)}};
        case ZT_SOP_PIXEL_COLOUR: return {{s.pix[0], s.pix[1], s.pix[2]}};
        case ZT_SOP_OBJECT_COLOUR: return {{in.base[0], in.base[1], in.base[2]}};
        case ZT_SOP_LIGHT: return splat(in.light);
        case ZT_SOP_TIME: return splat(in.time);
        case ZT_SOP_POSITION: return splat(in.P[component(node, 3)]);
        case ZT_SOP_NORMAL: return splat(in.N[component(node, 3)]);
        case ZT_SOP_VERTEX: return splat(in.L[component(node, 3)]);
        case ZT_SOP_UV: return splat(in.UV[component(node, 2)]);
        case ZT_SOP_TEXTURE: return {{in.tex[0], in.tex[1], in.tex[2]}};
        // Takes the first channel of each operand, which for a number is its value.
        case ZT_SOP_RGB: return {{operand(s, node.a).v[0], operand(s, node.b).v[0], operand(s, node.c).v[0]}};
        case ZT_SOP_CHANNEL: return splat(operand(s, node.a).v[component(node, 3)]);
        case ZT_SOP_GRAY: {
            const vec3 a = operand(s, node.a);
            // The weights add up to 1, so white stays 1 and pure red becomes 0.299.
            return splat(0.299f * a.v[0] + 0.587f * a.v[1] + 0.114f * a.v[2]);
        }
        case ZT_SOP_LT: return splat(operand(s, node.a).v[0] < operand(s, node.b).v[0] ? 1.0f : 0.0f);
        case ZT_SOP_EQ: return splat(operand(s, node.a).v[0] == operand(s, node.b).v[0] ? 1.0f : 0.0f);
        case ZT_SOP_GT: return splat(operand(s, node.a).v[0] > operand(s, node.b).v[0] ? 1.0f : 0.0f);
        // The second operand is evaluated only if the first is nonzero, and it is returned as it
        // is: 1 and 0.5 gives 0.5, not 1. OR mirrors this, giving 1 or the second operand.
        case ZT_SOP_AND: return nonzero(operand(s, node.a).v[0]) ? operand(s, node.b) : splat(0.0f);
        case ZT_SOP_OR: return nonzero(operand(s, node.a).v[0]) ? splat(1.0f) : operand(s, node.b);
        case ZT_SOP_NOT: return splat(nonzero(operand(s, node.a).v[0]) ? 0.0f : 1.0f);
        default: break;
    }
    // Depends on the arithmetic operations being numbered from ADD to LN. One added in that range
    // also needs a case in binary(), or it yields 0.
    if (node.op >= ZT_SOP_ADD && node.op <= ZT_SOP_LN) {
        const vec3 a = operand(s, node.a);
        const vec3 b = operand(s, node.b);
        const bool three = node.op == ZT_SOP_MIX || node.op == ZT_SOP_CLAMP;
        const vec3 c = three ? operand(s, node.c) : splat(0.0f);
        vec3 out{};
        // Works channel by channel, except that c and the clamp's lower bound are single numbers.
        // Mixing (0, 0, 0) with (1, 0.5, 0) by 0.25 gives (0.25, 0.125, 0).
        for (int i = 0; i < 3; i++) out.v[i] = binary(node.op, a.v[i], b.v[i], c.v[0], b.v[0]);
        return out;
    }
    return splat(0.0f);
}

// Runs a statement list from index along the next links. A list index of -1
// runs nothing; the compiler's lists only link forward, so the walk ends.
void run_list(run_state& s, int32_t index) {
    // Caps the walk at node_count statements per list, so it would stop even if the next links
    // formed a loop.
    int32_t steps = 0;
    while (valid(s, index) && steps++ < s.program->node_count) {
        const zt_shader_node& node = s.program->nodes[index];
        switch (node.op) {
            case ZT_SOP_SET_PIXEL: {
                // The whole expression is evaluated before any channel is written, so one that
                // reads the current pixel colour sees the old value throughout.
                const vec3 a = operand(s, node.a);
                for (int i = 0; i < 3; i++) s.pix[i] = a.v[i];
                break;
            }
            case ZT_SOP_SET_VERTEX: {
                const vec3 a = operand(s, node.a);
                for (int i = 0; i < 3; i++) s.vpos[i] = a.v[i];
                break;
            }
            case ZT_SOP_SET_VARIABLE: {
                const vec3 a = operand(s, node.a);
                if (node.variable >= 0 && node.variable < ZT_SHADER_MAX_VARIABLES) {
                    for (int i = 0; i < 3; i++) s.variables[node.variable][i] = a.v[i];
                }
                break;
            }
            case ZT_SOP_IF:
                // The branch shares the same state, so its writes remain visible to the statements
                // after the IF. A missing branch runs nothing.
                run_list(s, nonzero(operand(s, node.a).v[0]) ? node.b : node.c);
                break;
            default: break;
        }
        index = node.next;
    }
}

// Sets every field, because the callers leave run_state uninitialised. Clearing the variables
// keeps values from passing between pixels or vertices.
void start(run_state& s, const zt_shader_program* program, const zt_shader_inputs* inputs) {
    s.program = program;
    s.in = inputs;
    for (int i = 0; i < 3; i++) {
        s.pix[i] = inputs->base[i] * inputs->light;
        s.vpos[i] = inputs->P[i];
    }
    for (auto& variable : s.variables) variable[0] = variable[1] = variable[2] = 0.0f;
}

}  // namespace

extern "C" {

void zt_shader_run_fragment(const zt_shader_program* program, const zt_shader_inputs* inputs, float rgb[3]) {
    run_state s;
    start(s, program, inputs);
    if (program != nullptr && program->nodes != nullptr) run_list(s, program->root);
    // Limits the colour to 0..1: 1.4 becomes 1, and NaN becomes 0 because fmax returns its other
    // argument.
    for (int i = 0; i < 3; i++) rgb[i] = std::fmin(std::fmax(s.pix[i], 0.0f), 1.0f);
}

// Returns the position without limiting it; a pixel colour set by the program is discarded. With a
// null program the input position comes back unchanged.
void zt_shader_run_vertex(const zt_shader_program* program, const zt_shader_inputs* inputs, float position[3]) {
    run_state s;
    start(s, program, inputs);
    if (program != nullptr && program->nodes != nullptr) run_list(s, program->root);
    for (int i = 0; i < 3; i++) position[i] = s.vpos[i];
}

}  // extern "C"
