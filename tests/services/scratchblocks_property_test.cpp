// Scratchblocks text over every registered block type, the module libraries
// and two user blocks loaded: each type alone, random stacks (export then
// import reads the same to the VM, literals included, and prints the same)
// and random damage (every other line still imports).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "scratchblocks_world.h"

namespace {

class Property : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(w.open(), ""); }
    void TearDown() override { w.close(); }
    sbworld::world w;
};

// Every type with its inputs filled and its mouths holding a block.
TEST_F(Property, EveryRegisteredTypeRoundTrips) {
    sbworld::catalogue_types types(w);
    ASSERT_GT(types.size(), 150u);
    // Module blocks are among them, JSON's included.
    bool json = false;
    for (const auto* list : {&types.statements, &types.reporters, &types.booleans}) {
        for (const sbworld::type_info& t : *list) json = json || t.id.starts_with("Json.");
    }
    EXPECT_TRUE(json);
    // So are user blocks, a reporter among them (nested in inputs).
    bool user_reporter = false;
    for (const sbworld::type_info& t : types.reporters) user_reporter = user_reporter || t.id == "User.dobro";
    EXPECT_TRUE(user_reporter);
    for (const auto* list : {&types.statements, &types.caps, &types.c_blocks, &types.hats, &types.reporters,
                             &types.booleans}) {
        for (const sbworld::type_info& t : *list) {
            SCOPED_TRACE(t.id);
            zt_project_tab tab{};
            int b = zt_project_tab_new_block(&tab);
            std::strcpy(tab.blocks[b].type, t.id.c_str());
            tab.blocks[b].x = 40;
            tab.blocks[b].y = 40;
            zt_project_tab_raise_top(&tab, b);
            for (int i = 0; i < t.inputs; i++) {
                int kind = zt_scratchblocks_input_kind(t.id.c_str(), i, w.editor);
                auto add = [&](const char* type, const char* text) {
                    int c = zt_project_tab_new_block(&tab);
                    std::strcpy(tab.blocks[c].type, type);
                    std::strcpy(tab.blocks[c].in_text[0], text);
                    zt_project_tab_link(&tab, b, ZT_PROJECT_LINK_INPUT + i, c);
                };
                if (kind == ZT_SB_INPUT_SUBSTACK) {
                    add("IO.Print", "dentro");
                } else if (kind == ZT_SB_INPUT_BOOLEAN) {
                    add("Input.MouseDown", "");
                } else if (kind == ZT_SB_INPUT_NUMBER) {
                    std::strcpy(tab.blocks[b].in_text[i], std::to_string(i + 2).c_str());
                } else {
                    std::strcpy(tab.blocks[b].in_text[i], ("t" + std::to_string(i)).c_str());
                }
            }
            int mouths = t.shape == ZT_SB_SHAPE_C_ELSE ? (t.id == "Errors.Try" ? 3 : 2)
                         : t.shape == ZT_SB_SHAPE_C || t.shape == ZT_SB_SHAPE_CAP ? 1
                                                                                   : 0;
            for (int m = 0; m < mouths; m++) {
                int c = zt_project_tab_new_block(&tab);
                std::strcpy(tab.blocks[c].type, "IO.Print");
                std::strcpy(tab.blocks[c].in_text[0], ("m" + std::to_string(m)).c_str());
                zt_project_tab_link(&tab, b, ZT_PROJECT_LINK_MOUTH + m, c);
            }
            EXPECT_EQ(sbworld::round_trip(w, tab), "");
            zt_project_tab_clear(&tab);
        }
    }
}

TEST_F(Property, RandomStacksPrintTheSameAfterTheirImport) {
    sbworld::catalogue_types types(w);
    std::mt19937_64 random(20261213);
    auto next = [&](uint32_t n) { return static_cast<uint32_t>(std::uniform_int_distribution<uint32_t>(0, n - 1)(random)); };
    sbworld::generator generate(w, types, next);
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE(round);
        zt_project_tab tab{};
        generate.stacks(&tab, 3);
        std::string failure = sbworld::round_trip(w, tab);
        EXPECT_EQ(failure, "");
        zt_project_tab_clear(&tab);
        if (!failure.empty()) break;
    }
}

TEST_F(Property, EveryLineNotDamagedStillImports) {
    sbworld::catalogue_types types(w);
    std::mt19937_64 random(4611);
    auto next = [&](uint32_t n) { return static_cast<uint32_t>(std::uniform_int_distribution<uint32_t>(0, n - 1)(random)); };
    sbworld::generator generate(w, types, next);
    int damaged = 0;
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE(round);
        zt_project_tab tab{};
        generate.stacks(&tab, 2);
        std::string printed = sbworld::print(w, tab);
        zt_project_tab_clear(&tab);
        size_t lines = static_cast<size_t>(std::count(printed.begin(), printed.end(), '\n'));
        for (int k = 0; k < 4 && lines > 0; k++) {
            size_t line = next(static_cast<uint32_t>(lines));
            std::string failure = sbworld::damage(w, printed, line, static_cast<int>(next(3)));
            EXPECT_EQ(failure, "") << "line " << line + 1;
            damaged++;
            if (!failure.empty()) return;
        }
    }
    EXPECT_GT(damaged, 100);
}

}  // namespace
