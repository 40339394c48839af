// The graphics layer and the frame loop: backend choice, start and change,
// module loading, the fallbacks, the window blocks and the loop end to end
// through the test backend module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "modules/test_backend.h"
#include "zt_block.h"
#include "zt_draw_list.h"
#include "zt_gfx.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_sdl2.h"
#include "zt_stage.h"
#include "zt_type.h"
#include "zt_value.h"
#include "zt_vector_drawing.h"

namespace {

// The buffer cuts longer output; the longest text checked through it here has 511 characters.
std::string format(const zt_value* value) {
    char buffer[1024];
    zt_value_format(value, buffer, sizeof buffer);
    return buffer;
}

// Sets an input default from a temporary value.
void set_default(zt_block* block, int input, zt_value value) {
    zt_block_set_input_default(block, input, &value);
    zt_value_destroy(&value);
}

// Takes ownership of the text: copies it, then frees it. A null pointer becomes "(NULL)", so a
// test can tell it from an empty text.
std::string take_text(char* text) {
    std::string copy = text != nullptr ? text : "(NULL)";
    std::free(text);
    return copy;
}

// A backend table built in the test, counting what the layer asks of it.
struct Counters {
    int inits = 0;
    int shutdowns = 0;
    std::string clipboard;
    // What the backend's clipboard slot last received, with "(NULL)" for a null pointer.
    std::string last_set;
    int text_inputs = 0;
};
// The slots of a backend table are plain functions with no user pointer, so they count in this
// global; the fixture starts it afresh for each test.
Counters g_counters;

// The comma expression counts the call and then answers true; the failing version below counts in
// the same way and answers false.
bool counting_init(void) { return ++g_counters.inits, true; }
bool failing_init(void) { return ++g_counters.inits, false; }
void counting_shutdown(void) { g_counters.shutdowns++; }
void* never_open(const char*, int, int) { return nullptr; }
void ignore_close(void*) {}
void zero_input(void*, zt_window_input* input) { std::memset(input, 0, sizeof *input); }
void ignore_render(void*, const zt_draw_list*) {}
// Depends on the size alone, so a width of 200 for size 2 can only have come from the backend and
// not from the layer's estimate.
float fixed_width(const char*, float size) { return size * 100.0f; }
// Keeps a null pointer visible as "(NULL)", which shows whether the layer passes null on or
// replaces it.
bool keep_clipboard(const char* text) {
    g_counters.last_set = text != nullptr ? text : "(NULL)";
    return true;
}
// The text is allocated because the receiver frees it, as take_text does.
char* give_clipboard(void) { return strdup("do backend"); }
void count_text_input(bool, float, float, float, float) { g_counters.text_inputs++; }

// Slots not named in an initialiser are null, so this table has no text width, clipboard or text
// input of its own.
const zt_graphics_backend COUNTING = {.name = "contador", .init = counting_init, .shutdown = counting_shutdown,
                                      .open_window = never_open, .close_window = ignore_close,
                                      .get_input = zero_input, .render = ignore_render};
// Has the same functions as COUNTING but a different address. The layer tells backends apart by
// their table, so changing between the two is a real change.
const zt_graphics_backend OTHER = {.name = "outro", .init = counting_init, .shutdown = counting_shutdown,
                                   .open_window = never_open, .close_window = ignore_close, .get_input = zero_input,
                                   .render = ignore_render};
const zt_graphics_backend FAILING = {.name = "falha", .init = failing_init, .shutdown = counting_shutdown,
                                     .open_window = never_open, .close_window = ignore_close,
                                     .get_input = zero_input, .render = ignore_render};
// Has neither init, shutdown nor close_window and is still accepted, which shows that these slots
// are optional.
const zt_graphics_backend SERVICES = {.name = "serviços", .open_window = never_open, .get_input = zero_input,
                                      .render = ignore_render, .text_width = fixed_width,
                                      .set_clipboard = keep_clipboard, .get_clipboard = give_clipboard,
                                      .text_input = count_text_input};
// NO_OPEN and NO_RENDER each leave out a slot that a table must have. Both also lack close_window,
// but SERVICES is accepted without it, so that is not the reason for the refusal.
const zt_graphics_backend NO_OPEN = {.name = "x", .get_input = zero_input, .render = ignore_render};
const zt_graphics_backend NO_RENDER = {.name = "y", .open_window = never_open, .get_input = zero_input};

// Every test starts and ends with no backend active.
class GraphicsLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before the counters are cleared, so anything it asks of a counting table
        // does not show up in the new test.
        zt_gfx_reset();
        g_counters = Counters{};
    }
    void TearDown() override { zt_gfx_reset(); }
};

TEST_F(GraphicsLayer, DefaultIsTheSdl2TableOrNullWithoutStartingIt) {
    const zt_graphics_backend* sdl2 = zt_sdl2_backend();
    // The SDL2 table can be null, in which case the null backend is the default. The expected
    // value follows the same choice, so the test holds with and without SDL2.
    EXPECT_EQ(zt_gfx_backend_current(), sdl2 != nullptr ? sdl2 : zt_gfx_null_backend());
    EXPECT_FALSE(zt_gfx_backend_started());
    EXPECT_STREQ(zt_gfx_null_backend()->name, "null");
}

TEST_F(GraphicsLayer, SetBackendRefusesIncompleteTables) {
    const struct {
        const char* name;
        const zt_graphics_backend* table;
    } rows[] = {{"NULL", nullptr}, {"no open_window", &NO_OPEN}, {"no render", &NO_RENDER}};
    // With a known table active, each refusal can be seen to leave it in place.
    ASSERT_TRUE(zt_gfx_set_backend(&COUNTING));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(zt_gfx_set_backend(row.table));
        EXPECT_EQ(zt_gfx_backend_current(), &COUNTING);
    }
}

// zt_gfx_set_backend only selects a table, zt_gfx_backend starts the selected one when needed, and
// zt_gfx_backend_current reads it without starting it. A table is shut down on replacement only if
// it had been started.
TEST_F(GraphicsLayer, BackendStartsOnFirstUseAndStopsWhenReplaced) {
    ASSERT_TRUE(zt_gfx_set_backend(&COUNTING));
    EXPECT_EQ(g_counters.inits, 0);
    EXPECT_EQ(zt_gfx_backend(), &COUNTING);
    EXPECT_EQ(zt_gfx_backend(), &COUNTING);
    // Two requests for the backend, one init: the first request starts it and the second finds it
    // running.
    EXPECT_EQ(g_counters.inits, 1);
    EXPECT_TRUE(zt_gfx_backend_started());

    EXPECT_TRUE(zt_gfx_set_backend(&COUNTING));  // the active table: nothing happens
    EXPECT_EQ(g_counters.shutdowns, 0);
    EXPECT_TRUE(zt_gfx_backend_started());

    EXPECT_TRUE(zt_gfx_set_backend(&OTHER));  // the started one is shut down
    EXPECT_EQ(g_counters.shutdowns, 1);
    EXPECT_FALSE(zt_gfx_backend_started());
    EXPECT_EQ(zt_gfx_backend_current(), &OTHER);

    EXPECT_TRUE(zt_gfx_set_backend(&COUNTING));  // OTHER never started: no shutdown
    EXPECT_EQ(g_counters.shutdowns, 1);
    // Selecting COUNTING again does not start it again, so the count is still 1 from its first
    // use.
    EXPECT_EQ(g_counters.inits, 1);
}

// The null backend takes the place of a table whose init fails. The second request then finds null
// already running, so the failure is neither tried nor reported again.
TEST_F(GraphicsLayer, FailedInitFallsBackToNullOnce) {
    ASSERT_TRUE(zt_gfx_set_backend(&FAILING));
    // The capture covers both requests, so the exact comparison also proves that the message is
    // printed once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(zt_gfx_backend(), zt_gfx_null_backend());
    EXPECT_EQ(zt_gfx_backend(), zt_gfx_null_backend());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zentro-graphics: backend 'falha' falhou ao iniciar; usando 'null'\n");
    EXPECT_EQ(g_counters.inits, 1);
    EXPECT_TRUE(zt_gfx_backend_started());
    EXPECT_EQ(zt_gfx_backend_current(), zt_gfx_null_backend());
}

