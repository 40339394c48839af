// The platform layer.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../fifo_guard.h"
#include "../test_files.h"
#include "zt_compat.h"

namespace {

// Checks what the zt_compat functions answer, by comparing them with the system's own calls or
// with fixed values, on good input and on input that has to be refused. The first tests stand
// alone; the CompatOnlyRegularFiles ones share a folder holding a regular file, links, a subfolder
// and a socket, and add a pipe under a fifo_guard where they need one. Text the layer allocates is
// released with free(). Its streams are closed with zt_compat_fclose, which for a memstream is
// also the step that delivers the content. The temporary folders carry the process id in their
// names, so two runs at the same time do not share them.
TEST(CompatSysconf, AnswersTheThreeNamesAndMinusOneForOthers) {
    EXPECT_EQ(zt_compat_sysconf(84), sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(zt_compat_sysconf(30), sysconf(_SC_PAGESIZE));
    EXPECT_EQ(zt_compat_sysconf(85), sysconf(_SC_PHYS_PAGES));
    // The equalities above would also hold if both sides answered -1, so these two checks demand a
    // real count.
    EXPECT_GT(zt_compat_sysconf(84), 0);
    EXPECT_GT(zt_compat_sysconf(85), 0);
    // 2 is a name the system itself knows (clock ticks); the layer answers only three.
    for (int other : {-1, 0, 2, 83, 86, 1000}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(zt_compat_sysconf(other), -1);
    }
}

TEST(CompatEnvironment, SetRespectsOverwriteAndUnsetRemoves) {
    const char* name = "ZT_COMPAT_TEST_VARIABLE";
    // Overwrite 0 still sets a variable that does not exist yet. The check after it holds only if
    // the environment does not already carry this name.
    ASSERT_EQ(zt_compat_setenv(name, "um", 0), 0);
    EXPECT_STREQ(std::getenv(name), "um");
    // Keeping the old value counts as success: the answer is 0, not -1, and the variable still
    // reads "um".
    EXPECT_EQ(zt_compat_setenv(name, "dois", 0), 0);
    EXPECT_STREQ(std::getenv(name), "um");
    EXPECT_EQ(zt_compat_setenv(name, "dois", 1), 0);
    EXPECT_STREQ(std::getenv(name), "dois");
    EXPECT_EQ(zt_compat_unsetenv(name), 0);
    EXPECT_EQ(std::getenv(name), nullptr);
    // An empty name, a name with '=' in it and a null name are refused even with overwrite 1.
    EXPECT_EQ(zt_compat_setenv("", "x", 1), -1);
    EXPECT_EQ(zt_compat_setenv("A=B", "x", 1), -1);
    EXPECT_EQ(zt_compat_setenv(nullptr, "x", 1), -1);
    EXPECT_EQ(zt_compat_unsetenv(nullptr), -1);
}

TEST(CompatReadlink, AnswersTheProgramPathUnterminated) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Eight spare bytes filled with 'X' make a terminator visible: the byte just after the path
    // must still be 'X' when the call returns.
    std::vector<char> buffer(self.size() + 8, 'X');
    const ssize_t n = zt_compat_readlink("/proc/self/exe", buffer.data(), buffer.size());
    ASSERT_EQ(n, static_cast<ssize_t>(self.size()));
    EXPECT_EQ(std::string(buffer.data(), self.size()), self);
    EXPECT_EQ(buffer[self.size()], 'X');
}

TEST(CompatReadlink, RefusesOtherPathsAndBuffersTooSmall) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char> buffer(self.size() + 8, 'X');
    struct row {
        const char* name;
        const char* path;
        size_t size;
        ssize_t want;
    };
    // The path has to match exactly, so a trailing slash is enough to refuse it. Where readlink
    // itself would cut a long answer to the buffer, this call answers -1 for a buffer one byte
    // short. A size equal to the length succeeds, because no NUL is added.
    const row rows[] = {
        {"another link", "/proc/self/cwd", buffer.size(), -1},
        {"trailing slash", "/proc/self/exe/", buffer.size(), -1},
        {"empty path", "", buffer.size(), -1},
        {"null path", nullptr, buffer.size(), -1},
        {"size 0", "/proc/self/exe", 0, -1},
        {"one byte short", "/proc/self/exe", self.size() - 1, -1},
        {"exact fit", "/proc/self/exe", self.size(), static_cast<ssize_t>(self.size())},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(zt_compat_readlink(r.path, buffer.data(), r.size), r.want);
    }
}

