// The base64 library: the encoder and decoder against coreutils base64 on
// random binaries, round trips at every length around the encoder's wide
// loop, the decoder against a one-character-at-a-time reference (blanks,
// padding that does not end the input, dropped partial groups, invalid
// characters), and the two blocks, short and long (parked) texts alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base64_reference.h"
#include "builtin_library_fixture.h"
#include "outside_reference.h"
#include "temp_folder.h"
#include "zt_base64.h"

namespace {

std::string encode(const std::string& bytes) {
    char* text = zt_base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_NE(text, nullptr);
    std::string out = text != nullptr ? text : "";
    std::free(text);
    return out;
}

// The decoded bytes, or "<fail: message>".
std::string decode(const char* text) {
    size_t length = 99;
    unsigned char* bytes = zt_base64_decode(text, &length);
    if (bytes == nullptr) {
        EXPECT_EQ(length, 0u);
        return std::string("<fail: ") + zt_base64_last_error() + ">";
    }
    EXPECT_EQ(bytes[length], 0) << "the bytes are followed by a 0 byte";
    EXPECT_STREQ(zt_base64_last_error(), "");
    std::string out(reinterpret_cast<const char*>(bytes), length);
    std::free(bytes);
    return out;
}

TEST(Base64, MatchesCoreutilsOnRandomBinaries) {
    if (!outside_command_works("base64 --version")) GTEST_SKIP() << "coreutils base64 is not installed";
    temp_folder folder;
    corpus_random random(0xB64);
    // Lengths around every remainder of 3, and a few larger blobs.
    for (size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 100u, 257u, 4096u, 65537u}) {
        SCOPED_TRACE(length);
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random.below(256));
        const std::string path = folder.write("blob.bin", bytes);
        const std::string encoded = encode(bytes);

        int status = -1;
        std::vector<std::string> reference = outside_command_lines("base64 -w0 " + path, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(encoded, reference.empty() ? "" : reference[0]);

        // coreutils decodes our text to the same bytes, and so do we.
        folder.write("blob.b64", encoded);
        ASSERT_EQ(std::system(("base64 -d " + (folder / "blob.b64") + " > " + (folder / "back.bin")).c_str()), 0);
        EXPECT_EQ(folder.read("back.bin"), bytes);
        EXPECT_EQ(decode(encoded.c_str()), bytes);

        // coreutils' wrapped output (76 columns and line feeds) decodes too.
        int wrapped_status = -1;
        std::vector<std::string> wrapped = outside_command_lines("base64 " + path, &wrapped_status);
        std::string joined;
        for (const std::string& line : wrapped) joined += line + "\n";
        EXPECT_EQ(decode(joined.c_str()), bytes);
    }
}

TEST(Base64, EncodesPaddingAsTheStandardSays) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(encode(row.in), row.out);
        char* text = zt_base64_encode_text(row.in);
        EXPECT_STREQ(text, row.out);
        std::free(text);
    }
    char* empty = zt_base64_encode_text(nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
}

TEST(Base64, DecodesItsOwnWay) {
    const struct {
        const char* name;
        const char* in;
        std::string out;
    } rows[] = {
        {"blanks anywhere are skipped", " Zm9v\tYm\r\nFy ", "foobar"},
        {"a lone = after two groups is dropped", "Zm9vYmFy=", "foobar"},
        {"two symbols without padding give nothing", "Zm", ""},
        {"padding does not end the input", "Zg==Zg==", "ff"},
        {"the second alphabet symbols", "+/+/", "\xfb\xff\xbf"},
        {"the empty text", "", ""},
        {"an invalid character anywhere fails", "Zm9v!mFy", "<fail: caractere invalido '!'>"},
        {"a vertical tab is no blank", "Zm9v\v", "<fail: caractere invalido '\v'>"},
        {"a url-safe symbol is invalid", "Zm-v", "<fail: caractere invalido '-'>"},
        {"a letter past ASCII is named whole", "Zm9v\xc3\xa9", "<fail: caractere invalido '\xc3\xa9'>"},
        {"a stray byte is named by U+FFFD, keeping the message UTF-8", "Zm\xff" "9v", "<fail: caractere invalido '\xef\xbf\xbd'>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode(row.in), row.out);
    }
    EXPECT_EQ(decode(nullptr), "<fail: entrada nula>");
    size_t length = 0;
    unsigned char* bytes = zt_base64_decode_text("AGE=", &length);  // a 0 byte first
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 'a');
    std::free(bytes);
    // A failure is cleared by the next operation.
    EXPECT_EQ(decode("!"), "<fail: caractere invalido '!'>");
    EXPECT_EQ(decode("YQ=="), "a");
}

TEST(Base64, RoundTripsEveryLengthAroundTheWideLoop) {
    // The encoder reads 8 bytes for every 6 it encodes while 8 are left, then
    // groups of 3, then the padded tail: every length up to 50 crosses each
    // way of ending, over bytes of every value.
    corpus_random random(0x5eed);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 50; n++) lengths.push_back(n);
    for (size_t n : {6000u, 6001u, 6002u, 6003u}) lengths.push_back(n);
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random.below(256));
        const std::string encoded = encode(bytes);
        ASSERT_EQ(encoded.size(), (length + 2) / 3 * 4);
        const size_t padding = length % 3 == 0 ? 0 : 3 - length % 3;
        EXPECT_EQ(encoded.find('='), padding == 0 ? std::string::npos : encoded.size() - padding);
        EXPECT_EQ(decode(encoded.c_str()), bytes);
        std::string again;
        EXPECT_TRUE(zt_base64_decode_bytes(encoded, &again));
        EXPECT_EQ(again, bytes);
    }
}

