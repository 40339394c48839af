// The image library: images made, painted, copied, cropped, scaled and greyed,
// lists of pixels and text pictures, and files through the codec registry,
// each block run by flag scripts; saves that fail keep the old file.
#include <signal.h>
#include <sys/resource.h>

#include "file_script_fixture.h"
#include "temp_folder.h"
#include "zt_bmp.h"
#include "zt_image.h"
#include "zt_image_library.h"
#include "zt_png.h"
#include "zt_ppm.h"

namespace {

using libscript::script_row;

class ImageScripts : public FileScripts {
  protected:
    void register_libraries() override {
        // The base registers its own libraries first; the image library and its codecs come on top
        // of them.
        FileScripts::register_libraries();
        // The codecs register as ppm, bmp, png, and the message for an extension without a codec
        // lists them in that same order, so a change here changes the text expected in
        // FilesThroughTheCodecRegistry.
        for (const zt_library_descriptor* descriptor :
             {zt_ppm_descriptor(), zt_bmp_descriptor(), zt_png_descriptor(), zt_image_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }
    void TearDown() override {
        // The image store is emptied without naming a context, so images left in it could be seen
        // by the next test. The test that expects exactly one stored image depends on this.
        zt_imagestore_clear();
        FileScripts::TearDown();
    }
    // The inputs are texts, as a user would type them, which lets a row pass values such as "-4"
    // or "127.5" that an int parameter would not carry.
    int image(const char* w, const char* h, const char* red, const char* green, const char* blue) {
        return r("Image.New", {w, h, red, green, blue});
    }
    // The list goes in as a text that holds JSON, so the block has to parse it; the row "a JSON
    // list value" covers a list that is already one.
    int pixels(const char* width, const char* list) { return r("Image.FromList", {width, text(list)}); }
    int list_of(int img) { return r("Image.ToList", {img}); }
};

TEST_F(ImageScripts, RegistersItsTypes) {
    zt_library* library = zt_runtime_find_library(context, "zentro-image");
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(zt_library_category(library)->name, "Imagem");
    EXPECT_FLOAT_EQ(zt_library_category(library)->dark_b, 147.0f / 255.0f);
    ASSERT_EQ(zt_library_type_count(library), 15);
    // Defaults are separated by "|", one for each input: here the width 2 and the list. The "|40"
    // of Image.ToText leaves the image empty and gives 40 columns.
    EXPECT_STREQ(zt_type_find(context, "Image.FromList")->defaults, "2|[[255,0,0],[0,0,255]]");
    EXPECT_STREQ(zt_type_find(context, "Image.Crop")->spec, "recorte da imagem %1 em (%2,%3) tamanho %4 x %5");
    EXPECT_STREQ(zt_type_find(context, "Image.ToText")->defaults, "|40");
    // Fill changes its image and is run as a step, which is why the scripts pass it to then()
    // instead of using its value.
    EXPECT_EQ(zt_type_effective_shape(zt_type_find(context, "Image.Fill")), ZT_SHAPE_COMMAND);
}

TEST_F(ImageScripts, NewImagesAndPixels) {
    // A row holds a name, the script and the value it must give; a row for a failure has nullptr
    // as its value and the message after it. The far x of -4294967296 is -2^32, which cut to 32
    // bits would be 0 and would wrongly read the pixel 9,9,9. Colours are clamped to 0..255 and
    // then rounded: 300 gives 255, -5 gives 0 and 127.5 gives 128.
    check_all({
        {"width", [this] { return r("Image.Width", {image("32", "16", "255", "0", "0")}); }, "int 32"},
        {"height", [this] { return r("Image.Height", {image("32", "16", "255", "0", "0")}); }, "int 16"},
        {"a width below 1 is 1", [this] { return r("Image.Width", {image("-4", "16", "255", "0", "0")}); }, "int 1"},
        {"no image has no width", [this] { return r("Image.Width", {"x"}); }, "int 0"},
        {"an opaque pixel", [this] { return r("Image.GetPixel", {image("2", "2", "255", "0", "0"), "1", "1"}); },
         "JSON [255,0,0,255]"},
        {"colours clamped and rounded",
         [this] { return r("Image.GetPixel", {image("1", "1", "300", "-5", "127.5"), "0", "0"}); },
         "JSON [255,0,128,255]"},
        {"outside", [this] { return r("Image.GetPixel", {image("2", "2", "255", "0", "0"), "0", "2"}); },
         "JSON [0,0,0,0]"},
        {"far outside", [this] { return r("Image.GetPixel", {image("2", "2", "9", "9", "9"), "-4294967296", "0"}); },
         "JSON [0,0,0,0]"},
        {"no image", [this] { return r("Image.GetPixel", {"x", "0", "0"}); }, "JSON [0,0,0,0]"},
        {"an image without alpha is opaque",
         [this] { return r("Image.GetPixel", {r("PPM.New", {"1", "1", "1", "2", "3"}), "0", "0"}); },
         "JSON [1,2,3,255]"},
        {"too large", [this] { return image("5000", "5000", "0", "0", "0"); }, nullptr,
         "imagem grande demais (5000 x 5000)"},
        {"set a pixel, seen through another variable",
         [this] {
             set("a", image("3", "3", "0", "0", "0"));
             set("b", get("a"));
             // Both variables name one image, so a write through "a" must show when read through
             // "b". Only Image.Clone makes a separate one.
             then(r("Image.SetPixel", {get("a"), "2", "1", "7", "8", "9"}));
             return r("Image.GetPixel", {get("b"), "2", "1"});
         },
         "JSON [7,8,9,255]"},
        {"a pixel outside changes nothing",
         [this] {
             set("a", image("1", "1", "5", "5", "5"));
             // In an image one pixel wide x = 1 is the first column outside. The whole list is
             // read back to show that the write neither wrapped nor landed on the nearest pixel.
             then(r("Image.SetPixel", {get("a"), "1", "0", "7", "8", "9"}));
             return list_of(get("a"));
         },
         "JSON [[5,5,5,255]]"},
        {"painting no image says nothing",
         [this] {
             // A value that is no image is ignored without an error, and the script goes on to its
             // result.
             then(r("Image.SetPixel", {"x", "0", "0", "1", "1", "1"}));
             return text("ok");
         },
         "text \"ok\""},
        {"fill in place",
         [this] {
             set("a", pixels("2", "[[1,2,3,0],[4,5,6,7]]"));
             // The old alphas are 0 and 7, so the 255 in the result shows that Fill makes the
             // pixels opaque and does not keep their alpha.
             then(r("Image.Fill", {get("a"), "10", "20", "30"}));
             return list_of(get("a"));
         },
         "JSON [[10,20,30,255],[10,20,30,255]]"},
        {"fill in place, every row",
         [this] {
             set("a", pixels("2", "[[1,2,3,0],[4,5,6,7],[8,9,10,11],[12,13,14,15],[16,17,18,19],[20,21,22,23]]"));
             // Six pixels at width 2 make three rows, which catches a fill that stops after the
             // first or second one.
             then(r("Image.Fill", {get("a"), "10", "20", "30"}));
             return list_of(get("a"));
         },
         "JSON [[10,20,30,255],[10,20,30,255],[10,20,30,255],[10,20,30,255],[10,20,30,255],[10,20,30,255]]"},
        {"a copy is its own",
         [this] {
             set("a", image("1", "1", "5", "5", "5"));
             set("c", r("Image.Clone", {get("a")}));
             // The copy is written and both images are then read: the source must keep its 5s
             // while the copy shows the 9s.
             then(r("Image.SetPixel", {get("c"), "0", "0", "9", "9", "9"}));
             return r("List.Of", {list_of(get("a")), list_of(get("c")), ""});
         },
         "JSON [[[5,5,5,255]],[[9,9,9,255]]]"},
        {"a copy keeps the channels",
         [this] { return r("Image.GetPixel", {r("Image.Clone", {r("PPM.New", {"1", "1", "1", "2", "3"})}), "0", "0"}); },
         "JSON [1,2,3,255]"},
    });
}

// Scaling samples at pixel centres and blends neighbours. From 2 to 4 columns the source positions
// are -0.25, 0.25, 0.75 and 1.25; the outer two are held at the edges, and the inner ones give
// 63.75 and 191.25, cut to 63 and 191. From 4 to 2 they are 0.5 and 2.5, the averages 50 and 225.
// Grey weighs red, green and blue by about 0.299, 0.587 and 0.114, rounded to nearest: 255 alone
// becomes 76, 150 or 29.
TEST_F(ImageScripts, CropScaleAndGrey) {
    // 3 x 2: 1 2 3 / 4 5 6 as greys.
    const char* six = "[1,2,3,4,5,6]";
    // A crop may start outside: from (-1,1) with size 2 x 2 only source pixel (0,1), the grey 4,
    // lies inside, and it lands in the second column of the first row; the rest stays transparent
    // zeros. At x = 2147483647, adding the width of 1 no longer fits in 32 bits, yet the answer
    // must still be an empty pixel. A side of 0 gives nothing without an error, unlike Image.New,
    // which raises it to 1, while a size that is too large gives a message.
    check_all({
        {"crop inside", [this, six] { return list_of(r("Image.Crop", {pixels("3", six), "1", "0", "2", "2"})); },
         "JSON [[2,2,2,255],[3,3,3,255],[5,5,5,255],[6,6,6,255]]"},
        {"crop over the edge leaves zeros",
         [this, six] { return list_of(r("Image.Crop", {pixels("3", six), "-1", "1", "2", "2"})); },
         "JSON [[0,0,0,0],[4,4,4,255],[0,0,0,0],[0,0,0,0]]"},
        {"crop wholly outside",
         [this, six] { return list_of(r("Image.Crop", {pixels("3", six), "2147483647", "0", "1", "1"})); },
         "JSON [[0,0,0,0]]"},
        {"crop to width 0 gives nothing", [this, six] { return r("Image.Crop", {pixels("3", six), "0", "0", "0", "2"}); },
         "nada"},
        {"crop of no image gives nothing", [this] { return r("Image.Crop", {"x", "0", "0", "2", "2"}); }, "nada"},
        {"crop too large", [this, six] { return r("Image.Crop", {pixels("3", six), "0", "0", "5000", "5000"}); },
         nullptr, "imagem grande demais (5000 x 5000)"},
        {"crop keeps the channels",
         [this] { return r("Image.GetPixel", {r("Image.Crop", {r("PPM.New", {"2", "2", "1", "2", "3"}), "1", "1", "1", "1"}),
                                              "0", "0"}); },
         "JSON [1,2,3,255]"},
        {"1 x 1 scaled to 3 x 3 repeats its colour",
         [this] { return list_of(r("Image.Scale", {pixels("1", "[[10,200,33,77]]"), "3", "3"})); },
         "JSON [[10,200,33,77],[10,200,33,77],[10,200,33,77],[10,200,33,77],[10,200,33,77],[10,200,33,77],"
         "[10,200,33,77],[10,200,33,77],[10,200,33,77]]"},
        {"2 x 1 scaled to 4 x 1 blends",
         [this] { return list_of(r("Image.Scale", {pixels("2", "[0,255]"), "4", "1"})); },
         "JSON [[0,0,0,255],[63,63,63,255],[191,191,191,255],[255,255,255,255]]"},
        {"4 x 1 scaled to 2 x 1 averages pairs",
         [this] { return list_of(r("Image.Scale", {pixels("4", "[0,100,200,250]"), "2", "1"})); },
         "JSON [[50,50,50,255],[225,225,225,255]]"},
        {"scale to height 0 gives nothing", [this, six] { return r("Image.Scale", {pixels("3", six), "4", "0"}); },
         "nada"},
        {"scale too large", [this, six] { return r("Image.Scale", {pixels("3", six), "16777217", "1"}); }, nullptr,
         "imagem grande demais (16777217 x 1)"},
        {"grey by luma, alpha kept",
         [this] { return list_of(r("Image.Gray", {pixels("3", "[[255,0,0,9],[0,255,0],[0,0,255]]")})); },
         "JSON [[76,76,76,9],[150,150,150,255],[29,29,29,255]]"},
        {"grey of a grey-free RGB image",
         [this] { return r("Image.GetPixel", {r("Image.Gray", {r("PPM.New", {"1", "1", "255", "255", "255"})}), "0", "0"}); },
         "JSON [255,255,255,255]"},
        {"grey of no image gives nothing", [this] { return r("Image.Gray", {"x"}); }, "nada"},
    });
}

TEST_F(ImageScripts, ListsOfPixels) {
    // A plain number is an opaque grey. In a list, missing colours are 0, a missing alpha is 255
    // and a fifth value is dropped. The height rounds up: four items at width 3 need two rows, and
    // the two places left over are transparent. Texts that hold numbers are converted, so "12.6"
    // gives 13, and "x" counts as 0, here as the alpha. A width of 0, an empty list, broken JSON,
    // an object and a bare number share one message.
    check_all({
        {"the default list", [this] { return list_of(pixels("2", "[[255,0,0],[0,0,255]]")); },
         "JSON [[255,0,0,255],[0,0,255,255]]"},
        {"four greys three wide", [this] { return list_of(pixels("3", "[10,20,30,40]")); },
         "JSON [[10,10,10,255],[20,20,20,255],[30,30,30,255],[40,40,40,255],[0,0,0,0],[0,0,0,0]]"},
        {"its height", [this] { return r("Image.Height", {pixels("3", "[10,20,30,40]")}); }, "int 2"},
        {"short and empty items",
         [this] { return list_of(pixels("3", "[[9],[],[1,2,3,4,5]]")); },
         "JSON [[9,0,0,255],[0,0,0,255],[1,2,3,4]]"},
        {"texts, clamps and rounding",
         [this] { return list_of(pixels("2", "[\"12.6\",[300,-1,2.5,\"x\"]]")); },
         "JSON [[13,13,13,255],[255,0,3,0]]"},
        {"a JSON list value", [this] { return list_of(r("Image.FromList", {"1", r("List.From", {text("[7]")})})); },
         "JSON [[7,7,7,255]]"},
        {"no image gives an empty list", [this] { return list_of(text("x")); }, "JSON []"},
        {"width 0", [this] { return pixels("0", "[1]"); }, nullptr, "precisa de largura > 0 e de uma lista de pixels"},
        {"an empty list", [this] { return pixels("2", "[]"); }, nullptr,
         "precisa de largura > 0 e de uma lista de pixels"},
        {"a text that is no JSON", [this] { return pixels("2", "[1,"); }, nullptr,
         "precisa de largura > 0 e de uma lista de pixels"},
        {"an object", [this] { return pixels("2", "{\"a\":1}"); }, nullptr,
         "precisa de largura > 0 e de uma lista de pixels"},
        {"a number", [this] { return r("Image.FromList", {"2", "5"}); }, nullptr,
         "precisa de largura > 0 e de uma lista de pixels"},
        {"too wide", [this] { return pixels("16777217", "[1]"); }, nullptr, "imagem grande demais (16777217 x 1)"},
    });
}

TEST_F(ImageScripts, TextPictures) {
    // A cell is twice as tall as it is wide, so a 4 x 4 image in four columns gives two lines.
    // Spaces at the end of a line are removed: white leaves empty lines, and the 250 at the end of
    // the ramp leaves no character. A space before a mark stays, as in " @". An image of a single
    // row still gives one line. Columns of 0 or above the width fall back to the width, so the
    // picture is never enlarged.
    check_all({
        {"black, four columns", [this] { return r("Image.ToText", {image("4", "4", "0", "0", "0"), "4"}); },
         "text \"@@@@\n@@@@\n\""},
        {"white leaves empty rows", [this] { return r("Image.ToText", {image("4", "4", "255", "255", "255"), "4"}); },
         "text \"\n\n\""},
        {"transparent counts as white", [this] { return r("Image.ToText", {pixels("2", "[[0,0,0,0],[0,0,0,255]]"), "2"}); },
         "text \" @\n\""},
        {"columns above the width become the width",
         [this] { return r("Image.ToText", {image("2", "1", "0", "0", "0"), "40"}); }, "text \"@@\n\""},
        {"columns 0 become the width", [this] { return r("Image.ToText", {image("2", "1", "0", "0", "0"), "0"}); },
         "text \"@@\n\""},
        {"greys along the ramp",
         [this] { return r("Image.ToText", {pixels("5", "[0,64,128,192,250]"), "5"}); }, "text \"@#=:\n\""},
        {"two pixels a cell", [this] { return r("Image.ToText", {pixels("4", "[0,0,255,255,0,0,255,255]"), "2"}); },
         "text \"@\n\""},
        {"no image", [this] { return r("Image.ToText", {"x", "4"}); }, "text \"\""},
    });
}

TEST_F(ImageScripts, FilesThroughTheCodecRegistry) {
    check_all({
        {"PNG", [this] {
             // The save is a step that runs before the load in the result. PNG keeps the alphas 4
             // and 8; the BMP and PPM rows get 255 back because those files are written without
             // alpha.
             then(r("Image.Save", {pixels("2", "[[1,2,3,4],[5,6,7,8]]"), in("a.png")}));
             return list_of(r("Image.Load", {in("a.png")}));
         },
         "JSON [[1,2,3,4],[5,6,7,8]]"},
        {"BMP", [this] {
             // The capitals in the extension are deliberate: the codec must be found whatever its
             // case, both for saving and for loading.
             then(r("Image.Save", {pixels("2", "[[1,2,3,4],[5,6,7,8]]"), in("a.BMP")}));
             return list_of(r("Image.Load", {in("a.BMP")}));
         },
         "JSON [[1,2,3,255],[5,6,7,255]]"},
        {"PPM", [this] {
             then(r("Image.Save", {pixels("2", "[[1,2,3,4],[5,6,7,8]]"), in("a.ppm")}));
             return list_of(r("Image.Load", {in("a.ppm")}));
         },
         "JSON [[1,2,3,255],[5,6,7,255]]"},
        // The codec's own table test holds every kind of file; this row shows the block reads through it.
        // The file is copied into the short temporary folder: a block's text input is short, and the
        // checkout's path may be long.
        {"an interlaced 16-bit PNG",
         [this] {
             // The check for an empty text separates a table file that could not be read from a
             // codec that fails to decode it.
             const std::string png = read_file(ZT_SOURCE_DIR "/tests/libraries/png_table/gradient16-adam7.png");
             EXPECT_FALSE(png.empty());
             folder_.write("g16.png", png);
             return r("Image.GetPixel", {r("Image.Load", {in("g16.png")}), "0", "0"});
         },
         "JSON [0,0,128,255]"},
        {"an extension without a codec",
         [this] {
             // The failing save is a step and has no value to compare, so the script ends in an
             // empty text and the row looks at the message.
             then(r("Image.Save", {image("1", "1", "0", "0", "0"), in("a.gif")}));
             return text("");
         },
         nullptr,
         keep("nao gravou '" + (folder_ / "a.gif") +
              "': a extensão não é de um formato de imagem que grava (ppm, bmp, png)")},
        {"saving no image",
         [this] {
             then(r("Image.Save", {"x", in("b.png")}));
             return text("");
         },
         nullptr, keep("nao gravou '" + (folder_ / "b.png") + "': não é uma imagem")},
        {"loading a missing file", [this] { return r("Image.Load", {in("nada.png")}); }, nullptr,
         keep("nao carregou '" + (folder_ / "nada.png") + "': o arquivo não existe")},
        {"relative paths land in the base directory",
         [this] {
             // The image is saved under a relative name but loaded by its full path in the folder.
             // Loading it by the relative name as well would pass wherever the file had landed.
             zt_runtime_set_base_dir(folder_.path().c_str());
             then(r("Image.Save", {image("3", "1", "0", "0", "0"), "rel.png"}));
             return r("Image.Width", {r("Image.Load", {in("rel.png")})});
         },
         "int 3"},
        {"the message names the resolved path",
         [this] {
             // The base directory is set again so that this row does not depend on the one before
             // it.
             zt_runtime_set_base_dir(folder_.path().c_str());
             return r("Image.Load", {"sumiu.png"});
         },
         nullptr, keep("nao carregou '" + (folder_ / "sumiu.png") + "': o arquivo não existe")},
    });
}

TEST_F(ImageScripts, LoadedImagesAreNamedByTheirFileName) {
    zt_image* logo = zt_image_new(5, 4, 4);
    // folder_.write makes the file, in its subfolder, and returns its path; the save then replaces
    // the empty content with the picture.
    ASSERT_TRUE(zt_png_save(logo, folder_.write("imagens/logo.png", "").c_str()));
    zt_image_release(logo);
    check({"load", [this] { return r("Image.Width", {r("Image.Load", {in("imagens/logo.png")})}); }, "int 5"});
    // The name in the store is the file name without its folder. The test does not release this
    // pointer; the store is emptied in TearDown.
    zt_image* stored = zt_imagestore_find("logo.png");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(zt_image_width(stored), 5);
    // The name without its extension finds the very same image, not a second copy, so the count
    // below stays at 1.
    EXPECT_EQ(zt_imagestore_find("logo"), stored);
    EXPECT_EQ(zt_imagestore_count(), 1) << "loading again replaces the image of the same name";
}

// A save that fails part of the way (the file size limit stops the writes)
// says so and leaves the old file as it was, with no temporary beside it.
TEST(ImageSaves, AFailedSaveKeepsTheOldFile) {
    temp_folder folder;
    // Each codec has its own save and error functions, and the same steps must hold for all three.
    struct row {
        const char* extension;
        zt_codec_save_fn save;
        const char* (*error)();
    };
    const row rows[] = {{"ppm", zt_ppm_save, zt_ppm_error},
                        {"bmp", zt_bmp_save, zt_bmp_error},
                        {"png", zt_png_save, zt_png_error}};
    zt_image* image = zt_image_new(64, 64, 4);
    // The bytes vary from one to the next so that the PNG cannot shrink to fewer than the 100
    // bytes allowed below; a file that fitted would be saved and the test would prove nothing. The
    // PPM alone needs 64 * 64 * 3 = 12288 bytes for its pixels.
    for (int i = 0; i < 64 * 64 * 4; i++) zt_image_pixels(image)[i] = static_cast<unsigned char>(i * 7919 % 251);
    for (const row& r : rows) {
        SCOPED_TRACE(r.extension);
        const std::string name = std::string("old.") + r.extension;
        // The old file is written before the limit is set and, at 17 bytes, is well below it.
        const std::string path = folder.write(name, "o conteudo antigo");
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays as it was, so the process can raise
        // the soft limit again without privileges.
        small.rlim_cur = 100;
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the codec can report, so it has to be set before the save.
        auto old_handler = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked only after the limit is restored, so that the small limit
        // covers the save and not the test's own output or file reads.
        const bool saved_ok = r.save(image, path.c_str());
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);
        EXPECT_FALSE(saved_ok);
        // The three codecs must report this failure in the same words.
        EXPECT_STREQ(r.error(), "erro ao gravar");
        EXPECT_EQ(folder.read(name), "o conteudo antigo");
    }
    // Three old files, one for each codec; a temporary left by any save would raise the count.
    EXPECT_EQ(folder.count(), 3) << "no temporary file is left behind";
    zt_image_release(image);
}

}  // namespace
