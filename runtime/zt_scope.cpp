// Variable scopes: hashed tables of named values, the global scope, the
// current scope, the live list, the version counter and the lookup cache.
#include "zt_scope.h"

#include "zt_ref.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Doubling from 16 keeps every non-zero capacity, and so every index size, a power of two, which
// the hash masks rely on.
constexpr int kFirstCapacity = 16;
constexpr uint32_t kFnvOffsetBasis = 2166136261u;
// Doubling from 16 ends at 268435456 entries, since grow refuses once the capacity exceeds half
// this limit; the index then has 536870912 slots, still within int.
constexpr uint32_t kFnvPrime = 16777619u;
// The index table is twice the capacity and must stay addressable by int.
constexpr int kMaxCapacity = INT_MAX / 4;

// Process-wide state. The global scope is a plain record (never destroyed, so
// it stays usable during static destruction); its contents are released by
// the owner below at process exit.
zt_scope g_global{};
zt_scope* g_live = nullptr;  // newest first
zt_scope_generation_pair g_generation{0, nullptr};

// Clearing leaves the global table empty with NULL arrays rather than destroyed, so a later lookup
// finds nothing and a later put starts again at the first capacity. Scopes in the live list are
// not touched here; they are left to zt_scope_free.
struct global_scope_owner {
    global_scope_owner() = default;
    global_scope_owner(const global_scope_owner&) = delete;
    global_scope_owner& operator=(const global_scope_owner&) = delete;
    ~global_scope_owner() { zt_scope_clear(&g_global); }
};
global_scope_owner g_global_owner;

bool has_name(const char* name) { return name != nullptr && name[0] != '\0'; }

