// The documentation registry and the lookup of block sources on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "zt_doc.h"

namespace {

namespace fs = std::filesystem;

// Covers the registry of block documentation and the lookup that leads from an entry to its source
// text. The registry is shared by the whole program, so this fixture empties it before and after
// each test. Registration copies the texts into entries that are then found by id or by index. The
// lookup takes an entry's path, tries a series of places on disk, and then searches or copies
// lines from the file it finds. The tests for it run in a fresh folder and change the working
// folder, because relative paths are resolved from there.
class Doc : public ::testing::Test {
protected:
    void SetUp() override { zt_doc_clear(); }
    void TearDown() override { zt_doc_clear(); }
};

// The caller owns the copy. It comes from the heap so that the test can free it while the registry
// still holds the entry.
char* heap_copy(const char* text) {
    char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

TEST_F(Doc, RegisteringAnIdAgainReplacesOnlyTheGivenFields) {
    ASSERT_TRUE(zt_doc_register("Control.Repeat", "repeat_next", "libraries/zentro-control/src/c.c", "Repete"));
    ASSERT_TRUE(zt_doc_register("Control.Wait", "wait_next", "libraries/zentro-control/src/c.c", "Espera"));
    // A null field means "keep what is there", not "clear it": the path and the description from
    // the first registration survive.
    ASSERT_TRUE(zt_doc_register("Control.Repeat", "repeat_step", nullptr, nullptr));
    EXPECT_EQ(zt_doc_count(), 2);
    // This pointer is read again after the next registration, so updating a known id has to change
    // the same entry and not add or move one.
    const zt_doc_entry* entry = zt_doc_find("Control.Repeat");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, zt_doc_at(0));
    EXPECT_STREQ(entry->function_name, "repeat_step");
    EXPECT_STREQ(entry->source_path, "libraries/zentro-control/src/c.c");
    EXPECT_STREQ(entry->description, "Repete");

    ASSERT_TRUE(zt_doc_register("Control.Repeat", nullptr, nullptr, "Repete N vezes"));
    EXPECT_STREQ(entry->function_name, "repeat_step");
    EXPECT_STREQ(entry->description, "Repete N vezes");

    // A new id may leave fields empty.
    ASSERT_TRUE(zt_doc_register("Só.Id", nullptr, nullptr, nullptr));
    const zt_doc_entry* bare = zt_doc_find("Só.Id");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->function_name, nullptr);
    EXPECT_EQ(bare->description, nullptr);

    // The id is the one field that cannot be left out; the refused call leaves the count at 3.
    EXPECT_FALSE(zt_doc_register(nullptr, "f", "p", "d"));
    EXPECT_EQ(zt_doc_count(), 3);
    EXPECT_EQ(zt_doc_find("Control.Nothing"), nullptr);
    EXPECT_EQ(zt_doc_find(nullptr), nullptr);
}

// A library module registers texts that live in its own memory; once it is
// unloaded that memory is gone, and its entries must still read.
TEST_F(Doc, EntriesOwnCopiesThatOutliveTheRegisteredTexts) {
    char* id = heap_copy("Pen.Line");
    char* function = heap_copy("pen_line");
    char* path = heap_copy("libraries/zentro-pen/src/zt_pen");
    char* description = heap_copy("Desenha uma linha");
    ASSERT_TRUE(zt_doc_register(id, function, path, description));
    // The text is overwritten before it is freed, because freed memory often still holds its old
    // bytes and a borrowed pointer could then pass unnoticed.
    std::memset(function, 'x', std::strlen(function));
    std::free(id);
    std::free(function);
    std::free(path);
    std::free(description);

    const zt_doc_entry* entry = zt_doc_find("Pen.Line");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->block_id, "Pen.Line");
    EXPECT_STREQ(entry->function_name, "pen_line");
    EXPECT_STREQ(entry->source_path, "libraries/zentro-pen/src/zt_pen");
    EXPECT_STREQ(entry->description, "Desenha uma linha");

    // Re-registering the entry's own texts replaces them with copies of themselves.
    ASSERT_TRUE(zt_doc_register("Pen.Line", entry->description, entry->function_name, entry->source_path));
    // The texts have rotated: the function took the old description, the path the old function
    // name, and the description the old path. Since the arguments point into the entry itself, the
    // new copies have to be made before the old texts are released.
    EXPECT_STREQ(entry->function_name, "Desenha uma linha");
    EXPECT_STREQ(entry->source_path, "pen_line");
    EXPECT_STREQ(entry->description, "libraries/zentro-pen/src/zt_pen");
}

