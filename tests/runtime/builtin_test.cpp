// The registration shared by the built-in libraries: setters from type rows,
// the stop at the first type that cannot be made or added, documentation rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "zt_block.h"
#include "zt_builtin.h"
#include "zt_doc.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace {

// The runtime's allocator, refusing every request of one size: a type name of
// REFUSED_NAME_LENGTH bytes cannot be copied, so its type cannot be created.
constexpr size_t REFUSED_NAME_LENGTH = 332;

// The extra 1 is the terminating zero of a copied name: 332 characters ask for 333 bytes. Any
// other request of exactly 333 bytes would be refused as well, so a change to the length must keep
// clear of sizes the runtime needs for itself.
void* refusing_alloc(size_t size, void*) { return size == REFUSED_NAME_LENGTH + 1 ? nullptr : std::malloc(size); }
// Has to pair with the malloc above, since the runtime returns its memory through this function.
void plain_free(void* pointer, void*) { std::free(pointer); }

// Never called by these tests; like the other small functions here, it gives the rows an address
// that can be compared afterwards.
void eval_nothing(zt_block* block, zt_runtime_context*) { block->dirty = 0; }
bool init_state(zt_block*, zt_runtime_context*) { return true; }
void deinit_state(zt_block*, zt_runtime_context*) {}
int format_block(zt_block*, char*, size_t) { return 0; }
// Reads one argument, which agrees with the arity of 1 given in the row.
double twice(const double* arguments) { return 2.0 * arguments[0]; }
int mouth_done(zt_control_frame_state*) { return ZT_MOUTH_DONE; }

const zt_cblock_descriptor LOOP = {1, nullptr, nullptr, ZT_CBLOCK_CAP, mouth_done, nullptr};
const zt_port_spec TWO_INPUTS[] = {{"a", ZT_TAG_INT}, {"b", 0}};
// The question mark in the first name matters: it alone gives that output the condition flag. The
// second name has none, so its flag must come from the row.
const zt_port_spec TWO_OUTPUTS[] = {{"pronto?", ZT_TAG_INT}, {"valor", 0}};

class Builtin : public ::testing::Test {
  protected:
    void SetUp() override {
        // The braces set the remaining fields to zero, so only the two memory functions differ
        // from an empty configuration.
        zt_runtime_config config{};
        config.alloc = refusing_alloc;
        config.free = plain_free;
        ASSERT_TRUE(zt_runtime_create(&runtime_, &config));
        library_ = zt_library_new(runtime_, "zentro-test");
        ASSERT_NE(library_, nullptr);
        // The documentation table is shared by the whole process and not held by the runtime. It
        // is cleared before and after each test so that entries from elsewhere do not upset the
        // counts.
        zt_doc_clear();
    }
    void TearDown() override {
        zt_runtime_destroy(&runtime_);
        zt_doc_clear();
    }

    zt_runtime_context* runtime_ = nullptr;
    zt_library* library_ = nullptr;
};

TEST_F(Builtin, EverySetterOfTheRowIsApplied) {
    // Each field gets a value other than its default, so a setter that was left out shows up as a
    // failed comparison below. A new field in the row type needs a value here and a check further
    // down.
    const zt_builtin_type rows[] = {
        {.name = "Test.Full", .inputs = TWO_INPUTS, .input_count = 2, .outputs = TWO_OUTPUTS, .output_count = 2,
         .evaluate = eval_nothing, .cblock = &LOOP, .icon = "bandeira", .spec = "faça %1 com %2", .defaults = "1|2",
         .native = {ZT_NATIVE_FUNCTION, twice, 1}, .input_flags = {ZT_INPUT_BOOLEAN, ZT_INPUT_STACK_CODE},
         .output_flags = {0, ZT_OUTPUT_CONDITION}, .type_flags = ZT_TYPE_HIDDEN | ZT_TYPE_ENDS_SLICE,
         .lazy_inputs = 1, .state_size = 24, .state_init = init_state, .state_deinit = deinit_state,
         .formatter = format_block},
    };
    ASSERT_TRUE(zt_builtin_add_types(runtime_, library_, rows, std::size(rows)));
    zt_block_type* type = zt_library_find_type(library_, "Test.Full");
    ASSERT_NE(type, nullptr);
    // Being found in the library is not enough: the type must also point back to it.
    EXPECT_EQ(type->library, library_);
    EXPECT_EQ(type->evaluate, eval_nothing);
    // The type keeps its own copy of the descriptor.
    ASSERT_NE(type->cblock, nullptr);
    EXPECT_EQ(type->cblock->mouths, LOOP.mouths);
    EXPECT_EQ(type->cblock->flags, LOOP.flags);
    EXPECT_EQ(type->cblock->next, LOOP.next);
    EXPECT_EQ(type->cblock->on_error, LOOP.on_error);
    EXPECT_STREQ(type->icon, "bandeira");
    // The row has no field set for the shape, yet this type becomes a hat, while the row with only
    // a name in the next test ends up as a command.
    EXPECT_EQ(type->shape, ZT_SHAPE_HAT);
    EXPECT_STREQ(type->spec, "faça %1 com %2");
    EXPECT_STREQ(type->defaults, "1|2");
    EXPECT_EQ(type->native.kind, ZT_NATIVE_FUNCTION);
    EXPECT_EQ(type->native.function, twice);
    EXPECT_EQ(type->native.arity, 1);
    EXPECT_EQ(zt_type_input_flags(type, 0), ZT_INPUT_BOOLEAN);
    EXPECT_EQ(zt_type_input_flags(type, 1), ZT_INPUT_STACK_CODE);
    // A zero in the row keeps the condition flag of an output named "...?".
    EXPECT_EQ(zt_type_output_flags(type, 0), ZT_OUTPUT_CONDITION);
    // This flag comes from the row's second slot, since "valor" has no question mark.
    EXPECT_EQ(zt_type_output_flags(type, 1), ZT_OUTPUT_CONDITION);
    EXPECT_EQ(type->flags, ZT_TYPE_HIDDEN | ZT_TYPE_ENDS_SLICE);
    EXPECT_EQ(type->lazy_inputs, 1);
    EXPECT_EQ(type->state_size, 24u);
    EXPECT_EQ(type->init, init_state);
    EXPECT_EQ(type->deinit, deinit_state);
    EXPECT_EQ(type->formatter, format_block);
}

