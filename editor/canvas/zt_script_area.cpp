// Script area drawing: the current tab's canvas with its dot grid, the empty
// hint, groups, culled stacks, the drop preview and the result bubble.
//
// Everything on the canvas is drawn at zoom 1 relative to the view origin and
// scaled once afterwards about the canvas's top-left corner. The list is
// shared with the rest of the window, so the canvas keeps to a budget: the
// grid is thinned to a bounded number of dots and block drawing stops short
// of the commands the chrome drawn after it needs; at a far zoom blocks are
// drawn as plain silhouettes.
#include "zt_script_area.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "zt_a11y.h"
#include "zt_a11y_blocks.h"
#include "zt_blockdraw.h"
#include "zt_canvas.h"
#include "zt_doc.h"
#include "zt_draw_list.h"
#include "zt_eblock_layout.h"
#include "zt_editor_internal.h"
#include "zt_pointer_state.h"
#include "zt_editor_words.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_palette.h"
#include "zt_type.h"
#include "zt_theme.h"
#include "zt_userblock.h"
#include "zt_vm.h"
#include "zt_widgets.h"

namespace {

constexpr float GRID_BASE = 40.0f;
constexpr float GRID_MIN_SPACING = 14.0f;
// The grid never takes more dots than this; a far zoom on a large panel
// thins it further by doubling the spacing.
constexpr float GRID_MAX_DOTS = 2400.0f;
// Commands left free for what the window draws after the canvas (panels,
// headers, overlays, toasts, the dragged chain and popups).
constexpr int CHROME_RESERVE = 2048;

const char* const EMPTY_HINT = "Arraste blocos da paleta para cá";
const char* const DEFINITION_HINT = "Arraste \"parâmetro\" e \"devolva\" de Meus Blocos para montar o bloco";

struct Rgba {
    float c[4];
};

Rgba group_color(const zt_editor* editor, int index, float alpha) {
    Rgba c{};
    zt_canvas_group_color(editor, index, c.c);
    c.c[3] = alpha;
    return c;
}

Rgba shade(const float* c, float factor) {
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->shade != nullptr) {
        zt_widget_color s = widgets->shade(c[0], c[1], c[2], c[3], factor);
        return Rgba{{s.r, s.g, s.b, s.a}};
    }
    return Rgba{{c[0] * factor, c[1] * factor, c[2] * factor, c[3]}};
}

constexpr auto& fill_rect = zt_blockdraw_fill_rect;
constexpr auto& round_rect = zt_blockdraw_round_rect;

void outline_rect(zt_draw_list* list, float x, float y, float w, float h, float t, const float* c) {
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->rect_outline != nullptr) widgets->rect_outline(list, x, y, w, h, t, c[0], c[1], c[2], c[3]);
    else zt_draw_rect_outline(list, x, y, w, h, t, c[0], c[1], c[2], c[3]);
}

void circle(zt_draw_list* list, float cx, float cy, float r, const float* c) {
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->circle != nullptr) widgets->circle(list, cx, cy, r, c[0], c[1], c[2], c[3]);
    else zt_draw_circle(list, cx, cy, r, c[0], c[1], c[2], c[3]);
}

void line(zt_draw_list* list, float x1, float y1, float x2, float y2, float t, const float* c) {
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->line != nullptr) widgets->line(list, x1, y1, x2, y2, t, c[0], c[1], c[2], c[3]);
    else zt_draw_line(list, x1, y1, x2, y2, t, c[0], c[1], c[2], c[3]);
}

void text(zt_draw_list* list, float x, float cy, const char* s, const float* c, float size) {
    if (s == nullptr || s[0] == '\0') return;
    zt_widgets_table* widgets = zt_widgets();
    if (widgets->text != nullptr) widgets->text(list, x, cy, s, c[0], c[1], c[2], c[3], size);
    else zt_draw_text(list, x, cy + 0.36f * size, s, size, c[0], c[1], c[2], c[3]);
}

float text_width(const char* s, float size) {
    return s != nullptr ? zt_layout_text_width(s, static_cast<int>(std::strlen(s)), size) : 0.0f;
}

bool is_live(const zt_block_store* store, int i) {
    return store != nullptr && store->blocks != nullptr && i >= 0 && i < store->slot_count && store->blocks[i].in_use;
}

