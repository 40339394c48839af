// Graph nodes and the backward pass. There is no tape: the graph is the web of
// parent references between tensors, walked depth-first without recursion.
#include "zt_tensor_grad.h"

#include <atomic>
#include <cstdlib>

namespace {

// Read by long operations on workers while blocks may switch it.
std::atomic<bool> g_grad_enabled{true};
int32_t g_backward_stamp = 1;

constexpr size_t WORK_START = 256;

struct walk_entry {
    zt_tensor* t;
    int next;
};

// A growable array of plain records that reports a failed growth instead of
// throwing, so that the pass can fail before any gradient is touched.
template <typename T>
struct work_array {
    T* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    work_array() = default;
    work_array(const work_array&) = delete;
    work_array& operator=(const work_array&) = delete;
    ~work_array() { std::free(items); }

    bool reserve(size_t n) {
        items = static_cast<T*>(std::malloc(n * sizeof(T)));
        capacity = items != nullptr ? n : 0;
        return items != nullptr;
    }
    bool push(const T& item) {
        if (count == capacity) {
            size_t grown = capacity * 2;
            auto* bigger = static_cast<T*>(std::realloc(items, grown * sizeof(T)));
            if (bigger == nullptr) return false;
            items = bigger;
            capacity = grown;
        }
        items[count++] = item;
        return true;
    }
};

bool wants_visit(const zt_tensor* p, int32_t stamp) {
    return p != nullptr && p->requires_grad != 0 && p->visit_stamp != stamp;
}

// Releases the parents, frees the context and zeroes every node field.
void zt_tensor_clear_node(zt_tensor* t) {
    if (t == nullptr) return;
    zt_tensor_node old = t->node;
    std::memset(&t->node, 0, sizeof t->node);
    for (int i = 0; i < old.parent_count && i < ZT_TENSOR_MAX_PARENTS; i++) zt_tensor_release(old.parents[i]);
    if (old.context != nullptr && old.context_free != nullptr) old.context_free(old.context);
}

}  // namespace

extern "C" {

bool zt_tensor_record_node(zt_tensor* out, zt_tensor_backward_fn backward, zt_tensor* const* parents, int n,
                           void* context, zt_tensor_context_free_fn context_free) {
    bool any = false;
    if (zt_tensor_grad_enabled() && out != nullptr && n > 0 && n <= ZT_TENSOR_MAX_PARENTS && parents != nullptr) {
        for (int i = 0; i < n; i++) {
            if (parents[i] != nullptr && parents[i]->requires_grad != 0) any = true;
        }
    }
    if (!any) {
        if (context != nullptr && context_free != nullptr) context_free(context);
        return false;
    }
    zt_tensor_clear_node(out);
    out->requires_grad = 1;
    out->node.backward = backward;
    out->node.parent_count = n;
    for (int i = 0; i < n; i++) out->node.parents[i] = zt_tensor_retain(parents[i]);
    out->node.context = context;
    out->node.context_free = context_free;
    return true;
}

bool zt_tensor_grad_enabled(void) { return g_grad_enabled.load(std::memory_order_relaxed); }

void zt_tensor_set_grad_enabled(bool flag) { g_grad_enabled.store(flag, std::memory_order_relaxed); }

bool zt_tensor_backward(zt_tensor* loss) {
    if (loss == nullptr || loss->requires_grad == 0) {
        zt_tensor_set_error("a perda não depende de nenhum parâmetro (nada a derivar)");
        return false;
    }
    work_array<zt_tensor*> order;
    work_array<walk_entry> stack;
    if (!order.reserve(WORK_START) || !stack.reserve(WORK_START)) {
        zt_tensor_set_error("sem memória no backward");
        return false;
    }
    int32_t stamp = ++g_backward_stamp;
    loss->visit_stamp = stamp;
    stack.push({loss, 0});
    // Post-order: every tensor is listed after all tensors it was computed from.
    while (stack.count > 0) {
        walk_entry& top = stack.items[stack.count - 1];
        zt_tensor* t = top.t;
        if (top.next < t->node.parent_count && top.next < ZT_TENSOR_MAX_PARENTS) {
            zt_tensor* p = t->node.parents[top.next++];
            if (!wants_visit(p, stamp)) continue;
            p->visit_stamp = stamp;
            if (!stack.push({p, 0})) {
                zt_tensor_set_error("sem memória no backward");
                return false;
            }
            continue;
        }
        stack.count--;
        if (!order.push(t)) {
            zt_tensor_set_error("sem memória no backward");
            return false;
        }
    }
    // Every buffer a callback will add into exists before any gradient changes,
    // so running out of memory leaves all gradients as they were.
    for (size_t k = 0; k < order.count; k++) {
        if (zt_tensor_grad_buffer(order.items[k]) == nullptr) {
            zt_tensor_set_error("sem memória no backward");
            return false;
        }
    }
    for (size_t k = 0; k < order.count; k++) {
        zt_tensor* t = order.items[k];
        if (t->node.backward != nullptr) {
            std::memset(t->grad, 0, (t->count > 0 ? t->count : 1) * sizeof(float));
        }
    }
    size_t n = loss->count > 0 ? loss->count : 1;
    for (size_t i = 0; i < n; i++) loss->grad[i] += 1.0f;
    for (size_t k = order.count; k-- > 0;) {
        zt_tensor* t = order.items[k];
        if (t->node.backward != nullptr && t->grad != nullptr) t->node.backward(t);
    }
    return true;
}

}  // extern "C"
