// The tensor interface table: its version, its slots in their fixed order, the
// library publishing it while loaded, and the edges of its lookups.
#include <gtest/gtest.h>

#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_tensor_api.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_matmul.h"
#include "zt_tensor_ops.h"
#include "zt_tensor_param.h"
#include "zt_tensor_random.h"
#include "zt_tensor_shape.h"
#include "zt_value.h"

namespace {

// Checks the table of function pointers through which other code reaches the tensor library. The
// first test compares the slots with the functions they should hold, the second calls a few of
// them at the edges of their input, and the third finds the table through a registered library.
// zt_tensor_api_table() gives the table without a runtime, so the first two tests need none, while
// the third must create a context before it can register the library.
TEST(TensorApiTest, SlotsHoldTheirOperationsInOrder) {
    const zt_tensor_api* api = zt_tensor_api_table();
    ASSERT_EQ(api->version, 1u);
    // Every slot, read as the raw table a reader in another library sees.
    const void* expected[] = {
        reinterpret_cast<const void*>(zt_tensor_new),          reinterpret_cast<const void*>(zt_tensor_new_like),
        reinterpret_cast<const void*>(zt_tensor_retain),       reinterpret_cast<const void*>(zt_tensor_release),
        reinterpret_cast<const void*>(zt_tensor_grad_buffer),  reinterpret_cast<const void*>(zt_tensor_scalar),
        reinterpret_cast<const void*>(zt_tensor_from_input),   reinterpret_cast<const void*>(zt_tensor_set_output),
        reinterpret_cast<const void*>(zt_tensor_free_holder),  nullptr /* slot 10: by-value adapter */,
        reinterpret_cast<const void*>(zt_tensor_last_error),   reinterpret_cast<const void*>(zt_tensor_set_error),
        reinterpret_cast<const void*>(zt_tensor_record_node),  reinterpret_cast<const void*>(zt_tensor_grad_enabled),
        reinterpret_cast<const void*>(zt_tensor_set_grad_enabled), reinterpret_cast<const void*>(zt_tensor_param),
        reinterpret_cast<const void*>(zt_tensor_drop_params),  reinterpret_cast<const void*>(zt_tensor_param_count),
        reinterpret_cast<const void*>(zt_tensor_param_at),     reinterpret_cast<const void*>(zt_tensor_param_group_at),
        reinterpret_cast<const void*>(zt_tensor_add),          reinterpret_cast<const void*>(zt_tensor_sub),
        reinterpret_cast<const void*>(zt_tensor_mul),          reinterpret_cast<const void*>(zt_tensor_div),
        reinterpret_cast<const void*>(zt_tensor_scale),        reinterpret_cast<const void*>(zt_tensor_matmul),
        reinterpret_cast<const void*>(zt_tensor_reshape),      reinterpret_cast<const void*>(zt_tensor_transpose),
        reinterpret_cast<const void*>(zt_tensor_slice),        reinterpret_cast<const void*>(zt_tensor_concat),
        reinterpret_cast<const void*>(zt_tensor_sum),          reinterpret_cast<const void*>(zt_tensor_mean),
        reinterpret_cast<const void*>(zt_tensor_sgemm),        reinterpret_cast<const void*>(zt_tensor_parallel_for),
        reinterpret_cast<const void*>(zt_tensor_randn),        reinterpret_cast<const void*>(zt_tensor_rand),
        reinterpret_cast<const void*>(zt_tensor_shape_text),   reinterpret_cast<const void*>(zt_tensor_random_turn),
    };
    // Stops the build when the number of slots changes without this list, so the loop below cannot
    // run past expected.
    static_assert(sizeof expected / sizeof expected[0] == ZT_TENSOR_API_SLOTS);
    // The struct is read as an array of pointers. Index 0 is the word that holds the version, so
    // slot n is raw[n] but expected[n - 1]: zt_tensor_add is slot 21 and expected[20].
    const auto* raw = reinterpret_cast<const void* const*>(api);
    for (int slot = 1; slot <= ZT_TENSOR_API_SLOTS; slot++) {
        SCOPED_TRACE(slot);
        if (expected[slot - 1] == nullptr) continue;
        EXPECT_EQ(raw[slot], expected[slot - 1]);
    }
}

TEST(TensorApiTest, LookupsAnswerNothingOutsideTheirRange) {
    const zt_tensor_api* api = zt_tensor_api_table();
    zt_value number{};
    number.tag = ZT_TAG_INT;
    number.as.i = 5;
    // An integer carries no tensor, so the answer is null and the 5 is not taken for a pointer.
    EXPECT_EQ(api->of_value(number), nullptr);
    // Valid indexes run from 0 to count - 1, which makes -1 and count the nearest ones outside.
    // Asking for the count keeps the test right whatever parameters exist by now.
    int count = api->param_count();
    EXPECT_EQ(api->param_at(-1), nullptr);
    EXPECT_EQ(api->param_at(count), nullptr);
    EXPECT_STREQ(api->param_group_at(-1), "");
    EXPECT_STREQ(api->param_group_at(count), "");
    // A new scalar holds one reference and retain adds a second to the same tensor, so it takes
    // two releases to balance them.
    zt_tensor* t = api->scalar(2);
    EXPECT_EQ(api->retain(t), t);
    api->release(t);
    api->release(t);
}

TEST(TensorApiTest, TheLibraryPublishesTheTableWhileLoaded) {
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    zt_library* library = zt_library_register(c, zt_tensor_descriptor());
    ASSERT_NE(library, nullptr);
    const auto* table = static_cast<const zt_tensor_api*>(zt_library_interface_table(library));
    // Compares addresses, not contents: the library must publish the one table itself, not a copy
    // of it.
    ASSERT_EQ(table, zt_tensor_api_table());
    EXPECT_EQ(table->version, ZT_TENSOR_API_VERSION);
    zt_runtime_destroy(&c);
}

}  // namespace