float chain_height(const zt_block_store* store, int b) {
    float h = 0.0f;
    for (int steps = 0; is_live(store, b) && steps < store->slot_count; steps++, b = store->blocks[b].next) {
        h += store->blocks[b].height;
    }
    return h;
}

int chain_last(const zt_block_store* store, int b) {
    for (int steps = 0; is_live(store, store->blocks[b].next) && steps < store->slot_count; steps++) {
        b = store->blocks[b].next;
    }
    return b;
}

// The spacing of the dot grid at zoom z over a w × h view.
float grid_spacing(float z, float w, float h) {
    float base = GRID_BASE;
    float s = base * z;
    while (s < GRID_MIN_SPACING || (w / s + 1) * (h / s + 1) > GRID_MAX_DOTS) {
        base *= 2;
        s = base * z;
    }
    return s;
}

void draw_grid(const zt_theme& theme, zt_draw_list* list, float sx, float sy, float sw, float sh, float z,
               float scroll_x, float scroll_y) {
    float top = sy + ZT_PANEL_HEADER;
    float s = grid_spacing(z, sw, sh - ZT_PANEL_HEADER);
    float gx0 = std::fmod(z * scroll_x, s);
    float gy0 = std::fmod(z * scroll_y, s);
    if (gx0 < 0) gx0 += s;
    if (gy0 < 0) gy0 += s;
    for (int j = 0;; j++) {
        float y = top - gy0 + static_cast<float>(j) * s;
        if (y >= sy + sh) break;
        for (int i = 0;; i++) {
            float x = sx - gx0 + static_cast<float>(i) * s;
            if (x >= sx + sw) break;
            fill_rect(list, x, y, 2, 2, zt_theme_rgba_of(theme.grid_dot).v);
        }
    }
}

void draw_groups(zt_editor* editor, zt_draw_list* list, const zt_tab* tab, float ox, float oy) {
    const zt_theme& theme = zt_theme_of(editor);
    int count = std::clamp(tab->group_count, 0, ZT_CANVAS_MAX_GROUPS);
    for (int g = 0; g < count; g++) {
        const zt_canvas_group& group = tab->groups[g];
        float gx = ox + group.x;
        float gy = oy + group.y;
        Rgba body = group_color(editor, group.color, 0.16f);
        Rgba bar = group_color(editor, group.color, 0.75f);
        Rgba solid = group_color(editor, group.color, 1.0f);
        round_rect(list, gx, gy, group.w, group.h, 10, body.c);
        round_rect(list, gx, gy, group.w, ZT_CANVAS_GROUP_TITLE, 10, bar.c);
        fill_rect(list, gx, gy + 18, group.w, 10, bar.c);
        Rgba edge = shade(solid.c, 0.8f);
        outline_rect(list, gx, gy, group.w, group.h, 1.5f, edge.c);
        if (editor->editing_group != g) {
            text(list, gx + 12, gy + 14, group.name[0] != '\0' ? group.name : "Grupo",
                 zt_theme_rgba_of(theme.on_accent).v, 13);
        }
        Rgba grip = shade(solid.c, 0.7f);
        for (int i = 0; i <= 2; i++) {
            for (int j = 4 * i; j >= 0; j -= 4) {
                fill_rect(list, gx + group.w - 6 - static_cast<float>(j), gy + group.h - 6 - static_cast<float>(4 * i - j),
                          2, 2, grip.c);
            }
        }
    }
}

// The root of the chain being dragged when the drag started in this store's
// tab, else -1: a drag from another window's tab leaves this store's block of
// the same index where it is.
int dragged_root_in(zt_editor* editor, zt_block_store* store) {
    if (editor->drag_mode != ZT_DRAG_CHAIN) return -1;
    int tab = -1;
    zt_rect scripts{};
    if (!zt_edinput_drag_home(editor, &tab, &scripts) || &editor->tabs[tab].store != store) return -1;
    return zt_eblock_root(store, editor->drag_block);
}

