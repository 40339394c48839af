// The "zentro-string" block library: the public text functions, the evaluates
// that wrap them, and the registration of the library's types. Replace,
// split, length, case, reverse and contains of a long text run on a worker
// while the script waits parked.
//
// Sections: characters; public functions; evaluates; registration.
#include "zt_string.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_json.h"
#include "zt_json_arena.h"
#include "zt_json_internal.h"
#include "zt_json_strings.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_string_index.h"
#include "zt_text_copy.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_park.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Defined below.
bool zt_string_init(zt_runtime_context* runtime, zt_library* library);
char* zt_string_lower(const char* text);

}  // namespace

namespace zt_string {
namespace {

constexpr unsigned char LATIN1_LEAD = 0xC3;  // lead byte of U+00C0..U+00FF
constexpr unsigned char CASE_STEP = 0x20;
constexpr unsigned char LATIN1_DIVIDE = 0xB7;  // ÷ after the lead byte
constexpr unsigned char LATIN1_TIMES = 0x97;   // × after the lead byte
constexpr int64_t MAX_CODE_POINT = 0x10FFFF;
// Integral doubles inside this bound convert to int64 safely.
constexpr double INT64_SAFE = 9.2e18;
// A split asks whether to stop after this many pieces.
constexpr size_t SPLIT_STOP_STEP = 4096;

// --- characters ------------------------------------------------------------------

// Length of the character that starts at text[i], cut by the end of the text.
size_t char_length(std::string_view text, size_t i) {
    size_t n = zt_utf8_lead_length(static_cast<unsigned char>(text[i]));
    return n < text.size() - i ? n : text.size() - i;
}

std::string_view view(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// Whether the first n bytes of the text are ASCII: every byte's high bit is
// gathered, 64 bytes at a time (four independent words of 16 bytes where
// SSE2 is there, else of 8), then the rest byte by byte.
bool ascii_prefix(const char* text, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    __m128i seen[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (; i + 64 <= n; i += 64) {
        for (int k = 0; k < 4; k++) {
            seen[k] = _mm_or_si128(seen[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 16 * k)));
        }
    }
    const __m128i all = _mm_or_si128(_mm_or_si128(seen[0], seen[1]), _mm_or_si128(seen[2], seen[3]));
    if (_mm_movemask_epi8(all) != 0) return false;
#endif
    uint64_t words[4] = {0, 0, 0, 0};
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; k++) {
            uint64_t word = 0;
            std::memcpy(&word, text + i + 8 * k, sizeof word);
            words[k] |= word;
        }
    }
    uint64_t rest = words[0] | words[1] | words[2] | words[3];
    for (; i < n; i++) rest |= static_cast<unsigned char>(text[i]);
    return (rest & 0x8080808080808080ull) == 0;
}

// Byte offset of character `index` (0-based), or the text's size past the end.
size_t offset_of(std::string_view text, int64_t index) {
    size_t i = 0;
    for (int64_t c = 0; c < index && i < text.size(); c++) i += char_length(text, i);
    return i;
}

char* change_case(const char* text, bool upper) {
    char* out = zt_text_copy(view(text));
    if (out == nullptr) return nullptr;
    for (unsigned char* p = reinterpret_cast<unsigned char*>(out); *p != '\0'; p++) {
        if (*p < 0x80) {
            *p = static_cast<unsigned char>(upper ? std::toupper(*p) : std::tolower(*p));
        } else if (*p == LATIN1_LEAD && p[1] != '\0') {
            unsigned char& second = p[1];
            if (upper && second >= 0xA0 && second <= 0xBE && second != LATIN1_DIVIDE) second -= CASE_STEP;
            else if (!upper && second >= 0x80 && second <= 0x9E && second != LATIN1_TIMES) second += CASE_STEP;
            p++;
        }
    }
    return out;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// A double read from an input, truncated toward zero into int64.
int64_t truncated(double x) {
    if (std::isnan(x)) return 0;
    if (x >= INT64_SAFE) return INT64_MAX;
    if (x <= -INT64_SAFE) return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Code point of the first sequence; the lead byte itself when a continuation
// byte is missing or wrong.
int64_t first_code_point(std::string_view text) {
    if (text.empty()) return 0;
    auto lead = static_cast<unsigned char>(text[0]);
    size_t n = zt_utf8_lead_length(lead);
    if (n == 1) return lead;
    if (text.size() < n) return lead;
    static constexpr unsigned char LEAD_MASK[] = {0, 0, 0x1F, 0x0F, 0x07};
    int64_t code = lead & LEAD_MASK[n];
    for (size_t i = 1; i < n; i++) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) return lead;
        code = (code << 6) | (c & 0x3F);
    }
    return code;
}

// --- evaluates -------------------------------------------------------------------

// Hands a new text to output 0 without copying it; NULL becomes the empty text.
void finish_text(zt_block* block, char* text) {
    zt_value value{};
    value.tag = ZT_TAG_TEXT;
    value.as.s = text != nullptr ? text : zt_text_copy("");
    zt_block_set_output(block, 0, value);
    block->dirty = 0;
}

void finish(zt_block* block, zt_value value) {
    zt_block_set_output(block, 0, value);
    block->dirty = 0;
}

void set_condition(zt_block* block, bool truth) { finish(block, zt_value_int(truth ? 1 : 0)); }

const char* text_input(zt_block* block, zt_runtime_context* context, int input) {
    return zt_block_input_text(block, context, input);
}

// A text block's value: the number, condition or text that Compute answers
// for its inputs' texts. For a long first text it runs on a worker while the
// script waits parked; a shorter one is computed in place over the inputs
// themselves.
struct text_result {
    bool is_text = false;
    int64_t number = 0;
    char* text = nullptr;  // malloc'ed, the result's own (NULL: the empty text)
};
using text_compute = text_result (*)(const char* const* texts);

// A new text as a value, without copying it; NULL becomes the empty text.
zt_value text_value(char* text) {
    zt_value value{};
    value.tag = ZT_TAG_TEXT;
    value.as.s = text != nullptr ? text : zt_text_copy("");
    return value;
}

zt_park_result result_of(const text_result& result) {
    return zt_park_result(result.is_text ? text_value(result.text) : zt_value_int(result.number));
}

template <text_compute Compute, int Inputs>
void eval_text_work(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const bool is_long = zt_park_long_text(block, context, 0);
        std::array<zt_work_text, Inputs> texts;
        for (int i = 0; i < Inputs; i++) {
            std::optional<zt_work_text> text = zt_park_text(block, context, i, true, is_long);
            if (!text) return;
            texts[i] = std::move(*text);
        }
        start(is_long, [texts = std::move(texts)](const zt_park_cancel&) {
            const char* views[Inputs];
            for (int i = 0; i < Inputs; i++) views[i] = texts[i].c_str();
            return result_of(Compute(views));
        });
    });
}

