// The runtime context: allocator hooks, the lists of blocks, types and
// libraries, block ids, the error and caught texts, and the base directory.
#include "zt_runtime.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_block.h"
#include "zt_compat.h"
#include "zt_job.h"
#include "zt_let_go.h"
#include "zt_library.h"
#include "zt_type.h"
#include "zt_utf8.h"

namespace {

// Static storage, so it is empty until zt_runtime_set_base_dir runs, and every context in the
// process shares it.
char g_base_dir[ZT_BASE_DIR_SIZE];

void* default_alloc(size_t size, void*) { return std::malloc(size); }
void default_free(void* pointer, void*) { std::free(pointer); }

// Takes the list fields by reference and fills them in place. On failure the capacity is already
// set while the array is null, so the caller must drop the context, as zt_runtime_create does.
template <typename T>
bool list_init(zt_runtime_context* c, T**& items, int& capacity, int first) {
    capacity = first;
    items = static_cast<T**>(zt_runtime_alloc(c, sizeof(T*) * static_cast<size_t>(first)));
    return items != nullptr;
}

// Appends without looking for duplicates: an item added twice is listed twice. False means a null
// argument or no memory, and the list is then as it was.
template <typename T>
bool list_add(zt_runtime_context* c, T**& items, int& count, int& capacity, T* item) {
    if (c == nullptr || item == nullptr) return false;
    if (count == capacity) {
        // Doubling keeps appends cheap: a full list of 64 grows to 128. A capacity of 0 would stay
        // 0 when doubled, hence the 1.
        int grown = capacity > 0 ? capacity * 2 : 1;
        auto** bigger = static_cast<T**>(zt_runtime_alloc(c, sizeof(T*) * static_cast<size_t>(grown)));
        if (bigger == nullptr) return false;
        if (count > 0) std::memcpy(bigger, items, sizeof(T*) * static_cast<size_t>(count));
        // The old array is freed only after the copy, so a failed allocation above loses nothing.
        zt_runtime_free(c, items);
        items = bigger;
        capacity = grown;
    }
    items[count++] = item;
    return true;
}

// Searches from the end: blocks are mostly removed newest first.
template <typename T>
void list_remove(T** items, int& count, T* item) {
    if (items == nullptr || item == nullptr) return;
    for (int i = count - 1; i >= 0; i--) {
        if (items[i] == item) {
            // The last item fills the gap, so list order is not kept: taking B out of A, B, C, D
            // leaves A, D, C. Indexes held across a removal may then point at another item.
            items[i] = items[count - 1];
            count--;
            return;
        }
    }
}

// FNV-1a over the bytes of the name; the 32-bit multiplication is meant to wrap. The cast to
// unsigned char gives bytes above 127 the same hash whether or not plain char is signed.
uint32_t name_hash(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p != '\0'; p++) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    return h;
}

// Puts a type in the index unless a type of that name is there already: the
// list's first type of a name is the one a lookup answers.
void index_insert(zt_runtime_context* c, zt_block_type* type) {
    if (type->name == nullptr) return;
    // The capacity is a power of two, so this mask stands in for a modulo: with 64 slots it is 63,
    // and a probe at slot 63 goes on at slot 0. The loop has no other bound; it ends because at
    // least half of the slots are kept empty.
    uint32_t mask = static_cast<uint32_t>(c->type_index_capacity - 1);
    for (uint32_t i = name_hash(type->name) & mask;; i = (i + 1) & mask) {
        zt_block_type* there = c->type_index[i];
        if (there == nullptr) {
            c->type_index[i] = type;
            return;
        }
        if (std::strcmp(there->name, type->name) == 0) return;
    }
}

// Makes the index anew for the types in list order, with room for half empty.
void index_rebuild(zt_runtime_context* c) {
    // The doubling stops once twice the type count plus two fits: 31 types need 64 slots, 32 types
    // need 66 and so get 128.
    int capacity = 64;
    while (capacity < 2 * (c->type_count + 1)) capacity *= 2;
    if (capacity != c->type_index_capacity) {
        // The old index is freed before the new one is asked for; its content is not needed, as
        // every type is inserted again from the list.
        zt_runtime_free(c, c->type_index);
        c->type_index = static_cast<zt_block_type**>(zt_runtime_alloc(c, sizeof(zt_block_type*) * static_cast<size_t>(capacity)));
        // Capacity 0 after a failed allocation makes the next rebuild differ from it and allocate
        // again, so the memset branch never meets a null index.
        c->type_index_capacity = c->type_index != nullptr ? capacity : 0;
    } else {
        // Null marks a free slot, so the reused array must be wiped. A fresh one comes zero-filled
        // from zt_runtime_alloc.
        std::memset(c->type_index, 0, sizeof(zt_block_type*) * static_cast<size_t>(capacity));
    }
    c->type_index_stale = c->type_index == nullptr;
    if (c->type_index == nullptr) return;
    for (int i = 0; i < c->type_count; i++) index_insert(c, c->types[i]);
}

