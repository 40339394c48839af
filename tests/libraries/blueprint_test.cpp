// The "zentro-blueprint" library: its two reporters answer the format id and
// the version that a saved project file carries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "builtin_library_fixture.h"
#include "zt_blueprint.h"
#include "zt_json.h"
#include "zt_project.h"

namespace {

// The library is added anew for each test, since the fixture object is built again every time;
// library_ stays null if adding fails, which the test checks first.
class BlueprintLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_blueprint_descriptor());
    }
    zt_library* library_ = nullptr;
};

// The expected values come from a new project that is serialised and parsed back. The literals at
// the end are needed as well: without them, a change made to both the project writer and the
// blocks would go unnoticed.
TEST_F(BlueprintLibrary, AnswersWhatAProjectFileCarries) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_blueprint_descriptor()->id, "zentro-blueprint");
    EXPECT_STREQ(zt_blueprint_descriptor()->version, "1.0.0");
    zt_project* project = zt_project_new();
    ASSERT_NE(project, nullptr);
    char* text = zt_project_to_json(project, false);
    zt_project_free(project);
    ASSERT_NE(text, nullptr);
    zt_json_node* root = zt_json_parse(text, nullptr, 0);
    // The tree is read after this, so its nodes must not point into the text.
    std::free(text);
    zt_json_node* format = zt_json_object_get(root, "format");
    zt_json_node* version = zt_json_object_get(root, "version");
    ASSERT_NE(format, nullptr);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(eval("Blueprint.Format", {}), "text \"" + std::string(zt_json_as_string(format)) + "\"");
    // An integer, not a text.
    EXPECT_EQ(eval("Blueprint.Version", {}), "int " + std::to_string(static_cast<int>(zt_json_as_number(version, 0))));
    EXPECT_EQ(eval("Blueprint.Format", {}), "text \"zentro-project\"");
    EXPECT_EQ(eval("Blueprint.Version", {}), "int 2");
    EXPECT_EQ(error(), "");
    // The values got from the root are released in their own right, besides the root.
    zt_json_release(format);
    zt_json_release(version);
    zt_json_release(root);
}

}  // namespace
