// The opentype library: DejaVu Sans and Roboto read against python3-freetype
// (units per em, glyph count, metrics, advances, outlines), the font table's
// handles and messages, the UTF-8 decoder, rendering checked pixel by pixel,
// refused sizes, and the six blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_library_fixture.h"
#include "outside_reference.h"
#include "temp_folder.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_opentype.h"

namespace {

const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const ROBOTO = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

bool readable(const char* path) { return access(path, R_OK) == 0; }

// A font opened for one test and closed when it ends.
struct open_font {
    explicit open_font(const char* path) : handle(zt_opentype_load(path)) {}
    ~open_font() { zt_opentype_close(handle); }
    open_font(const open_font&) = delete;
    open_font& operator=(const open_font&) = delete;
    int handle;
};

struct point {
    double x, y;
};
using contour = std::vector<point>;

// The outline as plain contours; the JSON shape is checked on the way.
std::vector<contour> contours_of(const zt_json_node* outline) {
    std::vector<contour> out;
    EXPECT_EQ(zt_json_kind(outline), ZT_JSON_ARRAY);
    for (int c = 0; c < zt_json_array_length(outline); c++) {
        zt_json_node* ring = zt_json_array_get(outline, c);
        EXPECT_EQ(zt_json_kind(ring), ZT_JSON_ARRAY);
        contour points;
        for (int k = 0; k < zt_json_array_length(ring); k++) {
            zt_json_node* p = zt_json_array_get(ring, k);
            EXPECT_EQ(zt_json_array_length(p), 2);
            zt_json_node* x = zt_json_array_get(p, 0);
            zt_json_node* y = zt_json_array_get(p, 1);
            points.push_back({zt_json_as_number(x, NAN), zt_json_as_number(y, NAN)});
            zt_json_release(x);
            zt_json_release(y);
            zt_json_release(p);
        }
        zt_json_release(ring);
        out.push_back(points);
    }
    return out;
}

std::vector<contour> outline(int handle, const char* text, int size) {
    zt_json_node* node = zt_opentype_outline(handle, text, size);
    EXPECT_NE(node, nullptr) << zt_opentype_last_error();
    if (node == nullptr) return {};
    std::vector<contour> out = contours_of(node);
    zt_json_release(node);
    return out;
}

// What python3-freetype says of the font: "key value..." lines.
struct reference_facts {
    int upem = -1, glyphs = -1, o_contours = -1;
    double advance = NAN, ascender = NAN, descender = NAN;
    double o_box[4] = {NAN, NAN, NAN, NAN};  // x min, y min, x max, y max (y up)
};

constexpr const char* REFERENCE_TEXT = "Hello, Zentro! çãé";
constexpr int REFERENCE_SIZE = 48;

reference_facts python_facts(const char* path) {
    const std::string script =
        "import freetype,sys\n"
        "f=freetype.Face(sys.argv[1])\n"
        "print('upem',f.units_per_EM)\n"
        "print('glyphs',f.num_glyphs)\n"
        "f.set_pixel_sizes(0,int(sys.argv[2]))\n"
        "print('metrics',f.size.ascender/64,f.size.descender/64)\n"
        "w=0\n"
        "for ch in sys.argv[3]:\n"
        "  f.load_char(ch,freetype.FT_LOAD_DEFAULT)\n"
        "  w+=f.glyph.advance.x/64\n"
        "print('advance',w)\n"
        "f.load_char('O',freetype.FT_LOAD_NO_BITMAP)\n"
        "o=f.glyph.outline\n"
        "b=o.get_bbox()\n"
        "print('O',len(o.contours),b.xMin/64,b.yMin/64,b.xMax/64,b.yMax/64)\n";
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + path + "' " +
                                std::to_string(REFERENCE_SIZE) + " '" + REFERENCE_TEXT + "'";
    reference_facts facts;
    int status = -1;
    for (const std::string& line : outside_command_lines(command, &status)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "upem") in >> facts.upem;
        else if (key == "glyphs") in >> facts.glyphs;
        else if (key == "metrics") in >> facts.ascender >> facts.descender;
        else if (key == "advance") in >> facts.advance;
        else if (key == "O") in >> facts.o_contours >> facts.o_box[0] >> facts.o_box[1] >> facts.o_box[2] >> facts.o_box[3];
    }
    EXPECT_EQ(status, 0) << command;
    return facts;
}

