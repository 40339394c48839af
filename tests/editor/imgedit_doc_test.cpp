// The image document: its first size, canvas growth, undo, the layer list,
// previews, and opening and saving through the image codecs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "../fifo_guard.h"
#include "../libraries/temp_folder.h"
#include "imgedit_fixture.h"
#include "zt_imgedit_save.h"
#include "zt_bmp.h"
#include "zt_png.h"
#include "zt_ppm.h"
#include "zt_utf8.h"

namespace {

// A codec that hands back a 1-channel image of 12 x 8, grey 90: the document
// must not keep the channel count a codec gives.
zt_image* load_gray(const char*) {
    zt_image* image = zt_image_new(12, 8, 1);
    // One channel means one byte a pixel, so 12 * 8 bytes cover the whole image.
    if (image != nullptr) std::memset(zt_image_pixels(image), 90, 12 * 8);
    return image;
}

// Adds real codecs and a temporary folder to the document fixture, so that opening and saving go
// through files on disk.
class ImageFiles : public ImageDocument {
protected:
    void SetUp() override {
        ImageDocument::SetUp();
        zt_codec_register("png", zt_png_load, zt_png_save);
        zt_codec_register("bmp", zt_bmp_load, zt_bmp_save);
        zt_codec_register("ppm", zt_ppm_load, zt_ppm_save);
        // With no save function, this format can be opened but not written.
        zt_codec_register("gray", load_gray, nullptr);
    }
    // Writes a PNG of w x h whose pixel (x, y) is (x, y, 7, 255).
    std::string write_png(const std::string& name, int w, int h) {
        zt_image* image = zt_image_new(w, h, 4);
        for (int y = 0; y < h; y++) {
            // The remainder keeps the coordinates within a byte, so columns repeat every 256: x =
            // 300 is stored as 44.
            for (int x = 0; x < w; x++) zt_image_set_pixel(image, x, y, x % 256, y % 256, 7, 255);
        }
        std::string path = folder / name;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(zt_png_save(image, path.c_str()));
        zt_image_release(image);
        return path;
    }
    // A std::string compares by content and prints both texts on a failure; the raw array would
    // compare as a pointer.
    std::string status() const { return editor->status; }

    temp_folder folder;
};

// The area loses 108 in height and 54 in width, and a wide one a further 210 for the right panel:
// 1000 - 54 - 210 = 736. For 40 x 30 both results would be negative, so the lower bound of 16
// applies.
TEST_F(ImageDocument, EnsureSizesANewDocumentToTheCanvasArea) {
    const struct {
        float w, h;
        int width, height;
    } rows[] = {
        {1000, 700, 736, 592},  // wide: tool column and right panel off the width
        {500, 400, 446, 292},   // narrow: no right panel
        {40, 30, 16, 16},       // never below 16 x 16
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.w);
        // The images are freed before the defaults are written; the other way round the pointers
        // to them would be lost. The document then has no layer, which is what makes the call
        // below build a new one.
        zt_imgedit_free_document(doc);
        zt_imgedit_document_defaults(doc);
        // A name other than the expected one, to show that making the document renames the tab.
        zt_utf8_copy(editor->tabs[0].name, sizeof editor->tabs[0].name, "x");
        editor->panel_rects[ZT_PANEL_SCRIPTS] = {0, 0, row.w, row.h};
        zt_imgedit_ensure_document(editor, &editor->tabs[0]);
        EXPECT_EQ(doc->width, row.width);
        EXPECT_EQ(doc->height, row.height);
        ASSERT_EQ(doc->layer_count, 1);
        EXPECT_STREQ(doc->layers[0].name, "Fundo");
        EXPECT_EQ(doc->layers[0].visible, 1);
        EXPECT_EQ(doc->active_layer, 0);
        EXPECT_EQ(pixel(row.width - 1, row.height - 1), WHITE);
        EXPECT_STREQ(editor->tabs[0].name, "Imagem");
    }
    // A document that exists is left alone.
    editor->panel_rects[ZT_PANEL_SCRIPTS] = {0, 0, 1000, 700};
    zt_imgedit_ensure_document(editor, &editor->tabs[0]);
    // 16 is left from the last row; a document made for this area would be 736 wide.
    EXPECT_EQ(doc->width, 16);
}

