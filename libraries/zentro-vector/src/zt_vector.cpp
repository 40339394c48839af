// The "zentro-vector" block library. Every list is a JSON array. Reporters
// never change their input: the new array holds references to the same item
// nodes. Commands change one array of the named-list table in place (the
// only arrays that change, marked so); an item they store is what the value
// holds now: the node itself when nothing in it changes in place, else a copy
// down to the arrays that change (zt_json_detached), so no list ever holds
// itself, directly or through another, and a list stored is not copied. No
// block nests lists deeper than the JSON parser would read them.
//
// Sections: named-list table; items; list coercion; reporters; commands;
// registration.
#include "zt_vector.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_json.h"
#include "zt_json_internal.h"
#include "zt_library.h"
#include "zt_number_text.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_utf8.h"
#include "zt_value.h"
#include "zt_park.h"

namespace zt_vector {
namespace {

constexpr size_t FIRST_TABLE_CAPACITY = 32;
constexpr const char* DEPTH_MESSAGE = "lista aninhada demais: o limite é de %d níveis";

// --- named-list table ------------------------------------------------------------

struct named_list {
    char name[ZT_VECTOR_NAME_MAX + 1];
    zt_json_node* list;  // one reference owned
};

// Process-wide: named lists outlive runs and stops, until the library's deinit.
std::vector<named_list>& table() {
    static std::vector<named_list> lists;
    return lists;
}

// Counts the changes of the table that give a name another array (or none):
// a new entry, an assignment, the deinit.
uint32_t& table_serial() {
    static uint32_t serial = 0;
    return serial;
}

// The name a value gives a list, pointing into the value or into `digits`:
// a non-empty text of at most 63 bytes, or an integer's digits. NULL for
// anything else. Only a name taken from the table may skip the length check.
const char* list_name(const zt_value* value, char (&digits)[ZT_VECTOR_NAME_MAX + 1], bool check_length) {
    if (value->tag == ZT_TAG_INT) {
        std::snprintf(digits, sizeof digits, "%" PRId64, value->as.i);
        return digits;
    }
    if (value->tag != ZT_TAG_TEXT || value->as.s == nullptr) return nullptr;
    if (check_length) {
        size_t length = std::strlen(value->as.s);
        if (length == 0 || length > ZT_VECTOR_NAME_MAX) return nullptr;
    }
    return value->as.s;
}

// Whether two names are the same text. Names are short: compared in place,
// without a library call, since every list block does it on every access.
inline bool same_name(const char* a, const char* b) {
    while (*a == *b) {
        if (*a == '\0') return true;
        a++;
        b++;
    }
    return false;
}

// The table entry named `name`, or NULL; *cache (when not NULL) keeps where
// it was found (index + 1).
named_list* find_named(const char* name, int* cache) {
    std::vector<named_list>& lists = table();
    for (size_t i = 0; i < lists.size(); i++) {
        if (same_name(lists[i].name, name)) {
            if (cache != nullptr) *cache = static_cast<int>(i) + 1;
            return &lists[i];
        }
    }
    return nullptr;
}

named_list* find_or_make(const char* name, int* cached);

// Whether the node is the array of a named list (which changes in place):
// the table marks its arrays while it holds them.
bool is_named_array(const zt_json_node* node) {
    return node != nullptr && (node->marks & ZT_JSON_MARK_CHANGES) != 0;
}

// Gives the entry another array, marked as one that changes in place; the
// old one, unmarked, never changes again (a value that holds it keeps it).
void hand_over(named_list& entry, zt_json_node* list) {
    zt_json_set_changing(list, true);
    if (entry.list != nullptr) {
        zt_json_set_changing(entry.list, false);
        zt_json_release(entry.list);
    }
    entry.list = list;
    table_serial()++;
}

// An array of its own for a named list with the items `list` holds now (a
// new reference): `list` itself when no one else holds it and nothing in it
// changes in place, else a new array of its items, each shared (detached
// from anything that changes in place). NULL when out of memory.
zt_json_node* own_array(zt_json_node* list) {
    if (zt_ref_count(list) == 1 && list->marks == 0) {
        zt_json_retain(list);
        return list;
    }
    const int count = zt_json_array_length(list);
    zt_json_node* copy = zt_json_alloc_array(static_cast<size_t>(count));
    for (int i = 0; copy != nullptr && i < count; i++) {
        zt_json_node* item = zt_json_detached(list->as.array.items[i]);
        if (item == nullptr) {
            zt_json_release(copy);
            return nullptr;
        }
        copy->as.array.items[copy->as.array.count++] = item;  // the copy's own reference
    }
    return copy;
}

// The table entry of the list that input `input` names, found through the
// block's cache of the last entry it used (index + 1 in its private state),
// made with an empty list when new. NULL for an input that names no list, or
// when out of memory. The pointer is good until the next entry is made.
named_list* named_entry(zt_block* block, zt_runtime_context* context, int input) {
    const zt_value* value = zt_block_get_input(block, context, input);
    char digits[ZT_VECTOR_NAME_MAX + 1];
    if (block->state == nullptr) block->state = zt_runtime_alloc(context, sizeof(int));
    auto* cached = static_cast<int*>(block->state);
    std::vector<named_list>& lists = table();
    // Names in the table are valid, so a text equal to the cached one is too.
    if (cached != nullptr && *cached > 0 && static_cast<size_t>(*cached) <= lists.size()) {
        named_list& entry = lists[static_cast<size_t>(*cached - 1)];
        const char* name = list_name(value, digits, false);
        if (name != nullptr && same_name(entry.name, name)) return &entry;
    }
    const char* name = list_name(value, digits, true);
    if (name == nullptr) return nullptr;
    return find_or_make(name, cached);
}

// The table entry named `name` (a valid name), made with an empty list when
// new; NULL when out of memory. *cache as in find_named.
named_list* find_or_make(const char* name, int* cached) {
    std::vector<named_list>& lists = table();
    if (named_list* found = find_named(name, cached)) return found;
    zt_json_node* list = zt_json_new_array();
    if (list == nullptr) return nullptr;
    if (lists.capacity() == 0) lists.reserve(FIRST_TABLE_CAPACITY);
    named_list entry{};
    std::memcpy(entry.name, name, std::strlen(name) + 1);
    zt_json_set_changing(list, true);
    entry.list = list;
    lists.push_back(entry);
    table_serial()++;
    if (cached != nullptr) *cached = static_cast<int>(lists.size());
    return &lists.back();
}

// The named list of input `input`, or NULL (see named_entry).
zt_json_node* named(zt_block* block, zt_runtime_context* context, int input) {
    named_list* entry = named_entry(block, context, input);
    return entry != nullptr ? entry->list : nullptr;
}

// --- items -----------------------------------------------------------------------

bool is_container(const zt_json_node* node) {
    return node != nullptr && (node->kind == ZT_JSON_ARRAY || node->kind == ZT_JSON_OBJECT);
}

// depth() below a node with containers in it: every node is walked once,
// however many lists share it (a list added to itself again and again holds
// each earlier state of itself many times over).
int shared_depth(const zt_json_node* node, int limit, std::unordered_map<const zt_json_node*, int>& seen) {
    if (!is_container(node)) return 0;
    if (limit <= 0) return 1;
    if (auto known = seen.find(node); known != seen.end()) return known->second;
    int deepest = 0;
    int count = node->kind == ZT_JSON_ARRAY ? node->as.array.count : node->as.object.count;
    zt_json_node* const* children = node->kind == ZT_JSON_ARRAY ? node->as.array.items : node->as.object.values;
    for (int i = 0; i < count && deepest < limit; i++) {
        deepest = std::max(deepest, shared_depth(children[i], limit - 1, seen));
    }
    // A count cut short by the limit is over the limit wherever the node is
    // met again: the walk stops at the first such node.
    seen.emplace(node, deepest + 1);
    return deepest + 1;
}

// Nesting of arrays and objects under a node (0 for a scalar), counted no
// further than `limit` + 1.
int depth(const zt_json_node* node, int limit) {
    if (!is_container(node)) return 0;
    if (limit <= 0) return 1;
    int count = node->kind == ZT_JSON_ARRAY ? node->as.array.count : node->as.object.count;
    zt_json_node* const* children = node->kind == ZT_JSON_ARRAY ? node->as.array.items : node->as.object.values;
    bool nested = false;
    for (int i = 0; i < count && !nested; i++) nested = is_container(children[i]);
    if (!nested) return 1;  // a list of numbers and texts, the common item
    std::unordered_map<const zt_json_node*, int> seen;
    return shared_depth(node, limit, seen);
}

// Whether a node may become an item of a list: the list then holds it one
// level deeper. Writes the message when it may not.
bool fits_in_list(const zt_json_node* node, zt_runtime_context* context) {
    if (depth(node, ZT_JSON_MAX_DEPTH) < ZT_JSON_MAX_DEPTH) return true;
    zt_runtime_set_error(context, DEPTH_MESSAGE, ZT_JSON_MAX_DEPTH);
    return false;
}

zt_json_node* number_node(double x) { return zt_json_new_number(std::isfinite(x) ? x : 0.0); }

// The item node of a value (a new reference): numbers become new nodes,
// texts string nodes that share the value's text; a JSON value gives its
// own node, or, when `copy` is set, what it holds now (zt_json_detached:
// the node itself unless something in it changes in place); nada, blocks,
// drawings, images and results give NULL.
zt_json_node* item_of(const zt_value* value, bool copy) {
    switch (value->tag) {
        case ZT_TAG_INT: return zt_json_new_number(static_cast<double>(value->as.i));
        case ZT_TAG_REAL: return number_node(value->as.d);
        case ZT_TAG_TEXT: return zt_json_new_string_of(value);
        case ZT_TAG_JSON: {
            zt_json_node* node = value->as.json;
            if (node == nullptr) return zt_json_new_null();
            if (copy) return zt_json_detached(node);
            zt_json_retain(node);
            return node;
        }
        default: return nullptr;
    }
}

// The item node that a block stores for input `input`: unconvertible values
// are the empty string (marked with the tag of a value no list holds, so a
// save can name it); a list too deep to nest writes the message and gives
// NULL.
zt_json_node* item_input(zt_block* block, zt_runtime_context* context, int input, bool copy);

// item_input over a value.
zt_json_node* item_node(const zt_value* value, zt_runtime_context* context, bool copy) {
    if (value->tag == ZT_TAG_JSON && !fits_in_list(value->as.json, context)) return nullptr;
    zt_json_node* node = item_of(value, copy);
    if (node != nullptr) return node;
    node = zt_json_new_string("");
    if (node != nullptr && value->tag > ZT_TAG_NADA && value->tag < ZT_TAG_COUNT) {
        node->marks |= (static_cast<uint32_t>(value->tag) << ZT_JSON_MARK_STANDS_FOR_SHIFT) & ZT_JSON_MARK_STANDS_FOR;
    }
    return node;
}

zt_json_node* item_input(zt_block* block, zt_runtime_context* context, int input, bool copy) {
    return item_node(zt_block_get_input(block, context, input), context, copy);
}

// The number of an item: a finite number node, or a string the core number
// reader takes whole.
bool item_number(const zt_json_node* node, double* out) {
    if (node == nullptr) return false;
    if (node->kind == ZT_JSON_NUMBER) {
        if (!std::isfinite(node->as.number)) return false;
        *out = node->as.number;
        return true;
    }
    return node->kind == ZT_JSON_STRING && zt_value_parse_number(node->as.string, out);
}

// The text of an item: a string's own text, a number in its shortest form,
// anything else as compact JSON. The view lives as long as the node and
// `scratch`.
std::string_view item_text(const zt_json_node* node, std::string& scratch) {
    if (node == nullptr) return {};
    if (node->kind == ZT_JSON_STRING) return node->as.string != nullptr ? node->as.string : "";
    if (node->kind == ZT_JSON_NUMBER) {
        char number[32];
        int length = zt_number_text(node->as.number, ZT_NUMBER_SHORTEST, number, sizeof number);
        scratch.assign(number, static_cast<size_t>(length));
        return scratch;
    }
    char* text = zt_json_to_text(node);
    scratch = text != nullptr ? text : "";
    std::free(text);
    return scratch;
}

unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Whole texts, ASCII letters compared without case: the sign.
int compare_texts(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        unsigned char x = ascii_lower(static_cast<unsigned char>(a[i]));
        unsigned char y = ascii_lower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// --- list coercion ---------------------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool append_owned(zt_json_node* list, zt_json_node* item) {
    bool added = item != nullptr && zt_json_array_append(list, item);
    zt_json_release(item);
    return added;
}

// A number too large for a double parses as infinite; in a list it is 0, like
// every infinite or NaN number put into one. The tree is fresh and no deeper
// than the parser allows.
void zero_infinite_numbers(zt_json_node* node) {
    if (node->kind == ZT_JSON_NUMBER && !std::isfinite(node->as.number)) node->as.number = 0.0;
    if (node->kind == ZT_JSON_ARRAY) {
        for (int i = 0; i < node->as.array.count; i++) zero_infinite_numbers(node->as.array.items[i]);
    } else if (node->kind == ZT_JSON_OBJECT) {
        for (int i = 0; i < node->as.object.count; i++) zero_infinite_numbers(node->as.object.values[i]);
    }
}

zt_json_node* piece_node(std::string_view piece) {
    std::string text(piece);
    double x = 0.0;
    if (zt_value_parse_number(text.c_str(), &x)) return zt_json_new_number(x);
    return zt_json_new_string(text.c_str());
}

zt_json_node* list_of_one(zt_json_node* node) {
    zt_json_node* list = zt_json_new_array();
    if (list != nullptr) append_owned(list, node);
    else zt_json_release(node);
    return list;
}

// The list an input value stands for (a new reference): an array itself, any
// other JSON node as a list of one, a text as zt_vector_list_from_text, a
// number as a list of one number, anything else an empty list. NULL when out
// of memory, or with the message for a node too deep to nest.
zt_json_node* coerce(const zt_value* value, zt_runtime_context* context) {
    switch (value->tag) {
        case ZT_TAG_JSON: {
            zt_json_node* node = value->as.json;
            if (node != nullptr && node->kind == ZT_JSON_ARRAY) {
                zt_json_retain(node);
                return node;
            }
            if (node != nullptr && !fits_in_list(node, context)) return nullptr;
            return list_of_one(item_of(value, false));
        }
        case ZT_TAG_TEXT: return zt_vector_list_from_text(value->as.s);
        case ZT_TAG_INT:
        case ZT_TAG_REAL: return list_of_one(item_of(value, false));
        default: return zt_json_new_array();
    }
}

zt_json_node* list_input(zt_block* block, zt_runtime_context* context, int input) {
    return coerce(zt_block_get_input(block, context, input), context);
}

// The private state of the blocks that only read their list: the last text
// they read as a list and that list, so a text list is parsed once, not on
// every read. The cached list never leaves the block.
// The state of a block over a list: the job it may wait on (first, so that
// the state is also a zt_park_state) and the list its last text was read as.
// The text is held, so that a shared text met again at the same address is
// known at once to be the same text (a held text never changes), however
// long it is; any other text is compared byte by byte.
struct text_list_cache {
    zt_park_state work;
    zt_value text;
    zt_json_node* list;  // one reference
};

// Lets the cached list go; the job stays.
void clear_text_list_cache(text_list_cache* cache) {
    zt_value_destroy(&cache->text);
    zt_json_release(cache->list);
    cache->text = zt_value{};
    cache->list = nullptr;
}

void free_text_list_cache(zt_block* block, zt_runtime_context* context) {
    auto* cache = static_cast<text_list_cache*>(block->state);
    if (cache == nullptr) return;
    zt_park_state_deinit(block, context);
    clear_text_list_cache(cache);
}

// Whether the text value is the text the cache's list was read from.
bool cached_text_is(const text_list_cache* cache, const zt_value* value) {
    if (cache->list == nullptr || cache->text.tag != ZT_TAG_TEXT || cache->text.as.s == nullptr) return false;
    const char* text = value->as.s != nullptr ? value->as.s : "";
    if (text == cache->text.as.s && zt_value_text_holders(value) > 0) return true;
    const size_t length = zt_value_text_length(value);
    return length == zt_value_text_length(&cache->text) && std::memcmp(cache->text.as.s, text, length) == 0;
}

// list_input for input 0 of a block with a text_list_cache.
zt_json_node* read_list(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    auto* cache = static_cast<text_list_cache*>(block->state);
    if (value->tag != ZT_TAG_TEXT || cache == nullptr) return coerce(value, context);
    if (cached_text_is(cache, value)) {
        zt_json_retain(cache->list);
        return cache->list;
    }
    zt_json_node* list = coerce(value, context);
    zt_value held = zt_value_copy(value);
    if (list != nullptr && held.tag == ZT_TAG_TEXT && held.as.s != nullptr) {
        clear_text_list_cache(cache);
        cache->text = held;
        cache->list = list;
        zt_json_retain(list);
    } else {
        zt_value_destroy(&held);
    }
    return list;
}

// --- reporters -------------------------------------------------------------------

// Hands a list to output 0 and drops the caller's reference; NULL sets nothing.
void finish_list(zt_block* block, zt_json_node* list) {
    if (list != nullptr) {
        zt_block_set_output(block, 0, zt_value_from_json(list));
        zt_json_release(list);
    }
    block->dirty = 0;
}

void finish(zt_block* block, zt_value value) {
    zt_block_set_output(block, 0, value);
    block->dirty = 0;
}

int item_count(const zt_json_node* list) { return zt_json_array_length(list); }

zt_json_node* item_at(const zt_json_node* list, int index) { return list->as.array.items[index]; }

// A new list of items [from, to) of `list`, sharing them.
zt_json_node* copy_range(const zt_json_node* list, int from, int to) {
    zt_json_node* copy = zt_json_new_array();
    if (copy == nullptr) return nullptr;
    for (int i = from; i < to; i++) {
        if (!zt_json_array_append(copy, item_at(list, i))) {
            zt_json_release(copy);
            return nullptr;
        }
    }
    return copy;
}

zt_json_node* copy_of(const zt_json_node* list) { return copy_range(list, 0, item_count(list)); }

int clamp_position(int64_t n, int low, int high) {
    return n < low ? low : n > high ? high : static_cast<int>(n);
}

struct list_release {
    void operator()(zt_json_node* list) const { zt_json_release(list); }
};
using list_ref = std::unique_ptr<zt_json_node, list_release>;

// Whether the value is a text long enough to be read as a list on a worker.
bool long_list_text(const zt_value* value) {
    return value->tag == ZT_TAG_TEXT && value->as.s != nullptr &&
           zt_park_long_decode(strnlen(value->as.s, ZT_PARK_LONG_DECODE_BYTES));
}

// An object gives its values in key order; a long text is read on a worker
// (the list it makes is its own until output); anything else is coerced.
void eval_from(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const zt_value* value = zt_block_get_input(block, context, 0);
        if (long_list_text(value)) {
            std::optional<zt_work_text> text = zt_work_take_text(block, context, 0, false);
            if (!text) return;
            start(true, [text = std::move(*text)](const zt_park_cancel&) {
                list_ref list(zt_vector_list_from_text(text.c_str()));
                if (list == nullptr) return zt_park_result();
                return zt_park_result(zt_value_from_json(list.get()));
            });
            return;
        }
        zt_json_node* node = zt_value_as_json(value);
        if (node != nullptr && node->kind == ZT_JSON_OBJECT) {
            zt_json_node* list = zt_json_new_array();
            for (int i = 0; list != nullptr && i < node->as.object.count; i++) {
                zt_json_array_append(list, node->as.object.values[i]);
            }
            return finish_list(block, list);
        }
        finish_list(block, coerce(value, context));
    });
}

