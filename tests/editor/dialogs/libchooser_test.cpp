// The library chooser over a whole editor: manifests written by the test are
// listed as cards, searched and filtered by chips, and a click loads the host
// tests' block library module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../libraries/temp_folder.h"
#include "frame_fixture.h"
#include "zt_a11y_actions.h"
#include "zt_a11y_blocks.h"
#include "zt_api.h"
#include "zt_catalog.h"
#include "zt_editor_frame.h"
#include "zt_keys.h"
#include "zt_libchooser.h"
#include "zt_library_load.h"
#include "zt_overlays.h"
#include "zt_settings_panel.h"
#include "zt_textfield.h"
#include "zt_textfit.h"

namespace {

// Arguments go into the TOML unescaped, so a quote or a backslash in one would break the manifest.
// With no shared path the text ends inside the [library] table, so a caller may append further
// keys of that table, as the search test does with its private flag; after a shared path such a
// line would land in [build] instead.
std::string manifest(const std::string& name, const std::string& category, const std::string& description,
                     const std::string& shared = "") {
    std::string text = "[library]\nname = \"" + name + "\"\ncategory = \"" + category + "\"\ndescription = \"" +
                       description + "\"\ncolor = [76, 151, 255]\n";
    if (!shared.empty()) text += "[build]\nshared = \"" + shared + "\"\n";
    return text;
}

// Expected width of a chip, worked out apart from the layout code so that the two can be compared.
// A label measuring 50 px at size 14 gives 52 + 24 = 76, or 52 + 46 = 98 when its chip is the
// chosen one. The length handed over is in bytes, not letters.
float chip_width(const char* label, bool chosen) {
    return 1.04f * zt_textfield_text_width(label, 0, static_cast<int>(std::strlen(label)), 14.0f) +
           (chosen ? 46.0f : 24.0f);
}

// Gives each test its own runtime, scene and manifest folder in a 1280 by 800 window. Tests write
// manifests first, then call open(), then press by card or chip number; draw() has to run before
// find(), which reads the tree that draw() fills.
class LibChooser : public ::testing::Test, protected EditorRuntime {
protected:
    void SetUp() override {
        zt_gfx_set_backend(zt_gfx_null_backend());
        // A fatal failure inside start_runtime would return from that function alone; the macro
        // makes SetUp stop too, before the context is used.
        ASSERT_NO_FATAL_FAILURE(start_runtime("libchooser"));
        scene = zt_block_create(context, zt_type_find(context, "Editor.Scene"));
        ASSERT_NE(scene, nullptr);
        // The editor is the scene block's own state, so it is not freed by itself: the pointer is
        // good until TearDown destroys the scene.
        editor = static_cast<zt_editor*>(scene->state);
        editor->window_w = 1280;
        editor->window_h = 800;
        // Far outside the window, so no card or chip lies under the pointer while the chooser is
        // drawn.
        editor->pointer_x = editor->pointer_y = -1000;
        // Scrolling jumps straight to its target, which lets a test read the scroll right after a
        // wheel step. The wheel test turns this off at its end to see the tween.
        editor->reduce_motion = 1;
        // The catalogue is shared by the whole process, not held by the editor, so entries left by
        // an earlier test would show up among this one's cards.
        zt_catalog_clear();
    }
    void TearDown() override {
        zt_catalog_clear();
        // TearDown runs even when SetUp stopped early, and then scene may still be null. The scene
        // goes before the runtime because destroying it needs the context.
        if (scene != nullptr) zt_block_destroy(scene, context);
        stop_runtime();
    }

