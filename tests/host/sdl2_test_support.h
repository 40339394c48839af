// Shared by the SDL2 backend tests: SDL on its dummy video driver and software
// renderer (no display needed) unless ZENTRO_TEST_SDL_VIDEO and
// ZENTRO_TEST_SDL_RENDER name others (x11 and opengl under Xvfb, say),
// whether the icon fonts were built, and a fixture that starts the backend
// with a clean environment and shuts it down afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "zt_draw_list.h"
#include "zt_sdl2_internal.h"

inline bool sdl2_icon_fonts_built() {
    std::string root = sdl2_build_root();
    return !root.empty() && access((root + "/fonts/MaterialSymbolsOutlined.ttf").c_str(), R_OK) == 0 &&
           access((root + "/fonts/MaterialSymbolsFilled.ttf").c_str(), R_OK) == 0;
}

// The driver a test variable names, or the default.
inline const char* sdl2_test_driver(const char* variable, const char* fallback) {
    const char* name = std::getenv(variable);
    return name != nullptr && name[0] != '\0' ? name : fallback;
}

// Whether the tests run on SDL's software renderer (its own blending is then
// compared with ours).
inline bool sdl2_software_renderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer, &info) == 0 && info.name != nullptr && std::string(info.name) == "software";
}

class Sdl2Test : public ::testing::Test {
protected:
    // Variables a test sets before calling start(); all are cleared afterwards.
    static constexpr const char* ENV[] = {"ZENTRO_UI_SCALE",   "ZENTRO_APPDIR",     "ZENTRO_SHOT",
                                          "ZENTRO_SHOT_FRAMES", "ZENTRO_SHOT_COUNT", "ZENTRO_SHOT_STEP"};

    void SetUp() override {
        for (const char* name : ENV) unsetenv(name);
        sdl2_set_environment(sdl2_test_driver("ZENTRO_TEST_SDL_VIDEO", "dummy"),
                             sdl2_test_driver("ZENTRO_TEST_SDL_RENDER", "software"));
        zt_sdl2_screenshot_reset();
    }

    void TearDown() override {
        zt_sdl2_shutdown();
        zt_draw_list_release_all();
        for (const char* name : ENV) unsetenv(name);
    }

    // Starts the backend (after the test has set its environment). A display
    // server that is busy may refuse a connection made right after the last
    // one closed, so a real video driver is tried a few times.
    void start() {
        bool dummy = std::string(sdl2_test_driver("ZENTRO_TEST_SDL_VIDEO", "dummy")) == "dummy";
        for (int attempt = 0; attempt < (dummy ? 1 : 5) && !zt_sdl2_init(); attempt++) usleep(100000);
        ASSERT_TRUE(zt_sdl2_started());
    }

    zt_sdl2_window* open(int w, int h) {
        auto* window = static_cast<zt_sdl2_window*>(zt_sdl2_open_window("test", w, h));
        EXPECT_NE(window, nullptr);
        return window;
    }
};

// The window's pixels as 0xAARRGGBB, row by row.
inline std::vector<uint32_t> sdl2_read_pixels(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4);
    return pixels;
}

// The window's frame for the list as the render slot draws it, read before
// it is presented (what a renderer keeps after presenting is undefined), then presented.
inline std::vector<uint32_t> sdl2_frame_pixels(zt_sdl2_window* window, const zt_draw_list* list) {
    zt_sdl2_render_frame(window, list, true);
    std::vector<uint32_t> pixels = sdl2_read_pixels(window->renderer);
    SDL_RenderPresent(window->renderer);
    return pixels;
}
