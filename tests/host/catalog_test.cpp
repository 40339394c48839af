// The library catalogue over manifests written by the test into a temporary
// folder, and the test library module loaded through an entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../libraries/temp_folder.h"
#include "zt_api.h"
#include "zt_catalog.h"
#include "zt_runtime.h"

namespace fs = std::filesystem;

namespace {

// Puts the [library] header and the name first, so the second argument can add keys to that table
// or open another one such as [build]. The name goes in unescaped, so it must hold no quote or
// backslash.
std::string manifest(const std::string& name, const std::string& more = "") {
    return "[library]\nname = \"" + name + "\"\n" + more;
}

// Gives each test a runtime, a catalogue started on it and an empty temporary folder. The
// catalogue's functions take no handle, so its records are shared by the whole process and have to
// be shut down after each test.
class Catalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zt_runtime_create(&runtime_, nullptr));
        ASSERT_TRUE(zt_catalog_init(runtime_));
    }
    // Index 0 is unloaded until the count reaches 0, so no index has to be tracked while the list
    // shrinks. The catalogue is shut down before the runtime it was started with is destroyed.
    void TearDown() override {
        while (zt_api_library_count() > 0) zt_api_unload_at(0);
        zt_catalog_shutdown();
        zt_runtime_destroy(&runtime_);
    }

    // Returns how many entries this scan added, not how many are listed: a repeated scan answers 0
    // while the count stays the same.
    int scan() { return zt_catalog_scan(folder_.path().c_str(), ZT_CATALOG_DEFAULT_DEPTH); }
    // Returns the first entry with this name, or null when none is listed. It is the pointer
    // zt_catalog_entry gives, so a test can compare the two.
    const zt_catalog_record* named(const std::string& name) {
        for (int i = 0; i < zt_catalog_count(); i++)
            if (name == zt_catalog_entry(i)->name) return zt_catalog_entry(i);
        return nullptr;
    }
    // Turns the indices found into sorted names, so the expected lists do not depend on the order
    // in which folders were visited.
    std::vector<std::string> search(const char* query, const char* category, bool with_private = false) {
        int found[ZT_CATALOG_MAX_ENTRIES];
        int n = zt_catalog_search_ex(query, category, with_private, found, ZT_CATALOG_MAX_ENTRIES);
        std::vector<std::string> names;
        for (int i = 0; i < n; i++) names.push_back(zt_catalog_entry(found[i])->name);
        std::sort(names.begin(), names.end());
        return names;
    }

    zt_runtime_context* runtime_ = nullptr;
    temp_folder folder_;
};

// Seven manifests are written and two are listed. Each of the others breaks one rule: depth, a
// build folder, a hidden folder, a missing name or a different file name.
TEST_F(Catalogue, FindsManifestsDownToTheDepthOutsideBuildFolders) {
    folder_.write("a/library.toml", manifest("one"));
    // a/b/c is three folders below the scanned root and is still reached; a/b/c/d on the next line
    // is the fourth and is not.
    folder_.write("a/b/c/library.toml", manifest("deep"));
    folder_.write("a/b/c/d/library.toml", manifest("too-deep"));
    folder_.write("x/build/library.toml", manifest("built"));
    folder_.write(".hidden/library.toml", manifest("hidden"));
    folder_.write("noname/library.toml", "[library]\nversion = \"1\"\n");
    folder_.write("other/library.toml.bak", manifest("bak"));
    EXPECT_EQ(scan(), 2);
    EXPECT_NE(named("one"), nullptr);
    EXPECT_NE(named("deep"), nullptr);
    EXPECT_EQ(named("too-deep"), nullptr);
    EXPECT_EQ(named("built"), nullptr);
    EXPECT_EQ(named("hidden"), nullptr);
    EXPECT_EQ(scan(), 0) << "a second scan adds nothing";
    EXPECT_EQ(zt_catalog_count(), 2);
    // Manifests passed over by these rules, the one without a name included, leave no message.
    EXPECT_STREQ(zt_catalog_status(), "");

    // The bracket is never closed: "[library" fills columns 1 to 8, so the reader reports column
    // 9.
    std::string bad = folder_.write("bad/library.toml", "[library\n");
    EXPECT_EQ(scan(), 0);
    EXPECT_EQ(std::string(zt_catalog_status()), "toml: falha ao abrir " + bad + ": esperado ] (linha 1, coluna 9)");
    // Two entries mean the indices 0 and 1; one past the end and a negative index both give null.
    EXPECT_EQ(zt_catalog_entry(2), nullptr);
    EXPECT_EQ(zt_catalog_entry(-1), nullptr);
}

