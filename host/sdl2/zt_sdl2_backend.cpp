// The SDL2 backend's table, start and shutdown, window records, the per-frame
// event pump and the window input snapshot.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt_sdl2_internal.h"
#include "zt_sdl2_screen.h"
#include "zt_utf8.h"

namespace {

// Defined below.
void zt_sdl2_move_window(void* window, int x, int y);
bool zt_sdl2_display_bounds(int x, int y, int* out_x, int* out_y, int* out_w, int* out_h);

constexpr int MAX_TOUCHES = ZT_MAX_TOUCHES;

// One instance, g, holds the state that the functions here share. Each window record in the list
// carries its own input snapshot, while the scale, the sensors and the held-back event belong to
// the backend as a whole.
struct Backend {
    bool initialised = false;
    float scale = 1.0f;
    zt_sdl2_window* windows = nullptr;  // newest first
    SDL_Sensor* accel = nullptr;
    SDL_Sensor* gyro = nullptr;
    // The single event that did not fit into the last frame. It means something only while
    // has_pending is true, and it is applied before anything newer is taken from SDL's queue.
    SDL_Event pending{};
    bool has_pending = false;
    bool events_seen = false;  // the last pump took an event other than a wake-up
    // The modifier keys as of the last key event applied (or the last frame):
    // SDL's own state already counts the events held back for the next frame.
    SDL_Keymod applied_mod = KMOD_NONE;
};

// The modifiers that zt_sdl2_mod_bits can report. Masking with them keeps a change of Caps Lock or
// Num Lock from holding an event back.
constexpr Uint16 REPORTED_MODS = KMOD_SHIFT | KMOD_CTRL | KMOD_ALT;

Backend g;

// --- key codes -------------------------------------------------------------------

constexpr int FIRST_LETTER_SCANCODE = SDL_SCANCODE_A;   // 4
constexpr int LAST_LETTER_SCANCODE = SDL_SCANCODE_Z;    // 29
constexpr int FIRST_DIGIT_SCANCODE = SDL_SCANCODE_1;    // 30, digits 1..9
constexpr int LAST_DIGIT_SCANCODE = SDL_SCANCODE_9;     // 38
constexpr int FIRST_F_SCANCODE = SDL_SCANCODE_F1;       // 58
constexpr int LAST_F_SCANCODE = SDL_SCANCODE_F12;       // 69

// --- helpers -----------------------------------------------------------------------

int units_of(int pixels, float scale) {
    // Rounds to the nearest unit: 1000 pixels at scale 1.5 are 666.67, plus 0.5 is 667.17, cut to
    // 667.
    return static_cast<int>(std::trunc(static_cast<double>(pixels) / scale + 0.5));
}

// Returns NULL for an id that is no longer in the list, such as an event queued before its window
// was closed; translate then drops the event as applied.
zt_sdl2_window* find_window(Uint32 id) {
    for (zt_sdl2_window* w = g.windows; w != nullptr; w = w->next) {
        if (w->id == id) return w;
    }
    return nullptr;
}

// Clears only what lasts one frame: button edges, wheel, key, text, drop and close. The pointer
// position stays, because a window without the mouse gets no new one from the snapshot, and
// must_show stays set too.
void reset_frame_fields(zt_sdl2_window* w) {
    zt_window_input& in = w->input;
    in.l_down = in.l_up = in.r_down = in.r_up = 0;
    in.scroll_dx = in.scroll_dy = 0.0f;
    in.key = in.key_mod = in.key_repeat = 0;
    in.text[0] = '\0';
    in.drop_file[0] = '\0';
    in.close = 0;
    w->moved = false;
}

// Setting moved tells zt_sdl2_apply_snapshot to keep this position. SDL's own mouse state may
// already be ahead of the events applied to this frame.
void move_pointer(zt_sdl2_window* w, Sint32 x, Sint32 y) {
    w->input.mouse_x = static_cast<float>(x) / g.scale;
    w->input.mouse_y = static_cast<float>(y) / g.scale;
    w->moved = true;
}

// Applies one event to the window records. False: the event does not fit into
// this frame and must be applied first in the next one.
bool translate(SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        for (zt_sdl2_window* w = g.windows; w != nullptr; w = w->next) w->input.close = 1;
        return true;
    case SDL_WINDOWEVENT: {
        zt_sdl2_window* w = find_window(event.window.windowID);
        if (w == nullptr) return true;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) w->input.close = 1;
        w->must_show = true;  // exposed, resized, shown again...: the next frame is shown whole
        return true;
    }
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        for (zt_sdl2_window* w = g.windows; w != nullptr; w = w->next) {
            w->must_show = true;
            // After a target reset a whole redraw is enough, but a device reset also loses the
            // textures, so the window's screen is told as well.
            if (event.type == SDL_RENDER_DEVICE_RESET) zt_sdl2_screen_lost(w->screen);
        }
        return true;
    case SDL_KEYUP:
    case SDL_KEYDOWN: {
        zt_sdl2_window* w = find_window(event.key.windowID);
        if (w == nullptr) return true;
        // A modifier that changes after this frame's wheel turn waits for the
        // next frame, so Ctrl+wheel is seen with Ctrl however fast it is let go.
        const bool mods_change = ((event.key.keysym.mod ^ g.applied_mod) & REPORTED_MODS) != 0;
        if (mods_change && (w->input.scroll_dx != 0.0f || w->input.scroll_dy != 0.0f)) return false;
        // A release has no field of its own and only updates the modifiers; that a key is up shows
        // in keys_held, which comes from the snapshot.
        if (event.type == SDL_KEYUP) {
            g.applied_mod = static_cast<SDL_Keymod>(event.key.keysym.mod);
            return true;
        }
        // A frame has room for one key press. With A and B pressed between two pumps, A is
        // reported now and B in the next frame. The test comes before applied_mod changes, so a
        // press held back does not alter this frame's modifiers.
        if (w->input.key != 0) return false;
        g.applied_mod = static_cast<SDL_Keymod>(event.key.keysym.mod);
        w->input.key = zt_sdl2_key_code(event.key.keysym.scancode);
        w->input.key_mod = zt_sdl2_mod_bits(event.key.keysym.mod);
        w->input.key_repeat = event.key.repeat != 0 ? 1 : 0;
        return true;
    }
    case SDL_TEXTINPUT: {
        zt_sdl2_window* w = find_window(event.text.windowID);
        if (w == nullptr) return true;
        const char* add = event.text.text;
        size_t have = std::strlen(w->input.text);
        // The length is bounded by the event's fixed array, so the copy does not depend on a
        // terminator being there.
        size_t more = strnlen(add, sizeof event.text.text);
        if (have + more > ZT_SDL2_TEXT_MAX) {
            // Text that would overflow waits for the next frame, where the buffer starts empty. If
            // it is too long even for an empty buffer, waiting would not help, so it is cut to
            // what fits.
            if (have != 0) return false;
            more = zt_utf8_fit(add, more, ZT_SDL2_TEXT_MAX);
        }
        std::memcpy(w->input.text + have, add, more);
        w->input.text[have + more] = '\0';
        return true;
    }
    case SDL_MOUSEMOTION: {
        zt_sdl2_window* w = find_window(event.motion.windowID);
        if (w == nullptr) return true;
        // Movement after a left press or release waits, so the frame reports the click together
        // with the position where it happened.
        if (w->input.l_down != 0 || w->input.l_up != 0) return false;
        move_pointer(w, event.motion.x, event.motion.y);
        return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        zt_sdl2_window* w = find_window(event.button.windowID);
        if (w == nullptr) return true;
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // A frame carries at most one left edge. A quick click therefore gives l_down in one frame
        // and l_up in the next, each with its own position. Right edges are not separated this
        // way, so both may arrive in one frame.
        bool left = event.button.button == SDL_BUTTON_LEFT;
        // A held-back event takes effect only when applied: it moves no pointer now.
        if (left && (w->input.l_down != 0 || w->input.l_up != 0)) return false;
        move_pointer(w, event.button.x, event.button.y);
        if (left) {
            (down ? w->input.l_down : w->input.l_up) = 1;
        } else if (event.button.button == SDL_BUTTON_RIGHT) {
            (down ? w->input.r_down : w->input.r_up) = 1;
        }
        return true;
    }
    case SDL_MOUSEWHEEL: {
        zt_sdl2_window* w = find_window(event.wheel.windowID);
        if (w == nullptr) return true;
        // Wheel turns add up within a frame: two events of 1 give scroll_dy 2.
        w->input.scroll_dx += static_cast<float>(event.wheel.x);
        w->input.scroll_dy += static_cast<float>(event.wheel.y);
        return true;
    }
    case SDL_DROPFILE:
    case SDL_DROPTEXT: {
        // The event owns its text in every case, also when it is dropped text.
        zt_sdl2_window* w = find_window(event.drop.windowID);
        if (w != nullptr && event.type == SDL_DROPFILE && event.drop.file != nullptr) {
            zt_utf8_copy(w->input.drop_file, ZT_SDL2_DROP_MAX + 1, event.drop.file);
        }
        // Freed here even when the window is unknown or the drop is plain text. Drop events are
        // never held back, so this runs once for each of them.
        SDL_free(event.drop.file);
        event.drop.file = nullptr;
        return true;
    }
    default:
        return true;
    }
}

