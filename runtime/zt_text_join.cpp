// Joins of two texts that make a long text (see zt_text_join.h).
#include "zt_text_join.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes copied between two looks at the cancel token: a few milliseconds.
constexpr size_t COPY_STRIDE = size_t{8} << 20;

// Copies `size` bytes in strides; false when the work was let go meanwhile.
bool copy_bytes(char* to, const char* from, size_t size, const zt_park_cancel& cancel) {
    for (size_t done = 0; done < size;) {
        if (cancel.stopped()) return false;
        const size_t stride = std::min(COPY_STRIDE, size - done);
        std::memcpy(to + done, from + done, stride);
        done += stride;
    }
    return true;
}

}  // namespace

bool zt_text_join_too_long(size_t left, size_t right) {
    const size_t limit = zt_text_limit();
    return left > limit || right > limit - left;
}

size_t zt_text_join_bound(const zt_value* value, const char* text) {
    if (value != nullptr && value->tag == ZT_TAG_TEXT && value->as.s == text && zt_value_text_holders(value) > 0) {
        return zt_value_text_length(value);
    }
    return std::strlen(text);
}

std::optional<zt_work_text> zt_text_join_own(const zt_value* value, const char* text, size_t length) {
    if (value != nullptr && value->tag == ZT_TAG_TEXT && value->as.s == text && zt_value_text_holders(value) > 0) {
        // A shared text's bytes never change: the work shares them.
        return zt_work_text(zt_value_copy(value), length);
    }
    return zt_work_copy_text(text, length);
}

zt_park_result zt_text_join_work::operator()(const zt_park_cancel& cancel) const {
    const size_t left_length = strnlen(left.c_str(), left.size());
    const size_t right_length = strnlen(right.c_str(), right.size());
    char* joined = zt_text_room(left_length + right_length);
    if (joined != nullptr && (!copy_bytes(joined, left.c_str(), left_length, cancel) ||
                              !copy_bytes(joined + left_length, right.c_str(), right_length, cancel))) {
        zt_text_room_free(joined);
        return zt_park_result::failed(ZT_JOB_INTERRUPTED);
    }
    return zt_park_result(zt_value_from_text_room(joined, left_length + right_length));
}
