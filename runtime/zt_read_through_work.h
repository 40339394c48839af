// The work of a text block that reads its text through without building a
// tree: a check of the text, or the look-up of a path in it. The library's
// work record derives from zt_read_through_work and adds its run and finish.
#pragma once

#include <optional>
#include <string>

#include "zt_block.h"
#include "zt_value.h"

// What every read-through work holds: copies of the block's text and, for a
// look-up (get), of its path; `valid` is the check's answer.
struct zt_read_through_work {
    static constexpr bool JOINS = false;
    bool get = false;
    std::string text;
    std::string path;
    bool valid = false;
};

// The input's text when its value is a text, else the empty text.
inline const char* zt_read_through_text(zt_block* block, zt_runtime_context* context, int input) {
    const zt_value* value = zt_block_get_input(block, context, input);
    if (value == nullptr || value->tag != ZT_TAG_TEXT || value->as.s == nullptr) return "";
    return value->as.s;
}

// The work of a block: the text is input 0; a look-up (get) reads its path
// from input 1 too.
template <class Work>
std::optional<Work> zt_read_through_of(zt_block* block, zt_runtime_context* context, bool get) {
    std::optional<Work> work(std::in_place);
    work->get = get;
    work->text = zt_read_through_text(block, context, 0);
    if (get) work->path = zt_read_through_text(block, context, 1);
    return work;
}
