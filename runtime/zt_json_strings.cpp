// The string-node pool: equal short texts of a tree built at once share one node.
#include "zt_json_strings.h"

#include <cstdint>
#include <cstring>

#include "zt_json_internal.h"

// Short texts hash to two cache slots; a hit returns the cached node with one more reference, a
// miss builds a node that the cache and the caller both hold.
zt_json_string_pool::zt_json_string_pool(size_t slots, bool in_arena)
    : arena_(in_arena ? zt_json_arena_new() : nullptr), in_arena_(in_arena), cache_(slots, nullptr) {}

zt_json_string_pool::~zt_json_string_pool() {
    // The nodes go before the arena, which may hold their records.
    for (zt_json_node* node : cache_) zt_json_release(node);
    zt_json_arena_release(arena_);
}

zt_json_node* zt_json_string_pool::make(std::string_view text) {
    // If the arena could not be created, this returns NULL rather than falling back to single
    // allocations.
    if (in_arena_) return arena_ != nullptr ? zt_json_arena_string(arena_, text.data(), text.size()) : nullptr;
    zt_json_node* node = zt_json_alloc_string(text.size());
    if (node != nullptr) {
        // An empty view may carry a null pointer, which memcpy must not get.
        if (!text.empty()) std::memcpy(node->as.string, text.data(), text.size());
        node->as.string[text.size()] = '\0';
    }
    return node;
}

zt_json_node* zt_json_string_pool::of(std::string_view text) {
    if (text.size() > SHARED_MAX || cache_.empty()) return make(text);
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    const size_t mask = cache_.size() - 1;
    // With 512 slots the mask is 511, so hash bits 0-8 and 32-40 pick the places, which may
    // coincide.
    zt_json_node*& one = cache_[hash & mask];
    zt_json_node*& other = cache_[(hash >> 32) & mask];
    for (zt_json_node* slot : {one, other}) {
        if (slot != nullptr && text == slot->as.string) {
            zt_json_retain(slot);
            return slot;
        }
    }
    zt_json_node* made = make(text);
    if (made == nullptr) return nullptr;
    // An empty place is taken first; otherwise refcounts 3 and 1 evict the second, and a tie
    // evicts the first.
    zt_json_node*& slot = one == nullptr || (other != nullptr && one->refcount <= other->refcount) ? one : other;
    zt_json_release(slot);
    slot = made;
    // The slot keeps the creation reference, so a later eviction leaves the caller's intact.
    zt_json_retain(made);
    return made;
}