    // Lists the manifests written so far and opens the chooser.
    void open() {
        // The scan comes before the opening because the chooser collects its categories from the
        // catalogue as it opens.
        zt_catalog_scan(folder.path().c_str(), ZT_CATALOG_DEFAULT_DEPTH);
        zt_libchooser_open(editor);
    }
    zt_libchooser_state& chooser() { return editor->libchooser; }
    // Names of the cards as the current search and category leave them, in card order. The chooser
    // hands out catalogue indexes, so each is looked up to get its name.
    std::vector<std::string> card_names() {
        int cards[ZT_LIBCHOOSER_MAX_CARDS];
        int n = zt_libchooser_cards(editor, cards);
        std::vector<std::string> names;
        for (int i = 0; i < n; i++) names.push_back(zt_catalog_entry(cards[i])->name);
        return names;
    }
    // A press at the centre of card i.
    void press_card(int i) {
        // The layout is asked for at every press, since the window width and the rows of chips
        // move the cards. i counts the cards that pass the filter, not catalogue entries, and the
        // scroll turns the card's place in the list into a place in the window.
        zt_libchooser_layout l = zt_libchooser_layout_of(editor);
        zt_rect r = zt_libchooser_card_rect(&l, i, chooser().scroll);
        zt_overlay_pointer(editor, r.x + r.w / 2.0f, r.y + r.h / 2.0f);
    }
    // Chip 0 is "Tudo" and chip k stands for categories[k - 1], so press_chip(1) chooses category
    // 0.
    void press_chip(int chip) {
        zt_rect chips[ZT_LIBCHOOSER_MAX_CHIPS];
        zt_libchooser_layout_chips(editor, chips);
        zt_overlay_pointer(editor, chips[chip].x + 4.0f, chips[chip].y + 4.0f);
    }
    // Draws the chooser alone with a fresh accessibility tree; the texts drawn.
    std::vector<std::string> draw() {
        // The tree is made by the first draw and stays with the editor; later draws start a new
        // frame in the same tree.
        if (editor->a11y == nullptr) editor->a11y = zt_a11y_tree_new();
        editor->a11y_enabled = 1;
        zt_a11y_begin_frame(editor->a11y, "Zentro", static_cast<float>(editor->window_w),
                            static_cast<float>(editor->window_h));
        zt_draw_list* list = zt_draw_list_acquire();
        std::vector<std::string> texts;
        zt_libchooser_draw(editor, list);
        // The texts are copied into strings here because the list is handed back before they are
        // returned.
        for (int i = 0; i < list->count; i++)
            if (list->commands[i].kind == ZT_DRAW_TEXT) texts.push_back(list->commands[i].payload.text);
        zt_draw_list_release(list);
        zt_a11y_end_frame(editor->a11y);
        return texts;
    }
    // Index of the node with this role and name, negative when there is none. A start node narrows
    // the search, as the tests do with the dialog; -1 looks through the whole tree.
    int find(int role, const char* name, int start = -1) {
        return zt_a11y_find_named(editor->a11y, start, role, name, 0);
    }