uint32_t fnv1a(std::string_view bytes) {
    uint32_t hash = kFnvOffsetBasis;
    for (char c : bytes) {
        // The cast keeps bytes from 0x80 up in the range 128 to 255. Where char is signed, byte
        // 0xC3 would otherwise be sign-extended and flip the upper 24 bits too, giving a different
        // hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

// The entry number of the name in that scope, or -1.
int find_entry(const zt_scope* scope, const char* name, uint32_t hash) {
    if (scope->index_size <= 0 || scope->index == nullptr) return -1;
    // Valid only for a power-of-two size. With 32 slots the mask is 31, so a search starting at
    // slot 31 goes on at (31 + 1) & 31 = 0.
    const uint32_t mask = static_cast<uint32_t>(scope->index_size) - 1;
    uint32_t slot = hash & mask;
    // Bounded by the table size so a damaged table cannot spin forever.
    for (int probes = 0; probes < scope->index_size; ++probes) {
        const int number = scope->index[slot];
        // An empty slot ends the search, because index_insert would have used it for this name.
        // That holds only while no slot inside a probe run is emptied singly.
        if (number == 0) return -1;
        const zt_scope_entry& entry = scope->entries[number - 1];
        // The stored hash is compared first, so the text is read only for likely matches; strcmp
        // then decides between names that share a hash.
        if (entry.hash == hash && std::strcmp(entry.name, name) == 0) return number - 1;
        slot = (slot + 1) & mask;
    }
    return -1;
}

// The entry must already be in the array, as its stored hash picks the starting slot. The loop has
// no bound of its own: it ends because the index has twice as many slots as the capacity, so at
// least half are empty.
void index_insert(zt_scope* scope, int entry) {
    const uint32_t mask = static_cast<uint32_t>(scope->index_size) - 1;
    uint32_t slot = scope->entries[entry].hash & mask;
    while (scope->index[slot] != 0) slot = (slot + 1) & mask;
    scope->index[slot] = entry + 1;
}

// Re-enters all entries from their stored hashes without reading the names. Old slots have to be
// zeroed first, or entry numbers that have since shifted would stay behind.
void index_rebuild(zt_scope* scope) {
    if (scope->index == nullptr) return;
    std::memset(scope->index, 0, static_cast<size_t>(scope->index_size) * sizeof(int));
    for (int i = 0; i < scope->count; ++i) index_insert(scope, i);
}

// Doubles the capacity (0 gives the first capacity) and re-enters every entry
// in a fresh index table. False, with the scope unchanged, when out of memory.
bool grow(zt_scope* scope) {
    if (scope->capacity > kMaxCapacity / 2) return false;
    const int capacity = scope->capacity == 0 ? kFirstCapacity : scope->capacity * 2;
    const int index_size = capacity * 2;
    // The new index is allocated before the entries are resized, so both steps that can fail come
    // before any field changes. A failed realloc leaves the old entries valid, and only the new
    // index needs freeing.
    int* index = static_cast<int*>(std::calloc(static_cast<size_t>(index_size), sizeof(int)));
    if (index == nullptr) return false;
    auto* entries = static_cast<zt_scope_entry*>(
        std::realloc(scope->entries, static_cast<size_t>(capacity) * sizeof(zt_scope_entry)));
    if (entries == nullptr) {
        std::free(index);
        return false;
    }
    std::free(scope->index);
    scope->entries = entries;
    scope->capacity = capacity;
    scope->index = index;
    scope->index_size = index_size;
    index_rebuild(scope);
    return true;
}

// Replaces an entry's value with a copy. The copy is taken first, so the
// source may be the entry's own value.
void replace_value(zt_scope_entry* entry, const zt_value* value) {
    zt_value copy = zt_value_copy(value);
    zt_value_destroy(&entry->value);
    entry->value = copy;
}

// Where a search ended: either a scope with a valid entry number, or NULL with -1. The number is
// good only until that scope's table changes.
struct resolved {
    zt_scope* scope;
    int entry;
};

// The hash is computed once by the caller and reused for each table on the way. The first match
// wins, so a variable in an inner scope hides one of the same name further out or in the global
// scope.
resolved resolve_hashed(const char* name, uint32_t hash) {
    for (zt_scope* scope = g_generation.current; scope != nullptr; scope = scope->parent) {
        const int entry = find_entry(scope, name, hash);
        if (entry >= 0) return {scope, entry};
    }
    const int entry = find_entry(&g_global, name, hash);
    if (entry >= 0) return {&g_global, entry};
    return {nullptr, -1};
}

resolved resolve(const char* name) { return resolve_hashed(name, fnv1a(name)); }

// The cached entry when the cache is still good for this name, else NULL.
zt_scope_entry* cache_hit(const char* name, const zt_scope_lookup_cache* cache) {
    // These tests come before anything reads through cache->found. Freeing a scope moves the
    // version, so a cache that still points to it is rejected without touching it. The NULL test
    // catches a zero-filled cache, which would match version 0 with no current scope.
    if (cache->version != g_generation.version || cache->current != g_generation.current ||
        cache->found == nullptr) {
        return nullptr;
    }
    if (cache->entry < 0 || cache->entry >= cache->found->count) return nullptr;
    zt_scope_entry* entry = &cache->found->entries[cache->entry];
    // With a stable name the pointer comparison replaces strcmp. If the caller reuses the same
    // buffer for different texts, name_is_stable must stay false, or the entry of the earlier name
    // is returned.
    if (cache->name_is_stable && cache->name == name) return entry;
    return std::strcmp(entry->name, name) == 0 ? entry : nullptr;
}

// Leaves name_is_stable as the caller set it. The version is read at this point, so filling has to
// come after any insertion that moves it.
void cache_fill(zt_scope_lookup_cache* cache, const char* name, resolved where) {
    cache->version = g_generation.version;
    cache->current = g_generation.current;
    cache->found = where.scope;
    cache->entry = where.entry;
    cache->name = name;
}

// Results can wrap results; a chain this deep is not followed further.
constexpr int MAX_RESULT_NESTING = 1024;

// A block reference, plain or wrapped in results at any depth, becomes the
// integer 0. The block itself is never read.
void forget_block_in(zt_value* value) {
    // Level 0 is the value itself, so up to 1024 wrappers are followed. The replacement happens in
    // place inside the innermost result, and the wrappers around it stay.
    for (int level = 0; level <= MAX_RESULT_NESTING && value != nullptr; level++) {
        if (value->tag == ZT_TAG_BLOCK) {
            zt_value_destroy(value);
            *value = zt_value_int(0);
            return;
        }
        if (value->tag != ZT_TAG_RESULT || value->as.result == nullptr) return;
        value = &value->as.result->value;
    }
}

// Whether a value is a block reference, plain or wrapped in results.
bool holds_block(const zt_value* value) {
    for (int level = 0; level <= MAX_RESULT_NESTING && value != nullptr; level++) {
        if (value->tag == ZT_TAG_BLOCK) return true;
        if (value->tag != ZT_TAG_RESULT || value->as.result == nullptr) return false;
        value = &value->as.result->value;
    }
    return false;
}

bool holds_blocks_in(const zt_scope* scope) {
    for (int i = 0; i < scope->count; ++i) {
        if (holds_block(&scope->entries[i].value)) return true;
    }
    return false;
}

void forget_blocks_in(zt_scope* scope) {
    for (int i = 0; i < scope->count; ++i) forget_block_in(&scope->entries[i].value);
}

}  // namespace

extern "C" {

zt_scope* zt_scope_create(zt_scope* parent) {
    // Zero-filled memory is already a valid empty table: find_entry answers -1 for a NULL index
    // and the first put makes it grow. The version need not move, since an empty scope hides
    // nothing and making it current changes the pointer that caches compare.
    auto* scope = static_cast<zt_scope*>(std::calloc(1, sizeof(zt_scope)));
    if (scope == nullptr) return nullptr;
    scope->parent = parent;
    scope->next = g_live;
    g_live = scope;
    return scope;
}

void zt_scope_free(zt_scope* scope) {
    if (scope == nullptr) return;
    // Find it by address first: a pointer that is not live is never touched.
    zt_scope** link = &g_live;
    while (*link != nullptr && *link != scope) link = &(*link)->next;
    if (*link == nullptr) return;
    *link = scope->next;
    scope->next = nullptr;
    // Children are not handed to the freed scope's parent. If C has parent B and B has parent A,
    // freeing B makes searches from C go straight on to the global scope, past A.
    for (zt_scope* other = g_live; other != nullptr; other = other->next) {
        if (other->parent == scope) other->parent = nullptr;
    }
    // The current scope becomes none, not the parent. A caller that wants to continue in the
    // parent has to set it.
    if (g_generation.current == scope) g_generation.current = nullptr;
    ++g_generation.version;
    zt_scope_clear(scope);
    std::free(scope);
}

void zt_scope_clear(zt_scope* scope) {
    if (scope == nullptr) return;
    ++g_generation.version;
    for (int i = 0; i < scope->count; ++i) {
        std::free(scope->entries[i].name);
        zt_value_destroy(&scope->entries[i].value);
    }
    std::free(scope->entries);
    std::free(scope->index);
    scope->entries = nullptr;
    scope->count = 0;
    scope->capacity = 0;
    scope->index = nullptr;
    scope->index_size = 0;
}

zt_scope* zt_scope_current(void) { return g_generation.current; }

void zt_scope_set_current(zt_scope* scope) { g_generation.current = scope; }

bool zt_scope_put(zt_scope* scope, const char* name, const zt_value* value) {
    if (scope == nullptr || !has_name(name)) return false;
    const std::string_view text(name);
    const uint32_t hash = fnv1a(text);
    const int existing = find_entry(scope, name, hash);
    if (existing >= 0) {
        // The entry keeps its position, so cached positions stay right and the version is left
        // alone; only the value's contents change.
        replace_value(&scope->entries[existing], value);
        return true;
    }
    // Checked after the search, so it applies to new names only. The limit counts bytes, not
    // letters: 16 letters of two UTF-8 bytes each make 32 and are refused.
    if (scope == &g_global && text.size() > ZT_SCOPE_GLOBAL_NAME_MAX) return false;
    // Copy before growing: the value or name may live inside this scope.
    char* name_copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (name_copy == nullptr) return false;
    std::memcpy(name_copy, text.data(), text.size() + 1);
    zt_value copy = zt_value_copy(value);
    if (scope->count == scope->capacity && !grow(scope)) {
        std::free(name_copy);
        zt_value_destroy(&copy);
        return false;
    }
    const int entry = scope->count++;
    // Ownership of the name copy and the value copy passes to the entry here, so neither may be
    // released afterwards. The entry must be complete before index_insert reads its hash.
    scope->entries[entry] = zt_scope_entry{name_copy, hash, copy};
    index_insert(scope, entry);
    // Needed even for caches that point to other scopes. If a cache holds the global x and x is
    // now added to the current scope, an unchanged version would keep returning the global one.
    ++g_generation.version;
    return true;
}

zt_scope* zt_scope_resolve(const char* name, int* entry_index) {
    resolved where{nullptr, -1};
    if (has_name(name)) where = resolve(name);
    if (entry_index != nullptr) *entry_index = where.entry;
    return where.scope;
}

zt_value* zt_scope_lookup(const char* name) {
    if (!has_name(name)) return nullptr;
    const resolved where = resolve(name);
    return where.scope != nullptr ? &where.scope->entries[where.entry].value : nullptr;
}

zt_value* zt_scope_lookup_cached(const char* name, zt_scope_lookup_cache* cache) {
    if (cache == nullptr) return zt_scope_lookup(name);
    if (!has_name(name)) return nullptr;
    if (zt_scope_entry* entry = cache_hit(name, cache)) return &entry->value;
    const resolved where = resolve(name);
    // A failed search is not cached, so a name that does not exist is searched for in full on each
    // call.
    if (where.scope == nullptr) return nullptr;
    cache_fill(cache, name, where);
    return &where.scope->entries[where.entry].value;
}

bool zt_scope_assign(const char* name, const zt_value* value) {
    if (!has_name(name)) return false;
    const resolved where = resolve(name);
    // An unknown name becomes a global even while another scope is current; zt_scope_set_local is
    // the way to create it there. The global name limit applies, so a new name over 31 bytes gives
    // false.
    if (where.scope == nullptr) return zt_scope_put(&g_global, name, value);
    replace_value(&where.scope->entries[where.entry], value);
    return true;
}

bool zt_scope_assign_cached(const char* name, const zt_value* value, zt_scope_lookup_cache* cache) {
    if (cache == nullptr) return zt_scope_assign(name, value);
    if (!has_name(name)) return false;
    if (zt_scope_entry* entry = cache_hit(name, cache)) {
        replace_value(entry, value);
        return true;
    }
    if (!zt_scope_assign(name, value)) return false;
    // Resolved again because the assignment may have just created the variable, which changes both
    // its position and the version.
    const resolved where = resolve(name);
    if (where.scope != nullptr) cache_fill(cache, name, where);
    return true;
}

bool zt_scope_set_local(const char* name, const zt_value* value) {
    zt_scope* scope = g_generation.current != nullptr ? g_generation.current : &g_global;
    return zt_scope_put(scope, name, value);
}

bool zt_scope_set_global(const char* name, const zt_value* value) {
    return zt_scope_put(&g_global, name, value);
}

bool zt_scope_name_refused(const char* name) {
    if (!has_name(name) || std::strlen(name) <= ZT_SCOPE_GLOBAL_NAME_MAX) return false;
    // Looks in the global table only, so a long name that exists in a local scope still counts as
    // refused.
    return find_entry(&g_global, name, fnv1a(name)) < 0;
}

bool zt_scope_exists(const char* name) { return zt_scope_lookup(name) != nullptr; }

// Only the innermost match goes, so a variable of the same name further out becomes visible again.
bool zt_scope_delete(const char* name) {
    if (!has_name(name)) return false;
    const resolved where = resolve(name);
    if (where.scope == nullptr) return false;
    zt_scope* scope = where.scope;
    zt_scope_entry* entries = scope->entries;
    std::free(entries[where.entry].name);
    zt_value_destroy(&entries[where.entry].value);
    // With 5 entries and entry 1 removed, later is 5 - 1 - 1 = 3, and entries 2 to 4 move to
    // places 1 to 3.
    const int later = scope->count - where.entry - 1;
    if (later > 0) {
        std::memmove(&entries[where.entry], &entries[where.entry + 1],
                     static_cast<size_t>(later) * sizeof(zt_scope_entry));
    }
    --scope->count;
    // The numbers of the later entries have changed, and just emptying the removed slot could cut
    // a probe run short and hide names behind it.
    index_rebuild(scope);
    ++g_generation.version;
    return true;
}

int zt_scope_global_count(void) { return g_global.count; }

const char* zt_scope_global_name(int index) {
    if (index < 0 || index >= g_global.count) return "";
    return g_global.entries[index].name;
}

zt_value* zt_scope_global_value(int index) {
    if (index < 0 || index >= g_global.count) return nullptr;
    return &g_global.entries[index].value;
}

void zt_scope_clear_global(void) { zt_scope_clear(&g_global); }

void zt_scope_forget_blocks(void) {
    // The global scope is not in the live list, so it is handled separately.
    forget_blocks_in(&g_global);
    for (zt_scope* scope = g_live; scope != nullptr; scope = scope->next) forget_blocks_in(scope);
}

bool zt_scope_holds_blocks(void) {
    if (holds_blocks_in(&g_global)) return true;
    for (const zt_scope* scope = g_live; scope != nullptr; scope = scope->next) {
        if (holds_blocks_in(scope)) return true;
    }
    return false;
}

const zt_scope_generation_pair* zt_scope_generation(void) { return &g_generation; }

}  // extern "C"
