// Element-wise activation kernels. Every loop body is branch-free arithmetic
// on one element, so the compiler turns each loop into vector code for every
// target of ZT_AI_WIDE; this file is compiled without fused multiply-add
// contraction (libraries/CMakeLists.txt), which keeps the targets bit for bit
// equal, and without floating-point traps, so that the selects become blends
// on targets without mask registers.
//
// exp and tanh widen each float to double, are evaluated within about one
// unit in the last place of double and rounded to float once at the end, so
// the float stored is the C library's double result rounded to float.
//
// exp: Cody-Waite reduction x = n ln 2 + r (ln 2 split in a part with 32
// trailing zero bits and the rest, so n × the first part and x minus it are
// exact, and the rounding error of r is carried beside it), the Taylor
// polynomial of degree 13 for e^r - 1 on [-ln 2 / 2, ln 2 / 2] (its remainder
// is below a twentieth of a unit), times 2^n. tanh |x| = t / (t + 2) with t = e^2|x| - 1 formed as
// (2^n - 1) + 2^n (e^r - 1), which loses no digits for small |x|.
#include "zt_ai_kernels.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "zt_ai.h"

// One clone per width; the loader picks the widest the processor runs. The
// cloned functions are internal and the exported names below call them: clang
// names the dispatcher of an exported clone apart from the function itself, so
// callers in other files would find no symbol.
#define ZT_AI_WIDE __attribute__((target_clones("avx512f", "avx2", "default")))