TEST(CompatStrndup, CopiesAtMostNBytes) {
    struct row {
        const char* text;
        size_t n;
        const char* want;
    };
    // The three cases are a limit below the length, a limit above it, which stops at the NUL, and
    // a limit of 0, which still gives an allocated empty string instead of null.
    const row rows[] = {{"abcdef", 3, "abc"}, {"ab", 10, "ab"}, {"abc", 0, ""}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        char* copy = zt_compat_strndup(r.text, r.n);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy, r.want);
        std::free(copy);
    }
    EXPECT_EQ(zt_compat_strndup(nullptr, 3), nullptr);
}

// A temporary file holding `content`, rewound.
FILE* file_with(const std::string& content) {
    // The caller gets null if no temporary file could be made, and otherwise has to close the
    // stream. The rewind does more than go back to the start: C requires a repositioning call
    // between writing to a stream and reading from it.
    FILE* file = zt_compat_tmpfile();
    if (file == nullptr) return nullptr;
    std::fwrite(content.data(), 1, content.size(), file);
    std::rewind(file);
    return file;
}

TEST(CompatGetline, ReadsLinesWithTheirFeedAndGrows) {
    // This line goes last and has no feed, so the test also covers a final line ended by the end
    // of the file.
    const std::string long_line(1000, 'z');
    FILE* file = file_with("um\n\ndois\n" + long_line);
    ASSERT_NE(file, nullptr);
    // Starting from null and capacity 0, the first call has to allocate. The same pair is then
    // passed to each call, so the buffer is reused or grown, and one free() at the end releases
    // it.
    char* line = nullptr;
    size_t capacity = 0;
    const std::vector<std::string> want = {"um\n", "\n", "dois\n", long_line};
    for (const std::string& expected : want) {
        SCOPED_TRACE(expected.substr(0, 8));
        ASSERT_EQ(zt_compat_getline(&line, &capacity, file), static_cast<ssize_t>(expected.size()));
        EXPECT_EQ(std::string(line), expected);
        // Strictly greater, because the terminator needs room too: "um\n" is 3 bytes and takes at
        // least 4.
        EXPECT_GT(capacity, expected.size());
    }
    EXPECT_EQ(zt_compat_getline(&line, &capacity, file), -1);
    // With the line pointer, the capacity pointer or the stream missing, the answer is the same -1
    // as at the end of the file.
    EXPECT_EQ(zt_compat_getline(nullptr, &capacity, file), -1);
    EXPECT_EQ(zt_compat_getline(&line, nullptr, file), -1);
    EXPECT_EQ(zt_compat_getline(&line, &capacity, nullptr), -1);
    std::free(line);
    EXPECT_EQ(zt_compat_fclose(file), 0);
}

TEST(CompatMemstream, ContentIsHandedOverAtCloseOnly) {
    // The variable's own address serves as a marker that is neither null nor something an
    // allocation could return, so any early write to the pointer shows.
    char* sentinel = reinterpret_cast<char*>(&sentinel);
    char* text = sentinel;
    size_t length = 99;
    FILE* stream = zt_compat_open_memstream(&text, &length);
    ASSERT_NE(stream, nullptr);
    std::fputs("abc", stream);
    // POSIX open_memstream updates the pointer and the length on a flush. Here both must stay
    // untouched until the close, so callers cannot look at the text halfway.
    std::fflush(stream);
    EXPECT_EQ(text, sentinel);
    EXPECT_EQ(length, 99u);
    ASSERT_EQ(zt_compat_fclose(stream), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 3u);
    // Comparing 4 bytes for 3 characters includes the terminator, which the reported length leaves
    // out.
    EXPECT_EQ(std::memcmp(text, "abc", 4), 0);  // NUL-terminated
    std::free(text);
}

