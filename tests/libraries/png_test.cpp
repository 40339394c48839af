// The PNG library and codec: files written by an independent encoder (Python's
// zlib and struct) read through libpng, the files the codec writes decoded by
// the same independent code, a table of every colour type, depth and
// interlacing against ImageMagick, and the two blocks run by flag scripts.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "file_script_fixture.h"
#include "outside_reference.h"
#include "../test_files.h"
#include "temp_folder.h"
#include "zt_image.h"
#include "zt_png.h"
#include "zt_ppm.h"

namespace {

using libscript::script_row;

// Writes the reference PNG files ("write <folder>") and decodes a non-interlaced
// 8-bit RGBA PNG into "width height" and rows of "r,g,b,a" ("read <file>").
constexpr const char* REFERENCE = R"PY(
import struct, sys, zlib

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

def png(width, height, depth, colour, rows, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

def write(folder):
    files = {
        "rgba8.png": png(2, 2, 8, 6, [bytes([255, 0, 0, 255, 0, 255, 0, 128]),
                                      bytes([0, 0, 255, 0, 10, 20, 30, 40])]),
        "rgb8.png": png(2, 1, 8, 2, [bytes([1, 2, 3, 250, 251, 252])]),
        "palette2.png": png(3, 1, 2, 3, [bytes([0b00011000])],
                            chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])) +
                            chunk(b"tRNS", bytes([255, 100]))),
        "rgb16.png": png(2, 1, 16, 2, [struct.pack(">6H", 65535, 0, 32896, 257, 514, 65535)]),
        "rgba16.png": png(1, 1, 16, 6, [struct.pack(">4H", 65535, 65535, 65535, 65535)]),
        "grey_alpha.png": png(2, 1, 8, 4, [bytes([100, 255, 200, 50])]),
        "grey1.png": png(8, 1, 1, 0, [bytes([0b10100000])]),
        "huge.png": b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 5000, 5000, 8, 6, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(b"")) + chunk(b"IEND", b""),
    }
    for name, data in files.items():
        with open(folder + "/" + name, "wb") as f:
            f.write(data)

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c

def read(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(kind + body) & 0xffffffff, "crc"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour == 6 and interlace == 0, header
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            line[i] = (line[i] + [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]) & 0xff
        rows.append(line)
        prev = line
    print(width, height)
    for line in rows:
        print(" ".join(",".join(str(v) for v in line[i:i + 4]) for i in range(0, stride, 4)))

if __name__ == "__main__":
    write(sys.argv[2]) if sys.argv[1] == "write" else read(sys.argv[2])
)PY";

// Absolute path, so the PATH variable plays no part. SetUp tests this same path with access()
// before run_reference puts it in a command line, and both have to stay in step.
constexpr const char* PYTHON = "/usr/bin/python3";

// Runs the reference script; its standard output, or nullopt when Python is not here.
std::string run_reference(const temp_folder& folder, const std::string& arguments, bool* ran) {
    // The script is written again on each call, under the same name, into the caller's folder.
    // write() hands back the path that goes into the command.
    const std::string script = folder.write("png_ref.py", REFERENCE);
    // The parts are joined by plain spaces and go through a shell, so the folder path and the
    // arguments must hold no spaces or shell characters. The 2>&1 puts a Python traceback into the
    // returned text, where a failing test can print it.
    const std::string command = std::string(PYTHON) + " " + script + " " + arguments + " 2>&1";
    std::string out;
    *ran = false;
    // When popen fails, out stays empty and *ran stays false. Otherwise the pipe is read to its
    // end before pclose waits for the child, since a child with more output than the pipe holds
    // would block. An uncaught Python assert, such as a bad CRC, exits with a status other than 0
    // and also leaves *ran false.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
        *ran = pclose(pipe) == 0;
    }
    // Whatever was printed comes back even after a failure, so callers look at *ran to tell a
    // result from an error text.
    return out;
}

