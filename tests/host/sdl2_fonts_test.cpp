// The SDL2 backend's font cache and font search, text width, clipboard, frame
// pacing and the screenshot mode.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "sdl2_test_support.h"
#include "zt_program_folder.h"

namespace {

// A fresh folder for ZENTRO_APPDIR, with fonts/ holding the named build fonts.
class FontFolder {
public:
    // Makes the folder, then copies the named fonts from the build's own fonts/. An empty list
    // still makes an empty fonts/, which is how a test takes all the build fonts away. If mkdtemp
    // fails, dir_ stays empty and nothing is copied.
    explicit FontFolder(std::initializer_list<const char*> fonts) {
        char pattern[] = "/tmp/zt_sdl2_fonts_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) return;
        dir_ = made;
        mkdir((dir_ + "/fonts").c_str(), 0755);
        std::string root = sdl2_build_root();
        for (const char* name : fonts) {
            std::ifstream in(root + "/fonts/" + name, std::ios::binary);
            std::ofstream out(dir_ + "/fonts/" + name, std::ios::binary);
            out << in.rdbuf();
        }
    }
    // Runs at the end of the test body, before the fixture's TearDown, so the folder must be
    // declared ahead of the lookups that read from it.
    ~FontFolder() {
        if (dir_.empty()) return;
        std::string command = "rm -rf '" + dir_ + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir_.c_str());
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

class Sdl2Fonts : public Sdl2Test {
protected:
    // The base SetUp has to run before the skip, because gtest still calls TearDown for a skipped
    // test.
    void SetUp() override {
        Sdl2Test::SetUp();
        if (sdl2_build_root().empty()) GTEST_SKIP() << "the build's fonts/ folder was not found";
    }
};

// A null font or a null name becomes an empty string, so a font that failed to open shows as a
// failed comparison and not as a crash.
std::string family(TTF_Font* font) {
    const char* name = font != nullptr ? TTF_FontFaceFamilyName(font) : nullptr;
    return name != nullptr ? name : "";
}

std::string face_style(TTF_Font* font) {
    const char* name = font != nullptr ? TTF_FontFaceStyleName(font) : nullptr;
    return name != nullptr ? name : "";
}

TEST(Sdl2ProgramFolder, IsTheFolderOfTheRunningProgram) {
    char buffer[4096];
    // readlink writes no terminating zero; the string below is built from the returned length
    // instead.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    std::string self(buffer, static_cast<size_t>(n));
    // The folder keeps its trailing slash: "/a/b/test" gives "/a/b/".
    EXPECT_EQ(zt_program_folder(), self.substr(0, self.rfind('/') + 1));
    // Compares addresses, not text: both calls must hand back the same stored string.
    EXPECT_EQ(&zt_program_folder(), &zt_program_folder()) << "read once";
}

TEST_F(Sdl2Fonts, StylesOpenTheirFilesFromTheBuildFolder) {
    start();
    EXPECT_EQ(family(zt_sdl2_font(16, 0)), "Roboto");
    EXPECT_EQ(face_style(zt_sdl2_font(16, 0)), "Regular");
    EXPECT_EQ(face_style(zt_sdl2_font(16, 1)), "Medium");
    // Comparing pointers shows that an unknown style shares the cache entry of style 0 and does
    // not open a second copy of the same face.
    EXPECT_EQ(zt_sdl2_font(16, 7), zt_sdl2_font(16, 0)) << "an unknown style is regular";
    EXPECT_EQ(zt_sdl2_font(16, -1), zt_sdl2_font(16, 0));
    EXPECT_EQ(zt_sdl2_font(0, 0), nullptr);
    if (sdl2_icon_fonts_built()) {
        TTF_Font* outlined = zt_sdl2_font(24, 2);
        TTF_Font* filled = zt_sdl2_font(24, 3);
        ASSERT_TRUE(outlined && filled);
        EXPECT_TRUE(TTF_GlyphIsProvided32(outlined, 0xE88A));  // home
        EXPECT_TRUE(TTF_GlyphIsProvided32(filled, 0xE88A));
    }
}

TEST_F(Sdl2Fonts, MediumFallsBackToTheRegularFace) {
    FontFolder folder({"Roboto-Regular.ttf"});
    setenv("ZENTRO_APPDIR", folder.dir().c_str(), 1);
    start();
    TTF_Font* medium = zt_sdl2_font(18, 1);
    EXPECT_EQ(family(medium), "Roboto");
    EXPECT_EQ(face_style(medium), "Regular");
    // The fallback is kept under the style that was asked for, so the same regular face is open
    // twice. This differs from an unknown style, which is turned into style 0 before the lookup.
    EXPECT_NE(medium, zt_sdl2_font(18, 0)) << "cached under style 1";
}

// Without the icon fonts an icon is drawn with the regular face, whose box
// shows where it stands, and the missing files are named once on standard
// error until the cache is cleared.
TEST_F(Sdl2Fonts, IconStylesFallBackToTheRegularFaceAndSaySoOnce) {
    // With fonts/ empty neither the icon files nor Roboto can be found there, so each style has to
    // end at DejaVu Sans, which comes from outside this folder.
    FontFolder folder({});
    setenv("ZENTRO_APPDIR", folder.dir().c_str(), 1);
    start();
    // Forgets earlier lookups, so that the search and its message happen inside the capture below.
    zt_sdl2_font_cache_clear();
    ::testing::internal::CaptureStderr();
    TTF_Font* outlined = zt_sdl2_font(24, 2);
    TTF_Font* filled = zt_sdl2_font(24, 3);
    // A new size misses the cache and needs another font, which shows that the message is held
    // back by more than a cached entry.
    zt_sdl2_font(30, 2);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(family(outlined), "DejaVu Sans");
    EXPECT_EQ(family(filled), "DejaVu Sans");
    EXPECT_EQ(family(zt_sdl2_font(14, 0)), "DejaVu Sans");
    EXPECT_EQ(family(zt_sdl2_font(14, 1)), "DejaVu Sans");
    const std::string message = "fontes de ícones ausentes (MaterialSymbolsOutlined.ttf, MaterialSymbolsFilled.ttf)";
    ASSERT_NE(said.find(message), std::string::npos) << said;
    // The second search starts one byte after the first hit, so it finds only a repeat.
    EXPECT_EQ(said.find(message, said.find(message) + 1), std::string::npos) << "said once: " << said;

    // An icon drawn this way leaves pixels on the screen.
    zt_draw_list* list = zt_draw_list_acquire();
    zt_draw_text_styled(list, 4, 16, "\xee\xa2\x8a", 24, 2, 1, 1, 1, 1);  // U+E88A
    zt_sdl2_window* w = open(32, 32);
    std::vector<uint32_t> pixels = sdl2_frame_pixels(w, list);
    zt_draw_list_release(list);
    int lit = 0;
    // Counts a pixel when its two lowest channels are both above half. The text is white, so solid
    // glyph pixels pass and faint edge pixels do not.
    for (uint32_t pixel : pixels) lit += (pixel & 0xFF) > 0x80 && ((pixel >> 8) & 0xFF) > 0x80;
    EXPECT_GT(lit, 4) << "the icon's place is drawn";
}

TEST_F(Sdl2Fonts, AMissingFontIsSearchedForOnce) {
    FontFolder folder({});
    setenv("ZENTRO_APPDIR", folder.dir().c_str(), 1);
    start();
    zt_sdl2_font_cache_clear();
    ASSERT_NE(zt_sdl2_font(24, 2), nullptr);
    // The baseline is read after the first miss, so the cost of the failed search is already in
    // it.
    long searched = zt_sdl2_font_open_attempts();
    // Each new size opens the one file the style fell back to; the missing
    // icon files are not looked for again.
    for (int size = 10; size < 40; size++) EXPECT_NE(zt_sdl2_font(size, 2), nullptr);
    // Thirty sizes, 10 to 39, may cost one open each. Size 24 is already cached, so the limit has
    // one to spare; looking for the missing files again at each size would go over it.
    EXPECT_LE(zt_sdl2_font_open_attempts(), searched + 30);
    long opened = zt_sdl2_font_open_attempts();
    zt_draw_list* list = zt_draw_list_acquire();
    zt_draw_text_styled(list, 0, 20, "\xee\xa2\x8a", 20, 2, 1, 1, 1, 1);
    zt_sdl2_window* w = open(32, 32);
    zt_sdl2_render(w, list);
    zt_sdl2_render(w, list);
    zt_draw_list_release(list);
    // Size 20 was opened by the loop above, so drawing it, even twice, must open nothing.
    EXPECT_EQ(zt_sdl2_font_open_attempts(), opened);
    zt_sdl2_font_cache_clear();
    zt_sdl2_font(24, 2);
    // One more open would be just the fallback font. More than one shows that the missing files
    // were tried again first.
    EXPECT_GT(zt_sdl2_font_open_attempts(), opened + 1) << "clearing the cache forgets the miss";
}

TEST_F(Sdl2Fonts, SixtyFifthFontEvictsTheLeastRecentlyUsed) {
    start();
    // Fills the cache exactly, with size 8 as the oldest entry; with a limit of 64 the sizes are 8
    // to 71, so 100 below is a new one.
    for (int size = 8; size < 8 + ZT_SDL2_FONT_CACHE_MAX; size++) ASSERT_NE(zt_sdl2_font(size, 0), nullptr);
    EXPECT_EQ(zt_sdl2_font_cache_count(), ZT_SDL2_FONT_CACHE_MAX);
    // A hit must renew the entry's age. Without that, 8 would be the one evicted when 100 comes
    // in.
    zt_sdl2_font(8, 0);  // 9 is now the least recently used
    ASSERT_NE(zt_sdl2_font(100, 0), nullptr);
    EXPECT_EQ(zt_sdl2_font_cache_count(), ZT_SDL2_FONT_CACHE_MAX);
    long opened = zt_sdl2_font_open_attempts();
    // The fonts expected to be cached are asked for before 9, because reopening 9 in a full cache
    // evicts another entry.
    zt_sdl2_font(8, 0);
    zt_sdl2_font(100, 0);
    EXPECT_EQ(zt_sdl2_font_open_attempts(), opened) << "8 and 100 are cached";
    zt_sdl2_font(9, 0);
    EXPECT_EQ(zt_sdl2_font_open_attempts(), opened + 1) << "9 was evicted and opens again";
}

TEST_F(Sdl2Fonts, TextWidthIsMeasuredInInterfaceUnits) {
    start();
    int w = 0, h = 0;
    // Measures with SDL_ttf directly to get the reference width, which is reused below for the
    // doubled scale.
    ASSERT_EQ(TTF_SizeUTF8(zt_sdl2_font(20, 0), "Olá", &w, &h), 0);
    EXPECT_EQ(zt_sdl2_text_width("Olá", 20), static_cast<float>(w));
    EXPECT_EQ(zt_sdl2_text_width("", 20), 0.0f);
    EXPECT_EQ(zt_sdl2_text_width(nullptr, 20), 0.0f);
    // A size this small leaves no whole pixel for a font, so the width is zero and no font is
    // needed.
    EXPECT_EQ(zt_sdl2_text_width("x", 0.2f), 0.0f);
    // Shuts down so that the new scale is taken up at the next start. At scale 2, size 10 is
    // measured with a 20-pixel font and the result is divided by 2: a width of 31 pixels would
    // give 15.5 units, with no rounding.
    zt_sdl2_shutdown();
    setenv("ZENTRO_UI_SCALE", "2", 1);
    EXPECT_EQ(zt_sdl2_text_width("Olá", 10), static_cast<float>(w) / 2) << "a 20-pixel font, halved";
    EXPECT_TRUE(zt_sdl2_started()) << "measuring starts the backend";
}

TEST_F(Sdl2Fonts, ClipboardRoundTrip) {
    ASSERT_TRUE(zt_sdl2_set_clipboard("olá, área"));
    char* text = zt_sdl2_get_clipboard();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "olá, área");
    // The caller owns the returned text and releases it with free.
    std::free(text);
    ASSERT_TRUE(zt_sdl2_set_clipboard(nullptr));
    EXPECT_EQ(zt_sdl2_get_clipboard(), nullptr) << "an empty clipboard has no text";
    zt_sdl2_text_input(true, 10, 20, 100, 18);
    // Converting NaN or an out-of-range float to an integer is undefined in C++, so such values
    // must be dealt with before any conversion.
    zt_sdl2_text_input(true, NAN, INFINITY, -1e30f, NAN);  // a wild rectangle is no fault
    zt_sdl2_text_input(false, 0, 0, 0, 0);
    EXPECT_TRUE(SDL_IsTextInputActive()) << "text input stays on without a screen keyboard";
}

TEST(Sdl2Pacing, DelayFillsTheFrameUpToSixteenPointSixMilliseconds) {
    struct Row {
        double elapsed;
        int delay;
    };
    // The wait is what is left of 16.6 ms, cut to whole milliseconds: 10 leaves 6.6 and gives 6,
    // 15.4 leaves 1.2 and gives 1. From 15.5 on there is no wait, though 1.1 ms would be left. A
    // negative time counts as 0, and NaN waits for nothing.
    const Row rows[] = {{0, 16}, {10, 6}, {15.4, 1}, {15.5, 0}, {20, 0}, {-3, 16}, {NAN, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.elapsed);
        EXPECT_EQ(zt_sdl2_pace_delay_ms(row.elapsed), row.delay);
    }
}

// A clock that only moves when told: a microsecond counter, and waits that
// move it by what they were asked.
struct FakeClock {
    // The state is static because the clock is made of plain functions with no object to carry it.
    // It outlives a test, so a test that uses it sets both fields first.
    static inline Uint64 now = 1;
    static inline std::vector<Uint32> delays;
    static Uint64 frequency() { return 1000000; }
    static Uint64 counter() { return now; }
    static void delay(Uint32 ms) {
        delays.push_back(ms);
        // Milliseconds to microseconds, the unit given by frequency().
        now += Uint64{ms} * 1000;
    }
};

// From the end of one paced frame to the end of the next: at least 15.5 ms
// and never more than 16.6 ms, unless the frame's own work took longer.
TEST(Sdl2Pacing, EachFrameLastsSixteenPointSixMillisecondsAtMost) {
    FakeClock::now = 1;
    FakeClock::delays.clear();
    zt_sdl2_pacer pacer;
    const zt_sdl2_clock clock{FakeClock::frequency, FakeClock::counter, FakeClock::delay};
    // The first call only sets the point from which the next frame is measured.
    zt_sdl2_pace_frame(pacer, clock);
    EXPECT_TRUE(FakeClock::delays.empty()) << "the first frame has nothing to wait for";
    const double work_ms[] = {0, 1, 5, 10, 15.4, 15.5, 20, 3, 0.25};
    for (double work : work_ms) {
        SCOPED_TRACE(work);
        Uint64 start = FakeClock::now;
        FakeClock::now += static_cast<Uint64>(work * 1000);
        // With 10 ms of work the pacer waits 6 and the period is 16 ms; with 15.4 it waits 1 and
        // the period is 16.4; with 0.25 it waits 16 and the period is 16.25.
        zt_sdl2_pace_frame(pacer, clock);
        double period = static_cast<double>(FakeClock::now - start) / 1000.0;
        if (work < 15.5) {
            EXPECT_GE(period, 15.5);
            EXPECT_LE(period, 16.6);
        } else {
            // Exact equality holds because the counter moves in whole microseconds: 15500 / 1000
            // is exactly 15.5.
            EXPECT_EQ(period, work) << "a late frame waits for nothing";
        }
    }
}

// The same on the real clock: a loop of paced frames that do nothing takes
// about 16 ms a frame; a pacer that waited twice too long would not pass.
TEST(Sdl2Pacing, PacedLoopKeepsToTheFrameRateOnTheRealClock) {
    constexpr int FRAMES = 20;
    zt_sdl2_pacer pacer;
    const zt_sdl2_clock clock{SDL_GetPerformanceFrequency, SDL_GetPerformanceCounter, SDL_Delay};
    zt_sdl2_pace_frame(pacer, clock);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < FRAMES; i++) zt_sdl2_pace_frame(pacer, clock);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // For 20 frames the bounds are 310 ms and 498 ms. Waiting twice 16 ms a frame would take 640
    // ms; the margin above 332 ms allows for a delay that oversleeps.
    EXPECT_GE(ms, FRAMES * 15.5);
    EXPECT_LT(ms, FRAMES * 16.6 * 1.5);
}

