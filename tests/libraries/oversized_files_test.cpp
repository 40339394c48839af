// Every block and reader that takes a whole file, given what it must not
// read: a sparse file far larger than the machine's memory (it takes no room
// on the disk), a folder, a named pipe and an empty file. Each answers at
// once, without taking the memory the file claims, with a message that names
// the file and what is wrong with it (the size, for the large one); nothing
// crashes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "../fifo_guard.h"
#include "builtin_library_fixture.h"
#include "temp_folder.h"
#include "zt_ai_bpe.h"
#include "zt_archive.h"
#include "zt_bmp.h"
#include "zt_codetab.h"
#include "zt_compat.h"
#include "zt_csv.h"
#include "zt_fs.h"
#include "zt_image.h"
#include "zt_image_library.h"
#include "zt_jsonlib.h"
#include "zt_opentype.h"
#include "zt_png.h"
#include "zt_ppm.h"
#include "zt_project.h"
#include "zt_settings.h"
#include "zt_svg.h"
#include "zt_tabs.h"
#include "zt_tensor.h"
#include "zt_tensor_file.h"
#include "zt_toml.h"
#include "zt_utf8.h"
#include "zt_xml.h"

namespace {

// Larger than any machine this runs on; truncate makes it without writing.
constexpr off_t SPARSE_SIZE = off_t{64} << 30;
constexpr char SPARSE_SIZE_TEXT[] = "64 GiB";
// A reader that answers within this long answered at once; only a reader
// that reads the file (or waits on the pipe) comes near it.
constexpr auto HANG_GUARD = std::chrono::seconds(60);

// Ends the test program with the row's name when a row does not answer in
// time: a reader that reads 64 GiB would otherwise run for minutes.
class hang_guard {
  public:
    explicit hang_guard(std::string row) : row_(std::move(row)), thread_([this] { watch(); }) {}
    ~hang_guard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    hang_guard(const hang_guard&) = delete;
    hang_guard& operator=(const hang_guard&) = delete;

  private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, HANG_GUARD, [this] { return done_; })) {
            std::fprintf(stderr, "no answer within the guard: %s\n", row_.c_str());
            std::abort();
        }
    }
    std::string row_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// The most resident memory the process has had, in MiB.
long peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

class OversizedFiles : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        for (const zt_library_descriptor* d : {zt_fs_descriptor(), zt_ppm_descriptor(), zt_bmp_descriptor(),
                                               zt_png_descriptor(), zt_svg_descriptor(), zt_image_descriptor(),
                                               zt_tensor_descriptor(), zt_archive_descriptor(), zt_opentype_descriptor()}) {
            add(d);
        }
    }
    void TearDown() override {
        zt_fs_deinit(nullptr, nullptr);
        zt_codec_clear();
        BuiltinLibraryTest::TearDown();
    }

    // The error a block left after it ran over the path.
    std::string block_error(const char* type, const std::string& path) {
        clear_error();
        eval(type, {T(path.c_str())});
        return error();
    }

    temp_folder folder_;
};

// One reader: what it answers for a path, as the message a user would read.
struct reader_row {
    const char* name;
    const char* file;  // the file's name, for the extension the reader wants
    std::function<std::string(const std::string& path)> message;
    bool names_file;  // its message names the file (else its caller does)
    // It refuses the large file for its size; a reader that streams what the
    // file holds (an archive) answers at once with what it found instead.
    bool refuses_large = true;
};