TEST(OpenType, ReadsDejaVuAndRobotoAsPythonFreetypeDoes) {
    if (!outside_command_works("/usr/bin/python3 -c 'import freetype'")) GTEST_SKIP() << "python3-freetype missing";
    for (const char* path : {DEJAVU, ROBOTO}) {
        SCOPED_TRACE(path);
        if (!readable(path)) {
            ADD_FAILURE() << "font not installed";
            continue;
        }
        const reference_facts want = python_facts(path);
        open_font font(path);
        ASSERT_GT(font.handle, 0) << zt_opentype_last_error();
        EXPECT_EQ(zt_opentype_units_per_em(font.handle), want.upem);
        EXPECT_EQ(zt_opentype_glyph_count(font.handle), want.glyphs);
        EXPECT_EQ(zt_opentype_face_count(font.handle), 1);
        EXPECT_TRUE(zt_opentype_has_char(font.handle, 'O'));
        EXPECT_FALSE(zt_opentype_has_char(font.handle, 0x10FFFD));  // private use, in neither font

        double ascender = 0, descender = 0, line = 0;
        zt_opentype_metrics(font.handle, REFERENCE_SIZE, &ascender, &descender, &line);
        EXPECT_DOUBLE_EQ(ascender, want.ascender);
        EXPECT_DOUBLE_EQ(descender, want.descender);
        EXPECT_GE(line, ascender - descender - 1);

        EXPECT_DOUBLE_EQ(zt_opentype_advance(font.handle, REFERENCE_TEXT, REFERENCE_SIZE), want.advance);

        // 'O' is an outer and an inner ring; every ring closes on its first
        // point, and the flattened points span FreeType's box of the glyph
        // (y turned downward).
        const std::vector<contour> o = outline(font.handle, "O", REFERENCE_SIZE);
        ASSERT_EQ(static_cast<int>(o.size()), want.o_contours);
        EXPECT_EQ(o.size(), 2u);
        double box[4] = {1e9, 1e9, -1e9, -1e9};
        for (const contour& ring : o) {
            ASSERT_GE(ring.size(), 4u);
            EXPECT_DOUBLE_EQ(ring.front().x, ring.back().x);
            EXPECT_DOUBLE_EQ(ring.front().y, ring.back().y);
            for (const point& p : ring) {
                box[0] = std::min(box[0], p.x);
                box[1] = std::min(box[1], -p.y);
                box[2] = std::max(box[2], p.x);
                box[3] = std::max(box[3], -p.y);
            }
        }
        for (int k = 0; k < 4; k++) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(box[k], want.o_box[k], 0.05);  // the exact box against samples on the curves
        }
    }
}

