// QR codes: encoding into a module grid, scanning gray frames made from such
// grids (straight, mirrored, several codes, frames of changing size), and the
// camera interface of a machine without a camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zt_camera.h"
#include "zt_qr.h"

namespace {

// A gray frame with the grid drawn at `scale` pixels a module, with a quiet
// zone of four modules, placed at (left, top) of a frame of the given size.
struct frame {
    int width = 0, height = 0;
    std::vector<uint8_t> gray;
    // Every pixel starts white at 255, so the quiet zone and light modules need no drawing and a
    // frame left undrawn is blank.
    frame(int w, int h) : width(w), height(h), gray(static_cast<size_t>(w) * static_cast<size_t>(h), 255) {}
    // Writes only dark pixels and does no clipping, so the caller must choose a frame that holds
    // the whole code. Several codes can be drawn into one frame because light modules leave the
    // pixels as they are.
    void draw(const std::vector<uint8_t>& grid, int n, int left, int top, int scale, bool mirrored = false) {
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < n; x++) {
                if (!grid[static_cast<size_t>(y * n + x)]) continue;
                // Mirroring flips columns only: in a grid of 21 modules, x = 0 is drawn at column
                // 20.
                int column = mirrored ? n - 1 - x : x;
                for (int dy = 0; dy < scale; dy++) {
                    for (int dx = 0; dx < scale; dx++) {
                        // The 4 skips the quiet zone: with left 8 and scale 6, column 0 starts at
                        // pixel 8 + 24 = 32.
                        int px = left + (4 + column) * scale + dx;
                        int py = top + (4 + y) * scale + dy;
                        gray[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)] = 0;
                    }
                }
            }
        }
    }
};

// The vector keeps its full ZT_QR_GRID_MAX size whatever the code's side. Only the first n * n
// bytes are the grid, in rows of n, and n is 0 when the text is refused.
std::vector<uint8_t> encode(const std::string& text, int* n) {
    std::vector<uint8_t> grid(ZT_QR_GRID_MAX);
    *n = zt_qr_encode_text(text.c_str(), grid.data(), grid.size());
    return grid;
}

struct decoded {
    std::vector<std::string> payloads;
    // Static, so that it fits the scanner's plain callback. The user pointer must be a decoded,
    // and the payload is copied by its length, without relying on a terminator.
    static void add(const uint8_t* payload, size_t length, void* user) {
        static_cast<decoded*>(user)->payloads.emplace_back(reinterpret_cast<const char*>(payload), length);
    }
};

// Ties the scanner to the test's scope, so it is freed even when a failed ASSERT returns early.
struct scanner_ptr {
    zt_qr_scanner* s = zt_qr_scanner_new();
    ~scanner_ptr() { zt_qr_scanner_free(s); }
};

TEST(QrEncode, SidesCapacityAndRefusals) {
    int n = 0;
    std::vector<uint8_t> grid = encode("oi", &n);
    // 21 modules a side is the smallest QR code, version 1, so its grid takes 21 * 21 = 441 bytes.
    EXPECT_EQ(n, 21);
    int dark = 0;
    for (int i = 0; i < 441; i++) {
        // Each module must be 0 or 1 for the sum below to count dark modules.
        ASSERT_LE(grid[static_cast<size_t>(i)], 1);
        dark += grid[static_cast<size_t>(i)];
    }
    EXPECT_GT(dark, 100);
    EXPECT_EQ(grid[0], 1);  // the top left finder pattern's corner

    // One byte short of the 441 needed: the encoder must refuse with 0, while the exact size below
    // is enough.
    uint8_t small[440];
    EXPECT_EQ(zt_qr_encode_text("oi", small, sizeof small), 0);
    uint8_t exact[441];
    EXPECT_EQ(zt_qr_encode_text("oi", exact, sizeof exact), 21);
    EXPECT_EQ(zt_qr_encode_text(nullptr, exact, sizeof exact), 0);
    EXPECT_EQ(zt_qr_encode_text("oi", nullptr, 441), 0);

    // A version-40 code at medium correction holds 2,331 bytes.
    EXPECT_EQ(encode(std::string(2331, '\xC3'), &n).size(), ZT_QR_GRID_MAX);
    EXPECT_EQ(n, 177);
    // One byte past the capacity gives side 0, where the full code above had 4 * 40 + 17 = 177.
    encode(std::string(2332, '\xC3'), &n);
    EXPECT_EQ(n, 0);
    // The longest share payload fits.
    std::string payload = "ZT1|ab12|4096|4096|" + std::string(220, 'x');
    encode(payload, &n);
    EXPECT_GT(n, 21);
}

