// The "zentro-number" block library. Most blocks are pure functions of doubles
// with a native binding, so compiled expressions call the same functions as
// the shared evaluate; the others (random, format, tests, conversions) have
// evaluates of their own. Every number output follows the number rule: an
// integral value below 10^15 in magnitude is an integer, any other a real, an
// infinite or NaN result the real 0.
//
// Sections: native functions; public functions; evaluates; registration.
#include "zt_number.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_operators_random.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// Defined below.
bool zt_number_init(zt_runtime_context* runtime, zt_library* library);

}  // namespace

namespace zt_number {
namespace {

constexpr double DEGREE = 0.017453292519943295769;  // radians in one degree
constexpr double PI = 3.141592653589793;
// Trigonometric results are rounded to this many decimals, so sin 180 is 0.
constexpr double TRIG_SCALE = 1e10;
constexpr int MAX_PLACES = 12;
constexpr int FREE_PLACES = 10;  // decimals written before trailing zeros go
// Number.IsPrime answers for integral values below this magnitude.
constexpr double PRIME_LIMIT = 9e15;
constexpr int MIN_BASE = 2;
constexpr int MAX_BASE = 36;
constexpr const char* DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz";
// Bytes of the user's text quoted in a message.
constexpr size_t QUOTED_TEXT_MAX = 200;
// The largest divisor tried by trial division before Miller-Rabin takes over.
constexpr int64_t TRIAL_LIMIT = 1000;

double round_trig(double v) { return std::round(v * TRIG_SCALE) / TRIG_SCALE; }

// --- native functions ------------------------------------------------------------

double f_div(const double* a) { return a[1] == 0.0 ? 0.0 : a[0] / a[1]; }
double f_pow(const double* a) { return std::pow(a[0], a[1]); }
double f_sqrt(const double* a) { return a[0] < 0.0 ? 0.0 : std::sqrt(a[0]); }
double f_round(const double* a) { return std::round(a[0]); }
double f_floor(const double* a) { return std::floor(a[0]); }
double f_ceil(const double* a) { return std::ceil(a[0]); }

// Places come as a double from the block or the compiler: clamped, then rounded.
double f_round_to(const double* a) {
    double places = std::isnan(a[1]) ? 0.0 : std::fmin(std::fmax(a[1], 0.0), MAX_PLACES);
    return zt_number_round_to(a[0], static_cast<int>(std::lround(places)));
}

double f_sin(const double* a) { return round_trig(std::sin(a[0] * DEGREE)); }
double f_cos(const double* a) { return round_trig(std::cos(a[0] * DEGREE)); }
double f_tan(const double* a) { return round_trig(std::tan(a[0] * DEGREE)); }
double f_asin(const double* a) { return a[0] < -1.0 || a[0] > 1.0 ? 0.0 : round_trig(std::asin(a[0]) / DEGREE); }
double f_acos(const double* a) { return a[0] < -1.0 || a[0] > 1.0 ? 0.0 : round_trig(std::acos(a[0]) / DEGREE); }
double f_atan(const double* a) { return round_trig(std::atan(a[0]) / DEGREE); }
double f_log10(const double* a) { return a[0] <= 0.0 ? 0.0 : std::log10(a[0]); }
double f_ln(const double* a) { return a[0] <= 0.0 ? 0.0 : std::log(a[0]); }
double f_exp(const double* a) { return std::exp(a[0]); }
double f_pi(const double*) { return PI; }

// Bounds given the wrong way round are swapped.
double f_clamp(const double* a) {
    double low = a[1] <= a[2] ? a[1] : a[2];
    double high = a[1] <= a[2] ? a[2] : a[1];
    return a[0] < low ? low : a[0] > high ? high : a[0];
}

// --- primes ----------------------------------------------------------------------

uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t m) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}

uint64_t pow_mod(uint64_t base, uint64_t exponent, uint64_t m) {
    uint64_t result = 1;
    base %= m;
    while (exponent > 0) {
        if (exponent & 1u) result = mul_mod(result, base, m);
        base = mul_mod(base, base, m);
        exponent >>= 1;
    }
    return result;
}

