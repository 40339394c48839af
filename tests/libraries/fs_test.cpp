// The fs library: whole files, handles, appends, folder listings and path
// tests, on files the tests make in a temporary folder.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>

#include "../fifo_guard.h"
#include "file_script_fixture.h"
#include "temp_folder.h"
#include "zt_doc.h"
#include "zt_fs.h"

namespace {

using libscript::script_row;

// Checks the FS blocks at two levels: first one block at a time with literal arguments, then the
// same blocks joined into scripts that run to their end. Results are compared as described strings
// such as "int 5", and error() is read beside them where a block has to explain itself. Open
// handles and the base directory outlive a single block and are not tied to the fixture's runtime,
// so each fixture clears what it uses in TearDown. Without that, a test that counts on handles
// starting at 1 would depend on what ran before it.
class FsLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        library_ = add(zt_fs_descriptor());
    }
    // Clears the state that is set without naming a runtime, while the base fixture is still up:
    // the open handles, and the base directory that one test below points at its own temporary
    // folder.
    void TearDown() override {
        zt_fs_deinit(nullptr, nullptr);
        zt_runtime_set_base_dir("");
        BuiltinLibraryTest::TearDown();
    }

    // Evaluates the block by hand rather than through eval, because the tests need the handle as a
    // number to pass on. An output that is no integer gives -999, which can be confused neither
    // with a handle (1 and up) nor with the 0 of a refused open.
    int64_t open(const std::string& path) {
        zt_block* b = block("FS.Open", {T(path.c_str())});
        zt_block_evaluate(b, runtime_);
        return b->outputs[0].tag == ZT_TAG_INT ? b->outputs[0].as.i : -999;
    }
    // A count of 0 asks for everything from the position to the end of the file.
    std::string read(int64_t handle, int64_t bytes) { return eval("FS.Read", {I(handle), I(bytes)}); }
    // Takes a test_value and not a number, so that reals and texts can be tried as handles too.
    std::string tell(const test_value& handle) { return eval("FS.Tell", {handle}); }
    void close(int64_t handle) { eval("FS.Close", {I(handle)}); }

    zt_library* library_ = nullptr;
    temp_folder folder_;
};

