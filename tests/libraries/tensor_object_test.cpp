// The tensor object: creation rules and their messages, the element cap,
// shape texts, gradient buffers and release of long graphs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tensor_test_support.h"
#include "zt_tensor.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_ops.h"

namespace {

using namespace tensor_test;

// Tables and small graphs exercise a tensor's life from creation to its last release. Creation
// rows pair a shape with either an element count or the start of an error text; later tests build
// nodes with scale and add, then read refcounts to see who still holds whom. The last error is
// shared library state that outlives a call, so the creation test plants a marker before each
// attempt.
struct creation_row {
    const char* name;
    std::vector<int> shape;
    int ndim;  // -1: the shape's size
    const char* error;  // nullptr: created
    size_t count;
};

TEST(TensorObject, CreationChecksInOrder) {
    const creation_row rows[] = {
        {"scalar", {}, -1, nullptr, 1},
        {"empty axis", {2, 0}, -1, nullptr, 0},
        {"six axes", {1, 2, 1, 2, 1, 2}, -1, nullptr, 8},
        {"seven axes", {1, 1, 1, 1, 1, 1, 1}, -1, "tensor com 7 eixos (o máximo é 6)", 0},
        {"negative ndim", {}, -2, "tensor com -2 eixos (o máximo é 6)", 0},
        {"negative size", {3, -1}, -1, "eixo 2 com tamanho negativo (-1)", 0},
        {"past 2^31", {65536, 32769}, -1, "tensor grande demais (2147549184 elementos)", 0},
        {"product wraps 64 bits", {65536, 65536, 65536, 65536, 65536}, -1, "tensor grande demais", 0},
    };
    for (const creation_row& row : rows) {
        SCOPED_TRACE(row.name);
        int ndim = row.ndim == -1 ? static_cast<int>(row.shape.size()) : row.ndim;
        // The marker shows whether a successful creation touches the error text, and it keeps a
        // message from an earlier row from passing as this row's.
        zt_tensor_set_error("antes");
        tensor_ptr t(zt_tensor_new(ndim, row.shape.data()));
        if (row.error == nullptr) {
            ASSERT_NE(t, nullptr) << zt_tensor_last_error();
            EXPECT_EQ(t->count, row.count);
            EXPECT_EQ(t->ndim, ndim);
            EXPECT_EQ(t->refcount, 1);
            EXPECT_EQ(t->data[0], 0.0f);  // an empty tensor still owns one zero float
            EXPECT_STREQ(zt_tensor_last_error(), "antes");  // success leaves the text
        } else {
            EXPECT_EQ(t, nullptr);
            // rfind with position 0 matches at the start only, so a row may give just the
            // beginning of a message. The 64-bit row needs this: 65536 to the fifth is 2^80, which
            // would wrap to 0 and look like an empty tensor.
            EXPECT_EQ(std::string(zt_tensor_last_error()).rfind(row.error, 0), 0u) << zt_tensor_last_error();
        }
    }
}

TEST(TensorObject, ExactlyTwoToThe31ElementsPassesTheCountRule) {
    int shape[2] = {65536, 32768};
    // Asking for the count alone avoids creating 2^31 floats, which would take 8 GiB. The 1 is a
    // size_t because shifting a plain int that far does not fit.
    EXPECT_EQ(zt_tensor_shape_count(2, shape), size_t{1} << 31);
    shape[1] = 32769;
    EXPECT_GT(zt_tensor_shape_count(2, shape), ZT_TENSOR_MAX_COUNT);
}

TEST(TensorObject, ShapeTextFollowsSnprintfRules) {
    tensor_ptr t = make({10, 20});
    char buffer[4];
    // The full text "[10, 20]" has 8 characters; a 4-byte buffer keeps three and the terminator,
    // yet the return value is still the full length.
    EXPECT_EQ(zt_tensor_shape_text(t.get(), buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "[10");
    char full[64];
    tensor_ptr s = make({});
    EXPECT_EQ(zt_tensor_shape_text(s.get(), full, sizeof full), 2);
    EXPECT_STREQ(full, "[]");
    // The zero axis brings the element count to 0, so a long text can be tested without a large
    // allocation.
    tensor_ptr big = make({2147483, 0, 7, 1, 1, 1});
    zt_tensor_shape_text(big.get(), full, sizeof full);
    EXPECT_STREQ(full, "[2147483, 0, 7, 1, 1, 1]");
    // A null buffer of size 0 only measures, so a caller can learn the length before allocating.
    EXPECT_EQ(zt_tensor_shape_text(t.get(), nullptr, 0), 8);
}

TEST(TensorObject, GradBufferIsMadeOnceAndStartsAtZero) {
    // The count is 0 here, but the gradient buffer still has one readable float, like the data.
    tensor_ptr t = make({2, 0});
    float* g = zt_tensor_grad_buffer(t.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g[0], 0.0f);
    EXPECT_EQ(zt_tensor_grad_buffer(t.get()), g);
}

TEST(TensorObject, CopyIsDetached) {
    tensor_ptr a = param({2}, {1, 2});
    tensor_ptr b(zt_tensor_scale(a.get(), 3.0f));
    // b gets a gradient buffer and already has a graph node, so the checks on the copy would fail
    // if either were carried over.
    zt_tensor_grad_buffer(b.get());
    tensor_ptr c(zt_tensor_copy(b.get()));
    EXPECT_EQ(data_of(c.get()), (std::vector<float>{3, 6}));
    EXPECT_EQ(c->requires_grad, 0);
    EXPECT_EQ(c->grad, nullptr);
    EXPECT_EQ(c->node.backward, nullptr);
}

TEST(TensorObject, ErrorTextIsCutAt255BytesOnACharacterBoundary) {
    // 254 letters and the two UTF-8 bytes of é make 256. Byte 255 would hold half a character, so
    // the whole character is dropped and 254 bytes remain.
    std::string long_text(254, 'a');
    zt_tensor_set_error("%sé", long_text.c_str());  // "é" would straddle the cut
    EXPECT_EQ(std::string(zt_tensor_last_error()), long_text);
}

int g_opt_frees = 0;
void count_opt_free(void*) { g_opt_frees++; }

TEST(TensorObject, ReleaseFreesParentsAndStates) {
    tensor_ptr x = param({3});
    zt_tensor* y = zt_tensor_scale(x.get(), 2.0f);
    ASSERT_EQ(x->refcount, 2);  // the node holds x
    y->opt_state = &g_opt_frees;
    y->opt_state_free = count_opt_free;
    // The retain gives y a second reference. The first release therefore changes nothing for x,
    // and the second destroys y, runs its state's free function and gives x back.
    EXPECT_EQ(zt_tensor_retain(y), y);
    zt_tensor_release(y);
    EXPECT_EQ(x->refcount, 2);
    zt_tensor_release(y);
    EXPECT_EQ(x->refcount, 1);
    EXPECT_EQ(g_opt_frees, 1);
    zt_tensor_release(nullptr);
    EXPECT_EQ(zt_tensor_retain(nullptr), nullptr);
}

// A tensor accumulated over many iterations holds a chain of that length;
// releasing it must not recurse once per link.
TEST(TensorObject, ReleasingALongChainDoesNotRecurse) {
    constexpr int LINKS = 200000;
    tensor_ptr x = param({2}, {1, 1});
    // Retaining x gives total a reference of its own, so the loop can release total the same way
    // in the first round as in later ones.
    zt_tensor* total = zt_tensor_retain(x.get());
    for (int i = 0; i < LINKS; i++) {
        zt_tensor* next = zt_tensor_add(total, x.get());
        ASSERT_NE(next, nullptr);
        // next's node still holds the old total, so this gives up only the test's reference and
        // the chain stays alive behind the newest link.
        zt_tensor_release(total);
        total = next;
    }
    // 200001 is below 2^24, so the float sum of ones is exact and can be compared with ==.
    EXPECT_EQ(total->data[0], static_cast<float>(LINKS + 1));
    // One reference is the test's own, each link adds one for its second operand, and the first
    // link adds another because total was x: 1 + 200000 + 1.
    EXPECT_EQ(x->refcount, LINKS + 2);  // the first link holds x twice
    ASSERT_TRUE(zt_tensor_backward(total));
    EXPECT_EQ(grad_of(x.get()), (std::vector<float>{LINKS + 1.0f, LINKS + 1.0f}));
    zt_tensor_release(total);
    EXPECT_EQ(x->refcount, 1);
}

}  // namespace