// A document starts without a layer, with -1 as its active one; zt_imgedit_ensure_document makes
// the first image later, when the panel's size is known.
TEST_F(ImageDocument, NewTabDefaults) {
    zt_imgedit_document fresh;
    zt_imgedit_document_defaults(&fresh);
    EXPECT_EQ(fresh.tool, 1);
    EXPECT_EQ(fresh.color_r, 230);
    EXPECT_EQ(fresh.color_g, 38);
    EXPECT_EQ(fresh.color_b, 38);
    // Swatch 2 is marked although the starting red is 230 and the palette's own is 229.
    EXPECT_EQ(fresh.palette_index, 2);
    EXPECT_FLOAT_EQ(fresh.zoom, 1.0f);
    EXPECT_EQ(fresh.active_layer, -1);
    EXPECT_EQ(fresh.layer_count, 0);
}

// An axis grows to the point plus 32, at most 4096, and does not shrink. In the row "right edge
// near the bottom", x = 40 gives a width of 72, and y = 10 needs a height of 42, more than the 30
// there was. With a height of 60 that axis stays. For x = 4090 the sum 4122 is cut to 4096.
TEST_F(ImageDocument, SetPixelGrowsRightAndDownClampsLeftAndUp) {
    // Growth makes the canvas reach 32 pixels past the point on both axes.
    const struct {
        const char* name;
        int start_w, start_h;
        int x, y;
        int width, height;  // afterwards
        int wx, wy;         // where the pixel lands, -1 when nowhere
    } rows[] = {
        {"inside", 40, 30, 5, 5, 40, 30, 5, 5},
        {"right edge", 40, 60, 40, 10, 72, 60, 40, 10},
        {"right edge near the bottom", 40, 30, 40, 10, 72, 42, 40, 10},
        {"bottom edge", 40, 30, 3, 30, 40, 62, 3, 30},
        {"left of the image", 40, 30, -5, 10, 40, 30, 0, 10},
        {"above the image", 40, 30, 7, -9, 40, 30, 7, 0},
        {"growth capped", 4080, 40, 4090, 2, 4096, 40, 4090, 2},
        {"beyond the largest canvas", 4096, 40, 4100, 2, 4096, 40, -1, -1},
        // An opened file may be wider than the largest canvas: it keeps its width.
        {"below a wider image", 5000, 40, 10, 40, 5000, 72, 10, 40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_imgedit_reset_document(doc, row.start_w, row.start_h);
        // One snapshot is put on the stack so that its loss, or its survival, can be seen after
        // the pixel is set.
        ASSERT_TRUE(zt_imgedit_push_undo(doc));
        zt_imgedit_set_pixel(doc, row.x, row.y, 1, 2, 3, 255);
        bool grown = row.width != row.start_w || row.height != row.start_h;
        EXPECT_EQ(doc->width, row.width);
        EXPECT_EQ(doc->height, row.height);
        // The document's size and its layer's image must agree, or later painting would use the
        // wrong bounds.
        EXPECT_EQ(zt_image_width(doc->layers[0].image), row.width);
        EXPECT_EQ(zt_image_height(doc->layers[0].image), row.height);
        // Growing ends the undo history; a point that grows nothing keeps it.
        EXPECT_EQ(doc->undo_count, grown ? 0 : 1);
        if (row.wx >= 0) {
            EXPECT_EQ(pixel(row.wx, row.wy), (rgba{1, 2, 3, 255}));
        }
        if (grown) {
            // Grown parts are transparent; the old pixels kept their place.
            EXPECT_EQ(pixel(0, 0), WHITE);
            EXPECT_EQ(pixel(row.start_w - 1, row.start_h - 1), WHITE);
            EXPECT_EQ(pixel(row.width - 1, row.height - 1), CLEAR);
        } else {
            // The clamped points also change exactly one pixel, the one at the edge; a point
            // beyond the largest canvas changes none.
            EXPECT_EQ(changed().count, row.wx >= 0 ? 1 : 0);
        }
    }
}

// Setting (12, 3) on a 10 x 10 document grows it to 12 + 32 = 44 by 3 + 32 = 35. Layers share the
// document's size, so the others grow too, and the one that had no image gets one.
TEST_F(ImageDocument, GrowthReplacesEveryLayerTogether) {
    zt_imgedit_reset_document(doc, 10, 10);
    // The initialiser's order is image, preview, preview revision, name, kind, visible; the layer
    // takes over the image.
    doc->layers[1] = zt_imgedit_layer{zt_imgedit_new_filled_image(10, 10, 0, 0, 255, 255), nullptr, 0, "b", 0, 1};
    doc->layers[2] = zt_imgedit_layer{nullptr, nullptr, 0, "empty", 0, 1};
    doc->layer_count = 3;
    zt_imgedit_set_pixel(doc, 12, 3, 9, 9, 9, 255);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(zt_image_width(doc->layers[i].image), 44);
        EXPECT_EQ(zt_image_height(doc->layers[i].image), 35);
    }
    EXPECT_EQ(pixel(9, 9, 1), (rgba{0, 0, 255, 255}));
    // The grown part of the other layer is clear: the pixel was painted on the active layer alone.
    EXPECT_EQ(pixel(12, 3, 1), CLEAR);
}

