// The "zentro-regex" block library: the pattern's reading and compilation,
// the repeated search, then the blocks.
//
//   1. Error text, limits and results
//   2. Reading and compiling a pattern
//   3. Searches: test, find, group, count, replace, split
//   4. Blocks
#include "zt_regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_compat.h"
#include "zt_json.h"
#include "zt_json_arena.h"
#include "zt_json_internal.h"
#include "zt_library.h"
#include "zt_message.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_text_copy.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"
#include "zt_work.h"

namespace {

// Defined below.
zt_regex_program* zt_regex_compile(const char* pattern);
bool zt_regex_init(zt_runtime_context* runtime, zt_library* library);
void zt_regex_release(zt_regex_program* program);

}  // namespace

struct zt_regex_program {
    zt_regex_program(const std::string& pattern, const RE2::Options& options) : matcher(pattern, options) {}
    RE2 matcher;
};

namespace {

// ---------------------------------------------------------------------------
// 1. Error text, limits and results
// ---------------------------------------------------------------------------

constexpr size_t FIRST_BUFFER = 64;
constexpr int FIRST_PIECES = 8;
// What one compiled pattern may take, its matcher's caches included.
constexpr int64_t MAX_PROGRAM_MEMORY = int64_t{32} << 20;
constexpr const char* GROUP_OUT_OF_RANGE = "grupo fora do intervalo";
constexpr const char* BACK_REFERENCE = "referencias a grupos nao sao aceitas";
constexpr const char* NO_MEMORY = "sem memória";

// The last failure's message; emptied at the start of every compilation. Per
// thread: a search on a worker keeps its message apart from the blocks' thread.
thread_local char g_error[ZT_REGEX_ERROR_SIZE];

const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// Why a result was not made whole: it would pass its limit, memory ran out,
// or the work was told to stop. The message is in the error text.
enum class shortfall { none, too_long, no_memory, stopped };

void set_shortfall(shortfall why, const char* what, size_t limit) {
    char size[32];
    switch (why) {
        case shortfall::none: break;
        case shortfall::too_long:
            zt_compat_format_size(limit, size, sizeof size);
            zt_message_set(g_error, "%s passa do limite de %s", what, size);
            break;
        case shortfall::no_memory: zt_message_set(g_error, "%s", NO_MEMORY); break;
        case shortfall::stopped: zt_message_set(g_error, "%s", ZT_JOB_INTERRUPTED); break;
    }
}

// A text that starts at 64 bytes and doubles, up to `limit` bytes; room that a
// text value may own (large room in huge pages). A growth past the limit or
// that memory refuses marks it short and drops further appends.
class text_buffer {
  public:
    explicit text_buffer(size_t limit) : limit_(std::min(limit, SIZE_MAX / 4)) {}
    text_buffer(const text_buffer&) = delete;
    text_buffer& operator=(const text_buffer&) = delete;
    ~text_buffer() { std::free(data_); }

    void append(const char* bytes, size_t length) {
        if (short_ != shortfall::none || !reserve(length_ + length)) return;
        std::memcpy(data_ + length_, bytes, length);
        length_ += length;
    }

    // Why the text is not whole (none when it is).
    shortfall short_of() const { return short_; }

    // The text (the empty text when nothing was appended); the buffer lets go.
    // NULL when it is short.
    char* take() {
        if (short_ != shortfall::none || !reserve(length_)) return nullptr;
        data_[length_] = '\0';
        char* out = data_;
        data_ = nullptr;
        length_ = capacity_ = 0;
        return out;
    }

  private:
    // Room for `length` bytes and a NUL.
    bool reserve(size_t length) {
        if (length > limit_) {
            short_ = shortfall::too_long;
            return false;
        }
        if (length < capacity_) return true;
        size_t capacity = capacity_ != 0 ? capacity_ : std::min(FIRST_BUFFER, limit_ + 1);
        while (capacity <= length) capacity = capacity > limit_ / 2 ? limit_ + 1 : capacity * 2;
        char* grown = static_cast<char*>(zt_compat_grow_large(data_, length_, capacity));
        if (grown == nullptr) {
            short_ = shortfall::no_memory;
            return false;
        }
        data_ = grown;
        capacity_ = capacity;
        return true;
    }

