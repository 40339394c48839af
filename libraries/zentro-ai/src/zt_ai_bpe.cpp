// The byte-pair tokenizer: training with hashed pair counts, encoding by
// replaying the merges, decoding through the token strings, the tokenizer
// file, and the six blocks that use the one tokenizer of the program. A long
// training learns into a tokenizer of its own on a worker; the program's
// tokenizer is replaced by it on the block's thread once it is done.
//
// Sections: the tokenizer record and token lengths; merging and training;
// encoding and decoding; the file; the blocks.
#include "zt_ai_bpe.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "zt_ai.h"
#include "zt_ai_blocks.h"
#include "zt_block.h"
#include "zt_compat.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_tensor.h"
#include "zt_utf8.h"
#include "zt_work.h"

namespace {

struct bpe_tokenizer;

// Defined below.
bool zt_bpe_build_tokens(void);
bool build_tokens(bpe_tokenizer& tokenizer);

// ---- The tokenizer record and token lengths ---------------------------------

struct bpe_tokenizer {
    std::vector<zt_bpe_merge> merges;  // in learning order
    // The token strings end to end: symbol s is token_bytes[offsets[s] ..
    // offsets[s + 1]). offsets is empty until the strings are built.
    std::string token_bytes;
    std::vector<size_t> offsets;
};

bpe_tokenizer g_bpe;

int32_t merge_count() { return static_cast<int32_t>(g_bpe.merges.size()); }

// The byte length of every internal symbol while merges are added, held
// within the per-token and total caps.
class token_lengths {
  public:
    void start(size_t merges) {
        lengths_.assign(ZT_BPE_BYTE_SYMBOLS, 1);
        lengths_.reserve(ZT_BPE_BYTE_SYMBOLS + merges);
        total_ = ZT_BPE_BYTE_SYMBOLS;
    }
    // Whether the token of (left, right) stays within both caps; both symbols exist.
    bool fits(int32_t left, int32_t right) const {
        size_t length = lengths_[static_cast<size_t>(left)] + lengths_[static_cast<size_t>(right)];
        return length <= ZT_BPE_MAX_TOKEN_BYTES && length <= ZT_BPE_MAX_TOKEN_TOTAL - total_;
    }
    void add(int32_t left, int32_t right) {
        size_t length = lengths_[static_cast<size_t>(left)] + lengths_[static_cast<size_t>(right)];
        lengths_.push_back(length);
        total_ += length;
    }

  private:
    std::vector<size_t> lengths_;
    size_t total_ = 0;
};

void forget_tokens() {
    std::string().swap(g_bpe.token_bytes);
    std::vector<size_t>().swap(g_bpe.offsets);
}

// ---- Merging and training ---------------------------------------------------

constexpr uint64_t PAIR_HASH_FACTOR = 0x9E3779B97F4A7C15ull;
constexpr int PAIR_HASH_SHIFT = 20;

struct pair_slot {
    uint64_t key;  // 0: empty
    uint32_t count;
};

uint64_t pair_key(int32_t left, int32_t right) {
    return ((static_cast<uint64_t>(static_cast<uint32_t>(left)) << 32) | static_cast<uint32_t>(right)) + 1;
}

// Counts of adjacent pairs: open addressing with linear probing, sized by
// the pairs met (not by the text) and grown as new pairs appear. A pair whose
// count falls to 0 keeps its slot.
class pair_table {
  public:
    pair_table() { slots_.assign(1024, pair_slot{0, 0}); }

    // Adds `by` (may be negative) to the pair's count.
    void add(uint64_t key, int32_t by) {
        pair_slot& slot = find(key);
        if (slot.key == 0) {
            slot.key = key;
            if (++used_ * 2 > slots_.size()) {
                slot.count = static_cast<uint32_t>(by);
                grow();
                return;
            }
        }
        slot.count = static_cast<uint32_t>(static_cast<int64_t>(slot.count) + by);
    }

