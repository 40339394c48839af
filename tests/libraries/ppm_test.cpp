// The PPM library and codec: P3 and P6 files the tests write, files the codec
// writes read back byte by byte, and the pixel blocks run by flag scripts.
#include "file_script_fixture.h"
#include "temp_folder.h"
#include "zt_image.h"
#include "zt_ppm.h"

namespace {

using libscript::script_row;

// The pixels of an image as "r,g,b r,g,b ..." rows joined by "/".
std::string pixels_of(const zt_image* image) {
    // Alpha is added for images of 4 channels alone, so the three-channel images the PPM reader
    // makes print as "r,g,b". A 1x2 image of black and white gives "0,0,0/255,255,255".
    std::string out;
    for (int y = 0; y < zt_image_height(image); y++) {
        if (y > 0) out += "/";
        for (int x = 0; x < zt_image_width(image); x++) {
            int r = 0, g = 0, b = 0, a = 0;
            zt_image_get_pixel(image, x, y, &r, &g, &b, &a);
            if (x > 0) out += " ";
            out += std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
            if (zt_image_channels(image) == 4) out += "," + std::to_string(a);
        }
    }
    return out;
}

// Decodes the bytes: the pixels, or "error: <message>".
std::string decoded(const std::string& bytes) {
    // The size is passed beside the pointer because P6 data may hold zero bytes, which would end a
    // C string early.
    zt_image* image = zt_ppm_decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (image == nullptr) return std::string("error: ") + zt_ppm_error();
    std::string out = std::to_string(zt_image_width(image)) + "x" + std::to_string(zt_image_height(image)) + "x" +
                      std::to_string(zt_image_channels(image)) + " " + pixels_of(image);
    // The text is complete by now, so the image the decoder handed over can be released.
    zt_image_release(image);
    return out;
}

// Each row is a whole file held in memory, compared with its size, channel count and pixels in one
// string, so no temporary folder is needed.
TEST(PpmCodec, ReadsTextAndBinaryFiles) {
    struct row {
        const char* name;
        std::string file;
        const char* expected;
    };
    // Samples are scaled from 0..maxval to 0..255 and rounded: with maxval 1023, 512 * 255 / 1023
    // is 127.6 and reads as 128. With maxval 15, samples 16 and 99 are held at 255. Strings with
    // zero bytes are built with an explicit length, since the plain constructor would stop at the
    // first zero. One white space byte ends the P6 header; the next one already belongs to the
    // pixels.
    const std::vector<row> rows = {
        {"P3", "P3 2 1 255 255 0 0 0 128 255", "2x1x3 255,0,0 0,128,255"},
        {"P3 with comments between every token",
         "P3# first\n#whole line\n2 # w\n1\n# maxval next\n255\n1 2 3 # pixel one\n4 5 6\n", "2x1x3 1,2,3 4,5,6"},
        {"P3 maxval 1", "P3\n2 1\n1\n1 0 1 0 1 0\n", "2x1x3 255,0,255 0,255,0"},
        {"P3 sample above maxval", "P3 1 1 15 15 16 99", "1x1x3 255,255,255"},
        {"P6", std::string("P6\n2 1\n255\n") + std::string("\x01\x02\x03\xff\x80\x00", 6), "2x1x3 1,2,3 255,128,0"},
        {"P6 with a comment in the header", std::string("P6 #c\n1 1 255\n") + "\x0a\x0b\x0c", "1x1x3 10,11,12"},
        {"P6 maxval 1023, two bytes each",
         std::string("P6 1 2 1023\n") + std::string("\x03\xff\x02\x00\x00\x00", 6) +
             std::string("\x00\x01\x02\x00\x03\xff", 6),
         "1x2x3 255,128,0/0,128,255"},
        {"P6 data may begin with white space", std::string("P6 1 1 255\n") + "\x20\x0a\x09", "1x1x3 32,10,9"},
        {"extra bytes after the pixels", std::string("P6 1 1 255\n") + "\x01\x02\x03\x04\x05", "1x1x3 1,2,3"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(decoded(r.file), r.expected);
    }
}

// Covers the refusals in the order of the file: magic, header, ranges, size cap, then pixel data.
// Each must give no image and its own exact message.
TEST(PpmCodec, RefusesBrokenFiles) {
    struct row {
        const char* name;
        std::string file;
        const char* message;
    };
    // The size rows carry no pixel data and still expect the size message, so the cap has to be
    // checked before the data length; otherwise they would report truncated data. A 2x2 P6 needs
    // 12 bytes and gets 3. A maxval of 256 no longer fits one byte, so a single pixel takes 6
    // bytes and the 5 given are too few. 65536 is one above the highest maxval accepted by the
    // format.
    const std::vector<row> rows = {
        {"empty", "", "formato PPM invalido (esperado P3/P6)"},
        {"P5", "P5 1 1 255 \x01", "formato PPM invalido (esperado P3/P6)"},
        {"magic with more", "P61 1 1 255 \x01", "formato PPM invalido (esperado P3/P6)"},
        {"no height", "P6 2", "cabecalho PPM incompleto"},
        {"no maxval", "P3 2 2 # nothing more", "cabecalho PPM incompleto"},
        {"zero width", "P6 0 2 255\n", "dimensoes/maxval invalidos"},
        {"negative height", "P3 2 -1 255", "dimensoes/maxval invalidos"},
        {"maxval 0", "P3 1 1 0 0 0 0", "dimensoes/maxval invalidos"},
        {"maxval 65536", "P3 1 1 65536 0 0 0", "dimensoes/maxval invalidos"},
        {"letters in a size", "P3 1x 1 255 0 0 0", "dimensoes/maxval invalidos"},
        {"width beyond 32 bits", "P6 99999999999 1 255\n", "dimensoes/maxval invalidos"},
        {"too many pixels", "P6 5000 5000 255\n", "imagem grande demais (5000 x 5000)"},
        {"a side beyond the cap", "P6 16777217 1 255\n", "imagem grande demais (16777217 x 1)"},
        {"short P6", "P6 2 2 255\n\x01\x02\x03", "dados truncados"},
        {"short two-byte P6", "P6 1 1 256\n\x01\x02\x03\x04\x05", "dados truncados"},
        {"short P3", "P3 2 1 255 1 2 3 4 5", "dados truncados"},
        {"a word among P3 samples", "P3 1 1 255 1 dois 3 4 5 6", "dados truncados"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // decoded() adds the "error: " prefix, so a broken file that loads after all fails here
        // with its pixels shown.
        EXPECT_EQ(decoded(r.file), std::string("error: ") + r.message);
    }
}

// Checks the saved file byte by byte before loading it, so a reader and a writer that share a
// mistake cannot pass by agreeing with each other.
TEST(PpmCodec, SavesP6AndReadsItBack) {
    temp_folder folder;
    struct row {
        const char* name;
        int channels;
        const char* bytes;  // the pixels as saved
    };
    // The pixels follow from the loop below: i = 0 gives 10,20,30 and i = 5 gives 160,170,180. In
    // the grey image 10,20,30 is stored as 18 rather than the plain mean 20, so the channels carry
    // different weights. The grey then rises by 30 per pixel, as all three channels do.
    const row rows[] = {
        {"RGB", 3, "\x0a\x14\x1e\x28\x32\x3c\x46\x50\x5a\x64\x6e\x78\x82\x8c\x96\xa0\xaa\xb4"},
        {"RGBA drops alpha", 4, "\x0a\x14\x1e\x28\x32\x3c\x46\x50\x5a\x64\x6e\x78\x82\x8c\x96\xa0\xaa\xb4"},
        {"grey in all three", 1, "\x12\x12\x12\x30\x30\x30\x4e\x4e\x4e\x6c\x6c\x6c\x8a\x8a\x8a\xa8\xa8\xa8"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        zt_image* image = zt_image_new(3, 2, r.channels);
        // The alpha of 7 differs from the colours so that it would show up in the file if it were
        // not dropped.
        for (int i = 0; i < 6; i++) zt_image_set_pixel(image, i % 3, i / 3, 10 + 30 * i, 20 + 30 * i, 30 + 30 * i, 7);
        const std::string path = folder / "out.ppm";
        ASSERT_TRUE(zt_ppm_save(image, path.c_str())) << zt_ppm_error();
        // The length 18 is 3 * 2 pixels of 3 bytes. The header must match exactly too, including
        // its single line breaks.
        EXPECT_EQ(folder.read("out.ppm"), std::string("P6\n3 2\n255\n") + std::string(r.bytes, 18));
        zt_image* back = zt_ppm_load(path.c_str());
        ASSERT_NE(back, nullptr) << zt_ppm_error();
        // P6 stores no alpha and no grey form, so the image comes back with 3 channels whatever it
        // was saved from.
        EXPECT_EQ(zt_image_channels(back), 3);
        zt_image_release(back);
        zt_image_release(image);
    }
    // The three rows save to the same name, so one file is the right count; a second one would be
    // a leftover of the saving.
    EXPECT_EQ(folder.count(), 1) << "no temporary file is left behind";
}

// Each message is read right after the call that sets it, because the next load or save replaces
// it.
TEST(PpmCodec, ReportsPathsItCannotUse) {
    temp_folder folder;
    EXPECT_EQ(zt_ppm_load(nullptr), nullptr);
    EXPECT_STREQ(zt_ppm_error(), "caminho nulo");
    const std::string missing = folder / "nada.ppm";
    EXPECT_EQ(zt_ppm_load(missing.c_str()), nullptr);
    EXPECT_EQ(zt_ppm_error(), "nao abriu '" + missing + "': o arquivo não existe");
    zt_image* image = zt_image_new(1, 1, 3);
    // Here the image is valid and the path is null; the message names both, as one check covers
    // the two arguments.
    EXPECT_FALSE(zt_ppm_save(image, nullptr));
    EXPECT_STREQ(zt_ppm_error(), "imagem/caminho nulo");
    // The folder in this path is never created, so opening the file for writing fails.
    const std::string nowhere = folder / "sem-pasta/x.ppm";
    EXPECT_FALSE(zt_ppm_save(image, nowhere.c_str()));
    EXPECT_EQ(zt_ppm_error(), "nao criou '" + nowhere + "'");
    // Runs after the failed saves, so that there is an old message for the success to clear.
    EXPECT_TRUE(zt_ppm_save(image, (folder / "x.ppm").c_str()));
    EXPECT_STREQ(zt_ppm_error(), "") << "a success empties the message";
    zt_image_release(image);
}

// --- blocks in scripts -----------------------------------------------------------

class PpmScripts : public FileScripts {
  protected:
    // The base class registers its own libraries first; the PPM one is added to the same context,
    // where the script blocks look up their types.
    void register_libraries() override {
        FileScripts::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_ppm_descriptor()), nullptr);
    }
};

TEST_F(PpmScripts, RegistersItsTypesAndCodec) {
    zt_library* library = zt_runtime_find_library(context, "zentro-ppm");
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(zt_library_category(library)->name, "PPM");
    EXPECT_FLOAT_EQ(zt_library_category(library)->dark_g, 124.0f / 255.0f);
    ASSERT_EQ(zt_library_type_count(library), 7);
    EXPECT_STREQ(zt_type_find(context, "PPM.New")->defaults, "32|32|255|0|0");
    EXPECT_STREQ(zt_type_find(context, "PPM.SetPixel")->spec, "pinte %1 em (%2,%3) de r %4 g %5 b %6");
    // The mixed case of the name shows that the extension is matched without regard to case.
    const zt_codec* codec = zt_codec_find("foto.PPM");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->load, zt_ppm_load);
    EXPECT_EQ(codec->save, zt_ppm_save);
}

// Bad input has defined results: a width of 0 becomes 1, 2.9 is cut to 2, and colours 300, -5 and
// 127.5 become 255, 0 and 128. Reading outside an image, or from no image, gives black instead of
// an error. The row 4294967296 is 2^32: cut to 32 bits it would be 0 and wrongly hit the pixel
// 9,9,9.
TEST_F(PpmScripts, NewImagesAndTheirPixels) {
    check_all({
        {"new image width", [this] { return r("PPM.Width", {r("PPM.New", {"5", "3", "1", "2", "3"})}); }, "int 5"},
        {"new image height", [this] { return r("PPM.Height", {r("PPM.New", {"5", "3", "1", "2", "3"})}); }, "int 3"},
        {"width 0 is 1", [this] { return r("PPM.Width", {r("PPM.New", {"0", "3", "1", "2", "3"})}); }, "int 1"},
        {"a fractional width is cut", [this] { return r("PPM.Width", {r("PPM.New", {"2.9", "1", "0", "0", "0"})}); },
         "int 2"},
        {"every pixel in the colour",
         [this] { return r("PPM.GetPixel", {r("PPM.New", {"4", "4", "10", "20", "30"}), "3", "3"}); },
         "JSON [10,20,30]"},
        {"colours clamped and rounded",
         [this] { return r("PPM.GetPixel", {r("PPM.New", {"1", "1", "300", "-5", "127.5"}), "0", "0"}); },
         "JSON [255,0,128]"},
        {"outside the image", [this] { return r("PPM.GetPixel", {r("PPM.New", {"2", "2", "9", "9", "9"}), "2", "0"}); },
         "JSON [0,0,0]"},
        {"far outside the image",
         [this] { return r("PPM.GetPixel", {r("PPM.New", {"2", "2", "9", "9", "9"}), "0", "4294967296"}); },
         "JSON [0,0,0]"},
        {"no image", [this] { return r("PPM.GetPixel", {"x", "0", "0"}); }, "JSON [0,0,0]"},
        {"width of no image", [this] { return r("PPM.Width", {text("abc")}); }, "int 0"},
        {"set a pixel in place",
         [this] {
             set("img", r("PPM.New", {"3", "2", "0", "0", "0"}));
             set("same", get("img"));
             // The change is made through img and read through same, so the two variables must
             // refer to one image; a copy made by set would still read 0,0,0.
             then(r("PPM.SetPixel", {get("img"), "2", "1", "7", "8", "9"}));
             return r("PPM.GetPixel", {get("same"), "2", "1"});
         },
         "JSON [7,8,9]"},
        {"a pixel outside changes nothing",
         [this] {
             set("img", r("PPM.New", {"1", "1", "5", "5", "5"}));
             // Column 1 is the first one past the edge of an image of width 1. The pixel inside is
             // read back to show that the write did not land there.
             then(r("PPM.SetPixel", {get("img"), "1", "0", "7", "8", "9"}));
             return r("PPM.GetPixel", {get("img"), "0", "0"});
         },
         "JSON [5,5,5]"},
        {"setting a pixel of no image",
         [this] {
             // Unlike reading, writing to something that is no image is an error, so this row
             // expects a message and no result.
             then(r("PPM.SetPixel", {"x", "0", "0", "1", "1", "1"}));
             return text("");
         },
         nullptr, "imagem invalida"},
        {"too large", [this] { return r("PPM.New", {"100000", "100000", "0", "0", "0"}); }, nullptr,
         "imagem grande demais (100000 x 100000)"},
    });
}

TEST_F(PpmScripts, SaveAndLoad) {
    check_all({
        {"saved and loaded back",
         [this] {
             set("img", r("PPM.New", {"2", "2", "1", "2", "3"}));
             // The pixel is changed before the save and differs from the fill colour 1,2,3, so the
             // loaded value proves that position (1,1) survived the round trip.
             then(r("PPM.SetPixel", {get("img"), "1", "1", "200", "100", "50"}));
             then(r("PPM.Save", {get("img"), in("a.ppm")}));
             return r("PPM.GetPixel", {r("PPM.Load", {in("a.ppm")}), "1", "1"});
         },
         "JSON [200,100,50]"},
        {"a relative path lands in the base directory",
         [this] {
             // The base directory is set before the script runs. The save uses the bare name and
             // the load the path from in(), so both must mean the same file.
             zt_runtime_set_base_dir(folder_.path().c_str());
             then(r("PPM.Save", {r("PPM.New", {"2", "1", "4", "5", "6"}), "rel.ppm"}));
             return r("PPM.Width", {r("PPM.Load", {in("rel.ppm")})});
         },
         "int 2"},
        {"load a missing file", [this] { return r("PPM.Load", {in("nada.ppm")}); }, nullptr,
         keep("nao abriu '" + (folder_ / "nada.ppm") + "': o arquivo não existe")},
        {"load a file that is no PPM",
         [this] {
             // The file is written while the script is being built, so it is there when PPM.Load
             // runs. It can be opened, which leaves its first bytes as the reason for the refusal.
             folder_.write("x.ppm", "GIF89a");
             return r("PPM.Load", {in("x.ppm")});
         },
         nullptr, "formato PPM invalido (esperado P3/P6)"},
        {"save no image",
         [this] {
             // The text "x" stands where an image should be, and the error is the one zt_ppm_save
             // gives for a null image.
             then(r("PPM.Save", {"x", in("b.ppm")}));
             return text("");
         },
         nullptr, "imagem/caminho nulo"},
    });
}

}  // namespace