// A manifest that cannot be read is skipped and named with the reader's
// reason in the status; the manifests beside it are listed.
TEST_F(Catalogue, ABrokenManifestIsSkippedWithItsReason) {
    // The name comes before the 300 nested brackets, so the nesting is what gets the file refused,
    // not a missing name.
    const std::string deep = "[library]\nname = \"funda\"\nx = " + std::string(300, '[') + std::string(300, ']') + "\n";
    // The padding is a comment of 1 MiB, so the file passes the size limit while its content stays
    // valid.
    const std::string large = "[library]\nname = \"grande\"\n#" + std::string(size_t{1} << 20, 'x') + "\n";
    struct Row {
        const char* name;
        std::string text;
        std::string reason;
    };
    const Row rows[] = {
        {"broken", "[library]\nname = = \"x\"\n", ": valor esperado (linha 2, coluna 8)"},
        {"too deep", deep, ": aninhamento profundo demais"},
        {"too large", large, ": arquivo toml grande demais (limite de 1 MiB)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        temp_folder folder;
        folder.write("good/library.toml", manifest("zentro-boa"));
        const std::string path = folder.write("bad/library.toml", row.text);
        // Without this, zentro-boa from the row before would still be listed, and the scan would
        // add 0 instead of 1.
        zt_catalog_clear();
        EXPECT_EQ(zt_catalog_scan(folder.path().c_str(), ZT_CATALOG_DEFAULT_DEPTH), 1);
        ASSERT_EQ(zt_catalog_count(), 1);
        EXPECT_STREQ(zt_catalog_entry(0)->name, "zentro-boa");
        const std::string status = zt_catalog_status();
        // Searching backwards from position 0 can match only there, so this checks the start of
        // the status and lets the message go on after the reason.
        EXPECT_EQ(status.rfind("toml: falha ao abrir " + path + row.reason, 0), 0u) << status;
    }
}

TEST_F(Catalogue, ReadsTheManifestFields) {
    folder_.write("x/library.toml",
                  manifest("zentro-x",
                           "version = \"1.2.0\"\ncategory = \"Mídia\"\ndescription = \"Faz x\"\n"
                           "color = [10, 20]\ndark = [1, 2, 3, 260]\nbundle = \"b\"\n"
                           "[build]\nshared = \"out/libx.so\"\nstatic = \"/abs/libx.a\"\ndepends = 3\n"));
    // The integer 1, the boolean true and the text "true" all make a library private; the text
    // "yes" does not.
    folder_.write("p1/library.toml", manifest("p-int", "private = 1\n"));
    folder_.write("p2/library.toml", manifest("p-bool", "private = true\n"));
    folder_.write("p3/library.toml", manifest("p-text", "private = \"true\"\n"));
    folder_.write("p4/library.toml", manifest("p-yes", "private = \"yes\"\n"));
    // A number given as version is kept as its text "2", while a list given as description leaves
    // the field empty.
    folder_.write("n/library.toml", manifest("numbers", "version = 2\ndescription = [1]\n"));
    ASSERT_EQ(scan(), 6);
    const zt_catalog_record* x = named("zentro-x");
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->version, "1.2.0");
    EXPECT_STREQ(x->category, "Mídia");
    EXPECT_STREQ(x->description, "Faz x");
    // Channels the manifest leaves out stay 255, so [10, 20] gives 10, 20, 255, 255. A channel is
    // one byte, so 260 is stored as 260 - 256 = 4.
    const uint8_t colour[] = {10, 20, 255, 255};
    const uint8_t dark[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(x->color[i], colour[i]) << i;
        EXPECT_EQ(x->dark[i], dark[i]) << i;
    }
    EXPECT_EQ(std::string(x->folder), folder_ / "x");
    EXPECT_EQ(std::string(x->manifest_path), folder_ / "x/library.toml");
    // A relative module path is joined to the manifest's folder even though no such file exists;
    // the absolute static path is kept as written.
    EXPECT_EQ(std::string(x->shared_path), folder_ / "x/out/libx.so");
    EXPECT_STREQ(x->static_path, "/abs/libx.a");
    EXPECT_STREQ(x->depends, "3");
    EXPECT_STREQ(x->bundle, "b");
    EXPECT_FALSE(x->is_private);
    EXPECT_TRUE(named("p-int")->is_private);
    EXPECT_TRUE(named("p-bool")->is_private);
    EXPECT_TRUE(named("p-text")->is_private);
    EXPECT_FALSE(named("p-yes")->is_private);
    EXPECT_STREQ(named("numbers")->version, "2");
    EXPECT_STREQ(named("numbers")->description, "");
    // Without a [build] table the path is an empty text, not null.
    EXPECT_STREQ(named("numbers")->shared_path, "");
}

