// The one bound of the texts blocks make, over every block that makes a text
// from others: exactly at the bound a text is made; one byte past it the
// block is refused with the message they all share (a file read names the
// file and its size instead), and "repita" keeps its own 1 MiB without an
// error. The bound is zt_text_limit() wherever the test runs; the inputs are
// sized from it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "temp_folder.h"
#include "zt_base64.h"
#include "zt_fs.h"
#include "zt_operators.h"
#include "zt_regex.h"
#include "zt_string.h"
#include "zt_vector.h"

namespace {

// A shared text of `length` copies of `letter`, made without a second copy.
zt_value text_of(size_t length, char letter) {
    char* room = zt_text_room(length);
    EXPECT_NE(room, nullptr);
    if (room != nullptr) std::memset(room, letter, length);
    return zt_value_from_text_room(room, length);
}

class TextLimit : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        for (const zt_library_descriptor* descriptor : {zt_operators_descriptor(), zt_string_descriptor(),
                                                        zt_regex_descriptor(), zt_base64_descriptor(),
                                                        zt_vector_descriptor(), zt_fs_descriptor()}) {
            add(descriptor);
        }
    }

    // Evaluates `type` over the values (shared, not copied) and answers its
    // output; the block is destroyed, so what it made goes with it.
    struct outcome {
        size_t length;
        std::string error;
    };
    outcome evaluate(const char* type, const std::vector<const zt_value*>& inputs) {
        zt_block* b = block(type);
        if (b == nullptr) return {0, "no block"};
        for (size_t i = 0; i < inputs.size(); i++) zt_block_set_input_default(b, static_cast<int>(i), inputs[i]);
        clear_error();
        zt_block_evaluate(b, runtime_);
        outcome out{zt_value_text_length(&b->outputs[0]), error()};
        zt_block_destroy(b, runtime_);
        return out;
    }
};

TEST_F(TextLimit, EveryBlockThatMakesATextStopsAtTheSameBound) {
    const size_t limit = zt_text_limit();
    ASSERT_EQ(limit % 1024, 0u) << "the inputs below are sized in KiB of the bound";
    char refused[160];
    zt_text_limit_message(refused, sizeof refused);

    // Three quarters of the bound and a byte: its encoding is past the bound,
    // and so is the join of two of them; with the rest of the bound it joins
    // to exactly the bound.
    zt_value big = text_of(limit / 4 * 3 + 1, 'x');
    zt_value rest = text_of(limit / 4 - 1, 'y');
    // 1/1024 of the bound in letters a, each replaced by 1024 letters (the
    // bound) or 1025 (past it).
    zt_value letters = text_of(limit / 1024, 'a');
    zt_value a = text_of(1, 'a');
    zt_value fits = text_of(1024, 'b');
    zt_value over = text_of(1025, 'b');
    // 257 empty items joined by a separator of 1/256 of the bound give the
    // bound; 258 give more.
    zt_value separator = text_of(limit / 256, ',');
    auto empty_items = [](int count) {
        std::string list = "[";
        for (int i = 0; i < count; i++) list += i > 0 ? ",\"\"" : "\"\"";
        zt_value v = J((list + "]").c_str()).make();
        return v;
    };
    zt_value items_fit = empty_items(257);
    zt_value items_over = empty_items(258);
    zt_value ab = text_of(2, 'c');
    zt_value many = zt_value_int(10000000);

    const struct {
        const char* name;
        const char* type;
        std::vector<const zt_value*> inputs;
        size_t length;  // of the text made; 0 when refused
        const char* error;
    } rows[] = {
        {"a join to exactly the bound", "Text.Concat", {&big, &rest}, limit, ""},
        {"a join past it", "Text.Concat", {&big, &big}, 0, refused},
        {"a replacement to exactly the bound", "String.Replace", {&letters, &a, &fits}, limit, ""},
        {"a replacement past it", "String.Replace", {&letters, &a, &over}, 0, refused},
        {"a pattern replacement to exactly the bound", "Regex.Replace", {&letters, &a, &fits}, limit, ""},
        {"a pattern replacement past it", "Regex.Replace", {&letters, &a, &over}, 0, refused},
        {"a list joined to exactly the bound", "List.Join", {&items_fit, &separator}, limit, ""},
        {"a list joined past it", "List.Join", {&items_over, &separator}, 0, refused},
        {"a Base64 encoding past it", "Base64.Encode", {&big}, 0, refused},
        {"a repeat keeps its own 1 MiB, without an error", "String.Repeat", {&ab, &many}, size_t{1} << 20, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const outcome out = evaluate(row.type, row.inputs);
        EXPECT_EQ(out.error, row.error);
        EXPECT_EQ(out.length, row.length);
    }

    // A file read past the bound is refused unread, naming the file and its size.
    temp_folder folder;
    const std::string path = folder.write("big.txt", "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(limit + 1)), 0);
    zt_value name = zt_value_text(path.c_str());
    const outcome read = evaluate("FS.ReadText", {&name});
    EXPECT_EQ(read.length, 0u);
    EXPECT_NE(read.error.find("big.txt': arquivo grande demais"), std::string::npos) << read.error;

    for (zt_value* v : {&big, &rest, &letters, &a, &fits, &over, &separator, &items_fit, &items_over, &ab, &many, &name}) {
        zt_value_destroy(v);
    }
}

}  // namespace
