// Holder blocks: a producer keeps one holder across outputs, either side may be
// destroyed first, and tensor-taking blocks read their inputs through them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tensor_test_support.h"
#include "zt_block.h"
#include "zt_runtime.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_value.h"
#include "zt_type.h"

namespace {

using namespace tensor_test;

// Checks who owns a tensor as it travels from a producer block to a consumer. A producer's state
// points at a holder block, the holder carries the tensor, and the producer's output is a block
// value naming that holder, from which the tensor is read back. Producer and holder refer to each
// other, so the tests destroy them in either order and also leave both to the runtime. The tensor
// passed to an output belongs to the holder afterwards, which is why the tests do not release it.
class TensorHolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zt_runtime_create(&ctx_, nullptr));
        // No library is registered in this runtime, so the fixture makes the holder type itself,
        // with the state size, deinit and formatter it needs.
        zt_block_type* holder = zt_type_create(ctx_, ZT_TENSOR_HOLDER_TYPE, nullptr, 0, nullptr, 0, nullptr);
        ASSERT_NE(holder, nullptr);
        zt_type_add_flags(holder, ZT_TYPE_HIDDEN);
        zt_type_set_state(holder, sizeof(zt_tensor_holder_state), nullptr, zt_tensor_holder_deinit);
        zt_type_set_formatter(holder, zt_tensor_holder_format);
        const zt_port_spec inputs[2] = {{"a", 0}, {"b", 0}};
        const zt_port_spec outputs[1] = {{"t", 0}};
        producer_ = zt_type_create(ctx_, "Teste.Produtor", inputs, 2, outputs, 1, nullptr);
        ASSERT_NE(producer_, nullptr);
        zt_type_set_state(producer_, sizeof(zt_tensor_producer_state), nullptr, zt_tensor_block_deinit);
    }
    // After the shutdown test ctx_ is already null here, so this call has to accept a pointer to a
    // null context.
    void TearDown() override { zt_runtime_destroy(&ctx_); }

    // Valid only for blocks of the producer type, whose state has this layout.
    zt_block* holder_of(zt_block* block) { return static_cast<zt_tensor_producer_state*>(block->state)->holder; }

    void set_text(zt_block* block, int input, const char* text) {
        zt_value value = zt_value_text(text);
        zt_block_set_input_default(block, input, &value);
        zt_value_destroy(&value);
    }

    zt_runtime_context* ctx_ = nullptr;
    zt_block_type* producer_ = nullptr;
};

TEST_F(TensorHolder, OutputsReuseOneHolder) {
    zt_block* block = zt_block_create(ctx_, producer_);
    ASSERT_NE(block, nullptr);
    // An output without a tensor must not create a holder.
    zt_tensor_set_output(block, ctx_, nullptr);
    EXPECT_EQ(holder_of(block), nullptr);
    zt_tensor* first = zt_tensor_new(2, std::vector<int>{2, 3}.data());
    zt_tensor_set_output(block, ctx_, first);
    zt_block* holder = holder_of(block);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(block->outputs[0].tag, ZT_TAG_BLOCK);
    EXPECT_EQ(zt_tensor_of_value(&block->outputs[0]), first);
    char text[ZT_TENSOR_DISPLAY_SIZE];
    zt_value_format(&block->outputs[0], text, sizeof text);
    EXPECT_STREQ(text, "tensor [2, 3] (0, 0, 0, 0, 0, 0)");

    // The new tensor goes into the existing holder, so the block value on the output keeps naming
    // the same block. From here on first must not be used.
    zt_tensor* second = zt_tensor_scalar(3);
    zt_tensor_set_output(block, ctx_, second);
    EXPECT_EQ(holder_of(block), holder);
    EXPECT_EQ(zt_tensor_of_value(&block->outputs[0]), second);
    zt_tensor_holder_format(holder, text, sizeof text);
    EXPECT_STREQ(text, "tensor 3");

    // Another block's value is not a holder.
    zt_value other = zt_value_block(block);
    // The value has the block tag but names a producer, so the tag alone is not enough to treat a
    // block as a holder.
    EXPECT_EQ(zt_tensor_of_value(&other), nullptr);
    zt_block_destroy(block, ctx_);  // destroys the holder and its tensor
}

