// The settings file reader on arbitrary bytes: loading never crashes, keeps
// names and values within their limits, and whatever it loaded saves and loads
// back to the same pairs.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zt_settings.h"
#include "zt_utf8.h"

namespace {

// Saving sets environment variables: only names of this prefix are kept.
constexpr const char* PREFIX = "zt_fz_";

void clear() {
    while (zt_settings_count() > 0) zt_settings_unset(zt_settings_key(0));
}

std::vector<std::pair<std::string, std::string>> pairs() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < zt_settings_count(); i++) out.emplace_back(zt_settings_key(i), zt_settings_value(i));
    return out;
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

    clear();
    if (zt_settings_load(in.c_str()) != 1) std::abort();
    // Names the environment cannot hold ('=' in them) and names outside the
    // prefix are dropped, so the round trip only sees what the test owns.
    std::vector<std::pair<std::string, std::string>> loaded = pairs();
    clear();
    for (const auto& [name, value] : loaded) {
        if (name.size() >= ZT_SETTINGS_NAME_SIZE || value.size() >= ZT_SETTINGS_VALUE_SIZE) std::abort();
        if (name.rfind(PREFIX, 0) == 0 && name.find('=') == std::string::npos) {
            zt_settings_put(name.c_str(), value.c_str());
        }
    }
    std::vector<std::pair<std::string, std::string>> kept = pairs();
    if (zt_settings_save(out.c_str(), "arquivo_config", out.c_str()) != 1) std::abort();
    clear();
    if (zt_settings_load(out.c_str()) != 1) std::abort();
    if (pairs() != kept) std::abort();
    for (const auto& [name, value] : kept) unsetenv(name.c_str());
    clear();
    return 0;
}