TEST(QrScan, FramesOfCodesDecodeStraightMirroredAndSeveral) {
    const std::string utf8 = "ZT1|0f3a|2|3|diga [olá, ação ✓]\nfim";
    int n = 0;
    std::vector<uint8_t> grid = encode(utf8, &n);
    ASSERT_GT(n, 0);
    int n2 = 0;
    std::vector<uint8_t> other = encode("ZT1|0f3a|3|3|x", &n2);
    ASSERT_GT(n2, 0);
    struct row {
        const char* name;
        bool mirrored;
        bool second;
        std::vector<std::string> expected;
    };
    const row rows[] = {
        {"straight", false, false, {utf8}},
        {"mirrored", true, false, {utf8}},
        {"two codes side by side", false, true, {utf8, "ZT1|0f3a|3|3|x"}},
    };
    // One scanner serves all rows, so codes found in an earlier frame must not show up in the
    // results of a later one.
    scanner_ptr scanner;
    ASSERT_NE(scanner.s, nullptr);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // At scale 6 and offset 8 the first code covers pixels 32 up to 32 + 6n, so the 360 rows
        // hold up to 54 modules a side. That also keeps it left of the second code, drawn from
        // 380.
        frame f(720, 360);
        f.draw(grid, n, 8, 8, 6, r.mirrored);
        if (r.second) f.draw(other, n2, 380, 8, 6);
        decoded out;
        int count = zt_qr_scanner_scan(scanner.s, f.gray.data(), f.width, f.height, decoded::add, &out);
        EXPECT_EQ(count, static_cast<int>(r.expected.size()));
        // Both lists are sorted because the order in which the scanner reports several codes does
        // not matter here.
        std::sort(out.payloads.begin(), out.payloads.end());
        std::vector<std::string> expected = r.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(out.payloads, expected);
    }
}

TEST(QrScan, TheScannerFollowsTheFrameSizeAndRefusesBadFrames) {
    int n = 0;
    std::vector<uint8_t> grid = encode("ZT1|1|1|1|a", &n);
    scanner_ptr scanner;
    // Starting at -1 proves that a new scanner really writes 0 for both sizes.
    int w = -1, h = -1;
    zt_qr_scanner_size(scanner.s, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // The second size is wider but lower than the first, and the third returns to the first, so
    // the scanner must follow changes in both directions.
    const int sizes[][2] = {{200, 200}, {320, 180}, {200, 200}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        frame f(size[0], size[1]);
        f.draw(grid, n, 4, 4, 5);
        decoded out;
        EXPECT_EQ(zt_qr_scanner_scan(scanner.s, f.gray.data(), f.width, f.height, decoded::add, &out), 1);
        zt_qr_scanner_size(scanner.s, &w, &h);
        EXPECT_EQ(w, size[0]);
        EXPECT_EQ(h, size[1]);
        // Without a callback the codes still count.
        EXPECT_EQ(zt_qr_scanner_scan(scanner.s, f.gray.data(), f.width, f.height, nullptr, nullptr), 1);
    }
    frame blank(64, 64);
    // The null user pointer is fine only because a blank frame has no code, so the callback is
    // never called.
    EXPECT_EQ(zt_qr_scanner_scan(scanner.s, blank.gray.data(), 64, 64, decoded::add, nullptr), 0);
    // Bad sizes and null arguments return 0, the same as a frame without codes, so a caller cannot
    // tell the two apart by the count.
    EXPECT_EQ(zt_qr_scanner_scan(scanner.s, blank.gray.data(), 0, 64, nullptr, nullptr), 0);
    EXPECT_EQ(zt_qr_scanner_scan(scanner.s, blank.gray.data(), 64, -1, nullptr, nullptr), 0);
    EXPECT_EQ(zt_qr_scanner_scan(scanner.s, nullptr, 64, 64, nullptr, nullptr), 0);
    EXPECT_EQ(zt_qr_scanner_scan(nullptr, blank.gray.data(), 64, 64, nullptr, nullptr), 0);
    // The destructor of scanner_ptr depends on this when creating a scanner gave null.
    zt_qr_scanner_free(nullptr);
}

TEST(Camera, WithoutADeviceOpeningFailsWithTheMessageAndNoFrameComes) {
    EXPECT_FALSE(zt_camera_open());
    EXPECT_STREQ(zt_camera_error(), "Camera nao suportada neste sistema");
    EXPECT_FALSE(zt_camera_is_open());
    std::vector<uint8_t> buffer(64);
    int w = 7, h = 7;
    EXPECT_FALSE(zt_camera_grab_gray(buffer.data(), buffer.size(), &w, &h));
    // Closing must be harmless even though no camera was opened.
    zt_camera_close();
    EXPECT_FALSE(zt_camera_is_open());

    // Error texts keep 199 bytes, cut before a character that would not fit.
    std::string long_text = std::string(198, 'a') + "é";
    // The é takes two bytes in UTF-8, so the text is 200 bytes long. A plain cut at 199 would
    // leave half a character, so only the 198 letters stay.
    zt_camera_set_error(long_text.c_str());
    EXPECT_EQ(std::string(zt_camera_error()), std::string(198, 'a'));
    zt_camera_set_error(std::string(300, 'b').c_str());
    // With one-byte characters the cut falls exactly at the limit, so all 199 bytes are used.
    EXPECT_EQ(std::strlen(zt_camera_error()), 199u);
    zt_camera_set_error("");
    EXPECT_STREQ(zt_camera_error(), "");
}

}  // namespace
