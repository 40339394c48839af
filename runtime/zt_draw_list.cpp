// The four static draw lists, their builders, replaying one list into another
// and the hash of a command.
#include "zt_draw_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zt_image.h"
#include "zt_utf8.h"

namespace {

// Records drawing as flat command arrays that can be replayed, cut and hashed. A caller takes one
// of the static lists, fills it through the builders, which get their slot from append, and gives
// it back afterwards. The meaning of a command's numeric fields depends on its kind, so the
// builders, zt_draw_append_list and zt_draw_command_hash must agree on that layout. Whatever a
// list cannot hold, or loses to a cut, is added to one process-wide counter instead of being
// returned as an error.
zt_draw_list g_lists[ZT_DRAW_LIST_COUNT];
// One flag per list, matched by index; 1 means handed out.
unsigned char g_in_use[ZT_DRAW_LIST_COUNT];
// Commands that did not fit a list, over the whole process; the first is
// reported on standard error.
unsigned long long g_dropped = 0;

void note_dropped(unsigned long long count) {
    if (count == 0) return;
    // The total doubles as the "already reported" mark, so the message must be tested for before
    // the count is added. Zero counts return earlier and cannot use up the report.
    if (g_dropped == 0) {
        std::fprintf(stderr,
                     "zentro-draw: lista de desenho cheia (%d comandos); o que passou disso não foi desenhado\n",
                     ZT_DRAW_LIST_CAPACITY);
    }
    g_dropped += count;
}

// The next command of the list, zero-filled with its kind set; NULL for a NULL
// or full list (a full list counts the command as dropped).
zt_draw_command* append(zt_draw_list* list, int kind) {
    if (list == nullptr) return nullptr;
    if (list->count < 0 || list->count >= ZT_DRAW_LIST_CAPACITY) {
        note_dropped(1);
        return nullptr;
    }
    zt_draw_command* command = &list->commands[list->count++];
    // Slots are reused and still hold an earlier command. Without the zeroing, fields a builder
    // leaves alone would carry old values, and zt_draw_command_hash, which reads every numeric
    // field, would differ for equal commands.
    std::memset(command, 0, sizeof *command);
    command->kind = kind;
    return command;
}

void set_color(zt_draw_command* command, float r, float g, float b, float a) {
    command->r = r;
    command->g = g;
    command->b = b;
    command->a = a;
}

// Stores four numbers without interpreting them: for a line, w and h take the second end point
// rather than a size.
void set_box(zt_draw_command* command, float x, float y, float w, float h) {
    command->x = x;
    command->y = y;
    command->w = w;
    command->h = h;
}

// The count a command's extra field holds, clamped to 0..16 (NaN gives 0).
int point_count(float extra) {
    // Written as a negated comparison so that NaN, which fails every ordering test, also lands
    // here. The upper bound is checked before the cast because converting an out-of-range float to
    // int is undefined. An extra of 3.9 gives 3, and 40 gives 16.
    if (!(extra > 0.0f)) return 0;
    if (extra >= static_cast<float>(ZT_DRAW_POINTS_MAX)) return ZT_DRAW_POINTS_MAX;
    return static_cast<int>(extra);
}

}  // namespace

