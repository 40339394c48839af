// String nodes for a tree built at once (a split's pieces, a table's cells):
// equal short texts share one node (strings never change), found through a
// small cache. Each text has two places in it; a new text takes the place of
// the one less used, so that texts that repeat (the words of a text, a column
// of a few values) stay while texts met once come and go.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "zt_json.h"
#include "zt_json_arena.h"

class zt_json_string_pool {
  public:
    // Texts up to this many bytes are looked for in the cache.
    static constexpr size_t SHARED_MAX = 24;

    // `slots` (a power of two) places in the cache; the nodes' records come
    // from an arena when `in_arena` is set, else each from its own allocation.
    zt_json_string_pool(size_t slots, bool in_arena);
    ~zt_json_string_pool();
    zt_json_string_pool(const zt_json_string_pool&) = delete;
    zt_json_string_pool& operator=(const zt_json_string_pool&) = delete;

    // A new reference to a string node of the text (which holds no NUL);
    // NULL when memory runs out.
    zt_json_node* of(std::string_view text);

  private:
    zt_json_node* make(std::string_view text);

    zt_json_arena* arena_ = nullptr;
    bool in_arena_;
    std::vector<zt_json_node*> cache_;
};
