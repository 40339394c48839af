// The SVG library: the parser's subset (tags, attributes, colours, point
// lists, path data, embedded PPM images) checked through the commands it
// appends and the pixels they render to, the renderer's fitting and pasting,
// the "svg" codec with its size limit, and the three blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../fifo_guard.h"
#include "builtin_library_fixture.h"
#include "temp_folder.h"
#include "zt_base64.h"
#include "zt_image.h"
#include "zt_image_library.h"
#include "zt_runtime.h"
#include "zt_svg.h"
#include "zt_vector_drawing.h"
#include "zt_vg.h"

namespace {

// The commands as short words: "c1,0,0,1" set colour, "b" begin path,
// "m0,0" move, "l10,0" line, "z" close, "s0,0,0,1,1" stroke, "r0,0,10,10"
// rectangle, "o5,5,2" circle; separated by spaces.
std::string commands(const zt_drawing* d) {
    // Indexed by the command's kind, as is FLOATS below, which tells how many numbers of p that
    // kind uses. Both follow the order of the kinds: begin, move, line, close, stroke, colour,
    // rectangle, circle. A new kind needs an entry in each, or the loop reads past their ends.
    static const char LETTERS[] = "bmlzscro";
    static const int FLOATS[] = {0, 2, 2, 0, 5, 4, 4, 3};
    std::string out;
    // A null drawing gives an empty string here. Callers that must tell it from a drawing without
    // commands check for null first, as parse does.
    for (int k = 0; d != nullptr && k < d->count; k++) {
        const zt_drawing_command& c = d->commands[k];
        if (!out.empty()) out += ' ';
        out += LETTERS[c.kind];
        for (int f = 0; f < FLOATS[c.kind]; f++) {
            char number[32];
            // %g drops trailing zeros and keeps six significant digits, so 10.0 prints as "10" and
            // the expected strings stay short. The comma is written before each number but the
            // first.
            std::snprintf(number, sizeof number, "%s%g", f > 0 ? "," : "", static_cast<double>(c.p[f]));
            out += number;
        }
    }
    return out;
}

// Parses, writes the commands as words and releases the drawing, so a test row is one comparison.
// The declared size is passed on to callers that give pointers for it.
std::string parse(const char* text, int* width = nullptr, int* height = nullptr) {
    zt_drawing* d = zt_svg_parse(text, width, height);
    std::string out = d == nullptr ? "<null>" : commands(d);
    zt_drawing_release(d);
    return out;
}

// Rows of the image: '.' transparent, or the first letter of the colour
// (r, g, b, k black, w white, y yellow), '?' for any other.
std::string map(zt_image* image) {
    if (image == nullptr) return "<null>";
    std::string out;
    for (int y = 0; y < zt_image_height(image); y++) {
        for (int x = 0; x < zt_image_width(image); x++) {
            int r = 0, g = 0, b = 0, a = 0;
            zt_image_get_pixel(image, x, y, &r, &g, &b, &a);
            char c = '?';
            // Alpha 0 is tested first, so a transparent pixel is '.' whatever colour it stores.
            // Other alphas aren't told apart: a half-transparent red still reads as 'r'.
            if (a == 0) c = '.';
            else if (r == 255 && g == 0 && b == 0) c = 'r';
            else if (r == 0 && g == 255 && b == 0) c = 'g';
            else if (r == 0 && g == 0 && b == 255) c = 'b';
            else if (r == 0 && g == 0 && b == 0) c = 'k';
            else if (r == 255 && g == 255 && b == 255) c = 'w';
            else if (r == 255 && g == 255 && b == 0) c = 'y';
            out += c;
        }
        out += '\n';
    }
    return out;
}

// Renders and maps in one step, then releases the image. A refused size shows as "<null>" in the
// result.
std::string render(const char* text, int w, int h) {
    zt_image* image = zt_svg_render(text, w, h);
    std::string out = map(image);
    zt_image_release(image);
    return out;
}

// An "image" element holding the PPM bytes as base64.
std::string image_element(const std::string& ppm, const std::string& placement) {
    // The size is passed along because PPM pixels contain zero bytes, at which a C string would
    // end. The encoded text belongs to the caller and is freed once it has been copied into the
    // element.
    char* encoded = zt_base64_encode(reinterpret_cast<const unsigned char*>(ppm.data()), ppm.size());
    std::string out = "<image " + placement + " href=\"data:image/x-portable-pixmap;base64," + encoded + "\"/>";
    std::free(encoded);
    return out;
}

// Fills, strokes and see-through colours are drawn row by row in runs: the
// pixels are those the drawing gave when every pixel was blended on its own
// (their digests were taken then), at the declared size and scaled.
TEST(SvgRender, RunsOfPixelsGiveThePixelsOfOneByOneBlending) {
    // The first document mixes fractional edges, overlapping see-through fills, curves and a
    // slanted stroke. The second has a crossing polyline over a see-through ellipse. Both are
    // drawn at the same four sizes, their own declared ones among them.
    const char* const documents[] = {
        "<svg width=\"97\" height=\"61\"><rect x=\"3.3\" y=\"2.7\" width=\"60.2\" height=\"40.9\" fill=\"#3070c0\" fill-opacity=\"0.6\"/>"
        "<circle cx=\"50.5\" cy=\"30.2\" r=\"22.7\" fill=\"rgb(200,40,40)\" fill-opacity=\"0.45\" stroke=\"black\" stroke-width=\"2.5\"/>"
        "<polygon points=\"12,2 15,9 22,9 16,14 18,21 12,17 6,21 8,14 2,9 9,9\" fill=\"gold\" stroke=\"orange\" stroke-width=\"1.5\"/>"
        "<path d=\"M12 51 C 4 45 2 40 5 36 C 8 33 11 34 12 37 C 13 34 16 33 19 36 C 22 40 20 45 12 51 Z\" fill=\"#e53935\" fill-opacity=\"0.8\"/>"
        "<line x1=\"0\" y1=\"60\" x2=\"96\" y2=\"3\" stroke=\"green\" stroke-width=\"3.2\" stroke-opacity=\"0.5\"/>"
        "<rect x=\"70\" y=\"10\" width=\"20\" height=\"45\" fill=\"white\"/></svg>",
        "<svg width=\"40\" height=\"30\"><ellipse cx=\"20\" cy=\"15\" rx=\"18\" ry=\"9\" fill=\"purple\" fill-opacity=\"0.3\"/>"
        "<polyline points=\"1,1 39,29 1,29 39,1\" fill=\"none\" stroke=\"#102030\" stroke-width=\"2\"/></svg>",
    };
    struct row {
        // The document is an index into the array above, and the other two numbers are the size it
        // is rendered at.
        int document, width, height;
        uint64_t digest;
    };
    const row rows[] = {
        {0, 97, 61, 0x7fc54086df48445dull},  {0, 250, 160, 0x29ca0b80c0b2d980ull}, {0, 40, 30, 0x6d67bae496f3162eull},
        {0, 123, 77, 0xa5093396140612f8ull}, {1, 97, 61, 0xadde6d9284ffbc4aull},  {1, 250, 160, 0x476712643e542e73ull},
        {1, 40, 30, 0x3c70e527deeccaf3ull},  {1, 123, 77, 0xaea898ded66dcc9aull},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.document) + " at " + std::to_string(r.width) + "x" + std::to_string(r.height));
        zt_image* image = zt_svg_render(documents[r.document], r.width, r.height);
        ASSERT_NE(image, nullptr);
        const unsigned char* pixels = zt_image_pixels(image);
        // Four bytes a pixel. The width is widened before the multiplication, so the product is
        // made in size_t and not in int.
        const size_t bytes = static_cast<size_t>(zt_image_width(image)) * zt_image_height(image) * 4;
        uint64_t digest = 1469598103934665603ull;
        // Each byte is mixed in by XOR and then spread by the multiplication, which wraps modulo
        // 2^64, so the order of the bytes counts as well as their values. The stored digests hold
        // just for this start value and multiplier. A mismatch says that some byte differs, not
        // which one.
        for (size_t i = 0; i < bytes; i++) digest = (digest ^ pixels[i]) * 1099511628211ull;
        EXPECT_EQ(digest, r.digest);
        zt_image_release(image);
    }
}

