// The SVG parser: one pass over the text that finds tags, picks attributes out
// of each by name and appends drawing commands through the vg shape functions.
// It is not an XML parser: no element tree, inheritance, styles, transforms,
// viewBox, units or text; elements are drawn in document order.
//
//   1. Attributes, numbers and colours
//   2. Shapes and point lists
//   3. Path data
//   4. Embedded images
//   5. The tag scan
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "zt_base64.h"
#include "zt_image.h"
#include "zt_svg.h"
#include "zt_vector_drawing.h"
#include "zt_vg.h"

namespace {

// Turns the tags of an SVG text into commands on a zt_drawing and, when the caller gives an array,
// into decoded images with their places. zt_svg_parse_document makes the drawing and hands the
// text to scan, which cuts it into tags; read_element picks a draw function by the element's name,
// and that function searches the same tag again for each attribute it wants. Tags and found values
// are views into the caller's text, copied into a std::string where a NUL-ended text is needed. No
// state passes from one element to the next except the drawing, the declared size and the image
// count.
constexpr size_t VALUE_SIZE = 512;
// At most 1023 bytes of a link are kept. Base64 makes three bytes of four characters, so the image
// data decoded from one link stays below 768 bytes.
constexpr size_t HREF_SIZE = 1024;
constexpr size_t SIZE_VALUE_SIZE = 32;
// Longer element names are cut to this before they are compared. The names read_element knows are
// all shorter, so a cut name cannot turn into one of them.
constexpr size_t ELEMENT_NAME_MAX = 23;
constexpr int ELLIPSE_POINTS = 40;
constexpr int CUBIC_STEPS = 16;
constexpr int QUADRATIC_STEPS = 12;
constexpr double PI = 3.14159265358979323846;

// A fixed set whatever the locale is, and fit for a char of either sign, which std::isspace is
// not.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// ---------------------------------------------------------------------------
// 1. Attributes, numbers and colours
// ---------------------------------------------------------------------------

// Where the attribute's quoted value lies in the tag: its text (without the
// quotes) up to the closing quote or the end of the tag.
bool find_attr(std::string_view tag, std::string_view name, std::string_view* value) {
    // An empty name is found at every position and could pick up the value of some other
    // attribute.
    if (name.empty()) return false;
    // A name can also turn up inside another name or inside a value, so a hit that fails one of
    // the checks below only moves the search on by one byte.
    for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        // The name must start a word: "x" is not taken from "cx", nor "href" from "xlink:href". A
        // hit at position 0 passes, for tag texts handed in without their "<".
        if (at > 0 && tag[at - 1] != '<' && !is_space(tag[at - 1])) continue;
        size_t p = at + name.size();
        while (p < tag.size() && is_space(tag[p])) p++;
        // This also ends a name at its last letter: looking for "stroke" in stroke-width="2" stops
        // at "-" instead of "=" and goes on.
        if (p >= tag.size() || tag[p] != '=') continue;
        p++;
        while (p < tag.size() && is_space(tag[p])) p++;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
        // Either quote may open the value and only the same one closes it, so the other kind can
        // stand inside.
        const char quote = tag[p++];
        size_t end = tag.find(quote, p);
        if (end == std::string_view::npos) end = tag.size();
        *value = tag.substr(p, end - p);
        return true;
    }
    return false;
}

// The attribute's value as a text, cut to `size` - 1 bytes like a fixed buffer.
bool attr_text(std::string_view tag, const char* name, size_t size, std::string* out) {
    std::string_view value;
    if (!find_attr(tag, name, &value)) return false;
    // The size must be at least 1, since 0 - 1 would wrap round and cut nothing. *out is written
    // only when the attribute is found.
    out->assign(value.substr(0, size - 1));
    return true;
}

// A numeric attribute: its leading number, units after it ignored; `fallback`
// when absent or not a number.
double attr_number(std::string_view tag, const char* name, double fallback = 0.0) {
    std::string text;
    if (!attr_text(tag, name, VALUE_SIZE, &text)) return fallback;
    // strtod stops at the first character that does not belong to the number, so "12.5px" gives
    // 12.5.
    return std::strtod(text.c_str(), nullptr);
}