TEST_F(OversizedFiles, RefuseAtOnceWhatTheyCannotHoldAndNameTheFile) {
    const long peak_before = peak_mib();
    const std::vector<reader_row> rows = {
        {"leia o arquivo (FS.ReadText)", "texto.txt", [&](const std::string& p) { return block_error("FS.ReadText", p); },
         true},
        {"FS.Read of the whole rest", "texto.txt",
         [&](const std::string& p) {
             clear_error();
             const std::string handle = eval("FS.Open", {T(p.c_str())});
             if (handle != "int 0") eval("FS.Read", {I(std::stoll(handle.substr(4))), I(0)});
             const std::string message = error();
             if (handle != "int 0") eval("FS.Close", {I(std::stoll(handle.substr(4)))});
             return message;
         },
         true},
        {"PPM.Load", "imagem.ppm", [&](const std::string& p) { return block_error("PPM.Load", p); }, true},
        {"BMP.Load", "imagem.bmp", [&](const std::string& p) { return block_error("BMP.Load", p); }, true},
        {"PNG.Load", "imagem.png", [&](const std::string& p) { return block_error("PNG.Load", p); }, true},
        {"Image.Load of a PNG", "foto.png", [&](const std::string& p) { return block_error("Image.Load", p); }, true},
        {"Image.Load of an SVG", "desenho.svg", [&](const std::string& p) { return block_error("Image.Load", p); },
         true},
        {"SVG.Load", "desenho.svg", [&](const std::string& p) { return block_error("SVG.Load", p); }, true},
        {"Tensor.Load", "pesos.ztt", [&](const std::string& p) { return block_error("Tensor.Load", p); }, true},
        {"tensor file reader", "pesos.ztt",
         [&](const std::string& p) {
             int n = 0;
             zt_tensor** tensors = zt_tensor_file_read(p.c_str(), &n);
             for (int i = 0; i < n; i++) zt_tensor_release(tensors[i]);
             std::free(tensors);
             return std::string(zt_tensor_last_error());
         },
         true},
        {"BPE tokenizer", "bpe.txt",
         [&](const std::string& p) { return zt_bpe_load(p.c_str()) ? std::string() : zt_tensor_last_error(); }, true},
        {"OpenType.Load", "fonte.ttf",
         [&](const std::string& p) {
             const int handle = zt_opentype_load(p.c_str());
             if (handle > 0) zt_opentype_close(handle);
             return handle > 0 ? std::string() : std::string(zt_opentype_last_error());
         },
         true},
        {"Archive.List", "pacote.tar", [&](const std::string& p) { return block_error("Archive.List", p); }, true,
         false},
        {"JSON document", "dados.json",
         [&](const std::string& p) {
             zt_jsonlib_error e{};
             zt_jsonlib_node* root = zt_jsonlib_parse_file(p.c_str(), &e);
             zt_jsonlib_free(root);
             return std::string(e.message);
         },
         true},
        {"XML document", "dados.xml",
         [&](const std::string& p) {
             char message[160] = "";
             zt_json_release(zt_xml_parse_file(p.c_str(), message, sizeof message));
             return std::string(message);
         },
         true},
        {"CSV document", "dados.csv",
         [&](const std::string& p) {
             char message[160] = "";
             zt_json_release(zt_csv_read_file(p.c_str(), ',', true, message, sizeof message));
             return std::string(message);
         },
         true},
        {"TOML document", "library.toml",
         [&](const std::string& p) {
             zt_toml_error e{};
             zt_toml_free(zt_toml_parse_file(p.c_str(), &e));
             return std::string(e.message);
         },
         true},
        {"settings file", "settings.csv",
         [&](const std::string& p) { return zt_settings_load(p.c_str()) ? std::string() : zt_settings_error(); }, true},
        {"code tab", "programa.c",
         [&](const std::string& p) {
             zt_code_tab code{};
             char message[160] = "";
             zt_codetab_load_file(&code, p.c_str(), message, sizeof message);
             std::free(code.text);
             return std::string(message);
         },
         false},
        {"project file", "projeto.json",
         [&](const std::string& p) {
             char message[256] = "";
             zt_project* project = zt_project_read_file(p.c_str(), message, sizeof message);
             zt_project_free(project);
             return std::string(message);
         },
         false},
        {"the platform's whole-file read", "qualquer.bin",
         [&](const std::string& p) {
             char reason[ZT_COMPAT_REASON_SIZE] = "";
             char* text = zt_compat_read_regular(p.c_str(), SIZE_MAX, nullptr, reason, sizeof reason);
             std::free(text);
             return std::string(reason);
         },
         false},
    };

    const std::string sparse_folder = folder_ / "grande";
    const std::string empty_folder = folder_ / "vazio";
    ASSERT_EQ(mkdir(sparse_folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(empty_folder.c_str(), 0755), 0);
    for (const reader_row& row : rows) {
        SCOPED_TRACE(row.name);
        const hang_guard guard(row.name);
        const auto answer = [&](const std::string& path) {
            const std::string message = row.message(path);
            if (row.names_file) {
                EXPECT_NE(message.find(path), std::string::npos) << message;
            }
            return message;
        };
        {
            SCOPED_TRACE("a sparse file of 64 GiB");
            const std::string path = sparse_folder + "/" + row.file;
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, SPARSE_SIZE), 0);
            ::close(fd);
            if (row.refuses_large) {
                const std::string message = answer(path);
                const bool says_size = message.find(SPARSE_SIZE_TEXT) != std::string::npos ||
                                       message.find(std::to_string(SPARSE_SIZE)) != std::string::npos;
                EXPECT_TRUE(says_size) << message;
            } else {
                row.message(path);
            }
            ::unlink(path.c_str());
        }
        {
            SCOPED_TRACE("a folder");
            const std::string path = folder_ / row.file;
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            const std::string message = answer(path);
            EXPECT_NE(message.find("é uma pasta, não um arquivo"), std::string::npos) << message;
            ::rmdir(path.c_str());
        }
        {
            SCOPED_TRACE("a named pipe");
            fifo_guard fifo(folder_ / row.file);
            ASSERT_TRUE(fifo.made());
            const std::string message = answer(fifo.path());
            EXPECT_NE(message.find("é um pipe, não um arquivo"), std::string::npos) << message;
            EXPECT_FALSE(fifo.fired()) << "the reader waited on the pipe";
        }
        {
            SCOPED_TRACE("an empty file");
            const std::string path = folder_.write(std::string("vazio/") + row.file, "");
            const std::string message = row.message(path);
            EXPECT_EQ(message.find("grande demais"), std::string::npos) << message;
        }
    }
    // Nothing took memory near what the sparse files claim (a generous bound:
    // the sanitizers' own bookkeeping grows too).
    EXPECT_LT(peak_mib() - peak_before, 2048) << "MiB taken by the rows";
}

