// The image document: layers, canvas growth, undo, previews, open and save.
//
// Sections: helpers; defaults and release; reset and ensure; pixels and
// growth; undo; layer list; previews; open and save.
//
// Every layer image the document holds is RGBA: a file's image is converted on
// load whatever channel count its codec gives, so the eraser, the lift and the
// flood fill always see four exact channels.
#include "zt_imgedit_doc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "zt_compat.h"
#include "zt_editor_internal.h"
#include "zt_image.h"
#include "zt_imgedit_colour.h"
#include "zt_imgedit_save.h"
#include "zt_imgedit_select.h"
#include "zt_imgedit_view.h"
#include "zt_runtime.h"
#include "zt_tabs.h"
#include "zt_utf8.h"
#include "zt_work.h"

namespace {

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

constexpr int DEFAULT_TOOL = 1;  // "pincel"
// Red, green and blue in 0..255. The palette index below is set beside it without a lookup, so a
// change to one calls for a look at the other.
constexpr int DEFAULT_COLOR[3] = {230, 38, 38};
constexpr int DEFAULT_PALETTE_INDEX = 2;
constexpr float DEFAULT_ZOOM = 1.0f;
// Floor for a document sized from the canvas area only; zt_imgedit_reset_document itself accepts
// sides down to 1.
constexpr int MIN_DOCUMENT_SIDE = 16;
constexpr int CHECKER_CELL = 5;
constexpr size_t IMAGE_PATH_SIZE = 1100;  // a path resolved against the runtime's base folder

// Takes the pointer by reference and leaves it NULL, so releasing the same slot twice does nothing
// the second time.
void release(zt_image*& image) {
    if (image != nullptr) zt_image_release(image);
    image = nullptr;
}

// Empties every slot, not just those below undo_count. Growth, deletion and a replaced picture
// call it because a snapshot carries the size and layer index of the moment it was taken.
void release_undo(zt_imgedit_document* doc) {
    for (zt_image*& snapshot : doc->undo_images) release(snapshot);
    std::fill(std::begin(doc->undo_layers), std::end(doc->undo_layers), 0);
    doc->undo_count = 0;
}

// Frees only the two images; name, kind and visibility stay, so callers that keep the slot in use
// must overwrite or reset it afterwards.
void release_layer(zt_imgedit_layer* layer) {
    release(layer->image);
    release(layer->preview);
}

// A new transparent RGBA image of the size holding every pixel of source with
// alpha not 0 at the same place (cut to the smaller size); NULL when it cannot
// be made. The source may have any channel count.
zt_image* copy_opaque_into_new(const zt_image* source, int width, int height) {
    zt_image* out = zt_image_new(width, height, 4);
    // A NULL source is not a failure: the blank image comes back, so growing the canvas gives a
    // layer without an image an empty one of the new size.
    if (out == nullptr || source == nullptr) return out;
    int w = std::min(width, zt_image_width(source));
    int h = std::min(height, zt_image_height(source));
    if (zt_image_channels(source) != 4) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int r = 0, g = 0, b = 0, a = 0;
                zt_image_get_pixel(source, x, y, &r, &g, &b, &a);
                if (a != 0) zt_image_set_pixel(out, x, y, r, g, b, a);
            }
        }
        return out;
    }
    const unsigned char* from = zt_image_const_pixels(source);
    unsigned char* to = zt_image_pixels(out);
    // The two images can differ in width, so each needs its own row length: a 10-pixel source row
    // is 40 bytes while a 74-pixel destination row is 296.
    size_t from_stride = static_cast<size_t>(zt_image_width(source)) * 4;
    size_t to_stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < h; y++) {
        const unsigned char* src = from + static_cast<size_t>(y) * from_stride;
        unsigned char* dst = to + static_cast<size_t>(y) * to_stride;
        for (int x = 0; x < w; x++, src += 4, dst += 4) {
            // Whole pixels are copied, alpha included, with no blending. Colour bytes hidden under
            // alpha 0 are left behind.
            if (src[3] != 0) std::memcpy(dst, src, 4);
        }
    }
    return out;
}

// Pixel (x, y), inside the image: straight from the bytes of an RGBA image,
// else through the image operations.
inline void read_pixel(const zt_image* image, int x, int y, int* r, int* g, int* b, int* a) {
    if (zt_image_channels(image) != 4) {
        zt_image_get_pixel(image, x, y, r, g, b, a);
        return;
    }
    // Widened to size_t before multiplying so a large image cannot overflow int. Pixel (3, 2) of a
    // 10-wide image is index 23, byte 92. There is no bounds check, so callers must clip first.
    size_t index = static_cast<size_t>(y) * static_cast<size_t>(zt_image_width(image)) + static_cast<size_t>(x);
    const unsigned char* p = zt_image_const_pixels(image) + index * 4;
    *r = p[0];
    *g = p[1];
    *b = p[2];
    *a = p[3];
}