// Applies events in arrival order until the queue is empty or one does not fit. The window records
// must have had their frame fields reset first, otherwise the held-back event would meet the same
// obstacle again.
void poll_events() {
    if (g.has_pending) {
        g.has_pending = false;
        // Works on a copy with has_pending already cleared; the event is put back only if
        // translate refuses it again.
        SDL_Event event = g.pending;
        if (!translate(event)) {
            g.pending = event;
            g.has_pending = true;
            return;
        }
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        // Input and window events want the frame after theirs too; a wake-up
        // has done its work by ending the wait.
        if (!zt_sdl2_is_wake_event(event)) g.events_seen = true;
        if (!translate(event)) {
            // Stopping here leaves the later events in SDL's queue, so none of them overtakes the
            // one held back.
            g.pending = event;
            g.has_pending = true;
            return;
        }
    }
}

// Reads the devices once per frame, so that the windows are filled from the same values. It must
// run after poll_events, because SDL updates these states as it pumps events. The touch count and
// sensor flags are only raised here, so the snapshot must come in with them at zero.
void take_snapshot(zt_sdl2_snapshot& s) {
    s.keyboard_focus = SDL_GetKeyboardFocus();
    int key_count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&key_count);
    if (keys != nullptr) zt_sdl2_held_keys(keys, key_count, s.held);

    int devices = SDL_GetNumTouchDevices();
    for (int d = 0; d < devices && s.touch_count < MAX_TOUCHES; d++) {
        SDL_TouchID touch = SDL_GetTouchDevice(d);
        // SDL answers 0 for a touch device that is not valid.
        if (touch == 0) continue;
        int fingers = SDL_GetNumTouchFingers(touch);
        for (int f = 0; f < fingers && s.touch_count < MAX_TOUCHES; f++) {
            SDL_Finger* finger = SDL_GetTouchFinger(touch, f);
            // SDL gives finger positions as fractions from 0 to 1; zt_sdl2_apply_snapshot turns
            // them into units of each window.
            if (finger != nullptr) zt_sdl2_snapshot_add_touch(s, finger->x, finger->y);
        }
    }

    // A missing sensor or a failed read leaves the flag unset and the values zero, so a partly
    // written reading is not passed on.
    if (g.accel != nullptr && SDL_SensorGetData(g.accel, s.accel, ZT_SDL2_SENSOR_VALUES) == 0) s.has_accel = 1;
    else std::memset(s.accel, 0, sizeof s.accel);
    if (g.gyro != nullptr && SDL_SensorGetData(g.gyro, s.gyro, ZT_SDL2_SENSOR_VALUES) == 0) s.has_gyro = 1;
    else std::memset(s.gyro, 0, sizeof s.gyro);

    // The global position is in desktop pixels, while SDL_GetMouseState below is relative to the
    // window that has the mouse focus.
    SDL_GetGlobalMouseState(&s.gmouse_x, &s.gmouse_y);
    s.mouse_focus = SDL_GetMouseFocus();
    s.buttons = SDL_GetMouseState(&s.mouse_x, &s.mouse_y);
    // With an event held back, the frame sees the modifiers as its own events left them.
    if (!g.has_pending) g.applied_mod = SDL_GetModState();
    s.mod_state = zt_sdl2_mod_bits(g.applied_mod);
}

