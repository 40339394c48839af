// The script engine over generated programs: the fuzzer's bytes choose a
// well-formed program (see script_program.h), which runs with the expression
// compiler on and then off in one editor; the console, the globals and the
// named lists must agree. A run the watchdog stopped on either path is not
// compared (where it stops depends on time). A sanitizer report fails the
// input as usual. ZENTRO_SCRIPT_FUZZ_PRINT=1 prints each program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/script_program.h"
#include "editor/script_world.h"

namespace {

// One editor for the whole run, closed at exit.
struct shared_world {
    scriptworld::world w;
    bool ready = false;
    shared_world() {
        // The named lists' table is made first, so that it outlives the
        // editor at exit (statics go in the reverse order of their making).
        (void)zt_vector_list_count();
        std::string failed = w.open();
        ready = failed.empty();
        if (!ready) std::fprintf(stderr, "script world: %s\n", failed.c_str());
    }
    ~shared_world() { w.close(); }
};

shared_world& shared() {
    static shared_world world;
    return world;
}

void fail(const std::string& program, const char* what, const scriptworld::outcome& on,
          const scriptworld::outcome& off) {
    std::fprintf(stderr, "%s\n--- program\n%s--- compiler on\n%s--\n%s--- compiler off\n%s--\n%s", what,
                 program.c_str(), on.console.c_str(), on.state.c_str(), off.console.c_str(), off.state.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    shared_world& s = shared();
    if (!s.ready) std::abort();
    size_t at = 0;
    auto next = [&](uint32_t n) -> uint32_t {
        uint32_t value = at < size ? data[at++] : 0;
        return n == 0 ? 0 : value % n;
    };
    scriptworld::program_maker maker(next);
    const std::string program = maker.make();
    static const bool print = std::getenv("ZENTRO_SCRIPT_FUZZ_PRINT") != nullptr;
    if (print) std::fprintf(stderr, "%s====\n", program.c_str());
    const std::string problems = s.w.load(program);
    if (!problems.empty()) {
        // Every program made is well formed: a problem is the maker's fault.
        std::fprintf(stderr, "import: %s\n--- program\n%s", problems.c_str(), program.c_str());
        std::abort();
    }
    const scriptworld::outcome on = s.w.run(true);
    const scriptworld::outcome off = s.w.run(false);
    if (print) std::fprintf(stderr, "--- compiler on%s\n%s--\n%s", on.stopped ? " (stopped)" : "", on.console.c_str(), on.state.c_str());
    if (on.stopped || off.stopped) return 0;
    if (on.console != off.console) fail(program, "the consoles differ", on, off);
    if (on.state != off.state) fail(program, "the variables differ", on, off);
    return 0;
}