void eval_empty(zt_block* block, zt_runtime_context*) { finish_list(block, zt_json_new_array()); }

// The list of List.Of over its inputs' values (see zt_vector_list_of).
// A few values (up to SMALL_LIST_OF) make their items first and then the
// list with its storage in the node's own allocation, one allocation for the
// list; more are appended one by one.
constexpr int SMALL_LIST_OF = 8;

zt_json_node* list_of(const zt_value* const* values, int count, zt_runtime_context* context) {
    zt_json_node* items[SMALL_LIST_OF];
    const bool small = count <= SMALL_LIST_OF;
    int made = 0;
    zt_json_node* list = small ? nullptr : zt_json_new_array();
    if (!small && list == nullptr) return nullptr;
    bool failed = false;
    for (int i = 0; i < count && !failed; i++) {
        const zt_value* value = values[i];
        if (value->tag == ZT_TAG_TEXT && (value->as.s == nullptr || value->as.s[0] == '\0')) continue;
        if (value->tag == ZT_TAG_JSON && !fits_in_list(value->as.json, context)) {
            failed = true;
            break;
        }
        zt_json_node* item = item_of(value, false);
        if (item == nullptr) continue;
        if (small) {
            items[made++] = item;
        } else {
            append_owned(list, item);
        }
    }
    if (small && !failed) list = zt_json_new_array_from(made, items);
    for (int i = 0; i < made; i++) zt_json_release(items[i]);
    if (failed) {
        zt_json_release(list);
        return nullptr;
    }
    return list;
}

