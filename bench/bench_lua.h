// Runs Lua 5.4 (Debian's lua5.4) on a chunk of code, as the reference that
// script benchmarks compare with: the chunk's own CPU time (os.clock, start-up
// left out) and what it printed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace zt_bench {

// Formats numbers as our values print them: integral below 10^15 as an
// integer, else with 15 significant digits. Defines out(label, value).
inline constexpr const char* LUA_PRELUDE = R"(
local function fmt(v)
  if math.type(v) == "integer" then return string.format("%d", v) end
  if type(v) == "number" then
    if v == math.floor(v) and math.abs(v) < 1e15 then return string.format("%d", math.tointeger(v)) end
    return string.format("%.15g", v)
  end
  return tostring(v)
end
function out(label, v) io.write(label, " = ", fmt(v), "\n") end
)";

// The "label = value" lines of an output, in order.
inline std::vector<std::string> value_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" = ") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// A Lua twin's code with its marked names ("@name") made global or local.
inline std::string lua_twin_body(const std::string& twin, bool locals) {
    std::string body;
    std::istringstream in(twin);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find('@');
        if (at != std::string::npos) line.replace(at, 1, locals ? "local " : "");
        body += line + "\n";
    }
    return body;
}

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
