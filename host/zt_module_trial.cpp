// Trying a module apart, the program's side: the cached verdict, or a trial
// child started with posix_spawn (safe while other threads run), its answer
// read through a pipe within the time allowed, and the verdict it gives.
//
// The child tells "inicio" once it is ready to map the module; from then on it
// has ZT_MODULE_TRIAL_BUDGET_MS for its verdict ("ok <id>" or "recusado
// <reason>") or is killed. A child that dies by a signal is named with it.
// "mapeado" in between says the module mapped: whatever fails after it
// failed in the module's entry.
//
// A trial may also run while the frame goes on (hot reload): the child is
// started, looked at without blocking on later frames, and its verdict cached
// for the open that follows.
//
// Sections: the trial program; running a child; the verdict; trials apart.
#include "zt_module_trial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "zt_compat.h"
#include "zt_module_file.h"
#include "zt_module_verdicts.h"
#include "zt_utf8.h"

extern char** environ;

namespace {

// Descriptors the child finds the module and the verdict pipe on.
constexpr int CHILD_MODULE_FD = 3;
constexpr int CHILD_VERDICT_FD = 4;
// Parent-side copies are taken at or above this number, so that no copy is
// already one of the child's descriptors.
constexpr int HIGH_FD = 100;
constexpr size_t ANSWER_LIMIT = 4096;
constexpr long REAP_PAUSE_NS = 2000000;  // 2 ms between looks at a child that is ending
constexpr char READY[] = "inicio\n";
constexpr char MAPPED[] = "\nmapeado\n";
constexpr char PASSED[] = "ok\t";
constexpr char REFUSED[] = "recusado\t";

// ---------------------------------------------------------------------------
// The trial program
// ---------------------------------------------------------------------------

std::string& trial_program() {
    static std::string program;
    return program;
}

// The identity of the trial program's file: a rebuilt program tries again.
std::string program_identity() {
    struct stat info{};
    if (stat(trial_program().c_str(), &info) != 0) return trial_program();
    return std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_ino) + ":" + trial_program();
}

zt_module_identity identity_of(const struct stat& info, const char* path, zt_module_kind kind) {
    zt_module_identity id;
    id.kind = kind;
    id.size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    id.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    id.inode = info.st_ino;
    id.device = info.st_dev;
    id.path = path;
    return id;
}

// ---------------------------------------------------------------------------
// Running a child
// ---------------------------------------------------------------------------

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What a child said and how it ended.
struct child_result {
    std::string answer;     // the lines it wrote
    bool started = false;   // it said it was ready
    bool timed_out = false; // killed for taking too long
    int status = 0;         // as waitpid gives it
};

// A child being watched: its answers pipe, what it said so far and the
// deadline of the phase it is in (starting, then its budget).
struct child_watch {
    pid_t pid = -1;
    int answers = -1;
    double deadline = 0;
    bool pipe_closed = false;
    child_result result;
};

