// The parameter registry: identity, shape checks, initial values, groups,
// dropping, and saving and loading by position.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "tensor_test_support.h"
#include "zt_block.h"
#include "zt_tensor_file.h"
#include "zt_tensor_param.h"

using namespace tensor_test;

namespace {

// Parameters live in a registry shared by the whole process, so the fixture empties it and resets
// the current group both before and after each test. Tests obtain tensors through an owner block
// and a key, and the registry keeps them in creation order; saving, loading and lookup by index
// rely on that order. The tensors belong to the registry, so the tests use plain pointers and do
// not release them, unlike the ones read straight from a file.
class ParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        zt_tensor_params_clear();
        zt_tensor_set_group("");
    }
    void TearDown() override {
        zt_tensor_params_clear();
        zt_tensor_set_group("");
    }
    zt_block* block(uint64_t id) {
        blocks_.push_back(zt_block{});
        blocks_.back().id = id;
        return &blocks_.back();
    }
    // Inside these tests this member hides the free helper of the same name. By default it asks
    // for zeros, so a test states a kind and scale only where the values matter.
    zt_tensor* param(zt_block* owner, int key, std::vector<int> shape, int kind = ZT_TENSOR_INIT_ZERO,
                     float scale = 0) {
        return zt_tensor_param(owner, key, static_cast<int>(shape.size()), shape.data(), kind, scale);
    }
    // A deque keeps its elements in place when it grows at the end, so pointers returned by block
    // stay valid; a vector could move them.
    std::deque<zt_block> blocks_;
    temp_folder folder_;
};

TEST_F(ParamTest, TheSameOwnerAndKeyGiveTheSameTensorUntilTheShapeChanges) {
    zt_block* layer = block(7);
    zt_tensor* w = param(layer, 0, {2, 3});
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->requires_grad);
    EXPECT_EQ(param(layer, 0, {2, 3}), w);
    EXPECT_NE(param(layer, 1, {3}), w);
    // {3, 2} holds six numbers just like {2, 3}, so it is the shape that is compared and not only
    // the count.
    EXPECT_EQ(param(layer, 0, {3, 2}), nullptr);
    EXPECT_STREQ(zt_tensor_last_error(), "a forma da entrada mudou depois que a camada criou os parâmetros");
    // Another block with the same id is the same owner (a copy of the program).
    EXPECT_EQ(param(block(7), 0, {2, 3}), w);
    // Repeated requests and the refused one register nothing. What remains is the {2, 3} and the
    // {3} tensor, 6 + 3 = 9 numbers.
    EXPECT_EQ(zt_tensor_param_count(), 2);
    EXPECT_EQ(zt_tensor_param_numbers(), 9u);
}

TEST_F(ParamTest, InitialValuesFollowTheKind) {
    zt_block* layer = block(1);
    zt_tensor* constant = param(layer, 0, {4}, ZT_TENSOR_INIT_CONSTANT, 2.5f);
    EXPECT_EQ(data_of(constant), (std::vector<float>{2.5f, 2.5f, 2.5f, 2.5f}));
    zt_tensor* uniform = param(layer, 1, {1000}, ZT_TENSOR_INIT_UNIFORM, 0.5f);
    for (uint32_t i = 0; i < uniform->count; i++) {
        // The scale is half the width of the range: 0.5 means from -0.5 up to but not including
        // 0.5.
        ASSERT_GE(uniform->data[i], -0.5f);
        ASSERT_LT(uniform->data[i], 0.5f);
    }
    // Kind 7 is none of the kinds used here, and the result is zeros with the scale ignored, not a
    // failure.
    zt_tensor* other = param(layer, 2, {3}, 7, 9.0f);
    EXPECT_EQ(data_of(other), (std::vector<float>{0, 0, 0}));
}

TEST_F(ParamTest, GroupsAreCutAt31BytesAndZeroGradPicksOneGroupOrAll) {
    zt_block* layer = block(1);
    zt_tensor* plain = param(layer, 0, {2});
    // The group is a current setting that later parameters pick up when they are made, so each
    // call has to come before the param it is meant for.
    zt_tensor_set_group(std::string(40, 'g').c_str());
    zt_tensor* long_group = param(layer, 1, {2});
    zt_tensor_set_group("dec");
    zt_tensor* dec = param(layer, 2, {2});
    EXPECT_STREQ(zt_tensor_param_group_at(0), "");
    EXPECT_EQ(std::string(zt_tensor_param_group_at(1)), std::string(31, 'g'));
    EXPECT_STREQ(zt_tensor_param_group_at(2), "dec");
    // An index past the end answers an empty group and a null tensor, so only the tensor tells it
    // apart from a parameter without a group.
    EXPECT_STREQ(zt_tensor_param_group_at(3), "");
    EXPECT_EQ(zt_tensor_param_at(3), nullptr);
    for (zt_tensor* t : {plain, long_group, dec}) zt_tensor_grad_buffer(t)[0] = 1;
    zt_tensor_zero_grad("dec");
    EXPECT_EQ(dec->grad[0], 0);
    EXPECT_EQ(plain->grad[0], 1);
    // An empty name means all groups here, not just the unnamed one: long_group is cleared along
    // with plain.
    zt_tensor_zero_grad("");
    EXPECT_EQ(plain->grad[0], 0);
    EXPECT_EQ(long_group->grad[0], 0);
}

