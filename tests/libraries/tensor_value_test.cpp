// Tensor values: matrix texts, JSON lists, numbers, images and holders in;
// display texts, JSON lists and shapes out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tensor_test_support.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_tensor_value.h"

namespace {

using namespace tensor_test;

// One text to convert; a null error means that shape and data are compared.
struct text_row {
    const char* text;
    std::vector<int> shape;  // ignored when error is set
    std::vector<float> data;
    const char* error;
};

TEST(TensorValue, TextsBecomeTensors) {
    // A refused text is quoted as valid UTF-8, at most 64 bytes of it, so the
    // reason after it always fits the message.
    std::string stray;
    // These are 300 UTF-8 continuation bytes, none of which can start a character. Each is
    // replaced by U+FFFD, so the 64 bytes quoted grow to 64 * 3 = 192 in the message, followed by
    // an ellipsis.
    for (int i = 0; i < 100; i++) stray += "\x8B\xBA\xB7";
    std::string stray_quoted;
    for (int i = 0; i < 64; i++) stray_quoted += "\xEF\xBF\xBD";
    const std::string stray_error = "'" + stray_quoted + "\xE2\x80\xA6' não é um número nem uma lista de números";
    const std::string long_text = "1 2 " + std::string(200, 'x');
    // The limit counts the leading "1 2 " too: 4 bytes plus 60 of the 200 x's make 64.
    const std::string long_error =
        "'1 2 " + std::string(60, 'x') + "\xE2\x80\xA6' não é um número nem uma lista de números";
    // A semicolon makes a matrix even with a single row, and one at the end adds no row, but ";;"
    // encloses a row of 0 numbers. In a JSON list the first element sets the depth: after "2.5" a
    // nested [1] counts as 0, as do "abc" and null, whereas after [1] a bare 2 makes the list
    // ragged. Six levels fit and seven are too many. Messages quote the text without its leading
    // spaces and with a control character shown as a space.
    const text_row rows[] = {
        {"1, 2; 3, 4", {2, 2}, {1, 2, 3, 4}, nullptr},
        {"1 2 3", {3}, {1, 2, 3}, nullptr},
        {"  1,2", {2}, {1, 2}, nullptr},  // a comma separates, never a decimal comma
        {"1,5", {2}, {1, 5}, nullptr},
        {"1, 2;", {1, 2}, {1, 2}, nullptr},
        {"\t-1.5e1\t,\t2", {2}, {-15, 2}, nullptr},
        {"", {0}, {}, nullptr},
        {"7", {}, {7}, nullptr},
        {" 2.5 ", {}, {2.5f}, nullptr},
        {"[[1, 2], [3, 4]]", {2, 2}, {1, 2, 3, 4}, nullptr},
        {"[]", {0}, {}, nullptr},
        {"[[], []]", {2, 0}, {}, nullptr},
        {"[\"2.5\", \"abc\", true, null, [1]]", {5}, {2.5f, 0, 1, 0, 0}, nullptr},
        {"[[[[[[1]]]]]]", {1, 1, 1, 1, 1, 1}, {1}, nullptr},
        {"1, 2; 3", {}, {}, "as linhas da matriz têm tamanhos diferentes (2 e 1)"},
        {"1, 2;; 3, 4", {}, {}, "as linhas da matriz têm tamanhos diferentes (2 e 0)"},
        {"[[1, 2], [3]]", {}, {}, "a lista não é retangular (sublistas de tamanhos diferentes)"},
        {"[[1], 2]", {}, {}, "a lista não é retangular (sublistas de tamanhos diferentes)"},
        {"[[], [1]]", {}, {}, "a lista não é retangular (sublistas de tamanhos diferentes)"},
        {"[[[[[[[1]]]]]]]", {}, {}, "lista com níveis demais para um tensor"},
        {"[1, 2", {}, {}, "'[1, 2' não é um número nem uma lista de números"},
        {"  1, x", {}, {}, "'1, x' não é um número nem uma lista de números"},
        {stray.c_str(), {}, {}, stray_error.c_str()},
        {long_text.c_str(), {}, {}, long_error.c_str()},
        {"1 \xFF 2", {}, {}, "'1 \xEF\xBF\xBD 2' não é um número nem uma lista de números"},
        {"1\x01 2", {}, {}, "'1  2' não é um número nem uma lista de números"},
    };
    for (const text_row& row : rows) {
        SCOPED_TRACE(row.text);
        zt_value value = zt_value_text(row.text);
        tensor_ptr t(zt_tensor_from_value(&value));
        // The value is destroyed before the checks, so the tensor can't borrow from the text.
        zt_value_destroy(&value);
        if (row.error != nullptr) {
            EXPECT_EQ(t, nullptr);
            EXPECT_STREQ(zt_tensor_last_error(), row.error);
            continue;
        }
        ASSERT_NE(t, nullptr) << zt_tensor_last_error();
        EXPECT_EQ(shape_of(t.get()), row.shape);
        EXPECT_EQ(data_of(t.get()), row.data);
    }
}

TEST(TensorValue, OtherValuesBecomeTensors) {
    zt_value three = zt_value_int(3);
    tensor_ptr a(zt_tensor_from_value(&three));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ndim, 0);
    EXPECT_EQ(a->data[0], 3.0f);