// A snapshot is pushed before its stroke, so undoing step 7 clears pixel 7 and leaves pixel 6.
// Seven pushes into a stack of six drop the oldest, the one taken before stroke 1.
TEST_F(ImageDocument, UndoKeepsTheLastSixSnapshots) {
    for (int step = 1; step <= 7; step++) {
        ASSERT_TRUE(zt_imgedit_push_undo(doc));
        zt_imgedit_set_pixel(doc, step, 0, step, 0, 0, 255);
    }
    EXPECT_EQ(doc->undo_count, 6);
    int revision = doc->revision;
    for (int step = 7; step >= 2; step--) {
        SCOPED_TRACE(step);
        zt_imgedit_undo(doc);
        EXPECT_EQ(pixel(step, 0), WHITE);
        EXPECT_EQ(pixel(step - 1, 0)[3], 255);
    }
    // Undo moves the revision forward instead of bringing the old number back; otherwise a preview
    // made for that number could pass as current.
    EXPECT_GT(doc->revision, revision);
    EXPECT_EQ(doc->undo_count, 0);
    // The first stroke's snapshot fell out: it stays.
    EXPECT_EQ(pixel(1, 0), (rgba{1, 0, 0, 255}));
    // With the stack empty, a further undo leaves the pixels as they are.
    zt_imgedit_undo(doc);
    EXPECT_EQ(pixel(1, 0), (rgba{1, 0, 0, 255}));
}

// The selection is dropped, not pasted: its image is released and its pointer cleared, and no
// pixel of the layer changes.
TEST_F(ImageDocument, UndoWithAnEmptyStackStillDropsTheSelection) {
    doc->selection.active = 1;
    doc->selection.image = zt_imgedit_new_filled_image(2, 2, 1, 1, 1, 255);
    doc->selection.w = doc->selection.h = 2;
    zt_imgedit_undo(doc);
    EXPECT_EQ(doc->selection.active, 0);
    EXPECT_EQ(doc->selection.image, nullptr);
    EXPECT_EQ(changed().count, 0);
}

TEST_F(ImageDocument, LayerListOperations) {
    for (int i = 1; i < 3; i++) {
        // The red channel holds the layer's index, so the layers can be told apart after they
        // shift.
        doc->layers[i] = zt_imgedit_layer{zt_imgedit_new_filled_image(40, 30, i, 0, 0, 255), nullptr, 0, "", 0, 1};
    }
    doc->layer_count = 3;
    // A snapshot to lose: deleting a layer has to empty the stack, since snapshots refer to layers
    // that may move or go.
    zt_imgedit_push_undo(doc);

    int revision = doc->revision;
    zt_imgedit_toggle_layer_visibility(doc, 1);
    EXPECT_EQ(doc->layers[1].visible, 0);
    EXPECT_GT(doc->revision, revision);

    zt_imgedit_select_layer(doc, 2);
    EXPECT_EQ(doc->active_layer, 2);
    // Deleting the top layer makes the new top active and empties the undo stack.
    zt_imgedit_delete_layer(editor, doc);
    EXPECT_EQ(doc->layer_count, 2);
    EXPECT_EQ(doc->active_layer, 1);
    EXPECT_EQ(doc->undo_count, 0);
    // The vacated slot must not keep its old pointer, or the same image could be released twice.
    EXPECT_EQ(doc->layers[2].image, nullptr);
    EXPECT_STREQ(editor->status, "Camada removida");
    // Deleting the bottom layer: the one above takes its index.
    zt_imgedit_select_layer(doc, 0);
    zt_imgedit_delete_layer(editor, doc);
    EXPECT_EQ(doc->layer_count, 1);
    EXPECT_EQ(doc->active_layer, 0);
    // Red 1 marks the layer that was at index 1 and has moved down to 0.
    EXPECT_EQ(pixel(0, 0), (rgba{1, 0, 0, 255}));
    // The only layer stays.
    zt_imgedit_delete_layer(editor, doc);
    EXPECT_EQ(doc->layer_count, 1);
    EXPECT_NE(doc->layers[0].image, nullptr);
}

