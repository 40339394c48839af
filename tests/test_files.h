// Whole files for tests: the bytes of a file as a string, and a string
// written as a file.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// The bytes of the file ("" when it does not open).
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes as the file, replacing what it held.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