// Three hex digits stand for six with each one doubled, and the alpha pair of "#ff000080" is
// dropped. Channels of rgb() are clamped to 0..255 before the division, so 300 gives 1 and -4
// gives 0, and a missing one is 0. Hex digits may be upper case, but "Red" is refused: keywords
// match by exact case.
TEST(SvgColour, ReadsHexRgbAndKeywords) {
    const struct {
        const char* text;
        bool is_colour;
        float r, g, b;
    } rows[] = {
        {"#F00", true, 1, 0, 0},         {"#ff000080", true, 1, 0, 0},  {"#00ff00", true, 0, 1, 0},
        {"#12", false, 0, 0, 0},         {"#gg0000", false, 0, 0, 0},   {"#0g0", false, 0, 0, 0},
        {"rgb(0, 128, 255)", true, 0, 128 / 255.0f, 1},                 {"rgb(0,128)", true, 0, 128 / 255.0f, 0},
        {"rgb(300, -4, 7)", true, 1, 0, 7 / 255.0f},                    {"rgb(99999999999999, 0, 0)", true, 1, 0, 0},
        {"navy", true, 0, 0, 128 / 255.0f}, {"indigo", true, 75 / 255.0f, 0, 130 / 255.0f},
        {"Red", false, 0, 0, 0},         {"none", false, 0, 0, 0},      {"transparent", false, 0, 0, 0},
        {"", false, 0, 0, 0},            {"url(#g)", false, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // -1 lies outside the range of a channel, so a refused text that still wrote to r would be
        // noticed.
        float r = -1, g = -1, b = -1, a = -1;
        EXPECT_EQ(zt_svg_parse_color(row.text, &r, &g, &b, &a), row.is_colour);
        if (!row.is_colour) {
            EXPECT_EQ(r, -1.0f) << "untouched";
            continue;
        }
        EXPECT_FLOAT_EQ(r, row.r);
        EXPECT_FLOAT_EQ(g, row.g);
        EXPECT_FLOAT_EQ(b, row.b);
        // The alpha is 1 for each accepted row, even for "#ff000080", whose last two digits ask
        // for less.
        EXPECT_EQ(a, 1.0f);
    }
}

// A name must match whole: "x" may not stop at "x1", and "width" may not match the tail of
// "stroke-width". Both kinds of quote and blanks around "=" are accepted. The unquoted stroke=red
// counts as absent.
TEST(SvgAttributes, MatchWholeQuotedNames) {
    const char tag[] = "<line x1=\"5\" x='7' stroke-width = \"3\" stroke=red fill=\"a>b\"/>";
    // Room for seven characters and the terminator. The comparison below cuts the expected value
    // to the same seven, so a longer value could be added to the table.
    char buffer[8];
    const struct {
        const char* name;
        bool found;
        const char* value;
    } rows[] = {{"x", true, "7"},          {"x1", true, "5"},   {"stroke-width", true, "3"},
                {"stroke", false, ""},     {"width", false, ""}, {"fill", true, "a>b"}};  // the quote ends the value, not the ">"
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so that a value left by the row before can't make this one pass.
        buffer[0] = '\0';
        // The length is passed without the terminator: the reader gets a stretch of the document,
        // not a string of its own.
        EXPECT_EQ(zt_svg_attr(tag, sizeof tag - 1, row.name, buffer, sizeof buffer), row.found);
        if (row.found) {
            EXPECT_STREQ(buffer, std::string(row.value).substr(0, 7).c_str());
        }
    }
    // Blanks and commas before a number are skipped, the exponent is read (12.5 · 10 = 125), and
    // the pointer stops at the first character that isn't part of it.
    const char* p = " ,\t12.5e1px";
    bool ok = false;
    EXPECT_EQ(zt_svg_read_number(&p, &ok), 125.0);
    EXPECT_TRUE(ok);
    EXPECT_STREQ(p, "px");
    // When there is no number the result is 0 with ok false, and the pointer stays where it was. A
    // caller has to look at ok, since 0 is also a valid number.
    EXPECT_EQ(zt_svg_read_number(&p, &ok), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(p, "px");
}

// A filled shape of points is a colour, begin, move, lines, close and the colour again as the
// closing command. A stroke is written segment by segment, five commands each: colour, begin,
// move, line, stroke. In the quadratic row the control point 6 lies halfway between 0 and 12, so x
// = 12t, and the twelve steps land on the whole numbers 1 to 12. The arc and the number after a
// close end the path, but the points read until then are still filled.
TEST(SvgParse, AppendsTheCommandsOfEachElement) {
    const struct {
        const char* name;
        const char* text;
        const char* expected;
    } rows[] = {
        {"a rect without fill draws nothing", "<rect width=\"10\" height=\"10\"/>", ""},
        {"a filled rect", "<rect width=\"10\" height=\"10\" fill=\"red\"/>", "c1,0,0,1 r0,0,10,10"},
        {"a stroked rect gets four lines after its fill",
         "<rect x='1' y='2' width='3' height='4' fill='red' stroke='black' stroke-width='2'/>",
         "c1,0,0,1 r1,2,3,4 c0,0,0,1 b m1,2 l4,2 s0,0,0,1,2 c0,0,0,1 b m4,2 l4,6 s0,0,0,1,2 c0,0,0,1 b m4,6 l1,6 "
         "s0,0,0,1,2 c0,0,0,1 b m1,6 l1,2 s0,0,0,1,2"},
        {"a line without stroke is black", "<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"0\"/>",
         "c0,0,0,1 b m0,0 l10,0 s0,0,0,1,1"},
        {"a line with stroke none draws nothing", "<line x2=\"10\" stroke=\"none\"/>", ""},
        {"a circle", "<circle cx=\"5\" cy=\"6\" r=\"2\" fill=\"lime\"/>", "c0,1,0,1 o5,6,2"},
        {"a circle without fill", "<circle cx=\"5\" cy=\"6\" r=\"2\"/>", ""},
        {"an unquoted value is not read", "<rect width=10 height=\"10\" fill=\"red\"/>", "c1,0,0,1 r0,0,0,10"},
        {"upper-case names are other elements", "<RECT width=\"10\" height=\"10\" fill=\"red\"/>", ""},
        {"a tag inside a comment is drawn", "<!-- <circle r=\"1\" fill=\"red\"/> -->", "c1,0,0,1 o0,0,1"},
        {"a closing tag is skipped", "</rect width=\"1\" fill=\"red\">", ""},
        {"a tag without > ends the parse", "<circle r=\"1\" fill=\"red\"/><rect fill=\"red\"", "c1,0,0,1 o0,0,1"},
        {"points make a filled polygon and stroked pairs",
         "<polygon points=\"0,0 10,0 10,10\" fill=\"red\" stroke=\"blue\"/>",
         "c1,0,0,1 b m0,0 l10,0 l10,10 z c1,0,0,1 c0,0,1,1 b m0,0 l10,0 s0,0,1,1,1 c0,0,1,1 b m10,0 l10,10 "
         "s0,0,1,1,1"},
        {"points stop at a non-number", "<polyline points=\"0,0 10,0 x 5,5\" stroke=\"red\"/>",
         "c1,0,0,1 b m0,0 l10,0 s1,0,0,1,1"},
        {"two points are no fill", "<polygon points=\"0,0 10,0\" fill=\"red\"/>", ""},
        {"a path with a fill is a triangle", "<path d=\"M0 0 L10 0 10 10 Z\" fill=\"red\"/>",
         "c1,0,0,1 b m0,0 l10,0 l10,10 z c1,0,0,1"},
        {"implicit line segments are filled at the end", "<path d=\"M0 0 10 0 10 10\" fill=\"red\"/>",
         "c1,0,0,1 b m0,0 l10,0 l10,10 z c1,0,0,1"},
        {"relative commands", "<path d=\"m10 10 l5 0 l0 5 z\" fill=\"red\"/>",
         "c1,0,0,1 b m10,10 l15,10 l15,15 z c1,0,0,1"},
        {"an arc ends the path", "<path d=\"M0 0 H10 V10 A 5 5 0 0 1 0 0 L 3 3\" fill=\"red\"/>",
         "c1,0,0,1 b m0,0 l10,0 l10,10 z c1,0,0,1"},
        {"a number after close ends the path", "<path d=\"M0 0 H10 V10 Z 5 5 L 1 1\" fill=\"red\"/>",
         "c1,0,0,1 b m0,0 l10,0 l10,10 z c1,0,0,1"},
        {"strokes come first, the fill after them", "<path d=\"M0 0 h4 v4\" fill=\"red\" stroke=\"blue\"/>",
         "c0,0,1,1 b m0,0 l4,0 s0,0,1,1,1 c0,0,1,1 b m4,0 l4,4 s0,0,1,1,1 c1,0,0,1 b m0,0 l4,0 l4,4 z c1,0,0,1"},
        {"a path without d", "<path fill=\"red\"/>", ""},
        {"a quadratic curve adds twelve points", "<path d=\"M0 0 Q 6 0 12 0 V 1\" fill=\"red\"/>",
         "c1,0,0,1 b m0,0 l1,0 l2,0 l3,0 l4,0 l5,0 l6,0 l7,0 l8,0 l9,0 l10,0 l11,0 l12,0 l12,1 z c1,0,0,1"},
        {"an ellipse of rx 0 draws nothing", "<ellipse rx=\"0\" ry=\"5\" fill=\"red\"/>", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse(row.text), row.expected);
    }
    // An ellipse is a closed polygon of 40 points.
    zt_drawing* ellipse = zt_svg_parse("<ellipse cx=\"5\" cy=\"5\" rx=\"4\" ry=\"2\" fill=\"red\"/>", nullptr, nullptr);
    // A colour, a begin, 40 points, a close and the closing colour: 44 commands. The points start
    // at index 2, and the first lies at cx + rx = 5 + 4 = 9.
    EXPECT_EQ(ellipse->count, 1 + 1 + 40 + 1 + 1);
    EXPECT_FLOAT_EQ(ellipse->commands[2].p[0], 9.0f);  // θ = 0
    zt_drawing_release(ellipse);
}

TEST(SvgParse, ReadsTheDeclaredSize) {
    // The start value -1 shows that the parser writes 0 when no size is declared, and doesn't
    // leave the variables alone.
    int w = -1, h = -1;
    EXPECT_EQ(parse("<rect/>", &w, &h), "");
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    parse("<svg width=\"100px\" height='50.9' xmlns=\"http://www.w3.org/2000/svg\">", &w, &h);
    // The number is read up to its unit, so "100px" is 100, and 50.9 loses its fraction.
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    parse("<svg width=\"99999999999999\" height=\"-3\">", &w, &h);
    // Too large a size stops at the greatest int, and a negative one is passed on as it is.
    // Callers must bring the size into their own range before using it.
    EXPECT_EQ(w, 2147483647);
    EXPECT_EQ(h, -3);
    zt_drawing* d = zt_svg_parse(nullptr, &w, &h);
    ASSERT_NE(d, nullptr) << "no text is an empty drawing";
    EXPECT_EQ(d->count, 0);
    zt_drawing_release(d);
}

// Real icons have path data far longer than 511 bytes: it is read whole.
TEST(SvgParse, LongPathDataIsReadWhole) {
    std::string d = "M0 0";
    // The points zigzag between y 0 and 1, one unit of x apart, so a point's x tells its place in
    // the list: together with the move there are 201.
    for (int k = 1; k <= 200; k++) d += " L" + std::to_string(k) + " " + std::to_string(k % 2);
    ASSERT_GT(d.size(), 1000u);
    const std::string text = "<path d=\"" + d + "\" fill=\"red\"/>";
    zt_drawing* drawing = zt_svg_parse(text.c_str(), nullptr, nullptr);
    ASSERT_EQ(drawing->count, 1 + 1 + 201 + 1 + 1);
    // Index 0 is the colour and 1 the begin, so the 201 points take indexes 2 to 202.
    EXPECT_EQ(drawing->commands[202].p[0], 200.0f) << "the last point is there";
    zt_drawing_release(drawing);
}

TEST(SvgParse, EmbeddedImages) {
    // The length is given because the pixels hold zero bytes: 11 bytes of header and 2 · 2 · 3 =
    // 12 of pixels make 23. Built from the literal alone, the string would end at the first zero.
    const std::string red_green_blue_white("P6\n2 2\n255\n\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff", 23);
    // Filled by the parser from the front, with the number used in count. The images in it belong
    // to the caller, who releases them one by one.
    zt_svg_placed_image placed[ZT_SVG_PLACED_MAX] = {};
    const struct {
        const char* name;
        std::string element;
        bool placed;
    } rows[] = {
        {"binary PPM", image_element(red_green_blue_white, "x=\"1\" y=\"2\""), true},
        {"text PPM with a comment", image_element("P3 # made by hand\n2 1 255\n255 0 0 256 255 0", ""), true},
        {"PNG data is skipped", image_element("\x89PNG\r\n\x1a\n....", ""), false},
        {"no base64 marker", "<image href=\"picture.ppm\"/>", false},
        {"a width of 0", image_element("P6 0 2 255 ......", ""), false},
        {"sides above 4096", image_element("P6 5000 1 255 ...", ""), false},
        {"dimensions beyond 64 bits", image_element("P3 99999999999999999999999 1 255 1", ""), false},
        {"P6 data shorter than w·h·3", image_element("P6 2 2 255\nabcdefghijk", ""), false},
        {"P3 shorter than one byte a sample", image_element("P3 100 100 255 1 2 3", ""), false},
        {"invalid base64", "<image href=\"data:;base64,!!!!\"/>", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int count = 0;
        zt_drawing* d = zt_svg_parse_document(row.element.c_str(), nullptr, nullptr, placed, &count);
        ASSERT_NE(d, nullptr);
        // Embedded images aren't drawing commands: they come back in the array beside the drawing,
        // which stays empty.
        EXPECT_EQ(d->count, 0);
        // An ASSERT, since the loop below releases as many entries as count says. A skipped image
        // leaves no entry and no error: the parse still returns a drawing.
        ASSERT_EQ(count, row.placed ? 1 : 0);
        if (count == 1) {
            EXPECT_EQ(zt_image_channels(placed[0].image), 3);
        }
        for (int k = 0; k < count; k++) zt_image_release(placed[k].image);
        zt_drawing_release(d);
    }
    // The text image: samples modulo 256, the missing ones 0; default placement.
    int count = 0;
    // Two pixels need six samples and five are given. The second pixel reads 256, which wraps to
    // 0, then 255, and the missing sample is 0, so it is pure green.
    const std::string text = image_element("P3 2 1 255 255 0 0 256 255", "");
    zt_drawing_release(zt_svg_parse_document(text.c_str(), nullptr, nullptr, placed, &count));
    ASSERT_EQ(count, 1);
    int r = 0, g = 0, b = 0;
    zt_image_get_pixel(placed[0].image, 1, 0, &r, &g, &b, nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    // Without a width and height in the element, the image is placed at its own size of 2 by 1.
    EXPECT_EQ(placed[0].width, 2.0);
    EXPECT_EQ(placed[0].height, 1.0);
    zt_image_release(placed[0].image);

    // At most 16 images; without a placement array none.
    std::string many;
    for (int k = 0; k < 17; k++) many += image_element(red_green_blue_white, "");
    count = 0;
    // The drawing is released at once while the placed images live on: the two have separate
    // owners.
    zt_drawing_release(zt_svg_parse_document(many.c_str(), nullptr, nullptr, placed, &count));
    EXPECT_EQ(count, ZT_SVG_PLACED_MAX);
    for (int k = 0; k < count; k++) zt_image_release(placed[k].image);
    // The plain parse has no place for images and goes through the same document without them.
    EXPECT_EQ(parse(many.c_str()), "");
}

TEST(SvgRender, FitsTheDocumentAndPastesImages) {
    // 100 x 50 at 200 x 200: scale 2 into the top 100 rows. Drawn at 8 x 8 to
    // keep the map small: a 4 x 2 document at scale 2.
    EXPECT_EQ(render("<svg width=\"4\" height=\"2\"><rect width=\"4\" height=\"2\" fill=\"red\"/>"
                     "<rect x=\"3\" y=\"1\" width=\"1\" height=\"1\" fill=\"blue\"/></svg>",
                     8, 8),
              "rrrrrrrr\nrrrrrrrr\nrrrrrrbb\nrrrrrrbb\n........\n........\n........\n........\n");
    // Without a declared size the scale is 1.
    EXPECT_EQ(render("<rect width=\"2\" height=\"1\" fill=\"blue\"/>", 4, 2), "bb..\n....\n");
    // A 2 x 2 image placed at 8 x 8 covers four 4 x 4 blocks, over a shape
    // drawn later in the document.
    const std::string ppm("P6\n2 2\n255\n\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff", 23);
    // The rectangle comes after the image in the text but doesn't cover it, because images are
    // pasted once the shapes are drawn. Yellow is therefore left just as a border one pixel wide.
    const std::string doc = "<svg width=\"10\" height=\"10\">" + image_element(ppm, "x=\"1\" y=\"1\" width=\"8\" height=\"8\"") +
                            "<rect width=\"10\" height=\"10\" fill=\"yellow\"/></svg>";
    EXPECT_EQ(render(doc.c_str(), 10, 10),
              "yyyyyyyyyy\nyrrrrggggy\nyrrrrggggy\nyrrrrggggy\nyrrrrggggy\nybbbbwwwwy\nybbbbwwwwy\nybbbbwwwwy\n"
              "ybbbbwwwwy\nyyyyyyyyyy\n");
    // Huge or non-finite placements stay within the image and end at once.
    const std::string huge = image_element(ppm, "x=\"-1e300\" y=\"-1e300\" width=\"1e308\" height=\"nan\"") +
                             image_element(ppm, "x=\"-1e12\" y=\"-1e12\" width=\"4e12\" height=\"4e12\"");
    EXPECT_EQ(render(huge.c_str(), 2, 2), "ww\nww\n");
    // Huge radii and coordinates are clipped to the image; numbers beyond
    // the float range and non-finite ones never convert out of range.
    EXPECT_EQ(render("<circle cx=\"1\" cy=\"1\" r=\"1e9\" fill=\"red\"/>"
                     "<rect width=\"1e300\" height=\"1\" fill=\"blue\"/>"
                     "<line x1=\"-1e39\" y1=\"1.5\" x2=\"1e39\" y2=\"1.5\" stroke=\"lime\"/>"
                     "<circle cx=\"nan\" r=\"5\" fill=\"black\"/><rect x=\"-inf\" width=\"inf\" height=\"9\" fill=\"black\"/>",
                     3, 3),
              "bbb\nggg\nrrr\n");
    // One below the range, a negative and one above it. Each is tried as width and then as height
    // beside a valid 4, as a single bad side is enough to refuse. Null comes back, so there is
    // nothing to release.
    for (int size : {0, -1, 4097}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(zt_svg_render("<rect/>", size, 4), nullptr);
        EXPECT_EQ(zt_svg_render("<rect/>", 4, size), nullptr);
    }
}

// Runs the image and SVG libraries together, since Image.Load reaches the SVG reader through the
// codec registry. That registry outlives a test, so it is emptied at both ends.
class SvgLibrary : public BuiltinLibraryTest {
  protected:
    void SetUp() override {
        BuiltinLibraryTest::SetUp();
        // Emptied before the libraries are added: afterwards, this would also remove the "svg"
        // codec that the tests look up.
        zt_codec_clear();
        add(zt_image_descriptor());
        add(zt_svg_descriptor());
    }
    void TearDown() override {
        // Leaves no codec behind for tests that run later in the same process.
        zt_codec_clear();
        BuiltinLibraryTest::TearDown();
    }
    temp_folder folder;
};

TEST_F(SvgLibrary, TheCodecOpensSvgFilesAsImages) {
    // The codec is found by the extension of the name, whatever its case, and the file doesn't
    // have to exist.
    ASSERT_NE(zt_codec_find("icone.SVG"), nullptr);
    const struct {
        const char* name;
        std::string content;
        int width, height;
        // Empty for a load that succeeds. "{arquivo}" stands for the path, which isn't known until
        // the file has been written to the temporary folder.
        const char* error;
    } rows[] = {
        {"a declared size", "<svg width=\"30\" height=\"20\"><rect width=\"30\" height=\"20\" fill=\"red\"/></svg>", 30,
         20, ""},
        {"a side above 4096 and one below 1", "<svg width=\"10000\" height=\"0\"/>", 4096, 512, ""},
        {"no declared size", "<rect width=\"1\" height=\"1\" fill=\"red\"/>", 512, 512, ""},
        {"an empty file", "", 0, 0, "tamanho invalido (0 bytes) em '{arquivo}'"},
        {"a file above 4 MiB", std::string(5000000, ' '), 0, 0, "tamanho invalido (5000000 bytes) em '{arquivo}'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row writes over the same file name, so the path stays the same and the content
        // alone decides the result.
        const std::string path = folder.write("desenho.svg", row.content);
        zt_image* image = zt_codec_load(path.c_str());
        std::string expected = row.error;
        // 9 is the length of "{arquivo}". Rows without the mark are compared as they are.
        if (const size_t at = expected.find("{arquivo}"); at != std::string::npos) expected.replace(at, 9, path);
        EXPECT_EQ(zt_svg_last_error(), expected);
        // Rows with an error expect 0 by 0. In the others each side is settled on its own: above
        // 4096 it becomes 4096, and below 1 it becomes 512, so 10000 by 0 opens as 4096 by 512.
        EXPECT_EQ(zt_image_width(image), row.width);
        EXPECT_EQ(zt_image_height(image), row.height);
        zt_image_release(image);
    }
    // 10000 x 300 becomes 4096 x 300 drawn at scale 0.4096.
    const std::string wide = folder.write(
        "largo.svg", "<svg width=\"10000\" height=\"300\"><rect x=\"5000\" width=\"5000\" height=\"10\" fill=\"red\"/></svg>");
    zt_image* image = zt_codec_load(wide.c_str());
    ASSERT_NE(image, nullptr);
    // Just the width is cut, and the height of 300 already fits. The drawing keeps its proportions
    // at the smaller of the two scales, 4096 / 10000, so the lower part of the image stays empty.
    EXPECT_EQ(zt_image_width(image), 4096);
    EXPECT_EQ(zt_image_height(image), 300);
    int a = 0;
    // 5000 · 0.4096f is just below 2048, so the rectangle starts in column 2047.
    zt_image_get_pixel(image, 2046, 0, nullptr, nullptr, nullptr, &a);
    EXPECT_EQ(a, 0);
    // Row 4 is covered for just 0.096 of its height, and its pixel is still fully opaque: a
    // rectangle paints each pixel it touches.
    zt_image_get_pixel(image, 2047, 4, nullptr, nullptr, nullptr, &a);
    EXPECT_EQ(a, 255);
    zt_image_get_pixel(image, 4095, 5, nullptr, nullptr, nullptr, &a);
    EXPECT_EQ(a, 0) << "10 units high are 4.096 pixels";
    zt_image_release(image);

    // A missing file gives null, and the reason stays in the last error until another operation
    // replaces it.
    EXPECT_EQ(zt_codec_load((folder / "nada.svg").c_str()), nullptr);
    EXPECT_EQ(zt_svg_last_error(), "nao consegui abrir '" + (folder / "nada.svg") + "': o arquivo não existe");

    // Image.Load goes through the codec registry.
    const std::string icon = folder.write("icone.svg", "<svg width=\"7\" height=\"5\"/>");
    zt_block* load = block("Image.Load", {T(icon.c_str())});
    zt_block_evaluate(load, runtime_);
    EXPECT_EQ(error(), "");
    // The image belongs to the block's output and is only looked at here, so the test doesn't
    // release it.
    EXPECT_EQ(zt_image_width(zt_value_as_image(&load->outputs[0])), 7);
    EXPECT_EQ(zt_image_height(zt_value_as_image(&load->outputs[0])), 5);
}

TEST_F(SvgLibrary, Blocks) {
    // The svg element is never closed: the parser works tag by tag and doesn't need the end of the
    // document.
    const char* doc = "<svg width=\"2\" height=\"2\"><rect width=\"1\" height=\"1\" fill=\"red\"/>" ;
    zt_block* parse_block = block("SVG.Parse", {T(doc)});
    zt_block_evaluate(parse_block, runtime_);
    EXPECT_EQ(commands(zt_value_as_drawing(&parse_block->outputs[0])), "c1,0,0,1 r0,0,1,1");

    zt_block* render_block = block("SVG.Render", {T(doc), I(4), I(4)});
    zt_block_evaluate(render_block, runtime_);
    // Kept to compare addresses further down. It remains the output's image and isn't released
    // here.
    zt_image* image = zt_value_as_image(&render_block->outputs[0]);
    EXPECT_EQ(map(image), "rr..\nrr..\n....\n....\n");
    EXPECT_EQ(error(), "");
    // A size outside 1..4096 keeps the previous output and says why, even
    // after another operation left its own message.
    EXPECT_EQ(zt_codec_load((folder / "nada.svg").c_str()), nullptr);
    for (const test_value& size : {I(0), I(4097), R(1e10)}) {
        // Input 1 alone changes and the other side stays at 4, so the refusal comes from this
        // value. The real 1e10 is also too large for an int and must be refused without being
        // converted to one.
        set_input(render_block, 1, size);
        zt_block_evaluate(render_block, runtime_);
        // The same address as before: a refused render leaves the output alone and doesn't put an
        // equal or empty image in its place.
        EXPECT_EQ(zt_value_as_image(&render_block->outputs[0]), image);
        EXPECT_NE(error().find("tamanho invalido"), std::string::npos) << error();
        // Cleared after each size, so the next one has to report its own error.
        clear_error();
    }

    const std::string path = folder.write("a.svg", doc);
    zt_block* load = block("SVG.Load", {T(path.c_str())});
    zt_block_evaluate(load, runtime_);
    EXPECT_EQ(commands(zt_value_as_drawing(&load->outputs[0])), "c1,0,0,1 r0,0,1,1");
    EXPECT_EQ(error(), "");
    for (const std::string& bad : {std::string(""), folder / "nada.svg"}) {
        set_input(load, 0, T(bad.c_str()));
        zt_block_evaluate(load, runtime_);
        // An empty path gets the short message, while a missing file also gets the reason. Neither
        // touches the drawing loaded before.
        EXPECT_EQ(error(), bad.empty() ? "nao abriu ''" : "nao abriu '" + bad + "': o arquivo não existe");
        EXPECT_EQ(commands(zt_value_as_drawing(&load->outputs[0])), "c1,0,0,1 r0,0,1,1") << "output unchanged";
        clear_error();
    }
    // One byte above 4 MiB (4194304), the nearest size that must be refused.
    const std::string big = folder.write("big.svg", std::string(4194305, ' '));
    set_input(load, 0, T(big.c_str()));
    zt_block_evaluate(load, runtime_);
    EXPECT_EQ(error(), "tamanho invalido (4194305 bytes) em '" + big + "'");
}

TEST_F(SvgLibrary, LoadRefusesWhatIsNotAFileWithoutWaiting) {
    fifo_guard fifo(folder / "fila.svg");
    // Without the pipe the first row would test a missing file instead, so the test stops here.
    ASSERT_TRUE(fifo.made());
    const struct {
        std::string path;
        std::string message;
    } rows[] = {
        {fifo.path(), "nao abriu '" + fifo.path() + "': é um pipe, não um arquivo"},
        {folder.path(), "nao abriu '" + folder.path() + "': é uma pasta, não um arquivo"},
    };
    zt_block* load = block("SVG.Load", {T("")});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        set_input(load, 0, T(row.path.c_str()));
        zt_block_evaluate(load, runtime_);
        EXPECT_EQ(error(), row.message);
        clear_error();
    }
    // Asked after both rows have run: the right message isn't enough if the block got it by
    // waiting on the pipe.
    EXPECT_FALSE(fifo.fired()) << "SVG.Load waited on the pipe";
}

}  // namespace