// Gives the pixels as "r,g,b,a", with a space between columns and "/" between rows. Alpha is
// written whatever the channel count. A 1x2 image of opaque black gives "0,0,0,255/0,0,0,255". The
// image must not be null; loaded() checks that first.
std::string pixels_of(const zt_image* image) {
    std::string out;
    for (int y = 0; y < zt_image_height(image); y++) {
        if (y > 0) out += "/";
        for (int x = 0; x < zt_image_width(image); x++) {
            int r = 0, g = 0, b = 0, a = 0;
            zt_image_get_pixel(image, x, y, &r, &g, &b, &a);
            if (x > 0) out += " ";
            out += std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," + std::to_string(a);
        }
    }
    return out;
}

// Folds success and failure into one string, so a table row can expect either: "2x1x4 1,2,3,255
// 250,251,252,255" for an image of width 2, height 1 and 4 channels, or "error: " and the codec's
// message.
std::string loaded(const std::string& path) {
    zt_image* image = zt_png_load(path.c_str());
    if (image == nullptr) return std::string("error: ") + zt_png_error();
    std::string out = std::to_string(zt_image_width(image)) + "x" + std::to_string(zt_image_height(image)) + "x" +
                      std::to_string(zt_image_channels(image)) + " " + pixels_of(image);
    // The caller of zt_png_load owns the image. It is released after the text is built, because
    // pixels_of still reads from it.
    zt_image_release(image);
    return out;
}

class PngCodec : public ::testing::Test {
  protected:
    // A skip raised in SetUp keeps the test body from running, so the tests of this fixture need
    // no Python check of their own.
    void SetUp() override {
        if (access(PYTHON, X_OK) != 0) GTEST_SKIP() << "no " << PYTHON;
    }
    // GoogleTest builds a new fixture object for each test, so files of one test are not seen by
    // the next.
    temp_folder folder_;
};

