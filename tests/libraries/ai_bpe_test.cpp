// The byte-pair tokenizer: what training learns (ties, overlaps, limits), the
// 1-based symbols of encoding, decoding back to the same bytes, and the
// tokenizer file written, read and refused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ai_ops_fixture.h"
#include "temp_folder.h"
#include "zt_ai_bpe.h"
#include "zt_tensor.h"

namespace {

// Checks a byte-pair tokenizer held in one shared state, first through its C++ calls and then
// through script blocks. Training or loading replaces the merges, and encoding, decoding, saving
// and the vocabulary size read the current ones, so the fixtures clear the state around their
// tests. Merges and saved files number tokens from 0, bytes being 0 to 255 and merge k being 256 +
// k, while encoded symbols are one higher: byte 97 is symbol 98 and the first merge is symbol 257.
// Expected results come from tables, a slow recounting trainer and round trips.
class Bpe : public testing::Test {
  protected:
    // The merges outlive the fixture object, so a test that starts without this call would see the
    // vocabulary of the test before it.
    void SetUp() override { zt_bpe_clear(); }
    void TearDown() override { zt_bpe_clear(); }

    // A failed encode is recorded without stopping the test, and the caller then compares whatever
    // symbols were produced.
    static std::vector<int32_t> encode(const std::string& text) {
        std::vector<int32_t> symbols;
        EXPECT_TRUE(zt_bpe_encode(text, symbols));
        return symbols;
    }

    static std::string decode(const std::vector<int32_t>& symbols) {
        // The placeholder makes an untouched output visible: a decode that returned true without
        // writing would otherwise pass where the empty text is expected.
        std::string text = "not decoded";
        EXPECT_TRUE(zt_bpe_decode(symbols, text));
        return text;
    }

    // Copies the learned merges into plain pairs, in learning order and with their 0-based ids, so
    // that gtest can compare and print them.
    static std::vector<std::pair<int, int>> merges() {
        std::vector<std::pair<int, int>> pairs;
        for (const zt_bpe_merge& merge : zt_bpe_merges()) pairs.emplace_back(merge.left, merge.right);
        return pairs;
    }

    // A file of a merge count and merge lines "0 0", "256 256", "257 257", ...:
    // every merge doubles the token before it.
    static std::string chain_file(int lines) {
        // The count and the first merge are written here, so the result holds at least one merge
        // line even when lines is 0.
        std::string text = "ZTBPE1\n" + std::to_string(lines) + "\n0 0\n";
        // Line m + 1 of the merges joins token 255 + m with itself, which is the token made by the
        // line before, so it holds 2^(m + 1) bytes. With 20 lines the last token is 275 and holds
        // 2^20 bytes.
        for (int m = 1; m < lines; m++) text += std::to_string(255 + m) + " " + std::to_string(255 + m) + "\n";
        return text;
    }