TEST(CompatMemstream, EmptyAndLargeContent) {
    struct row {
        const char* name;
        std::string content;
    };
    // The explicit 3 keeps the byte after the embedded NUL, which a plain literal would lose. That
    // row and the 200003-byte one show that the length, not the first NUL, marks the end of the
    // content.
    const row rows[] = {
        {"empty", ""},
        {"large", std::string(200000, 'q') + "fim"},
        {"with NUL bytes", std::string("a\0b", 3)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        char* text = nullptr;
        size_t length = 0;
        FILE* stream = zt_compat_open_memstream(&text, &length);
        ASSERT_NE(stream, nullptr);
        std::fwrite(r.content.data(), 1, r.content.size(), stream);
        ASSERT_EQ(zt_compat_fclose(stream), 0);
        // Even a stream that nothing was written to hands over an allocated, terminated string
        // that has to be freed.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, length), r.content);
        EXPECT_EQ(text[length], '\0');
        std::free(text);
    }
}

TEST(CompatMemstream, AtMostEightOpenAtOnce) {
    // The texts and lengths have one place more than there are streams. The extra place first
    // serves the refused ninth open, then the stream that takes over a freed slot.
    char* texts[ZT_COMPAT_MEMSTREAM_MAX + 1] = {};
    size_t lengths[ZT_COMPAT_MEMSTREAM_MAX + 1] = {};
    FILE* streams[ZT_COMPAT_MEMSTREAM_MAX] = {};
    for (int i = 0; i < ZT_COMPAT_MEMSTREAM_MAX; i++) {
        streams[i] = zt_compat_open_memstream(&texts[i], &lengths[i]);
        ASSERT_NE(streams[i], nullptr) << i;
        std::fprintf(streams[i], "fluxo %d", i);
    }
    // The literal 8 is the last index of texts and lengths only while ZT_COMPAT_MEMSTREAM_MAX is
    // 8; a different limit means changing it here and in the comparison further down.
    EXPECT_EQ(zt_compat_open_memstream(&texts[8], &lengths[8]), nullptr);

    // Closing one frees its slot; each stream hands over its own content.
    ASSERT_EQ(zt_compat_fclose(streams[3]), 0);
    // The new stream goes back into streams[3], so the loop below closes eight open streams, but
    // it delivers to texts[8]. texts[3] keeps the "fluxo 3" it received at the first close.
    streams[3] = zt_compat_open_memstream(&texts[8], &lengths[8]);
    ASSERT_NE(streams[3], nullptr);
    std::fputs("novo", streams[3]);
    for (FILE* stream : streams) EXPECT_EQ(zt_compat_fclose(stream), 0);
    for (int i = 0; i <= ZT_COMPAT_MEMSTREAM_MAX; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(texts[i], nullptr);
        EXPECT_STREQ(texts[i], i == 8 ? "novo" : ("fluxo " + std::to_string(i)).c_str());
        std::free(texts[i]);
    }
}

TEST(CompatMemstream, NullPointersAreRefused) {
    char* text = nullptr;
    size_t length = 0;
    // Both pointers are needed, since the close has to deliver a text and a length.
    EXPECT_EQ(zt_compat_open_memstream(nullptr, &length), nullptr);
    EXPECT_EQ(zt_compat_open_memstream(&text, nullptr), nullptr);
}

TEST(CompatFiles, TmpfileReadsBackAndFcloseClosesAnyStream) {
    FILE* file = file_with("conteúdo");
    ASSERT_NE(file, nullptr);
    char buffer[32] = {};
    ASSERT_NE(std::fgets(buffer, sizeof buffer, file), nullptr);
    EXPECT_STREQ(buffer, "conteúdo");
    EXPECT_EQ(zt_compat_fclose(file), 0);
    // A null stream is answered with EOF, where the standard fclose leaves the behaviour
    // undefined.
    EXPECT_EQ(zt_compat_fclose(nullptr), EOF);
}

TEST(CompatFiles, MkdirCreatesOnce) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zt_compat_mkdir_" + std::to_string(getpid()))).string();
    ASSERT_EQ(zt_compat_mkdir(path.c_str(), 0755), 0);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // A folder that already exists is a failure, not a silent success, so a caller that merely
    // wants it to be there has to allow for -1.
    EXPECT_EQ(zt_compat_mkdir(path.c_str(), 0755), -1);
    EXPECT_EQ(zt_compat_mkdir(nullptr, 0755), -1);
    std::filesystem::remove(path);
}

