// The cancel flags of long work, the process-wide interrupt, and the VM's
// call for attention and halt.
#include "zt_work.h"

namespace {

std::atomic<bool> g_interrupt{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt is set from a signal handler");
const std::atomic<bool> g_never{false};
// Null while no scope is open on this thread. zt_work_should_stop accepts null, and
// zt_work_current answers g_never instead, so its callers can load from the result without a test.
thread_local const std::atomic<bool>* t_flag = nullptr;

}  // namespace

std::atomic<bool> zt_runtime_attention{false};
std::atomic<bool> zt_runtime_halt{false};

extern "C" {

// Raises two flags with separate readers: loops that poll zt_work_should_stop see g_interrupt, the
// VM sees the attention call. Each has its own clear, so lowering one leaves the other up.
void zt_runtime_interrupt(void) {
    g_interrupt.store(true, std::memory_order_relaxed);
    zt_runtime_attention.store(true, std::memory_order_relaxed);
}
void zt_runtime_call_attention(void) { zt_runtime_attention.store(true, std::memory_order_relaxed); }
void zt_runtime_clear_attention(void) { zt_runtime_attention.store(false, std::memory_order_relaxed); }
void zt_runtime_clear_interrupt(void) { g_interrupt.store(false, std::memory_order_relaxed); }
bool zt_runtime_interrupted(void) { return g_interrupt.load(std::memory_order_relaxed); }

}  // extern "C"

const std::atomic<bool>* zt_work_current() { return t_flag != nullptr ? t_flag : &g_never; }

bool zt_work_should_stop(const std::atomic<bool>* flag) {
    return (flag != nullptr && flag->load(std::memory_order_relaxed)) || g_interrupt.load(std::memory_order_relaxed);
}

bool zt_work_cancelled() { return zt_work_should_stop(t_flag); }

// Saves the outer flag before replacing it, so scopes on a thread must close in reverse order. A
// null flag hides the outer one until this scope ends.
zt_work_scope::zt_work_scope(const std::atomic<bool>* flag) : outer_(t_flag) { t_flag = flag; }

zt_work_scope::~zt_work_scope() { t_flag = outer_; }
