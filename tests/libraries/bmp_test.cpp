// The BMP library and codec: 24- and 32-bit files (bottom-up and top-down,
// with and without channel masks) made byte by byte by the tests, the file
// the codec writes, and the two blocks run by flag scripts.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "file_script_fixture.h"
#include "temp_folder.h"
#include "zt_bmp.h"
#include "zt_image.h"
#include "zt_ppm.h"

namespace {

using libscript::script_row;

// Overwrites four bytes in place, lowest byte first, so the string must already reach at + 4. The
// value 54 becomes the bytes 54, 0, 0, 0.
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}
// Reads back what put32 writes, starting from the highest byte. The cast to unsigned char matters:
// where char is signed, a byte of 128 or more would turn negative and set all the bits above it.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}

// A BMP file: the 14-byte file header, an info header of info_size bytes
// (masks inside it when it is large enough, else right after it), `gap`
// bytes, then the pixel data as given.
struct bmp_file {
    // The tests name only the fields they change, and designated initialisers must follow the
    // order of declaration here. Left alone, the fields describe a 1 x 1 picture of 24 bits with
    // no pixel data, so a test that wants pixels has to give data.
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bpp = 24;
    uint32_t compression = 0;
    uint32_t info_size = 40;
    std::vector<uint32_t> masks = {};
    size_t gap = 0;
    std::string data = {};

    std::string bytes() const {
        // Three masks after a 40-byte header take 12 bytes and move the pixels to offset 66. From
        // 52 bytes on, the header has room for the three colour masks itself, so nothing is added:
        // a 108-byte header puts the pixels at 122.
        const size_t masks_after = info_size < 52 ? masks.size() * 4 : 0;
        const size_t offset = 14 + info_size + masks_after + gap;
        // A header smaller than the fields it must hold is padded (such files are refused).
        std::string s(std::max(offset, 54 + masks.size() * 4), '\0');
        s[0] = 'B';
        s[1] = 'M';
        put32(s, 2, static_cast<uint32_t>(offset + data.size()));
        put32(s, 10, static_cast<uint32_t>(offset));
        put32(s, 14, info_size);
        put32(s, 18, static_cast<uint32_t>(width));
        put32(s, 22, static_cast<uint32_t>(height));
        put16(s, 26, 1);
        put16(s, 28, bpp);
        put32(s, 30, compression);
        // Byte 54 is right for both layouts: it is the end of a 40-byte info header (14 + 40) and
        // also the place of the masks inside a larger one.
        for (size_t i = 0; i < masks.size(); i++) put32(s, 54 + 4 * i, masks[i]);
        // The filler is not zero, so a decoder that ignores the offset field and reads from the
        // end of the headers gets wrong colours.
        for (size_t i = 0; i < gap; i++) s[offset - gap + i] = '\x77';
        return s + data;
    }
};

// Pixels are written as r,g,b,a with a space between them and "/" between rows, top row first
// whatever the order in the file.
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

// Gives size, channels and pixels as one text, or "error: " and the codec's message, so that good
// and refused files are both checked by comparing strings.
std::string decoded(const std::string& bytes) {
    zt_image* image = zt_bmp_decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (image == nullptr) return std::string("error: ") + zt_bmp_error();
    std::string out = std::to_string(zt_image_width(image)) + "x" + std::to_string(zt_image_height(image)) + "x" +
                      std::to_string(zt_image_channels(image)) + " " + pixels_of(image);
    zt_image_release(image);
    return out;
}