void draw_stacks(zt_editor* editor, zt_draw_list* list, zt_block_store* store, float ox, float oy, float left,
                 float top, float vw, float vh) {
    editor->culling = 1;
    editor->cull_rect = zt_rect{left, top, vw, vh};
    int dragged_root = dragged_root_in(editor, store);
    for (int s = 0; s < store->stack_count; s++) {
        int root = store->stacks[s];
        if (!is_live(store, root) || root == dragged_root) continue;
        float x0, y0, x1, y1;
        zt_layout_stack_box(store, s, &x0, &y0, &x1, &y1);
        x0 += ox;
        x1 += ox;
        y0 += oy;
        y1 += oy;
        if (x1 >= left && x0 <= left + vw && y1 >= top && y0 <= top + vh) {
            const int from = list != nullptr ? list->count : 0;
            zt_blockdraw_chain(editor, list, store, root, ox, oy);
            // A replaced define hat's stack never runs: drawn faded, its texts as they are.
            if (list != nullptr && zt_userblock_define_replaced(editor, store, root, nullptr, 0)) {
                zt_blockdraw_fade(list, from, list->count);
            }
        }
    }
    editor->culling = 0;
}

void draw_drop_preview(zt_editor* editor, zt_draw_list* list, zt_block_store* store, float ox, float oy) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor->drag_mode != ZT_DRAG_CHAIN || editor->drop_action == ZT_DROP_NONE) return;
    int t = editor->drop_target;
    int d = editor->drag_block;
    int s = editor->drop_slot;
    if (!is_live(store, t) || !is_live(store, d)) return;
    zt_eblock& target = store->blocks[t];
    float tx = target.layout_x;
    float ty = target.layout_y;
    if (editor->drop_action == ZT_DROP_INPUT) {
        if (s < 0 || s >= ZT_EBLOCK_INPUTS) return;
        int flags = target.type != nullptr ? zt_type_input_flags(target.type, s) : 0;
        float x = ox + tx + target.input_x[s];
        float y = oy + ty + target.input_y[s];
        float w = target.input_w[s];
        float h = target.input_h[s];
        const zt_theme_rgba black = zt_theme_rgba_of(theme.drop_shadow);
        float fill[4];
        float outline[4];
        zt_palette_block_colors(editor, target.type, fill, outline);
        if ((flags & ZT_INPUT_BOOLEAN) != 0) {
            zt_blockdraw_hexagon(list, x - 3, y - 3, w + 6, h + 6, black.v);
            zt_blockdraw_hexagon(list, x - 2, y - 2, w + 4, h + 4, zt_theme_rgba_of(theme.surface).v);
            zt_blockdraw_input_slot(editor, list, &target, s, ox + tx, oy + ty, fill, outline, false);
        } else if ((flags & (ZT_INPUT_BLOCK_CODE | ZT_INPUT_STACK_CODE)) != 0) {
            round_rect(list, x - 3, y - 3, w + 6, h + 6, 7, black.v);
            round_rect(list, x - 2, y - 2, w + 4, h + 4, 6, zt_theme_rgba_of(theme.surface).v);
            zt_blockdraw_code_slot(list, &target, s, ox + tx, oy + ty, fill, outline);
        } else {
            const char* slot_text = zt_eblock_input_text(&target, s);
            bool several = std::strchr(slot_text, '\n') != nullptr;
            round_rect(list, x - 3, y - 3, w + 6, h + 6, several ? 7 : h / 2 + 3, black.v);
            round_rect(list, x - 2, y - 2, w + 4, h + 4, several ? 6 : h / 2 + 2, zt_theme_rgba_of(theme.surface).v);
            zt_blockdraw_input_slot(editor, list, &target, s, ox + tx, oy + ty, fill, outline, false);
        }
        return;
    }
    const zt_eblock& first = store->blocks[d];
    float height = chain_height(store, d);
    float gx = tx;
    float gy = ty - height;
    switch (editor->drop_action) {
        case ZT_DROP_BELOW:
            gy = ty + target.height;
            break;
        case ZT_DROP_MOUTH:
            if (s < 0 || s >= ZT_EBLOCK_MOUTHS) return;
            gx = tx + ZT_LAYOUT_C_INSET;
            gy = ty + target.mouth_top[s];
            break;
        case ZT_DROP_STACK_CODE:
            if (s < 0 || s >= ZT_EBLOCK_INPUTS) return;
            gx = tx + target.input_x[s] + 6;
            gy = ty + target.input_y[s] + 6;
            break;
        default: break;
    }
    const zt_theme_rgba ghost = zt_theme_rgba_of(theme.drop_ghost);
    float x = ox + gx;
    float y = oy + gy;
    if (zt_eblock_type_shape(first.type) == ZT_SHAPE_CLASS_HAT) {
        round_rect(list, x, y, first.width, height, 4, ghost.v);
    } else {
        zt_blockdraw_arm(list, x, y, first.width, height, 4, x + 12, x + 30, ghost.v, 1.0f);
    }
    const zt_eblock& last = store->blocks[chain_last(store, d)];
    if (!zt_eblock_type_is_cap(last.type))
        zt_blockdraw_tab_shape(list, x + 12, x + 30, y + height, y + height + 4, 1.2f, ghost.v);
}

