// The "zentro-regex" block library: the pattern guard, compilation and the
// repeated search, then the blocks.
//
//   1. Error text, result buffer and limits
//   2. Pattern guard and compilation
//   3. Searches: test, find, group, count, replace, split
//   4. Blocks
#include "zt_regex.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_compat.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// ---------------------------------------------------------------------------
// 1. Error text, result buffer and limits
// ---------------------------------------------------------------------------

constexpr size_t REGERROR_SIZE = 160;
constexpr size_t FIRST_BUFFER = 64;
constexpr int FIRST_PIECES = 8;
// A replacement result stops growing here (the template may repeat the text).
constexpr size_t MAX_RESULT = size_t{1} << 24;
constexpr const char* GROUP_OUT_OF_RANGE = "grupo fora do intervalo";

// The last failure's message; emptied at the start of every compilation.
char g_error[ZT_REGEX_ERROR_SIZE];

void set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_error, sizeof g_error, format, args);
    va_end(args);
}

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// False (with the reason) for a text too long to search within the budget.
bool text_allowed(const char* text) {
    const size_t length = std::strlen(text);
    if (length <= ZT_REGEX_MAX_TEXT) return true;
    set_error("texto longo demais para a busca (%zu bytes; limite %zu)", length, ZT_REGEX_MAX_TEXT);
    return false;
}

// A malloc'ed text that starts at 64 bytes and doubles; a failed growth (or
// the result cap) marks it failed and drops further appends.
class text_buffer {
  public:
    text_buffer() = default;
    text_buffer(const text_buffer&) = delete;
    text_buffer& operator=(const text_buffer&) = delete;
    ~text_buffer() { std::free(data_); }

    void append(const char* bytes, size_t length) {
        if (failed_ || !reserve(length_ + length + 1)) return;
        std::memcpy(data_ + length_, bytes, length);
        length_ += length;
        data_[length_] = '\0';
    }

    bool failed() const { return failed_; }

    // The text (the empty text when nothing was appended); the buffer lets go.
    char* take() {
        if (failed_ || !reserve(length_ + 1)) return nullptr;
        data_[length_] = '\0';
        char* out = data_;
        data_ = nullptr;
        length_ = capacity_ = 0;
        return out;
    }

  private:
    bool reserve(size_t needed) {
        if (needed <= capacity_) return true;
        if (needed > MAX_RESULT) {
            set_error("resultado longo demais (limite %zu bytes)", MAX_RESULT);
            failed_ = true;
            return false;
        }
        size_t capacity = capacity_ != 0 ? capacity_ : FIRST_BUFFER;
        while (capacity < needed) capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(data_, capacity));
        if (grown == nullptr) {
            failed_ = true;
            return false;
        }
        data_ = grown;
        capacity_ = capacity;
        return true;
    }

    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

