// The verdict cache of module trials: one small text file in the user's
// cache folder ($XDG_CACHE_HOME/zentro, else ~/.cache/zentro) that remembers,
// for each module file tried (by kind, path, size, modification time, inode
// and device), whether it passed and what it answered or why it was refused.
// The file starts with the identity of the program that tried the modules: a
// rebuilt program tries every module again. It is read whole (at most
// ZT_MODULE_VERDICTS_MAX_BYTES) at each look and replaced through a
// temporary file at each new verdict, keeping the newest
// ZT_MODULE_VERDICTS_MAX entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t ZT_MODULE_VERDICTS_MAX = 256;
inline constexpr size_t ZT_MODULE_VERDICTS_MAX_BYTES = 1 << 20;
inline constexpr char ZT_MODULE_VERDICTS_HEADER[] = "zentro-modulos-testados 1";

// A module file as a verdict names it.
struct zt_module_identity {
    int kind = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    std::string path;
    bool operator==(const zt_module_identity&) const = default;
};

// One remembered verdict: passed with `text` the module's answer (id or
// name), or refused with `text` the reason; `entry_refused` when the module
// mapped and only its entry failed.
struct zt_module_cached_verdict {
    zt_module_identity module;
    bool passed = false;
    std::string text;
    bool entry_refused = false;
};

// The entries of a cache file's text made by the program `program` (its
// identity line); none when the text is of another program or not a cache
// file. Lines that do not read are skipped.
std::vector<zt_module_cached_verdict> zt_module_verdicts_parse(const char* text, size_t length,
                                                               const std::string& program);
// The cache file's text for these entries.
std::string zt_module_verdicts_format(const std::vector<zt_module_cached_verdict>& entries,
                                      const std::string& program);

// The verdict remembered for the module, when there is one.
bool zt_module_verdicts_find(const zt_module_identity& module, const std::string& program,
                             zt_module_cached_verdict* out);
// Remembers a verdict (replacing one for the same path and kind). A path or
// text that a line cannot hold (a tab, a line feed) is not remembered; a
// cache that cannot be written is left alone.
void zt_module_verdicts_store(const zt_module_cached_verdict& verdict, const std::string& program);
// The cache file's path; "" when neither XDG_CACHE_HOME nor HOME is set.
std::string zt_module_verdicts_path();
