// Modules for running the real program in tests, each built from this file
// with ZT_TRIAL_KIND set to one fault (ZT_TRIAL_ID names the library id the
// descriptor gives, "zentro-control" unless set):
//   1  the entry answers a garbage descriptor pointer
//   2  the init crashes (writes through a null pointer)
//   3  a valid library of the id ZT_TRIAL_ID (built as another id than its file name)
//   4  the descriptor's id is NULL
//   5  the init never returns
//   6  a good library "zentro-spin" whose block Spin.Forever spins for 20 s
//      without looking at a stop (it first makes the file named by
//      ZT_TRIAL_SPIN_FILE); each init appends "<pid>\n" to the file named
//      by ZT_TRIAL_COUNT_FILE, so a test counts the trials
//   7  a graphics backend whose entry answers a garbage table pointer
//   8  "zentro-spin" rebuilt without its block
//   9  a graphics backend whose entry answers no table
//  10  a graphics backend whose table cannot open windows
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "zt_block.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_type.h"

#ifndef ZT_TRIAL_KIND
#define ZT_TRIAL_KIND 1
#endif
#ifndef ZT_TRIAL_ID
#define ZT_TRIAL_ID "zentro-control"
#endif

namespace {

constexpr uintptr_t GARBAGE = 0x10;

#if ZT_TRIAL_KIND == 6
const zt_category_record CATEGORY = {"Giro", 0.5f, 0.5f, 0.5f, 1.0f, 0.3f, 0.3f, 0.3f, 1.0f};
constexpr auto SPIN_TIME = std::chrono::seconds(20);

void spin_evaluate(zt_block* block, zt_runtime_context*) {
    if (const char* mark = std::getenv("ZT_TRIAL_SPIN_FILE"); mark != nullptr && mark[0] != '\0') {
        if (FILE* file = std::fopen(mark, "w"); file != nullptr) std::fclose(file);
    }
    const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
    volatile unsigned long turns = 0;
    while (std::chrono::steady_clock::now() < until) turns = turns + 1;
    block->dirty = 0;
}

void count_init() {
    const char* path = std::getenv("ZT_TRIAL_COUNT_FILE");
    if (path == nullptr || path[0] == '\0') return;
    if (FILE* file = std::fopen(path, "a"); file != nullptr) {
        std::fprintf(file, "%d\n", static_cast<int>(getpid()));
        std::fclose(file);
    }
}
#endif

#define ZT_TRIAL_BACKEND (ZT_TRIAL_KIND == 7 || ZT_TRIAL_KIND == 9 || ZT_TRIAL_KIND == 10)

#if !ZT_TRIAL_BACKEND
bool trial_init(zt_runtime_context* context, zt_library* library) {
#if ZT_TRIAL_KIND == 2
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
#elif ZT_TRIAL_KIND == 5
    volatile unsigned long turns = 0;
    for (;;) turns = turns + 1;
#elif ZT_TRIAL_KIND == 6
    count_init();
    zt_library_set_category(library, &CATEGORY);
    zt_block_type* spin = zt_type_create(context, "Spin.Forever", nullptr, 0, nullptr, 0, spin_evaluate);
    if (spin == nullptr) return false;
    zt_type_set_spec(spin, "gire por 20 segundos", nullptr);
    return zt_library_add_type(library, spin);
#endif
    (void)context;
    (void)library;
    return true;
}

#if ZT_TRIAL_KIND == 4
[[maybe_unused]] const zt_library_descriptor DESCRIPTOR = {nullptr, "1.0.0", trial_init, nullptr};
#elif ZT_TRIAL_KIND == 6 || ZT_TRIAL_KIND == 8
[[maybe_unused]] const zt_library_descriptor DESCRIPTOR = {"zentro-spin", "1.0.0", trial_init, nullptr};
#else
[[maybe_unused]] const zt_library_descriptor DESCRIPTOR = {ZT_TRIAL_ID, "1.0.0", trial_init, nullptr};
#endif
#endif

}  // namespace

#if ZT_TRIAL_KIND == 7
extern "C" const zt_graphics_backend* zentro_get_graphics_backend(void) {
    return reinterpret_cast<const zt_graphics_backend*>(GARBAGE);
}
#elif ZT_TRIAL_KIND == 9
extern "C" const zt_graphics_backend* zentro_get_graphics_backend(void) {
    (void)GARBAGE;
    return nullptr;
}
#elif ZT_TRIAL_KIND == 10
namespace {
const zt_graphics_backend WINDOWLESS = {"sem-janelas"};
}  // namespace
extern "C" const zt_graphics_backend* zentro_get_graphics_backend(void) {
    (void)GARBAGE;
    return &WINDOWLESS;
}
#else
extern "C" const zt_library_descriptor* zentro_library_descriptor(void) {
#if ZT_TRIAL_KIND == 1
    return reinterpret_cast<const zt_library_descriptor*>(GARBAGE);
#else
    (void)GARBAGE;
    return &DESCRIPTOR;
#endif
}
#endif
