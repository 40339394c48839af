// The tensor object: creation, reference counting, release of whole graphs,
// gradient buffers, shape texts and the library's error text; and the library
// descriptor, whose init registers the library's blocks.
#include "zt_tensor.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_job.h"
#include "zt_library.h"
#include "zt_tensor_api.h"
#include "zt_tensor_blocks.h"
#include "zt_tensor_param.h"
#include "zt_tensor_pool.h"
#include "zt_utf8.h"

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace {

// Defined below.
void zt_tensor_destroy(void* object);
void zt_tensor_fini(zt_runtime_context* runtime, zt_library* library);
bool zt_tensor_init(zt_runtime_context* runtime, zt_library* library);

const zt_object_class_record TENSOR_CLASS = {"tensor", zt_tensor_destroy};

// Per thread: a long operation on a worker keeps its message apart from the
// blocks' thread.
thread_local char g_error[ZT_TENSOR_ERROR_SIZE];

const zt_library_descriptor DESCRIPTOR = {"zentro-tensor", "1.0.0", zt_tensor_init, zt_tensor_fini};

const zt_category_record CATEGORY = {"Tensores", 0.35f, 0.42f, 0.95f, 1.0f, 0.24f, 0.30f, 0.78f, 1.0f};

// --- element buffers ----------------------------------------------------------
// A training step makes tensors of the same shapes again and again; their
// buffers go back to a small cache of the thread that frees them and come out
// again for the next tensor of that size class, instead of going through the
// allocator (and, for large buffers, the kernel's fresh pages) every time.
// Classes climb in quarter steps between powers of two, so a cached buffer is
// at most a quarter larger than asked. A buffer's class follows from the
// element count alone, so the count of its tensor says how it was made.

constexpr int FIRST_CLASS_BITS = std::bit_width(ZT_TENSOR_CACHE_SMALLEST - 1);
constexpr int LAST_CLASS_BITS = std::bit_width(ZT_TENSOR_CACHE_LARGEST / sizeof(float) - 1);
constexpr int STEPS_PER_DOUBLING = 4;
constexpr int CACHE_CLASSES = (LAST_CLASS_BITS - FIRST_CLASS_BITS + 1) * STEPS_PER_DOUBLING;
// Buffers of one class a thread keeps.
constexpr int CACHE_SLOTS = 16;

// The class of a buffer of n floats, or -1 when such buffers are not cached;
// *floats gets the floats to allocate.
int buffer_class(size_t n, size_t* floats) {
    *floats = n;
    if (n < ZT_TENSOR_CACHE_SMALLEST || n > ZT_TENSOR_CACHE_LARGEST / sizeof(float)) return -1;
    const int bits = std::bit_width(n - 1);  // 2^(bits-1) < n <= 2^bits
    const size_t base = size_t{1} << (bits - 1);
    const size_t step = base / STEPS_PER_DOUBLING;
    const size_t steps = (n - base + step - 1) / step;  // 1..4
    *floats = base + steps * step;
    return (bits - FIRST_CLASS_BITS) * STEPS_PER_DOUBLING + static_cast<int>(steps) - 1;
}

// The floats of a buffer of class c.
size_t class_floats(int c) {
    const size_t base = size_t{1} << (c / STEPS_PER_DOUBLING + FIRST_CLASS_BITS - 1);
    return base + static_cast<size_t>(c % STEPS_PER_DOUBLING + 1) * (base / STEPS_PER_DOUBLING);
}

// Plain data, so that it stays usable after the thread's destructors ran; the
// guard below empties it when the thread ends.
struct buffer_cache {
    float* slots[CACHE_CLASSES][CACHE_SLOTS];
    int8_t used[CACHE_CLASSES];
    size_t bytes;
    size_t buffers;
    bool closed;  // the thread is ending: buffers go straight back
};

thread_local buffer_cache t_cache;

void empty_cache(buffer_cache& cache) {
    for (int c = 0; c < CACHE_CLASSES; c++) {
        for (int i = 0; i < cache.used[c]; i++) {
            ASAN_UNPOISON_MEMORY_REGION(cache.slots[c][i], class_floats(c) * sizeof(float));
            std::free(cache.slots[c][i]);
        }
        cache.used[c] = 0;
    }
    cache.bytes = 0;
    cache.buffers = 0;
}

struct cache_guard {
    bool armed = false;
    ~cache_guard() {
        empty_cache(t_cache);
        t_cache.closed = true;
    }
};

thread_local cache_guard t_cache_guard;

// A buffer of max(n, 1) floats, zero-filled when zeroed is set (else only an
// empty tensor's one float is), or NULL.
float* take_buffer(size_t n, bool zeroed) {
    const size_t wanted = n > 0 ? n : 1;
    size_t floats = 0;
    const int c = buffer_class(wanted, &floats);
    if (c >= 0 && t_cache.used[c] > 0) {
        float* buffer = t_cache.slots[c][--t_cache.used[c]];
        t_cache.bytes -= floats * sizeof(float);
        t_cache.buffers--;
        ASAN_UNPOISON_MEMORY_REGION(buffer, floats * sizeof(float));
        if (zeroed || n == 0) std::memset(buffer, 0, wanted * sizeof(float));
        return buffer;
    }
    if (!zeroed && c >= 0) {
        auto* buffer = static_cast<float*>(std::malloc(floats * sizeof(float)));
        if (buffer != nullptr && n == 0) buffer[0] = 0.0f;
        return buffer;
    }
    return static_cast<float*>(std::calloc(floats, sizeof(float)));
}

// Gives back a buffer that take_buffer made for n elements.
void give_buffer(float* buffer, size_t n) {
    if (buffer == nullptr) return;
    size_t floats = 0;
    const int c = buffer_class(n > 0 ? n : 1, &floats);
    const size_t bytes = floats * sizeof(float);
    if (c < 0 || t_cache.closed || t_cache.used[c] == CACHE_SLOTS ||
        t_cache.bytes + bytes > ZT_TENSOR_CACHE_BYTES) {
        std::free(buffer);
        return;
    }
    // The guard's destructor empties the cache when the thread ends.
    t_cache_guard.armed = true;
    ASAN_POISON_MEMORY_REGION(buffer, bytes);
    t_cache.slots[c][t_cache.used[c]++] = buffer;
    t_cache.bytes += bytes;
    t_cache.buffers++;
}

// Frees what a dying tensor owns besides its parents.
void free_owned(zt_tensor* t) {
    if (t->node.context != nullptr && t->node.context_free != nullptr) t->node.context_free(t->node.context);
    if (t->opt_state != nullptr && t->opt_state_free != nullptr) t->opt_state_free(t->opt_state);
    give_buffer(t->data, t->count);
    give_buffer(t->grad, t->count);
    std::free(t);
}

zt_tensor* new_tensor(int ndim, const int* shape, bool zeroed);

}  // namespace

