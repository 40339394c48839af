// Each control's drawn rectangle, its accessibility node and its press (or
// hover) test come from one layout: a frame is drawn at several window sizes,
// the node's rectangle is compared with the layout's, and the hit test is
// tried at the rectangle's centre, on its inner edges and just outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "frame_fixture.h"
#include "zt_a11y.h"
#include "zt_block.h"
#include "zt_buttons.h"
#include "zt_context_menu.h"
#include "zt_draw_list.h"
#include "zt_eblock.h"
#include "zt_eblock_edit.h"
#include "zt_edinput.h"
#include "zt_editor_internal.h"
#include "zt_gfx.h"
#include "zt_libchooser.h"
#include "zt_main_window.h"
#include "zt_menu.h"
#include "zt_overlays.h"
#include "zt_palette.h"
#include "zt_stage_panels.h"
#include "zt_toasts.h"
#include "zt_topbar.h"
#include "zt_userblock_dialog.h"
#include "zt_type.h"
#include "zt_userblock.h"
#include "zt_vm.h"
#include "zt_widgets.h"

namespace {

struct WindowSize {
    int w, h;
};
// The 900-wide entry is also in ONE_COLUMN_SIZES, so a test that walks SIZES meets the one-column
// layout too and has to pick a view, guard a check or skip that size.
constexpr WindowSize SIZES[] = {{900, 700}, {1280, 800}, {3840, 2100}};
// Windows narrower than ZT_ONE_COLUMN_BELOW show one column.
constexpr WindowSize ONE_COLUMN_SIZES[] = {{900, 700}, {600, 900}, {999, 2100}};

using Hit = std::function<bool(float x, float y)>;

// The fixture keeps one editor scene alive for a whole test and the draw list of its latest frame.
// A test resizes, draws, asks the layout functions for rectangles, and then compares nodes,
// commands and presses with them. State left by one probe or size carries over to the next, so the
// tests reset what they touch.
class ControlRects : public ::testing::Test, protected EditorRuntime {
protected:
    // The null backend is set before the runtime starts and the scene exists, so no frame is drawn
    // through another one. A failed ASSERT in start_runtime returns only from that function; the
    // wrapper makes it end SetUp as well.
    void SetUp() override {
        zt_gfx_set_backend(zt_gfx_null_backend());
        ASSERT_NO_FATAL_FAILURE(start_runtime("control-rects"));
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        editor = static_cast<zt_editor*>(scene->state);
        // node_rect reads this tree after each frame, so it has to exist and be switched on before
        // the first draw.
        if (editor->a11y == nullptr) editor->a11y = zt_a11y_tree_new();
        editor->a11y_enabled = 1;
    }
    // GoogleTest calls TearDown even when SetUp stopped at a failed assertion, hence the null
    // checks. The scene is destroyed with the context, so that comes before stop_runtime.
    void TearDown() override {
        if (list != nullptr) zt_draw_list_release(list);
        if (scene != nullptr) zt_block_destroy(scene, context);
        stop_runtime();
    }
    // The pointer is parked far outside the window so that no hover from the previous size shows
    // in the next frame. The relayout happens here, so one_column and the panel rectangles can be
    // read before anything is drawn.
    void resize(const WindowSize& size) {
        editor->window_w = size.w;
        editor->window_h = size.h;
        editor->pointer_x = editor->pointer_y = -1000;
        zt_panel_relayout(editor);
    }
    void draw() {
        // The previous frame's list is dropped first, and with it the commands it holds. The
        // pointer is cleared before drawing so that a failed draw does not leave a released list
        // for TearDown to release again.
        if (list != nullptr) zt_draw_list_release(list);
        list = nullptr;
        ASSERT_TRUE(zt_editor_draw(scene, context, &list));
        ASSERT_NE(list, nullptr);
    }
    // The rectangle of the first node of that role and name in the last frame,
    // under the node `under` names (anywhere when NULL).
    bool node_rect(int role, const char* name, zt_rect* out, const char* under = nullptr) const {
        int start = under != nullptr ? zt_a11y_find_named(editor->a11y, -1, 0, under, 0) : -1;
        // A container that was asked for but not found has to fail here. With start still -1 the
        // search would cover the whole tree, and a control of the same name elsewhere could match.
        if (under != nullptr && start < 0) return false;
        int i = zt_a11y_find_named(editor->a11y, start, role, name, 0);
        if (i < 0) return false;
        const zt_a11y_node* n = zt_a11y_node_at(editor->a11y, i);
        *out = zt_rect{n->x, n->y, n->w, n->h};
        return true;
    }
    // Each side is compared on its own, so a failure tells which one moved. The ASSERT for a
    // missing node ends only this helper; the calling test goes on with its other controls.
    void expect_node(int role, const char* name, const zt_rect& r, const char* under = nullptr) const {
        SCOPED_TRACE(name);
        zt_rect n{};
        ASSERT_TRUE(node_rect(role, name, &n, under));
        EXPECT_FLOAT_EQ(n.x, r.x);
        EXPECT_FLOAT_EQ(n.y, r.y);
        EXPECT_FLOAT_EQ(n.w, r.w);
        EXPECT_FLOAT_EQ(n.h, r.h);
    }
    // The hit test holds the rectangle (half-open) and nothing just outside it.
    static void expect_hits(const zt_rect& r, const Hit& hit) {
        // The callback runs seven times, first three points inside and then four outside, so it
        // must undo the effect of the previous call. For x = 10 and w = 20 the points at 10 and
        // 29.5 must hit, while 9.5 and 30 must miss. The rectangle has to be at least half a pixel
        // wide and high, or the bottom-right probe falls outside it.
        EXPECT_TRUE(hit(r.x + r.w / 2, r.y + r.h / 2)) << "centre";
        EXPECT_TRUE(hit(r.x, r.y)) << "top-left";
        EXPECT_TRUE(hit(r.x + r.w - 0.5f, r.y + r.h - 0.5f)) << "bottom-right";
        EXPECT_FALSE(hit(r.x - 0.5f, r.y + r.h / 2)) << "left of it";
        EXPECT_FALSE(hit(r.x + r.w, r.y + r.h / 2)) << "right of it";
        EXPECT_FALSE(hit(r.x + r.w / 2, r.y - 0.5f)) << "above it";
        EXPECT_FALSE(hit(r.x + r.w / 2, r.y + r.h)) << "below it";
    }
    // Whether a drawn command of that kind starts at (x, y) with that size.
    bool drawn(int kind, const zt_rect& r) const {
        // The comparison is exact, unlike the one in expect_node, so the expected rectangle has to
        // come out of arithmetic that gives the very same floats as the drawing. One matching
        // command is enough; its place in the list does not matter.
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            if (c.kind == kind && c.x == r.x && c.y == r.y && c.w == r.w && c.h == r.h) return true;
        }
        return false;
    }