TEST_F(Doc, The65thEntryDoublesTheArrayAndKeepsTheOthers) {
    std::vector<std::string> ids;
    for (int i = 0; i < 65; i++) ids.push_back("Test.Block" + std::to_string(i));
    // Registering 64 entries fills the first array exactly; the next one has to double it from 64
    // to 128.
    for (int i = 0; i < 64; i++) ASSERT_TRUE(zt_doc_register(ids[i].c_str(), "f", nullptr, ids[i].c_str()));
    EXPECT_EQ(zt_doc_capacity(), 64);
    ASSERT_TRUE(zt_doc_register(ids[64].c_str(), "f", nullptr, nullptr));
    EXPECT_EQ(zt_doc_capacity(), 128);
    ASSERT_EQ(zt_doc_count(), 65);
    for (int i = 0; i < 64; i++) {
        SCOPED_TRACE(ids[i]);
        ASSERT_NE(zt_doc_at(i), nullptr);
        EXPECT_EQ(zt_doc_at(i)->block_id, ids[i]);
        EXPECT_STREQ(zt_doc_at(i)->description, ids[i].c_str());
    }
    // Valid indexes run from 0 to the count minus 1. With 65 entries, 65 is refused although the
    // array has room for 128.
    EXPECT_EQ(zt_doc_at(-1), nullptr);
    EXPECT_EQ(zt_doc_at(65), nullptr);

    zt_doc_clear();
    EXPECT_EQ(zt_doc_count(), 0);
    EXPECT_EQ(zt_doc_find(ids[0].c_str()), nullptr);
    EXPECT_EQ(zt_doc_at(0), nullptr);
    // Clearing must leave a registry that can be filled again, not one that is shut down.
    EXPECT_TRUE(zt_doc_register("Again", nullptr, nullptr, nullptr));
    EXPECT_EQ(zt_doc_count(), 1);
}

// ---------------------------------------------------------------------------
// Source lookup: files in a fresh temporary folder.

class DocSource : public Doc {
protected:
    void SetUp() override {
        Doc::SetUp();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/zt_doc_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The working folder belongs to the whole process, so it is saved here for TearDown to
        // restore before later tests run.
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd = cwd;
    }
    void TearDown() override {
        // The test leaves the temporary folder before deleting it, so the process is not left
        // standing in a folder that no longer exists.
        EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
        std::error_code ignored;
        fs::remove_all(root, ignored);
        Doc::TearDown();
    }

    // Writes a file under the root (folders made as needed); its absolute path.
    std::string write(const std::string& relative, const std::string& content) {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        FILE* file = std::fopen(path.c_str(), "wb");
        // This is an EXPECT because the fatal ASSERT macros can be used only in functions
        // returning void; the null check below ends the function by hand.
        EXPECT_NE(file, nullptr);
        if (file == nullptr) return path.string();
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        return path.string();
    }

    void enter(const std::string& relative) {
        const fs::path path = root / relative;
        fs::create_directories(path);
        ASSERT_EQ(chdir(path.c_str()), 0);
    }

    // The entry holds bare pointers. The path is copied into a deque, where adding at the end does
    // not move earlier strings, while the function name is not copied and has to outlive the
    // entry.
    zt_doc_entry entry_for(const std::string& path, const char* function) {
        paths.push_back(path);
        return zt_doc_entry{"Test.Block", function, paths.back().c_str(), "d"};
    }

    fs::path root;
    std::string saved_cwd;
    std::deque<std::string> paths;  // stable addresses for the entries' paths
};

