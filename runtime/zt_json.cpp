// JSON nodes: constructors, accessors, array and object operations, clone.
// The parser lives in zt_json_parse.cpp, the writer in zt_json_write.cpp.
#include "zt_json.h"
#include "zt_json_internal.h"
#include "zt_let_go.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int INITIAL_CAPACITY = 8;
// zt_json_new_object_from looks for repeated keys pair by pair below this
// many entries; larger objects are set entry by entry.
constexpr int OBJECT_FROM_SCAN_LIMIT = 32;

const char* const KIND_NAMES[] = {"null", "bool", "number", "string", "array", "object"};

void node_destroy(void* object);

const zt_object_class_record JSON_CLASS = {"JSON", node_destroy};

zt_json_node* node_new(int kind) {
    auto* node = static_cast<zt_json_node*>(std::calloc(1, sizeof(zt_json_node)));
    if (node == nullptr) return nullptr;
    zt_ref_init(node, &JSON_CLASS);
    node->kind = kind;
    return node;
}

// Storage that shares the node's allocation (see zt_json_internal.h): a
// string's text right after its string pointer; after the record, an array's
// items (or, in an arena, right after the array's fields); an object's keys,
// then its values, then the texts of its first keys;
// or, for an object whose keys are a key set's, its values alone.
// The union is the record's last member, so the record minus the union is
// where the union starts.
constexpr size_t STRING_RECORD = ZT_JSON_STRING_RECORD;
char* inline_text(zt_json_node* node) { return reinterpret_cast<char*>(node) + STRING_RECORD; }
zt_json_node** inline_items(zt_json_node* node) { return reinterpret_cast<zt_json_node**>(node + 1); }
// Whether an array's items share the node's storage: right after the record,
// or right after the array's fields (an arena's array of exactly its items).
bool items_inline(zt_json_node* node) {
    zt_json_node** items = node->as.array.items;
    return items == inline_items(node) ||
           items == reinterpret_cast<zt_json_node**>(reinterpret_cast<char*>(node) + ZT_JSON_ARRAY_RECORD);
}
char** inline_keys(zt_json_node* node) { return reinterpret_cast<char**>(node + 1); }
zt_json_node** inline_values(zt_json_node* node, int capacity) {
    return reinterpret_cast<zt_json_node**>(inline_keys(node) + capacity);
}
char* inline_key_texts(zt_json_node* node, int capacity) {
    return reinterpret_cast<char*>(inline_values(node, capacity) + capacity);
}
zt_json_node** keyed_values(zt_json_node* node) { return reinterpret_cast<zt_json_node**>(node + 1); }

// Whether the object's keys are a key set's (its values then follow the record).
bool keys_shared(const zt_json_node* object) {
    const auto& o = object->as.object;
    auto* node = const_cast<zt_json_node*>(object);
    return o.values == keyed_values(node) && o.keys != inline_keys(node);
}
// The key set whose keys the object shares: its keys follow its record.
zt_json_node* key_set_of(const zt_json_node* object) {
    return reinterpret_cast<zt_json_node*>(object->as.object.keys) - 1;
}

char* copy_text(const char* text) {
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// How many items ahead a walk over a container asks the cache for.
constexpr int PREFETCH_DISTANCE = 4;

// Drops one reference to a child; the last one destroys it. Children are JSON
// nodes, so this is zt_ref_release without the indirect call for a node of
// its own allocation; a node of an arena goes back through its class.
inline void release_child(zt_json_node* child) {
    if (--child->refcount > 0) return;
    if (child->cls == &JSON_CLASS) {
        node_destroy(child);
    } else {
        child->cls->destroy(child);
    }
}

void node_destroy_here(void* object) {
    auto* node = static_cast<zt_json_node*>(object);
    zt_json_release_contents(node);
    std::free(node);
}

// Arrays of at least this many items are freed on the freeing worker when
// every item is a lone leaf (see node_destroy).
constexpr int LET_GO_ITEMS = 32768;

// Whether the array, whose last reference went, holds only leaves of this
// class's own allocation that it alone holds: then nothing but the array
// reaches any of them, nor anything they hold (a string's text is its own),
// and freeing them touches nothing another thread may see.
bool holds_lone_leaves(const zt_json_node* array) {
    const auto& a = array->as.array;
    for (int i = 0; i < a.count; i++) {
        if (i + PREFETCH_DISTANCE < a.count) __builtin_prefetch(a.items[i + PREFETCH_DISTANCE]);
        const zt_json_node* item = a.items[i];
        if (item->refcount != 1 || item->cls != &JSON_CLASS || item->kind == ZT_JSON_ARRAY ||
            item->kind == ZT_JSON_OBJECT) {
            return false;
        }
    }
    return true;
}

// A large array of lone leaves goes to the freeing worker, so that the thread
// that let it go pays only the look over its items; anything else (a shared
// item, a container inside, an arena's node) is freed here, and the worker
// then gives back what a large one held.
void node_destroy(void* object) {
    auto* node = static_cast<zt_json_node*>(object);
    const bool large = node->kind == ZT_JSON_ARRAY && node->as.array.count >= LET_GO_ITEMS;
    if (large && holds_lone_leaves(node) && zt_let_go_later(node_destroy_here, node)) return;
    node_destroy_here(node);
    if (large) zt_let_go_give_back();
}

}  // namespace