TEST(Sdl2Shots, NamePatternTakesOneIndexConversionAndEverythingElseLiterally) {
    struct Row {
        const char* pattern;
        int index;
        int count;
        const char* name;
    };
    // Only the first %d, or one with a zero-padded width such as %03d, takes the index: 7 gives
    // 007. A width without the zero, as in %5d, stays as text, and so does a second %d. With a
    // count of 1 nothing is replaced.
    const Row rows[] = {
        {"s%d.bmp", 2, 3, "s2.bmp"},
        {"shot-%03d.bmp", 7, 3, "shot-007.bmp"},
        {"a%s%n%d.bmp", 1, 3, "a%s%n1.bmp"},
        {"%n%n%n%s%s%s", 1, 2, "%n%n%n%s%s%s"},
        {"%d-%d.bmp", 4, 2, "4-%d.bmp"},
        {"%5d%x%0", 3, 2, "%5d%x%0"},
        {"100%.bmp", 0, 2, "100%.bmp"},
        {"s%d.bmp", 0, 1, "s%d.bmp"},
        {"%s.bmp", 0, 1, "%s.bmp"},
        {"%0999999999999d.bmp", 5, 2, nullptr},  // a width beyond the name: cut, never overflowing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        char out[ZT_SDL2_SHOT_NAME_MAX + 1];
        ASSERT_TRUE(zt_sdl2_shot_name(row.pattern, row.index, row.count, out, sizeof out));
        // A null name marks the row whose padding is longer than the buffer; there only the length
        // is checked, which must fill the buffer up to its terminator.
        if (row.name != nullptr) EXPECT_STREQ(out, row.name);
        else EXPECT_EQ(std::strlen(out), ZT_SDL2_SHOT_NAME_MAX);
    }
}

