// The virtual machine: threads and frames, runtime blocks for editor blocks, the scheduler with its budget and watchdog, and the console.
#pragma once

struct zt_editor;

extern "C" {

void zt_vm_schedule(zt_editor* editor);
void zt_vm_reset_types(zt_editor* editor);

}  // extern "C"
