// The code tab's files: reading a whole file into a buffer and writing a
// buffer out through a replacing write.
#include "zt_codetab.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>

#include "zt_compat.h"
#include "zt_tabs.h"
#include "zt_utf8.h"

namespace {

// 64-bit FNV-1a over the buffer's bytes, its length first.
uint64_t text_hash(const zt_code_tab* buffer) {
    uint64_t h = 14695981039346656037ull;
    const size_t length = buffer->text != nullptr && buffer->length > 0 ? static_cast<size_t>(buffer->length) : 0;
    auto mix = [&h](unsigned char byte) { h = (h ^ byte) * 1099511628211ull; };
    for (size_t k = 0; k < sizeof length; k++) mix(static_cast<unsigned char>(length >> (8 * k)));
    for (size_t i = 0; i < length; i++) mix(static_cast<unsigned char>(buffer->text[i]));
    return h;
}

}  // namespace

extern "C" {

bool zt_codetab_load_file(zt_code_tab* buffer, const char* path, char* error, size_t error_size) {
    auto fail = [&](const char* reason) {
        if (error != nullptr && error_size > 0) zt_utf8_format(error, error_size, "%s", reason);
        return false;
    };
    if (buffer == nullptr || path == nullptr || path[0] == '\0') return fail("caminho vazio");
    // A pipe, a device or a folder is refused before anything waits on it.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    size_t length = 0;
    errno = 0;
    char* data = zt_compat_read_regular(path, ZT_CODETAB_MAX_FILE, &length, reason, sizeof reason);
    if (data == nullptr) {
        // The reason names a refused kind, or the size and the limit.
        if (reason[0] != '\0') return fail(reason);
        return fail(errno == ENOMEM ? "sem memoria" : "nao abriu");
    }
    std::free(buffer->text);
    buffer->text = data;
    buffer->length = static_cast<int>(length);
    buffer->capacity = static_cast<int>(length + 1);
    buffer->cursor = 0;
    buffer->anchor = 0;
    buffer->highlight_dirty = 1;
    zt_codetab_mark_saved(buffer);
    if (error != nullptr && error_size > 0) error[0] = '\0';
    return true;
}

void zt_codetab_mark_saved(zt_code_tab* buffer) {
    if (buffer == nullptr) return;
    buffer->saved_hash = text_hash(buffer);
    buffer->saved_known = 1;
}

bool zt_codetab_unsaved(const zt_code_tab* buffer) {
    if (buffer == nullptr || buffer->text == nullptr || buffer->length <= 0) return false;
    return buffer->saved_known == 0 || buffer->saved_hash != text_hash(buffer);
}

bool zt_codetab_save_file(const zt_code_tab* buffer, const char* path) {
    if (buffer == nullptr || path == nullptr || path[0] == '\0') return false;
    size_t length = buffer->text != nullptr && buffer->length > 0 ? static_cast<size_t>(buffer->length) : 0;
    return zt_compat_write_file_replacing(path, buffer->text, length) == 0;
}

}  // extern "C"