// An integer read from the start of the text, clamped to the int range.
int leading_int(const std::string& text) {
    errno = 0;
    // strtol itself stops at the limits of long; the two checks after it matter where long is
    // wider than int. "100%" gives 100 and "12.5" gives 12.
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The digit's value 0..15, or -1 for any other character, the closing NUL included.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "%d , %d , %d" after "rgb(": values that do not read stay 0, each is
// clamped to 0..255.
void read_rgb(const char* p, int (&out)[3]) {
    // An early return leaves the later components as the caller set them. "300, -5, 20)" gives
    // 255, 0, 20, while "50%, 10, 10)" gives 50, 0, 0, as the "%" stands where a comma is needed.
    // The closing parenthesis is not looked for.
    for (int k = 0; k < 3; k++) {
        if (k > 0) {
            while (is_space(*p)) p++;
            if (*p != ',') return;
            p++;
        }
        while (is_space(*p)) p++;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        if (*p < '0' || *p > '9') return;
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            // Digits past this bound are stepped over but not added, so v stays at or below 9999
            // and cannot overflow, and it is still large enough to be clamped to 255.
            if (v < 1000) v = v * 10 + (*p - '0');
            p++;
        }
        if (negative) v = -v;
        out[k] = v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
    }
}

// A colour name and its components, 0..255. Names are compared byte for byte, so "Red" is not
// found.
struct keyword {
    const char* name;
    int r, g, b;
};

constexpr keyword KEYWORDS[] = {
    {"black", 0, 0, 0},        {"white", 255, 255, 255}, {"red", 255, 0, 0},         {"green", 0, 128, 0},
    {"lime", 0, 255, 0},       {"blue", 0, 0, 255},      {"yellow", 255, 255, 0},    {"cyan", 0, 255, 255},
    {"magenta", 255, 0, 255},  {"gray", 128, 128, 128},  {"grey", 128, 128, 128},    {"orange", 255, 165, 0},
    {"purple", 128, 0, 128},   {"pink", 255, 192, 203},  {"brown", 165, 42, 42},     {"navy", 0, 0, 128},
    {"teal", 0, 128, 128},     {"silver", 192, 192, 192}, {"gold", 255, 215, 0},     {"violet", 238, 130, 238},
    {"indigo", 75, 0, 130},
};

// Components are 0..1. The default has alpha 0; a successful zt_svg_parse_color sets all four
// fields and a failed one sets none.
struct colour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// The attribute as a colour; false when absent or not a colour.
bool attr_colour(std::string_view tag, const char* name, colour* out) {
    std::string text;
    if (!attr_text(tag, name, VALUE_SIZE, &text)) return false;
    return zt_svg_parse_color(text.c_str(), &out->r, &out->g, &out->b, &out->a);
}

// ---------------------------------------------------------------------------
// 2. Shapes and point lists
// ---------------------------------------------------------------------------

float to_float(double v) { return zt_vg_to_float(v); }

// Shapes are worked out in double and narrowed here, at the last step, so sums such as x + w are
// not rounded twice.
void add_line(zt_drawing* d, double x0, double y0, double x1, double y1, const colour& c, double width) {
    zt_vg_add_line(d, to_float(x0), to_float(y0), to_float(x1), to_float(y1), c.r, c.g, c.b, c.a, to_float(width));
}

// Adds the points as a closed polygon; the count is capped at what an int holds.
void add_polygon(zt_drawing* d, const std::vector<double>& points, const colour& c) {
    // The list is flat, x then y, so two entries make one point.
    const size_t count = points.size() / 2;
    zt_vg_add_polygon(d, points.data(), count > INT_MAX ? INT_MAX : static_cast<int>(count), true, c.r, c.g, c.b,
                      c.a);
}

void draw_rect(zt_drawing* d, std::string_view tag) {
    const double x = attr_number(tag, "x");
    const double y = attr_number(tag, "y");
    const double w = attr_number(tag, "width");
    const double h = attr_number(tag, "height");
    // Fill and stroke are independent: each is drawn only when its attribute names a colour, and a
    // rect with neither adds nothing. The fill is appended first, the outline after it.
    colour fill, stroke;
    if (attr_colour(tag, "fill", &fill)) {
        zt_vg_add_rect(d, to_float(x), to_float(y), to_float(w), to_float(h), fill.r, fill.g, fill.b, fill.a);
    }
    if (attr_colour(tag, "stroke", &stroke)) {
        const double sw = attr_number(tag, "stroke-width", 1.0);
        // The outline is four separate lines, from (x, y) to the corner at x + w, on to y + h, and
        // back round to the start.
        add_line(d, x, y, x + w, y, stroke, sw);
        add_line(d, x + w, y, x + w, y + h, stroke, sw);
        add_line(d, x + w, y + h, x, y + h, stroke, sw);
        add_line(d, x, y + h, x, y, stroke, sw);
    }
}