TEST_F(GraphicsLayer, TextWidthEstimateWithoutBackendSupport) {
    ASSERT_TRUE(zt_gfx_set_backend(zt_gfx_null_backend()));
    // The estimate adds a width for each character and multiplies the sum by the size: "@ " gives
    // (1.0 + 0.318) * 20 = 26.36. In UTF-8 text only the lead byte counts, 0.62 for a two-byte and
    // 0.9 for a three-byte one, and continuation bytes add nothing.
    const struct {
        const char* text;
        float size;
        float expected;
    } rows[] = {
        {"Ab", 10, 13.19f},
        {nullptr, 10, 0},
        {"", 10, 0},
        {"@ ", 20, (1.0f + 0.318f) * 20},
        {"Wm", 1, 0.989f + 0.974f},
        {"\xC3\xA9", 10, 6.2f},          // é: a two-byte lead byte and a continuation byte
        {"\xE2\x82\xAC", 10, 9.0f},      // €: a three-byte lead byte
        {"\t\x7F", 10, 0},               // controls and DEL
        {"{|}~", 1, 0.636f + 0.337f + 0.636f + 0.838f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text != nullptr ? row.text : "(NULL)");
        // The widths are sums of floats, so they are compared within a small tolerance.
        EXPECT_NEAR(zt_gfx_text_width(row.text, row.size), row.expected, 1e-4);
    }
}

// Without clipboard slots the layer keeps the text itself. Before any text is set it answers null,
// setting null brings that state back, and an empty text is a value of its own that comes back as
// "".
TEST_F(GraphicsLayer, PrivateClipboardWithoutBackendSupport) {
    ASSERT_TRUE(zt_gfx_set_backend(zt_gfx_null_backend()));
    EXPECT_EQ(take_text(zt_gfx_get_clipboard()), "(NULL)");
    EXPECT_TRUE(zt_gfx_set_clipboard("olá, área"));
    EXPECT_EQ(take_text(zt_gfx_get_clipboard()), "olá, área");
    EXPECT_TRUE(zt_gfx_set_clipboard(""));
    EXPECT_EQ(take_text(zt_gfx_get_clipboard()), "");
    EXPECT_TRUE(zt_gfx_set_clipboard(nullptr));
    EXPECT_EQ(take_text(zt_gfx_get_clipboard()), "(NULL)");
    zt_gfx_text_input(true, 1, 2, 3, 4);  // no slot: nothing happens
}

// With the slots present, calls go to the backend instead of the layer's own estimate and private
// clipboard.
TEST_F(GraphicsLayer, ServicesGoToTheBackendWhenItHasThem) {
    ASSERT_TRUE(zt_gfx_set_backend(&SERVICES));
    EXPECT_FLOAT_EQ(zt_gfx_text_width("Ab", 2), 200.0f);
    // The backend would answer 200 here too, so the 0 shows that the layer settles an empty text
    // without asking it.
    EXPECT_FLOAT_EQ(zt_gfx_text_width("", 2), 0.0f);
    // A null text reaches the backend as an empty one, so a set_clipboard slot called through the
    // layer does not receive null here.
    EXPECT_TRUE(zt_gfx_set_clipboard(nullptr));
    EXPECT_EQ(g_counters.last_set, "");
    EXPECT_TRUE(zt_gfx_set_clipboard("x"));
    EXPECT_EQ(g_counters.last_set, "x");
    // The answer is the backend's own text and not the "x" just set, so the layer keeps no copy in
    // front of the slot.
    EXPECT_EQ(take_text(zt_gfx_get_clipboard()), "do backend");
    zt_gfx_text_input(true, 1, 2, 3, 4);
    EXPECT_EQ(g_counters.text_inputs, 1);
}

// A file that is not a shared object, made at test time.
std::string make_text_file() {
    std::string path = (std::filesystem::temp_directory_path() / "zentro-gfx-not-a-module.so").string();
    // The unnamed stream closes at the end of the statement, so the file is complete before
    // anything tries to load it.
    std::ofstream(path) << "isto não é um módulo\n";
    return path;
}

// The first two rows fail while the file is being opened. The last two, the empty path included,
// get past that and fail because the backend getter is not found.
TEST_F(GraphicsLayer, LoadBackendFailures) {
    ASSERT_TRUE(zt_gfx_set_backend(&COUNTING));
    std::string text_file = make_text_file();
    const struct {
        const char* name;
        std::string path;
        std::string expected_prefix;
    } rows[] = {
        {"missing file", "/nonexistent/libzentro-backend.so", "zentro-graphics: dlopen: "},
        {"not a module", text_file, "zentro-graphics: dlopen: "},
        {"empty path", "", "zentro-graphics: '' não exporta um backend válido (zentro_get_graphics_backend)\n"},
        {"no backend symbol", "libm.so.6",
         "zentro-graphics: 'libm.so.6' não exporta um backend válido (zentro_get_graphics_backend)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(zt_gfx_load_backend(row.path.c_str()));
        std::string err = testing::internal::GetCapturedStderr();
        // Only the start is compared, because the text after "dlopen: " comes from the system's
        // loader.
        EXPECT_EQ(err.rfind(row.expected_prefix, 0), 0u) << err;
        // The first line break is also the last character, so exactly one line was written.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        // Applies to the two rows that fail in dlopen; the others already name their path in the
        // expected text.
        if (!row.path.empty() && row.expected_prefix.find("dlopen") != std::string::npos) {
            EXPECT_NE(err.find(row.path), std::string::npos) << "the loader's message names the file: " << err;
        }
        // A failed load leaves the active backend as it was.
        EXPECT_EQ(zt_gfx_backend_current(), &COUNTING);
    }
    std::filesystem::remove(text_file);
}

TEST_F(GraphicsLayer, NullBackendOpensSizeRecordsAndReportsOnlyTheSize) {
    const zt_graphics_backend* null = zt_gfx_null_backend();
    EXPECT_STREQ(null->name, "null");
    ASSERT_NE(null->init, nullptr);
    EXPECT_TRUE(null->init());
    // These slots are null on purpose of the contract tested elsewhere in this file: with them
    // empty, the layer estimates widths, keeps a private clipboard and the loop does its own
    // pacing.
    EXPECT_EQ(null->text_width, nullptr);
    EXPECT_EQ(null->frame_pace, nullptr);
    EXPECT_EQ(null->set_clipboard, nullptr);
    EXPECT_EQ(null->get_clipboard, nullptr);
    EXPECT_EQ(null->text_input, nullptr);

    void* window = null->open_window("janela", 320, 200);
    ASSERT_NE(window, nullptr);
    zt_window_input record;
    // Starts the record with non-zero bytes, so a field that get_input did not write would show up
    // in the count below.
    std::memset(&record, 0x5A, sizeof record);  // what the last frame left
    null->pump_events();
    null->get_input(window, &record);
    EXPECT_EQ(record.win_w, 320);
    EXPECT_EQ(record.win_h, 200);
    // Once the two sizes are cleared, each byte of the record must be 0, padding included. The
    // backend therefore has to clear the whole record and not just set fields.
    record.win_w = 0;
    record.win_h = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    EXPECT_EQ(std::count(bytes, bytes + sizeof record, 0), static_cast<long>(sizeof record)) << "every other field is 0";
    // A window without a scene is rendered with a null list, so the backend must accept one.
    null->render(window, nullptr);
    null->close_window(window);  // frees the record; the sanitizer reports a leak otherwise
    null->shutdown();
}

// Follows two modules through the three ways one is let go: replaced by another, refused while a
// window is open, and dropped by the layer's reset.
TEST_F(GraphicsLayer, EachLoadedModuleIsClosedOnceItIsNoLongerUsed) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "zt_gfx_XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so pattern holds the real folder
    // name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const std::string first = (folder / "libfirst-backend.so").string();
    const std::string second = (folder / "libsecond-backend.so").string();
    // Two copies of the test module are two different files to the loader, so each is loaded on
    // its own with its own table.
    fs::copy_file(ZT_TEST_BACKEND_PATH, first);
    fs::copy_file(ZT_TEST_BACKEND_PATH, second);

    ASSERT_TRUE(zt_gfx_load_backend(first.c_str()));
    EXPECT_TRUE(module_open(first));
    // Asking for the backend starts it, so the replacement below has a running backend to shut
    // down before its module is closed.
    const zt_graphics_backend* first_table = zt_gfx_backend();  // started
    ASSERT_STREQ(first_table->name, "test");

    // A second module replaces the first: the first is shut down, then closed.
    ASSERT_TRUE(zt_gfx_load_backend(second.c_str()));
    EXPECT_FALSE(module_open(first));
    EXPECT_TRUE(module_open(second));
    // The first module is closed by now, so first_table may only be compared as an address and no
    // longer read.
    EXPECT_NE(zt_gfx_backend_current(), first_table);
    EXPECT_FALSE(zt_gfx_backend_started());

    // A module refused while a window is open is closed again; the active one stays.
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    ASSERT_NE(zt_library_register(c, zt_gfx_descriptor()), nullptr);
    zt_block* w = zt_block_create(c, zt_type_find(c, "Graphics.Window"));
    // Evaluating a window block is what opens its window, and an open window is what blocks the
    // change of backend.
    zt_block_evaluate(w, c);
    ASSERT_TRUE(zt_gfx_window_is_open(w));
    const zt_graphics_backend* second_table = zt_gfx_backend_current();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zt_gfx_load_backend(first.c_str()));
    // Two lines are expected: the refused change is reported first, then the load that failed
    // because of it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zentro-graphics: feche as janelas antes de trocar o backend\n"
              "zentro-graphics: '" + first + "' não exporta um backend válido (zentro_get_graphics_backend)\n");
    EXPECT_FALSE(module_open(first));
    EXPECT_EQ(zt_gfx_backend_current(), second_table);
    EXPECT_TRUE(zt_gfx_window_is_open(w));
    // Destroying the runtime closes its window, after which the reset can release the second
    // module.
    zt_runtime_destroy(&c);

    // The layer's reset lets go of the last module.
    zt_gfx_reset();
    EXPECT_FALSE(module_open(second));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// --- the frame loop ------------------------------------------------------------

