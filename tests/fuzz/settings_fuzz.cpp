// The settings file reader on arbitrary bytes: loading never crashes and
// keeps names and values within their limits, and a rewrite loses nothing:
// the file it writes loads back to the same pairs, and rewriting that file
// gives the same bytes again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zt_settings.h"

namespace {

std::vector<std::pair<std::string, std::string>> load(const std::string& path) {
    zt_settings_clear();
    if (zt_settings_load(path.c_str()) != 1) std::abort();
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < zt_settings_count(); i++) out.emplace_back(zt_settings_key(i), zt_settings_value(i));
    return out;
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string folder = [] {
        char pattern[] = "/tmp/zt-settings-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern) != nullptr ? pattern : "/tmp");
    }();
    std::string in = folder + "/in.csv";
    std::string out = folder + "/out.csv";
    FILE* file = std::fopen(in.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    const auto loaded = load(in);
    if (loaded.size() > static_cast<size_t>(ZT_SETTINGS_MAX)) std::abort();
    for (const auto& [name, value] : loaded) {
        if (name.size() >= ZT_SETTINGS_NAME_SIZE || value.size() >= ZT_SETTINGS_VALUE_SIZE) std::abort();
    }
    if (zt_settings_save(out.c_str(), "arquivo_config", out.c_str()) != 1) std::abort();
    const std::string written = bytes_of(out);
    if (load(out) != loaded) std::abort();
    if (zt_settings_save(out.c_str(), "arquivo_config", out.c_str()) != 1) std::abort();
    if (bytes_of(out) != written) std::abort();
    zt_settings_clear();
    return 0;
}