// The Python script writes the files and the codec reads them, so a mistake shared by the codec's
// own reader and writer cannot hide here. The expected channel count is 4 for each file that
// loads, whatever its colour type.
TEST_F(PngCodec, ReadsEveryColourTypeAsEightBitRgba) {
    bool ran = false;
    // This has to come before the table, whose files it creates. The test stops here on failure,
    // with the script's output as the reason.
    const std::string out = run_reference(folder_, "write " + folder_.path(), &ran);
    ASSERT_TRUE(ran) << out;
    struct row {
        const char* file;
        const char* expected;
    };
    // Worked rows: palette2 packs 2-bit indexes, so 00011000 is 0, 1, 2 and a padding pair; tRNS
    // lists alphas 255 and 100, and the third entry, not listed, is opaque. In rgb16, 32896 / 257
    // is 128 and 514 / 257 is 2. In grey1 the bits 1,0,1,0,0,0,0,0 become 255 or 0. huge.png
    // carries no pixel data, yet the error expected is the one about its size.
    const row rows[] = {
        {"rgba8.png", "2x2x4 255,0,0,255 0,255,0,128/0,0,255,0 10,20,30,40"},
        {"rgb8.png", "2x1x4 1,2,3,255 250,251,252,255"},
        {"palette2.png", "3x1x4 255,0,0,255 0,255,0,100 0,0,255,255"},
        // 16-bit samples without gamma information read like 8-bit ones (sRGB), not as linear light.
        {"rgb16.png", "2x1x4 255,0,128,255 1,2,255,255"},
        {"rgba16.png", "1x1x4 255,255,255,255"},
        {"grey_alpha.png", "2x1x4 100,100,100,255 200,200,200,50"},
        {"grey1.png", "8x1x4 255,255,255,255 0,0,0,255 255,255,255,255 0,0,0,255 0,0,0,255 0,0,0,255 0,0,0,255 "
                      "0,0,0,255"},
        {"huge.png", "error: imagem grande demais (5000 x 5000)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        EXPECT_EQ(loaded(folder_ / r.file), r.expected);
    }
}

// Saves a 3x2 image for each channel count and lets the Python script decode the file. The script
// also checks the signature, the chunk CRCs, and that the file is 8-bit RGBA without interlacing,
// so images of 1 and 3 channels must be widened on saving.
TEST_F(PngCodec, WritesFilesAnIndependentDecoderReads) {
    struct row {
        const char* name;
        int channels;
        const char* expected;
    };
    const row rows[] = {
        {"RGBA", 4, "3 2\n0,1,2,0 10,11,12,50 20,21,22,100\n30,31,32,150 40,41,42,200 50,51,52,250\n"},
        {"RGB gets alpha 255", 3, "3 2\n0,1,2,255 10,11,12,255 20,21,22,255\n30,31,32,255 40,41,42,255 50,51,52,255\n"},
        {"grey in R, G and B", 1, "3 2\n0,0,0,255 10,10,10,255 20,20,20,255\n30,30,30,255 40,40,40,255 50,50,50,255\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_image* image = zt_image_new(3, 2, r.channels);
        for (int i = 0; i < 6; i++) {
            const int v = 10 * i;
            // Pixel i sits at column i % 3, row i / 3: i = 4 is (1,1) with 40,41,42 and alpha 200.
            // The highest alpha is 50 * 5 = 250, still within a byte. Grey images get three equal
            // values, so the result does not depend on how colours are weighed into grey.
            zt_image_set_pixel(image, i % 3, i / 3, r.channels == 1 ? v : v, r.channels == 1 ? v : v + 1,
                               r.channels == 1 ? v : v + 2, 50 * i);
        }
        const std::string path = folder_ / "out.png";
        ASSERT_TRUE(zt_png_save(image, path.c_str())) << zt_png_error();
        zt_image_release(image);
        bool ran = false;
        // run_reference sets ran during this comparison, so ran can be checked only afterwards.
        // The file is overwritten by the next row.
        EXPECT_EQ(run_reference(folder_, "read " + path, &ran), r.expected);
        EXPECT_TRUE(ran);
    }
}

// zt_png_error() holds the message of the latest call, so each check of it directly follows the
// call it belongs to. Putting another load or save between them would change what is compared.
TEST_F(PngCodec, ReportsWhatLibpngSays) {
    folder_.write("text.png", "isto nao e um PNG");
    const std::string missing = folder_ / "nada.png";
    EXPECT_EQ(zt_png_load(nullptr), nullptr);
    EXPECT_STREQ(zt_png_error(), "caminho nulo");
    const std::string not_png = loaded(folder_ / "text.png");
    // rfind with position 0 tests for a prefix. The words after it are libpng's own and may differ
    // between its versions, so the test asks just that there are some.
    EXPECT_EQ(not_png.rfind("error: libpng: ", 0), 0u) << not_png;
    EXPECT_GT(not_png.size(), std::string("error: libpng: ").size());
    EXPECT_EQ(loaded(missing), "error: nao abriu '" + missing + "': o arquivo não existe");
    zt_image* image = zt_image_new(2, 2, 4);
    EXPECT_FALSE(zt_png_save(nullptr, missing.c_str()));
    EXPECT_STREQ(zt_png_error(), "imagem/caminho nulo");
    // The parent folder does not exist, so the file cannot be created even though the image is
    // valid.
    const std::string nowhere = folder_ / "sem-pasta/x.png";
    EXPECT_FALSE(zt_png_save(image, nowhere.c_str()));
    EXPECT_EQ(zt_png_error(), "nao criou '" + nowhere + "'");
    EXPECT_TRUE(zt_png_save(image, (folder_ / "ok.png").c_str()));
    // Comes after a failed save on purpose: a success has to clear the message that failure left.
    EXPECT_STREQ(zt_png_error(), "");
    zt_image_release(image);
}

// Every colour type at every depth it allows, with and without a transparent
// colour, plain and Adam7-interlaced (files made by png_table/make.sh), reads
// as ImageMagick reads it, pixel for pixel, 16-bit samples rounded to 8 bits
// (ImageMagick's own 8-bit output rounds them down, v / 257 without rounding).
TEST(PngTable, ReadsEveryKindAsImageMagickDoes) {
    // The expected pixels are computed by running convert during the test, so without that command
    // there is nothing to compare with.
    if (!outside_command_works("convert -version")) GTEST_SKIP() << "ImageMagick is not installed";
    struct row {
        const char* file;
        int depth;
        int colour_type;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
        bool trns;        // a transparent colour (tRNS chunk)
    };
    const row rows[] = {
        {"grey1", 1, 0, false},        {"grey2", 2, 0, false},       {"grey4", 4, 0, false},
        {"grey8", 8, 0, false},        {"grey16", 16, 0, false},     {"grey8_trns", 8, 0, true},
        {"grey1_trns", 1, 0, true},    {"grey16_trns", 16, 0, true},
        {"grey_alpha8", 8, 4, false},  {"grey_alpha16", 16, 4, false}, {"rgb8", 8, 2, false},
        {"rgb16", 16, 2, false},       {"rgb8_trns", 8, 2, true},    {"rgb16_trns", 16, 2, true},
        {"rgba8", 8, 6, false},        {"rgba16", 16, 6, false},     {"palette1", 1, 3, false},
        {"palette2", 2, 3, true},      {"palette4", 4, 3, true},     {"palette8", 8, 3, true},
        {"palette8_opaque", 8, 3, false},
    };
    const std::string folder = ZT_SOURCE_DIR "/tests/libraries/png_table/";
    // Pairs a path with a pointer to its row. The rows array and gradient are locals that outlive
    // the loop, so the pointers stay valid; a temporary row here would leave one dangling.
    std::vector<std::pair<std::string, const row*>> files;
    for (const row& r : rows) {
        files.emplace_back(folder + r.file + "-plain.png", &r);
        files.emplace_back(folder + r.file + "-adam7.png", &r);
    }
    // Kept out of the table because it is read in its interlaced form alone, while the loop above
    // adds a plain and an Adam7 file per row.
    const row gradient = {"gradient16", 16, 2, false};
    files.emplace_back(folder + "gradient16-adam7.png", &gradient);
    for (const auto& [path, r] : files) {
        SCOPED_TRACE(path);
        // The file is what its row says (IHDR: depth at 24, colour type at 25, interlace at 28).
        const std::string bytes = read_file(path);
        // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, CRC 4), 33
        // in all. A longer file makes the fixed offsets below safe to index.
        ASSERT_GT(bytes.size(), 33u);
        EXPECT_EQ(static_cast<unsigned char>(bytes[24]), r->depth);
        EXPECT_EQ(static_cast<unsigned char>(bytes[25]), r->colour_type);
        EXPECT_EQ(bytes[28] == 1, path.find("-adam7") != std::string::npos);
        EXPECT_EQ(bytes.find("tRNS") != std::string::npos, r->trns);

        zt_image* image = zt_png_load(path.c_str());
        ASSERT_NE(image, nullptr) << zt_png_error();
        const int width = zt_image_width(image);
        const int height = zt_image_height(image);
        // Four bytes per pixel in R, G, B, A order, row by row from the top, the same order as the
        // raw output of convert, so that equal offsets mean the same pixel.
        std::string ours;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                int c[4] = {};
                zt_image_get_pixel(image, x, y, &c[0], &c[1], &c[2], &c[3]);
                for (int v : c) ours += static_cast<char>(v);
            }
        }
        zt_image_release(image);
        // ImageMagick's 16-bit reading, each sample rounded to 8 bits.
        std::string sixteen;
        // The rgba: output is bare samples without a header, and MSB puts the high byte first,
        // which the joining of byte pairs below relies on. The single quotes keep a path with
        // spaces in one piece.
        FILE* pipe = popen(("convert '" + path + "' -depth 16 -endian MSB rgba:-").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) sixteen.append(chunk, n);
        ASSERT_EQ(pclose(pipe), 0);
        // Four samples of two bytes make 8 bytes per pixel. This check also gives both strings the
        // same length, which the comparison by offset needs.
        ASSERT_EQ(sixteen.size(), static_cast<size_t>(width) * static_cast<size_t>(height) * 8);
        std::string theirs;
        for (size_t i = 0; i < sixteen.size(); i += 2) {
            // The casts to unsigned char matter where char is signed: a byte of 0x80 or more would
            // otherwise extend its sign and spoil the joined value.
            const unsigned v = static_cast<unsigned char>(sixteen[i]) << 8 | static_cast<unsigned char>(sixteen[i + 1]);
            // 65535 / 255 is 257, and adding 128 first rounds to the nearest value: 400 gives 528
            // / 257 = 2, where plain division gives 1. The top value still fits, as 65663 / 257 is
            // 255.
            theirs += static_cast<char>((v + 128) / 257);
        }
        // Differences are counted and the first one described, so a bad file gives one short
        // failure instead of one per pixel.
        int differing = 0;
        std::string first;
        for (size_t p = 0; p < ours.size(); p += 4) {
            if (ours.compare(p, 4, theirs, p, 4) == 0) continue;
            if (differing++ == 0) {
                auto rgba = [](const std::string& s, size_t at) {
                    return std::to_string(static_cast<unsigned char>(s[at])) + "," +
                           std::to_string(static_cast<unsigned char>(s[at + 1])) + "," +
                           std::to_string(static_cast<unsigned char>(s[at + 2])) + "," +
                           std::to_string(static_cast<unsigned char>(s[at + 3]));
                };
                // p is a byte offset, so p / 4 is the pixel's index. With width 8, p = 40 is pixel
                // 10, reported as column 2, row 1.
                first = "pixel " + std::to_string(p / 4 % width) + "," + std::to_string(p / 4 / width) + ": ours " +
                        rgba(ours, p) + ", ImageMagick " + rgba(theirs, p);
            }
        }
        EXPECT_EQ(differing, 0) << first;
    }
}