// The first manifest of a library name is the one listed; a module path that
// reaches its file through ".." is written as the file's real path.
TEST_F(Catalogue, ListsALibraryOnceAndItsModuleByItsRealPath) {
    // The content does not matter: the file only has to exist for its real path to be found from
    // a/one through "../..".
    folder_.write("libzentro-one.so", "module");
    folder_.write("a/one/library.toml", manifest("zentro-one", "description = \"primeira\"\n"
                                                               "[build]\nshared = \"../../libzentro-one.so\"\n"));
    folder_.write("b/one/library.toml", manifest("zentro-one", "description = \"segunda\"\n"));
    folder_.write("b/two/library.toml", manifest("zentro-two", "[build]\nshared = \"../../nowhere.so\"\n"));
    // Scanning a and b separately fixes which zentro-one comes first. The second scan meets two
    // manifests but adds only zentro-two, hence 1.
    ASSERT_EQ(zt_catalog_scan((folder_ / "a").c_str(), ZT_CATALOG_DEFAULT_DEPTH), 1);
    ASSERT_EQ(zt_catalog_scan((folder_ / "b").c_str(), ZT_CATALOG_DEFAULT_DEPTH), 1);
    ASSERT_EQ(zt_catalog_count(), 2);
    const zt_catalog_record* one = named("zentro-one");
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one->description, "primeira");
    // Comparing the files themselves holds even when the temporary folder is reached through a
    // symbolic link; the next check is about how the path is written.
    EXPECT_TRUE(fs::equivalent(one->shared_path, folder_ / "libzentro-one.so")) << one->shared_path;
    EXPECT_EQ(std::string(one->shared_path).find(".."), std::string::npos) << one->shared_path;
    // A path to no file is kept as the manifest joins it.
    EXPECT_EQ(std::string(named("zentro-two")->shared_path), folder_ / "b/two/../../nowhere.so");
}

