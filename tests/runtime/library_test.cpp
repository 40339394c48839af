// Libraries: registration, failed inits, owned types, lookup by id, teardown.
#include <gtest/gtest.h>

#include <string>

#include "zt_block.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

// The test compares addresses as well as contents against this record, so it has to be one object
// with a fixed address that both the init function and the test can see.
const zt_category_record CONTROL = {"Controle", 1.0f, 171 / 255.0f, 25 / 255.0f, 1.0f, 0.8f, 0.5f, 0.1f, 1.0f};
const zt_library_interface TABLE_V1 = {1};

// Creates the type in the context first and then attaches it to the library. The result of the
// attach is the result of the init, so a type that cannot be added makes the whole registration
// fail.
bool init_good(zt_runtime_context* context, zt_library* library) {
    zt_block_type* type = zt_type_create(context, "Good.Block", nullptr, 0, nullptr, 0, nullptr);
    zt_library_set_category(library, &CONTROL);
    zt_library_set_interface(library, &TABLE_V1);
    return zt_library_add_type(library, type);
}

// Adds one type, leaves a second one unattached, then fails.
bool init_bad(zt_runtime_context* context, zt_library* library) {
    // The result is ignored because the init fails anyway. This type is reachable through the
    // library when the rollback starts.
    zt_library_add_type(library, zt_type_create(context, "Bad.Added", nullptr, 0, nullptr, 0, nullptr));
    // Never attached, so walking the library's own types would miss it. The rollback has to find
    // it by other means, and the test checks that it does.
    zt_type_create(context, "Bad.Loose", nullptr, 0, nullptr, 0, nullptr);
    return false;
}

// The deinit callback is a plain function pointer, so the count has to live at namespace scope.
// SetUp resets it for each test.
int g_deinits = 0;
void deinit_count(zt_runtime_context*, zt_library*) { g_deinits++; }

const zt_library_descriptor GOOD = {"zentro-good", "1.0.0", init_good, deinit_count};
const zt_library_descriptor BAD = {"zentro-bad", "1.0.0", init_bad, deinit_count};

class Libraries : public ::testing::Test {
protected:
    void SetUp() override {
        g_deinits = 0;
        ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    }
    // Also runs after the test that destroys the context itself, so this call must cope with
    // whatever the first destroy left in c.
    void TearDown() override { zt_runtime_destroy(&c); }
    zt_runtime_context* c = nullptr;
};

TEST_F(Libraries, RegisterRunsInitAndKeepsTheId) {
    zt_library* library = zt_library_register(c, &GOOD);
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(zt_library_name(library), "zentro-good");
    // The library keeps its own copy of the record.
    const zt_category_record* category = zt_library_category(library);
    ASSERT_NE(category, nullptr);
    EXPECT_NE(category, &CONTROL);
    // A different name pointer with equal text shows that the string was duplicated too, not just
    // the struct around it.
    EXPECT_NE(category->name, CONTROL.name);
    EXPECT_STREQ(category->name, CONTROL.name);
    EXPECT_EQ(category->r, CONTROL.r);
    EXPECT_EQ(category->dark_a, CONTROL.dark_a);
    EXPECT_EQ(zt_library_type_count(library), 1);
    zt_block_type* type = zt_runtime_find_type(c, "Good.Block");
    ASSERT_NE(type, nullptr);
    // The link runs both ways: the type points back to its library, and the library finds the type
    // by name.
    EXPECT_EQ(type->library, library);
    EXPECT_EQ(zt_library_find_type(library, "Good.Block"), type);
    EXPECT_EQ(zt_library_find_type(library, nullptr), nullptr);
    auto* table = static_cast<const zt_library_interface*>(zt_library_interface_table(library));
    EXPECT_EQ(table->version, 1u);
    char buffer[64];
    // A library is passed where a block is expected, and the number in the text is its type count,
    // 1 here.
    zt_block_describe(library, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "[Library:zentro-good (1 blocks)]");
}

TEST_F(Libraries, FailedInitLeavesNothingBehind) {
    zt_library_register(c, &GOOD);
    // The counts are taken after a good registration and compared later, so the test need not know
    // what a fresh context already holds.
    int libraries = zt_runtime_library_count(c);
    int types = zt_runtime_type_count(c);
    // The block count also catches an object that is in neither the library list nor the type list
    // but was left alive.
    int blocks = c->block_count;
    EXPECT_EQ(zt_library_register(c, &BAD), nullptr);
    EXPECT_STREQ(zt_runtime_error(c), "zt_library_register: init failed for 'zentro-bad'");
    EXPECT_EQ(zt_runtime_library_count(c), libraries);
    EXPECT_EQ(zt_runtime_type_count(c), types);
    EXPECT_EQ(c->block_count, blocks);
    EXPECT_EQ(zt_runtime_find_type(c, "Bad.Added"), nullptr);
    EXPECT_EQ(zt_runtime_find_type(c, "Bad.Loose"), nullptr);
    EXPECT_EQ(zt_runtime_find_library(c, "zentro-bad"), nullptr);
    // The rollback is confined to the failed library; the one registered earlier keeps its type.
    EXPECT_NE(zt_runtime_find_type(c, "Good.Block"), nullptr);
    // The failing descriptor does carry a deinit, so zero shows that it is not called when init
    // returns false.
    EXPECT_EQ(g_deinits, 0);

    // Clears the previous message, so the next text can only come from the NULL descriptor.
    zt_runtime_clear_error(c);
    EXPECT_EQ(zt_library_register(c, nullptr), nullptr);
    EXPECT_STREQ(zt_runtime_error(c), "zt_library_register: descriptor is NULL");
    // A NULL id is not refused up front: init still runs, its failure is what gets reported, and
    // the id prints as empty text.
    const zt_library_descriptor nameless = {nullptr, "1.0.0", init_bad, nullptr};
    EXPECT_EQ(zt_library_register(c, &nameless), nullptr);
    EXPECT_STREQ(zt_runtime_error(c), "zt_library_register: init failed for ''");
}