TEST_F(DocSource, LocateTriesThePathThenTwoUpThenEachLibraryFolder) {
    struct row {
        const char* name;
        std::vector<const char*> files;  // relative to the root; the working folder is w1/w2
        const char* path;
        const char* want;  // nullptr: not found
    };
    // Each row leaves out the places tried earlier or fills two of them to show which one wins.
    // From w1/w2, the entries of libraries come before those of ../libraries, and ../../libraries
    // is reached last. A match has to be a file, and the answer keeps the relative form in which
    // it was found.
    const row rows[] = {
        {"the path itself", {"w1/w2/libraries/a/src/f.c", "libraries/a/src/f.c"}, "libraries/a/src/f.c",
         "libraries/a/src/f.c"},
        {"two folders up", {"libraries/a/src/f.c"}, "libraries/a/src/f.c", "../../libraries/a/src/f.c"},
        {"an entry of libraries", {"w1/w2/libraries/zentro-x/src/f.c"}, "src/f.c", "libraries/zentro-x/src/f.c"},
        {"libraries before ../libraries",
         {"w1/libraries/one/src/f.c", "w1/w2/libraries/two/src/f.c"},
         "src/f.c",
         "libraries/two/src/f.c"},
        {"hidden entries are skipped",
         {"w1/libraries/.hidden/src/f.c", "libraries/shown/src/f.c"},
         "src/f.c",
         "../../libraries/shown/src/f.c"},
        {"only a hidden entry", {"w1/w2/libraries/.git/src/f.c"}, "src/f.c", nullptr},
        {"a folder does not count", {"w1/w2/src/f.c/inner"}, "src/f.c", nullptr},
        {"missing", {}, "src/none.c", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::error_code ignored;
        // The previous row left the process inside the root, so it steps out before the root is
        // deleted.
        ASSERT_EQ(chdir(saved_cwd.c_str()), 0);
        // Files from one row would otherwise satisfy the lookup of the next.
        fs::remove_all(root, ignored);
        for (const char* file : r.files) write(file, "x\n");
        enter("w1/w2");
        // The old content shows that a failed lookup empties the buffer instead of leaving a stale
        // path in it.
        char buffer[ZT_DOC_PATH_SIZE] = "junk";
        EXPECT_EQ(zt_doc_locate_source(r.path, buffer, sizeof buffer), r.want != nullptr);
        EXPECT_STREQ(buffer, r.want != nullptr ? r.want : "");
    }
}

// From a working folder that none of those candidates reaches, a documented
// path is found among the sources installed beside the program
// (<program folder>/../share/zentro/src), then in the source tree the program
// was built from.
TEST_F(DocSource, LocateFallsBackToTheInstalledSourcesThenTheSourceTree) {
    enter("w1/w2");
    char buffer[ZT_DOC_PATH_SIZE] = "junk";
    const std::string tree_file = "libraries/zentro-control/src/zt_control.cpp";
    ASSERT_TRUE(zt_doc_locate_source(tree_file.c_str(), buffer, sizeof buffer));
    // The two paths may be spelled differently, with ".." or links in them, so both are brought to
    // one form before comparing.
    EXPECT_EQ(fs::weakly_canonical(buffer), fs::weakly_canonical(fs::path(ZT_SOURCE_DIR) / tree_file));

    const fs::path share = fs::read_symlink("/proc/self/exe").parent_path() / ".." / "share" / "zentro" / "src";
    // The process id gives a library name that the source tree does not have, so a hit can come
    // only from the installed folder.
    const std::string library = "zentro-doc-test-" + std::to_string(getpid());
    const std::string installed_file = "libraries/" + library + "/src/only_installed.c";
    const fs::path top = share.parent_path().parent_path();  // the "share" folder
    // A share folder that was there before has to survive, so the cleanup removes it whole only if
    // this test created it.
    const bool top_existed = fs::exists(top);
    fs::create_directories((share / installed_file).parent_path());
    FILE* file = std::fopen((share / installed_file).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("int only_installed(void) { return 1; }\n", file);
    std::fclose(file);
    // The result is kept and checked after the cleanup, since a failing ASSERT here would return
    // and leave the files beside the program.
    const bool found = zt_doc_locate_source(installed_file.c_str(), buffer, sizeof buffer);
    const std::string located = buffer;
    std::error_code ignored;
    fs::remove_all(share / "libraries" / library, ignored);
    if (!top_existed) fs::remove_all(top, ignored);
    ASSERT_TRUE(found);
    EXPECT_EQ(fs::weakly_canonical(located), fs::weakly_canonical(share / installed_file));
    EXPECT_FALSE(zt_doc_locate_source("libraries/zentro-control/src/none.cpp", buffer, sizeof buffer));
}

TEST_F(DocSource, LocateRefusesEmptyPathsAndBuffersTooSmall) {
    const std::string path = write("a.c", "x\n");
    char buffer[ZT_DOC_PATH_SIZE] = "junk";
    EXPECT_FALSE(zt_doc_locate_source(nullptr, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(zt_doc_locate_source("", buffer, sizeof buffer));
    EXPECT_TRUE(zt_doc_locate_source(path.c_str(), buffer, sizeof buffer));
    EXPECT_EQ(buffer, path);
    // The path fills the buffer completely and leaves no byte for the terminator. The call fails
    // and empties the buffer rather than giving a cut path.
    EXPECT_FALSE(zt_doc_locate_source(path.c_str(), buffer, path.size()));  // no room for the NUL
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(zt_doc_locate_source(std::string(ZT_DOC_PATH_SIZE, 'a').c_str(), buffer, sizeof buffer));
}

TEST_F(DocSource, FindLineWantsTheNameAsAWholeIdentifierBeforeAParenthesis) {
    const std::string long_line(3000, 'x');  // read as two lines
    struct row {
        const char* name;
        std::string content;
        int want;
    };
    const row rows[] = {
        {"longer identifier first",
         "static void repeat_next_x(void);\nint a;\nstatic void repeat_next (zt_block* b) {\n", 3},
        {"identifier ending in the name", "my_repeat_next(x);\nrepeat_next(y);\n", 2},
        {"blanks and tabs before the parenthesis", "int q;\nvoid repeat_next \t (void)\n", 2},
        {"the name starts the line", "repeat_next(void)\n", 1},
        {"second occurrence on the line", "repeat_nextx(); repeat_next();\n", 1},
        {"parenthesis on the next line", "void repeat_next\n(void)\n", -1},
        {"a call before the definition is found first", "  repeat_next(b);\nvoid repeat_next(zt_block* b)\n", 1},
        {"not there", "int main(void) { return 0; }\n", -1},
        {"a long line counts as several", long_line + "\nvoid repeat_next(void)\n", 3},
        {"no line feed at the end", "\n\nrepeat_next(", 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const zt_doc_entry entry = entry_for(write("find.c", r.content), "repeat_next");
        EXPECT_EQ(zt_doc_find_line(&entry), r.want);
    }
}

TEST_F(DocSource, FindLineNeedsAnEntryWithPathAndFunction) {
    const std::string path = write("f.c", "void f(void)\n");
    // This entry works, so each -1 below comes from the one field that was changed.
    const zt_doc_entry good = entry_for(path, "f");
    EXPECT_EQ(zt_doc_find_line(&good), 1);
    const zt_doc_entry rows[] = {
        {"T", nullptr, path.c_str(), "d"},
        {"T", "", path.c_str(), "d"},
        {"T", "f", nullptr, "d"},
        {"T", "f", "/nonexistent/zt_doc/f.c", "d"},
    };
    for (const zt_doc_entry& entry : rows) EXPECT_EQ(zt_doc_find_line(&entry), -1);
    EXPECT_EQ(zt_doc_find_line(nullptr), -1);
}

TEST_F(DocSource, ReadLinesCopiesOnlyWholeLinesThatFit) {
    std::string ten;
    for (int i = 1; i <= 10; i++) ten += "line " + std::to_string(i) + "\n";
    const std::string ten_path = write("ten.c", ten);
    const std::string crlf_path = write("crlf.c", "a\r\nb\r\n\r\nc");
    struct row {
        const char* name;
        const std::string* path;
        int first, count;
        size_t size;
        int want;
        const char* text;
    };
    // The room counts the feeds between lines and the NUL. Four lines of 6 bytes, 3 feeds and the
    // NUL make 28 of the 30 bytes; a fifth line would need 35. Likewise two lines need 6 + 1 + 6 +
    // 1 = 14, so 13 gives one. With first 8 and count INT_MAX, adding the two would overflow an
    // int, so the end cannot be worked out that way.
    const row rows[] = {
        {"ten lines into 30 bytes", &ten_path, 1, 10, 30, 4, "line 1\nline 2\nline 3\nline 4"},
        {"exactly enough room", &ten_path, 1, 2, 14, 2, "line 1\nline 2"},
        {"one byte short drops the line", &ten_path, 1, 2, 13, 1, "line 1"},
        {"the first line does not fit", &ten_path, 3, 2, 6, 0, ""},
        {"past the end", &ten_path, 9, 5, 100, 2, "line 9\nline 10"},
        {"first beyond the file", &ten_path, 11, 3, 100, 0, ""},
        {"the largest count", &ten_path, 8, INT_MAX, 100, 3, "line 8\nline 9\nline 10"},
        {"carriage returns removed, empty lines kept", &crlf_path, 1, 4, 100, 4, "a\nb\n\nc"},
        {"first line 0", &ten_path, 0, 3, 100, 0, ""},
        {"negative count", &ten_path, 1, -1, 100, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const zt_doc_entry entry = entry_for(*r.path, "f");
        // An untouched buffer would read as a run of '#', so the rows expecting "" prove that the
        // call wrote a terminator. The NUL in the last byte keeps the comparison inside the buffer
        // in any case.
        std::vector<char> buffer(r.size, '#');
        buffer.back() = '\0';
        EXPECT_EQ(zt_doc_read_lines(&entry, r.first, r.count, buffer.data(), buffer.size()), r.want);
        EXPECT_STREQ(buffer.data(), r.text);
    }

    char buffer[16] = "junk";
    const zt_doc_entry no_path{"T", "f", nullptr, "d"};
    EXPECT_EQ(zt_doc_read_lines(&no_path, 1, 1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    const zt_doc_entry missing = entry_for("/nonexistent/zt_doc/f.c", "f");
    EXPECT_EQ(zt_doc_read_lines(&missing, 1, 1, buffer, sizeof buffer), 0);
    EXPECT_EQ(zt_doc_read_lines(nullptr, 1, 1, buffer, sizeof buffer), 0);
    // A null buffer of size 0 is accepted and simply gives no lines.
    EXPECT_EQ(zt_doc_read_lines(&missing, 1, 1, nullptr, 0), 0);
}

// A line longer than the line buffer is read in pieces that never split a
// character, and both lookups number the pieces alike.
TEST_F(DocSource, LongLinesArePiecesCutAtCharacterBoundaries) {
    const std::string head(2046, 'a');  // 'é' would straddle byte 2047
    const std::string path = write("long.c", head + "é tail\nvoid g (void)\n");
    const zt_doc_entry entry = entry_for(path, "g");
    // Piece 1 is the 2046 letters, piece 2 is "é tail" and piece 3 holds the function. The file
    // has only two feeds, so the answer counts pieces and not lines as an editor shows them.
    EXPECT_EQ(zt_doc_find_line(&entry), 3);

    std::vector<char> buffer(4096);
    EXPECT_EQ(zt_doc_read_lines(&entry, 1, 1, buffer.data(), buffer.size()), 1);
    EXPECT_EQ(std::string(buffer.data()), head);
    // Starting at 2 begins exactly at the 'é', whole. That number agrees with the search above, so
    // a line it finds can be passed straight to the reading call.
    EXPECT_EQ(zt_doc_read_lines(&entry, 2, 2, buffer.data(), buffer.size()), 2);
    EXPECT_STREQ(buffer.data(), "é tail\nvoid g (void)");
}

}  // namespace