TEST(CompatSystem, HostnameUidUserAndUnameAreTheSystems) {
    char name[256] = {};
    char system_name[256] = {};
    ASSERT_EQ(zt_compat_gethostname(name, sizeof name), 0);
    ASSERT_EQ(gethostname(system_name, sizeof system_name), 0);
    EXPECT_STREQ(name, system_name);
    // With size 0 not even a terminator fits, so the call fails.
    EXPECT_EQ(zt_compat_gethostname(name, 0), -1);

    EXPECT_EQ(zt_compat_getuid(), getuid());
    const zt_compat_passwd* user = zt_compat_getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    // The layer has to give a record for the current user in any case, as asserted above. The
    // comparison is skipped where the system knows no entry for this uid.
    if (const passwd* system_user = getpwuid(getuid())) {
        EXPECT_STREQ(user->pw_name, system_user->pw_name);
        EXPECT_STREQ(user->pw_dir, system_user->pw_dir);
    }

    zt_compat_utsname record;
    // Filling the record with 'X' first makes a field that was left unwritten or unterminated
    // differ from the system's text.
    std::memset(&record, 'X', sizeof record);
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    ASSERT_EQ(zt_compat_uname(&record), 0);
    EXPECT_STREQ(record.sysname, system.sysname);
    EXPECT_STREQ(record.nodename, system.nodename);
    EXPECT_STREQ(record.release, system.release);
    EXPECT_STREQ(record.machine, system.machine);
    EXPECT_EQ(zt_compat_uname(nullptr), -1);
}

TEST(CompatLoader, FailedOpenMessageIsAnsweredOnce) {
    // Messages left by earlier loader calls are used up first, so that the one read below belongs
    // to this failed open. The loop ends because reading a message also clears it.
    while (zt_compat_dlerror() != nullptr) {
    }
    EXPECT_EQ(zt_compat_dlopen("/nao/existe/libzt_nada.so", RTLD_NOW), nullptr);
    const char* message = zt_compat_dlerror();
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find("libzt_nada.so"), std::string::npos) << message;
    // The second read answers null: the message was consumed by the first.
    EXPECT_EQ(zt_compat_dlerror(), nullptr);
}