    zt_block* scene = nullptr;
    // Borrowed from scene->state, so it is not released separately and must not be used once the
    // scene is destroyed.
    zt_editor* editor = nullptr;
    // Owned by the fixture; replaced by each draw and null until the first one.
    zt_draw_list* list = nullptr;
};

// --- the stage panel's header buttons -------------------------------------------------

TEST_F(ControlRects, StageButtonsAreDrawnNamedHoveredAndPressedInOneRectangle) {
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        editor->one_column_view = 1;  // the stage, also in one column
        resize(size);
        ASSERT_NO_FATAL_FAILURE(draw());
        zt_stage_header_buttons b;
        zt_stage_header_layout(editor, &b);
        // The detach button needs both a stage and more than one column. Where it is absent its
        // rectangle is not looked at, which is why the later checks ask detach_shown first.
        EXPECT_EQ(b.detach_shown, editor->stage != nullptr && !editor->one_column);
        // The search is limited to "Palco" because the one-column top bar has buttons with the
        // same names under "Menu".
        expect_node(ZT_ROLE_BUTTON, "Executar", b.run, "Palco");
        expect_node(ZT_ROLE_BUTTON, "Parar", b.stop, "Palco");
        if (b.detach_shown) expect_node(ZT_ROLE_BUTTON, "Destacar o palco", b.detach);
        zt_pointer_state* in = zt_pointer(editor);
        // The hover flag has to be cleared as well as set: the four outside probes follow three
        // hits, so a flag that stayed on would fail them.
        expect_hits(b.run, [&](float x, float y) {
            zt_panel_update_hover(editor, x, y);
            return in->run_hover != 0;
        });
        expect_hits(b.stop, [&](float x, float y) {
            zt_panel_update_hover(editor, x, y);
            return in->stop_hover != 0;
        });
        if (b.detach_shown) {
            expect_hits(b.detach, [&](float x, float y) { return zt_stage_header_button_hit(editor, x, y); });
        }
        // "Parar" empties the console, a press beside it does not.
        expect_hits(b.stop, [&](float x, float y) {
            // The console is refilled for each probe, since a hit empties it. The length is kept
            // by hand and has to match the five letters of "linha"; a length of 0 afterwards is
            // the sign of a hit.
            std::strcpy(editor->console, "linha");
            editor->console_length = 5;
            zt_edinput_click_dispatch(editor, x, y);
            return editor->console_length == 0;
        });
        // The hover mark is drawn over the button under the pointer.
        editor->pointer_x = b.stop.x + 1;
        editor->pointer_y = b.stop.y + 1;
        ASSERT_NO_FATAL_FAILURE(draw());
        // The mark is a draw command, so it appears only in a frame drawn after the pointer moved.
        // It is recognised by its centre: for a button at x = 100 with w = 32 the circle must have
        // x = 116.
        bool circle = false;
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            circle = circle || (c.kind == ZT_DRAW_CIRCLE && c.x == b.stop.x + b.stop.w / 2);
        }
        EXPECT_TRUE(circle);
    }
}

