// Block types: ports and flags, shapes, setters, clone, C-block argument helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zt_block.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

// Checks block types by creating them in a runtime context, changing them with the setters and
// reading the fields back. The fixture gives each of its tests a fresh context, so names
// registered by one test cannot be found by another. A type is itself a block, which is why it is
// cloned and destroyed with the general block functions. The later tests follow what a destroyed
// type leaves behind: its instances, and its entry in the lookup by name.
class Types : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(zt_runtime_create(&c, nullptr)); }
    void TearDown() override { zt_runtime_destroy(&c); }
    zt_runtime_context* c = nullptr;
};

TEST_F(Types, CopiesNamesAndFlagsConditionOutputs) {
    // A writable array, so that the name can be overwritten after the type is made; a type that
    // had kept the pointer would then show the new text.
    char input_name[] = "valor";
    zt_port_spec in[] = {{input_name, ZT_TAG_INT}};
    zt_port_spec out[] = {{"vazio?", 0}, {"?", 0}, {"x", 0}};
    zt_block_type* type = zt_type_create(c, "Test.Ports", in, 1, out, 3, nullptr);
    ASSERT_NE(type, nullptr);
    std::strcpy(input_name, "mudou");
    EXPECT_STREQ(type->input_specs[0].name, "valor");
    EXPECT_EQ(type->input_specs[0].type, ZT_TAG_INT);
    // The condition flag comes from the question mark at the end of the name, even when that is
    // the whole name, and not from the port's type, which is 0 for all three outputs.
    EXPECT_EQ(zt_type_output_flags(type, 0), ZT_OUTPUT_CONDITION);
    EXPECT_EQ(zt_type_output_flags(type, 1), ZT_OUTPUT_CONDITION);
    EXPECT_EQ(zt_type_output_flags(type, 2), 0);
    // An index past the last port, or a null type, reads as no flags, so callers need no range
    // check of their own.
    EXPECT_EQ(zt_type_input_flags(type, 5), 0);
    EXPECT_EQ(zt_type_input_flags(nullptr, 0), 0);
    zt_type_set_input_flags(type, 0, ZT_INPUT_BOOLEAN | ZT_INPUT_STACK_CODE);
    zt_type_set_input_flags(type, 3, 1);  // ignored
    EXPECT_EQ(zt_type_input_flags(type, 0), ZT_INPUT_BOOLEAN | ZT_INPUT_STACK_CODE);
}

