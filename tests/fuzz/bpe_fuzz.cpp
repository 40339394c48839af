// The tokenizer file reader on arbitrary bytes: a file is refused with a
// message or gives a tokenizer whose every symbol decodes within the token cap
// and whose encoding of a text decodes back to the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zt_ai_bpe.h"
#include "zt_tensor.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zt_bpe_clear();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FILE* file = fmemopen(bytes.data(), bytes.size() > 0 ? bytes.size() : 1, "r");
    if (file == nullptr) return 0;
    if (bytes.empty()) std::fgetc(file);  // an empty stream: read the placeholder byte away
    bool loaded = zt_bpe_load_stream(file, "fuzz.txt");
    std::fclose(file);
    if (!loaded) {
        check(zt_tensor_last_error()[0] != '\0');
        check(zt_bpe_vocab_size() == ZT_BPE_BYTE_SYMBOLS);
        return 0;
    }
    const int32_t vocabulary = zt_bpe_vocab_size();
    check(vocabulary == ZT_BPE_BYTE_SYMBOLS + static_cast<int32_t>(zt_bpe_merges().size()));
    std::string text;
    check(zt_bpe_decode(std::vector<int32_t>{vocabulary}, text));
    check(text.size() >= (vocabulary > ZT_BPE_BYTE_SYMBOLS ? 2u : 1u) && text.size() <= ZT_BPE_MAX_TOKEN_BYTES);
    const std::string sample = bytes.substr(0, 256) + "aaab abcabc";
    std::vector<int32_t> symbols;
    check(zt_bpe_encode(sample, symbols));
    for (int32_t symbol : symbols) check(symbol >= 1 && symbol <= vocabulary);
    check(zt_bpe_decode(symbols, text) && text == sample);
    zt_bpe_clear();
    return 0;
}
