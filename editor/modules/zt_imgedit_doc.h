// The image document of an image tab: up to eight equally sized RGBA layers,
// the canvas that grows past its right and bottom edges, the six-step undo
// stack, the revision counter behind the layer previews, and opening and
// saving through the core image codecs.
#pragma once

#include <cstddef>
#include <cstdint>

struct zt_editor;
struct zt_tab;
struct zt_image;

inline constexpr int ZT_IMGEDIT_MAX_LAYERS = 8;
inline constexpr int ZT_IMGEDIT_UNDO_MAX = 6;
inline constexpr int ZT_IMGEDIT_PATH_SIZE = 256;
inline constexpr int ZT_IMGEDIT_LAYER_NAME_SIZE = 48;
// The canvas never grows past this size; growth adds at least this many pixels.
inline constexpr int ZT_IMGEDIT_CANVAS_MAX = 4096;
inline constexpr int ZT_IMGEDIT_GROWTH_STEP = 32;
inline constexpr int ZT_IMGEDIT_PREVIEW_W = 40;
inline constexpr int ZT_IMGEDIT_PREVIEW_H = 30;

inline constexpr int ZT_IMGEDIT_LAYER_RASTER = 0;
inline constexpr int ZT_IMGEDIT_LAYER_VECTOR = 1;

// Load modes: open as the document, or add as a raster or vector layer.
inline constexpr int ZT_IMGEDIT_LOAD_DOCUMENT = -1;
inline constexpr int ZT_IMGEDIT_LOAD_RASTER = 0;
inline constexpr int ZT_IMGEDIT_LOAD_VECTOR = 1;

// Selection modes.
inline constexpr int ZT_IMGEDIT_SELECTION_IDLE = 0;
inline constexpr int ZT_IMGEDIT_SELECTION_MOVING = 1;
inline constexpr int ZT_IMGEDIT_SELECTION_RESIZING = 2;
inline constexpr int ZT_IMGEDIT_SELECTION_CREATING = 3;

// Drag modes of a press outside the canvas.
inline constexpr int ZT_IMGEDIT_DRAG_NONE = 0;
inline constexpr int ZT_IMGEDIT_DRAG_HUE = 1;
inline constexpr int ZT_IMGEDIT_DRAG_SQUARE = 2;
inline constexpr int ZT_IMGEDIT_DRAG_ZOOM = 5;

// The floating selection: a rectangle of the active layer lifted into its own
// image, moved or stretched once and pasted back. Cleared means all zero.
struct zt_imgedit_selection {
    int active;
    zt_image* image;  // owned; the lifted RGBA pixels, NULL until the lift
    int anchor_x, anchor_y;
    int image_width, image_height;
    int x, y, w, h;  // in image pixels; w, h >= 1
    int mode;        // ZT_IMGEDIT_SELECTION_*
    int handle;      // 0..8, never 4
    int last_x, last_y;
};

struct zt_imgedit_layer {
    zt_image* image;    // owned; RGBA, may be NULL
    zt_image* preview;  // owned; the 40 x 30 RGBA layer preview, NULL until first made
    int preview_revision;
    char name[ZT_IMGEDIT_LAYER_NAME_SIZE];
    int kind;  // ZT_IMGEDIT_LAYER_RASTER or _VECTOR, a label only
    int visible;
};

struct zt_imgedit_document {
    zt_imgedit_layer layers[ZT_IMGEDIT_MAX_LAYERS];  // index 0 at the bottom
    int layer_count;
    int active_layer;  // -1 none
    int width, height;
    char path[ZT_IMGEDIT_PATH_SIZE];
    int tool;  // 0..7
    int color_r, color_g, color_b;
    int palette_index;  // 0..11, -1 a free colour
    float hue, saturation, value;
    int drag_mode;  // ZT_IMGEDIT_DRAG_*
    float zoom;
    float pan_x, pan_y;
    int dragging;
    int drag_start_x, drag_start_y;
    zt_image* undo_images[ZT_IMGEDIT_UNDO_MAX];  // owned, oldest first
    int undo_layers[ZT_IMGEDIT_UNDO_MAX];
    int undo_count;
    int revision;
    zt_imgedit_selection selection;
    zt_image* checker;  // owned; the canvas backdrop's tile, one pixel per cell, NULL until first drawn
    uint32_t save_ticket;  // the ticket of the last save asked on a worker (zt_imgedit_save.h), 0 none
};

// A pointer event on the canvas for the tools and the selection: the screen
// point, its image pixel, and where the image lies on screen (the image
// rectangle's left and top and the zoom).
struct zt_imgedit_canvas_point {
    float x, y;
    int px, py;
    float left, top, zoom;
};

