// The QR share payload reader and the collection of received parts on
// arbitrary bytes. The input is a sequence of payloads separated by 0xFF
// bytes (a byte no share payload of UTF-8 text holds). Reading never crashes
// and answers fields within their ranges; parts are stored with every byte;
// a completed share joins into exactly the bytes of its parts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zt_qr_overlays.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_fields(const uint8_t* payload, size_t length) {
    zt_qr_payload read{};
    if (!zt_qr_payload_parse(payload, length, &read)) return;
    size_t id = std::strlen(read.share_id);
    check(id >= 1 && id <= 7);
    for (size_t i = 0; i < id; i++) check(std::strchr("0123456789abcdef", read.share_id[i]) != nullptr);
    check(read.count >= 1 && read.count <= ZT_QR_MAX_PARTS);
    check(read.part >= 1 && read.part <= read.count);
    check(read.data_offset > 4 + id && read.data_offset <= length);
    check(payload[read.data_offset - 1] == '|');
    check(std::memcmp(payload, "ZT1|", 4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_fields(data, size);
    zt_qr_receive_state state{};
    size_t start = 0;
    while (start <= size) {
        const void* found = start < size ? std::memchr(data + start, 0xFF, size - start) : nullptr;
        size_t end = found != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(found) - data) : size;
        const uint8_t* payload = data + start;
        size_t length = end - start;
        check_fields(payload, length);
        if (zt_qr_receive_collect(&state, payload, length)) {
            size_t total = 0;
            for (int i = 0; i < state.part_count; i++) {
                check(state.parts[i].text != nullptr);
                total += state.parts[i].length;
            }
            size_t joined_length = 0;
            char* joined = zt_qr_receive_join(&state, &joined_length);
            check(joined != nullptr && joined_length == total && joined[total] == '\0');
            size_t at = 0;
            for (int i = 0; i < state.part_count; i++) {
                check(std::memcmp(joined + at, state.parts[i].text, state.parts[i].length) == 0);
                at += state.parts[i].length;
            }
            std::free(joined);
            zt_qr_receive_forget(&state);
        }
        check(state.received >= 0 && state.received <= state.part_count);
        start = end + 1;
    }
    zt_qr_receive_forget(&state);
    return 0;
}