void zt_json_release_contents(zt_json_node* node) {
    switch (node->kind) {
        case ZT_JSON_STRING:
            if ((node->marks & ZT_JSON_MARK_SHARED_TEXT) != 0) {
                zt_text_let_go(node->as.string);
            } else if (node->as.string != inline_text(node)) {
                std::free(node->as.string);
            }
            break;
        case ZT_JSON_ARRAY: {
            const auto& a = node->as.array;
            for (int i = 0; i < a.count; i++) {
                if (i + PREFETCH_DISTANCE < a.count) __builtin_prefetch(a.items[i + PREFETCH_DISTANCE], 1);
                release_child(a.items[i]);
            }
            if (!items_inline(node)) std::free(a.items);
            break;
        }
        case ZT_JSON_OBJECT: {
            const auto& o = node->as.object;
            if (keys_shared(node)) {
                for (int i = 0; i < o.count; i++) release_child(o.values[i]);
                release_child(key_set_of(node));
                break;
            }
            const bool arrays_inline = o.keys == inline_keys(node);
            // The keys whose texts share the node's allocation come first, one
            // text right after the other; any key added later is a malloc'ed
            // text of its own. A pointer strictly inside this live allocation
            // cannot be another allocation, so the walk tells them apart.
            const char* next_inline = arrays_inline ? inline_key_texts(node, o.capacity) : nullptr;
            for (int i = 0; i < o.count; i++) {
                if (i + PREFETCH_DISTANCE < o.count) __builtin_prefetch(o.values[i + PREFETCH_DISTANCE], 1);
                if (o.keys[i] == next_inline) {
                    next_inline += std::strlen(next_inline) + 1;
                } else {
                    std::free(o.keys[i]);
                }
                release_child(o.values[i]);
            }
            if (!arrays_inline) {
                std::free(o.keys);
                std::free(o.values);
            }
            break;
        }
        default:
            break;
    }
}