    size_t limit_;
    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    shortfall short_ = shortfall::none;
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
// 2. Reading and compiling a pattern
// ---------------------------------------------------------------------------

// The end of the bracket expression opened at p[i] == '[' (the index of its
// ']'), or the pattern's length when it is not closed.
size_t bracket_end(std::string_view p, size_t i) {
    const size_t length = p.size();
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

// The pattern in the matcher's notation, where the extended syntax reads two
// things differently: a backslash inside brackets is an ordinary character,
// and a ")" that closes no group is one too. False (with the reason) for a
// back-reference.
bool matcher_notation(std::string_view p, std::string* out) {
    out->reserve(p.size() + 8);
    int depth = 0;
    for (size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\\' && i + 1 < p.size()) {
            if (p[i + 1] >= '1' && p[i + 1] <= '9') {
                zt_message_set(g_error, "%s", BACK_REFERENCE);
                return false;
            }
            out->append(p.substr(i, 2));
            i += 2;
        } else if (c == '[') {
            const size_t end = bracket_end(p, i);
            if (end >= p.size()) {  // not closed: the matcher says so
                out->append(p.substr(i));
                break;
            }
            for (size_t j = i; j <= end; j++) {
                if (p[j] == '\\') out->push_back('\\');
                out->push_back(p[j]);
            }
            i = end + 1;
        } else if (c == ')' && depth == 0) {
            out->append("\\)");
            i++;
        } else {
            if (c == '(') depth++;
            if (c == ')') depth--;
            out->push_back(c);
            i++;
        }
    }
    return true;
}

// Extended syntax with leftmost-longest matches, case-sensitive; "." matches
// a line feed and "^" and "$" are only the ends of the searched text. The
// word classes and boundaries (\w \s \b...) are accepted as well.
RE2::Options matcher_options() {
    RE2::Options options;
    options.set_posix_syntax(true);
    options.set_longest_match(true);
    options.set_one_line(true);
    options.set_dot_nl(true);
    options.set_perl_classes(true);
    options.set_word_boundary(true);
    options.set_log_errors(false);
    options.set_max_mem(MAX_PROGRAM_MEMORY);
    return options;
}

// A compiled pattern freed with the scope.
class compiled {
  public:
    explicit compiled(const char* pattern) : program_(zt_regex_compile(pattern)) {}
    compiled(const compiled&) = delete;
    compiled& operator=(const compiled&) = delete;
    ~compiled() { zt_regex_release(program_); }
    bool ok() const { return program_ != nullptr; }
    const RE2& get() const { return program_->matcher; }
    // Slots a search fills: the whole match and the groups, at most 32.
    int slots() const { return std::min(program_->matcher.NumberOfCapturingGroups() + 1, ZT_REGEX_GROUP_SLOTS); }