// Miller-Rabin for an odd n above the trial limit; these bases decide every
// n below 3.3 × 10^24.
bool miller_rabin(uint64_t n) {
    static constexpr uint64_t BASES[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
    uint64_t d = n - 1;
    int shifts = 0;
    while ((d & 1u) == 0) {
        d >>= 1;
        shifts++;
    }
    for (uint64_t a : BASES) {
        uint64_t x = pow_mod(a, d, n);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int i = 1; i < shifts; i++) {
            x = mul_mod(x, x, n);
            if (x == n - 1) {
                composite = false;
                break;
            }
        }
        if (composite) return false;
    }
    return true;
}

// --- shared output ---------------------------------------------------------------

void finish(zt_block* block, zt_value value) {
    zt_block_set_output(block, 0, value);
    block->dirty = 0;
}

void set_condition(zt_block* block, bool truth) { finish(block, zt_value_int(truth ? 1 : 0)); }

int clamped_base(zt_block* block, zt_runtime_context* context) {
    int64_t base = zt_block_input_int(block, context, 1, 0);
    return base < MIN_BASE ? MIN_BASE : base > MAX_BASE ? MAX_BASE : static_cast<int>(base);
}

// --- evaluates -------------------------------------------------------------------

// Every bound type: its native function over min(arity, 4) inputs read as
// numbers (0 when not numeric), output by the number rule.
void eval_native(zt_block* block, zt_runtime_context* context) {
    const zt_native_binding& native = block->type->native;
    if (native.function != nullptr) {
        double arguments[4] = {0.0, 0.0, 0.0, 0.0};
        int count = native.arity < 4 ? native.arity : 4;
        for (int i = 0; i < count; i++) arguments[i] = zt_block_input_number(block, context, i, 0.0);
        zt_block_set_output(block, 0, zt_value_number(native.function(arguments)));
    }
    block->dirty = 0;
}

// A real drawn uniformly from [low, high); the bounds may come in either order.
void eval_random(zt_block* block, zt_runtime_context* context) {
    double a = zt_block_input_number(block, context, 0, 0.0);
    double b = zt_block_input_number(block, context, 1, 0.0);
    double low = std::fmin(a, b);
    double high = std::fmax(a, b);
    double drawn = low + zt_operators_random_unit() * (high - low);
    if (drawn >= high && low < high) drawn = std::nextafter(high, low);  // rounding never reaches high
    finish(block, zt_value_real(std::isfinite(drawn) ? drawn : 0.0));
}

// The text is measured first, so no number is ever cut.
void eval_format(zt_block* block, zt_runtime_context* context) {
    double x = zt_block_input_number(block, context, 0, 0.0);
    double places = zt_block_input_number(block, context, 1, 0.0);
    if (!std::isfinite(x)) x = 0.0;
    int p = std::isnan(places) ? 0 : places > MAX_PLACES ? MAX_PLACES : places < -1 ? -1 : static_cast<int>(places);
    char local[64];
    int length = zt_number_format(x, p, local, sizeof local);
    if (length < static_cast<int>(sizeof local)) {
        finish(block, zt_value_text(local));
        return;
    }
    std::string text(static_cast<size_t>(length), '\0');
    zt_number_format(x, p, text.data(), text.size() + 1);
    finish(block, zt_value_text(text.c_str()));
}

void eval_is_even(zt_block* block, zt_runtime_context* context) {
    double x = zt_block_input_number(block, context, 0, 0.0);
    set_condition(block, x == std::trunc(x) && std::fmod(std::fabs(x), 2.0) == 0.0);
}

void eval_is_prime(zt_block* block, zt_runtime_context* context) {
    double x = zt_block_input_number(block, context, 0, 0.0);
    bool prime = x == std::trunc(x) && std::fabs(x) < PRIME_LIMIT && zt_number_is_prime(static_cast<int64_t>(x));
    set_condition(block, prime);
}

void eval_is_int(zt_block* block, zt_runtime_context* context) {
    double x = zt_block_input_number(block, context, 0, 0.0);
    set_condition(block, std::isfinite(x) && x == std::trunc(x));
}

