// A bare image document for the image editor's document, tool and selection
// tests: a white one-layer document of 40 x 30 shown at a chosen zoom with the
// image's top left at the screen origin, gestures fed to the tool functions as
// (press, drag..., release) steps, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "zt_editor_internal.h"
#include "zt_image.h"
#include "zt_imgedit_doc.h"
#include "zt_imgedit_select.h"
#include "zt_imgedit_tools.h"

using rgba = std::array<int, 4>;

inline constexpr rgba WHITE{255, 255, 255, 255};
inline constexpr rgba CLEAR{0, 0, 0, 0};
inline constexpr rgba RED{230, 38, 38, 255};  // a new tab's colour

// One step of a pointer gesture, in image pixels.
struct gesture_step {
    char kind;  // 'p' press, 'd' drag, 'r' release
    int x, y;
};

class ImageDocument : public ::testing::Test {
protected:
    void SetUp() override {
        editor = static_cast<zt_editor*>(std::calloc(1, sizeof(zt_editor)));
        ASSERT_NE(editor, nullptr);
        editor->tab_count = 1;
        editor->tabs[0].kind = ZT_TAB_IMAGE;
        doc = &editor->tabs[0].image_document;
        zt_imgedit_document_defaults(doc);
        zt_imgedit_reset_document(doc, 40, 30);
    }
    void TearDown() override {
        for (zt_tab& tab : editor->tabs) zt_imgedit_free_document(&tab.image_document);
        std::free(editor);
    }

    // The canvas point of image pixel (px, py): the middle of its screen cell.
    zt_imgedit_canvas_point at(int px, int py) const {
        float half = zoom / 2;
        return {zoom * static_cast<float>(px) + half, zoom * static_cast<float>(py) + half, px, py, 0, 0, zoom};
    }
    // The canvas point exactly on the screen position of an image point (a handle).
    zt_imgedit_canvas_point on(int hx, int hy) const {
        return {zoom * static_cast<float>(hx), zoom * static_cast<float>(hy), hx, hy, 0, 0, zoom};
    }

    // Feeds the steps with the given tool the way the pointer routing does:
    // the release clears the dragging flag before the tool finishes.
    void gesture(int tool, std::initializer_list<gesture_step> steps) {
        doc->tool = tool;
        for (const gesture_step& step : steps) feed(step.kind, at(step.x, step.y));
    }
    void feed(char kind, const zt_imgedit_canvas_point& point) {
        switch (kind) {
            case 'p': zt_imgedit_tool_press(editor, doc, &point); break;
            case 'd': zt_imgedit_tool_drag(editor, doc, &point); break;
            default:
                doc->dragging = 0;
                zt_imgedit_tool_release(editor, doc, &point);
                break;
        }
    }

    rgba pixel(int x, int y, int layer = -1) const {
        int index = layer >= 0 ? layer : doc->active_layer;
        rgba p{-1, -1, -1, -1};
        zt_image_get_pixel(doc->layers[index].image, x, y, &p[0], &p[1], &p[2], &p[3]);
        return p;
    }
    void put(int x, int y, rgba c, int layer = -1) {
        int index = layer >= 0 ? layer : doc->active_layer;
        zt_image_set_pixel(doc->layers[index].image, x, y, c[0], c[1], c[2], c[3]);
    }
    // Every pixel of the layer as one vector, row by row.
    std::vector<rgba> pixels(int layer = -1) const {
        int index = layer >= 0 ? layer : doc->active_layer;
        const zt_image* image = doc->layers[index].image;
        std::vector<rgba> out;
        for (int y = 0; y < zt_image_height(image); y++) {
            for (int x = 0; x < zt_image_width(image); x++) out.push_back(pixel(x, y, index));
        }
        return out;
    }
    // The pixels of the active layer that are not `background`, as a box and a count.
    struct changed_area {
        int count = 0;
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    };
    changed_area changed(rgba background = WHITE) const {
        changed_area area;
        const zt_image* image = doc->layers[doc->active_layer].image;
        for (int y = 0; y < zt_image_height(image); y++) {
            for (int x = 0; x < zt_image_width(image); x++) {
                if (pixel(x, y) == background) continue;
                area.count++;
                area.x0 = std::min(area.x0, x);
                area.y0 = std::min(area.y0, y);
                area.x1 = std::max(area.x1, x);
                area.y1 = std::max(area.y1, y);
            }
        }
        return area;
    }

    zt_editor* editor = nullptr;
    zt_imgedit_document* doc = nullptr;
    float zoom = 1;
};