TEST_F(Builtin, ARowWithOnlyANameMakesAPlainCommand) {
    // The fields left out are zero or null, and the checks below show that each of them means "not
    // set" and is no error.
    const zt_builtin_type rows[] = {{.name = "Test.Plain"}};
    ASSERT_TRUE(zt_builtin_add_types(runtime_, library_, rows, std::size(rows)));
    zt_block_type* type = zt_library_find_type(library_, "Test.Plain");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->input_spec_count, 0);
    EXPECT_EQ(type->output_spec_count, 0);
    EXPECT_EQ(type->cblock, nullptr);
    EXPECT_EQ(type->icon, nullptr);
    EXPECT_EQ(type->spec, nullptr);
    EXPECT_EQ(type->native.kind, ZT_NATIVE_NONE);
    EXPECT_EQ(type->flags, 0);
    EXPECT_EQ(type->lazy_inputs, 0);
    EXPECT_EQ(type->state_size, 0u);
    EXPECT_EQ(type->formatter, nullptr);
    // The shape is worked out from the finished type: without ports, mouths or an icon it is a
    // plain command.
    EXPECT_EQ(zt_type_effective_shape(type), ZT_SHAPE_COMMAND);
}

// Ports past the row's own slots take their flags from the arrays.
TEST_F(Builtin, FlagArraysReachEveryPort) {
    // Two ports more than the row has slots for, so the last index can be reached only through the
    // arrays.
    constexpr int PORTS = ZT_BUILTIN_PORT_FLAGS + 2;
    zt_port_spec ports[PORTS] = {};
    int input_flags[PORTS] = {};
    int output_flags[PORTS] = {};
    for (int i = 0; i < PORTS; i++) ports[i] = {"p", 0};
    input_flags[PORTS - 1] = ZT_INPUT_VARIABLE_NAME;
    output_flags[PORTS - 1] = ZT_OUTPUT_CONDITION;
    const zt_builtin_type rows[] = {
        {.name = "Test.Wide", .inputs = ports, .input_count = PORTS, .outputs = ports, .output_count = PORTS,
         .input_flags = {ZT_INPUT_BOOLEAN}, .input_flag_array = input_flags, .output_flag_array = output_flags},
    };
    ASSERT_TRUE(zt_builtin_add_types(runtime_, library_, rows, std::size(rows)));
    zt_block_type* type = zt_library_find_type(library_, "Test.Wide");
    ASSERT_NE(type, nullptr);
    // The row also sets a boolean flag in slot 0 while the array holds 0 there. Reading 0 proves
    // that the two are not merged, so a row with an array must list every flag in it.
    EXPECT_EQ(zt_type_input_flags(type, 0), 0);  // the array is read instead of the slots
    EXPECT_EQ(zt_type_input_flags(type, PORTS - 1), ZT_INPUT_VARIABLE_NAME);
    EXPECT_EQ(zt_type_output_flags(type, PORTS - 2), 0);
    EXPECT_EQ(zt_type_output_flags(type, PORTS - 1), ZT_OUTPUT_CONDITION);
}

TEST_F(Builtin, ATypeThatCannotBeCreatedEndsTheTableAtOnce) {
    // "Test." has 5 characters and the filler 327, which makes 332 and so the size the allocator
    // refuses. The string is a named variable because the row keeps only a pointer to its
    // characters.
    const std::string refused = "Test." + std::string(REFUSED_NAME_LENGTH - 5, 'x');
    const zt_builtin_type rows[] = {{.name = "Test.Before"}, {.name = refused.c_str()}, {.name = "Test.After"}};
    EXPECT_FALSE(zt_builtin_add_types(runtime_, library_, rows, std::size(rows)));
    // What was added before stays; nothing after the failure is made.
    EXPECT_EQ(zt_library_type_count(library_), 1);
    EXPECT_NE(zt_library_find_type(library_, "Test.Before"), nullptr);
    // Looked up in the runtime and not in the library, because a type could have been made without
    // being added.
    EXPECT_EQ(zt_runtime_find_type(runtime_, refused.c_str()), nullptr);
    EXPECT_EQ(zt_runtime_find_type(runtime_, "Test.After"), nullptr);
}

