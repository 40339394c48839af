// Scratchblocks text over every registered block type, the fuzzer's bytes
// choosing the stacks: their text reads back to stacks that print the same,
// and a damaged line costs only its own blocks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/scratchblocks_world.h"

namespace {

// One editor for the whole run, closed at exit.
struct shared_world {
    sbworld::world w;
    bool ready = false;
    shared_world() {
        std::string failed = w.open();
        ready = failed.empty();
        if (!ready) std::fprintf(stderr, "scratchblocks world: %s\n", failed.c_str());
    }
    ~shared_world() { w.close(); }
};

shared_world& shared() {
    static shared_world world;
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    shared_world& s = shared();
    if (!s.ready) std::abort();
    static sbworld::catalogue_types types(s.w);
    size_t at = 0;
    auto next = [&](uint32_t n) -> uint32_t {
        uint32_t value = 0;
        for (int k = 0; k < 2; k++) value = value << 8 | (at < size ? data[at++] : 0);
        return n == 0 ? 0 : value % n;
    };
    sbworld::generator generate(s.w, types, next);
    zt_project_tab tab{};
    generate.stacks(&tab, 1 + static_cast<int>(next(3)));
    std::string failure = sbworld::round_trip(s.w, tab);
    std::string printed = sbworld::print(s.w, tab);
    zt_project_tab_clear(&tab);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    size_t lines = 0;
    for (char c : printed) lines += c == '\n' ? 1 : 0;
    if (lines > 0) {
        size_t line = next(static_cast<uint32_t>(lines));
        failure = sbworld::damage(s.w, printed, line, static_cast<int>(next(3)));
        if (!failure.empty()) {
            std::fprintf(stderr, "line %zu: %s\n", line + 1, failure.c_str());
            std::abort();
        }
    }
    return 0;
}
