// Every block and library function that opens a path a script, a user or the
// environment names, given a named pipe: each refuses it at once (with the
// kind in its message where it has one) instead of waiting for the pipe's
// other end, which would hold the script and the editor for good.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "../fifo_guard.h"
#include "builtin_library_fixture.h"
#include "tar_builder.h"
#include "temp_folder.h"
#include "zt_archive.h"
#include "zt_compat.h"
#include "zt_fs.h"
#include "zt_opentype.h"
#include "zt_os.h"
#include "zt_ssl.h"

namespace {

// The reason shared by the readers here. Tests compare whole strings, so a change to its wording
// or accents must be made in the library too.
constexpr char PIPE[] = "é um pipe, não um arquivo";

// Fixture with the file, archive and font libraries registered, and a temporary folder for the
// pipes and files. outcome() joins a block's result and its error into one string, so that a table
// row can check both at once.
class PipePaths : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        add(zt_fs_descriptor());
        add(zt_archive_descriptor());
        add(zt_opentype_descriptor());
    }
    void TearDown() override {
        zt_fs_deinit(nullptr, nullptr);
        BuiltinLibraryTest::TearDown();
    }

    // The block's output and the error it left, as "output | error".
    std::string outcome(const char* type, std::initializer_list<test_value> inputs) {
        // Makes sure that the part after the bar comes from this run and not from an earlier row.
        clear_error();
        // The block is kept in a variable because run() returns only text, while the check below
        // needs the output's tag and number.
        zt_block* b = block(type, inputs);
        const std::string output = run(b);
        // A handle the open gave is closed at once, so that no later row
        // finds the pipe's write end held.
        if (b->output_count > 0 && b->outputs[0].tag == ZT_TAG_INT && b->outputs[0].as.i > 0) {
            eval("FS.Close", {I(b->outputs[0].as.i)});
        }
        // The error is read after the close, so a close that failed would show up in the row too.
        return output + " | " + error();
    }

    temp_folder folder_;
};

TEST_F(PipePaths, EveryOpenRefusesANamedPipeWithoutWaiting) {
    fifo_guard fifo(folder_ / "fila");
    ASSERT_TRUE(fifo.made());
    const std::string pipe = fifo.path();
    // p points into pipe, as distro_list points into distro_paths; the strings must stay alive and
    // unchanged while the rows run.
    const char* p = pipe.c_str();
    const std::string refused = "'" + pipe + "': " + PIPE;
    const std::string distro_paths[] = {pipe};
    const char* distro_list[] = {distro_paths[0].c_str()};
    char system_name[64];
    // The name of the system is what the os-release row expects, since the distro lookup falls
    // back to it when its only candidate file is refused.
    zt_os_name(system_name, sizeof system_name);

    // The rows run in order. FS.Write comes after the refused FS.Open and uses handle 1, which no
    // row leaves open, so it must do nothing and set no error. The expected text is exact, down to
    // the "nao abriu" that OpenType.Load writes without the accent. Readers with no message to
    // give show the refusal through their fallback: the system's name, or an uptime of 0.
    const struct {
        const char* name;
        std::function<std::string()> act;
        std::string expected;
    } rows[] = {
        {"FS.Open", [&] { return outcome("FS.Open", {T(p)}); }, "int 0 | não abriu " + refused},
        {"FS.Append", [&] { return outcome("FS.Append", {T(p), T("linha\n")}); }, "none | não abriu " + refused},
        {"FS.Write through FS.Open's handle", [&] { return outcome("FS.Write", {I(1), T("x")}); }, "none | "},
        {"Archive.List", [&] { return outcome("Archive.List", {T(p)}); }, "nada | não abriu " + refused},
        {"Archive.Extract",
         [&] { return outcome("Archive.Extract", {T(p), T((folder_ / "saida").c_str())}); },
         "none | não abriu " + refused},
        {"OpenType.Load", [&] { return outcome("OpenType.Load", {T(p)}); }, "int 0 | nao abriu " + refused},
        {"os-release", [&] {
             char distro[256];
             zt_os_distro_from(distro_list, 1, distro, sizeof distro);
             return std::string(distro);
         },
         system_name},
        {"uptime", [&] { return std::to_string(zt_os_uptime_from(p)); }, "0"},
        {"whole-file read", [&] {
             char reason[ZT_COMPAT_REASON_SIZE];
             char* text = zt_compat_read_regular(p, 100, nullptr, reason, sizeof reason);
             std::free(text);
             // The prefix puts the null result and the reason into one string, so a reason given
             // along with a text would still fail the row.
             return std::string(text == nullptr ? "refused: " : "read: ") + reason;
         },
         std::string("refused: ") + PIPE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.act(), row.expected);
    }
    // Checked once after all the rows, so it tells that some open waited but not which one.
    EXPECT_FALSE(fifo.fired()) << "an open waited on the pipe";
}

