// Trying a module apart, the child's side: the program started again with
// the hidden trial argument maps the module open as descriptor 3, calls its
// entry, checks what it answers and, for a library, registers it in a scratch
// runtime (its init runs) and tears that runtime down again; then it writes
// its verdict to descriptor 4 and ends without running anything else of the
// program. A fatal signal ends it by that signal, which the program names.
// Once the module is mapped it says so ("mapeado"), so that the program can
// tell a module that does not load from one whose entry fails.
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_api.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_module_trial.h"
#include "zt_runtime.h"
#include "zt_utf8.h"

namespace {

constexpr int VERDICT_FD = 4;
constexpr char MODULE_NAME[] = "/proc/self/fd/3";
// A child the program no longer watches ends by itself after this long.
constexpr unsigned ORPHAN_SECONDS = 30;
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
constexpr size_t ALTERNATE_STACK_SIZE = 1 << 16;

void say(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(VERDICT_FD, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// A text from the module or the system as one valid line.
std::string one_line(const char* text, size_t limit) {
    if (text == nullptr) return "";
    std::string line(limit * 3 + 4, '\0');
    line.resize(zt_utf8_copy_valid(line.data(), line.size(), text, strnlen(text, limit)));
    return line;
}

[[noreturn]] void refuse(const std::string& reason) {
    say(std::string("recusado\t") + reason + "\n");
    _exit(0);
}

[[noreturn]] void pass(const std::string& id) {
    say(std::string("ok\t") + id + "\n");
    _exit(0);
}

// A fatal signal ends the child by that signal, whatever handler a
// sanitizer put in place.
void on_fatal_signal(int signal) {
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigaction(signal, &plain, nullptr);
    raise(signal);
}

void catch_fatal_signals() {
    static char stack[ALTERNATE_STACK_SIZE];  // a module that overflows the stack is named too
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    sigaltstack(&alternate, nullptr);
    struct sigaction handler{};
    handler.sa_handler = on_fatal_signal;
    handler.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&handler.sa_mask);
    for (int signal : FATAL_SIGNALS) sigaction(signal, &handler, nullptr);
}

// Why a name the module answers is not one ("" when it is): NULL, empty,
// too long, not UTF-8 or holding control characters.
std::string bad_name(const char* name, const char* what) {
    if (name == nullptr) return std::string(what) + " é NULL";
    const size_t length = strnlen(name, ZT_MODULE_ID_SIZE);
    if (length == 0) return std::string(what) + " está vazio";
    if (length >= ZT_MODULE_ID_SIZE) return std::string(what) + " tem mais de " + std::to_string(ZT_MODULE_ID_SIZE - 1) + " bytes";
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    for (const unsigned char* end = p + length; p < end;) {
        const size_t n = zt_utf8_char_length(p, end);
        if (n == 0 || (n == 1 && (*p < 0x20 || *p == 0x7F))) return std::string(what) + " não é um texto válido";
        p += n;
    }
    return "";
}

[[noreturn]] void try_library(void* handle) {
    void* symbol = dlsym(handle, ZT_API_DESCRIPTOR_SYMBOL);
    if (symbol == nullptr) refuse(std::string("não exporta '") + ZT_API_DESCRIPTOR_SYMBOL + "'");
    const zt_library_descriptor* descriptor = reinterpret_cast<zt_api_descriptor_fn>(symbol)();
    if (descriptor == nullptr) refuse("não tem descritor de library");
    if (std::string why = bad_name(descriptor->id, "o id do descritor"); !why.empty()) refuse(why);
    const std::string id = descriptor->id;
    zt_runtime_context* scratch = nullptr;
    if (!zt_runtime_create(&scratch, nullptr)) refuse("sem memória para o teste");
    if (zt_library_register(scratch, descriptor) == nullptr) {
        const char* message = zt_runtime_error(scratch);
        refuse(message[0] != '\0' ? one_line(message, ZT_MODULE_TRIAL_REASON_SIZE / 2) : "o init falhou");
    }
    zt_runtime_destroy(&scratch);
    pass(id);
}

[[noreturn]] void try_backend(void* handle) {
    auto getter = reinterpret_cast<zt_backend_getter>(dlsym(handle, ZT_BACKEND_SYMBOL));
    if (getter == nullptr) refuse(std::string("não exporta '") + ZT_BACKEND_SYMBOL + "'");
    const zt_graphics_backend* table = getter();
    if (table == nullptr) refuse("não tem tabela de backend");
    if (std::string why = bad_name(table->name, "o nome do backend"); !why.empty()) refuse(why);
    if (table->open_window == nullptr || table->render == nullptr) refuse("a tabela do backend não abre janelas");
    pass(table->name);
}

}  // namespace

extern "C" [[noreturn]] void zt_module_trial_main(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    alarm(ORPHAN_SECONDS);
    if (argc < 4) _exit(2);
    catch_fatal_signals();
    const bool backend = std::strcmp(argv[2], "backend") == 0;
    say("inicio\n");
    void* handle = dlopen(MODULE_NAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::string message = one_line(dlerror(), ZT_MODULE_TRIAL_REASON_SIZE / 2);
        const std::string own = std::string(MODULE_NAME) + ": ";
        if (message.compare(0, own.size(), own) == 0) message.erase(0, own.size());  // the program names the file
        for (size_t at = message.find(MODULE_NAME); at != std::string::npos; at = message.find(MODULE_NAME, at)) {
            message.replace(at, sizeof MODULE_NAME - 1, argv[3]);
            at += std::strlen(argv[3]);
        }
        refuse(message.empty() ? "falha ao abrir" : message);
    }
    say("mapeado\n");
    if (backend) try_backend(handle);
    try_library(handle);
}
