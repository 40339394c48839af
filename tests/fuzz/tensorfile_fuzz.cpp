// The tensor file reader on arbitrary bytes: it never crashes or leaks, every
// tensor it answers has the element count of its shape and was backed by the
// file's bytes, and an accepted file written back reads as the same tensors.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "zt_tensor_file.h"

namespace {

void release_all(zt_tensor** list, int n) {
    for (int i = 0; i < n; i++) zt_tensor_release(list[i]);
    std::free(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    int n = -1;
    zt_tensor** list = zt_tensor_file_read_stream(file, size, "fuzz.ztt", &n);
    std::fclose(file);
    if (list == nullptr) {
        if (n != 0 || zt_tensor_last_error()[0] == '\0') std::abort();
        return 0;
    }
    size_t bytes = 8;
    for (int i = 0; i < n; i++) {
        const zt_tensor* t = list[i];
        if (t == nullptr || t->ndim < 0 || t->ndim > ZT_TENSOR_MAX_DIMS) std::abort();
        if (zt_tensor_shape_count(t->ndim, t->shape) != t->count) std::abort();
        bytes += 4 + 4 * static_cast<size_t>(t->ndim) + 4 * size_t{t->count};
    }
    if (bytes > size) std::abort();
    // Written back and read again: the same shapes and the same bits.
    char path[] = "/tmp/zt_tensorfile_fuzz_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
        close(fd);
        if (!zt_tensor_file_write(path, list, n)) std::abort();
        int m = -1;
        zt_tensor** again = zt_tensor_file_read(path, &m);
        std::remove(path);
        if (again == nullptr || m != n) std::abort();
        for (int i = 0; i < n; i++) {
            if (again[i]->ndim != list[i]->ndim || again[i]->count != list[i]->count ||
                std::memcmp(again[i]->shape, list[i]->shape, sizeof list[i]->shape) != 0 ||
                std::memcmp(again[i]->data, list[i]->data, 4 * size_t{list[i]->count}) != 0)
                std::abort();
        }
        release_all(again, m);
    }
    release_all(list, n);
    return 0;
}
