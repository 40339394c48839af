// Shared by the host tests and the benchmarks that run the SDL2 backend,
// without gtest: where the build's fonts/ folder lies, the environment the
// backend starts in, and whether a shared object is mapped.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// The folder above the running program that holds the build's fonts/ folder, or "".
inline std::string sdl2_build_root() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    std::string dir(buffer, static_cast<size_t>(n));
    while (true) {
        size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0) return "";
        dir.resize(slash);
        if (access((dir + "/fonts/Roboto-Regular.ttf").c_str(), R_OK) == 0) return dir;
    }
}

// The environment the SDL2 backend starts in without a display: the video
// driver, the render driver (NULL: SDL picks one), no interface scale or
// screenshot asked for from outside, and the build's fonts.
inline void sdl2_set_environment(const char* video, const char* render) {
    setenv("SDL_VIDEODRIVER", video, 1);
    if (render != nullptr) setenv("SDL_RENDER_DRIVER", render, 1);
    else unsetenv("SDL_RENDER_DRIVER");
    unsetenv("ZENTRO_UI_SCALE");
    unsetenv("ZENTRO_SHOT");
    std::string root = sdl2_build_root();
    if (!root.empty()) setenv("ZENTRO_APPDIR", root.c_str(), 1);
}

// True while the shared object at the path is mapped (asks without loading it).
inline bool module_open(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}