void draw_circle(zt_drawing* d, std::string_view tag) {
    colour fill;
    // The colour is checked first, so a circle whose fill is absent or "none" costs no further
    // reading.
    if (!attr_colour(tag, "fill", &fill)) return;
    zt_vg_add_circle(d, to_float(attr_number(tag, "cx")), to_float(attr_number(tag, "cy")),
                     to_float(attr_number(tag, "r")), fill.r, fill.g, fill.b, fill.a);
}

void draw_ellipse(zt_drawing* d, std::string_view tag) {
    colour fill;
    const double cx = attr_number(tag, "cx");
    const double cy = attr_number(tag, "cy");
    const double rx = attr_number(tag, "rx");
    const double ry = attr_number(tag, "ry");
    // Written as !(r > 0) so that a NaN radius, which strtod can return for the text "nan", is
    // refused along with zero and negative ones.
    if (!attr_colour(tag, "fill", &fill) || !(rx > 0.0) || !(ry > 0.0)) return;
    std::vector<double> points;
    points.reserve(2 * ELLIPSE_POINTS);
    // The points lie 9 degrees apart: k = 0 is (cx + rx, cy) and k = 10 is (cx, cy + ry). The
    // first point is not repeated at the end, since add_polygon closes the shape.
    for (int k = 0; k < ELLIPSE_POINTS; k++) {
        const double theta = k * 2.0 * PI / ELLIPSE_POINTS;
        points.push_back(cx + rx * std::cos(theta));
        points.push_back(cy + ry * std::sin(theta));
    }
    add_polygon(d, points, fill);
}

void draw_line(zt_drawing* d, std::string_view tag) {
    colour stroke{0.0f, 0.0f, 0.0f, 1.0f};  // black when the attribute is absent
    std::string text;
    // The black default holds only when there is no stroke attribute. One that is present but
    // names no colour, such as "none", draws no line.
    if (attr_text(tag, "stroke", VALUE_SIZE, &text) &&
        !zt_svg_parse_color(text.c_str(), &stroke.r, &stroke.g, &stroke.b, &stroke.a)) {
        return;
    }
    add_line(d, attr_number(tag, "x1"), attr_number(tag, "y1"), attr_number(tag, "x2"), attr_number(tag, "y2"),
             stroke, attr_number(tag, "stroke-width", 1.0));
}

