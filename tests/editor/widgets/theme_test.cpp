// The interface's colours come from the editor's theme: with the default theme
// every screen and overlay draws exactly the colours it always drew (a digest of
// each command's kind and colour, taken before the colours moved into the
// theme), and a theme of the editor's own recolours what it names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "frame_fixture.h"
#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_canvas.h"
#include "zt_console.h"
#include "zt_control.h"
#include "zt_events.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_filedlg.h"
#include "zt_libchooser.h"
#include "zt_commands.h"
#include "zt_context_menu.h"
#include "zt_main_window.h"
#include "zt_menu.h"
#include "zt_operators.h"
#include "zt_qr_overlays.h"
#include "zt_scratchblocks_preview.h"
#include "zt_settings_panel.h"
#include "zt_tabs.h"
#include "zt_toasts.h"
#include "zt_theme.h"
#include "zt_type.h"
#include "zt_userblock_dialog.h"
#include "zt_variables.h"
#include "zt_vm.h"

namespace {

// Starts a real editor on the null graphics backend, opens a screen in it and examines the colours
// of the commands it draws. One test reduces the commands to a digest and compares it with the
// stored one; the other counts commands in a given colour under a changed theme. Both call
// TearDown() and SetUp() between screens, so that no screen inherits what the previous one opened.
// Window size, pointer and clock are fixed because they can change what is drawn.
class Theme : public ::testing::Test, protected EditorRuntime {
protected:
    void SetUp() override {
        zt_gfx_set_backend(zt_gfx_null_backend());
        // A failed assertion inside a helper returns from the helper alone; this wrapper makes it
        // end the set-up as well.
        ASSERT_NO_FATAL_FAILURE(start_runtime("theme"));
        // The sample script and the palette's categories need the script libraries.
        for (const zt_library_descriptor* descriptor :
             {zt_events_descriptor(), zt_control_descriptor(), zt_operators_descriptor(), zt_variables_descriptor(),
              zt_appearance_descriptor()}) {
            ASSERT_NE(zt_library_register(context, descriptor), nullptr) << descriptor->id;
        }
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        // The editor is the state of the scene block, so it is reached through the block and not
        // created separately.
        editor = static_cast<zt_editor*>(scene->state);
        editor->window_w = 1280;
        editor->window_h = 800;
        // Far outside the window, so that nothing is drawn as hovered.
        editor->pointer_x = editor->pointer_y = -1000;
        editor->toast_count = 0;       // the start toast fades with the clock
        zt_vm_set_clock(still_clock);  // carets blink with it
    }
    void TearDown() override {
        zt_vm_set_clock(nullptr);
        if (list != nullptr) zt_draw_list_release(list);
        stop_runtime();
    }
    static uint32_t still_clock() { return 0; }
    void draw() {
        if (list != nullptr) zt_draw_list_release(list);
        list = nullptr;
        ASSERT_TRUE(zt_editor_draw(scene, context, &list));
        ASSERT_NE(list, nullptr);
    }
    // FNV-1a over each command's kind and the bits of its colour, in order.
    uint64_t colour_digest() const {
        // The stored digests depend on this seed, on the bytes mixed and on their order. Changing
        // any of them means recording all the digests again.
        uint64_t hash = 1469598103934665603ull;
        // Takes raw memory, so the result also depends on the byte order and on the size of the
        // kind field.
        auto mix = [&hash](const void* data, size_t size) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            for (size_t i = 0; i < size; i++) hash = (hash ^ bytes[i]) * 1099511628211ull;
        };
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            mix(&c.kind, sizeof c.kind);
            // The kind is already mixed in, so these commands still count by their place in the
            // order; just their colour fields are left out.
            if (c.kind == ZT_DRAW_SET_CLIP || c.kind == ZT_DRAW_RESET_CLIP || c.kind == ZT_DRAW_IMAGE) continue;
            // Position, size and text stay out of the digest. Moving a button does not change it,
            // but adding, dropping or reordering a command does.
            const float rgba[4] = {c.r, c.g, c.b, c.a};
            mix(rgba, sizeof rgba);
        }
        return hash;
    }

    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
    zt_draw_list* list = nullptr;
};

// A folder of fixed contents for the file dialog to list.
struct FixedFolder {
    FixedFolder() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zentro-theme-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
        std::filesystem::create_directory(path + "/pasta");
        if (FILE* f = std::fopen((path + "/projeto.json").c_str(), "w")) std::fclose(f);
        // Must be read before the next line changes it; the destructor goes back there.
        saved_cwd = std::filesystem::current_path();
        std::filesystem::current_path(path);
        const char* home = std::getenv("HOME");
        // Copied into a string because the setenv call below may invalidate the pointer that
        // getenv returned.
        saved_home = home != nullptr ? home : "";
        setenv("HOME", path.c_str(), 1);
    }
    ~FixedFolder() {
        // Leaves the folder before deleting it, so that the process is not left in a directory
        // that no longer exists.
        std::filesystem::current_path(saved_cwd);
        setenv("HOME", saved_home.c_str(), 1);
        std::filesystem::remove_all(path);
    }
    std::string path;
    std::string saved_home;
    std::filesystem::path saved_cwd;
};