text_result text_of(char* text) { return {true, 0, text}; }
text_result number_of(int64_t number) { return {false, number, nullptr}; }

text_result upper_of(const char* const* texts) { return text_of(zt_string_upper(texts[0])); }
text_result lower_of(const char* const* texts) { return text_of(zt_string_lower(texts[0])); }
text_result length_of(const char* const* texts) { return number_of(zt_string_length(texts[0])); }
text_result reverse_of(const char* const* texts) { return text_of(zt_string_reverse(texts[0])); }

// Both texts lower-cased (ASCII and Latin-1 letters); an empty part is contained.
text_result contains_of(const char* const* texts) {
    char* text = zt_string_lower(texts[0]);
    char* part = zt_string_lower(texts[1]);
    bool found = text != nullptr && part != nullptr && view(text).find(view(part)) != std::string_view::npos;
    std::free(text);
    std::free(part);
    return number_of(found ? 1 : 0);
}

void eval_upper(zt_block* block, zt_runtime_context* context) { eval_text_work<upper_of, 1>(block, context); }

void eval_lower(zt_block* block, zt_runtime_context* context) { eval_text_work<lower_of, 1>(block, context); }

// Letters `from` to `to` of a long shared text that has no letter index yet,
// cut by a parked work that makes the index and hands it over to be kept with
// the text.
void start_indexed_sub(zt_park_start& start, const zt_value* shared, int64_t from, int64_t to) {
    auto work = [held = zt_park_held_value(zt_value_copy(shared)), from, to](const zt_park_cancel&) mutable {
        zt_park_indexed_read read;
        const char* text = held.get()->as.s;
        read.index = zt_string_letter_note(text);
        if (read.index == nullptr) {
            read.result.set_output(0, text_value(zt_string_sub(text, from, to)));
        } else {
            size_t first = 0;
            size_t end = 0;
            zt_string_note_span(read.index, text, from, to, &first, &end);
            read.result.set_output(0, text_value(zt_text_copy(std::string_view(text + first, end - first))));
        }
        read.text = std::move(held);
        return read;
    };
    auto keep = [](zt_park_indexed_read& read, zt_block* done, zt_runtime_context* on) {
        const zt_value* text = read.text.get();
        if (read.index != nullptr && zt_value_text_note(text, ZT_STRING_LETTER_NOTE) == nullptr) {
            zt_value_text_set_note(text, ZT_STRING_LETTER_NOTE, std::exchange(read.index, nullptr));
        }
        read.result.finish(done, on);
    };
    start(true, std::move(work), std::move(keep));
}

