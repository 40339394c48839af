// The byte-pair tokenizer: one tokenizer for the whole program, its training,
// encoding, decoding and its text file.
//
// Internal symbols are 0-based: 0..255 are the byte values, 256 + m is made by
// merge m. The symbols handed to and taken from scripts are 1-based (internal
// symbol + 1). Every failure writes its message into the tensor error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int32_t ZT_BPE_BYTE_SYMBOLS = 256;
// The largest merge count a tokenizer file may declare.
inline constexpr uint32_t ZT_BPE_MAX_MERGES = 1048576;
// Merges that chain on themselves double a token's length at every step, so
// the byte string of one token and of all tokens together are capped. Training
// stops before a merge that would pass a cap, and a file whose merge passes one
// is refused as corrupted.
inline constexpr size_t ZT_BPE_MAX_TOKEN_BYTES = size_t{1} << 20;
inline constexpr size_t ZT_BPE_MAX_TOKEN_TOTAL = size_t{64} << 20;
inline constexpr const char* ZT_BPE_MAGIC = "ZTBPE1";

// Merge m makes internal symbol 256 + m from left and right.
struct zt_bpe_merge {
    int32_t left;
    int32_t right;
};

// Replaces, left to right in place, every pair (left, right) by new_symbol
// (occurrences never overlap: a a a with (a, a) gives new a). Answers the new length.
size_t zt_bpe_merge_pair(int32_t* symbols, size_t length, int32_t left, int32_t right, int32_t new_symbol);

// Forgets the tokenizer and learns up to merges merges from the text's bytes,
// one most frequent pair (ties: the smaller pair) at a time; pairs seen only
// once are never merged. False with "sem memória" (the tokenizer left empty).
bool zt_bpe_train(std::string_view text, int64_t merges);
// The 1-based symbols of the text. False with "sem memória".
bool zt_bpe_encode(std::string_view text, std::vector<int32_t>& symbols);
// The bytes of the 1-based symbols; symbols outside 1..vocabulary are skipped.
// Builds the token strings first when they are missing. False when that fails.
bool zt_bpe_decode(std::span<const int32_t> symbols, std::string& text);
// 256 + the merge count.
int32_t zt_bpe_vocab_size(void);
// The merges in learning order (valid until the tokenizer changes).
std::span<const zt_bpe_merge> zt_bpe_merges(void);
// Writes "ZTBPE1\n<count>\n" and one "left right\n" line per merge through a
// temporary file renamed over the path. False with "não abriu '%s' para gravar".
bool zt_bpe_save(const char* path);
// Replaces the tokenizer with the file's. A refused header keeps the current
// tokenizer ("'%s' não é um tokenizador BPE"); a bad merge line clears it
// ("'%s' está corrompido (fusão %d)", merges counted from 1).
bool zt_bpe_load(const char* path);
// The reader of zt_bpe_load on an open stream; the name fills the messages.
bool zt_bpe_load_stream(FILE* file, const char* name);
void zt_bpe_clear(void);
