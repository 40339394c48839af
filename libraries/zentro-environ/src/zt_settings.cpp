// The settings table. Not built yet: the table stays empty and has no file.
#include "zt_settings.h"

extern "C" {

int zt_settings_default_path(char*, size_t) { return 0; }
void zt_settings_set(const char*, const char*) {}
int zt_settings_count(void) { return 0; }

}  // extern "C"