// Letters `from` to `to` of the text. Positions are read before the text,
// whose borrowed view they cannot replace. A shared text is cut where the
// letter index kept with it says, so that pieces cut one by one from a long
// text cost no walk from its start: a short text's index is made here, a long
// one's by a parked work.
void eval_sub(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const int64_t from = truncated(zt_block_input_number(block, context, 1, 0.0));
        const int64_t to = truncated(zt_block_input_number(block, context, 2, 0.0));
        const zt_value* shared = zt_block_get_input(block, context, 0);
        if (shared->tag == ZT_TAG_TEXT && shared->as.s != nullptr && zt_value_text_holders(shared) > 0) {
            const bool indexed = zt_value_text_note(shared, ZT_STRING_LETTER_NOTE) != nullptr;
            if (!indexed && zt_park_long_bytes(zt_value_text_length(shared))) {
                return start_indexed_sub(start, shared, from, to);
            }
            size_t first = 0;
            size_t end = 0;
            if (zt_string_noted_span(shared, from, to, &first, &end)) {
                start(false, [piece = zt_work_text::borrow(shared->as.s + first, end - first)](const zt_park_cancel&) {
                    return zt_park_result(text_value(zt_text_copy(piece.view())));
                });
                return;
            }
        }
        const bool is_long = zt_park_long_text(block, context, 0);
        std::optional<zt_work_text> text = zt_park_text(block, context, 0, true, is_long);
        if (!text) return;
        start(is_long, [text = std::move(*text), from, to](const zt_park_cancel&) {
            return zt_park_result(text_value(zt_string_sub(text.c_str(), from, to)));
        });
    });
}

// A shared text is read through the index kept with it, so that letters read
// one by one from a long text cost no walk from its start.
void eval_letter(zt_block* block, zt_runtime_context* context) {
    const double n = zt_block_input_number(block, context, 1, 0.0);
    size_t length = 0;
    const char* letter = zt_string_noted_letter(zt_block_get_input(block, context, 0), n, &length);
    if (letter == nullptr) letter = zt_string_letter_at(text_input(block, context, 0), n, &length);
    finish_text(block, zt_text_copy(std::string_view(letter, length)));
}

// A shared text whose letters were indexed answers at once.
void eval_length(zt_block* block, zt_runtime_context* context) {
    int64_t characters = 0;
    const auto* state = static_cast<const zt_park_state*>(block->state);
    const bool waiting = state != nullptr && state->job != nullptr;
    if (!waiting && zt_string_noted_length(zt_block_get_input(block, context, 0), &characters)) {
        finish(block, zt_value_int(characters));
        return;
    }
    eval_text_work<length_of, 1>(block, context);
}

void eval_find(zt_block* block, zt_runtime_context* context) {
    std::string text = text_input(block, context, 0);
    finish(block, zt_value_int(zt_string_find(text.c_str(), text_input(block, context, 1))));
}

// Whether replacing the part's occurrences in a short text makes a long one
// (a long text put for a short part): the occurrences are counted, which
// costs a look over the short text.
bool replacement_is_long(zt_block* block, zt_runtime_context* context) {
    const size_t by = strnlen(text_input(block, context, 2), ZT_PARK_LONG_BYTES);
    const std::string part = text_input(block, context, 1);
    if (part.empty() || by <= part.size()) return false;
    const std::string_view text = text_input(block, context, 0);
    size_t made = text.size();
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
        made += by - part.size();
        if (zt_park_long_bytes(made)) return true;
    }
    return false;
}