// Moves the watch on: reads the child's lines until it closes the pipe, then
// waits for it to end; kills it when it runs out of time, and reaps it. With
// `block` it waits until the child has ended; without, it answers false at
// once whenever the child is not done yet. True once the child was reaped.
bool watch_step(child_watch& w, bool block) {
    char chunk[512];
    while (!w.pipe_closed && !w.result.timed_out) {
        const double left = w.deadline - now_ms();
        if (left <= 0) {
            w.result.timed_out = true;
            break;
        }
        pollfd waiting{w.answers, POLLIN, 0};
        const int ready = poll(&waiting, 1, block ? static_cast<int>(left) + 1 : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (block) continue;  // the deadline is checked again
            return false;
        }
        const ssize_t n = read(w.answers, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            w.pipe_closed = true;  // the child closed the pipe: it ended
            break;
        }
        if (w.result.answer.size() < ANSWER_LIMIT) w.result.answer.append(chunk, static_cast<size_t>(n));
        if (!w.result.started && w.result.answer.find(READY) != std::string::npos) {
            w.result.started = true;
            w.deadline = now_ms() + ZT_MODULE_TRIAL_BUDGET_MS;
        }
    }
    // A child that closed its end of the pipe still has until the deadline to end.
    while (!w.result.timed_out) {
        const pid_t ended = waitpid(w.pid, &w.result.status, WNOHANG);
        if (ended == w.pid || (ended < 0 && errno != EINTR)) return true;
        if (now_ms() >= w.deadline) {
            w.result.timed_out = true;
            break;
        }
        if (!block) return false;
        timespec pause{0, REAP_PAUSE_NS};
        nanosleep(&pause, nullptr);
    }
    kill(w.pid, SIGKILL);
    while (waitpid(w.pid, &w.result.status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// Starts the trial child for the module open as fd; -1 with errno on failure.
// The child's standard streams go to the null device.
pid_t start_child(int fd, zt_module_kind kind, const char* shown, int* answers) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    const int module_copy = fcntl(fd, F_DUPFD_CLOEXEC, HIGH_FD);
    const int verdict_copy = fcntl(pipe_fds[1], F_DUPFD_CLOEXEC, HIGH_FD);
    close(pipe_fds[1]);
    pid_t pid = -1;
    int error = 0;
    if (module_copy >= 0 && verdict_copy >= 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, module_copy, CHILD_MODULE_FD);
        posix_spawn_file_actions_adddup2(&actions, verdict_copy, CHILD_VERDICT_FD);
        // The child starts with the default signal dispositions and an empty mask.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        // A group of its own: a Ctrl+C at the terminal reaches the program, not the trial.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
        std::string program = trial_program();
        std::string argument = ZT_MODULE_TRIAL_ARGUMENT;
        std::string kind_text = kind == ZT_MODULE_BACKEND ? "backend" : "biblioteca";
        std::string name = shown;
        char* argv[] = {program.data(), argument.data(), kind_text.data(), name.data(), nullptr};
        error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
        if (error != 0) pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    } else {
        error = errno;
    }
    if (module_copy >= 0) close(module_copy);
    if (verdict_copy >= 0) close(verdict_copy);
    if (pid < 0) {
        close(pipe_fds[0]);
        errno = error;
        return -1;
    }
    *answers = pipe_fds[0];
    return pid;
}

// ---------------------------------------------------------------------------
// The verdict
// ---------------------------------------------------------------------------

// What a fatal signal means, in words.
const char* signal_words(int signal) {
    switch (signal) {
        case SIGSEGV: return "acesso inválido à memória";
        case SIGBUS: return "acesso a bytes que o arquivo não tem";
        case SIGILL: return "instrução inválida";
        case SIGFPE: return "erro aritmético";
        case SIGABRT: return "abortado";
        case SIGKILL: return "encerrado à força";
        case SIGSYS: return "chamada de sistema inválida";
        case SIGTRAP: return "ponto de parada";
        default: return "sinal fatal";
    }
}

// The line that follows `mark` in the answer, up to its line feed; "" when
// the answer has none (or an unfinished one).
std::string_view answer_line(std::string_view answer, std::string_view mark) {
    const size_t at = answer.find(mark);
    if (at == std::string_view::npos) return {};
    std::string_view rest = answer.substr(at + mark.size());
    const size_t end = rest.find('\n');
    return end == std::string_view::npos ? std::string_view{} : rest.substr(0, end);
}

// Whether a child ended by this signal says something of the module: a
// signal sent from outside (a quit, a kill) does not.
bool signal_of_the_module(int signal) {
    return signal != SIGINT && signal != SIGTERM && signal != SIGHUP && signal != SIGQUIT && signal != SIGKILL;
}

// The verdict of a finished child: passed (id in `said`) or refused (reason in `said`).
bool judge(const child_result& child, std::string& said) {
    const std::string_view answer(child.answer);
    if (child.timed_out) {
        said = child.started ? "travou no teste: sem resposta em " + std::to_string(ZT_MODULE_TRIAL_BUDGET_MS / 1000) + " s"
                             : "o teste do módulo não começou";
        return false;
    }
    if (WIFSIGNALED(child.status)) {
        const int signal = WTERMSIG(child.status);
        const char* name = sigabbrev_np(signal);
        said = "caiu no teste: sinal " + std::string(name != nullptr ? "SIG" + std::string(name) : std::to_string(signal)) +
               " (" + signal_words(signal) + ")";
        return false;
    }
    if (std::string_view refused = answer_line(answer, REFUSED); !refused.empty()) {
        said = refused;
        return false;
    }
    std::string_view passed = answer_line(answer, PASSED);
    if (passed.empty() || !WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
        said = "o teste terminou sem resposta (status " +
               std::to_string(WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1) + ")";
        return false;
    }
    said = passed;
    return true;
}

// The verdict of a child that ended, in `out` (passed) or `reason`
// (refused), and cached when keyed, unless the trial never began or was
// ended from outside: then it says nothing of the module.
bool conclude(const child_result& child, bool keyed, const zt_module_identity& module, const std::string& program,
              zt_module_verdict& out, char* reason, size_t reason_size) {
    std::string said;
    const bool passed = judge(child, said);
    out.tried = true;
    if (passed) {
        zt_utf8_copy_valid(out.id, sizeof out.id, said.data(), said.size());
    } else {
        zt_utf8_copy_valid(reason, reason_size, said.data(), said.size());
        out.entry_refused = child.answer.find(MAPPED) != std::string::npos;
    }
    const bool from_outside = !child.timed_out && WIFSIGNALED(child.status) && !signal_of_the_module(WTERMSIG(child.status));
    if (keyed && child.started && !from_outside) {
        zt_module_verdicts_store({module, passed, passed ? std::string(out.id) : std::string(reason), out.entry_refused},
                                 program);
    }
    return passed;
}

}  // namespace

