// The SDL2 backend's table, start, windows, the event pump and the window
// input record, driven by events pushed into SDL's queue.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "sdl2_test_support.h"
#include "zt_keys.h"

namespace {

// Tests push made-up events into SDL's queue and then take one frame, which pumps the queue and
// reads the main window's record. The event helpers take the window's id from the window field, so
// open_main has to run before them.
class Sdl2Events : public Sdl2Test {
protected:
    zt_sdl2_window* window = nullptr;

    void open_main(int w = 320, int h = 240) {
        start();
        window = open(w, h);
        // A fatal failure here returns from this helper only; the test that called it goes on.
        ASSERT_NE(window, nullptr);
        zt_sdl2_pump_events();  // drains what opening the window queued
    }

    // One call stands for one frame of the program. The pump serves all windows, so a test with a
    // second window calls this once and then reads the other record directly.
    zt_window_input frame() {
        zt_sdl2_pump_events();
        zt_window_input input;
        // Filling the record with junk first shows up any field that get_input forgets to write,
        // which might otherwise be zero by luck.
        std::memset(&input, 0xAB, sizeof input);
        zt_sdl2_get_input(window, &input);
        return input;
    }

    // SDL copies the event into its queue, so callers may change theirs and push it again. A
    // result of 1 means queued; 0 means that a filter dropped it.
    void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    void key(SDL_Scancode scancode, Uint16 mod = 0, Uint8 repeat = 0, zt_sdl2_window* target = nullptr) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        // With no target the key goes to the main window.
        e.key.windowID = (target != nullptr ? target : window)->id;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = scancode;
        // The modifiers travel inside the event; SDL's own modifier state is not changed by
        // pushing it.
        e.key.keysym.mod = mod;
        push(e);
    }

    void button(bool down, Uint8 which, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window->id;
        e.button.button = which;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        push(e);
    }

    void motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window->id;
        e.motion.x = x;
        e.motion.y = y;
        push(e);
    }

    void text(const std::string& typed) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window->id;
        // SDL2's event holds 32 bytes with the terminator, so longer input has to be pushed in
        // several pieces.
        ASSERT_LT(typed.size(), sizeof e.text.text);
        std::memcpy(e.text.text, typed.c_str(), typed.size() + 1);
        push(e);
    }

    void drop(Uint32 type, const std::string& path) {
        SDL_Event e{};
        e.type = type;
        e.drop.windowID = window->id;
        // In SDL2 the receiver of a drop event frees the file name with SDL_free, so it has to
        // come from SDL's allocator and not from the string.
        e.drop.file = SDL_strdup(path.c_str());
        push(e);
    }
};

TEST(Sdl2Backend, TableIsNamedSdl2AndFillsEverySlot) {
    const zt_graphics_backend* t = zt_sdl2_backend();
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "sdl2");
    EXPECT_TRUE(t->init && t->shutdown && t->open_window && t->close_window && t->pump_events && t->get_input &&
                t->render && t->text_width && t->frame_pace && t->set_clipboard && t->get_clipboard &&
                t->text_input);
}

TEST(Sdl2Backend, KeyCodesFollowTheProgramsNumbering) {
    struct Row {
        SDL_Scancode scancode;
        int code;
    };
    // Letters count up from 64 (Z is 64 + 25 = 89), digits from 90 and function keys from 13 (F12
    // is 13 + 11 = 24). Keypad Enter shares the code of Return, and the keypad period that of
    // Delete. Keys without a code of their own, such as F13 or the keypad 0, give 127.
    const Row rows[] = {
        {SDL_SCANCODE_A, 64},        {SDL_SCANCODE_Z, 89},         {SDL_SCANCODE_0, 90},
        {SDL_SCANCODE_1, 91},        {SDL_SCANCODE_9, 99},         {SDL_SCANCODE_RETURN, 2},
        {SDL_SCANCODE_KP_ENTER, 2},  {SDL_SCANCODE_ESCAPE, 1},     {SDL_SCANCODE_BACKSPACE, 3},
        {SDL_SCANCODE_TAB, 5},       {SDL_SCANCODE_SPACE, 6},      {SDL_SCANCODE_F1, 13},
        {SDL_SCANCODE_F12, 24},      {SDL_SCANCODE_HOME, 11},      {SDL_SCANCODE_DELETE, 4},
        {SDL_SCANCODE_KP_PERIOD, 4}, {SDL_SCANCODE_END, 12},       {SDL_SCANCODE_RIGHT, 8},
        {SDL_SCANCODE_LEFT, 7},      {SDL_SCANCODE_DOWN, 10},      {SDL_SCANCODE_UP, 9},
        {SDL_SCANCODE_PAGEUP, 127},  {SDL_SCANCODE_F13, 127},      {SDL_SCANCODE_LSHIFT, 127},
        {SDL_SCANCODE_KP_0, 127},    {SDL_SCANCODE_MINUS, 127},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(SDL_GetScancodeName(row.scancode));
        EXPECT_EQ(zt_sdl2_key_code(row.scancode), row.code);
    }
}

