// Runs Lua 5.4 (Debian's lua5.4) on a chunk of code, as the reference that
// script benchmarks compare with: the chunk's own CPU time (os.clock, start-up
// left out) and what it printed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace zt_bench {

// Runs `body` in lua5.4 after `prelude` (not timed); answers the body's CPU
// time in ms, or a negative number when lua5.4 did not run it. The body's
// output goes into `output` (with a last line "@time ms").
inline double lua_cpu_ms(const std::string& prelude, const std::string& body, std::string& output) {
    const std::string code = prelude + "\nlocal __t0 = os.clock()\ndo\n" + body +
                             "\nend\nio.write(string.format(\"@time %.6f\\n\", (os.clock() - __t0) * 1000))\n";
    char path[] = "/tmp/zentro-lua-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1.0;
    const bool written = write(fd, code.data(), code.size()) == static_cast<ssize_t>(code.size());
    close(fd);
    output.clear();
    double ms = -1.0;
    if (written) {
        const std::string command = std::string("lua5.4 ") + path + " 2>&1";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
            const int status = pclose(pipe);
            const size_t at = output.find("@time ");
            if (status == 0 && at != std::string::npos) ms = std::atof(output.c_str() + at + 6);
        }
    }
    unlink(path);
    return ms;
}

}  // namespace zt_bench