// The image as RGBA: the same reference when it already is, else a converted
// copy (the argument is released either way it is not returned). NULL when
// the copy cannot be made.
zt_image* as_rgba(zt_image* image) {
    // Takes over the caller's reference: only the returned image is owned afterwards, which lets
    // the load code pass the codec's result straight in.
    if (image == nullptr || zt_image_channels(image) == 4) return image;
    int w = zt_image_width(image), h = zt_image_height(image);
    zt_image* out = zt_image_new(w, h, 4);
    if (out != nullptr) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int r = 0, g = 0, b = 0, a = 0;
                zt_image_get_pixel(image, x, y, &r, &g, &b, &a);
                zt_image_set_pixel(out, x, y, r, g, b, a);
            }
        }
    }
    // Released even when the copy failed, otherwise the source would leak, since the caller no
    // longer holds a pointer to it.
    zt_image_release(image);
    return out;
}

// The text after the last '/' (the whole path without one).
const char* base_name_of(const char* path) {
    // The result points into path and lives only as long as it does. "a/b.png" gives "b.png"; a
    // path ending in '/' gives an empty string, for which a new layer falls back to a fixed name.
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Clears the layers, size and undo of the document; the path, tool, colour,
// view and selection stay.
void clear_layers(zt_imgedit_document* doc) {
    for (zt_imgedit_layer& layer : doc->layers) {
        release_layer(&layer);
        // Resetting the slot also drops the old name and preview_revision, so nothing of the
        // previous layer shows through when the slot is reused.
        layer = zt_imgedit_layer{};
    }
    release_undo(doc);
    // Previews are cached against this counter, so any change to what the layers show has to raise
    // it.
    doc->revision++;
    doc->layer_count = 0;
    doc->active_layer = 0;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Defaults and release
// ---------------------------------------------------------------------------

void zt_imgedit_document_defaults(zt_imgedit_document* doc) {
    // The struct is overwritten without releasing anything, so a document that already holds
    // images must go through zt_imgedit_free_document first or they leak.
    if (doc == nullptr) return;
    *doc = zt_imgedit_document{};
    doc->tool = DEFAULT_TOOL;
    doc->color_r = DEFAULT_COLOR[0];
    doc->color_g = DEFAULT_COLOR[1];
    doc->color_b = DEFAULT_COLOR[2];
    doc->palette_index = DEFAULT_PALETTE_INDEX;
    zt_imgedit_hsv_from_color(doc);  // the picker's markers start on the current colour
    doc->zoom = DEFAULT_ZOOM;
    // No layer is active yet: zt_imgedit_layer_valid rejects -1, so zt_imgedit_active_image
    // returns NULL until a reset or a load sets the index to 0.
    doc->active_layer = -1;
}

// Releases everything the document owns before wiping the struct, since the wipe loses the
// pointers. The result is all empty, without the default tool, colour or zoom, and a second call
// finds nothing left to release.
void zt_imgedit_free_document(zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    release_undo(doc);
    for (zt_imgedit_layer& layer : doc->layers) release_layer(&layer);
    zt_imgedit_discard_selection(doc);
    if (doc->checker != nullptr) zt_image_release(doc->checker);
    *doc = zt_imgedit_document{};
}

// The pointer refers to storage inside the tab, so it must not outlive the tab. NULL means there
// is no current tab or it is not an image tab.
zt_imgedit_document* zt_imgedit_current_document(zt_editor* editor) {
    zt_tab* tab = zt_editor_current_tab(editor);
    return tab != nullptr && tab->kind == ZT_TAB_IMAGE ? &tab->image_document : nullptr;
}

// ---------------------------------------------------------------------------
// Reset and ensure
// ---------------------------------------------------------------------------

void zt_imgedit_reset_document(zt_imgedit_document* doc, int width, int height) {
    // Leaves one opaque white layer at index 0, which clear_layers has already made the active
    // one. Path, tool, colour, view and selection are kept, so a caller that wants the selection
    // gone has to discard it.
    if (doc == nullptr) return;
    clear_layers(doc);
    // Only the lower bound is enforced here; zt_imgedit_ensure_document_sized applies
    // ZT_IMGEDIT_CANVAS_MAX before it calls.
    doc->width = std::max(1, width);
    doc->height = std::max(1, height);
    zt_imgedit_layer& base = doc->layers[0];
    base.image = zt_imgedit_new_filled_image(doc->width, doc->height, 255, 255, 255, 255);
    zt_utf8_copy(base.name, sizeof base.name, "Fundo");
    base.kind = ZT_IMGEDIT_LAYER_RASTER;
    base.visible = 1;
    doc->layer_count = 1;
}

}  // extern "C"

namespace {

// The same for a content area of the given size; true when it reset the
// document.
bool zt_imgedit_ensure_document_sized(zt_imgedit_document* doc, float content_w, float content_h) {
    if (doc == nullptr) return false;
    // A document with a layer and a real size is never touched, so this can be called repeatedly
    // without losing a drawing.
    if (doc->layer_count > 0 && doc->width > 0 && doc->height > 0) return false;
    // The canvas area of the screen for that content rectangle.
    zt_rect canvas = zt_imgedit_layout_for(zt_rect{0, 0, content_w, content_h}, false).canvas;
    float w = canvas.w;
    float h = canvas.h;
    // Truncated toward zero like the float-to-int conversion, then raised.
    int width = std::max(MIN_DOCUMENT_SIDE, static_cast<int>(std::clamp(w + 0.5f, -1.0f, 65536.0f)));
    // The clamp comes before the cast because converting a float outside int's range is undefined.
    // A canvas side of 799.6 becomes 800.1 and then 800; a side of -40 becomes -1 and is raised to
    // 16.
    int height = std::max(MIN_DOCUMENT_SIDE, static_cast<int>(std::clamp(h + 0.5f, -1.0f, 65536.0f)));
    zt_imgedit_reset_document(doc, std::min(width, ZT_IMGEDIT_CANVAS_MAX), std::min(height, ZT_IMGEDIT_CANVAS_MAX));
    return true;
}

}  // namespace

extern "C" {

void zt_imgedit_ensure_document(zt_editor* editor, zt_tab* tab) {
    if (editor == nullptr || tab == nullptr) return;
    const zt_rect& content = editor->panel_rects[ZT_PANEL_SCRIPTS];
    // The tab is renamed only when a blank document was just made, so a tab showing an opened file
    // keeps that file's name.
    if (zt_imgedit_ensure_document_sized(&tab->image_document, content.w, content.h)) {
        zt_utf8_copy(tab->name, sizeof tab->name, "Imagem");
    }
}

// ---------------------------------------------------------------------------
// Pixels and growth
// ---------------------------------------------------------------------------

bool zt_imgedit_layer_valid(const zt_imgedit_document* doc, int index) {
    // Bounded by the array size as well as by layer_count, so a count that is too large still
    // cannot index past the layers array.
    return doc != nullptr && index >= 0 && index < std::min(doc->layer_count, ZT_IMGEDIT_MAX_LAYERS);
}

// The pointer is borrowed from the layer. Growth and undo replace layer images, so fetch it again
// after either.
zt_image* zt_imgedit_active_image(zt_imgedit_document* doc) {
    if (doc == nullptr || !zt_imgedit_layer_valid(doc, doc->active_layer)) return nullptr;
    return doc->layers[doc->active_layer].image;
}

zt_image* zt_imgedit_new_filled_image(int width, int height, int r, int g, int b, int a) {
    zt_image* image = zt_image_new(std::max(1, width), std::max(1, height), 4);
    if (image == nullptr) return nullptr;
    // Clamped and packed once, then the same four bytes are stamped over every pixel. The caller
    // owns the image.
    const unsigned char pixel[4] = {static_cast<unsigned char>(std::clamp(r, 0, 255)),
                                    static_cast<unsigned char>(std::clamp(g, 0, 255)),
                                    static_cast<unsigned char>(std::clamp(b, 0, 255)),
                                    static_cast<unsigned char>(std::clamp(a, 0, 255))};
    unsigned char* p = zt_image_pixels(image);
    size_t count = static_cast<size_t>(zt_image_width(image)) * static_cast<size_t>(zt_image_height(image));
    for (size_t i = 0; i < count; i++) std::memcpy(p + i * 4, pixel, 4);
    return image;
}

// Makes room for a point, growing only to the right and downwards so existing pixels keep their
// coordinates. Both coordinates are changed in place: a negative one becomes 0, and the caller
// must go on with the changed values.
void zt_imgedit_grow_canvas(zt_imgedit_document* doc, int* x, int* y) {
    if (doc == nullptr || x == nullptr || y == nullptr) return;
    if (*x < 0) *x = 0;
    if (*y < 0) *y = 0;
    if (*x < doc->width && *y < doc->height) return;
    // Computed in 64 bits because a coordinate near INT_MAX plus the step would overflow int. Both
    // sides are measured from the point, so once one side needs room the other may widen too, if
    // the point lies within a step of its edge.
    int64_t want_w = std::max<int64_t>(doc->width, static_cast<int64_t>(*x) + ZT_IMGEDIT_GROWTH_STEP);
    int64_t want_h = std::max<int64_t>(doc->height, static_cast<int64_t>(*y) + ZT_IMGEDIT_GROWTH_STEP);
    int new_w = static_cast<int>(std::min<int64_t>(want_w, ZT_IMGEDIT_CANVAS_MAX));
    int new_h = static_cast<int>(std::min<int64_t>(want_h, ZT_IMGEDIT_CANVAS_MAX));
    // A point beyond the largest canvas on a canvas already that large: nothing
    // can grow, so the undo history and the layers stay as they are.
    if (new_w <= doc->width && new_h <= doc->height) return;
    // An opened file sets the document size without a cap, so a side can already exceed
    // ZT_IMGEDIT_CANVAS_MAX. Taking the larger value stops growth on one axis from cropping the
    // other.
    new_w = std::max(new_w, doc->width);
    new_h = std::max(new_h, doc->height);
    doc->revision++;
    // The snapshots have the old canvas size; restoring one would put an image smaller than the
    // canvas back into its layer.
    release_undo(doc);
    for (int i = 0; i < std::min(doc->layer_count, ZT_IMGEDIT_MAX_LAYERS); i++) {
        zt_imgedit_layer& layer = doc->layers[i];
        zt_image* grown = copy_opaque_into_new(layer.image, new_w, new_h);
        if (grown == nullptr) continue;  // the layer keeps its old image
        release(layer.image);
        layer.image = grown;
    }
    doc->width = new_w;
    doc->height = new_h;
}

bool zt_imgedit_set_pixel(zt_imgedit_document* doc, int x, int y, int r, int g, int b, int a) {
    // Checked before growing, so a document without an active image does not have its canvas
    // enlarged for a pixel that cannot be written.
    if (doc == nullptr || zt_imgedit_active_image(doc) == nullptr) return false;
    zt_imgedit_grow_canvas(doc, &x, &y);
    // Fetched after growing, because growth releases the old layer image and a pointer taken
    // earlier would dangle.
    zt_image* image = zt_imgedit_active_image(doc);
    if (image == nullptr) return false;
    doc->revision++;
    return zt_image_set_pixel(image, x, y, r, g, b, a);
}

// ---------------------------------------------------------------------------
// Undo
// ---------------------------------------------------------------------------

bool zt_imgedit_push_undo(zt_imgedit_document* doc) {
    // Stores a full copy of the active layer's image, so it has to run before the edit it
    // protects. False means no snapshot was stored and the history is unchanged.
    if (doc == nullptr) return false;
    zt_image* image = zt_imgedit_active_image(doc);
    if (image == nullptr) return false;
    zt_image* copy = zt_image_copy(image);
    if (copy == nullptr) return false;
    // With the history full, the oldest snapshot is released and the rest move down one slot. The
    // new copy then takes the last slot and the count returns to ZT_IMGEDIT_UNDO_MAX.
    if (doc->undo_count >= ZT_IMGEDIT_UNDO_MAX) {
        release(doc->undo_images[0]);
        for (int k = 1; k < ZT_IMGEDIT_UNDO_MAX; k++) {
            doc->undo_images[k - 1] = doc->undo_images[k];
            doc->undo_layers[k - 1] = doc->undo_layers[k];
        }
        doc->undo_images[ZT_IMGEDIT_UNDO_MAX - 1] = nullptr;
        doc->undo_count = ZT_IMGEDIT_UNDO_MAX - 1;
    }
    doc->undo_images[doc->undo_count] = copy;
    doc->undo_layers[doc->undo_count] = doc->active_layer;
    doc->undo_count++;
    return true;
}

void zt_imgedit_undo(zt_imgedit_document* doc) {
    if (doc == nullptr) return;
    // Floating pixels are dropped even when the history is empty, so an undo with no snapshots
    // still cancels a selection.
    zt_imgedit_discard_selection(doc);
    if (doc->undo_count <= 0) return;
    doc->undo_count = std::min(doc->undo_count, ZT_IMGEDIT_UNDO_MAX) - 1;
    zt_image* snapshot = doc->undo_images[doc->undo_count];
    int index = doc->undo_layers[doc->undo_count];
    // Ownership leaves the history here; the snapshot then ends up either in its layer or
    // released, never in both places.
    doc->undo_images[doc->undo_count] = nullptr;
    if (zt_imgedit_layer_valid(doc, index)) {
        release(doc->layers[index].image);
        // The snapshot itself becomes the layer's image and the replaced one is gone, so there is
        // no redo. It goes to the layer it was taken from, which need not be the active one, and
        // active_layer does not change.
        doc->layers[index].image = snapshot;
        doc->revision++;
    } else if (snapshot != nullptr) {
        zt_image_release(snapshot);
    }
}

// ---------------------------------------------------------------------------
// Layer list
// ---------------------------------------------------------------------------

void zt_imgedit_select_layer(zt_imgedit_document* doc, int index) {
    // Choosing the layer that is already active returns early, so it does not commit a floating
    // selection.
    if (doc == nullptr || index == doc->active_layer || !zt_imgedit_layer_valid(doc, index)) return;
    // Committed while active_layer still names the layer the pixels were lifted from; switching
    // first would leave them floating over another layer.
    zt_imgedit_commit_selection(doc);
    doc->active_layer = index;
}

void zt_imgedit_toggle_layer_visibility(zt_imgedit_document* doc, int index) {
    if (doc == nullptr || !zt_imgedit_layer_valid(doc, index)) return;
    // Relies on visible being exactly 0 or 1. The change is not recorded in the undo history.
    doc->layers[index].visible = 1 - doc->layers[index].visible;
    doc->revision++;
}

void zt_imgedit_delete_layer(zt_editor* editor, zt_imgedit_document* doc) {
    // The last remaining layer cannot be deleted, so a document that has layers keeps at least
    // one.
    if (doc == nullptr || doc->layer_count < 2 || !zt_imgedit_layer_valid(doc, doc->active_layer)) return;
    // Snapshots name layers by index, and the indexes above the deleted layer are about to shift
    // down.
    release_undo(doc);
    zt_imgedit_discard_selection(doc);
    doc->revision++;
    int count = std::min(doc->layer_count, ZT_IMGEDIT_MAX_LAYERS);
    // Must come before the shift, which overwrites these pointers.
    release_layer(&doc->layers[doc->active_layer]);
    for (int k = doc->active_layer; k + 1 < count; k++) doc->layers[k] = doc->layers[k + 1];
    // After the shift, the last two slots hold the same image pointers. Clearing the last one
    // leaves a single owner; otherwise freeing the document would release them twice.
    doc->layers[count - 1] = zt_imgedit_layer{};
    doc->layer_count = count - 1;
    // Deleting layer 2 of 0..2 makes layer 1 active. Deleting layer 0 keeps the index at 0, which
    // now names the former layer 1.
    if (doc->active_layer >= doc->layer_count) doc->active_layer = doc->layer_count - 1;
    zt_editor_set_status(editor, true, "Camada removida");
}

// ---------------------------------------------------------------------------
// Previews
// ---------------------------------------------------------------------------

zt_image* zt_imgedit_layer_preview(zt_imgedit_document* doc, int index) {
    // Returns a thumbnail owned by the layer, rebuilt only when stale; the caller must not release
    // it.
    if (doc == nullptr || !zt_imgedit_layer_valid(doc, index)) return nullptr;
    zt_imgedit_layer& layer = doc->layers[index];
    if (layer.image == nullptr) return layer.preview;
    // The revision belongs to the whole document, so an edit to one layer makes the others'
    // previews rebuild on their next request as well.
    if (layer.preview != nullptr && layer.preview_revision == doc->revision) return layer.preview;
    if (layer.preview != nullptr && (zt_image_width(layer.preview) != ZT_IMGEDIT_PREVIEW_W ||
                                     zt_image_height(layer.preview) != ZT_IMGEDIT_PREVIEW_H ||
                                     zt_image_channels(layer.preview) != 4)) {
        release(layer.preview);
    }
    if (layer.preview == nullptr) layer.preview = zt_image_new(ZT_IMGEDIT_PREVIEW_W, ZT_IMGEDIT_PREVIEW_H, 4);
    if (layer.preview == nullptr) return nullptr;
    for (int py = 0; py < ZT_IMGEDIT_PREVIEW_H; py++) {
        for (int px = 0; px < ZT_IMGEDIT_PREVIEW_W; px++) {
            // Nearest-pixel sampling over the document's size, stretched to fill the preview
            // without keeping the aspect ratio. The 64-bit product avoids overflow; the middle
            // column samples the middle of the document.
            int sx = static_cast<int>(static_cast<int64_t>(px) * doc->width / ZT_IMGEDIT_PREVIEW_W);
            int sy = static_cast<int>(static_cast<int64_t>(py) * doc->height / ZT_IMGEDIT_PREVIEW_H);
            int r = 0, g = 0, b = 0, a = 0;
            zt_image_get_pixel(layer.image, sx, sy, &r, &g, &b, &a);
            if (a == 0) {
                // Only fully transparent samples show the checkerboard; partly transparent ones
                // keep their own alpha. At px 7, py 2 the cells are 1 and 0, an odd sum, so the
                // shade is 238.
                int shade = (px / CHECKER_CELL + py / CHECKER_CELL) % 2 == 0 ? 255 : 238;
                r = g = b = shade;
                a = 255;
            }
            zt_image_set_pixel(layer.preview, px, py, r, g, b, a);
        }
    }
    layer.preview_revision = doc->revision;
    return layer.preview;
}

// ---------------------------------------------------------------------------
// Open and save
// ---------------------------------------------------------------------------

}  // extern "C"

namespace {

// The same on a given document; tab_name (48 bytes) is renamed when opening
// as the document, may be NULL. True on success; the editor may be NULL.
bool zt_imgedit_load_into(zt_editor* editor, zt_imgedit_document* doc, char* tab_name, const char* path, int mode) {
    if (doc == nullptr || path == nullptr) return false;
    // A pipe, a device or a folder is refused by name before the codec sees it.
    char resolved[IMAGE_PATH_SIZE];
    const char* refused = zt_compat_not_regular_reason(zt_runtime_resolve_path(path, resolved, sizeof resolved));
    // An empty reason means the path may be opened; otherwise its text goes into the status line
    // and the document is left untouched.
    if (refused[0] != '\0') {
        zt_editor_set_status(editor, false, "Nao consegui carregar '%.150s': %s", path, refused);
        return false;
    }
    // Whatever the codec's channel count, the document works on RGBA.
    zt_image* loaded = as_rgba(zt_codec_load(path));
    if (loaded == nullptr) {
        zt_editor_set_status(editor, false, "Nao consegui carregar '%.150s' (falta a library do formato?)", path);
        return false;
    }
    const char* base = base_name_of(path);

    // A negative mode replaces the whole document with the picture; the other modes add it as a
    // layer on top.
    if (mode < 0) {
        // The floating pixels belong to the image being replaced.
        zt_imgedit_discard_selection(doc);
        clear_layers(doc);
        doc->width = zt_image_width(loaded);
        doc->height = zt_image_height(loaded);
        zt_imgedit_layer& base_layer = doc->layers[0];
        // The layer takes over the loaded reference, so this branch does not release it.
        base_layer.image = loaded;
        base_layer.kind = ZT_IMGEDIT_LAYER_RASTER;
        base_layer.visible = 1;
        zt_utf8_copy(base_layer.name, sizeof base_layer.name, base);
        doc->layer_count = 1;
        zt_utf8_copy(doc->path, sizeof doc->path, path);
        doc->save_ticket = 0;  // a save of the picture replaced no longer names this document's file
        // The limit is the layer name size, not the size of the caller's buffer, so tab_name must
        // have at least that much room.
        if (tab_name != nullptr) zt_utf8_copy(tab_name, ZT_IMGEDIT_LAYER_NAME_SIZE, base);
        doc->zoom = DEFAULT_ZOOM;
        doc->pan_x = doc->pan_y = 0;
        zt_editor_set_status(editor, true, "Imagem aberta: %.200s", path);
        return true;
    }

    // Adding to an empty document first makes a white base layer of the picture's size, so the
    // picture ends up as the second layer.
    if (doc->layer_count <= 0) zt_imgedit_reset_document(doc, zt_image_width(loaded), zt_image_height(loaded));
    if (doc->layer_count >= ZT_IMGEDIT_MAX_LAYERS) {
        // The picture has not been handed to a layer yet, so it has to be released on this way
        // out.
        zt_image_release(loaded);
        doc->revision++;
        zt_editor_set_status(editor, false, "Limite de %d camadas atingido", ZT_IMGEDIT_MAX_LAYERS);
        return false;
    }
    // The lifted pixels go back into the layer they came from before another
    // layer becomes the active one.
    zt_imgedit_commit_selection(doc);
    // The picture is placed at the top left without scaling. Whatever lies beyond the document is
    // cut off, and a smaller picture leaves the rest transparent.
    zt_image* layer_image = copy_opaque_into_new(loaded, doc->width, doc->height);
    zt_image_release(loaded);
    doc->revision++;
    zt_imgedit_layer& layer = doc->layers[doc->layer_count];
    layer = zt_imgedit_layer{};
    layer.image = layer_image;
    layer.visible = 1;
    layer.kind = mode == ZT_IMGEDIT_LOAD_VECTOR ? ZT_IMGEDIT_LAYER_VECTOR : ZT_IMGEDIT_LAYER_RASTER;
    const char* fallback = layer.kind == ZT_IMGEDIT_LAYER_VECTOR ? "Vetor" : "Raster";
    zt_utf8_copy(layer.name, sizeof layer.name, base[0] != '\0' ? base : fallback);
    // The new layer's index equals the count before it is raised, so this line must stay ahead of
    // the increment.
    doc->active_layer = doc->layer_count;
    doc->layer_count++;
    zt_editor_set_status(editor, true, "%s '%.180s' como camada (%d)",
                         layer.kind == ZT_IMGEDIT_LAYER_VECTOR ? "SVG" : "Imagem", base, doc->layer_count);
    return true;
}

}  // namespace

extern "C" {

void zt_imgedit_load_file(zt_editor* editor, const char* path, int mode) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || tab->kind != ZT_TAB_IMAGE) return;
    zt_imgedit_load_into(editor, &tab->image_document, tab->name, path, mode);
}