TEST(OpenType, FontTableHandlesAndLoadMessages) {
    ASSERT_TRUE(readable(DEJAVU));
    EXPECT_EQ(zt_opentype_load(nullptr), 0);
    EXPECT_STREQ(zt_opentype_last_error(), "caminho nulo");

    temp_folder folder;
    const std::string missing = folder / "nada.ttf";
    EXPECT_EQ(zt_opentype_load(missing.c_str()), 0);
    EXPECT_EQ(zt_opentype_last_error(), "nao abriu '" + missing + "' (FreeType erro 1): o arquivo não existe");
    const std::string text_file = folder.write("texto.ttf", "isto nao e uma fonte, apenas texto comum.\n");
    EXPECT_EQ(zt_opentype_load(text_file.c_str()), 0);
    EXPECT_EQ(zt_opentype_last_error(), "nao abriu '" + text_file + "' (FreeType erro 2): não é uma fonte que o programa lê");

    // The same file twice: two handles, lowest free first, reused after a close.
    std::vector<int> handles;
    for (int k = 0; k < ZT_OPENTYPE_FONT_MAX; k++) {
        const int handle = zt_opentype_load(DEJAVU);
        ASSERT_GT(handle, 0) << zt_opentype_last_error();
        EXPECT_STREQ(zt_opentype_last_error(), "");
        handles.push_back(handle);
    }
    for (int k = 0; k < ZT_OPENTYPE_FONT_MAX; k++) EXPECT_EQ(handles[k], k + 1);
    EXPECT_EQ(zt_opentype_load(DEJAVU), 0);
    EXPECT_STREQ(zt_opentype_last_error(), "limite de fontes abertas (32)");
    zt_opentype_close(7);
    zt_opentype_close(7);  // closing twice does nothing
    EXPECT_EQ(zt_opentype_units_per_em(7), 0);
    EXPECT_EQ(zt_opentype_load(DEJAVU), 7);
    for (int handle : handles) zt_opentype_close(handle);

    // Invalid handles answer 0 and, for units per em, say so.
    for (int handle : {0, -1, 5, 33, 1000}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(zt_opentype_units_per_em(handle), 0);
        EXPECT_STREQ(zt_opentype_last_error(), "fonte invalida");
        EXPECT_EQ(zt_opentype_glyph_count(handle), 0);
        EXPECT_EQ(zt_opentype_face_count(handle), 0);
        EXPECT_FALSE(zt_opentype_has_char(handle, 'a'));
        EXPECT_EQ(zt_opentype_advance(handle, "abc", 16), 0.0);
        EXPECT_EQ(zt_opentype_outline(handle, "a", 16), nullptr);
        EXPECT_STREQ(zt_opentype_last_error(), "fonte invalida");
        EXPECT_EQ(zt_opentype_render(handle, "a", 16, 0, 0, 0), nullptr);
        EXPECT_STREQ(zt_opentype_last_error(), "fonte invalida");
    }
}

TEST(OpenType, DecodesUtf8OneCodePointAtATime) {
    const struct {
        const char* text;
        uint32_t code_point;
        int length;
    } rows[] = {
        {"A", 'A', 1},
        {"\xc3\xa7", 0xE7, 2},                  // ç
        {"\xe2\x82\xac", 0x20AC, 3},            // €
        {"\xf0\x9f\x98\x80", 0x1F600, 4},       // one code point of 4 bytes
        {"\x80", 0x80, 1},                      // a lone continuation byte is its own value
        {"\xc3", 0xC3, 1},                      // cut by the end of the text
        {"\xe2\x82", 0xE2, 1},                  // cut by the end of the text
        {"\xff\x41", 0xFF, 1},                  // no lead byte
        {"", 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        uint32_t code_point = 12345;
        EXPECT_EQ(zt_opentype_decode_utf8(row.text, &code_point), row.length);
        EXPECT_EQ(code_point, row.code_point);
    }
}

TEST(OpenType, AdvanceCountsCodePointsAndRefusesBadSizes) {
    open_font font(DEJAVU);
    ASSERT_GT(font.handle, 0);
    const double a = zt_opentype_advance(font.handle, "a", 20);
    EXPECT_GT(a, 5.0);
    EXPECT_DOUBLE_EQ(zt_opentype_advance(font.handle, "aaa", 20), 3 * a);
    // A 4-byte character is one glyph (the missing-glyph box), not four.
    const double missing = zt_opentype_advance(font.handle, "\xf4\x8f\xbf\xbd", 20);  // U+10FFFD
    EXPECT_DOUBLE_EQ(zt_opentype_advance(font.handle, "a\xf4\x8f\xbf\xbd" "a", 20), 2 * a + missing);
    // Unhinted advances scale with the size.
    EXPECT_NEAR(zt_opentype_advance(font.handle, "Zentro", 200), 10 * zt_opentype_advance(font.handle, "Zentro", 20),
                6.0);
    const struct {
        const char* name;
        const char* text;
        int size;
    } zero[] = {{"empty text", "", 20},
                {"null text", nullptr, 20},
                {"size 0", "abc", 0},
                {"negative size", "abc", -5},
                // FreeType would quietly measure these at 65535 pixels.
                {"size above the limit", "abc", ZT_OPENTYPE_SIZE_MAX + 1},
                {"largest int", "abc", 2147483647}};
    for (const auto& row : zero) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zt_opentype_advance(font.handle, row.text, row.size), 0.0);
    }
    EXPECT_GT(zt_opentype_advance(font.handle, "abc", ZT_OPENTYPE_SIZE_MAX), 0.0);
    // The size is set by every call: a measure does not leak into the next.
    double asc16 = 0, asc32 = 0;
    zt_opentype_metrics(font.handle, 16, &asc16, nullptr, nullptr);
    zt_opentype_advance(font.handle, "abc", 300);
    zt_opentype_metrics(font.handle, 32, &asc32, nullptr, nullptr);
    EXPECT_NEAR(asc32, 2 * asc16, 1.0);
    double x = 9, y = 9, z = 9;
    zt_opentype_metrics(font.handle, 0, &x, &y, &z);
    EXPECT_EQ(x + y + z, 0.0);
}

