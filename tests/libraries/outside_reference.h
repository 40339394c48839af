// Running an outside program (Python's json and csv, xmllint) as the
// reference a test compares with: its output lines, and whether it is there.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// True when the shell command exits with status 0 (its output is discarded).
inline bool outside_command_works(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of the command split into lines (without their line
// feeds); *status gets the exit status from pclose (-1 when it did not start).
inline std::vector<std::string> outside_command_lines(const std::string& command, int* status = nullptr) {
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) *status = -1;
        return lines;
    }
    std::string all;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) all.append(chunk, n);
    int rc = pclose(pipe);
    if (status != nullptr) *status = rc;
    size_t begin = 0;
    while (begin < all.size()) {
        size_t end = all.find('\n', begin);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// A small deterministic generator for test corpora (xorshift64*).
struct corpus_random {
    unsigned long long state;
    explicit corpus_random(unsigned long long seed) : state(seed != 0 ? seed : 1) {}
    unsigned long long next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ull;
    }
    // 0..n-1
    int below(int n) { return static_cast<int>(next() % static_cast<unsigned long long>(n)); }
};
