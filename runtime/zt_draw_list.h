// Draw lists: the flat lists of draw commands (rectangles, circles, lines,
// text, images, polygons, clipping) in window coordinates that a graphics
// backend renders. Four lists are preallocated for the whole process and
// reused, so drawing a frame allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct zt_image;

inline constexpr int ZT_DRAW_LIST_COUNT = 4;
inline constexpr int ZT_DRAW_LIST_CAPACITY = 8192;
inline constexpr size_t ZT_DRAW_PAYLOAD_SIZE = 128;
inline constexpr size_t ZT_DRAW_TEXT_MAX = ZT_DRAW_PAYLOAD_SIZE - 1;
inline constexpr int ZT_DRAW_POINTS_MAX = 16;

// Command kinds, and the fields each uses.
inline constexpr int ZT_DRAW_CLEAR = 0;          // colour
inline constexpr int ZT_DRAW_RECT = 1;           // x, y, w, h, colour
inline constexpr int ZT_DRAW_ROUND_RECT = 2;     // x, y, w, h, extra = corner radius, colour
inline constexpr int ZT_DRAW_CIRCLE = 3;         // x, y = centre, extra = radius, colour
inline constexpr int ZT_DRAW_LINE = 4;           // x, y = first point, w, h = second point, extra = thickness
inline constexpr int ZT_DRAW_RECT_OUTLINE = 5;   // x, y, w, h, extra = thickness, colour
inline constexpr int ZT_DRAW_RING = 6;           // x, y = centre, extra = outer radius, w = thickness, colour
inline constexpr int ZT_DRAW_SET_CLIP = 7;       // x, y, w, h
inline constexpr int ZT_DRAW_RESET_CLIP = 8;     // none
inline constexpr int ZT_DRAW_TEXT = 9;           // x = left edge, y = baseline, size, extra = style, colour, text
inline constexpr int ZT_DRAW_IMAGE = 10;         // x, y, w, h = destination, image
inline constexpr int ZT_DRAW_POLYGON = 11;       // points, extra = point count, x, y, w, h = bounding box, colour

// Font styles of a text command (stored in extra).
inline constexpr int ZT_DRAW_STYLE_REGULAR = 0;
inline constexpr int ZT_DRAW_STYLE_MEDIUM = 1;
inline constexpr int ZT_DRAW_STYLE_ICONS = 2;         // outlined icons
inline constexpr int ZT_DRAW_STYLE_ICONS_FILLED = 3;  // filled icons

struct zt_draw_point {
    float x;
    float y;
};

struct zt_draw_command {
    int kind;
    float x, y, w, h;
    float r, g, b, a;  // colour, 0..1
    float extra;       // radius, thickness, style or point count, by kind
    float size;        // text size in pixels
    union {
        char text[ZT_DRAW_PAYLOAD_SIZE];  // NUL-terminated, at most 127 bytes
        zt_draw_point points[ZT_DRAW_POINTS_MAX];
    } payload;
    zt_image* image;  // borrowed: must stay alive until the list is rendered
};
static_assert(sizeof(zt_draw_command::payload) == ZT_DRAW_PAYLOAD_SIZE, "the payload is 128 bytes");

struct zt_draw_list {
    zt_draw_command commands[ZT_DRAW_LIST_CAPACITY];
    int count;
};

extern "C" {

// The first free list, now in use and emptied; NULL when all four are in use.
zt_draw_list* zt_draw_list_acquire(void);
// Frees the list; a pointer that is not one of the four lists is ignored.
void zt_draw_list_release(zt_draw_list* list);
void zt_draw_list_release_all(void);

// Builders: each appends one command, zero-filled except for the fields it sets.
// They do nothing for a NULL list, or for a list that holds 8192 commands, which
// counts the command as dropped (zt_draw_dropped_count).
void zt_draw_clear(zt_draw_list* list, float r, float g, float b, float a);
void zt_draw_rect(zt_draw_list* list, float x, float y, float w, float h, float r, float g, float b, float a);
void zt_draw_round_rect(zt_draw_list* list, float x, float y, float w, float h, float radius, float r, float g,
                        float b, float a);
void zt_draw_circle(zt_draw_list* list, float cx, float cy, float radius, float r, float g, float b, float a);
void zt_draw_line(zt_draw_list* list, float x1, float y1, float x2, float y2, float thickness, float r, float g,
                  float b, float a);
void zt_draw_rect_outline(zt_draw_list* list, float x, float y, float w, float h, float thickness, float r, float g,
                          float b, float a);
void zt_draw_ring(zt_draw_list* list, float cx, float cy, float radius, float thickness, float r, float g, float b,
                  float a);
void zt_draw_set_clip(zt_draw_list* list, float x, float y, float w, float h);
void zt_draw_reset_clip(zt_draw_list* list);
// Style 0. Nothing for a NULL or empty text; the text is cut to 127 bytes at a
// UTF-8 character boundary.
void zt_draw_text(zt_draw_list* list, float x, float y, const char* text, float size, float r, float g, float b,
                  float a);
void zt_draw_text_styled(zt_draw_list* list, float x, float y, const char* text, float size, int style, float r,
                         float g, float b, float a);
// Nothing for a NULL image. The list borrows the image.
void zt_draw_image(zt_draw_list* list, float x, float y, float w, float h, zt_image* image);
// Nothing for NULL points or fewer than 3; more than 16 keep the first 16.
void zt_draw_polygon(zt_draw_list* list, const zt_draw_point* points, int count, float r, float g, float b,
                     float a);

// Stores min(max(count, 0), 16) points, sets extra to that count and x, y, w, h
// to the points' bounding box (all 0 for no points).
void zt_draw_set_points(zt_draw_command* command, const zt_draw_point* points, int count);
// The point count (extra clamped to 0..16), with the points copied to `out`
// when it is not NULL (room for 16).
int zt_draw_get_points(const zt_draw_command* command, zt_draw_point* out);

// Appends the source's commands, in order and while the destination has room,
// moved by (dx, dy). A list may be appended to itself.
void zt_draw_append_list(zt_draw_list* destination, const zt_draw_list* source, float dx, float dy);

// Cuts the list back to `limit` commands (0..8191) when it holds more, so that
// what a producer draws next has room; the commands cut count as dropped and
// a clip they may have left open is closed (one reset clip is appended).
void zt_draw_list_cut(zt_draw_list* list, int limit);
// The commands dropped so far in the process: those a full list refused, the
// rest of a list appended to a fuller one, and those cut by zt_draw_list_cut.
// The first drop is reported once on standard error; the standard screens
// never drop anything, so a test can hold this count still.
unsigned long long zt_draw_dropped_count(void);

// A rough width: UTF-8 code points × size × 0.55.
float zt_draw_text_width(const char* text, float size);

// A hash of everything that decides a command's pixels: its fields, its text
// or points, and its image's size and version (zt_image_version), not the
// bytes a command does not use. Equal commands hash equally across frames.
uint64_t zt_draw_command_hash(const zt_draw_command* command);

}  // extern "C"

// The mixing step of every hash of draw commands (the command hash, the idle
// check's frame hash, the backend's tile hashes), and the value they start from.
inline constexpr uint64_t ZT_DRAW_HASH_SEED = 0x243F6A8885A308D3ull;
inline uint64_t zt_draw_hash_mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
}