// A file that is not there: every block that loads a file names the file
// and says that it does not exist, rather than a bare "não abriu" or a
// library's error number.
TEST_F(OversizedFiles, AMissingFileIsNamedWithWhatIsWrong) {
    const struct Row {
        const char* name;
        const char* file;
        std::function<std::string(const std::string& path)> message;
    } rows[] = {
        {"PPM.Load", "nada.ppm", [&](const std::string& p) { return block_error("PPM.Load", p); }},
        {"BMP.Load", "nada.bmp", [&](const std::string& p) { return block_error("BMP.Load", p); }},
        {"PNG.Load", "nada.png", [&](const std::string& p) { return block_error("PNG.Load", p); }},
        {"Image.Load of a PNG", "nada.png", [&](const std::string& p) { return block_error("Image.Load", p); }},
        {"Image.Load of an SVG", "nada.svg", [&](const std::string& p) { return block_error("Image.Load", p); }},
        {"SVG.Load", "nada.svg", [&](const std::string& p) { return block_error("SVG.Load", p); }},
        {"Tensor.Load", "nada.ztt", [&](const std::string& p) { return block_error("Tensor.Load", p); }},
        {"OpenType.Load", "nada.ttf",
         [&](const std::string& p) {
             const int handle = zt_opentype_load(p.c_str());
             if (handle > 0) zt_opentype_close(handle);
             return handle > 0 ? std::string() : std::string(zt_opentype_last_error());
         }},
        {"Archive.List", "nada.tar", [&](const std::string& p) { return block_error("Archive.List", p); }},
        {"Archive.Extract", "nada.tar",
         [&](const std::string& p) {
             clear_error();
             eval("Archive.Extract", {T(p.c_str()), T((folder_ / "destino").c_str())});
             return error();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder_ / row.file;
        const std::string message = row.message(path);
        EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("o arquivo não existe"), std::string::npos) << message;
    }
}

// A file larger than what a reader may take with a size known only from
// reading it (a file that grows while it is read is still bounded).
TEST_F(OversizedFiles, ThePlatformReadNeverTakesMoreThanItsCeiling) {
    EXPECT_LE(zt_compat_read_ceiling(), ZT_COMPAT_READ_CEILING_MAX);
    EXPECT_GE(zt_compat_read_ceiling(), size_t{64} << 20);
    const std::string path = folder_.write("pequeno.txt", "0123456789");
    char reason[ZT_COMPAT_REASON_SIZE] = "";
    size_t length = 0;
    char* text = zt_compat_read_regular(path.c_str(), 4, &length, reason, sizeof reason);
    EXPECT_EQ(text, nullptr);
    EXPECT_STREQ(reason, "arquivo grande demais (10 bytes; o limite é 4 bytes)");
    EXPECT_TRUE(zt_compat_is_too_big(reason));
    text = zt_compat_read_regular(path.c_str(), SIZE_MAX, &length, reason, sizeof reason);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), "0123456789");
    std::free(text);
}

