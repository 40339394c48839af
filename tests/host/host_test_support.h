// Shared by the host tests and the renderer benchmark, without gtest: where the
// build's fonts/ folder lies, and whether a shared object is mapped.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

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

// True while the shared object at the path is mapped (asks without loading it).
inline bool module_open(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}