// What a test scene does in its update and its draw hook.
struct SceneScript {
    // Receives the test backend's frame count, which is 1 during the first frame.
    std::function<void(int frame)> update;
    // Hands a list to the loop by storing it in *out. Either function may be left empty.
    std::function<void(zt_draw_list** out)> draw;
};

class FrameLoop;
// The evaluate and draw functions of a block type are static and receive only the block and the
// context, so they reach the running test through this pointer.
FrameLoop* g_loop = nullptr;

// The test backend module is opened once for the suite; each test resets it,
// loads it as the backend and builds its blocks in a fresh context.
class FrameLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The suite's own handle keeps the module loaded while the layer opens and closes it, so
        // api stays valid between tests. Both handles refer to the same file and so to the same
        // recorded state.
        module = dlopen(ZT_TEST_BACKEND_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto getter = reinterpret_cast<const test_backend_api* (*)(void)>(dlsym(module, TEST_BACKEND_API_SYMBOL));
        ASSERT_NE(getter, nullptr);
        api = getter();
    }
    static void TearDownTestSuite() {
        if (module != nullptr) dlclose(module);
        module = nullptr;
        api = nullptr;
    }

    void SetUp() override {
        // A failed suite setup leaves api null; stopping here keeps the test body from using it.
        ASSERT_NE(api, nullptr);
        // The layer is reset before the module's record, so calls caused by dropping an earlier
        // backend do not appear in the new log.
        zt_gfx_reset();
        api->reset();
        g_loop = this;
        ASSERT_TRUE(zt_runtime_create(&c, nullptr));
        ASSERT_NE(zt_library_register(c, zt_gfx_descriptor()), nullptr);
        input_type = zt_type_find(c, "Graphics.Input");
        window_type = zt_type_find(c, "Graphics.Window");
        run_type = zt_type_find(c, "Graphics.Run");
        ASSERT_NE(input_type, nullptr);
        ASSERT_NE(window_type, nullptr);
        ASSERT_NE(run_type, nullptr);
        // A scene has no ports: its evaluate function plays the script's update and its draw
        // function the script's draw.
        scene_type = zt_type_create(c, "Test.Scene", nullptr, 0, nullptr, 0, scene_evaluate);
        scene_type->draw = scene_draw;
        // Has three outputs where Graphics.Input has 29, for the test that gives a window an
        // unsuitable input block.
        short_type = zt_type_create(c, "Test.Short", nullptr, 0, SHORT_OUTPUTS, 3, nullptr);
        // Loading selects the module without starting it, which is why the logs begin with "init"
        // only once a window opens or the loop runs.
        ASSERT_TRUE(zt_gfx_load_backend(ZT_TEST_BACKEND_PATH));
    }

    // The runtime goes first, so windows still open are closed while their backend is loaded. The
    // log is checked after both steps, so calls made during the cleanup are covered too.
    void TearDown() override {
        zt_runtime_destroy(&c);
        zt_gfx_reset();
        EXPECT_EQ(log().find("stale"), std::string::npos) << "a call on a closed window: " << log();
        g_loop = nullptr;
    }

    // Writes its word in the log before running the script, so whatever the script causes, such as
    // "open1" or "close1", follows "scene".
    static void scene_evaluate(zt_block* block, zt_runtime_context*) {
        api->note("scene");
        auto found = g_loop->scripts.find(block);
        if (found != g_loop->scripts.end() && found->second.update) found->second.update(api->frames());
    }
    // Answers true even when no script sets *out, and the window is then still rendered.
    static bool scene_draw(zt_block* block, zt_runtime_context*, zt_draw_list** out) {
        api->note("hook");
        auto found = g_loop->scripts.find(block);
        if (found != g_loop->scripts.end() && found->second.draw) found->second.draw(out);
        return true;
    }

    // The script is stored under the block's address, where scene_evaluate and scene_draw look it
    // up.
    zt_block* scene(SceneScript script = {}) {
        zt_block* block = zt_block_create(c, scene_type);
        scripts[block] = std::move(script);
        return block;
    }

    // A window block; principal stays nada unless given.
    zt_block* window(zt_block* scene_block = nullptr, zt_block* input_block = nullptr,
                     const zt_value& principal = zt_value{}) {
        // The inputs are, in order, title, width, height, scene, input block and principal. Width
        // and height stay unset here, so the window opens with its default size unless a test sets
        // them.
        zt_block* block = zt_block_create(c, window_type);
        set_default(block, 0, zt_value_text("janela"));
        if (scene_block != nullptr) set_default(block, 3, zt_value_block(scene_block));
        if (input_block != nullptr) set_default(block, 4, zt_value_block(input_block));
        // The caller keeps ownership of principal; unlike the values given to set_default, it is
        // not destroyed here.
        zt_block_set_input_default(block, 5, &principal);
        return block;
    }

    // Marks the block dirty first, so that one evaluated before is evaluated again. The tests use
    // this both to repeat an evaluation and to reopen a closed window.
    zt_block* open(zt_block* block) {
        block->dirty = 1;
        zt_block_evaluate(block, c);
        return block;
    }

    // Guards against a null api because TearDown runs and reads the log even after SetUp has
    // failed.
    std::string log() const { return api != nullptr ? api->log() : ""; }

    // The log words of one frame (between its "pump" and the next one).
    std::string frame_log(int frame) const {
        // Frames are numbered from 1. Each pass finds the next "pump" and steps over its four
        // letters, so after n passes the position is just behind the one that began frame n. With
        // fewer pumps the result is empty.
        std::string text = log();
        size_t at = 0;
        for (int n = 0; n < frame; n++) {
            at = text.find("pump", at);
            if (at == std::string::npos) return "";
            at += 4;
        }
        // For the last frame there is no further "pump", so the part runs to the end of the log
        // and includes closing words such as "shutdown".
        size_t end = text.find("pump", at);
        std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        while (!part.empty() && part.back() == ' ') part.pop_back();
        return part;
    }

    // The frames in which a window was rendered.
    std::vector<int> rendered_frames(int window_index) const {
        // Windows are numbered in the order they were opened since the module's last reset, so a
        // block that is closed and reopened gets a new number.
        std::vector<int> frames;
        for (int i = 0; i < api->render_count(); i++) {
            if (api->render(i)->window == window_index) frames.push_back(api->render(i)->frame);
        }
        return frames;
    }

    static inline void* module = nullptr;
    static inline const test_backend_api* api = nullptr;
    static inline const zt_port_spec SHORT_OUTPUTS[3] = {{"a", 1}, {"b", 1}, {"c", 1}};

    zt_runtime_context* c = nullptr;
    zt_block_type* input_type = nullptr;
    zt_block_type* window_type = nullptr;
    zt_block_type* run_type = nullptr;
    zt_block_type* scene_type = nullptr;
    zt_block_type* short_type = nullptr;
    std::map<zt_block*, SceneScript> scripts;
};