void draw_bubble(zt_editor* editor, zt_draw_list* list, zt_block_store* store, float ox, float oy) {
    const zt_theme& theme = zt_theme_of(editor);
    if (!is_live(store, editor->bubble_block)) return;
    const zt_eblock& block = store->blocks[editor->bubble_block];
    float x = ox + block.layout_x + 8;
    float by = oy + block.layout_y;
    const char* type_text = editor->bubble_type;
    const char* value_text = editor->bubble_value;
    if (editor->bubble_image != nullptr) {
        float y = by - 180;
        round_rect(list, x, y, 184, 174, 10, zt_theme_rgba_of(theme.line).v);
        round_rect(list, x + 1, y + 1, 182, 172, 9, zt_theme_rgba_of(theme.surface).v);
        zt_blockdraw_bubble_tail(editor, list, x + 22, y + 173);
        text(list, x + 10, y + 12, type_text, zt_theme_rgba_of(theme.text_muted).v, 10);
        float iw = static_cast<float>(zt_image_width(editor->bubble_image));
        float ih = static_cast<float>(zt_image_height(editor->bubble_image));
        if (iw > 0 && ih > 0) {
            float k = std::min(164 / iw, 126 / ih);
            float w = iw * k;
            float h = ih * k;
            zt_draw_image(list, x + (184 - w) / 2, y + 16 + (146 - h) / 2, w, h, editor->bubble_image);
        }
        text(list, x + 10, y + 170, value_text, zt_theme_rgba_of(theme.text_muted).v, 11);
        return;
    }
    if (editor->bubble_json != nullptr && zt_vm_value_is_point_list(editor->bubble_json)) {
        float y = by - 160;
        round_rect(list, x, y, 180, 154, 10, zt_theme_rgba_of(theme.line).v);
        round_rect(list, x + 1, y + 1, 178, 152, 9, zt_theme_rgba_of(theme.surface).v);
        zt_blockdraw_bubble_tail(editor, list, x + 22, y + 153);
        text(list, x + 10, y + 12, type_text, zt_theme_rgba_of(theme.text_muted).v, 10);
        int n = zt_json_array_length(editor->bubble_json);
        double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
        int points = 0;
        for (int i = 0; i < n; i++) {
            double px, py;
            if (!zt_vm_result_point_at(editor->bubble_json, i, &px, &py)) continue;
            minx = std::min(minx, px);
            maxx = std::max(maxx, px);
            miny = std::min(miny, py);
            maxy = std::max(maxy, py);
            points++;
        }
        if (points > 0) {
            double xs = maxx - minx;
            double ys = maxy - miny;
            bool flat_x = xs < 1e-9;
            bool flat_y = ys < 1e-9;
            if (flat_x) {
                xs = 1;
                minx -= 0.5;
            }
            if (flat_y) ys = 1;
            double k = 96;
            double mx = 26;
            double my = 0;
            if (!(flat_x && flat_y)) {
                k = std::min(148 / xs, 96 / ys);
                mx = (148 - xs * k) / 2;
                my = (96 - ys * k) / 2;
            }
            auto map = [&](double px, double py, float* sxo, float* syo) {
                *sxo = static_cast<float>(x + 16 + mx + (px - minx) * k);
                *syo = static_cast<float>(y + 30 + my + (maxy - py) * k);
            };
            float lx = 0, ly = 0, fx = 0, fy = 0;
            int drawn = 0;
            for (int i = 0; i < n; i++) {
                double px, py;
                if (!zt_vm_result_point_at(editor->bubble_json, i, &px, &py)) continue;
                float cx, cy;
                map(px, py, &cx, &cy);
                if (drawn > 0)
                    line(list, lx, ly, cx, cy, 1.6f, zt_theme_rgba_of(theme.plot_line).v);
                else {
                    fx = cx;
                    fy = cy;
                }
                lx = cx;
                ly = cy;
                drawn++;
            }
            circle(list, fx, fy, 3.2f, zt_theme_rgba_of(theme.plot_first).v);
            circle(list, lx, ly, 3.2f, zt_theme_rgba_of(theme.plot_last).v);
        }
        text(list, x + 10, y + 150, value_text, zt_theme_rgba_of(theme.text_muted).v, 11);
        return;
    }
    float w = std::max(text_width(type_text, 10), text_width(value_text, 12)) + 20;
    float y = by - 44;
    round_rect(list, x, y, w, 38, 8, zt_theme_rgba_of(theme.line).v);
    round_rect(list, x + 1, y + 1, w - 2, 36, 7, zt_theme_rgba_of(theme.surface).v);
    zt_blockdraw_bubble_tail(editor, list, x + 16, y + 37);
    text(list, x + 10, y + 11, type_text, zt_theme_rgba_of(theme.text_muted).v, 10);
    text(list, x + 10, y + 26, value_text, zt_theme_rgba_of(theme.text).v, 12);
}