TEST_F(FsLibrary, RegistersItsTypesAndDocumentsTheSevenFolderBlocks) {
    ASSERT_NE(library_, nullptr);
    EXPECT_STREQ(zt_library_category(library_)->name, "Arquivos");
    EXPECT_FLOAT_EQ(zt_library_category(library_)->r, 0.0f);
    EXPECT_FLOAT_EQ(zt_library_category(library_)->g, 188.0f / 255.0f);
    // The 14 types are the six handle blocks listed next, which have neither a spec nor a
    // documentation entry, and the eight documented ones further down. A new block has to be added
    // to this count and to one of the two lists.
    ASSERT_EQ(zt_library_type_count(library_), 14);
    const char* handle_blocks[] = {"FS.Open", "FS.Read", "FS.Write", "FS.Append", "FS.Tell", "FS.Close"};
    for (const char* name : handle_blocks) {
        SCOPED_TRACE(name);
        ASSERT_NE(type(name), nullptr);
        EXPECT_EQ(type(name)->spec, nullptr);
        EXPECT_EQ(zt_doc_find(name), nullptr);
    }
    // The numbers in a spec name inputs, not places in the sentence: input 1 is the folder and
    // input 2 the item, though the item is read first. The defaults follow the input order, so
    // ".|1" is the folder "." and item 1.
    EXPECT_STREQ(type("FS.ListItem")->spec, "item %2 da pasta %1");
    EXPECT_STREQ(type("FS.ListItem")->defaults, ".|1");
    EXPECT_STREQ(type("FS.ListDir")->defaults, ".|");
    EXPECT_STREQ(type("FS.IsFile")->spec, "%1 é arquivo?");
    EXPECT_STREQ(type("FS.OpenWrite")->spec, "abra %1 para escrever");

    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The source lines are looked up from the root of the source tree. The working directory
    // belongs to the whole process, so it is saved before and put back at the end for the tests
    // that follow.
    ASSERT_EQ(chdir(ZT_SOURCE_DIR), 0);
    const char* documented[] = {"FS.ReadText", "FS.ListDir", "FS.ListCount", "FS.ListItem",
                                "FS.IsFile",   "FS.IsDir",   "FS.Exists",    "FS.OpenWrite"};
    for (const char* name : documented) {
        SCOPED_TRACE(name);
        const zt_doc_entry* entry = zt_doc_find(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_GT(zt_doc_find_line(entry), 0) << entry->function_name;
    }
    EXPECT_STREQ(zt_doc_find("FS.ListItem")->description, "Nome do item N da pasta (1 = primeiro, ordem alfabetica)");
    EXPECT_EQ(chdir(saved), 0);
}

TEST_F(FsLibrary, ReadTextReadsWholeFiles) {
    const std::string big(200000, 'x');
    folder_.write("a.txt", "olá\nmundo");
    // The explicit length keeps all five bytes. Built from the literal alone, the string would end
    // at the NUL, the file would hold just "ab", and the row could not show that the answer stops
    // there.
    folder_.write("nul.bin", std::string("ab\0cd", 5));
    folder_.write("big.txt", big);
    folder_.write("empty.txt", "");
    struct row {
        std::string path;
        std::string expected;
    };
    const std::vector<row> rows = {
        {folder_ / "a.txt", "text \"olá\nmundo\""},
        {folder_ / "nul.bin", "text \"ab\""},
        {folder_ / "big.txt", "text \"" + big + "\""},
        {folder_ / "empty.txt", "text \"\""},
        {folder_ / "missing.txt", "text \"\""},
        {"", "text \"\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(eval("FS.ReadText", {T(r.path.c_str())}), r.expected);
    }
    // A missing file and an empty path read as the empty text with no error, so a script cannot
    // tell them from an empty file by this block alone.
    EXPECT_EQ(error(), "");
    // A folder reads as the empty text too, and the error says why.
    EXPECT_EQ(eval("FS.ReadText", {T(folder_.path().c_str())}), "text \"\"");
    EXPECT_EQ(error(), "não abriu '" + folder_.path() + "': é uma pasta, não um arquivo");
}

TEST_F(FsLibrary, ReadTextOfANamedPipeAnswersEmptyWithoutWaiting) {
    // A pipe without a writer would hold the script (and the editor) for good.
    fifo_guard fifo(folder_ / "fila");
    // Without the pipe the path would be a missing file, which reads as the empty text as well,
    // and the test would pass without having tried a pipe.
    ASSERT_TRUE(fifo.made());
    EXPECT_EQ(eval("FS.ReadText", {T(fifo.path().c_str())}), "text \"\"");
    EXPECT_FALSE(fifo.fired()) << "FS.ReadText waited on the pipe";
}

TEST_F(FsLibrary, ReadsPieceByPieceThroughAHandle) {
    folder_.write("f.txt", "abcdefghij");
    const int64_t h = open(folder_ / "f.txt");
    ASSERT_GE(h, 1);
    EXPECT_EQ(tell(I(h)), "int 0");
    EXPECT_EQ(read(h, 4), "text \"abcd\"");
    EXPECT_EQ(read(h, 4), "text \"efgh\"");
    EXPECT_EQ(tell(I(h)), "int 8");
    // Two reads of 4 leave the position at 8 of 10 bytes, so "all that is left" is "ij". At the
    // end of the file both a count of 0 and a positive count give the empty text, not an error.
    EXPECT_EQ(read(h, 0), "text \"ij\"");
    EXPECT_EQ(read(h, 0), "text \"\"");
    EXPECT_EQ(read(h, 5), "text \"\"");
    // A real handle is truncated toward zero; a text is no handle.
    EXPECT_EQ(tell(R(static_cast<double>(h) + 0.9)), "int 10");
    EXPECT_EQ(tell(T("1")), "int -1");
    close(h);
    EXPECT_EQ(tell(I(h)), "int -1");
    // Both ends of the handle range are tried: 0 is what a refused open answers, and 65 is one
    // past the last slot. They answer -1 like the closed handle, which keeps them apart from
    // position 0 of a file just opened.
    EXPECT_EQ(tell(I(0)), "int -1");
    EXPECT_EQ(tell(I(65)), "int -1");
    EXPECT_EQ(read(h, 0), "text \"\"");
}

TEST_F(FsLibrary, ReadCutsAtACharacterBoundary) {
    folder_.write("u.txt", "aé€z");  // 1, 2, 3 and 1 bytes
    const int64_t h = open(folder_ / "u.txt");
    ASSERT_GE(h, 1);
    // Two bytes would take "a" and the first half of "é". The read gives back the half character,
    // so the position is 1 and not 2, and the next read starts on a whole character.
    EXPECT_EQ(read(h, 2), "text \"a\"");
    EXPECT_EQ(tell(I(h)), "int 1");
    // From offset 1, four bytes cover the two of "é" and two of the three of "€". The cut falls
    // after "é", which leaves the position at 3.
    EXPECT_EQ(read(h, 4), "text \"é\"");
    // No whole character fits in one byte here. Cutting back would give nothing and leave the
    // position where it was, and a script reading in a loop would never get further, so the single
    // byte is handed out. The other two bytes of "€" come with the next read.
    EXPECT_EQ(read(h, 1), "text \"\xE2\"") << "a count below one character still moves on";
    EXPECT_EQ(read(h, 0), "text \"\x82\xACz\"");
}

TEST_F(FsLibrary, OpenTakesAtMost64Handles) {
    folder_.write("f.txt", "x");
    std::vector<int64_t> handles;
    for (int i = 0; i < ZT_FS_HANDLES; i++) handles.push_back(open(folder_ / "f.txt"));
    // Handles are slot numbers counted from 1, which leaves 0 free to mean that the open failed.
    for (int i = 0; i < ZT_FS_HANDLES; i++) EXPECT_EQ(handles[static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(open(folder_ / "f.txt"), 0) << "the 65th";
    close(17);
    // Slot 17 is the only free one at this point, so its number must come back. A script that kept
    // the old 17 after closing it would now reach the newly opened file.
    EXPECT_EQ(open(folder_ / "f.txt"), 17) << "a closed slot is taken again";
    // The library stays registered, so this also shows that it can be used again after a deinit:
    // the next open works and starts from slot 1.
    zt_fs_deinit(nullptr, nullptr);
    EXPECT_EQ(tell(I(5)), "int -1") << "the library's deinit closes every handle";
    EXPECT_EQ(open(folder_ / "f.txt"), 1);
}

TEST_F(FsLibrary, OpenRefusesWhatCannotBeRead) {
    struct row {
        const char* name;
        std::string path;
    };
    const std::vector<row> rows = {
        {"empty name", ""},
        {"missing file", folder_ / "nada.txt"},
        {"folder", folder_.path()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The helper answers 0 only if the block really gave an integer 0; an output of another
        // kind would show up as -999.
        EXPECT_EQ(open(r.path), 0);
    }
}

TEST_F(FsLibrary, WriteWritesThroughAHandleAtItsPosition) {
    folder_.write("w.txt", "0123456789");
    const int64_t h = open(folder_ / "w.txt");
    ASSERT_GE(h, 1);
    EXPECT_EQ(read(h, 3), "text \"012\"");
    // Reading and writing share one position. After 3 bytes read, "ab" replaces "34" and the
    // position is 5.
    eval("FS.Write", {I(h), T("ab")});
    EXPECT_EQ(error(), "");
    EXPECT_EQ(tell(I(h)), "int 5");
    EXPECT_EQ(read(h, 2), "text \"56\"") << "reading goes on after the written bytes";
    // The position is 7 here, so "XYZW" replaces "789" and adds one byte, taking the file from 10
    // to 11. The file is then read while the handle is still open, which shows that the bytes do
    // not wait for the close.
    eval("FS.Write", {I(h), T("XYZW")});
    EXPECT_EQ(folder_.read("w.txt"), "012ab56XYZW") << "written at once, growing the file";
    eval("FS.Write", {I(0), T("nada")});
    EXPECT_EQ(error(), "") << "no handle, nothing written";
}

// "abra [arquivo] para escrever" writes a file from its start: a script that
// writes a file again replaces its text instead of doubling it.
TEST_F(FsLibrary, OpenWriteStartsTheFileAfresh) {
    struct row {
        const char* name;
        const char* before;  // NULL: no such file yet
    };
    const row rows[] = {{"a new file", nullptr}, {"a longer file", "um texto bem mais longo\n"}, {"an empty file", ""}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = folder_ / "saida.txt";
        // The row before left its own saida.txt behind, so it is removed first; otherwise the "new
        // file" case would depend on the order of the rows.
        std::remove(path.c_str());
        if (r.before != nullptr) folder_.write("saida.txt", r.before);
        // The second run meets the 16 bytes the first one wrote. If the block opened the file for
        // appending, four lines would be found instead of two.
        for (int run = 0; run < 2; run++) {
            zt_block* b = block("FS.OpenWrite", {T(path.c_str())});
            zt_block_evaluate(b, runtime_);
            ASSERT_EQ(b->outputs[0].tag, ZT_TAG_INT);
            const int64_t h = b->outputs[0].as.i;
            ASSERT_GE(h, 1);
            eval("FS.Write", {I(h), T("linha 1\n")});
            eval("FS.Write", {I(h), T("linha 2\n")});
            close(h);
            EXPECT_EQ(error(), "");
            EXPECT_EQ(folder_.read("saida.txt"), "linha 1\nlinha 2\n") << "run " << run;
        }
    }
}

TEST_F(FsLibrary, OpenWriteRefusesWhatItCannotWrite) {
    struct row {
        const char* name;
        std::string path;
        std::string error;
    };
    const row rows[] = {
        {"empty name", "", ""},
        {"no such folder", folder_ / "nada/saida.txt", "não abriu '" + (folder_ / "nada/saida.txt") + "' para escrever: "},
        {"a folder", folder_.path(), "não abriu '" + folder_.path() + "' para escrever: "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Drops the message of the row before, so that error() speaks of this open alone.
        clear_error();
        EXPECT_EQ(eval("FS.OpenWrite", {T(r.path.c_str())}), "int 0");
        // Just the fixed start of the message is compared. The reason that follows is not pinned
        // to a wording; the check below asks that there is one.
        EXPECT_EQ(error().substr(0, r.error.size()), r.error);
        if (!r.error.empty()) {
            EXPECT_GT(error().size(), r.error.size()) << "the reason follows";
        }
    }
}

// Makes the file immutable, so that not even the superuser may write it.
class immutable_file {
  public:
    // Protects the file in two ways, since neither is enough alone: mode 0444 stops an ordinary
    // user but not the superuser, and the immutable flag stops both but needs privileges and a
    // file system that supports it. A failure to set the flag is no error here; the test probes
    // the result itself. The descriptor stays open because the destructor needs it to take the
    // flag off again.
    explicit immutable_file(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
        chmod(path.c_str(), 0444);
        int flags = 0;
        if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            // The flags are read first and written back with one bit added, so the others the file
            // may carry are kept.
            flags |= FS_IMMUTABLE_FL;
            set_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // An immutable file cannot be deleted, so the flag has to go before the temporary folder is
    // cleaned up. That order holds because the guard is a local of the test and the folder a
    // member of the fixture.
    ~immutable_file() {
        int flags = 0;
        if (set_ && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time and take the flag off while the
    // original still relies on it.
    immutable_file(const immutable_file&) = delete;
    immutable_file& operator=(const immutable_file&) = delete;

  private:
    int fd_;
    // True once this object has set the flag; the destructor clears the flag in that case alone.
    bool set_ = false;
};

// A handle opened only for reading takes no bytes and says nothing: the file
// stays as it was and no error stops the script.
TEST_F(FsLibrary, WriteToAReadOnlyHandleIsSilent) {
    const std::string path = folder_.write("ro.txt", "fixo");
    immutable_file guard(path);
    // Opening for update succeeds if neither protection took hold, for example for a superuser who
    // may not set the flag. FS.Open would then give a handle that can write, and the checks below
    // would fail for no reason of the library's.
    if (FILE* probe = std::fopen(path.c_str(), "r+b")) {
        std::fclose(probe);
        GTEST_SKIP() << "no way to make a file read-only here";
    }
    // The same block gives a handle that can write when the file allows it, as the write test
    // above shows. A file that refuses writing still opens, for reading alone.
    const int64_t h = open(path);
    ASSERT_GE(h, 1) << "opens for reading";
    EXPECT_EQ(read(h, 2), "text \"fi\"");
    eval("FS.Write", {I(h), T("xx")});
    EXPECT_EQ(error(), "");
    EXPECT_EQ(tell(I(h)), "int 2") << "the position does not move";
    EXPECT_EQ(read(h, 0), "text \"xo\"") << "reading goes on where it was";
    EXPECT_EQ(folder_.read("ro.txt"), "fixo");
}

TEST_F(FsLibrary, AppendAddsTextAndReportsAFileItCannotOpen) {
    eval("FS.Append", {T((folder_ / "log.txt").c_str()), T("um\n")});
    // The first append made the file and this one adds to its end, so the block needs no open or
    // close around it.
    eval("FS.Append", {T((folder_ / "log.txt").c_str()), T("dois\n")});
    EXPECT_EQ(folder_.read("log.txt"), "um\ndois\n");
    EXPECT_EQ(error(), "");
    // Append makes a missing file but not a missing folder.
    const std::string bad = folder_ / "sem-pasta/log.txt";
    eval("FS.Append", {T(bad.c_str()), T("x")});
    EXPECT_EQ(error(), "não abriu '" + bad + "'");
    // Otherwise the message about the missing folder would still be there, and the check on the
    // empty name could not tell who left it.
    clear_error();
    eval("FS.Append", {T(""), T("x")});
    EXPECT_EQ(error(), "") << "an empty name does nothing";
}

TEST_F(FsLibrary, ListsFoldersInCaseInsensitiveOrder) {
    folder_.write("B.txt", "");
    folder_.write("a.txt", "");
    folder_.write("c/d.txt", "");
    folder_.write("A.txt", "");
    const std::string dir = folder_.path();
    // "A.txt" and "a.txt" are equal when case is ignored, and the capital comes first. Plain byte
    // order would put "B.txt" before "a.txt". The folder "c" is listed by its name alone and what
    // lies inside it is not counted, hence 4.
    EXPECT_EQ(eval("FS.ListDir", {T(dir.c_str())}), "JSON [\"A.txt\",\"a.txt\",\"B.txt\",\"c\"]");
    EXPECT_EQ(eval("FS.ListCount", {T(dir.c_str())}), "int 4");
    struct row {
        test_value number;
        const char* name;
    };
    // Items count from 1, so 0 and 5 fall just outside the four names. The real 4.7 is cut to 4
    // and gives "c", while a text value is not turned into a number, even when it reads "2".
    const std::vector<row> rows = {
        {I(1), "text \"A.txt\""}, {I(3), "text \"B.txt\""}, {R(4.7), "text \"c\""},
        {I(0), "text \"\""},      {I(5), "text \"\""},      {T("2"), "text \"\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(eval("FS.ListItem", {T(dir.c_str()), r.number}), r.name);
    }
    const std::string missing = folder_ / "nada";
    EXPECT_EQ(eval("FS.ListDir", {T(missing.c_str())}), "JSON []");
    EXPECT_EQ(eval("FS.ListCount", {T(missing.c_str())}), "int 0");
    EXPECT_EQ(eval("FS.ListItem", {T(missing.c_str()), I(1)}), "text \"\"");
}

TEST_F(FsLibrary, TellsFilesFromFolders) {
    folder_.write("f.txt", "x");
    struct row {
        std::string path;
        const char* is_file;
        const char* is_dir;
        const char* exists;
    };
    const std::vector<row> rows = {
        {folder_ / "f.txt", "int 1", "int 0", "int 1"},
        {folder_.path(), "int 0", "int 1", "int 1"},
        {folder_ / "nada", "int 0", "int 0", "int 0"},
        {"", "int 0", "int 0", "int 0"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(eval("FS.IsFile", {T(r.path.c_str())}), r.is_file);
        EXPECT_EQ(eval("FS.IsDir", {T(r.path.c_str())}), r.is_dir);
        EXPECT_EQ(eval("FS.Exists", {T(r.path.c_str())}), r.exists);
    }
}

// With a base directory (a project open), every block takes relative paths
// from it; absolute paths stay as they are.
TEST_F(FsLibrary, RelativePathsLandInTheBaseDirectory) {
    // A second folder outside the base shows that an absolute path is not joined to the base
    // directory.
    temp_folder elsewhere;
    folder_.write("dados/a.txt", "A");
    elsewhere.write("b.txt", "B");
    zt_runtime_set_base_dir(folder_.path().c_str());
    EXPECT_EQ(eval("FS.ReadText", {T("dados/a.txt")}), "text \"A\"");
    EXPECT_EQ(eval("FS.ReadText", {T((elsewhere / "b.txt").c_str())}), "text \"B\"");
    const int64_t h = open("dados/a.txt");
    ASSERT_GE(h, 1);
    EXPECT_EQ(read(h, 0), "text \"A\"");
    eval("FS.Append", {T("novo.txt"), T("n")});
    EXPECT_EQ(folder_.read("novo.txt"), "n");
    // With a base directory set, the empty path lists that directory itself. "novo.txt" is there
    // because the append above made it, so these lines depend on their order.
    EXPECT_EQ(eval("FS.ListDir", {T("")}), "JSON [\"dados\",\"novo.txt\"]");
    EXPECT_EQ(eval("FS.ListDir", {T("dados")}), "JSON [\"a.txt\"]");
    EXPECT_EQ(eval("FS.IsDir", {T("dados")}), "int 1");
    EXPECT_EQ(eval("FS.IsFile", {T("dados/a.txt")}), "int 1");
    // "b.txt" exists only in the other folder, so a relative name is not found outside the base.
    EXPECT_EQ(eval("FS.Exists", {T("b.txt")}), "int 0");
}

// --- blocks in scripts -----------------------------------------------------------

class FsScripts : public FileScripts {
  protected:
    // Adds the FS blocks to what the base registers. Both are needed: the scripts below also use
    // Text.Concat, which this override does not register.
    void register_libraries() override {
        FileScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_fs_descriptor()), nullptr);
    }
    // Some scripts below end without closing their handle, so the handles are closed here before
    // the base fixture goes down.
    void TearDown() override {
        zt_fs_deinit(nullptr, nullptr);
        FileScripts::TearDown();
    }
};

// Here the arguments are texts typed into the inputs of a block, and "2" does count as item 2,
// unlike a text value handed to the block in the direct test above.
TEST_F(FsScripts, WholeFilesFoldersAndTests) {
    folder_.write("a.txt", "olá\nmundo");
    folder_.write("B.txt", "");
    folder_.write("c/d.txt", "");
    check_all({
        {"read a file", [this] { return r("FS.ReadText", {in("a.txt")}); }, "text \"olá\nmundo\""},
        {"read a missing file", [this] { return r("FS.ReadText", {in("nada.txt")}); }, "text \"\""},
        {"list a folder", [this] { return r("FS.ListDir", {keep(folder_.path())}); },
         "JSON [\"a.txt\",\"B.txt\",\"c\"]"},
        {"count a folder", [this] { return r("FS.ListCount", {keep(folder_.path())}); }, "int 3"},
        {"count a missing folder", [this] { return r("FS.ListCount", {in("nada")}); }, "int 0"},
        {"item 2", [this] { return r("FS.ListItem", {keep(folder_.path()), "2"}); }, "text \"B.txt\""},
        {"item 4 of 3", [this] { return r("FS.ListItem", {keep(folder_.path()), "4"}); }, "text \"\""},
        {"a file is a file", [this] { return r("FS.IsFile", {in("a.txt")}); }, "int 1"},
        {"a folder is no file", [this] { return r("FS.IsFile", {in("c")}); }, "int 0"},
        {"a folder is a folder", [this] { return r("FS.IsDir", {in("c")}); }, "int 1"},
        {"a file is no folder", [this] { return r("FS.IsDir", {in("a.txt")}); }, "int 0"},
        {"a file exists", [this] { return r("FS.Exists", {in("c/d.txt")}); }, "int 1"},
        {"a missing path does not", [this] { return r("FS.Exists", {in("nada")}); }, "int 0"},
        {"an empty path does not", [this] { return r("FS.Exists", {text("")}); }, "int 0"},
    });
}

TEST_F(FsScripts, HandlesReadWriteTellAndClose) {
    check_all({
        {"two reads of 4 and the rest",
         [this] {
             // The two rows that ask for the position open this same file again without writing
             // it, so this row has to stay before them.
             folder_.write("h.txt", "abcdefghij");
             set("h", r("FS.Open", {in("h.txt")}));
             set("x", r("FS.Read", {get("h"), "4"}));
             set("y", r("FS.Read", {get("h"), "4"}));
             set("z", r("FS.Read", {get("h"), "0"}));
             // The reads are stored in variables first, so their order is that of the statements
             // and does not hang on the order in which Concat takes its inputs.
             return r("Text.Concat", {r("Text.Concat", {get("x"), get("y")}), r("Text.Concat", {"|", get("z")})});
         },
         "text \"abcdefgh|ij\""},
        {"tell after a read",
         [this] {
             set("h", r("FS.Open", {in("h.txt")}));
             set("lido", r("FS.Read", {get("h"), "3"}));
             return r("FS.Tell", {get("h")});
         },
         "int 3"},
        {"tell of a closed handle",
         [this] {
             set("h", r("FS.Open", {in("h.txt")}));
             then(r("FS.Close", {get("h")}));
             return r("FS.Tell", {get("h")});
         },
         "int -1"},
        {"tell of no handle", [this] { return r("FS.Tell", {"0"}); }, "int -1"},
        {"open a missing file", [this] { return r("FS.Open", {in("nada.txt")}); }, "int 0"},
        {"write through a handle",
         [this] {
             folder_.write("w.txt", "0123456789");
             set("h", r("FS.Open", {in("w.txt")}));
             set("lido", r("FS.Read", {get("h"), "2"}));
             // The read moved the position to 2, so "ab" replaces "23" and the rest of the file
             // stays.
             then(r("FS.Write", {get("h"), "ab"}));
             then(r("FS.Close", {get("h")}));
             return r("FS.ReadText", {in("w.txt")});
         },
         "text \"01ab456789\""},
        {"append twice",
         [this] {
             // Starts from an empty file, so the text read back is exactly what the two appends
             // added.
             folder_.write("log.txt", "");
             then(r("FS.Append", {in("log.txt"), "um;"}));
             then(r("FS.Append", {in("log.txt"), "dois"}));
             return r("FS.ReadText", {in("log.txt")});
         },
         "text \"um;dois\""},
        {"append where no folder is",
         [this] {
             // The folder is not made for the append, so this row expects its error in place of a
             // value. Reading the missing file would give an empty text and no error, so the
             // message can only come from the append.
             then(r("FS.Append", {in("nada/log.txt"), "x"}));
             return r("FS.ReadText", {in("nada/log.txt")});
         },
         nullptr, keep("não abriu '" + (folder_ / "nada/log.txt") + "'")},
    });
}

}  // namespace