// --- the top bar --------------------------------------------------------------------

TEST_F(ControlRects, TopBarEntriesAreNamedWhereDrawnAndPressedOverTheBarsHeight) {
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        resize(size);
        ASSERT_NO_FATAL_FAILURE(draw());
        const zt_topbar_layout& bar = editor->topbar;
        for (int e = 0; e < ZT_TOPBAR_ENTRIES; e++) {
            // An entry can be left out of the bar at some sizes, and then no node is expected for
            // it.
            if (bar.entries[e].shown) expect_node(ZT_ROLE_BUTTON, zt_topbar_label(e), zt_topbar_entry_button_rect(&bar, e));
        }
        // The pill lies inside the pressed area, which spans the bar's height.
        const zt_rect config = zt_topbar_entry_hit_rect(&bar, ZT_TOPBAR_CONFIG);
        const zt_rect pill = zt_topbar_entry_button_rect(&bar, ZT_TOPBAR_CONFIG);
        EXPECT_FLOAT_EQ(config.x, pill.x);
        EXPECT_FLOAT_EQ(config.w, pill.w);
        EXPECT_FLOAT_EQ(config.h, ZT_TOP_BAR_HEIGHT);
        // The panel is closed before the press and again after the result is read. Left open by a
        // hit, it would make the next outside probe look like a hit too.
        expect_hits(config, [&](float x, float y) {
            editor->settings_panel.open = 0;
            zt_edinput_click_dispatch(editor, x, y);
            const bool open = zt_overlay_is_open(editor, ZT_OVERLAY_SETTINGS);
            editor->settings_panel.open = 0;
            return open;
        });
        if (bar.compact) {
            // Two rectangles are involved here: the node is compared with the button's, while the
            // press is tried on the hit rectangle.
            expect_node(ZT_ROLE_BUTTON, "Mais opções", zt_topbar_menu_button_rect(&bar));
            expect_hits(zt_topbar_menu_hit_rect(&bar), [&](float x, float y) {
                zt_edinput_click_dispatch(editor, x, y);
                const bool open = zt_pointer(editor)->menu_open != 0;
                zt_menu_close_context(editor);
                return open;
            });
        }
    }
}

