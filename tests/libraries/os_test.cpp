// The os library: facts of this machine compared with what the system says,
// the os-release and uptime rules on files the tests write, and the blocks
// run by flag scripts.
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "library_script_fixture.h"
#include "temp_folder.h"
#include "zt_doc.h"
#include "zt_os.h"

namespace {

using libscript::script_row;

// Runs a function that fills a caller's buffer and returns the text. The buffer starts empty, so a
// function that writes nothing gives "". Facts of 512 bytes or more would be cut.
std::string fact(int (*function)(char*, size_t)) {
    char buffer[512] = "";
    function(buffer, sizeof buffer);
    return buffer;
}

TEST(OsFacts, DistroComesFromPrettyName) {
    temp_folder folder;
    struct row {
        const char* name;
        const char* first;   // nullptr: no such file
        const char* second;  // nullptr: no such file
        const char* expected;
    };
    // Quotes are removed only as a matching pair around the value, so a single quote character,
    // which is both first and last, stays. The carriage return of a CRLF line is dropped. The
    // second file is read when the first is missing or has no matching line, and its last line
    // needs no line feed.
    const row rows[] = {
        {"double quotes", "NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", nullptr,
         "Debian GNU/Linux 12 (bookworm)"},
        {"single quotes", "PRETTY_NAME='Ubuntu 24.04 LTS'\n", nullptr, "Ubuntu 24.04 LTS"},
        {"no quotes, CRLF", "PRETTY_NAME=Arch Linux\r\n", nullptr, "Arch Linux"},
        {"mismatched quotes stay", "PRETTY_NAME=\"Fedora'\n", nullptr, "\"Fedora'"},
        {"a lone quote stays", "PRETTY_NAME=\"\n", nullptr, "\""},
        {"the first line wins", "PRETTY_NAME=Um\nPRETTY_NAME=Dois\n", nullptr, "Um"},
        {"a key must start the line", " PRETTY_NAME=Nao\n", "PRETTY_NAME=Sim\n", "Sim"},
        {"the second file when the first has none", "NAME=Alpine\n", "PRETTY_NAME=\"Alpine Linux v3\"", "Alpine Linux v3"},
        {"the second file when the first is missing", nullptr, "PRETTY_NAME=Void\n", "Void"},
        {"neither file: the system name", nullptr, nullptr, "Linux"},
        {"no PRETTY_NAME anywhere", "NAME=x\n", "ID=y\n", "Linux"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string first = folder / "etc-os-release";
        const std::string second = folder / "usr-lib-os-release";
        // All rows share one folder, so the files of the row before must go first; otherwise a row
        // with nullptr would find them. Removing a file that is not there does no harm.
        std::remove(first.c_str());
        std::remove(second.c_str());
        if (r.first != nullptr) folder.write("etc-os-release", r.first);
        if (r.second != nullptr) folder.write("usr-lib-os-release", r.second);
        const char* paths[] = {first.c_str(), second.c_str()};
        char buffer[256] = "";
        const int length = zt_os_distro_from(paths, 2, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, r.expected);
        EXPECT_EQ(length, static_cast<int>(std::strlen(r.expected)));
    }
}

TEST(OsFacts, TextsAreCutLikeSnprintf) {
    char small[4] = "xyz";
    // The result is the full length of "Linux", 5, although only three letters and the terminating
    // zero fit into four bytes. A caller can detect a cut text by a result not below the buffer
    // size.
    EXPECT_EQ(zt_os_name(small, sizeof small), 5);
    EXPECT_STREQ(small, "Lin");
    // A null buffer is allowed with size 0, to ask for the length alone.
    EXPECT_EQ(zt_os_name(nullptr, 0), 5);
    char untouched[2] = "q";
    EXPECT_EQ(zt_os_name(untouched, 0), 5);
    // With size 0 not even the terminating zero may be written.
    EXPECT_STREQ(untouched, "q");
}

TEST(OsFacts, UptimeIsTheFirstNumberInWholeSeconds) {
    temp_folder folder;
    struct row {
        const char* name;
        const char* text;  // nullptr: no file
        int64_t expected;
    };
    // The fraction is dropped, not rounded: 12345.99 gives 12345. A missing file, a text without a
    // number and a negative number all give 0.
    const row rows[] = {
        {"two numbers", "12345.99 678.5\n", 12345},
        {"no file", nullptr, 0},
        {"no number", "abc\n", 0},
        {"negative", "-5 1\n", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = folder / "uptime";
        std::remove(path.c_str());
        if (r.text != nullptr) folder.write("uptime", r.text);
        EXPECT_EQ(zt_os_uptime_from(path.c_str()), r.expected);
    }
}

TEST(OsFacts, ThisMachine) {
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(fact(zt_os_name), "Linux");
    EXPECT_EQ(fact(zt_os_version), system.release);
    EXPECT_EQ(fact(zt_os_arch), system.machine);
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    EXPECT_EQ(fact(zt_os_hostname), host);
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(fact(zt_os_user), user->pw_name);
    EXPECT_EQ(zt_os_cpus(), sysconf(_SC_NPROCESSORS_ONLN));
    // The multiplication binds tighter than the shift, so the whole byte count is divided by 2^20.
    // With 4194304 pages of 4096 bytes this gives 16384.
    EXPECT_EQ(zt_os_memory_mb(),
              static_cast<int64_t>(static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) >> 20));
    EXPECT_GT(zt_os_memory_mb(), 0);
    double uptime = 0.0;
    FILE* file = std::fopen("/proc/uptime", "r");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fscanf(file, "%lf", &uptime), 1);
    std::fclose(file);
    // The file was read before these calls, so the library may only report the same second or a
    // later one. Two seconds of slack cover the time between the readings.
    EXPECT_GE(zt_os_uptime_s(), static_cast<int64_t>(uptime));
    EXPECT_LE(zt_os_uptime_s(), static_cast<int64_t>(uptime) + 2);
    const char* releases[] = {"/etc/os-release", "/usr/lib/os-release"};
    char distro[256] = "";
    zt_os_distro_from(releases, 2, distro, sizeof distro);
    // The plain call must agree with the two usual paths tried in this order, /etc before
    // /usr/lib.
    EXPECT_EQ(fact(zt_os_distro), distro);
}

// --- blocks in scripts -----------------------------------------------------------

class OsScripts : public libscript::LibraryScripts {
  protected:
    // The base libraries are registered first and the os library is added to the same context.
    void register_libraries() override {
        LibraryScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_os_descriptor()), nullptr);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so HOME is put back for the tests that
        // follow, or removed again if it was not set at the start.
        if (had_home_) setenv("HOME", home_.c_str(), 1);
        else unsetenv("HOME");
        LibraryScripts::TearDown();
    }
    // Keeps a text alive as long as the fixture and returns a pointer to it. Adding to the end of
    // a deque does not move its elements, so earlier pointers stay valid; a vector could move
    // short strings and leave them dangling.
    const char* keep(const std::string& text) { return kept_.emplace_back(text).c_str(); }

    // Members are initialized in the order of declaration, so had_home_ must stay above home_,
    // which reads it. Both are taken when the fixture is built, before a test body can change
    // HOME. The check also avoids building a string from a null pointer.
    bool had_home_ = std::getenv("HOME") != nullptr;
    std::string home_ = had_home_ ? std::getenv("HOME") : "";
    std::deque<std::string> kept_;
};

