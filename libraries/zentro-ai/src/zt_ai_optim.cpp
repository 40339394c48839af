// The optimisers: one Adam or SGD step over the parameters of a group.
//
// Each optimiser keeps its per-parameter memory in the parameter tensor's
// optimiser state slot, so it lives and dies with the parameter. The free
// function installed beside a state names its kind: a step meets a state of
// another kind (a script that switches from SGD to Adam or back) and replaces
// it with a fresh one of its own, instead of reading it with the wrong layout.
// Neither optimiser clears the gradients.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zt_ai.h"
#include "zt_ai_blocks.h"
#include "zt_block.h"
#include "zt_runtime.h"

namespace {

constexpr float ADAM_EPSILON = 1e-8f;

// The Adam memory of one parameter.
struct adam_state {
    float* m;      // first moments, one per element
    float* v;      // second moments, one per element
    int32_t step;  // Adam steps this parameter has taken
};

// A parameter takes part when the group is empty or names its group exactly,
// and when a backward pass has given it a gradient buffer.
bool selected(const char* group, const char* parameter_group, const zt_tensor* p) {
    if (p == nullptr || p->grad == nullptr) return false;
    return group[0] == '\0' || std::strcmp(group, parameter_group) == 0;
}

// Frees a state that another optimiser (or anything else) left in the slot.
void drop_state(zt_tensor* p) {
    if (p->opt_state != nullptr && p->opt_state_free != nullptr) p->opt_state_free(p->opt_state);
    p->opt_state = nullptr;
    p->opt_state_free = nullptr;
}

size_t element_slots(const zt_tensor* p) { return p->count > 0 ? p->count : 1; }

// The parameter's Adam state, created zero-filled when the slot is empty or
// holds another kind; NULL when it cannot be allocated.
adam_state* adam_state_of(zt_tensor* p) {
    if (p->opt_state != nullptr && p->opt_state_free == zt_ai_free_adam_state) {
        return static_cast<adam_state*>(p->opt_state);
    }
    auto* s = static_cast<adam_state*>(std::calloc(1, sizeof(adam_state)));
    if (s == nullptr) return nullptr;
    s->m = static_cast<float*>(std::calloc(element_slots(p), sizeof(float)));
    s->v = static_cast<float*>(std::calloc(element_slots(p), sizeof(float)));
    if (s->m == nullptr || s->v == nullptr) {
        zt_ai_free_adam_state(s);
        return nullptr;
    }
    drop_state(p);
    p->opt_state = s;
    p->opt_state_free = zt_ai_free_adam_state;
    return s;
}

// The parameter's velocity: the one it has, a new zero-filled one when the
// momentum asks for it (replacing a state of another kind), else NULL.
float* sgd_velocity_of(zt_tensor* p, float momentum) {
    if (p->opt_state != nullptr && p->opt_state_free == zt_ai_free_sgd_state) {
        return static_cast<float*>(p->opt_state);
    }
    if (!(momentum > 0.0f)) return nullptr;
    auto* velocity = static_cast<float*>(std::calloc(element_slots(p), sizeof(float)));
    if (velocity == nullptr) return nullptr;
    drop_state(p);
    p->opt_state = velocity;
    p->opt_state_free = zt_ai_free_sgd_state;
    return velocity;
}

}  // namespace

extern "C" {

void zt_ai_free_adam_state(void* state) {
    auto* s = static_cast<adam_state*>(state);
    if (s == nullptr) return;
    std::free(s->m);
    std::free(s->v);
    std::free(s);
}

void zt_ai_free_sgd_state(void* state) { std::free(state); }

}  // extern "C"

void eval_adam(zt_block* block, zt_runtime_context* runtime) {
    block->dirty = 0;
    if (!zt_ai_bind_tensor(runtime)) return;
    const zt_tensor_api& api = *zt_ai_api();
    const float rate = static_cast<float>(zt_block_input_number(block, runtime, 1, 0.001));
    const float beta1 = static_cast<float>(zt_block_input_number(block, runtime, 2, 0.9));
    const float beta2 = static_cast<float>(zt_block_input_number(block, runtime, 3, 0.999));
    const char* group = zt_block_input_text(block, runtime, 0);
    int updated = 0;
    const int count = api.param_count();
    for (int i = 0; i < count; i++) {
        zt_tensor* p = api.param_at(i);
        if (!selected(group, api.param_group_at(i), p)) continue;
        adam_state* s = adam_state_of(p);
        if (s == nullptr) {
            zt_runtime_set_error(runtime, "sem memória");
            return;
        }
        s->step++;
        const float t = static_cast<float>(s->step);
        const float c1 = static_cast<float>(1.0 - std::pow(static_cast<double>(beta1), static_cast<double>(t)));
        const float c2 = static_cast<float>(1.0 - std::pow(static_cast<double>(beta2), static_cast<double>(t)));
        for (size_t j = 0; j < p->count; j++) {
            const float g = p->grad[j];
            s->m[j] = beta1 * s->m[j] + (1.0f - beta1) * g;
            s->v[j] = beta2 * s->v[j] + (1.0f - beta2) * g * g;
            p->data[j] -= rate * (s->m[j] / c1) / (std::sqrt(s->v[j] / c2) + ADAM_EPSILON);
        }
        updated++;
    }
    if (updated == 0 && zt_runtime_error(runtime)[0] == '\0') {
        zt_runtime_set_error(runtime, "Adam: nenhum parâmetro com gradiente no grupo '%s' (faltou calcular os gradientes?)",
                             group);
    }
}

void eval_sgd(zt_block* block, zt_runtime_context* runtime) {
    block->dirty = 0;
    if (!zt_ai_bind_tensor(runtime)) return;
    const zt_tensor_api& api = *zt_ai_api();
    const float rate = static_cast<float>(zt_block_input_number(block, runtime, 1, 0.01));
    const float momentum = static_cast<float>(zt_block_input_number(block, runtime, 2, 0.0));
    const char* group = zt_block_input_text(block, runtime, 0);
    const int count = api.param_count();
    for (int i = 0; i < count; i++) {
        zt_tensor* p = api.param_at(i);
        if (!selected(group, api.param_group_at(i), p)) continue;
        float* velocity = sgd_velocity_of(p, momentum);
        for (size_t j = 0; j < p->count; j++) {
            float g = p->grad[j];
            if (velocity != nullptr) {
                velocity[j] = momentum * velocity[j] + g;
                g = velocity[j];
            }
            p->data[j] -= rate * g;
        }
    }
}