  private:
    zt_regex_program* program_;
};

// ---------------------------------------------------------------------------
// 3. Searches
// ---------------------------------------------------------------------------

// A match as offsets into the searched text; begin < 0 for a group that did
// not take part.
struct span {
    long begin = -1;
    long end = -1;
};

// The first match in text (searched as a text of its own, so "^" holds at its
// start) into count slots; false for none.
bool search(const RE2& matcher, std::string_view text, span* slots, int count) {
    re2::StringPiece found[ZT_REGEX_GROUP_SLOTS];
    const re2::StringPiece whole(text.data(), text.size());
    if (!matcher.Match(whole, 0, text.size(), RE2::UNANCHORED, found, count)) return false;
    for (int i = 0; i < count; i++) {
        if (found[i].data() == nullptr) {
            slots[i] = span{};
        } else {
            slots[i].begin = found[i].data() - text.data();
            slots[i].end = slots[i].begin + static_cast<long>(found[i].size());
        }
    }
    return true;
}

// Appends the template with $$, $0..$9 and stray dollars handled; groups
// beyond the slots searched expand to nothing.
void expand(text_buffer& out, const char* with, const char* at, const span* slots, int count) {
    for (const char* c = with; *c != '\0'; c++) {
        if (*c != '$') {
            const size_t run = std::strcspn(c, "$");
            out.append(c, run);
            c += run - 1;
        } else if (c[1] == '$') {
            out.append("$", 1);
            c++;
        } else if (c[1] >= '0' && c[1] <= '9') {
            const int d = c[1] - '0';
            if (d < count && slots[d].begin >= 0) {
                out.append(at + slots[d].begin, static_cast<size_t>(slots[d].end - slots[d].begin));
            }
            c++;
        } else {
            out.append("$", 1);
        }
    }
}

// Every match of the pattern replaced by the template's expansion: the
// malloc'ed result, room a text value may own; NULL when the pattern does not
// compile (*why none) or when the result is short (*why says why, and the
// error text).
char* replace_text(const char* text, const char* pattern, const char* replacement, size_t limit, shortfall* why) {
    compiled regex(pattern);
    replacement = or_empty(replacement);
    if (!regex.ok()) return nullptr;
    const std::string_view all(or_empty(text));
    const int count = regex.slots();
    text_buffer out(limit);
    size_t at = 0;
    span slots[ZT_REGEX_GROUP_SLOTS];
    while (at < all.size() && out.short_of() == shortfall::none) {
        if (zt_work_cancelled()) {
            *why = shortfall::stopped;
            set_shortfall(*why, "", 0);
            return nullptr;
        }
        const std::string_view rest = all.substr(at);
        if (!search(regex.get(), rest, slots, count)) {
            out.append(rest.data(), rest.size());
            break;
        }
        const auto s = static_cast<size_t>(slots[0].begin);
        const auto e = static_cast<size_t>(slots[0].end);
        out.append(rest.data(), s);
        expand(out, replacement, rest.data(), slots, count);
        if (e > s) {
            at += e;
        } else {
            if (at + s >= all.size()) break;
            const size_t step = character_length(rest.data() + s);
            out.append(rest.data() + s, step);
            at += s + step;
        }
    }
    char* result = out.take();
    *why = out.short_of();
    if (*why == shortfall::too_long && limit == zt_text_limit()) {
        // The bound of every text a block makes: the message they all give.
        char message[ZT_ERROR_TEXT_SIZE];
        zt_text_limit_message(message, sizeof message);
        zt_message_set(g_error, "%s", message);
    } else {
        set_shortfall(*why, "o resultado da troca", limit);
    }
    return result;
}

// The repeated search of a split: push(begin, length) is given each piece in
// order and answers none to go on. Answers why the split ended early (none
// when every piece was pushed): what push answered, or stopped when the work
// was told to stop.
template <typename Push>
shortfall split_pieces(const RE2& matcher, std::string_view all, Push push) {
    size_t at = 0;
    span slot[1];
    while (at < all.size()) {
        if (zt_work_cancelled()) return shortfall::stopped;
        const std::string_view rest = all.substr(at);
        if (!search(matcher, rest, slot, 1)) break;
        const auto s = static_cast<size_t>(slot[0].begin);
        const auto e = static_cast<size_t>(slot[0].end);
        if (const shortfall why = push(rest.data(), s); why != shortfall::none) return why;
        if (e > s) {
            at += e;
        } else {
            // An empty match at the end ends the split without a last piece.
            if (at + s >= all.size()) return shortfall::none;
            const size_t step = character_length(rest.data() + s);
            if (const shortfall why = push(rest.data() + s, step); why != shortfall::none) return why;
            at += s + step;
        }
    }
    return push(all.data() + at, all.size() - at);
}

// A split's pieces as text nodes laid out one after the other in an arena,
// so that making the list, and letting it go, costs no allocation per piece;
// the memory they take is bounded by `limit` bytes.
class piece_list {
  public:
    explicit piece_list(size_t limit) : arena_(zt_json_arena_new()), limit_(limit) {}
    piece_list(const piece_list&) = delete;
    piece_list& operator=(const piece_list&) = delete;
    ~piece_list() {
        for (size_t i = 0; i < count_; i++) zt_json_release(items_[i]);
        std::free(items_);
        zt_json_arena_release(arena_);
    }

