// The settings table: the process-wide name/value texts laid over the
// environment, saved and loaded as the settings CSV file.
#pragma once

#include <cstddef>

extern "C" {

int zt_settings_default_path(char* buffer, size_t size);
void zt_settings_set(const char* name, const char* value);
int zt_settings_count(void);

}  // extern "C"
