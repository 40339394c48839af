// Element-wise activation kernels. Every loop body is branch-free
// single-precision arithmetic on one element, so the compiler turns each loop
// into vector code for every target of ZT_AI_WIDE; this file is compiled
// without fused multiply-add contraction (libraries/CMakeLists.txt), which
// keeps the targets bit for bit equal, and without floating-point traps, so
// that the selects become blends on targets without mask registers.
//
// exp: Cody-Waite reduction x = n ln 2 + r (ln 2 split in a part with few
// bits and the rest, so n × the first part is exact), a degree-7 polynomial
// for e^r on [-ln 2 / 2, ln 2 / 2], and 2^n applied as two powers of two so
// that results near the ends of the range (infinity, the denormals) come out
// rounded, not wrapped. tanh: an odd polynomial below 0.625, where
// 1 - 2 / (e^2|x| + 1) would lose digits, that formula above.
#include "zt_ai_kernels.h"

#include <bit>
#include <cstdint>

#include "zt_ai.h"

// One clone per width; the loader picks the widest the processor runs.
#define ZT_AI_WIDE __attribute__((target_clones("avx512f", "avx2", "default")))

namespace {

constexpr float LOG2E = 1.44269504088896341f;
constexpr float LN2_HIGH = 0.693359375f;
constexpr float LN2_LOW = -2.12194440e-4f;
// 1.5 × 2^23: adding it rounds a float below 2^22 to an integer, which then
// sits in the low bits of the sum.
constexpr float ROUNDER = 12582912.0f;
// Below EXP_LOW exp is 0 in single precision, above EXP_HIGH infinity; the
// clamp keeps n inside what the two powers of two can hold.
constexpr float EXP_LOW = -104.0f;
constexpr float EXP_HIGH = 89.0f;
constexpr int32_t EXPONENT_BIAS = 127;
constexpr int MANTISSA_BITS = 23;
// e^r - 1 - r = r² × P(r); P's coefficients, highest first.
constexpr float EXP_P[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                           4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
// tanh(x) = x + x³ × Q(x²) below TANH_SMALL; Q's coefficients, highest first.
constexpr float TANH_SMALL = 0.625f;
constexpr float TANH_Q[] = {-5.70498872745e-3f, 2.06390887954e-2f, -5.37397155531e-2f, 1.33314422036e-1f,
                            -3.33332819422e-1f};
// sqrt(2 / pi) rounded to single precision, and the GELU cubic terms.
constexpr float GELU_C = 0.7978846f;
constexpr float GELU_CUBIC = 0.044715f;
constexpr float GELU_CUBIC_SLOPE = 0.134145f;

inline float exp_one(float x) {
    float c = x < EXP_LOW ? EXP_LOW : x;
    c = c > EXP_HIGH ? EXP_HIGH : c;
    const float shifted = c * LOG2E + ROUNDER;
    const float n = shifted - ROUNDER;
    const int32_t power = std::bit_cast<int32_t>(shifted) - std::bit_cast<int32_t>(ROUNDER);
    float r = c - n * LN2_HIGH;
    r = r - n * LN2_LOW;
    float p = EXP_P[0];
    for (int k = 1; k < 6; k++) p = p * r + EXP_P[k];
    float y = p * (r * r) + r + 1.0f;
    const int32_t half = power >> 1;
    y = y * std::bit_cast<float>((half + EXPONENT_BIAS) << MANTISSA_BITS);
    y = y * std::bit_cast<float>((power - half + EXPONENT_BIAS) << MANTISSA_BITS);
    return x != x ? x : y;
}

inline float tanh_one(float x) {
    const float a = x < 0.0f ? -x : x;
    const float z = x * x;
    float q = TANH_Q[0];
    for (int k = 1; k < 5; k++) q = q * z + TANH_Q[k];
    const float small = q * z * x + x;
    float big = 1.0f - 2.0f / (exp_one(a + a) + 1.0f);
    big = x < 0.0f ? -big : big;
    return a < TANH_SMALL ? small : big;
}

inline float sigmoid_one(float x) { return 1.0f / (1.0f + exp_one(-x)); }

inline float gelu_inner(float x) { return tanh_one(GELU_C * (x + GELU_CUBIC * x * x * x)); }

}  // namespace

ZT_AI_WIDE void zt_ai_exp_n(const float* x, float* y, size_t n) {
    for (size_t i = 0; i < n; i++) y[i] = exp_one(x[i]);
}

ZT_AI_WIDE void zt_ai_tanh_n(const float* x, float* y, size_t n) {
    for (size_t i = 0; i < n; i++) y[i] = tanh_one(x[i]);
}

ZT_AI_WIDE void zt_ai_sigmoid_n(const float* x, float* y, size_t n) {
    for (size_t i = 0; i < n; i++) y[i] = sigmoid_one(x[i]);
}

ZT_AI_WIDE void zt_ai_activation_forward_n(int kind, float slope, const float* x, float* y, size_t n) {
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
            for (size_t i = 0; i < n; i++) y[i] = x[i] * sigmoid_one(x[i]);
            return;
    }
}

ZT_AI_WIDE void zt_ai_activation_backward_n(int kind, float slope, const float* x, const float* y, const float* g,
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
