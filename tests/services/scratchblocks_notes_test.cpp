// Notes of a scratchblocks import with the program's libraries: a label that
// types of two libraries share imports as the one the importer picks, and a
// note names it and the " :: <type id>" that asks for each other one; the
// printer's own text never gives a note.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "scratchblocks_world.h"
#include "zt_scratchblocks_internal.h"

namespace {

class Notes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(w.open(), ""); }
    void TearDown() override { w.close(); }

    // Imports the text into a fresh tab: every block's type in slot order,
    // and the problems and the notes, each joined by " | ".
    struct result {
        std::vector<std::string> types;  // every block's type, in slot order
        std::string problems;
        std::string notes;
    };
    result import(const std::string& text) {
        zt_project_tab tab{};
        std::vector<std::string> problems, notes;
        int made = zt_scratchblocks_import_all(text.c_str(), &tab, &w.catalog, &problems, &notes);
        EXPECT_GE(made, 1) << text;
        result r;
        for (int b = 0; b < tab.block_count; b++) {
            if (tab.blocks[b].used) r.types.emplace_back(tab.blocks[b].type);
        }
        for (const std::string& p : problems) r.problems += (r.problems.empty() ? "" : " | ") + p;
        for (const std::string& n : notes) r.notes += (r.notes.empty() ? "" : " | ") + n;
        zt_project_tab_clear(&tab);
        return r;
    }
    static bool has(const std::vector<std::string>& types, const std::string& type) {
        for (const std::string& t : types) {
            if (t == type) return true;
        }
        return false;
    }

    sbworld::world w;
};

