// The "zentro-operators" block library: comparisons, logic, text joining and
// length, the literal blocks, and the registration of every type of the library
// (the arithmetic lives in zt_operators_math.cpp, the random block in
// zt_operators_random.cpp).
#include "zt_operators.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_library.h"
#include "zt_operators_blocks.h"
#include "zt_operators_random.h"
#include "zt_runtime.h"
#include "zt_park.h"
#include "zt_text_join.h"
#include "zt_text_letters.h"
#include "zt_type.h"

namespace {

// Defined below.
bool zt_operators_init(zt_runtime_context* runtime, zt_library* library);

}  // namespace

namespace zt_operators {
namespace {

// Values are formatted into a buffer of this size; longer texts go to the heap.
constexpr size_t TEXT_BUFFER_SIZE = 256;

// The text of a value for comparison: borrowed for text values, formatted
// otherwise. Always the whole text, however long.
class value_text {
  public:
    // Borrows the characters of a text value without copying them, so the value and its text have
    // to stay unchanged for as long as this object is in use.
    explicit value_text(const zt_value* value) {
        // A text value may carry a null pointer; it reads as the empty text, so callers of get()
        // never have to test for null on this path.
        if (value->tag == ZT_TAG_TEXT) {
            text_ = value->as.s != nullptr ? value->as.s : "";
            return;
        }
        // The first attempt formats into the local buffer, so numbers and other short values cost
        // no allocation.
        int length = zt_value_format(value, local_, sizeof local_);
        // A length of 255 still fits the 256 bytes together with its terminator; from 256 on the
        // local copy is cut, so the value is formatted a second time onto the heap. Without this
        // step two long values that differ only after byte 255 would compare equal.
        if (length >= static_cast<int>(sizeof local_)) heap_ = zt_value_to_text(value);
        // heap_ is still null when the text fitted, and then the local buffer is the answer.
        text_ = heap_ != nullptr ? heap_ : local_;
    }
    // Only the long formatted case sets heap_. For borrowed and short texts it is null, and
    // freeing null does nothing.
    ~value_text() { std::free(heap_); }
    // A copy would free heap_ twice, and its text_ could still point into the local_ buffer of the
    // object it was copied from.
    value_text(const value_text&) = delete;
    value_text& operator=(const value_text&) = delete;

    // The pointer may lead into this object's own buffer or heap block, so it must not be used
    // after the object is destroyed.
    const char* get() const { return text_; }