// Every key handler of the editor compares against the shared key names, so each
// name must be the code its key's scancode gives.
TEST(Sdl2Backend, EveryNamedKeyIsWhatItsScancodeGives) {
    struct Row {
        SDL_Scancode scancode;
        int code;
    };
    // The table above pins the numbers and this one pins the names, so a change to either side
    // alone fails. Page Up has no name of its own and gives ZT_KEY_OTHER.
    const Row rows[] = {
        {SDL_SCANCODE_ESCAPE, ZT_KEY_ESCAPE}, {SDL_SCANCODE_RETURN, ZT_KEY_ENTER}, {SDL_SCANCODE_BACKSPACE, ZT_KEY_BACKSPACE},
        {SDL_SCANCODE_DELETE, ZT_KEY_DELETE}, {SDL_SCANCODE_TAB, ZT_KEY_TAB}, {SDL_SCANCODE_SPACE, ZT_KEY_SPACE},
        {SDL_SCANCODE_LEFT, ZT_KEY_LEFT}, {SDL_SCANCODE_RIGHT, ZT_KEY_RIGHT}, {SDL_SCANCODE_UP, ZT_KEY_UP},
        {SDL_SCANCODE_DOWN, ZT_KEY_DOWN}, {SDL_SCANCODE_HOME, ZT_KEY_HOME}, {SDL_SCANCODE_END, ZT_KEY_END},
        {SDL_SCANCODE_F1, ZT_KEY_F1}, {SDL_SCANCODE_F5, ZT_KEY_F5}, {SDL_SCANCODE_F12, ZT_KEY_F12},
        {SDL_SCANCODE_A, ZT_KEY_A}, {SDL_SCANCODE_C, ZT_KEY_C}, {SDL_SCANCODE_H, ZT_KEY_H},
        {SDL_SCANCODE_L, ZT_KEY_L}, {SDL_SCANCODE_O, ZT_KEY_O}, {SDL_SCANCODE_S, ZT_KEY_S},
        {SDL_SCANCODE_V, ZT_KEY_V}, {SDL_SCANCODE_X, ZT_KEY_X}, {SDL_SCANCODE_Z, ZT_KEY_Z},
        {SDL_SCANCODE_0, ZT_KEY_0}, {SDL_SCANCODE_9, ZT_KEY_9}, {SDL_SCANCODE_PAGEUP, ZT_KEY_OTHER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(SDL_GetScancodeName(row.scancode));
        EXPECT_EQ(zt_sdl2_key_code(row.scancode), row.code);
    }
}

TEST(Sdl2Backend, HeldKeysMapEveryPressedScancode) {
    Uint8 state[SDL_NUM_SCANCODES] = {};
    state[SDL_SCANCODE_A] = 1;
    state[SDL_SCANCODE_F1] = 1;
    // Page Up and Caps Lock both fall into ZT_KEY_OTHER, whose entry must still be 1: it is a
    // flag, not a count.
    state[SDL_SCANCODE_PAGEUP] = 1;
    state[SDL_SCANCODE_CAPSLOCK] = 1;
    uint8_t held[ZT_KEY_COUNT];
    // Starts from a value that is neither 0 nor 1, so entries of keys that are not pressed must be
    // cleared, not just left alone.
    std::memset(held, 7, sizeof held);
    zt_sdl2_held_keys(state, SDL_NUM_SCANCODES, held);
    for (int code = 0; code < ZT_KEY_COUNT; code++) {
        SCOPED_TRACE(code);
        bool expected = code == ZT_KEY_A || code == ZT_KEY_F1 || code == ZT_KEY_OTHER;
        EXPECT_EQ(held[code], expected ? 1 : 0);
    }
}

TEST(Sdl2Backend, ScaleComesFromTheEnvironmentWithinOneToThree) {
    struct Row {
        const char* text;
        float scale;
    };
    // Values outside the range are moved to its nearer end: 0.5 gives 1, while 7 and infinity give
    // 3. Unset, empty and unreadable texts give 1, and so does "nan", which a pair of comparisons
    // alone would let through because each of them is false.
    const Row rows[] = {{nullptr, 1.0f}, {"", 1.0f},  {"0.5", 1.0f}, {"abc", 1.0f}, {"-2", 1.0f},
                        {"nan", 1.0f},   {"2", 2.0f}, {"1.5", 1.5f}, {"7", 3.0f},   {"inf", 3.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text != nullptr ? row.text : "(unset)");
        // An exact comparison is fine here, since 1, 1.5, 2 and 3 have exact float values.
        EXPECT_EQ(zt_sdl2_parse_scale(row.text), row.scale);
    }
}

TEST(Sdl2Backend, ModifierBitsAreShiftControlAlt) {
    EXPECT_EQ(zt_sdl2_mod_bits(KMOD_LSHIFT), 1);
    // Shift is 1, control 2 and alt 4, with left and right alike, so shift and control make 3 and
    // control and alt make 6.
    EXPECT_EQ(zt_sdl2_mod_bits(KMOD_RSHIFT | KMOD_RCTRL), 3);
    EXPECT_EQ(zt_sdl2_mod_bits(KMOD_LALT | KMOD_LCTRL), 6);
    EXPECT_EQ(zt_sdl2_mod_bits(KMOD_GUI | KMOD_NUM | KMOD_CAPS), 0);
}

TEST_F(Sdl2Events, OpeningReportsTheRequestedSize) {
    start();
    // Opened directly and read without a pump, so the size has to be in the record from the moment
    // the window opens.
    auto* w = static_cast<zt_sdl2_window*>(zt_sdl2_open_window("t", 300, 200));
    ASSERT_NE(w, nullptr);
    zt_window_input input;
    zt_sdl2_get_input(w, &input);
    EXPECT_EQ(input.win_w, 300);
    EXPECT_EQ(input.win_h, 200);
    EXPECT_EQ(input.zoom, 0.0f);
}

TEST_F(Sdl2Events, KeyPressGivesCodeModifiersAndRepeat) {
    open_main();
    // Left shift (1) and right control (2) add up to the 3 expected below.
    key(SDL_SCANCODE_A, KMOD_LSHIFT | KMOD_RCTRL, 1);
    zt_window_input in = frame();
    EXPECT_EQ(in.key, 64);
    EXPECT_EQ(in.key_mod, 3);
    EXPECT_EQ(in.key_repeat, 1);
    in = frame();
    // Nothing was pushed since the last frame, so a key that stayed in the record would be acted
    // on twice.
    EXPECT_EQ(in.key, 0) << "per-frame fields start empty";
    EXPECT_EQ(in.key_mod, 0);
    EXPECT_EQ(in.key_repeat, 0);
}

// A record has room for one key, so a second press in the same frame would replace the first and
// lose it.
TEST_F(Sdl2Events, SecondKeyPressWaitsForTheNextFrameAndKeepsLaterEventsBehindIt) {
    open_main();
    key(SDL_SCANCODE_F12);
    key(SDL_SCANCODE_PAGEUP);
    text("x");
    zt_window_input in = frame();
    EXPECT_EQ(in.key, 24);
    // If the text overtook the waiting key, the program would see them in a different order than
    // they were typed.
    EXPECT_STREQ(in.text, "") << "events after the held-back one wait with it";
    in = frame();
    EXPECT_EQ(in.key, 127);
    EXPECT_STREQ(in.text, "x");
}

// Code that looks at one record per frame must see the button go down and then come up. The three
// events are spread out: the press at 10, 20, the release at 30, 40, and the motion to 50, 60.
TEST_F(Sdl2Events, LeftPressAndReleaseInOneFrameSpanTwoFrames) {
    open_main();
    button(true, SDL_BUTTON_LEFT, 10, 20);
    button(false, SDL_BUTTON_LEFT, 30, 40);
    motion(50, 60);
    zt_window_input in = frame();
    EXPECT_EQ(in.l_down, 1);
    EXPECT_EQ(in.l_up, 0);
    EXPECT_EQ(in.mouse_x, 10.0f) << "the held-back release does not move the pointer yet";
    // The release brings its own position when it is delivered, so the drop point is the place
    // where the button was let go.
    EXPECT_EQ(in.mouse_y, 20.0f);
    in = frame();
    EXPECT_EQ(in.l_down, 0);
    EXPECT_EQ(in.l_up, 1);
    EXPECT_EQ(in.mouse_x, 30.0f) << "motion after the edge waits for the next frame";
    EXPECT_EQ(in.mouse_y, 40.0f);
    in = frame();
    EXPECT_EQ(in.l_up, 0);
    EXPECT_EQ(in.mouse_x, 50.0f);
    EXPECT_EQ(in.mouse_y, 60.0f);
}

TEST_F(Sdl2Events, RightButtonEdgesAndWheelAreNeverHeldBack) {
    open_main();
    button(true, SDL_BUTTON_RIGHT, 1, 2);
    button(false, SDL_BUTTON_RIGHT, 3, 4);
    button(true, SDL_BUTTON_MIDDLE, 5, 6);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = window->id;
    wheel.wheel.x = 0;
    wheel.wheel.y = 1;
    push(wheel);
    // Both turns land in one frame and are added up: 0 + 2 = 2 sideways and 1 - 3 = -2 vertically.
    wheel.wheel.x = 2;
    wheel.wheel.y = -3;
    push(wheel);
    zt_window_input in = frame();
    EXPECT_EQ(in.r_down, 1);
    // Unlike the left button, the right one may report both edges in the same record.
    EXPECT_EQ(in.r_up, 1);
    EXPECT_EQ(in.l_down, 0);
    // The pointer went through 1 and 3 and ends at the last event's position.
    EXPECT_EQ(in.mouse_x, 5.0f) << "other buttons only move the pointer";
    EXPECT_EQ(in.scroll_dx, 2.0f);
    EXPECT_EQ(in.scroll_dy, -2.0f);
    in = frame();
    EXPECT_EQ(in.r_down, 0);
    EXPECT_EQ(in.scroll_dy, 0.0f);
}

// Two pieces make 60 bytes and fit; a third would make 90. It waits whole and is not split to fill
// the three bytes left.
TEST_F(Sdl2Events, TypedTextOverflowingSixtyThreeBytesWaitsForTheNextFrame) {
    open_main();
    std::string thirty(30, 'a');
    text(thirty);
    text(std::string(30, 'b'));
    text(std::string(30, 'c'));
    zt_window_input in = frame();
    EXPECT_EQ(std::string(in.text), thirty + std::string(30, 'b'));
    in = frame();
    EXPECT_EQ(std::string(in.text), std::string(30, 'c'));
}

TEST_F(Sdl2Events, DroppedFileIsCutAtACharacterBoundaryAndDroppedTextIsIgnored) {
    open_main();
    std::string path = "/tmp/";
    while (path.size() < 600) path += "ção/";
    // Pushed ahead of the file, so if dropped text counted it would be the first to reach the
    // record.
    drop(SDL_DROPTEXT, "some text");
    drop(SDL_DROPFILE, path);
    zt_window_input in = frame();
    size_t n = std::strlen(in.drop_file);
    EXPECT_LE(n, 511u);
    // A UTF-8 character has at most four bytes, so stepping back to a boundary gives up at most
    // three: 511 - 3 = 508.
    EXPECT_GE(n, 508u);
    EXPECT_EQ(path.compare(0, n, in.drop_file), 0);
    // The first byte left out must begin a character; bytes of the form 10xxxxxx continue one.
    EXPECT_NE(static_cast<unsigned char>(path[n]) & 0xC0, 0x80u) << "the cut falls between characters";
    EXPECT_STREQ(frame().drop_file, "");
}

TEST_F(Sdl2Events, CloseMarksOneWindowAndQuitMarksThemAll) {
    open_main();
    zt_sdl2_window* second = open(100, 100);
    ASSERT_NE(second, nullptr);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = second->id;
    push(e);
    zt_window_input main_in = frame(), second_in;
    // Reads the second window from the same pump. Another call of frame would start a new frame,
    // and the close request lasts for one only.
    zt_sdl2_get_input(second, &second_in);
    EXPECT_EQ(main_in.close, 0);
    EXPECT_EQ(second_in.close, 1);

    SDL_Event quit{};
    // A quit event names no window, which is why it has to reach every open one.
    quit.type = SDL_QUIT;
    push(quit);
    main_in = frame();
    zt_sdl2_get_input(second, &second_in);
    EXPECT_EQ(main_in.close, 1);
    EXPECT_EQ(second_in.close, 1);
    // The request is gone a frame later, so a program that refuses to close is not asked again by
    // the same event.
    EXPECT_EQ(frame().close, 0);
}

TEST_F(Sdl2Events, EventsGoToTheirOwnWindowOnly) {
    open_main();
    zt_sdl2_window* second = open(100, 100);
    ASSERT_NE(second, nullptr);
    key(SDL_SCANCODE_B, 0, 0, second);
    key(SDL_SCANCODE_C);
    SDL_Event stray{};
    stray.type = SDL_KEYDOWN;
    // An id that belongs to neither window; its key must show up in neither record.
    stray.key.windowID = 999999;
    stray.key.keysym.scancode = SDL_SCANCODE_D;
    push(stray);
    zt_window_input main_in = frame(), second_in;
    zt_sdl2_get_input(second, &second_in);
    // Both keys arrive in the same pump, so a key for one window does not hold back a key for
    // another.
    EXPECT_EQ(second_in.key, ZT_KEY_A + 1);
    EXPECT_EQ(main_in.key, ZT_KEY_A + 2);
}

TEST_F(Sdl2Events, UiScaleDividesPositionsAndSizesButNotDesktopPositions) {
    // Set before open_main starts the backend. The window is then 1280 by 800 pixels, and the
    // record speaks in units of two pixels.
    setenv("ZENTRO_UI_SCALE", "2", 1);
    open_main(1280, 800);
    EXPECT_EQ(zt_sdl2_ui_scale(), 2.0f);
    button(true, SDL_BUTTON_LEFT, 100, 50);
    zt_window_input in = frame();
    EXPECT_EQ(in.win_w, 640);
    EXPECT_EQ(in.win_h, 400);
    // The press at pixel 100, 50 is reported at 50, 25.
    EXPECT_EQ(in.mouse_x, 50.0f);
    EXPECT_EQ(in.mouse_y, 25.0f);
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    // The desktop position is compared with SDL's own answer, undivided.
    EXPECT_EQ(in.gmouse_x, static_cast<float>(gx));
    EXPECT_EQ(in.gmouse_y, static_cast<float>(gy));
}

TEST_F(Sdl2Events, OddWindowSizesRoundToTheNearestUnit) {
    setenv("ZENTRO_UI_SCALE", "3", 1);
    // One side rounds up and the other down, so neither plain truncation nor rounding up would
    // pass both checks.
    open_main(1001, 1000);
    zt_window_input in = frame();
    EXPECT_EQ(in.win_w, 334);  // 333.67
    EXPECT_EQ(in.win_h, 333);  // 333.33
}

TEST_F(Sdl2Events, ModifierStateIsReadEveryFrame) {
    open_main();
    // Changes SDL's modifier state without queuing a key event, so the record must take it from
    // the state on each frame.
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LCTRL | KMOD_RALT | KMOD_GUI | KMOD_CAPS));
    EXPECT_EQ(frame().mod_state, 6) << "control and alt; system and lock keys are not reported";
    SDL_SetModState(KMOD_RSHIFT);
    EXPECT_EQ(frame().mod_state, 1);
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(frame().mod_state, 0);
}