// The readable label of a block: its texts and input texts, one blank apart.
void block_words(const zt_eblock& block, char* buffer, size_t size) {
    size_t position = 0;
    buffer[0] = '\0';
    int segments = std::min(block.segment_count, ZT_EBLOCK_MAX_SEGMENTS);
    char word[ZT_LAYOUT_TEXT_MAX + 1];
    for (int s = 0; s < segments; s++) {
        const zt_label_segment& segment = block.segments[s];
        if (segment.input == -1) {
            int length = 0;
            const char* text = zt_eblock_segment_text(&block, s, &length);
            size_t n = std::min<size_t>(static_cast<size_t>(length), ZT_LAYOUT_TEXT_MAX);
            n = strnlen(text, n);
            std::memcpy(word, text, n);
            word[n] = '\0';
            zt_editor_append_word(buffer, size, &position, word);
        } else if (segment.input >= 0 && segment.input < ZT_EBLOCK_INPUTS && block.inputs[segment.input] < 0) {
            zt_editor_append_word(buffer, size, &position, zt_eblock_input_text(&block, segment.input));
        }
    }
}

// --- the key of the canvas's accessibility nodes ------------------------------

constexpr uint64_t KEY_MIX = 0x9E3779B97F4A7C15ull;

uint64_t key_mix(uint64_t h, uint64_t v) { return h ^ (v + KEY_MIX + (h << 6) + (h >> 2)); }

uint64_t key_float(uint64_t h, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return key_mix(h, bits);
}

uint64_t key_text(uint64_t h, const char* text, size_t limit) {
    size_t n = strnlen(text, limit);
    for (size_t i = 0; i < n; i++) h = key_mix(h, static_cast<unsigned char>(text[i]));
    return key_mix(h, n);
}

// What every stack's nodes read beside the stack itself and the view's place:
// the input being edited, the dragged stack and the documentation registry.
uint64_t stack_view_key(const zt_editor* editor, const zt_block_store* store) {
    uint64_t h = key_mix(0x57A, reinterpret_cast<uintptr_t>(store));
    h = key_mix(h, zt_doc_generation());
    h = key_mix(h, static_cast<uint32_t>(editor->editing_block));
    h = key_mix(h, static_cast<uint32_t>(editor->editing_input));
    h = key_mix(h, static_cast<uint32_t>(editor->drag_mode));
    h = key_mix(h, static_cast<uint32_t>(editor->drag_block));
    return h;
}

// The same and the view itself.
uint64_t view_key(const zt_editor* editor, const zt_block_store* store, float ox, float oy, float z) {
    const zt_rect& panel = editor->panel_rects[ZT_PANEL_SCRIPTS];
    uint64_t h = stack_view_key(editor, store);
    for (float f : {ox, oy, z, panel.x, panel.y, panel.w, panel.h}) h = key_float(h, f);
    return h;
}

// Where a stack's box lies against the visible canvas. Wholly inside, none of
// its blocks is marked out of view; wholly outside, every one is; so in those
// two cases its nodes depend on the view only through their place on screen,
// and a scroll or a zoom moves them instead of making them again.
enum class StackSight : uint32_t { inside = 1, outside = 2, across = 3 };