extern "C" {

void zt_module_trial_enable(const char* program) { trial_program() = program != nullptr ? program : ""; }

bool zt_module_trial_enabled(void) { return !trial_program().empty(); }

bool zt_module_trial_run(int fd, const struct stat* identity, const char* path, zt_module_kind kind,
                         zt_module_verdict* verdict, char* reason, size_t reason_size) {
    zt_module_verdict local{};
    zt_module_verdict& out = verdict != nullptr ? *verdict : local;
    out = zt_module_verdict{};
    char scratch[ZT_MODULE_TRIAL_REASON_SIZE];
    if (reason == nullptr || reason_size == 0) {
        reason = scratch;
        reason_size = sizeof scratch;
    }
    reason[0] = '\0';
    if (kind == ZT_MODULE_UNTRIED || !zt_module_trial_enabled()) return true;
    if (path == nullptr) path = "";

    const std::string program = program_identity();
    zt_module_identity module;
    const bool keyed = identity != nullptr && path[0] != '\0';
    if (keyed) module = identity_of(*identity, path, kind);
    zt_module_cached_verdict remembered;
    if (keyed && zt_module_verdicts_find(module, program, &remembered)) {
        out.tried = true;
        out.cached = true;
        if (!remembered.passed) {
            zt_utf8_copy_valid(reason, reason_size, remembered.text.data(), remembered.text.size());
            out.entry_refused = remembered.entry_refused;
            return false;
        }
        zt_utf8_copy_valid(out.id, sizeof out.id, remembered.text.data(), remembered.text.size());
        return true;
    }

    const char* slash = std::strrchr(path, '/');
    child_watch watch;
    watch.pid = start_child(fd, kind, slash != nullptr ? slash + 1 : path, &watch.answers);
    if (watch.pid < 0) {
        zt_utf8_format(reason, reason_size, "o módulo não pôde ser testado: %s", zt_compat_errno_text(errno));
        return false;
    }
    watch.deadline = now_ms() + ZT_MODULE_TRIAL_START_MS;
    watch_step(watch, true);
    close(watch.answers);
    return conclude(watch.result, keyed, module, program, out, reason, reason_size);
}

// Trials apart: started now, looked at later without blocking.
struct zt_module_trial_job {
    child_watch watch;
    zt_module_identity module;
    std::string program;
    bool over = false;
};

zt_module_trial_job* zt_module_trial_start(const char* path, zt_module_kind kind) {
    if (path == nullptr || path[0] == '\0' || kind == ZT_MODULE_UNTRIED || !zt_module_trial_enabled()) return nullptr;
    char refused[ZT_COMPAT_REASON_SIZE];
    FILE* file = zt_compat_open_regular(path, refused, sizeof refused);
    if (file == nullptr) return nullptr;
    struct stat info{};
    const int fd = fileno(file);
    char reason[ZT_MODULE_TRIAL_REASON_SIZE];
    zt_module_cached_verdict remembered;
    auto* job = new (std::nothrow) zt_module_trial_job;
    if (job == nullptr || fstat(fd, &info) != 0 || !zt_module_check_fd(fd, reason, sizeof reason)) {
        // The loader's own open says what is wrong with the file.
        delete job;
        zt_compat_fclose(file);
        return nullptr;
    }
    job->module = identity_of(info, path, kind);
    job->program = program_identity();
    if (zt_module_verdicts_find(job->module, job->program, &remembered)) {
        delete job;
        zt_compat_fclose(file);
        return nullptr;
    }
    const char* slash = std::strrchr(path, '/');
    job->watch.pid = start_child(fd, kind, slash != nullptr ? slash + 1 : path, &job->watch.answers);
    zt_compat_fclose(file);
    if (job->watch.pid < 0) {
        delete job;
        return nullptr;
    }
    job->watch.deadline = now_ms() + ZT_MODULE_TRIAL_START_MS;
    return job;
}

bool zt_module_trial_poll(zt_module_trial_job* job) {
    if (job == nullptr || job->over) return true;
    if (!watch_step(job->watch, false)) return false;
    close(job->watch.answers);
    job->watch.answers = -1;
    zt_module_verdict verdict{};
    char reason[ZT_MODULE_TRIAL_REASON_SIZE];
    reason[0] = '\0';
    conclude(job->watch.result, true, job->module, job->program, verdict, reason, sizeof reason);
    job->over = true;
    return true;
}

void zt_module_trial_free(zt_module_trial_job* job) {
    if (job == nullptr) return;
    if (!job->over) {
        kill(job->watch.pid, SIGKILL);
        while (waitpid(job->watch.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (job->watch.answers >= 0) close(job->watch.answers);
    }
    delete job;
}

}  // extern "C"
