// Long work that a stop can cut short: the cancel request of the work that
// runs on a thread, and the process-wide interrupt (a quit signal, or a test)
// that ends every such work. A loop that can run longer than a frame asks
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

}  // extern "C"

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