// Up to three items; nada, empty texts and values without an item node stay out.
void eval_of(zt_block* block, zt_runtime_context* context) {
    const zt_value* values[3];
    for (int i = 0; i < 3; i++) values[i] = zt_block_get_input(block, context, i);
    finish_list(block, list_of(values, 3, context));
}

void eval_range(zt_block* block, zt_runtime_context* context) {
    int64_t a = zt_block_input_int(block, context, 0, 0);
    int64_t b = zt_block_input_int(block, context, 1, 0);
    int64_t step = b >= a ? 1 : -1;
    zt_json_node* list = zt_json_new_array();
    int64_t n = a;
    for (int count = 0; list != nullptr && count < ZT_VECTOR_RANGE_MAX; count++) {
        if (!append_owned(list, zt_json_new_number(static_cast<double>(n)))) break;
        if (n == b) break;
        n += step;
    }
    finish_list(block, list);
}

void eval_add(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = list_input(block, context, 0);
    zt_json_node* item = list != nullptr ? item_input(block, context, 1, false) : nullptr;
    zt_json_node* result = item != nullptr ? copy_of(list) : nullptr;
    if (result != nullptr && !zt_json_array_append(result, item)) {
        zt_json_release(result);
        result = nullptr;
    }
    zt_json_release(item);
    zt_json_release(list);
    finish_list(block, result);
}

void eval_insert(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = list_input(block, context, 0);
    zt_json_node* item = list != nullptr ? item_input(block, context, 1, false) : nullptr;
    zt_json_node* result = item != nullptr ? copy_of(list) : nullptr;
    if (result != nullptr) {
        int n = clamp_position(zt_block_input_int(block, context, 2, 0), 1, item_count(result) + 1);
        if (!zt_json_array_insert(result, n - 1, item)) {
            zt_json_release(result);
            result = nullptr;
        }
    }
    zt_json_release(item);
    zt_json_release(list);
    finish_list(block, result);
}

void eval_remove(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = list_input(block, context, 0);
    zt_json_node* result = list != nullptr ? copy_of(list) : nullptr;
    int64_t n = zt_block_input_int(block, context, 1, 0);
    if (result != nullptr && n >= 1 && n <= item_count(result)) zt_json_array_remove(result, static_cast<int>(n - 1));
    zt_json_release(list);
    finish_list(block, result);
}