    // gtest builds a new fixture for each test, so files written by one test are not found by
    // another.
    temp_folder folder_;
};

using pairs = std::vector<std::pair<int, int>>;
using symbols = std::vector<int32_t>;

// The merge works in place and scans on after a replaced pair, so a symbol belongs to at most one
// replacement: in 97 97 97 the first two become 300 and the third stays.
TEST_F(Bpe, MergePairReplacesLeftToRightWithoutOverlap) {
    struct row {
        const char* name;
        symbols in;
        symbols out;
    };
    const row rows[] = {
        {"three in a row", {97, 97, 97}, {300, 97}},
        {"four in a row", {97, 97, 97, 97}, {300, 300}},
        {"pair at the end", {1, 2, 97, 97}, {1, 2, 300}},
        {"only the left symbol", {97, 98, 97}, {97, 98, 97}},
        {"one symbol", {97}, {97}},
        {"empty", {}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        symbols s = r.in;
        size_t length = zt_bpe_merge_pair(s.data(), s.size(), 97, 97, 300);
        // The returned length marks the end of the merged sequence; the slots past it are
        // leftovers and must be cut before comparing.
        s.resize(length);
        EXPECT_EQ(s, r.out);
    }
}

// Training stops at the wanted count or when no pair occurs twice, whichever comes first. In
// "abcabc" the pairs (97, 98) and (98, 99) both occur twice and the smaller wins, giving 256 99
// 256 99; then (256, 99) becomes 257, and the remaining 257 257 holds one pair, which occurs once.
// Encoding "abc" replays both merges and gives token 257, symbol 258.
TEST_F(Bpe, TrainingLearnsTheMostFrequentPairsAndEncodingReplaysThem) {
    struct row {
        const char* name;
        const char* text;
        int64_t merges;
        pairs learned;
        const char* encoded_text;
        symbols encoded;
    };
    // Overlaps count although they cannot all be merged: "aaab" holds (97, 97) twice, at positions
    // 0 and 1, which is enough to learn it. In the run of eight, the first merge leaves four
    // tokens 256, the second leaves two tokens 257, and that last pair occurs once. Nine letters
    // then encode as two symbols 258 and one leftover 98.
    const row rows[] = {
        {"aaab: one merge, then every pair occurs once", "aaab", 10, {{97, 97}}, "aaab", {257, 98, 99}},
        {"abcabc: the tie goes to the smaller pair", "abcabc", 10, {{97, 98}, {256, 99}}, "abc", {258}},
        {"the requested count stops training", "abcabc", 1, {{97, 98}}, "abc", {257, 100}},
        {"a later pair wins a tie by being smaller", "xyxyabab", 1, {{97, 98}}, "xyab", {121, 122, 257}},
        {"overlapping occurrences all count", "aaaa", 10, {{97, 97}}, "aaaaa", {257, 257, 98}},
        {"merged symbols merge again", "aaaaaaaa", 10, {{97, 97}, {256, 256}}, "aaaaaaaaa", {258, 258, 98}},
        {"zero merges", "abcabc", 0, {}, "abc", {98, 99, 100}},
        {"a negative count is zero", "abcabc", -5, {}, "ab", {98, 99}},
        {"a text of one byte", "a", 10, {}, "a", {98}},
        {"the empty text", "", 10, {}, "", {}},
        {"bytes above 127 are symbols 129 to 256", "\xff\xfe\xff\xfe", 10, {{255, 254}}, "\xfe\xff\xfe",
         {255, 257}},
        {"a huge count learns only what the text holds", "abab", 2000000000, {{97, 98}}, "abab", {257, 257}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(zt_bpe_train(r.text, r.merges));
        // This compares order as well as content, because the position of a merge decides its
        // token id.
        EXPECT_EQ(merges(), r.learned);
        EXPECT_EQ(zt_bpe_vocab_size(), 256 + static_cast<int32_t>(r.learned.size()));
        EXPECT_EQ(encode(r.encoded_text), r.encoded);
    }
}

// The merges a plain trainer learns, recounting every pair of the whole
// sequence before each merge: the pair counted most (the smaller pair among
// equals), at least twice, merged left to right.
pairs merges_by_recounting(const std::string& text, int64_t wanted) {
    std::vector<int32_t> s(text.begin(), text.end());
    // Where char is signed, bytes above 127 arrive as negative numbers; the cast brings them back
    // to 128 to 255, so that pair order and ids agree with the tokenizer.
    for (int32_t& symbol : s) symbol = static_cast<unsigned char>(symbol);
    pairs learned;
    for (int64_t k = 0; k < wanted && s.size() >= 2; k++) {
        // The ordered map visits pairs from smallest to largest, which the tie rule below depends
        // on; an unordered map would make the choice among equals arbitrary.
        std::map<std::pair<int, int>, int> counts;
        for (size_t i = 0; i + 1 < s.size(); i++) counts[{s[i], s[i + 1]}]++;
        std::pair<int, int> best{};
        // Starting at 1 leaves out pairs that occur once, so best stays unset and the loop ends
        // when nothing repeats.
        int best_count = 1;
        for (const auto& [pair, count] : counts) {
            // The strict comparison keeps the first pair seen with the highest count, which is the
            // smallest one; using >= would pick the largest.
            if (count > best_count) {
                best_count = count;
                best = pair;
            }
        }
        if (best_count < 2) break;
        learned.push_back(best);
        // Merge k creates token 256 + k, and the sequence shrinks to the returned length, so stale
        // symbols past the end are not counted in the next round.
        s.resize(zt_bpe_merge_pair(s.data(), s.size(), best.first, best.second, 256 + static_cast<int32_t>(k)));
    }
    return learned;
}

// Training counts the pairs once and then changes only the counts a merge
// touches: it learns what recounting every pair before each merge learns, on
// runs of one letter (overlapping pairs), repeated words, bytes from a small
// generator and merges that meet merges.
TEST_F(Bpe, TrainingLearnsWhatRecountingEveryPairLearns) {
    std::string generated;
    uint32_t x = 12345;
    for (int i = 0; i < 6000; i++) {
        // Unsigned arithmetic wraps at 2^32, so the sequence is the same on each run and platform.
        x = x * 1103515245u + 12345u;
        // The ten characters are picked by index and some repeat, four of them being 'a' and three
        // 'b', so frequent pairs arise and merges build on one another.
        generated += static_cast<char>("abcab aab\n"[(x >> 16) % 10]);
    }
    std::string words;
    for (int i = 0; i < 300; i++) words += i % 7 == 0 ? "o rato roeu a roupa " : "do rei de roma ";
    std::string every_byte;
    // Since 7 and 256 share no factor, 512 steps visit each byte value exactly twice, zero
    // included, and neighbouring pairs repeat across the two rounds.
    for (int i = 0; i < 512; i++) every_byte += static_cast<char>(i * 7 % 256);
    struct row {
        const char* name;
        std::string text;
        int64_t merges;
    };
    const row rows[] = {
        {"a run of one letter", std::string(1000, 'a') + "b" + std::string(37, 'a'), 40},
        {"runs of two letters", "abababababaabababbbabababa", 20},
        {"repeated words", words, 150},
        {"bytes from a generator", generated, 300},
        {"every byte", every_byte, 50},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(zt_bpe_train(r.text, r.merges));
        const pairs expected = merges_by_recounting(r.text, r.merges);
        // Two empty lists would compare equal and prove nothing, so the texts longer than 600
        // bytes must have learned at least one merge.
        EXPECT_FALSE(expected.empty() && r.text.size() > 600);
        EXPECT_EQ(merges(), expected);
    }
}

// The second text holds the pair (122, 122) once, too few to learn, so any merge still present
// must come from the first training. "abc" falling back to three byte symbols shows that encoding
// has forgotten them too.
TEST_F(Bpe, TrainingForgetsTheTokenizerBeforeIt) {
    ASSERT_TRUE(zt_bpe_train("abcabc", 10));
    ASSERT_TRUE(zt_bpe_train("zz", 10));
    EXPECT_EQ(zt_bpe_vocab_size(), 256);
    EXPECT_EQ(encode("abc"), (symbols{98, 99, 100}));
}

TEST_F(Bpe, DecodingSkipsSymbolsOutsideTheVocabulary) {
    EXPECT_EQ(decode({0, 300}), "");
    // Without merges the valid symbols are 1 to 256, so 257 is dropped here together with zero,
    // the negative value and the largest 32-bit value.
    EXPECT_EQ(decode({0, 98, -1, 99, 257, 2147483647}), "ab");
    ASSERT_TRUE(zt_bpe_train("abcabc", 10));
    // With two merges the vocabulary ends at 258: symbol 258 gives "abc", 259 is skipped and 257
    // gives "ab".
    EXPECT_EQ(decode({258, 259, 257}), "abcab");
}

TEST_F(Bpe, DecodeAfterEncodeGivesTheTextBack) {
    std::string big;
    while (big.size() < (1u << 20)) big += "Olá, coração! Ação e emoção 😀🚀 naïve façade — 日本語 ";
    std::string all_bytes;
    // The loop starts at 1, so this text covers the byte values except zero.
    for (int b = 1; b < 256; b++) all_bytes += static_cast<char>(b);
    const std::string texts[] = {
        "",
        "a",
        "ação, pão, coração e maçã",
        "emoji 😀👍🏽👨‍👩‍👧 e bandeiras 🇧🇷",
        "日本語のテキスト",
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab",
        all_bytes,
        big,
    };
    // Untrained, then trained on a text that shares words with the table.
    for (bool trained : {false, true}) {
        if (trained) {
            // Cutting at 4096 bytes may split a multi-byte character, which does no harm because
            // the tokenizer works on bytes, not on characters.
            ASSERT_TRUE(zt_bpe_train(big.substr(0, 4096) + texts[2] + texts[3], 200));
        }
        for (const std::string& text : texts) {
            SCOPED_TRACE(testing::Message() << (trained ? "trained, " : "untrained, ") << text.size() << " bytes: "
                                            << text.substr(0, 40));
            symbols encoded = encode(text);
            // The length singles out the big text. It repeats one sentence that training has seen,
            // so fewer than one symbol per four bytes is required; this catches an encoder that
            // round-trips but ignores its merges.
            if (trained && text.size() == big.size()) {
                EXPECT_LT(encoded.size(), text.size() / 4);
            }
            EXPECT_EQ(decode(encoded), text);
        }
    }
}

TEST_F(Bpe, SavingWritesTheHeaderAndOneLinePerMerge) {
    const std::string path = folder_ / "bpe.txt";
    ASSERT_TRUE(zt_bpe_save(path.c_str()));
    // An untrained tokenizer is a valid file with a count of zero, not an error.
    EXPECT_EQ(folder_.read("bpe.txt"), "ZTBPE1\n0\n");
    ASSERT_TRUE(zt_bpe_train("abcabc", 10));
    ASSERT_TRUE(zt_bpe_save(path.c_str()));
    // The file keeps the 0-based ids of the merges: 256 names the token made by the first line.
    // The second save also replaces the earlier contents instead of adding to them.
    EXPECT_EQ(folder_.read("bpe.txt"), "ZTBPE1\n2\n97 98\n256 99\n");
}

TEST_F(Bpe, LoadingASavedTokenizerGivesTheSameMergesAndEncodings) {
    const std::string text = "the cat sat on the mat; the cat ate the rat. ação, ação!";
    ASSERT_TRUE(zt_bpe_train(text, 30));
    const pairs learned = merges();
    const symbols encoded = encode(text);
    // A guard against an empty comparison: the text must have taught enough merges for the reload
    // to mean something.
    ASSERT_GT(learned.size(), 5u);
    const std::string path = folder_ / "bpe.txt";
    ASSERT_TRUE(zt_bpe_save(path.c_str()));
    // Clearing first ensures that what follows comes from the file and not from the training still
    // in memory.
    zt_bpe_clear();
    ASSERT_TRUE(zt_bpe_load(path.c_str()));
    EXPECT_EQ(merges(), learned);
    EXPECT_EQ(encode(text), encoded);
    EXPECT_EQ(decode(encoded), text);
}

TEST_F(Bpe, TheReaderAcceptsAnyWhiteSpaceBetweenNumbers) {
    // The text mixes tabs, carriage returns, blank lines, a vertical tab and a form feed, and its
    // last number ends at the end of the file with no newline.
    const std::string path = folder_.write("spaced.txt", "ZTBPE1 \t2\r\n\n97   98\n\v256\f99");
    ASSERT_TRUE(zt_bpe_load(path.c_str()));
    EXPECT_EQ(merges(), (pairs{{97, 98}, {256, 99}}));
    EXPECT_EQ(encode("abc"), (symbols{258}));
}

// The point of failure decides what remains. A bad magic or count is refused before the current
// tokenizer is touched, leaving 258 tokens, while a bad merge line leaves the plain 256 bytes. The
// number in the message counts merges from 1.
TEST_F(Bpe, RefusedFilesSayWhyAndKeepOrClearTheTokenizer) {
    struct row {
        const char* name;
        std::string content;
        const char* message;  // %s is the path
        int vocabulary_after;  // 258: the tokenizer trained before was kept
    };
    // A merge may name only tokens that exist before it: the second merge creates 257, so "257 1"
    // names itself and is refused, whereas 256 would have been accepted.
    const row rows[] = {
        {"another magic", "ZTBPE2\n0\n", "'%s' não é um tokenizador BPE", 258},
        {"a longer magic", "ZTBPE1x\n0\n", "'%s' não é um tokenizador BPE", 258},
        {"an empty file", "", "'%s' não é um tokenizador BPE", 258},
        {"no count", "ZTBPE1\n", "'%s' não é um tokenizador BPE", 258},
        {"a negative count", "ZTBPE1\n-1\n", "'%s' não é um tokenizador BPE", 258},
        {"a count above the limit", "ZTBPE1\n1048577\n", "'%s' não é um tokenizador BPE", 258},
        {"a count past 32 bits", "ZTBPE1\n99999999999\n", "'%s' não é um tokenizador BPE", 258},
        {"a first merge naming symbol 300", "ZTBPE1\n1\n300 5\n", "'%s' está corrompido (fusão 1)", 256},
        {"a merge naming itself", "ZTBPE1\n2\n97 98\n257 1\n", "'%s' está corrompido (fusão 2)", 256},
        {"a negative symbol", "ZTBPE1\n1\n-1 5\n", "'%s' está corrompido (fusão 1)", 256},
        {"a missing merge line", "ZTBPE1\n3\n97 98\n256 99\n", "'%s' está corrompido (fusão 3)", 256},
        {"a merge with one number", "ZTBPE1\n1\n97\n", "'%s' está corrompido (fusão 1)", 256},
        {"a word in place of a number", "ZTBPE1\n1\n97 b\n", "'%s' está corrompido (fusão 1)", 256},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Retraining for each row restores the two merges that a row with a corrupted merge has
        // cleared.
        ASSERT_TRUE(zt_bpe_train("abcabc", 10));
        const std::string path = folder_.write("bad.txt", r.content);
        EXPECT_FALSE(zt_bpe_load(path.c_str()));
        char expected[512];
        std::snprintf(expected, sizeof expected, r.message, path.c_str());
        EXPECT_STREQ(zt_tensor_last_error(), expected);
        EXPECT_EQ(zt_bpe_vocab_size(), r.vocabulary_after);
        if (r.vocabulary_after == 258) {
            // Size alone could hide damaged merges, so a kept tokenizer must also still encode
            // "abc" as one symbol.
            EXPECT_EQ(encode("abc"), (symbols{258}));
        }
    }
}

// Merges that chain on themselves double a token at every line: forty lines
// would ask for a token of 2^40 bytes. The lengths are checked line by line
// before any token is built, so the file is refused where a token passes 1 MiB.
TEST_F(Bpe, AFileWhoseMergesDoubleATokenIsRefusedAtTheCap) {
    const std::string path = folder_.write("chain.txt", chain_file(40));
    EXPECT_FALSE(zt_bpe_load(path.c_str()));
    // Merge 20 makes a token of 2^20 bytes, exactly the cap, and merge 21 would make 2^21, so the
    // refusal names 21.
    EXPECT_EQ(std::string(zt_tensor_last_error()), "'" + path + "' está corrompido (fusão 21)");
    EXPECT_EQ(zt_bpe_vocab_size(), 256);

    // Up to the cap the chain loads: its last token is 1 MiB of zero bytes.
    const std::string fits = folder_.write("fits.txt", chain_file(20));
    ASSERT_TRUE(zt_bpe_load(fits.c_str()));
    // The last of 20 merges is token 275, which is symbol 276 in the 1-based numbering that
    // decoding takes.
    EXPECT_EQ(decode({256 + 20}), std::string(size_t{1} << 20, '\0'));
}

// Tokens just under the cap, one after another, stop at the cap on all tokens
// together (64 MiB) instead of growing memory by half a megabyte a line.
TEST_F(Bpe, AFileOfManyLongTokensIsRefusedAtTheTotalCap) {
    std::string content = chain_file(19);  // the last token, symbol 274, holds 2^19 bytes
    const int extra = 200;
    // The count in the header must grow with the added lines, from 19 to 219. Searching with both
    // newlines matches the whole count line rather than digits inside a merge.
    content.replace(content.find("\n19\n"), 4, "\n" + std::to_string(19 + extra) + "\n");
    // Each extra line joins the long token with a different single byte, so no token alone comes
    // near 1 MiB and no pair repeats; what grows is the sum.
    for (int k = 0; k < extra; k++) content += "274 " + std::to_string(k % 256) + "\n";
    const std::string path = folder_.write("wide.txt", content);
    EXPECT_FALSE(zt_bpe_load(path.c_str()));
    // 256 bytes + 2 + 4 + ... + 2^19 = 1,048,830 bytes; each line adds 524,289
    // and the 126th extra one (merge 145) would pass 67,108,864.
    EXPECT_EQ(std::string(zt_tensor_last_error()), "'" + path + "' está corrompido (fusão 145)");
    EXPECT_EQ(zt_bpe_vocab_size(), 256);
}

TEST_F(Bpe, FilesThatDoNotOpenAreNamed) {
    const std::string missing = folder_ / "missing.txt";
    EXPECT_FALSE(zt_bpe_load(missing.c_str()));
    EXPECT_EQ(std::string(zt_tensor_last_error()), "não abriu '" + missing + "'");

    // The parent folder is not created beforehand, so opening for writing fails, and the message
    // differs from the one for reading.
    const std::string unwritable = folder_ / "no-folder/bpe.txt";
    EXPECT_FALSE(zt_bpe_save(unwritable.c_str()));
    EXPECT_EQ(std::string(zt_tensor_last_error()), "não abriu '" + unwritable + "' para gravar");
}

// ---- The blocks -------------------------------------------------------------------

class BpeScripts : public ai_test::AiScripts {
  protected:
    void SetUp() override {
        // The derived fixture clears the tokenizer before the script environment starts and again
        // after it has ended, so no script runs between a clear and the edge of its test.
        zt_bpe_clear();
        AiScripts::SetUp();
    }
    void TearDown() override {
        AiScripts::TearDown();
        zt_bpe_clear();
    }

    // "treine o BPE em (text) com (merges) fusões" before the reporter.
    void train(const char* text, const char* merges) { then(r("AI.BpeTrain", {text, merges})); }

    temp_folder folder_;
};

TEST_F(BpeScripts, BlocksTrainEncodeDecodeAndCount) {
    // Rows share the tokenizer, and those that do not train use what an earlier row left. Symbol
    // 300 is unknown in any case, as the largest training here asks for 20 merges and so reaches
    // at most 276.
    check_all({
        {"aaab encodes to 1-based symbols",
         [this] {
             train("aaab", "10");
             return list(r("AI.BpeEncode", {"aaab"}));
         },
         "JSON [257,98,99]"},
        {"aaab learns one merge",
         [this] {
             train("aaab", "10");
             return r("AI.BpeVocab");
         },
         "int 257"},
        {"abc after abcabc is one symbol",
         [this] {
             train("abcabc", "");
             return list(r("AI.BpeEncode", {"abc"}));
         },
         "JSON [258]"},
        {"zero merges keep 256 symbols",
         [this] {
             train("abcabc", "0");
             return r("AI.BpeVocab");
         },
         "int 256"},
        {"the empty text is an empty tensor",
         [this] { return r("Tensor.Shape", {r("AI.BpeEncode", {""})}); }, "text \"0\""},
        {"decoding drops unknown symbols",
         [this] { return r("AI.BpeDecode", {from("0, 300")}); }, "text \"\""},
        {"decoding rounds halves away from zero",
         [this] {
             // 97.5 and 98.4 both round to 98, which is 'a'; -0.5 and 1e30 fall outside the
             // vocabulary and are dropped, and 258 adds "abc".
             train("abcabc", "10");
             return r("AI.BpeDecode", {from("97.5, 98.4, -0.5, 1e30, 258")});
         },
         "text \"aaabc\""},
        {"decode after encode",
         [this] {
             train("ação ação coração 😀😀", "20");
             return r("AI.BpeDecode", {r("AI.BpeEncode", {"coração e ação 😀!"})});
         },
         "text \"coração e ação 😀!\""},
    });
}

TEST_F(BpeScripts, BlocksSaveAndLoadTheTokenizer) {
    const std::string saved = folder_ / "bpe.txt";
    const std::string bad = folder_.write("bad.txt", "ZTBPE2\n0\n");
    const std::string corrupted = folder_.write("corrupted.txt", "ZTBPE1\n1\n300 5\n");
    const std::string missing = folder_ / "missing.txt";
    const std::string bad_message = "'" + bad + "' não é um tokenizador BPE";
    const std::string corrupted_message = "'" + corrupted + "' está corrompido (fusão 1)";
    const std::string missing_message = "não abriu '" + missing + "'";
    const std::string unwritable_message = "não abriu '" + folder_.path() + "/none/bpe.txt' para gravar";
    check_all({
        {"saved, replaced and loaded back",
         [&] {
             train("abcabc", "10");
             then(r("AI.BpeSave", {saved.c_str()}));
             // Training with zero merges wipes the two learned ones, so the single symbol 258 can
             // come only from the loaded file.
             train("zz", "0");
             then(r("AI.BpeLoad", {saved.c_str()}));
             return list(r("AI.BpeEncode", {"abc"}));
         },
         "JSON [258]"},
        {"another magic keeps the tokenizer",
         [&] {
             train("abcabc", "10");
             // The failing load ends the script here, so the reporter keeps its "unset" value and
             // the error carries the library's own message, path included.
             then(r("AI.BpeLoad", {bad.c_str()}));
             return text("not reached");
         },
         "unset", bad_message.c_str()},
        {"a corrupted merge",
         [&] {
             then(r("AI.BpeLoad", {corrupted.c_str()}));
             return text("not reached");
         },
         "unset", corrupted_message.c_str()},
        {"a missing file",
         [&] {
             then(r("AI.BpeLoad", {missing.c_str()}));
             return text("not reached");
         },
         "unset", missing_message.c_str()},
        {"a folder that is not there",
         [&] {
             then(r("AI.BpeSave", {(folder_.path() + "/none/bpe.txt").c_str()}));
             return text("not reached");
         },
         "unset", unwritable_message.c_str()},
    });
    // The file still holds the merges of the first row: neither the later trainings nor the
    // refused loads and save changed it.
    EXPECT_EQ(folder_.read("bpe.txt"), "ZTBPE1\n2\n97 98\n256 99\n");
}

class BpeScriptsWithoutTensors : public BpeScripts {
  public:
    // The flag is set in the constructor because gtest calls SetUp after construction, and the
    // script environment is prepared there.
    BpeScriptsWithoutTensors() { with_tensor_library_ = false; }
};

TEST_F(BpeScriptsWithoutTensors, OnlyTheVocabularySizeWorks) {
    const char* message = "a IA precisa da library zentro-tensor carregada";
    // Training goes through the C++ call because the training block is among those refused without
    // the tensor library. The vocabulary block then reads 256 + 2 merges.
    ASSERT_TRUE(zt_bpe_train("abcabc", 10));
    check_all({
        {"vocabulary", [this] { return r("AI.BpeVocab"); }, "int 258"},
        {"training", [this] {
             train("aaab", "10");
             return text("x");
         }, "unset", message},
        {"a population", [this] { return r("AI.GaPop", {"2", "2"}); }, "unset", message},
        {"decoding", [this] { return r("AI.BpeDecode", {"1"}); }, "unset", message},
    });
}

}  // namespace