// Works only from the image pointers it is given, not from a document, so a worker can run it on a
// list collected earlier. Index 0 is the bottom layer, and the caller owns the result.
zt_image* zt_imgedit_flatten_layers(zt_image* const* layers, int count, int width, int height) {
    zt_image* out = zt_imgedit_new_filled_image(width, height, 255, 255, 255, 255);
    if (out == nullptr) return nullptr;
    const int ow = zt_image_width(out), oh = zt_image_height(out);
    unsigned char* dst = zt_image_pixels(out);
    for (int i = 0; i < count; i++) {
        const zt_image* layer = layers[i];
        if (layer == nullptr) continue;
        const int w = std::min(ow, zt_image_width(layer));
        const int h = std::min(oh, zt_image_height(layer));
        for (int y = 0; y < h; y++) {
            // A large save runs on a worker that a quit cuts short.
            if (zt_work_cancelled()) {
                // A cancelled run returns NULL just as a failed allocation does, so callers cannot
                // tell the two apart from the result.
                zt_image_release(out);
                return nullptr;
            }
            unsigned char* row = dst + static_cast<size_t>(y) * static_cast<size_t>(ow) * 4;
            for (int x = 0; x < w; x++) {
                int r = 0, g = 0, b = 0, a = 0;
                read_pixel(layer, x, y, &r, &g, &b, &a);
                if (a == 0) continue;
                unsigned char* p = row + static_cast<size_t>(x) * 4;
                const int src[3] = {r, g, b};
                // Integer source-over blend, truncated. A source of 200 with alpha 128 over white
                // gives (200 * 128 + 255 * 127) / 255 = 57985 / 255, stored as 227.
                for (int c = 0; c < 3; c++) p[c] = static_cast<unsigned char>((src[c] * a + p[c] * (255 - a)) / 255);
                p[3] = 255;
            }
        }
    }
    return out;
}