void eval_replace(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = list_input(block, context, 0);
    int64_t n = zt_block_input_int(block, context, 1, 0);
    zt_json_node* item = list != nullptr ? item_input(block, context, 2, false) : nullptr;
    zt_json_node* result = item != nullptr ? copy_of(list) : nullptr;
    if (result != nullptr && n >= 1 && n <= item_count(result)) zt_json_array_set(result, static_cast<int>(n - 1), item);
    zt_json_release(item);
    zt_json_release(list);
    finish_list(block, result);
}

// The item as a value: numbers by the number rule, strings as texts (a
// shared text shared), booleans as 1 or 0, null as the empty text, lists and
// objects as the item's own node, shared. Only the arrays of the named-list
// table change in place, and the commands store items detached from them, so
// an item shared is never changed under whoever holds it; an item that holds
// a named list's own array (a reporter put "lista L" itself into a new list)
// is detached, so that the value does not follow the named list's later
// changes.
zt_value item_value(zt_json_node* node) {
    switch (node->kind) {
        case ZT_JSON_NUMBER: return zt_value_number(node->as.number);
        case ZT_JSON_STRING: return zt_json_string_value(node);
        case ZT_JSON_BOOL: return zt_value_int(node->as.boolean ? 1 : 0);
        case ZT_JSON_ARRAY:
        case ZT_JSON_OBJECT: {
            zt_json_node* detached = zt_json_detached(node);
            zt_value value = zt_value_from_json(detached);
            zt_json_release(detached);
            return value;
        }
        default: return zt_value_text("");
    }
}

void eval_item(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = read_list(block, context);
    int64_t n = zt_block_input_int(block, context, 1, 0);
    if (list != nullptr) {
        bool inside = n >= 1 && n <= item_count(list);
        finish(block, inside ? item_value(item_at(list, static_cast<int>(n - 1))) : zt_value_text(""));
    }
    zt_json_release(list);
    block->dirty = 0;
}

void eval_length(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = read_list(block, context);
    if (list != nullptr) finish(block, zt_value_int(item_count(list)));
    zt_json_release(list);
    block->dirty = 0;
}

// 1-based position of the first item equal to input 1, else 0; -1 when the
// list cannot be made.
int64_t index_of(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = read_list(block, context);
    if (list == nullptr) return -1;
    zt_json_node* wanted = item_of(zt_block_get_input(block, context, 1), false);
    if (wanted == nullptr) wanted = zt_json_new_string("");
    int64_t position = 0;
    double number = 0.0;
    bool wanted_number = item_number(wanted, &number);
    std::string wanted_scratch;
    std::string_view wanted_text = item_text(wanted, wanted_scratch);
    std::string scratch;
    for (int i = 0; wanted != nullptr && i < item_count(list); i++) {
        const zt_json_node* item = item_at(list, i);
        double x = 0.0;
        bool equal = wanted_number && item_number(item, &x) ? x == number
                                                             : compare_texts(item_text(item, scratch), wanted_text) == 0;
        if (equal) {
            position = i + 1;
            break;
        }
    }
    zt_json_release(wanted);
    zt_json_release(list);
    return position;
}

void eval_index_of(zt_block* block, zt_runtime_context* context) {
    int64_t position = index_of(block, context);
    if (position >= 0) finish(block, zt_value_int(position));
    block->dirty = 0;
}

void eval_contains(zt_block* block, zt_runtime_context* context) {
    int64_t position = index_of(block, context);
    if (position >= 0) finish(block, zt_value_int(position > 0 ? 1 : 0));
    block->dirty = 0;
}

void eval_slice(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = list_input(block, context, 0);
    int64_t from = zt_block_input_int(block, context, 1, 0);
    int64_t to = zt_block_input_int(block, context, 2, 0);
    zt_json_node* result = nullptr;
    if (list != nullptr) {
        if (from < 1) from = 1;
        int count = item_count(list);
        if (to < from || from > count) result = zt_json_new_array();
        else result = copy_range(list, static_cast<int>(from - 1), static_cast<int>(std::min<int64_t>(to, count)));
    }
    zt_json_release(list);
    finish_list(block, result);
}

void eval_reverse(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = list_input(block, context, 0);
    zt_json_node* result = list != nullptr ? zt_json_new_array() : nullptr;
    for (int i = list != nullptr ? item_count(list) - 1 : -1; result != nullptr && i >= 0; i--) {
        if (!zt_json_array_append(result, item_at(list, i))) {
            zt_json_release(result);
            result = nullptr;
        }
    }
    zt_json_release(list);
    finish_list(block, result);
}

// The sort keys of a list's items, computed once: numbers by value before
// everything else, the rest by their text with ASCII letters lower-cased.
// Kept in arrays that grow as the keys are made (the texts only for items
// that are not numbers), so making them costs what the list holds.
class sort_keys {
  public:
    explicit sort_keys(int count) {
        values_.reserve(static_cast<size_t>(count));
        text_of_.reserve(static_cast<size_t>(count));
    }
    void add(const zt_json_node* node, std::string& scratch) {
        double value = 0.0;
        if (item_number(node, &value)) {
            values_.push_back(value);
            text_of_.push_back(-1);
            return;
        }
        std::string_view text = item_text(node, scratch);
        std::string& key = texts_.emplace_back(text.size(), '\0');
        std::transform(text.begin(), text.end(), key.begin(),
                       [](char c) { return static_cast<char>(ascii_lower(static_cast<unsigned char>(c))); });
        values_.push_back(0.0);
        text_of_.push_back(static_cast<int32_t>(texts_.size() - 1));
    }
    // The strict weak order of the items at positions a and b.
    bool less(int a, int b) const {
        const int32_t ta = text_of_[static_cast<size_t>(a)], tb = text_of_[static_cast<size_t>(b)];
        if ((ta < 0) != (tb < 0)) return ta < 0;
        if (ta < 0) return values_[static_cast<size_t>(a)] < values_[static_cast<size_t>(b)];
        return texts_[static_cast<size_t>(ta)] < texts_[static_cast<size_t>(tb)];
    }

  private:
    std::vector<double> values_;
    std::vector<int32_t> text_of_;  // index into texts_, -1 for a number
    std::vector<std::string> texts_;
};

// Items keyed, and items in each run sorted, between two looks at a stop.
constexpr int SORT_STOP_STEP = 16384;

// The positions of the list's items in sorted order: a stable sort over
// precomputed keys (a strict weak order), so equal items keep their order.
// Sorted in runs merged pairwise, asking zt_work_cancelled between steps;
// false when told to stop.
bool sorted_order(const zt_json_node* list, std::vector<int>* order) {
    const int count = item_count(list);
    sort_keys keys(count);
    std::string scratch;
    for (int i = 0; i < count; i++) {
        if (i % SORT_STOP_STEP == 0 && zt_work_cancelled()) return false;
        keys.add(item_at(list, i), scratch);
    }
    order->resize(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) (*order)[static_cast<size_t>(i)] = i;
    auto less = [&keys](int a, int b) { return keys.less(a, b); };
    const auto begin = order->begin();
    for (int from = 0; from < count; from += SORT_STOP_STEP) {
        if (zt_work_cancelled()) return false;
        std::stable_sort(begin + from, begin + std::min(count, from + SORT_STOP_STEP), less);
    }
    for (int width = SORT_STOP_STEP; width < count; width *= 2) {
        for (int from = 0; from + width < count; from += 2 * width) {
            if (zt_work_cancelled()) return false;
            std::inplace_merge(begin + from, begin + from + width, begin + std::min(count, from + 2 * width), less);
        }
        if (width > count / 2) break;
    }
    return true;
}

// A list of items of its own for a parked block: a named list (which commands
// change in place) is copied, any other list is shared, since nothing changes
// it. NULL when out of memory.
zt_json_node* list_to_keep(zt_json_node* list) {
    if (list == nullptr || !is_named_array(list)) return list;
    zt_json_node* copy = copy_of(list);
    zt_json_release(list);
    return copy;
}