namespace {

bool is_array(const zt_json_node* node) { return node != nullptr && node->kind == ZT_JSON_ARRAY; }
bool is_object(const zt_json_node* node) { return node != nullptr && node->kind == ZT_JSON_OBJECT; }

// The capacity that holds `needed` entries: 8, doubled as often as needed.
// Answers 0 when it would not fit an int.
int grown_capacity(int capacity, int needed) {
    int grown = capacity < INITIAL_CAPACITY ? INITIAL_CAPACITY : capacity;
    while (grown < needed) {
        if (grown > INT_MAX / 2) return 0;
        grown *= 2;
    }
    return grown;
}

// Makes room for `needed` items (8, doubled). False when out of memory or at
// the size limit, with the array unchanged.
bool array_grow_to(zt_json_node* array, int needed) {
    auto& a = array->as.array;
    if (needed <= a.capacity) return true;
    int capacity = grown_capacity(a.capacity, needed);
    if (capacity == 0) return false;
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(zt_json_node*);
    void* items;
    if (items_inline(array)) {
        // Storage inside the node moves out to an array of its own.
        items = std::malloc(bytes);
        if (items != nullptr) std::memcpy(items, a.items, static_cast<size_t>(a.count) * sizeof(zt_json_node*));
    } else {
        items = std::realloc(a.items, bytes);
    }
    if (items == nullptr) return false;
    a.items = static_cast<zt_json_node**>(items);
    a.capacity = capacity;
    return true;
}

// Moves an object's storage out of the node into arrays of `capacity` entries,
// its inline key texts into texts of their own (the node then no longer
// tells them apart). False when out of memory, with the object unchanged.
bool object_move_out(zt_json_node* object, int capacity) {
    auto& o = object->as.object;
    const auto count = static_cast<size_t>(o.count);
    auto** keys = static_cast<char**>(std::malloc(static_cast<size_t>(capacity) * sizeof(char*)));
    auto** values = static_cast<zt_json_node**>(std::malloc(static_cast<size_t>(capacity) * sizeof(zt_json_node*)));
    if (keys == nullptr || values == nullptr) {
        std::free(keys);
        std::free(values);
        return false;
    }
    const char* next_inline = inline_key_texts(object, o.capacity);
    size_t i = 0;
    for (; i < count; i++) {
        if (o.keys[i] == next_inline) {
            next_inline += std::strlen(next_inline) + 1;
            keys[i] = copy_text(o.keys[i]);
            if (keys[i] == nullptr) break;
        } else {
            keys[i] = o.keys[i];  // already a text of its own
        }
    }
    if (i < count) {
        for (size_t j = 0; j < i; j++) {
            if (keys[j] != o.keys[j]) std::free(keys[j]);  // the copies made here
        }
        std::free(keys);
        std::free(values);
        return false;
    }
    std::memcpy(values, o.values, count * sizeof(zt_json_node*));
    o.keys = keys;
    o.values = values;
    o.capacity = capacity;
    return true;
}

// Moves an object that shares a key set's keys to arrays of `capacity`
// entries and key texts of its own, and lets the key set go. False when out
// of memory, with the object unchanged.
bool object_unshare(zt_json_node* object, int capacity) {
    auto& o = object->as.object;
    const auto count = static_cast<size_t>(o.count);
    auto** keys = static_cast<char**>(std::calloc(static_cast<size_t>(capacity), sizeof(char*)));
    auto** values = static_cast<zt_json_node**>(std::malloc(static_cast<size_t>(capacity) * sizeof(zt_json_node*)));
    bool copied = keys != nullptr && values != nullptr;
    for (size_t i = 0; copied && i < count; i++) {
        keys[i] = copy_text(o.keys[i]);
        copied = keys[i] != nullptr;
    }
    if (!copied) {
        for (size_t i = 0; keys != nullptr && i < count; i++) std::free(keys[i]);
        std::free(keys);
        std::free(values);
        return false;
    }
    zt_json_node* key_set = key_set_of(object);
    std::memcpy(values, o.values, count * sizeof(zt_json_node*));
    o.keys = keys;
    o.values = values;
    o.capacity = capacity;
    release_child(key_set);
    return true;
}

bool object_grow_to(zt_json_node* object, int needed) {
    auto& o = object->as.object;
    if (needed <= o.capacity) return true;
    int capacity = grown_capacity(o.capacity, needed);
    if (capacity == 0) return false;
    if (o.keys == inline_keys(object)) return object_move_out(object, capacity);
    if (keys_shared(object)) return object_unshare(object, capacity);
    // Grow both arrays before committing the capacity, so a failure leaves the
    // object consistent (a larger keys array is harmless).
    void* keys = std::realloc(o.keys, static_cast<size_t>(capacity) * sizeof(char*));
    if (keys == nullptr) return false;
    o.keys = static_cast<char**>(keys);
    void* values = std::realloc(o.values, static_cast<size_t>(capacity) * sizeof(zt_json_node*));
    if (values == nullptr) return false;
    o.values = static_cast<zt_json_node**>(values);
    o.capacity = capacity;
    return true;
}

bool array_reserve_one(zt_json_node* array) {
    int count = array->as.array.count;
    return count < array->as.array.capacity || (count < INT_MAX && array_grow_to(array, count + 1));
}

bool object_reserve_one(zt_json_node* object) {
    int count = object->as.object.count;
    return count < object->as.object.capacity || (count < INT_MAX && object_grow_to(object, count + 1));
}

}  // namespace