// Sensors are optional: a failure leaves the handles NULL and does not stop the backend from
// starting. The first sensor found of each type is kept.
void open_sensors() {
    if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0) return;
    int count = SDL_NumSensors();
    for (int i = 0; i < count; i++) {
        SDL_SensorType type = SDL_SensorGetDeviceType(i);
        if (type == SDL_SENSOR_ACCEL && g.accel == nullptr) g.accel = SDL_SensorOpen(i);
        else if (type == SDL_SENSOR_GYRO && g.gyro == nullptr) g.gyro = SDL_SensorOpen(i);
    }
}

// The caller must have unlinked the record from g.windows. The renderer goes before the window it
// draws to, and the record is released with free because it came from calloc.
void destroy_window(zt_sdl2_window* w) {
    zt_sdl2_screen_free(w->screen);
    if (w->renderer != nullptr) SDL_DestroyRenderer(w->renderer);
    if (w->window != nullptr) SDL_DestroyWindow(w->window);
    std::free(w);
}

// The entries are positional, so their order must match the slots of zt_graphics_backend. The last
// two functions are declared at the top because they are defined further down.
const zt_graphics_backend SDL2_BACKEND = {
    "sdl2",
    zt_sdl2_init,
    zt_sdl2_shutdown,
    zt_sdl2_open_window,
    zt_sdl2_close_window,
    zt_sdl2_pump_events,
    zt_sdl2_get_input,
    zt_sdl2_render,
    zt_sdl2_text_width,
    zt_sdl2_frame_pace,
    zt_sdl2_set_clipboard,
    zt_sdl2_get_clipboard,
    zt_sdl2_text_input,
    zt_sdl2_wait_events,
    zt_sdl2_wake,
    zt_sdl2_move_window,
    zt_sdl2_display_bounds,
};

}  // namespace