TEST_F(ControlRects, OneColumnRunButtonAndViewSwitchArePressedWhereDrawn) {
    for (const WindowSize& size : ONE_COLUMN_SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        resize(size);
        // Guards the size table: the rest of the test makes sense only while each of these widths
        // gives one column.
        ASSERT_TRUE(editor->one_column);
        ASSERT_NO_FATAL_FAILURE(draw());
        const zt_topbar_layout& bar = editor->topbar;
        // With zero width the centre probe and the "right of it" probe would be the same point,
        // expected both to hit and to miss.
        ASSERT_GT(bar.segment_w, 0);
        const zt_rect run = zt_topbar_run_rect(&bar);
        expect_node(ZT_ROLE_BUTTON, "Executar", run, "Menu");
        expect_node(ZT_ROLE_TAB, "Código", zt_topbar_segment_half_rect(&bar, 0), "Menu");
        expect_node(ZT_ROLE_TAB, "Palco", zt_topbar_segment_half_rect(&bar, 1), "Menu");
        // The run button shows view 1; a press beside it changes nothing.
        expect_hits(run, [&](float x, float y) {
            // Each probe starts from view 0, so finding view 1 afterwards means that the press
            // switched it.
            editor->one_column_view = 0;
            zt_edinput_click_dispatch(editor, x, y);
            // A hit may have started a run; it is stopped here so that the next probe does not
            // press into a running program.
            zt_vm_stop_run(editor);
            editor->settings_panel.open = 0;  // "Config" lies just left of the button
            return editor->one_column_view == 1;
        });
        for (int view = 0; view < 2; view++) {
            SCOPED_TRACE(view);
            expect_hits(zt_topbar_segment_half_rect(&bar, view), [&](float x, float y) {
                // The probe starts from the other view. For view 0 it starts at 1, and a press
                // just right of the first half must leave it there, even if it lands on the second
                // half.
                editor->one_column_view = 1 - view;
                zt_edinput_click_dispatch(editor, x, y);
                return editor->one_column_view == view;
            });
        }
        // "Parar" stands beside "Executar" in either view and stops where drawn.
        const zt_rect stop = zt_topbar_stop_rect(&bar);
        for (int view = 0; view < 2; view++) {
            SCOPED_TRACE(view);
            editor->one_column_view = view;
            // The view is changed by hand, so the layout has to be redone before the frame is
            // drawn. The same stop rectangle, taken before the loop, must hold in both views.
            zt_panel_relayout(editor);
            ASSERT_NO_FATAL_FAILURE(draw());
            expect_node(ZT_ROLE_BUTTON, "Parar", stop, "Menu");
        }
        // From left to right the order is run, stop, view switch. Touching edges are allowed,
        // because a half-open rectangle does not contain its right edge.
        EXPECT_GE(stop.x, run.x + run.w);
        EXPECT_LE(stop.x + stop.w, zt_topbar_segment_rect(&bar).x);
        expect_hits(stop, [&](float x, float y) {
            std::snprintf(editor->console, sizeof editor->console, "%s", "saida");
            editor->console_length = 5;
            // Stopping must leave the view alone, so the view is remembered and a hit needs both
            // an emptied console and an unchanged view.
            const int view = editor->one_column_view;
            zt_edinput_click_dispatch(editor, x, y);
            editor->settings_panel.open = 0;
            return editor->console_length == 0 && editor->one_column_view == view;
        });
        // The run button's hover mark follows the same rectangle.
        editor->pointer_x = run.x + 0.5f;
        editor->pointer_y = run.y + run.h / 2;
        ASSERT_NO_FATAL_FAILURE(draw());
        // The mark starts 2 pixels inside the button. With run.x = 100 the pointer is at 100.5,
        // left of the mark at 102, so the mark shows only if hovering goes by the button's
        // rectangle and not by the mark's own.
        EXPECT_TRUE(drawn(ZT_DRAW_ROUND_RECT, zt_rect{run.x + 2, run.y, 36, 36}));
    }
}

// --- panel headers ----------------------------------------------------------------------