zt_json_node* zt_json_alloc_string(size_t room) {
    if (room > SIZE_MAX - STRING_RECORD - 1) return nullptr;
    auto* node = static_cast<zt_json_node*>(std::malloc(zt_json_record_bytes(STRING_RECORD + room + 1)));
    if (node == nullptr) return nullptr;
    std::memset(static_cast<void*>(node), 0, STRING_RECORD);
    zt_ref_init(node, &JSON_CLASS);
    node->kind = ZT_JSON_STRING;
    node->as.string = inline_text(node);
    node->as.string[0] = '\0';
    return node;
}

zt_json_node* zt_json_alloc_array(size_t count) {
    if (count == 0) return node_new(ZT_JSON_ARRAY);
    const int capacity = count <= INT_MAX ? grown_capacity(0, static_cast<int>(count)) : 0;
    if (capacity == 0) return nullptr;
    if (static_cast<size_t>(capacity) > (SIZE_MAX - sizeof(zt_json_node)) / sizeof(zt_json_node*)) return nullptr;
    const size_t bytes = sizeof(zt_json_node) + static_cast<size_t>(capacity) * sizeof(zt_json_node*);
    auto* node = static_cast<zt_json_node*>(std::malloc(bytes));
    if (node == nullptr) return nullptr;
    std::memset(static_cast<void*>(node), 0, sizeof(zt_json_node));
    zt_ref_init(node, &JSON_CLASS);
    node->kind = ZT_JSON_ARRAY;
    node->as.array.items = inline_items(node);
    node->as.array.capacity = capacity;
    return node;
}

zt_json_node* zt_json_alloc_object(size_t count, size_t key_bytes) {
    if (count == 0) return node_new(ZT_JSON_OBJECT);
    const int capacity = count <= INT_MAX ? grown_capacity(0, static_cast<int>(count)) : 0;
    if (capacity == 0) return nullptr;
    const size_t slots = static_cast<size_t>(capacity);
    if (slots > (SIZE_MAX / 2 - sizeof(zt_json_node)) / sizeof(void*) / 2) return nullptr;
    const size_t fixed = sizeof(zt_json_node) + slots * (sizeof(char*) + sizeof(zt_json_node*));
    // One byte more than the texts need: the end of the last text stays inside
    // the allocation (see node_destroy).
    if (key_bytes > SIZE_MAX - fixed - 1) return nullptr;
    auto* node = static_cast<zt_json_node*>(std::malloc(fixed + key_bytes + 1));
    if (node == nullptr) return nullptr;
    std::memset(static_cast<void*>(node), 0, sizeof(zt_json_node));
    zt_ref_init(node, &JSON_CLASS);
    node->kind = ZT_JSON_OBJECT;
    node->as.object.keys = inline_keys(node);
    node->as.object.values = inline_values(node, capacity);
    node->as.object.capacity = capacity;
    return node;
}

char* zt_json_object_key_texts(zt_json_node* object) {
    return inline_key_texts(object, object->as.object.capacity);
}

zt_json_node* zt_json_new_array_taking(zt_json_node** items, size_t count, size_t capacity) {
    if (count > capacity || capacity > static_cast<size_t>(INT_MAX) || (capacity > 0 && items == nullptr)) return nullptr;
    zt_json_node* array = node_new(ZT_JSON_ARRAY);
    if (array == nullptr) return nullptr;
    if (capacity > 0) {
        array->as.array.items = items;
        array->as.array.count = static_cast<int>(count);
        array->as.array.capacity = static_cast<int>(capacity);
    }
    for (size_t i = 0; i < count; i++) zt_json_inherit_marks(array, items[i]);
    return array;
}

zt_json_node* zt_json_new_key_set(int count, const char* const* keys) {
    if (count < 0 || (count > 0 && keys == nullptr)) return nullptr;
    size_t key_bytes = 0;
    for (int i = 0; i < count; i++) {
        if (keys[i] == nullptr) return nullptr;
        key_bytes += std::strlen(keys[i]) + 1;
    }
    zt_json_node* null_value = node_new(ZT_JSON_NULL);
    if (null_value == nullptr) return nullptr;
    zt_json_node* key_set = count > 0 ? zt_json_alloc_object(static_cast<size_t>(count), key_bytes) : node_new(ZT_JSON_OBJECT);
    if (key_set == nullptr) {
        zt_json_release(null_value);
        return nullptr;
    }
    auto& o = key_set->as.object;
    char* text = count > 0 ? zt_json_object_key_texts(key_set) : nullptr;
    for (int i = 0; i < count; i++) {
        bool repeated = false;
        for (int j = 0; j < o.count && !repeated; j++) repeated = std::strcmp(o.keys[j], keys[i]) == 0;
        if (repeated) continue;
        const size_t length = std::strlen(keys[i]) + 1;
        std::memcpy(text, keys[i], length);
        o.keys[o.count] = text;
        text += length;
        zt_json_retain(null_value);
        o.values[o.count] = null_value;
        o.count++;
    }
    zt_json_release(null_value);
    return key_set;
}