// Every occurrence of a part of the text replaced.
void eval_replace(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const bool is_long = zt_park_long_text(block, context, 0) || replacement_is_long(block, context);
        std::array<zt_work_text, 3> texts;
        for (int i = 0; i < 3; i++) {
            std::optional<zt_work_text> text = zt_park_text(block, context, i, true, is_long);
            if (!text) return;
            texts[i] = std::move(*text);
        }
        start(is_long, [texts = std::move(texts)](const zt_park_cancel&) {
            bool cut = false;
            zt_park_result result(text_value(zt_string_replace(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), &cut)));
            // A result past the text bound is refused, and none is made.
            if (cut) result.set_text_limit_error();
            return result;
        });
    });
}

void eval_trim(zt_block* block, zt_runtime_context* context) {
    finish_text(block, zt_string_trim(text_input(block, context, 0)));
}

// n copies of the text, as many whole copies as fit in ZT_STRING_MAX_BYTES
// (the repeat's own bound, below the text bound of every other block): a
// larger count gives those copies, with no error.
void eval_repeat(zt_block* block, zt_runtime_context* context) {
    int64_t n = truncated(zt_block_input_number(block, context, 1, 0.0));
    std::string_view text = view(text_input(block, context, 0));
    if (n < 0 || text.empty()) n = 0;
    if (!text.empty()) n = std::min(n, static_cast<int64_t>(ZT_STRING_MAX_BYTES / text.size()));
    size_t size = static_cast<size_t>(n) * text.size();
    auto* out = static_cast<char*>(std::malloc(size + 1));
    if (out != nullptr) {
        for (int64_t i = 0; i < n; i++) std::memcpy(out + static_cast<size_t>(i) * text.size(), text.data(), text.size());
        out[size] = '\0';
    }
    finish_text(block, out);
}

void eval_reverse(zt_block* block, zt_runtime_context* context) { eval_text_work<reverse_of, 1>(block, context); }

struct list_release {
    void operator()(zt_json_node* list) const { zt_json_release(list); }
};

// The string nodes of a split's pieces come from an arena, equal short
// pieces (the words a text repeats) sharing one node.
constexpr size_t PIECE_CACHE_SLOTS = 4096;
// A split of at most this many pieces makes its nodes one by one: a cache
// and an arena made and freed for a few pieces cost more than they save, so
// that a short split costs about what a short replace costs.
constexpr size_t SHORT_SPLIT_PIECES = 64;

// The number of pieces a split gives of a text that is not empty: one more
// than the separators in it, or its characters for an empty separator.
size_t count_pieces(std::string_view text, std::string_view by) {
    size_t count = 0;
    if (by.empty()) {
        for (size_t i = 0; i < text.size(); i += char_length(text, i)) count++;
        return count;
    }
    for (size_t at = text.find(by); at != std::string_view::npos; at = text.find(by, at + by.size())) count++;
    return count + 1;
}

// A list of string nodes: the pieces between separators, or one item per
// character for an empty separator. An empty text gives an empty list. The
// pieces are counted first, so that the list's items are made at their
// count, and their nodes cost what zt_json_string_pool says. NULL when memory ran out
// or the split was stopped (`stopped` says which).
zt_json_node* split_list(std::string_view rest, std::string_view by, const zt_park_cancel& cancel, bool* stopped) {
    *stopped = false;
    if (rest.empty()) return zt_json_new_array();
    const size_t count = count_pieces(rest, by);
    if ((*stopped = cancel.stopped()) || count > static_cast<size_t>(INT32_MAX)) return nullptr;
    auto** items = static_cast<zt_json_node**>(std::malloc(count * sizeof(zt_json_node*)));
    if (items == nullptr) return nullptr;
    // Longer splits: a cache of at most one slot a piece.
    const bool is_short = count <= SHORT_SPLIT_PIECES;
    zt_json_string_pool nodes(is_short ? 0 : std::min(PIECE_CACHE_SLOTS, std::bit_ceil(count)), !is_short);
    size_t made = 0;
    for (; made < count; made++) {
        if (made % SPLIT_STOP_STEP == SPLIT_STOP_STEP - 1 && (*stopped = cancel.stopped())) break;
        const size_t n = by.empty() ? char_length(rest, 0) : std::min(rest.find(by), rest.size());
        items[made] = nodes.of(rest.substr(0, n));
        if (items[made] == nullptr) break;
        rest.remove_prefix(by.empty() || n == rest.size() ? n : n + by.size());
    }
    zt_json_node* list = made == count ? zt_json_new_array_taking(items, count, count) : nullptr;
    if (list == nullptr) {
        for (size_t i = 0; i < made; i++) zt_json_release(items[i]);
        std::free(items);
    }
    return list;
}

