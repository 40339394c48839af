// The file dialog's handling of typed names: any bytes, joined to a folder as
// the dialog does and normalised, give one absolute path of at most 1,023
// bytes with no empty, "." or ".." component, and normalising it again changes
// nothing; the typed-text check never reads past the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_filedlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string typed(reinterpret_cast<const char*>(data), size);
    typed = typed.substr(0, std::strlen(typed.c_str()));  // the text ends at a NUL, as typed text does
    (void)zt_filedlg_typed_text_ok(typed.c_str());

    char path[ZT_FILEDLG_FOLDER_SIZE];
    zt_filedlg_join_path(path, sizeof path, "/home/u/docs", typed.c_str());
    zt_filedlg_normalize_path(path);
    size_t length = std::strlen(path);
    if (length == 0 || length > ZT_FILEDLG_FOLDER_SIZE - 1 || path[0] != '/') std::abort();
    if (length > 1 && path[length - 1] == '/') std::abort();
    for (const char* p = path + 1; length > 1 && p != nullptr;) {
        const char* end = std::strchr(p, '/');
        size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) std::abort();
        p = end != nullptr ? end + 1 : nullptr;
    }
    char again[ZT_FILEDLG_FOLDER_SIZE];
    std::memcpy(again, path, length + 1);
    zt_filedlg_normalize_path(again);
    if (std::strcmp(again, path) != 0) std::abort();
    return 0;
}