TEST_F(FrameLoop, LibraryTypesAreHiddenWithTheirPorts) {
    const zt_library_descriptor* descriptor = zt_gfx_descriptor();
    EXPECT_STREQ(descriptor->id, "zentro-graphics");
    EXPECT_STREQ(descriptor->version, "1.0.0");
    zt_library* library = zt_runtime_find_library(c, "zentro-graphics");
    ASSERT_EQ(zt_library_type_count(library), 3);
    const char* names[] = {"Graphics.Input", "Graphics.Window", "Graphics.Run"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(zt_library_types(library)[i]->name, names[i]);
        EXPECT_TRUE(zt_library_types(library)[i]->flags & ZT_TYPE_HIDDEN);
    }
    // The types are value tags: 3 is text, 1 an integer and 4 a block.
    const struct {
        const char* name;
        int type;
    } window_inputs[] = {{"título", 3}, {"largura", 1}, {"altura", 1}, {"cena", 4}, {"entrada", 4}, {"principal", 1}};
    ASSERT_EQ(window_type->input_spec_count, 6);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(window_inputs[i].name);
        EXPECT_STREQ(window_type->input_specs[i].name, window_inputs[i].name);
        EXPECT_EQ(window_type->input_specs[i].type, window_inputs[i].type);
    }
    ASSERT_EQ(window_type->output_spec_count, 1);
    EXPECT_STREQ(window_type->output_specs[0].name, "aberta");
    EXPECT_EQ(input_type->input_spec_count, 0);
    EXPECT_EQ(input_type->output_spec_count, 29);
    EXPECT_EQ(run_type->input_spec_count + run_type->output_spec_count, 0);
}

// Evaluating the block by itself only fills gaps: outputs 0 and 13 already hold values and keep
// them, while the others go from nada to 0, an empty text or an empty list.
TEST_F(FrameLoop, InputBlockGivesNadaOutputsTheZeroOfTheirType) {
    zt_block* input = zt_block_create(c, input_type);
    zt_block_set_output(input, 0, zt_value_real(2.5));
    zt_block_set_output(input, 13, zt_value_text("guardado"));
    zt_block_evaluate(input, c);
    EXPECT_EQ(input->dirty, 0);
    for (int i = 0; i < 29; i++) {
        SCOPED_TRACE(input_type->output_specs[i].name);
        const zt_value& out = input->outputs[i];
        EXPECT_EQ(out.tag, input_type->output_specs[i].type);
        if (i == 0) {
            EXPECT_EQ(format(&out), "2.5");
        } else if (i == 13) {
            EXPECT_EQ(format(&out), "guardado");
        } else if (out.tag == ZT_TAG_JSON) {
            EXPECT_EQ(format(&out), "[]");
        } else {
            EXPECT_EQ(format(&out), out.tag == ZT_TAG_TEXT ? "" : "0");
        }
    }
}

// Sends one filled record through the whole path: test backend, frame loop, input block, and then
// each of the 29 outputs.
TEST_F(FrameLoop, InputRecordReachesTheInputBlockOutputs) {
    zt_window_input record{};
    record.mouse_x = 1.5f;
    record.mouse_y = 2.25f;
    record.l_held = 1;
    record.l_down = 1;
    record.r_up = 1;
    record.scroll_dx = -0.5f;
    record.scroll_dy = 3.0f;
    record.key = 65;
    record.key_mod = 2;
    record.key_repeat = 1;
    std::strcpy(record.text, "olá");
    std::strcpy(record.drop_file, "/tmp/a b.png");
    record.mod_state = 3;
    // Held keys are marked by code and come out as a list in rising order, so 65 and 16 give
    // [16,65].
    record.keys_held[65] = 1;
    record.keys_held[16] = 1;
    record.keys_held[0] = 1;  // code 0 is no key
    // Only the first touch_count places are read, and each becomes an [x,y] pair.
    record.touch_count = 2;
    record.touch_x[0] = 0.25f;
    record.touch_y[0] = 0.5f;
    record.touch_x[1] = 0.75f;
    record.touch_y[1] = 1.0f;
    // The flag decides whether a sensor is listed. The accelerometer gives all three axes, with 0
    // for the unset one; the gyroscope has a value but no flag and gives an empty list.
    record.has_accel = 1;
    record.accel[1] = -9.75f;
    record.accel[2] = 0.5f;
    record.has_gyro = 0;
    record.gyro[0] = 1.0f;
    record.win_x = 10;
    record.win_y = -20;
    record.mouse_in = 1;
    record.gmouse_x = 11.5f;
    record.gmouse_y = 12.5f;
    record.zoom = 0.125f;
    api->set_input(0, &record);
    // The request comes in frame 2, and the outputs read after the loop are those of that last
    // frame, which is why close is 1.
    api->close_at(0, 2);

    zt_block* input = zt_block_create(c, input_type);
    zt_block* w = window(nullptr, input);
    // The record leaves win_w and win_h at 0, so the 800 and 600 expected in the outputs come from
    // the size the window was opened with.
    set_default(w, 1, zt_value_int(800));
    set_default(w, 2, zt_value_int(600));
    open(w);
    zt_gfx_run(c);

    // The rows follow the order of the output ports, because each is compared with the port of the
    // same index.
    const struct {
        const char* name;
        int tag;
        const char* text;
    } rows[] = {
        {"mouse_x", 2, "1.5"},   {"mouse_y", 2, "2.25"},      {"l_held", 1, "1"},
        {"r_held", 1, "0"},      {"l_down", 1, "1"},          {"l_up", 1, "0"},
        {"r_down", 1, "0"},      {"r_up", 1, "1"},            {"scroll_dx", 2, "-0.5"},
        {"scroll_dy", 2, "3"},   {"key", 1, "65"},            {"key_mod", 1, "2"},
        {"key_repeat", 1, "1"},  {"text", 3, "olá"},          {"close", 1, "1"},
        {"win_w", 1, "800"},     {"win_h", 1, "600"},         {"drop_file", 3, "/tmp/a b.png"},
        {"mod_state", 1, "3"},   {"keys_held", 6, "[16,65]"}, {"touches", 6, "[[0.25,0.5],[0.75,1]]"},
        {"accel", 6, "[0,-9.75,0.5]"}, {"gyro", 6, "[]"},     {"win_x", 1, "10"},
        {"win_y", 1, "-20"},     {"mouse_in", 1, "1"},        {"gmouse_x", 2, "11.5"},
        {"gmouse_y", 2, "12.5"}, {"zoom", 2, "0.125"},
    };
    // The loop below runs to 29, so the table must have exactly that many rows.
    ASSERT_EQ(std::size(rows), 29u);
    for (int i = 0; i < 29; i++) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(input_type->output_specs[i].name, rows[i].name);
        EXPECT_EQ(input->outputs[i].tag, rows[i].tag);
        EXPECT_EQ(format(&input->outputs[i]), rows[i].text);
    }
    EXPECT_EQ(input->dirty, 0);
    EXPECT_EQ(api->frames(), 2);
}

// Counts out of range and texts without a terminator must not make the loop read past a field.
TEST_F(FrameLoop, MalformedRecordFieldsAreBounded) {
    zt_window_input record{};
    // 99 is cut to ZT_MAX_TOUCHES, the number of places the arrays have.
    record.touch_count = 99;
    for (int i = 0; i < ZT_MAX_TOUCHES; i++) record.touch_x[i] = static_cast<float>(i);
    // 62 letters and a two-byte character, with no room for the NUL.
    std::memset(record.text, 'a', sizeof record.text);
    // The character fills bytes 62 and 63, the last two of the field. Keeping 63 bytes would leave
    // half of it, so the whole character is dropped and 62 letters remain.
    record.text[62] = '\xC3';
    record.text[63] = '\xA9';
    // The field has no terminator either; one byte is given up for it, which leaves 511
    // characters.
    std::memset(record.drop_file, 'x', sizeof record.drop_file);
    // The flag is set but the axes are all 0, which gives three zeros and not the empty list of an
    // absent sensor.
    record.has_gyro = 1;
    api->set_input(0, &record);
    api->close_at(0, 1);
    zt_block* input = zt_block_create(c, input_type);
    open(window(nullptr, input));
    zt_gfx_run(c);

    EXPECT_EQ(format(&input->outputs[13]), std::string(62, 'a'));
    EXPECT_EQ(format(&input->outputs[17]), std::string(511, 'x'));
    EXPECT_EQ(zt_json_array_length(zt_value_as_json(&input->outputs[20])), ZT_MAX_TOUCHES);
    EXPECT_EQ(format(&input->outputs[22]), "[0,0,0]");

    record.touch_count = -3;
    // The window opened next is the second one since the reset, so its number is 1 although the
    // first is already closed.
    api->set_input(1, &record);
    api->close_at(1, 2);
    open(window(nullptr, input));
    zt_gfx_run(c);
    // A negative count is treated as no touches.
    EXPECT_EQ(format(&input->outputs[20]), "[]");
}

