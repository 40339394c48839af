// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends, with helpers that write and read
// the files in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../test_files.h"

class temp_folder {
  public:
    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zentro-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        EXPECT_FALSE(path_.empty()) << "mkdtemp failed";
    }
    ~temp_folder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::string& path() const { return path_; }
    // The full path of a name inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes the bytes as the file `name` (folders on the way are made).
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string full = *this / name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        write_file(full, bytes);
        return full;
    }

    // The bytes of the file `name` ("" when it does not open).
    std::string read(const std::string& name) const { return read_file(*this / name); }

    bool exists(const std::string& name) const { return std::filesystem::exists(*this / name); }

    // Names in the folder, any order.
    int count() const {
        int n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_)) n++;
        return n;
    }

  private:
    std::string path_;
};