zt_json_node* zt_json_new_object_keyed(zt_json_node* key_set, zt_json_node* const* values) {
    if (key_set == nullptr || key_set->kind != ZT_JSON_OBJECT) return nullptr;
    const int count = key_set->as.object.count;
    if (count == 0) return node_new(ZT_JSON_OBJECT);
    if (key_set->as.object.keys != inline_keys(key_set)) return nullptr;
    for (int i = 0; i < count; i++) {
        if (values[i] == nullptr) return nullptr;
    }
    const auto slots = static_cast<size_t>(count);
    auto* node = static_cast<zt_json_node*>(std::malloc(sizeof(zt_json_node) + slots * sizeof(zt_json_node*)));
    if (node == nullptr) return nullptr;
    std::memset(static_cast<void*>(node), 0, sizeof(zt_json_node));
    zt_ref_init(node, &JSON_CLASS);
    node->kind = ZT_JSON_OBJECT;
    auto& o = node->as.object;
    o.keys = key_set->as.object.keys;
    o.values = keyed_values(node);
    o.count = count;
    o.capacity = count;
    for (int i = 0; i < count; i++) {
        zt_json_retain(values[i]);
        o.values[i] = values[i];
        zt_json_inherit_marks(node, values[i]);
    }
    zt_json_retain(key_set);
    return node;
}