// Collects bottom to top, the order zt_imgedit_flatten_layers expects. The array needs room for
// ZT_IMGEDIT_MAX_LAYERS entries, the pointers stay owned by the document, and doc must not be
// NULL.
int zt_imgedit_visible_layers(const zt_imgedit_document* doc, zt_image** out) {
    int count = 0;
    for (int i = 0; i < std::min(doc->layer_count, ZT_IMGEDIT_MAX_LAYERS); i++) {
        const zt_imgedit_layer& layer = doc->layers[i];
        if (layer.visible && layer.image != nullptr) out[count++] = layer.image;
    }
    return count;
}

// Draws the floating image scaled to w by h at (x, y) directly into flat, using the nearest source
// pixel.
void zt_imgedit_blend_floating(zt_image* flat, const zt_image* floating, int x, int y, int w, int h) {
    if (flat == nullptr || floating == nullptr || w <= 0 || h <= 0) return;
    const int fw = zt_image_width(flat), fh = zt_image_height(flat);
    const int iw = zt_image_width(floating), ih = zt_image_height(floating);
    if (iw <= 0 || ih <= 0) return;
    // Only the destinations inside the image are visited, as a drop does.
    const int64_t row_from = std::max<int64_t>(0, -static_cast<int64_t>(y));
    // Rows count from the top of the floating rectangle, so clipping does not shift the picture.
    // With y -10, h 50 and an image 30 high, rows 10 to 39 are visited and land on 0 to 29.
    const int64_t row_to = std::min<int64_t>(h, static_cast<int64_t>(fh) - y);
    const int64_t col_from = std::max<int64_t>(0, -static_cast<int64_t>(x));
    const int64_t col_to = std::min<int64_t>(w, static_cast<int64_t>(fw) - x);
    for (int64_t i = row_from; i < row_to; i++) {
        // Maps a destination row to a source row: with 50 source rows drawn 100 high, row 99 reads
        // row 49.
        const int64_t sy = std::min<int64_t>(h == 1 ? 0 : i * ih / h, ih - 1);
        for (int64_t j = col_from; j < col_to; j++) {
            const int64_t sx = std::min<int64_t>(w == 1 ? 0 : j * iw / w, iw - 1);
            int r = 0, g = 0, b = 0, a = 0;
            read_pixel(floating, static_cast<int>(sx), static_cast<int>(sy), &r, &g, &b, &a);
            if (a == 0) continue;
            const int dx = static_cast<int>(x + j), dy = static_cast<int>(y + i);
            int pr = 0, pg = 0, pb = 0, pa = 0;
            read_pixel(flat, dx, dy, &pr, &pg, &pb, &pa);
            zt_image_set_pixel(flat, dx, dy, (r * a + pr * (255 - a)) / 255, (g * a + pg * (255 - a)) / 255,
                               (b * a + pb * (255 - a)) / 255, 255);
        }
    }
}

