// Toasts. Not built yet: messages are not shown.
#include "zt_toasts.h"

extern "C" {

void zt_toast_push(zt_editor*, const char*, bool) {}
void zt_toast_age(zt_editor*, int, float, float) {}

}  // extern "C"