  private:
    // Written by the formatting only: a text value never touches it.
    char local_[TEXT_BUFFER_SIZE];
    // Owned by this object and released by the destructor; text_ may point to the same block but
    // never owns it.
    char* heap_ = nullptr;
    const char* text_ = "";
};

// Folds only A to Z; bytes of 128 and up come back unchanged, so "Ç" and "ç" stay different in a
// comparison. The result is an int so that the difference of two folded bytes can be negative.
int ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Numbers when both values are numeric (a NaN compares equal), else the whole
// texts (zt_operators_compare_texts). Answers the sign.
int compare_values(const zt_value* a, const zt_value* b) {
    // Both are filled by the conversions in the next test and are used only when both conversions
    // succeed.
    double x = 0.0;
    double y = 0.0;
    // One value that is not numeric is enough to send the pair to the text comparison. The choice
    // changes the order: the numbers 2 and 10 give -1 here, while the texts "2" and "10" would
    // give 1, because '2' comes after '1'. A NaN fails both < and > and so ends at 0.
    if (zt_value_to_number(a, &x) && zt_value_to_number(b, &y)) return x < y ? -1 : x > y ? 1 : 0;
    return zt_operators_compare_texts(a, b);
}

// Pulls input 0 and then input 1 and returns the sign of their comparison. The three comparison
// evaluates differ only in how they test that sign, so they cannot disagree about the same pair of
// values.
int compare_inputs(zt_block* block, zt_runtime_context* context) {
    const zt_value* a = zt_block_get_input(block, context, 0);
    const zt_value* b = zt_block_get_input(block, context, 1);
    return compare_values(a, b);
}

// Common ending of the comparison and logic evaluates: the condition leaves as the integer 1 or 0,
// and clearing dirty marks the block as evaluated. An evaluate that ended without this call would
// have to do both itself.
void set_condition(zt_block* block, bool truth) {
    zt_block_set_output(block, 0, zt_value_int(truth ? 1 : 0));
    block->dirty = 0;
}

// --- comparisons and logic -------------------------------------------------------

void eval_op_lt(zt_block* block, zt_runtime_context* context) {
    // Exactly one of less, equal and greater holds for a given pair, since each tests the same
    // three-way sign.
    set_condition(block, compare_inputs(block, context) < 0);
}

void eval_op_eq(zt_block* block, zt_runtime_context* context) {
    // Equality follows compare_values: texts that differ only in the case of ASCII letters are
    // equal here, such as "Sim" and "sim" when they are not numeric.
    set_condition(block, compare_inputs(block, context) == 0);
}

void eval_op_gt(zt_block* block, zt_runtime_context* context) {
    set_condition(block, compare_inputs(block, context) > 0);
}

// Both inputs are read (their sources pulled) before the truth rule decides.
void eval_op_and(zt_block* block, zt_runtime_context* context) {
    // The two reads stand outside the && below. Written inside it, a false first input would leave
    // the second source without evaluation.
    const zt_value* a = zt_block_get_input(block, context, 0);
    const zt_value* b = zt_block_get_input(block, context, 1);
    set_condition(block, zt_value_truthy(a) && zt_value_truthy(b));
}

void eval_op_or(zt_block* block, zt_runtime_context* context) {
    // As in eval_op_and, both sources are read first; the || can only skip the truth test of the
    // second value, not its evaluation.
    const zt_value* a = zt_block_get_input(block, context, 0);
    const zt_value* b = zt_block_get_input(block, context, 1);
    set_condition(block, zt_value_truthy(a) || zt_value_truthy(b));
}

void eval_op_not(zt_block* block, zt_runtime_context* context) {
    set_condition(block, !zt_block_input_bool(block, context, 0));
}

// --- texts -----------------------------------------------------------------------

// Both texts are copied once, into the output's own (shared) room: the join
// costs the bytes it makes. A join past the text bound is refused. Input 0's
// text is borrowed while input 1 is read, which evaluates only blocks still
// dirty; when input 0's own source stayed dirty (it would run again and
// replace its text), that text is kept aside first. A join whose text will be
// long (zt_text_join_is_long) copies on a worker while its script waits
// parked, its two texts handed over as the work's own. Out of memory gives
// the empty text.
void eval_concat(zt_block* block, zt_runtime_context* context) {
    // The work is described to zt_park as a function with two kinds of ending: it sets output 0
    // itself, or it calls start with a join for the worker and returns without an output. The
    // captures are references, so nothing captured here may be kept by the work that is started.
    zt_park(block, context, [&](zt_park_start& start) {
        const zt_value* left_value = zt_block_get_input(block, context, 0);
        const char* left = zt_block_input_text(block, context, 0);
        // Declared outside the if because left may point into it until the bytes are copied at the
        // end.
        std::string kept;
        // The source is looked at after input 0 has been read: if it is still dirty at that point,
        // reading input 1 could run it again and change the text behind left. An input without a
        // source block needs no such copy.
        if (const zt_block* source = block->inputs[0].source; source != nullptr && source->dirty) {
            kept = left;
            left = kept.c_str();
            // From here left is a private copy, so the value it came from must no longer be used
            // to learn its length or to share its text. The helpers below then get null and the
            // characters alone.
            left_value = nullptr;
        }
        const zt_value* right_value = zt_block_get_input(block, context, 1);
        const char* right = zt_block_input_text(block, context, 1);
        // These are bounds, good enough to choose a path but not to copy by. The exact lengths are
        // measured only where they matter.
        size_t left_length = zt_text_join_bound(left_value, left);
        size_t right_length = zt_text_join_bound(right_value, right);
        // A bound over the limit does not refuse the join yet. The real lengths replace both
        // bounds and the same test is made again, so a join whose actual bytes fit is not turned
        // away because of a loose bound.
        if (zt_text_join_too_long(left_length, right_length)) {
            left_length = std::strlen(left);
            right_length = std::strlen(right);
        }
        if (zt_text_join_too_long(left_length, right_length)) {
            // Refused before anything is made.
            zt_runtime_set_text_limit_error(context);
            // The output is replaced as well as the error set, so a block reading this one gets an
            // empty text and not the result of an earlier join.
            zt_block_set_output(block, 0, zt_value_text(""));
            return;
        }
        // The lengths here are either bounds or, after the refusal check, exact; both serve for
        // this choice.
        if (zt_text_join_is_long(left_length, right_length)) {
            std::optional<zt_work_text> left_own = zt_text_join_own(left_value, left, left_length);
            std::optional<zt_work_text> right_own = zt_text_join_own(right_value, right, right_length);
            // Either text may fail to be taken over, and the join needs both. A copy that did
            // succeed is released when its optional goes out of scope.
            if (!left_own || !right_own) {
                zt_block_set_output(block, 0, zt_value_text(""));
                return;
            }
            // The moves leave the work as the only holder of both texts, so it does not depend on
            // kept or on the inputs once this function has returned.
            start(true, zt_text_join_work{std::move(*left_own), std::move(*right_own)});
            return;
        }
        // memcpy must be given exact counts: with a bound larger than the text it would read past
        // the terminator, and the second half would start at the wrong offset.
        left_length = std::strlen(left);
        right_length = std::strlen(right);
        // Null means that no room could be had; the copies are then skipped, but the output is
        // still set below.
        char* joined = zt_text_room(left_length + right_length);
        if (joined != nullptr) {
            // With the default inputs, "maçã" takes 6 bytes in UTF-8 and "banana" 6, so the second
            // copy starts at offset 6 and the room holds 12 bytes. The lengths are counted in
            // bytes, not in characters as in eval_len.
            std::memcpy(joined, left, left_length);
            std::memcpy(joined + left_length, right, right_length);
        }
        // Reached with a null room too, so the out-of-memory case passes through this same call
        // and still replaces the previous output.
        zt_block_set_output(block, 0, zt_value_from_text_room(joined, left_length + right_length));
    });
}

// UTF-8 characters: every byte that is not a continuation byte counts one; a
// shared text is counted once, however often a loop asks.
void eval_len(zt_block* block, zt_runtime_context* context) {
    // For example, "maçã" is 6 bytes but 4 characters: "ç" and "ã" take two bytes each, and the
    // second byte of each is a continuation byte that is not counted.
    const zt_value* input = zt_block_get_input(block, context, 0);
    // A number or any other value is counted as the text it reads as.
    const size_t characters = input->tag == ZT_TAG_TEXT ? zt_value_text_letters(input)
                                                        : zt_utf8_letters(zt_block_input_text(block, context, 0));
    zt_block_set_output(block, 0, zt_value_int(static_cast<int64_t>(characters)));
    block->dirty = 0;
}

// --- literals --------------------------------------------------------------------

void eval_lit_int(zt_block* block, zt_runtime_context* context) {
    // Passes the input on as it comes: nothing here checks or converts its tag, so the integer
    // type rests on the port's declaration in INT_VALUE.
    zt_block_set_output(block, 0, zt_value_copy(zt_block_get_input(block, context, 0)));
    block->dirty = 0;
}

// Same path as eval_lit_int; only the declared ports of the two types differ.
void eval_lit_real(zt_block* block, zt_runtime_context* context) {
    zt_block_set_output(block, 0, zt_value_copy(zt_block_get_input(block, context, 0)));
    block->dirty = 0;
}

void eval_lit_text(zt_block* block, zt_runtime_context* context) {
    // Unlike the numeric literals, this goes through the text reading of the input, so the output
    // is a text even when the input holds another kind of value.
    zt_block_set_output(block, 0, zt_value_text(zt_block_input_text(block, context, 0)));
    block->dirty = 0;
}

// --- registration ----------------------------------------------------------------

constexpr const char* SOURCE = "libraries/zentro-operators/src/zt_operators.cpp";
// Rows whose functions are defined in another source file name it through source_path. If a
// function moves between files, its row has to follow.
constexpr const char* MATH_SOURCE = "libraries/zentro-operators/src/zt_operators_math.cpp";
constexpr const char* RANDOM_SOURCE = "libraries/zentro-operators/src/zt_operators_random.cpp";

// The rows, category and descriptor are all static, so there is nothing to give back; the
// descriptor still takes a function here.
void zt_operators_deinit(zt_runtime_context*, zt_library*) {}

// Its address is handed to the library in zt_operators_init, so it has to be an object that lives
// as long as the program.
const zt_category_record CATEGORY = zt_builtin_category("Operadores", {89, 192, 89, 255}, {56, 148, 56, 255});

// The ports of the comparisons name no value type, because compare_values decides between numbers
// and texts from the values themselves.
const zt_port_spec ANY_PAIR[] = {{"a", 0}, {"b", 0}};
// Conditions travel as integers, matching the 1 or 0 that set_condition writes.
const zt_port_spec CONDITION_PAIR[] = {{"a", ZT_TAG_INT}, {"b", ZT_TAG_INT}};
const zt_port_spec CONDITION_ONE[] = {{"a", ZT_TAG_INT}};
const zt_port_spec CONDITION_OUT[] = {{"resultado", ZT_TAG_INT}};
const zt_port_spec RANDOM_INPUTS[] = {{"de", 0}, {"até", 0}};
// Left without a type because eval_op_random may give either an integer or a real, depending on
// its bounds.
const zt_port_spec RANDOM_OUTPUTS[] = {{"valor", 0}};
const zt_port_spec REAL_PAIR[] = {{"a", ZT_TAG_REAL}, {"b", ZT_TAG_REAL}};
const zt_port_spec REAL_ONE[] = {{"n", ZT_TAG_REAL}};
// Also without a type: eval_math turns an integral result into an integer and leaves other results
// real, so 6 / 3 and 7 / 2 leave the same port with different tags.
const zt_port_spec NUMBER_OUT[] = {{"result", 0}};
const zt_port_spec TEXT_PAIR[] = {{"a", ZT_TAG_TEXT}, {"b", ZT_TAG_TEXT}};
const zt_port_spec TEXT_OUT[] = {{"result", ZT_TAG_TEXT}};
const zt_port_spec TEXT_ONE[] = {{"text", ZT_TAG_TEXT}};
const zt_port_spec INT_VALUE[] = {{"value", ZT_TAG_INT}};
const zt_port_spec INT_OUT[] = {{"out", ZT_TAG_INT}};
const zt_port_spec REAL_VALUE[] = {{"value", ZT_TAG_REAL}};
const zt_port_spec REAL_OUT[] = {{"out", ZT_TAG_REAL}};
const zt_port_spec TEXT_VALUE[] = {{"value", ZT_TAG_TEXT}};
const zt_port_spec TEXT_VALUE_OUT[] = {{"out", ZT_TAG_TEXT}};

// Every type is documented, in table order; a NULL source path is SOURCE. The
// comparisons and the logic answer conditions; the logic takes them.
const zt_builtin_type TYPES[] = {
    {.name = "Operators.Lt", .inputs = ANY_PAIR, .input_count = 2, .outputs = CONDITION_OUT, .output_count = 1,
     .evaluate = eval_op_lt, .spec = "%1 < %2", .defaults = "|50", .native = {ZT_NATIVE_LESS, nullptr, 2},
     .output_flags = {ZT_OUTPUT_CONDITION}, .documented_name = "eval_op_lt",
     .description = "Verdadeiro se A for menor que B"},
    {.name = "Operators.Eq", .inputs = ANY_PAIR, .input_count = 2, .outputs = CONDITION_OUT, .output_count = 1,
     .evaluate = eval_op_eq, .spec = "%1 = %2", .defaults = "|50", .native = {ZT_NATIVE_EQUAL, nullptr, 2},
     .output_flags = {ZT_OUTPUT_CONDITION}, .documented_name = "eval_op_eq",
     .description = "Verdadeiro se A for igual a B"},
    {.name = "Operators.Gt", .inputs = ANY_PAIR, .input_count = 2, .outputs = CONDITION_OUT, .output_count = 1,
     .evaluate = eval_op_gt, .spec = "%1 > %2", .defaults = "|50", .native = {ZT_NATIVE_GREATER, nullptr, 2},
     .output_flags = {ZT_OUTPUT_CONDITION}, .documented_name = "eval_op_gt",
     .description = "Verdadeiro se A for maior que B"},
    {.name = "Operators.And", .inputs = CONDITION_PAIR, .input_count = 2, .outputs = CONDITION_OUT, .output_count = 1,
     .evaluate = eval_op_and, .spec = "%1 e %2", .native = {ZT_NATIVE_AND, nullptr, 2},
     .input_flags = {ZT_INPUT_BOOLEAN, ZT_INPUT_BOOLEAN}, .output_flags = {ZT_OUTPUT_CONDITION},
     .documented_name = "eval_op_and", .description = "Verdadeiro se ambos os lados forem verdadeiros"},
    {.name = "Operators.Or", .inputs = CONDITION_PAIR, .input_count = 2, .outputs = CONDITION_OUT, .output_count = 1,
     .evaluate = eval_op_or, .spec = "%1 ou %2", .native = {ZT_NATIVE_OR, nullptr, 2},
     .input_flags = {ZT_INPUT_BOOLEAN, ZT_INPUT_BOOLEAN}, .output_flags = {ZT_OUTPUT_CONDITION},
     .documented_name = "eval_op_or", .description = "Verdadeiro se ao menos um lado for verdadeiro"},
    {.name = "Operators.Not", .inputs = CONDITION_ONE, .input_count = 1, .outputs = CONDITION_OUT, .output_count = 1,
     .evaluate = eval_op_not, .spec = "não %1", .native = {ZT_NATIVE_NOT, nullptr, 1},
     .input_flags = {ZT_INPUT_BOOLEAN}, .output_flags = {ZT_OUTPUT_CONDITION}, .documented_name = "eval_op_not",
     .description = "Inverte o valor logico"},
    {.name = "Operators.Random", .inputs = RANDOM_INPUTS, .input_count = 2, .outputs = RANDOM_OUTPUTS,
     .output_count = 1, .evaluate = eval_op_random, .spec = "número aleatório entre %1 e %2", .defaults = "1|10",
     .documented_name = "eval_op_random", .description = "Numero inteiro aleatorio entre A e B",
     .source_path = RANDOM_SOURCE},
    {.name = "Math.Add", .inputs = REAL_PAIR, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_math, .spec = "%1 + %2", .native = {ZT_NATIVE_FUNCTION, f_add, 2}, .documented_name = "f_add",
     .description = "Soma dois numeros", .source_path = MATH_SOURCE},
    {.name = "Math.Sub", .inputs = REAL_PAIR, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_math, .spec = "%1 - %2", .native = {ZT_NATIVE_FUNCTION, f_sub, 2}, .documented_name = "f_sub",
     .description = "Subtrai B de A", .source_path = MATH_SOURCE},
    {.name = "Math.Mul", .inputs = REAL_PAIR, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_math, .spec = "%1 * %2", .native = {ZT_NATIVE_FUNCTION, f_mul, 2}, .documented_name = "f_mul",
     .description = "Multiplica dois numeros", .source_path = MATH_SOURCE},
    {.name = "Math.Div", .inputs = REAL_PAIR, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_math, .spec = "%1 / %2", .native = {ZT_NATIVE_FUNCTION, f_div, 2}, .documented_name = "f_div",
     .description = "Divide A por B", .source_path = MATH_SOURCE},
    {.name = "Math.Mod", .inputs = REAL_PAIR, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_math, .spec = "resto de %1 por %2", .native = {ZT_NATIVE_FUNCTION, f_mod, 2},
     .documented_name = "f_mod", .description = "Resto da divisao de A por B", .source_path = MATH_SOURCE},
    {.name = "Math.Abs", .inputs = REAL_ONE, .input_count = 1, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_math, .spec = "valor absoluto de %1", .native = {ZT_NATIVE_FUNCTION, f_abs, 1},
     .documented_name = "f_abs", .description = "Valor absoluto de um numero", .source_path = MATH_SOURCE},
    {.name = "Math.Max", .inputs = REAL_PAIR, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_math, .spec = "maior entre %1 e %2", .native = {ZT_NATIVE_FUNCTION, f_max, 2},
     .documented_name = "f_max", .description = "Maior entre dois numeros", .source_path = MATH_SOURCE},
    {.name = "Math.Min", .inputs = REAL_PAIR, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_math, .spec = "menor entre %1 e %2", .native = {ZT_NATIVE_FUNCTION, f_min, 2},
     .documented_name = "f_min", .description = "Menor entre dois numeros", .source_path = MATH_SOURCE},
    {.name = "Text.Concat", .inputs = TEXT_PAIR, .input_count = 2, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_concat, .spec = "junte %1 com %2", .defaults = "maçã|banana",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_concat",
     .description = "Junta dois textos"},
    {.name = "Text.Length", .inputs = TEXT_ONE, .input_count = 1, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_len, .spec = "tamanho de %1", .defaults = "maçã", .documented_name = "eval_len",
     .description = "Numero de caracteres de um texto"},
    {.name = "Literal.Integer", .inputs = INT_VALUE, .input_count = 1, .outputs = INT_OUT, .output_count = 1,
     .evaluate = eval_lit_int, .type_flags = ZT_TYPE_HIDDEN, .documented_name = "eval_lit_int",
     .description = "Valor inteiro digitado"},
    {.name = "Literal.Real", .inputs = REAL_VALUE, .input_count = 1, .outputs = REAL_OUT, .output_count = 1,
     .evaluate = eval_lit_real, .type_flags = ZT_TYPE_HIDDEN, .documented_name = "eval_lit_real",
     .description = "Valor real (decimal) digitado"},
    {.name = "Literal.Text", .inputs = TEXT_VALUE, .input_count = 1, .outputs = TEXT_VALUE_OUT, .output_count = 1,
     .evaluate = eval_lit_text, .spec = "texto %1", .documented_name = "eval_lit_text",
     .description = "Valor de texto digitado"},
};

// Refers to an init function that is defined at the end of the file, after the table it registers,
// which is why that function is declared near the top.
const zt_library_descriptor DESCRIPTOR = {"zentro-operators", "1.0.0", zt_operators_init, zt_operators_deinit};

}  // namespace
}  // namespace zt_operators