// Destroys every instance, the newest end of the block list first. A deinit may
// destroy or create other blocks, so the scan repeats until a whole pass from
// the end meets no instance.
void destroy_instances(zt_runtime_context* c) {
    bool found = true;
    while (found) {
        found = false;
        int i = c->block_count - 1;
        while (i >= 0) {
            // The bound is checked again because destroying one block may shorten the list by
            // several.
            if (i < c->block_count && c->blocks[i]->kind == ZT_KIND_INSTANCE) {
                zt_block_destroy(c->blocks[i], c);
                found = true;
            }
            // Steps down from i or from the end of the shortened list, whichever is lower. With 5
            // blocks and i at 4, a destroy that removes three leaves 2, and the scan goes on at
            // index 1.
            i = (i < c->block_count ? i : c->block_count) - 1;
        }
    }
}

}  // namespace

extern "C" {

// Leaves *out null on every failure, and sets it only once all three lists exist. The type index
// is not made here but by the first name lookup.
bool zt_runtime_create(zt_runtime_context** out, const zt_runtime_config* config) {
    if (out == nullptr) return false;
    *out = nullptr;
    zt_alloc_hook alloc = config != nullptr && config->alloc != nullptr ? config->alloc : default_alloc;
    zt_free_hook release = config != nullptr && config->free != nullptr ? config->free : default_free;
    void* user = config != nullptr ? config->user : nullptr;
    // The user pointer belongs to a custom allocator; without one, both hooks are handed null.
    if (alloc == default_alloc) user = nullptr;

    auto* c = static_cast<zt_runtime_context*>(alloc(sizeof(zt_runtime_context), user));
    if (c == nullptr) return false;
    // The zeroes matter beyond tidiness: the cleanup below may free lists that were never
    // allocated, and zt_runtime_free skips null pointers.
    std::memset(c, 0, sizeof *c);
    c->alloc = alloc;
    c->free = release;
    c->user = user;
    // Ids start at 1, as zt_runtime_next_id answers 0 for a missing context.
    c->next_id = 1;

    // Zero and negative capacities both fall back to the default.
    auto pick = [&](int configured, int fallback) { return configured > 0 ? configured : fallback; };
    int blocks = pick(config != nullptr ? config->initial_block_capacity : 0, ZT_FIRST_BLOCK_CAPACITY);
    int types = pick(config != nullptr ? config->initial_type_capacity : 0, ZT_FIRST_TYPE_CAPACITY);
    int libraries = pick(config != nullptr ? config->initial_library_capacity : 0, ZT_FIRST_LIBRARY_CAPACITY);
    if (!list_init(c, c->blocks, c->block_capacity, blocks) || !list_init(c, c->types, c->type_capacity, types) ||
        !list_init(c, c->libraries, c->library_capacity, libraries)) {
        zt_runtime_free(c, c->blocks);
        zt_runtime_free(c, c->types);
        zt_runtime_free(c, c->libraries);
        release(c, user);
        return false;
    }
    *out = c;
    return true;
}

void zt_runtime_destroy(zt_runtime_context** context) {
    if (context == nullptr || *context == nullptr) return;
    zt_runtime_context* c = *context;

    // Instances go while their types and libraries are still registered, so a deinit can still use
    // them.
    destroy_instances(c);
    // Works the blocks let go are over and freed while their libraries remain.
    zt_job::drain_set_aside();
    zt_let_go_drain();
    // The last library is looked up afresh on each turn. The loop ends only if each unload takes
    // its library off the list; the block loop below relies on zt_block_destroy in the same way.
    while (c->library_count > 0) {
        zt_library_unload(c, c->libraries[c->library_count - 1]);
    }
    while (c->block_count > 0) {
        zt_block_destroy(c->blocks[c->block_count - 1], c);
    }

    zt_runtime_free(c, c->blocks);
    zt_runtime_free(c, c->types);
    zt_runtime_free(c, c->type_index);
    zt_runtime_free(c, c->libraries);
    // The context itself goes last, because every zt_runtime_free above reads the hook and user
    // pointer from it.
    zt_free_hook release = c->free;
    void* user = c->user;
    release(c, user);
    *context = nullptr;
}

void* zt_runtime_alloc(zt_runtime_context* context, size_t size) {
    if (context == nullptr) return nullptr;
    void* memory = context->alloc(size, context->user);
    // Zeroed here, whatever the hook returns: the type index relies on it for its empty slots.
    if (memory != nullptr) std::memset(memory, 0, size);
    return memory;
}

// Needs the context that made the memory, since the hook and its user pointer come from there.
void zt_runtime_free(zt_runtime_context* context, void* pointer) {
    if (context != nullptr && pointer != nullptr) context->free(pointer, context->user);
}

// Null for a null text or when memory runs out. The copy is the caller's, to be freed with
// zt_runtime_free on the same context.
char* zt_runtime_strdup(zt_runtime_context* context, const char* text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(zt_runtime_alloc(context, length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

uint64_t zt_runtime_next_id(zt_runtime_context* context) {
    if (context == nullptr) return 0;
    return context->next_id++;
}

bool zt_runtime_add_block(zt_runtime_context* c, zt_block* block) {
    return c != nullptr && list_add(c, c->blocks, c->block_count, c->block_capacity, block);
}

// Keeps the name index in step with the list where that is cheap, and otherwise leaves the work to
// the next lookup. A failed append changes neither the index nor the generation.
bool zt_runtime_add_type(zt_runtime_context* c, zt_block_type* type) {
    if (c == nullptr || !list_add(c, c->types, c->type_count, c->type_capacity, type)) return false;
    c->type_generation++;
    if (c->type_index != nullptr && !c->type_index_stale) {
        // The count already includes the new type. With 64 slots the 31st type still goes in,
        // while the 32nd gives 66 and marks the index for a larger rebuild.
        if (2 * (c->type_count + 1) > c->type_index_capacity) {
            c->type_index_stale = true;
        } else {
            index_insert(c, type);
        }
    }
    return true;
}

bool zt_runtime_add_library(zt_runtime_context* c, zt_library* library) {
    return c != nullptr && list_add(c, c->libraries, c->library_count, c->library_capacity, library);
}

void zt_runtime_remove_block(zt_runtime_context* c, zt_block* block) {
    if (c != nullptr) list_remove(c->blocks, c->block_count, block);
}

void zt_runtime_remove_type(zt_runtime_context* c, zt_block_type* type) {
    if (c == nullptr) return;
    list_remove(c->types, c->type_count, type);
    // Emptying just the one slot would cut the probe chain for names stored past it, and would
    // miss another type of the same name that the index had passed over. The stale mark also keeps
    // the old pointer from being read before the rebuild.
    c->type_index_stale = true;
    c->type_generation++;
}

void zt_runtime_remove_library(zt_runtime_context* c, zt_library* library) {
    if (c != nullptr) list_remove(c->libraries, c->library_count, library);
}

zt_block_type* zt_runtime_find_type(zt_runtime_context* c, const char* name) {
    if (c == nullptr || name == nullptr) return nullptr;
    // The first lookup and the first one after a removal pay for the rebuild; later ones only
    // probe.
    if (c->type_index == nullptr || c->type_index_stale) index_rebuild(c);
    if (c->type_index != nullptr) {
        uint32_t mask = static_cast<uint32_t>(c->type_index_capacity - 1);
        for (uint32_t i = name_hash(name) & mask;; i = (i + 1) & mask) {
            zt_block_type* there = c->type_index[i];
            // An empty slot proves the name absent, because an insert takes the first free slot of
            // its chain.
            if (there == nullptr) return nullptr;
            // The name needs no null check: index_insert leaves nameless types out.
            if (std::strcmp(there->name, name) == 0) return there;
        }
    }
    // Reached only when the index could not be allocated. The scan gives the same answer, the
    // first type of that name in the list.
    for (int i = 0; i < c->type_count; i++) {
        if (c->types[i]->name != nullptr && std::strcmp(c->types[i]->name, name) == 0) return c->types[i];
    }
    return nullptr;
}

zt_block_type* zt_type_find(zt_runtime_context* context, const char* name) {
    return zt_runtime_find_type(context, name);
}

zt_library* zt_runtime_find_library(zt_runtime_context* c, const char* id) {
    if (c == nullptr || id == nullptr) return nullptr;
    for (int i = 0; i < c->library_count; i++) {
        if (c->libraries[i]->label != nullptr && std::strcmp(c->libraries[i]->label, id) == 0) {
            return c->libraries[i];
        }
    }
    return nullptr;
}

zt_block* zt_runtime_find_block(zt_runtime_context* c, uint64_t id) {
    if (c == nullptr) return nullptr;
    // Linear, from the end, so recently added blocks are found soonest.
    for (int i = c->block_count - 1; i >= 0; i--) {
        if (c->blocks[i]->id == id) return c->blocks[i];
    }
    return nullptr;
}

int zt_runtime_type_count(const zt_runtime_context* c) { return c != nullptr ? c->type_count : 0; }

// Null outside the range 0 to count - 1. An index holds only until the list changes, since a
// removal moves the last type into the gap.
zt_block_type* zt_runtime_type_at(const zt_runtime_context* c, int index) {
    return c != nullptr && index >= 0 && index < c->type_count ? c->types[index] : nullptr;
}

int zt_runtime_library_count(const zt_runtime_context* c) { return c != nullptr ? c->library_count : 0; }

zt_library* zt_runtime_library_at(const zt_runtime_context* c, int index) {
    return c != nullptr && index >= 0 && index < c->library_count ? c->libraries[index] : nullptr;
}

size_t zt_text_limit(void) { return std::min(ZT_TEXT_MAX_BYTES, zt_compat_read_ceiling()); }

int zt_text_limit_message(char* buffer, size_t size) {
    const size_t limit = zt_text_limit();
    // The MiB figure is a whole-number division, so it rounds down: 268435456 bytes give 256.
    return zt_utf8_format(buffer, size, "texto longo demais: o limite é de %zu bytes (%zu MiB)", limit,
                          limit / (size_t{1} << 20));
}

void zt_runtime_set_text_limit_error(zt_runtime_context* c) {
    char message[ZT_ERROR_TEXT_SIZE];
    zt_text_limit_message(message, sizeof message);
    // Passed as an argument, so the message is never read as a format.
    zt_runtime_set_error(c, "%s", message);
}

void zt_runtime_set_error(zt_runtime_context* c, const char* format, ...) {
    if (c == nullptr) return;
    // A null format clears the error, as zt_runtime_clear_error does.
    if (format == nullptr) {
        c->error[0] = '\0';
        return;
    }
    // Formatted aside first: an argument may be the error text itself
    // ("%s: contexto", zt_runtime_error(c)).
    char text[ZT_ERROR_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    zt_utf8_vformat(text, sizeof text, format, args);
    va_end(args);
    // Both buffers are ZT_ERROR_TEXT_SIZE bytes, so the whole array is copied without measuring
    // the text. Changing the size of one means changing the other.
    std::memcpy(c->error, text, sizeof text);
}

// Points into the context, so the text changes with the next set or clear and is gone after
// zt_runtime_destroy. A caller that keeps it must copy it.
const char* zt_runtime_error(const zt_runtime_context* c) { return c != nullptr ? c->error : ""; }

void zt_runtime_clear_error(zt_runtime_context* c) {
    if (c != nullptr) c->error[0] = '\0';
}

bool zt_runtime_can_suspend(const zt_runtime_context* c) { return c != nullptr && c->can_suspend; }

bool zt_runtime_resuming(const zt_runtime_context* c) { return c != nullptr && c->resuming; }

void zt_runtime_suspend(zt_runtime_context* c) {
    // Without leave the call does nothing: the count stays equal before and after, and the
    // evaluation does not take the block for a waiting one.
    if (c != nullptr && c->can_suspend) c->suspensions++;
}

void zt_runtime_set_message(zt_runtime_context* c, const char* text) {
    if (c != nullptr) zt_utf8_copy(c->caught, sizeof c->caught, text);
}

const char* zt_runtime_message(const zt_runtime_context* c) { return c != nullptr ? c->caught : ""; }

void zt_runtime_set_base_dir(const char* path) { zt_utf8_copy(g_base_dir, sizeof g_base_dir, path); }

// Returns the buffer, or the path pointer itself, without the base directory, when there is no
// buffer to write to; callers must use the returned pointer.
const char* zt_runtime_resolve_path(const char* path, char* buffer, size_t size) {
    if (path == nullptr) path = "";
    if (buffer == nullptr || size == 0) return path;
    // Only a leading slash makes a path absolute. With base "/data", "a.txt" becomes
    // "/data/a.txt", "/tmp/a" stays as it is, and an empty path gives "/data/".
    if (path[0] != '/' && g_base_dir[0] != '\0') {
        zt_utf8_format(buffer, size, "%s/%s", g_base_dir, path);
    } else {
        zt_utf8_copy(buffer, size, path);
    }
    return buffer;
}

}  // extern "C"