// The byte length of the UTF-8 character at text (1 for a stray byte), so
// that a step past an empty match never cuts a character in two.
size_t character_length(const char* text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else if (lead >= 0xE0) length = lead <= 0xEF ? 3 : 1;
    else if (lead >= 0xC2) length = 2;
    for (size_t i = 1; i < length; i++) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// ---------------------------------------------------------------------------
// 2. Pattern guard and compilation
// ---------------------------------------------------------------------------

// The end of the bracket expression opened at p[i] == '[' (the index of its
// ']'), or the pattern's length when it is not closed.
size_t bracket_end(const char* p, size_t length, size_t i) {
    size_t j = i + 1;
    if (j < length && p[j] == '^') j++;
    if (j < length && p[j] == ']') j++;
    while (j < length && p[j] != ']') {
        if (p[j] == '[' && j + 1 < length && (p[j + 1] == ':' || p[j + 1] == '.' || p[j + 1] == '=')) {
            const char close = p[j + 1];
            size_t k = j + 2;
            while (k + 1 < length && !(p[k] == close && p[k + 1] == ']')) k++;
            if (k + 1 >= length) return length;
            j = k + 2;
            continue;
        }
        j++;
    }
    return j;
}

// Reads a bound "{m}", "{m,}" or "{m,n}" at p[i] == '{'; the repeat factor it
// stands for (the largest count, m + 1 when open) and the index after it.
bool read_bound(const char* p, size_t length, size_t i, long* factor, long* least, size_t* after) {
    size_t j = i + 1;
    auto number = [&](long* out) {
        const size_t start = j;
        long value = 0;
        while (j < length && p[j] >= '0' && p[j] <= '9') {
            if (value < 100000) value = value * 10 + (p[j] - '0');
            j++;
        }
        *out = value;
        return j > start;
    };
    long low = 0;
    long high = -1;
    const bool has_low = number(&low);
    if (!has_low && (j >= length || p[j] != ',')) return false;
    bool open = false;
    if (j < length && p[j] == ',') {
        j++;
        if (!number(&high)) open = true;
    }
    if (j >= length || p[j] != '}') return false;
    long f = high >= 0 ? std::max(low, high) : (open ? low + 1 : low);
    *factor = f < 1 ? 1 : f;
    *least = low;
    *after = j + 1;
    return true;
}

// The reason a pattern is refused before compiling, or NULL. The platform's
// matcher backtracks exponentially on back-references and compiles counted
// repetitions (and "+") by copying their operand, so both are bounded here:
// the estimate counts every atom once per copy its enclosing counts make.
const char* pattern_refusal(const char* p) {
    const size_t length = std::strlen(p);
    // The whole-text match wraps the pattern in "^(" and ")$".
    if (length > ZT_REGEX_MAX_PATTERN + 4) return "padrao longo demais";
    constexpr const char* STACKED = "repeticao de algo que ja se repete ou pode ser vazio";
    struct level {
        long total = 0;             // atoms so far at this level
        long last = 0;              // atoms of the last item, which a count multiplies
        bool quantified = false;    // the last item already has a repetition
        bool last_nullable = true;  // the last item can match the empty text (true before any)
        bool prefix_nullable = true;  // so can every item of this branch before it
        bool any_nullable = false;    // an earlier branch can match the empty text
    };
    std::vector<level> levels(1);
    auto add = [&](long atoms, bool nullable) {
        level& top = levels.back();
        top.total = std::min(top.total + atoms, ZT_REGEX_MAX_EXPANSION + 1);
        top.prefix_nullable = top.prefix_nullable && top.last_nullable;
        top.last = atoms;
        top.quantified = false;
        top.last_nullable = nullable;
    };
    // The last item repeated: factor copies of it. False when it was repeated
    // already or can match the empty text: adjacent repetitions ("a**") are
    // undefined in the extended syntax, and the platform's closures over
    // repeated empty matches ("(a*)*(b*)*...") grow exponentially.
    auto repeat = [&](long factor, bool may_be_empty) {
        level& top = levels.back();
        if (top.quantified || top.last_nullable) return false;
        top.total = std::min(top.total + top.last * (factor - 1), ZT_REGEX_MAX_EXPANSION + 1);
        top.last = std::min(top.last * factor, ZT_REGEX_MAX_EXPANSION + 1);
        top.quantified = true;
        top.last_nullable = may_be_empty;
        return true;
    };
    for (size_t i = 0; i < length;) {
        const char c = p[i];
        if (c == '\\') {
            if (i + 1 < length && p[i + 1] >= '1' && p[i + 1] <= '9') return "referencias a grupos nao sao aceitas";
            add(1, false);
            i += 2;
        } else if (c == '[') {
            add(1, false);
            i = bracket_end(p, length, i) + 1;
        } else if (c == '(') {
            levels.emplace_back();
            i++;
        } else if (c == ')' && levels.size() > 1) {
            // An empty group still compiles to nodes that a count copies.
            const level& inner = levels.back();
            const long atoms = std::max(inner.total, 1L);
            const bool nullable = inner.any_nullable || (inner.prefix_nullable && inner.last_nullable);
            levels.pop_back();
            add(atoms, nullable);
            i++;
        } else if (c == '|') {
            level& top = levels.back();
            top.any_nullable = top.any_nullable || (top.prefix_nullable && top.last_nullable);
            top.last = 0;
            top.quantified = false;
            top.prefix_nullable = top.last_nullable = true;
            i++;
        } else if (c == '^' || c == '$') {
            add(0, true);
            levels.back().quantified = true;  // an anchor is not repeated
            i++;
        } else if (c == '*' || c == '?' || c == '+') {
            // "x+" is compiled as "xx*": a copy, like a count of 2.
            if (!repeat(c == '+' ? 2 : 1, c != '+')) return STACKED;
            i++;
        } else if (long factor = 1, low = 0; c == '{' && read_bound(p, length, i, &factor, &low, &i)) {
            if (!repeat(factor, low == 0)) return STACKED;
        } else {
            add(1, false);
            i++;
        }
        if (levels.back().total > ZT_REGEX_MAX_EXPANSION) return "repeticoes grandes demais no padrao";
    }
    return nullptr;
}

// A compiled pattern freed with the scope.
class compiled {
  public:
    explicit compiled(const char* pattern) : ok_(zt_regex_compile(&regex_, pattern)) {}
    compiled(const compiled&) = delete;
    compiled& operator=(const compiled&) = delete;
    ~compiled() {
        if (ok_) regfree(&regex_);
    }
    bool ok() const { return ok_; }
    regex_t* get() { return &regex_; }

  private:
    regex_t regex_{};
    bool ok_;
};

// ---------------------------------------------------------------------------
// 3. Searches
// ---------------------------------------------------------------------------

// The clock of one repeated search: false once it ran past the budget.
class search_budget {
  public:
    bool left() {
        const auto spent = std::chrono::steady_clock::now() - start_;
        if (spent < std::chrono::milliseconds(ZT_REGEX_BUDGET_MS)) return true;
        set_error("busca interrompida: mais de %d ms", ZT_REGEX_BUDGET_MS);
        return false;
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The first match of the compiled pattern in text into slots; false for none.
bool search(regex_t* regex, const char* text, regmatch_t* slots, size_t count) {
    return regexec(regex, text, count, slots, 0) == 0;
}

// Group d of a match as [begin, length), false when it did not take part.
bool group_range(const regex_t* regex, const regmatch_t* slots, size_t d, regoff_t* begin, regoff_t* length) {
    if (d > regex->re_nsub || slots[d].rm_so < 0 || slots[d].rm_eo < slots[d].rm_so) return false;
    *begin = slots[d].rm_so;
    *length = slots[d].rm_eo - slots[d].rm_so;
    return true;
}

// Appends the template with $$, $0..$9 and stray dollars handled.
void expand(text_buffer& out, const char* with, const regex_t* regex, const char* at, const regmatch_t* slots) {
    for (const char* c = with; *c != '\0'; c++) {
        if (*c != '$') {
            const size_t run = std::strcspn(c, "$");
            out.append(c, run);
            c += run - 1;
        } else if (c[1] == '$') {
            out.append("$", 1);
            c++;
        } else if (c[1] >= '0' && c[1] <= '9') {
            regoff_t begin = 0;
            regoff_t length = 0;
            if (group_range(regex, slots, static_cast<size_t>(c[1] - '0'), &begin, &length)) {
                out.append(at + begin, static_cast<size_t>(length));
            }
            c++;
        } else {
            out.append("$", 1);
        }
    }
}

// ---------------------------------------------------------------------------
// 4. Blocks
// ---------------------------------------------------------------------------

const zt_library_descriptor DESCRIPTOR = {"zentro-regex", "1.0.0", zt_regex_init, nullptr};

const zt_category_record CATEGORY = zt_builtin_category("Regex", {69, 90, 100, 255}, {38, 50, 56, 255});

constexpr const char* SOURCE = "libraries/zentro-regex/src/zt_regex.cpp";

const char* input_text(zt_block* block, zt_runtime_context* context, int input) {
    return zt_block_input_text(block, context, input);
}

void finish(zt_block* block, zt_value value) {
    zt_block_set_output(block, 0, value);
    block->dirty = 0;
}

// Output 0 gets the malloc'ed text (the empty text for NULL), which is freed.
void finish_text(zt_block* block, char* text) {
    finish(block, zt_value_text(text != nullptr ? text : ""));
    std::free(text);
}

void eval_test(zt_block* block, zt_runtime_context* context) {
    finish(block, zt_value_int(zt_regex_test(input_text(block, context, 0), input_text(block, context, 1)) ? 1 : 0));
}

void eval_match(zt_block* block, zt_runtime_context* context) {
    const bool whole = zt_regex_match_whole(input_text(block, context, 0), input_text(block, context, 1));
    finish(block, zt_value_int(whole ? 1 : 0));
}

void eval_find(zt_block* block, zt_runtime_context* context) {
    finish_text(block, zt_regex_find(input_text(block, context, 0), input_text(block, context, 1)));
}

void eval_group(zt_block* block, zt_runtime_context* context) {
    const double number = zt_block_input_number(block, context, 2, 0.0);
    // Out of the int range (and NaN) the index is out of range anyway.
    const int index = std::isfinite(number) && std::fabs(number) < 1e9 ? static_cast<int>(number) : -1;
    finish_text(block, zt_regex_group(input_text(block, context, 0), input_text(block, context, 1), index));
}

void eval_count(zt_block* block, zt_runtime_context* context) {
    finish(block, zt_value_int(zt_regex_count(input_text(block, context, 0), input_text(block, context, 1))));
}

void eval_groups(zt_block* block, zt_runtime_context* context) {
    finish(block, zt_value_int(zt_regex_group_count(input_text(block, context, 0))));
}

void eval_replace(zt_block* block, zt_runtime_context* context) {
    const char* text = input_text(block, context, 0);
    const char* pattern = input_text(block, context, 1);
    finish_text(block, zt_regex_replace(text, pattern, input_text(block, context, 2)));
}

void eval_split(zt_block* block, zt_runtime_context* context) {
    int count = 0;
    char** pieces = zt_regex_split(input_text(block, context, 0), input_text(block, context, 1), &count);
    zt_json_node* list = zt_json_new_array();
    for (int i = 0; pieces != nullptr && i < count; i++) {
        zt_json_node* piece = zt_json_new_string(pieces[i]);
        const bool added = zt_json_array_append(list, piece);
        zt_json_release(piece);
        if (!added) break;
    }
    zt_regex_free_list(pieces);
    finish(block, zt_value_from_json(list));
    zt_json_release(list);
}

const zt_port_spec TEXT_PATTERN[] = {{"texto", ZT_TAG_TEXT}, {"padrao", ZT_TAG_TEXT}};
const zt_port_spec GROUP_INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"padrao", ZT_TAG_TEXT}, {"grupo", ZT_TAG_REAL}};
const zt_port_spec PATTERN_INPUT[] = {{"padrao", ZT_TAG_TEXT}};
const zt_port_spec REPLACE_INPUTS[] = {{"texto", ZT_TAG_TEXT}, {"padrao", ZT_TAG_TEXT}, {"com", ZT_TAG_TEXT}};
const zt_port_spec TRUTH_OUTPUT[] = {{"verdadeiro", ZT_TAG_INT}};
const zt_port_spec TEXT_OUTPUT[] = {{"texto", ZT_TAG_TEXT}};
const zt_port_spec NUMBER_OUTPUT[] = {{"numero", ZT_TAG_INT}};
const zt_port_spec LIST_OUTPUT[] = {{"lista", ZT_TAG_JSON}};

const zt_builtin_type TYPES[] = {
    {.name = "Regex.Test", .inputs = TEXT_PATTERN, .input_count = 2, .outputs = TRUTH_OUTPUT, .output_count = 1,
     .evaluate = eval_test, .spec = "%2 ocorre em %1", .defaults = "banana|an+", .documented_name = "eval_test",
     .description = "Verdadeiro se o padrao ocorre no texto"},
    {.name = "Regex.Match", .inputs = TEXT_PATTERN, .input_count = 2, .outputs = TRUTH_OUTPUT, .output_count = 1,
     .evaluate = eval_match, .spec = "%2 casa o texto inteiro %1", .defaults = "abc|a.c",
     .documented_name = "eval_match", .description = "Verdadeiro se o padrao casa o texto inteiro"},
    {.name = "Regex.Find", .inputs = TEXT_PATTERN, .input_count = 2, .outputs = TEXT_OUTPUT, .output_count = 1,
     .evaluate = eval_find, .spec = "primeiro trecho de %1 que casa %2", .defaults = "tel 555-1234|[0-9-]+",
     .documented_name = "eval_find", .description = "Primeiro trecho do texto que casa o padrao"},
    {.name = "Regex.Group", .inputs = GROUP_INPUTS, .input_count = 3, .outputs = TEXT_OUTPUT, .output_count = 1,
     .evaluate = eval_group, .spec = "grupo %3 de %2 em %1", .defaults = "ana@x.com|(.*)@(.*)|1",
     .documented_name = "eval_group", .description = "Conteudo do grupo N do primeiro casamento"},
    {.name = "Regex.Count", .inputs = TEXT_PATTERN, .input_count = 2, .outputs = NUMBER_OUTPUT, .output_count = 1,
     .evaluate = eval_count, .spec = "vezes que %2 ocorre em %1", .defaults = "banana|a",
     .documented_name = "eval_count", .description = "Quantas vezes o padrao ocorre no texto"},
    {.name = "Regex.Groups", .inputs = PATTERN_INPUT, .input_count = 1, .outputs = NUMBER_OUTPUT, .output_count = 1,
     .evaluate = eval_groups, .spec = "numero de grupos de %1", .defaults = "(a)(b)",
     .documented_name = "eval_groups", .description = "Numero de grupos do padrao"},
    {.name = "Regex.Replace", .inputs = REPLACE_INPUTS, .input_count = 3, .outputs = TEXT_OUTPUT,
     .output_count = 1, .evaluate = eval_replace, .spec = "em %1 troca %2 por %3", .defaults = "banana|a|o",
     .documented_name = "eval_replace", .description = "Substitui as ocorrencias ($1..$9 como retorno)"},
    {.name = "Regex.Split", .inputs = TEXT_PATTERN, .input_count = 2, .outputs = LIST_OUTPUT, .output_count = 1,
     .evaluate = eval_split, .spec = "divide %1 por %2", .defaults = "a,b,c|,", .documented_name = "eval_split",
     .description = "Divide o texto pelo padrao (lista JSON)"},
};

}  // namespace