TEST_F(Types, DerivesShapes) {
    zt_port_spec condition[] = {{"vazio?", 0}};
    zt_port_spec two[] = {{"a", 0}, {"b", 0}};
    zt_port_spec one[] = {{"a", 0}};
    struct Row {
        const char* name;
        const zt_port_spec* outputs;
        int count;
        int shape;
    } rows[] = {
        {"command", nullptr, 0, ZT_SHAPE_COMMAND},
        {"boolean", condition, 1, ZT_SHAPE_BOOLEAN},
        {"reporter", one, 1, ZT_SHAPE_REPORTER},
        {"two outputs", two, 2, ZT_SHAPE_REPORTER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zt_block_type* type = zt_type_create(c, row.name, nullptr, 0, row.outputs, row.count, nullptr);
        // The stored shape stays DERIVED; the real one is worked out when asked for, so code that
        // needs it must call zt_type_effective_shape and not read the field.
        EXPECT_EQ(type->shape, ZT_SHAPE_DERIVED);
        EXPECT_EQ(zt_type_effective_shape(type), row.shape);
    }
}

TEST_F(Types, IconForcesHatUntilAShapeOverridesIt) {
    zt_block_type* type = zt_type_create(c, "Test.Hat", nullptr, 0, nullptr, 0, nullptr);
    // A null icon must not turn the type into a hat.
    zt_type_set_icon(type, nullptr);
    EXPECT_EQ(type->shape, ZT_SHAPE_DERIVED);
    zt_type_set_icon(type, "bandeira");
    EXPECT_EQ(type->shape, ZT_SHAPE_HAT);
    // The order matters: the shape set after the icon wins, and the icon itself stays.
    zt_type_set_shape(type, ZT_SHAPE_COMMAND);
    EXPECT_EQ(type->shape, ZT_SHAPE_COMMAND);
    EXPECT_STREQ(type->icon, "bandeira");
    // Setters ignore NULL.
    EXPECT_EQ(zt_type_set_shape(nullptr, 1), nullptr);
    EXPECT_EQ(zt_type_add_flags(nullptr, 1), nullptr);
    zt_type_add_flags(type, ZT_TYPE_HIDDEN);
    // Flags accumulate: the second call must not erase the hidden flag set by the first.
    zt_type_add_flags(type, ZT_TYPE_ENDS_SLICE);
    EXPECT_EQ(type->flags, ZT_TYPE_HIDDEN | ZT_TYPE_ENDS_SLICE);
}

double twice(const double* args) { return args[0] * 2; }
// The tests only compare this function's address, to see that the descriptor's callback was
// carried over.
int next_done(zt_control_frame_state*) { return ZT_MOUTH_DONE; }
const zt_cblock_descriptor THREE = {3, "senão", "por fim", 0, next_done, nullptr};

TEST_F(Types, CloneCopiesDescriptionButNotStateHooksOrBinding) {
    zt_port_spec in[] = {{"a", 0}};
    zt_block_type* type = zt_type_create(c, "Test.Rich", in, 1, nullptr, 0, nullptr);
    zt_type_set_spec(type, "dobro de %1", "2");
    zt_type_set_cblock(type, &THREE);
    zt_type_set_native(type, ZT_NATIVE_FUNCTION, twice, 1);
    zt_type_set_state(type, 32, nullptr, nullptr);
    zt_type_set_input_flags(type, 0, ZT_INPUT_VARIABLE_NAME);
    // Set directly on the struct before the clone, so that the copy's 1 can only come from the
    // original.
    type->lazy_inputs = 1;
    auto* copy = zt_block_as_type(zt_block_clone(type, c));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, type);
    EXPECT_STREQ(copy->name, "Test.Rich");
    EXPECT_STREQ(copy->spec, "dobro de %1");
    EXPECT_STREQ(copy->defaults, "2");
    ASSERT_NE(copy->cblock, nullptr);
    EXPECT_NE(copy->cblock, type->cblock) << "each type keeps its own copy";
    EXPECT_EQ(copy->cblock->mouths, 3);
    EXPECT_STREQ(copy->cblock->second_mouth_label, "senão");
    EXPECT_STREQ(copy->cblock->third_mouth_label, "por fim");
    EXPECT_EQ(copy->cblock->next, next_done);
    EXPECT_EQ(copy->lazy_inputs, 1);
    EXPECT_EQ(zt_type_input_flags(copy, 0), ZT_INPUT_VARIABLE_NAME);
    // State size and native binding start empty in the copy, so whoever clones a type has to set
    // them again if the copy needs them.
    EXPECT_EQ(copy->state_size, 0u);
    EXPECT_EQ(copy->native.kind, ZT_NATIVE_NONE);
    char buffer[32];
    zt_block_describe(copy, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "[Type:Test.Rich]");
    // The copy carries the same name, yet the lookup must go on answering with the original.
    EXPECT_EQ(zt_runtime_find_type(c, "Test.Rich"), type);
}