// The list of input 0 for a parked work over a long list. A list only the
// block that made it holds, whose output feeds no other input, is taken from
// that block (it makes it again when next pulled), so the work holds the one
// reference; anything else as list_to_keep gives it. NULL when out of memory.
zt_json_node* list_for_work(zt_block* block, zt_runtime_context* context) {
    const zt_value* value = zt_block_get_input(block, context, 0);
    zt_json_node* node = zt_value_as_json(value);
    if (node != nullptr && node->kind == ZT_JSON_ARRAY && zt_ref_count(node) == 1 &&
        zt_park_long_items(static_cast<size_t>(item_count(node))) && !is_named_array(node)) {
        if (zt_block* producer = zt_work_sole_producer(block, 0, value)) {
            zt_value taken = zt_work_take_output(producer, const_cast<zt_value*>(value), context);
            return zt_value_as_json(&taken);
        }
    }
    return list_to_keep(coerce(value, context));
}

struct pointer_free {
    void operator()(zt_json_node** items) const { std::free(items); }
};

// What List.Sort's work made: the list (one reference: the work's own, or
// the shared one it sorted) and, for a shared list, its items laid out in
// order (not counted).
struct sorted_list {
    list_ref list;
    bool alone = false;  // the list is held by the work alone: sorted in place
    std::unique_ptr<zt_json_node*, pointer_free> sorted;
    bool stopped = false;
    bool failed = false;
};

// List.Sort's work: a long text read as a list, or a list (shared, see
// list_to_keep), put in order on a worker. A list the work alone holds (read
// from its text, or taken from the block that made it) is put in order in
// place and becomes the value as it is. For a list shared with others, the
// worker lays out the sorted items and the block's thread only counts the
// new references. The work holds references of shared items, which only that
// thread may let go: a stop sets it aside rather than waiting for it, and
// that thread frees it once its worker is over (a list read from the text,
// which nobody else sees, is freed on the worker instead).
sorted_list sort_list(list_ref list, bool alone, bool read_here) {
    sorted_list made;
    made.alone = alone;
    if (list == nullptr) return made;
    std::vector<int> order;
    made.stopped = !sorted_order(list.get(), &order);
    if (made.stopped) {
        if (!read_here) made.list = std::move(list);
        return made;
    }
    const size_t count = order.size();
    made.list = std::move(list);
    if (count == 0) return made;
    made.sorted.reset(static_cast<zt_json_node**>(std::malloc(count * sizeof(zt_json_node*))));
    if (made.sorted == nullptr) {
        made.failed = true;
        return made;
    }
    zt_json_node** items = made.list->as.array.items;
    for (size_t i = 0; i < count; i++) made.sorted.get()[i] = items[order[i]];
    if (alone) {
        std::memcpy(items, made.sorted.get(), count * sizeof(zt_json_node*));
        made.sorted.reset();
    }
    return made;
}

// On the block's thread: the sorted list output, or why there is none.
void finish_sorted(sorted_list& made, zt_block* block, zt_runtime_context* context) {
    if (made.stopped) return zt_runtime_set_error(context, "%s", ZT_JOB_INTERRUPTED);
    if (made.failed) return zt_runtime_set_error(context, "sem memória");
    if (made.list == nullptr) return;
    if (made.alone || made.sorted == nullptr) {
        finish_list(block, made.alone ? made.list.release() : zt_json_new_array());
        return;
    }
    const int count = item_count(made.list.get());
    zt_json_node* result = zt_json_new_array_taking(made.sorted.get(), static_cast<size_t>(count),
                                                    static_cast<size_t>(count));
    if (result == nullptr) return zt_runtime_set_error(context, "sem memória");
    made.sorted.release();
    // The items are retained in the list's own order, which is (for a list
    // made in one go) the order of their memory.
    for (int i = 0; i < count; i++) zt_json_retain(item_at(made.list.get(), i));
    finish_list(block, result);
}

void eval_sort(zt_block* block, zt_runtime_context* context) {
    zt_park(block, context, [&](zt_park_start& start) {
        const zt_value* value = zt_block_get_input(block, context, 0);
        if (long_list_text(value)) {
            std::optional<zt_work_text> text = zt_work_take_text(block, context, 0, false);
            if (!text) return;
            auto sort = [text = std::move(*text)](const zt_park_cancel&) {
                return sort_list(list_ref(zt_vector_list_from_text(text.c_str())), true, true);
            };
            start(true, std::move(sort), finish_sorted, zt_job_release::set_aside);
            return;
        }
        list_ref list(list_for_work(block, context));
        if (list == nullptr) return;
        const bool is_long = zt_park_long_items(static_cast<size_t>(item_count(list.get())));
        const bool alone = zt_ref_count(list.get()) == 1;
        auto sort = [list = std::move(list), alone](const zt_park_cancel&) mutable {
            return sort_list(std::move(list), alone, false);
        };
        start(is_long, std::move(sort), finish_sorted, zt_job_release::set_aside);
    });
}

// Items folded between two looks at a stop.
constexpr int FOLD_STOP_STEP = 16384;

// A pass over the items of a list (shared, see list_to_keep) that folds them
// into one value: List.Join's text, List.Sum's total. The value is made where
// the pass runs, so the block's thread only outputs it. The work holds the
// references of shared items, which only the block's thread may let go, as
// List.Sort's does: a long list on a worker, a short one in place. A fold
// that makes a text also goes to a worker when that text will be long
// (makes_long_text), however few the items.
template <typename Fold, typename MakeFold>
void eval_fold(zt_block* block, zt_runtime_context* context, MakeFold make_fold) {
    zt_park(block, context, [&](zt_park_start& start) {
        list_ref list(list_to_keep(read_list(block, context)));
        if (list == nullptr) return;
        Fold fold = make_fold();
        bool is_long = zt_park_long_items(static_cast<size_t>(item_count(list.get())));
        if constexpr (requires { fold.makes_long_text(list.get()); }) {
            is_long = is_long || fold.makes_long_text(list.get());
        }
        auto pass = [list = std::move(list), fold = std::move(fold)](const zt_park_cancel& cancel) mutable {
            const int count = item_count(list.get());
            for (int i = 0; i < count; i++) {
                if (i % FOLD_STOP_STEP == FOLD_STOP_STEP - 1 && cancel.stopped()) {
                    return zt_park_result::failed(ZT_JOB_INTERRUPTED);
                }
                fold.add(i, item_at(list.get(), i));
            }
            if constexpr (requires { fold.over(); }) {
                if (fold.over()) return zt_park_result().set_text_limit_error();
            }
            zt_value value = fold.value();
            if (value.tag == ZT_TAG_TEXT && value.as.s == nullptr) return zt_park_result::failed("sem memória");
            return zt_park_result(value);
        };
        start(is_long, std::move(pass), zt_job_release::set_aside);
    });
}

// The items' texts with the separator between them, up to the text bound:
// past it nothing more is joined and the block is refused (over()).
struct join_fold {
    std::string separator;
    std::string joined;
    std::string scratch;
    bool past_bound = false;