// All four conditions are needed: a selection can be active without an image of its own, and then
// there is nothing to blend.
bool zt_imgedit_has_floating(const zt_imgedit_document* doc) {
    return doc != nullptr && doc->selection.active && doc->selection.image != nullptr && doc->selection.w > 0 &&
           doc->selection.h > 0;
}

zt_image* zt_imgedit_flatten(const zt_imgedit_document* doc) {
    if (doc == nullptr) return nullptr;
    zt_image* layers[ZT_IMGEDIT_MAX_LAYERS] = {};
    const int count = zt_imgedit_visible_layers(doc, layers);
    zt_image* flat = zt_imgedit_flatten_layers(layers, count, doc->width, doc->height);
    // The floating pixels are blended after all the layers, so they appear on top even when they
    // came from a lower layer. The document itself is not changed.
    if (flat != nullptr && zt_imgedit_has_floating(doc)) {
        const zt_imgedit_selection& s = doc->selection;
        zt_imgedit_blend_floating(flat, s.image, s.x, s.y, s.w, s.h);
    }
    return flat;
}

// True means stop: the reason is already in the status line. The resolved path is written into the
// caller's buffer.
bool zt_imgedit_save_refused(zt_editor* editor, const char* path, char* resolved, size_t size) {
    const char* refused = zt_compat_not_regular_reason(zt_runtime_resolve_path(path, resolved, size));
    if (refused[0] == '\0') return false;
    zt_editor_set_status(editor, false, "Falha ao salvar '%.200s': %s", path, refused);
    return true;
}