extern "C" {

// ---------------------------------------------------------------------------
// Constructors and reference counting
// ---------------------------------------------------------------------------

zt_json_node* zt_json_new_null(void) { return node_new(ZT_JSON_NULL); }

zt_json_node* zt_json_new_bool(bool value) {
    zt_json_node* node = node_new(ZT_JSON_BOOL);
    if (node != nullptr) node->as.boolean = value ? 1 : 0;
    return node;
}

zt_json_node* zt_json_new_number(double value) {
    zt_json_node* node = node_new(ZT_JSON_NUMBER);
    if (node != nullptr) node->as.number = value;
    return node;
}

zt_json_node* zt_json_new_string(const char* text) {
    if (text == nullptr) text = "";
    size_t length = std::strlen(text);
    zt_json_node* node = zt_json_alloc_string(length);
    if (node != nullptr) std::memcpy(node->as.string, text, length + 1);
    return node;
}

// Containers start without storage; the first insertion allocates 8 entries.
zt_json_node* zt_json_new_array(void) { return node_new(ZT_JSON_ARRAY); }

zt_json_node* zt_json_new_object(void) { return node_new(ZT_JSON_OBJECT); }

void zt_json_retain(zt_json_node* node) { zt_ref_retain(node); }

void zt_json_release(zt_json_node* node) { zt_ref_release(node); }

bool zt_json_array_take(zt_json_node* array, zt_json_node* item) {
    bool ok = zt_json_array_append(array, item);
    zt_json_release(item);
    return ok;
}

bool zt_json_object_take(zt_json_node* object, const char* key, zt_json_node* value) {
    bool ok = zt_json_object_set(object, key, value);
    zt_json_release(value);
    return ok;
}

// ---------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------

int zt_json_kind(const zt_json_node* node) { return node != nullptr ? node->kind : ZT_JSON_NULL; }

const char* zt_json_kind_name(const zt_json_node* node) {
    int kind = zt_json_kind(node);
    return kind >= ZT_JSON_NULL && kind <= ZT_JSON_OBJECT ? KIND_NAMES[kind] : "null";
}

bool zt_json_as_bool(const zt_json_node* node, bool fallback) {
    if (node == nullptr) return fallback;
    if (node->kind == ZT_JSON_BOOL) return node->as.boolean != 0;
    if (node->kind == ZT_JSON_NUMBER) return node->as.number != 0.0;
    return fallback;
}

double zt_json_as_number(const zt_json_node* node, double fallback) {
    if (node == nullptr) return fallback;
    if (node->kind == ZT_JSON_NUMBER) return node->as.number;
    if (node->kind == ZT_JSON_BOOL) return node->as.boolean ? 1.0 : 0.0;
    return fallback;
}

const char* zt_json_as_string(const zt_json_node* node) {
    return node != nullptr && node->kind == ZT_JSON_STRING ? node->as.string : nullptr;
}

// ---------------------------------------------------------------------------
// Arrays
//
// A container never takes itself as an item: that would make a cycle that no
// release can free and that no writer can finish.
// ---------------------------------------------------------------------------

bool zt_json_array_append(zt_json_node* array, zt_json_node* item) {
    return zt_json_array_insert(array, zt_json_array_length(array), item);
}

bool zt_json_array_set(zt_json_node* array, int index, zt_json_node* item) {
    if (!is_array(array) || item == nullptr || item == array) return false;
    if (index < 0 || index >= array->as.array.count) return false;
    // Retain before releasing: the new item may be the old one.
    zt_json_retain(item);
    zt_json_release(array->as.array.items[index]);
    array->as.array.items[index] = item;
    zt_json_inherit_marks(array, item);
    return true;
}

bool zt_json_array_insert(zt_json_node* array, int index, zt_json_node* item) {
    if (!is_array(array) || item == nullptr || item == array) return false;
    auto& a = array->as.array;
    if (index < 0 || index > a.count) return false;
    if (!array_reserve_one(array)) return false;
    std::memmove(a.items + index + 1, a.items + index, static_cast<size_t>(a.count - index) * sizeof(zt_json_node*));
    zt_json_retain(item);
    a.items[index] = item;
    a.count++;
    zt_json_inherit_marks(array, item);
    return true;
}

bool zt_json_array_remove(zt_json_node* array, int index) {
    if (!is_array(array)) return false;
    auto& a = array->as.array;
    if (index < 0 || index >= a.count) return false;
    zt_json_node* item = a.items[index];
    std::memmove(a.items + index, a.items + index + 1, static_cast<size_t>(a.count - index - 1) * sizeof(zt_json_node*));
    a.count--;
    // Released after the array is consistent again, in case the release reaches it.
    zt_json_release(item);
    return true;
}

zt_json_node* zt_json_new_array_from(int count, zt_json_node* const* items) {
    if (count < 0 || (count > 0 && items == nullptr)) return nullptr;
    for (int i = 0; i < count; i++) {
        if (items[i] == nullptr) return nullptr;
    }
    zt_json_node* array = zt_json_alloc_array(static_cast<size_t>(count));
    if (array == nullptr) return nullptr;
    for (int i = 0; i < count; i++) {
        zt_json_retain(items[i]);
        array->as.array.items[i] = items[i];
        zt_json_inherit_marks(array, items[i]);
    }
    array->as.array.count = count;
    return array;
}

void zt_json_array_clear(zt_json_node* array) {
    if (!is_array(array)) return;
    auto& a = array->as.array;
    while (a.count > 0) {
        a.count--;
        zt_json_release(a.items[a.count]);
    }
}

int zt_json_array_length(const zt_json_node* array) { return is_array(array) ? array->as.array.count : 0; }

zt_json_node* zt_json_array_get(const zt_json_node* array, int index) {
    if (!is_array(array) || index < 0 || index >= array->as.array.count) return nullptr;
    zt_json_node* item = array->as.array.items[index];
    zt_json_retain(item);
    return item;
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

bool zt_json_object_set(zt_json_node* object, const char* key, zt_json_node* value) {
    if (!is_object(object) || key == nullptr || value == nullptr || value == object) return false;
    auto& o = object->as.object;
    for (int i = 0; i < o.count; i++) {
        if (std::strcmp(o.keys[i], key) == 0) {
            zt_json_retain(value);
            zt_json_release(o.values[i]);
            o.values[i] = value;
            zt_json_inherit_marks(object, value);
            return true;
        }
    }
    if (!object_reserve_one(object)) return false;
    char* copy = copy_text(key);
    if (copy == nullptr) return false;
    zt_json_retain(value);
    o.keys[o.count] = copy;
    o.values[o.count] = value;
    o.count++;
    zt_json_inherit_marks(object, value);
    return true;
}

zt_json_node* zt_json_new_object_from(int count, const char* const* keys, zt_json_node* const* values) {
    if (count <= 0) return count == 0 ? zt_json_new_object() : nullptr;
    if (keys == nullptr || values == nullptr) return nullptr;
    size_t key_bytes = 0;
    bool repeated = false;
    for (int i = 0; i < count; i++) {
        if (keys[i] == nullptr || values[i] == nullptr) return nullptr;
        key_bytes += std::strlen(keys[i]) + 1;
        for (int j = 0; j < i && !repeated && i < OBJECT_FROM_SCAN_LIMIT; j++) {
            repeated = std::strcmp(keys[i], keys[j]) == 0;
        }
    }
    if (repeated || count >= OBJECT_FROM_SCAN_LIMIT) {
        // Entries set one by one find the repeated keys.
        zt_json_held object(zt_json_new_object());
        for (int i = 0; i < count; i++) {
            if (!zt_json_object_set(object.node, keys[i], values[i])) return nullptr;
        }
        return object.take();
    }
    zt_json_node* object = zt_json_alloc_object(static_cast<size_t>(count), key_bytes);
    if (object == nullptr) return nullptr;
    auto& o = object->as.object;
    char* text = zt_json_object_key_texts(object);
    for (int i = 0; i < count; i++) {
        const size_t length = std::strlen(keys[i]) + 1;
        std::memcpy(text, keys[i], length);
        o.keys[i] = text;
        text += length;
        zt_json_retain(values[i]);
        o.values[i] = values[i];
        zt_json_inherit_marks(object, values[i]);
    }
    o.count = count;
    return object;
}

int zt_json_object_size(const zt_json_node* object) { return is_object(object) ? object->as.object.count : 0; }

const char* zt_json_object_key_at(const zt_json_node* object, int index) {
    if (!is_object(object) || index < 0 || index >= object->as.object.count) return nullptr;
    return object->as.object.keys[index];
}

zt_json_node* zt_json_object_get(const zt_json_node* object, const char* key) {
    if (!is_object(object) || key == nullptr) return nullptr;
    const auto& o = object->as.object;
    for (int i = 0; i < o.count; i++) {
        if (std::strcmp(o.keys[i], key) == 0) {
            zt_json_retain(o.values[i]);
            return o.values[i];
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Clone
// ---------------------------------------------------------------------------

zt_json_node* zt_json_clone(const zt_json_node* node) {
    if (node == nullptr) return nullptr;
    switch (node->kind) {
        case ZT_JSON_BOOL:
            return zt_json_new_bool(node->as.boolean != 0);
        case ZT_JSON_NUMBER:
            return zt_json_new_number(node->as.number);
        case ZT_JSON_STRING: {
            // A shared text stays shared: its bytes never change.
            if ((node->marks & ZT_JSON_MARK_SHARED_TEXT) == 0) return zt_json_new_string(node->as.string);
            zt_value text = zt_json_string_value(node);
            zt_json_node* copy = zt_json_new_string_of(&text);
            zt_value_destroy(&text);
            return copy;
        }
        case ZT_JSON_ARRAY: {
            zt_json_node* copy = zt_json_new_array();
            if (copy == nullptr) return nullptr;
            const auto& a = node->as.array;
            if (a.count > 0) {
                int capacity = grown_capacity(0, a.count);
                copy->as.array.items =
                    static_cast<zt_json_node**>(std::malloc(static_cast<size_t>(capacity) * sizeof(zt_json_node*)));
                if (copy->as.array.items == nullptr) {
                    zt_json_release(copy);
                    return nullptr;
                }
                copy->as.array.capacity = capacity;
            }
            for (int i = 0; i < a.count; i++) {
                zt_json_node* item = zt_json_clone(a.items[i]);
                if (item == nullptr) {
                    zt_json_release(copy);
                    return nullptr;
                }
                copy->as.array.items[copy->as.array.count++] = item;  // the clone's own reference
            }
            return copy;
        }
        case ZT_JSON_OBJECT: {
            zt_json_node* copy = zt_json_new_object();
            if (copy == nullptr) return nullptr;
            const auto& o = node->as.object;
            auto& c = copy->as.object;
            if (o.count > 0) {
                int capacity = grown_capacity(0, o.count);
                c.keys = static_cast<char**>(std::malloc(static_cast<size_t>(capacity) * sizeof(char*)));
                c.values =
                    static_cast<zt_json_node**>(std::malloc(static_cast<size_t>(capacity) * sizeof(zt_json_node*)));
                if (c.keys == nullptr || c.values == nullptr) {
                    zt_json_release(copy);
                    return nullptr;
                }
                c.capacity = capacity;
            }
            for (int i = 0; i < o.count; i++) {
                char* key = copy_text(o.keys[i]);
                zt_json_node* value = key != nullptr ? zt_json_clone(o.values[i]) : nullptr;
                if (value == nullptr) {
                    std::free(key);
                    zt_json_release(copy);
                    return nullptr;
                }
                c.keys[c.count] = key;
                c.values[c.count] = value;
                c.count++;
            }
            return copy;
        }
        default:
            return zt_json_new_null();
    }
}

// ---------------------------------------------------------------------------
// Sharing
// ---------------------------------------------------------------------------

zt_json_node* zt_json_detached(zt_json_node* node) {
    if (node == nullptr) return nullptr;
    if ((node->marks & (ZT_JSON_MARK_CHANGES | ZT_JSON_MARK_HOLDS_CHANGING)) == 0 ||
        (node->kind != ZT_JSON_ARRAY && node->kind != ZT_JSON_OBJECT)) {
        zt_json_retain(node);
        return node;
    }
    if (node->kind == ZT_JSON_ARRAY) {
        const auto& a = node->as.array;
        zt_json_node* copy = zt_json_alloc_array(static_cast<size_t>(a.count));
        if (copy == nullptr) return nullptr;
        for (int i = 0; i < a.count; i++) {
            zt_json_node* item = zt_json_detached(a.items[i]);
            if (item == nullptr) {
                zt_json_release(copy);
                return nullptr;
            }
            copy->as.array.items[copy->as.array.count++] = item;  // the copy's own reference
        }
        return copy;
    }
    // Keys are already distinct: written once each into the copy's storage.
    const auto& o = node->as.object;
    size_t key_bytes = 0;
    for (int i = 0; i < o.count; i++) key_bytes += std::strlen(o.keys[i]) + 1;
    zt_json_node* copy = zt_json_alloc_object(static_cast<size_t>(o.count), key_bytes);
    if (copy == nullptr) return nullptr;
    auto& c = copy->as.object;
    char* text = o.count > 0 ? zt_json_object_key_texts(copy) : nullptr;
    for (int i = 0; i < o.count; i++) {
        zt_json_node* value = zt_json_detached(o.values[i]);
        if (value == nullptr) {
            zt_json_release(copy);
            return nullptr;
        }
        const size_t length = std::strlen(o.keys[i]) + 1;
        std::memcpy(text, o.keys[i], length);
        c.keys[c.count] = text;
        c.values[c.count] = value;
        c.count++;
        text += length;
    }
    return copy;
}

void zt_json_set_changing(zt_json_node* array, bool changing) {
    if (!is_array(array)) return;
    if (changing) array->marks |= ZT_JSON_MARK_CHANGES;
    else array->marks &= ~ZT_JSON_MARK_CHANGES;
}

zt_json_node* zt_json_new_string_of(const zt_value* text) {
    if (text == nullptr || text->tag != ZT_TAG_TEXT || text->as.s == nullptr) return zt_json_new_string("");
    if ((text->spare & ZT_VALUE_SHARED_TEXT) == 0) return zt_json_new_string(text->as.s);
    // The record alone: its text is the value's.
    auto* node = static_cast<zt_json_node*>(std::malloc(zt_json_record_bytes(STRING_RECORD)));
    if (node == nullptr) return nullptr;
    std::memset(static_cast<void*>(node), 0, STRING_RECORD);
    zt_ref_init(node, &JSON_CLASS);
    node->kind = ZT_JSON_STRING;
    node->marks = ZT_JSON_MARK_SHARED_TEXT;
    zt_text_hold(text->as.s);
    node->as.string = text->as.s;
    return node;
}

zt_value zt_json_string_value(const zt_json_node* node) {
    if (node == nullptr || node->kind != ZT_JSON_STRING || node->as.string == nullptr) return zt_value_text("");
    if ((node->marks & ZT_JSON_MARK_SHARED_TEXT) == 0) return zt_value_text(node->as.string);
    zt_text_hold(node->as.string);
    zt_value value{};
    value.tag = ZT_TAG_TEXT;
    value.spare = ZT_VALUE_SHARED_TEXT;
    value.as.s = node->as.string;
    return value;
}

}  // extern "C"