    // The pair counted most (the smaller key among equals), when counted at
    // least twice; 0 otherwise.
    uint64_t best() const {
        uint32_t best_count = 1;
        uint64_t best_key = 0;
        for (const pair_slot& slot : slots_) {
            if (slot.key == 0) continue;
            if (slot.count > best_count || (slot.count == best_count && slot.key < best_key)) {
                best_count = slot.count;
                best_key = slot.key;
            }
        }
        return best_key;
    }

  private:
    pair_slot& find(uint64_t key) {
        const size_t mask = slots_.size() - 1;
        size_t i = static_cast<size_t>((key * PAIR_HASH_FACTOR) >> PAIR_HASH_SHIFT) & mask;
        while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask;
        return slots_[i];
    }

    void grow() {
        std::vector<pair_slot> old(slots_.size() * 2, pair_slot{0, 0});
        old.swap(slots_);
        for (const pair_slot& slot : old) {
            if (slot.key != 0) find(slot.key) = slot;
        }
    }

    std::vector<pair_slot> slots_;
    size_t used_ = 0;
};

// Fills symbols with the text's bytes as internal symbols.
void bytes_to_symbols(std::string_view text, std::vector<int32_t>& symbols) {
    symbols.resize(text.size());
    for (size_t i = 0; i < text.size(); i++) symbols[i] = static_cast<unsigned char>(text[i]);
}

// Pairs counted between two looks at a stop request.
constexpr size_t PAIRS_PER_LOOK = size_t{1} << 16;

// Replaces every pair (left, right) of the first `length` symbols by
// new_symbol, left to right as zt_bpe_merge_pair does, and changes the counts
// of the pairs that go and come with each replacement; answers the new
// length, or 0 when a stop request cut it short (the counts are then of no
// use). Each pair of the old sequence that touches a replaced place goes
// once, each pair of the new one that touches a new symbol comes once.
size_t merge_counted(int32_t* s, size_t length, int32_t left, int32_t right, int32_t new_symbol, pair_table& table) {
    size_t written = 0;
    size_t i = 0;
    bool last_merged = false;     // the old symbol before i was part of a replacement
    bool written_new = false;     // the symbol written last is a new one
    while (i < length) {
        if (i % PAIRS_PER_LOOK == 0 && zt_work_cancelled()) return 0;
        if (i + 1 < length && s[i] == left && s[i + 1] == right) {
            if (i > 0 && !last_merged) table.add(pair_key(s[i - 1], s[i]), -1);
            table.add(pair_key(left, right), -1);
            if (i + 2 < length) table.add(pair_key(right, s[i + 2]), -1);
            if (written > 0) table.add(pair_key(s[written - 1], new_symbol), 1);
            s[written++] = new_symbol;
            i += 2;
            last_merged = true;
            written_new = true;
        } else {
            if (written_new) table.add(pair_key(s[written - 1], s[i]), 1);
            s[written++] = s[i++];
            last_merged = false;
            written_new = false;
        }
    }
    return written;
}

// Learns up to `wanted` merges from the symbols into `merges`; false when a
// stop request (zt_work_cancelled) cut it short. The pairs are counted once;
// each merge then changes only the counts of the pairs it takes away and
// makes. Throws std::bad_alloc.
bool learn_merges(std::vector<int32_t>& s, int64_t wanted, std::vector<zt_bpe_merge>& merges) {
    const size_t n = s.size();
    pair_table table;
    token_lengths lengths;
    // Every merge shortens the sequence, so there are never more than n.
    size_t room = static_cast<size_t>(std::min<int64_t>(wanted, static_cast<int64_t>(n)));
    merges.reserve(room);
    lengths.start(room);
    for (size_t i = 0; i + 1 < n; i++) {
        if (i % PAIRS_PER_LOOK == 0 && zt_work_cancelled()) return false;
        table.add(pair_key(s[i], s[i + 1]), 1);
    }
    size_t length = n;
    for (int64_t k = 0;; k++) {
        const uint64_t best_key = table.best();
        if (best_key == 0) break;
        auto left = static_cast<int32_t>((best_key - 1) >> 32);
        auto right = static_cast<int32_t>((best_key - 1) & 0xFFFFFFFFu);
        if (!lengths.fits(left, right)) break;
        auto symbol = static_cast<int32_t>(ZT_BPE_BYTE_SYMBOLS + k);
        merges.push_back(zt_bpe_merge{left, right});
        lengths.add(left, right);
        length = merge_counted(s.data(), length, left, right, symbol, table);
        if (length == 0) return false;
        if (k + 1 >= wanted || length < 2) break;
    }
    return true;
}

// How a training ended.
enum class bpe_outcome { trained, no_memory, stopped };

// Learns a tokenizer (merges and token strings) from the text into `into`,
// which is left empty unless trained. Touches nothing of the program's, so it
// may run on a worker; a stop request ends it early.
bpe_outcome train_tokenizer(std::string_view text, int64_t merges, bpe_tokenizer& into) {
    into = bpe_tokenizer{};
    try {
        std::vector<int32_t> sequence;
        bytes_to_symbols(text, sequence);
        if (merges > 0 && sequence.size() > 1 && !learn_merges(sequence, merges, into.merges)) {
            into = bpe_tokenizer{};
            return bpe_outcome::stopped;
        }
    } catch (const std::bad_alloc&) {
        into = bpe_tokenizer{};
        return bpe_outcome::no_memory;
    }
    if (!build_tokens(into)) {
        into = bpe_tokenizer{};
        return bpe_outcome::no_memory;
    }
    return bpe_outcome::trained;
}

// Makes a training's result the program's tokenizer: a trained one replaces
// it; on "sem memória" it is left empty; a stopped training leaves it as it
// was ("interrompido"). False with the message set for the last two.
bool take_training(bpe_outcome outcome, bpe_tokenizer& trained) {
    switch (outcome) {
        case bpe_outcome::trained:
            std::swap(g_bpe, trained);
            trained = bpe_tokenizer{};
            return true;
        case bpe_outcome::no_memory:
            zt_bpe_clear();
            zt_tensor_set_error("sem memória");
            return false;
        case bpe_outcome::stopped:
            zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
            return false;
    }
    return false;
}

}  // namespace