// The snapshot belongs to layer 1. If it outlived the layer, undo would restore pixels into a slot
// that is no longer in use.
TEST_F(ImageDocument, UndoOfALayerThatWasDeletedCannotHappen) {
    doc->layers[1] = zt_imgedit_layer{zt_imgedit_new_filled_image(40, 30, 5, 5, 5, 255), nullptr, 0, "", 0, 1};
    doc->layer_count = 2;
    doc->active_layer = 1;
    zt_imgedit_push_undo(doc);
    // Deleting also works without an editor, in which case there is no status line to write.
    zt_imgedit_delete_layer(nullptr, doc);
    EXPECT_EQ(doc->undo_count, 0);
    zt_imgedit_undo(doc);
    EXPECT_EQ(doc->layer_count, 1);
    EXPECT_EQ(pixel(0, 0, 0), WHITE);
}

// An 80 x 60 layer gives a 40 x 30 preview, so preview pixel (x, y) shows layer pixel (2x, 2y).
// Where the layer is clear, white and grey 238 cells alternate.
TEST_F(ImageDocument, PreviewSamplesTheLayerAndShowsACheckerboardWhereClear) {
    zt_imgedit_reset_document(doc, 80, 60);
    zt_image* image = doc->layers[0].image;
    // Clears the pixels directly, which does not pass through the document's own painting; no
    // preview has been made yet that could be out of date.
    std::memset(zt_image_pixels(image), 0, 80 * 60 * 4);
    zt_image_set_pixel(image, 0, 0, 10, 20, 30, 255);
    zt_image* preview = zt_imgedit_layer_preview(doc, 0);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(zt_image_width(preview), 40);
    EXPECT_EQ(zt_image_height(preview), 30);
    const struct {
        int x, y;
        rgba expected;
    } rows[] = {{0, 0, {10, 20, 30, 255}}, {1, 0, WHITE}, {5, 0, {238, 238, 238, 255}}, {5, 5, WHITE}};
    for (const auto& row : rows) {
        rgba p{};
        zt_image_get_pixel(preview, row.x, row.y, &p[0], &p[1], &p[2], &p[3]);
        EXPECT_EQ(p, row.expected) << row.x << "," << row.y;
    }
    // Unchanged revision: the same preview; a pixel change remakes it.
    EXPECT_EQ(zt_imgedit_layer_preview(doc, 0), preview);
    zt_imgedit_set_pixel(doc, 2, 0, 1, 1, 1, 255);
    // The pointer is asked for again because remaking the preview may replace the image. Preview
    // pixel (1, 0) now shows layer pixel (2, 0).
    preview = zt_imgedit_layer_preview(doc, 0);
    rgba p{};
    zt_image_get_pixel(preview, 1, 0, &p[0], &p[1], &p[2], &p[3]);
    EXPECT_EQ(p, (rgba{1, 1, 1, 255}));
    EXPECT_EQ(doc->layers[0].preview_revision, doc->revision);
}

