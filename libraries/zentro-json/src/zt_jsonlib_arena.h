// The arena a parsed json library tree lives in: records, texts and exact-size
// arrays taken from a few large chunks and freed all at once with the root.
#pragma once

#include <cstddef>

#include "zt_jsonlib.h"

// Chunks are linked from the first one, whose data starts with the root's
// record, so the root alone finds every chunk when it is freed.
class zt_jsonlib_arena {
  public:
    zt_jsonlib_arena() = default;
    ~zt_jsonlib_arena() { release(); }
    zt_jsonlib_arena(const zt_jsonlib_arena&) = delete;
    zt_jsonlib_arena& operator=(const zt_jsonlib_arena&) = delete;

    // A zero-filled record of the kind (storage: in the arena), or NULL when
    // out of memory.
    zt_jsonlib_node* new_node(int kind);
    // A copy of length bytes of text with a NUL, or NULL when out of memory.
    char* copy_text(const char* text, size_t length);
    // Room for count pointers, or NULL when out of memory or too many.
    void** pointers(size_t count);
    // Moves the record into the root's place at the start of the first chunk
    // and hands the arena over to it: zt_jsonlib_free of the root frees every
    // chunk. NULL (the arena kept) when there is no first chunk.
    zt_jsonlib_node* hand_over(const zt_jsonlib_node* root);
    // Frees every chunk (the records taken become invalid).
    void release();
    // Frees every chunk of the arena handed over to `root` (a node with
    // ZT_JSONLIB_STORAGE_ARENA_ROOT).
    static void free_root(zt_jsonlib_node* root);

  private:
    struct chunk {
        chunk* next;
        size_t size;  // bytes of data after the header
    };
    static void free_chain(chunk* c);
    void* take(size_t bytes);
    bool add_chunk(size_t at_least);

    chunk* first_ = nullptr;
    char* next_ = nullptr;  // free room in the current chunk
    char* end_ = nullptr;
    size_t chunk_size_ = 0;
};