TEST_F(ControlRects, PanelMoveHandlesAndDetachButtonsArePressedWhereDrawn) {
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        resize(size);
        if (editor->one_column) continue;  // one column shows no panel header controls
        ASSERT_NO_FATAL_FAILURE(draw());
        for (int panel = 0; panel < ZT_PANELS; panel++) {
            const char* title = zt_panel_row_of(panel)->title;
            SCOPED_TRACE(title);
            const zt_rect handle = zt_panel_move_handle_rect(editor, panel);
            // The node's name is a fixed prefix followed by the panel's title. The temporary
            // string lives until the call ends, so its c_str() stays valid inside expect_node.
            expect_node(ZT_ROLE_BUTTON, (std::string("Mover a área ") + title).c_str(), handle);
            expect_hits(handle, [&](float x, float y) {
                editor->moving_panel = -1;
                zt_edinput_click_dispatch(editor, x, y);
                const bool moving = editor->moving_panel == panel;
                editor->moving_panel = -1;
                // A press near a header may take hold of a border instead of the panel. Both grips
                // are let go so that the next probe starts with nothing held.
                editor->held_border = -1;
                return moving;
            });
            // The stage's detach button belongs to the stage header's own layout and is checked
            // with the other stage buttons.
            if (panel == ZT_PANEL_STAGE) continue;
            const zt_rect detach = zt_panel_detach_button_rect(editor, panel);
            expect_node(ZT_ROLE_BUTTON, (std::string("Destacar a área ") + title).c_str(), detach);
            // The hover mark is drawn for a pointer on the button's edge.
            editor->pointer_x = detach.x;
            // The pointer sits exactly on the top-left corner, which a half-open rectangle
            // includes. For a button at (200, 40) the mark's centre must be at (216, 56).
            editor->pointer_y = detach.y;
            ASSERT_NO_FATAL_FAILURE(draw());
            bool circle = false;
            for (int i = 0; i < list->count; i++) {
                const zt_draw_command& c = list->commands[i];
                circle = circle || (c.kind == ZT_DRAW_CIRCLE && c.x == detach.x + 16 && c.y == detach.y + 16);
            }
            EXPECT_TRUE(circle);
            editor->pointer_x = editor->pointer_y = -1000;
        }
    }
}

// --- the palette's column and its make-a-block button -----------------------------

TEST_F(ControlRects, PaletteCategoriesAndButtonsArePressedWhereDrawn) {
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        editor->one_column_view = 0;
        resize(size);
        zt_palette_rebuild(editor);
        // The previous size left the list scrolled to the make-a-block row, so it goes back to the
        // top before the frame is drawn.
        editor->palette_scroll = 0;
        ASSERT_NO_FATAL_FAILURE(draw());
        ASSERT_GE(editor->palette_category_count, 1);
        for (int c = 0; c < std::min(editor->palette_category_count, 3); c++) {
            const char* name = editor->palette_categories[c].name;
            // The row's rectangle is taken from the node itself, and only its vertical extent is
            // tried, since the category lookup takes just a y. The y at the row's end may belong
            // to the next row or to none, so the last check only rules out this one.
            zt_rect row{};
            ASSERT_TRUE(node_rect(ZT_ROLE_TAB, name, &row)) << name;
            EXPECT_FLOAT_EQ(row.h, zt_palette_column_row_height(editor));
            EXPECT_EQ(zt_palette_category_at(editor, row.y), c);
            EXPECT_EQ(zt_palette_category_at(editor, row.y + row.h / 2), c);
            EXPECT_EQ(zt_palette_category_at(editor, row.y + row.h - 0.5f), c);
            EXPECT_NE(zt_palette_category_at(editor, row.y + row.h), c);
        }
        const zt_rect extension = zt_palette_extension_rect(editor);
        expect_node(ZT_ROLE_BUTTON, "Adicionar extensão", extension);
        expect_hits(extension, [&](float x, float y) {
            editor->libchooser.open = 0;
            // Press and release go to the same point before the result is read, so the pair counts
            // as one click and no press stays held for the next probe.
            zt_edinput_click_dispatch(editor, x, y);
            zt_edinput_pointer_up(editor, x, y);
            const bool open = editor->libchooser.open != 0;
            editor->libchooser.open = 0;
            return open;
        });
        const zt_palette_row* make = nullptr;
        // Stops at the first row of that kind. The pointer refers into the editor's own row array,
        // so it is looked up again for each size, after the rebuild.
        for (int r = 0; r < editor->palette_row_count && make == nullptr; r++) {
            if (editor->palette_rows[r].kind == ZT_PALETTE_ROW_MAKE_BLOCK) make = &editor->palette_rows[r];
        }
        ASSERT_NE(make, nullptr);
        if (editor->one_column) continue;  // the list is folded away
        // Scrolls the row to 20 units below the list's start, but never to a negative offset: a
        // row at y = 300 gives 280, one at y = 12 gives 0. The frame must be drawn again, as the
        // nodes still have the places from before the scroll.
        editor->palette_scroll = std::max(make->y - 20, 0.0f);
        ASSERT_NO_FATAL_FAILURE(draw());
        const zt_rect button = zt_palette_make_block_rect(editor, make);
        expect_node(ZT_ROLE_BUTTON, "Criar um Bloco", button);
        EXPECT_TRUE(drawn(ZT_DRAW_ROUND_RECT, button));
        expect_hits(button, [&](float x, float y) {
            editor->block_dialog.open = 0;
            zt_edinput_click_dispatch(editor, x, y);
            zt_edinput_pointer_up(editor, x, y);
            const bool open = editor->block_dialog.open != 0;
            editor->block_dialog.open = 0;
            return open;
        });
    }
}