// A plain open for reading or for writing waits for the other end of a pipe. On Linux an open for
// both, as with "r+b", "w+" and "a+b", does not wait, so for those modes the null result and the
// reason are what prove the refusal.
TEST_F(PipePaths, EveryOpenModeOfThePlatformLayerRefusesAPipe) {
    fifo_guard fifo(folder_ / "fila");
    ASSERT_TRUE(fifo.made());
    for (const char* mode : {"r", "rb", "r+b", "w", "wb", "w+", "a", "ab", "a+b"}) {
        SCOPED_TRACE(mode);
        // Emptied for each mode, so that the reason left by the mode before cannot pass for this
        // one.
        char reason[ZT_COMPAT_REASON_SIZE] = "";
        FILE* file = zt_compat_open_regular_mode(fifo.path().c_str(), mode, reason, sizeof reason);
        EXPECT_EQ(file, nullptr);
        // An end left open here would let a later mode open the pipe without waiting and hide the
        // problem.
        if (file != nullptr) zt_compat_fclose(file);
        EXPECT_STREQ(reason, PIPE);
    }
    EXPECT_FALSE(fifo.fired()) << "an open waited on the pipe";
}

TEST_F(PipePaths, WritingModesCreateEmptyAndAppendOnlyRegularFiles) {
    const std::string path = folder_.write("f.txt", "antigo");
    // Each row starts from what the row before left: "antigo" grows to "antigo+mais", "wb" empties
    // it and writes "novo", "r+b" overwrites the first byte to give "Novo", and "a+" adds "!" at
    // the end. Changing the order changes every expected text.
    const struct {
        const char* mode;
        const char* written;
        const char* after;
    } rows[] = {
        {"ab", "+mais", "antigo+mais"},
        {"wb", "novo", "novo"},
        {"r+b", "N", "Novo"},
        {"a+", "!", "Novo!"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        // The reason is optional: a null buffer with size 0 is accepted.
        FILE* file = zt_compat_open_regular_mode(path.c_str(), row.mode, nullptr, 0);
        ASSERT_NE(file, nullptr);
        // Relies on glibc, where fputs returns 1 on success; the C standard promises only a value
        // that is not negative.
        EXPECT_EQ(std::fputs(row.written, file), 1);
        // Closing flushes the buffered text, so the file can be read back only after it.
        EXPECT_EQ(zt_compat_fclose(file), 0);
        EXPECT_EQ(folder_.read("f.txt"), row.after);
    }
    FILE* made = zt_compat_open_regular_mode((folder_ / "novo.txt").c_str(), "ab", nullptr, 0);
    ASSERT_NE(made, nullptr) << "a missing file is made";
    zt_compat_fclose(made);
    EXPECT_TRUE(folder_.exists("novo.txt"));
    // The file exists, so only the mode can be the cause of the null result.
    EXPECT_EQ(zt_compat_open_regular_mode(path.c_str(), "x", nullptr, 0), nullptr) << "not a mode";
    EXPECT_EQ(zt_compat_open_regular_mode((folder_ / "nada.txt").c_str(), "r", nullptr, 0), nullptr);
}

TEST_F(PipePaths, AnExtractedFileNeverGoesIntoAPipeOfTheSameName) {
    // A second folder, apart from the one with the archive, so that the pipe is all that the
    // extraction finds in its way.
    temp_folder target;
    fifo_guard fifo(target / "a.txt");
    ASSERT_TRUE(fifo.made());
    // The archive's single member has the same name as the pipe, so extracting it must open that
    // very path for writing.
    const std::string archive = folder_.write("a.tar", tartest::file("a.txt", "conteúdo") + tartest::end());
    EXPECT_EQ(outcome("Archive.Extract", {T(archive.c_str()), T(target.path().c_str())}),
              "none | não abriu '" + target.path() + "/a.txt' para gravar");
    EXPECT_FALSE(fifo.fired()) << "the extraction waited on the pipe";
}

// The CA bundle is read at start-up from a path the environment names.
TEST(PipeCaBundle, APipeInTheBundlesPlaceIsLeftOutAndTheStartGoesOn) {
    temp_folder app;
    ASSERT_EQ(mkdir((app / "certs").c_str(), 0755), 0);
    fifo_guard fifo(app / "certs/ca-bundle.crt");
    ASSERT_TRUE(fifo.made());
    const char* saved = std::getenv("ZENTRO_APPDIR");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string before = saved != nullptr ? saved : "";
    setenv("ZENTRO_APPDIR", app.path().c_str(), 1);
    // Starts as "x", so an empty string afterwards proves that the function wrote its answer.
    char bundle[1100] = "x";
    zt_ssl_bundle_path(bundle, sizeof bundle);
    EXPECT_STREQ(bundle, "");
    zt_runtime_context* runtime = nullptr;
    // The refused bundle must not stop the start: the runtime is created and the SSL library still
    // registers.
    ASSERT_TRUE(zt_runtime_create(&runtime, nullptr));
    EXPECT_NE(zt_library_register(runtime, zt_ssl_descriptor()), nullptr);
    zt_runtime_destroy(&runtime);
    // A variable that was not set is removed again rather than set to an empty string, so later
    // tests see the environment as it was.
    if (saved != nullptr) {
        setenv("ZENTRO_APPDIR", before.c_str(), 1);
    } else {
        unsetenv("ZENTRO_APPDIR");
    }
    EXPECT_FALSE(fifo.fired()) << "the start waited on the pipe";
}

}  // namespace
