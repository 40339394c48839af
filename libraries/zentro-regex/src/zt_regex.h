// The "zentro-regex" block library: POSIX extended regular expressions with
// leftmost-longest matches, driven over texts for test, find, group, count,
// replace and split.
//
// The matcher runs in time linear in the text whatever the pattern, so texts
// of any length are searched and no pattern is refused for its shape. Two
// things are refused, each with its reason in the error text: back-references
// (which no linear matcher can give) and whatever the matcher itself rejects;
// a refusal counts as a pattern that does not compile.
//
// What a search makes is bounded instead: a replacement's text by
// zt_regex_replace_limit(), a split's list by the memory zt_regex_list_limit()
// gives. A block whose result would pass its limit, or for which memory runs
// out, reports that as its error rather than a partial or empty value.
#pragma once

#include <cstddef>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;
struct zt_json_node;
// A compiled pattern.
struct zt_regex_program;

inline constexpr size_t ZT_REGEX_ERROR_SIZE = 200;
inline constexpr int ZT_REGEX_GROUP_SLOTS = 32;

extern "C" {

// A NULL text reads as the empty text, a NULL pattern as the empty pattern.

bool zt_regex_test(const char* text, const char* pattern);
// Whether "^(" pattern ")$" matches.
bool zt_regex_match_whole(const char* text, const char* pattern);
// Malloc'ed text of the first match; NULL for no match or a pattern error.
char* zt_regex_find(const char* text, const char* pattern);
// Malloc'ed text of group index (0: the whole match) of the first match;
// NULL for an index outside 0..31, a pattern error, no match or a group that
// did not take part.
char* zt_regex_group(const char* text, const char* pattern, int index);
// The pattern's subexpression count; -1 when it does not compile.
int zt_regex_group_count(const char* pattern);
// The number of successive matches; -1 when the pattern does not compile.
int zt_regex_count(const char* text, const char* pattern);
// Malloc'ed result with $0..$9 and $$ expanded; NULL when the pattern does
// not compile, or (with the reason in the error text) when the result would
// pass zt_regex_replace_limit() bytes or memory runs out.
char* zt_regex_replace(const char* text, const char* pattern, const char* replacement);
// The same with a limit of `limit` bytes for the result.
char* zt_regex_replace_limited(const char* text, const char* pattern, const char* replacement, size_t limit);
// The most bytes a replacement's result may hold: the runtime's text bound
// (zt_text_limit: 256 MiB, less on a machine with little memory); a result
// past it is refused with that bound's message.
size_t zt_regex_replace_limit(void);
// NULL-terminated array of malloc'ed pieces and their count; NULL when the
// pattern does not compile. Freed with zt_regex_free_list.
char** zt_regex_split(const char* text, const char* pattern, int* count);
void zt_regex_free_list(char** pieces);
// The pieces as a new list of texts (one reference, the caller's); an empty
// list when the pattern does not compile. NULL (with the reason in the error
// text) when the list would take more than `limit` bytes of memory, when
// memory runs out, or when the calling work was told to stop.
zt_json_node* zt_regex_split_list(const char* text, const char* pattern, size_t limit);
// The memory a split's list may take: a quarter of the machine's memory, at
// most 1 GiB (at least 64 MiB).
size_t zt_regex_list_limit(void);
const char* zt_regex_last_error(void);

const zt_library_descriptor* zt_regex_descriptor(void);

}  // extern "C"
