// Long work that a stop can cut short: the cancel request of the work that
// runs on a thread, and the process-wide interrupt (a quit signal, or a test)
// that ends every such work; the VM's call for attention and its halt. A loop that can run longer than a frame asks
// zt_work_cancelled (or zt_work_should_stop with the flag it was given) as it
// goes and leaves early when told.
#pragma once

#include <atomic>

extern "C" {

// Sets the process-wide interrupt; async-signal-safe.
void zt_runtime_interrupt(void);
// Clears it (tests that raise it; a program that raised it is quitting).
void zt_runtime_clear_interrupt(void);
bool zt_runtime_interrupted(void);

// Asks the VM to look, before its next block, at what came from outside the
// frame thread: a quit signal (zt_runtime_interrupt asks too) or agent
// requests not read yet (the agent server's watcher asks). Async-signal-safe.
void zt_runtime_call_attention(void);
// Clears the call (the VM, as it looks).
void zt_runtime_clear_attention(void);

}  // extern "C"

// The call, read between every two blocks (relaxed: a call seen one block
// late is still seen).
extern std::atomic<bool> zt_runtime_attention;

// Halted: the scripts were stopped. The VM raises it when it stops and lowers
// it when its slice ends (main thread only). While it is up no block runs,
// and a block whose inputs raised it does not run either: a stop met while
// pulling a statement's inputs leaves the statement undone.
extern std::atomic<bool> zt_runtime_halt;
inline bool zt_runtime_halted() { return zt_runtime_halt.load(std::memory_order_relaxed); }

// The cancel flag of the work on the calling thread: a flag that is never set
// when no work scope is open.
const std::atomic<bool>* zt_work_current();
// True when the work of that flag (NULL: none) must end: its flag is set, or
// the process is interrupted.
bool zt_work_should_stop(const std::atomic<bool>* flag);
// zt_work_should_stop of the calling thread's flag.
bool zt_work_cancelled();

// Names the calling thread's cancel flag for its lifetime (nesting restores
// the outer one).
class zt_work_scope {
  public:
    explicit zt_work_scope(const std::atomic<bool>* flag);
    ~zt_work_scope();
    zt_work_scope(const zt_work_scope&) = delete;
    zt_work_scope& operator=(const zt_work_scope&) = delete;

  private:
    const std::atomic<bool>* outer_;
};