// Translates by scancode, which is the key's place on the keyboard and not the character printed
// on it by the current layout.
int zt_sdl2_key_code(int scancode) {
    if (scancode >= FIRST_LETTER_SCANCODE && scancode <= LAST_LETTER_SCANCODE) {
        return ZT_KEY_A + (scancode - FIRST_LETTER_SCANCODE);
    }
    if (scancode >= FIRST_DIGIT_SCANCODE && scancode <= LAST_DIGIT_SCANCODE) {
        // SDL counts 1 to 9 and puts 0 after 9, hence the extra 1: the 3 key is scancode 32, which
        // gives ZT_KEY_0 + 1 + 2. The 0 key is handled in the switch below.
        return ZT_KEY_0 + 1 + (scancode - FIRST_DIGIT_SCANCODE);
    }
    if (scancode >= FIRST_F_SCANCODE && scancode <= LAST_F_SCANCODE) return ZT_KEY_F1 + (scancode - FIRST_F_SCANCODE);
    switch (scancode) {
    case SDL_SCANCODE_0: return ZT_KEY_0;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return ZT_KEY_ENTER;
    case SDL_SCANCODE_ESCAPE: return ZT_KEY_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return ZT_KEY_BACKSPACE;
    case SDL_SCANCODE_TAB: return ZT_KEY_TAB;
    case SDL_SCANCODE_SPACE: return ZT_KEY_SPACE;
    case SDL_SCANCODE_HOME: return ZT_KEY_HOME;
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_KP_PERIOD: return ZT_KEY_DELETE;
    case SDL_SCANCODE_END: return ZT_KEY_END;
    case SDL_SCANCODE_RIGHT: return ZT_KEY_RIGHT;
    case SDL_SCANCODE_LEFT: return ZT_KEY_LEFT;
    case SDL_SCANCODE_DOWN: return ZT_KEY_DOWN;
    case SDL_SCANCODE_UP: return ZT_KEY_UP;
    // Keys without a code of their own, the modifier keys among them, share ZT_KEY_OTHER.
    default: return ZT_KEY_OTHER;
    }
}

// SDL's combined masks cover the left and right keys, so either one sets the bit. Lock keys are
// dropped.
int zt_sdl2_mod_bits(int sdl_mod) {
    int bits = 0;
    if ((sdl_mod & KMOD_SHIFT) != 0) bits |= ZT_SDL2_MOD_SHIFT;
    if ((sdl_mod & KMOD_CTRL) != 0) bits |= ZT_SDL2_MOD_CTRL;
    if ((sdl_mod & KMOD_ALT) != 0) bits |= ZT_SDL2_MOD_ALT;
    return bits;
}