StackSight stack_sight(const zt_editor* editor, const zt_tab* tab, float x0, float y0, float x1, float y1) {
    const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
    float z = tab->zoom > 0 ? tab->zoom : 1.0f;
    float view_w = s.w / z;
    float view_h = (s.h - ZT_PANEL_HEADER) / z;
    float left = x0 - tab->scroll_x;
    float right = x1 - tab->scroll_x;
    float top = y0 - tab->scroll_y;
    float bottom = y1 - tab->scroll_y;
    if (right < 0 || left > view_w || bottom < 0 || top > view_h) return StackSight::outside;
    if (left >= 0 && right <= view_w && top >= 0 && bottom <= view_h) return StackSight::inside;
    return StackSight::across;
}

// The nodes of one stack: its layout signature (everything in it, where it
// stands, the user block definitions), where it lies against the view, and the
// view itself (`view`, its place included) when the stack lies across an edge
// of it, else only what every stack reads beside the view's place (`common`).
uint64_t stack_key(uint64_t view, uint64_t common, const zt_block_store* store, int root, StackSight sight) {
    uint64_t signature = store->blocks[root].stack_signature;
    if (signature == 0) return 0;
    uint64_t h = key_mix(key_mix(sight == StackSight::across ? view : common, signature), static_cast<uint32_t>(root));
    h = key_mix(h, static_cast<uint32_t>(sight));
    return h != 0 ? h : 1;
}

// Everything the canvas's accessibility nodes show, summed up: the tab's
// layout signature (its blocks, links, texts, positions and the user block
// definitions, as the layout of this frame saw them), the view, the groups,
// the group name and the input being edited, the dragged stack, the result
// bubble and the documentation registry. 0 (build the nodes) when the tab has
// no layout signature yet.
uint64_t canvas_key(const zt_editor* editor, const zt_tab* tab, const zt_block_store* store, float ox, float oy,
                    float z) {
    if (store->layout_signature == 0) return 0;
    uint64_t h = key_mix(view_key(editor, store, ox, oy, z), store->layout_signature);
    h = key_mix(h, static_cast<uint32_t>(editor->editing_group));
    h = key_mix(h, static_cast<uint32_t>(editor->bubble_block));
    if (editor->bubble_block >= 0) {
        h = key_text(h, editor->bubble_value, sizeof editor->bubble_value);
        h = key_text(h, editor->bubble_type, sizeof editor->bubble_type);
    }
    int groups = std::clamp(tab->group_count, 0, ZT_CANVAS_MAX_GROUPS);
    h = key_mix(h, static_cast<uint32_t>(groups));
    for (int g = 0; g < groups; g++) {
        const zt_canvas_group& group = tab->groups[g];
        for (float f : {group.x, group.y, group.w, group.h}) h = key_float(h, f);
        h = key_text(h, group.name, sizeof group.name);
    }
    return h != 0 ? h : 1;
}

// Where the canvas's nodes are kept: one slot per window showing a canvas,
// and in the main window one per stack after those.
constexpr int CANVAS_SLOTS = 8;

