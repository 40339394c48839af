// The catalogue's standard roots: the user's library folder is listed, the
// folder the program was started in is not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../libraries/temp_folder.h"
#include "zt_catalog.h"

namespace {

class CatalogueRoots : public ::testing::Test {
  protected:
    void SetUp() override {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        cwd_ = buffer;
        const char* home = std::getenv("HOME");
        if (home != nullptr) home_ = home;
        zt_catalog_clear();
    }
    void TearDown() override {
        zt_catalog_clear();
        EXPECT_EQ(chdir(cwd_.c_str()), 0);
        if (home_) setenv("HOME", home_->c_str(), 1);
        else unsetenv("HOME");
    }
    bool listed(const std::string& name) {
        for (int i = 0; i < zt_catalog_count(); i++)
            if (name == zt_catalog_entry(i)->name) return true;
        return false;
    }

    std::string cwd_;
    std::optional<std::string> home_;
};

TEST_F(CatalogueRoots, TheUsersFolderIsListedAndTheCurrentFolderIsNot) {
    temp_folder start;
    temp_folder home;
    start.write("libraries/alheia/library.toml",
                "[library]\nname = \"alheia\"\n[build]\nshared = \"build/libalheia.so\"\n");
    home.write(".zentro/libraries/minha/library.toml", "[library]\nname = \"minha\"\n");
    home.write(".zentro/libraries/a/b/c/d/library.toml", "[library]\nname = \"funda\"\n");
    ASSERT_EQ(chdir(start.path().c_str()), 0);
    setenv("HOME", home.path().c_str(), 1);

    zt_catalog_scan_default();
    EXPECT_TRUE(listed("minha"));
    EXPECT_FALSE(listed("alheia"));
    EXPECT_FALSE(listed("funda"));  // deeper than three folders below the root
    int count = zt_catalog_count();
    EXPECT_EQ(zt_catalog_scan_default(), 0);  // a second scan adds nothing
    EXPECT_EQ(zt_catalog_count(), count);

    unsetenv("HOME");
    zt_catalog_clear();
    zt_catalog_scan_default();
    EXPECT_FALSE(listed("minha"));
}

// The libraries folder beside the program holds the manifests of the modules
// built with it; it comes before the user's folder, whose manifest of the same
// library is then not listed.
TEST_F(CatalogueRoots, TheProgramsOwnLibrariesComeFirst) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string program(self, static_cast<size_t>(n));
    program.resize(program.rfind('/'));
    const std::string own = program + "/libraries/zentro-roots-" + std::to_string(getpid());
    std::filesystem::create_directories(own);
    std::ofstream(own + "/library.toml") << "[library]\nname = \"zentro-roots\"\ndescription = \"do programa\"\n";
    temp_folder home;
    home.write(".zentro/libraries/r/library.toml",
               "[library]\nname = \"zentro-roots\"\ndescription = \"do usuario\"\n");
    setenv("HOME", home.path().c_str(), 1);

    zt_catalog_scan_default();
    std::error_code ignored;
    std::filesystem::remove_all(own, ignored);
    int found = 0;
    for (int i = 0; i < zt_catalog_count(); i++) {
        if (std::string(zt_catalog_entry(i)->name) != "zentro-roots") continue;
        found++;
        EXPECT_STREQ(zt_catalog_entry(i)->description, "do programa");
    }
    EXPECT_EQ(found, 1);
}

}  // namespace
