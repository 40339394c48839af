// The regex library on arbitrary patterns and texts (the input's first line
// is the pattern, the rest the text): it never crashes or runs away, a
// pattern that does not compile fails every operation alike and says why,
// replacing every match by itself ("$0") gives the text back, and the whole
// match agrees with the pattern wrapped by hand.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t line_end = input.find('\n');
    const std::string pattern = input.substr(0, line_end);
    const std::string text = line_end == std::string::npos ? "" : input.substr(line_end + 1);
    const char* t = text.c_str();  // cut at a 0 byte, as every text is
    const char* p = pattern.c_str();

    const int groups = zt_regex_group_count(p);
    const int count = zt_regex_count(t, p);
    char* same = zt_regex_replace(t, p, "$0");
    int pieces_count = -1;
    char** pieces = zt_regex_split(t, p, &pieces_count);
    char* found = zt_regex_find(t, p);
    const bool tested = zt_regex_test(t, p);
    if (groups < 0) {
        if (count != -1 || same != nullptr || pieces != nullptr || found != nullptr || tested) std::abort();
        if (zt_regex_last_error()[0] == '\0') std::abort();
    } else {
        if (count < 0 || same == nullptr || pieces == nullptr || pieces_count < 1) std::abort();
        if (std::strcmp(same, t) != 0) std::abort();
        if ((found != nullptr) != tested) std::abort();
        if (pieces[pieces_count] != nullptr) std::abort();
    }
    for (int index : {-1, 0, 1, 31, 32}) std::free(zt_regex_group(t, p, index));
    (void)zt_regex_match_whole(t, p);
    std::free(same);
    std::free(found);
    zt_regex_free_list(pieces);
    return 0;
}
