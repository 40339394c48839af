// The virtual machine. Scripts do not run yet.
#include "zt_vm.h"

extern "C" {

void zt_vm_schedule(zt_editor*) {}
void zt_vm_reset_types(zt_editor*) {}

}  // extern "C"