bool ready_refuse(zt_library*, zt_runtime_context*) { return false; }
// Init itself succeeds here, so the registration can only be turned down by the hook, which is
// consulted after init.
bool init_with_refusing_ready(zt_runtime_context* context, zt_library* library) {
    library->ready = ready_refuse;
    return init_good(context, library);
}

TEST_F(Libraries, ReadyHookRefusalDestroysTheLibrary) {
    const zt_library_descriptor descriptor = {"zentro-ready", "1.0.0", init_with_refusing_ready, nullptr};
    zt_runtime_clear_error(c);
    EXPECT_EQ(zt_library_register(c, &descriptor), nullptr);
    // Unlike a failed init, a refusal by the hook sets no error text. A caller has to test the
    // returned pointer, not the message.
    EXPECT_STREQ(zt_runtime_error(c), "");
    EXPECT_EQ(zt_runtime_library_count(c), 0);
    EXPECT_EQ(zt_runtime_find_type(c, "Good.Block"), nullptr);
}

// Ids need not be unique. Both registrations succeed as separate libraries, and lookup by id
// answers with the earlier one.
TEST_F(Libraries, SameIdTwiceFindsTheFirst) {
    zt_library* first = zt_library_register(c, &GOOD);
    zt_library* second = zt_library_register(c, &GOOD);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(zt_runtime_find_library(c, "zentro-good"), first);
    EXPECT_EQ(zt_runtime_library_count(c), 2);
}

TEST_F(Libraries, TypeArrayGrowsPastSixteen) {
    // Built without a descriptor, so no init runs and the library starts with no types.
    zt_library* library = zt_library_new(c, "zentro-many");
    for (int i = 0; i < 17; i++) {
        std::string name = "Many.T" + std::to_string(i);
        ASSERT_TRUE(zt_library_add_type(library, zt_type_create(c, name.c_str(), nullptr, 0, nullptr, 0, nullptr)));
    }
    // Types T0 to T16 make 17 entries, one more than sixteen slots hold, and the capacity then
    // stands at 32.
    EXPECT_EQ(library->type_capacity, 32);
    EXPECT_EQ(zt_library_type_count(library), 17);
    EXPECT_NE(zt_library_find_type(library, "Many.T16"), nullptr);
    EXPECT_FALSE(zt_library_add_type(library, nullptr));
    // Passes a type taken from the context, so that the missing library is the reason for the
    // refusal.
    EXPECT_FALSE(zt_library_add_type(nullptr, zt_runtime_type_at(c, 0)));
}

TEST_F(Libraries, RemoveTypeAtDetachesWithoutDestroying) {
    zt_library* library = zt_library_register(c, &GOOD);
    zt_block_type* type = zt_runtime_find_type(c, "Good.Block");
    // The only type sits at index 0, so index 1 is just past the end and must be refused without
    // changing anything.
    EXPECT_FALSE(zt_library_remove_type_at(library, 1));
    EXPECT_TRUE(zt_library_remove_type_at(library, 0));
    EXPECT_EQ(type->library, nullptr);
    EXPECT_EQ(zt_library_type_count(library), 0);
    EXPECT_EQ(zt_runtime_find_type(c, "Good.Block"), type);  // still alive, owned by the context
}

TEST_F(Libraries, UnloadDestroysTheTypesAndRunsDeinit) {
    zt_library* library = zt_library_register(c, &GOOD);
    zt_library_unload(c, library);
    EXPECT_EQ(g_deinits, 1);
    EXPECT_EQ(zt_runtime_find_type(c, "Good.Block"), nullptr);
    EXPECT_EQ(zt_runtime_find_library(c, "zentro-good"), nullptr);
}

TEST_F(Libraries, TeardownRunsEachDescriptorDeinitOnce) {
    zt_library_register(c, &GOOD);
    zt_library_register(c, &GOOD);
    // Destroyed here rather than in TearDown so the count can still be checked. Two registrations
    // of one descriptor give two deinits, one for each library.
    zt_runtime_destroy(&c);
    EXPECT_EQ(g_deinits, 2);
}

TEST_F(Libraries, DestroyingAnOwnedTypeLeavesTheLibraryConsistent) {
    zt_library* library = zt_library_register(c, &GOOD);
    zt_block_type* type = zt_runtime_find_type(c, "Good.Block");
    // Destroys the type directly, not through its library. The library must drop its entry, or it
    // would keep a pointer to a destroyed type until teardown.
    zt_block_destroy(type, c);
    EXPECT_EQ(zt_library_type_count(library), 0);
}

TEST_F(Libraries, LoadIsNotSupported) {
    EXPECT_FALSE(zt_library_load(c));
    EXPECT_STREQ(zt_runtime_error(c), "zt_library_load: not supported on this platform");
}

}  // namespace