// --- the definition tab's bar ------------------------------------------------------------

TEST_F(ControlRects, DefinitionBarSaveIsPressedOverItsWholeDrawnButton) {
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        resize(size);
        zt_tab* tab = zt_editor_current_tab(editor);
        ASSERT_NE(tab, nullptr);
        tab->definition = 1;
        tab->definition_index = -1;
        // With an empty name each press on "Salvar" ends in the refusal message, so nothing is
        // saved and the seven probes can repeat it.
        editor->definition_name[0] = '\0';
        ASSERT_NO_FATAL_FAILURE(draw());
        zt_rect bar{};
        zt_rect edit{};
        zt_rect save{};
        zt_userblock_toolbar_layout(editor, &bar, &edit, &save);
        expect_node(ZT_ROLE_BUTTON, "Salvar", save);
        expect_node(ZT_ROLE_BUTTON, "Editar bloco", edit);
        // An unnamed block is refused with a message: the sign that "Salvar" took the press.
        expect_hits(save, [&](float x, float y) {
            // Cleared before each press so that a message from an earlier hit is not taken for a
            // new one. The text is compared whole, so rewording the message in the editor means
            // changing it here.
            editor->status[0] = '\0';
            zt_edinput_click_dispatch(editor, x, y);
            return std::strcmp(editor->status, "Digite um nome para o bloco antes de salvar.") == 0;
        });
        // The tab goes back to being an ordinary one before the next size is laid out.
        tab->definition = 0;
    }
}

// --- the new-tab menu and the toasts' close button ----------------------------------

TEST_F(ControlRects, NewTabMenuRowsAreHoveredWhereDrawn) {
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        resize(size);
        zt_menu_open_new_tab(editor);
        ASSERT_NO_FATAL_FAILURE(draw());
        // The labels stand in row order. If ZT_NEW_TAB_ROWS grows, the added entries would be null
        // pointers here until labels are written for them.
        const char* const labels[ZT_NEW_TAB_ROWS] = {"Blueprint", "Novo bloco", "Edição de Imagem",
                                                     "Editor de Código"};
        for (int r = 0; r < ZT_NEW_TAB_ROWS; r++) {
            SCOPED_TRACE(labels[r]);
            const zt_rect row = zt_menu_new_tab_row_rect(editor, r);
            expect_node(ZT_ROLE_MENU_ITEM, labels[r], row);
            // Comparing with r also covers neighbouring rows: a probe just above row 2 may report
            // row 1, and that counts as a miss.
            expect_hits(row, [&](float x, float y) {
                zt_panel_update_hover(editor, x, y);
                return zt_pointer(editor)->new_tab_row == r;
            });
        }
        zt_pointer(editor)->new_tab_open = 0;
    }
}

TEST_F(ControlRects, ToastCloseButtonIsPressedWhereDrawn) {
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        resize(size);
        // Leaves exactly one new toast, in slot 0, and draws it. The probes rebuild it each time,
        // so the rectangle copied after the first call is valid only while the toast lands in the
        // same place in each frame.
        auto place = [&] {
            editor->toast_count = 0;
            editor->status[0] = '\0';
            zt_toast_push(editor, "Projeto salvo", true);
            draw();
        };
        ASSERT_NO_FATAL_FAILURE(place());
        const zt_rect close = zt_toast_close_rect(&editor->toasts[0]);
        expect_node(ZT_ROLE_BUTTON, "Fechar aviso", close);
        // Any press on a toast removes it (and goes on to what lies under it);
        // the close button's own hit area is the one drawn.
        expect_hits(close, [&](float x, float y) {
            place();
            return zt_toast_close_at(editor, x, y);
        });
        editor->toast_count = 0;
    }
}