    void add(int i, const zt_json_node* item) {
        if (past_bound) return;
        const std::string_view piece = item_text(item, scratch);
        const size_t more = (i > 0 ? separator.size() : 0) + piece.size();
        if (more > zt_text_limit() - joined.size()) {
            past_bound = true;
            joined = std::string();
            return;
        }
        if (i > 0) joined += separator;
        joined += piece;
    }
    bool over() const { return past_bound; }
    // Whether the joined text reaches the size from which a text work is
    // long: the separators and the items' texts counted up to that size and
    // no further (a container by as much of its JSON text as is written
    // before that size), so that a few long texts are known without reading
    // them through.
    bool makes_long_text(const zt_json_node* list) const {
        size_t left = ZT_PARK_LONG_BYTES;
        std::string container;  // made once a container is met
        const int count = item_count(list);
        for (int i = 0; i < count; i++) {
            size_t piece = i > 0 ? separator.size() : 0;
            if (piece >= left) return true;
            piece += item_length_up_to(item_at(list, i), left - piece, container);
            if (piece >= left) return true;
            left -= piece;
        }
        return false;
    }
    // The byte length of an item's text as item_text gives it, counted no
    // further than `limit`.
    static size_t item_length_up_to(const zt_json_node* item, size_t limit, std::string& container) {
        if (item == nullptr) return 0;
        if (item->kind == ZT_JSON_STRING) return item->as.string != nullptr ? strnlen(item->as.string, limit) : 0;
        if (item->kind == ZT_JSON_NUMBER) {
            char number[32];
            return static_cast<size_t>(zt_number_text(item->as.number, ZT_NUMBER_SHORTEST, number, sizeof number));
        }
        if (container.size() < limit + 1) container.resize(limit + 1);
        if (!zt_json_text_start(item, container.data(), limit + 1)) return limit;
        return std::strlen(container.c_str());
    }
    // The text in a shared room of its own; the text value of NULL when
    // memory runs out.
    zt_value value() {
        zt_value text{};
        text.tag = ZT_TAG_TEXT;
        char* room = zt_text_room(joined.size());
        if (room != nullptr) {
            std::memcpy(room, joined.data(), joined.size());
            text = zt_value_from_text_room(room, joined.size());
        }
        joined = std::string();
        return text;
    }
};

void eval_join(zt_block* block, zt_runtime_context* context) {
    eval_fold<join_fold>(block, context, [&] { return join_fold{zt_block_input_text(block, context, 1), {}, {}}; });
}

// The total of the numeric items.
struct sum_fold {
    double total = 0.0;

    void add(int, const zt_json_node* item) {
        double x = 0.0;
        if (item_number(item, &x)) total += x;
    }
    zt_value value() const { return zt_value_number(total); }
};

void eval_sum(zt_block* block, zt_runtime_context* context) {
    eval_fold<sum_fold>(block, context, [] { return sum_fold{}; });
}

// The named list itself, so the value shows later changes; no name, a new list.
void eval_var(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = named(block, context, 0);
    // Read again and again in loops: an output that already holds the list stays.
    if (list != nullptr && block->output_count > 0 && block->outputs[0].tag == ZT_TAG_JSON &&
        block->outputs[0].as.json == list) {
        block->dirty = 0;
        return;
    }
    if (list != nullptr) zt_json_retain(list);
    else list = zt_json_new_array();
    finish_list(block, list);
}

// --- commands --------------------------------------------------------------------

// The 0-based index a position input names in a list of `count` items: a
// number 1..count (1..count+1 when inserting) or one of the words for the
// last item (the place after it when inserting); -1 for none.
int position_of(const zt_value* value, int count, bool inserting) {
    int high = inserting ? count + 1 : count;
    if (value->tag == ZT_TAG_INT) return value->as.i >= 1 && value->as.i <= high ? static_cast<int>(value->as.i - 1) : -1;
    if (value->tag == ZT_TAG_TEXT && value->as.s != nullptr) {
        const char* word = value->as.s;
        if (strcasecmp(word, "ultimo") == 0 || strcasecmp(word, "último") == 0 || strcasecmp(word, "last") == 0) {
            return high >= 1 ? high - 1 : -1;
        }
    }
    double x = 0.0;
    if (!zt_value_to_number(value, &x)) return -1;
    int64_t n = zt_value_to_int(value, 0);
    return n >= 1 && n <= high ? static_cast<int>(n - 1) : -1;
}

void eval_push(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = named(block, context, 1);
    if (list != nullptr) zt_vector_push(list, zt_block_get_input(block, context, 0), context);
    block->dirty = 0;
}

void eval_delete_at(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = named(block, context, 1);
    if (list != nullptr) zt_vector_delete_at(list, zt_block_get_input(block, context, 0));
    block->dirty = 0;
}

void eval_clear(zt_block* block, zt_runtime_context* context) {
    zt_json_array_clear(named(block, context, 0));
    block->dirty = 0;
}

void eval_insert_at(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = named(block, context, 2);
    if (list != nullptr) {
        int at = position_of(zt_block_get_input(block, context, 1), item_count(list), true);
        if (at >= 0) {
            zt_json_node* item = item_input(block, context, 0, true);
            if (item != nullptr) zt_json_array_insert(list, at, item);
            zt_json_release(item);
        }
    }
    block->dirty = 0;
}

void eval_set_at(zt_block* block, zt_runtime_context* context) {
    zt_json_node* list = named(block, context, 1);
    if (list != nullptr) {
        zt_vector_set_at(list, zt_block_get_input(block, context, 0), zt_block_get_input(block, context, 2), context);
    }
    block->dirty = 0;
}

// An array of its own with the coerced list's items (shared, not copied)
// replaces the named list; the old array is released (a value that still
// holds it keeps it, and it no longer changes).
void eval_assign(zt_block* block, zt_runtime_context* context) {
    if (named_entry(block, context, 0) != nullptr) {
        zt_json_node* source = list_input(block, context, 1);
        zt_json_node* copy = source != nullptr ? own_array(source) : nullptr;
        zt_json_release(source);
        // Looked up again: reading the list input may have made new entries.
        named_list* entry = copy != nullptr ? named_entry(block, context, 0) : nullptr;
        if (entry != nullptr) {
            hand_over(*entry, copy);
        } else {
            zt_json_release(copy);
        }
    }
    block->dirty = 0;
}

// --- registration ----------------------------------------------------------------

constexpr const char* SOURCE = "libraries/zentro-vector/src/zt_vector.cpp";

const zt_category_record CATEGORY = zt_builtin_category("Listas", {255, 102, 26, 255}, {230, 77, 0, 255});

const zt_port_spec LIST[] = {{"lista", 0}};
const zt_port_spec THREE_ITEMS[] = {{"a", 0}, {"b", 0}, {"c", 0}};
const zt_port_spec RANGE[] = {{"de", ZT_TAG_INT}, {"ate", ZT_TAG_INT}};
const zt_port_spec LIST_ITEM[] = {{"lista", 0}, {"item", 0}};
const zt_port_spec LIST_ITEM_N[] = {{"lista", 0}, {"item", 0}, {"n", ZT_TAG_INT}};
const zt_port_spec LIST_N[] = {{"lista", 0}, {"n", ZT_TAG_INT}};
const zt_port_spec LIST_N_ITEM[] = {{"lista", 0}, {"n", ZT_TAG_INT}, {"item", 0}};
const zt_port_spec LIST_RANGE[] = {{"lista", 0}, {"de", ZT_TAG_INT}, {"ate", ZT_TAG_INT}};
const zt_port_spec LIST_SEPARATOR[] = {{"lista", 0}, {"separador", ZT_TAG_TEXT}};
const zt_port_spec NAME[] = {{"nome", ZT_TAG_TEXT}};
const zt_port_spec ITEM_NAME[] = {{"item", 0}, {"nome", ZT_TAG_TEXT}};
const zt_port_spec N_NAME[] = {{"n", 0}, {"nome", ZT_TAG_TEXT}};
const zt_port_spec ITEM_N_NAME[] = {{"item", 0}, {"n", 0}, {"nome", ZT_TAG_TEXT}};
const zt_port_spec N_NAME_ITEM[] = {{"n", 0}, {"nome", ZT_TAG_TEXT}, {"item", 0}};
const zt_port_spec NAME_LIST[] = {{"nome", ZT_TAG_TEXT}, {"lista", 0}};
const zt_port_spec LIST_OUT[] = {{"lista", ZT_TAG_JSON}};
const zt_port_spec ITEM_OUT[] = {{"item", 0}};
const zt_port_spec NUMBER_OUT[] = {{"numero", ZT_TAG_INT}};
const zt_port_spec SUM_OUT[] = {{"numero", 0}};
const zt_port_spec CONTAINS_OUT[] = {{"contém?", ZT_TAG_INT}};
const zt_port_spec TEXT_OUT[] = {{"texto", ZT_TAG_TEXT}};

