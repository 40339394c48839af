// The "zentro-sdl2" block library on SDL's dummy video driver: its types,
// handles that only their own blocks use and that go with their makers, the
// event blocks, SDL2.App's window loop, and the blocks refused while the
// editor's own backend runs on SDL.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "sdl2_test_support.h"
#include "zt_block.h"
#include "zt_draw_list.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_sdl2_library.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

class Sdl2Library : public Sdl2Test {
protected:
    void SetUp() override {
        Sdl2Test::SetUp();
        ASSERT_TRUE(zt_runtime_create(&context, nullptr));
        library = zt_library_register(context, zt_sdl2_library_descriptor());
        ASSERT_NE(library, nullptr);
    }
    void TearDown() override {
        zt_runtime_destroy(&context);
        Sdl2Test::TearDown();
        SDL_Quit();
    }
    zt_block* make(const char* type) {
        zt_block* block = zt_block_create(context, zt_type_find(context, type));
        EXPECT_NE(block, nullptr) << type;
        return block;
    }
    void set(zt_block* block, int input, zt_value value) {
        ASSERT_TRUE(zt_block_set_input_default(block, input, &value));
        zt_value_destroy(&value);
    }
    void run(zt_block* block) {
        block->dirty = 1;
        zt_block_evaluate(block, context);
    }
    static void* object_of(zt_block* handle) {
        return handle != nullptr && handle->state != nullptr ? *static_cast<void**>(handle->state) : nullptr;
    }
    void sdl_up() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // A window block whose output is its handle, with a renderer block wired to it.
    void window_and_renderer(zt_block** window, zt_block** renderer) {
        *window = make("SDL2.Window");
        *renderer = make("SDL2.Renderer");
        ASSERT_TRUE(zt_block_connect(*renderer, 0, *window, 0));
        run(*renderer);
        ASSERT_STREQ(zt_runtime_error(context), "");
        ASSERT_EQ((*window)->outputs[0].tag, ZT_TAG_BLOCK);
        ASSERT_EQ((*renderer)->outputs[0].tag, ZT_TAG_BLOCK);
    }

    zt_runtime_context* context = nullptr;
    zt_library* library = nullptr;
};

TEST_F(Sdl2Library, DefinesItsTypesInOrderAndKeepsTheHandleTypesOutOfTheList) {
    const char* expected[] = {"SDL2.Events",       "SDL2.App",          "SDL2.Init",          "SDL2.Quit",
                              "SDL2.Window",       "SDL2.DestroyWindow", "SDL2.Renderer",     "SDL2.DestroyRenderer",
                              "SDL2.SetDrawColor", "SDL2.Clear",        "SDL2.FillRect",      "SDL2.DrawRect",
                              "SDL2.Present",      "SDL2.Delay",        "SDL2.PollEvent"};
    ASSERT_EQ(zt_library_type_count(library), 15);
    zt_block_type** types = zt_library_types(library);
    for (int i = 0; i < 15; i++) EXPECT_STREQ(types[i]->name, expected[i]);
    EXPECT_STREQ(zt_library_name(library), "zentro-sdl2");
    EXPECT_EQ(zt_library_category(library), nullptr);
    for (const char* handle : {"SDL2._WindowHandle", "SDL2._RendererHandle"}) {
        EXPECT_NE(zt_type_find(context, handle), nullptr) << handle;
        EXPECT_EQ(zt_library_find_type(library, handle), nullptr) << handle;
    }
    zt_block_type* events = zt_type_find(context, "SDL2.Events");
    EXPECT_EQ(events->output_spec_count, ZT_SDL2_EVENT_OUTPUTS);
    EXPECT_STREQ(events->output_specs[18].name, "mod_state");
}

TEST_F(Sdl2Library, EventsBeforeAnyFrameAreZerosOfTheirKinds) {
    zt_block* events = make("SDL2.Events");
    run(events);
    EXPECT_EQ(events->dirty, 0);
    for (int i = 0; i < ZT_SDL2_EVENT_OUTPUTS; i++) {
        SCOPED_TRACE(i);
        const zt_value& v = events->outputs[i];
        if (i == 0 || i == 1 || i == 8 || i == 17) {
            ASSERT_EQ(v.tag, ZT_TAG_REAL);
            EXPECT_EQ(v.as.d, 0.0);
        } else if (i == 12 || i == 16) {
            ASSERT_EQ(v.tag, ZT_TAG_TEXT);
            EXPECT_STREQ(v.as.s, "");
        } else {
            ASSERT_EQ(v.tag, ZT_TAG_INT);
            EXPECT_EQ(v.as.i, 0);
        }
    }
}

