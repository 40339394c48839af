// The code tab: loading and saving its text.
#include "zt_codetab.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_tabs.h"
#include "zt_utf8.h"

extern "C" {

void zt_codetab_select_word(zt_editor*, float, float) {}
void zt_codetab_open_sample(zt_editor*) {}

bool zt_codetab_load_file(zt_code_tab* buffer, const char* path, char* error, size_t error_size) {
    auto fail = [&](const char* reason) {
        if (error != nullptr && error_size > 0) zt_utf8_format(error, error_size, "%s", reason);
        return false;
    };
    if (buffer == nullptr || path == nullptr || path[0] == '\0') return fail("caminho vazio");
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return fail("nao abriu");
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return fail("nao e um arquivo");
    }
    if (static_cast<unsigned long long>(info.st_size) > ZT_CODETAB_MAX_FILE) {
        std::fclose(file);
        return fail("arquivo grande demais (limite de 16 MiB)");
    }
    // Read up to one byte past the limit, so that a file that grew since fstat is still refused.
    size_t capacity = static_cast<size_t>(info.st_size) + 1;
    char* data = static_cast<char*>(std::malloc(capacity + 1));
    if (data == nullptr) {
        std::fclose(file);
        return fail("sem memoria");
    }
    size_t length = 0;
    for (;;) {
        if (length == capacity) {
            if (capacity > ZT_CODETAB_MAX_FILE) break;
            size_t grown = capacity * 2 > ZT_CODETAB_MAX_FILE + 1 ? ZT_CODETAB_MAX_FILE + 1 : capacity * 2;
            char* bigger = static_cast<char*>(std::realloc(data, grown + 1));
            if (bigger == nullptr) {
                std::free(data);
                std::fclose(file);
                return fail("sem memoria");
            }
            data = bigger;
            capacity = grown;
        }
        size_t got = std::fread(data + length, 1, capacity - length, file);
        length += got;
        if (got == 0) break;
    }
    bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) {
        std::free(data);
        return fail("erro de leitura");
    }
    if (length > ZT_CODETAB_MAX_FILE) {
        std::free(data);
        return fail("arquivo grande demais (limite de 16 MiB)");
    }
    data[length] = '\0';
    std::free(buffer->text);
    buffer->text = data;
    buffer->length = static_cast<int>(length);
    buffer->capacity = static_cast<int>(capacity + 1);
    buffer->cursor = 0;
    buffer->anchor = 0;
    buffer->highlight_dirty = 1;
    if (error != nullptr && error_size > 0) error[0] = '\0';
    return true;
}

bool zt_codetab_save_file(const zt_code_tab* buffer, const char* path) {
    if (buffer == nullptr || path == nullptr || path[0] == '\0') return false;
    std::string temporary = std::string(path) + ".tmp-XXXXXX";
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return false;
    // The saved file keeps the mode of the file it replaces, else the usual 0644.
    struct stat existing {};
    fchmod(descriptor, stat(path, &existing) == 0 ? (existing.st_mode & 07777) : 0644);
    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
        unlink(temporary.c_str());
        return false;
    }
    size_t length = buffer->text != nullptr && buffer->length > 0 ? static_cast<size_t>(buffer->length) : 0;
    bool ok = length == 0 || std::fwrite(buffer->text, 1, length, file) == length;
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

}  // extern "C"
