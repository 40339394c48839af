// Tensor files: the exact bytes (read back by Python's struct), round trips,
// the messages for foreign, cut and corrupt files, folders made on the way,
// and a failed save that keeps the old file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "tensor_test_support.h"
#include "zt_tensor_file.h"

using namespace tensor_test;

namespace {

// Checks the bytes of a tensor file and the ways in which reading and writing one can fail. u32
// and f32 build records by hand, so damaged files can be made without the writer, while run_python
// reads good files with a parser that shares no code with it. read_file wraps the C reader and
// takes ownership of what it returns. A failure is judged by the return value together with the
// text in zt_tensor_last_error().
std::string u32(uint32_t v) {
    std::string s(4, '\0');
    // Lowest byte first, whatever the machine's own order: 65536 becomes the bytes 0, 0, 1, 0.
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// Copies the bits of the float without converting its value: 1.0 is 0x3F800000 and becomes 00 00
// 80 3F.
std::string f32(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return u32(w);
}

std::string run_python(const std::string& script) {
    // The shell gets the script in single quotes, so the script may use only double quotes.
    // Python's error output is joined to the rest and shows up in a failed comparison.
    std::string command = "/usr/bin/python3 -c '" + script + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
}

// ok tells a file with no tensors, which is valid, from one that could not be read, as both leave
// the list empty.
struct read_result {
    std::vector<tensor_ptr> tensors;
    bool ok = false;
};

read_result read_file(const std::string& path) {
    read_result r;
    int n = -1;
    zt_tensor** list = zt_tensor_file_read(path.c_str(), &n);
    if (list == nullptr) return r;
    r.ok = true;
    // Each tensor passes to an owner of its own, so only the array is left to free.
    for (int i = 0; i < n; i++) r.tensors.emplace_back(list[i]);
    std::free(list);
    return r;
}

TEST(TensorFileTest, AMatrixTakes44BytesAndAScalar16AsPythonStructReadsThem) {
    temp_folder folder;
    auto matrix = make({2, 3}, {1.5f, -2, 3, 4, 5, 0.25f});
    tensor_ptr scalar(zt_tensor_scalar(-7.5f));
    zt_tensor* one[] = {matrix.get()};
    zt_tensor* other[] = {scalar.get()};
    ASSERT_TRUE(zt_tensor_file_write((folder / "m.ztt").c_str(), one, 1)) << zt_tensor_last_error();
    ASSERT_TRUE(zt_tensor_file_write((folder / "s.ztt").c_str(), other, 1)) << zt_tensor_last_error();
    // The matrix takes 4 + 4 + 4 for magic, count and axes, 8 for two sizes and 24 for six floats.
    // The scalar has no sizes and one float: 12 + 4 = 16.
    EXPECT_EQ(folder.read("m.ztt").size(), 44u);
    EXPECT_EQ(folder.read("s.ztt").size(), 16u);
    std::string script =
        "import struct\n"
        "m = open(\"" + folder / "m.ztt" + "\", \"rb\").read()\n"
        "s = open(\"" + folder / "s.ztt" + "\", \"rb\").read()\n"
        "print(struct.unpack(\"<4sIIii6f\", m))\n"
        "print(struct.unpack(\"<4sIIf\", s))\n";
    // The "<" in the formats means little-endian without padding, and unpack refuses a length that
    // does not match exactly. The values are sums of powers of two, so they print without
    // rounding.
    EXPECT_EQ(run_python(script),
              "(b'ZTT1', 1, 2, 2, 3, 1.5, -2.0, 3.0, 4.0, 5.0, 0.25)\n"
              "(b'ZTT1', 1, 0, -7.5)\n");
}

TEST(TensorFileTest, SeveralTensorsComeBackWithShapesAndValues) {
    temp_folder folder;
    auto a = make({2, 1, 3}, {1, 2, 3, 4, 5, 6});
    // A size of 0 gives a record with sizes but no floats, so the scalar after it shows that the
    // reader finds the next record.
    auto b = make({0, 4});
    tensor_ptr c(zt_tensor_scalar(3.25f));
    zt_tensor* list[] = {a.get(), b.get(), c.get()};
    std::string path = folder / "x/y/z.ztt";  // folders are made on the way
    ASSERT_TRUE(zt_tensor_file_write(path.c_str(), list, 3)) << zt_tensor_last_error();
    read_result r = read_file(path);
    ASSERT_TRUE(r.ok) << zt_tensor_last_error();
    ASSERT_EQ(r.tensors.size(), 3u);
    EXPECT_EQ(shape_of(r.tensors[0].get()), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(data_of(r.tensors[0].get()), data_of(a.get()));
    EXPECT_EQ(shape_of(r.tensors[1].get()), (std::vector<int>{0, 4}));
    EXPECT_EQ(r.tensors[2]->ndim, 0);
    EXPECT_EQ(r.tensors[2]->data[0], 3.25f);

    ASSERT_TRUE(zt_tensor_file_write((folder / "empty.ztt").c_str(), nullptr, 0));
    read_result empty = read_file(folder / "empty.ztt");
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.tensors.empty());
}

TEST(TensorFileTest, ForeignCutAndCorruptFilesGiveTheirMessages) {
    temp_folder folder;
    const std::string header = "ZTT1" + u32(2);
    const std::string first = u32(1) + u32(2) + f32(1) + f32(2);
    // One bad file, where name is also its file name. A wrong magic, a missing count or a count of
    // 2000000 means a foreign file. A count of 1048576 is accepted as such and fails only because
    // the records run out, which gives the other message.
    struct row {
        const char* name;
        std::string bytes;
        const char* message;  // %s is the path
    } rows[] = {
        {"other", "PK\x03\x04" + u32(1), "'%s' não é um arquivo de tensores (.ztt)"},
        {"short", "ZTT", "'%s' não é um arquivo de tensores (.ztt)"},
        {"no_count", "ZTT1" + std::string(2, '\0'), "'%s' não é um arquivo de tensores (.ztt)"},
        {"count_2m", "ZTT1" + u32(2000000), "'%s' não é um arquivo de tensores (.ztt)"},
        {"cut_second", header + first + u32(1) + u32(3) + f32(1), "'%s' está cortado ou corrompido"},
        {"ndim_7", "ZTT1" + u32(1) + u32(7) + std::string(64, '\0'), "'%s' está cortado ou corrompido"},
        {"size_minus_1", "ZTT1" + u32(1) + u32(1) + u32(0xFFFFFFFFu) + f32(0), "'%s' está cortado ou corrompido"},
        // A 20-byte file whose header asks for 2^31 floats: refused before
        // anything that size is made.
        {"huge_claim", "ZTT1" + u32(1) + u32(2) + u32(65536) + u32(32768), "'%s' está cortado ou corrompido"},
        {"count_beyond_bytes", "ZTT1" + u32(1048576) + first, "'%s' está cortado ou corrompido"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = folder.write(r.name, r.bytes);
        read_result got = read_file(path);
        EXPECT_FALSE(got.ok);
        char want[512];
        std::snprintf(want, sizeof want, r.message, path.c_str());
        EXPECT_STREQ(zt_tensor_last_error(), want);
    }
    std::string missing = folder / "missing.ztt";
    EXPECT_FALSE(read_file(missing).ok);
    EXPECT_EQ(std::string(zt_tensor_last_error()), "não abriu '" + missing + "': o arquivo não existe");
    // Bytes after the last record are ignored.
    std::string path = folder.write("trailing", "ZTT1" + u32(1) + first + "junk");
    read_result trailing = read_file(path);
    ASSERT_TRUE(trailing.ok);
    EXPECT_EQ(data_of(trailing.tensors[0].get()), (std::vector<float>{1, 2}));
}

TEST(TensorFileTest, AFailedSaveLeavesTheOldFileAsItWas) {
    temp_folder folder;
    auto small = make({2}, {1, 2});
    // Its 4096 floats take 16384 bytes, far more than the limit set below.
    auto big = make({4096});
    zt_tensor* old_list[] = {small.get()};
    zt_tensor* new_list[] = {big.get()};
    std::string path = folder / "model.ztt";
    ASSERT_TRUE(zt_tensor_file_write(path.c_str(), old_list, 1));
    std::string before = folder.read("model.ztt");
    // Files may grow to 1 KiB only, so the new file's writes fail halfway.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered, because an ordinary process may raise that again up to the
    // hard one.
    limited.rlim_cur = 1024;
    // By default this signal ends the process. Ignored, it lets the write return an error that the
    // writer can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool ok = zt_tensor_file_write(path.c_str(), new_list, 1);
    // Restored before the checks, since the limit holds for the whole process and would also cut a
    // log of the test's output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(zt_tensor_last_error()), "falha ao gravar '" + path + "'");
    EXPECT_EQ(folder.read("model.ztt"), before);
    EXPECT_EQ(folder.count(), 1);  // no temporary file left behind

    // A folder that cannot be made (a file stands in its place).
    folder.write("plain", "x");
    // Made after the file count above, which the extra file would upset.
    std::string blocked = folder / "plain/model.ztt";
    EXPECT_FALSE(zt_tensor_file_write(blocked.c_str(), old_list, 1));
    EXPECT_EQ(std::string(zt_tensor_last_error()), "não abriu '" + blocked + "' para gravar");
}

}  // namespace