    temp_folder folder;
    zt_block* scene = nullptr;
    zt_editor* editor = nullptr;
};

TEST_F(LibChooser, OpeningResetsTheSearchAndTheCategoryAndTakesTheCategories) {
    folder.write("a/library.toml", manifest("alfa", "Rede", "sockets"));
    folder.write("b/library.toml", manifest("beta", "Dados", "json"));
    folder.write("c/library.toml", manifest("gama", "Rede", "http"));
    open();
    ASSERT_TRUE(zt_overlay_is_open(editor, ZT_OVERLAY_LIBRARIES));
    // Three manifests but two categories: "Rede" appears twice and is counted once.
    ASSERT_EQ(chooser().category_count, 2);
    std::vector<std::string> categories = {chooser().categories[0], chooser().categories[1]};
    std::sort(categories.begin(), categories.end());  // first-seen order follows the folder's order
    EXPECT_EQ(categories, (std::vector<std::string>{"Dados", "Rede"}));
    EXPECT_TRUE(chooser().search_focused);

    zt_overlay_text(editor, "xyz");
    press_chip(1);
    EXPECT_FALSE(chooser().search_focused);
    // The first chip after "Tudo" is category 0. The press also took the keyboard from the search
    // field, so both things that the next opening must reset have changed.
    EXPECT_EQ(chooser().category, 0);
    zt_libchooser_open(editor);
    EXPECT_STREQ(chooser().search, "");
    // -1 means that no category is chosen, which is the state "Tudo" stands for.
    EXPECT_EQ(chooser().category, -1);
    EXPECT_TRUE(chooser().search_focused);
    EXPECT_EQ(card_names().size(), 3u);
}

// Every text of a card stays between its margins at every window width: the
// description wraps into two lines (the second marked "…" when text remains)
// and the name, the category and the path are cut with "…".
TEST_F(LibChooser, CardTextsStayInsideTheirCardsAtEveryWidth) {
    const std::string words =
        "Lê e escreve arquivos compactados tar e gzip, lista o que cada um guarda, extrai uma entrada só ou "
        "todas de uma vez, cria um arquivo novo a partir de uma pasta inteira e conta quanto espaço sobrou";
    folder.write("a/library.toml", manifest("Biblioteca de arquivos compactados com um nome bem comprido",
                                            "Arquivos compactados e outras coisas", words,
                                            "/usr/local/lib/zentro/libraries/zentro-archive/libzentro-archive.so"));
    folder.write("b/library.toml", manifest("beta", "Dados", "curta"));
    const zt_widgets_table* ui = zt_widgets();
    for (int width : {900, 1280, 3840}) {
        SCOPED_TRACE(width);
        editor->window_w = width;
        open();
        // The frame is set up by hand instead of through draw(), which returns bare strings: the
        // checks below need each command's position, size and style.
        if (editor->a11y == nullptr) editor->a11y = zt_a11y_tree_new();
        zt_a11y_begin_frame(editor->a11y, "Zentro", static_cast<float>(width), 800);
        zt_draw_list* list = zt_draw_list_acquire();
        ASSERT_NE(list, nullptr);
        zt_libchooser_draw(editor, list);
        const zt_libchooser_layout l = zt_libchooser_layout_of(editor);
        for (int i = 0; i < 2; i++) {
            const zt_rect r = zt_libchooser_card_rect(&l, i, 0);
            int texts = 0;
            for (int k = 0; k < list->count; k++) {
                const zt_draw_command& c = list->commands[k];
                // A text belongs to the card whose horizontal span holds its start. Icons are left
                // out, and the test on y drops the texts of the header and the chips, which lie
                // above the list.
                if (c.kind != ZT_DRAW_TEXT || c.extra == ZT_DRAW_STYLE_ICONS || c.x < r.x || c.x >= r.x + r.w ||
                    c.y < l.list_top) {
                    continue;
                }
                texts++;
                // Medium text is taken as 4 percent wider than it measures, the same factor that
                // chip_width uses.
                const float spread = c.extra == ZT_DRAW_STYLE_MEDIUM ? 1.04f : 1.0f;
                // Texts must end 16 px before the card's right edge, with 0.01 for rounding: a
                // card from x 100 that is 300 wide allows them up to 384.
                EXPECT_LE(c.x + spread * ui->text_width(c.payload.text, c.size), r.x + r.w - 16 + 0.01f)
                    << c.payload.text;
            }
            // Without this count the loop would pass even if no text had been matched to the card.
            EXPECT_GE(texts, 3) << "card " << i;  // category, name, description (and path)
        }
        zt_draw_list_release(list);
        zt_a11y_end_frame(editor->a11y);
        zt_text_lines lines;
        zt_libchooser_wrap_description(words.c_str(), zt_libchooser_card_rect(&l, 0, 0).w, false, &lines);
        EXPECT_LE(lines.count, 2);
        if (width == 900) {  // two lines hold less than the whole description there
            ASSERT_EQ(lines.count, 2);
            const std::string last = lines.line[1];
            // The ellipsis takes three bytes in UTF-8, so the last three bytes are compared, not
            // the last one.
            EXPECT_EQ(last.substr(last.size() - 3), "…");
        }
    }
}

TEST_F(LibChooser, TheSettingsPanelClosesTheChooser) {
    open();
    editor->prompt_open = 1;
    zt_libchooser_open(editor);
    EXPECT_FALSE(editor->prompt_open);
    zt_settingspanel_open(editor);
    EXPECT_FALSE(zt_libchooser_is_open(editor));
    EXPECT_FALSE(chooser().search_focused);
    zt_settingspanel_key(editor, ZT_KEY_ESCAPE, false);
}

TEST_F(LibChooser, SearchAndChipsFilterTheCards) {
    folder.write("a/library.toml", manifest("alfa", "Rede", "Sockets TCP"));
    folder.write("b/library.toml", manifest("beta", "Dados", "leitor de JSON"));
    // The appended line still belongs to [library], since a manifest without a shared path ends in
    // that table.
    folder.write("p/library.toml", manifest("oculta", "Dados", "json") + "private = true\n");
    open();
    EXPECT_EQ(card_names().size(), 2u);  // the private entry is left out

    // "TCP" stands in alfa's description and not in its name, so this shows that the search reads
    // descriptions too.
    zt_overlay_text(editor, "TCP");
    EXPECT_EQ(card_names(), (std::vector<std::string>{"alfa"}));
    zt_overlay_key(editor, ZT_KEY_BACKSPACE, false);
    zt_overlay_key(editor, ZT_KEY_BACKSPACE, false);
    zt_overlay_key(editor, ZT_KEY_BACKSPACE, false);
    EXPECT_EQ(card_names().size(), 2u);

    // A press in the band outside the field takes the keyboard away: typing changes nothing.
    zt_overlay_pointer(editor, 390.0f, 120.0f);
    // The press at x 390 falls left of the first chip, which starts at 404 in this window, so it
    // changes the focus without choosing a category.
    EXPECT_FALSE(chooser().search_focused);
    zt_overlay_text(editor, "json");
    EXPECT_STREQ(chooser().search, "");

    // Categories keep the order in which the folders were read, which is not fixed, so the chip's
    // number is looked up: index 0 is chip 1, index 1 is chip 2.
    int dados = std::string(chooser().categories[0]) == "Dados" ? 1 : 2;
    press_chip(dados);
    EXPECT_EQ(card_names(), (std::vector<std::string>{"beta"}));
    press_chip(0);  // "Tudo"
    EXPECT_EQ(chooser().category, -1);
    EXPECT_EQ(card_names().size(), 2u);

    zt_overlay_pointer(editor, 100.0f, 90.0f);  // back into the search field
    EXPECT_TRUE(chooser().search_focused);
    zt_overlay_key(editor, ZT_KEY_ESCAPE, false);
    EXPECT_FALSE(zt_libchooser_is_open(editor));
}

// Chips flow from x 404 (12 when narrow), 8 px apart, and wrap before the
// right margin; the band ends 46 px below the last row's top.
TEST_F(LibChooser, ChipsFlowAndWrap) {
    struct Case {
        int w;
        int category;  // chosen
        float first_x, first_y;
    };
    // The second case chooses categories[3], which is chip 4. A chosen chip is 22 px wider, so it
    // pushes the chips after it and may move the place where a row breaks.
    const Case cases[] = {{1280, -1, 404.0f, 78.0f}, {1280, 3, 404.0f, 78.0f}, {600, -1, 12.0f, 130.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " chosen " + std::to_string(c.category));
        editor->window_w = c.w;
        zt_libchooser_open(editor);
        // The categories are put straight into the chooser's state, after opening, because opening
        // would replace them with those of the empty catalogue.
        chooser().category_count = 40;
        for (int i = 0; i < 40; i++) {
            zt_utf8_format(chooser().categories[i], sizeof chooser().categories[i], "Categoria %d", i);
        }
        chooser().category = c.category;
        zt_rect chips[ZT_LIBCHOOSER_MAX_CHIPS];
        float band = zt_libchooser_layout_chips(editor, chips);
        EXPECT_FLOAT_EQ(chips[0].x, c.first_x);
        EXPECT_FLOAT_EQ(chips[0].y, c.first_y);
        // The right limit is 1240 for a 1280 window and 588 for a 600 one.
        float limit = c.w < 640 ? c.w - 12.0f : c.w - 40.0f;
        float x = c.first_x;
        float y = c.first_y;
        for (int k = 0; k <= 40; k++) {
            const char* label = k == 0 ? "Tudo" : chooser().categories[k - 1];
            float w = chip_width(label, k == c.category + 1);
            // The first chip of a row stays there whatever its width; the others wrap when they
            // would pass the limit. At 1280 a 100 px chip due at x 1150 would end at 1250, past
            // 1240, so it moves to x 404, 40 px lower.
            if (x > c.first_x && x + w > limit) {
                x = c.first_x;
                y += 40.0f;
            }
            // Fatal, because each place is built on the widths before it and one wrong chip would
            // make all the later ones fail too.
            ASSERT_FLOAT_EQ(chips[k].x, x) << k;
            ASSERT_FLOAT_EQ(chips[k].y, y) << k;
            ASSERT_FLOAT_EQ(chips[k].w, w) << k;
            EXPECT_LE(chips[k].x + chips[k].w, limit) << k;
            x += w + 8.0f;
        }
        EXPECT_GT(y, c.first_y);  // forty chips never fit one row
        // The band is a height counted from y 64, while list_top is a place in the window: a last
        // row at y 118 gives a band of 100 and a list that starts at 172.
        EXPECT_FLOAT_EQ(band, y + 46.0f - 64.0f);
        EXPECT_FLOAT_EQ(zt_libchooser_layout_of(editor).list_top, y + 46.0f + 8.0f);
    }
}

TEST_F(LibChooser, ACatalogueWithMoreThanSixtyFourCategoriesShowsSixtyFourChips) {
    // Seventy different categories, six more than the chooser keeps.
    for (int i = 0; i < 70; i++) {
        std::string n = std::to_string(i);
        folder.write("l" + n + "/library.toml", manifest("lib" + n, "Cat" + n, "x"));
    }
    open();
    ASSERT_EQ(chooser().category_count, 64);
    draw();
    int dialog = find(ZT_ROLE_DIALOG, "Escolha uma Extensão");
    EXPECT_GE(find(ZT_ROLE_OPTION, "Tudo", dialog), 0);
    for (int k = 0; k < 64; k++) {
        EXPECT_GE(find(ZT_ROLE_OPTION, chooser().categories[k], dialog), 0) << chooser().categories[k];
    }
    // The chip table never takes more than "Tudo" and 64 categories.
    chooser().category_count = 1000;
    zt_rect chips[ZT_LIBCHOOSER_MAX_CHIPS + 1];
    // One extra element past the chip table holds a marker; a layout that wrote a chip too many
    // would overwrite the -7.
    chips[ZT_LIBCHOOSER_MAX_CHIPS] = {-7.0f, -7.0f, -7.0f, -7.0f};
    zt_libchooser_layout_chips(editor, chips);
    EXPECT_FLOAT_EQ(chips[ZT_LIBCHOOSER_MAX_CHIPS].x, -7.0f);
}

TEST_F(LibChooser, ACardWithoutALibraryFileSaysSoAndCloses) {
    folder.write("a/library.toml", manifest("sem-modulo", "Rede", "nada para carregar"));
    open();
    press_card(0);
    // The chooser closes even though nothing was loaded; the status line is what tells the user
    // why.
    EXPECT_FALSE(zt_libchooser_is_open(editor));
    EXPECT_FALSE(editor->status_ok);
    EXPECT_STREQ(editor->status, "sem-modulo: caminho do .so indisponivel");
}

TEST_F(LibChooser, AFailingLoadShowsTheLoadersErrorAndLeavesThePaletteAlone) {
    folder.write("x/library.toml", manifest("quebrada", "Rede", "arquivo ausente", "build/libnada.so"));
    open();
    int categories = editor->palette_category_count;
    press_card(0);
    EXPECT_FALSE(zt_libchooser_is_open(editor));
    EXPECT_FALSE(editor->status_ok);
    // The rest of the message is the loader's own, so the check asks just for the name of the
    // absent file.
    EXPECT_NE(std::string(editor->status).find("libnada.so"), std::string::npos) << editor->status;
    EXPECT_EQ(editor->palette_category_count, categories);
}

TEST_F(LibChooser, AClickLoadsTheModuleAndTheCardShowsItLoaded) {
    const std::string path = ZT_TEST_LIBRARY_PATH;
    folder.write("t/library.toml", manifest("zentro-testlib", "Teste", "biblioteca de teste", path));
    open();
    ASSERT_EQ(card_names(), (std::vector<std::string>{"zentro-testlib"}));
    // The folder holds a single manifest, so its entry has index 0.
    EXPECT_FALSE(zt_catalog_is_loaded(0));
    draw();
    int item = find(ZT_ROLE_ITEM, "zentro-testlib");
    ASSERT_GE(item, 0);
    EXPECT_STREQ(zt_a11y_node_at(editor->a11y, item)->value, "");

    press_card(0);
    EXPECT_FALSE(zt_libchooser_is_open(editor));
    EXPECT_TRUE(editor->status_ok) << editor->status;
    EXPECT_EQ(std::string(editor->status), "Carregado: " + path);
    EXPECT_TRUE(zt_catalog_is_loaded(0));
    // The type comes from the module itself, so finding it shows that the library was really
    // loaded and not merely marked as such.
    EXPECT_NE(zt_type_find(context, "TestLib.Version"), nullptr);
    bool in_palette = false;
    for (int i = 0; i < editor->palette_category_count; i++) {
        in_palette |= std::strcmp(editor->palette_categories[i].name, "Teste") == 0;
    }
    EXPECT_TRUE(in_palette);

    // Opened again without a new scan: the loaded mark must come from the entry already in the
    // catalogue.
    zt_libchooser_open(editor);
    std::vector<std::string> texts = draw();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "carregada"), texts.end());
    item = find(ZT_ROLE_ITEM, "zentro-testlib");
    ASSERT_GE(item, 0);
    EXPECT_STREQ(zt_a11y_node_at(editor->a11y, item)->value, "carregada");
    EXPECT_STREQ(zt_a11y_node_at(editor->a11y, item)->description, "biblioteca de teste");
}