void eval_split(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const bool is_long = zt_park_long_text(block, context, 0);
        std::optional<zt_work_text> text = zt_park_text(block, context, 0, true, is_long);
        if (!text) return;
        std::optional<zt_work_text> separator = zt_park_text(block, context, 1, true, is_long);
        if (!separator) return;
        start(is_long, [text = std::move(*text), separator = std::move(*separator)](const zt_park_cancel& cancel) {
            bool stopped = false;
            std::unique_ptr<zt_json_node, list_release> list(split_list(text.view(), separator.view(), cancel, &stopped));
            if (stopped) return zt_park_result::failed(ZT_JOB_INTERRUPTED);
            if (list == nullptr) return zt_park_result::failed("sem memória");
            return zt_park_result(zt_value_from_json(list.get()));
        });
    });
}

void eval_contains(zt_block* block, zt_runtime_context* context) { eval_text_work<contains_of, 2>(block, context); }

void eval_starts(zt_block* block, zt_runtime_context* context) {
    std::string text = text_input(block, context, 0);
    set_condition(block, std::string_view(text).starts_with(view(text_input(block, context, 1))));
}

void eval_ends(zt_block* block, zt_runtime_context* context) {
    std::string text = text_input(block, context, 0);
    set_condition(block, std::string_view(text).ends_with(view(text_input(block, context, 1))));
}

void eval_is_number(zt_block* block, zt_runtime_context* context) {
    set_condition(block, zt_string_is_number(text_input(block, context, 0)));
}

void eval_isempty(zt_block* block, zt_runtime_context* context) {
    set_condition(block, trimmed(view(text_input(block, context, 0))).empty());
}

// Any value through its value type: a list becomes its compact JSON text.
void eval_from(zt_block* block, zt_runtime_context* context) {
    finish_text(block, zt_value_to_text(zt_block_get_input(block, context, 0)));
}

void eval_code(zt_block* block, zt_runtime_context* context) {
    finish(block, zt_value_int(zt_string_code(text_input(block, context, 0))));
}

void eval_from_code(zt_block* block, zt_runtime_context* context) {
    char out[5];
    zt_string_from_code(zt_block_input_number(block, context, 0, 0.0), out);
    finish(block, zt_value_text(out));
}

// --- registration ----------------------------------------------------------------

constexpr const char* SOURCE = "libraries/zentro-string/src/zt_string.cpp";

void zt_string_deinit(zt_runtime_context*, zt_library*) {}

const zt_category_record CATEGORY = zt_builtin_category("Texto", {207, 99, 207, 255}, {170, 68, 170, 255});