// The span points straight at the static table, so it stays valid for the whole run and its order
// is the order of the rows above.
std::span<const zt_builtin_type> zt_operators_type_rows(void) { return zt_operators::TYPES; }

extern "C" {

// Walks both texts in step and stops at the first pair of bytes that differ after folding, or at
// the common end. The order is by byte and not by the rules of a language.
int zt_operators_compare_texts(const zt_value* a, const zt_value* b) {
    using zt_operators::ascii_lower;
    using zt_operators::value_text;
    // Both objects must live until the return, since p and q point into the texts they hold or
    // borrow.
    value_text ta(a);
    value_text tb(b);
    // Read as unsigned so that bytes of 128 and up sort after ASCII: "z" is 122 and the first byte
    // of "ç" is 195. As signed char the latter would be negative and come first.
    const auto* p = reinterpret_cast<const unsigned char*>(ta.get());
    const auto* q = reinterpret_cast<const unsigned char*>(tb.get());
    for (;; p++, q++) {
        // A shorter text comes before a longer one that begins with it: for "ab" and "abc" the
        // third step compares 0 with 'c' and gives -1. Folding to lower case also decides the
        // place of signs between the cases: '_' is 95, so it sorts before "A", which counts as 97.
        int difference = ascii_lower(*p) - ascii_lower(*q);
        if (difference != 0) return difference < 0 ? -1 : 1;
        // Testing one side is enough: the folded bytes are equal here, and only a zero byte folds
        // to zero. The test also keeps both pointers from moving past their terminators.
        if (*p == '\0') return 0;
    }
}

const zt_library_descriptor* zt_operators_descriptor(void) { return &zt_operators::DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_operators_init(zt_runtime_context* runtime, zt_library* library) {
    using namespace zt_operators;
    // Restarts the generator that the standard libraries share, so a sequence begun earlier with a
    // chosen seed does not survive this init.
    zt_operators_random_seed_from_time();
    zt_library_set_category(library, &CATEGORY);
    // SOURCE is the path documented for the rows that leave source_path null.
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    // Only the adding of the types decides the result; the steps before it report nothing.
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
