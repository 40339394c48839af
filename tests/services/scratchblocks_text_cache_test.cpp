// The editor's stack texts reuse one compiled catalogue between calls: what
// changes the catalogue (a new type, a user block defined or changed) must
// show in the next text, and one stack's text must not depend on the others.
#include <gtest/gtest.h>

#include <string>

#include "scratchblocks_fixture.h"
#include "zt_commands.h"
#include "zt_sb_catalog.h"
#include "zt_type.h"
#include "zt_userblock.h"

namespace {

class StackText : public sbtest::Editor {
protected:
    std::string text_of(int root) { return sbtest::take(zt_scratchblocks_tab_to_text(editor, &store(), root)); }
    int import(const std::string& text, float y) {
        char error[200] = "";
        int roots[4] = {-1, -1, -1, -1};
        int made = zt_scratchblocks_import_at(editor, &store(), text.c_str(), 40.0f, y, roots, 4, error, sizeof error);
        EXPECT_STREQ(error, "");
        return made > 0 ? roots[made - 1] : -1;
    }
};

TEST_F(StackText, OneStackIsPrintedAloneWhateverTheTabHolds) {
    int first = import("when flag clicked\nrepeat (3)\n  say (join [a] [b])\nend\n", 40);
    int second = import("say [outro]\n", 400);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(text_of(first), "when flag clicked\nrepeat (3)\n  say (join [a] [b])\nend\n");
    EXPECT_EQ(text_of(second), "say [outro]\n");
    EXPECT_EQ(text_of(-1), "when flag clicked\nrepeat (3)\n  say (join [a] [b])\nend\n\nsay [outro]\n");
}

TEST_F(StackText, ANewTypeAndANewUserBlockShowInTheNextText) {
    int say = import("say [oi]\n", 40);
    ASSERT_EQ(text_of(say), "say [oi]\n");  // the catalogue is kept from here on

    zt_port_spec in[] = {{"n", ZT_TAG_INT}};
    zt_block_type* type = zt_type_create(context, "Test.Dobro", in, 1, nullptr, 0, nullptr);
    ASSERT_NE(type, nullptr);
    zt_type_set_spec(type, "dobrar %1", "2");
    int doubled = import("dobrar (5)\n", 200);
    ASSERT_GE(doubled, 0);
    EXPECT_EQ(text_of(doubled), "dobrar (5) :: extension\n");

    int defined = import("define soma (a) (b)\nsay (a)\n", 300);
    ASSERT_GE(defined, 0);
    ASSERT_NE(zt_userblock_find(editor, "soma"), nullptr);
    int call = import("soma (1) (2)\n", 500);
    ASSERT_GE(call, 0);
    EXPECT_EQ(text_of(call), "soma (1) (2) :: custom\n");
}

}  // namespace