extern "C" {

zt_draw_list* zt_draw_list_acquire(void) {
    for (int i = 0; i < ZT_DRAW_LIST_COUNT; i++) {
        if (!g_in_use[i]) {
            g_in_use[i] = 1;
            // Only the count is reset; old commands stay in the array until append overwrites
            // them.
            g_lists[i].count = 0;
            return &g_lists[i];
        }
    }
    return nullptr;
}

// Finds the list by address, so NULL or a foreign pointer matches nothing. The contents stay in
// place until the list is acquired again.
void zt_draw_list_release(zt_draw_list* list) {
    for (int i = 0; i < ZT_DRAW_LIST_COUNT; i++) {
        if (list == &g_lists[i]) g_in_use[i] = 0;
    }
}

// Clears every flag at once, so pointers handed out earlier may be given to the next callers of
// zt_draw_list_acquire.
void zt_draw_list_release_all(void) { std::memset(g_in_use, 0, sizeof g_in_use); }

void zt_draw_clear(zt_draw_list* list, float r, float g, float b, float a) {
    if (zt_draw_command* command = append(list, ZT_DRAW_CLEAR)) set_color(command, r, g, b, a);
}

void zt_draw_rect(zt_draw_list* list, float x, float y, float w, float h, float r, float g, float b, float a) {
    if (zt_draw_command* command = append(list, ZT_DRAW_RECT)) {
        set_box(command, x, y, w, h);
        set_color(command, r, g, b, a);
    }
}

void zt_draw_round_rect(zt_draw_list* list, float x, float y, float w, float h, float radius, float r, float g,
                        float b, float a) {
    if (zt_draw_command* command = append(list, ZT_DRAW_ROUND_RECT)) {
        set_box(command, x, y, w, h);
        command->extra = radius;
        set_color(command, r, g, b, a);
    }
}

void zt_draw_circle(zt_draw_list* list, float cx, float cy, float radius, float r, float g, float b, float a) {
    if (zt_draw_command* command = append(list, ZT_DRAW_CIRCLE)) {
        command->x = cx;
        command->y = cy;
        command->extra = radius;
        set_color(command, r, g, b, a);
    }
}

void zt_draw_line(zt_draw_list* list, float x1, float y1, float x2, float y2, float thickness, float r, float g,
                  float b, float a) {
    if (zt_draw_command* command = append(list, ZT_DRAW_LINE)) {
        set_box(command, x1, y1, x2, y2);
        command->extra = thickness;
        set_color(command, r, g, b, a);
    }
}

void zt_draw_rect_outline(zt_draw_list* list, float x, float y, float w, float h, float thickness, float r, float g,
                          float b, float a) {
    if (zt_draw_command* command = append(list, ZT_DRAW_RECT_OUTLINE)) {
        set_box(command, x, y, w, h);
        command->extra = thickness;
        set_color(command, r, g, b, a);
    }
}

void zt_draw_ring(zt_draw_list* list, float cx, float cy, float radius, float thickness, float r, float g, float b,
                  float a) {
    if (zt_draw_command* command = append(list, ZT_DRAW_RING)) {
        command->x = cx;
        command->y = cy;
        command->extra = radius;
        // The thickness goes into w because extra already holds the radius. This w must not be
        // moved as a coordinate, and zt_draw_append_list shifts only x and y for a ring.
        command->w = thickness;
        set_color(command, r, g, b, a);
    }
}

void zt_draw_set_clip(zt_draw_list* list, float x, float y, float w, float h) {
    if (zt_draw_command* command = append(list, ZT_DRAW_SET_CLIP)) set_box(command, x, y, w, h);
}

void zt_draw_reset_clip(zt_draw_list* list) { append(list, ZT_DRAW_RESET_CLIP); }

void zt_draw_text(zt_draw_list* list, float x, float y, const char* text, float size, float r, float g, float b,
                  float a) {
    zt_draw_text_styled(list, x, y, text, size, ZT_DRAW_STYLE_REGULAR, r, g, b, a);
}

void zt_draw_text_styled(zt_draw_list* list, float x, float y, const char* text, float size, int style, float r,
                         float g, float b, float a) {
    // Tested before append, so an empty text takes no slot and never counts as dropped.
    if (text == nullptr || text[0] == '\0') return;
    if (zt_draw_command* command = append(list, ZT_DRAW_TEXT)) {
        command->x = x;
        command->y = y;
        command->size = size;
        command->extra = static_cast<float>(style);
        set_color(command, r, g, b, a);
        zt_utf8_copy(command->payload.text, sizeof command->payload.text, text);
    }
}

void zt_draw_image(zt_draw_list* list, float x, float y, float w, float h, zt_image* image) {
    if (image == nullptr) return;
    if (zt_draw_command* command = append(list, ZT_DRAW_IMAGE)) {
        set_box(command, x, y, w, h);
        command->image = image;
    }
}

void zt_draw_polygon(zt_draw_list* list, const zt_draw_point* points, int count, float r, float g, float b,
                     float a) {
    if (points == nullptr || count < 3) return;
    if (zt_draw_command* command = append(list, ZT_DRAW_POLYGON)) {
        zt_draw_set_points(command, points, count);
        set_color(command, r, g, b, a);
    }
}

// Rewrites the points, their count and the bounding box together, leaving kind and colour alone.
// Code that changes a polygon's points should go through here, or x, y, w, h no longer describe
// them. Points (2,3), (12,3) and (12,8) give extra 3 and the box 2, 3, 10, 5.
void zt_draw_set_points(zt_draw_command* command, const zt_draw_point* points, int count) {
    if (command == nullptr) return;
    const int n = points != nullptr ? std::clamp(count, 0, ZT_DRAW_POINTS_MAX) : 0;
    // memmove: the points may be the command's own (a polygon moved in place).
    if (n > 0) std::memmove(command->payload.points, points, static_cast<size_t>(n) * sizeof(zt_draw_point));
    command->extra = static_cast<float>(n);
    if (n == 0) {
        set_box(command, 0, 0, 0, 0);
        return;
    }
    // The box is measured on the stored copy, since an overlapping memmove may have changed what
    // the caller's pointer refers to.
    const zt_draw_point* stored = command->payload.points;
    float min_x = stored[0].x, max_x = stored[0].x, min_y = stored[0].y, max_y = stored[0].y;
    for (int i = 1; i < n; i++) {
        min_x = std::min(min_x, stored[i].x);
        max_x = std::max(max_x, stored[i].x);
        min_y = std::min(min_y, stored[i].y);
        max_y = std::max(max_y, stored[i].y);
    }
    set_box(command, min_x, min_y, max_x - min_x, max_y - min_y);
}

int zt_draw_get_points(const zt_draw_command* command, zt_draw_point* out) {
    if (command == nullptr) return 0;
    // The count comes from extra whatever the kind, so the answer only makes sense for a polygon.
    // The clamp keeps the copy inside the payload.
    const int n = point_count(command->extra);
    if (out != nullptr && n > 0) std::memcpy(out, command->payload.points, static_cast<size_t>(n) * sizeof *out);
    return n;
}

void zt_draw_append_list(zt_draw_list* destination, const zt_draw_list* source, float dx, float dy) {
    if (destination == nullptr || source == nullptr) return;
    // The source's length is taken first: a list appended to itself replays
    // only the commands it held before.
    const int n = std::clamp(source->count, 0, ZT_DRAW_LIST_CAPACITY);
    // Worked out before the loop changes the count. With 8190 commands in the destination and 5 in
    // the source, room is 2 and 3 are recorded as dropped. A list of 5000 appended to itself has
    // room for 3192 and drops 1808.
    const int room = std::max(0, ZT_DRAW_LIST_CAPACITY - std::max(destination->count, 0));
    if (n > room) note_dropped(static_cast<unsigned long long>(n - room));
    for (int i = 0; i < n && destination->count < ZT_DRAW_LIST_CAPACITY; i++) {
        zt_draw_command& command = destination->commands[destination->count++];
        // The whole command is copied, the image pointer included, so the image must now outlive
        // the rendering of the destination too.
        command = source->commands[i];
        switch (command.kind) {
            case ZT_DRAW_CLEAR:
            case ZT_DRAW_RESET_CLIP:
                break;
            // Both ends have to move, and the second one lives in w and h. Shifted by dx = 5, a
            // line from x 10 to x 50 runs from 15 to 55; moving x and y alone would bend it.
            case ZT_DRAW_LINE:
                command.x += dx;
                command.y += dy;
                command.w += dx;
                command.h += dy;
                break;
            case ZT_DRAW_POLYGON: {
                const int count = point_count(command.extra);
                for (int p = 0; p < count; p++) {
                    command.payload.points[p].x += dx;
                    command.payload.points[p].y += dy;
                }
                // Passes the command its own points, which leaves them as they are and recomputes
                // the box around their new positions.
                zt_draw_set_points(&command, command.payload.points, count);
                break;
            }
            // For the remaining kinds x and y are a position, while w and h are sizes, a ring's
            // thickness or unused. A new kind that keeps a second coordinate elsewhere needs its
            // own case.
            default:
                command.x += dx;
                command.y += dy;
                break;
        }
    }
}

void zt_draw_list_cut(zt_draw_list* list, int limit) {
    if (list == nullptr) return;
    // The upper limit is one below the capacity so that the reset clip appended at the end finds a
    // slot.
    limit = std::clamp(limit, 0, ZT_DRAW_LIST_CAPACITY - 1);
    if (list->count <= limit) return;
    note_dropped(static_cast<unsigned long long>(list->count - limit));
    // A list of 8100 cut to 8000 counts 100 as dropped and ends with 8001 commands, the last being
    // the reset clip.
    list->count = limit;
    zt_draw_reset_clip(list);
}

unsigned long long zt_draw_dropped_count(void) { return g_dropped; }

float zt_draw_text_width(const char* text, float size) {
    if (text == nullptr) return 0.0f;
    size_t code_points = 0;
    for (const char* c = text; *c != '\0'; c++) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter
        // counts once. "Olá" at size 20 gives 3 × 20 × 0.55 = 33.
        if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) code_points++;
    }
    return static_cast<float>(code_points) * size * 0.55f;
}

}  // extern "C"