// The result bubble over the first block of the sample script.
void show_bubble(zt_editor* editor) {
    const zt_block_store& store = zt_editor_current_tab(editor)->store;
    for (int i = 0; i < store.slot_count; i++) {
        // Slots can be free, so the bubble needs the index of the first one in use. With none in
        // use, no bubble is set.
        if (!store.blocks[i].in_use) continue;
        editor->bubble_block = i;
        std::strcpy(editor->bubble_value, "3");
        std::strcpy(editor->bubble_type, "número inteiro");
        return;
    }
}

// The source popover with a description and two lines of code.
void show_popover(zt_editor* editor) {
    zt_source_popover& popover = editor->popover;
    // The fields are filled in directly, including the heights, so no source file has to be read
    // for the popover to be drawn.
    popover.shown = 1;
    popover.x = 400;
    popover.y = 200;
    popover.h = 140;
    popover.code_height = 28;
    std::snprintf(popover.title, sizeof popover.title, "%s", "eval_log");
    std::snprintf(popover.location, sizeof popover.location, "%s", "libraries/zentro-control/src/log.cpp:12");
    std::snprintf(popover.description, sizeof popover.description, "%s", "Escreve no console");
    std::snprintf(popover.code, sizeof popover.code, "%s", "int a = 1;\nreturn a;");
}

struct Screen {
    // Serves as the trace label and also as the key by which the custom theme test finds a screen,
    // so a renamed screen must be renamed in that test's rows too.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they
    // need comes through the editor.
    void (*open)(zt_editor* editor);
    uint64_t digest;
};
// Every screen and overlay, with the digest of its colours as drawn before
// they moved into the theme.
const Screen SCREENS[] = {
    {"aba de blocos", [](zt_editor*) {}, 0xfb14eb394d17d34eull},
    {"aba de código", [](zt_editor* e) { zt_tab_add(e, "Código", false, ZT_TAB_CODE); }, 0x2cdce64404060febull},
    {"aba de imagem", [](zt_editor* e) { zt_tab_add(e, "Imagem", false, ZT_TAB_IMAGE); }, 0x7aafb4f76997dbdeull},
    {"configurações", [](zt_editor* e) { zt_settingspanel_open(e); }, 0x1898df2db4051ee6ull},
    {"bibliotecas", [](zt_editor* e) { zt_libchooser_open(e); }, 0x3dc7c231187eab37ull},
    {"compartilhar QR", [](zt_editor* e) { zt_qr_share_start_current_tab(e); }, 0x0588b9e7bcf7cdbaull},
    {"receber QR", [](zt_editor* e) { zt_qr_receive_open(e, 300, 200); }, 0xa5fca0c910c79c79ull},
    {"scratchblocks", [](zt_editor* e) { zt_scratchblocks_open_preview(e); }, 0x7f5f50b022143a52ull},
    {"arquivo", [](zt_editor* e) { zt_filedlg_open(e, ZT_PROMPT_OPEN_PROJECT, nullptr); }, 0x3e2035a0a8248341ull},
    {"sair", [](zt_editor* e) { e->quit.open = 1; }, 0x09ccdcbd665a2039ull},
    {"fechar aba",
     [](zt_editor* e) {
         // The conditional passes index 1 if the tab was added and 0 if not. The next line then
         // sets the dialog open directly, whatever this call decided.
         zt_tab_close_asking(e, zt_tab_add(e, "Código", false, ZT_TAB_CODE) ? 1 : 0);
         e->close_dialog.open = 1;
     },
     0x705c3e07f9fb8030ull},
    {"novo bloco", [](zt_editor* e) { zt_userblock_open_dialog_sample(e); }, 0xaa9407b7f90d9aa8ull},
    {"nova aba", [](zt_editor* e) { zt_menu_open_new_tab(e); }, 0x7da68d0be1a6a4c2ull},
    {"menu de contexto", [](zt_editor* e) { zt_menu_open_context(e, 500, 300); }, 0xcff90913f06363b6ull},
    {"caminho", [](zt_editor* e) { e->prompt_open = 1; }, 0x04607863efa89530ull},
    {"resultado", show_bubble, 0x8911363ed35e2427ull},
    {"grupos",
     [](zt_editor* e) {
         // The loop value just spaces the groups out, from x 40 to 460 in steps of 60. Adding
         // eight brings more than one group colour into the digest.
         for (int color = 0; color < 8; color++) zt_canvas_group_add(e, 40.0f + 60 * color, 420, 50, 80);
     },
     0x20f9c5818c681dc0ull},
    {"código-fonte", show_popover, 0xffc4166aafa736dfull},
    {"avisos",
     [](zt_editor* e) {
         // One success and one failure, so that the colours of both kinds of card enter the
         // digest.
         zt_toast_push(e, "Projeto salvo", true);
         zt_toast_push(e, "Não foi possível abrir", false);
     },
     0x6b70b7965975ecdaull},
};