// Control pressed, the wheel turned and Control let go within one frame: the
// frame sees the wheel with Control held, and the release comes in the next.
TEST_F(Sdl2Events, AWheelTurnKeepsTheModifiersItWasTurnedWith) {
    open_main();
    SDL_SetModState(KMOD_NONE);  // as the pump leaves it after the release
    // The event itself carries the control bit, the only trace left of it once the state reads as
    // none.
    key(SDL_SCANCODE_LCTRL, KMOD_LCTRL);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = window->id;
    wheel.wheel.y = -1;
    push(wheel);
    SDL_Event up{};
    up.type = SDL_KEYUP;
    up.key.windowID = window->id;
    up.key.state = SDL_RELEASED;
    up.key.keysym.scancode = SDL_SCANCODE_LCTRL;
    up.key.keysym.mod = KMOD_NONE;
    push(up);
    zt_window_input in = frame();
    EXPECT_EQ(in.scroll_dy, -1.0f);
    // SDL's state already says that no modifier is held, so this 2 can only come from the events.
    EXPECT_EQ(in.mod_state, 2) << "Control held with the wheel";
    in = frame();
    EXPECT_EQ(in.scroll_dy, 0.0f);
    EXPECT_EQ(in.mod_state, 0) << "the release in the next frame";
}