// --- command hashes ------------------------------------------------------------

namespace {

constexpr auto mix = zt_draw_hash_mix;

// The bytes, eight at a time, then the rest, then their count.
uint64_t mix_bytes(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        // memcpy reads the eight bytes without requiring the data to be aligned.
        std::memcpy(&v, p + i, sizeof v);
        h = mix(h, v);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    // The zero-padded tail is mixed even when nothing is left over. Mixing the length keeps apart
    // inputs that differ only in trailing zero bytes.
    return mix(mix(h, tail), n);
}

}  // namespace

extern "C" {

uint64_t zt_draw_command_hash(const zt_draw_command* command) {
    if (command == nullptr) return 0;
    const zt_draw_command& c = *command;
    // kind, x, y, w, h, r, g, b, a, extra and size lie one after another.
    static_assert(offsetof(zt_draw_command, size) - offsetof(zt_draw_command, kind) == 10 * 4,
                  "the numeric fields of a command are contiguous");
    // Covers 44 bytes: five blocks of eight and a tail of four. The floats are hashed by their
    // bits, so 0.0 and -0.0 differ.
    uint64_t h = mix_bytes(ZT_DRAW_HASH_SEED, &c.kind, 11 * 4);
    if (c.kind == ZT_DRAW_TEXT) {
        // Stops at the NUL, so leftover bytes after it do not matter, and never reads past the
        // payload.
        h = mix_bytes(h, c.payload.text, strnlen(c.payload.text, ZT_DRAW_PAYLOAD_SIZE));
    } else if (c.kind == ZT_DRAW_POLYGON) {
        int n = zt_draw_get_points(&c, nullptr);
        h = mix_bytes(h, c.payload.points, static_cast<size_t>(n) * sizeof(zt_draw_point));
    } else if (c.kind == ZT_DRAW_IMAGE && c.image != nullptr) {
        // The version stands for the pixels (zt_image_version).
        zt_image* image = c.image;
        // Width fills the high half and height the low half, so 640×480 and 480×640 mix different
        // values.
        h = mix(h, static_cast<uint64_t>(static_cast<uint32_t>(image->width)) << 32 |
                       static_cast<uint32_t>(image->height));
        h = mix(h, static_cast<uint64_t>(image->channels));
        // This call may write to the image: one whose version is 0 is given a new one here. The
        // pointer is not hashed, so a clone carrying the same version hashes like its source.
        h = mix(h, zt_image_version(image));
    }
    return h;
}

}  // extern "C"