extern "C" {

const zt_library_descriptor* zt_tensor_descriptor(void) { return &DESCRIPTOR; }

}  // extern "C"

namespace {

bool zt_tensor_init(zt_runtime_context* runtime, zt_library* library) {
    if (library == nullptr) return false;
    zt_library_set_category(library, &CATEGORY);
    zt_library_set_interface(library, zt_tensor_api_table());
    zt_tensor_pool_start();
    return zt_tensor_register_blocks(runtime, library);
}

void zt_tensor_fini(zt_runtime_context*, zt_library* library) {
    // Works a stop let go may still run on the pool and hold tensors.
    zt_job::drain_set_aside();
    if (library != nullptr) zt_library_set_interface(library, nullptr);
    zt_tensor_params_clear();
    zt_tensor_pool_stop();
}

}  // namespace

extern "C" {

size_t zt_tensor_shape_count(int ndim, const int* shape) {
    if (ndim < 0 || ndim > ZT_TENSOR_MAX_DIMS) return SIZE_MAX;
    size_t product = 1;
    bool over = false;
    for (int k = 0; k < ndim; k++) {
        if (shape[k] < 0) return SIZE_MAX;
        size_t size = static_cast<size_t>(shape[k]);
        if (size == 0) return 0;
        if (over) continue;
        if (product > SIZE_MAX / size) {
            over = true;
            continue;
        }
        product *= size;
    }
    if (over) return SIZE_MAX;
    return product;
}

zt_tensor* zt_tensor_new(int ndim, const int* shape) { return new_tensor(ndim, shape, true); }

zt_tensor* zt_tensor_new_unfilled(int ndim, const int* shape) { return new_tensor(ndim, shape, false); }

size_t zt_tensor_cached_buffers(size_t* bytes) {
    if (bytes != nullptr) *bytes = t_cache.bytes;
    return t_cache.buffers;
}

float* zt_tensor_work_take(size_t n) { return take_buffer(n, false); }

void zt_tensor_work_give(float* buffer, size_t n) { give_buffer(buffer, n); }

}  // extern "C"

