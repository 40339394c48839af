// The module verdict cache reader on arbitrary bytes: reading never crashes,
// every entry it keeps fits a line, and what it read formats and reads back
// to the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zt_module_verdicts.h"

namespace {

constexpr char PROGRAM[] = "1234:5.6:78:/proc/self/exe";

bool same(const std::vector<zt_module_cached_verdict>& a, const std::vector<zt_module_cached_verdict>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (!(a[i].module == b[i].module) || a[i].passed != b[i].passed || a[i].text != b[i].text ||
            a[i].entry_refused != b[i].entry_refused) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as they are, and after the header of this program.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string headed = std::string(ZT_MODULE_VERDICTS_HEADER) + "\t" + PROGRAM + "\n" + bytes;
    for (const std::string& text : {bytes, headed}) {
        const std::vector<zt_module_cached_verdict> entries = zt_module_verdicts_parse(text.data(), text.size(), PROGRAM);
        if (entries.size() > ZT_MODULE_VERDICTS_MAX) std::abort();
        for (const zt_module_cached_verdict& entry : entries) {
            if (entry.module.path.empty() || entry.module.path.find_first_of("\t\n") != std::string::npos ||
                entry.text.find_first_of("\t\n") != std::string::npos) {
                std::abort();
            }
        }
        const std::string again = zt_module_verdicts_format(entries, PROGRAM);
        if (!same(zt_module_verdicts_parse(again.data(), again.size(), PROGRAM), entries)) std::abort();
    }
    return 0;
}