// Each frame collects events, reads the window's input, evaluates the scene, calls its draw hook
// and renders. A window that asks to close stops after its input, so the third frame has neither
// scene nor render.
TEST_F(FrameLoop, StepsOfOneFrameInOrder) {
    zt_block* s = scene({nullptr, [](zt_draw_list** out) {
                             *out = zt_draw_list_acquire();
                             zt_draw_rect(*out, 0, 0, 1, 1, 1, 1, 1, 1);
                         }});
    open(window(s, zt_block_create(c, input_type)));
    api->close_at(0, 3);
    zt_gfx_run(c);
    EXPECT_EQ(log(),
              "init open0 "
              "pump input0 scene hook render0 "
              "pump input0 scene hook render0 "
              "pump input0 close0 shutdown");
    // Frames 1 and 2 are paced. Frame 3 closes the only window and ends the loop, so there is
    // nothing left to pace for.
    EXPECT_EQ(api->paces(), 2);  // the backend paces; the last frame does not
    EXPECT_FALSE(zt_gfx_backend_started());
    EXPECT_EQ(zt_gfx_window_count(), 0);
}

// Only the integer 0 lets a window close without ending the loop. An unset input, the integer 1,
// and even the real 0.0 and the text "0" make it a main window.
TEST_F(FrameLoop, CloseRequestOfASecondWindowByItsPrincipalInput) {
    // Window 0 is the main window; window 1 asks to close in frame 2.
    struct {
        const char* name;
        zt_value principal;
        bool ends_loop;
    } rows[] = {
        {"nada", zt_value{}, true},
        {"integer 0", zt_value_int(0), false},
        {"integer 1", zt_value_int(1), true},
        {"real 0.0", zt_value_real(0.0), true},
        {"text 0", zt_value_text("0"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts the numbering of frames and windows again, so that windows 0 and 1 and frames 2
        // and 4 mean the same in each row.
        api->reset();
        zt_block* main_window = open(window(scene()));
        zt_block* second = open(window(scene(), nullptr, row.principal));
        api->close_at(1, 2);
        // Ends the loop in the row where closing window 1 does not; in the other rows the loop is
        // over before frame 4.
        api->close_at(0, 4);
        zt_gfx_run(c);
        EXPECT_FALSE(zt_gfx_window_is_open(main_window));
        EXPECT_FALSE(zt_gfx_window_is_open(second));
        EXPECT_EQ(format(&main_window->outputs[0]), "0");
        EXPECT_EQ(format(&second->outputs[0]), "0");
        // Window 1 asks to close in frame 2 before its scene runs, so it is rendered in frame 1
        // only.
        EXPECT_EQ(rendered_frames(1), std::vector<int>{1});
        if (row.ends_loop) {
            EXPECT_EQ(api->frames(), 2);
            // Window 0 is served before window 1 and so is still rendered in this frame; it is
            // closed once window 1 has ended the loop.
            EXPECT_EQ(frame_log(2), "input0 scene hook render0 input1 close1 close0 shutdown");
        } else {
            EXPECT_EQ(api->frames(), 4);
            EXPECT_EQ(rendered_frames(0), (std::vector<int>{1, 2, 3}));
        }
    }
    // The rows still own their values, so each is destroyed once here, after the last window that
    // used it.
    for (auto& row : rows) zt_value_destroy(&row.principal);
}

TEST_F(FrameLoop, ClosingTheMainWindowClosesTheOthers) {
    zt_block* main_window = open(window());
    // Both other windows have principal 0, so only the main window's request can end this loop.
    zt_block* second = open(window(nullptr, nullptr, zt_value_int(0)));
    zt_block* third = open(window(nullptr, nullptr, zt_value_int(0)));
    api->close_at(0, 2);
    zt_gfx_run(c);
    EXPECT_EQ(api->frames(), 2);
    // The main window closes on its request; the frame still serves the ids it
    // took at its start; the end check closes the rest, last table entry first.
    EXPECT_EQ(frame_log(2), "input0 close0 input1 render1 input2 render2 close1 close2 shutdown");
    for (zt_block* w : {main_window, second, third}) EXPECT_FALSE(zt_gfx_window_is_open(w));
}

// The refusal happens before the backend is asked: it has still opened 16 windows. The refused
// block's output stays nada, whereas a window that was open and then closed shows 0.
TEST_F(FrameLoop, SeventeenthWindowIsRefused) {
    std::vector<zt_block*> windows;
    for (int i = 0; i < ZT_GFX_MAX_WINDOWS; i++) windows.push_back(open(window()));
    EXPECT_EQ(zt_gfx_window_count(), 16);
    EXPECT_STREQ(zt_runtime_error(c), "");

    zt_block* extra = open(window());
    EXPECT_STREQ(zt_runtime_error(c), "Graphics.Window: limite de 16 janelas");
    EXPECT_FALSE(zt_gfx_window_is_open(extra));
    EXPECT_EQ(extra->outputs[0].tag, ZT_TAG_NADA);
    EXPECT_EQ(api->windows_opened(), 16);
    EXPECT_EQ(zt_gfx_window_count(), 16);

    // Closes one from the middle of the list, which shows that any freed place can be used again.
    zt_gfx_window_close(windows[3]);
    // The old message is cleared, so the last check sees only what the second attempt reports.
    zt_runtime_clear_error(c);
    open(extra);
    EXPECT_TRUE(zt_gfx_window_is_open(extra));
    EXPECT_STREQ(zt_runtime_error(c), "");
}

// A title that is not a text falls back to "Zentro", while an empty text is kept. A side must be a
// positive integer: -5, 0, the real 800.0 and the text "800" give the default of 640 or 480, and
// 2^40 is held at INT_MAX.
TEST_F(FrameLoop, TitleAndSizeInputs) {
    struct {
        const char* name;
        zt_value title, width, height;
        const char* expected_title;
        int expected_width, expected_height;
    } rows[] = {
        {"given", zt_value_text("Minha janela"), zt_value_int(1024), zt_value_int(600), "Minha janela", 1024, 600},
        {"width -5", zt_value_text("t"), zt_value_int(-5), zt_value_int(300), "t", 640, 300},
        {"absent", zt_value{}, zt_value{}, zt_value{}, "Zentro", 640, 480},
        {"zero and reals", zt_value_int(7), zt_value_int(0), zt_value_real(800.0), "Zentro", 640, 480},
        {"text sizes", zt_value_text(nullptr), zt_value_text("800"), zt_value_text("600"), "Zentro", 640, 480},
        {"beyond int", zt_value_text(""), zt_value_int(int64_t{1} << 40), zt_value_int(1), "", INT_MAX, 1},
    };
    int index = 0;
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_block* w = zt_block_create(c, window_type);
        zt_block_set_input_default(w, 0, &row.title);
        zt_block_set_input_default(w, 1, &row.width);
        zt_block_set_input_default(w, 2, &row.height);
        open(w);
        ASSERT_TRUE(zt_gfx_window_is_open(w));
        // Each row opens one more window, so index follows the backend's numbering.
        const test_window_record* opened = api->window(index++);
        ASSERT_NE(opened, nullptr);
        EXPECT_STREQ(opened->title, row.expected_title);
        EXPECT_EQ(opened->width, row.expected_width);
        EXPECT_EQ(opened->height, row.expected_height);
        EXPECT_EQ(format(&w->outputs[0]), "1");
        zt_value_destroy(&row.title);
        zt_value_destroy(&row.width);
        zt_value_destroy(&row.height);
    }
}

// Evaluating an open window's block again changes nothing, and closing twice closes once. Opening
// after a close asks the backend for a new window.
TEST_F(FrameLoop, OpenWindowIgnoresLaterEvaluationsAndReopensWithANewWindow) {
    zt_block* w = open(window());
    open(w);
    EXPECT_EQ(api->windows_opened(), 1);
    zt_gfx_window_close(w);
    zt_gfx_window_close(w);  // already closed: nothing
    EXPECT_EQ(log(), "init open0 close0");
    EXPECT_EQ(format(&w->outputs[0]), "0");
    open(w);
    EXPECT_EQ(api->windows_opened(), 2);
    EXPECT_TRUE(zt_gfx_window_is_open(w));

    // Anything that is not an open window answers false: null, a block of another type, a window
    // block never evaluated and, in the last line, a pointer to a type instead of a block.
    EXPECT_FALSE(zt_gfx_window_is_open(nullptr));
    EXPECT_FALSE(zt_gfx_window_is_open(zt_block_create(c, input_type)));
    EXPECT_FALSE(zt_gfx_window_is_open(window()));
    EXPECT_FALSE(zt_gfx_window_is_open(window_type));
}

TEST_F(FrameLoop, RefusedWindowNamesTheBackend) {
    api->refuse_open(true);
    zt_block* w = open(window());
    EXPECT_STREQ(zt_runtime_error(c), "Graphics.Window: o backend 'test' não abriu a janela");
    EXPECT_FALSE(zt_gfx_window_is_open(w));
    EXPECT_EQ(zt_gfx_window_count(), 0);
}

// The loop writes into an input block only if it has the outputs it expects. This one stays
// untouched, with its outputs nada and still dirty, while the scene goes on drawing.
TEST_F(FrameLoop, ShortInputBlockStillRunsAndDraws) {
    zt_block* short_block = zt_block_create(c, short_type);
    zt_block* s = scene({nullptr, [](zt_draw_list** out) {
                             *out = zt_draw_list_acquire();
                             zt_draw_circle(*out, 5, 5, 2, 1, 0, 0, 1);
                         }});
    open(window(s, short_block));
    api->close_at(0, 3);
    zt_gfx_run(c);
    ASSERT_EQ(api->render_count(), 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(api->render(i)->count, 1);
        EXPECT_EQ(api->render(i)->kinds[0], ZT_DRAW_CIRCLE);
    }
    for (int i = 0; i < 3; i++) EXPECT_EQ(short_block->outputs[i].tag, ZT_TAG_NADA);
    EXPECT_EQ(short_block->dirty, 1);
}

// After the scene's update the loop notices that the window is gone and skips both the hook and
// the render. The window has principal 0, so the main window carries on.
TEST_F(FrameLoop, SceneThatClosesItsOwnWindowIsNotRendered) {
    // Declared before the scene because the script captures it by reference and needs the block
    // that is created afterwards.
    zt_block* second = nullptr;
    open(window());
    second = open(window(scene({[&second](int frame) {
                                    if (frame == 2) zt_gfx_window_close(second);
                                },
                                nullptr}),
                         nullptr, zt_value_int(0)));
    api->close_at(0, 3);
    zt_gfx_run(c);
    EXPECT_EQ(rendered_frames(1), std::vector<int>{1});
    EXPECT_EQ(frame_log(2), "input0 render0 input1 scene close1");
    EXPECT_EQ(rendered_frames(0), (std::vector<int>{1, 2}));
}

// The window closes after the hook has taken a list, so nothing is rendered, yet the list must
// still be returned.
TEST_F(FrameLoop, DrawHookThatClosesItsWindowIsNotRendered) {
    zt_block* w = nullptr;
    w = open(window(scene({nullptr, [&w](zt_draw_list** out) {
                               *out = zt_draw_list_acquire();
                               zt_gfx_window_close(w);
                           }})));
    // No close request is set up: the hook closes the only main window, which ends the loop in its
    // first frame.
    zt_gfx_run(c);
    EXPECT_EQ(api->render_count(), 0);
    EXPECT_EQ(api->frames(), 1);
    zt_draw_list* lists[ZT_DRAW_LIST_COUNT];
    // Taking every list at once succeeds only if the loop has released the one acquired in the
    // hook.
    for (auto*& list : lists) EXPECT_NE(list = zt_draw_list_acquire(), nullptr);
    zt_draw_list_release_all();
}

// A frame serves the windows that existed when it began. Window 1 opens during frame 2, so its
// first input and render come in frame 3.
TEST_F(FrameLoop, WindowOpenedDuringAFrameIsServedFromTheNextFrame) {
    zt_block* second = window(nullptr, nullptr, zt_value_int(0));
    open(window(scene({[&](int frame) {
                           if (frame == 2) open(second);
                       },
                       nullptr})));
    api->close_at(0, 4);
    zt_gfx_run(c);
    EXPECT_EQ(frame_log(2), "input0 scene open1 hook render0");
    EXPECT_EQ(frame_log(3), "input0 scene hook render0 input1 render1");
    // Frame 4 is included: the main window closes in it, but window 1 is still served before the
    // loop ends.
    EXPECT_EQ(rendered_frames(1), (std::vector<int>{3, 4}));
}

TEST_F(FrameLoop, DrawListsAreReleasedEveryFrame) {
    // Each frame the hook keeps one list to itself and hands another over; with
    // four lists, a loop that did not release both would run dry by frame 3.
    std::vector<const zt_draw_list*> handed;
    zt_block* s = scene({nullptr, [&handed](zt_draw_list** out) {
                             zt_draw_list* kept = zt_draw_list_acquire();
                             zt_draw_rect(kept, 0, 0, 9, 9, 0, 0, 0, 1);
                             *out = zt_draw_list_acquire();
                             zt_draw_rect(*out, 1, 2, 3, 4, 1, 1, 1, 1);
                             zt_draw_text(*out, 1, 2, "oi", 12, 1, 1, 1, 1);
                             // Only the address is kept for a later comparison; the list itself is
                             // released and used again by following frames.
                             handed.push_back(*out);
                         }});
    open(window(s));
    api->close_at(0, 7);
    zt_gfx_run(c);
    ASSERT_EQ(api->render_count(), 6);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const test_render_record* render = api->render(i);
        // The backend gets the very list the hook handed over, not a copy of it.
        EXPECT_EQ(render->list, handed[static_cast<size_t>(i)]);
        // A rectangle and a text; the rectangle in the list the hook kept for itself is not
        // rendered.
        EXPECT_EQ(render->count, 2);
        EXPECT_EQ(render->kinds[0], ZT_DRAW_RECT);
        EXPECT_EQ(render->kinds[1], ZT_DRAW_TEXT);
    }
    zt_draw_list* lists[ZT_DRAW_LIST_COUNT];
    for (auto*& list : lists) EXPECT_NE(list = zt_draw_list_acquire(), nullptr) << "no list stays in use";
    zt_draw_list_release_all();
}