TEST(Sdl2Shots, LongNamesAreCutAtACharacterBoundary) {
    std::string pattern;
    while (pattern.size() < 1300) pattern += "é";
    char out[ZT_SDL2_SHOT_NAME_MAX + 1];
    ASSERT_TRUE(zt_sdl2_shot_name(pattern.c_str(), 0, 1, out, sizeof out));
    // Each "é" takes two bytes, so 1198 bytes are 599 whole characters. An odd length would end in
    // half a character.
    EXPECT_EQ(std::strlen(out), 1198u);
    char small[4];
    ASSERT_TRUE(zt_sdl2_shot_name("%d.bmp", 12345, 2, small, sizeof small));
    // Four bytes hold three characters and the terminator, so even the index is cut, and the call
    // still succeeds.
    EXPECT_STREQ(small, "123");
    EXPECT_FALSE(zt_sdl2_shot_name("", 0, 1, out, sizeof out));
}

// --- screenshots end the program: each case runs in its own process -----------

class Sdl2Screenshots : public Sdl2Test {
protected:
    std::string dir;

    void SetUp() override {
        Sdl2Test::SetUp();
        // The fast style forks without running the test again. A child that started over would go
        // through SetUp and make a folder of its own, and the parent would look for the pictures
        // in the wrong place.
        GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this folder name
        char pattern[] = "/tmp/zt_sdl2_shots_XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
        Sdl2Test::TearDown();
    }

