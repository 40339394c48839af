// The module loader: load checks and messages, the module file search, importing
// registered libraries, the table limit, loading a module and running its
// blocks, hot reload after the file changed, unloading (the module is closed).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "zt_api.h"
#include "zt_block.h"
#include "zt_doc.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_type.h"

namespace fs = std::filesystem;

namespace {

constexpr char VERSION_TYPE[] = "TestLib.Version";
constexpr char TEST_LIBRARY_ID[] = "zentro-testlib";

bool valid_utf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; k++) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

void set_mtime(const std::string& path, time_t seconds, long nanoseconds) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Each test runs in a fresh runtime with the loader initialised on it, inside
// its own temporary folder; the current folder and ZENTRO_LIBS are restored.
class ModuleLoader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zt_runtime_create(&c, nullptr));
        ASSERT_TRUE(zt_api_init(c));
        saved_cwd = fs::current_path();
        if (const char* libs = std::getenv(ZT_API_LIBS_VARIABLE); libs != nullptr) saved_libs = libs;
        unsetenv(ZT_API_LIBS_VARIABLE);
        std::string pattern = (fs::temp_directory_path() / "zt_api_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        temp = pattern;
    }

    void TearDown() override {
        if (zt_api_runtime() == c) {
            while (zt_api_library_count() > 0) zt_api_unload_at(0);
        }
        zt_api_shutdown();
        zt_runtime_destroy(&c);
        fs::current_path(saved_cwd);
        if (saved_libs) {
            setenv(ZT_API_LIBS_VARIABLE, saved_libs->c_str(), 1);
        } else {
            unsetenv(ZT_API_LIBS_VARIABLE);
        }
        std::error_code ignored;
        fs::remove_all(temp, ignored);
    }

    // A copy of a built module under the temporary folder.
    std::string copy_module(const char* built, const std::string& relative) {
        fs::path target = temp / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(built, target, fs::copy_options::overwrite_existing);
        return target.string();
    }

    // The address at which a loaded module is mapped, to tell what lies in it.
    static const void* module_base(const std::string& module) {
        void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return nullptr;
        Dl_info inside{};
        const void* base = dladdr(dlsym(handle, ZT_API_DESCRIPTOR_SYMBOL), &inside) != 0 ? inside.dli_fbase : nullptr;
        dlclose(handle);
        return base;
    }

    static bool lies_in(const void* base, const void* address) {
        Dl_info info{};
        return dladdr(address, &info) != 0 && info.dli_fbase == base;
    }

    // Replaces the file the way a build does: a new file renamed over the old
    // one (a new inode, so the mapped old file stays intact), with a given time.
    void replace_module(const char* built, const std::string& path, time_t seconds, long nanoseconds) {
        std::string fresh = path + ".new";
        fs::copy_file(built, fresh, fs::copy_options::overwrite_existing);
        set_mtime(fresh, seconds, nanoseconds);
        fs::rename(fresh, path);
    }

    // Makes a block of the version type as the runtime knows it now, evaluates
    // it and answers its output; -1 when the type is missing.
    int64_t evaluate_version() {
        zt_block_type* type = zt_api_find_type(VERSION_TYPE);
        if (type == nullptr) return -1;
        zt_block* block = zt_block_create(c, type);
        if (block == nullptr) return -1;
        zt_block_evaluate(block, c);
        int64_t result = block->outputs[0].tag == ZT_TAG_INT ? block->outputs[0].as.i : -1;
        zt_block_destroy(block, c);
        return result;
    }

    // A copy of a built module cut to `length` bytes, put at `path` the way a
    // build puts a file (renamed over it) with the given time.
    void put_truncated(const char* built, const std::string& path, uintmax_t length, time_t seconds) {
        const std::string fresh = path + ".new";
        fs::copy_file(built, fresh, fs::copy_options::overwrite_existing);
        fs::resize_file(fresh, length);
        set_mtime(fresh, seconds, 0);
        fs::rename(fresh, path);
    }

    // Appends bytes [from, to) of a built module to the file at path, in
    // place, and gives it the time: a build writing its output piece by piece.
    static void append_piece(const char* built, const std::string& path, size_t from, size_t to, time_t seconds) {
        std::ifstream in(built, std::ios::binary);
        std::string bytes(to - from, '\0');
        in.seekg(static_cast<std::streamoff>(from));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(path, std::ios::binary | std::ios::app).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        set_mtime(path, seconds, 0);
    }

    // A changed file is only noted at the first look that sees it; the next
    // look that finds it the same reloads it.
    static void first_look() { EXPECT_FALSE(zt_api_libraries_changed()) << "a change is noted first"; }

    void touch(const std::string& relative) {
        fs::path target = temp / relative;
        fs::create_directories(target.parent_path());
        std::ofstream(target) << "x";
    }

    zt_runtime_context* c = nullptr;
    fs::path saved_cwd;
    std::optional<std::string> saved_libs;
    fs::path temp;
};

