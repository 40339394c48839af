// The runtime context: owner of every block, block type and library, source of
// block ids, allocator hooks and the error channel of block evaluation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_tunables.h"

struct zt_block;
struct zt_block_type;
struct zt_library;

using zt_alloc_hook = void* (*)(size_t size, void* user);
using zt_free_hook = void (*)(void* pointer, void* user);

inline constexpr size_t ZT_ERROR_TEXT_SIZE = 512;
inline constexpr int ZT_FIRST_BLOCK_CAPACITY = 64;
inline constexpr int ZT_FIRST_TYPE_CAPACITY = 32;
inline constexpr int ZT_FIRST_LIBRARY_CAPACITY = 16;
inline constexpr size_t ZT_BASE_DIR_SIZE = 1024;

struct zt_runtime_context {
    zt_alloc_hook alloc;
    zt_free_hook free;
    void* user;
    zt_block** blocks;
    int block_count;
    int block_capacity;
    zt_block_type** types;
    int type_count;
    int type_capacity;
    // Open-addressed index of the types by name (a power-of-two capacity),
    // rebuilt on the next lookup after a type leaves; NULL falls back to a scan.
    zt_block_type** type_index;
    int type_index_capacity;
    bool type_index_stale;
    uint64_t type_generation;  // counts the types that came and went
    zt_library** libraries;
    int library_count;
    int library_capacity;
    uint64_t next_id;
    char error[ZT_ERROR_TEXT_SIZE];
    char caught[ZT_ERROR_TEXT_SIZE];
    // Waits (see zt_runtime_suspend): may the block being evaluated suspend,
    // is its statement running again after one, and how many suspensions
    // were raised so far (evaluation compares the count before and after).
    bool can_suspend;
    bool resuming;
    uint32_t suspensions;
};

// Optional argument of creation; zero or NULL fields take the defaults.
struct zt_runtime_config {
    zt_alloc_hook alloc;
    zt_free_hook free;
    void* user;
    int initial_block_capacity;
    int initial_type_capacity;
    int initial_library_capacity;
};

extern "C" {

bool zt_runtime_create(zt_runtime_context** out, const zt_runtime_config* config);
// Destroys instances first, then libraries newest first, then what remains.
void zt_runtime_destroy(zt_runtime_context** context);

void* zt_runtime_alloc(zt_runtime_context* context, size_t size);  // zero-filled
void zt_runtime_free(zt_runtime_context* context, void* pointer);
char* zt_runtime_strdup(zt_runtime_context* context, const char* text);
uint64_t zt_runtime_next_id(zt_runtime_context* context);

bool zt_runtime_add_block(zt_runtime_context* context, zt_block* block);
bool zt_runtime_add_type(zt_runtime_context* context, zt_block_type* type);
bool zt_runtime_add_library(zt_runtime_context* context, zt_library* library);
void zt_runtime_remove_block(zt_runtime_context* context, zt_block* block);
void zt_runtime_remove_type(zt_runtime_context* context, zt_block_type* type);
void zt_runtime_remove_library(zt_runtime_context* context, zt_library* library);

zt_block_type* zt_runtime_find_type(zt_runtime_context* context, const char* name);
zt_block_type* zt_type_find(zt_runtime_context* context, const char* name);
zt_library* zt_runtime_find_library(zt_runtime_context* context, const char* id);
zt_block* zt_runtime_find_block(zt_runtime_context* context, uint64_t id);
int zt_runtime_type_count(const zt_runtime_context* context);
zt_block_type* zt_runtime_type_at(const zt_runtime_context* context, int index);
int zt_runtime_library_count(const zt_runtime_context* context);
zt_library* zt_runtime_library_at(const zt_runtime_context* context, int index);

// The error channel: replaced by each set, cut at 511 bytes on a UTF-8
// boundary. The arguments may include the current error or caught text.
void zt_runtime_set_error(zt_runtime_context* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
const char* zt_runtime_error(const zt_runtime_context* context);

// The one bound of the texts blocks make (joins, replacements, file reads,
// Base64, regular expressions, list joins, conversions): a text longer than
// zt_text_limit() bytes is refused before it is made, with the message of
// zt_text_limit_message. The bound is ZT_TEXT_MAX_BYTES, the largest text a
// file read gives, lowered on a machine with little memory to what a
// whole-file read may take there. String.Repeat keeps its own 1 MiB.
size_t zt_text_limit(void);
// "texto longo demais: o limite é de 268435456 bytes (256 MiB)", with the
// bound zt_text_limit() gives, written snprintf-style into the buffer.
int zt_text_limit_message(char* buffer, size_t size);
// Sets that message as the runtime error.
void zt_runtime_set_text_limit_error(zt_runtime_context* context);
void zt_runtime_clear_error(zt_runtime_context* context);
// The caught text: the message of the error a handler is dealing with (NULL
// is the empty text); cut at 511 bytes on a UTF-8 boundary.
void zt_runtime_set_message(zt_runtime_context* context, const char* text);
const char* zt_runtime_message(const zt_runtime_context* context);

// Waiting for something outside (the network) without holding the thread.
// The VM allows it while it runs a statement it can run again later: a block
// that would have to wait then starts its work, calls zt_runtime_suspend and
// returns without touching its outputs. Every block that pulls it is left
// unevaluated and dirty (so is the waiting block), and the statement runs
// again on a later pass with zt_runtime_resuming true: only what is still
// dirty is evaluated then, so the waiting block finds its work where it left
// it and what already gave its value is not run twice. Without the VM's leave
// (tests, a clicked reporter, a composite body) a block waits in place.
bool zt_runtime_can_suspend(const zt_runtime_context* context);
bool zt_runtime_resuming(const zt_runtime_context* context);
void zt_runtime_suspend(zt_runtime_context* context);

// Process-wide base directory for relative paths.
void zt_runtime_set_base_dir(const char* path);
const char* zt_runtime_resolve_path(const char* path, char* buffer, size_t size);

}  // extern "C"