TEST_F(LibChooser, OpeningNamesAManifestTheCatalogueSkipped) {
    folder.write("good/library.toml", manifest("zentro-boa", "Rede", "lida"));
    // The table header lacks its closing bracket. write returns the file's path, which the error
    // must name.
    const std::string bad = folder.write("bad/library.toml", "[library\nname = \"quebrada\"\n");
    open();
    EXPECT_EQ(card_names(), (std::vector<std::string>{"zentro-boa"}));
    EXPECT_FALSE(editor->status_ok);
    // rfind from position 0 can match just at the start, so this is a prefix test: the message may
    // go on after "esperado ]".
    EXPECT_EQ(std::string(editor->status).rfind("toml: falha ao abrir " + bad + ": esperado ]", 0), 0u)
        << editor->status;
}

TEST_F(LibChooser, AClickOnALoadedCardLoadsNoSecondCopy) {
    folder.write("t/library.toml", manifest("zentro-testlib", "Teste", "biblioteca de teste", ZT_TEST_LIBRARY_PATH));
    open();
    press_card(0);
    ASSERT_TRUE(zt_catalog_is_loaded(0)) << editor->status;
    // Counted after the first load, so that a second copy would show as a difference.
    const int libraries = zt_runtime_library_count(context);
    const int types = zt_runtime_type_count(context);
    // Counts the palette categories named "Teste"; loading the module twice could leave two of
    // them, which a plain search by name would not notice.
    auto teste_categories = [this] {
        int n = 0;
        for (int i = 0; i < editor->palette_category_count; i++) {
            n += std::strcmp(editor->palette_categories[i].name, "Teste") == 0;
        }
        return n;
    };
    ASSERT_EQ(teste_categories(), 1);

    zt_libchooser_open(editor);
    press_card(0);
    EXPECT_FALSE(zt_libchooser_is_open(editor));
    EXPECT_TRUE(editor->status_ok) << editor->status;
    // Pressing a loaded card is no error: the status stays good and says so. Loading the same file
    // by its path, below, returns false with the loader's own message.
    EXPECT_STREQ(editor->status, "zentro-testlib já está carregada");
    EXPECT_EQ(zt_runtime_library_count(context), libraries);
    EXPECT_EQ(zt_runtime_type_count(context), types);
    EXPECT_EQ(teste_categories(), 1);

    // The same module through its path is refused by the loader.
    EXPECT_FALSE(zt_library_load_path(editor, ZT_TEST_LIBRARY_PATH));
    EXPECT_STREQ(editor->status, "zt_api: 'zentro-testlib' ja esta carregada");
    EXPECT_EQ(zt_runtime_library_count(context), libraries);
    EXPECT_EQ(teste_categories(), 1);
}