TEST(OpenType, OutlineEdgeCases) {
    open_font font(ROBOTO);
    ASSERT_GT(font.handle, 0);
    // Only the first character counts; y grows downward from the baseline.
    const std::vector<contour> i = outline(font.handle, "iO", 100);
    ASSERT_EQ(i.size(), 2u);  // the dot and the stem
    for (const contour& ring : i) {
        for (const point& p : ring) EXPECT_LE(p.y, 0.01);
    }
    const std::vector<contour> g = outline(font.handle, "g", 100);
    double lowest = -1e9;
    for (const contour& ring : g) {
        for (const point& p : ring) lowest = std::max(lowest, p.y);
    }
    EXPECT_GT(lowest, 10.0) << "the descender of g lies below the baseline";
    EXPECT_TRUE(outline(font.handle, " ", 100).empty());
    EXPECT_TRUE(outline(font.handle, "", 100).empty());
    EXPECT_TRUE(outline(font.handle, "O", 0).empty());
    EXPECT_STREQ(zt_opentype_last_error(), "");
    // Points scale with the size (up to the hinting's rounding).
    const std::vector<contour> small = outline(font.handle, "O", 100);
    const std::vector<contour> big = outline(font.handle, "O", 1000);
    ASSERT_EQ(small.size(), big.size());
    ASSERT_FALSE(small[0].empty());
    EXPECT_NEAR(big[0][0].x, 10 * small[0][0].x, 10.0);
    EXPECT_NEAR(big[0][0].y, 10 * small[0][0].y, 10.0);
    // A huge size is refused instead of being measured at FreeType's limit.
    EXPECT_EQ(zt_opentype_outline(font.handle, "O", 2147483647), nullptr);
    EXPECT_STREQ(zt_opentype_last_error(), "tamanho grande demais (2147483647, maximo 16384)");
    EXPECT_EQ(outline(font.handle, "O", ZT_OPENTYPE_SIZE_MAX).size(), 2u);
}

// A small CFF font of the fuzz corpus whose 'O' is two rings of cubic curves
// (radius 300 and 200 units around (300, 350), 1000 units per em).
TEST(OpenType, FlattensCubicCurvesOnTheCurve) {
    const std::string path = std::string(ZT_SOURCE_DIR) + "/tests/fuzz/corpus/opentype/ring-cff.otf";
    open_font font(path.c_str());
    ASSERT_GT(font.handle, 0) << zt_opentype_last_error();
    EXPECT_EQ(zt_opentype_units_per_em(font.handle), 1000);
    const std::vector<contour> o = outline(font.handle, "O", 100);
    ASSERT_EQ(o.size(), 2u);
    const double radius[] = {30.0, 20.0};
    for (size_t c = 0; c < o.size(); c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(o[c].size(), 1u + 4 * 12) << "a start point and 12 points per cubic curve";
        for (const point& p : o[c]) EXPECT_NEAR(std::hypot(p.x - 30.0, p.y + 35.0), radius[c], 0.6);
    }
}

