// The parameter registry and the values loaded for parameters that do not
// exist yet.
#include "zt_tensor_param.h"

#include <cstdlib>
#include <cstring>

#include "zt_block.h"
#include "zt_tensor_random.h"
#include "zt_utf8.h"

namespace {

// Room for the first allocation of the entry array; later growth doubles it, so the 65th parameter
// moves the capacity from 64 to 128 and the 129th to 256.
constexpr int FIRST_CAPACITY = 64;

// Slots 0 to count - 1 of entries are in creation order, and that order matters: a new parameter
// at index c looks for its loaded value in pending[c]. The registry owns both arrays and the
// tensors in them; pending slots turn null once their value has been used.
struct parameter_registry {
    zt_tensor_param_entry* entries = nullptr;
    int count = 0;
    int capacity = 0;
    char current_group[ZT_TENSOR_GROUP_SIZE] = {};
    zt_tensor** pending = nullptr;
    int pending_count = 0;
};

parameter_registry g_params;

// A block without an id, and the null owner, is identified by its address instead; a null owner
// therefore gives 0.
int64_t identity_of(const zt_block* owner) {
    if (owner == nullptr || owner->id == 0) return static_cast<int64_t>(reinterpret_cast<intptr_t>(owner));
    return static_cast<int64_t>(owner->id);
}

// ZT_TENSOR_INIT_ZERO has no case of its own and takes the default branch, as does an unknown
// kind.
void fill(zt_tensor* t, int kind, float scale) {
    for (uint32_t i = 0; i < t->count; i++) {
        switch (kind) {
            case ZT_TENSOR_INIT_CONSTANT:
                t->data[i] = scale;
                break;
            case ZT_TENSOR_INIT_NORMAL:
                t->data[i] = zt_tensor_randn() * scale;
                break;
            case ZT_TENSOR_INIT_UNIFORM: {
                // The top 24 bits fit a float exactly, giving u in [0, 1), which the next line
                // maps to [-scale, scale). With u = 0.75 and scale 0.2 the value is (1.5 - 1) *
                // 0.2 = 0.1.
                float u = static_cast<float>(zt_tensor_random_u32() >> 8) * 0x1p-24f;
                t->data[i] = (2.0f * u - 1.0f) * scale;
                break;
            }
            default:
                t->data[i] = 0.0f;
                break;
        }
    }
}

// Keeps the entries for which keep(entry) holds, in their order, and releases
// the tensors of the others.
template <typename Keep>
void keep_entries(Keep keep) {
    // kept cannot pass i, so an entry is written only to a slot already read. Dropping the middle
    // of three entries leaves kept at 1 when i is 2, and the last entry moves to slot 1. The copy
    // happens after keep(e), so changes that keep makes to the entry survive.
    int kept = 0;
    for (int i = 0; i < g_params.count; i++) {
        zt_tensor_param_entry& e = g_params.entries[i];
        if (!keep(e)) {
            zt_tensor_release(e.tensor);
            continue;
        }
        g_params.entries[kept++] = e;
    }
    g_params.count = kept;
}

void release_pending() {
    for (int i = 0; i < g_params.pending_count; i++) zt_tensor_release(g_params.pending[i]);
    std::free(g_params.pending);
    g_params.pending = nullptr;
    g_params.pending_count = 0;
}

}  // namespace

