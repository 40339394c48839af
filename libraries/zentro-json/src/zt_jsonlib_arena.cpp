// The json library's tree arena: bump allocation over chunks that double from
// 1 KiB to 1 MiB (a request above 256 KiB gets a chunk of its own), the root's
// record first in the first chunk.
#include "zt_jsonlib_arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t FIRST_CHUNK = 1024;
constexpr size_t LARGEST_CHUNK = size_t{1} << 20;
// Larger requests get a chunk of their own, so little of a chunk is left unused.
constexpr size_t OWN_CHUNK = LARGEST_CHUNK / 4;
constexpr size_t ALIGNMENT = alignof(zt_jsonlib_node);

constexpr size_t aligned(size_t bytes) { return (bytes + ALIGNMENT - 1) & ~(ALIGNMENT - 1); }

}  // namespace

bool zt_jsonlib_arena::add_chunk(size_t at_least) {
    size_t size = chunk_size_ == 0 ? FIRST_CHUNK : chunk_size_ * 2;
    if (size > LARGEST_CHUNK) size = LARGEST_CHUNK;
    chunk_size_ = size;
    if (at_least > size) size = at_least;
    if (size > SIZE_MAX - sizeof(chunk)) return false;
    auto* made = static_cast<chunk*>(std::malloc(sizeof(chunk) + size));
    if (made == nullptr) return false;
    made->size = size;
    if (first_ == nullptr) {
        made->next = nullptr;
        first_ = made;
        // The root's place.
        next_ = reinterpret_cast<char*>(made + 1) + aligned(sizeof(zt_jsonlib_node));
    } else {
        made->next = first_->next;
        first_->next = made;
        next_ = reinterpret_cast<char*>(made + 1);
    }
    end_ = reinterpret_cast<char*>(made + 1) + size;
    return true;
}

void* zt_jsonlib_arena::take(size_t bytes) {
    if (bytes > SIZE_MAX - ALIGNMENT) return nullptr;
    bytes = aligned(bytes);
    if (first_ != nullptr && bytes > OWN_CHUNK) {
        // A chunk of its own, linked after the first; the current one goes on.
        if (bytes > SIZE_MAX - sizeof(chunk)) return nullptr;
        auto* made = static_cast<chunk*>(std::malloc(sizeof(chunk) + bytes));
        if (made == nullptr) return nullptr;
        made->size = bytes;
        made->next = first_->next;
        first_->next = made;
        return made + 1;
    }
    if (first_ == nullptr || static_cast<size_t>(end_ - next_) < bytes) {
        // The first chunk also holds the root's record.
        const size_t root = first_ == nullptr ? aligned(sizeof(zt_jsonlib_node)) : 0;
        if (bytes > SIZE_MAX - root || !add_chunk(bytes + root)) return nullptr;
    }
    void* room = next_;
    next_ += bytes;
    return room;
}

zt_jsonlib_node* zt_jsonlib_arena::new_node(int kind) {
    auto* node = static_cast<zt_jsonlib_node*>(take(sizeof(zt_jsonlib_node)));
    if (node == nullptr) return nullptr;
    std::memset(static_cast<void*>(node), 0, sizeof *node);
    node->kind = kind;
    node->storage = ZT_JSONLIB_STORAGE_RECORD_IN_ARENA;
    return node;
}

char* zt_jsonlib_arena::copy_text(const char* text, size_t length) {
    if (length == SIZE_MAX) return nullptr;
    auto* copy = static_cast<char*>(take(length + 1));
    if (copy == nullptr) return nullptr;
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void** zt_jsonlib_arena::pointers(size_t count) {
    if (count > SIZE_MAX / sizeof(void*)) return nullptr;
    return static_cast<void**>(take(count * sizeof(void*)));
}

zt_jsonlib_node* zt_jsonlib_arena::hand_over(const zt_jsonlib_node* root) {
    if (first_ == nullptr && take(0) == nullptr) return nullptr;
    auto* place = reinterpret_cast<zt_jsonlib_node*>(first_ + 1);
    *place = *root;
    place->storage |= ZT_JSONLIB_STORAGE_RECORD_IN_ARENA | ZT_JSONLIB_STORAGE_ARENA_ROOT;
    first_ = nullptr;
    next_ = end_ = nullptr;
    chunk_size_ = 0;
    return place;
}

void zt_jsonlib_arena::release() {
    free_chain(first_);
    first_ = nullptr;
    next_ = end_ = nullptr;
    chunk_size_ = 0;
}

void zt_jsonlib_arena::free_root(zt_jsonlib_node* root) { free_chain(reinterpret_cast<chunk*>(root) - 1); }

void zt_jsonlib_arena::free_chain(chunk* c) {
    while (c != nullptr) {
        chunk* next = c->next;
        std::free(c);
        c = next;
    }
}