extern "C" {

bool zt_regex_compile(regex_t* regex, const char* pattern) {
    g_error[0] = '\0';
    pattern = or_empty(pattern);
    if (const char* refusal = pattern_refusal(pattern)) {
        set_error("%s", refusal);
        return false;
    }
    const int code = regcomp(regex, pattern, REG_EXTENDED);
    if (code == 0) return true;
    char message[REGERROR_SIZE];
    regerror(code, regex, message, sizeof message);
    set_error("%s", message);
    return false;
}

bool zt_regex_test(const char* text, const char* pattern) {
    compiled regex(pattern);
    text = or_empty(text);
    if (!regex.ok() || !text_allowed(text)) return false;
    regmatch_t slot[1];
    return search(regex.get(), text, slot, 1);
}

bool zt_regex_match_whole(const char* text, const char* pattern) {
    pattern = or_empty(pattern);
    if (std::strlen(pattern) > ZT_REGEX_MAX_PATTERN) {
        set_error("padrao longo demais");
        return false;
    }
    const std::string wrapped = std::string("^(") + pattern + ")$";
    return zt_regex_test(text, wrapped.c_str());
}

char* zt_regex_find(const char* text, const char* pattern) {
    return zt_regex_group(text, pattern, 0);
}

char* zt_regex_group(const char* text, const char* pattern, int index) {
    if (index < 0 || index >= ZT_REGEX_GROUP_SLOTS) {
        set_error("%s", GROUP_OUT_OF_RANGE);
        return nullptr;
    }
    compiled regex(pattern);
    text = or_empty(text);
    if (!regex.ok() || !text_allowed(text)) return nullptr;
    regmatch_t slots[ZT_REGEX_GROUP_SLOTS];
    if (!search(regex.get(), text, slots, ZT_REGEX_GROUP_SLOTS)) return nullptr;
    regoff_t begin = 0;
    regoff_t length = 0;
    if (!group_range(regex.get(), slots, static_cast<size_t>(index), &begin, &length)) return nullptr;
    return zt_compat_strndup(text + begin, static_cast<size_t>(length));
}

int zt_regex_group_count(const char* pattern) {
    compiled regex(pattern);
    return regex.ok() ? static_cast<int>(regex.get()->re_nsub) : -1;
}

int zt_regex_count(const char* text, const char* pattern) {
    compiled regex(pattern);
    text = or_empty(text);
    if (!regex.ok() || !text_allowed(text)) return -1;
    const size_t end = std::strlen(text);
    search_budget budget;
    int count = 0;
    size_t at = 0;
    regmatch_t slot[1];
    while (at < end) {
        if (!budget.left()) return -1;
        if (!search(regex.get(), text + at, slot, 1)) break;
        count++;
        const auto s = static_cast<size_t>(slot[0].rm_so);
        const auto e = static_cast<size_t>(slot[0].rm_eo);
        if (e > s) {
            at += e;
        } else {
            if (at + s >= end) break;
            at += s + character_length(text + at + s);
        }
    }
    return count;
}

char* zt_regex_replace(const char* text, const char* pattern, const char* replacement) {
    compiled regex(pattern);
    text = or_empty(text);
    replacement = or_empty(replacement);
    if (!regex.ok() || !text_allowed(text)) return nullptr;
    text_buffer out;
    const size_t end = std::strlen(text);
    search_budget budget;
    size_t at = 0;
    regmatch_t slots[ZT_REGEX_GROUP_SLOTS];
    while (at < end && !out.failed()) {
        if (!budget.left()) return nullptr;
        if (!search(regex.get(), text + at, slots, ZT_REGEX_GROUP_SLOTS)) {
            out.append(text + at, end - at);
            break;
        }
        const auto s = static_cast<size_t>(slots[0].rm_so);
        const auto e = static_cast<size_t>(slots[0].rm_eo);
        out.append(text + at, s);
        expand(out, replacement, regex.get(), text + at, slots);
        if (e > s) {
            at += e;
        } else {
            if (at + s >= end) break;
            const size_t step = character_length(text + at + s);
            out.append(text + at + s, step);
            at += s + step;
        }
    }
    return out.take();
}

char** zt_regex_split(const char* text, const char* pattern, int* count) {
    if (count != nullptr) *count = 0;
    compiled regex(pattern);
    text = or_empty(text);
    if (!regex.ok() || !text_allowed(text)) return nullptr;
    int capacity = FIRST_PIECES;
    int made = 0;
    auto** pieces = static_cast<char**>(std::calloc(static_cast<size_t>(capacity) + 1, sizeof(char*)));
    if (pieces == nullptr) return nullptr;
    // False when memory ran out: the pieces made so far stay.
    auto push = [&](const char* begin, size_t length) {
        if (made == capacity) {
            auto** grown = static_cast<char**>(std::realloc(pieces, (static_cast<size_t>(capacity) * 2 + 1) *
                                                                         sizeof(char*)));
            if (grown == nullptr) return false;
            pieces = grown;
            capacity *= 2;
        }
        char* piece = zt_compat_strndup(begin, length);
        if (piece == nullptr) return false;
        pieces[made++] = piece;
        pieces[made] = nullptr;
        return true;
    };
    const size_t end = std::strlen(text);
    search_budget budget;
    size_t at = 0;
    bool last_piece = true;
    regmatch_t slot[1];
    while (at < end) {
        if (!budget.left()) {
            zt_regex_free_list(pieces);
            return nullptr;
        }
        if (!search(regex.get(), text + at, slot, 1)) break;
        const auto s = static_cast<size_t>(slot[0].rm_so);
        const auto e = static_cast<size_t>(slot[0].rm_eo);
        if (!push(text + at, s)) {
            last_piece = false;
            break;
        }
        if (e > s) {
            at += e;
        } else {
            if (at + s >= end) {
                last_piece = false;
                break;
            }
            const size_t step = character_length(text + at + s);
            if (!push(text + at + s, step)) {
                last_piece = false;
                break;
            }
            at += s + step;
        }
    }
    if (last_piece) push(text + at, end - at);
    if (count != nullptr) *count = made;
    return pieces;
}

void zt_regex_free_list(char** pieces) {
    if (pieces == nullptr) return;
    for (char** piece = pieces; *piece != nullptr; piece++) std::free(*piece);
    std::free(pieces);
}

const char* zt_regex_last_error(void) { return g_error; }

const zt_library_descriptor* zt_regex_descriptor(void) { return &DESCRIPTOR; }

bool zt_regex_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // extern "C"