    zt_json_node* list = zt_json_parse("[[1, 2, 3]]", nullptr, 0);
    zt_value json = zt_value_from_json(list);
    // The value holds the list by itself, so the parser's reference can go before the conversion.
    zt_json_release(list);
    tensor_ptr b(zt_tensor_from_value(&json));
    zt_value_destroy(&json);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(shape_of(b.get()), (std::vector<int>{1, 3}));

    // A zero-initialised value is the "nada" that the message names.
    zt_value nada = {};
    EXPECT_EQ(zt_tensor_from_value(&nada), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "esperava um tensor e veio nada");
    zt_value block = zt_value_block(nullptr);
    EXPECT_EQ(zt_tensor_from_value(&block), nullptr);
    // Unlike zt_tensor_from_value, which turned the same 3 into a scalar, this call converts
    // nothing: a number gives null.
    EXPECT_EQ(zt_tensor_of_value(&three), nullptr);
}

TEST(TensorValue, ImagesBecomeChannelPlanes) {
    zt_image* image = zt_image_new(2, 1, 4);
    ASSERT_NE(image, nullptr);
    // Bytes are divided by 255 and regrouped by channel: red {255, 0} gives {1, 0}, green {0, 102}
    // gives {0, 0.4}, and blue {51, 0} gives {0.2, 0}. The alphas 7 and 255 are dropped, hence
    // three planes of height 1 and width 2.
    zt_image_set_pixel(image, 0, 0, 255, 0, 51, 7);
    zt_image_set_pixel(image, 1, 0, 0, 102, 0, 255);
    zt_value value = zt_value_from_image(image);
    zt_ref_release(image);
    tensor_ptr t(zt_tensor_from_value(&value));
    zt_value_destroy(&value);
    ASSERT_NE(t, nullptr) << zt_tensor_last_error();
    EXPECT_EQ(shape_of(t.get()), (std::vector<int>{3, 1, 2}));
    std::vector<float> expected = {1, 0, 0, 0.4f, 0.2f, 0};
    for (size_t i = 0; i < expected.size(); i++) EXPECT_FLOAT_EQ(t->data[i], expected[i]) << i;
}