// A number as it converts; otherwise 1 for the exact texts "verdadeiro" and
// "true", else 0.
void eval_from(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    double x = 0.0;
    if (zt_value_to_number(value, &x)) {
        finish(block, zt_value_number(x));
        return;
    }
    char text[16];
    int length = zt_value_format(value, text, sizeof text);
    bool truth = length < static_cast<int>(sizeof text) &&
                 (std::strcmp(text, "verdadeiro") == 0 || std::strcmp(text, "true") == 0);
    finish(block, zt_value_int(truth ? 1 : 0));
}

// The digits of the magnitude, most significant first; the smallest 64-bit
// integer has a magnitude of its own in unsigned arithmetic.
void eval_to_base(zt_block* block, zt_runtime_context* context) {
    int64_t n = zt_block_input_int(block, context, 0, 0);
    int base = clamped_base(block, context);
    uint64_t magnitude = n < 0 ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    char digits[72];  // 64 binary digits, a sign and the NUL
    char* end = digits + sizeof digits - 1;
    char* p = end;
    *p = '\0';
    do {
        *--p = DIGITS[magnitude % static_cast<uint64_t>(base)];
        magnitude /= static_cast<uint64_t>(base);
    } while (magnitude > 0);
    if (n < 0) *--p = '-';
    finish(block, zt_value_text(p));
}

// Read like strtoll in the base, blanks around allowed. A text that is not a
// number in the base, or one beyond the 64-bit range, writes a message; the
// output is the number read so far either way.
void eval_from_base(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    std::string text;
    if (value->tag == ZT_TAG_TEXT) {
        text = value->as.s != nullptr ? value->as.s : "";
    } else {
        char number[32];
        std::snprintf(number, sizeof number, "%" PRId64, zt_value_to_int(value, 0));
        text = number;
    }
    int base = clamped_base(block, context);
    const char* start = text.c_str();
    while (*start != '\0' && std::isspace(static_cast<unsigned char>(*start))) start++;
    char* end = nullptr;
    errno = 0;
    long long read = std::strtoll(start, &end, base);
    bool out_of_range = errno == ERANGE;
    bool no_digits = end == start;
    while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) end++;
    // A long text is quoted in part, cut at a character, so the message stays whole.
    int quoted = static_cast<int>(zt_utf8_fit(start, std::strlen(start), QUOTED_TEXT_MAX));
    if (no_digits || *end != '\0') {
        zt_runtime_set_error(context, "'%.*s' não é um número na base %d", quoted, start, base);
    } else if (out_of_range) {
        zt_runtime_set_error(context, "'%.*s' passa do maior inteiro de 64 bits na base %d", quoted, start, base);
    }
    finish(block, zt_value_number(static_cast<double>(read)));
}

// --- registration ----------------------------------------------------------------

constexpr const char* SOURCE = "libraries/zentro-number/src/zt_number.cpp";

void zt_number_deinit(zt_runtime_context*, zt_library*) {}

const zt_category_record CATEGORY = zt_builtin_category("Números", {139, 195, 74, 255}, {104, 159, 56, 255});