// Every type but List.From is documented, in table order.
const zt_builtin_type TYPES[] = {
    {.name = "List.From", .inputs = LIST, .input_count = 1, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_from, .spec = "lista de %1", .defaults = "maçã, banana, uva",
     .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit},
    {.name = "List.Empty", .outputs = LIST_OUT, .output_count = 1, .evaluate = eval_empty, .spec = "lista vazia",
     .documented_name = "eval_empty", .description = "Uma lista sem itens"},
    {.name = "List.Of", .inputs = THREE_ITEMS, .input_count = 3, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_of, .spec = "lista com %1 %2 %3", .defaults = "maçã|banana|uva", .documented_name = "eval_of",
     .description = "Lista com ate 3 itens (campos vazios ficam de fora)"},
    {.name = "List.Range", .inputs = RANGE, .input_count = 2, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_range, .spec = "números de %1 até %2", .defaults = "1|10", .documented_name = "eval_range",
     .description = "Lista com os numeros de A ate B"},
    {.name = "List.Add", .inputs = LIST_ITEM, .input_count = 2, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_add, .spec = "adicione %2 ao fim de %1", .defaults = "1, 2, 3|4", .documented_name = "eval_add",
     .description = "Nova lista com o item no fim"},
    {.name = "List.Insert", .inputs = LIST_ITEM_N, .input_count = 3, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_insert, .spec = "insira %2 na posição %3 de %1", .defaults = "a, c|b|2",
     .documented_name = "eval_insert", .description = "Nova lista com o item na posicao N"},
    {.name = "List.Remove", .inputs = LIST_N, .input_count = 2, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_remove, .spec = "remova o item %2 de %1", .defaults = "a, b, c|2",
     .documented_name = "eval_remove", .description = "Nova lista sem o item N"},
    {.name = "List.Replace", .inputs = LIST_N_ITEM, .input_count = 3, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_replace, .spec = "troque o item %2 de %1 por %3", .defaults = "a, b, c|2|B",
     .documented_name = "eval_replace", .description = "Nova lista com o item N trocado"},
    {.name = "List.Item", .inputs = LIST_N, .input_count = 2, .outputs = ITEM_OUT, .output_count = 1,
     .evaluate = eval_item, .spec = "item %2 de %1", .defaults = "maçã, banana, uva|2",
     .state_size = sizeof(text_list_cache), .state_deinit = free_text_list_cache,
     .documented_name = "eval_item", .description = "O item N da lista (1 = primeiro)"},
    {.name = "List.Length", .inputs = LIST, .input_count = 1, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_length, .spec = "tamanho da lista %1", .defaults = "maçã, banana, uva",
     .state_size = sizeof(text_list_cache), .state_deinit = free_text_list_cache,
     .documented_name = "eval_length", .description = "Quantos itens a lista tem"},
    {.name = "List.IndexOf", .inputs = LIST_ITEM, .input_count = 2, .outputs = NUMBER_OUT, .output_count = 1,
     .evaluate = eval_index_of, .spec = "posição de %2 na lista %1", .defaults = "maçã, banana, uva|uva",
     .state_size = sizeof(text_list_cache), .state_deinit = free_text_list_cache,
     .documented_name = "eval_index_of", .description = "Posicao do item na lista (0 = nao tem)"},
    {.name = "List.Contains", .inputs = LIST_ITEM, .input_count = 2, .outputs = CONTAINS_OUT, .output_count = 1,
     .evaluate = eval_contains, .spec = "%1 contém o item %2?", .defaults = "maçã, banana, uva|banana",
     .output_flags = {ZT_OUTPUT_CONDITION}, .state_size = sizeof(text_list_cache),
     .state_deinit = free_text_list_cache, .documented_name = "eval_contains",
     .description = "Verdadeiro se a lista tiver o item"},
    {.name = "List.Slice", .inputs = LIST_RANGE, .input_count = 3, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_slice, .spec = "itens %2 a %3 de %1", .defaults = "1, 2, 3, 4, 5|2|4",
     .documented_name = "eval_slice", .description = "Pedaco da lista do item A ao item B"},
    {.name = "List.Reverse", .inputs = LIST, .input_count = 1, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_reverse, .spec = "inverta a lista %1", .defaults = "1, 2, 3", .documented_name = "eval_reverse",
     .description = "Lista de tras para frente"},
    {.name = "List.Sort", .inputs = LIST, .input_count = 1, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_sort, .spec = "ordene %1", .defaults = "3, 1, 2", .state_size = sizeof(zt_park_state),
     .state_deinit = zt_park_state_deinit, .documented_name = "eval_sort",
     .description = "Lista em ordem (numeros, depois textos)"},
    {.name = "List.Join", .inputs = LIST_SEPARATOR, .input_count = 2, .outputs = TEXT_OUT, .output_count = 1,
     .evaluate = eval_join, .spec = "junte os itens de %1 com %2", .defaults = "a, b, c| - ",
     .state_size = sizeof(text_list_cache), .state_deinit = free_text_list_cache,
     .documented_name = "eval_join", .description = "Texto com os itens separados pelo separador"},
    {.name = "List.Sum", .inputs = LIST, .input_count = 1, .outputs = SUM_OUT, .output_count = 1,
     .evaluate = eval_sum, .spec = "soma dos itens de %1", .defaults = "1, 2, 3",
     .state_size = sizeof(text_list_cache), .state_deinit = free_text_list_cache,
     .documented_name = "eval_sum", .description = "Soma dos itens numericos"},
    {.name = "List.Var", .inputs = NAME, .input_count = 1, .outputs = LIST_OUT, .output_count = 1,
     .evaluate = eval_var, .spec = "lista %1", .defaults = "minha lista", .documented_name = "eval_var",
     .description = "Conteudo da lista com esse nome"},
    {.name = "List.Push", .inputs = ITEM_NAME, .input_count = 2, .evaluate = eval_push,
     .spec = "adicione %1 à lista %2", .defaults = "coisa|minha lista", .documented_name = "eval_push",
     .description = "Adiciona o item no fim da lista com esse nome"},
    {.name = "List.DeleteAt", .inputs = N_NAME, .input_count = 2, .evaluate = eval_delete_at,
     .spec = "apague o item %1 da lista %2", .defaults = "1|minha lista", .documented_name = "eval_delete_at",
     .description = "Apaga o item N (ou o ultimo) da lista com esse nome"},
    {.name = "List.Clear", .inputs = NAME, .input_count = 1, .evaluate = eval_clear,
     .spec = "apague todos os itens da lista %1", .defaults = "minha lista", .documented_name = "eval_clear",
     .description = "Apaga todos os itens da lista com esse nome"},
    {.name = "List.InsertAt", .inputs = ITEM_N_NAME, .input_count = 3, .evaluate = eval_insert_at,
     .spec = "insira %1 na posição %2 da lista %3", .defaults = "coisa|1|minha lista",
     .documented_name = "eval_insert_at", .description = "Insere o item na posicao N da lista com esse nome"},
    {.name = "List.SetAt", .inputs = N_NAME_ITEM, .input_count = 3, .evaluate = eval_set_at,
     .spec = "substitua o item %1 da lista %2 por %3", .defaults = "1|minha lista|coisa",
     .documented_name = "eval_set_at", .description = "Troca o item N da lista com esse nome"},
    {.name = "List.Assign", .inputs = NAME_LIST, .input_count = 2, .evaluate = eval_assign,
     .spec = "mude a lista %1 para %2", .defaults = "minha lista|a, b, c", .documented_name = "eval_assign",
     .description = "Guarda uma lista (de outro bloco) com esse nome"},
};

const zt_library_descriptor DESCRIPTOR = {"zentro-vector", "1.0.0", zt_vector_init, zt_vector_deinit};

}  // namespace
}  // namespace zt_vector

std::span<const zt_builtin_type> zt_vector_type_rows(void) { return zt_vector::TYPES; }