namespace {

zt_tensor* new_tensor(int ndim, const int* shape, bool zeroed) {
    if (static_cast<unsigned>(ndim) > static_cast<unsigned>(ZT_TENSOR_MAX_DIMS)) {
        zt_tensor_set_error("tensor com %d eixos (o máximo é %d)", ndim, ZT_TENSOR_MAX_DIMS);
        return nullptr;
    }
    for (int k = 0; k < ndim; k++) {
        if (shape[k] < 0) {
            zt_tensor_set_error("eixo %d com tamanho negativo (%d)", k + 1, shape[k]);
            return nullptr;
        }
    }
    size_t count = zt_tensor_shape_count(ndim, shape);
    if (count > ZT_TENSOR_MAX_COUNT) {
        zt_tensor_set_error(ZT_TENSOR_TOO_BIG, count);
        return nullptr;
    }
    auto* t = static_cast<zt_tensor*>(std::calloc(1, sizeof(zt_tensor)));
    if (t == nullptr) {
        zt_tensor_set_error("sem memória");
        return nullptr;
    }
    t->data = take_buffer(count, zeroed);
    if (t->data == nullptr) {
        std::free(t);
        zt_tensor_set_error("sem memória para %zu números", count);
        return nullptr;
    }
    zt_ref_init(t, &TENSOR_CLASS);
    t->ndim = ndim;
    for (int k = 0; k < ndim; k++) t->shape[k] = shape[k];
    t->count = static_cast<uint32_t>(count);
    return t;
}

}  // namespace

extern "C" {

zt_tensor* zt_tensor_new_like(const zt_tensor* t) { return zt_tensor_new(t->ndim, t->shape); }

zt_tensor* zt_tensor_scalar(float x) {
    zt_tensor* t = zt_tensor_new(0, nullptr);
    if (t != nullptr) t->data[0] = x;
    return t;
}

zt_tensor* zt_tensor_copy(const zt_tensor* t) {
    zt_tensor* copy = zt_tensor_new_unfilled(t->ndim, t->shape);
    if (copy != nullptr) std::memcpy(copy->data, t->data, static_cast<size_t>(t->count) * sizeof(float));
    return copy;
}

zt_tensor* zt_tensor_retain(zt_tensor* t) {
    if (t != nullptr) zt_ref_retain(t);
    return t;
}

void zt_tensor_release(zt_tensor* t) {
    if (t != nullptr) zt_ref_release(t);
}

}  // extern "C"

namespace {

// The class destroy. Parents whose last reference the node held are destroyed in
// the same loop, so a chain of any length is freed without recursion.
void zt_tensor_destroy(void* object) {
    // A release list threaded through the dying tensors: a parent whose last
    // reference a dying node held joins the list instead of being destroyed
    // inside this one's destroy, so the depth of a graph costs no stack.
    auto* list = static_cast<zt_tensor*>(object);
    list->release_next = nullptr;
    while (list != nullptr) {
        zt_tensor* t = list;
        list = t->release_next;
        for (int i = 0; i < t->node.parent_count && i < ZT_TENSOR_MAX_PARENTS; i++) {
            zt_tensor* parent = t->node.parents[i];
            if (parent == nullptr) continue;
            if (parent->refcount > 1) {
                parent->refcount--;
                continue;
            }
            parent->refcount = 0;
            parent->release_next = list;
            list = parent;
        }
        free_owned(t);
    }
}

}  // namespace

extern "C" {

float* zt_tensor_grad_buffer(zt_tensor* t) {
    if (t == nullptr) return nullptr;
    if (t->grad == nullptr) t->grad = take_buffer(t->count, true);
    return t->grad;
}

int zt_tensor_shape_text(const zt_tensor* t, char* buffer, size_t size) {
    // The longest text: "[" + six sizes of 11 characters + five ", " + "]".
    char text[96];
    size_t length = 0;
    text[length++] = '[';
    for (int k = 0; t != nullptr && k < t->ndim; k++) {
        length += static_cast<size_t>(
            std::snprintf(text + length, sizeof text - length, k == 0 ? "%d" : ", %d", t->shape[k]));
    }
    text[length++] = ']';
    text[length] = '\0';
    if (buffer != nullptr && size > 0) {
        size_t n = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return static_cast<int>(length);
}

void zt_tensor_set_error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    zt_utf8_vformat(g_error, sizeof g_error, format, arguments);
    va_end(arguments);
}

const char* zt_tensor_last_error(void) { return g_error; }

}  // extern "C"
