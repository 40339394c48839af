// JSON node arenas: records bumped out of blocks that double from 4 KiB to
// 1 MiB (a record above a quarter of that gets a block of its own), each node
// laid out as the codec lays out a node's own storage, and counted so that the
// blocks go with the last node.
#include "zt_json_arena.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zt_json_internal.h"
#include "zt_ref.h"

namespace {

constexpr size_t FIRST_BLOCK = 4096;
constexpr size_t LARGEST_BLOCK = size_t{1} << 20;
constexpr size_t OWN_BLOCK = LARGEST_BLOCK / 4;
constexpr size_t ALIGNMENT = alignof(zt_json_node);

constexpr size_t aligned(size_t bytes) { return (bytes + ALIGNMENT - 1) & ~(ALIGNMENT - 1); }

struct block {
    block* next;
    size_t size;  // bytes after this header
};

void node_destroy(void* object);

}  // namespace

// The class record comes first: every node of the arena points at it, so a
// node finds its arena through its class.
struct zt_json_arena {
    zt_object_class_record cls;
    size_t holders;  // the nodes alive, and the builder until it lets go
    block* blocks;
    char* next;  // free room in the current block
    char* end;
    size_t block_size;
};

namespace {

zt_json_arena* arena_of(const zt_json_node* node) {
    return reinterpret_cast<zt_json_arena*>(const_cast<zt_object_class_record*>(node->cls));
}

void free_arena(zt_json_arena* arena) {
    block* b = arena->blocks;
    while (b != nullptr) {
        block* next = b->next;
        std::free(b);
        b = next;
    }
    arena->~zt_json_arena();
    std::free(arena);
}

void let_go(zt_json_arena* arena) {
    if (--arena->holders == 0) free_arena(arena);
}

void node_destroy(void* object) {
    auto* node = static_cast<zt_json_node*>(object);
    zt_json_arena* arena = arena_of(node);
    zt_json_release_contents(node);
    let_go(arena);
}

// Room for `bytes` (8-aligned), or NULL when out of memory.
void* take(zt_json_arena* arena, size_t bytes) {
    if (bytes > SIZE_MAX - ALIGNMENT - sizeof(block)) return nullptr;
    bytes = aligned(bytes);
    if (bytes > OWN_BLOCK) {
        // A block of its own, linked after the current one.
        auto* own = static_cast<block*>(std::malloc(sizeof(block) + bytes));
        if (own == nullptr) return nullptr;
        own->size = bytes;
        own->next = arena->blocks;
        arena->blocks = own;
        return own + 1;
    }
    if (static_cast<size_t>(arena->end - arena->next) < bytes) {
        size_t size = arena->block_size == 0 ? FIRST_BLOCK : arena->block_size * 2;
        // A record larger than the doubled block gets a block that holds it.
        while (size < bytes) size *= 2;
        if (size > LARGEST_BLOCK) size = LARGEST_BLOCK;
        auto* made = static_cast<block*>(std::malloc(sizeof(block) + size));
        if (made == nullptr) return nullptr;
        made->size = size;
        made->next = arena->blocks;
        arena->blocks = made;
        arena->block_size = size;
        arena->next = reinterpret_cast<char*>(made + 1);
        arena->end = arena->next + size;
    }
    void* room = arena->next;
    arena->next += bytes;
    return room;
}

// A zeroed record of `bytes` (the record and the storage after it) of the
// kind, counted as a holder of the arena.
zt_json_node* new_record(zt_json_arena* arena, size_t bytes, int kind) {
    auto* node = static_cast<zt_json_node*>(take(arena, zt_json_record_bytes(bytes)));
    if (node == nullptr) return nullptr;
    std::memset(static_cast<void*>(node), 0, sizeof(zt_json_node));
    zt_ref_init(node, &arena->cls);
    node->kind = kind;
    arena->holders++;
    return node;
}

}  // namespace