TEST(CompatLoader, LoadsFindsAndUnloads) {
    void* library = zt_compat_dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(library, nullptr) << zt_compat_dlerror();
    auto* cosine = reinterpret_cast<double (*)(double)>(zt_compat_dlsym(library, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    // Neither the successful open nor the successful lookup may leave a message behind.
    EXPECT_EQ(zt_compat_dlerror(), nullptr);

    EXPECT_EQ(zt_compat_dlsym(library, "zt_simbolo_inexistente"), nullptr);
    const char* message = zt_compat_dlerror();
    ASSERT_NE(message, nullptr);
    // The message has to name the missing symbol, so that a user can tell which one the library
    // lacks.
    EXPECT_NE(std::string(message).find("zt_simbolo_inexistente"), std::string::npos) << message;
    EXPECT_EQ(zt_compat_dlerror(), nullptr);

    EXPECT_EQ(zt_compat_dlclose(library), 0);
    EXPECT_EQ(zt_compat_dlclose(nullptr), -1);
}

TEST(CompatLoader, NullPathOpensTheProgramItself) {
    void* self = zt_compat_dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    // The handle is also passed straight to the system's dlsym, so it has to be a genuine loader
    // handle and not a wrapper of the layer's own.
    EXPECT_EQ(zt_compat_dlsym(self, "strlen"), dlsym(self, "strlen"));
    EXPECT_EQ(zt_compat_dlclose(self), 0);
}

}  // namespace

TEST(CompatWriteFileReplacing, WritesReplacesKeepsTheModeAndFailsWithoutHarm) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zt-replace-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "a.txt").string();

    ASSERT_EQ(zt_compat_write_file_replacing(file.c_str(), "um", 2), 0);
    EXPECT_EQ(read_file(file), "um");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask removes the file type bits that st_mode also carries, leaving the permissions a
    // newly created file gets.
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // 0600 differs from the 0644 of a new file, so the check after the next write can tell a kept
    // mode from a default one.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(zt_compat_write_file_replacing(file.c_str(), "dois", 4), 0);
    EXPECT_EQ(read_file(file), "dois");
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A target that cannot be replaced (a folder) or lies in no folder changes
    // nothing and leaves no temporary file behind.
    std::string folder = (dir / "pasta").string();
    std::filesystem::create_directories(folder);
    EXPECT_EQ(zt_compat_write_file_replacing(folder.c_str(), "x", 1), -1);
    EXPECT_EQ(zt_compat_write_file_replacing((dir / "falta" / "b.txt").string().c_str(), "x", 1), -1);
    // Null data with a length above 0 is refused before it can harm the file, which still reads
    // "dois" afterwards.
    EXPECT_EQ(zt_compat_write_file_replacing(file.c_str(), nullptr, 3), -1);
    EXPECT_EQ(read_file(file), "dois");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) entries++;
    EXPECT_EQ(entries, 2);  // a.txt and pasta
    std::filesystem::remove_all(dir);
}

TEST(CompatWriteFileReplacing, ALinkStaysAndTheFileItNamesIsReplaced) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zt-replace-link-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "real.txt").string();
    const std::string link = (dir / "link.txt").string();
    ASSERT_EQ(zt_compat_write_file_replacing(file.c_str(), "um", 2), 0);
    // The link's target is relative, so it has to be resolved against the folder of the link and
    // not against the working folder of the test.
    ASSERT_EQ(symlink("real.txt", link.c_str()), 0);

    EXPECT_EQ(zt_compat_write_file_replacing(link.c_str(), "dois", 4), 0);
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were still there.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(read_file(file), "dois");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) entries++;
    EXPECT_EQ(entries, 2);  // no temporary file left
    std::filesystem::remove_all(dir);
}