TEST_F(Catalogue, SearchesByTextAndCategory) {
    folder_.write("a/library.toml", manifest("alpha", "category = \"Dados\"\ndescription = \"lê abc\"\n"));
    folder_.write("b/library.toml", manifest("beta", "category = \"Mídia\"\n"));
    folder_.write("c/library.toml", manifest("gamma", "category = \"Dados\"\nprivate = true\n"));
    folder_.write("d/library.toml", manifest("delta-ABC"));
    ASSERT_EQ(scan(), 4);
    using names = std::vector<std::string>;
    struct Row {
        const char* query;
        const char* category;
        bool with_private;
        names expected;
    };
    // A null or empty query matches every entry, and a null, empty or "Tudo" category filters
    // nothing. "dados" finds alpha through its category; gamma has the same category but is
    // private.
    const Row rows[] = {
        {"ABC", nullptr, false, {"alpha", "delta-ABC"}},
        {"", "Tudo", false, {"alpha", "beta", "delta-ABC"}},
        {nullptr, "", true, {"alpha", "beta", "delta-ABC", "gamma"}},
        {"", "Dados", false, {"alpha"}},
        {"", "Dados", true, {"alpha", "gamma"}},
        {"dados", "Tudo", false, {"alpha"}},
        {"MÍDIA", "Tudo", false, {}},  // folding is ASCII only
        {"zzz", nullptr, false, {}},
    };
    for (const Row& row : rows) {
        // A std::string cannot be built from a null pointer, so the null rows are given a visible
        // name.
        SCOPED_TRACE(std::string(row.query ? row.query : "(null)") + " / " + (row.category ? row.category : "(null)"));
        EXPECT_EQ(search(row.query, row.category, row.with_private), row.expected);
    }
    // Three public entries match, but the result is limited to the two places offered.
    int out[2];
    EXPECT_EQ(zt_catalog_search("", nullptr, out, 2), 2);
    char categories[4][ZT_CATALOG_CATEGORY_SIZE];
    // Dados is counted once although two libraries use it, and delta-ABC, which has no category,
    // adds none.
    ASSERT_EQ(zt_catalog_categories(categories, 4), 2);
    EXPECT_FALSE(zt_catalog_contains("", ""));
    EXPECT_TRUE(zt_catalog_contains("Abc", "bC"));
}

// A module loaded before the editor starts the catalogue keeps its path, so
// hot reload still sees it; an entry's library loads through the loader.
TEST_F(Catalogue, StartingAgainKeepsLoadedModulesAndLoadsEntries) {
    folder_.write("t/library.toml",
                  manifest("zentro-testlib", std::string("[build]\nshared = \"") + ZT_TEST_LIBRARY_PATH + "\"\n"));
    folder_.write("m/library.toml", manifest("missing", "[build]\nshared = \"nada.so\"\n"));
    ASSERT_EQ(scan(), 2);
    // The scan order is not assumed: lib is the index of the test library and 1 - lib that of the
    // other entry.
    int lib = named("zentro-testlib") == zt_catalog_entry(0) ? 0 : 1;
    EXPECT_FALSE(zt_catalog_is_loaded(lib));
    int at = zt_catalog_load(lib);
    ASSERT_GE(at, 0) << zt_catalog_status();
    EXPECT_STREQ(zt_catalog_status(), "");
    EXPECT_TRUE(zt_catalog_is_loaded(lib));
    // nada.so does not exist, so the load answers a negative number and leaves a reason in the
    // status that the successful load had left empty.
    EXPECT_LT(zt_catalog_load(1 - lib), 0);
    EXPECT_STRNE(zt_catalog_status(), "");
    EXPECT_EQ(zt_catalog_load(5), -1);
    EXPECT_FALSE(zt_catalog_is_loaded(5));

    // Starting the catalogue again empties its entries but leaves the loader's libraries alone, so
    // the module is still found with its path.
    ASSERT_TRUE(zt_catalog_init(runtime_));
    EXPECT_EQ(zt_catalog_count(), 0);
    const zt_api_entry* entry = zt_api_find_library_entry("zentro-testlib");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->path, ZT_TEST_LIBRARY_PATH);
    EXPECT_EQ(zt_api_runtime(), runtime_);
}

}  // namespace