TEST_F(TensorHolder, DestroyingTheHolderFirstClearsTheOwner) {
    zt_block* block = zt_block_create(ctx_, producer_);
    zt_tensor_set_output(block, ctx_, zt_tensor_scalar(1));
    zt_block* holder = holder_of(block);
    zt_block_destroy(holder, ctx_);
    // The holder's deinit has to clear this pointer, or the next output would write into a
    // destroyed block.
    EXPECT_EQ(holder_of(block), nullptr);
    // The next output makes a new holder.
    zt_tensor_set_output(block, ctx_, zt_tensor_scalar(2));
    EXPECT_NE(holder_of(block), nullptr);
    EXPECT_EQ(zt_tensor_of_value(&block->outputs[0])->data[0], 2.0f);
    zt_tensor_free_holder(block, ctx_);
    EXPECT_EQ(holder_of(block), nullptr);
    // The output is reset along with the holder, so it does not go on naming a destroyed block.
    EXPECT_EQ(block->outputs[0].tag, ZT_TAG_NADA);
    zt_block_destroy(block, ctx_);
}

TEST_F(TensorHolder, InputsAreReadAsTensors) {
    zt_block* source = zt_block_create(ctx_, producer_);
    zt_tensor_set_output(source, ctx_, zt_tensor_new(2, std::vector<int>{4, 5}.data()));
    zt_block* block = zt_block_create(ctx_, producer_);
    zt_block_set_input_default(block, 0, &source->outputs[0]);
    set_text(block, 1, "1, 2; 3, 4");
    zt_tensor* in[2] = {};
    ASSERT_TRUE(zt_tensor_inputs(block, ctx_, 2, in));
    EXPECT_EQ(in[0], zt_tensor_of_value(&source->outputs[0]));
    // One reference belongs to the holder and one to the caller, who must release each tensor
    // received, including the one built from text.
    EXPECT_EQ(in[0]->refcount, 2);
    EXPECT_EQ(shape_of(in[1]), (std::vector<int>{2, 2}));
    zt_tensor_release(in[0]);
    zt_tensor_release(in[1]);

    int ndim = -1;
    int sizes[ZT_TENSOR_MAX_DIMS] = {};
    // A wired tensor gives its own shape, [4, 5], while text is parsed as sizes, with "2x3" read
    // as [2, 3].
    ASSERT_TRUE(zt_tensor_shape_input(block, ctx_, 0, &ndim, sizes));
    EXPECT_EQ(std::vector<int>(sizes, sizes + ndim), (std::vector<int>{4, 5}));
    set_text(block, 1, "2x3");
    ASSERT_TRUE(zt_tensor_shape_input(block, ctx_, 1, &ndim, sizes));
    EXPECT_EQ(std::vector<int>(sizes, sizes + ndim), (std::vector<int>{2, 3}));
    set_text(block, 1, "2,-2");
    EXPECT_FALSE(zt_tensor_shape_input(block, ctx_, 1, &ndim, sizes));
    EXPECT_STREQ(zt_runtime_error(ctx_), "forma com tamanho negativo");

    // The first input converts and the second fails. The call must then undo its work: the slot is
    // null again and the source's count is back to 1, leaving the caller nothing to release. The
    // dirty flag is cleared even on failure.
    set_text(block, 1, "1, x");
    block->dirty = 1;
    EXPECT_FALSE(zt_tensor_inputs(block, ctx_, 2, in));
    EXPECT_EQ(in[0], nullptr);
    EXPECT_EQ(block->dirty, 0);
    EXPECT_STREQ(zt_runtime_error(ctx_), "'1, x' não é um número nem uma lista de números");
    EXPECT_EQ(zt_tensor_of_value(&source->outputs[0])->refcount, 1);
    // The consumer goes first because its input default names the source's holder.
    zt_block_destroy(block, ctx_);
    zt_block_destroy(source, ctx_);
}

// Closing the runtime destroys owners and holders in its own order.
TEST_F(TensorHolder, RuntimeShutdownFreesOwnersAndHolders) {
    // The block pointers are dropped on purpose, leaving three producers and three holders for the
    // runtime to destroy.
    for (int i = 0; i < 3; i++) {
        zt_block* block = zt_block_create(ctx_, producer_);
        zt_tensor_set_output(block, ctx_, zt_tensor_scalar(static_cast<float>(i)));
    }
    zt_runtime_destroy(&ctx_);
    EXPECT_EQ(ctx_, nullptr);
}

}  // namespace
