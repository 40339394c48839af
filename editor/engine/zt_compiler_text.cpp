// Text nodes of compiled trees: joins ("junte"), taken as one text with the
// joins nested in them, the letter codes ("código da letra", "letra do
// código") and the search of a part ("contém") worked out in place, without
// their runtime blocks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zt_engine.h"
#include "zt_compiler_body.h"
#include "zt_compiler_internal.h"
#include "zt_compiler_join.h"
#include "zt_runtime.h"
#include "zt_string.h"
#include "zt_text_join.h"

namespace {

// The inputs of one join tree, read in order: each one's text and length,
// the room a number was formatted into, a text made for a list, and the
// value kept while a later input runs a call (`owned` marks the inputs that
// made a text or kept a value: only those are let go).
struct join_pieces {
    const char* text[ZT_COMPILER_JOIN_PIECES];
    size_t length[ZT_COMPILER_JOIN_PIECES];
    char room[ZT_COMPILER_JOIN_PIECES][ZT_COMPILER_TEXT_SIZE];
    char* made[ZT_COMPILER_JOIN_PIECES];
    zt_value kept[ZT_COMPILER_JOIN_PIECES];
    uint32_t owned;
    int count;
};

// The byte length of the text a value reads as (`text`), read up to its
// first NUL as the block reads it: a shared text's own count may hold more.
inline size_t text_length(const zt_value*, const char* text) { return std::strlen(text); }

// The value of input `n` of a join, read before a later input runs a call
// (which may run this program again, deeper, and so rewrite or free what the
// value borrows): a text is then kept as its own in *kept, a call's value
// held for its reader taken over, any other text shared. A constant and an
// argument of this call cannot change there and are read as they are; any
// other value is read as a text at once.
const zt_value* keep_before_call(zt_compiler_program* program, int n, const zt_value* value, zt_value* kept) {
    const zt_compiler_node& source = program->nodes[n];
    if (value->tag != ZT_TAG_TEXT || source.kind == ZT_COMPILER_CONSTANT ||
        (source.kind == ZT_COMPILER_ARGUMENT && source.bound)) {
        return value;
    }
    zt_value* held = source.kind == ZT_COMPILER_CALL ? zt_compiler_body_held(program->engine) : nullptr;
    if (value == held) {
        *kept = *held;
        *held = zt_value{};
    } else {
        *kept = zt_value_copy(value);
    }
    return kept;
}

// Reads input `n` of a join as the block reads it, kept as its own when a
// later input runs a call.
void read_piece(zt_compiler_program* program, int n, bool call_after, join_pieces& p) {
    const int k = p.count++;
    p.made[k] = nullptr;
    p.kept[k] = zt_value{};
    const zt_compiler_node& source = program->nodes[n];
    if (source.kind == ZT_COMPILER_CONSTANT && source.value.tag == ZT_TAG_TEXT && source.value.as.s != nullptr) {
        // A typed text is read where it is.
        p.text[k] = source.value.as.s;
        p.length[k] = zt_value_text_length(&source.value);
        return;
    }
    zt_value scratch{};
    const zt_value* value = zt_compiler_node_value(program, n, &scratch);
    if (call_after) value = keep_before_call(program, n, value, &p.kept[k]);
    p.text[k] = zt_compiler_input_text(value, p.room[k], &p.made[k]);
    if (p.made[k] != nullptr || p.kept[k].tag != ZT_TAG_NADA) p.owned |= 1u << k;
    p.length[k] = text_length(value, p.text[k]);
}

// The length of a join's text when its whole text passes the text bound,
// join by join as the blocks join: a join past the bound is refused with the
// bound's message and gives the empty text (its inputs' lengths made 0).
size_t bounded_length(zt_compiler_program* program, const zt_compiler_node& join, join_pieces& p, int& at, size_t limit) {
    const int start = at;
    size_t part[2];
    for (int c = 0; c < 2; c++) {
        const zt_compiler_node& input = program->nodes[join.children[c]];
        part[c] = input.kind == ZT_COMPILER_JOIN && input.joined_in ? bounded_length(program, input, p, at, limit)
                                                                : p.length[at++];
    }
    if (part[0] <= limit && part[1] <= limit - part[0]) return part[0] + part[1];
    zt_runtime_set_text_limit_error(program->engine->runtime);
    for (int k = start; k < at; k++) p.length[k] = 0;
    return 0;
}

// Whether a text lies in the node's room (the room then cannot be rewritten
// while it is read).
bool in_room(const zt_compiler_node& node, const char* text) {
    return node.text != nullptr && text >= node.text && text < node.text + node.text_room;
}

// Makes the joined text in the node's room, grown to the size (not beyond)
// or made anew when an input lies in the old room; the empty text when
// memory runs out. Answers its length.
size_t write_joined(zt_compiler_node& node, const join_pieces& p, size_t total) {
    bool aliased = false;
    for (int k = 0; k < p.count; k++) aliased = aliased || in_room(node, p.text[k]);
    char* room = node.text;
    if (aliased) {
        room = zt_text_room(total);
    } else if (room == nullptr || total >= node.text_room) {
        room = zt_text_room_resize(node.text, total);
        if (room != nullptr) node.text = room;  // the old room is gone
    }
    if (room == nullptr) {
        if (node.text != nullptr) node.text[0] = '\0';
        return 0;
    }
    size_t at = 0;
    for (int k = 0; k < p.count; k++) {
        std::memcpy(room + at, p.text[k], p.length[k]);
        at += p.length[k];
    }
    room[at] = '\0';
    if (room != node.text) zt_text_room_free(node.text);
    // The room lives as long as the program, and is a shared text's room,
    // which a set of a variable or a result takes over.
    if (room != node.text || total >= node.text_room) node.text_room = total + 1;
    node.text = room;
    return total;
}

// Marks the joins below `n` that join with it, while the inputs they bring
// stay within the pieces a join reads at once (the one that brings fewer is
// taken in first); answers the inputs `n` then joins.
int nest_join(zt_compiler_program* program, int n) {
    const zt_compiler_node& node = program->nodes[n];
    int count[2];
    bool join[2];
    for (int c = 0; c < 2; c++) {
        join[c] = program->nodes[node.children[c]].kind == ZT_COMPILER_JOIN;
        count[c] = join[c] ? nest_join(program, node.children[c]) : 1;
    }
    bool take[2] = {join[0], join[1]};
    if (count[0] + count[1] > ZT_COMPILER_JOIN_PIECES) {
        const int first = count[0] <= count[1] ? 0 : 1;
        take[1 - first] = false;
        if (count[first] + 1 > ZT_COMPILER_JOIN_PIECES) take[first] = false;
    }
    int total = 0;
    for (int c = 0; c < 2; c++) {
        zt_compiler_node& input = program->nodes[node.children[c]];
        if (join[c]) {
            // One not taken in is joined on its own, with the joins it took in.
            input.joined_in = take[c] ? 1 : 0;
            input.pieces = take[c] ? 0 : static_cast<uint8_t>(count[c]);
        }
        total += take[c] ? count[c] : 1;
    }
    return total;
}

// A join of two inputs that are not joins: both texts copied once into the
// node's room, as the block joins them; out of memory gives the empty text,
// as the block gives. A join whose text will be long is handed, its two
// values read once, to the parked join (zt_compiler_join_park) as the block hands
// it to its work; the statement that resumes then finds the job without
// reading them again (see zt_compiler_join_value).
void join_two(zt_compiler_program* program, zt_compiler_node& node) {
    zt_runtime_context* runtime = program->engine->runtime;
    // The left text is borrowed while the right is read: they are other nodes' values.
    zt_value left_scratch{};
    zt_value right_scratch{};
    char left_room[ZT_COMPILER_TEXT_SIZE];
    char right_room[ZT_COMPILER_TEXT_SIZE];
    char* left_made = nullptr;
    char* right_made = nullptr;
    const zt_value* left_value = zt_compiler_node_value(program, node.children[0], &left_scratch);
    zt_value kept{};
    if (program->nodes[node.children[1]].has_call) {
        left_value = keep_before_call(program, node.children[0], left_value, &kept);
    }
    const char* left = zt_compiler_input_text(left_value, left_room, &left_made);
    const zt_value* right_value = zt_compiler_node_value(program, node.children[1], &right_scratch);
    const char* right = zt_compiler_input_text(right_value, right_room, &right_made);
    // Bounds first (a shared text's count, not its bytes read), exact lengths
    // where the join is made: here for a short join, on the worker for a long one.
    size_t left_length = zt_text_join_bound(left_value, left);
    size_t right_length = zt_text_join_bound(right_value, right);
    if (zt_text_join_too_long(left_length, right_length)) {
        left_length = std::strlen(left);
        right_length = std::strlen(right);
    }
    // Past the text bound the join is refused, as the block refuses it.
    const bool fits = !zt_text_join_too_long(left_length, right_length);
    if (!fits) zt_runtime_set_text_limit_error(runtime);
    if (fits && node.parks && zt_text_join_is_long(left_length, right_length)) {
        const zt_compiler_join_texts texts = {left_value, left, left_length, right_value, right, right_length};
        zt_compiler_join_park(runtime, node, texts);
    } else {
        left_length = std::strlen(left);
        right_length = std::strlen(right);
        if (fits && left_length + right_length >= node.text_room) {
            // Grown to the size, not beyond (see write_joined).
            char* grown = zt_text_room_resize(node.text, left_length + right_length);
            if (grown != nullptr) {
                node.text = grown;
                node.text_room = left_length + right_length + 1;
            }
        }
        node.text_length = 0;
        if (fits && node.text != nullptr && left_length + right_length < node.text_room) {
            std::memmove(node.text, left, left_length);
            std::memcpy(node.text + left_length, right, right_length + 1);
            node.text_length = left_length + right_length;
        } else if (node.text != nullptr) {
            node.text[0] = '\0';
        }
    }
    std::free(left_made);
    std::free(right_made);
    zt_value_destroy(&kept);
}

// A join of the inputs of a join tree (see zt_compiler_join_nest): read in order,
// measured, and joined once into the node's room.
void join_pieces_of(zt_compiler_program* program, zt_compiler_node& node) {
    join_pieces p;
    p.owned = 0;
    p.count = 0;
    for (int k = 0; k < node.pieces; k++) read_piece(program, node.piece_nodes[k], (node.call_after >> k) & 1u, p);
    size_t total = 0;
    const size_t limit = zt_text_limit();
    bool fits = true;
    for (int k = 0; k < p.count && fits; k++) {
        fits = p.length[k] <= limit - total;
        if (fits) total += p.length[k];
    }
    if (!fits) {
        int at = 0;
        total = bounded_length(program, node, p, at, limit);
    }
    node.text_length = write_joined(node, p, total);
    for (uint32_t left = p.owned; left != 0; left &= left - 1) {
        const int k = __builtin_ctz(left);
        std::free(p.made[k]);
        zt_value_destroy(&p.kept[k]);
    }
}

// Lists the inputs of `join` and of the joins it took in, left to right,
// as the blocks read them (a join reads its left input, then its right),
// into top's piece_nodes.
void list_pieces(const zt_compiler_program* program, const zt_compiler_node& join, zt_compiler_node& top, int& count) {
    for (int c = 0; c < 2; c++) {
        const zt_compiler_node& input = program->nodes[join.children[c]];
        if (input.kind == ZT_COMPILER_JOIN && input.joined_in) {
            list_pieces(program, input, top, count);
        } else if (count < ZT_COMPILER_JOIN_PIECES) {
            top.piece_nodes[count++] = static_cast<int16_t>(join.children[c]);
        }
    }
}

// An input of a search ("contém") read as the block reads it and lower-cased
// as the string library lower-cases a text: ASCII capitals (the program runs
// in the C locale, where those are the only ones), and the Latin-1 capitals
// after their lead byte, the sign of times left as it is. A text with
// nothing to lower-case is read where it is, unless it is to be kept (a
// later input runs a call, which may change or free what it borrows);
// anything else is written into a room of its own, a long text into memory
// of its own (none left: `ok` is false, and the search finds nothing, as
// the block finds nothing).
class search_input {
  public:
    search_input() = default;
    search_input(const search_input&) = delete;
    search_input& operator=(const search_input&) = delete;
    ~search_input() {  // no call to free for what was never made: this runs at every pass
        if (made_ != nullptr) std::free(made_);
        if (folded_made_ != nullptr) std::free(folded_made_);
    }