// Clamps instead of failing: with limits of 1 and 3, "2.5" gives 2.5, "9" gives 3, and "abc",
// which atof reads as 0, gives 1.
float zt_sdl2_parse_scale(const char* text) {
    if (text == nullptr || text[0] == '\0') return ZT_SDL2_SCALE_MIN;
    double value = std::atof(text);
    if (!(value >= ZT_SDL2_SCALE_MIN)) return ZT_SDL2_SCALE_MIN;  // also NaN
    if (value > ZT_SDL2_SCALE_MAX) return ZT_SDL2_SCALE_MAX;
    return static_cast<float>(value);
}

// The result is indexed by ZT_KEY codes, not scancodes. Several scancodes can share a code, so
// entries are only ever set in the loop: Enter counts as held while either Enter key is down.
// Scancode 0 is SDL's unknown key and is skipped.
void zt_sdl2_held_keys(const Uint8* state, int count, uint8_t held[ZT_KEY_COUNT]) {
    std::memset(held, 0, ZT_KEY_COUNT);
    for (int scancode = 1; scancode < count; scancode++) {
        if (state[scancode] != 0) held[zt_sdl2_key_code(scancode)] = 1;
    }
}

// Stores the position as given and answers false, changing nothing, once the arrays are full.
bool zt_sdl2_snapshot_add_touch(zt_sdl2_snapshot& s, float x, float y) {
    if (s.touch_count < 0 || s.touch_count >= MAX_TOUCHES) return false;
    s.touch_x[s.touch_count] = x;
    s.touch_y[s.touch_count] = y;
    s.touch_count++;
    return true;
}

// Turns the shared snapshot into one window's view. It runs after the events are applied and
// leaves their edges, key and text alone, filling in only lasting state such as held buttons, size
// and focus.
void zt_sdl2_apply_snapshot(zt_sdl2_window* w, const zt_sdl2_snapshot& s) {
    zt_window_input& in = w->input;
    bool mouse_in = s.mouse_focus != nullptr && s.mouse_focus == w->window;
    bool keyboard_in = s.keyboard_focus != nullptr && s.keyboard_focus == w->window;
    // A position set by an event this frame wins, so a click keeps its own place even if the mouse
    // has moved on since.
    if (mouse_in && !w->moved) {
        in.mouse_x = static_cast<float>(s.mouse_x) / g.scale;
        in.mouse_y = static_cast<float>(s.mouse_y) / g.scale;
    }
    // Held buttons count only for the window under the mouse; the others see them as up.
    in.l_held = mouse_in && (s.buttons & SDL_BUTTON_LMASK) != 0 ? 1 : 0;
    in.r_held = mouse_in && (s.buttons & SDL_BUTTON_RMASK) != 0 ? 1 : 0;
    in.mod_state = s.mod_state;
    int pw = 0, ph = 0;
    SDL_GetWindowSize(w->window, &pw, &ph);
    in.win_w = units_of(pw, g.scale);
    in.win_h = units_of(ph, g.scale);
    // The window position and the global mouse position stay in desktop pixels, unlike the size
    // and the window's own mouse position, which are divided by the scale.
    SDL_GetWindowPosition(w->window, &in.win_x, &in.win_y);
    in.mouse_in = mouse_in ? 1 : 0;
    in.gmouse_x = static_cast<float>(s.gmouse_x);
    in.gmouse_y = static_cast<float>(s.gmouse_y);
    if (keyboard_in) std::memcpy(in.keys_held, s.held, sizeof in.keys_held);
    else std::memset(in.keys_held, 0, sizeof in.keys_held);
    // The snapshot does not say which window a finger is on, so touches go to the window with the
    // keyboard or the mouse focus, and to both if these differ. A finger at 0.25 in a window 800
    // units wide lands at 200.
    if (keyboard_in || mouse_in) {
        in.touch_count = s.touch_count;
        for (int i = 0; i < MAX_TOUCHES; i++) {
            in.touch_x[i] = i < s.touch_count ? s.touch_x[i] * static_cast<float>(in.win_w) : 0.0f;
            in.touch_y[i] = i < s.touch_count ? s.touch_y[i] * static_cast<float>(in.win_h) : 0.0f;
        }
    } else {
        // The old coordinates are left in place here, so readers must go by touch_count.
        in.touch_count = 0;
    }
    in.has_accel = s.has_accel;
    in.has_gyro = s.has_gyro;
    std::memcpy(in.accel, s.accel, sizeof in.accel);
    std::memcpy(in.gyro, s.gyro, sizeof in.gyro);
    in.zoom = 0.0f;
}