    bool exists(const std::string& name) const { return access((dir + "/" + name).c_str(), F_OK) == 0; }

    // Opens a main window and a second one, and renders the main window's
    // frames; exits with 3 when the program was not ended by the screenshots.
    // `check(frame)` runs after every frame and exits with 4 when it fails.
    [[noreturn]] void run_frames(int frames, const std::function<bool(int)>& check) {
        // Called inside EXPECT_EXIT, so the backend and the windows live only in the child
        // process. The child leaves through _Exit, which runs no TearDown, and the folder stays
        // for the parent to inspect.
        start();
        zt_sdl2_window* main = open(40, 30);
        zt_sdl2_window* other = open(20, 20);
        zt_draw_list* list = zt_draw_list_acquire();
        zt_draw_rect(list, 0, 0, 10, 10, 1, 0, 0, 1);
        for (int frame = 1; frame <= frames; frame++) {
            // Rendered before the main window on each turn: if it counted, pictures would come at
            // the wrong frames.
            zt_sdl2_render(other, list);  // never counts: it is not the main window
            zt_sdl2_render(main, list);
            if (!check(frame)) std::_Exit(4);
        }
        std::_Exit(3);
    }
};

TEST_F(Sdl2Screenshots, OneShotAtTheThirtiethFrameThenExitZero) {
    setenv("ZENTRO_SHOT", (dir + "/a.bmp").c_str(), 1);
    // The render that writes the picture also ends the process, so no check may ever see the file.
    // A run that reaches its last frame exits with 3 and fails the test.
    EXPECT_EXIT(run_frames(100, [&](int) { return !exists("a.bmp"); }), ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(exists("a.bmp"));
    SDL_Surface* shot = SDL_LoadBMP((dir + "/a.bmp").c_str());
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->w, 40);
    EXPECT_EQ(shot->h, 30);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_ARGB8888, 0);
    ASSERT_NE(rgba, nullptr);
    const auto* pixels = static_cast<const uint32_t*>(rgba->pixels);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);
    // pitch is in bytes, so pitch / 4 is the pixels in a row. Row 20, column 20 lies outside the
    // 10 by 10 red rectangle and must be black; with a pitch of 160 that is index 820. The mask
    // drops the alpha byte.
    EXPECT_EQ(pixels[rgba->pitch / 4 * 20 + 20] & 0xFFFFFF, 0u);
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(shot);
}

