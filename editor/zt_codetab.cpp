// The code tab. Not built yet: no text is edited.
#include "zt_codetab.h"

extern "C" {

void zt_codetab_select_word(zt_editor*, float, float) {}
void zt_codetab_open_sample(zt_editor*) {}

}  // extern "C"