// The dummy driver gives no window keyboard or mouse focus: what is read from
// the devices stays out of the record, and the pointer keeps its last event position.
TEST_F(Sdl2Events, WithoutFocusHeldKeysButtonsAndTouchesStayEmpty) {
    open_main();
    // The checks below hold only without focus, so the test is skipped where the driver gives it.
    if (SDL_GetKeyboardFocus() != nullptr || SDL_GetMouseFocus() != nullptr) {
        GTEST_SKIP() << "this video driver gives the window focus";
    }
    button(true, SDL_BUTTON_LEFT, 12, 34);
    key(SDL_SCANCODE_A);
    zt_window_input in = frame();
    EXPECT_EQ(in.l_down, 1);
    EXPECT_EQ(in.key, ZT_KEY_A);
    in = frame();
    // No event arrived in this frame; the position comes from the earlier press.
    EXPECT_EQ(in.mouse_x, 12.0f) << "no focus: the mouse state does not replace it";
    EXPECT_EQ(in.mouse_y, 34.0f);
    EXPECT_EQ(in.mouse_in, 0);
    EXPECT_EQ(in.l_held, 0);
    EXPECT_EQ(in.r_held, 0);
    EXPECT_EQ(in.touch_count, 0);
    // Fatal, so that a wrong array gives one failure and not one for each key.
    for (int code = 0; code < ZT_KEY_COUNT; code++) ASSERT_EQ(in.keys_held[code], 0) << code;
    EXPECT_EQ(in.has_accel, 0);
    EXPECT_EQ(in.has_gyro, 0);
    EXPECT_EQ(in.accel[0], 0.0f);
    EXPECT_EQ(in.gyro[2], 0.0f);
}