// The characters that may begin a number; the point and path loops use this to tell more
// coordinates from the end of a list or a new command.
bool number_start(char c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// The text must be NUL-ended: the NUL is no separator, so the loop stops there.
void skip_separators(const char** p) {
    while (is_space(**p) || **p == ',') (*p)++;
}

// "polyline" and "polygon". The points are read whole: a long list is not cut.
void draw_points(zt_drawing* d, std::string_view tag) {
    std::string_view value;
    if (!find_attr(tag, "points", &value)) return;
    const std::string text(value);
    std::vector<double> points;
    const char* p = text.c_str();
    while (*p != '\0') {
        bool ok_x = false, ok_y = false;
        const double x = zt_svg_read_number(&p, &ok_x);
        const double y = zt_svg_read_number(&p, &ok_y);
        // Points are added in pairs only, so a lone last coordinate is dropped: "0,0 10,0 10,10 5"
        // gives three points.
        if (!ok_x || !ok_y) break;
        points.push_back(x);
        points.push_back(y);
        skip_separators(&p);
        if (!number_start(*p)) break;
    }
    const size_t count = points.size() / 2;
    colour fill, stroke;
    // Three points are the fewest that enclose an area; a shorter list can still be stroked below.
    if (attr_colour(tag, "fill", &fill) && count >= 3) add_polygon(d, points, fill);
    if (attr_colour(tag, "stroke", &stroke) && count >= 2) {
        const double sw = attr_number(tag, "stroke-width", 1.0);
        for (size_t k = 0; k + 1 < count; k++) {
            add_line(d, points[2 * k], points[2 * k + 1], points[2 * k + 2], points[2 * k + 3], stroke, sw);
        }
    }
}

// ---------------------------------------------------------------------------
// 3. Path data
// ---------------------------------------------------------------------------

struct path_reader {
    zt_drawing* d;
    bool has_fill, has_stroke;
    colour fill, stroke;
    double stroke_width;
    // Flat x, y pairs of the outline not yet filled; add_point adds both at once, which keeps the
    // size even.
    std::vector<double> points;
    double cx = 0.0, cy = 0.0;        // current point
    double sx = 0.0, sy = 0.0;        // sub-path start
    // True from the first move command on; a close before it fills nothing.
    bool moved = false;

    void add_point(double x, double y) {
        points.push_back(x);
        points.push_back(y);
    }

    void line_to(double x, double y) {
        // The line starts at the last point in the list, so the list must not be empty: the size
        // less 2 would wrap round.
        if (has_stroke && !points.empty()) {
            add_line(d, points[points.size() - 2], points[points.size() - 1], x, y, stroke, stroke_width);
        }
        cx = x;
        cy = y;
        add_point(x, y);
    }

    // Called at each close and wherever the path ends, so what was read before an unreadable item
    // is still filled. Six entries are three points; with fewer, nothing is added.
    void fill_points() {
        if (has_fill && points.size() >= 6) add_polygon(d, points, fill);
    }
};

// Reads n numbers; false when any of them did not read.
bool read_numbers(const char** p, double* out, int n) {
    bool ok = false;
    // The last result speaks for all n: a failed read leaves the cursor on the text that did not
    // convert, so each read after it fails there too.
    for (int k = 0; k < n; k++) out[k] = zt_svg_read_number(p, &ok);
    return ok;
}

void draw_path(zt_drawing* d, std::string_view tag) {
    std::string_view value;
    if (!find_attr(tag, "d", &value)) return;
    // The whole value: a long path is not cut (the document's size bounds it).
    const std::string text(value);
    // The values are given by position and must follow the order of the fields in path_reader.
    path_reader path{d, false, false, {}, {}, 1.0, {}};
    path.has_fill = attr_colour(tag, "fill", &path.fill);
    path.has_stroke = attr_colour(tag, "stroke", &path.stroke);
    path.stroke_width = attr_number(tag, "stroke-width", 1.0);
    const char* p = text.c_str();
    char command = 0;
    for (;;) {
        skip_separators(&p);
        if (*p == '\0') break;
        // A letter sets the command. A number without one repeats the last command, so "L10 0 10
        // 10" draws two lines.
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) {
            command = *p++;
            skip_separators(&p);
        } else if (!number_start(*p) || command == 0 || command == 'Z' || command == 'z') {
            // A number after a close would repeat a command that reads
            // nothing: the path ends there, as at any unreadable item.
            break;
        }
        // The offset is taken once, before the command moves the current point, so all the points
        // of a relative curve count from where it starts. From (10, 10), "l5 0" goes to (15, 10)
        // and "L5 0" to (5, 0).
        const bool relative = command >= 'a' && command <= 'z';
        const double ox = relative ? path.cx : 0.0;
        const double oy = relative ? path.cy : 0.0;
        double n[6];
        switch (command) {
            case 'M':
            case 'm':
                // The move fails before the current point changes, and the points already read are
                // filled.
                if (!read_numbers(&p, n, 2)) return path.fill_points();
                path.cx = ox + n[0];
                path.cy = oy + n[1];
                path.add_point(path.cx, path.cy);
                if (!path.moved) {
                    path.sx = path.cx;
                    path.sy = path.cy;
                    path.moved = true;
                }
                // Further pairs after a move are lines: "M0 0 10 0" moves to (0, 0), then draws to
                // (10, 0). The case of the letter is kept, so relative stays relative.
                command = relative ? 'l' : 'L';
                break;
            case 'L':
            case 'l':
                if (!read_numbers(&p, n, 2)) return path.fill_points();
                path.line_to(ox + n[0], oy + n[1]);
                break;
            case 'H':
            case 'h':
                if (!read_numbers(&p, n, 1)) return path.fill_points();
                // Only x is read; y stays that of the current point. The vertical command below
                // does the reverse.
                path.line_to(ox + n[0], path.cy);
                break;
            case 'V':
            case 'v':
                if (!read_numbers(&p, n, 1)) return path.fill_points();
                path.line_to(path.cx, oy + n[0]);
                break;
            case 'C':
            case 'c': {
                if (!read_numbers(&p, n, 6)) return path.fill_points();
                // The current point changes only after the loop, since every step needs the
                // curve's start.
                const double x0 = path.cx, y0 = path.cy;
                const double x1 = ox + n[0], y1 = oy + n[1], x2 = ox + n[2], y2 = oy + n[3];
                const double x3 = ox + n[4], y3 = oy + n[5];
                // j starts at 1 because the start point is normally in the list already; j = 16
                // gives t = 1, the end point itself. From (0, 0) with controls (0, 10) and (10,
                // 10) to (10, 0), j = 8 gives (5, 7.5).
                for (int j = 1; j <= CUBIC_STEPS; j++) {
                    const double t = static_cast<double>(j) / CUBIC_STEPS;
                    const double u = 1.0 - t;
                    path.add_point(u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
                                   u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3);
                }
                path.cx = x3;
                path.cy = y3;
                break;
            }
            case 'Q':
            case 'q': {
                if (!read_numbers(&p, n, 4)) return path.fill_points();
                const double x0 = path.cx, y0 = path.cy;
                const double x1 = ox + n[0], y1 = oy + n[1], x2 = ox + n[2], y2 = oy + n[3];
                // The same with one control point and 12 steps: from (0, 0) by (10, 20) to (20,
                // 0), j = 6 gives (10, 10).
                for (int j = 1; j <= QUADRATIC_STEPS; j++) {
                    const double t = static_cast<double>(j) / QUADRATIC_STEPS;
                    const double u = 1.0 - t;
                    path.add_point(u * u * x0 + 2 * u * t * x1 + t * t * x2, u * u * y0 + 2 * u * t * y1 + t * t * y2);
                }
                path.cx = x2;
                path.cy = y2;
                break;
            }
            case 'Z':
            case 'z':
                // The closed outline becomes a polygon of its own. The list is then emptied, so
                // later points do not join it and the call at the path's end does not fill it
                // again.
                if (path.moved) path.fill_points();
                path.points.clear();
                // A relative command after the close counts from here.
                path.cx = path.sx;
                path.cy = path.sy;
                break;
            default: return path.fill_points();  // A, S, T and every other letter end the path
        }
    }
    // An outline left open at the end of the text is filled as well.
    path.fill_points();
}