// Compares field by field, because text is held through the payload and cannot be compared as raw
// bytes. The payload is read as text only for text commands, and images are compared by address.
void expect_same_command(const zt_draw_command& got, const zt_draw_command& want) {
    EXPECT_EQ(got.kind, want.kind);
    const float got_fields[] = {got.x, got.y, got.w, got.h, got.r, got.g, got.b, got.a, got.extra, got.size};
    const float want_fields[] = {want.x, want.y, want.w, want.h, want.r, want.g, want.b, want.a, want.extra, want.size};
    for (size_t f = 0; f < std::size(got_fields); f++) EXPECT_FLOAT_EQ(got_fields[f], want_fields[f]) << "field " << f;
    EXPECT_EQ(got.image, want.image);
    if (got.kind == ZT_DRAW_TEXT) {
        EXPECT_STREQ(got.payload.text, want.payload.text);
    }
}

// After the loop the same stage and drawing are rendered into a list owned by the test, and both
// recorded frames must match it. This works because neither changes after frame 1.
TEST_F(FrameLoop, StageAndVectorDrawingReachTheBackendAsDrawn) {
    // The stage is shared by the whole process, so it is reset here and again at the end.
    zt_stage_reset();
    // The holder releases the drawing even when a failed assertion leaves the test early.
    std::unique_ptr<zt_drawing, void (*)(zt_drawing*)> held(zt_drawing_new(), zt_drawing_release);
    zt_drawing* drawing = held.get();
    zt_drawing_set_color(drawing, 1, 0, 0, 1);
    zt_drawing_move_to(drawing, 10, 10);
    zt_drawing_line_to(drawing, 20, 10);
    // Closing the path adds the line from (20,10) back to (10,10), so the path counts as two
    // lines.
    zt_drawing_close_path(drawing);
    zt_drawing_circle(drawing, 5, 5, 3);

    // In frame 1 the script draws on the stage and drops its image at once: the
    // stage keeps the image alive for every frame that renders it.
    constexpr unsigned char kPixel = 7;
    zt_block* s = scene({[](int frame) {
                             if (frame != 1) return;
                             zt_stage_set_view_size(960, 720);
                             zt_image* image = zt_image_new(2, 1, 3);
                             std::memset(image->pixels, kPixel, 2 * 1 * 3);
                             zt_stage_image(image, 0, 0);
                             zt_image_release(image);
                             zt_stage_rect(0, 0, 100, 50);
                             zt_stage_text("olá", -200, 100);
                         },
                         [drawing](zt_draw_list** out) {
                             *out = zt_draw_list_acquire();
                             zt_stage_render(*out);
                             zt_drawing_render(*out, drawing);
                         }});
    open(window(s));
    api->close_at(0, 3);
    zt_gfx_run(c);

    zt_draw_list* expected = zt_draw_list_acquire();
    ASSERT_NE(expected, nullptr);
    ASSERT_TRUE(zt_stage_render(expected));
    ASSERT_TRUE(zt_drawing_render(expected, drawing));
    ASSERT_EQ(expected->count, 3 + 3 + 3);  // background, clip, 3 shapes, reset; 2 lines and a circle
    ASSERT_EQ(api->render_count(), 2);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(testing::Message() << "render " << i);
        ASSERT_EQ(api->render(i)->count, expected->count);
        const zt_draw_command* got = api->rendered_commands(i);
        ASSERT_NE(got, nullptr);
        for (int k = 0; k < expected->count; k++) {
            SCOPED_TRACE(testing::Message() << "command " << k);
            expect_same_command(got[k], expected->commands[k]);
        }
        // The sum of the image's bytes at the time of rendering: 2 * 1 * 3 bytes of value 7 give
        // 42. It shows that the pixels were still there after the script had released its own
        // reference.
        EXPECT_EQ(api->render(i)->image_bytes, 2u * 1u * 3u * kPixel);
    }
    zt_draw_list_release(expected);
    zt_stage_reset();
}