// The document takes the new path only after a successful save, so a failure keeps the earlier
// one. With a NULL doc only the status is reported.
void zt_imgedit_report_save(zt_editor* editor, zt_imgedit_document* doc, const char* path, bool saved,
                            bool floating) {
    if (saved) {
        if (doc != nullptr) zt_utf8_copy(doc->path, sizeof doc->path, path);
        if (floating) {
            zt_editor_set_status(editor, true, "Imagem salva: %.160s (com a seleção solta onde está, ainda não colada)",
                                 path);
        } else {
            zt_editor_set_status(editor, true, "Imagem salva: %.200s", path);
        }
    } else {
        zt_editor_set_status(editor, false, "Falha ao salvar '%.200s' (carregue a library do formato)", path);
    }
}

// Flattens and encodes before returning, unlike zt_imgedit_save_file, which hands the work to
// zt_imgedit_save_start. The layers and any floating selection stay as they were.
bool zt_imgedit_save_document(zt_editor* editor, zt_imgedit_document* doc, const char* path) {
    if (doc == nullptr || path == nullptr) return false;
    char resolved[IMAGE_PATH_SIZE];
    if (zt_imgedit_save_refused(editor, path, resolved, sizeof resolved)) return false;
    zt_image* flat = zt_imgedit_flatten(doc);
    if (flat == nullptr) {
        if (editor != nullptr) editor->status_ok = 0;
        return false;
    }
    bool saved = zt_codec_save(flat, path);
    zt_image_release(flat);
    zt_imgedit_report_save(editor, doc, path, saved, zt_imgedit_has_floating(doc));
    return saved;
}

void zt_imgedit_save_file(zt_editor* editor, const char* path) {
    zt_tab* tab = zt_editor_current_tab(editor);
    if (tab == nullptr || tab->kind != ZT_TAB_IMAGE) return;
    // An image tab that has no document yet gets a blank one first, so there is something to save.
    zt_imgedit_ensure_document(editor, tab);
    zt_imgedit_save_start(editor, &tab->image_document, path);
}

}  // extern "C"