bool zt_sdl2_started(void) { return g.initialised; }

zt_sdl2_window* zt_sdl2_first_window(void) { return g.windows; }

// New windows are put at the head of the list, so the tail is the oldest one still open. Once the
// first window is closed, the next oldest takes its place.
zt_sdl2_window* zt_sdl2_main_window(void) {
    zt_sdl2_window* w = g.windows;
    while (w != nullptr && w->next != nullptr) w = w->next;
    return w;
}

extern "C" {

const zt_graphics_backend* zt_sdl2_backend(void) { return &SDL2_BACKEND; }

float zt_sdl2_ui_scale(void) { return g.scale; }

// Can be called repeatedly: once started, it returns true at once. The flag is set only after the
// steps that can fail, and a TTF failure undoes SDL_Init, so a later call can try again from the
// beginning.
bool zt_sdl2_init(void) {
    if (g.initialised) return true;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "zentro-sdl2: SDL_Init: %s\n", SDL_GetError());
        std::fflush(stderr);
        return false;
    }
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "zentro-sdl2: TTF_Init: %s\n", TTF_GetError());
        std::fflush(stderr);
        SDL_Quit();
        return false;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    // Where SDL offers an on-screen keyboard, active text input could bring it up, so it starts
    // off there. Elsewhere it starts on, so that typed characters arrive as SDL_TEXTINPUT events.
    if (SDL_HasScreenKeyboardSupport()) SDL_StopTextInput();
    else SDL_StartTextInput();
    // Read before any window exists, since sizes, pointer positions and drawing all depend on the
    // same scale.
    g.scale = zt_sdl2_parse_scale(std::getenv("ZENTRO_UI_SCALE"));
    open_sensors();
    zt_sdl2_wait_start();
    g.initialised = true;
    return true;
}

void zt_sdl2_shutdown(void) {
    if (!g.initialised) return;
    while (g.windows != nullptr) zt_sdl2_close_window(g.windows);
    if (g.accel != nullptr) SDL_SensorClose(g.accel);
    if (g.gyro != nullptr) SDL_SensorClose(g.gyro);
    // open_sensors opens a sensor only when its handle is NULL, so these must be cleared for a
    // later start to find them again.
    g.accel = g.gyro = nullptr;
    // Fonts must be closed while SDL_ttf is still running, so the cache is emptied before
    // TTF_Quit.
    zt_sdl2_font_cache_clear();
    TTF_Quit();
    SDL_Quit();
    g.initialised = false;
}

void* zt_sdl2_open_window(const char* title, int width, int height) {
    if (!zt_sdl2_init()) return nullptr;
    // Zeroed memory gives the record an empty input, no held keys and no pointer movement before
    // the first pump.
    auto* w = static_cast<zt_sdl2_window*>(std::calloc(1, sizeof(zt_sdl2_window)));
    if (w == nullptr) return nullptr;
    w->window = SDL_CreateWindow(title != nullptr ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                 height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (w->window == nullptr) {
        std::fprintf(stderr, "zentro-sdl2: janela: %s\n", SDL_GetError());
        std::fflush(stderr);
        std::free(w);
        return nullptr;
    }
    w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_ACCELERATED);
    // Without an accelerated renderer the window falls back to software drawing; it is given up
    // only when both fail.
    if (w->renderer == nullptr) w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE);
    if (w->renderer == nullptr) {
        std::fprintf(stderr, "zentro-sdl2: renderer: %s\n", SDL_GetError());
        std::fflush(stderr);
        SDL_DestroyWindow(w->window);
        std::free(w);
        return nullptr;
    }
    SDL_SetRenderDrawBlendMode(w->renderer, SDL_BLENDMODE_BLEND);
    w->id = SDL_GetWindowID(w->window);
    w->input.win_w = width;
    w->input.win_h = height;
    w->screen = zt_sdl2_screen_new();  // NULL only without memory: frames are then drawn through draw_list
    // Linked in only after everything that can fail has succeeded, so the list holds no record
    // without a window and a renderer.
    w->next = g.windows;
    g.windows = w;
    return w;
}

}  // extern "C"

