// Tensor files: the writer builds the whole file in memory and replaces the
// old one in one step; the reader checks every size against the bytes left in
// the file before it allocates anything.
#include "zt_tensor_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_compat.h"
#include "zt_utf8.h"
#include "zt_work.h"
#include "zt_tensor_param.h"

namespace {

constexpr char MAGIC[4] = {'Z', 'T', 'T', '1'};
constexpr size_t PATH_LIMIT = 1024;

void put_u32(unsigned char*& at, uint32_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
    at[2] = static_cast<unsigned char>(v >> 16);
    at[3] = static_cast<unsigned char>(v >> 24);
    at += 4;
}

uint32_t get_u32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// Reads exactly n bytes while they remain in the file.
// Reads n bytes in pieces of this many, asking between them whether the work
// must stop (a stop or a quit), so that a big file read on a worker ends soon.
constexpr size_t READ_PIECE = size_t{4} << 20;

bool take(FILE* file, size_t& left, void* out, size_t n) {
    if (n > left) return false;
    auto* at = static_cast<unsigned char*>(out);
    for (size_t done = 0; done < n;) {
        if (done > 0 && zt_work_cancelled()) return false;
        const size_t piece = std::min(READ_PIECE, n - done);
        if (std::fread(at + done, 1, piece, file) != piece) return false;
        done += piece;
    }
    left -= n;
    return true;
}

bool take_u32(FILE* file, size_t& left, uint32_t* v) {
    unsigned char b[4];
    if (!take(file, left, b, 4)) return false;
    *v = get_u32(b);
    return true;
}

void release_all(zt_tensor** tensors, int n) {
    for (int i = 0; i < n; i++) zt_tensor_release(tensors[i]);
    std::free(tensors);
}

// Whether a file could be made at the path: its folder takes new files and
// the path is not a folder.
bool can_open_for_writing(const char* path) {
    std::string folder(path);
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
    struct stat info {};
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return false;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(folder.c_str(), W_OK) == 0;
}

// Creates the folders of the path's prefixes ("/" separated; errors ignored).
void zt_tensor_make_parent_dirs(const char* path) {
    if (path == nullptr) return;
    char text[PATH_LIMIT];
    std::strncpy(text, path, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    for (size_t i = 1; text[i] != '\0'; i++) {
        if (text[i] != '/') continue;
        text[i] = '\0';
        zt_compat_mkdir(text, 0755);
        text[i] = '/';
    }
}

}  // namespace

extern "C" {

bool zt_tensor_file_write(const char* path, zt_tensor* const* tensors, int n) {
    if (n < 0) n = 0;
    size_t size = 8;
    for (int i = 0; i < n; i++) size += 4 + 4 * static_cast<size_t>(tensors[i]->ndim) + 4 * size_t{tensors[i]->count};
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    if (bytes == nullptr) {
        zt_tensor_set_error("sem memória");
        return false;
    }
    unsigned char* at = bytes;
    std::memcpy(at, MAGIC, 4);
    at += 4;
    put_u32(at, static_cast<uint32_t>(n));
    for (int i = 0; i < n; i++) {
        const zt_tensor* t = tensors[i];
        put_u32(at, static_cast<uint32_t>(t->ndim));
        for (int k = 0; k < t->ndim; k++) put_u32(at, static_cast<uint32_t>(t->shape[k]));
        for (uint32_t e = 0; e < t->count; e++) {
            uint32_t word;
            std::memcpy(&word, &t->data[e], 4);
            put_u32(at, word);
        }
    }
    zt_tensor_make_parent_dirs(path);
    bool ok = zt_compat_write_file_replacing(path, bytes, size) == 0;
    std::free(bytes);
    if (!ok) {
        if (!can_open_for_writing(path)) {
            zt_tensor_set_error("não abriu '%s' para gravar", path);
        } else {
            zt_tensor_set_error("falha ao gravar '%s'", path);
        }
    }
    return ok;
}

zt_tensor** zt_tensor_file_read_stream(FILE* file, size_t size, const char* path, int* n) {
    *n = 0;
    size_t left = size;
    char magic[4];
    uint32_t count = 0;
    if (!take(file, left, magic, 4) || std::memcmp(magic, MAGIC, 4) != 0 || !take_u32(file, left, &count) ||
        count > ZT_TENSOR_FILE_MAX_COUNT) {
        zt_tensor_set_error("'%s' não é um arquivo de tensores (.ztt)", path);
        return nullptr;
    }
    // Every record takes at least 8 bytes, so the count is checked against the
    // bytes left before the array is made.
    if (count > left / 8) {
        zt_tensor_set_error("'%s' está cortado ou corrompido", path);
        return nullptr;
    }
    auto* tensors = static_cast<zt_tensor**>(std::calloc(count > 0 ? count : 1, sizeof(zt_tensor*)));
    if (tensors == nullptr) {
        zt_tensor_set_error("sem memória");
        return nullptr;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint32_t ndim = 0;
        int shape[ZT_TENSOR_MAX_DIMS] = {};
        bool ok = take_u32(file, left, &ndim) && ndim <= static_cast<uint32_t>(ZT_TENSOR_MAX_DIMS);
        for (uint32_t k = 0; ok && k < ndim; k++) {
            uint32_t word = 0;
            ok = take_u32(file, left, &word);
            shape[k] = static_cast<int>(static_cast<int32_t>(word));
        }
        size_t elements = ok ? zt_tensor_shape_count(static_cast<int>(ndim), shape) : SIZE_MAX;
        // The data must be in the file before the tensor is made for it.
        ok = ok && elements <= ZT_TENSOR_MAX_COUNT && elements <= left / 4;
        zt_tensor* t = ok ? zt_tensor_new(static_cast<int>(ndim), shape) : nullptr;
        if (t != nullptr) {
            tensors[i] = t;
            ok = take(file, left, t->data, 4 * elements);
            for (size_t e = 0; ok && e < elements; e++) {
                uint32_t word = get_u32(reinterpret_cast<const unsigned char*>(&t->data[e]));
                std::memcpy(&t->data[e], &word, 4);
            }
        }
        if (t == nullptr || !ok) {
            release_all(tensors, static_cast<int>(i) + 1);
            zt_tensor_set_error("'%s' está cortado ou corrompido", path);
            return nullptr;
        }
    }
    *n = static_cast<int>(count);
    return tensors;
}

zt_tensor** zt_tensor_file_read(const char* path, int* n) {
    *n = 0;
    // Only a regular file: a pipe or a device would hold the script.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    FILE* file = zt_compat_open_regular(path, reason, sizeof reason);
    if (file == nullptr || zt_compat_check_size(file, SIZE_MAX, reason, sizeof reason) != 0) {
        if (file != nullptr) std::fclose(file);
        if (file == nullptr && reason[0] == '\0') zt_utf8_format(reason, sizeof reason, "%s", zt_compat_read_errno_text(errno));
        char after[ZT_COMPAT_REASON_SIZE + 4];
        zt_utf8_format(after, sizeof after, "'%s%s", reason[0] != '\0' ? ": " : "", reason);
        char message[ZT_TENSOR_ERROR_SIZE];
        zt_compat_file_message(message, sizeof message, "não abriu '", path, after);
        zt_tensor_set_error("%s", message);
        return nullptr;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        zt_tensor_set_error("não abriu '%s'", path);
        return nullptr;
    }
    zt_tensor** tensors = zt_tensor_file_read_stream(file, static_cast<size_t>(size), path, n);
    std::fclose(file);
    return tensors;
}

bool zt_tensor_params_save(const char* path) {
    int count = zt_tensor_param_count();
    auto* list = static_cast<zt_tensor**>(std::calloc(count > 0 ? count : 1, sizeof(zt_tensor*)));
    if (list == nullptr) {
        zt_tensor_set_error("sem memória");
        return false;
    }
    for (int i = 0; i < count; i++) list[i] = zt_tensor_param_at(i);
    bool ok = zt_tensor_file_write(path, list, count);
    std::free(list);
    return ok;
}

bool zt_tensor_params_load(const char* path) {
    int n = 0;
    zt_tensor** tensors = zt_tensor_file_read(path, &n);
    if (tensors == nullptr) return false;
    int params = zt_tensor_param_count();
    int applied = n < params ? n : params;
    // Every count first: a refused file leaves every parameter as it was.
    for (int i = 0; i < applied; i++) {
        zt_tensor* p = zt_tensor_param_at(i);
        if (tensors[i]->count != p->count) {
            zt_tensor_set_error("parâmetro %d: o arquivo tem %zu números e a camada %zu", i + 1,
                                static_cast<size_t>(tensors[i]->count), static_cast<size_t>(p->count));
            release_all(tensors, n);
            return false;
        }
    }
    for (int i = 0; i < applied; i++) {
        zt_tensor* p = zt_tensor_param_at(i);
        std::memcpy(p->data, tensors[i]->data, sizeof(float) * p->count);
        zt_tensor_release(tensors[i]);
        tensors[i] = nullptr;
    }
    zt_tensor_params_set_pending(tensors, n);
    return true;
}

}  // extern "C"