size_t zt_bpe_merge_pair(int32_t* symbols, size_t length, int32_t left, int32_t right, int32_t new_symbol) {
    size_t written = 0;
    size_t i = 0;
    while (i < length) {
        if (i + 1 < length && symbols[i] == left && symbols[i + 1] == right) {
            symbols[written++] = new_symbol;
            i += 2;
        } else {
            symbols[written++] = symbols[i++];
        }
    }
    return written;
}

bool zt_bpe_train(std::string_view text, int64_t merges) {
    bpe_tokenizer trained;
    const bpe_outcome outcome = train_tokenizer(text, merges, trained);
    return take_training(outcome, trained);
}

// ---- Encoding and decoding --------------------------------------------------

namespace {

// Replays the merges over the text's bytes into 1-based symbols. A merge
// whose symbols are not both in the sequence would change nothing: counts of
// every symbol let encoding skip its pass. Touches nothing of the program's,
// so it may run on a worker; a stop request ends it early. Throws
// std::bad_alloc.
bool encode_symbols(std::span<const zt_bpe_merge> merges, std::string_view text, std::vector<int32_t>& symbols) {
    bytes_to_symbols(text, symbols);
    std::vector<size_t> counts(ZT_BPE_BYTE_SYMBOLS + merges.size(), 0);
    for (int32_t symbol : symbols) counts[static_cast<size_t>(symbol)]++;
    size_t length = symbols.size();
    for (size_t m = 0; m < merges.size() && length >= 2; m++) {
        const zt_bpe_merge& merge = merges[m];
        size_t& left = counts[static_cast<size_t>(merge.left)];
        size_t& right = counts[static_cast<size_t>(merge.right)];
        if (left == 0 || right == 0 || (merge.left == merge.right && left < 2)) continue;
        if (zt_work_cancelled()) return false;
        const size_t before = length;
        const size_t symbol = ZT_BPE_BYTE_SYMBOLS + m;
        length = zt_bpe_merge_pair(symbols.data(), length, merge.left, merge.right, static_cast<int32_t>(symbol));
        const size_t replaced = before - length;
        left -= replaced;
        right -= replaced;
        counts[symbol] += replaced;
    }
    symbols.resize(length);
    for (int32_t& symbol : symbols) symbol += 1;
    return true;
}

}  // namespace