TEST_F(OsScripts, RegistersAndDocumentsItsTypes) {
    zt_library* library = zt_runtime_find_library(context, "zentro-os");
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(zt_library_category(library)->name, "Sistema");
    EXPECT_FLOAT_EQ(zt_library_category(library)->g, 107.0f / 255.0f);
    ASSERT_EQ(zt_library_type_count(library), 12);
    EXPECT_STREQ(zt_type_find(context, "OS.Is")->spec, "o sistema é %1?");
    EXPECT_STREQ(zt_type_find(context, "OS.Is")->defaults, "Linux");
    EXPECT_EQ(zt_type_output_flags(zt_type_find(context, "OS.Is"), 0), ZT_OUTPUT_CONDITION);
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The documentation lines are looked up with the source root as the current folder; the folder
    // saved above is set again after the loop.
    ASSERT_EQ(chdir(ZT_SOURCE_DIR), 0);
    for (int i = 0; i < zt_library_type_count(library); i++) {
        const char* name = zt_library_types(library)[i]->name;
        SCOPED_TRACE(name);
        const zt_doc_entry* entry = zt_doc_find(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name;
    }
    EXPECT_STREQ(zt_doc_find("OS.MemoryMB")->function_name, "zt_os_memory_mb");
    EXPECT_EQ(chdir(saved), 0);
}

TEST_F(OsScripts, FactsOfThisMachine) {
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    char cwd[PATH_MAX] = "";
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string distro = fact(zt_os_distro);
    // Without a space, find gives npos and substr returns the whole name, so a distribution of one
    // word works too.
    const std::string distro_word = distro.substr(0, distro.find(' '));
    // The expected texts made at run time go through keep, because the temporary strings would be
    // gone after this statement while the table holds only pointers. OS.Is ignores case and
    // accepts the system name or the first word of the distribution, but an empty name or a number
    // never matches.
    check_all({
        {"name", [this] { return r("OS.Name"); }, "text \"Linux\""},
        {"distribution", [this] { return r("OS.Distro"); }, keep("text \"" + distro + "\"")},
        {"kernel", [this] { return r("OS.Version"); }, keep(std::string("text \"") + system.release + "\"")},
        {"architecture", [this] { return r("OS.Arch"); }, keep(std::string("text \"") + system.machine + "\"")},
        {"computer", [this] { return r("OS.Hostname"); }, keep(std::string("text \"") + host + "\"")},
        {"user", [this] { return r("OS.User"); }, keep(std::string("text \"") + getpwuid(getuid())->pw_name + "\"")},
        {"home from HOME",
         [this] {
             // HOME is changed inside the lambda, so the change happens when this row runs and not
             // while the table is being built.
             setenv("HOME", "/casa/de/teste", 1);
             return r("OS.Home");
         },
         "text \"/casa/de/teste\""},
        {"home without HOME",
         [this] {
             // Without HOME the block must fall back to the home folder in the user's passwd
             // entry.
             unsetenv("HOME");
             return r("OS.Home");
         },
         keep(std::string("text \"") + getpwuid(getuid())->pw_dir + "\"")},
        {"current folder", [this] { return r("OS.Cwd"); }, keep(std::string("text \"") + cwd + "\"")},
        {"processors", [this] { return r("OS.Cpus"); }, keep("int " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)))},
        {"memory", [this] { return r("OS.MemoryMB"); }, keep("int " + std::to_string(zt_os_memory_mb()))},
        {"linux", [this] { return r("OS.Is", {"linux"}); }, "int 1"},
        {"LINUX", [this] { return r("OS.Is", {"LINUX"}); }, "int 1"},
        {"the distribution's first word", [this, distro_word] { return r("OS.Is", {keep(distro_word)}); }, "int 1"},
        {"windows", [this] { return r("OS.Is", {"Windows"}); }, "int 0"},
        {"an empty name", [this] { return r("OS.Is", {""}); }, "int 0"},
        {"a number is no name", [this] { return r("OS.Is", {r("OS.Cpus")}); }, "int 0"},
    });
}

TEST_F(OsScripts, UptimeGrows) {
    // The uptime cannot be known beforehand, so no expected text is given and the value is bounded
    // below instead.
    check({"uptime", [this] { return r("OS.UptimeS"); }, nullptr});
    const zt_value* value = zt_scope_lookup("r");
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->tag, ZT_TAG_INT);
    EXPECT_GT(value->as.i, 0);
    // The library is asked again after the script ran, and uptime only grows, so the earlier value
    // cannot be larger.
    EXPECT_LE(value->as.i, zt_os_uptime_s());
}

}  // namespace