TEST_F(Sdl2Events, CloseWindowUnlinksAndShutdownClosesTheRest) {
    open_main();
    zt_sdl2_window* second = open(100, 100);
    zt_sdl2_window* third = open(100, 100);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(zt_sdl2_main_window(), window);
    // New windows go to the front of the list, which now runs third, second, window.
    EXPECT_EQ(zt_sdl2_first_window(), third);
    zt_sdl2_close_window(second);
    EXPECT_EQ(zt_sdl2_first_window(), third);
    // Taking out the middle window must join its neighbours.
    EXPECT_EQ(third->next, window);
    zt_sdl2_close_window(window);
    // When the main window closes, the one that remains takes its place.
    EXPECT_EQ(zt_sdl2_main_window(), third);
    // The third window is still open here and has to be closed by the shutdown itself.
    zt_sdl2_shutdown();
    EXPECT_FALSE(zt_sdl2_started());
    EXPECT_EQ(zt_sdl2_first_window(), nullptr);
}

TEST_F(Sdl2Events, OpenWindowStartsTheBackendItself) {
    // Shows that the start checked below is the work of open_window and not of the fixture.
    ASSERT_FALSE(zt_sdl2_started());
    void* w = zt_sdl2_open_window("lazy", 64, 64);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(zt_sdl2_started());
}

}  // namespace

