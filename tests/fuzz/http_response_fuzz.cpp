// The HTTP response reader on arbitrary bytes: the status line, the headers
// and the body (lengths, chunks, until the close) read through a transport
// that hands the bytes out in pieces of a size the first byte chooses. It
// never crashes, never hands out more than it was asked for or more than
// arrived, a known length is never exceeded, and an ended body stays ended.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zt_http.h"

namespace {

struct memory_transport {
    zt_transport base;  // first: the operations get this pointer
    const uint8_t* data;
    size_t size;
    size_t position;
    size_t piece;
};

ssize_t memory_read(zt_transport* transport, void* buffer, size_t size) {
    auto* memory = reinterpret_cast<memory_transport*>(transport);
    size_t take = memory->size - memory->position;
    if (take > size) take = size;
    if (take > memory->piece) take = memory->piece;
    std::memcpy(buffer, memory->data + memory->position, take);
    memory->position += take;
    return static_cast<ssize_t>(take);
}

ssize_t memory_write(zt_transport*, const void*, size_t size) { return static_cast<ssize_t>(size); }

void memory_close(zt_transport* transport) { delete reinterpret_cast<memory_transport*>(transport); }

const zt_transport_ops MEMORY_OPS = {"memoria", memory_read, memory_write, memory_close};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = static_cast<size_t>(data[0] % 16) + 1;
    const char* method = (data[0] & 0x80) != 0 ? "HEAD" : "GET";
    auto* memory = new memory_transport{};
    memory->base.ops = &MEMORY_OPS;
    memory->base.fd = -1;
    memory->data = data + 1;
    memory->size = size - 1;
    memory->piece = piece == 16 ? 65536 : piece;
    char error[ZT_HTTP_ERROR_SIZE] = "";
    zt_http_response* response = zt_http_read_head(&memory->base, "fuzz", method, error);
    if (response == nullptr) {
        if (error[0] == '\0' || std::strlen(error) >= sizeof error) std::abort();
        return 0;
    }
    if (response->status < 100 || response->status > 999) std::abort();
    uint8_t buffer[97];
    int64_t total = 0;
    for (int reads = 0; reads < 100000; reads++) {
        const size_t want = 1 + static_cast<size_t>(reads % 97);
        const int64_t n = zt_http_read_body(response, buffer, want);
        if (n > static_cast<int64_t>(want)) std::abort();
        if (n < 0) {
            if (response->error[0] == '\0') std::abort();
            break;
        }
        if (n == 0) {
            if (zt_http_read_body(response, buffer, want) != 0) std::abort();
            break;
        }
        total += n;
    }
    if (total > static_cast<int64_t>(size)) std::abort();
    if (!response->chunked && response->content_length >= 0 && total > response->content_length) std::abort();
    zt_http_release(response);
    return 0;
}