    shortfall push(const char* text, size_t length) {
        // A node's record and text (8-aligned) and its place in the list.
        const size_t cost = ((ZT_JSON_STRING_RECORD + length + 1 + 7) & ~size_t{7}) + sizeof(zt_json_node*);
        if (length > limit_ || cost > limit_ - bytes_) return shortfall::too_long;
        if (count_ == capacity_) {
            if (capacity_ >= static_cast<size_t>(INT_MAX) / 2) return shortfall::too_long;
            const size_t capacity = capacity_ != 0 ? capacity_ * 2 : FIRST_PIECES;
            auto** grown = static_cast<zt_json_node**>(
                zt_compat_grow_large(items_, capacity_ * sizeof(zt_json_node*), capacity * sizeof(zt_json_node*)));
            if (grown == nullptr) return shortfall::no_memory;
            items_ = grown;
            capacity_ = capacity;
        }
        zt_json_node* node = zt_json_arena_string(arena_, text, length);
        if (node == nullptr) return shortfall::no_memory;
        items_[count_++] = node;
        bytes_ += cost;
        return shortfall::none;
    }

    // The list of the pieces, one reference, the caller's; NULL when memory
    // runs out.
    zt_json_node* take() {
        zt_json_node* list = count_ == 0 ? zt_json_new_array() : zt_json_new_array_taking(items_, count_, capacity_);
        if (list != nullptr && count_ != 0) {
            items_ = nullptr;
            count_ = capacity_ = 0;
        }
        return list;
    }