namespace {

constexpr double LOG2E = 1.44269504088896338700e+00;
// ln 2 = LN2_HIGH + LN2_LOW; LN2_HIGH has 32 trailing zero bits.
constexpr double LN2_HIGH = 6.93147180369123816490e-01;
constexpr double LN2_LOW = 1.90821492927058770002e-10;
// 1.5 × 2^52: adding it rounds a double below 2^51 to an integer, which then
// sits in the low bits of the sum.
constexpr double ROUNDER = 6755399441055744.0;
// exp clamps its argument to [-EXP_LIMIT, EXP_LIMIT], where 2^n is a normal
// double; every caller's float result is already 0, 1 or infinity there
// (exp below -104 is 0 as a float, above 88.73 infinity; x / (1 + e^-x) is
// below the smallest float for x under -193 and x itself above 37).
constexpr double EXP_LIMIT = 708.0;
// Above ln of the largest double exp is infinity, so that -infinity / (1 +
// e^infinity) stays NaN.
constexpr double EXP_OVERFLOW = 709.782712893384;
// Above TANH_HIGH tanh is 1 in double precision.
constexpr double TANH_HIGH = 20.0;
constexpr int64_t EXPONENT_BIAS = 1023;
constexpr int MANTISSA_BITS = 52;
// e^r - 1 - r = r² × P(r): P's coefficients 1 / (k + 2)!, highest first.
constexpr double EXP_P[] = {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
                            1.0 / 362880.0,     1.0 / 40320.0,     1.0 / 5040.0,      1.0 / 720.0,
                            1.0 / 120.0,        1.0 / 24.0,        1.0 / 6.0,         1.0 / 2.0};
constexpr int EXP_TERMS = sizeof EXP_P / sizeof EXP_P[0];
// sqrt(2 / pi) rounded to single precision, and the GELU cubic terms.
constexpr float GELU_C = 0.7978846f;
constexpr float GELU_CUBIC = 0.044715f;
constexpr float GELU_CUBIC_SLOPE = 0.134145f;

// x = n ln 2 + r for x inside [-EXP_LIMIT, EXP_LIMIT]: returns e^r - 1 and sets
// the integer n.
inline double exp_reduced(double x, int64_t& n) {
    const double shifted = x * LOG2E + ROUNDER;
    const double k = shifted - ROUNDER;
    n = std::bit_cast<int64_t>(shifted) - std::bit_cast<int64_t>(ROUNDER);
    const double r_high = x - k * LN2_HIGH;
    const double low = k * LN2_LOW;
    const double r = r_high - low;
    const double r_low = (r_high - r) - low;
    double p = EXP_P[0];
    for (int i = 1; i < EXP_TERMS; i++) p = p * r + EXP_P[i];
    return r + (r_low + p * (r * r));
}

inline double power_of_two(int64_t n) { return std::bit_cast<double>((n + EXPONENT_BIAS) << MANTISSA_BITS); }

inline double exp_double(double x) {
    double c = x < -EXP_LIMIT ? -EXP_LIMIT : x;
    c = c > EXP_LIMIT ? EXP_LIMIT : c;
    int64_t n;
    const double s = exp_reduced(c, n);
    double y = (1.0 + s) * power_of_two(n);
    y = x > EXP_OVERFLOW ? HUGE_VAL : y;
    return x != x ? x : y;
}

inline double tanh_double(double x) {
    double a = std::fabs(x);
    a = a > TANH_HIGH ? TANH_HIGH : a;
    int64_t n;
    const double s = exp_reduced(a + a, n);
    const double scale = power_of_two(n);
    const double t = (scale - 1.0) + scale * s;
    const double y = std::copysign(t / (t + 2.0), x);
    return x != x ? x : y;
}

inline double sigmoid_double(double x) { return 1.0 / (1.0 + exp_double(-x)); }

inline float tanh_one(float x) { return static_cast<float>(tanh_double(x)); }

inline float sigmoid_one(float x) { return static_cast<float>(sigmoid_double(x)); }

inline float gelu_inner(float x) { return tanh_one(GELU_C * (x + GELU_CUBIC * x * x * x)); }

ZT_AI_WIDE void exp_n(const float* x, float* y, size_t n) {
    for (size_t i = 0; i < n; i++) y[i] = static_cast<float>(exp_double(x[i]));
}

ZT_AI_WIDE void tanh_n(const float* x, float* y, size_t n) {
    for (size_t i = 0; i < n; i++) y[i] = tanh_one(x[i]);
}

ZT_AI_WIDE void sigmoid_n(const float* x, float* y, size_t n) {
    for (size_t i = 0; i < n; i++) y[i] = sigmoid_one(x[i]);
}

ZT_AI_WIDE void activation_forward_n(int kind, float slope, const float* x, float* y, size_t n) {
    switch (kind) {
        case ZT_AI_RELU:
            for (size_t i = 0; i < n; i++) y[i] = x[i] > 0.0f ? x[i] : 0.0f;
            return;
        case ZT_AI_LEAKY:
            for (size_t i = 0; i < n; i++) y[i] = x[i] > 0.0f ? x[i] : slope * x[i];
            return;
        case ZT_AI_TANH:
            for (size_t i = 0; i < n; i++) y[i] = tanh_one(x[i]);
            return;
        case ZT_AI_SIGMOID:
            for (size_t i = 0; i < n; i++) y[i] = sigmoid_one(x[i]);
            return;
        case ZT_AI_GELU:
            for (size_t i = 0; i < n; i++) y[i] = 0.5f * x[i] * (1.0f + gelu_inner(x[i]));
            return;
        default:
            for (size_t i = 0; i < n; i++) {
                const double d = x[i];
                y[i] = static_cast<float>(d * sigmoid_double(d));
            }
            return;
    }
}

ZT_AI_WIDE void activation_backward_n(int kind, float slope, const float* x, const float* y, const float* g,
                                      float* gx, size_t n) {
    switch (kind) {
        case ZT_AI_RELU:
            for (size_t i = 0; i < n; i++) gx[i] += (x[i] > 0.0f ? 1.0f : 0.0f) * g[i];
            return;
        case ZT_AI_LEAKY:
            for (size_t i = 0; i < n; i++) gx[i] += (x[i] > 0.0f ? 1.0f : slope) * g[i];
            return;
        case ZT_AI_TANH:
            for (size_t i = 0; i < n; i++) gx[i] += (1.0f - y[i] * y[i]) * g[i];
            return;
        case ZT_AI_SIGMOID:
            for (size_t i = 0; i < n; i++) gx[i] += (1.0f - y[i]) * y[i] * g[i];
            return;
        case ZT_AI_GELU:
            for (size_t i = 0; i < n; i++) {
                const float t = gelu_inner(x[i]);
                const float d = 0.5f * (1.0f + t) +
                                0.5f * x[i] * (1.0f - t * t) * GELU_C * (1.0f + GELU_CUBIC_SLOPE * x[i] * x[i]);
                gx[i] += d * g[i];
            }
            return;
        default:
            for (size_t i = 0; i < n; i++) {
                const float s = sigmoid_one(x[i]);
                gx[i] += (s + (1.0f - s) * x[i] * s) * g[i];
            }
            return;
    }
}

}  // namespace

void zt_ai_exp_n(const float* x, float* y, size_t n) { exp_n(x, y, n); }

void zt_ai_tanh_n(const float* x, float* y, size_t n) { tanh_n(x, y, n); }

void zt_ai_sigmoid_n(const float* x, float* y, size_t n) { sigmoid_n(x, y, n); }

void zt_ai_activation_forward_n(int kind, float slope, const float* x, float* y, size_t n) {
    activation_forward_n(kind, slope, x, y, n);
}

void zt_ai_activation_backward_n(int kind, float slope, const float* x, const float* y, const float* g, float* gx,
                                 size_t n) {
    activation_backward_n(kind, slope, x, y, g, gx, n);
}