TEST_F(ModuleLoader, LoadChecksTheRuntimeBeforeThePath) {
    struct Row {
        const char* name;
        bool initialised;
        const char* path;
        const char* message;
    };
    const Row rows[] = {
        {"no runtime", false, ZT_TEST_LIBRARY_PATH, "zt_api: runtime nao inicializado"},
        {"no runtime, no path", false, nullptr, "zt_api: runtime nao inicializado"},
        {"NULL path", true, nullptr, "zt_api: caminho vazio"},
        {"empty path", true, "", "zt_api: caminho vazio"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        zt_api_shutdown();
        if (row.initialised) {
            ASSERT_TRUE(zt_api_init(c));
        }
        EXPECT_EQ(zt_api_load_library(row.path), -1);
        EXPECT_STREQ(zt_api_error(), row.message);
        EXPECT_EQ(zt_api_library_count(), 0);
    }
    EXPECT_EQ(zt_api_find_type(VERSION_TYPE), nullptr);

    // A new init clears the error text; an init without a runtime fails.
    EXPECT_FALSE(zt_api_init(nullptr));
    EXPECT_STREQ(zt_api_error(), "");
    EXPECT_EQ(zt_api_runtime(), nullptr);
    EXPECT_EQ(zt_api_import_registered(), 0);
    EXPECT_EQ(zt_api_type_count(), 0);
    EXPECT_EQ(zt_api_find_type(VERSION_TYPE), nullptr);
}

TEST_F(ModuleLoader, LoadByNameReportsTheMissingFile) {
    fs::current_path(temp);
    EXPECT_EQ(zt_api_load_library_by_name("foo"), -1);
    EXPECT_STREQ(zt_api_error(), "'foo' nao encontrado (libfoo.so)");

    // A long name is cut in the message at a character boundary.
    std::string wide;
    for (int i = 0; i < 100; i++) wide += "\xC3\xA9";  // é
    EXPECT_EQ(zt_api_load_library_by_name(wide.c_str()), -1);
    std::string message = zt_api_error();
    EXPECT_LT(message.size(), ZT_API_NOT_FOUND_SIZE);
    EXPECT_EQ(message.rfind("'\xC3\xA9", 0), 0u) << message;
    EXPECT_TRUE(valid_utf8(message)) << message;
}

// The current folder is never searched, so starting the program inside an
// untrusted folder runs none of its modules.
TEST_F(ModuleLoader, FindSearchesTheFoldersInOrder) {
    const std::string probe = "zt-api-probe";
    const std::string file = "lib" + probe + ".so";
    std::optional<std::string> saved_home;
    if (const char* home = std::getenv("HOME"); home != nullptr) saved_home = home;
    unsetenv("HOME");
    fs::create_directories(temp / "work");
    fs::current_path(temp / "work");
    char path[ZT_API_PATH_SIZE];

    touch("work/build/" + file);
    touch("work/libraries/" + probe + "/build/" + file);
    touch("work/" + file);
    EXPECT_FALSE(zt_api_find_library_file(probe.c_str(), path, sizeof path));
    EXPECT_STREQ(path, "");

    // $HOME/.zentro comes last; an empty HOME or ZENTRO_LIBS is no candidate.
    setenv("HOME", "", 1);
    setenv(ZT_API_LIBS_VARIABLE, "", 1);
    EXPECT_FALSE(zt_api_find_library_file(probe.c_str(), path, sizeof path));
    touch("home/.zentro/" + file);
    const std::string home = (temp / "home").string();
    setenv("HOME", home.c_str(), 1);
    ASSERT_TRUE(zt_api_find_library_file(probe.c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), home + "/.zentro/" + file);
    touch("libs/" + file);
    const std::string libs = (temp / "libs").string();
    setenv(ZT_API_LIBS_VARIABLE, libs.c_str(), 1);
    ASSERT_TRUE(zt_api_find_library_file(probe.c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), libs + "/" + file);

    // A candidate that does not fit the buffer is skipped, never cut.
    const std::string in_home = home + "/.zentro/" + file;
    setenv(ZT_API_LIBS_VARIABLE, (libs + "/../libs/../libs/../libs/../libs").c_str(), 1);
    const std::string long_one = libs + "/../libs/../libs/../libs/../libs/" + file;
    ASSERT_LT(in_home.size(), long_one.size());
    ASSERT_TRUE(zt_api_find_library_file(probe.c_str(), path, in_home.size() + 1));
    EXPECT_EQ(std::string(path), in_home);
    EXPECT_FALSE(zt_api_find_library_file(probe.c_str(), path, in_home.size()));
    EXPECT_STREQ(path, "");

    if (saved_home) {
        setenv("HOME", saved_home->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

TEST_F(ModuleLoader, FindLooksBesideTheProgram) {
    fs::current_path(temp);
    char path[ZT_API_PATH_SIZE];
    // The test modules are built beside the test program.
    ASSERT_TRUE(zt_api_find_library_file("test_library", path, sizeof path));
    EXPECT_TRUE(fs::equivalent(path, ZT_TEST_LIBRARY_PATH)) << path;
    EXPECT_EQ(fs::path(path).parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
}

TEST_F(ModuleLoader, FindRefusesBadArguments) {
    fs::current_path(temp);
    const std::string too_long(122, 'n');   // lib<name>.so: 128 bytes
    const std::string longest(121, 'n');    // 127 bytes
    touch("build/lib" + too_long + ".so");
    touch("build/lib" + longest + ".so");
    setenv(ZT_API_LIBS_VARIABLE, "build", 1);
    char path[ZT_API_PATH_SIZE];
    struct Row {
        const char* name;
        const char* library;
        char* buffer;
        size_t size;
    };
    const Row rows[] = {
        {"NULL name", nullptr, path, sizeof path},
        {"empty name", "", path, sizeof path},
        {"file name over 127 bytes", too_long.c_str(), path, sizeof path},
        {"no buffer", "test_library", nullptr, sizeof path},
        {"buffer of size 0", "test_library", path, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(zt_api_find_library_file(row.library, row.buffer, row.size));
    }
    ASSERT_TRUE(zt_api_find_library_file(longest.c_str(), path, sizeof path));
    EXPECT_EQ(std::string(path), "build/lib" + longest + ".so");
}

// A module found by a library's name must be that library: one that gives
// another id is refused with both ids named, and nothing is loaded.
TEST_F(ModuleLoader, LoadByNameLoadsTheFoundFileOfThatLibrary) {
    const std::string other = copy_module(ZT_TEST_LIBRARY_PATH, "libs/libzt-api-byname.so");
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, std::string("libs/lib") + TEST_LIBRARY_ID + ".so");
    setenv(ZT_API_LIBS_VARIABLE, (temp / "libs").c_str(), 1);
    fs::current_path(temp);

    EXPECT_EQ(zt_api_load_library_by_name("zt-api-byname"), -1);
    EXPECT_EQ(std::string(zt_api_error()),
              other + ": o módulo é '" + TEST_LIBRARY_ID + "', não 'zt-api-byname'");
    EXPECT_EQ(zt_api_library_count(), 0);
    EXPECT_FALSE(module_open(other));

    int index = zt_api_load_library_by_name(TEST_LIBRARY_ID);
    ASSERT_EQ(index, 0) << zt_api_error();
    const zt_api_entry* entry = zt_api_library_entry(index);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, TEST_LIBRARY_ID);
    EXPECT_EQ(std::string(entry->path), module);
    EXPECT_TRUE(zt_api_is_loaded(TEST_LIBRARY_ID));
    EXPECT_FALSE(zt_api_is_loaded("zentro-test"));
    EXPECT_FALSE(zt_api_is_loaded(nullptr));
    EXPECT_EQ(zt_api_find_library_entry(TEST_LIBRARY_ID), entry);
    EXPECT_EQ(zt_api_find_library_entry("zt-api-byname"), nullptr);
}

TEST_F(ModuleLoader, ImportAddsOnlyLibrariesNotInTheTable) {
    static const zt_category_record category = {"Importados", 1, 0.5f, 0.25f, 1, 0.5f, 0.25f, 0.125f, 1};
    zt_library* first = zt_library_new(c, "zentro-first");
    zt_library_set_category(first, &category);
    zt_library_add_type(first, zt_type_create(c, "First.A", nullptr, 0, nullptr, 0, nullptr));
    zt_library_add_type(first, zt_type_create(c, "First.B", nullptr, 0, nullptr, 0, nullptr));
    zt_library* unnamed = zt_library_new(c, "");

    ASSERT_EQ(zt_api_import_registered(), 2);
    EXPECT_EQ(zt_api_import_registered(), 2);
    ASSERT_EQ(zt_api_library_count(), 2);

    const zt_api_entry* entry = zt_api_library_entry(0);
    EXPECT_STREQ(entry->name, "zentro-first");
    EXPECT_STREQ(entry->path, "");
    EXPECT_EQ(entry->library, first);
    EXPECT_EQ(entry->type_count, 2);
    EXPECT_EQ(entry->mtime_ns, 0);
    EXPECT_EQ(entry->module.handle, nullptr);
    ASSERT_NE(entry->category, nullptr);
    EXPECT_STREQ(entry->category->name, "Importados");
    EXPECT_FLOAT_EQ(entry->category->dark_b, 0.125f);
    EXPECT_EQ(zt_api_library_entry(1)->library, unnamed);
    EXPECT_STREQ(zt_api_library_entry(1)->name, "?");
    EXPECT_EQ(zt_api_library_entry(1)->category, nullptr);
    EXPECT_EQ(zt_api_library_entry(2), nullptr);
    EXPECT_EQ(zt_api_library_entry(-1), nullptr);

    // Entries without a path are never reloaded.
    EXPECT_FALSE(zt_api_reload_library(0));
    EXPECT_EQ(zt_api_library_count(), 2);

    zt_library_new(c, "zentro-later");
    EXPECT_EQ(zt_api_import_registered(), 3);
    EXPECT_STREQ(zt_api_library_entry(2)->name, "zentro-later");

    // Unloading an imported entry takes its library and types out of the runtime.
    ASSERT_TRUE(zt_api_unload_library(0));
    EXPECT_EQ(zt_runtime_find_library(c, "zentro-first"), nullptr);
    EXPECT_EQ(zt_api_find_type("First.A"), nullptr);
    EXPECT_EQ(zt_api_library_entry(0)->library, unnamed);
}

TEST_F(ModuleLoader, TheTableHoldsAtMost64Libraries) {
    for (int i = 0; i < ZT_API_MAX_LIBRARIES + 1; i++) {
        ASSERT_NE(zt_library_new(c, ("zentro-small-" + std::to_string(i)).c_str()), nullptr);
    }
    EXPECT_EQ(zt_api_import_registered(), ZT_API_MAX_LIBRARIES);
    EXPECT_STREQ(zt_api_library_entry(ZT_API_MAX_LIBRARIES - 1)->name, "zentro-small-63");

    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libfull.so");
    EXPECT_EQ(zt_api_load_library(module.c_str()), -1);
    EXPECT_STREQ(zt_api_error(), "zt_api: limite de modulos atingido");
    EXPECT_EQ(zt_api_find_type(VERSION_TYPE), nullptr);
    EXPECT_FALSE(module_open(module));

    // A freed place takes the next load.
    zt_api_unload_at(0);
    EXPECT_EQ(zt_api_load_library(module.c_str()), ZT_API_MAX_LIBRARIES - 1) << zt_api_error();
}

TEST_F(ModuleLoader, LoadedModuleRunsAndHotReloadRunsTheNewBuild) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libhot.so");
    set_mtime(module, 1700000000, 5);
    const int types_before = zt_api_type_count();

    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    const zt_api_entry* entry = zt_api_library_entry(0);
    EXPECT_STREQ(entry->name, TEST_LIBRARY_ID);
    EXPECT_EQ(std::string(entry->path), module);
    EXPECT_EQ(entry->type_count, 1);
    EXPECT_EQ(entry->mtime_ns, 1700000000LL * 1000000000LL + 5);
    EXPECT_NE(entry->module.handle, nullptr);
    ASSERT_NE(entry->category, nullptr);
    EXPECT_STREQ(entry->category->name, "Teste");
    EXPECT_EQ(zt_runtime_find_library(c, TEST_LIBRARY_ID), entry->library);
    EXPECT_EQ(zt_api_type_count(), types_before + 1);
    EXPECT_EQ(evaluate_version(), 1);
    EXPECT_FALSE(zt_api_libraries_changed());
    EXPECT_EQ(zt_api_reload_changed(), 0);

    replace_module(ZT_TEST_LIBRARY_V2_PATH, module, 1700000100, 7);
    first_look();
    EXPECT_TRUE(zt_api_libraries_changed());
    EXPECT_TRUE(zt_api_libraries_changed());  // asking again changes nothing
    EXPECT_EQ(evaluate_version(), 1);         // the old build runs until the reload

    EXPECT_EQ(zt_api_reload_changed(), 1) << zt_api_error();
    EXPECT_FALSE(zt_api_libraries_changed());
    ASSERT_EQ(zt_api_library_count(), 1);
    entry = zt_api_library_entry(0);
    EXPECT_EQ(entry->mtime_ns, 1700000100LL * 1000000000LL + 7);
    EXPECT_STREQ(entry->category->name, "Teste");
    EXPECT_EQ(evaluate_version(), 2);
    EXPECT_EQ(zt_api_type_count(), types_before + 1);
    EXPECT_EQ(zt_api_reload_changed(), 0);
}

TEST_F(ModuleLoader, ReloadByIndexRunsTheNewBuild) {
    zt_library_new(c, "zentro-builtin");
    ASSERT_EQ(zt_api_import_registered(), 1);
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libreload.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 1) << zt_api_error();
    EXPECT_EQ(evaluate_version(), 1);

    replace_module(ZT_TEST_LIBRARY_V2_PATH, module, 1700000200, 0);
    EXPECT_FALSE(zt_api_reload_library(2));
    EXPECT_FALSE(zt_api_reload_library(-1));
    EXPECT_FALSE(zt_api_reload_library(0));  // the built-in entry has no path
    ASSERT_TRUE(zt_api_reload_library(1)) << zt_api_error();
    EXPECT_EQ(evaluate_version(), 2);
    EXPECT_EQ(zt_api_library_count(), 2);
    EXPECT_FALSE(zt_api_libraries_changed());

    // A reload whose file is gone loses the entry and says why.
    fs::remove(module);
    EXPECT_FALSE(zt_api_reload_library(1));
    EXPECT_NE(std::string(zt_api_error()).find(module), std::string::npos) << zt_api_error();
    EXPECT_EQ(zt_api_library_count(), 1);
    EXPECT_EQ(zt_api_find_type(VERSION_TYPE), nullptr);
}

TEST_F(ModuleLoader, ReloadChangedReloadsTheChangedEntryInItsPlace) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libtwice.so");
    const std::string other = copy_module(ZT_TEST_LIBRARY_PATH, "libother.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    setenv("ZT_TEST_LIBRARY_ID", "zentro-other", 1);
    ASSERT_EQ(zt_api_load_library(other.c_str()), 1) << zt_api_error();
    unsetenv("ZT_TEST_LIBRARY_ID");

    replace_module(ZT_TEST_LIBRARY_V2_PATH, module, 1700000300, 0);
    first_look();
    EXPECT_EQ(zt_api_reload_changed(), 1);
    EXPECT_STREQ(zt_api_error(), "");
    ASSERT_EQ(zt_api_library_count(), 2);
    EXPECT_EQ(std::string(zt_api_library_entry(0)->path), module);
    EXPECT_STREQ(zt_api_library_entry(0)->name, TEST_LIBRARY_ID);
    EXPECT_EQ(std::string(zt_api_library_entry(1)->path), other);
    // The runtime finds the oldest library's type first: unload the untouched
    // one so the reloaded build answers.
    zt_api_unload_at(1);
    EXPECT_EQ(evaluate_version(), 2);
    zt_api_unload_at(0);
    EXPECT_EQ(zt_api_find_type(VERSION_TYPE), nullptr);
}

// Loading a library that the runtime holds already, from its module again or
// over a library built into the program, would show its category and every
// block twice: it is refused and registers nothing.
TEST_F(ModuleLoader, ASecondCopyOfALibraryIsRefused) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libonce.so");
    const std::string copy = copy_module(ZT_TEST_LIBRARY_V2_PATH, "libcopy.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    const int libraries = zt_runtime_library_count(c);
    const int types = zt_api_type_count();
    for (const std::string& path : {module, copy}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(zt_api_load_library(path.c_str()), -1);
        EXPECT_STREQ(zt_api_error(), "zt_api: 'zentro-testlib' ja esta carregada");
        EXPECT_EQ(zt_api_library_count(), 1);
        EXPECT_EQ(zt_runtime_library_count(c), libraries);
        EXPECT_EQ(zt_api_type_count(), types);
    }
    EXPECT_TRUE(module_open(module)) << "the loaded copy stays";
    EXPECT_FALSE(module_open(copy));
    EXPECT_EQ(evaluate_version(), 1);

    // A library of the program's own under that id is not replaced either.
    zt_api_unload_at(0);
    zt_library_new(c, TEST_LIBRARY_ID);
    EXPECT_EQ(zt_api_load_library(copy.c_str()), -1);
    EXPECT_STREQ(zt_api_error(), "zt_api: 'zentro-testlib' ja esta carregada");
    EXPECT_EQ(zt_api_find_type(VERSION_TYPE), nullptr);
    EXPECT_FALSE(module_open(copy));
}

// A module file replaced by one that cannot be used: the reload says why, the
// old build keeps running in the same entry, the same file is not tried again,
// and a good file later reloads as usual.
TEST_F(ModuleLoader, AFailedHotReloadKeepsTheOldLibrary) {
    const std::string text_file = (temp / "not-a-module").string();
    std::ofstream(text_file) << "not a shared object";
    struct Row {
        const char* name;
        std::string replacement;
        const char* fail_version;  // ZT_TEST_LIBRARY_FAIL while reloading, or NULL
        std::string message_part;
    };
    const std::vector<Row> rows = {
        {"not a shared object", text_file, nullptr, "libbroken.so"},
        {"no descriptor", ZT_TEST_BACKEND_PATH, nullptr, "nao exporta 'zentro_library_descriptor'"},
        {"init fails", ZT_TEST_LIBRARY_V2_PATH, "2", "init failed for 'zentro-testlib'"},
    };
    time_t seconds = 1700001000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libbroken.so");
        ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
        zt_block* running = zt_block_create(c, zt_api_find_type(VERSION_TYPE));
        ASSERT_NE(running, nullptr);

        replace_module(row.replacement.c_str(), module, ++seconds, 0);
        first_look();
        if (row.fail_version != nullptr) setenv("ZT_TEST_LIBRARY_FAIL", row.fail_version, 1);
        EXPECT_EQ(zt_api_reload_changed(), 0);
        unsetenv("ZT_TEST_LIBRARY_FAIL");
        EXPECT_NE(std::string(zt_api_error()).find(row.message_part), std::string::npos) << zt_api_error();
        EXPECT_EQ(std::string(zt_api_error()).find("/proc/self/fd"), std::string::npos) << zt_api_error();
        ASSERT_EQ(zt_api_library_count(), 1);
        EXPECT_STREQ(zt_api_library_entry(0)->name, TEST_LIBRARY_ID);
        EXPECT_EQ(std::string(zt_api_library_entry(0)->path), module);
        EXPECT_EQ(zt_api_library_entry(0)->type_count, 1);
        EXPECT_EQ(evaluate_version(), 1) << "the old build still runs";
        EXPECT_FALSE(zt_api_libraries_changed()) << "the failed file is not tried again";
        zt_block_destroy(running, c);

        replace_module(ZT_TEST_LIBRARY_V2_PATH, module, ++seconds, 0);
        first_look();
        EXPECT_EQ(zt_api_reload_changed(), 1) << zt_api_error();
        EXPECT_EQ(evaluate_version(), 2);
        zt_api_unload_at(0);
        EXPECT_EQ(zt_api_library_count(), 0);
    }
}

TEST_F(ModuleLoader, AFileWhoseTimeReadsZeroNeverCountsAsChanged) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libzero.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    set_mtime(module, 0, 0);
    EXPECT_FALSE(zt_api_libraries_changed());
    EXPECT_EQ(zt_api_reload_changed(), 0);
    EXPECT_EQ(zt_api_library_count(), 1);

    // Nor does a file that cannot be read any more.
    fs::remove(module);
    EXPECT_FALSE(zt_api_libraries_changed());
    EXPECT_EQ(zt_api_reload_changed(), 0);
    EXPECT_EQ(evaluate_version(), 1);
}