// The same steps run for three formats. The PPM holds three channels and must still end up as a
// layer of four.
TEST_F(ImageFiles, OpenReplacesTheDocumentAsRgba) {
    const struct {
        const char* name;
        int channels_written;
    } rows[] = {{"a.png", 4}, {"a.bmp", 4}, {"a.ppm", 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        zt_image* image = zt_image_new(6, 4, row.channels_written);
        zt_image_set_pixel(image, 5, 3, 200, 100, 50, 255);
        std::string path = folder / row.name;
        ASSERT_TRUE(zt_codec_save(image, path.c_str()));
        zt_image_release(image);
        // The undo stack, zoom and pan are moved off their starting values so that the checks
        // below can see them reset.
        zt_imgedit_push_undo(doc);
        doc->zoom = 3;
        doc->pan_x = 7;
        zt_imgedit_load_file(editor, path.c_str(), ZT_IMGEDIT_LOAD_DOCUMENT);
        EXPECT_TRUE(editor->status_ok);
        EXPECT_EQ(status(), "Imagem aberta: " + path);
        EXPECT_EQ(doc->width, 6);
        EXPECT_EQ(doc->height, 4);
        EXPECT_EQ(doc->layer_count, 1);
        EXPECT_EQ(doc->undo_count, 0);
        EXPECT_EQ(zt_image_channels(doc->layers[0].image), 4);
        EXPECT_EQ(pixel(5, 3), (rgba{200, 100, 50, 255}));
        // The layer and the tab take the bare file name, while the document keeps the full path
        // for saving.
        EXPECT_STREQ(doc->layers[0].name, row.name);
        EXPECT_STREQ(editor->tabs[0].name, row.name);
        EXPECT_EQ(std::string(doc->path), path);
        EXPECT_FLOAT_EQ(doc->zoom, 1);
        EXPECT_FLOAT_EQ(doc->pan_x, 0);
        // An RGB file's layer takes transparent pixels like any other.
        zt_imgedit_set_pixel(doc, 0, 0, 0, 0, 0, 0);
        // Alpha 0 can be read back only if the layer really has a fourth channel.
        EXPECT_EQ(pixel(0, 0), CLEAR);
    }
}

TEST_F(ImageFiles, AOneChannelImageIsFilledAsRgbaAndTheFillEnds) {
    std::string path = folder / "g.gray";
    zt_imgedit_load_file(editor, path.c_str(), ZT_IMGEDIT_LOAD_DOCUMENT);
    ASSERT_TRUE(editor->status_ok);
    EXPECT_EQ(zt_image_channels(doc->layers[0].image), 4);
    // Grey 90 and a colour whose grey is 90: the fill still covers the layer once.
    doc->color_r = 90;
    doc->color_g = 90;
    doc->color_b = 91;
    zt_imgedit_flood_fill(doc, 3, 3);
    // changed() is given the fill colour as its background here, so a count of 0 means the fill
    // reached every pixel.
    EXPECT_EQ(changed({90, 90, 91, 255}).count, 0);
}

TEST_F(ImageDocument, AFillOnALayerOfFewerChannelsStaysInsideItsStack) {
    // A layer image of one channel (not made by the document itself): painting
    // gives back the seed's grey, which the fill must not push again.
    zt_image_release(doc->layers[0].image);
    // The layer owns its image, so the old one is released before the pointer is replaced; the
    // document's size is then set by hand to match.
    doc->layers[0].image = zt_image_new(50, 40, 1);
    std::memset(zt_image_pixels(doc->layers[0].image), 90, 50 * 40);
    doc->width = 50;
    doc->height = 40;
    doc->color_r = 90;
    doc->color_g = 90;
    doc->color_b = 91;  // grey (299 * 90 + 587 * 90 + 114 * 91) / 1000 = 90
    // The painted pixel reads back as 90, the same as the seed, so colour alone cannot tell a
    // filled pixel from one still to fill.
    zt_imgedit_flood_fill(doc, 10, 10);
    EXPECT_EQ(zt_image_const_pixels(doc->layers[0].image)[0], 90);
}

TEST_F(ImageFiles, OpeningDiscardsAFloatingSelection) {
    std::string path = write_png("new.png", 20, 20);
    put(1, 1, {0, 0, 0, 255});
    doc->selection = zt_imgedit_selection{1, nullptr, 0, 0, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0};
    // Lifting cuts the marked pixels out of the layer into the selection's own image.
    zt_imgedit_lift_selection(doc);
    ASSERT_NE(doc->selection.image, nullptr);
    zt_imgedit_load_file(editor, path.c_str(), ZT_IMGEDIT_LOAD_DOCUMENT);
    EXPECT_EQ(doc->selection.active, 0);
    EXPECT_EQ(doc->selection.image, nullptr);
    // Committing after the open must find nothing to paste: (1, 1) keeps the file's colour instead
    // of the black lifted from the old document.
    zt_imgedit_commit_selection(doc);
    EXPECT_EQ(pixel(1, 1), (rgba{1, 1, 7, 255}));
}

// The rows fail at different points: no codec for the extension, no file, a PNG signature followed
// by garbage, and a PPM whose header asks for 30,000,000,000 bytes of pixels. They share one
// message and leave size, layers and revision alone.
TEST_F(ImageFiles, AFailedOpenLeavesTheDocument) {
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"x.unknown", "abc"},
        {"missing.png", ""},
        {"broken.png", "\x89PNG\r\n\x1a\n garbage"},
        // A header that claims 100000 x 100000 pixels.
        {"huge.ppm", "P6\n100000 100000\n255\n\x01\x02\x03"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Empty bytes mean that the file is not written, so the path stays missing.
        std::string path = row.bytes.empty() ? folder / row.name : folder.write(row.name, row.bytes);
        int revision = doc->revision;
        zt_imgedit_load_file(editor, path.c_str(), ZT_IMGEDIT_LOAD_DOCUMENT);
        EXPECT_FALSE(editor->status_ok);
        EXPECT_EQ(status(), "Nao consegui carregar '" + path + "' (falta a library do formato?)");
        EXPECT_EQ(doc->width, 40);
        EXPECT_EQ(doc->layer_count, 1);
        EXPECT_EQ(doc->revision, revision);
        EXPECT_EQ(pixel(0, 0), WHITE);
    }
}

