// The json library's document tree: node constructors, arrays and objects
// that own their children, readers with defaults, and freeing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zt_jsonlib.h"
#include "zt_jsonlib_arena.h"

namespace {

constexpr int FIRST_CAPACITY = 8;

// The zeroed record is a valid empty node of every kind: count and capacity 0, no arrays, and
// storage 0, which means that both the record and its payload belong to the heap. Constructors
// therefore fill in just their own value. Returns null when out of memory.
zt_jsonlib_node* node_new(int kind) {
    auto* node = static_cast<zt_jsonlib_node*>(std::calloc(1, sizeof(zt_jsonlib_node)));
    if (node != nullptr) node->kind = kind;
    return node;
}

// The payload is the string text, or a container's arrays and key texts. It is tracked apart from
// the record itself, so a record inside the arena can own a heap payload after move_out_of_arena.
bool payload_in_arena(const zt_jsonlib_node* node) {
    return (node->storage & ZT_JSONLIB_STORAGE_PAYLOAD_IN_ARENA) != 0;
}

// Moves a container's arrays (and, for an object, its key texts) out of the
// arena into heap arrays of `capacity` entries. False when out of memory,
// with the node unchanged.
bool move_out_of_arena(zt_jsonlib_node* node, int capacity) {
    // The capacity must be at least node->count, because the existing entries are copied without a
    // further check; grow picks one that is larger.
    const auto slots = static_cast<size_t>(capacity);
    auto** items = static_cast<zt_jsonlib_node**>(std::malloc(slots * sizeof(zt_jsonlib_node*)));
    char** keys = nullptr;
    if (items != nullptr && node->kind == ZT_JSONLIB_OBJECT) {
        keys = static_cast<char**>(std::malloc(slots * sizeof(char*)));
        int copied = 0;
        for (; keys != nullptr && copied < node->count; copied++) {
            // Each key gets its own heap copy, since zt_jsonlib_free releases keys one by one once
            // the payload flag is cleared.
            keys[copied] = strdup(node->keys[copied]);
            if (keys[copied] == nullptr) break;
        }
        // A count short of node->count means that a strdup failed. With 3 keys and a failure at
        // index 1, copied is 1, so keys[0] is freed along with both new arrays.
        if (keys == nullptr || copied < node->count) {
            for (int i = 0; keys != nullptr && i < copied; i++) std::free(keys[i]);
            std::free(keys);
            keys = nullptr;
            std::free(items);
            items = nullptr;
        }
    }
    if (items == nullptr) return false;
    // Just the child pointers move. The children stay where they are, and their own storage flags
    // decide how they are freed later.
    if (node->count > 0) std::memcpy(items, node->items, static_cast<size_t>(node->count) * sizeof(zt_jsonlib_node*));
    // The node is changed from here on, after the last step that can fail. The old arrays are not
    // freed because they are part of the arena.
    node->items = items;
    node->keys = keys;
    node->capacity = capacity;
    // Clears the payload bit alone. The record and root bits must survive, or zt_jsonlib_free
    // would treat an arena record as a heap block.
    node->storage &= static_cast<uint8_t>(~ZT_JSONLIB_STORAGE_PAYLOAD_IN_ARENA);
    return true;
}

// Room for one more item (and key for objects): 8 at first, doubled after.
// A container whose arrays are in the arena moves them out first.
bool grow(zt_jsonlib_node* node) {
    if (payload_in_arena(node)) {
        int capacity = FIRST_CAPACITY;
        // Stops at the first capacity above count, so one slot is free on return: a count of 7
        // gives 8, 8 gives 16 and 20 gives 32.
        while (capacity <= node->count) {
            if (capacity > INT32_MAX / 2) return false;
            capacity *= 2;
        }
        return move_out_of_arena(node, capacity);
    }
    if (node->count < node->capacity) return true;
    // Doubling a larger capacity would overflow int.
    if (node->capacity > INT32_MAX / 2) return false;
    const int capacity = node->capacity == 0 ? FIRST_CAPACITY : node->capacity * 2;
    auto* items =
        static_cast<zt_jsonlib_node**>(std::realloc(node->items, static_cast<size_t>(capacity) * sizeof(zt_jsonlib_node*)));
    if (items == nullptr) return false;
    // Stored before the keys are touched: realloc may have released the old block, so the node
    // must point at the new one even if growing the keys then fails.
    node->items = items;
    if (node->kind == ZT_JSONLIB_OBJECT) {
        auto* keys = static_cast<char**>(std::realloc(node->keys, static_cast<size_t>(capacity) * sizeof(char*)));
        if (keys == nullptr) return false;  // items grew alone; the capacity stays the smaller one
        node->keys = keys;
    }
    node->capacity = capacity;
    return true;
}

}  // namespace