    void read(zt_compiler_program* program, int n, bool keep) {
        zt_value scratch{};
        const char* text = zt_compiler_input_text(zt_compiler_node_value(program, n, &scratch), room_, &made_);
        const size_t length = std::strlen(text);
        size_t i = first_capital(text, length);
        if (i == length && (!keep || made_ != nullptr || text == room_)) {
            view = std::string_view(text, length);
            return;
        }
        char* out = folded_;
        if (length >= sizeof folded_) {
            folded_made_ = static_cast<char*>(std::malloc(length + 1));
            if (folded_made_ == nullptr) {
                ok = false;
                return;
            }
            out = folded_made_;
        }
        std::memcpy(out, text, i);
        for (; i < length; i++) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 'A' && c <= 'Z') {
                out[i] = static_cast<char>(c + CASE_STEP);
            } else if (c == LATIN1_LEAD && i + 1 < length) {
                out[i] = text[i];
                const auto second = static_cast<unsigned char>(text[++i]);
                out[i] = static_cast<char>(latin1_capital(second) ? second + CASE_STEP : second);
            } else {
                out[i] = text[i];
            }
        }
        view = std::string_view(out, length);
    }

    std::string_view view;
    bool ok = true;

  private:
    static constexpr unsigned char LATIN1_LEAD = 0xC3;   // lead byte of U+00C0..U+00FF
    static constexpr unsigned char LATIN1_TIMES = 0x97;  // × after the lead byte
    static constexpr unsigned char CASE_STEP = 0x20;

    static bool latin1_capital(unsigned char second) {
        return second >= 0x80 && second <= 0x9E && second != LATIN1_TIMES;
    }
    // Where the first letter to lower-case starts, or `length`.
    static size_t first_capital(const char* text, size_t length) {
        for (size_t i = 0; i < length; i++) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 'A' && c <= 'Z') return i;
            if (c == LATIN1_LEAD && i + 1 < length) {
                if (latin1_capital(static_cast<unsigned char>(text[i + 1]))) return i;
                i++;
            }
        }
        return length;
    }

    char room_[ZT_COMPILER_TEXT_SIZE];  // a number's or nada's text
    char* made_ = nullptr;         // a list's text
    char folded_[256];
    char* folded_made_ = nullptr;
};

}  // namespace