extern "C" {

const zt_library_descriptor* zt_vector_descriptor(void) { return &zt_vector::DESCRIPTOR; }

bool zt_vector_init(zt_runtime_context* runtime, zt_library* library) {
    using namespace zt_vector;
    zt_library_set_category(library, &CATEGORY);
    zt_builtin_register_type_docs(TYPES, std::size(TYPES), SOURCE);
    return zt_builtin_add_types(runtime, library, TYPES, std::size(TYPES));
}

void zt_vector_deinit(zt_runtime_context*, zt_library*) {
    std::vector<zt_vector::named_list>& lists = zt_vector::table();
    for (zt_vector::named_list& entry : lists) {
        zt_json_set_changing(entry.list, false);
        zt_json_release(entry.list);
    }
    lists.clear();
    zt_vector::table_serial()++;
    lists.shrink_to_fit();
}

zt_value zt_vector_item_value(zt_json_node* item) {
    return item != nullptr ? zt_vector::item_value(item) : zt_value{};
}

zt_json_node* zt_vector_list_of_value(const zt_value* value, zt_runtime_context* context) {
    return zt_vector::coerce(value, context);
}

bool zt_vector_is_named_list(const zt_json_node* node) { return node != nullptr && zt_vector::is_named_array(node); }

const zt_json_node* zt_vector_find_list(const char* name, int* cache) {
    if (name == nullptr || cache == nullptr) return nullptr;
    std::vector<zt_vector::named_list>& lists = zt_vector::table();
    if (*cache > 0 && static_cast<size_t>(*cache) <= lists.size()) {
        const zt_vector::named_list& entry = lists[static_cast<size_t>(*cache - 1)];
        if (zt_vector::same_name(entry.name, name)) return entry.list;
    }
    const zt_vector::named_list* found = zt_vector::find_named(name, cache);
    return found != nullptr ? found->list : nullptr;
}

zt_json_node* zt_vector_named_list(const char* name, int* cache) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > ZT_VECTOR_NAME_MAX) return nullptr;
    zt_vector::named_list* entry = nullptr;
    std::vector<zt_vector::named_list>& lists = zt_vector::table();
    if (cache != nullptr && *cache > 0 && static_cast<size_t>(*cache) <= lists.size()) {
        zt_vector::named_list& held = lists[static_cast<size_t>(*cache - 1)];
        if (zt_vector::same_name(held.name, name)) entry = &held;
    }
    if (entry == nullptr) entry = zt_vector::find_or_make(name, cache);
    return entry != nullptr ? entry->list : nullptr;
}

const uint32_t* zt_vector_table_serial(void) { return &zt_vector::table_serial(); }

int zt_vector_list_count(void) { return static_cast<int>(zt_vector::table().size()); }

const char* zt_vector_list_name(int index) {
    const std::vector<zt_vector::named_list>& lists = zt_vector::table();
    return index >= 0 && static_cast<size_t>(index) < lists.size() ? lists[static_cast<size_t>(index)].name : "";
}

const zt_json_node* zt_vector_list_array(int index) {
    const std::vector<zt_vector::named_list>& lists = zt_vector::table();
    return index >= 0 && static_cast<size_t>(index) < lists.size() ? lists[static_cast<size_t>(index)].list : nullptr;
}

bool zt_vector_put_list(const char* name, zt_json_node* items) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > ZT_VECTOR_NAME_MAX) return false;
    if (zt_json_kind(items) != ZT_JSON_ARRAY) return false;
    // An array held elsewhere too (or holding one that changes) is not
    // marked: the named list gets an array of its own with its items.
    zt_json_node* own = zt_vector::own_array(items);
    if (own == nullptr) return false;
    zt_vector::named_list* entry = zt_vector::find_or_make(name, nullptr);
    if (entry == nullptr) {
        zt_json_release(own);
        return false;
    }
    zt_vector::hand_over(*entry, own);
    return true;
}

void zt_vector_clear_lists(void) { zt_vector_deinit(nullptr, nullptr); }

zt_json_node* zt_vector_list_of(const zt_value* const* values, int count, zt_runtime_context* context) {
    return zt_vector::list_of(values, count, context);
}

zt_value zt_vector_sum(const zt_json_node* list) {
    zt_vector::sum_fold fold;
    const int count = list != nullptr && list->kind == ZT_JSON_ARRAY ? list->as.array.count : 0;
    for (int i = 0; i < count; i++) fold.add(i, list->as.array.items[i]);
    return fold.value();
}

int zt_vector_command_kind(const zt_block_type* type) {
    if (type == nullptr) return 0;
    if (type->evaluate == zt_vector::eval_set_at) return ZT_VECTOR_SET_AT;
    if (type->evaluate == zt_vector::eval_push) return ZT_VECTOR_PUSH;
    if (type->evaluate == zt_vector::eval_delete_at) return ZT_VECTOR_DELETE_AT;
    return 0;
}

void zt_vector_set_at(zt_json_node* list, const zt_value* position, const zt_value* item,
                      zt_runtime_context* context) {
    using namespace zt_vector;
    int at = position_of(position, item_count(list), false);
    if (at < 0) return;
    // A number over a number node that only this list holds is written in
    // place: the item keeps its node, and its place in memory.
    zt_json_node* old = list->as.array.items[at];
    bool number = item->tag == ZT_TAG_INT || item->tag == ZT_TAG_REAL;
    if (number && old->kind == ZT_JSON_NUMBER && zt_ref_count(old) == 1) {
        double x = item->tag == ZT_TAG_INT ? static_cast<double>(item->as.i) : item->as.d;
        old->as.number = std::isfinite(x) ? x : 0.0;
        return;
    }
    zt_json_node* node = item_node(item, context, true);
    if (node != nullptr) zt_json_array_set(list, at, node);
    zt_json_release(node);
}

void zt_vector_push(zt_json_node* list, const zt_value* item, zt_runtime_context* context) {
    zt_json_node* node = zt_vector::item_node(item, context, true);
    if (node != nullptr) zt_json_array_append(list, node);
    zt_json_release(node);
}

void zt_vector_delete_at(zt_json_node* list, const zt_value* position) {
    int at = zt_vector::position_of(position, zt_vector::item_count(list), false);
    if (at >= 0) zt_json_array_remove(list, at);
}

}  // extern "C"

namespace {

bool utf8_valid(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        size_t length = zt_utf8_char_length(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// The text with each ill-formed sequence replaced by U+FFFD, as the JSON writer writes it.
std::string utf8_mended(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        size_t skip = 1;
        size_t length = zt_utf8_char_length(p, end, &skip);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            p += skip;
        } else {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
        }
    }
    return out;
}

}  // namespace

extern "C" {

zt_json_node* zt_vector_list_from_text(const char* text) {
    using namespace zt_vector;
    std::string_view rest(text != nullptr ? text : "");
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) return zt_json_new_array();
    if (rest.front() == '[') {
        // A list read from JSON holds valid UTF-8, keys included, as every
        // JSON written from it does: two keys that differ only in bad bytes
        // are one key once written, so they are one key when read.
        std::string mended;
        std::string_view json = rest;
        if (!utf8_valid(rest)) {
            mended = utf8_mended(rest);
            json = mended;
        }
        zt_json_node* parsed = zt_json_parse(json.data(), nullptr, 0);
        if (parsed != nullptr && parsed->kind == ZT_JSON_ARRAY) {
            zero_infinite_numbers(parsed);
            return parsed;
        }
        zt_json_release(parsed);
    }
    zt_json_node* list = zt_json_new_array();
    if (list == nullptr) return nullptr;
    for (bool first = true;; first = false) {
        size_t comma = rest.find(',');
        std::string_view piece = trimmed(rest.substr(0, comma));
        if (comma == std::string_view::npos && piece.empty() && !first) break;  // a comma at the very end
        if (!append_owned(list, piece_node(piece))) {
            zt_json_release(list);
            return nullptr;
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return list;
}

}  // extern "C"