bool zt_bpe_encode(std::string_view text, std::vector<int32_t>& symbols) {
    try {
        if (encode_symbols(g_bpe.merges, text, symbols)) return true;
        symbols.clear();
        zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
    } catch (const std::bad_alloc&) {
        symbols.clear();
        zt_tensor_set_error("sem memória");
    }
    return false;
}

bool zt_bpe_decode(std::span<const int32_t> symbols, std::string& text) {
    text.clear();
    if (g_bpe.offsets.empty() && !zt_bpe_build_tokens()) return false;
    const int32_t vocabulary = zt_bpe_vocab_size();
    const std::vector<size_t>& offsets = g_bpe.offsets;
    size_t total = 0;
    for (int32_t symbol : symbols) {
        if (symbol >= 1 && symbol <= vocabulary) {
            total += offsets[static_cast<size_t>(symbol)] - offsets[static_cast<size_t>(symbol) - 1];
        }
    }
    try {
        text.reserve(total);
    } catch (const std::bad_alloc&) {
        zt_tensor_set_error("sem memória");
        return false;
    }
    for (int32_t symbol : symbols) {
        if (symbol < 1 || symbol > vocabulary) continue;
        size_t start = offsets[static_cast<size_t>(symbol) - 1];
        text.append(g_bpe.token_bytes, start, offsets[static_cast<size_t>(symbol)] - start);
    }
    return true;
}

int32_t zt_bpe_vocab_size(void) { return ZT_BPE_BYTE_SYMBOLS + merge_count(); }

std::span<const zt_bpe_merge> zt_bpe_merges(void) { return g_bpe.merges; }

namespace {

// Builds the byte string of every symbol of the program's tokenizer from its
// merges. False with "sem memória" (the strings left unbuilt).
bool zt_bpe_build_tokens(void) {
    if (build_tokens(g_bpe)) return true;
    zt_tensor_set_error("sem memória");
    return false;
}

// The same for any tokenizer; sets no message.
bool build_tokens(bpe_tokenizer& tokenizer) {
    const size_t merges = tokenizer.merges.size();
    try {
        std::vector<size_t> offsets(ZT_BPE_BYTE_SYMBOLS + merges + 1);
        for (size_t b = 0; b <= ZT_BPE_BYTE_SYMBOLS; b++) offsets[b] = b;
        for (size_t m = 0; m < merges; m++) {
            const zt_bpe_merge& merge = tokenizer.merges[m];
            auto left = static_cast<size_t>(merge.left);
            auto right = static_cast<size_t>(merge.right);
            size_t length = (offsets[left + 1] - offsets[left]) + (offsets[right + 1] - offsets[right]);
            size_t end = offsets[ZT_BPE_BYTE_SYMBOLS + m];
            // Merges come from training or a checked file, both held within the caps.
            if (length > ZT_BPE_MAX_TOKEN_BYTES || end > ZT_BPE_MAX_TOKEN_TOTAL - length) throw std::bad_alloc();
            offsets[ZT_BPE_BYTE_SYMBOLS + m + 1] = end + length;
        }
        std::string bytes(offsets.back(), '\0');
        for (size_t b = 0; b < ZT_BPE_BYTE_SYMBOLS; b++) bytes[b] = static_cast<char>(b);
        for (size_t m = 0; m < merges; m++) {
            const zt_bpe_merge& merge = tokenizer.merges[m];
            size_t at = offsets[ZT_BPE_BYTE_SYMBOLS + m];
            for (auto part : {static_cast<size_t>(merge.left), static_cast<size_t>(merge.right)}) {
                size_t length = offsets[part + 1] - offsets[part];
                std::memcpy(bytes.data() + at, bytes.data() + offsets[part], length);
                at += length;
            }
        }
        tokenizer.token_bytes.swap(bytes);
        tokenizer.offsets.swap(offsets);
    } catch (const std::bad_alloc&) {
        std::string().swap(tokenizer.token_bytes);
        std::vector<size_t>().swap(tokenizer.offsets);
        return false;
    }
    return true;
}

}  // namespace