// Nodes of the groups, stacks and result bubble, each scaled with the canvas
// about (sx, sy) as soon as it is built. Each stack's nodes are kept from the
// previous frame while nothing they show has changed (`stack_slots`), so an
// edit builds the nodes of one stack, not of the tab.
void canvas_nodes(zt_editor* editor, zt_a11y_tree* tree, const zt_tab* tab, zt_block_store* store, float ox,
                  float oy, float sx, float sy, float z, bool stack_slots) {
    int first = zt_a11y_node_count(tree);
    int count = std::clamp(tab->group_count, 0, ZT_CANVAS_MAX_GROUPS);
    for (int g = 0; g < count; g++) {
        const zt_canvas_group& group = tab->groups[g];
        float gx = ox + group.x;
        float gy = oy + group.y;
        int node = zt_a11y_add_node(tree, ZT_ROLE_GROUP, group.name[0] != '\0' ? group.name : "Grupo", gx, gy, group.w,
                                    group.h);
        zt_a11y_set_key(tree, node, "grupo");
        zt_a11y_set_action_point(tree, node, gx + 12, gy + 14);
        zt_a11y_set_actions(tree, node, ZT_A11Y_MENU | ZT_A11Y_DRAG);
        if (editor->editing_group == g) zt_a11y_set_states(tree, node, ZT_A11Y_FOCUSED | ZT_A11Y_EDITING);
    }
    if (z != 1.0f) zt_a11y_scale_nodes(tree, first, sx, sy, z);
    int dragged_root = dragged_root_in(editor, store);
    uint64_t view = stack_slots ? view_key(editor, store, ox, oy, z) : 0;
    uint64_t common = stack_slots ? stack_view_key(editor, store) : 0;
    // Nodes kept from the previous frame were placed for the view it had: the
    // map from that view to this one (x' = scale * x + dx), with which a stack
    // that only scrolled or zoomed takes its nodes over. Without a view of the
    // previous frame, no stack is taken over by its place-free key.
    bool movable = stack_slots && editor->a11y_canvas_view_set != 0;
    float scale = 1.0f;
    float dx = 0.0f;
    float dy = 0.0f;
    if (movable) {
        const float* previous = editor->a11y_canvas_view;  // ox, oy, zoom, scale point x, y
        scale = z / previous[2];
        dx = sx - scale * previous[3] + (previous[3] - previous[0] + ox - sx) * z;
        dy = sy - scale * previous[4] + (previous[4] - previous[1] + oy - sy) * z;
    }
    constexpr std::string_view PREFIX = "Pilha: ";
    char words[ZT_A11Y_NAME_SIZE - 8];  // room for the prefix
    char name[ZT_A11Y_NAME_SIZE];
    for (int s = 0; s < store->stack_count; s++) {
        int root = store->stacks[s];
        if (!is_live(store, root) || root == dragged_root) continue;
        int slot = stack_slots && s < ZT_A11Y_MAX_KEPT_SLOTS - CANVAS_SLOTS ? CANVAS_SLOTS + s : -1;
        float x0, y0, x1, y1;
        zt_layout_stack_box(store, s, &x0, &y0, &x1, &y1);
        if (slot >= 0) {
            StackSight sight = movable ? stack_sight(editor, tab, x0, y0, x1, y1) : StackSight::across;
            if (zt_a11y_keep_begin_moved(tree, slot, stack_key(view, common, store, root, sight), scale, dx, dy)) {
                continue;
            }
        }
        first = zt_a11y_node_count(tree);
        block_words(store->blocks[root], words, sizeof words);
        std::memcpy(name, PREFIX.data(), PREFIX.size());
        std::memcpy(name + PREFIX.size(), words, std::strlen(words) + 1);
        int node = zt_a11y_open_node(tree, ZT_ROLE_LIST, name, ox + x0, oy + y0, x1 - x0, y1 - y0);
        zt_a11y_set_key(tree, node, store->blocks[root].type_name);
        for (int b = root, steps = 0; is_live(store, b) && steps < store->slot_count; b = store->blocks[b].next, steps++) {
            zt_a11y_add_stack_block_nodes(editor, store, root, b, ox, oy, ZT_A11Y_ACTIVATE | ZT_A11Y_MENU | ZT_A11Y_DRAG);
        }
        zt_a11y_close_node(tree);
        if (z != 1.0f) zt_a11y_scale_nodes(tree, first, sx, sy, z);
        if (slot >= 0) zt_a11y_keep_end(tree, slot);
    }
    if (stack_slots) {
        float* view_now = editor->a11y_canvas_view;
        view_now[0] = ox;
        view_now[1] = oy;
        view_now[2] = z;
        view_now[3] = sx;
        view_now[4] = sy;
        editor->a11y_canvas_view_set = 1;
    }
    // The bubble is drawn on the zoomed canvas, so its node is scaled with it.
    if (is_live(store, editor->bubble_block)) {
        const zt_eblock& bubble = store->blocks[editor->bubble_block];
        int node = zt_a11y_add_node(tree, ZT_ROLE_ALERT, "Resultado", ox + bubble.layout_x + 8,
                                    oy + bubble.layout_y - 44, 120, 38);
        zt_a11y_set_value(tree, node, editor->bubble_value);
        zt_a11y_set_description(tree, node, editor->bubble_type);
        if (z != 1.0f) zt_a11y_scale_nodes(tree, node, sx, sy, z);
    }
}

}  // namespace