// --- overlays: the settings panel and the library chooser ------------------------

TEST_F(ControlRects, OverlayBackButtonsAndTheSettingsCheckboxArePressedWhereNamed) {
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        resize(size);
        // The rectangle depends on no editor state passed in, and the same one is expected for
        // both overlays at each window size.
        const zt_rect back = zt_ui_overlay_back_rect();
        editor->settings_panel.open = 1;
        ASSERT_NO_FATAL_FAILURE(draw());
        expect_node(ZT_ROLE_BUTTON, "Voltar", back, "Configurações");
        zt_rect detect{};
        // The checkbox rectangle is read from its node, so the press is tried against what the
        // accessibility tree announces.
        ASSERT_TRUE(node_rect(ZT_ROLE_CHECKBOX, "Detectar caminho de ZENTRO_SETTINGS", &detect));
        expect_hits(detect, [&](float x, float y) {
            // A hit is any change of the setting, whatever it was before. The old value is put
            // back so that each probe starts alike, and path editing is ended in case a press
            // beside the box began it.
            const uint8_t before = editor->settings_panel.detect_env;
            zt_edinput_click_dispatch(editor, x, y);
            const bool toggled = editor->settings_panel.detect_env != before;
            editor->settings_panel.detect_env = before;
            editor->settings_panel.path_editing = 0;
            return toggled;
        });
        // "Voltar" closes the panel; the header beside it does not. Above the
        // window no press arrives, so the edge above is left out.
        auto closes_settings = [&](float x, float y) {
            // A hit closes the panel, so it is opened anew for each probe. It is left closed at
            // the end, which also keeps it out of the way when the library chooser opens below.
            editor->settings_panel.open = 1;
            zt_edinput_click_dispatch(editor, x, y);
            const bool closed = !editor->settings_panel.open;
            editor->settings_panel.open = 0;
            return closed;
        };
        EXPECT_TRUE(closes_settings(back.x + back.w / 2, back.y + back.h / 2));
        EXPECT_TRUE(closes_settings(back.x + back.w - 0.5f, back.y + back.h - 0.5f));
        EXPECT_FALSE(closes_settings(back.x + back.w, back.y + back.h / 2));
        EXPECT_FALSE(closes_settings(back.x + back.w / 2, back.y + back.h));

        zt_libchooser_open(editor);
        ASSERT_NO_FATAL_FAILURE(draw());
        ASSERT_TRUE(zt_libchooser_is_open(editor));
        expect_node(ZT_ROLE_BUTTON, "Voltar", back);
        // The miss has to come first: the press on the excluded right edge must leave the chooser
        // open, and the one half a pixel further left then closes it. In the other order the miss
        // would be tried on a closed chooser.
        zt_edinput_click_dispatch(editor, back.x + back.w, back.y + back.h / 2);
        EXPECT_TRUE(zt_libchooser_is_open(editor));
        zt_edinput_click_dispatch(editor, back.x + back.w - 0.5f, back.y + back.h / 2);
        EXPECT_FALSE(zt_libchooser_is_open(editor));
    }
}

// --- a define hat's parameter pills ----------------------------------------------------

