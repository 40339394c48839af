// The "zentro-regex" block library: POSIX extended regular expressions
// (regcomp/regexec) driven over texts for test, find, group, count, replace
// and split.
//
// Every search is bounded so that one evaluation cannot hold the editor's
// frame for long: texts above ZT_REGEX_MAX_TEXT bytes and patterns above
// ZT_REGEX_MAX_PATTERN bytes are refused, so are back-references (not part of
// the extended syntax, and exponential in the platform's matcher), adjacent
// repetitions such as "a**" (undefined in the extended syntax, and slow to
// compile), and repetitions that the platform compiles by copying ("{m,n}",
// "+") past ZT_REGEX_MAX_EXPANSION atoms; a repeated search gives up once it
// ran for ZT_REGEX_BUDGET_MS. A refusal counts as a pattern
// that does not compile: the neutral result, and the reason in the error text.
#pragma once

#include <cstddef>

#include <regex.h>

struct zt_runtime_context;
struct zt_library;
struct zt_library_descriptor;

inline constexpr size_t ZT_REGEX_ERROR_SIZE = 200;
inline constexpr int ZT_REGEX_GROUP_SLOTS = 32;
inline constexpr size_t ZT_REGEX_MAX_TEXT = 16384;
inline constexpr size_t ZT_REGEX_MAX_PATTERN = 1024;
inline constexpr long ZT_REGEX_MAX_EXPANSION = 500;
inline constexpr int ZT_REGEX_BUDGET_MS = 500;

extern "C" {

// A NULL text reads as the empty text, a NULL pattern as the empty pattern.

// regcomp with REG_EXTENDED; false (message in the error text) when it fails
// or the pattern is refused. The caller frees a compiled regex with regfree.
bool zt_regex_compile(regex_t* regex, const char* pattern);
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
// not compile.
char* zt_regex_replace(const char* text, const char* pattern, const char* replacement);
// NULL-terminated array of malloc'ed pieces and their count; NULL when the
// pattern does not compile. Freed with zt_regex_free_list.
char** zt_regex_split(const char* text, const char* pattern, int* count);
void zt_regex_free_list(char** pieces);
const char* zt_regex_last_error(void);

const zt_library_descriptor* zt_regex_descriptor(void);
bool zt_regex_init(zt_runtime_context* runtime, zt_library* library);

}  // extern "C"
