// The settings table: the process-wide name/value texts laid over the
// environment, saved and loaded as the settings CSV file.
//
// At most 256 pairs in insertion order; names compare byte for byte. Writing a
// pair also sets the environment variable of that name, removing one unsets
// it, and reading a name the table does not hold falls back to the
// environment. Main thread only.
#pragma once

#include <cstddef>

inline constexpr int ZT_SETTINGS_MAX = 256;
inline constexpr size_t ZT_SETTINGS_NAME_SIZE = 512;     // a loaded name keeps at most 511 bytes
inline constexpr size_t ZT_SETTINGS_VALUE_SIZE = 3584;   // a loaded value keeps at most 3,583 bytes
inline constexpr size_t ZT_SETTINGS_ERROR_SIZE = 256;

extern "C" {

// Stores the pair (NULL value: empty), then sets the environment variable. A
// new name that finds the table full is held aside: not counted, listed or
// found by zt_settings_has, but written to the file by every save.
void zt_settings_put(const char* name, const char* value);
// zt_settings_put for a non-empty name; nothing otherwise.
void zt_settings_set(const char* name, const char* value);
// The table's value, else the environment's, else "" (never NULL).
const char* zt_settings_get(const char* name);
bool zt_settings_has(const char* name);
// Removes the pair (or the one held aside) and unsets the environment
// variable; a name not held changes nothing.
void zt_settings_unset(const char* name);
// Forgets every pair, those held aside and the kept records too, and unsets
// their environment variables.
void zt_settings_clear(void);
int zt_settings_count(void);
// Name or value of pair i; NULL outside 0..count-1.
const char* zt_settings_key(int i);
const char* zt_settings_value(int i);

// Writes the file through a temporary file renamed over the old one, so a
// failed save leaves the previous file whole. An empty header key writes no
// header line. The table's pairs come first, then what is held aside; a
// record loaded that the table could not hold as it was is written as the
// file had it. A file above the size a load reads is not replaced. Answer 1
// on success, 0 with a message in zt_settings_error().
int zt_settings_save(const char* path, const char* header_key, const char* header_value);
// Adds the pairs of the file to the table (pairs not in the file stay); a
// record the table cannot hold as it stands in the file is kept for the next
// save (see zt_settings_save).
int zt_settings_load(const char* path);
const char* zt_settings_error(void);

// $XDG_CONFIG_HOME/zentro/settings.csv, else $HOME/.config/zentro/settings.csv,
// else "zentro-settings.csv"; snprintf-style length.
int zt_settings_default_path(char* buffer, size_t size);
// ZENTRO_SETTINGS, or "" when unset or empty.
const char* zt_settings_env_path(void);

}  // extern "C"