extern "C" {

zt_jsonlib_node* zt_jsonlib_new_null(void) { return node_new(ZT_JSONLIB_NULL); }

zt_jsonlib_node* zt_jsonlib_new_bool(bool value) {
    zt_jsonlib_node* node = node_new(ZT_JSONLIB_BOOL);
    if (node != nullptr) node->boolean = value ? 1 : 0;
    return node;
}

zt_jsonlib_node* zt_jsonlib_new_int(int64_t value) {
    zt_jsonlib_node* node = node_new(ZT_JSONLIB_INT);
    if (node != nullptr) node->integer = value;
    return node;
}

zt_jsonlib_node* zt_jsonlib_new_real(double value) {
    zt_jsonlib_node* node = node_new(ZT_JSONLIB_REAL);
    if (node != nullptr) node->real = value;
    return node;
}

zt_jsonlib_node* zt_jsonlib_new_string(const char* text) {
    zt_jsonlib_node* node = node_new(ZT_JSONLIB_STRING);
    if (node == nullptr) return nullptr;
    // The node owns a copy, so the caller keeps its text. Null is stored as an empty string.
    node->string = strdup(text != nullptr ? text : "");
    if (node->string == nullptr) {
        std::free(node);
        return nullptr;
    }
    return node;
}

zt_jsonlib_node* zt_jsonlib_new_array(void) { return node_new(ZT_JSONLIB_ARRAY); }

zt_jsonlib_node* zt_jsonlib_new_object(void) { return node_new(ZT_JSONLIB_OBJECT); }

// Takes ownership of node. If the append is refused or memory runs out, node is freed here, so the
// caller must not use or free it afterwards.
void zt_jsonlib_array_append(zt_jsonlib_node* array, zt_jsonlib_node* node) {
    // Appending an array to itself is ignored without freeing, since freeing node would destroy
    // the array the caller still holds.
    if (node == nullptr || node == array) return;
    if (array == nullptr || array->kind != ZT_JSONLIB_ARRAY || !grow(array)) {
        zt_jsonlib_free(node);
        return;
    }
    array->items[array->count++] = node;
}

// Takes ownership of node as zt_jsonlib_array_append does, and copies the key. An existing key has
// its value replaced, so keys set through here stay unique; a new one goes at the end, which keeps
// insertion order.
void zt_jsonlib_object_set(zt_jsonlib_node* object, const char* key, zt_jsonlib_node* node) {
    if (node == nullptr || node == object) return;
    if (object == nullptr || object->kind != ZT_JSONLIB_OBJECT || key == nullptr) {
        zt_jsonlib_free(node);
        return;
    }
    for (int i = 0; i < object->count; i++) {
        if (std::strcmp(object->keys[i], key) == 0) {
            // Replacing needs no memory: the slot is overwritten in place, even in an arena array,
            // and the entry keeps its key and position. Pointers to the old value fetched earlier
            // become invalid.
            zt_jsonlib_free(object->items[i]);
            object->items[i] = node;
            return;
        }
    }
    // Growing comes first so that no key copy has to be undone if it fails. If the copy fails
    // instead, the object keeps the larger arrays with its count unchanged.
    char* copy = grow(object) ? strdup(key) : nullptr;
    if (copy == nullptr) {
        zt_jsonlib_free(node);
        return;
    }
    object->keys[object->count] = copy;
    object->items[object->count] = node;
    object->count++;
}

// Compares keys byte by byte from the front, so the cost grows with the number of entries. The
// returned child still belongs to the object and must not be freed by the caller.
zt_jsonlib_node* zt_jsonlib_object_get(const zt_jsonlib_node* object, const char* key) {
    if (object == nullptr || object->kind != ZT_JSONLIB_OBJECT || key == nullptr) return nullptr;
    for (int i = 0; i < object->count; i++) {
        if (std::strcmp(object->keys[i], key) == 0) return object->items[i];
    }
    return nullptr;
}

zt_jsonlib_node* zt_jsonlib_array_get(const zt_jsonlib_node* array, int index) {
    if (array == nullptr || array->kind != ZT_JSONLIB_ARRAY || index < 0 || index >= array->count) return nullptr;
    return array->items[index];
}

int zt_jsonlib_count(const zt_jsonlib_node* node) {
    if (node == nullptr || (node->kind != ZT_JSONLIB_ARRAY && node->kind != ZT_JSONLIB_OBJECT)) return 0;
    return node->count;
}

// The text returned belongs to the node and lasts no longer than it does. Other kinds are not
// converted; they give the fallback.
const char* zt_jsonlib_as_string(const zt_jsonlib_node* node, const char* fallback) {
    return node != nullptr && node->kind == ZT_JSONLIB_STRING && node->string != nullptr ? node->string : fallback;
}

// Bools and numbers convert; strings are not parsed and, like null nodes and containers, give the
// fallback.
int64_t zt_jsonlib_as_int(const zt_jsonlib_node* node, int64_t fallback) {
    if (node == nullptr) return fallback;
    switch (node->kind) {
        case ZT_JSONLIB_BOOL: return node->boolean != 0 ? 1 : 0;
        case ZT_JSONLIB_INT: return node->integer;
        case ZT_JSONLIB_REAL: {
            // Truncated towards zero; out of range saturates, NaN gives 0.
            const double d = node->real;
            if (std::isnan(d)) return 0;
            // The literal rounds to 2^63 as a double, so >= catches the first value that does not
            // fit. Both limits must be tested before the cast, which is undefined for values out
            // of range.
            if (d >= 9223372036854775807.0) return INT64_MAX;
            if (d <= -9223372036854775808.0) return INT64_MIN;
            return static_cast<int64_t>(d);
        }
        default: return fallback;
    }
}

// Bools give the fallback here, unlike in zt_jsonlib_as_int. Integers beyond 2^53 in size may be
// rounded.
double zt_jsonlib_as_real(const zt_jsonlib_node* node, double fallback) {
    if (node == nullptr) return fallback;
    if (node->kind == ZT_JSONLIB_REAL) return node->real;
    if (node->kind == ZT_JSONLIB_INT) return static_cast<double>(node->integer);
    return fallback;
}

// Integers count as true when not zero; reals give the fallback, even 0.0 and 1.0.
bool zt_jsonlib_as_bool(const zt_jsonlib_node* node, bool fallback) {
    if (node == nullptr) return fallback;
    if (node->kind == ZT_JSONLIB_BOOL) return node->boolean != 0;
    if (node->kind == ZT_JSONLIB_INT) return node->integer != 0;
    return fallback;
}

// Frees a whole tree, children before their parent, since the parent's arrays are needed to reach
// them. Record and payload are decided separately from the storage bits.
void zt_jsonlib_free(zt_jsonlib_node* node) {
    if (node == nullptr) return;
    const bool arena_payload = payload_in_arena(node);
    if (node->kind == ZT_JSONLIB_ARRAY || node->kind == ZT_JSONLIB_OBJECT) {
        for (int i = 0; i < node->count; i++) {
            // Children are visited even when the arrays lie in the arena, because a child may own
            // heap memory, for example after grow moved its arrays out.
            zt_jsonlib_free(node->items[i]);
            if (node->keys != nullptr && !arena_payload) std::free(node->keys[i]);
        }
        if (!arena_payload) {
            std::free(node->items);
            std::free(node->keys);
        }
    } else if (node->kind == ZT_JSONLIB_STRING && !arena_payload) {
        std::free(node->string);
    }
    // Runs last, when the walk no longer needs anything in the arena. The root goes to free_root,
    // other arena records are left alone, and heap records are freed singly.
    if ((node->storage & ZT_JSONLIB_STORAGE_ARENA_ROOT) != 0) {
        zt_jsonlib_arena::free_root(node);
    } else if ((node->storage & ZT_JSONLIB_STORAGE_RECORD_IN_ARENA) == 0) {
        std::free(node);
    }
}

}  // extern "C"