void zt_bpe_clear(void) {
    std::vector<zt_bpe_merge>().swap(g_bpe.merges);
    forget_tokens();
}

// ---- The file -----------------------------------------------------------------

namespace {

// Reads the file's words the way "%15s" and "%d" would: white space of any
// kind between them. A number that does not fit 32 bits is not read.
class bpe_reader {
  public:
    explicit bpe_reader(FILE* file) : file_(file) {}

    // The next word, cut at 15 bytes.
    bool word(std::string& out) {
        out.clear();
        int c = skip_space();
        while (c != EOF && !is_space(c) && out.size() < 15) {
            out.push_back(static_cast<char>(c));
            c = getc(file_);
        }
        if (c != EOF) ungetc(c, file_);
        return !out.empty();
    }

    bool number(int32_t& out) {
        int c = skip_space();
        bool negative = false;
        if (c == '-' || c == '+') {
            negative = c == '-';
            c = getc(file_);
        }
        if (c < '0' || c > '9') {
            if (c != EOF) ungetc(c, file_);
            return false;
        }
        int64_t value = 0;
        bool fits = true;
        for (; c >= '0' && c <= '9'; c = getc(file_)) {
            if (value <= INT32_MAX) value = value * 10 + (c - '0');
            else fits = false;
        }
        if (c != EOF) ungetc(c, file_);
        if (negative) value = -value;
        if (!fits || value > INT32_MAX || value < INT32_MIN) return false;
        out = static_cast<int32_t>(value);
        return true;
    }

  private:
    static bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    int skip_space() {
        int c = getc(file_);
        while (c != EOF && is_space(c)) c = getc(file_);
        return c;
    }

    FILE* file_;
};

bool refuse_merge(const char* name, uint32_t merge) {
    zt_bpe_clear();
    zt_tensor_set_error("'%s' está corrompido (fusão %u)", name, merge + 1);
    return false;
}

}  // namespace

bool zt_bpe_save(const char* path) {
    if (path == nullptr) path = "";
    std::string content;
    char line[32];
    std::snprintf(line, sizeof line, "%s\n%d\n", ZT_BPE_MAGIC, merge_count());
    bool written = false;
    try {
        content.reserve(16 + g_bpe.merges.size() * 16);
        content += line;
        for (const zt_bpe_merge& merge : g_bpe.merges) {
            std::snprintf(line, sizeof line, "%d %d\n", merge.left, merge.right);
            content += line;
        }
        written = zt_compat_write_file_replacing(path, content.data(), content.size()) == 0;
    } catch (const std::bad_alloc&) {
        written = false;
    }
    if (!written) zt_tensor_set_error("não abriu '%s' para gravar", path);
    return written;
}