const zt_port_spec AB[] = {{"a", ZT_TAG_REAL}, {"b", ZT_TAG_REAL}};
const zt_port_spec X[] = {{"x", ZT_TAG_REAL}};
const zt_port_spec X_PLACES[] = {{"x", ZT_TAG_REAL}, {"casas", ZT_TAG_INT}};
const zt_port_spec CLAMP_INPUTS[] = {{"x", ZT_TAG_REAL}, {"min", ZT_TAG_REAL}, {"max", ZT_TAG_REAL}};
const zt_port_spec VALUE[] = {{"valor", 0}};
const zt_port_spec X_BASE[] = {{"x", ZT_TAG_REAL}, {"base", ZT_TAG_INT}};
const zt_port_spec TEXT_BASE[] = {{"texto", ZT_TAG_TEXT}, {"base", ZT_TAG_INT}};
const zt_port_spec NUMBER_OUT[] = {{"numero", 0}};
const zt_port_spec TEXT_OUT[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec EVEN_OUT[] = {{"é par?", ZT_TAG_INT}};
const zt_port_spec PRIME_OUT[] = {{"é primo?", ZT_TAG_INT}};
const zt_port_spec INTEGER_OUT[] = {{"é inteiro?", ZT_TAG_INT}};

constexpr zt_builtin_type bound(const char* name, const zt_port_spec* inputs, int count, zt_native_function f,
                                int arity, const char* spec, const char* defaults, const char* documented,
                                const char* description) {
    zt_builtin_type row{};
    row.name = name;
    row.inputs = inputs;
    row.input_count = count;
    row.outputs = NUMBER_OUT;
    row.output_count = 1;
    row.evaluate = eval_native;
    row.spec = spec;
    row.defaults = defaults;
    row.native = {ZT_NATIVE_FUNCTION, f, arity};
    row.documented_name = documented;
    row.description = description;
    return row;
}

// Every type is documented, in table order. The tests answer conditions.
const zt_builtin_type TYPES[] = {
    bound("Number.Div", AB, 2, f_div, 2, "%1 ÷ %2", "10|4", "f_div", "Divisao com casas decimais (por 0 da 0)"),
    bound("Number.Pow", AB, 2, f_pow, 2, "%1 elevado a %2", "2|10", "f_pow", "A elevado a B"),
    bound("Number.Sqrt", X, 1, f_sqrt, 1, "raiz quadrada de %1", "16", "f_sqrt", "Raiz quadrada"),
    bound("Number.Round", X, 1, f_round, 1, "arredonde %1", "2.5", "f_round", "Arredonda para o inteiro mais proximo"),
    bound("Number.Floor", X, 1, f_floor, 1, "arredonde %1 para baixo", "2.7", "f_floor", "Arredonda para baixo"),
    bound("Number.Ceil", X, 1, f_ceil, 1, "arredonde %1 para cima", "2.1", "f_ceil", "Arredonda para cima"),
    bound("Number.RoundTo", X_PLACES, 2, f_round_to, 2, "arredonde %1 com %2 casas", "3.14159|2",
          "zt_number_round_to", "Arredonda mantendo N casas decimais"),
    bound("Number.Sin", X, 1, f_sin, 1, "seno de %1", "90", "f_sin", "Seno (angulo em graus)"),
    bound("Number.Cos", X, 1, f_cos, 1, "cosseno de %1", "0", "f_cos", "Cosseno (angulo em graus)"),
    bound("Number.Tan", X, 1, f_tan, 1, "tangente de %1", "45", "f_tan", "Tangente (angulo em graus)"),
    bound("Number.Asin", X, 1, f_asin, 1, "arco-seno de %1", "1", "f_asin", "Arco-seno, em graus"),
    bound("Number.Acos", X, 1, f_acos, 1, "arco-cosseno de %1", "1", "f_acos", "Arco-cosseno, em graus"),
    bound("Number.Atan", X, 1, f_atan, 1, "arco-tangente de %1", "1", "f_atan", "Arco-tangente, em graus"),
    bound("Number.Log10", X, 1, f_log10, 1, "log de %1", "100", "f_log10", "Logaritmo na base 10"),
    bound("Number.Ln", X, 1, f_ln, 1, "ln de %1", "1", "f_ln", "Logaritmo natural (base e)"),
    bound("Number.Exp", X, 1, f_exp, 1, "e elevado a %1", "1", "f_exp", "e elevado a X"),
    bound("Number.Pi", nullptr, 0, f_pi, 0, "pi", nullptr, "f_pi", "O numero pi (3,14159...)"),
    {.name = "Number.Random", .inputs = AB, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_random, .spec = "aleatório real entre %1 e %2", .defaults = "0|1", .documented_name = "eval_random",
     .description = "Numero real aleatorio entre A e B"},
    bound("Number.Clamp", CLAMP_INPUTS, 3, f_clamp, 3, "limite %1 entre %2 e %3", "150|0|100", "f_clamp",
          "Prende o numero entre o minimo e o maximo"),
    {.name = "Number.Format", .inputs = X_PLACES, .input_count = 2, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_format, .spec = "%1 com %2 casas decimais", .defaults = "3.14159|2",
     .documented_name = "zt_number_format", .description = "Texto do numero com N casas decimais"},
    {.name = "Number.IsEven", .inputs = X, .input_count = 1, .outputs = EVEN_OUT, .output_count = 1,
     .evaluate = eval_is_even, .spec = "%1 é par?", .defaults = "4", .output_flags = {ZT_OUTPUT_CONDITION},
     .documented_name = "eval_is_even", .description = "Verdadeiro se o numero for par"},
    {.name = "Number.IsPrime", .inputs = X, .input_count = 1, .outputs = PRIME_OUT, .output_count = 1,
     .evaluate = eval_is_prime, .spec = "%1 é primo?", .defaults = "7", .output_flags = {ZT_OUTPUT_CONDITION},
     .documented_name = "zt_number_is_prime", .description = "Verdadeiro se o numero for primo"},
    {.name = "Number.IsInteger", .inputs = X, .input_count = 1, .outputs = INTEGER_OUT, .output_count = 1,
     .evaluate = eval_is_int, .spec = "%1 é inteiro?", .defaults = "2.5", .output_flags = {ZT_OUTPUT_CONDITION},
     .documented_name = "eval_is_int", .description = "Verdadeiro se o numero nao tiver casas decimais"},
    {.name = "Number.From", .inputs = VALUE, .input_count = 1, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_from, .spec = "número de %1", .defaults = "3,5", .documented_name = "zt_number_parse",
     .description = "Converte texto (ou outro valor) em numero; aceita virgula decimal"},
    {.name = "Number.ToBase", .inputs = X_BASE, .input_count = 2, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_to_base, .spec = "%1 na base %2", .defaults = "255|16", .documented_name = "eval_to_base",
     .description = "Texto do numero em outra base (2 = binario, 16 = hexadecimal)"},
    {.name = "Number.FromBase", .inputs = TEXT_BASE, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_from_base, .spec = "%1 da base %2 para número", .defaults = "ff|16",
     .documented_name = "eval_from_base", .description = "Numero a partir de um texto escrito em outra base"},
};

const zt_library_descriptor DESCRIPTOR = {"zentro-number", "1.0.0", zt_number_init, zt_number_deinit};

}  // namespace
}  // namespace zt_number