TEST_F(ParamTest, DroppingABlockKeepsTheOrderOfTheRestAndTheSaveHasNoGap) {
    zt_block* a = block(1);
    zt_block* b = block(2);
    param(a, 0, {1}, ZT_TENSOR_INIT_CONSTANT, 1);
    param(b, 0, {2}, ZT_TENSOR_INIT_CONSTANT, 2);
    // a's second parameter is made after b's, so dropping b leaves a hole in the middle that the
    // registry has to close.
    param(a, 1, {3}, ZT_TENSOR_INIT_CONSTANT, 3);
    zt_tensor_drop_params(b);
    ASSERT_EQ(zt_tensor_param_count(), 2);
    std::string path = folder_ / "p.ztt";
    ASSERT_TRUE(zt_tensor_params_save(path.c_str()));
    int n = 0;
    zt_tensor** list = zt_tensor_file_read(path.c_str(), &n);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(list[0]->data[0], 1);
    // The second tensor in the file has three numbers, which shows that a's second parameter moved
    // up to position 1.
    EXPECT_EQ(list[1]->count, 3u);
    // The caller owns what the reader returns: each tensor is released first, then the array that
    // holds them is freed.
    for (int i = 0; i < n; i++) zt_tensor_release(list[i]);
    std::free(list);
}

TEST_F(ParamTest, LoadingFillsExistingParametersAndKeepsTheRestForLaterOnes) {
    auto f0 = make({2}, {1, 2});
    auto f1 = make({3}, {3, 4, 5});
    auto f2 = make({2, 2}, {6, 7, 8, 9});
    zt_tensor* file[] = {f0.get(), f1.get(), f2.get()};
    std::string path = folder_ / "model.ztt";
    ASSERT_TRUE(zt_tensor_file_write(path.c_str(), file, 3));
    zt_block* layer = block(3);
    // The file holds {2} and the parameter is {1, 2}. Loading goes by the number of elements, and
    // the parameter keeps its own shape.
    zt_tensor* p0 = param(layer, 0, {1, 2});
    ASSERT_TRUE(zt_tensor_params_load(path.c_str())) << zt_tensor_last_error();
    EXPECT_EQ(data_of(p0), (std::vector<float>{1, 2}));
    EXPECT_EQ(shape_of(p0), (std::vector<int>{1, 2}));
    // Parameters made later take the file's tensors of their index.
    zt_tensor* p1 = param(layer, 1, {3});
    // Index 1 and 2 had no parameter at load time. Their values wait and replace the usual initial
    // zeros when the parameters are created.
    zt_tensor* p2 = param(layer, 2, {4});
    EXPECT_EQ(data_of(p1), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(data_of(p2), (std::vector<float>{6, 7, 8, 9}));
}

TEST_F(ParamTest, ALoadWithAWrongCountChangesNoParameter) {
    auto f0 = make({2}, {1, 2});
    auto f1 = make({10});
    zt_tensor* file[] = {f0.get(), f1.get()};
    std::string path = folder_ / "bad.ztt";
    ASSERT_TRUE(zt_tensor_file_write(path.c_str(), file, 2));
    zt_block* layer = block(4);
    // The first pair matches in size, so a load that copied as it went would leave {1, 2} here
    // before meeting the mismatch. The constant 5 makes such a partial load visible.
    zt_tensor* p0 = param(layer, 0, {2}, ZT_TENSOR_INIT_CONSTANT, 5);
    param(layer, 1, {12});
    EXPECT_FALSE(zt_tensor_params_load(path.c_str()));
    // The message counts parameters from 1, so index 1 is reported as "parâmetro 2".
    EXPECT_STREQ(zt_tensor_last_error(), "parâmetro 2: o arquivo tem 10 números e a camada 12");
    EXPECT_EQ(data_of(p0), (std::vector<float>{5, 5}));
}

}  // namespace
