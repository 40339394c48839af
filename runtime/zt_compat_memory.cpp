// Platform layer: large arrays offered huge pages; free memory given back.
#include "zt_compat.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;

#if defined(__GLIBC__)
// glibc's allocator gives each thread that allocates while another holds the
// lock a heap arena of its own. malloc_trim hands back the free pages inside
// every arena but cuts the free top of the main one only; a thread arena's
// top goes back only when a free leaves it above the trim threshold, which
// glibc raises on its own up to 64 MiB, the size of a whole heap. So the last
// heap of what a worker built (a split's words, freed on another thread or
// with a small piece kept last) stayed resident after the work was let go.
// One arena for every thread: all free memory is then what malloc_trim gives
// back. Set before main, while the process has one thread.
[[maybe_unused]] const bool g_one_arena = mallopt(M_ARENA_MAX, 1) == 1;
#endif

}  // namespace

extern "C" {

void* zt_compat_grow_large(void* old, size_t old_bytes, size_t new_bytes) {
    if (new_bytes < HUGE_PAGE_BYTES) return std::realloc(old, new_bytes != 0 ? new_bytes : 1);
    size_t rounded = (new_bytes + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (rounded < new_bytes) return nullptr;  // the size wrapped
    void* fresh = nullptr;
    if (posix_memalign(&fresh, HUGE_PAGE_BYTES, rounded) != 0 || fresh == nullptr) return nullptr;
    madvise(fresh, rounded, MADV_HUGEPAGE);  // a refusal only leaves small pages
    if (old != nullptr && old_bytes > 0) std::memcpy(fresh, old, old_bytes < new_bytes ? old_bytes : new_bytes);
    std::free(old);
    return fresh;
}

void zt_compat_offer_huge_pages(void* memory, size_t bytes) {
    if (memory == nullptr || bytes < 2 * HUGE_PAGE_BYTES) return;
    const auto start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t first = (start + HUGE_PAGE_BYTES - 1) & ~uintptr_t{HUGE_PAGE_BYTES - 1};
    const uintptr_t end = (start + bytes) & ~uintptr_t{HUGE_PAGE_BYTES - 1};
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void zt_compat_give_back_memory(void) {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // extern "C"