  private:
    zt_json_arena* arena_;
    zt_json_node** items_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    size_t bytes_ = 0;
    size_t limit_;
};

// The pieces as a new list (one reference); an empty list when the pattern
// does not compile; NULL when the list is short (*why says why, and the error
// text).
zt_json_node* split_list(const char* text, const char* pattern, size_t limit, shortfall* why) {
    compiled regex(pattern);
    if (!regex.ok()) return zt_json_new_array();
    piece_list list(limit);
    *why = split_pieces(regex.get(), or_empty(text), [&](const char* begin, size_t length) {
        return list.push(begin, length);
    });
    zt_json_node* made = *why == shortfall::none ? list.take() : nullptr;
    if (made == nullptr && *why == shortfall::none) *why = shortfall::no_memory;
    set_shortfall(*why, "a lista da divisão", limit);
    return made;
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

// What a search block asks of the matcher.
enum class search_kind { test, match, find, group, count, replace, split };

// One search and its raw result: a number, a malloc'ed text or a list of
// pieces, or why a result was not made (with its message). The texts are
// borrowed.
class search_work {
  public:
    // A replacement longer than `limit` bytes is not made (came_out_long).
    search_work(search_kind kind, const char* text, const char* pattern, const char* extra, int index,
                size_t limit = zt_regex_replace_limit())
        : kind_(kind),
          text_(or_empty(text)),
          pattern_(or_empty(pattern)),
          extra_(or_empty(extra)),
          index_(index),
          limit_(limit) {}
    search_work(const search_work&) = delete;
    search_work& operator=(const search_work&) = delete;
    ~search_work() {
        std::free(result_);
        zt_json_release(list_);
    }

    void run() {
        switch (kind_) {
            case search_kind::test: number_ = zt_regex_test(text_, pattern_) ? 1 : 0; break;
            case search_kind::match: number_ = zt_regex_match_whole(text_, pattern_) ? 1 : 0; break;
            case search_kind::count: number_ = zt_regex_count(text_, pattern_); break;
            case search_kind::find:
            case search_kind::group:
                result_ = zt_regex_group(text_, pattern_, kind_ == search_kind::find ? 0 : index_);
                // The piece of a text that is there: NULL for anything but
                // memory is a neutral result.
                if (result_ == nullptr && std::strcmp(g_error, NO_MEMORY) == 0) why_ = shortfall::no_memory;
                break;
            case search_kind::replace:
                result_ = replace_text(text_, pattern_, extra_, limit_, &why_);
                break;
            case search_kind::split:
                list_ = split_list(text_, pattern_, zt_regex_list_limit(), &why_);
                break;
        }
        // A search told to stop may have given up part way: its value is not
        // the text's.
        if (why_ == shortfall::none && zt_work_cancelled()) {
            why_ = shortfall::stopped;
            set_shortfall(why_, "", 0);
        }
        if (why_ != shortfall::none) zt_utf8_copy(message_, sizeof message_, g_error);
    }

    // Whether a replacement was cut at a limit below the text bound.
    bool came_out_long() const { return why_ == shortfall::too_long && limit_ < zt_regex_replace_limit(); }

    // The block's output, or its error (with a nada output), once run.
    zt_park_result result() {
        if (why_ != shortfall::none) return zt_park_result::failed(message_).set_output(0, zt_value{});
        switch (kind_) {
            case search_kind::test:
            case search_kind::match:
            case search_kind::count:
                return zt_park_result(zt_value_int(number_));
            case search_kind::find:
            case search_kind::group:
            case search_kind::replace: {
                zt_value value{};
                value.tag = ZT_TAG_TEXT;
                value.as.s = result_ != nullptr ? std::exchange(result_, nullptr) : zt_text_copy("");
                return zt_park_result(value);
            }
            case search_kind::split: {
                zt_park_result made(zt_value_from_json(list_));
                zt_json_release(list_);
                list_ = nullptr;
                return made;
            }
        }
        return zt_park_result();
    }

  private:
    search_kind kind_;
    const char* text_;
    const char* pattern_;
    const char* extra_;
    int index_;
    size_t limit_;
    int number_ = 0;
    char* result_ = nullptr;
    zt_json_node* list_ = nullptr;  // split's pieces, one reference
    shortfall why_ = shortfall::none;
    char message_[ZT_REGEX_ERROR_SIZE] = "";
};

// Runs a search block: in place for a short text, else on a worker while the
// script is parked (or waited for here where it cannot be), over texts of
// the work's own, so that it may outlive the block.
void run_search(zt_block* block, zt_runtime_context* context, search_kind kind) {
    zt_park(block, context, [&](zt_park_start& start) {
        int index = 0;
        if (kind == search_kind::group) {
            const double number = zt_block_input_number(block, context, 2, 0.0);
            // Out of the int range (and NaN) the index is out of range anyway.
            index = std::isfinite(number) && std::fabs(number) < 1e9 ? static_cast<int>(number) : -1;
        }
        bool is_long =
            zt_park_long_search(strnlen(or_empty(input_text(block, context, 0)), ZT_PARK_LONG_SEARCH_BYTES));
        if (kind == search_kind::replace && !is_long) {
            // A short text may still make a long one (a long replacement, many
            // matches): it is made here up to the size from which a text work
            // is long and, past it, made again whole on a worker.
            std::optional<zt_work_text> pattern = zt_park_text(block, context, 1, true, false);
            std::optional<zt_work_text> by = zt_park_text(block, context, 2, true, false);
            std::optional<zt_work_text> text = zt_park_text(block, context, 0, true, false);
            if (!pattern || !by || !text) return;
            search_work here(kind, text->c_str(), pattern->c_str(), by->c_str(), index, ZT_PARK_LONG_BYTES);
            here.run();
            if (!here.came_out_long()) return start(false, [&here](const zt_park_cancel&) { return here.result(); });
            g_error[0] = '\0';  // the cut here is no failure
            is_long = true;
        }
        // The pattern and the other text are the work's before the text is
        // taken, which may leave the first input's producer empty.
        std::optional<zt_work_text> pattern = zt_park_text(block, context, 1, true, is_long);
        if (!pattern) return;
        std::optional<zt_work_text> extra =
            kind == search_kind::replace ? zt_park_text(block, context, 2, true, is_long) : zt_work_text();
        if (!extra) return;
        std::optional<zt_work_text> text = zt_park_text(block, context, 0, true, is_long);
        if (!text) return;
        start(is_long, [kind, index, text = std::move(*text), pattern = std::move(*pattern),
                        extra = std::move(*extra)](const zt_park_cancel&) {
            search_work work(kind, text.c_str(), pattern.c_str(), extra.c_str(), index);
            work.run();
            return work.result();
        });
    });
}

void eval_test(zt_block* block, zt_runtime_context* context) { run_search(block, context, search_kind::test); }
void eval_match(zt_block* block, zt_runtime_context* context) { run_search(block, context, search_kind::match); }
void eval_find(zt_block* block, zt_runtime_context* context) { run_search(block, context, search_kind::find); }
void eval_group(zt_block* block, zt_runtime_context* context) { run_search(block, context, search_kind::group); }
void eval_count(zt_block* block, zt_runtime_context* context) { run_search(block, context, search_kind::count); }

void eval_groups(zt_block* block, zt_runtime_context* context) {
    finish(block, zt_value_int(zt_regex_group_count(input_text(block, context, 0))));
}

void eval_replace(zt_block* block, zt_runtime_context* context) {
    run_search(block, context, search_kind::replace);
}

void eval_split(zt_block* block, zt_runtime_context* context) { run_search(block, context, search_kind::split); }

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
     .evaluate = eval_test, .spec = "%2 ocorre em %1", .defaults = "banana|an+",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit, .documented_name = "eval_test",
     .description = "Verdadeiro se o padrao ocorre no texto"},
    {.name = "Regex.Match", .inputs = TEXT_PATTERN, .input_count = 2, .outputs = TRUTH_OUTPUT, .output_count = 1,
     .evaluate = eval_match, .spec = "%2 casa o texto inteiro %1", .defaults = "abc|a.c",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_match", .description = "Verdadeiro se o padrao casa o texto inteiro"},
    {.name = "Regex.Find", .inputs = TEXT_PATTERN, .input_count = 2, .outputs = TEXT_OUTPUT, .output_count = 1,
     .evaluate = eval_find, .spec = "primeiro trecho de %1 que casa %2", .defaults = "tel 555-1234|[0-9-]+",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_find", .description = "Primeiro trecho do texto que casa o padrao"},
    {.name = "Regex.Group", .inputs = GROUP_INPUTS, .input_count = 3, .outputs = TEXT_OUTPUT, .output_count = 1,
     .evaluate = eval_group, .spec = "grupo %3 de %2 em %1", .defaults = "ana@x.com|(.*)@(.*)|1",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_group", .description = "Conteudo do grupo N do primeiro casamento"},
    {.name = "Regex.Count", .inputs = TEXT_PATTERN, .input_count = 2, .outputs = NUMBER_OUTPUT, .output_count = 1,
     .evaluate = eval_count, .spec = "vezes que %2 ocorre em %1", .defaults = "banana|a",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_count", .description = "Quantas vezes o padrao ocorre no texto"},
    {.name = "Regex.Groups", .inputs = PATTERN_INPUT, .input_count = 1, .outputs = NUMBER_OUTPUT, .output_count = 1,
     .evaluate = eval_groups, .spec = "numero de grupos de %1", .defaults = "(a)(b)",
     .documented_name = "eval_groups", .description = "Numero de grupos do padrao"},
    {.name = "Regex.Replace", .inputs = REPLACE_INPUTS, .input_count = 3, .outputs = TEXT_OUTPUT,
     .output_count = 1, .evaluate = eval_replace, .spec = "em %1 troca %2 por %3", .defaults = "banana|a|o",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_replace", .description = "Substitui as ocorrencias ($1..$9 como retorno)"},
    {.name = "Regex.Split", .inputs = TEXT_PATTERN, .input_count = 2, .outputs = LIST_OUTPUT, .output_count = 1,
     .evaluate = eval_split, .spec = "divide %1 por %2", .defaults = "a,b,c|,", .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit,
     .documented_name = "eval_split",
     .description = "Divide o texto pelo padrao (lista JSON)"},
};

// The compiled pattern, or NULL (message in the error text) when it does not
// compile or is refused. Freed with zt_regex_release.
zt_regex_program* zt_regex_compile(const char* pattern) {
    g_error[0] = '\0';
    std::string notation;
    if (!matcher_notation(or_empty(pattern), &notation)) return nullptr;
    auto* program = new (std::nothrow) zt_regex_program(notation, matcher_options());
    if (program == nullptr) {
        zt_message_set(g_error, "sem memoria para o padrao");
        return nullptr;
    }
    if (!program->matcher.ok()) {
        // The reason quotes the pattern (the matcher refuses one that is not
        // UTF-8 before it quotes any), so it may be cut: at a character start,
        // never inside a number.
        zt_utf8_format(g_error, sizeof g_error, "%s", program->matcher.error().c_str());
        delete program;
        return nullptr;
    }
    return program;
}

void zt_regex_release(zt_regex_program* program) { delete program; }

}  // namespace

extern "C" {

bool zt_regex_test(const char* text, const char* pattern) {
    compiled regex(pattern);
    if (!regex.ok()) return false;
    span slot[1];
    return search(regex.get(), or_empty(text), slot, 1);
}

bool zt_regex_match_whole(const char* text, const char* pattern) {
    const std::string wrapped = std::string("^(") + or_empty(pattern) + ")$";
    return zt_regex_test(text, wrapped.c_str());
}

char* zt_regex_find(const char* text, const char* pattern) {
    return zt_regex_group(text, pattern, 0);
}

char* zt_regex_group(const char* text, const char* pattern, int index) {
    if (index < 0 || index >= ZT_REGEX_GROUP_SLOTS) {
        zt_message_set(g_error, "%s", GROUP_OUT_OF_RANGE);
        return nullptr;
    }
    compiled regex(pattern);
    text = or_empty(text);
    if (!regex.ok()) return nullptr;
    span slots[ZT_REGEX_GROUP_SLOTS];
    const int count = regex.slots();
    if (index >= count || !search(regex.get(), text, slots, count)) return nullptr;
    if (slots[index].begin < 0) return nullptr;
    char* piece = zt_compat_strndup(text + slots[index].begin, static_cast<size_t>(slots[index].end - slots[index].begin));
    if (piece == nullptr) zt_message_set(g_error, "%s", NO_MEMORY);
    return piece;
}

int zt_regex_group_count(const char* pattern) {
    compiled regex(pattern);
    return regex.ok() ? regex.get().NumberOfCapturingGroups() : -1;
}

int zt_regex_count(const char* text, const char* pattern) {
    compiled regex(pattern);
    if (!regex.ok()) return -1;
    const std::string_view all(or_empty(text));
    int count = 0;
    size_t at = 0;
    span slot[1];
    while (at < all.size() && !zt_work_cancelled()) {
        if (!search(regex.get(), all.substr(at), slot, 1)) break;
        if (count < INT_MAX) count++;
        const auto s = static_cast<size_t>(slot[0].begin);
        const auto e = static_cast<size_t>(slot[0].end);
        if (e > s) {
            at += e;
        } else {
            if (at + s >= all.size()) break;
            at += s + character_length(all.data() + at + s);
        }
    }
    return count;
}

char* zt_regex_replace(const char* text, const char* pattern, const char* replacement) {
    return zt_regex_replace_limited(text, pattern, replacement, zt_regex_replace_limit());
}

char* zt_regex_replace_limited(const char* text, const char* pattern, const char* replacement, size_t limit) {
    shortfall why = shortfall::none;
    return replace_text(text, pattern, replacement, limit, &why);
}

size_t zt_regex_replace_limit(void) { return zt_text_limit(); }

char** zt_regex_split(const char* text, const char* pattern, int* count) {
    if (count != nullptr) *count = 0;
    compiled regex(pattern);
    if (!regex.ok()) return nullptr;
    int capacity = FIRST_PIECES;
    int made = 0;
    auto** pieces = static_cast<char**>(std::calloc(static_cast<size_t>(capacity) + 1, sizeof(char*)));
    if (pieces == nullptr) return nullptr;
    // Memory that runs out (or a count that would overflow) ends the split:
    // the pieces made so far stay.
    split_pieces(regex.get(), or_empty(text), [&](const char* begin, size_t length) {
        if (made == capacity) {
            if (capacity > INT_MAX / 2 - 1) return shortfall::no_memory;
            auto** grown = static_cast<char**>(std::realloc(pieces, (static_cast<size_t>(capacity) * 2 + 1) *
                                                                         sizeof(char*)));
            if (grown == nullptr) return shortfall::no_memory;
            pieces = grown;
            capacity *= 2;
        }
        char* piece = zt_compat_strndup(begin, length);
        if (piece == nullptr) return shortfall::no_memory;
        pieces[made++] = piece;
        pieces[made] = nullptr;
        return shortfall::none;
    });
    if (count != nullptr) *count = made;
    return pieces;
}

zt_json_node* zt_regex_split_list(const char* text, const char* pattern, size_t limit) {
    shortfall why = shortfall::none;
    return split_list(text, pattern, limit, &why);
}

size_t zt_regex_list_limit(void) { return zt_compat_read_ceiling(); }

void zt_regex_free_list(char** pieces) {
    if (pieces == nullptr) return;
    for (char** piece = pieces; *piece != nullptr; piece++) std::free(*piece);
    std::free(pieces);
}

const char* zt_regex_last_error(void) { return g_error; }

const zt_library_descriptor* zt_regex_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_regex_init(zt_runtime_context* runtime, zt_library* library) {
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

}  // namespace