TEST_F(Builtin, AFailedAddEndsTheTableAtOnce) {
    const zt_builtin_type rows[] = {{.name = "Test.First"}, {.name = "Test.Second"}};
    // A missing library lets creation succeed and makes the add fail, which separates this case
    // from the one before.
    EXPECT_FALSE(zt_builtin_add_types(runtime_, nullptr, rows, std::size(rows)));
    // The first type was made (and stays the runtime's); the second never was.
    zt_block_type* first = zt_runtime_find_type(runtime_, "Test.First");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->library, nullptr);
    EXPECT_EQ(zt_runtime_find_type(runtime_, "Test.Second"), nullptr);
}

TEST_F(Builtin, EmptyAndMissingTables) {
    // A null table with a count of 0 is an empty table and succeeds; with a count of 3 it is a
    // mistake and fails.
    EXPECT_TRUE(zt_builtin_add_types(runtime_, library_, nullptr, 0));
    EXPECT_FALSE(zt_builtin_add_types(runtime_, library_, nullptr, 3));
    EXPECT_EQ(zt_builtin_create_type(runtime_, nullptr), nullptr);
    // The documentation functions return how many entries they registered, so a missing table
    // gives 0 and not false.
    EXPECT_EQ(zt_builtin_register_docs(nullptr, 3, "src"), 0u);
    EXPECT_EQ(zt_builtin_register_type_docs(nullptr, 3, "src"), 0u);
    EXPECT_EQ(zt_library_type_count(library_), 0);
}

TEST_F(Builtin, DocumentationRowsKeepTheirOrderAndSource) {
    // Test.B stands before Test.A so that sorting by name would be noticed. The fourth field is
    // optional: the first row leaves it out and takes the path passed to the call, the second
    // keeps its own.
    const zt_builtin_doc docs[] = {
        {"Test.B", "b_next", "Segundo tipo"},
        {"Test.A", "eval_a", "Primeiro tipo", "libraries/zentro-test/src/other.cpp"},
    };
    EXPECT_EQ(zt_builtin_register_docs(docs, std::size(docs), "libraries/zentro-test/src/test.cpp"), 2u);
    ASSERT_EQ(zt_doc_count(), 2);
    EXPECT_STREQ(zt_doc_at(0)->block_id, "Test.B");
    EXPECT_STREQ(zt_doc_at(0)->function_name, "b_next");
    EXPECT_STREQ(zt_doc_at(0)->source_path, "libraries/zentro-test/src/test.cpp");
    EXPECT_STREQ(zt_doc_at(0)->description, "Segundo tipo");
    EXPECT_STREQ(zt_doc_at(1)->block_id, "Test.A");
    EXPECT_STREQ(zt_doc_at(1)->source_path, "libraries/zentro-test/src/other.cpp");
}

TEST_F(Builtin, TypeRowsDocumentOnlyTheRowsThatSaySomething) {
    const zt_builtin_type rows[] = {
        {.name = "Test.Silent"},
        {.name = "Test.Named", .documented_name = "eval_named"},
        {.name = "Test.Described", .description = "Só a descrição"},
        {.name = "Test.Elsewhere", .documented_name = "f_other", .description = "Outro arquivo",
         .source_path = "libraries/zentro-test/src/other.cpp"},
    };
    // Four rows give three entries: a name or a description is enough, and Test.Silent has
    // neither.
    EXPECT_EQ(zt_builtin_register_type_docs(rows, std::size(rows), "libraries/zentro-test/src/test.cpp"), 3u);
    ASSERT_EQ(zt_doc_count(), 3);
    EXPECT_EQ(zt_doc_find("Test.Silent"), nullptr);
    struct expected_entry {
        const char* block_id;
        const char* function_name;
        const char* description;
        const char* source_path;
    };
    // A null here means that the row left the field out; the entry must keep it null and not turn
    // it into an empty text.
    const expected_entry expected[] = {
        {"Test.Named", "eval_named", nullptr, "libraries/zentro-test/src/test.cpp"},
        {"Test.Described", nullptr, "Só a descrição", "libraries/zentro-test/src/test.cpp"},
        {"Test.Elsewhere", "f_other", "Outro arquivo", "libraries/zentro-test/src/other.cpp"},
    };
    for (int i = 0; i < 3; i++) {
        const expected_entry& row = expected[i];
        // Adds the block id to any failure in this pass of the loop, since the checks are the same
        // for each row.
        SCOPED_TRACE(row.block_id);
        const zt_doc_entry* entry = zt_doc_at(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->block_id, row.block_id);
        EXPECT_STREQ(entry->function_name, row.function_name);  // both NULL counts as equal
        EXPECT_STREQ(entry->description, row.description);
        EXPECT_STREQ(entry->source_path, row.source_path);
    }
}

}  // namespace