TEST_F(ModuleLoader, UnloadRemovesTheTypesAndClosesTheModule) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libunload.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    EXPECT_TRUE(module_open(module));

    // An instance that outlives its type is left inert, not dangling.
    zt_block* survivor = zt_block_create(c, zt_api_find_type(VERSION_TYPE));
    ASSERT_NE(survivor, nullptr);
    ASSERT_NE(survivor->state, nullptr);

    ASSERT_TRUE(zt_api_unload_library(0));
    EXPECT_EQ(zt_api_library_count(), 0);
    EXPECT_EQ(zt_api_find_type(VERSION_TYPE), nullptr);
    EXPECT_EQ(zt_runtime_find_library(c, TEST_LIBRARY_ID), nullptr);
    EXPECT_FALSE(zt_api_is_loaded(TEST_LIBRARY_ID));
    EXPECT_FALSE(module_open(module));
    EXPECT_EQ(survivor->type, nullptr);
    EXPECT_EQ(survivor->state, nullptr);
    zt_block_evaluate(survivor, c);
    zt_block_destroy(survivor, c);

    EXPECT_FALSE(zt_api_unload_library(0));
    EXPECT_FALSE(zt_api_unload_library(-1));
    zt_api_unload_at(5);  // outside the table: nothing
}

TEST_F(ModuleLoader, LaterEntriesMoveDownWithTheirOwnCopies) {
    const std::string first = copy_module(ZT_TEST_LIBRARY_PATH, "libfirst.so");
    const std::string second = copy_module(ZT_TEST_LIBRARY_V2_PATH, "libsecond.so");
    ASSERT_EQ(zt_api_load_library(first.c_str()), 0) << zt_api_error();
    setenv("ZT_TEST_LIBRARY_ID", "zentro-second", 1);
    ASSERT_EQ(zt_api_load_library(second.c_str()), 1) << zt_api_error();
    unsetenv("ZT_TEST_LIBRARY_ID");

    zt_api_unload_at(0);
    EXPECT_FALSE(module_open(first));
    EXPECT_TRUE(module_open(second));
    ASSERT_EQ(zt_api_library_count(), 1);
    const zt_api_entry* entry = zt_api_library_entry(0);
    EXPECT_EQ(std::string(entry->path), second);
    ASSERT_NE(entry->category, nullptr);
    EXPECT_EQ(entry->category, &entry->category_copy);
    EXPECT_EQ(entry->category->name, entry->category_name);
    EXPECT_STREQ(entry->category->name, "Teste");
    EXPECT_EQ(evaluate_version(), 2);
}