extern "C" {

void zt_scripts_draw_area(zt_editor* editor, zt_draw_list* list) {
    const zt_theme& theme = zt_theme_of(editor);
    if (editor == nullptr || list == nullptr) return;
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr) return;

    const zt_rect& panel = editor->panel_rects[ZT_PANEL_SCRIPTS];
    zt_a11y_tree* tree = editor->a11y_enabled ? editor->a11y : nullptr;

    // 1.-2. The panel's node; a kind that draws itself.
    const zt_tab_kind* kind = zt_tab_kind_of(tab);
    int panel_node = zt_a11y_open_node(tree, ZT_ROLE_PANEL, tab->name, panel.x, panel.y + ZT_PANEL_HEADER, panel.w,
                                       panel.h - ZT_PANEL_HEADER);
    // The tab's content is drawn inside the panel's body only.
    zt_a11y_set_clip(tree, panel_node, panel.x, panel.y + ZT_PANEL_HEADER, panel.w, panel.h - ZT_PANEL_HEADER);
    if (kind != nullptr) {
        zt_a11y_set_description(tree, panel_node, kind->name);
        if (kind->holds_blocks) zt_a11y_set_actions(tree, panel_node, ZT_A11Y_DROP);
    }
    if (kind != nullptr && kind->accessibility != nullptr) kind->accessibility(editor);
    if (kind != nullptr && kind->draw != nullptr) {
        // A screen of its own keeps the chrome's share free as the script
        // area does: the tab strip, the panels drawn after it and the top
        // bar always find room.
        kind->draw(editor, list);
        zt_draw_list_cut(list, ZT_DRAW_LIST_CAPACITY - CHROME_RESERVE);
        zt_a11y_close_node(tree);
        return;
    }

    float sx = panel.x;
    float sy = panel.y;
    float sw = panel.w;
    float sh = panel.h;
    float z = tab->zoom > 0 ? tab->zoom : 1.0f;
    float ox = sx - tab->scroll_x;
    float oy = sy + ZT_PANEL_HEADER - tab->scroll_y;
    zt_block_store* store = &tab->store;

    // 3. Background and clip.
    fill_rect(list, sx, sy + ZT_PANEL_HEADER, sw, sh - ZT_PANEL_HEADER, zt_theme_rgba_of(theme.scripts_background).v);
    zt_draw_set_clip(list, sx, sy + ZT_PANEL_HEADER, sw, sh - ZT_PANEL_HEADER);

    // 4. Dot grid, in screen pixels.
    draw_grid(theme, list, sx, sy, sw, sh, z, tab->scroll_x, tab->scroll_y);

    // 5. Empty hint.
    if (store->stack_count == 0 && tab->group_count == 0) {
        const char* hint = tab->definition ? DEFINITION_HINT : EMPTY_HINT;
        text(list, sx + (sw - text_width(hint, 13)) / 2, sy + ZT_PANEL_HEADER + 0.45f * (sh - ZT_PANEL_HEADER), hint,
             zt_theme_rgba_of(theme.text_muted).v, 13);
    }

    // 6. The zoomed content starts here.
    int start = list->count;
    editor->canvas_drawing = 1;
    editor->simple_blocks = z < ZT_BLOCK_DETAIL_ZOOM ? 1 : 0;
    editor->draw_limit = ZT_DRAW_LIST_CAPACITY - CHROME_RESERVE;
    float vw = sw / z;
    float vh = (sh - ZT_PANEL_HEADER) / z;

    // 7.-9. Groups, stacks, drop preview.
    draw_groups(editor, list, tab, ox, oy);
    draw_stacks(editor, list, store, ox, oy, sx, sy + ZT_PANEL_HEADER, vw, vh);
    editor->simple_blocks = 0;
    draw_drop_preview(editor, list, store, ox, oy);

    // 10.-11. Accessibility of the canvas, scaled like it; the result bubble.
    // Its nodes are kept from the previous frame while nothing they show has
    // changed; each window that shows a canvas keeps its own.
    int slot = editor->processing_window + 1;
    bool kept = slot >= 0 && slot < CANVAS_SLOTS &&
                zt_a11y_keep_begin(tree, slot, canvas_key(editor, tab, store, ox, oy, z));
    if (tree != nullptr && !kept) {
        canvas_nodes(editor, tree, tab, store, ox, oy, sx, sy + ZT_PANEL_HEADER, z, slot == 0);
        if (slot < CANVAS_SLOTS) zt_a11y_keep_end(tree, slot);
    }
    zt_a11y_close_node(tree);

    // 12. Result bubble.
    draw_bubble(editor, list, store, ox, oy);

    // 13. One scaling pass for the zoom.
    if (z != 1.0f) zt_blockdraw_scale(list, start, sx, sy + ZT_PANEL_HEADER, z);

    // 14. Done.
    editor->draw_limit = 0;
    editor->canvas_drawing = 0;
    zt_draw_reset_clip(list);
}

}  // extern "C"