// ---------------------------------------------------------------------------
// 4. Embedded images
// ---------------------------------------------------------------------------

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// One header field of embedded PPM data: blanks and "#" comments skipped,
// then decimal digits (0 when a non-digit comes first), capped above the
// largest side an image may have.
uint64_t header_field(const unsigned char* data, size_t size, size_t* at) {
    // The cursor is left on the first byte after the digits, where the next field begins its own
    // skipping.
    size_t p = *at;
    for (;;) {
        while (p < size && is_space(static_cast<char>(data[p]))) p++;
        if (p < size && data[p] == '#') {
            while (p < size && data[p] != '\n') p++;
            // More blanks or another comment may follow, so the skipping starts over.
            continue;
        }
        break;
    }
    uint64_t v = 0;
    while (p < size && is_digit(data[p])) {
        // Once v is past 32 bits the remaining digits are only stepped over. v then stays far
        // below the 64-bit limit, so a very long number cannot wrap round to a valid side.
        if (v <= UINT32_MAX) v = v * 10 + (data[p] - '0');
        p++;
    }
    *at = p;
    return v;
}

// The PPM data as a new 3-channel image, or NULL. Sides are capped at the
// largest image the rasteriser makes; P6 data must hold every sample, and P3
// data at least one byte per sample, so a short text never makes a big image.
zt_image* decode_ppm(const unsigned char* data, size_t size) {
    if (size < 3 || data[0] != 'P' || (data[1] != '6' && data[1] != '3')) return nullptr;
    const bool binary = data[1] == '6';
    size_t at = 2;
    // The fields must be read in this order, as each call moves the cursor on to the next.
    const uint64_t width = header_field(data, size, &at);
    const uint64_t height = header_field(data, size, &at);
    (void)header_field(data, size, &at);  // maxval: read, not applied
    // Both sides are checked before they are multiplied, which keeps the sample count small enough
    // for size_t.
    if (width < 1 || height < 1 || width > ZT_VG_SIZE_MAX || height > ZT_VG_SIZE_MAX) return nullptr;
    // Just one blank is taken: in P6 data the next byte is already a sample, and a sample may have
    // the value of a blank.
    if (at < size && is_space(static_cast<char>(data[at]))) at++;
    const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    const size_t remaining = size - at;
    // Checked before the image is made; for P6 it also keeps the copy below inside the data.
    if (remaining < samples) return nullptr;
    zt_image* image = zt_image_new(static_cast<int>(width), static_cast<int>(height), 3);
    if (image == nullptr) return nullptr;
    unsigned char* pixels = zt_image_pixels(image);
    if (binary) {
        std::memcpy(pixels, data + at, samples);
        return image;
    }
    for (size_t k = 0; k < samples; k++) {
        while (at < size && is_space(static_cast<char>(data[at]))) at++;
        // Text that runs out or holds something other than digits ends the reading, and the image
        // is returned with the samples read so far.
        if (at >= size || !is_digit(data[at])) break;
        // Reducing v at each digit gives the same remainder as reducing the whole number, and no
        // length of digits overflows it: 300 gives 44.
        unsigned v = 0;
        while (at < size && is_digit(data[at])) v = (v * 10 + (data[at++] - '0')) % 256;
        pixels[k] = static_cast<unsigned char>(v);
    }
    return image;
}