TEST_F(LibChooser, NamesItsPartsAndSaysWhenNothingMatches) {
    // No manifest was written, so the catalogue is empty and the list shows its message instead of
    // cards.
    open();
    std::vector<std::string> texts = draw();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Nenhuma library encontrada."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Buscar"), texts.end());
    int dialog = find(ZT_ROLE_DIALOG, "Escolha uma Extensão");
    ASSERT_GE(dialog, 0);
    EXPECT_GE(find(ZT_ROLE_BUTTON, "Voltar", dialog), 0);
    int field = find(ZT_ROLE_TEXT_FIELD, "Buscar", dialog);
    ASSERT_GE(field, 0);
    // states is a set of bits, so one flag is picked out with a mask; others may be set beside it.
    EXPECT_TRUE(zt_a11y_node_at(editor->a11y, field)->states & ZT_A11Y_FOCUSED);
    int tudo = find(ZT_ROLE_OPTION, "Tudo", dialog);
    ASSERT_GE(tudo, 0);
    EXPECT_TRUE(zt_a11y_node_at(editor->a11y, tudo)->states & ZT_A11Y_SELECTED);
    int list = find(ZT_ROLE_LIST, "Libraries", dialog);
    ASSERT_GE(list, 0);
    EXPECT_GE(find(ZT_ROLE_TEXT, "Nenhuma library encontrada.", list), 0);

    // The back button closes; a press right of it in the header does nothing.
    EXPECT_FALSE(zt_libchooser_pointer(editor, 400.0f, 30.0f));
    EXPECT_TRUE(zt_libchooser_is_open(editor));
    zt_libchooser_pointer(editor, 60.0f, 30.0f);
    EXPECT_FALSE(zt_libchooser_is_open(editor));
}