// The pixels of a rendered image.
struct rendered {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    unsigned alpha(int x, int y) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + 3]; }
    long ink() const {
        long sum = 0;
        for (size_t k = 3; k < rgba.size(); k += 4) sum += rgba[k];
        return sum;
    }
};

rendered render(int handle, const char* text, int size, int r = 0, int g = 0, int b = 0) {
    rendered out;
    zt_image* image = zt_opentype_render(handle, text, size, r, g, b);
    EXPECT_NE(image, nullptr) << zt_opentype_last_error();
    if (image == nullptr) return out;
    EXPECT_EQ(zt_image_channels(image), 4);
    out.width = zt_image_width(image);
    out.height = zt_image_height(image);
    const unsigned char* p = zt_image_const_pixels(image);
    out.rgba.assign(p, p + static_cast<size_t>(out.width) * out.height * 4);
    zt_image_release(image);
    return out;
}

TEST(OpenType, RendersAWordIntoAnImage) {
    open_font font(DEJAVU);
    ASSERT_GT(font.handle, 0);
    double ascender = 0, descender = 0;
    zt_opentype_metrics(font.handle, 32, &ascender, &descender, nullptr);
    const rendered word = render(font.handle, "Zentro", 32, 300, 20, 200);
    EXPECT_EQ(word.width, static_cast<int>(std::ceil(zt_opentype_advance(font.handle, "Zentro", 32))) + 2);
    EXPECT_EQ(word.height, static_cast<int>(std::ceil(ascender - descender)) + 2);

    // Every inked pixel has the colour (red 300 is 44), the rest is clear.
    int left = word.width, right = -1, top = word.height, bottom = -1;
    for (int y = 0; y < word.height; y++) {
        for (int x = 0; x < word.width; x++) {
            const unsigned char* p = &word.rgba[(static_cast<size_t>(y) * word.width + x) * 4];
            if (p[3] == 0) {
                EXPECT_EQ(p[0] + p[1] + p[2], 0);
                continue;
            }
            EXPECT_EQ(p[0], 44);
            EXPECT_EQ(p[1], 20);
            EXPECT_EQ(p[2], 200);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // "Zentro" has no descender: the ink starts near the pen's start, reaches
    // up to the cap height and stops on the baseline (row ascender + 1).
    const int baseline = static_cast<int>(ascender) + 1;
    EXPECT_LE(left, 3);
    EXPECT_GE(right, word.width - 6);
    EXPECT_NEAR(top, baseline - 23, 2);  // DejaVu's cap height is 0.73 em
    EXPECT_NEAR(bottom, baseline - 1, 1);
    // The Z is solid somewhere: full coverage inside its top bar.
    unsigned strongest = 0;
    for (int x = 0; x < 10; x++) strongest = std::max(strongest, word.alpha(left + 2 + x, top + 1));
    EXPECT_EQ(strongest, 255u);

    // Glyphs are copied where the pen puts them: "Z" alone inks the same
    // first columns, and two l's carry twice the ink of one.
    const rendered z = render(font.handle, "Z", 32);
    for (int y = 0; y < z.height; y++) {
        for (int x = 0; x < z.width - 4; x++) EXPECT_EQ(z.alpha(x, y), word.alpha(x, y)) << x << "," << y;
    }
    EXPECT_EQ(render(font.handle, "ll", 32).ink(), 2 * render(font.handle, "l", 32).ink());
}

TEST(OpenType, RenderSizesAndRefusals) {
    open_font font(ROBOTO);
    ASSERT_GT(font.handle, 0);
    // Size 0 renders at 16.
    const rendered zero = render(font.handle, "ab", 0);
    const rendered sixteen = render(font.handle, "ab", 16);
    EXPECT_EQ(zero.width, sixteen.width);
    EXPECT_EQ(zero.rgba, sixteen.rgba);
    // The empty text is a clear image two pixels wide.
    const rendered empty = render(font.handle, "", 20);
    EXPECT_EQ(empty.width, 2);
    EXPECT_GT(empty.height, 20);
    EXPECT_EQ(empty.ink(), 0);
    zt_image* none = zt_opentype_render(font.handle, nullptr, 20, 0, 0, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(zt_image_width(none), 2);
    zt_image_release(none);

    // Sizes that would make glyph bitmaps or images of gigabytes are refused.
    EXPECT_EQ(zt_opentype_render(font.handle, "a", 2147483647, 0, 0, 0), nullptr);
    EXPECT_STREQ(zt_opentype_last_error(), "tamanho grande demais (2147483647, maximo 2048)");
    EXPECT_EQ(zt_opentype_render(font.handle, "a", ZT_OPENTYPE_RENDER_SIZE_MAX + 1, 0, 0, 0), nullptr);
    const std::string long_text(2000, 'W');
    EXPECT_EQ(zt_opentype_render(font.handle, long_text.c_str(), 1000, 0, 0, 0), nullptr);
    EXPECT_EQ(std::string(zt_opentype_last_error()).rfind("imagem grande demais (", 0), 0u) << zt_opentype_last_error();
    // The largest size still renders.
    const rendered big = render(font.handle, "x", ZT_OPENTYPE_RENDER_SIZE_MAX);
    EXPECT_GT(big.ink(), 0);
    EXPECT_STREQ(zt_opentype_last_error(), "");
}

// A bitmap font of one 8-pixel strike (BDF, which FreeType reads): its glyph
// comes as a 1-bit bitmap, eight pixels to a byte.
const char* const MONO_BDF =
    "STARTFONT 2.1\n"
    "FONT -zt-mono-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
    "SIZE 8 75 75\n"
    "FONTBOUNDINGBOX 8 8 0 -1\n"
    "STARTPROPERTIES 5\n"
    "PIXEL_SIZE 8\n"
    "FONT_ASCENT 7\n"
    "FONT_DESCENT 1\n"
    "CHARSET_REGISTRY \"ISO10646\"\n"
    "CHARSET_ENCODING \"1\"\n"
    "ENDPROPERTIES\n"
    "CHARS 1\n"
    "STARTCHAR A\n"
    "ENCODING 65\n"
    "SWIDTH 1000 0\n"
    "DWIDTH 8 0\n"
    "BBX 8 8 0 -1\n"
    "BITMAP\n"
    "FF\n81\nAA\n55\n0F\nF0\n01\n80\n"
    "ENDCHAR\n"
    "ENDFONT\n";

TEST(OpenType, BitmapFontsRenderTheirBitsAndRefuseOtherSizes) {
    temp_folder folder;
    const std::string path = folder.write("mono.bdf", MONO_BDF);
    open_font font(path.c_str());
    ASSERT_GT(font.handle, 0) << zt_opentype_last_error();
    // Each bit is one pixel, full coverage, rows from the top of the glyph.
    const rendered a = render(font.handle, "A", 8);
    ASSERT_EQ(a.width, 10);
    const unsigned char rows[8] = {0xFF, 0x81, 0xAA, 0x55, 0x0F, 0xF0, 0x01, 0x80};
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 8; j++) {
            SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
            EXPECT_EQ(a.alpha(1 + j, 1 + i), (rows[i] >> (7 - j) & 1) != 0 ? 255u : 0u);
        }
    }
    EXPECT_EQ(a.ink(), 255L * 28);
    // Another size is not in the font: refused, never measured at the last
    // size that was set.
    EXPECT_EQ(zt_opentype_advance(font.handle, "A", 8), 8.0);
    EXPECT_EQ(zt_opentype_advance(font.handle, "A", 12), 0.0);
    EXPECT_EQ(zt_opentype_render(font.handle, "A", 12, 0, 0, 0), nullptr);
    EXPECT_STREQ(zt_opentype_last_error(), "tamanho 12 indisponivel na fonte");
    EXPECT_EQ(zt_opentype_outline(font.handle, "A", 8), nullptr);
    EXPECT_STRNE(zt_opentype_last_error(), "");
}

TEST(OpenType, DefaultFontPathIsReadable) {
    const char* path = zt_opentype_default_font_path();
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(readable(path));
    temp_folder folder;
    const std::string font = folder.write("fonts/DejaVuSans.ttf", "x");
    setenv("ZENTRO_APPDIR", folder.path().c_str(), 1);
    EXPECT_EQ(std::string(zt_opentype_default_font_path()), font);
    unsetenv("ZENTRO_APPDIR");
}

class OpenTypeBlocks : public BuiltinLibraryTest {};

TEST_F(OpenTypeBlocks, SixBlocksInTheCategory) {
    zt_library* library = add(zt_opentype_descriptor());
    ASSERT_NE(library, nullptr);
    const zt_category_record* category = zt_library_category(library);
    ASSERT_NE(category, nullptr);
    EXPECT_STREQ(category->name, "OpenType");
    EXPECT_FLOAT_EQ(category->r, 63 / 255.0f);
    EXPECT_FLOAT_EQ(category->b, 181 / 255.0f);

    const std::string loaded = eval("OpenType.Load", {T(DEJAVU)});
    ASSERT_EQ(loaded.rfind("int ", 0), 0u);
    const int handle = std::atoi(loaded.c_str() + 4);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(error(), "");
    const struct {
        const char* type;
        std::vector<test_value> in;
        const char* out;
        const char* message;
    } rows[] = {
        {"OpenType.UnitsPerEm", {I(handle)}, "int 2048", ""},
        {"OpenType.UnitsPerEm", {R(handle + 0.9)}, "int 2048", ""},  // truncated
        {"OpenType.UnitsPerEm", {I(0)}, "int 0", ""},
        {"OpenType.UnitsPerEm", {R(1e12 + handle)}, "int 0", ""},  // outside 32 bits: invalid
        {"OpenType.GlyphCount", {I(33)}, "int 0", ""},
        {"OpenType.Advance", {I(handle), T(""), I(20)}, "real 0", ""},
        {"OpenType.Advance", {I(handle), T("abc"), I(0)}, "real 0", ""},
        {"OpenType.Advance", {I(handle), T("abc"), R(1e15)}, "real 0", ""},
        {"OpenType.Outline", {I(handle), T(" "), I(20)}, "JSON []", ""},
        {"OpenType.Outline", {I(handle), T("l"), I(64)},
         "JSON [[[6.03125,-49],[11.78125,-49],[11.78125,0],[6.03125,0],[6.03125,-49]]]", ""},
        {"OpenType.Outline", {I(99), T("l"), I(64)}, "nada", "fonte invalida"},
        {"OpenType.Outline", {I(handle), T("l"), R(3e9)}, "nada",
         "tamanho grande demais (2147483647, maximo 16384)"},
        {"OpenType.Render", {I(99), T("a"), I(10), I(0), I(0), I(0)}, "nada", "fonte invalida"},
        {"OpenType.Load", {T("/nao/existe.ttf")}, "int 0", "nao abriu '/nao/existe.ttf' (FreeType erro 1): o arquivo não existe"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.out);
        zt_block* b = block(row.type);
        int k = 0;
        for (const test_value& v : row.in) set_input(b, k++, v);
        EXPECT_EQ(run(b), row.out);
        EXPECT_EQ(error(), row.message);
        clear_error();
    }
    const std::string advance = eval("OpenType.Advance", {I(handle), T("Zentro"), I(32)});
    char want[64];
    std::snprintf(want, sizeof want, "real %.15g", zt_opentype_advance(handle, "Zentro", 32));
    EXPECT_EQ(advance, want);
    zt_block* render = block("OpenType.Render", {I(handle), T("Oi"), I(24), I(256 + 10), I(20), I(30)});
    EXPECT_EQ(run(render).rfind("imagem", 0), 0u);
    zt_image* image = zt_value_as_image(&render->outputs[0]);
    ASSERT_NE(image, nullptr);
    int r = 0, g = 0, bl = 0, a = 0;
    bool inked = false;
    for (int y = 0; y < zt_image_height(image) && !inked; y++) {
        for (int x = 0; x < zt_image_width(image) && !inked; x++) {
            zt_image_get_pixel(image, x, y, &r, &g, &bl, &a);
            inked = a == 255;
        }
    }
    EXPECT_TRUE(inked);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(bl, 30);
    zt_opentype_close(handle);
}

}  // namespace