// A type keeps its own copies of the texts and the C-block descriptor it is
// handed, so that nothing it shows points into memory its giver may free (a
// module that is closed, a buffer that is reused).
TEST_F(Types, SettersKeepCopiesOfWhatTheyAreHanded) {
    zt_block_type* type = zt_type_create(c, "Test.Copies", nullptr, 0, nullptr, 0, nullptr);
    ASSERT_NE(type, nullptr);
    std::string spec = "repita %1 vezes";
    std::string defaults = "10";
    std::string icon = "bandeira";
    std::string second = "senão";
    zt_cblock_descriptor descriptor = {2, second.c_str(), nullptr, ZT_CBLOCK_CAP, next_done, nullptr};
    zt_type_set_spec(type, spec.c_str(), defaults.c_str());
    zt_type_set_icon(type, icon.c_str());
    zt_type_set_cblock(type, &descriptor);
    // Assigning the same number of characters reuses the string's buffer, so a pointer kept from
    // c_str would now read a row of x instead of the old text.
    spec.assign(spec.size(), 'x');
    defaults.assign(defaults.size(), 'x');
    icon.assign(icon.size(), 'x');
    second.assign(second.size(), 'x');
    descriptor = {};
    EXPECT_STREQ(type->spec, "repita %1 vezes");
    EXPECT_STREQ(type->defaults, "10");
    EXPECT_STREQ(type->icon, "bandeira");
    ASSERT_NE(type->cblock, nullptr);
    EXPECT_EQ(type->cblock->mouths, 2);
    EXPECT_STREQ(type->cblock->second_mouth_label, "senão");
    // A label that was null stays null and does not become an empty string.
    EXPECT_EQ(type->cblock->third_mouth_label, nullptr);
    EXPECT_EQ(type->cblock->flags, ZT_CBLOCK_CAP);
    EXPECT_EQ(type->cblock->next, next_done);

    // A setter handed the type's own text again, or nothing, stays whole.
    zt_type_set_spec(type, type->spec, nullptr);
    zt_type_set_icon(type, type->icon);
    EXPECT_STREQ(type->spec, "repita %1 vezes");
    EXPECT_EQ(type->defaults, nullptr);
    EXPECT_STREQ(type->icon, "bandeira");
    zt_type_set_cblock(type, nullptr);
    EXPECT_EQ(type->cblock, nullptr);
}

TEST_F(Types, DestroyingATypeRemovesItFromTheTypeList) {
    zt_block_type* type = zt_type_create(c, "Test.Gone", nullptr, 0, nullptr, 0, nullptr);
    // Finding the type first proves that it was registered, so the null after the destroy means a
    // removal and not a name that was never there.
    EXPECT_EQ(zt_runtime_find_type(c, "Test.Gone"), type);
    zt_block_destroy(type, c);
    EXPECT_EQ(zt_runtime_find_type(c, "Test.Gone"), nullptr);
}

// The argument callback hands out argument i as the integer i * 10, or a text.
void argument(zt_value* out, zt_control_frame_state*, int input) {
    *out = input == 3 ? zt_value_text("falso") : zt_value_real(input * 10 + 0.5);
}

TEST_F(Types, CblockArgumentsGoThroughTheCallback) {
    zt_control_frame_state state{};
    state.context = c;
    state.argument = argument;
    // Rounding halves to the nearest even number would give 20, as would cutting off the fraction,
    // so 20.5 tells these apart.
    EXPECT_EQ(zt_cblock_arg_int(&state, 2), 21);  // 20.5 rounds away from zero
    // Argument 0 is 0.5: it counts as true because it is not zero, although cutting it to an
    // integer would give 0.
    EXPECT_TRUE(zt_cblock_arg_bool(&state, 0));
    // Argument 3 is the text falso, which is false as a condition and 0 as an integer.
    EXPECT_FALSE(zt_cblock_arg_bool(&state, 3));
    EXPECT_EQ(zt_cblock_arg_int(&state, 3), 0);
    // Without a callback, or without a state at all, the helpers fall back to false and 0.
    state.argument = nullptr;
    EXPECT_FALSE(zt_cblock_arg_bool(&state, 0));
    EXPECT_EQ(zt_cblock_arg_int(nullptr, 0), 0);
}

}  // namespace

