// Trying a module apart: before the program maps a module file it has not
// seen in this form (path, size, modification time, inode), a short-lived
// child process (the program itself, started again with a hidden argument)
// maps the very bytes the program would map, calls the module's entry, reads
// what it answers and, for a library, runs its init and teardown against a
// scratch runtime. A module that kills the child, hangs past a second or
// answers garbage is refused with the signal or the reason, and the program
// never runs its code. Verdicts are kept in a small cache file
// (zt_module_verdicts), so a warm start runs no trial.
#pragma once

#include <sys/stat.h>

#include <cstddef>

// The hidden first argument that makes the program a trial child.
inline constexpr char ZT_MODULE_TRIAL_ARGUMENT[] = "--zentro-teste-de-modulo";
// How long a module may take in the child, from the moment the child is
// ready to map it until its verdict.
inline constexpr int ZT_MODULE_TRIAL_BUDGET_MS = 1000;
// How long the child may take to start before it maps the module: the
// program's own start, which a busy machine may slow down.
inline constexpr int ZT_MODULE_TRIAL_START_MS = 20000;
// A library id or a backend name, at most 63 bytes.
inline constexpr size_t ZT_MODULE_ID_SIZE = 64;
// A trial's reason (the child's words, a signal, a timeout).
inline constexpr size_t ZT_MODULE_TRIAL_REASON_SIZE = 512;

// What a module file is tried as.
enum zt_module_kind : int {
    ZT_MODULE_UNTRIED = 0,  // mapped without a trial
    ZT_MODULE_LIBRARY = 1,  // exports zentro_library_descriptor
    ZT_MODULE_BACKEND = 2,  // exports zentro_get_graphics_backend
};

// What a trial found out about a module that passed it.
struct zt_module_verdict {
    bool tried;                  // a trial ran, or a cached verdict stood for one
    bool cached;                 // the verdict came from the cache
    char id[ZT_MODULE_ID_SIZE];  // a library's descriptor id, a backend's name
    // Refused after the module mapped: its entry was missing or answered
    // nothing usable (no table, a bad one, a crash or a hang in it).
    bool entry_refused;
};

extern "C" {

// From now on modules are tried by running `program` (the running program's
// own file, which answers ZT_MODULE_TRIAL_ARGUMENT through
// zt_module_trial_main). Until then, and with NULL, modules are mapped
// untried: test programs that load modules in process.
void zt_module_trial_enable(const char* program);
bool zt_module_trial_enabled(void);

// Tries the module whose bytes are open as `fd`; `identity` is the file it
// was read from (its path `path`), which keys the cached verdict. True when
// the module passed (or no trial is enabled, or kind is ZT_MODULE_UNTRIED:
// verdict->tried false); false with the reason in `reason`, without the
// file's name ("caiu no teste: sinal SIGSEGV (acesso inválido à memória)").
// A trial that could not run (no process could be started) refuses the
// module and is not cached.
bool zt_module_trial_run(int fd, const struct stat* identity, const char* path, zt_module_kind kind,
                         zt_module_verdict* verdict, char* reason, size_t reason_size);

// A trial that runs while the caller goes on (hot reload), so that the
// zt_module_trial_run of the open that follows finds its verdict cached.
struct zt_module_trial_job;
// Starts the trial of the module file at `path` without waiting for it. NULL
// when there is nothing to wait for: trials are off, a verdict for the file as
// it is now is cached, the file fails the checks made before a trial, or no
// child could start (the open that follows then decides as it always does).
zt_module_trial_job* zt_module_trial_start(const char* path, zt_module_kind kind);
// Looks at the trial without blocking; true once it is over and its verdict
// is cached (a trial that ran out of time is killed here).
bool zt_module_trial_poll(zt_module_trial_job* job);
// Frees the job; a child still running is killed and reaped.
void zt_module_trial_free(zt_module_trial_job* job);

// The trial child's whole work, for main: argv is the program's, argv[1]
// ZT_MODULE_TRIAL_ARGUMENT, argv[2] the kind ("biblioteca" or "backend"),
// argv[3] the name to give the module in messages; the module is open as
// descriptor 3 and the verdict goes to descriptor 4. Never returns.
[[noreturn]] void zt_module_trial_main(int argc, char** argv);

}  // extern "C"
