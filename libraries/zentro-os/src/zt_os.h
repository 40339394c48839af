// The "zentro-os" block library: facts about the machine and the user. Each
// text fact is a function that writes into a caller buffer with "%s"
// semantics (nothing for a NULL buffer or size 0) and answers the length the
// whole text has, as snprintf does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zt_library_header.h"

// The system the program is built for.
inline constexpr const char* ZT_OS_SYSTEM_NAME = "Linux";

extern "C" {

const zt_library_descriptor* zt_os_descriptor(void);

int zt_os_name(char* buffer, size_t size);
// PRETTY_NAME of /etc/os-release, else of /usr/lib/os-release, else the system name.
int zt_os_distro(char* buffer, size_t size);
// The same from the given files, in order.
int zt_os_distro_from(const char* const* paths, int count, char* buffer, size_t size);
int zt_os_version(char* buffer, size_t size);  // kernel release; empty when uname fails
int zt_os_arch(char* buffer, size_t size);     // machine; empty when uname fails
int zt_os_hostname(char* buffer, size_t size);
int zt_os_user(char* buffer, size_t size);
long zt_os_cpus(void);           // processors online, at least 1
int64_t zt_os_memory_mb(void);   // physical memory in MiB; 0 when unknown
int64_t zt_os_uptime_s(void);    // whole seconds of /proc/uptime; 0 when unknown
// The same from the given file.
int64_t zt_os_uptime_from(const char* path);

}  // extern "C"

// The rows the library defines its block types from, in definition order: the
// labels and default inputs its types carry are the texts of these rows.
std::span<const zt_builtin_type> zt_os_type_rows(void);