namespace {

// The hook is a plain function pointer and cannot capture anything, so the count lives in a global
// that the test sets to 0 at its start.
int g_detached_deinits = 0;
void count_deinit(zt_block*, zt_runtime_context*) { g_detached_deinits++; }
// Writes through the block's state without a check, so running it on a block whose state has been
// taken away would crash; this is how the test notices a wrong evaluation.
void eval_touch_state(zt_block* block, zt_runtime_context*) { static_cast<int*>(block->state)[0]++; }

TEST(TypeLifetime, InstancesOfADestroyedTypeAreFinishedAndLeftWithoutAType) {
    g_detached_deinits = 0;
    zt_runtime_context* c = nullptr;
    // The test owns its context instead of using the fixture, because it has to look at the count
    // after the context is gone.
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    zt_block_type* type = zt_type_create(c, "Test.Gone", nullptr, 0, nullptr, 0, eval_touch_state);
    zt_type_set_state(type, sizeof(int), nullptr, count_deinit);
    zt_block* a = zt_block_create(c, type);
    zt_block* b = zt_block_create(c, type);
    zt_block_destroy(type, c);
    // Destroying the type runs the deinit hook once for each of its two instances, while the
    // blocks themselves stay allocated.
    EXPECT_EQ(g_detached_deinits, 2);
    EXPECT_EQ(a->type, nullptr);
    EXPECT_EQ(b->state, nullptr);
    zt_block_evaluate(a, c);  // nothing to run, nothing read from the freed type
    char buffer[64];
    zt_block_describe(a, buffer, sizeof buffer);
    // A match at position 0 means that the text starts with this prefix: with no type left to
    // name, the block is described by the general form.
    EXPECT_EQ(std::string(buffer).rfind("[Block#", 0), 0u);
    // Both blocks are still in the context here, so its teardown meets them again and must not
    // call the hook a second time.
    zt_runtime_destroy(&c);
    EXPECT_EQ(g_detached_deinits, 2);  // never finished twice
}

}  // namespace

namespace {

// Lookups by name go through an index that must answer what a scan of the
// type list in its order would: the first type of a name, and nothing for a
// type that left, across growth, removals and names that share a bucket.
TEST_F(Types, FindByNameAgreesWithTheListThroughAddsAndRemovals) {
    // The reference answer: a plain walk in list order that stops at the first match. Types
    // without a name are skipped, as comparing a string with a null pointer is undefined.
    auto scan = [&](const std::string& name) -> zt_block_type* {
        for (int i = 0; i < zt_runtime_type_count(c); i++) {
            zt_block_type* type = zt_runtime_type_at(c, i);
            if (type->name != nullptr && name == type->name) return type;
        }
        return nullptr;
    };
    std::vector<zt_block_type*> made;
    for (int i = 0; i < 300; i++) {
        made.push_back(zt_type_create(c, ("Test.T" + std::to_string(i % 200)).c_str(), nullptr, 0, nullptr, 0, nullptr));
        ASSERT_NE(made.back(), nullptr);
        // Looking up early makes the remaining 249 types enter an index that is already in use,
        // instead of one built in a single pass at the end.
        if (i == 50) {
            ASSERT_EQ(zt_runtime_find_type(c, "Test.T7"), made[7]);  // the index exists from here on
        }
    }
    // Types 200..299 repeat the names of 0..99: the older ones answer.
    EXPECT_EQ(zt_runtime_find_type(c, "Test.T42"), made[42]);
    // Four different cases: 42 and 7 are the older of two types with one name, so 242 and 207 take
    // over; 150 is the only one of its name; 260 is the younger twin of 60, which goes on
    // answering. The vector keeps the four dead pointers, so they must not be dereferenced after
    // this.
    for (int i : {42, 150, 7, 260}) zt_block_destroy(made[static_cast<size_t>(i)], c);
    for (int i = 0; i < 200; i++) {
        std::string name = "Test.T" + std::to_string(i);
        SCOPED_TRACE(name);
        EXPECT_EQ(zt_runtime_find_type(c, name.c_str()), scan(name));
    }
    EXPECT_EQ(zt_runtime_find_type(c, "Test.T150"), nullptr);
    EXPECT_EQ(zt_runtime_find_type(c, "Test.T42"), made[242]);
    EXPECT_EQ(zt_runtime_find_type(c, "Test.Nenhum"), nullptr);
}

}  // namespace
