// The catalogue's standard roots: the user's library folder is listed, the
// folder the program was started in is not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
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

}  // namespace