bool zt_bpe_load_stream(FILE* file, const char* name) {
    bpe_reader reader(file);
    std::string magic;
    int32_t count = 0;
    if (!reader.word(magic) || !reader.number(count) || magic != ZT_BPE_MAGIC ||
        static_cast<uint32_t>(count) > ZT_BPE_MAX_MERGES) {
        zt_tensor_set_error("'%s' não é um tokenizador BPE", name);
        return false;
    }
    zt_bpe_clear();
    const auto merges = static_cast<uint32_t>(count);
    try {
        token_lengths lengths;
        lengths.start(merges);
        g_bpe.merges.reserve(merges);
        for (uint32_t m = 0; m < merges; m++) {
            int32_t left = 0;
            int32_t right = 0;
            if (!reader.number(left) || !reader.number(right) || left < 0 || right < 0 ||
                static_cast<uint32_t>(std::max(left, right)) > ZT_BPE_BYTE_SYMBOLS - 1 + m ||
                !lengths.fits(left, right)) {
                return refuse_merge(name, m);
            }
            g_bpe.merges.push_back(zt_bpe_merge{left, right});
            lengths.add(left, right);
        }
    } catch (const std::bad_alloc&) {
        zt_bpe_clear();
        zt_tensor_set_error("sem memória");
        return false;
    }
    return zt_bpe_build_tokens();
}

bool zt_bpe_load(const char* path) {
    if (path == nullptr) path = "";
    // Only a regular file: a pipe or a device would hold the script.
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    FILE* file = zt_compat_open_regular(path, reason, sizeof reason);
    if (file == nullptr || zt_compat_check_size(file, ZT_COMPAT_READ_DEFAULT_MAX, reason, sizeof reason) != 0) {
        if (file != nullptr) zt_compat_fclose(file);
        char after[ZT_COMPAT_REASON_SIZE + 4];
        zt_utf8_format(after, sizeof after, "'%s%s", reason[0] != '\0' ? ": " : "", reason);
        char message[256];
        zt_compat_file_message(message, sizeof message, "não abriu '", path, after);
        zt_tensor_set_error("%s", message);
        return false;
    }
    bool loaded = zt_bpe_load_stream(file, path);
    zt_compat_fclose(file);
    return loaded;
}

// ---- The blocks -----------------------------------------------------------------

namespace {

constexpr int64_t DEFAULT_MERGES = 100;

// Binds the tensor library; on a failure the block is done.
bool bind(zt_block* block, zt_runtime_context* runtime) {
    if (zt_ai_bind_tensor(runtime)) return true;
    block->dirty = 0;
    return false;
}

// Ends a statement block: a failure copies the tensor error text.
void finish(zt_block* block, zt_runtime_context* runtime, bool done) {
    if (!done) zt_runtime_set_error(runtime, "%s", zt_ai_api()->last_error());
    block->dirty = 0;
}

}  // namespace

namespace {

// A training is long by the text's bytes times the merges asked (each merge
// a pass over the text).
bool long_training(uint64_t bytes, int64_t merges) {
    if (merges <= 0) return false;
    return zt_park_long_passes(bytes * std::min<uint64_t>(static_cast<uint64_t>(merges), bytes));
}

// What a training made: a tokenizer of its own, and how it ended.
struct training {
    bpe_tokenizer trained;
    bpe_outcome outcome = bpe_outcome::stopped;
};

}  // namespace

// AI.BpeTrain: the text (the work's own) learned into a tokenizer of its own;
// the program's tokenizer changes only when the work is finished, so a stop
// leaves it as it was.
void eval_bpe_train(zt_block* block, zt_runtime_context* runtime) {
    if (!bind(block, runtime)) return;
    zt_park(block, runtime, [&](zt_park_start& start) {
        std::optional<zt_work_text> text = zt_work_take_text(block, runtime, 0, true);
        if (!text) return;
        const int64_t merges = zt_block_input_int(block, runtime, 1, DEFAULT_MERGES);
        const bool is_long = long_training(text->size(), merges);
        auto learn = [text = std::move(*text), merges](const zt_park_cancel&) mutable {
            training made;
            made.outcome = train_tokenizer(text.view(), merges, made.trained);
            text = zt_work_text();
            return made;
        };
        auto take = [](training& made, zt_block* block, zt_runtime_context* runtime) {
            ::finish(block, runtime, take_training(made.outcome, made.trained));
        };
        start(is_long, std::move(learn), take);
    });
}