// The render call still happens, with a null list, so a backend must handle a window that has
// nothing to draw.
TEST_F(FrameLoop, WindowWithoutSceneRendersNoList) {
    open(window());
    api->close_at(0, 2);
    zt_gfx_run(c);
    ASSERT_EQ(api->render_count(), 1);
    EXPECT_EQ(api->render(0)->list, nullptr);
}

// With no window to serve there is no frame, but the backend is still started and stopped in a
// matching pair.
TEST_F(FrameLoop, LoopWithoutWindowsStartsAndStopsTheBackend) {
    zt_gfx_run(c);
    EXPECT_EQ(log(), "init shutdown");
    EXPECT_EQ(api->frames(), 0);
    EXPECT_FALSE(zt_gfx_backend_started());
}

// The scene evaluates the same run block while the loop it started is active. One init, one
// shutdown and three frames show that no second loop ran inside the first.
TEST_F(FrameLoop, RunBlockRunsTheLoopAndANestedRunReturnsAtOnce) {
    zt_block* run = zt_block_create(c, run_type);
    open(window(scene({[&](int frame) {
                           if (frame == 1) zt_block_evaluate(run, c);
                       },
                       nullptr})));
    api->close_at(0, 3);
    run->dirty = 1;
    zt_block_evaluate(run, c);
    EXPECT_EQ(run->dirty, 0);
    EXPECT_EQ(api->frames(), 3);
    EXPECT_EQ(api->inits(), 1);
    EXPECT_EQ(api->shutdowns(), 1);
}

// A change of backend is refused while a window is open, because the window belongs to the active
// one. Choosing the table that is already active is no change and succeeds.
TEST_F(FrameLoop, ChangingTheBackendWhileWindowsAreOpen) {
    zt_block* w = open(window());
    EXPECT_TRUE(zt_gfx_set_backend(zt_gfx_backend_current()));  // the active table, even with windows open
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zt_gfx_set_backend(zt_gfx_null_backend()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zentro-graphics: feche as janelas antes de trocar o backend\n");
    EXPECT_STREQ(zt_gfx_backend_current()->name, "test");

    zt_gfx_window_close(w);
    EXPECT_TRUE(zt_gfx_set_backend(zt_gfx_null_backend()));
    // The shutdown belongs to the replaced backend and comes after its window was closed.
    EXPECT_EQ(log(), "init open0 close0 shutdown");
}

// The loop has already closed the window and stopped the backend, so destroying the runtime must
// not stop it a second time.
TEST_F(FrameLoop, TeardownAfterTheLoopShutsDownOnce) {
    open(window());
    api->close_at(0, 1);
    zt_gfx_run(c);
    zt_runtime_destroy(&c);
    EXPECT_EQ(api->shutdowns(), 1);
    EXPECT_EQ(log(), "init open0 pump input0 close0 shutdown");
}

// When the loop never ran, destroying the runtime does its cleanup: windows first, then the
// backend that owns them.
TEST_F(FrameLoop, TeardownWithoutTheLoopClosesWindowsThenShutsDown) {
    open(window());
    open(window());
    zt_runtime_destroy(&c);
    EXPECT_EQ(api->shutdowns(), 1);
    EXPECT_EQ(zt_gfx_window_count(), 0);
    EXPECT_FALSE(zt_gfx_backend_started());
    std::string text = log();
    // The last eight characters are the word "shutdown". Where the two closes stand before it is
    // left open, so no order between them is required.
    EXPECT_EQ(text.substr(text.size() - 8), "shutdown");
    EXPECT_NE(text.find("close0"), std::string::npos);
    EXPECT_NE(text.find("close1"), std::string::npos);
}

// The backend starts when the first window opens, so that is where the failure appears. The window
// then opens on the null backend, and the test module has opened none.
TEST_F(FrameLoop, ModuleWhoseInitFailsLeavesTheNullBackend) {
    api->fail_init(true);
    testing::internal::CaptureStderr();
    zt_block* w = open(window());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zentro-graphics: backend 'test' falhou ao iniciar; usando 'null'\n");
    EXPECT_TRUE(zt_gfx_window_is_open(w));
    EXPECT_STREQ(zt_gfx_backend_current()->name, "null");
    EXPECT_EQ(api->windows_opened(), 0);
}

TEST_F(FrameLoop, ModuleWithoutAValidTableIsRefused) {
    const struct {
        const char* name;
        int mode;
    } rows[] = {{"getter answers NULL", TEST_EXPORT_NULL}, {"table without render", TEST_EXPORT_NO_RENDER}};
    // Drops the module loaded by SetUp, so that each refusal can be seen to leave the null backend
    // active.
    zt_gfx_reset();
    ASSERT_TRUE(zt_gfx_set_backend(zt_gfx_null_backend()));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The suite's own handle keeps the module in memory, so the mode set here still holds when
        // the layer loads it again.
        api->export_mode(row.mode);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(zt_gfx_load_backend(ZT_TEST_BACKEND_PATH));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("zentro-graphics: '") + ZT_TEST_BACKEND_PATH +
                      "' não exporta um backend válido (zentro_get_graphics_backend)\n");
        EXPECT_EQ(zt_gfx_backend_current(), zt_gfx_null_backend());
    }
    api->export_mode(TEST_EXPORT_VALID);
    EXPECT_TRUE(zt_gfx_load_backend(ZT_TEST_BACKEND_PATH));
    EXPECT_STREQ(zt_gfx_backend_current()->name, "test");
    // A successful load only selects the table; the backend would start on its first use.
    EXPECT_FALSE(zt_gfx_backend_started());
}

// --- the loop's own pacing -------------------------------------------------------

class OwnPacing : public GraphicsLayer {};

// Global because count_and_close receives no user pointer; the test sets both before the loop
// starts.
int g_paced_frames = 0;
zt_block* g_paced_window = nullptr;

// Stands in for a scene's update, so it runs once per frame. On the sixth frame it closes the
// window, which ends the loop.
void count_and_close(zt_block*, zt_runtime_context*) {
    if (++g_paced_frames == 6) zt_gfx_window_close(g_paced_window);
}

