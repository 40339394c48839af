// An image tab on a bare editor state, for the image editor's geometry,
// pointer routing, colour panel and screen tests: the widgets module with the
// fixed text metric, tab 0 of kind image whose content rectangle is V =
// (100, 50, 1000, 700) unless a test changes it, the document made by the
// first press or draw, and a draw list acquired for the test.
#pragma once

#include <string>
#include <vector>

#include "frame_fixture.h"
#include "zt_draw_list.h"
#include "zt_filedlg_hooks.h"
#include "zt_imgedit_colour.h"
#include "zt_imgedit_doc.h"
#include "zt_imgedit_screen.h"
#include "zt_imgedit_view.h"

class ImageScreen : public FrameState {
protected:
    void SetUp() override {
        FrameState::SetUp();
        // Path prompts open the editor's prompt line, not a file dialog.
        saved_dialog = *zt_filedlg_hooks_table();
        *zt_filedlg_hooks_table() = zt_filedlg_hooks{};
        tab = &editor->tabs[0];
        tab->kind = ZT_TAB_IMAGE;
        zt_imgedit_document_defaults(&tab->image_document);
        doc = &tab->image_document;
        set_view(100, 50, 1000, 700);
        list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        zt_draw_list_release(list);
        zt_imgedit_free_document(doc);
        *zt_filedlg_hooks_table() = saved_dialog;
        FrameState::TearDown();
    }

    void set_view(float x, float y, float w, float h) { editor->panel_rects[ZT_PANEL_SCRIPTS] = {x, y, w, h}; }
    zt_imgedit_layout layout() const { return zt_imgedit_layout_of(editor); }
    // Makes the document as the first press would.
    void ensure() { zt_imgedit_ensure_document(editor, tab); }
    void point_at(float x, float y) {
        editor->pointer_x = x;
        editor->pointer_y = y;
    }
    // A press and release at a point, the way the image tab routes them.
    void click(float x, float y) {
        point_at(x, y);
        zt_imgedit_pointer_down(editor, x, y);
        if (doc->dragging) zt_imgedit_pointer_up(editor, x, y);
    }
    void draw() {
        list->count = 0;
        zt_imgedit_draw(editor, list);
    }
    // The texts of the recorded list, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (int i = 0; i < list->count; i++) {
            if (list->commands[i].kind == ZT_DRAW_TEXT) out.emplace_back(list->commands[i].payload.text);
        }
        return out;
    }
    bool has_text(const std::string& text) const {
        for (const std::string& t : texts()) {
            if (t == text) return true;
        }
        return false;
    }
    // The commands of one kind whose box is (x, y, w, h) within a hundredth.
    int count_at(int kind, float x, float y, float w, float h) const {
        int n = 0;
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            if (c.kind == kind && near(c.x, x) && near(c.y, y) && near(c.w, w) && near(c.h, h)) n++;
        }
        return n;
    }
    int count_kind(int kind) const {
        int n = 0;
        for (int i = 0; i < list->count; i++) n += list->commands[i].kind == kind ? 1 : 0;
        return n;
    }
    static bool near(float a, float b) { return a - b < 0.01f && b - a < 0.01f; }

    zt_tab* tab = nullptr;
    zt_imgedit_document* doc = nullptr;
    zt_draw_list* list = nullptr;
    zt_filedlg_hooks saved_dialog{};
};