// Takes int because a constant such as 255 does not fit a signed char inside braces. Adding byte
// by byte also keeps the zeros, where a string made from a plain literal would end at the first
// one.
std::string raw(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Rows of a 2 x 2 24-bit picture: red, green over blue, white; B, G, R each,
// two bytes of padding per row.
const std::string TOP_ROW = raw({0, 0, 255, 0, 255, 0, 0, 0});
const std::string BOTTOM_ROW = raw({255, 0, 0, 255, 255, 255, 0, 0});
constexpr const char* FOUR_COLOURS = "2x2x4 255,0,0,255 0,255,0,255/0,0,255,255 255,255,255,255";

TEST(BmpCodec, ReadsTheDepthsOrdersAndMasks) {
    struct row {
        const char* name;
        bmp_file file;
        const char* expected;
    };
    // In the five-bit row the first pixel is 0x7FFF, each channel 31, which gives 255. The second
    // is 0x4210, each channel 16, and 16 * 255 / 31 = 131.6 must come out as 132, so cutting off
    // the fraction would fail. In the uncompressed 32-bit row the fourth byte is 0 and the pixel
    // must still be opaque, as no mask declares that byte to be alpha.
    const std::vector<row> rows = {
        {"24 bits, bottom to top", {.width = 2, .height = 2, .data = BOTTOM_ROW + TOP_ROW}, FOUR_COLOURS},
        {"negative height, top to bottom", {.width = 2, .height = -2, .data = TOP_ROW + BOTTOM_ROW}, FOUR_COLOURS},
        {"pixels after a gap", {.width = 2, .height = 2, .gap = 10, .data = BOTTOM_ROW + TOP_ROW}, FOUR_COLOURS},
        {"a last row without its padding", {.width = 2, .height = 2, .data = BOTTOM_ROW + TOP_ROW.substr(0, 6)},
         FOUR_COLOURS},
        {"32 bits uncompressed are opaque", {.bpp = 32, .data = raw({10, 20, 30, 0})}, "1x1x4 30,20,10,255"},
        {"masks after a 40-byte header, no alpha mask",
         {.bpp = 32, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}, .data = raw({10, 20, 30, 0})},
         "1x1x4 30,20,10,255"},
        {"a 108-byte header with an alpha mask",
         {.bpp = 32, .compression = 3, .info_size = 108, .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
          .data = raw({10, 20, 30, 128})},
         "1x1x4 30,20,10,128"},
        {"masks in R, G, B, A byte order",
         {.bpp = 32, .compression = 3, .info_size = 56, .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
          .data = raw({10, 20, 30, 40})},
         "1x1x4 10,20,30,40"},
        {"five-bit masks scale to 0..255",
         {.width = 2, .bpp = 32, .compression = 3, .masks = {0x7C00, 0x03E0, 0x001F},
          .data = raw({0xFF, 0x7F, 0, 0, 0x10, 0x42, 0, 0})},
         "2x1x4 255,255,255,255 132,132,132,255"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(decoded(r.file.bytes()), r.expected);
    }
}

// The files with a bad header mostly carry no pixel data either, yet must be refused for the
// header, so the decoder has to check the header before the data length.
TEST(BmpCodec, RefusesWhatItCannotRead) {
    const bmp_file good{.width = 2, .height = 2, .data = BOTTOM_ROW + TOP_ROW};
    std::string not_bm = good.bytes();
    not_bm[1] = 'X';
    struct row {
        const char* name;
        std::string file;
        const char* message;
    };
    // Several rows sit right at a limit. 53 bytes is one short of the two headers (14 + 40).
    // INT32_MIN has no positive counterpart in 32 bits, so it cannot be negated like other
    // top-down heights. 5000 x 5000 is too many pixels, while 16777216 x 1 passes the size check
    // and fails only for lack of data. The short row has 5 of the 6 bytes that two pixels need;
    // the reading test accepts 6.
    const std::vector<row> rows = {
        {"empty", "", "nao e um BMP"},
        {"53 bytes", good.bytes().substr(0, 53), "nao e um BMP"},
        {"no BM", not_bm, "nao e um BMP"},
        {"width 0", bmp_file{.width = 0}.bytes(), "cabecalho BMP nao suportado"},
        {"negative width", bmp_file{.width = -3}.bytes(), "cabecalho BMP nao suportado"},
        {"height 0", bmp_file{.height = 0}.bytes(), "cabecalho BMP nao suportado"},
        {"height INT_MIN", bmp_file{.height = INT32_MIN}.bytes(), "cabecalho BMP nao suportado"},
        {"a 12-byte header", bmp_file{.info_size = 12}.bytes(), "cabecalho BMP nao suportado"},
        {"8 bits", bmp_file{.bpp = 8}.bytes(), "somente BMP 24/32 bits (bpp=8)"},
        {"16 bits", bmp_file{.bpp = 16}.bytes(), "somente BMP 24/32 bits (bpp=16)"},
        {"run-length compression", bmp_file{.compression = 1}.bytes(), "compressao BMP nao suportada (1)"},
        {"masks at 24 bits", bmp_file{.compression = 3}.bytes(), "compressao BMP nao suportada (3)"},
        {"too many pixels", bmp_file{.width = 5000, .height = -5000}.bytes(), "imagem grande demais (5000 x 5000)"},
        {"a short row", bmp_file{.width = 2, .height = 2, .data = BOTTOM_ROW + TOP_ROW.substr(0, 5)}.bytes(),
         "dados truncados"},
        {"a missing row", bmp_file{.width = 2, .height = 2, .data = BOTTOM_ROW}.bytes(), "dados truncados"},
        {"a wide image with no pixels", bmp_file{.width = 16777216, .height = 1}.bytes(), "dados truncados"},
        {"masks cut off", bmp_file{.bpp = 32, .compression = 3}.bytes(), "dados truncados"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(decoded(r.file), std::string("error: ") + r.message);
    }
    std::string offset_past_end = good.bytes();
    // The file is only 70 bytes long, so its pixel data would start past the end.
    put32(offset_past_end, 10, 4000);
    EXPECT_EQ(decoded(offset_past_end), "error: dados truncados");
}

TEST(BmpCodec, SavesA24BitFileBottomToTop) {
    temp_folder folder;
    zt_image* image = zt_image_new(3, 2, 4);
    // Every colour value differs from its neighbours, so swapped channels, columns or rows would
    // show. The alpha of 9 has no place in a 24-bit file, and the pixels read back further down
    // have 255.
    for (int i = 0; i < 6; i++) zt_image_set_pixel(image, i % 3, i / 3, 10 * i, 10 * i + 1, 10 * i + 2, 9);
    const std::string path = folder / "out.bmp";
    ASSERT_TRUE(zt_bmp_save(image, path.c_str())) << zt_bmp_error();
    const std::string file = folder.read("out.bmp");
    // A row of 3 pixels is 9 bytes, padded to 12; two rows and the 54 bytes of headers make 78.
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    struct field {
        size_t at;
        uint32_t value;
    };
    // The entry at 26 covers two 16-bit fields in one read: 1 in the low half and the 24 bits per
    // pixel in the high half. The 24 at offset 34 is the size of the pixel data, two rows of 12
    // bytes.
    const field fields[] = {{2, 78}, {6, 0}, {10, 54}, {14, 40}, {18, 3}, {22, 2}, {26, 1 | 24 << 16},
                            {30, 0}, {34, 24}, {38, 2835}, {42, 2835}, {46, 0}, {50, 0}};
    for (const field& f : fields) EXPECT_EQ(get32(file, f.at), f.value) << "offset " << f.at;
    EXPECT_EQ(file.substr(54, 12), raw({32, 31, 30, 42, 41, 40, 52, 51, 50, 0, 0, 0})) << "bottom row first";
    EXPECT_EQ(file.substr(66, 12), raw({2, 1, 0, 12, 11, 10, 22, 21, 20, 0, 0, 0}));
    zt_image* back = zt_bmp_load(path.c_str());
    ASSERT_NE(back, nullptr) << zt_bmp_error();
    EXPECT_EQ(pixels_of(back), "0,1,2,255 10,11,12,255 20,21,22,255/30,31,32,255 40,41,42,255 50,51,52,255");
    zt_image_release(back);
    zt_image_release(image);

    // A one-channel image is written as 24 bits too, its value repeated for B, G and R, with one
    // byte of padding. It is saved over the earlier file, so the folder must still hold a single
    // file at the end.
    zt_image* grey = zt_image_new(1, 1, 1);
    zt_image_set_pixel(grey, 0, 0, 77, 77, 77, 255);
    ASSERT_TRUE(zt_bmp_save(grey, path.c_str()));
    EXPECT_EQ(folder.read("out.bmp").substr(54), raw({77, 77, 77, 0}));
    zt_image_release(grey);
    EXPECT_EQ(folder.count(), 1) << "no temporary file is left behind";
}

// --- blocks in scripts -----------------------------------------------------------

class BmpScripts : public FileScripts {
  protected:
    // The PPM library is registered too because the scripts make images with PPM.New and look at
    // them with PPM.GetPixel and PPM.Width.
    void register_libraries() override {
        FileScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_ppm_descriptor()), nullptr);
        ASSERT_NE(zt_library_register(context, zt_bmp_descriptor()), nullptr);
    }
};