TEST_F(ControlRects, DefineHatParameterPillsArePressedWhereDrawn) {
    zt_user_block* definition = zt_userblock_add(editor, "soma");
    ASSERT_NE(definition, nullptr);
    // The definition is filled in by hand with a single input part, so the hat named "soma" has
    // one pill, "parcela", to find. It is made once and serves all sizes.
    definition->parts[0].kind = ZT_PART_INPUT;
    std::snprintf(definition->parts[0].text, sizeof definition->parts[0].text, "%s", "parcela");
    definition->part_count = 1;
    zt_tab* tab = zt_editor_current_tab(editor);
    ASSERT_NE(tab, nullptr);
    // A lone define hat on an emptied canvas, drawn once.
    auto place_hat = [&] {
        while (tab->store.stack_count > 0) zt_eblock_delete_chain(editor, &tab->store, tab->store.stacks[0]);
        // The previous probe may have left a drag going, whose block index would refer to a store
        // that has just been emptied.
        editor->drag_mode = ZT_DRAG_NONE;
        editor->drag_block = -1;
        int hat = zt_eblock_create_named(editor, "Port.Define", "soma", nullptr);
        ASSERT_GE(hat, 0);
        // The scroll offset is added so that the hat lies at the same place in the view however
        // far the canvas is scrolled: with scroll_x = 200 it goes to x = 240. The pill's
        // rectangle, read once per size, depends on this.
        tab->store.blocks[hat].x = tab->scroll_x + 40;
        tab->store.blocks[hat].y = tab->scroll_y + 60;
        zt_eblock_stack_add(&tab->store, hat);
        draw();
    };
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        editor->one_column_view = 0;
        resize(size);
        ASSERT_NO_FATAL_FAILURE(place_hat());
        zt_rect pill{};
        ASSERT_TRUE(node_rect(ZT_ROLE_BLOCK, "parcela", &pill));
        EXPECT_TRUE(drawn(ZT_DRAW_ROUND_RECT, pill)) << "the pill's outline lies under its node";
        // A press on the pill drags out a new "Port.In"; beside it, the hat.
        expect_hits(pill, [&](float x, float y) {
            // A press changes the canvas, so the hat is rebuilt and drawn again before each probe.
            place_hat();
            zt_edinput_click_dispatch(editor, x, y);
            // The index is checked before it is used to reach into the store, since it is -1 when
            // nothing is dragged. The type name is needed too, as dragging the hat itself can also
            // be a chain drag.
            const int made = editor->drag_block;
            return editor->drag_mode == ZT_DRAG_CHAIN && made >= 0 &&
                   std::strcmp(tab->store.blocks[made].type_name, "Port.In") == 0;
        });
    }
    // Replaces whatever the last probe was dragging with a plain hat, so the test ends with no
    // drag going.
    ASSERT_NO_FATAL_FAILURE(place_hat());
}

// --- the canvas context menu ------------------------------------------------------------

TEST_F(ControlRects, ContextMenuRowsAreHoveredAndPressedWhereDrawn) {
    for (const WindowSize& size : SIZES) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        editor->one_column_view = 0;
        resize(size);
        // Near the window's bottom-right corner the menu is pushed back inside.
        // No toast lies over that corner: a right-click there would be the toast's.
        editor->toast_count = 0;
        editor->status[0] = '\0';
        for (const float corner : {0.0f, 1.0f}) {
            const zt_rect& s = editor->panel_rects[ZT_PANEL_SCRIPTS];
            // The two passes open the menu near opposite corners of the scripts panel. With s.x =
            // 300 and s.w = 600 the press is at x = 340 and then at x = 880, where there may be
            // too little room to the right.
            const float at_x = corner > 0 ? s.x + s.w - 20 : s.x + 40;
            const float at_y = corner > 0 ? s.y + s.h - 20 : s.y + 80;
            zt_menu_open_context(editor, at_x, at_y);
            zt_pointer_state* in = zt_pointer(editor);
            ASSERT_TRUE(in->menu_open);
            ASSERT_NO_FATAL_FAILURE(draw());
            for (int i = 0; i < in->menu_count; i++) {
                const zt_context_action* action = zt_menu_context_action(in->menu_items[i]);
                // The action is looked up from the menu's item list and has to exist before its
                // label is read for the trace and the node's name.
                ASSERT_NE(action, nullptr);
                SCOPED_TRACE(action->label);
                const zt_rect row = zt_menu_context_row_rect(editor, i);
                expect_node(ZT_ROLE_MENU_ITEM, action->label, row, "Menu de contexto");
                expect_hits(row, [&](float x, float y) {
                    zt_panel_update_hover(editor, x, y);
                    // Hovering and the row lookup are asked about the same point, and a hit needs
                    // both to name this row, so the two cannot drift apart inside it.
                    return in->context_row == i && zt_menu_context_row_at(editor, x, y) == i;
                });
            }
            // Closed before the next corner, so that each menu is opened and placed anew.
            zt_menu_close_context(editor);
        }
    }
}

}  // namespace