const zt_port_spec TEXT[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec TEXT_RANGE[] = {{"texto", ZT_TAG_TEXT}, {"de", ZT_TAG_INT}, {"ate", ZT_TAG_INT}};
const zt_port_spec TEXT_N[] = {{"texto", ZT_TAG_TEXT}, {"n", ZT_TAG_INT}};
const zt_port_spec TEXT_PART[] = {{"texto", ZT_TAG_TEXT}, {"trecho", ZT_TAG_TEXT}};
const zt_port_spec TEXT_PART_NEW[] = {{"texto", ZT_TAG_TEXT}, {"trecho", ZT_TAG_TEXT}, {"por", ZT_TAG_TEXT}};
const zt_port_spec TEXT_SEPARATOR[] = {{"texto", ZT_TAG_TEXT}, {"separador", ZT_TAG_TEXT}};
const zt_port_spec VALUE[] = {{"valor", 0}};
const zt_port_spec CODE[] = {{"código", ZT_TAG_INT}};
const zt_port_spec TEXT_OUT[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec NUMBER_OUT[] = {{"numero", ZT_TAG_INT}};
const zt_port_spec LIST_OUT[] = {{"lista", ZT_TAG_JSON}};
const zt_port_spec CONTAINS_OUT[] = {{"contém?", ZT_TAG_INT}};
const zt_port_spec STARTS_OUT[] = {{"começa?", ZT_TAG_INT}};
const zt_port_spec ENDS_OUT[] = {{"termina?", ZT_TAG_INT}};
const zt_port_spec IS_NUMBER_OUT[] = {{"é número?", ZT_TAG_INT}};
const zt_port_spec EMPTY_OUT[] = {{"vazio?", ZT_TAG_INT}};

// Every type is documented, in table order; the tests answer conditions.
const zt_builtin_type TYPES[] = {
    {.name = "String.Upper", .inputs = TEXT, .input_count = 1, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_upper, .spec = "maiúsculas de %1", .defaults = "maçã", .state_size = sizeof(zt_park_state),
     .state_deinit = zt_park_state_deinit, .documented_name = "zt_string_upper",
     .description = "Texto em letras maiusculas"},
    {.name = "String.Lower", .inputs = TEXT, .input_count = 1, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_lower, .spec = "minúsculas de %1", .defaults = "MAÇÃ", .state_size = sizeof(zt_park_state),
     .state_deinit = zt_park_state_deinit, .documented_name = "zt_string_lower",
     .description = "Texto em letras minusculas"},
    {.name = "String.Sub", .inputs = TEXT_RANGE, .input_count = 3, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_sub, .spec = "letras %2 a %3 de %1", .defaults = "Zentro|1|4",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "zt_string_sub",
     .description = "Pedaco do texto da letra A ate a letra B"},
    {.name = "String.Letter", .inputs = TEXT_N, .input_count = 2, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_letter, .spec = "letra %2 de %1", .defaults = "maçã|3", .documented_name = "eval_letter",
     .description = "A letra N do texto (1 = primeira)"},
    {.name = "String.Length", .inputs = TEXT, .input_count = 1, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_length, .spec = "número de letras de %1", .defaults = "maçã",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "zt_string_length",
     .description = "Quantas letras o texto tem"},
    {.name = "String.Find", .inputs = TEXT_PART, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_find, .spec = "posição de %2 em %1", .defaults = "banana|na", .documented_name = "zt_string_find",
     .description = "Posicao do trecho no texto (0 = nao tem)"},
    {.name = "String.Replace", .inputs = TEXT_PART_NEW, .input_count = 3, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_replace, .spec = "troque %2 por %3 em %1", .defaults = "olá mundo|mundo|Zentro",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "zt_string_replace", .description = "Troca todas as ocorrencias de um trecho"},
    {.name = "String.Trim", .inputs = TEXT, .input_count = 1, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_trim, .spec = "sem espaços nas pontas %1", .defaults = "  olá  ",
     .documented_name = "zt_string_trim", .description = "Tira os espacos do comeco e do fim"},
    {.name = "String.Repeat", .inputs = TEXT_N, .input_count = 2, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_repeat, .spec = "repita %1 %2 vezes", .defaults = "ab|3", .documented_name = "eval_repeat",
     .description = "Repete o texto N vezes"},
    {.name = "String.Reverse", .inputs = TEXT, .input_count = 1, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_reverse, .spec = "inverta %1", .defaults = "maçã", .state_size = sizeof(zt_park_state),
     .state_deinit = zt_park_state_deinit, .documented_name = "zt_string_reverse",
     .description = "Texto de tras para frente"},
    {.name = "String.Split", .inputs = TEXT_SEPARATOR, .input_count = 2, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_split, .spec = "divida %1 por %2", .defaults = "maçã,banana,uva|,",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_split",
     .description = "Divide o texto em uma lista pelo separador"},
    {.name = "String.Contains", .inputs = TEXT_PART, .input_count = 2, .outputs = CONTAINS_OUT, .output_count = 1,
     .evaluate = eval_contains, .spec = "%1 contém %2?", .defaults = "maçã|Ç", .output_flags = {ZT_OUTPUT_CONDITION},
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_contains",
     .description = "Verdadeiro se o texto contem o trecho (ignora maiusculas)"},
    {.name = "String.StartsWith", .inputs = TEXT_PART, .input_count = 2, .outputs = STARTS_OUT, .output_count = 1,
     .evaluate = eval_starts, .spec = "%1 começa com %2?", .defaults = "Zentro|Zent",
     .output_flags = {ZT_OUTPUT_CONDITION}, .documented_name = "eval_starts",
     .description = "Verdadeiro se o texto comeca com o trecho"},
    {.name = "String.EndsWith", .inputs = TEXT_PART, .input_count = 2, .outputs = ENDS_OUT, .output_count = 1,
     .evaluate = eval_ends, .spec = "%1 termina com %2?", .defaults = "foto.png|.png",
     .output_flags = {ZT_OUTPUT_CONDITION}, .documented_name = "eval_ends",
     .description = "Verdadeiro se o texto termina com o trecho"},
    {.name = "String.IsNumber", .inputs = TEXT, .input_count = 1, .outputs = IS_NUMBER_OUT, .output_count = 1,
     .evaluate = eval_is_number, .spec = "%1 é número?", .defaults = "3.14", .output_flags = {ZT_OUTPUT_CONDITION},
     .documented_name = "zt_string_is_number", .description = "Verdadeiro se o texto for um numero"},
    {.name = "String.IsEmpty", .inputs = TEXT, .input_count = 1, .outputs = EMPTY_OUT, .output_count = 1,
     .evaluate = eval_isempty, .spec = "%1 está vazio?", .output_flags = {ZT_OUTPUT_CONDITION},
     .documented_name = "eval_isempty", .description = "Verdadeiro se o texto estiver vazio (ou so espacos)"},
    {.name = "String.From", .inputs = VALUE, .input_count = 1, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_from, .spec = "texto de %1", .defaults = "42", .documented_name = "eval_from",
     .description = "Converte qualquer valor em texto (lista vira JSON)"},
    {.name = "String.Code", .inputs = TEXT, .input_count = 1, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_code, .spec = "código da letra %1", .defaults = "A", .documented_name = "eval_code",
     .description = "Codigo Unicode da primeira letra (A = 65)"},
    {.name = "String.FromCode", .inputs = CODE, .input_count = 1, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_from_code, .spec = "letra do código %1", .defaults = "65", .documented_name = "eval_from_code",
     .description = "Letra com o codigo Unicode dado (65 = A)"},
};

const zt_library_descriptor DESCRIPTOR = {"zentro-string", "1.0.0", zt_string_init, zt_string_deinit};

}  // namespace
}  // namespace zt_string

