// A renderer library for tests: registered under a renderer id ("zentro-vk"
// or "zentro-gl"), it publishes a version-8 renderer interface whose answers
// the test switches: unavailable, without shaders, a failing render, a
// compile that returns a small blob or fails. Its render paints every pixel
// one colour so a test sees who drew the frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_3d_render.h"
#include "zt_library.h"
#include "zt_runtime.h"

namespace fake_renderer {

struct switches {
    bool available = true;
    bool shaders = true;
    bool render_fails = false;
    bool compile_fails = false;
    bool has_compile = true;
    int32_t version = ZT_RENDERER_VERSION;
    uint8_t paint[4] = {10, 20, 30, 255};
};

// One set of switches and counters per renderer id; two at most.
struct state {
    switches on;
    int renders = 0;
    int compiles = 0;
    int last_compile_is_vertex = -1;
};

inline state& vk() {
    static state s;
    return s;
}
inline state& gl() {
    static state s;
    return s;
}

template <state& (*S)()>
struct table_of {
    static bool available() { return S().on.available; }
    static bool render(const zt_3d_frame* frame, uint8_t* rgba) {
        S().renders++;
        if (S().on.render_fails) return false;
        const size_t pixels = static_cast<size_t>(frame->width) * static_cast<size_t>(frame->height);
        for (size_t i = 0; i < pixels; i++) std::memcpy(rgba + i * 4, S().on.paint, 4);
        return true;
    }
    static const char* device() { return "FakeGPU"; }
    static const char* last_error() { return S().on.render_fails ? "falhou de propósito" : ""; }
    static bool shaders() { return S().on.shaders; }
    static bool compile(const char* glsl, int is_vertex, uint8_t** code, uint32_t* size, char* error,
                        size_t error_size) {
        S().compiles++;
        S().last_compile_is_vertex = is_vertex;
        if (S().on.compile_fails || glsl == nullptr) {
            std::snprintf(error, error_size, "não compilou");
            return false;
        }
        *code = static_cast<uint8_t*>(std::malloc(4));
        if (*code == nullptr) return false;
        std::memcpy(*code, "BLOB", 4);
        *size = 4;
        return true;
    }
    static zt_3d_renderer& table() {
        static zt_3d_renderer t;
        t = {S().on.version, 0, S == vk ? "fake-vk" : "fake-gl", available, render, device, last_error, shaders,
             S().on.has_compile ? compile : nullptr};
        return t;
    }
    static bool init(zt_runtime_context*, zt_library* library) {
        zt_library_set_interface(library, &table());
        return true;
    }
};

// Registers the fake renderer library of that id with the current switches
// (read again at every call; change them through vk() or gl()).
inline zt_library* add(zt_runtime_context* runtime, bool vulkan) {
    static const zt_library_descriptor VK = {"zentro-vk", "1.0.0", table_of<vk>::init, nullptr};
    static const zt_library_descriptor GL = {"zentro-gl", "1.0.0", table_of<gl>::init, nullptr};
    return zt_library_register(runtime, vulkan ? &VK : &GL);
}

// Switches the table's version after registration (the table is rebuilt).
inline void refresh() {
    table_of<vk>::table();
    table_of<gl>::table();
}

inline void reset() {
    vk() = state{};
    gl() = state{};
    refresh();
}

}  // namespace fake_renderer