// The null backend has no pacing slot, so the loop has to space the frames itself.
TEST_F(OwnPacing, NullBackendFramesTakeAboutASixtiethOfASecond) {
    zt_runtime_context* c = nullptr;
    ASSERT_TRUE(zt_runtime_create(&c, nullptr));
    ASSERT_NE(zt_library_register(c, zt_gfx_descriptor()), nullptr);
    ASSERT_TRUE(zt_gfx_set_backend(zt_gfx_null_backend()));
    // A block with no draw hook can serve as a scene; its evaluation alone is enough to count
    // frames.
    zt_block* counter = zt_block_create(c, zt_type_create(c, "Test.Counter", nullptr, 0, nullptr, 0, count_and_close));
    g_paced_frames = 0;
    g_paced_window = zt_block_create(c, zt_type_find(c, "Graphics.Window"));
    set_default(g_paced_window, 3, zt_value_block(counter));
    zt_block_evaluate(g_paced_window, c);
    ASSERT_TRUE(zt_gfx_window_is_open(g_paced_window));

    auto start = std::chrono::steady_clock::now();
    // Six frames have five gaps of about 16.7 ms, 83 ms in all. If the first gap is not paced,
    // about 67 ms remain, still above the 60 ms asked for below.
    zt_gfx_run(c);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(g_paced_frames, 6);
    // Five paced gaps; the first may find no earlier frame time. A loose lower bound only.
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
    zt_runtime_destroy(&c);
}

}  // namespace

// Frames on demand. A scene that allows waiting and draws the same picture
// every frame lets the loop wait for events once that picture has settled,
// and a frame a wait ended is not paced again; a picture that moves, an image
// written every frame or a scene that never allows waiting keep every frame
// running and paced.
TEST_F(FrameLoop, TheLoopWaitsForEventsOnlyWhenAllowedAndNothingChanges) {
    // The first three flags choose what the scene does in each frame; waits says whether the loop
    // is expected to wait for events.
    struct Case {
        const char* name;
        bool allow;
        bool moving;
        bool write_image;
        bool waits;
    };
    const Case cases[] = {
        {"allowed and still", true, false, false, true},
        {"allowed, the picture moves", true, true, false, false},
        {"allowed, the image is written", true, false, true, false},
        {"never allowed", false, false, false, false},
    };
    // Leaves room for the picture to settle and for many waits after that. The window closes in
    // the last of these frames, which is neither paced nor waited for.
    constexpr int FRAMES = 120;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        api->reset();
        zt_image* image = zt_image_new(4, 4, 4);
        ASSERT_NE(image, nullptr);
        zt_block* s = scene({[&](int) {
                                 if (row.allow) zt_gfx_allow_idle(500);
                                 // The same values are written each time, so it is the write that
                                 // keeps the frames running, not a visible difference.
                                 if (row.write_image) zt_image_set_pixel(image, 0, 0, 1, 2, 3, 4);
                             },
                             [&](zt_draw_list** out) {
                                 *out = zt_draw_list_acquire();
                                 float x = row.moving ? static_cast<float>(api->frames()) : 0.0f;
                                 zt_draw_rect(*out, x, 0, 10, 10, 1, 1, 1, 1);
                                 // The image is drawn in every row, so the rows differ only in
                                 // whether it is written.
                                 zt_draw_image(*out, 20, 0, 4, 4, image);
                             }});
        open(window(s));
        api->close_at(0, FRAMES);
        zt_gfx_run(c);
        int first_wait = 0;
        // Looks for the first frame with a "wait" in its log and stops there; 0 means that no
        // frame waited.
        for (int frame = 1; frame < FRAMES && first_wait == 0; frame++) {
            if (frame_log(frame).find("wait") != std::string::npos) first_wait = frame;
        }
        if (!row.waits) {
            EXPECT_EQ(api->waits(), 0);
            EXPECT_EQ(api->paces(), FRAMES - 1);
        } else {
            EXPECT_GE(first_wait, 10) << "the picture settles for a while first";
            // If frame 30 were the first to wait, frames 30 to 119 would give 90 waits and frames
            // 1 to 29 would give 29 paces, 119 together. A single frame without a wait after the
            // first would break the equality.
            EXPECT_EQ(api->waits(), FRAMES - first_wait) << "then every frame waits";
            EXPECT_EQ(api->paces() + api->waits(), FRAMES - 1) << "a frame that waited is not paced as well";
            EXPECT_EQ(api->last_wait_ms(), 500);
        }
        // Released only after the loop, since the draw hook uses the image in each frame.
        zt_image_release(image);
    }
}

// Two scenes allow different waits: the shorter holds. A frame asked for from
// anywhere wakes the backend while the loop runs, and nothing once it ended.
TEST_F(FrameLoop, TheShortestAllowedWaitHoldsAndRequestsWakeTheBackend) {
    // Draws the same picture each time, so neither scene keeps the loop from waiting.
    auto still = [](zt_draw_list** out) {
        *out = zt_draw_list_acquire();
        zt_draw_rect(*out, 0, 0, 10, 10, 1, 1, 1, 1);
    };
    open(window(scene({[](int frame) {
                           zt_gfx_allow_idle(500);
                           // Asks for a frame while the loop is running, which gives the single
                           // wake counted below.
                           if (frame == 5) zt_gfx_request_frame();
                       },
                       still})));
    // Principal 0 leaves the end of the loop to window 0. This scene's 200 ms is shorter than the
    // other's 500 ms and so becomes the wait.
    open(window(scene({[](int) { zt_gfx_allow_idle(200); }, still}), nullptr, zt_value_int(0)));
    api->close_at(0, 80);
    zt_gfx_run(c);
    EXPECT_GT(api->waits(), 0);
    EXPECT_EQ(api->last_wait_ms(), 200);
    EXPECT_EQ(api->wakes(), 1);
    zt_gfx_request_frame();
    EXPECT_EQ(api->wakes(), 1) << "no loop, nothing to wake";
}

namespace {

// The main window on screens from a small laptop's to a large one's, with and
// without a panel taking a strip: it lies inside the usable area, keeps its
// asked size where that fits and loses no more than the screen takes.
TEST(GfxFitWindow, TheWindowLiesInsideTheUsableArea) {
    // ux and uy are the corner of the usable area and uw and uh its size. The corner is not always
    // (0,0): a panel, a dock or a second screen moves it.
    struct Row {
        const char* what;
        int ux, uy, uw, uh;
    } rows[] = {
        {"1024 x 700", 0, 0, 1024, 700},
        {"1366 x 768", 0, 0, 1366, 768},
        {"1366 x 768 under a 27-px top panel", 0, 27, 1366, 741},
        {"2560 x 1440", 0, 0, 2560, 1440},
        {"a second screen to the right", 1920, 0, 1280, 1024},
        {"a dock on the left", 64, 0, 1216, 720},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Under the 27-px panel, 1280 fits into 1366 and is kept, while 800 is cut to 741. The
        // window then fills the height, so its y can only be 27.
        const zt_gfx_window_place place = zt_gfx_fit_window(1280, 800, row.ux, row.uy, row.uw, row.uh);
        EXPECT_GE(place.x, row.ux);
        EXPECT_GE(place.y, row.uy);
        EXPECT_LE(place.x + place.width, row.ux + row.uw);
        EXPECT_LE(place.y + place.height, row.uy + row.uh);
        // The size is the smaller of what was asked and what is usable, on each side separately;
        // the limits above alone would also accept a window that is too small.
        EXPECT_EQ(place.width, std::min(1280, row.uw));
        EXPECT_EQ(place.height, std::min(800, row.uh));
    }
}

// A side asked for in numbers is honoured within sensible bounds; one that is
// not positive is left to the window block, which puts its own in place.
TEST(GfxFitWindow, AskedSidesAreKeptWithinBounds) {
    // 5000 lies within the bounds and is kept, while 100000 and 10 move to the nearest bound. 0
    // and -5 come back unchanged and are not raised to the minimum.
    struct Row {
        int asked, kept;
    } rows[] = {{1024, 1024}, {5000, 5000}, {100000, ZT_GFX_MAX_WINDOW_SIDE}, {10, ZT_GFX_MIN_WINDOW_SIDE},
                {0, 0},       {-5, -5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        EXPECT_EQ(zt_gfx_clamp_window_side(row.asked), row.kept);
    }
}

}  // namespace
