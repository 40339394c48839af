// Long joins of compiled join nodes (see zt_compiler_join.h).
#include "zt_compiler_join.h"

#include <cstring>
#include <optional>

#include "zt_text_join.h"

namespace {

// The joined text becomes the node's room (it is its only holder), so that a
// set of a variable takes it over as it takes a join made in place. Nada (a
// failed or cut-short join) leaves the empty text.
void adopt(zt_compiler_node& node, zt_value* joined) {
    if (joined->tag == ZT_TAG_TEXT) {
        const size_t length = zt_value_text_length(joined);
        if (char* room = zt_value_take_text_room(joined)) {
            zt_text_room_free(node.text);
            node.text = room;
            node.text_room = length + 1;
            node.text_length = length;
            return;
        }
        // Held elsewhere too (it never is): copied into the node's room.
        if (length + 1 > node.text_room) {
            if (char* grown = zt_text_room_resize(node.text, length)) {
                node.text = grown;
                node.text_room = length + 1;
            }
        }
        if (node.text != nullptr && length < node.text_room) {
            std::memcpy(node.text, joined->as.s, length + 1);
            node.text_length = length;
            zt_value_destroy(joined);
            return;
        }
    }
    zt_value_destroy(joined);
    if (node.text != nullptr) node.text[0] = '\0';
    node.text_length = 0;
}

}  // namespace

bool zt_compiler_join_resumes(zt_runtime_context* runtime, zt_compiler_node& node) {
    if (node.join_job == nullptr) return false;
    if (zt_runtime_resuming(runtime)) return true;
    zt_text_join_let_go(&node.join_job);
    return false;
}

const zt_value* zt_compiler_join_resume(zt_runtime_context* runtime, zt_compiler_node& node, zt_value* scratch) {
    zt_value joined{};
    // The kept job is found: nothing is made again.
    auto nothing = []() -> std::optional<zt_text_join_work> { return std::nullopt; };
    if (zt_text_join_parked(runtime, &node.join_job, nothing, &joined)) adopt(node, &joined);
    return zt_compiler_join_text(node, scratch);
}

void zt_compiler_join_park(zt_runtime_context* runtime, zt_compiler_node& node, const zt_compiler_join_texts& texts) {
    auto make = [&]() -> std::optional<zt_text_join_work> {
        std::optional<zt_work_text> left = zt_text_join_own(texts.left_value, texts.left, texts.left_length);
        std::optional<zt_work_text> right = zt_text_join_own(texts.right_value, texts.right, texts.right_length);
        // Out of memory gives the empty text, as a join in place gives.
        if (!left || !right) return std::nullopt;
        return zt_text_join_work{std::move(*left), std::move(*right)};
    };
    zt_value joined{};
    if (zt_text_join_parked(runtime, &node.join_job, make, &joined)) adopt(node, &joined);
}

const zt_value* zt_compiler_join_text(zt_compiler_node& node, zt_value* scratch) {
    *scratch = zt_value{};
    scratch->tag = ZT_TAG_TEXT;
    scratch->as.s = node.text != nullptr ? node.text : const_cast<char*>("");
    return scratch;
}