TEST(Base64, DecoderAgreesWithTheOneCharacterReference) {
    // The decoder takes whole groups of plain symbols at once and the rest one
    // character at a time; a blank, "=" or an invalid character at any place
    // of a group must give what the plain rules give.
    std::vector<std::string> texts;
    const std::string plain = encode("the quick brown fox jumps");  // 36 symbols, no padding
    for (size_t at = 0; at <= plain.size(); at++) {
        for (const char* put : {"\n", " \t", "=", "==", "!", "\r\n", "\xc3\xa9"}) {
            texts.push_back(plain.substr(0, at) + put + plain.substr(at));
        }
    }
    corpus_random random(0xdec0de);
    const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int n = 0; n < 2000; n++) {
        std::string text;
        const int length = random.below(64);
        for (int k = 0; k < length; k++) {
            const int pick = random.below(100);
            text += pick < 85 ? symbols[static_cast<size_t>(random.below(64))]
                    : pick < 92 ? '='
                    : pick < 99 ? " \t\n\r"[random.below(4)]
                                : "!-_\v.~"[random.below(6)];
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const base64_reference::decoded expected = base64_reference::decode(text);
        if (!expected.bytes) {
            if (expected.invalid < 0x80) {
                EXPECT_EQ(decode(text.c_str()), std::string("<fail: caractere invalido '") +
                                                    static_cast<char>(expected.invalid) + "'>");
            } else {
                EXPECT_EQ(decode(text.c_str()), "<fail: caractere invalido '\xc3\xa9'>");
            }
            continue;
        }
        EXPECT_EQ(decode(text.c_str()), *expected.bytes);
    }
}

class Base64Blocks : public BuiltinLibraryTest {};

TEST_F(Base64Blocks, EncodeAndDecodeTexts) {
    add(zt_base64_descriptor());
    const struct {
        const char* type;
        test_value in;
        const char* out;
    } rows[] = {
        {"Base64.Encode", T("olá"), "text \"b2zDoQ==\""},
        {"Base64.Encode", T(""), "text \"\""},
        {"Base64.Encode", I(42), "text \"NDI=\""},  // the input shown as text
        {"Base64.Decode", T("b2zDoQ=="), "text \"olá\""},
        {"Base64.Decode", T("Zm9v!"), "text \"\""},  // failures give the empty text
        {"Base64.Decode", T("AGFi"), "text \"\""},    // cut at the first 0 byte
        {"Base64.Decode", T("YQBi"), "text \"a\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.out);
        EXPECT_EQ(eval(row.type, {row.in}), row.out);
        EXPECT_EQ(error(), "") << "base64 blocks never report";
    }
}

// Texts past the long size are converted parked (here, where no script can
// park, while this thread waits): the same values as in place, and a failed
// decode still outputs the empty text and only fills the library's error text.
TEST_F(Base64Blocks, LongTextsConvertParkedAndBack) {
    add(zt_base64_descriptor());
    corpus_random random(0x10a6);
    std::string text(300001, '\0');
    for (char& c : text) c = static_cast<char>(' ' + random.below(95));
    char* expected = zt_base64_encode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    ASSERT_NE(expected, nullptr);

    zt_block* encode_block = block("Base64.Encode", {T(text.c_str())});
    run(encode_block);
    EXPECT_EQ(error(), "");
    const zt_value* encoded = &encode_block->outputs[0];
    ASSERT_EQ(zt_value_text_length(encoded), std::strlen(expected));
    EXPECT_STREQ(encoded->as.s, expected);

    zt_block* decode_block = block("Base64.Decode", {T(expected)});
    run(decode_block);
    EXPECT_EQ(error(), "");
    EXPECT_STREQ(zt_base64_last_error(), "");
    ASSERT_EQ(zt_value_text_length(&decode_block->outputs[0]), text.size());
    EXPECT_EQ(std::string(decode_block->outputs[0].as.s), text);

    const struct {
        const char* name;
        std::string in;
        size_t length;  // of the output
        const char* library_error;
    } rows[] = {
        {"an invalid character at the end", std::string(expected) + "!", 0, "caractere invalido '!'"},
        {"a 0 byte cuts the text", std::string(expected).insert(200000, "AAAA"), 150000, ""},
        {"wrapped lines", [&] {
             std::string wrapped;
             for (size_t at = 0; at < std::strlen(expected); at += 76) wrapped += std::string(expected + at).substr(0, 76) + "\n";
             return wrapped;
         }(), text.size(), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_block* b = block("Base64.Decode", {T(row.in.c_str())});
        run(b);
        EXPECT_EQ(error(), "") << "base64 blocks never report";
        EXPECT_STREQ(zt_base64_last_error(), row.library_error);
        EXPECT_EQ(zt_value_text_length(&b->outputs[0]), row.length);
        EXPECT_EQ(std::strlen(b->outputs[0].as.s), row.length);
    }
    std::free(expected);
}

}  // namespace