TEST_F(ModuleLoader, AnEntryKeepsNoPointerIntoItsModule) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libcopies.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    const zt_api_entry* entry = zt_api_library_entry(0);

    const void* base = module_base(module);
    ASSERT_NE(base, nullptr);
    auto in_module = [base](const void* address) { return lies_in(base, address); };
    // Neither the library's record nor the entry's copy lives in the module.
    ASSERT_NE(zt_library_category(entry->library), nullptr);
    EXPECT_FALSE(in_module(zt_library_category(entry->library)));
    EXPECT_FALSE(in_module(zt_library_category(entry->library)->name));
    ASSERT_NE(entry->category, nullptr);
    EXPECT_FALSE(in_module(entry->category));
    EXPECT_FALSE(in_module(entry->category->name));
    EXPECT_FALSE(in_module(entry->name));
    EXPECT_FALSE(in_module(entry->path));
}

TEST_F(ModuleLoader, DocumentationOfAModuleOutlivesItAndFollowsItsReload) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libdocumented.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();

    const void* base = module_base(module);
    ASSERT_NE(base, nullptr);
    auto in_module = [base](const void* address) { return lies_in(base, address); };
    const zt_doc_entry* doc = zt_doc_find(VERSION_TYPE);
    ASSERT_NE(doc, nullptr);
    for (const char* text : {doc->block_id, doc->function_name, doc->source_path, doc->description}) {
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(in_module(text)) << text;
    }

    // Unloading closes the module; the registry still reads whole texts.
    ASSERT_TRUE(zt_api_unload_library(0));
    ASSERT_FALSE(module_open(module));
    doc = zt_doc_find(VERSION_TYPE);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->block_id, VERSION_TYPE);
    EXPECT_STREQ(doc->function_name, "version_evaluate");
    EXPECT_STREQ(doc->source_path, "libraries/zentro-testlib/src/test_library.cpp");
    EXPECT_STREQ(doc->description, "responde a versão 1 do módulo");

    // The new build registers again under the same id and its text replaces the old one.
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    replace_module(ZT_TEST_LIBRARY_V2_PATH, module, 1700000400, 0);
    first_look();
    ASSERT_EQ(zt_api_reload_changed(), 1) << zt_api_error();
    EXPECT_EQ(evaluate_version(), 2);
    const int count = zt_doc_count();
    zt_api_unload_at(0);
    doc = zt_doc_find(VERSION_TYPE);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->description, "responde a versão 2 do módulo");
    EXPECT_EQ(zt_doc_count(), count);
}