namespace {

// Puts the window's top-left corner at (x, y) on the desktop, in pixels.
void zt_sdl2_move_window(void* window, int x, int y) {
    auto* w = static_cast<zt_sdl2_window*>(window);
    if (w == nullptr || w->window == nullptr) return;
    SDL_SetWindowPosition(w->window, x, y);
    // Stored at once so that a reader sees the new place before the next pump, which replaces it
    // with what SDL reports.
    w->input.win_x = x;
    w->input.win_y = y;
}

// The usable bounds of the display holding (x, y), else of the first display.
bool zt_sdl2_display_bounds(int x, int y, int* out_x, int* out_y, int* out_w, int* out_h) {
    const int count = SDL_GetNumVideoDisplays();
    if (count <= 0) return false;
    // Display 0 stands when the point lies on no display, for instance in a gap between two
    // monitors.
    int display = 0;
    const SDL_Point point{x, y};
    for (int i = 0; i < count; i++) {
        SDL_Rect whole{};
        // The right and bottom edges do not belong to a rectangle: with two displays 1920 wide
        // side by side, x = 1919 is on the first and x = 1920 on the second.
        if (SDL_GetDisplayBounds(i, &whole) == 0 && SDL_PointInRect(&point, &whole)) {
            display = i;
            break;
        }
    }
    SDL_Rect usable{};
    // The usable area leaves out space taken by the system, such as a taskbar; the full bounds
    // serve if SDL cannot tell. When both fail, the outputs are left untouched.
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0 && SDL_GetDisplayBounds(display, &usable) != 0) return false;
    *out_x = usable.x;
    *out_y = usable.y;
    *out_w = usable.w;
    *out_h = usable.h;
    return true;
}

}  // namespace

extern "C" {

// The handle is only compared with the list until a match is found, so one that is not in the list
// is ignored without being read.
void zt_sdl2_close_window(void* window) {
    auto* target = static_cast<zt_sdl2_window*>(window);
    if (target == nullptr) return;
    // Walks the links themselves, so removing the newest window and removing a later one are the
    // same assignment.
    for (zt_sdl2_window** link = &g.windows; *link != nullptr; link = &(*link)->next) {
        if (*link == target) {
            *link = target->next;
            // Closing the window that held the keys leaves none with them: the
            // keys go to the first window opened (the program's main window),
            // which is not raised over the windows still open.
            const bool had_keys = target->window != nullptr && SDL_GetKeyboardFocus() == target->window;
            // The focus had to be asked for before this line, because afterwards neither the
            // record nor its SDL window exists.
            destroy_window(target);
            if (had_keys && g.windows != nullptr) {
                zt_sdl2_window* first = g.windows;
                while (first->next != nullptr) first = first->next;
                if (first->window != nullptr) SDL_SetWindowInputFocus(first->window);
            }
            return;
        }
    }
}

// The order matters: the last frame's fields are cleared, the events are applied, and only then is
// the device state read and spread over the windows. Clearing any later would wipe out the input
// just received.
void zt_sdl2_pump_events(void) {
    if (!g.initialised) return;
    for (zt_sdl2_window* w = g.windows; w != nullptr; w = w->next) reset_frame_fields(w);
    g.events_seen = false;
    poll_events();
    zt_sdl2_snapshot snapshot;
    take_snapshot(snapshot);
    for (zt_sdl2_window* w = g.windows; w != nullptr; w = w->next) zt_sdl2_apply_snapshot(w, snapshot);
}

bool zt_sdl2_wait_events(int timeout_ms) {
    // events_seen keeps its value until the next pump, so a frame that took events is followed by
    // another without sleeping, and only a pump that found none lets the wait begin.
    if (!g.initialised || g.has_pending || g.events_seen || zt_sdl2_screenshot_pending()) return false;
    return zt_sdl2_wait(timeout_ms);
}

void zt_sdl2_get_input(void* window, zt_window_input* input) {
    if (window == nullptr || input == nullptr) return;
    // Copies the record without clearing it, so reading twice between pumps gives the same clicks
    // and keys both times.
    std::memcpy(input, &static_cast<zt_sdl2_window*>(window)->input, sizeof *input);
}

}  // extern "C"
