// Whole-file reads under the VM: "leia o arquivo" of a big file, and a read
// of many bytes through a handle, run on a worker while their script waits
// parked, so a stop ends the script at once (a stopped read moves no
// position) and the next run reads the file whole; small files, missing
// files, folders, pipes, empty files and files above the limit give the same
// answers as ever.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "../fifo_guard.h"
#include "file_script_fixture.h"
#include "zt_compat.h"
#include "zt_fs.h"
#include "zt_scope.h"

namespace {

using libscript::script_row;

// A text of `size` bytes with no NUL in it, whose lines are numbered, so that
// a piece read twice or left out changes it.
std::string numbered_text(size_t size) {
    std::string text;
    text.reserve(size + 32);
    for (int line = 0; text.size() < size; line++) text += "linha " + std::to_string(line) + " é esta\n";
    text.resize(size);
    return text;
}

class FsReadPark : public FileScripts {
  protected:
    void register_libraries() override {
        FileScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_fs_descriptor()), nullptr);
    }
    void TearDown() override {
        zt_fs_deinit(nullptr, nullptr);
        FileScripts::TearDown();
    }

    // "when the flag is clicked: set r to (leia o arquivo path)", started:
    // its first slice has run.
    void start_reading(const std::string& path) {
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        zt_scope_clear_global();
        zt_console_clear(editor);
        int set = make("Variables.Set", {"r"});
        plug(set, 1, r("FS.ReadText", {keep(path)}));
        int hat = make("Events.WhenRun");
        zt_eblock_link(&store(), hat, ZT_SLOT_NEXT, set);
        stack(hat);
        zt_vm_green_flag(editor);
    }

    // Frames until the run is over (a generous hang guard); false if it never ends.
    bool run_until_over() {
        for (int i = 0; i < 60000 && editor->vm_running; i++) {
            zt_vm_schedule(editor);
            if (editor->vm_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !editor->vm_running;
    }

    // The text r holds, or "(unset)" / "(not a text)".
    static std::string r_text() {
        const zt_value* value = zt_scope_lookup("r");
        if (value == nullptr) return "(unset)";
        if (value->tag != ZT_TAG_TEXT) return "(not a text)";
        return value->as.s != nullptr ? value->as.s : "";
    }
};

TEST_F(FsReadPark, GivesTheSameAnswersInPlaceAndParked) {
    const std::string big = numbered_text(size_t{5} << 20);  // read on a worker
    folder_.write("a.txt", "olá\nmundo");
    folder_.write("grande.txt", big);
    folder_.write("vazio.txt", "");
    folder_.write("nul.bin", std::string("ab\0cd", 5));
    // Larger than any limit a whole-file read takes, costing no disk.
    const std::string sparse = folder_.write("esparso.bin", "");
    const unsigned long long sparse_size = 2ULL << 30;
    ASSERT_EQ(truncate(sparse.c_str(), static_cast<off_t>(sparse_size)), 0);
    fifo_guard fifo(folder_ / "fila");
    ASSERT_TRUE(fifo.made());

    char too_big[ZT_COMPAT_REASON_SIZE];
    zt_compat_too_big_reason(sparse_size, std::min(ZT_COMPAT_READ_DEFAULT_MAX, zt_compat_read_ceiling()), too_big,
                             sizeof too_big);
    const std::string big_value = "text \"" + big + "\"";
    auto read = [this](const std::string& name) {
        return [this, name] { return r("FS.ReadText", {in(name)}); };
    };
    check_all({
        {"a small file", read("a.txt"), "text \"olá\nmundo\""},
        {"a big file", read("grande.txt"), big_value.c_str()},
        {"a file with a NUL", read("nul.bin"), "text \"ab\""},
        {"an empty file", read("vazio.txt"), "text \"\""},
        {"a missing file", read("nada.txt"), "text \"\""},
        {"an empty path", [this] { return r("FS.ReadText", {text("")}); }, "text \"\""},
        {"a folder", [this] { return r("FS.ReadText", {keep(folder_.path())}); }, nullptr,
         keep("não abriu '" + folder_.path() + "': é uma pasta, não um arquivo")},
        {"a named pipe", read("fila"), nullptr, keep("não abriu '" + (folder_ / "fila") + "': é um pipe, não um arquivo")},
        {"a file above the limit", read("esparso.bin"), nullptr,
         keep("não abriu '" + sparse + "': " + too_big)},
    });
    EXPECT_FALSE(fifo.fired()) << "the read waited on the pipe";
}

TEST_F(FsReadPark, AStoppedReadLeavesNothingAndTheNextRunReadsTheFileWhole) {
    const std::string big = numbered_text(size_t{64} << 20);
    const std::string path = folder_.write("grande.txt", big);
    // The stop comes right after the first slice, while the worker reads; a
    // machine busy enough to let it finish first is given more tries.
    int stopped_while_parked = 0;
    for (int attempt = 0; attempt < 5 && stopped_while_parked < 2; attempt++) {
        SCOPED_TRACE(attempt);
        start_reading(path);
        if (!editor->vm_running) continue;
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        EXPECT_FALSE(editor->vm_running);
        for (int i = 0; i < 5; i++) zt_vm_schedule(editor);
        EXPECT_EQ(r_text(), "(unset)") << "the stopped read set r";
        EXPECT_STREQ(editor->console, "");
        stopped_while_parked++;
    }
    EXPECT_GT(stopped_while_parked, 0) << "the read never parked its script";

    start_reading(path);
    EXPECT_TRUE(editor->vm_running) << "a big file is read in place";
    ASSERT_TRUE(run_until_over());
    EXPECT_STREQ(editor->console, "");
    const std::string got = r_text();
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big) << "the text read differs from the file";
}