void place_image(std::string_view tag, zt_svg_placed_image* placed, int* count) {
    // *count must be set by the caller beforehand, since the parser adds to it and does not reset
    // it. The check comes before any decoding, so no image is made without a record to own it.
    if (placed == nullptr || count == nullptr || *count >= ZT_SVG_PLACED_MAX) return;
    std::string href;
    // Both names are needed, because find_attr does not find "href" behind the "xlink:" prefix.
    if (!attr_text(tag, "href", HREF_SIZE, &href) && !attr_text(tag, "xlink:href", HREF_SIZE, &href)) return;
    const size_t marker = href.find("base64,");
    if (marker == std::string::npos) return;
    size_t length = 0;
    // 7 is the length of "base64,", so decoding starts right after the comma. The decoded bytes
    // belong to this function and are freed once the image is made.
    unsigned char* data = zt_base64_decode(href.c_str() + marker + 7, &length);
    if (data == nullptr) return;
    zt_image* image = decode_ppm(data, length);
    std::free(data);
    if (image == nullptr) return;
    // A record is taken only now, so data that does not decode uses up none of the array.
    zt_svg_placed_image& record = placed[(*count)++];
    record.x = attr_number(tag, "x");
    record.y = attr_number(tag, "y");
    // Without a declared size the image takes one user unit per pixel.
    record.width = attr_number(tag, "width", zt_image_width(image));
    record.height = attr_number(tag, "height", zt_image_height(image));
    record.image = image;
}

// ---------------------------------------------------------------------------
// 5. The tag scan
// ---------------------------------------------------------------------------

void read_element(zt_drawing* d, std::string_view tag, int* width, int* height, zt_svg_placed_image* placed,
                  int* count) {
    // The tag starts with "<", so the name begins at 1. For "<rect/>" end stops at 5 and the name
    // is "rect".
    size_t end = 1;
    while (end < tag.size() && !is_space(tag[end]) && tag[end] != '/' && tag[end] != '>') end++;
    const std::string_view name = tag.substr(1, std::min(end - 1, ELEMENT_NAME_MAX));
    if (name == "svg") {
        std::string text;
        // *width changes only when the attribute is there, so with several svg elements the last
        // one that has it decides. The height works the same way.
        if (width != nullptr && attr_text(tag, "width", SIZE_VALUE_SIZE, &text)) *width = leading_int(text);
        if (height != nullptr && attr_text(tag, "height", SIZE_VALUE_SIZE, &text)) *height = leading_int(text);
    } else if (name == "rect") {
        draw_rect(d, tag);
    } else if (name == "circle") {
        draw_circle(d, tag);
    } else if (name == "ellipse") {
        draw_ellipse(d, tag);
    } else if (name == "line") {
        draw_line(d, tag);
    } else if (name == "polyline" || name == "polygon") {
        draw_points(d, tag);
    } else if (name == "path") {
        draw_path(d, tag);
    } else if (name == "image") {
        place_image(tag, placed, count);
    }
}

void scan(zt_drawing* d, std::string_view text, int* width, int* height, zt_svg_placed_image* placed, int* count) {
    size_t at = 0;
    for (;;) {
        // Text between tags is passed over here.
        const size_t open = text.find('<', at);
        if (open == std::string_view::npos) return;
        const char next = open + 1 < text.size() ? text[open + 1] : '\0';
        if (next == '!' || next == '?' || next == '/') {
            at = open + 1;  // comments and declarations are scanned too
            continue;
        }
        const size_t close = text.find('>', open);
        if (close == std::string_view::npos) return;
        // The view holds both brackets; read_element counts on the "<" at index 0.
        read_element(d, text.substr(open, close - open + 1), width, height, placed, count);
        at = close + 1;
    }
}

}  // namespace