// --- blocks in scripts -----------------------------------------------------------

class PngScripts : public FileScripts {
  protected:
    // The PPM library is registered too because the scripts below make images with PPM.New and
    // inspect them with PPM.GetPixel and PPM.Width; the PNG blocks just load and save.
    void register_libraries() override {
        FileScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_ppm_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_png_descriptor()), nullptr);
    }
};

TEST_F(PngScripts, RegistersItsTypesAndCodec) {
    zt_library* library = zt_runtime_find_library(context, "zentro-png");
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(zt_library_category(library)->name, "PNG");
    EXPECT_FLOAT_EQ(zt_library_category(library)->b, 193.0f / 255.0f);
    ASSERT_EQ(zt_library_type_count(library), 2);
    EXPECT_STREQ(zt_type_find(context, "PNG.Load")->spec, "carregue o PNG %1");
    EXPECT_STREQ(zt_type_find(context, "PNG.Load")->defaults, "imagem.png");
    // The name is in capitals to show that the codec is found by extension whatever the case.
    const zt_codec* codec = zt_codec_find("FOTO.PNG");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->save, zt_png_save);
}

// A row holds a name, a function that builds the script, the expected result and, where that is
// nullptr, the expected error.
TEST_F(PngScripts, SaveAndLoad) {
    check_all({
        {"saved and loaded back",
         [this] {
             // The save is added as a step ahead of the returned block, so the file exists when
             // PNG.Load runs. Pixel (2,1) is the last one of the 3x2 image.
             then(r("PNG.Save", {r("PPM.New", {"3", "2", "200", "100", "50"}), in("a.png")}));
             return r("PPM.GetPixel", {r("PNG.Load", {in("a.png")}), "2", "1"});
         },
         "JSON [200,100,50]"},
        {"a relative path lands in the base directory",
         [this] {
             // The save gets the bare name and the load gets the path from in(), so the width 4
             // comes back only if the base directory was applied to the save.
             zt_runtime_set_base_dir(folder_.path().c_str());
             then(r("PNG.Save", {r("PPM.New", {"4", "1", "1", "2", "3"}), "rel.png"}));
             return r("PPM.Width", {r("PNG.Load", {in("rel.png")})});
         },
         "int 4"},
        {"load a missing file", [this] { return r("PNG.Load", {in("nada.png")}); }, nullptr,
         keep("nao abriu '" + (folder_ / "nada.png") + "': o arquivo não existe")},
        {"save no image",
         [this] {
             then(r("PNG.Save", {"x", in("b.png")}));
             return text("");
         },
         nullptr, "imagem/caminho nulo"},
    });
}

}  // namespace