// Opening a pipe with no writer blocks, and /dev/zero has no end, so the kind of file must be
// checked before anything is opened or read.
TEST_F(ImageFiles, WhatIsNotARegularFileIsRefusedByName) {
    fifo_guard fifo(folder / "fila.png");
    ASSERT_TRUE(fifo.made());
    struct Row {
        std::string path;
        const char* reason;
    } rows[] = {{fifo.path(), "é um pipe, não um arquivo"}, {"/dev/zero", "é um dispositivo, não um arquivo"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        int revision = doc->revision;
        zt_imgedit_load_file(editor, row.path.c_str(), ZT_IMGEDIT_LOAD_DOCUMENT);
        EXPECT_FALSE(editor->status_ok);
        EXPECT_EQ(status(), "Nao consegui carregar '" + row.path + "': " + row.reason);
        EXPECT_EQ(doc->revision, revision);
        EXPECT_EQ(doc->width, 40);
        // Adding a layer takes the same check as opening a document.
        zt_imgedit_load_file(editor, row.path.c_str(), ZT_IMGEDIT_LOAD_RASTER);
        EXPECT_EQ(doc->layer_count, 1);
    }
    // A save over a device or a pipe leaves it as it is.
    for (const std::string& target : {std::string("/dev/full"), fifo.path()}) {
        SCOPED_TRACE(target);
        zt_imgedit_save_document(editor, doc, target.c_str());
        EXPECT_FALSE(editor->status_ok);
        // rfind with position 0 tests for a prefix; the rest of the reason differs between the
        // device and the pipe.
        EXPECT_EQ(status().rfind("Falha ao salvar '" + target + "': é um", 0), 0u) << status();
    }
    struct stat info {};
    ASSERT_EQ(stat("/dev/full", &info), 0);
    // A save that put a new file in place of the target would have turned the device into a
    // regular file.
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_FALSE(fifo.fired()) << "an open waited on the pipe";
}

TEST_F(ImageFiles, AddingLayers) {
    // Wider than the document: only the top left part is kept, nothing scaled.
    std::string wide = write_png("wide.png", 2000, 10);
    zt_imgedit_load_file(editor, wide.c_str(), ZT_IMGEDIT_LOAD_RASTER);
    // The number in the status is the layer count after the new layer went in.
    EXPECT_EQ(status(), "Imagem 'wide.png' como camada (2)");
    ASSERT_EQ(doc->layer_count, 2);
    EXPECT_EQ(doc->active_layer, 1);
    EXPECT_EQ(doc->width, 40);
    EXPECT_EQ(zt_image_width(doc->layers[1].image), 40);
    // Column 39 still holds 39, so the picture was cut at the document's edge and not squeezed;
    // below its 10 rows the layer stays clear.
    EXPECT_EQ(pixel(39, 9), (rgba{39, 9, 7, 255}));
    EXPECT_EQ(pixel(0, 10), CLEAR);
    EXPECT_EQ(pixel(0, 0, 0), WHITE);

    zt_imgedit_load_file(editor, wide.c_str(), ZT_IMGEDIT_LOAD_VECTOR);
    EXPECT_EQ(status(), "SVG 'wide.png' como camada (3)");
    // The kind follows the way of loading asked for, not the file's contents: this is the same
    // PNG.
    EXPECT_EQ(doc->layers[2].kind, ZT_IMGEDIT_LAYER_VECTOR);
    // Five more loads on top of three layers reach the limit of 8; the one after them is refused.
    for (int i = 4; i <= 8; i++) zt_imgedit_load_file(editor, wide.c_str(), ZT_IMGEDIT_LOAD_RASTER);
    EXPECT_EQ(doc->layer_count, 8);
    zt_imgedit_load_file(editor, wide.c_str(), ZT_IMGEDIT_LOAD_RASTER);
    EXPECT_FALSE(editor->status_ok);
    EXPECT_EQ(status(), "Limite de 8 camadas atingido");
    EXPECT_EQ(doc->layer_count, 8);
}

TEST_F(ImageFiles, AddingALayerPastesALiftedSelectionBackFirst) {
    std::string path = write_png("l.png", 4, 4);
    put(2, 2, {0, 0, 255, 255});
    doc->selection = zt_imgedit_selection{1, nullptr, 0, 0, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0};
    zt_imgedit_lift_selection(doc);
    // Moves the lifted piece 10 to the right, so the blue pixel of (2, 2) belongs at (12, 2).
    doc->selection.x = 10;
    zt_imgedit_load_file(editor, path.c_str(), ZT_IMGEDIT_LOAD_RASTER);
    EXPECT_EQ(doc->selection.active, 0);
    EXPECT_EQ(pixel(12, 2, 0), (rgba{0, 0, 255, 255}));
    // The paste must come before the new layer turns active, or the blue pixel would land on that
    // layer.
    EXPECT_EQ(pixel(12, 2, 1), CLEAR);
}

// Half-transparent red over white keeps red at 255, and the other channels become 255 * (255 -
// 128) / 255 = 127. The topmost layer is opaque green but hidden, so any green in the file would
// mean that it was drawn.
TEST_F(ImageFiles, SaveFlattensOverWhiteAndReadsBack) {
    doc->layers[1] = zt_imgedit_layer{zt_image_new(40, 30, 4), nullptr, 0, "top", 0, 1};
    doc->layers[2] = zt_imgedit_layer{zt_imgedit_new_filled_image(40, 30, 0, 255, 0, 255), nullptr, 0, "hidden", 0, 0};
    doc->layer_count = 3;
    put(0, 0, {255, 0, 0, 128}, 1);
    put(1, 0, {0, 0, 255, 255}, 1);
    for (const char* name : {"out.png", "out.bmp", "out.ppm"}) {
        SCOPED_TRACE(name);
        std::string path = folder / name;
        zt_imgedit_save_file(editor, path.c_str());
        EXPECT_TRUE(editor->status_ok);
        EXPECT_EQ(status(), "Imagem salva: " + path);
        EXPECT_EQ(std::string(doc->path), path);
        zt_image* saved = zt_codec_load(path.c_str());
        ASSERT_NE(saved, nullptr);
        const struct {
            int x, y;
            rgba expected;
        } rows[] = {{0, 0, {255, 127, 127, 255}}, {1, 0, {0, 0, 255, 255}}, {2, 0, WHITE}, {39, 29, WHITE}};
        for (const auto& row : rows) {
            rgba p{};
            zt_image_get_pixel(saved, row.x, row.y, &p[0], &p[1], &p[2], &p[3]);
            EXPECT_EQ(p, row.expected) << row.x << "," << row.y;
        }
        zt_image_release(saved);
    }
    // Saving sets the document's path but does not rename the tab.
    EXPECT_STREQ(editor->tabs[0].name, "");
}

// A picture of 512 x 512 or more is saved on a worker: the status says so at
// once, a pixel painted meanwhile stays out of the file, and the document
// takes the path when the frame sees the save done; a document opened from
// another file meanwhile does not take it, and a failure says so.
TEST_F(ImageFiles, LargeSavesRunOnAWorkerAndReportWhenDone) {
    // Polling on this thread is what delivers a finished save, its status and its path. The second
    // check of pending avoids a pointless sleep after the last poll; the limit is about 120
    // seconds.
    auto finish = [&] {
        for (int i = 0; i < 120000 && zt_imgedit_saves_pending(editor); i++) {  // a hang guard
            zt_imgedit_saves_poll(editor);
            if (zt_imgedit_saves_pending(editor)) usleep(1000);
        }
        EXPECT_FALSE(zt_imgedit_saves_pending(editor));
    };
    zt_imgedit_reset_document(doc, 600, 600);
    const std::string path = folder / "grande.png";
    zt_imgedit_save_file(editor, path.c_str());
    EXPECT_EQ(status(), "Salvando imagem: " + path);
    EXPECT_TRUE(zt_imgedit_saves_pending(editor));
    // Painted while the save is pending, so the worker must hold its own copy of the pixels.
    ASSERT_TRUE(zt_imgedit_set_pixel(doc, 5, 5, 255, 0, 0, 255));
    finish();
    EXPECT_TRUE(editor->status_ok);
    EXPECT_EQ(status(), "Imagem salva: " + path);
    EXPECT_EQ(std::string(doc->path), path);
    zt_image* saved = zt_codec_load(path.c_str());
    ASSERT_NE(saved, nullptr);
    rgba p{};
    zt_image_get_pixel(saved, 5, 5, &p[0], &p[1], &p[2], &p[3]);
    EXPECT_EQ(p, WHITE) << "painted after the save was asked";
    zt_image_release(saved);
    EXPECT_EQ(pixel(5, 5), (rgba{255, 0, 0, 255}));

    // Another file opened as the document before the save ends keeps its own path.
    const std::string other = write_png("outra.png", 600, 600);
    const std::string again = folder / "de-novo.png";
    zt_imgedit_save_file(editor, again.c_str());
    // The document is replaced between the start of the save and its report; the status still
    // names the finished save, but the path stays that of the newly opened file.
    zt_imgedit_load_file(editor, other.c_str(), ZT_IMGEDIT_LOAD_DOCUMENT);
    finish();
    EXPECT_EQ(status(), "Imagem salva: " + again);
    EXPECT_EQ(std::string(doc->path), other);

    const std::string wrong = folder / "sem/pasta/grande.png";
    zt_imgedit_save_file(editor, wrong.c_str());
    finish();
    EXPECT_FALSE(editor->status_ok);
    EXPECT_EQ(status(), "Falha ao salvar '" + wrong + "' (carregue a library do formato)");
    // A failed save does not put its path on the document.
    EXPECT_EQ(std::string(doc->path), other);
}

// The failures are an extension with no codec, a missing folder and a name without an extension.
// The document takes none of these paths.
TEST_F(ImageFiles, AFailedSaveSaysSoAndKeepsTheOldFile) {
    std::string old_file = folder.write("old.xyz", "old bytes");
    const std::string rows[] = {old_file, folder / "no/such/folder/out.png", folder / "noext"};
    for (const std::string& path : rows) {
        SCOPED_TRACE(path);
        zt_imgedit_save_file(editor, path.c_str());
        EXPECT_FALSE(editor->status_ok);
        EXPECT_EQ(status(), "Falha ao salvar '" + path + "' (carregue a library do formato)");
        EXPECT_STREQ(doc->path, "");
    }
    // The codec is missing for .xyz, and that must be found out before the existing file is opened
    // for writing, which would empty it.
    EXPECT_EQ(folder.read("old.xyz"), "old bytes");
}

}  // namespace

