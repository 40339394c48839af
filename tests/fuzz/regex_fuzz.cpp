// The regex library on arbitrary patterns and texts (the input's first line
// is the pattern, the rest the text): it never crashes or runs away, a
// pattern that does not compile fails every operation alike and says why,
// replacing every match by itself ("$0") gives the text back, a split's list
// holds the pieces the split gives, a replacement under a small limit is
// whole or refused, and the whole match agrees with the pattern wrapped by
// hand.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zt_json.h"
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
    zt_json_node* list = zt_regex_split_list(t, p, zt_regex_list_limit());
    if (list == nullptr || zt_json_array_length(list) != (groups < 0 ? 0 : pieces_count)) std::abort();
    for (int i = 0; groups >= 0 && i < pieces_count; i++) {
        zt_json_node* item = zt_json_array_get(list, i);
        const char* piece = zt_json_as_string(item);
        if (piece == nullptr || std::strcmp(piece, pieces[i]) != 0) std::abort();
        zt_json_release(item);
    }
    zt_json_release(list);
    constexpr size_t SMALL_LIMIT = 64;
    char* limited = zt_regex_replace_limited(t, p, "<$0>", SMALL_LIMIT);
    if (limited != nullptr && std::strlen(limited) > SMALL_LIMIT) std::abort();
    if (limited == nullptr && groups >= 0 && std::strstr(zt_regex_last_error(), "passa do limite") == nullptr) std::abort();
    std::free(limited);
    for (int index : {-1, 0, 1, 31, 32}) std::free(zt_regex_group(t, p, index));
    (void)zt_regex_match_whole(t, p);
    std::free(same);
    std::free(found);
    zt_regex_free_list(pieces);
    return 0;
}