TEST_F(ModuleLoader, ModulesThatCannotBeUsedFailCleanly) {
    const std::string text_file = (temp / "libnot-a-module.so").string();
    std::ofstream(text_file) << "not a shared object";
    const std::string missing = (temp / "libmissing.so").string();
    struct Row {
        const char* name;
        std::string path;
        std::string expected;  // exact message, or "" to ask only for the path in it
    };
    const std::vector<Row> rows = {
        {"no descriptor symbol", ZT_TEST_BACKEND_PATH,
         std::string(ZT_TEST_BACKEND_PATH) + ": nao exporta 'zentro_library_descriptor'"},
        {"missing file", missing, ""},
        {"not a shared object", text_file, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool open_before = module_open(row.path);  // other tests may hold the backend module
        EXPECT_EQ(zt_api_load_library(row.path.c_str()), -1);
        if (!row.expected.empty()) {
            EXPECT_EQ(std::string(zt_api_error()), row.expected);
        } else {
            EXPECT_NE(std::string(zt_api_error()).find(row.path), std::string::npos) << zt_api_error();
        }
        EXPECT_EQ(zt_api_library_count(), 0);
        EXPECT_EQ(module_open(row.path), open_before);
    }
}

TEST_F(ModuleLoader, ARefusedRegistrationKeepsTheRegistryMessage) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "librefused.so");
    const int libraries_before = zt_runtime_library_count(c);
    setenv("ZT_TEST_LIBRARY_FAIL", "1", 1);
    int index = zt_api_load_library(module.c_str());
    unsetenv("ZT_TEST_LIBRARY_FAIL");
    EXPECT_EQ(index, -1);
    EXPECT_EQ(std::string(zt_api_error()), module + ": zt_library_register: init failed for 'zentro-testlib'");
    EXPECT_EQ(zt_api_library_count(), 0);
    EXPECT_EQ(zt_runtime_library_count(c), libraries_before);
    EXPECT_EQ(zt_api_find_type(VERSION_TYPE), nullptr);
    EXPECT_FALSE(module_open(module));
}