namespace {

// What an encoding made: the symbols, and how it ended.
struct encoding {
    std::vector<int32_t> symbols;
    bpe_outcome outcome = bpe_outcome::stopped;
};

// The tensor of an encoding, made on the block's thread.
void output_encoding(encoding& made, zt_block* block, zt_runtime_context* runtime) {
    const zt_tensor_api* api = zt_ai_api();
    zt_tensor* out = nullptr;
    if (made.outcome == bpe_outcome::stopped) {
        api->set_error("%s", ZT_JOB_INTERRUPTED);
    } else if (made.outcome == bpe_outcome::no_memory) {
        api->set_error("sem memória");
    } else if (made.symbols.size() > static_cast<size_t>(INT32_MAX)) {
        api->set_error(ZT_TENSOR_TOO_BIG, made.symbols.size());
    } else {
        const int shape[1] = {static_cast<int>(made.symbols.size())};
        out = api->new_tensor(1, shape);
    }
    if (out != nullptr) std::copy(made.symbols.begin(), made.symbols.end(), out->data);
    zt_ai_output(block, runtime, out);
}

}  // namespace

// AI.BpeEncode: the text (the work's own) encoded with a copy of the merges
// taken when the block began, so a training or a load meanwhile changes
// nothing it reads; the tensor is made on the block's thread. A long text is
// encoded on a worker while the script waits parked (the block's state holds
// the job beside its tensor holder).
void eval_bpe_encode(zt_block* block, zt_runtime_context* runtime) {
    if (!bind(block, runtime)) return;
    auto* state = static_cast<zt_ai_block_state*>(block->state);
    zt_park(block, runtime, state != nullptr ? &state->job : nullptr, [&](zt_park_start& start) {
        std::optional<zt_work_text> text = zt_work_take_text(block, runtime, 0, true);
        if (!text) return;
        std::vector<zt_bpe_merge> merges;
        try {
            merges = g_bpe.merges;
        } catch (const std::bad_alloc&) {
            return zt_runtime_set_error(runtime, "sem memória");
        }
        const uint64_t passes = std::max<uint64_t>(merges.size(), 1);
        const bool is_long = zt_park_long_passes(static_cast<uint64_t>(text->size()) * passes);
        auto encode = [text = std::move(*text), merges = std::move(merges)](const zt_park_cancel&) mutable {
            encoding made;
            try {
                made.outcome = encode_symbols(merges, text.view(), made.symbols) ? bpe_outcome::trained
                                                                                 : bpe_outcome::stopped;
            } catch (const std::bad_alloc&) {
                made.outcome = bpe_outcome::no_memory;
            }
            text = zt_work_text();
            std::vector<zt_bpe_merge>().swap(merges);
            return made;
        };
        start(is_long, std::move(encode), output_encoding);
    });
}

// Never fails once its input is a tensor: symbols are rounded (halves away
// from zero), unknown ones dropped, and a failed decoding gives the empty text.
void eval_bpe_decode(zt_block* block, zt_runtime_context* runtime) {
    zt_tensor* in = nullptr;
    if (!zt_ai_inputs(block, runtime, 1, &in)) return;
    std::string text;
    try {
        std::vector<int32_t> symbols(in->count);
        for (size_t i = 0; i < symbols.size(); i++) symbols[i] = zt_ai_class_of(in->data[i]);
        if (!zt_bpe_decode(symbols, text)) text.clear();
    } catch (const std::bad_alloc&) {
        text.clear();
    }
    zt_ai_api()->release(in);
    zt_block_set_output(block, 0, zt_value_text(text.c_str()));
    block->dirty = 0;
}

void eval_bpe_vocab(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_int(zt_bpe_vocab_size()));
    block->dirty = 0;
}

void eval_bpe_save(zt_block* block, zt_runtime_context* runtime) {
    if (!bind(block, runtime)) return;
    finish(block, runtime, zt_bpe_save(zt_block_input_text(block, runtime, 0)));
}

void eval_bpe_load(zt_block* block, zt_runtime_context* runtime) {
    if (!bind(block, runtime)) return;
    finish(block, runtime, zt_bpe_load(zt_block_input_text(block, runtime, 0)));
}
