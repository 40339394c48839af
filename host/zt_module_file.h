// Module files: a shared object is opened as a regular file, checked against
// its own ELF headers and only then mapped, through the very descriptor that
// was checked, so that no loader (library modules, graphics backends) maps
// bytes a file does not hold.
//
// A file whose headers name bytes beyond its end (a build still writing it, a
// copy cut short) would be mapped with pages the file lacks, and the first
// touch of such a page kills the program (SIGBUS). The check refuses it with
// a reason instead. A module opened "from a copy" runs from a private copy in
// memory, which no later write to the file can change.
//
// A module opened with a kind (library or backend) is first tried apart
// (zt_module_trial) on the very bytes it will be mapped from; one that fails
// its trial is refused with the trial's reason and never mapped.
#pragma once

#include <cstddef>

#include "zt_module_trial.h"

inline constexpr size_t ZT_MODULE_REASON_SIZE = 160;
// A message names the file (a path of up to 4095 bytes) and then its reason whole.
inline constexpr size_t ZT_MODULE_MESSAGE_SIZE = 4096 + ZT_MODULE_TRIAL_REASON_SIZE;

// An open module: the loader's handle and the descriptor it was mapped
// through. The descriptor names the object to the system loader
// ("/proc/self/fd/<n>"), so it stays open for as long as the object is mapped.
struct zt_module_file {
    void* handle = nullptr;
    int fd = -1;
};

extern "C" {

// True when the open file is a 64-bit shared object of this machine whose ELF
// header, program header table, every segment's file bytes, section header
// table and every section's file bytes lie inside the file; otherwise false
// with the reason in `reason` (Portuguese, at most ZT_MODULE_REASON_SIZE - 1
// bytes), such as "arquivo truncado: o segmento 2 vai até o byte 16384 e o
// arquivo tem 9000". Reads the headers with pread; the file offset is kept.
bool zt_module_check_fd(int fd, char* reason, size_t reason_size);

// Opens the module at `path`: opened as a regular file (a pipe, a folder or a
// device is refused), copied into memory first when `from_copy` is set,
// checked, tried apart as `kind` (nothing for ZT_MODULE_UNTRIED; what the
// trial saw goes to `verdict` when not NULL), then mapped with dlopen
// `flags`. False with the message in `message`, which names the file first as
// `shown` ("<shown>: <reason>", the reason made valid UTF-8; the loader's own
// message with the descriptor's name replaced by `shown`); nothing stays open
// then. A bare name (no '/') is left to the system loader, which looks it up
// among the installed libraries, untried.
bool zt_module_open(const char* path, const char* shown, bool from_copy, int flags, zt_module_file* out,
                    char* message, size_t message_size, zt_module_kind kind = ZT_MODULE_UNTRIED,
                    zt_module_verdict* verdict = nullptr);

// Writes "<prefix><name>: <reason>" into out (capacity `size`), the reason
// whole: when it does not fit, the name gives way first (its start replaced
// by "…", keeping the file's own name as long as possible), then the reason
// is cut after a whole word, never inside one or a number, and ends in "…".
// An empty name gives "<prefix><reason>". Answers the bytes written.
size_t zt_module_message(char* out, size_t size, const char* prefix, const char* name, const char* reason);

// Closes the object and, once it is no longer mapped, its descriptor. An
// object that stays mapped (another handle holds it) keeps its descriptor for
// good: the loader knows the object by that descriptor's name, and a new file
// opened under the same number would be answered with the old object.
// The record is emptied.
void zt_module_close(zt_module_file* module);

}  // extern "C"