TEST(FileMessages, SizesReadAsPeopleWriteThem) {
    const struct {
        unsigned long long bytes;
        const char* text;
    } rows[] = {
        {0, "0 bytes"},          {812, "812 bytes"},        {1024, "1 KiB"},
        {3482, "3,4 KiB"},       {16ULL << 20, "16 MiB"},   {(5ULL << 20) + (1ULL << 19), "5,5 MiB"},
        {64ULL << 30, "64 GiB"}, {(10ULL << 30) + 1, "10 GiB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        char text[32];
        zt_compat_format_size(row.bytes, text, sizeof text);
        EXPECT_STREQ(text, row.text);
    }
    char reason[ZT_COMPAT_REASON_SIZE];
    zt_compat_too_big_reason((256ULL << 20) + 1, 256ULL << 20, reason, sizeof reason);
    EXPECT_STREQ(reason, "arquivo grande demais (268435457 bytes; o limite é 256 MiB)")
        << "a size that reads like the limit is told in bytes";
}

// A long path gives way in its middle so the reason stays whole; bytes that
// are not UTF-8 become U+FFFD; the cut never splits a character.
TEST(FileMessages, TheReasonSurvivesALongPathAndTheTextStaysUtf8) {
    const std::string long_path = "/home/ana/" + std::string(300, 'x') + "/fotos/gato.png";
    char text[128];
    zt_compat_file_message(text, sizeof text, "nao abriu '", long_path.c_str(),
                           "': arquivo grande demais (64 GiB; o limite é 512 MiB)");
    const std::string message = text;
    EXPECT_LE(message.size(), sizeof text - 1);
    EXPECT_EQ(message.rfind("nao abriu '/home/ana/", 0), 0u) << message;
    EXPECT_NE(message.find("…"), std::string::npos) << message;
    EXPECT_NE(message.find("gato.png': arquivo grande demais (64 GiB; o limite é 512 MiB)"), std::string::npos)
        << message;

    zt_compat_file_message(text, sizeof text, "'", "/tmp/li\xff" "c.so", "': falhou");
    EXPECT_STREQ(text, "'/tmp/li\xEF\xBF\xBD" "c.so': falhou");

    const std::string accents = "/tmp/" + std::string(200, 'a') + "ção/é.png";
    for (size_t size = 20; size < 60; size++) {
        SCOPED_TRACE(size);
        std::string buffer(size, '\0');
        zt_compat_file_message(buffer.data(), size, "x '", accents.c_str(), "': razão");
        const std::string written = buffer.c_str();
        const auto* p = reinterpret_cast<const unsigned char*>(written.data());
        for (size_t at = 0; at < written.size();) {
            const size_t n = zt_utf8_char_length(p + at, p + written.size());
            ASSERT_GT(n, 0u) << written;
            at += n;
        }
    }
}

// A message cut at its buffer never shows part of a number: "byte 564" for
// 5645 would be a wrong number, so the number is left out whole.
TEST(FileMessages, ACutNeverFallsInsideANumber) {
    const struct {
        size_t size;
        const char* expected;
    } rows[] = {
        {64, "vai até o byte 5645 e o arquivo tem 2,5 MiB"},
        {19, "vai até o byte "},
        {20, "vai até o byte "},
        {21, "vai até o byte 5645"},
        {41, "vai até o byte 5645 e o arquivo tem 2,5"},
        {40, "vai até o byte 5645 e o arquivo tem "},
        {39, "vai até o byte 5645 e o arquivo tem "},
        {9, "vai até"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        char text[64];
        const int full = zt_utf8_format(text, row.size, "vai até o byte %d e o arquivo tem %s", 5645, "2,5 MiB");
        EXPECT_EQ(full, 44);
        EXPECT_STREQ(text, row.expected);
    }
}

}  // namespace