std::span<const zt_builtin_type> zt_number_type_rows(void) { return zt_number::TYPES; }

extern "C" {

const zt_library_descriptor* zt_number_descriptor(void) { return &zt_number::DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_number_init(zt_runtime_context* runtime, zt_library* library) {
    using namespace zt_number;
    // The standard libraries share one generator; it starts again from the clock.
    zt_operators_random_seed_from_time();
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace

extern "C" {

double zt_number_round_to(double x, int places) {
    if (places < 0) places = 0;
    if (places > zt_number::MAX_PLACES) places = zt_number::MAX_PLACES;
    double p = std::pow(10.0, places);
    double scaled = x * p;
    // Past 2^53 a double has no fractional part to round, and the product may
    // overflow: the number already has every decimal it can carry.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 0x1p53) return x;
    return std::round(scaled) / p;
}

int zt_number_format(double x, int places, char* buffer, size_t size) {
    if (places >= 0) {
        int decimals = places < zt_number::MAX_PLACES ? places : zt_number::MAX_PLACES;
        return std::snprintf(size > 0 ? buffer : nullptr, buffer != nullptr ? size : 0, "%.*f", decimals, x);
    }
    int length = std::snprintf(nullptr, 0, "%.*f", zt_number::FREE_PLACES, x);
    if (length < 0) return 0;
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", zt_number::FREE_PLACES, x);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (buffer != nullptr && size > 0) {
        size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(text.size());
}

bool zt_number_is_prime(int64_t n) {
    if (n <= 1) return false;
    if (n <= 3) return true;
    if (n % 2 == 0 || n % 3 == 0) return false;
    if (n <= 24) return true;
    if (n % 5 == 0 || n % 7 == 0) return false;
    for (int64_t d = 11; d <= zt_number::TRIAL_LIMIT; d += 6) {
        if (d * d > n) return true;
        if (n % d == 0 || n % (d + 2) == 0) return false;
    }
    return zt_number::miller_rabin(static_cast<uint64_t>(n));
}

bool zt_number_parse(const char* text, double* out) { return zt_value_parse_number(text, out); }

}  // extern "C"