// The labels people meet: without a suffix the importer picks one and says
// which, naming the suffix of the other; with the other's type id, or with
// the category word the printer writes, nothing is said.
TEST_F(Notes, ASharedLabelNamesThePickedLibrary) {
    const std::string load_note =
        "linha 1: rótulo de Image e de PPM, lido como Image.Load (Image); para o de PPM termine o bloco com "
        "\" :: PPM.Load\": carregue a imagem [a.png]";
    const std::string save_note =
        "linha 1: rótulo de Image e de PPM, lido como Image.Save (Image); para o de PPM termine o bloco com "
        "\" :: PPM.Save\": grave a imagem [x] em [b.png]";
    const std::string new_note =
        "linha 1: rótulo de PPM e de Image, lido como PPM.New (PPM); para o de Image termine o bloco com "
        "\" :: Image.New\": nova imagem (2) x (3) cor r (1) g (2) b (3)";
    const std::string save_word = zt_scratchblocks_category_of("Image.Save", w.editor);
    struct row {
        const char* name;
        std::string text;
        const char* type;
        std::string note;
    };
    const row rows[] = {
        {"load, bare", "say (carregue a imagem [a.png])\n", "Image.Load", load_note},
        {"load, the other asked", "say (carregue a imagem [a.ppm] :: PPM.Load)\n", "PPM.Load", ""},
        {"load, the picked one asked", "say (carregue a imagem [a.png] :: Image.Load)\n", "Image.Load", ""},
        {"save, bare", "grave a imagem [x] em [b.png]\n", "Image.Save", save_note},
        {"save, the other asked", "grave a imagem [x] em [b.ppm] :: PPM.Save\n", "PPM.Save", ""},
        {"save, as the printer writes it", "grave a imagem [x] em [b.png] :: " + save_word + "\n", "Image.Save", ""},
        {"new, bare", "say (nova imagem (2) x (3) cor r (1) g (2) b (3))\n", "PPM.New", new_note},
        {"new, the other asked", "say (nova imagem (2) x (3) cor r (1) g (2) b (3) :: Image.New)\n", "Image.New", ""},
        {"a label of the notation's own", "say ((10) / (2))\n", "Number.Div", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        result got = import(r.text);
        EXPECT_TRUE(has(got.types, r.type)) << got.types.size();
        EXPECT_EQ(got.problems, "");
        EXPECT_EQ(got.notes, r.note);
    }
    // Two shared labels on one line each have their note; a line's same label twice has one.
    result two = import("say (join (carregue a imagem [a]) (carregue a imagem [a]))\n"
                        "grave a imagem (carregue a imagem [a]) em [b]\n");
    EXPECT_EQ(two.problems, "");
    EXPECT_EQ(two.notes,
              "linha 1: rótulo de Image e de PPM, lido como Image.Load (Image); para o de PPM termine o bloco com "
              "\" :: PPM.Load\": carregue a imagem [a] | "
              "linha 2: rótulo de Image e de PPM, lido como Image.Save (Image); para o de PPM termine o bloco com "
              "\" :: PPM.Save\": grave a imagem (carregue a imagem [a]) em [b] | "
              "linha 2: rótulo de Image e de PPM, lido como Image.Load (Image); para o de PPM termine o bloco com "
              "\" :: PPM.Load\": carregue a imagem [a]");
}

// Every label that registered types share, found from the templates: each
// type prints so that it reads back as itself without a note; the picked
// one's label without its suffix reads as it with a note naming every other
// type's suffix, and each such suffix picks that type.
TEST_F(Notes, EverySharedLabelOfTheRegisteredTypes) {
    const zt_scratchblocks_template_set& set = w.printing;
    std::set<std::string> shared;
    for (int i = 0; i < set.count; i++) {
        const zt_scratchblocks_template& tpl = set.templates[i];
        if (tpl.shares_label && !tpl.builtin && tpl.type_id != nullptr) shared.insert(tpl.type_id);
    }
    for (const char* expected : {"Image.Load", "PPM.Load", "Image.Save", "PPM.Save", "Image.New", "PPM.New"}) {
        EXPECT_EQ(shared.count(expected), 1u) << expected;
    }
    for (const std::string& type : shared) {
        SCOPED_TRACE(type);
        int shape = zt_scratchblocks_shape_of(type.c_str(), w.editor);
        ASSERT_GE(shape, 0);
        bool value = shape == ZT_SB_SHAPE_REPORTER || shape == ZT_SB_SHAPE_BOOLEAN;
        zt_project_tab tab{};
        int b = zt_project_tab_new_block(&tab);
        std::strcpy(tab.blocks[b].type, type.c_str());
        zt_project_tab_raise_top(&tab, b);
        int holder = -1;
        if (value) {
            // A value block prints inside a statement, as people write it.
            holder = zt_project_tab_new_block(&tab);
            std::strcpy(tab.blocks[holder].type, "IO.Print");
            tab.top_count = 0;
            zt_project_tab_raise_top(&tab, holder);
            zt_project_tab_link(&tab, holder, ZT_PROJECT_LINK_INPUT, b);
        }
        char* printed = zt_scratchblocks_export_with(&tab, &set);
        zt_project_tab_clear(&tab);
        ASSERT_NE(printed, nullptr);
        std::string text = printed;
        std::free(printed);
        result back = import(text);
        EXPECT_TRUE(has(back.types, type)) << text;
        EXPECT_EQ(back.problems, "") << text;
        EXPECT_EQ(back.notes, "") << text;

        // The same block with the suffix of its line taken off.
        std::string first_line = text.substr(0, text.find('\n'));
        size_t at = first_line.find(" :: ");
        if (at == std::string::npos) continue;
        size_t end = text.find_first_of(value ? ")>" : "\n", at);
        std::string bare = text.substr(0, at) + text.substr(end);
        result plain = import(bare);
        EXPECT_EQ(plain.problems, "") << bare;
        // The picked type: the first of the set that reads the same; the
        // types of other libraries that read the same, too.
        const zt_scratchblocks_template* mine = nullptr;
        for (int j = 0; j < set.count && mine == nullptr; j++) {
            const zt_scratchblocks_template& tpl = set.templates[j];
            if (tpl.type_id != nullptr && type == tpl.type_id && !tpl.builtin) mine = &tpl;
        }
        ASSERT_NE(mine, nullptr);
        const zt_scratchblocks_template* picked = nullptr;
        for (int i = 0; i < set.count && picked == nullptr; i++) {
            const zt_scratchblocks_template& tpl = set.templates[i];
            if (tpl.type_id != nullptr && !tpl.alias && zt_scratchblocks_templates_collide(tpl, *mine)) picked = &tpl;
        }
        ASSERT_NE(picked, nullptr);
        std::string library = std::string(picked->type_id).substr(0, std::string(picked->type_id).find('.'));
        bool other_library = type.substr(0, type.find('.')) != library;
        for (int i = 0; i < set.count; i++) {
            const zt_scratchblocks_template& tpl = set.templates[i];
            if (tpl.type_id == nullptr || tpl.alias || !zt_scratchblocks_templates_collide(tpl, *picked)) continue;
            other_library = other_library || std::string(tpl.type_id).substr(0, library.size() + 1) != library + ".";
        }
        if (picked->builtin || !other_library) {
            // The notation's own words, or forms of one library's block: nothing to say.
            EXPECT_EQ(plain.notes, "") << bare;
            continue;
        }
        EXPECT_TRUE(has(plain.types, picked->type_id)) << bare;
        EXPECT_NE(plain.notes.find(std::string("lido como ") + picked->type_id), std::string::npos) << plain.notes;
        if (type != picked->type_id) {
            EXPECT_NE(plain.notes.find("\" :: " + type + "\""), std::string::npos) << plain.notes;
        }
    }
}

// Every registered type printed alone reads back with neither a problem nor a note.
TEST_F(Notes, ThePrintersTextOfEveryRegisteredTypeGivesNoNote) {
    sbworld::catalogue_types types(w);
    int checked = 0;
    for (const auto* group : {&types.statements, &types.caps, &types.c_blocks, &types.hats, &types.reporters,
                              &types.booleans}) {
        for (const sbworld::type_info& info : *group) {
            zt_project_tab tab{};
            int b = zt_project_tab_new_block(&tab);
            std::strcpy(tab.blocks[b].type, info.id.c_str());
            zt_project_tab_raise_top(&tab, b);
            char* printed = zt_scratchblocks_export_with(&tab, &w.printing);
            zt_project_tab_clear(&tab);
            ASSERT_NE(printed, nullptr) << info.id;
            std::string text = printed;
            std::free(printed);
            if (text.empty()) continue;
            zt_project_tab back{};
            std::vector<std::string> problems, notes;
            zt_scratchblocks_import_all(text.c_str(), &back, &w.catalog, &problems, &notes);
            zt_project_tab_clear(&back);
            EXPECT_TRUE(notes.empty()) << info.id << ": " << text << " -> " << notes.front();
            checked++;
        }
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
