// Documentation of the built-in libraries: every documented block names a
// function that the source popover finds in the named source file.
#include <unistd.h>

#include <climits>

#include "builtin_library_fixture.h"
#include "zt_appearance.h"
#include "zt_control.h"
#include "zt_doc.h"
#include "zt_errors.h"
#include "zt_events.h"
#include "zt_operators.h"
#include "zt_variables.h"

namespace {

// Moves the process into ZT_SOURCE_DIR for the length of each test, so that relative source paths
// resolve against the source tree whatever directory the test binary was started from.
class BuiltinDocs : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        ASSERT_NE(getcwd(saved_dir_, sizeof saved_dir_), nullptr);
        ASSERT_EQ(chdir(ZT_SOURCE_DIR), 0);
    }
    void TearDown() override {
        // The working directory belongs to the whole process, so later tests would inherit the
        // change without this. An EXPECT lets the base class still tear the runtime down when the
        // call fails.
        EXPECT_EQ(chdir(saved_dir_), 0);
        BuiltinLibraryTest::TearDown();
    }
    char saved_dir_[PATH_MAX] = "";
};

TEST_F(BuiltinDocs, EveryDocumentedBlockHasItsFunctionInItsSource) {
    const zt_library_descriptor* descriptors[] = {zt_events_descriptor(),    zt_control_descriptor(),
                                                  zt_errors_descriptor(),    zt_operators_descriptor(),
                                                  zt_variables_descriptor(), zt_appearance_descriptor()};
    int documented = 0;
    for (const zt_library_descriptor* descriptor : descriptors) {
        zt_library* library = add(descriptor);
        ASSERT_NE(library, nullptr);
        EXPECT_STREQ(descriptor->version, "1.0.0");
        for (int i = 0; i < zt_library_type_count(library); i++) {
            const char* name = zt_library_types(library)[i]->name;
            const zt_doc_entry* entry = zt_doc_find(name);
            // This type alone must have no entry, and the continue keeps it out of the count
            // below.
            if (std::string(name) == "Events.WhenRun") {
                EXPECT_EQ(entry, nullptr);
                continue;
            }
            SCOPED_TRACE(name);
            // Fatal, because the next lines read through entry.
            ASSERT_NE(entry, nullptr);
            EXPECT_NE(entry->description, nullptr);
            EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name << " in " << entry->source_path;
            documented++;
        }
    }
    // The sum is 47. A type added to or taken from one of the six libraries changes the count, so
    // this line has to change with it.
    EXPECT_EQ(documented, 7 + 12 + 20 + 6 + 2);
}

TEST_F(BuiltinDocs, DescriptionsAreTheLibrariesOwn) {
    add(zt_errors_descriptor());
    add(zt_control_descriptor());
    const zt_doc_entry* raise = zt_doc_find("Errors.Raise");
    ASSERT_NE(raise, nullptr);
    EXPECT_STREQ(raise->description, "Levanta um erro (para o script, ou vai para o \"se der erro\")");
    const zt_doc_entry* stack_code = zt_doc_find("Control.StackCode");
    ASSERT_NE(stack_code, nullptr);
    EXPECT_STREQ(stack_code->function_name, "eval_code");
}

}  // namespace