TEST_F(LibChooser, WheelScrollIsClampedToTheCardRows) {
    for (int i = 0; i < 9; i++) {
        std::string n = std::to_string(i);
        folder.write("l" + n + "/library.toml", manifest("lib" + n, "Cat", "x"));
    }
    open();
    float list_top = zt_libchooser_layout_of(editor).list_top;
    struct Case {
        int w;
        int rows;
    };
    // Nine cards make five rows in the two columns of the wide window and nine rows in the single
    // column of the narrow one.
    for (const Case& c : {Case{1280, 5}, Case{600, 9}}) {
        SCOPED_TRACE(c.w);
        editor->window_w = c.w;
        // Taken again for each width, since the narrow window puts the chips lower and the list
        // starts further down.
        list_top = zt_libchooser_layout_of(editor).list_top;
        // Rows are 214 px apart, and 16 px are left under the last. With one row of chips the list
        // starts at 132 in the wide window, giving 5 * 214 - 668 + 16 = 418; in the narrow one it
        // starts at 184, giving 9 * 214 - 616 + 16 = 1326.
        int max = static_cast<int>(c.rows * 214.0f - (800.0f - list_top) + 16.0f);
        zt_libchooser_wheel(editor, -100.0f);
        EXPECT_EQ(chooser().scroll, max);
        zt_libchooser_wheel(editor, 1.5f);
        // One wheel unit is 48 px, and a positive one scrolls back up: 1.5 * 48 = 72.
        EXPECT_EQ(chooser().scroll, max - 72);
        zt_libchooser_wheel(editor, 100.0f);
        EXPECT_EQ(chooser().scroll, 0);
    }

    // A search that leaves fewer cards brings the scroll back within them.
    editor->window_w = 1280;
    zt_libchooser_wheel(editor, -100.0f);
    ASSERT_GT(chooser().scroll, 0);
    zt_overlay_text(editor, "lib8");
    // The one remaining row is 214 px and fits in the visible list, so there is nothing left to
    // scroll.
    EXPECT_EQ(chooser().scroll, 0);
    EXPECT_EQ(card_names(), (std::vector<std::string>{"lib8"}));

    // Eased: the scroll reaches the target through the tween.
    editor->reduce_motion = 0;
    // Removing the "8" leaves "lib", which matches all nine cards again; with a single card the
    // wheel would have nowhere to go.
    zt_overlay_key(editor, ZT_KEY_BACKSPACE, false);
    zt_libchooser_wheel(editor, -1.0f);
    EXPECT_TRUE(chooser().scroll_tween.active);
    // The target is checked, not the scroll itself, which is still on its way: one unit down from
    // 0 is 48.
    EXPECT_FLOAT_EQ(chooser().scroll_tween.to, 48.0f);
}