namespace {

// A folder of its own holding one of each kind of thing a path can name.
class CompatOnlyRegularFiles : public ::testing::Test {
protected:
    // If an assertion in here fails, the test body is skipped but TearDown still runs, so it has
    // to cope with a half-built fixture.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("zt-regular-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "pasta");
        file = (dir / "a.txt").string();
        FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // These are 8 characters but 9 bytes, since 'ú' takes two in UTF-8. The tests on limits
        // count on that 9.
        std::fputs("conteúdo", out);
        std::fclose(out);
        link = (dir / "elo.txt").string();
        ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
        device_link = (dir / "cheio").string();
        // A link to a device is judged by what it leads to: its own place in an ordinary folder
        // does not make it acceptable.
        ASSERT_EQ(symlink("/dev/full", device_link.c_str()), 0);
        socket_path = (dir / "tomada").string();
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy is bounded by sun_path, so the folder's path has to be short enough to fit
        // whole for the socket to appear at socket_path.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
        // Binding is what creates the entry in the folder. There is no need to listen, because the
        // tests look at the kind of the path and do not connect.
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override {
        // Closing the descriptor leaves the socket's entry on disk; removing the folder takes it
        // away.
        close(listener);
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    std::string file, link, device_link, socket_path;
    // Stays -1 if SetUp stops before the socket is made; close(-1) then just fails.
    int listener = -1;
};

struct KindRow {
    std::string path;
    const char* reason;  // "" for what may be read and replaced
};

TEST_F(CompatOnlyRegularFiles, EveryKindIsNamedAndOnlyRegularFilesOpen) {
    // Opening a pipe for reading normally waits until somebody opens it for writing, so a call
    // that opened it carelessly could hang. The guard's fired() is checked at the end to show that
    // none did.
    fifo_guard fifo((dir / "fila").string());
    ASSERT_TRUE(fifo.made());
    const KindRow rows[] = {
        {file, ""},
        {link, ""},
        {(dir / "pasta").string(), "é uma pasta, não um arquivo"},
        {fifo.path(), "é um pipe, não um arquivo"},
        {"/dev/full", "é um dispositivo, não um arquivo"},
        {"/dev/null", "é um dispositivo, não um arquivo"},
        {device_link, "é um dispositivo, não um arquivo"},
        {socket_path, "é um socket, não um arquivo"},
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_STREQ(zt_compat_not_regular_reason(row.path.c_str()), row.reason);
        // A starting text of "x" proves that a successful call clears the reason instead of
        // leaving the buffer alone.
        char reason[ZT_COMPAT_REASON_SIZE] = "x";
        FILE* opened = zt_compat_open_regular(row.path.c_str(), reason, sizeof reason);
        EXPECT_STREQ(reason, row.reason);
        EXPECT_EQ(opened != nullptr, row.reason[0] == '\0');
        if (opened != nullptr) zt_compat_fclose(opened);
        // 99 is a value no row can produce, so the 0 expected after a refusal must have been
        // written by the call.
        size_t length = 99;
        char* text = zt_compat_read_regular(row.path.c_str(), 1024, &length, reason, sizeof reason);
        EXPECT_STREQ(reason, row.reason);
        if (row.reason[0] == '\0') {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text, length), "conteúdo");
        } else {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(length, 0u);
        }
        // text is null for the refused rows, and free() accepts that, so both outcomes can share
        // this line.
        std::free(text);
        EXPECT_EQ(zt_compat_check_replaceable(row.path.c_str(), reason, sizeof reason),
                  row.reason[0] == '\0' ? 0 : -1);
        EXPECT_STREQ(reason, row.reason);
    }
    EXPECT_FALSE(fifo.fired()) << "a read waited on the pipe";
}