extern "C" {

[[gnu::noinline]] bool zt_compiler_contains(zt_compiler_program* program, const zt_compiler_node& node) {
    search_input text;
    search_input part;
    text.read(program, node.children[0], program->nodes[node.children[1]].has_call != 0);
    part.read(program, node.children[1], false);
    if (!text.ok || !part.ok) return false;
    // A part of one byte (a letter of ASCII, the commonest part) is one memchr.
    if (part.view.size() == 1) return std::memchr(text.view.data(), part.view[0], text.view.size()) != nullptr;
    return text.view.find(part.view) != std::string_view::npos;
}

[[gnu::noinline]] const zt_value* zt_compiler_join_value(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch) {
    // A statement resumed while its long join is kept takes the join's text.
    zt_runtime_context* runtime = program->engine->runtime;
    if (zt_compiler_join_resumes(runtime, node)) return zt_compiler_join_resume(runtime, node, scratch);
    // A join that takes in no join reads its two inputs directly.
    if (node.pieces > 2) {
        join_pieces_of(program, node);
    } else {
        join_two(program, node);
    }
    return zt_compiler_join_text(node, scratch);
}

void zt_compiler_join_nest(zt_compiler_program* program) {
    for (int n = program->node_count - 1; n >= 0; n--) {
        zt_compiler_node& node = program->nodes[n];
        // Parents come after their children: the first join met from the
        // end that no join took in is the top of its tree.
        if (node.kind != ZT_COMPILER_JOIN || node.joined_in || node.pieces != 0) continue;
        // A join that may park its long copy joins its two inputs on its
        // own, so that every long join of a statement is one the worker makes.
        node.pieces = static_cast<uint8_t>(node.parks ? 2 : nest_join(program, n));
    }
    for (int n = 0; n < program->node_count; n++) {
        zt_compiler_node& node = program->nodes[n];
        if (node.kind != ZT_COMPILER_JOIN || node.joined_in) continue;
        int count = 0;
        list_pieces(program, node, node, count);
        node.call_after = 0;
        bool call = false;
        for (int k = count - 1; k >= 0; k--) {
            if (call) node.call_after = static_cast<uint8_t>(node.call_after | 1u << k);
            call = call || program->nodes[node.piece_nodes[k]].has_call;
        }
    }
}

bool zt_compiler_take_join(zt_compiler_program* program, int n, const zt_value* value, zt_value* out) {
    zt_compiler_node& node = program->nodes[n];
    if (node.kind != ZT_COMPILER_JOIN || node.text == nullptr || value->tag != ZT_TAG_TEXT || value->as.s != node.text) {
        return false;
    }
    *out = zt_value_from_text_room(node.text, node.text_length);
    node.text = nullptr;
    node.text_room = 0;
    node.text_length = 0;
    return true;
}

[[gnu::noinline]] int64_t zt_compiler_letter_code(zt_compiler_program* program, const zt_compiler_node& node) {
    zt_value scratch{};
    const zt_value* value = zt_compiler_node_value(program, node.children[0], &scratch);
    if (value->tag == ZT_TAG_TEXT) return zt_string_code(value->as.s);
    char room[ZT_COMPILER_TEXT_SIZE];
    char* made = nullptr;
    const int64_t code = zt_string_code(zt_compiler_input_text(value, room, &made));
    std::free(made);
    return code;
}

[[gnu::noinline]] const zt_value* zt_compiler_code_letter(zt_compiler_program* program, zt_compiler_node& node, zt_value* scratch) {
    static_assert(sizeof node.letter >= 5, "a letter of a code takes up to 4 bytes and its NUL");
    zt_string_from_code(zt_compiler_eval_number(program, node.children[0]), node.letter);
    *scratch = zt_value{};
    scratch->tag = ZT_TAG_TEXT;
    scratch->as.s = node.letter;
    return scratch;
}

}  // extern "C"