namespace {

// Saving with a selection lifted and not yet pasted writes what the canvas
// shows: the lifted pixels where the selection is now (not the hole they left
// in the layer), and the status says the file holds them so.
TEST_F(ImageFiles, ASaveWithALiftedSelectionWritesWhatTheScreenShows) {
    zoom = 4;
    const rgba blue{20, 40, 200, 255};
    struct Road {
        const char* name;
        int size;  // a square picture; from 512 on it is saved on a worker
    } roads[] = {{"in place", 40}, {"on a worker", 520}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Drops what the previous round may have left selected before the picture under it is
        // replaced.
        zt_imgedit_discard_selection(doc);
        zt_imgedit_reset_document(doc, road.size, road.size);
        for (int y = 10; y < 20; y++) {
            for (int x = 10; x < 20; x++) put(x, y, blue);
        }
        // Both ends belong to the selection, so 10 to 19 takes in the whole 10 x 10 blue block.
        gesture(ZT_IMGEDIT_TOOL_SELECT, {{'p', 10, 10}, {'d', 19, 19}, {'r', 19, 19}});
        ASSERT_NE(doc->selection.image, nullptr);
        // Moved 5 pixels right and still held: not pasted yet.
        feed('p', at(15, 15));
        feed('d', at(20, 15));
        // The press at 15 and the drag to 20 move the selection by 5, from x = 10 to 15; with no
        // release yet it stays in the moving mode.
        ASSERT_EQ(doc->selection.x, 15);
        ASSERT_EQ(doc->selection.mode, ZT_IMGEDIT_SELECTION_MOVING);

        const std::string path = folder / (std::to_string(road.size) + ".bmp");
        zt_imgedit_save_start(editor, doc, path.c_str());
        // A save done in place is not pending, so the loop ends at once; for the worker it waits
        // up to about 10 seconds.
        for (int wait = 0; zt_imgedit_saves_pending(editor) && wait < 5000; wait++) {
            usleep(2000);
            zt_imgedit_saves_poll(editor);
        }
        EXPECT_EQ(status(), "Imagem salva: " + path + " (com a seleção solta onde está, ainda não colada)");
        zt_image* saved = zt_codec_load(path.c_str());
        ASSERT_NE(saved, nullptr);
        auto at_file = [&](int x, int y) {
            rgba p{};
            zt_image_get_pixel(saved, x, y, &p[0], &p[1], &p[2], &p[3]);
            return p;
        };
        for (int y = 10; y < 20; y++) {
            // Columns 10 to 14 were blue before the lift. They are clear in the layer now and come
            // out white when flattened.
            for (int x = 10; x < 15; x++) EXPECT_EQ(at_file(x, y), WHITE) << x << "," << y;  // the hole it left
            for (int x = 15; x < 25; x++) EXPECT_EQ(at_file(x, y), blue) << x << "," << y;
        }
        zt_image_release(saved);
        // The document itself is as it was: the selection still floats.
        EXPECT_EQ(doc->selection.mode, ZT_IMGEDIT_SELECTION_MOVING);
        // (17, 15) is blue in the file but clear in the layer: saving drew the floating pixels
        // into the output without pasting them.
        EXPECT_EQ(pixel(17, 15), CLEAR);
        // Ends the held drag, so the next round does not start with the pointer still down.
        feed('r', at(20, 15));
    }
    // Without a selection the status says the plain words.
    const std::string plain = folder / "plain.bmp";
    // The document still measures 520 x 520 here, yet the status is final without a poll: this
    // call finishes the save before it returns.
    ASSERT_TRUE(zt_imgedit_save_document(editor, doc, plain.c_str()));
    EXPECT_EQ(status(), "Imagem salva: " + plain);
}

}  // namespace