TEST_F(CompatOnlyRegularFiles, MissingFilesFailWithoutAReasonAndMayBeCreated) {
    const std::string missing = (dir / "falta.txt").string();
    char reason[ZT_COMPAT_REASON_SIZE] = "x";
    // Here a missing file gives null with an empty reason, because the reason names the wrong kind
    // of thing and there is nothing to name. zt_compat_read_regular differs: it gives a text for
    // this case as well.
    EXPECT_EQ(zt_compat_open_regular(missing.c_str(), reason, sizeof reason), nullptr);
    EXPECT_STREQ(reason, "");
    EXPECT_EQ(zt_compat_open_regular(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(zt_compat_read_regular("", 10, nullptr, nullptr, 0), nullptr);
    // Absence is no obstacle to saving: the check answers 0 and the replacement then creates the
    // file.
    EXPECT_EQ(zt_compat_check_replaceable(missing.c_str(), reason, sizeof reason), 0);
    EXPECT_EQ(zt_compat_replace_file(missing.c_str(), "novo", 4, reason, sizeof reason), 0);
    EXPECT_EQ(read_file(missing), "novo");
}

TEST_F(CompatOnlyRegularFiles, AWholeFileReadThatFailsAlwaysSaysWhy) {
    fifo_guard fifo((dir / "fila").string());
    ASSERT_TRUE(fifo.made());
    const std::string locked = (dir / "fechado.txt").string();
    ASSERT_EQ(zt_compat_write_file_replacing(locked.c_str(), "x", 1), 0);
    // Mode 0 denies reading even to the owner, which gives the "no permission" row its EACCES.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    const std::string empty = (dir / "vazio.txt").string();
    ASSERT_EQ(zt_compat_write_file_replacing(empty.c_str(), "", 0), 0);
    const struct {
        const char* name;
        std::string path;
        size_t limit;
        const char* reason;  // "" for a read that succeeds
        // The errno expected after a failure; a row that succeeds does not have it compared.
        int error;
        bool needs_permissions;
    } rows[] = {
        {"missing", (dir / "falta.txt").string(), 64, "o arquivo não existe", ENOENT, false},
        {"in a missing folder", (dir / "nada/falta.txt").string(), 64, "o arquivo não existe", ENOENT, false},
        {"below a file", file + "/x", 64, "parte do caminho não é uma pasta", ENOTDIR, false},
        {"folder", (dir / "pasta").string(), 64, "é uma pasta, não um arquivo", EINVAL, false},
        {"no permission", locked, 64, "permissão negada", EACCES, true},
        {"pipe", fifo.path(), 64, "é um pipe, não um arquivo", EINVAL, false},
        {"empty path", "", 64, "caminho vazio", ENOENT, false},
        {"over the limit", file, 4, "arquivo grande demais (9 bytes; o limite é 4 bytes)", EFBIG, false},
        {"empty file", empty, 64, "", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_permissions && geteuid() == 0) continue;  // root reads any file
        char reason[ZT_COMPAT_REASON_SIZE] = "x";
        size_t length = 99;
        errno = 0;
        char* text = zt_compat_read_regular(row.path.c_str(), row.limit, &length, reason, sizeof reason);
        // errno is saved at once, because the checks and the free() that follow may change it.
        const int error = errno;
        EXPECT_STREQ(reason, row.reason);
        if (row.reason[0] == '\0') {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(length, 0u);
        } else {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(error, row.error);
        }
        std::free(text);
    }
    EXPECT_FALSE(fifo.fired()) << "a read waited on the pipe";
    // A small reason buffer keeps whole characters.
    char small[8];
    EXPECT_EQ(zt_compat_read_regular((dir / "falta.txt").c_str(), 64, nullptr, small, sizeof small), nullptr);
    EXPECT_STREQ(small, "o arqui");
    // Twelve bytes are left beside the NUL. "o arquivo n" takes 11 and the two bytes of 'ã' would
    // end at 13, so the text stops after 11 and leaves one byte unused.
    char tiny[13];
    EXPECT_EQ(zt_compat_read_regular((dir / "falta.txt").c_str(), 64, nullptr, tiny, sizeof tiny), nullptr);
    EXPECT_STREQ(tiny, "o arquivo n");  // not half of the "ã"
}

TEST_F(CompatOnlyRegularFiles, ReadsUpToTheLimitAndSaysWhenAFileIsLonger) {
    const std::string exact = "conteúdo";  // 9 bytes
    // The limit is inclusive. For the 9-byte file, 9 and 10 succeed while 8 and 0 are refused, and
    // nothing is handed over in part.
    struct Row {
        size_t limit;
        bool read;
    } rows[] = {{exact.size(), true}, {exact.size() + 1, true}, {exact.size() - 1, false}, {0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.limit);
        // Left without a value on purpose of the checks below: the call has to write the reason in
        // success and in failure alike.
        char reason[ZT_COMPAT_REASON_SIZE];
        size_t length = 0;
        char* text = zt_compat_read_regular(file.c_str(), row.limit, &length, reason, sizeof reason);
        EXPECT_EQ(text != nullptr, row.read);
        if (row.read) {
            EXPECT_STREQ(reason, "");
        } else {
            EXPECT_EQ(std::string(reason),
                      "arquivo grande demais (9 bytes; o limite é " + std::to_string(row.limit) + " bytes)");
        }
        if (text != nullptr) {
            EXPECT_EQ(std::string(text, length), exact);
        }
        std::free(text);
    }
    // Longer than the first read buffer, and an empty file.
    const std::string big((dir / "grande.txt").string());
    std::string content(20000, 'z');
    ASSERT_EQ(zt_compat_write_file_replacing(big.c_str(), content.data(), content.size()), 0);
    size_t length = 0;
    // The limit equals the size, so growing the buffer must not turn an exact fit into a refusal.
    // A null reason buffer of size 0 is accepted.
    char* text = zt_compat_read_regular(big.c_str(), content.size(), &length, nullptr, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), content);
    std::free(text);
    ASSERT_EQ(zt_compat_write_file_replacing(big.c_str(), "", 0), 0);
    text = zt_compat_read_regular(big.c_str(), 10, &length, nullptr, 0);
    // An empty file is a success with an allocated empty text, so null can be taken to mean
    // failure.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(text, "");
    std::free(text);
}

TEST_F(CompatOnlyRegularFiles, ASaveNeverReplacesWhatIsNotARegularFile) {
    fifo_guard fifo((dir / "fila").string());
    ASSERT_TRUE(fifo.made());
    const KindRow rows[] = {
        {"/dev/full", "é um dispositivo, não um arquivo"},
        {device_link, "é um dispositivo, não um arquivo"},
        {fifo.path(), "é um pipe, não um arquivo"},
        {(dir / "pasta").string(), "é uma pasta, não um arquivo"},
        {socket_path, "é um socket, não um arquivo"},
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.path);
        // stat follows links, so for device_link the type and inode compared are those of the
        // device itself.
        struct stat before {};
        ASSERT_EQ(stat(row.path.c_str(), &before), 0);
        char reason[ZT_COMPAT_REASON_SIZE] = "";
        EXPECT_EQ(zt_compat_replace_file(row.path.c_str(), "x", 1, reason, sizeof reason), -1);
        EXPECT_STREQ(reason, row.reason);
        EXPECT_EQ(zt_compat_write_file_replacing(row.path.c_str(), "x", 1), -1);
        struct stat after {};
        ASSERT_EQ(stat(row.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        // The same inode shows that no new file was moved over the target, which an unchanged type
        // alone would not prove.
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // Nothing was left beside the targets.
    std::set<std::string> names;
    // The set puts the names in a fixed order, since a directory iterator promises none. A
    // leftover temporary file would show up as an extra name.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "cheio", "elo.txt", "fila", "pasta", "tomada"}));
    EXPECT_FALSE(fifo.fired());
}

TEST(CompatLoader, RefusesAPipeOrAFolderWithItsReason) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zt-dlopen-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        // The guard lives in an inner block, so it is gone before the folder itself is tried and
        // removed.
        fifo_guard fifo((dir / "libfila.so").string());
        ASSERT_TRUE(fifo.made());
        EXPECT_EQ(zt_compat_dlopen(fifo.path().c_str(), RTLD_NOW), nullptr);
        const char* message = zt_compat_dlerror();
        ASSERT_NE(message, nullptr);
        // The message joins the path, a colon and the same reason the file functions give, so the
        // refusal comes from the layer and not from the system loader.
        EXPECT_EQ(std::string(message), fifo.path() + ": é um pipe, não um arquivo");
        EXPECT_FALSE(fifo.fired());
    }
    EXPECT_EQ(zt_compat_dlopen(dir.string().c_str(), RTLD_NOW), nullptr);
    const char* message = zt_compat_dlerror();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message), dir.string() + ": é uma pasta, não um arquivo");
    std::filesystem::remove_all(dir);
}

}  // namespace
