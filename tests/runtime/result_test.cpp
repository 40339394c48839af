// Refcounted objects and results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zt_ref.h"
#include "zt_value.h"

namespace {

// The text is copied into a std::string before the C buffer goes back through std::free, so
// callers can compare it without owning anything. The pointer must not be null, because
// std::string can't be built from one.
std::string format(const zt_value& v) {
    char* text = zt_value_to_text(&v);
    std::string s = text;
    std::free(text);
    return s;
}

// Shared by the whole process, so a test that reads it has to set it to 0 first.
int g_destroyed = 0;
// The callback gives back the memory of the object itself, so nothing may touch the object after
// the release that brings its count to zero.
void count_destroy(void* object) {
    g_destroyed++;
    std::free(object);
}
const zt_object_class_record COUNTED = {"contado", count_destroy};

// The count goes 1 after init, 2 after the retain, 1 after the first release and 0 after the
// second, and only that last step runs the destroy callback.
TEST(Ref, ReleaseDestroysAtZeroOnly) {
    g_destroyed = 0;
    auto* object = static_cast<zt_refcounted*>(std::calloc(1, sizeof(zt_refcounted)));
    zt_ref_init(object, &COUNTED);
    zt_ref_retain(object);
    EXPECT_EQ(zt_ref_count(object), 2);
    zt_ref_release(object);
    EXPECT_EQ(g_destroyed, 0);
    zt_ref_release(object);
    EXPECT_EQ(g_destroyed, 1);
    zt_ref_retain(nullptr);
    zt_ref_release(nullptr);
    EXPECT_EQ(zt_ref_count(nullptr), 0);
}

TEST(Result, HoldsItsOwnCopyOfTheValue) {
    zt_value text = zt_value_text("dado");
    zt_result* result = zt_result_ok(&text);
    // The source is destroyed before anything reads the result, so a result that merely pointed at
    // the caller's text would fail the format check below.
    zt_value_destroy(&text);
    zt_value v = zt_value_from_result(result);
    // The value holds its own reference, so dropping the one from creation leaves the result alive
    // until v is destroyed.
    zt_result_release(result);
    EXPECT_EQ(format(v), "Ok(dado)");
    EXPECT_TRUE(zt_result_is_ok(&v));
    EXPECT_FALSE(zt_result_is_error(&v));
    zt_value_destroy(&v);
}

TEST(Result, ErrorTextDefaultsToErro) {
    for (const char* text : {"", static_cast<const char*>(nullptr)}) {
        zt_result* result = zt_result_error_text(text);
        zt_value v = zt_value_from_result(result);
        zt_result_release(result);
        EXPECT_EQ(format(v), "Erro(erro)");
        EXPECT_TRUE(zt_result_is_error(&v));
        zt_value_destroy(&v);
    }
}

TEST(Result, SurvivesInASecondValue) {
    zt_value inner = zt_value_int(5);
    zt_result* result = zt_result_error(&inner);
    zt_value first = zt_value_from_result(result);
    zt_result_release(result);
    zt_value second = zt_value_copy(&first);
    zt_value_destroy(&first);
    // Creation, first and second each took a reference, three in all. The release and the
    // destruction of first drop two, and the one left in second is what keeps this raw pointer
    // valid here.
    EXPECT_EQ(zt_ref_count(result), 1);
    EXPECT_EQ(format(second), "Erro(5)");
    zt_value_destroy(&second);
}

// A null result turns into a value with the nada tag, which counts as neither ok nor error. Plain
// values such as an integer answer false in the same way.
TEST(Result, NullResultIsNada) {
    zt_value v = zt_value_from_result(nullptr);
    EXPECT_EQ(v.tag, ZT_TAG_NADA);
    EXPECT_FALSE(zt_result_is_ok(&v));
    EXPECT_FALSE(zt_result_is_error(&v));
    zt_value plain = zt_value_int(1);
    EXPECT_FALSE(zt_result_is_ok(&plain));
}

TEST(Result, FormatCutsTheWrappedValueAt255Bytes) {
    std::string long_text(400, 'a');
    zt_value text = zt_value_text(long_text.c_str());
    zt_result* result = zt_result_ok(&text);
    zt_value_destroy(&text);
    zt_value v = zt_value_from_result(result);
    zt_result_release(result);
    // Only the wrapped text is cut, not the whole output: 400 bytes become 255, and the closing
    // parenthesis still follows, which makes 3 + 255 + 1 = 259 bytes.
    EXPECT_EQ(format(v), "Ok(" + std::string(255, 'a') + ")");
    zt_value other = zt_value_copy(&v);
    EXPECT_TRUE(zt_value_equals(&v, &other));
    zt_value_destroy(&other);
    zt_value_destroy(&v);
}

}  // namespace
