// The folder of the running program, where its fonts and library modules are
// looked for.
#pragma once

#include <string>

#include "zt_compat.h"

// The folder that holds the running program, ending in '/'; "" when unknown.
// Read once, on the first call.
inline const std::string& zt_program_folder() {
    static const std::string folder = [] {
        constexpr size_t PATH_MAX_BYTES = 4096;
        char buffer[PATH_MAX_BYTES];
        ssize_t n = zt_compat_readlink("/proc/self/exe", buffer, sizeof buffer);
        if (n <= 0) return std::string();
        std::string path(buffer, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }();
    return folder;
}