TEST(TensorValue, DisplayTexts) {
    char text[ZT_TENSOR_DISPLAY_SIZE];
    zt_tensor_format(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "tensor vazio");
    tensor_ptr s(zt_tensor_scalar(3));
    zt_tensor_format(s.get(), text, sizeof text);
    EXPECT_STREQ(text, "tensor 3");
    // Six values are still listed, while the seven of the next tensor leave only the shape. An
    // empty tensor keeps its brackets.
    tensor_ptr z = make({2, 3});
    zt_tensor_format(z.get(), text, sizeof text);
    EXPECT_STREQ(text, "tensor [2, 3] (0, 0, 0, 0, 0, 0)");
    tensor_ptr seven = make({7});
    zt_tensor_format(seven.get(), text, sizeof text);
    EXPECT_STREQ(text, "tensor [7]");
    tensor_ptr empty = make({0});
    zt_tensor_format(empty.get(), text, sizeof text);
    EXPECT_STREQ(text, "tensor [0] ()");
    char small[8];
    // As with snprintf, the result is the full length whatever the buffer holds: 7 for "tensor ",
    // 6 for "[2, 3]", a space and 18 for the values make 32. The 8-byte buffer takes 7 characters
    // and the terminator.
    EXPECT_EQ(zt_tensor_format(z.get(), small, sizeof small), 32);
    EXPECT_STREQ(small, "tensor ");
}

TEST(TensorValue, ToJsonFollowsTheShape) {
    tensor_ptr t = make({2, 1, 2}, {1, 2.5f, -3, 4});
    zt_json_node* json = zt_tensor_to_json(t.get());
    // The text is a separate allocation that the caller frees; the node stays alive for the round
    // trip below.
    char* text = zt_json_to_text(json);
    EXPECT_STREQ(text, "[[[1,2.5]],[[-3,4]]]");
    std::free(text);
    // And back again.
    tensor_ptr back(zt_tensor_from_list(json));
    zt_json_release(json);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(data_of(back.get()), data_of(t.get()));
    tensor_ptr s(zt_tensor_scalar(2));
    // A scalar has no axes to nest, so it becomes a bare number and not a list.
    json = zt_tensor_to_json(s.get());
    EXPECT_EQ(zt_json_as_number(json, 0), 2.0);
    zt_json_release(json);
}

// One shape text; a null error means that the parsed sizes are compared.
struct shape_row {
    const char* text;
    std::vector<int> shape;
    const char* error;
};