TEST_F(Theme, TheDefaultThemeDrawsEveryScreenInItsColours) {
    // Made before the loop, so the working directory and HOME already point to the fixed contents
    // when a screen opens.
    FixedFolder folder;
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        // The framework has already run SetUp() once, so that editor is taken down first. The last
        // one started here is left for the framework's own TearDown().
        TearDown();
        SetUp();
        screen.open(editor);
        draw();
        draw();  // the first frame of an image tab makes its document
        // Taken from the second frame and compared with a third. A difference between them means
        // the drawing is unsteady, while a difference from the stored digest means that colours or
        // commands have changed.
        uint64_t first = colour_digest();
        draw();
        EXPECT_EQ(colour_digest(), first) << "the colours hold from frame to frame";
        EXPECT_EQ(first, screen.digest);
    }
}

// The number of drawn commands of a kind in a colour (alpha aside).
int count_in(const zt_draw_list* list, int kind, const zt_widget_color& c) {
    int n = 0;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& d = list->commands[i];
        // Compares floats exactly, so a colour counts when it is drawn with the theme's own red,
        // green and blue. A blended or tinted shade is not counted.
        n += d.kind == kind && d.r == c.r && d.g == c.g && d.b == c.b;
    }
    return n;
}

TEST_F(Theme, AThemeOfTheEditorsOwnRecoloursWhatItNames) {
    // A copy of the default with six roles replaced; the other roles keep their usual colours.
    zt_theme custom = zt_theme_default();
    custom.background = {0.1f, 0.1f, 0.12f, 1.0f};
    custom.accent = {0.9f, 0.3f, 0.1f, 1.0f};
    custom.on_accent = {0.05f, 0.05f, 0.05f, 1.0f};
    custom.surface = {0.2f, 0.2f, 0.22f, 1.0f};
    custom.code_background = {0.0f, 0.0f, 0.0f, 1.0f};
    custom.scrim = {0.3f, 0.0f, 0.0f, 0.5f};
    const zt_theme& standard = zt_theme_default();
    struct Row {
        const char* screen;
        int kind;
        // A pointer to a member, so that one row can read the same role from the custom theme and
        // from the default one.
        zt_widget_color zt_theme::*role;
    };
    // The kind narrows each check to one sort of command. A default colour that still appears in
    // another kind of command does not fail the row.
    const Row rows[] = {
        {"aba de blocos", ZT_DRAW_CLEAR, &zt_theme::background},
        {"aba de blocos", ZT_DRAW_RECT, &zt_theme::accent},         // the top bar
        {"aba de blocos", ZT_DRAW_TEXT, &zt_theme::on_accent},      // "Zentro" on it
        {"aba de blocos", ZT_DRAW_ROUND_RECT, &zt_theme::surface},  // input slots, the stage card
        {"aba de código", ZT_DRAW_RECT, &zt_theme::code_background},
        {"sair", ZT_DRAW_RECT, &zt_theme::scrim},
        {"scratchblocks", ZT_DRAW_RECT, &zt_theme::scrim},
    };
    FixedFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screen);
        const Screen* screen = nullptr;
        for (const Screen& s : SCREENS) {
            if (std::strcmp(s.name, row.screen) == 0) screen = &s;
        }
        // Catches a row whose name matches no screen before the pointer is used.
        ASSERT_NE(screen, nullptr);
        TearDown();
        SetUp();
        // Set after SetUp(), which makes a new editor, and before the screen opens. The editor
        // keeps a pointer, so custom has to live as long as the drawing uses it.
        editor->theme = &custom;
        screen->open(editor);
        draw();
        draw();
        // The two counts belong together: this one shows that the role is used at all, the next
        // that no command of that kind still has the default colour. For that, a replaced role
        // must differ from its default.
        EXPECT_GT(count_in(list, row.kind, custom.*row.role), 0);
        EXPECT_EQ(count_in(list, row.kind, standard.*row.role), 0) << "the default colour is still drawn";
    }
}

}  // namespace
