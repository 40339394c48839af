// An editor driven through its per-frame update: the VM test library, a fixed
// 1280 x 556 layout, and helpers that feed one input snapshot per frame
// (press, motion, release, keys) to the update.
#pragma once

#include <string>

#include "vm_fixture.h"
#include "zt_eblock_layout.h"
#include "zt_edinput.h"
#include "zt_editor_frame.h"
#include "zt_palette.h"
#include "zt_panel.h"
#include "zt_widgets.h"

namespace pointertest {

inline float fake_width(const char* text, float size) { return static_cast<float>(std::strlen(text)) * size * 0.5f; }

class Pointer : public vmtest::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        saved_widgets = *zt_widgets();
        zt_widgets()->text_width = fake_width;
        editor->reduce_motion = 1;
        input = zt_block_create(context, zt_type_find(context, "Graphics.Input"));
        ASSERT_NE(input, nullptr);
        zt_block_evaluate(input, context);
        set_int(ZT_IN_WIN_W, 1280);
        set_int(ZT_IN_WIN_H, 556);
        set_int(ZT_IN_MOUSE_IN, 1);
        editor->window_w = 1280;
        editor->window_h = 556;
        // Palette (0, 56) 200 wide, scripts (200, 56) 600 x 500 with the canvas
        // from y 96, stage (800, 56) 480 x 360, output below it.
        const char* layout = "H0:200(p,H1:480(s,V0:360(t,o)))";
        int seen = 0;
        editor->layout.count = 0;
        editor->layout.root = zt_panel_parse_layout(editor, &layout, &seen);
        zt_panel_relayout(editor);
        zt_palette_rebuild(editor);
        point(700, 500);
    }
    void TearDown() override {
        if (input != nullptr) zt_block_destroy(input, context);
        *zt_widgets() = saved_widgets;
        VmTest::TearDown();
    }

    void set_int(int output, int64_t v) { zt_block_set_output(input, output, zt_value_int(v)); }
    void set_real(int output, double v) { zt_block_set_output(input, output, zt_value_real(v)); }
    void clear_edges() {
        for (int output : {ZT_IN_L_DOWN, ZT_IN_L_UP, ZT_IN_R_DOWN, ZT_IN_KEY, ZT_IN_KEY_MOD}) set_int(output, 0);
    }
    void point(float x, float y) {
        set_real(ZT_IN_MOUSE_X, x);
        set_real(ZT_IN_MOUSE_Y, y);
    }
    void frame() {
        zt_editor_frame(editor, input, -1);
        clear_edges();
    }
    void move(float x, float y) {
        point(x, y);
        set_int(ZT_IN_L_HELD, 1);
        frame();
    }
    void press(float x, float y) {
        point(x, y);
        set_int(ZT_IN_L_DOWN, 1);
        set_int(ZT_IN_L_HELD, 1);
        frame();
    }
    void release(float x, float y) {
        point(x, y);
        set_int(ZT_IN_L_HELD, 0);
        set_int(ZT_IN_L_UP, 1);
        frame();
    }
    void key(int code, bool ctrl = false) {
        set_int(ZT_IN_KEY, code);
        set_int(ZT_IN_KEY_MOD, ctrl ? 2 : 0);
        frame();
    }
    void right_click(float x, float y) {
        point(x, y);
        set_int(ZT_IN_R_DOWN, 1);
        frame();
    }
    void click(float x, float y) {
        press(x, y);
        release(x, y);
    }

    // Screen point of a canvas point of the current tab.
    float sx(float cx) { return 200 + (cx - tab().scroll_x) * zoom(); }
    float sy(float cy) { return 96 + (cy - tab().scroll_y) * zoom(); }
    float zoom() { return tab().zoom > 0 ? tab().zoom : 1.0f; }
    zt_tab& tab() { return editor->tabs[editor->current_tab]; }
    // A point inside block b, 4 units in from its top-left corner.
    float bx(int b) { return sx(at(b).layout_x + 4); }
    float by(int b) { return sy(at(b).layout_y + 4); }
    using VmTest::at;

    // The palette row of a block type, scrolled into view; its screen point.
    bool palette_point(const char* type, float* x, float* y) {
        zt_block_store& palette = editor->palette_store.store;
        for (int r = 0; r < editor->palette_row_count; r++) {
            const zt_palette_row& row = editor->palette_rows[r];
            if (row.kind != ZT_PALETTE_ROW_BLOCK || row.block < 0) continue;
            const zt_eblock& block = palette.blocks[row.block];
            if (std::strcmp(block.type_name, type) != 0) continue;
            float max = editor->palette_content_height - 60;
            float scroll = row.y - 20;
            if (scroll > max) scroll = max;
            if (scroll < 0) scroll = 0;
            editor->palette_scroll = scroll;
            *x = 68 + block.layout_x + 6;
            *y = 56 + 40 + block.layout_y - scroll + 6;
            return true;
        }
        return false;
    }

    // Presses a palette row: the new block follows the pointer at once.
    int grab_from_palette(const char* type) {
        float x = 0;
        float y = 0;
        EXPECT_TRUE(palette_point(type, &x, &y)) << type;
        press(x, y);
        EXPECT_EQ(editor->drag_mode, ZT_DRAG_CHAIN) << type;
        return editor->drag_block;
    }
    // Moves the pointer so that the dragged block's top-left lies at a canvas point.
    void drag_to(float cx, float cy) { move(sx(cx) + editor->grab_x, sy(cy) + editor->grab_y); }
    void drop_at(float cx, float cy) {
        drag_to(cx, cy);
        release(sx(cx) + editor->grab_x, sy(cy) + editor->grab_y);
    }

    zt_block* input = nullptr;
    zt_widgets_table saved_widgets{};
};

}  // namespace pointertest