extern "C" {

bool zt_svg_attr(const char* tag, size_t length, const char* name, char* buffer, size_t size) {
    // The tag need not be NUL-ended, as its length is given. When the answer is false the buffer
    // is left unwritten.
    if (tag == nullptr || name == nullptr || buffer == nullptr || size == 0) return false;
    std::string_view value;
    if (!find_attr(std::string_view(tag, length), name, &value)) return false;
    // One byte is kept for the NUL; a size of 1 gives an empty text and still true.
    const size_t n = std::min(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return true;
}

double zt_svg_read_number(const char** cursor, bool* ok) {
    // The cursor must point into a NUL-ended text. A sign or a second point also parts numbers:
    // "10-5" reads as 10 and -5, "1.5.5" as 1.5 and .5.
    skip_separators(cursor);
    char* end = nullptr;
    const double v = std::strtod(*cursor, &end);
    // strtod leaves end at the start when nothing converts, which tells a missing number from a
    // real 0.
    if (end == *cursor) {
        *ok = false;
        return 0.0;
    }
    *cursor = end;
    *ok = true;
    return v;
}

bool zt_svg_parse_color(const char* text, float* r, float* g, float* b, float* a) {
    if (text == nullptr || text[0] == '\0' || std::strcmp(text, "none") == 0 || std::strcmp(text, "transparent") == 0) {
        return false;
    }
    // Components gather here and reach the outputs only once the whole colour is accepted.
    int rgb[3] = {0, 0, 0};
    if (text[0] == '#') {
        const size_t n = std::strlen(text + 1);
        // Only the first six digits count, so an eight-digit colour loses its last two and stays
        // opaque. "#ff8000" gives 255, 128, 0.
        if (n >= 6) {
            for (int k = 0; k < 3; k++) {
                const int hi = hex_digit(text[1 + 2 * k]);
                const int lo = hex_digit(text[2 + 2 * k]);
                if (hi < 0 || lo < 0) return false;
                rgb[k] = hi * 16 + lo;
            }
        } else if (n >= 3) {
            for (int k = 0; k < 3; k++) {
                const int v = hex_digit(text[1 + k]);
                if (v < 0) return false;
                // Times 17 is the digit written twice: "#f80" gives 255, 136, 0, the same as
                // "#ff8800".
                rgb[k] = v * 17;
            }
        } else {
            return false;
        }
    } else if (std::strncmp(text, "rgb(", 4) == 0) {
        read_rgb(text + 4, rgb);
    } else {
        const keyword* found = nullptr;
        for (const keyword& k : KEYWORDS) {
            if (std::strcmp(text, k.name) == 0) {
                found = &k;
                break;
            }
        }
        if (found == nullptr) return false;
        rgb[0] = found->r;
        rgb[1] = found->g;
        rgb[2] = found->b;
    }
    *r = static_cast<float>(rgb[0]) / 255.0f;
    *g = static_cast<float>(rgb[1]) / 255.0f;
    *b = static_cast<float>(rgb[2]) / 255.0f;
    *a = 1.0f;
    return true;
}

zt_drawing* zt_svg_parse_document(const char* text, int* width, int* height, zt_svg_placed_image* placed,
                                  int* count) {
    // Clears the error text, so after a parse it does not still show an older failure.
    zt_svg_set_error("%s", "");
    // The sizes are zeroed before anything can fail, so they are defined even when NULL is
    // returned.
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    zt_drawing* d = zt_drawing_new();
    if (d == nullptr) {
        zt_svg_set_error("sem memoria");
        return nullptr;
    }
    if (text == nullptr) return d;
    // Strings and vectors may throw while the drawing is held by a plain pointer; an exception
    // leaving here would lose it.
    try {
        scan(d, text, width, height, placed, count);
    } catch (const std::bad_alloc&) {
        // What was read stays drawn; the rest of the document is dropped.
    }
    return d;
}

zt_drawing* zt_svg_parse(const char* text, int* width, int* height) {
    // With no array to place them in, embedded images are not even decoded.
    return zt_svg_parse_document(text, width, height, nullptr, nullptr);
}

}  // extern "C"