TEST_F(BmpScripts, RegistersItsTypesAndCodec) {
    zt_library* library = zt_runtime_find_library(context, "zentro-bmp");
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(zt_library_category(library)->name, "BMP");
    EXPECT_FLOAT_EQ(zt_library_category(library)->r, 126.0f / 255.0f);
    ASSERT_EQ(zt_library_type_count(library), 2);
    EXPECT_STREQ(zt_type_find(context, "BMP.Save")->spec, "grave o BMP %1 em %2");
    EXPECT_STREQ(zt_type_find(context, "BMP.Save")->defaults, "|saida.bmp");
    const zt_codec* codec = zt_codec_find("x.bmp");
    ASSERT_NE(codec, nullptr);
    // Comparing the function pointer shows that the codec found for a .bmp name is this one, not
    // just some codec.
    EXPECT_EQ(codec->load, zt_bmp_load);
}

TEST_F(BmpScripts, SaveAndLoad) {
    // Pixel (1, 0) of this file is green. Read in the wrong row order, it would be white, the
    // second pixel of the bottom row.
    folder_.write("top-down.bmp", bmp_file{.width = 2, .height = -2, .data = TOP_ROW + BOTTOM_ROW}.bytes());
    check_all({
        {"a file made elsewhere", [this] { return r("PPM.GetPixel", {r("BMP.Load", {in("top-down.bmp")}), "1", "0"}); },
         "JSON [0,255,0]"},
        {"saved and loaded back",
         [this] {
             // The save has to run before the returned reporter, which loads the same file. The
             // pixel asked for is the last one of the 3 x 2 picture.
             then(r("BMP.Save", {r("PPM.New", {"3", "2", "200", "100", "50"}), in("a.bmp")}));
             return r("PPM.GetPixel", {r("BMP.Load", {in("a.bmp")}), "2", "1"});
         },
         "JSON [200,100,50]"},
        {"a relative path lands in the base directory",
         [this] {
             // The image is saved by its bare name but loaded by its path in the test folder, so
             // the load works only if the save resolved the name against the base directory.
             zt_runtime_set_base_dir(folder_.path().c_str());
             then(r("BMP.Save", {r("PPM.New", {"4", "1", "1", "2", "3"}), "rel.bmp"}));
             return r("PPM.Width", {r("BMP.Load", {in("rel.bmp")})});
         },
         "int 4"},
        {"load a missing file", [this] { return r("BMP.Load", {in("nada.bmp")}); }, nullptr,
         keep("nao abriu '" + (folder_ / "nada.bmp") + "': o arquivo não existe")},
        {"load a file that is no BMP",
         [this] {
             folder_.write("x.bmp", "GIF89a");
             return r("BMP.Load", {in("x.bmp")});
         },
         nullptr, "nao e um BMP"},
        {"save no image",
         [this] {
             // A text stands where the image belongs, and the save must report it. The empty text
             // is returned only because the script has to end in a reporter.
             then(r("BMP.Save", {"x", in("b.bmp")}));
             return text("");
         },
         nullptr, "imagem/caminho nulo"},
        {"save where no folder is",
         [this] {
             // The folder "nada" does not exist, and saving must fail instead of creating it.
             then(r("BMP.Save", {r("PPM.New", {"1", "1", "0", "0", "0"}), in("nada/b.bmp")}));
             return text("");
         },
         nullptr, keep("nao criou '" + (folder_ / "nada/b.bmp") + "'")},
    });
}

}  // namespace