TEST_F(Sdl2Library, PollEventGivesTypeQuitAndScancode) {
    sdl_up();
    zt_block* poll = make("SDL2.PollEvent");
    // SDL ends each round of polling with one empty answer, so a pushed event
    // may come one poll later.
    auto outputs = [&] {
        run(poll);
        if (poll->outputs[0].as.i == 0 && SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) run(poll);
        return std::to_string(poll->outputs[0].as.i) + " " + std::to_string(poll->outputs[1].as.i) + " " +
               std::to_string(poll->outputs[2].as.i);
    };
    EXPECT_EQ(outputs(), "0 0 0");
    SDL_Event key{};
    key.type = SDL_KEYUP;
    key.key.keysym.scancode = SDL_SCANCODE_Q;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    EXPECT_EQ(outputs(), std::to_string(SDL_KEYUP) + " 0 " + std::to_string(SDL_SCANCODE_Q));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_EQ(outputs(), std::to_string(SDL_QUIT) + " 1 0");
}

TEST_F(Sdl2Library, DelayWaitsOnlyForAPositiveInteger) {
    zt_block* delay = make("SDL2.Delay");
    auto waited_ms = [&](zt_value ms) {
        set(delay, 0, ms);
        auto start = std::chrono::steady_clock::now();
        run(delay);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    EXPECT_LT(waited_ms(zt_value_int(-5)), 500.0);
    EXPECT_LT(waited_ms(zt_value_text("1000")), 500.0);
    EXPECT_LT(waited_ms(zt_value_int(int64_t{1} << 32)), 500.0);  // the low 32 bits: 0
    EXPECT_GE(waited_ms(zt_value_int(15)), 15.0);
}

TEST_F(Sdl2Library, AWindowWithoutInputsIsEightHundredBySixHundredTitledZentro) {
    sdl_up();
    zt_block* window = make("SDL2.Window");
    run(window);
    ASSERT_STREQ(zt_runtime_error(context), "");
    ASSERT_EQ(window->outputs[0].tag, ZT_TAG_BLOCK);
    zt_block* handle = window->outputs[0].as.block;
    EXPECT_STREQ(handle->type->name, "SDL2._WindowHandle");
    auto* sdl = static_cast<SDL_Window*>(object_of(handle));
    ASSERT_NE(sdl, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Zentro");

    set(window, 0, zt_value_text("Outra"));
    set(window, 3, zt_value_int(320));
    set(window, 4, zt_value_real(99.5));  // not an integer: the default
    run(window);
    sdl = static_cast<SDL_Window*>(object_of(window->outputs[0].as.block));
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 600);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Outra");
}

// A block's private state is taken as a window or renderer only when the block
// is a handle of that kind: anything else is left alone.
TEST_F(Sdl2Library, OnlyHandlesOfTheExpectedTypeAreUsed) {
    sdl_up();
    zt_block* window = nullptr;
    zt_block* renderer = nullptr;
    ASSERT_NO_FATAL_FAILURE(window_and_renderer(&window, &renderer));
    zt_block* app = make("SDL2.App");  // its private state is not an SDL object
    zt_block* wrong[] = {app, window, window->outputs[0].as.block};
    zt_block* clear = make("SDL2.Clear");
    zt_block* destroy = make("SDL2.DestroyWindow");
    for (zt_block* source : wrong) {
        zt_value v = zt_value_block(source);
        ASSERT_TRUE(zt_block_set_input_default(clear, 0, &v));
        run(clear);
    }
    zt_value v = zt_value_block(renderer->outputs[0].as.block);  // a renderer where a window belongs
    ASSERT_TRUE(zt_block_set_input_default(destroy, 0, &v));
    run(destroy);
    EXPECT_NE(object_of(window->outputs[0].as.block), nullptr);
    EXPECT_NE(object_of(renderer->outputs[0].as.block), nullptr);
    EXPECT_STREQ(zt_runtime_error(context), "");
}

// Handles go with the block that made them, their SDL objects with them; a
// handle whose window went away is never touched again.
TEST_F(Sdl2Library, HandlesGoWithTheirMakersAndStaleHandlesAreLeftAlone) {
    sdl_up();
    zt_block* window = nullptr;
    zt_block* renderer = nullptr;
    ASSERT_NO_FATAL_FAILURE(window_and_renderer(&window, &renderer));
    zt_block* window_handle = window->outputs[0].as.block;
    uint64_t window_handle_id = window_handle->id;
    uint32_t sdl_id = SDL_GetWindowID(static_cast<SDL_Window*>(object_of(window_handle)));

    // Each evaluation makes a new window; both handles belong to the maker.
    run(window);
    uint64_t second_id = window->outputs[0].as.block->id;
    uint32_t second_sdl = SDL_GetWindowID(static_cast<SDL_Window*>(object_of(window->outputs[0].as.block)));
    EXPECT_NE(second_id, window_handle_id);

    // Destroying the first window leaves its renderer's handle stale; drawing through it does nothing.
    zt_block* destroy = make("SDL2.DestroyWindow");
    zt_value v = zt_value_block(window_handle);
    ASSERT_TRUE(zt_block_set_input_default(destroy, 0, &v));
    run(destroy);
    EXPECT_EQ(object_of(window_handle), nullptr);
    EXPECT_EQ(SDL_GetWindowFromID(sdl_id), nullptr);
    zt_block* fill = make("SDL2.FillRect");
    v = zt_value_block(renderer->outputs[0].as.block);
    ASSERT_TRUE(zt_block_set_input_default(fill, 0, &v));
    run(fill);
    EXPECT_EQ(object_of(renderer->outputs[0].as.block), nullptr);

    zt_block_destroy(renderer, context);
    zt_block_destroy(window, context);
    EXPECT_EQ(zt_runtime_find_block(context, window_handle_id), nullptr);
    EXPECT_EQ(zt_runtime_find_block(context, second_id), nullptr);
    EXPECT_EQ(SDL_GetWindowFromID(second_sdl), nullptr);

    // Handles still open at the end, and handles outliving SDL2.Quit, end cleanly with the runtime.
    ASSERT_NO_FATAL_FAILURE(window_and_renderer(&window, &renderer));
    run(make("SDL2.Quit"));
    ASSERT_NO_FATAL_FAILURE(sdl_up());
    ASSERT_NO_FATAL_FAILURE(window_and_renderer(&window, &renderer));
}

TEST_F(Sdl2Library, QuitAndAppAreRefusedWhileTheEditorRunsOnSdl) {
    start();
    ASSERT_TRUE(zt_sdl2_started());
    for (const char* type : {"SDL2.Quit", "SDL2.App"}) {
        SCOPED_TRACE(type);
        zt_runtime_clear_error(context);
        run(make(type));
        EXPECT_EQ(std::string(zt_runtime_error(context)), std::string(type) + ": recusado enquanto o editor roda sobre o SDL2");
        EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }
}

// While the editor runs on SDL, SDL2.PollEvent takes only the events of the
// windows the script opened: a press on the editor's window, its keys (F5,
// Escape) and the quit request stay queued, in their order, for the editor.
TEST_F(Sdl2Library, PollEventLeavesTheEditorsEventsQueuedWhileTheEditorRunsOnSdl) {
    start();
    zt_sdl2_window* editor = open(320, 200);
    ASSERT_NE(editor, nullptr);
    zt_block* window = make("SDL2.Window");
    run(window);
    ASSERT_EQ(window->outputs[0].tag, ZT_TAG_BLOCK);
    const Uint32 script = SDL_GetWindowID(static_cast<SDL_Window*>(object_of(window->outputs[0].as.block)));
    ASSERT_NE(script, 0u);
    ASSERT_NE(script, editor->id);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    const auto key = [](Uint32 type, Uint32 window_id, SDL_Scancode code) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = window_id;
        e.key.keysym.scancode = code;
        return e;
    };
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = editor->id;
    press.button.button = SDL_BUTTON_LEFT;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.windowID = script;
    drop.drop.file = SDL_strdup("/tmp/solto.txt");  // the block lets it go
    const SDL_Event queued[] = {press,
                                key(SDL_KEYDOWN, editor->id, SDL_SCANCODE_F5),
                                key(SDL_KEYDOWN, script, SDL_SCANCODE_A),
                                quit,
                                key(SDL_KEYDOWN, editor->id, SDL_SCANCODE_ESCAPE),
                                key(SDL_KEYUP, script, SDL_SCANCODE_B),
                                drop};
    for (SDL_Event e : queued) ASSERT_EQ(SDL_PushEvent(&e), 1);

    zt_block* poll = make("SDL2.PollEvent");
    const std::string taken[] = {std::to_string(SDL_KEYDOWN) + " 0 " + std::to_string(SDL_SCANCODE_A),
                                 std::to_string(SDL_KEYUP) + " 0 " + std::to_string(SDL_SCANCODE_B),
                                 std::to_string(SDL_DROPFILE) + " 0 0", "0 0 0", "0 0 0"};
    for (const std::string& expected : taken) {
        run(poll);
        EXPECT_EQ(std::to_string(poll->outputs[0].as.i) + " " + std::to_string(poll->outputs[1].as.i) + " " +
                      std::to_string(poll->outputs[2].as.i),
                  expected);
    }
    // What the editor's frame finds, in the order it came.
    SDL_Event left[8];
    const int count = SDL_PeepEvents(left, 8, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(left[0].type, static_cast<Uint32>(SDL_MOUSEBUTTONDOWN));
    EXPECT_EQ(left[1].key.keysym.scancode, SDL_SCANCODE_F5);
    EXPECT_EQ(left[2].type, static_cast<Uint32>(SDL_QUIT));
    EXPECT_EQ(left[3].key.keysym.scancode, SDL_SCANCODE_ESCAPE);
}

TEST_F(Sdl2Library, AppTextKeepsWhatFitsSixtyTwoBytes) {
    char joined[ZT_SDL2_APP_TEXT_MAX + 1] = "";
    EXPECT_TRUE(zt_sdl2_app_append_text(joined, std::string(40, 'a').c_str()));
    EXPECT_FALSE(zt_sdl2_app_append_text(joined, std::string(30, 'b').c_str()));
    EXPECT_EQ(std::string(joined), std::string(40, 'a'));
    EXPECT_TRUE(zt_sdl2_app_append_text(joined, std::string(22, 'c').c_str()));
    EXPECT_EQ(std::strlen(joined), 62u);
    EXPECT_FALSE(zt_sdl2_app_append_text(joined, "d"));
}

// A scene block for SDL2.App: its draw hook counts the frames.
int g_scene_frames = 0;
bool count_frame(zt_block*, zt_runtime_context*, zt_draw_list** out) {
    g_scene_frames++;
    *out = zt_draw_list_acquire();
    return *out != nullptr;
}

TEST_F(Sdl2Library, AppRunsFramesUntilQuitAndFillsTheEventsBlock) {
    zt_block_type* scene_type = zt_type_create(context, "Teste.Cena", nullptr, 0, nullptr, 0, nullptr);
    ASSERT_NE(scene_type, nullptr);
    scene_type->draw = count_frame;
    zt_block* scene = zt_block_create(context, scene_type);
    zt_block* events = make("SDL2.Events");
    zt_block* app = make("SDL2.App");
    set(app, 1, zt_value_int(200));
    set(app, 2, zt_value_int(100));
    set(app, 3, zt_value_block(scene));
    set(app, 4, zt_value_block(events));

    // The loop starts SDL itself; events queued before it are seen in its first frame.
    sdl_up();
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "olá");
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e = SDL_Event{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    g_scene_frames = 0;
    run(app);

    EXPECT_EQ(g_scene_frames, 1);
    EXPECT_STREQ(events->outputs[12].as.s, "olá");
    EXPECT_EQ(events->outputs[13].as.i, 1);
    EXPECT_EQ(events->outputs[8].as.d, 2.0);
    EXPECT_EQ(events->outputs[14].as.i, 200);
    EXPECT_EQ(events->outputs[15].as.i, 100);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // the loop quit SDL at its end
    EXPECT_EQ(static_cast<void**>(app->state)[0], nullptr);
}

}  // namespace