// "when the flag is clicked: set h to (abra path); set primeiro to (leia
// count bytes de h); set resto to (leia 0 bytes de h); feche h".
TEST_F(FsReadPark, AReadOfManyBytesThroughAHandleGivesTheSameTextAndPositionParked) {
    const size_t big = size_t{5} << 20;
    const std::string plain = numbered_text(big + 1000);
    // A two-byte character straddles the count: the read stops before it.
    const std::string straddling = std::string(big - 1, 'a') + "éfim";
    struct row {
        const char* name;
        const std::string* text;
        size_t count;  // 0: all that is left
        size_t first;  // bytes of the text the first read gives
    };
    const row rows[] = {
        {"all of a big file", &plain, 0, plain.size()},
        {"a big count", &plain, big, big},
        {"a count inside a character", &straddling, big, big - 1},
        {"a small count", &plain, 10, 10},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = folder_.write("f.txt", *r.text);
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        zt_scope_clear_global();
        zt_console_clear(editor);
        statements_.clear();
        set("h", this->r("FS.Open", {keep(path)}));
        int first = make("FS.Read");
        plug(first, 0, get("h"));
        std::snprintf(at(first).input_texts[1], sizeof at(first).input_texts[1], "%zu", r.count);
        set("primeiro", first);
        int rest = make("FS.Read", {"", "0"});
        plug(rest, 0, get("h"));
        set("resto", rest);
        int close = then(make("FS.Close"));
        plug(close, 0, get("h"));
        run_setting_r(text("fim"));
        EXPECT_STREQ(editor->console, "");
        const zt_value* got = zt_scope_lookup("resto");
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(got->tag == ZT_TAG_TEXT && got->as.s != nullptr && r.text->compare(r.first, std::string::npos, got->as.s) == 0)
            << "the rest does not start where the first read ended";
        got = zt_scope_lookup("primeiro");
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->tag, ZT_TAG_TEXT);
        EXPECT_EQ(std::strlen(got->as.s), r.first);
        EXPECT_TRUE(r.text->compare(0, r.first, got->as.s) == 0) << "the first read differs from the file";
    }
}

TEST_F(FsReadPark, AStoppedReadThroughAHandleLeavesItsPositionWhereItWas) {
    const std::string big = numbered_text(size_t{64} << 20);
    const std::string path = folder_.write("grande.txt", big);
    statements_.clear();
    zt_console_clear(editor);
    set("h", r("FS.Open", {keep(path)}));
    run_setting_r(text("aberto"));
    const zt_value* h = zt_scope_lookup("h");
    ASSERT_TRUE(h != nullptr && h->tag == ZT_TAG_INT && h->as.i > 0);
    const std::string handle = std::to_string(h->as.i);

    auto start_read = [&] {
        zt_vm_stop(editor);
        zt_eblock_store_clear(&store());
        int set_r = make("Variables.Set", {"r"});
        plug(set_r, 1, r("FS.Read", {keep(handle), "0"}));
        int hat = make("Events.WhenRun");
        zt_eblock_link(&store(), hat, ZT_SLOT_NEXT, set_r);
        stack(hat);
        zt_vm_green_flag(editor);
    };
    int stopped_while_parked = 0;
    for (int attempt = 0; attempt < 5 && stopped_while_parked < 2; attempt++) {
        SCOPED_TRACE(attempt);
        start_read();
        if (!editor->vm_running) break;  // read whole: the position moved, nothing more to try
        EXPECT_EQ(zt_vm_stop_run(editor), 1);
        stopped_while_parked++;
    }
    EXPECT_GT(stopped_while_parked, 0) << "the read never parked its script";
    if (stopped_while_parked == 0) return;
    EXPECT_EQ(r_text(), "aberto") << "the stopped read set r";

    start_read();
    ASSERT_TRUE(run_until_over());
    EXPECT_STREQ(editor->console, "");
    const std::string got = r_text();
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big) << "the text read differs from the file";
}

TEST(ReadRegularUntil, AStopBetweenPiecesEndsTheReadAndFreesIt) {
    temp_folder folder;
    const std::string text = numbered_text(size_t{20} << 20);
    const std::string path = folder.write("grande.txt", text);
    struct row {
        const char* name;
        int stop_after;  // calls of stop answered false before it answers true; -1: never
        bool whole;
    };
    const row rows[] = {
        {"stopped before the first piece", 0, false},
        {"stopped after two pieces", 2, false},
        {"never stopped", -1, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        static int calls_left;
        calls_left = r.stop_after;
        auto stop = []() -> bool { return calls_left >= 0 && calls_left-- == 0; };
        char reason[ZT_COMPAT_REASON_SIZE] = "";
        size_t length = 0;
        errno = 0;
        char* read = zt_compat_read_regular_until(path.c_str(), ZT_COMPAT_READ_DEFAULT_MAX, &length, reason,
                                                  sizeof reason, stop);
        if (r.whole) {
            ASSERT_NE(read, nullptr) << reason;
            EXPECT_EQ(length, text.size());
            EXPECT_TRUE(std::memcmp(read, text.data(), text.size()) == 0);
            EXPECT_EQ(read[length], '\0');
        } else {
            EXPECT_EQ(read, nullptr);
            EXPECT_EQ(errno, ECANCELED);
            EXPECT_EQ(length, 0u);
            EXPECT_STREQ(reason, ZT_COMPAT_READ_STOPPED);
        }
        std::free(read);
    }
}

}  // namespace