TEST(TensorValue, ShapeTexts) {
    // Anything that isn't part of a number only separates, so "abc" has no sizes and gives the
    // scalar shape. A minus counts only directly before a digit: "- 4" reads as 4. Numbers too
    // large for int stop at 2147483647. -1 is accepted, as reshape needs it, but -2 is refused.
    const shape_row rows[] = {
        {"2,3", {2, 3}, nullptr},
        {"2x3", {2, 3}, nullptr},
        {"[2, 3]", {2, 3}, nullptr},
        {"abc", {}, nullptr},
        {"3, -1", {3, -1}, nullptr},
        {"- 4", {4}, nullptr},
        {"1,2,3,4,5,6", {1, 2, 3, 4, 5, 6}, nullptr},
        {"99999999999", {2147483647}, nullptr},
        {"1,2,3,4,5,6,7", {}, "forma com eixos demais (máximo 6)"},
        {"2,-2", {}, "forma com tamanho negativo"},
    };
    for (const shape_row& row : rows) {
        SCOPED_TRACE(row.text);
        // -1 is no valid count, so the "abc" row passes only if the parser really writes 0.
        int ndim = -1;
        int sizes[ZT_TENSOR_MAX_DIMS] = {};
        bool ok = zt_tensor_parse_shape(row.text, &ndim, sizes);
        if (row.error != nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(zt_tensor_last_error(), row.error);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(std::vector<int>(sizes, sizes + ndim), row.shape);
    }
}

TEST(TensorValue, SizesText) {
    char text[ZT_TENSOR_SIZES_TEXT_SIZE];
    tensor_ptr t = make({3, 32, 32});
    // The sizes are joined by bare commas, a form that zt_tensor_parse_shape also reads. A scalar
    // gives an empty text and length 0.
    zt_tensor_sizes_text(t.get(), text, sizeof text);
    EXPECT_STREQ(text, "3,32,32");
    tensor_ptr s(zt_tensor_scalar(1));
    EXPECT_EQ(zt_tensor_sizes_text(s.get(), text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

struct pixel {
    int r, g, b, a;
};

// Collects the four channels in one value so that a check can name just the one it needs.
pixel pixel_at(const zt_image* image, int x, int y) {
    pixel p{};
    zt_image_get_pixel(image, x, y, &p.r, &p.g, &p.b, &p.a);
    return p;
}

TEST(TensorValue, ImagesFromTensors) {
    // One grey image: 0..1 mapped to 0..255, values outside clamped.
    tensor_ptr grey = make({1, 3}, {0, 0.5f, 2});
    // The shape is [height, width], so [1, 3] is three pixels wide. 0.5 * 255 = 127.5 rounds to
    // 128, and 2 is clamped to 255. A grey image comes out opaque.
    zt_image* image = zt_tensor_to_image(grey.get(), 0, 1, 0);
    ASSERT_NE(image, nullptr) << zt_tensor_last_error();
    EXPECT_EQ(zt_image_width(image), 3);
    EXPECT_EQ(zt_image_height(image), 1);
    EXPECT_EQ(pixel_at(image, 1, 0).g, 128);
    EXPECT_EQ(pixel_at(image, 2, 0).b, 255);
    EXPECT_EQ(pixel_at(image, 0, 0).a, 255);
    zt_ref_release(image);
    // A batch of three colour images of 2x1 in two columns with one-pixel gaps.
    tensor_ptr batch = make({3, 3, 1, 2});
    for (size_t i = 0; i < batch->count; i++) batch->data[i] = 1.0f;
    image = zt_tensor_to_image(batch.get(), 0, 1, 0);
    ASSERT_NE(image, nullptr);
    // Two columns of width 2 and one gap make 2 + 1 + 2 = 5; two rows of height 1 and one gap make
    // 3. The second image therefore starts at x = 3 and the third at y = 2.
    EXPECT_EQ(zt_image_width(image), 5);
    EXPECT_EQ(zt_image_height(image), 3);
    EXPECT_EQ(pixel_at(image, 2, 0).a, 0);  // the gap stays transparent
    EXPECT_EQ(pixel_at(image, 3, 0).r, 255);
    EXPECT_EQ(pixel_at(image, 0, 2).r, 255);
    EXPECT_EQ(pixel_at(image, 3, 2).a, 0);  // no fourth image
    zt_ref_release(image);
    // lo equal to hi scales by 255.
    tensor_ptr flat = make({1, 1}, {0.5f});
    // Dividing by hi - lo would be a division by zero here; instead 0.5 * 255 = 127.5 rounds to
    // 128.
    image = zt_tensor_to_image(flat.get(), 0, 0, 1);
    EXPECT_EQ(pixel_at(image, 0, 0).r, 128);
    zt_ref_release(image);
    tensor_ptr empty_batch = make({0, 1, 2, 2});
    image = zt_tensor_to_image(empty_batch.get(), 0, 1, 0);
    // A batch of no images still gives an image, which has to be released like the others.
    ASSERT_NE(image, nullptr);
    zt_ref_release(image);

    tensor_ptr line = make({4});
    EXPECT_EQ(zt_tensor_to_image(line.get(), 0, 1, 0), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "imagem precisa de um tensor [A,L], [C,A,L] ou [lote,C,A,L]");
    // With three axes the first is the channel count, so this is a 2x2 image with 2 channels,
    // neither grey nor colour.
    tensor_ptr two = make({2, 2, 2});
    EXPECT_EQ(zt_tensor_to_image(two.get(), 0, 1, 0), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "imagem com 2 canais (use 1 ou 3)");
}

}  // namespace