TEST_F(Sdl2Screenshots, SeriesWithFirstFrameCountAndStep) {
    setenv("ZENTRO_SHOT", (dir + "/s%d.bmp").c_str(), 1);
    setenv("ZENTRO_SHOT_FRAMES", "5", 1);
    setenv("ZENTRO_SHOT_COUNT", "3", 1);
    setenv("ZENTRO_SHOT_STEP", "10", 1);
    // Pictures are due at frames 5, 15 and 25. The last one ends the program inside the render, so
    // the check, which runs after it, never sees s2.bmp.
    auto check = [&](int frame) {
        return exists("s0.bmp") == (frame >= 5) && exists("s1.bmp") == (frame >= 15) && !exists("s2.bmp");
    };
    EXPECT_EXIT(run_frames(100, check), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(exists("s0.bmp") && exists("s1.bmp") && exists("s2.bmp"));
    EXPECT_FALSE(exists("s3.bmp"));
}

TEST_F(Sdl2Screenshots, FormatDirectivesOtherThanTheIndexAreTakenLiterally) {
    setenv("ZENTRO_SHOT", (dir + "/x%s%n%p-%02d.bmp").c_str(), 1);
    setenv("ZENTRO_SHOT_FRAMES", "1", 1);
    // Two pictures are needed for the index to be filled in. No step is set, yet both must be
    // written within the ten frames of the run.
    setenv("ZENTRO_SHOT_COUNT", "2", 1);
    EXPECT_EXIT(run_frames(10, [](int) { return true; }), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(exists("x%s%n%p-00.bmp"));
    EXPECT_TRUE(exists("x%s%n%p-01.bmp"));
}

TEST_F(Sdl2Screenshots, CountOfOneUsesThePatternAsTheName) {
    setenv("ZENTRO_SHOT", (dir + "/s%d.bmp").c_str(), 1);
    setenv("ZENTRO_SHOT_FRAMES", "2", 1);
    // The count alone decides how the pattern is read: the same pattern gives s0.bmp and its
    // followers in the series of three above.
    setenv("ZENTRO_SHOT_COUNT", "1", 1);
    EXPECT_EXIT(run_frames(10, [](int) { return true; }), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(exists("s%d.bmp"));
}

TEST_F(Sdl2Screenshots, WithoutShotNothingIsWrittenAndTheProgramGoesOn) {
    setenv("ZENTRO_SHOT_FRAMES", "1", 1);
    // Exit code 3 means that all 40 frames were rendered: a first-frame number without ZENTRO_SHOT
    // must not end the program.
    EXPECT_EXIT(run_frames(40, [](int) { return true; }), ::testing::ExitedWithCode(3), "");
}

}  // namespace