TEST_F(ModuleLoader, ShutdownLeavesLoadedModulesRunning) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libshutdown.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    ASSERT_NE(zt_block_create(c, zt_api_find_type(VERSION_TYPE)), nullptr);

    zt_api_shutdown();
    EXPECT_EQ(zt_api_runtime(), nullptr);
    EXPECT_EQ(zt_api_library_count(), 0);
    // The library stays in the runtime with its code: its blocks still run,
    // and the teardown runs the instance's and the library's deinit.
    EXPECT_TRUE(module_open(module));
    ASSERT_NE(zt_runtime_find_type(c, VERSION_TYPE), nullptr);
    zt_runtime_destroy(&c);
}

// A module file cut short (a build still writing it, a copy that stopped)
// names bytes it does not hold: mapped, it would kill the program at the first
// touch of a missing page. It is refused before it is mapped, with a message
// naming the file.
TEST_F(ModuleLoader, ATruncatedModuleIsRefusedBeforeItIsMapped) {
    const uintmax_t size = fs::file_size(ZT_TEST_LIBRARY_PATH);
    ASSERT_GT(size, 3u * 4096u);
    const struct Row {
        const char* name;
        uintmax_t length;
    } rows[] = {
        {"empty", 0},
        {"part of the ELF header", 20},
        {"the ELF header alone", 64},
        {"part of the program headers", 64 + 56 + 8},
        {"a quarter", size / 4},
        {"half", size / 2},
        {"all but the last page", size - 4096},
        {"all but one byte", size - 1},
    };
    time_t seconds = 1700003000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string module = (temp / "libcut.so").string();
        put_truncated(ZT_TEST_LIBRARY_PATH, module, row.length, ++seconds);
        EXPECT_EQ(zt_api_load_library(module.c_str()), -1);
        const std::string message = zt_api_error();
        EXPECT_EQ(message.rfind(module + ": arquivo truncado", 0), 0u) << message;
        EXPECT_EQ(zt_api_library_count(), 0);
        EXPECT_EQ(zt_api_find_type(VERSION_TYPE), nullptr);
        EXPECT_FALSE(module_open(module));
    }
    // The whole file loads.
    fs::copy_file(ZT_TEST_LIBRARY_PATH, temp / "libcut.so", fs::copy_options::overwrite_existing);
    EXPECT_EQ(zt_api_load_library((temp / "libcut.so").c_str()), 0) << zt_api_error();
}