// Presses beside the cards, or on a card hidden under the band, load nothing.
// Every card is in the interface tree, those scrolled out of the list too,
// so an agent finds any of them by name; acting on one out of view scrolls
// the list to it first, and the press lands on that card and no other.
TEST_F(LibChooser, AnAgentReachesEveryCardScrolledInViewOrNot) {
    for (int i = 0; i < 9; i++) {
        folder.write("l" + std::to_string(i) + "/library.toml", manifest("lib" + std::to_string(i), "Cat", "x"));
    }
    editor->window_h = 768;
    open();
    const std::vector<std::string> names = card_names();
    ASSERT_EQ(names.size(), 9u);
    draw();
    // Links actions on the tree's nodes to this editor. It follows a draw because the first draw
    // creates the tree.
    zt_a11y_set_action_handler(editor->a11y, zt_a11y_perform_action, editor);
    // Taken once for all the cards, since the window's size and the chips stay the same throughout
    // the loop.
    const zt_libchooser_layout l = zt_libchooser_layout_of(editor);
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        // Each activation closes the chooser, so it is opened anew for every card. The checks
        // below compare against places at scroll 0, so they rely on the opening also undoing the
        // scroll left by the card before.
        zt_libchooser_open(editor);
        chooser().search_focused = 0;
        draw();
        const int node = find(ZT_ROLE_ITEM, names[i].c_str());
        ASSERT_GE(node, 0) << "every card is listed";
        const zt_rect r = zt_libchooser_card_rect(&l, static_cast<int>(i), 0);
        // A card counts as hidden when its top lies at or below the window's bottom edge. With the
        // list starting at 132, the fourth row begins no higher than 132 + 3 * 214 = 774, past
        // 768, so the last three cards are hidden; a card cut by the edge still counts as in view.
        const bool hidden = r.y >= l.h;
        EXPECT_EQ((zt_a11y_node_at(editor->a11y, node)->states & ZT_A11Y_OUT_OF_VIEW) != 0, hidden);
        EXPECT_EQ(zt_a11y_reach(editor, editor->a11y, node), hidden ? 1 : 0);

        EXPECT_TRUE(zt_a11y_trigger_action(editor->a11y, node, ZT_A11Y_ACTIVATE));
        EXPECT_FALSE(zt_libchooser_is_open(editor));
        // These manifests name no module, so the status carries the name of the card that was
        // pressed, which shows that the press hit the right one.
        EXPECT_EQ(std::string(editor->status), names[i] + ": caminho do .so indisponivel");
        // The scroll can still be read after the chooser closes, and it must have moved just for
        // the cards that were out of view.
        EXPECT_EQ(chooser().scroll > 0, hidden);
    }
    EXPECT_GT(chooser().scroll, 0) << "the last card lies below a 768-px window";
}

TEST_F(LibChooser, PressesOutsideTheCardsDoNothing) {
    folder.write("a/library.toml", manifest("alfa", "Rede", "x"));
    open();
    // Copied, because a press that hit a card would overwrite the editor's status.
    const std::string status = editor->status;
    zt_libchooser_layout l = zt_libchooser_layout_of(editor);
    zt_rect card = zt_libchooser_card_rect(&l, 0, 0);
    zt_libchooser_pointer(editor, 20.0f, card.y + 20.0f);  // the left margin
    zt_libchooser_pointer(editor, card.x + card.w + 10.0f, card.y + 20.0f);  // the gap between columns
    zt_libchooser_pointer(editor, card.x + 20.0f, card.y + card.h + 10.0f);  // below the card
    // A press on the card would close the chooser and set the status, since its manifest names no
    // module, so these two checks catch a hit by any of the three presses.
    EXPECT_TRUE(zt_libchooser_is_open(editor));
    EXPECT_EQ(std::string(editor->status), status);
}

}  // namespace
