// The SDL2 backend: windows, events, the draw-list renderer, fonts, clipboard,
// text input, frame pacing and screenshots.
//
// Every coordinate exchanged with the rest of the program is in interface units:
// window pixels divided by the interface scale (ZENTRO_UI_SCALE, 1 to 3, read
// when the backend starts). Draw lists are scaled up, input is scaled down.
#pragma once

struct zt_graphics_backend;
struct zt_window_input;
struct zt_draw_list;
struct SDL_Renderer;
struct _TTF_Font;

extern "C" {

// The SDL2 backend's table, named "sdl2".
const zt_graphics_backend* zt_sdl2_backend(void);

// The table's slots. open_window, text_width and the clipboard and text-input
// slots start the backend themselves when it is not started yet.
bool zt_sdl2_init(void);
void zt_sdl2_shutdown(void);
void* zt_sdl2_open_window(const char* title, int width, int height);
void zt_sdl2_close_window(void* window);
void zt_sdl2_pump_events(void);
void zt_sdl2_get_input(void* window, zt_window_input* input);
void zt_sdl2_render(void* window, const zt_draw_list* list);
float zt_sdl2_text_width(const char* text, float size);
void zt_sdl2_frame_pace(void);
bool zt_sdl2_set_clipboard(const char* text);
char* zt_sdl2_get_clipboard(void);  // malloc'ed, owned by the caller
void zt_sdl2_text_input(bool on, float x, float y, float w, float h);
// Waits for the next event or wake-up, at most timeout_ms, and answers true;
// false at once while events are queued or were just taken, a held-back
// event is waiting or a screenshot is due.
bool zt_sdl2_wait_events(int timeout_ms);
// Ends a wait_events in progress; any thread.
void zt_sdl2_wake(void);

// Draws every command of the list over what the renderer shows, in order,
// scaled by the interface scale: the renderer's pixels are read back, drawn
// into and copied again. Nothing but fonts is kept between calls.
void zt_sdl2_draw_list(SDL_Renderer* renderer, const zt_draw_list* list);

// The cached font of a pixel size and style (0 regular, 1 medium, 2 outlined
// icons, 3 filled icons; any other style is 0), or NULL when its file is
// missing. The cache owns the font.
_TTF_Font* zt_sdl2_font(int pixel_size, int style);
// The font that draws the whole text: the style's own, except that a regular
// or medium text with a character that face lacks and the fallback face (DejaVu
// Sans or a system font) has is drawn and measured in the fallback face.
_TTF_Font* zt_sdl2_font_for_text(int pixel_size, int style, const char* text);
// Closes every cached font and forgets which font files were missing.
void zt_sdl2_font_cache_clear(void);

// The interface scale in force (1.0 until the backend starts).
float zt_sdl2_ui_scale(void);

// A left press waiting in the event queue: in the first window opened (the
// program's main window) or another, at (x, y) in that window's interface
// units, and at (desktop_x, desktop_y) in desktop pixels.
struct zt_sdl2_queued_press {
    bool main_window;
    float x, y;
    float desktop_x, desktop_y;
};
// Answers true to end the look.
using zt_sdl2_press_visit = bool (*)(const zt_sdl2_queued_press* press, void* data);
// Pumps the window system's events into the queue and shows `visit` the left
// presses waiting there (a touch's made-up presses left out), oldest first,
// without taking or changing any event. True when `visit` ended the look;
// false at once when the backend is not started. The thread that owns the
// windows only.
bool zt_sdl2_peek_presses(zt_sdl2_press_visit visit, void* data);

}  // extern "C"
