// A block that has to wait on the network in place, on the main thread (where
// the VM cannot park its script: a composite body, a clicked reporter),
// brackets its wait with a zt_blocking_wait, so that the VM's watchdog does
// not count the time the script spends waiting there (zt_vm_wait_begin and
// zt_vm_wait_end of the scheduler). Programs without the VM carry the
// libraries too, so the two are weak references: there a wait is only a
// wait. Workers never use it.
#pragma once

extern "C" {
void zt_vm_wait_begin(void) __attribute__((weak));
void zt_vm_wait_end(void) __attribute__((weak));
}

class zt_blocking_wait {
  public:
    zt_blocking_wait() {
        if (zt_vm_wait_begin != nullptr) zt_vm_wait_begin();
    }
    ~zt_blocking_wait() {
        if (zt_vm_wait_end != nullptr) zt_vm_wait_end();
    }
    zt_blocking_wait(const zt_blocking_wait&) = delete;
    zt_blocking_wait& operator=(const zt_blocking_wait&) = delete;
};