std::span<const zt_builtin_type> zt_string_type_rows(void) { return zt_string::TYPES; }

extern "C" {

const zt_library_descriptor* zt_string_descriptor(void) { return &zt_string::DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_string_init(zt_runtime_context* runtime, zt_library* library) {
    using namespace zt_string;
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace

extern "C" {

int64_t zt_string_length(const char* text) {
    std::string_view t = zt_string::view(text);
    int64_t count = 0;
    for (size_t i = 0; i < t.size(); i += zt_string::char_length(t, i)) count++;
    return count;
}

char* zt_string_upper(const char* text) { return zt_string::change_case(text, true); }

}  // extern "C"

namespace {

char* zt_string_lower(const char* text) { return zt_string::change_case(text, false); }

}  // namespace

extern "C" {

char* zt_string_sub(const char* text, int64_t from, int64_t to) {
    std::string_view t = zt_string::view(text);
    if (from < 1) from = 1;
    if (to < from) return zt_text_copy("");
    size_t start = zt_string::offset_of(t, from - 1);
    size_t end = start;
    for (int64_t c = from; c <= to && end < t.size(); c++) end += zt_string::char_length(t, end);
    return zt_text_copy(t.substr(start, end - start));
}

int64_t zt_string_code(const char* text) {
    // Only the first letter's bytes are read: a long text is not measured.
    return text != nullptr ? zt_string::first_code_point(std::string_view(text, strnlen(text, 4))) : 0;
}

size_t zt_string_from_code(double number, char* out) {
    const int64_t n = zt_string::truncated(number);
    char* end = out;
    if (n > 0 && n <= zt_string::MAX_CODE_POINT && !(n >= 0xD800 && n <= 0xDFFF)) {
        end = zt_utf8_put(out, static_cast<uint32_t>(n));
    }
    *end = '\0';
    return static_cast<size_t>(end - out);
}

const char* zt_string_letter_at(const char* text, double position, size_t* length) {
    *length = 0;
    if (text == nullptr) return "";
    const int64_t n = zt_string::truncated(position);
    if (n < 1) return text;
    // A text of fewer than n bytes has fewer than n characters.
    const auto bytes = static_cast<size_t>(n);
    if (strnlen(text, bytes) < bytes) return text;
    if (zt_string::ascii_prefix(text, bytes - 1)) {
        // Cut, as the walk cuts it, by the end of the text.
        const char* letter = text + (bytes - 1);
        size_t want = zt_utf8_lead_length(static_cast<unsigned char>(*letter));
        size_t got = 1;
        while (got < want && letter[got] != '\0') got++;
        *length = got;
        return letter;
    }
    std::string_view t(text);
    size_t start = zt_string::offset_of(t, n - 1);
    if (start >= t.size()) return text;
    *length = zt_string::char_length(t, start);
    return text + start;
}

int64_t zt_string_find(const char* text, const char* part) {
    std::string_view t = zt_string::view(text);
    std::string_view p = zt_string::view(part);
    if (p.empty()) return 0;
    size_t at = t.find(p);
    if (at == std::string_view::npos) return 0;
    int64_t position = 1;
    for (size_t i = 0; i < t.size(); i += zt_string::char_length(t, i)) {
        if (i + zt_string::char_length(t, i) > at) break;
        position++;
    }
    return position;
}

char* zt_string_replace(const char* text, const char* old_part, const char* new_part, bool* cut) {
    return zt_string_replace_within(text, old_part, new_part, zt_text_limit(), cut);
}

char* zt_string_replace_within(const char* text, const char* old_part, const char* new_part, size_t limit, bool* cut) {
    std::string_view t = zt_string::view(text);
    std::string_view o = zt_string::view(old_part);
    std::string_view n = zt_string::view(new_part);
    if (cut != nullptr) *cut = false;
    if (o.empty()) return zt_text_copy(t);
    // The result's size first, so that one past the limit is refused before
    // anything is made, and the rest is written once into room of its size.
    size_t size = 0;
    bool over = false;
    for (size_t from = 0;;) {
        const size_t at = t.find(o, from);
        const size_t before = (at == std::string_view::npos ? t.size() : at) - from;
        if (before > limit - size) {
            over = true;
            break;
        }
        size += before;
        if (at == std::string_view::npos) break;
        if (n.size() > limit - size) {
            over = true;
            break;
        }
        size += n.size();
        from = at + o.size();
    }
    if (over) {
        if (cut != nullptr) *cut = true;
        return nullptr;
    }
    auto* out = static_cast<char*>(zt_value_text_buffer(size));
    if (out == nullptr) return nullptr;
    char* write = out;
    for (size_t from = 0;;) {
        const size_t at = t.find(o, from);
        const size_t before = (at == std::string_view::npos ? t.size() : at) - from;
        std::memcpy(write, t.data() + from, before);
        write += before;
        if (at == std::string_view::npos) break;
        if (!n.empty()) std::memcpy(write, n.data(), n.size());
        write += n.size();
        from = at + o.size();
    }
    *write = '\0';
    return out;
}

char* zt_string_trim(const char* text) { return zt_text_copy(zt_string::trimmed(zt_string::view(text))); }

char* zt_string_reverse(const char* text) {
    std::string_view t = zt_string::view(text);
    auto* out = static_cast<char*>(std::malloc(t.size() + 1));
    if (out == nullptr) return nullptr;
    size_t end = t.size();
    for (size_t i = 0; i < t.size();) {
        size_t n = zt_string::char_length(t, i);
        end -= n;
        std::memcpy(out + end, t.data() + i, n);
        i += n;
    }
    out[t.size()] = '\0';
    return out;
}

bool zt_string_is_number(const char* text) {
    if (text == nullptr) return false;
    while (zt_string::is_space(*text)) text++;
    if (*text == '\0') return false;
    char* end = nullptr;
    std::strtod(text, &end);
    if (end == text) return false;
    while (zt_string::is_space(*end)) end++;
    return *end == '\0';
}

}  // extern "C"