extern "C" {

zt_json_arena* zt_json_arena_new(void) {
    void* room = std::malloc(sizeof(zt_json_arena));
    if (room == nullptr) return nullptr;
    return new (room) zt_json_arena{{"JSON", node_destroy}, 1, nullptr, nullptr, nullptr, 0};
}

void zt_json_arena_release(zt_json_arena* arena) {
    if (arena != nullptr) let_go(arena);
}

zt_json_node* zt_json_arena_string(zt_json_arena* arena, const char* text, size_t length) {
    if (arena == nullptr || length > SIZE_MAX - ZT_JSON_STRING_RECORD - ALIGNMENT - 1) return nullptr;
    zt_json_node* node = new_record(arena, ZT_JSON_STRING_RECORD + length + 1, ZT_JSON_STRING);
    if (node == nullptr) return nullptr;
    // The text right after the string pointer, where the codec looks for a
    // text that shares the node's storage.
    node->as.string = reinterpret_cast<char*>(node) + ZT_JSON_STRING_RECORD;
    if (length > 0) std::memcpy(node->as.string, text, length);
    node->as.string[length] = '\0';
    return node;
}

zt_json_node* zt_json_arena_array(zt_json_arena* arena, int count, zt_json_node* const* items) {
    if (arena == nullptr || count < 0 || (count > 0 && items == nullptr)) return nullptr;
    for (int i = 0; i < count; i++) {
        if (items[i] == nullptr) return nullptr;
    }
    const auto slots = static_cast<size_t>(count);
    if (slots > (SIZE_MAX / 2) / sizeof(zt_json_node*)) return nullptr;
    // Items right after the array's fields, over the end of the record that
    // an array does not use: the record is never shorter than a node's.
    const size_t bytes = ZT_JSON_ARRAY_RECORD + slots * sizeof(zt_json_node*);
    zt_json_node* node = new_record(arena, bytes, ZT_JSON_ARRAY);
    if (node == nullptr) return nullptr;
    if (count > 0) {
        // At exactly their count: one more moves them to an array of their
        // own.
        auto** stored = reinterpret_cast<zt_json_node**>(reinterpret_cast<char*>(node) + ZT_JSON_ARRAY_RECORD);
        for (int i = 0; i < count; i++) {
            zt_json_retain(items[i]);
            stored[i] = items[i];
            zt_json_inherit_marks(node, items[i]);
        }
        node->as.array.items = stored;
        node->as.array.count = count;
        node->as.array.capacity = count;
    }
    return node;
}

zt_json_node* zt_json_arena_object(zt_json_arena* arena, int count, const char* const* keys,
                                   const size_t* key_lengths, zt_json_node* const* values) {
    if (arena == nullptr || count < 0 || (count > 0 && (keys == nullptr || key_lengths == nullptr || values == nullptr))) {
        return nullptr;
    }
    const auto slots = static_cast<size_t>(count);
    if (slots > (SIZE_MAX / 4) / (sizeof(char*) + sizeof(zt_json_node*))) return nullptr;
    size_t key_bytes = 0;
    for (size_t i = 0; i < slots; i++) {
        if (keys[i] == nullptr || values[i] == nullptr || key_lengths[i] > SIZE_MAX / 4 - key_bytes) return nullptr;
        key_bytes += key_lengths[i] + 1;
    }
    const size_t fixed = sizeof(zt_json_node) + slots * (sizeof(char*) + sizeof(zt_json_node*));
    // One byte more than the texts need, as the codec keeps: the end of the
    // last text stays inside the node's storage. An empty object is its
    // record alone.
    zt_json_node* node = new_record(arena, count > 0 ? fixed + key_bytes + 1 : sizeof(zt_json_node), ZT_JSON_OBJECT);
    if (node == nullptr) return nullptr;
    if (count > 0) {
        // Keys, values and key texts right after the record, the layout of
        // an object's own storage at a capacity of exactly its count.
        auto& o = node->as.object;
        o.keys = reinterpret_cast<char**>(node + 1);
        o.values = reinterpret_cast<zt_json_node**>(o.keys + slots);
        o.capacity = count;
        char* text = reinterpret_cast<char*>(o.values + slots);
        for (size_t i = 0; i < slots; i++) {
            std::memcpy(text, keys[i], key_lengths[i]);
            text[key_lengths[i]] = '\0';
            o.keys[i] = text;
            text += key_lengths[i] + 1;
            zt_json_retain(values[i]);
            o.values[i] = values[i];
            zt_json_inherit_marks(node, values[i]);
        }
        o.count = count;
    }
    return node;
}

zt_json_node* zt_json_arena_object_keyed(zt_json_arena* arena, zt_json_node* key_set, zt_json_node* const* values) {
    if (arena == nullptr || zt_json_kind(key_set) != ZT_JSON_OBJECT) return nullptr;
    const int count = key_set->as.object.count;
    // A key set keeps its keys right after its record.
    if (count == 0 || key_set->as.object.keys != reinterpret_cast<char**>(key_set + 1)) return nullptr;
    for (int i = 0; i < count; i++) {
        if (values[i] == nullptr) return nullptr;
    }
    const auto slots = static_cast<size_t>(count);
    zt_json_node* node = new_record(arena, sizeof(zt_json_node) + slots * sizeof(zt_json_node*), ZT_JSON_OBJECT);
    if (node == nullptr) return nullptr;
    // Values right after the record, keys the key set's: the layout of an
    // object that shares a key set's keys.
    auto& o = node->as.object;
    o.keys = key_set->as.object.keys;
    o.values = reinterpret_cast<zt_json_node**>(node + 1);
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

}  // extern "C"