extern "C" {

uint64_t zt_tensor_owner_serial(const zt_block* owner) {
    if (owner == nullptr) return 0;
    // spare[0] is the low half and spare[1] the high half: 5 and 1 give 4294967301.
    return static_cast<uint64_t>(owner->spare[0]) | (static_cast<uint64_t>(owner->spare[1]) << 32);
}

zt_tensor* zt_tensor_param(zt_block* owner, int key, int ndim, const int* shape, int init_kind, float scale) {
    const uint64_t serial = zt_tensor_owner_serial(owner);
    const int64_t id = identity_of(owner);
    for (int i = 0; i < g_params.count; i++) {
        zt_tensor_param_entry& e = g_params.entries[i];
        // With a nonzero serial the owner's id is ignored, which lets a new runtime block find the
        // tensors of an earlier one. With serial 0 the id has to match as well, since unrelated
        // blocks share that serial.
        if (e.key != key || e.serial != serial || (serial == 0 && e.owner_id != id)) continue;
        // zt_tensor_drop_params compares this pointer, so it has to follow the block that asked
        // last.
        e.owner = owner;
        bool same = e.tensor->ndim == ndim;
        for (int k = 0; same && k < ndim; k++) same = e.tensor->shape[k] == shape[k];
        if (!same) {
            zt_tensor_set_error("a forma da entrada mudou depois que a camada criou os parâmetros");
            return nullptr;
        }
        return e.tensor;
    }
    // A negative or overflowing shape gets the tensor's own message below.
    if (const size_t count = zt_tensor_shape_count(ndim, shape);
        count != SIZE_MAX && count > ZT_TENSOR_PARAM_MAX_COUNT) {
        zt_tensor_set_error("parâmetro grande demais (%zu números; o máximo é %zu)", count, ZT_TENSOR_PARAM_MAX_COUNT);
        return nullptr;
    }
    zt_tensor* t = zt_tensor_new(ndim, shape);
    if (t == nullptr) return nullptr;
    t->requires_grad = 1;
    // The initial values are drawn even if a pending value replaces them below, so loading does
    // not change how far the random sequence advances.
    fill(t, init_kind, scale);
    if (g_params.count == g_params.capacity) {
        int capacity = g_params.capacity == 0 ? FIRST_CAPACITY : g_params.capacity * 2;
        // The result goes to a separate pointer because a failed realloc leaves the old array
        // allocated; the registry then stays as it was and only the new tensor is released.
        auto* grown = static_cast<zt_tensor_param_entry*>(
            std::realloc(g_params.entries, static_cast<size_t>(capacity) * sizeof(zt_tensor_param_entry)));
        if (grown == nullptr) {
            zt_tensor_release(t);
            zt_tensor_set_error("sem memória");
            return nullptr;
        }
        g_params.entries = grown;
        g_params.capacity = capacity;
    }
    int c = g_params.count;
    // A loaded value is matched by creation index and number of elements. One whose count differs
    // stays in its slot until the pending array is replaced or cleared.
    if (c < g_params.pending_count && g_params.pending[c] != nullptr && g_params.pending[c]->count == t->count) {
        std::memcpy(t->data, g_params.pending[c]->data, sizeof(float) * t->count);
        zt_tensor_release(g_params.pending[c]);
        g_params.pending[c] = nullptr;
    }
    zt_tensor_param_entry& e = g_params.entries[c];
    e = {};
    e.owner = owner;
    e.owner_id = id;
    e.serial = serial;
    e.key = key;
    e.tensor = t;
    std::memcpy(e.group, g_params.current_group, sizeof e.group);
    g_params.count++;
    return t;
}

void zt_tensor_drop_params(zt_block* owner) {
    keep_entries([owner](zt_tensor_param_entry& e) {
        if (e.owner != owner) return true;
        if (e.serial == 0) return false;
        // The editor block lives on; its next runtime block takes the tensor up again.
        e.owner = nullptr;
        return true;
    });
}

void zt_tensor_drop_block_params(uint64_t serial) {
    // Serial 0 marks entries keyed by owner id; without this return the filter below would remove
    // them all.
    if (serial == 0) return;
    keep_entries([serial](const zt_tensor_param_entry& e) { return e.serial != serial; });
}

int zt_tensor_param_count(void) { return g_params.count; }

zt_tensor* zt_tensor_param_at(int index) {
    return index >= 0 && index < g_params.count ? g_params.entries[index].tensor : nullptr;
}

const char* zt_tensor_param_group_at(int index) {
    // The text lies inside the entry array, so the pointer holds only until an entry is added or
    // removed, which may move it.
    return index >= 0 && index < g_params.count ? g_params.entries[index].group : "";
}

void zt_tensor_set_group(const char* name) {
    // Cut at 31 bytes, never inside a character.
    zt_utf8_copy(g_params.current_group, sizeof g_params.current_group, name);
}

void zt_tensor_zero_grad(const char* group) {
    bool every = group == nullptr || group[0] == '\0';
    for (int i = 0; i < g_params.count; i++) {
        zt_tensor_param_entry& e = g_params.entries[i];
        if (!every && std::strcmp(group, e.group) != 0) continue;
        // A tensor that has no gradient buffer yet is skipped rather than given one.
        if (e.tensor->grad != nullptr) std::memset(e.tensor->grad, 0, sizeof(float) * e.tensor->count);
    }
}

size_t zt_tensor_param_numbers(void) {
    size_t total = 0;
    for (int i = 0; i < g_params.count; i++) total += g_params.entries[i].tensor->count;
    return total;
}

void zt_tensor_params_clear(void) {
    for (int i = 0; i < g_params.count; i++) zt_tensor_release(g_params.entries[i].tensor);
    std::free(g_params.entries);
    g_params.entries = nullptr;
    g_params.count = 0;
    g_params.capacity = 0;
    release_pending();
}

// The array is later freed with std::free and its tensors released here, so the caller must not
// keep using it as its own.
void zt_tensor_params_set_pending(zt_tensor** tensors, int n) {
    release_pending();
    g_params.pending = tensors;
    g_params.pending_count = n;
}

}  // extern "C"