TEST_F(ModuleLoader, AHotReloadOfATruncatedFileKeepsTheOldBuild) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libshort.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    const uintmax_t size = fs::file_size(ZT_TEST_LIBRARY_V2_PATH);
    time_t seconds = 1700004000;
    for (uintmax_t length : {uintmax_t{100}, size / 3, size - 1}) {
        SCOPED_TRACE(length);
        put_truncated(ZT_TEST_LIBRARY_V2_PATH, module, length, ++seconds);
        first_look();
        EXPECT_EQ(zt_api_reload_changed(), 0);
        const std::string message = zt_api_error();
        EXPECT_EQ(message.rfind("libshort.so: arquivo truncado", 0), 0u) << message;
        EXPECT_EQ(evaluate_version(), 1) << "the old build still runs";
        EXPECT_FALSE(zt_api_libraries_changed()) << "the refused file is not tried again";
    }
    replace_module(ZT_TEST_LIBRARY_V2_PATH, module, ++seconds, 0);
    first_look();
    EXPECT_EQ(zt_api_reload_changed(), 1) << zt_api_error();
    EXPECT_EQ(evaluate_version(), 2);
}

// A build writes its output in pieces: a file seen growing between two looks
// is left alone, and loaded once it held still.
TEST_F(ModuleLoader, AFileBeingWrittenIsReloadedOnceItHeldStill) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libwritten.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    const size_t size = static_cast<size_t>(fs::file_size(ZT_TEST_LIBRARY_V2_PATH));
    const size_t pieces[] = {size / 3, 2 * size / 3, size};
    time_t seconds = 1700005000;
    put_truncated(ZT_TEST_LIBRARY_V2_PATH, module, pieces[0], ++seconds);  // a new file, as a linker makes it
    first_look();
    for (size_t i = 1; i < std::size(pieces); i++) {
        SCOPED_TRACE(pieces[i]);
        append_piece(ZT_TEST_LIBRARY_V2_PATH, module, pieces[i - 1], pieces[i], ++seconds);
        EXPECT_EQ(zt_api_reload_changed(), 0);
        EXPECT_STREQ(zt_api_error(), "") << "a file still changing is not tried";
        EXPECT_EQ(evaluate_version(), 1);
    }
    EXPECT_TRUE(zt_api_libraries_changed()) << "the whole file held still";
    EXPECT_EQ(zt_api_reload_changed(), 1) << zt_api_error();
    EXPECT_EQ(evaluate_version(), 2);
    EXPECT_FALSE(zt_api_libraries_changed());
}

// What a module hands the runtime for its types and its library lives on in
// the runtime's own copies: nothing of a loaded library points into its module.
TEST_F(ModuleLoader, ATypeKeepsItsOwnCopiesOfTheModulesTexts) {
    const std::string module = copy_module(ZT_TEST_LIBRARY_PATH, "libtexts.so");
    ASSERT_EQ(zt_api_load_library(module.c_str()), 0) << zt_api_error();
    const void* base = module_base(module);
    ASSERT_NE(base, nullptr);
    const zt_block_type* type = zt_api_find_type(VERSION_TYPE);
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->spec, nullptr);
    ASSERT_NE(type->defaults, nullptr);
    EXPECT_STREQ(type->spec, "versão 1 de %1");
    EXPECT_STREQ(type->defaults, "módulo");
    for (const char* text : {type->spec, type->defaults, static_cast<const char*>(type->name), zt_library_name(type->library),
                             zt_library_category(type->library)->name}) {
        EXPECT_FALSE(lies_in(base, text)) << text;
    }
    EXPECT_FALSE(lies_in(base, zt_library_category(type->library)));
}

}  // namespace