extern "C" {

// The defaults of a new tab's document: tool "pincel", colour (230, 38, 38)
// with palette index 2, zoom 1, no active layer, no layers; the rest zero.
void zt_imgedit_document_defaults(zt_imgedit_document* doc);
// Releases every image the document owns (layers, previews, undo snapshots,
// the floating image, the backdrop tile) and leaves the record zeroed.
void zt_imgedit_free_document(zt_imgedit_document* doc);
// The current tab's document when the current tab is an image tab, else NULL.
zt_imgedit_document* zt_imgedit_current_document(zt_editor* editor);

// Gives the tab a document sized to the canvas area of its content rectangle
// when it has none (no layer or no size); the tab is then named "Imagem".
void zt_imgedit_ensure_document(zt_editor* editor, zt_tab* tab);
// A fresh one-layer document of max(1, w) x max(1, h): an opaque white layer
// "Fundo", active; undo emptied. Path, tool, colour, zoom, pan and selection stay.
void zt_imgedit_reset_document(zt_imgedit_document* doc, int width, int height);
// A new RGBA image (each side at least 1) filled with one colour; NULL when
// the size is too large or memory runs out.
zt_image* zt_imgedit_new_filled_image(int width, int height, int r, int g, int b, int a);
// Makes the canvas cover the point: negatives become 0 (written back), a point
// past the right or bottom edge grows every layer by at least 32 pixels, up to
// 4096, and empties the undo stack.
void zt_imgedit_grow_canvas(zt_imgedit_document* doc, int* x, int* y);
// True when index names one of the document's layers.
bool zt_imgedit_layer_valid(const zt_imgedit_document* doc, int index);
// The active layer's image, or NULL when there is no valid active layer or it has no image.
zt_image* zt_imgedit_active_image(zt_imgedit_document* doc);
// Writes one pixel of the active layer (growing and clamping as above), no
// blending. False when nothing was written.
bool zt_imgedit_set_pixel(zt_imgedit_document* doc, int x, int y, int r, int g, int b, int a);
// Pushes a copy of the active layer's image (the oldest of six drops out).
// False when there is nothing to copy or the copy fails.
bool zt_imgedit_push_undo(zt_imgedit_document* doc);
// "Desfazer": discards the floating selection, then restores the newest snapshot.
void zt_imgedit_undo(zt_imgedit_document* doc);

// Layer list operations.
void zt_imgedit_select_layer(zt_imgedit_document* doc, int index);
void zt_imgedit_toggle_layer_visibility(zt_imgedit_document* doc, int index);
// Deletes the active layer when there are at least two; status "Camada removida".
// The editor may be NULL (no status).
void zt_imgedit_delete_layer(zt_editor* editor, zt_imgedit_document* doc);
// Remakes the layer's 40 x 30 preview when the revision moved; the preview or NULL.
zt_image* zt_imgedit_layer_preview(zt_imgedit_document* doc, int index);

// Opens the file as the current tab's document (mode -1) or adds it as a raster
// (0) or vector (1) layer; sets the status line.
void zt_imgedit_load_file(zt_editor* editor, const char* path, int mode);
// Writes the flattened current document; sets the status line.
void zt_imgedit_save_file(zt_editor* editor, const char* path);
// The same on a given document; true when the file was written.
bool zt_imgedit_save_document(zt_editor* editor, zt_imgedit_document* doc, const char* path);
// What the canvas shows, as a new RGBA image, or NULL: the visible layers
// blended over opaque white, and a lifted selection not yet dropped blended
// over them where it is (zt_imgedit_blend_floating).
zt_image* zt_imgedit_flatten(const zt_imgedit_document* doc);
// Blends a floating image over `flat`, scaled (nearest neighbour, as a drop
// pastes it) into the rectangle x, y, w, h of image pixels; the parts outside
// `flat` are left out.
void zt_imgedit_blend_floating(zt_image* flat, const zt_image* floating, int x, int y, int w, int h);
// True when the document has a lifted selection that a save blends in.
bool zt_imgedit_has_floating(const zt_imgedit_document* doc);
// The same over the given layer images (bottom first, NULL ones skipped) into
// a width x height image; any thread that holds them. NULL when memory runs
// out or the work on the calling thread is to stop (zt_work_cancelled).
zt_image* zt_imgedit_flatten_layers(zt_image* const* layers, int count, int width, int height);
// The images of the visible layers that have one, bottom first, borrowed into
// out (room for ZT_IMGEDIT_MAX_LAYERS); their count.
int zt_imgedit_visible_layers(const zt_imgedit_document* doc, zt_image** out);
// A path that names anything but a regular file (or nothing) is refused: the
// status says why and the answer is true. Otherwise the path resolved against
// the runtime's base folder is written into resolved.
bool zt_imgedit_save_refused(zt_editor* editor, const char* path, char* resolved, size_t size);
// The status of a finished save; a saved file becomes the document's path
// (doc may be NULL: no document takes it). `floating`: the file holds a lifted
// selection not yet dropped, where the canvas showed it, and the status says so.
void zt_imgedit_report_save(zt_editor* editor, zt_imgedit_document* doc, const char* path, bool saved,
                            bool floating);

}  // extern "C"
