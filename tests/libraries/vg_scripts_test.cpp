// The base64, vg and svg blocks run by flag scripts, with and without the
// expression compiler: drawings built block by block and rendered, SVG text
// and files turned into drawings and images, and the three registrations.
#include "file_script_fixture.h"
#include "zt_base64.h"
#include "zt_image.h"
#include "zt_image_library.h"
#include "zt_svg.h"
#include "zt_vg.h"

namespace {

// Adds the image, base64, vg and svg libraries to those the file scripts register, so that a
// drawing can be built, rendered and checked by its pixels within one script.
class DrawingScripts : public FileScripts {
  protected:
    void register_libraries() override {
        FileScripts::register_libraries();
        // Codecs are looked up by file name alone, with no context, so entries from an earlier
        // test would still be found. The table is emptied before the libraries are registered and
        // again in TearDown.
        zt_codec_clear();
        for (const zt_library_descriptor* descriptor :
             {zt_image_descriptor(), zt_base64_descriptor(), zt_vg_descriptor(), zt_svg_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
    }
    void TearDown() override {
        zt_codec_clear();
        FileScripts::TearDown();
    }
    // Coordinates count from 0. The block gives a list of red, green, blue and alpha, each from 0
    // to 255.
    int pixel(int image, const char* x, const char* y) { return r("Image.GetPixel", {image, x, y}); }
};

TEST_F(DrawingScripts, RegistersTheThreeLibraries) {
    const struct {
        const char* id;
        const char* category;
        int types;
        float red;
    } rows[] = {{"zentro-base64", "Base64", 2, 0.0f},
                {"zentro-vg", "Vetor", 6, 171.0f / 255.0f},
                {"zentro-svg", "SVG", 3, 1.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        zt_library* library = zt_runtime_find_library(context, row.id);
        ASSERT_NE(library, nullptr);
        EXPECT_STREQ(zt_library_category(library)->name, row.category);
        EXPECT_FLOAT_EQ(zt_library_category(library)->r, row.red);
        EXPECT_EQ(zt_library_type_count(library), row.types);
    }
    EXPECT_NE(zt_codec_find("x.svg"), nullptr);
    // An SVG file can be opened as an image but not written as one, so the codec must offer no
    // save function.
    EXPECT_EQ(zt_codec_find("x.svg")->save, nullptr);
}

TEST_F(DrawingScripts, DrawingsRenderedInScripts) {
    check_all({
        {"a red rectangle",
         [this] {
             // The colour goes in as parts from 0 to 1 and comes out of the image as 0 to 255. No
             // alpha is given here, and the pixel is still fully opaque. The rectangle spans 1 to
             // 3 both ways, so pixel 2,2 lies inside it.
             int d = r("VG.Rect", {r("VG.New"), "1", "1", "2", "2", "1", "0", "0"});
             return pixel(r("VG.Render", {d, "4", "4", "1"}), "2", "2");
         },
         "JSON [255,0,0,255]"},
        {"outside the rectangle",
         [this] {
             // The same rectangle leaves pixel 0,0 uncovered, and an uncovered pixel is fully
             // transparent.
             int d = r("VG.Rect", {r("VG.New"), "1", "1", "2", "2", "1", "0", "0"});
             return pixel(r("VG.Render", {d, "4", "4", "1"}), "0", "0");
         },
         "JSON [0,0,0,0]"},
        {"a polygon from a point list at scale 2",
         [this] {
             // The scale enlarges the drawing and not the image: with scale 2 the width stays at
             // the 8 that was asked for and does not become 16.
             int d = r("VG.Polygon", {r("VG.New"), text("[[0,0],[4,0],[4,4],[0,4]]"), "1", "0", "0", "1"});
             return r("Image.Width", {r("VG.Render", {d, "8", "6", "2"})});
         },
         "int 8"},
        {"a line and a circle",
         [this] {
             int d = r("VG.Circle", {r("VG.Line", {r("VG.New"), "0", "0.5", "9", "0.5", "0", "1", "0", "1"}), "5", "5",
                                      "2", "0", "0", "1"});
             return pixel(r("VG.Render", {d, "10", "10", "1"}), "5", "5");
         },
         "JSON [0,0,255,255]"},
        {"a render of size 0 makes no image",
         [this] { return r("Image.Width", {r("VG.Render", {r("VG.New"), "0", "4", "1"})}); }, "int 0"},
        {"svg text rendered",
         [this] {
             // The 2 by 2 picture is stretched to 8 by 8, four times its size, so the lime half
             // covers columns 0 to 3 and all rows. Pixel 3,7 would be outside the picture without
             // the stretching.
             int img = r("SVG.Render", {text("<svg width=\"2\" height=\"2\"><rect width=\"1\" height=\"2\" "
                                             "fill=\"lime\"/></svg>"),
                                        "8", "8"});
             return pixel(img, "3", "7");
         },
         "JSON [0,255,0,255]"},
        {"svg text made a drawing and rendered by vg",
         [this] {
             // A bare shape without an svg element around it is accepted and gives a drawing like
             // those built by the VG blocks.
             int d = r("SVG.Parse", {text("<circle cx=\"2\" cy=\"2\" r=\"2\" fill=\"#00f\"/>")});
             return pixel(r("VG.Render", {d, "4", "4", "1"}), "2", "2");
         },
         "JSON [0,0,255,255]"},
        {"an svg render of size 0 stops with the reason",
         [this] { return r("SVG.Render", {text("<rect/>"), "0", "5"}); }, nullptr, "tamanho invalido (0 x 5)"},
        {"base64 there and back",
         [this] { return r("Base64.Decode", {r("Base64.Encode", {text("ação")})}); }, "text \"ação\""},
    });
}

TEST_F(DrawingScripts, SvgFilesAsDrawingsAndImages) {
    // Written once and used by both rows that open it: as an image it takes its width of 3 from
    // the file, as a drawing it gets its size from VG.Render.
    const std::string path =
        folder_.write("icone.svg", "<svg width=\"3\" height=\"2\"><rect width=\"3\" height=\"2\" fill=\"red\"/></svg>");
    // Paths and the expected message are strings built here, so they go through keep, which gives
    // the rows a text to refer to. A missing file stops the script with its path and the reason
    // instead of giving an empty drawing.
    check_all({
        {"Image.Load opens the svg file",
         [&] { return r("Image.Width", {r("Image.Load", {keep(path)})}); }, "int 3"},
        {"SVG.Load reads it as a drawing",
         [&] { return pixel(r("VG.Render", {r("SVG.Load", {keep(path)}), "3", "2", "1"}), "2", "1"); },
         "JSON [255,0,0,255]"},
        {"SVG.Load of a missing file", [&] { return r("SVG.Load", {in("nada.svg")}); }, nullptr,
         keep("nao abriu '" + folder_ / "nada.svg" + "': o arquivo não existe")},
    });
}

}  // namespace
