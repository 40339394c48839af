// The palette draws the same while a script runs as when it does not: with
// the JSON and SDL2 libraries loaded and a flag script waiting in SDL2.Delay,
// the "Blocos" panel's commands and its accessibility nodes, scrolled to the
// top and to the libraries' sections at the end, frame after frame, are those
// of the same palette at rest.
#include "pointer_fixture.h"

#include <string>
#include <vector>

#include "zt_a11y.h"
#include "zt_draw_list.h"
#include "zt_eblock_edit.h"
#include "zt_jsonlib.h"
#include "zt_library.h"
#include "zt_main_window.h"
#include "zt_sdl2_library.h"

namespace pointertest {
namespace {

class PaletteWhileRunning : public Pointer {
protected:
    void register_libraries() override {
        Pointer::register_libraries();
        ASSERT_NE(zt_library_register(context, zt_sdl2_library_descriptor()), nullptr);
    }
    void TearDown() override {
        if (list != nullptr) zt_draw_list_release(list);
        Pointer::TearDown();
    }
    // The palette panel's part of the main window's frame: every command
    // inside its rectangle, and every node under its area, as text.
    std::vector<std::string> palette_frame() {
        if (list == nullptr) list = zt_draw_list_acquire();
        zt_main_window_draw(editor, list);
        const zt_rect& p = editor->panel_rects[ZT_PANEL_PALETTE];
        std::vector<std::string> out;
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            if (c.x < p.x || c.x >= p.x + p.w || c.y < p.y || c.y >= p.y + p.h) continue;
            std::string line = std::to_string(c.kind) + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                               std::to_string(c.w) + "x" + std::to_string(c.h);
            if (c.kind == ZT_DRAW_TEXT) line += " " + std::string(c.payload.text);
            out.push_back(line);
        }
        const int area = zt_a11y_find_named(editor->a11y, -1, ZT_ROLE_AREA, "Blocos", 0);
        for (int n = area + 1; area >= 0 && n < zt_a11y_node_count(editor->a11y); n++) {
            const zt_a11y_node* node = zt_a11y_node_at(editor->a11y, n);
            bool inside = false;
            for (int up = node->parent; up >= 0; up = zt_a11y_node_at(editor->a11y, up)->parent) inside |= up == area;
            if (!inside) break;
            out.push_back(std::string(node->name) + " @" + std::to_string(node->x) + "," + std::to_string(node->y));
        }
        return out;
    }
    zt_draw_list* list = nullptr;
};

TEST_F(PaletteWhileRunning, ThePaletteDrawsTheSameAsAtRest) {
    ASSERT_NE(zt_library_register(context, zt_jsonlib_descriptor()), nullptr);
    zt_editor_refresh_types(editor);
    const int delay = make("SDL2.Delay", {"50"});
    const int loop = make("T.Loop", {"1000000"});
    mouth(loop, 0, delay);
    flag_script({loop});
    frame();
    // The JSON section's header at the list's top: the libraries' sections follow it.
    float end = 0;
    for (int c = 0; c < editor->palette_category_count; c++) {
        if (std::string(editor->palette_categories[c].name) == "JSON") end = editor->palette_categories[c].y;
    }
    ASSERT_GT(end, 0);
    struct Place {
        const char* what;
        float scroll;
    } places[] = {{"the top", 0}, {"the libraries at the end", end}};

    std::vector<std::vector<std::string>> at_rest;
    for (const Place& place : places) {
        editor->palette_scroll = place.scroll;
        frame();
        at_rest.push_back(palette_frame());
    }
    auto shows = [](const std::vector<std::string>& frame, const std::string& text) {
        for (const std::string& line : frame) {
            if (line.ends_with(" " + text)) return true;
        }
        return false;
    };
    ASSERT_TRUE(shows(at_rest[1], "JSON"));
    ASSERT_TRUE(shows(at_rest[1], "SDL2"));
    ASSERT_TRUE(shows(at_rest[1], "Meus Blocos"));
    zt_vm_green_flag(editor);
    for (int k = 0; k < 5; k++) frame();
    ASSERT_TRUE(editor->vm_running);
    for (size_t k = 0; k < std::size(places); k++) {
        SCOPED_TRACE(places[k].what);
        editor->palette_scroll = places[k].scroll;
        for (int again = 0; again < 3; again++) {
            frame();
            EXPECT_EQ(palette_frame(), at_rest[k]);
        }
    }
    ASSERT_TRUE(editor->vm_running);
}

}  // namespace
}  // namespace pointertest