// --- what the pump reads from the devices ---------------------------------------------

namespace {

// Fills in by hand the snapshot that a pump would take from the devices, so focus, touches and
// sensors can be tested on a machine that has none of them. The events fixture supplies the
// windows.
class Sdl2Snapshot : public Sdl2Events {
protected:
    zt_window_input applied(const zt_sdl2_snapshot& snapshot, zt_sdl2_window* target) {
        // Applied without a pump in between, so the record shows this snapshot and not what the
        // real devices say.
        zt_sdl2_apply_snapshot(target, snapshot);
        zt_window_input input;
        zt_sdl2_get_input(target, &input);
        return input;
    }
};

TEST_F(Sdl2Snapshot, TouchesAreAtMostTenAndScaledToTheWindowInUnits) {
    struct Row {
        const char* scale;
        int units_w, units_h;
    };
    for (const Row& row : {Row{"1", 320, 240}, Row{"2", 160, 120}}) {
        SCOPED_TRACE(row.scale);
        setenv("ZENTRO_UI_SCALE", row.scale, 1);
        open_main(320, 240);
        zt_sdl2_snapshot s;
        // Twelve touches are offered: the first ten are taken and the last two refused. x rises
        // while y falls, so swapped axes would be noticed.
        for (int i = 0; i < 12; i++) {
            EXPECT_EQ(zt_sdl2_snapshot_add_touch(s, 0.05f * static_cast<float>(i), 1.0f - 0.05f * static_cast<float>(i)),
                      i < ZT_MAX_TOUCHES)
                << i;
        }
        ASSERT_EQ(s.touch_count, ZT_MAX_TOUCHES);
        s.keyboard_focus = window->window;
        zt_window_input in = applied(s, window);
        EXPECT_EQ(in.win_w, row.units_w);
        EXPECT_EQ(in.touch_count, ZT_MAX_TOUCHES);
        for (int i = 0; i < ZT_MAX_TOUCHES; i++) {
            SCOPED_TRACE(i);
            // Touch positions are fractions of the window. Touch 3, at 0.15 and 0.85, lands at 48,
            // 204 in 320 by 240 units, and at 24, 102 when the scale is 2.
            EXPECT_FLOAT_EQ(in.touch_x[i], 0.05f * static_cast<float>(i) * static_cast<float>(row.units_w));
            EXPECT_FLOAT_EQ(in.touch_y[i], (1.0f - 0.05f * static_cast<float>(i)) * static_cast<float>(row.units_h));
        }
        // The same snapshot is used again with only the focus changed, so the difference in
        // touches comes from the focus alone.
        s.keyboard_focus = nullptr;
        s.mouse_focus = window->window;
        EXPECT_EQ(applied(s, window).touch_count, ZT_MAX_TOUCHES) << "mouse focus is enough";
        s.mouse_focus = nullptr;
        EXPECT_EQ(applied(s, window).touch_count, 0) << "without focus no touches";
        // The next round needs a backend started afresh with its own scale.
        zt_sdl2_shutdown();
    }
}

TEST_F(Sdl2Snapshot, SensorFieldsReachEveryWindowWithOrWithoutFocus) {
    open_main();
    zt_sdl2_window* second = open(100, 100);
    ASSERT_NE(second, nullptr);
    zt_sdl2_snapshot s;
    s.has_accel = 1;
    s.accel[0] = 0.5f;
    s.accel[1] = -9.8f;
    s.accel[2] = 2.0f;
    s.keyboard_focus = window->window;
    for (zt_sdl2_window* w : {window, second}) {
        SCOPED_TRACE(w == window ? "focused" : "other");
        zt_window_input in = applied(s, w);
        EXPECT_EQ(in.has_accel, 1);
        EXPECT_EQ(in.has_gyro, 0);
        EXPECT_EQ(in.accel[0], 0.5f);
        EXPECT_EQ(in.accel[1], -9.8f);
        EXPECT_EQ(in.accel[2], 2.0f);
        EXPECT_EQ(in.gyro[0], 0.0f);
    }
    // Switches the sensors over in the same snapshot. The old readings are cleared by hand,
    // because the flag and the values are separate fields and the values are checked too.
    s.has_accel = 0;
    s.has_gyro = 1;
    s.gyro[2] = 1.25f;
    std::memset(s.accel, 0, sizeof s.accel);
    zt_window_input in = applied(s, second);
    EXPECT_EQ(in.has_accel, 0);
    EXPECT_EQ(in.accel[1], 0.0f);
    EXPECT_EQ(in.has_gyro, 1);
    EXPECT_EQ(in.gyro[2], 1.25f);
}

TEST(Sdl2TextInput, RectangleIsScaledToWindowPixels) {
    struct Row {
        float x, y, w, h, scale;
        SDL_Rect rect;
    };
    // Each value is multiplied by the scale and rounded to the nearest whole number: 100.3 * 2 =
    // 200.6 gives 201, and the tie 3.5 * 3 = 10.5 gives 10. NaN becomes 0 and huge values stop at
    // one thousand million either way, since converting a float that does not fit into an int is
    // undefined.
    const Row rows[] = {
        {10, 20, 100, 18, 1, {10, 20, 100, 18}},
        {10.7f, 20.2f, 100.3f, 18.6f, 2, {21, 40, 201, 37}},
        {3.5f, 1.1f, 7.2f, 4.9f, 3, {10, 3, 22, 15}},
        {-2.5f, 0, 0.1f, 0.2f, 2, {-5, 0, 0, 0}},
        {NAN, INFINITY, -1e30f, NAN, 2, {0, 1000000000, -1000000000, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.x << ", " << row.y << " × " << row.scale);
        SDL_Rect r = zt_sdl2_text_input_rect(row.x, row.y, row.w, row.h, row.scale);
        EXPECT_EQ(r.x, row.rect.x);
        EXPECT_EQ(r.y, row.rect.y);
        EXPECT_EQ(r.w, row.rect.w);
        EXPECT_EQ(r.h, row.rect.h);
    }
}

}  // namespace

// Waiting for events. A wait blocks until a wake-up (from any thread) and
// answers true; it does not block at all while the last pump took events or
// an event is queued, or while a screenshot is due. A guard of many seconds
// turns a wait that never ends into a failure.
TEST_F(Sdl2Events, WaitsEndByAWakeUpAndNeverBlockWhileThereIsWorkToShow) {
    // Twice the guard, so a wait that ends only by its own timeout still fails the time check.
    constexpr int LONG_WAIT_MS = 60000;
    constexpr double HANG_GUARD_MS = 30000;
    auto timed_wait = [](bool* answer) {
        // The steady clock is not moved by changes to the system time, which could fake a long or
        // a short wait.
        auto start = std::chrono::steady_clock::now();
        *answer = zt_sdl2_wait_events(LONG_WAIT_MS);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    open_main();
    bool answer = false;

    key(SDL_SCANCODE_A);
    frame();
    EXPECT_LT(timed_wait(&answer), HANG_GUARD_MS);
    EXPECT_FALSE(answer) << "the last pump took a key";

    // An empty pump clears the reason of the step before, so the key queued next is the only thing
    // that can keep the wait from blocking.
    frame();
    key(SDL_SCANCODE_B);
    EXPECT_LT(timed_wait(&answer), HANG_GUARD_MS);
    EXPECT_FALSE(answer) << "a key is queued";
    // The wait left the key in the queue for the next pump.
    EXPECT_EQ(frame().key, ZT_KEY_A + 1);

    // The frame just checked took a key; one more, with nothing queued, is needed before a wait
    // will block.
    frame();
    std::thread waker([] {
        // Gives the main thread time to block first. If it is late, the wake-up comes before the
        // wait, the case tried next.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        zt_sdl2_wake();
    });
    EXPECT_LT(timed_wait(&answer), HANG_GUARD_MS);
    EXPECT_TRUE(answer) << "woken from another thread";
    // The checks above are not fatal, so the join is always reached; destroying a thread that was
    // not joined would end the program.
    waker.join();

    frame();
    zt_sdl2_wake();  // during a frame, after its pump
    EXPECT_LT(timed_wait(&answer), HANG_GUARD_MS) << "a wake-up before the wait is kept";
    EXPECT_TRUE(answer);
    EXPECT_EQ(frame().key, 0) << "the wake-up carries no input";

    // The folder is not expected to exist, so no picture is left behind.
    setenv("ZENTRO_SHOT", "/nonexistent/shot.bmp", 1);
    zt_sdl2_screenshot_reset();
    // Pumps with nothing queued, so the screenshot is the one reason left for the wait to return
    // at once.
    frame();
    EXPECT_LT(timed_wait(&answer), HANG_GUARD_MS);
    EXPECT_FALSE(answer) << "a screenshot is due";
}
