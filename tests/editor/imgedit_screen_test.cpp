// The image editor's screen: the pill button's styles, the frame's recorded
// draw list in the wide and narrow layouts (tools, bars, canvas, panel and
// layer list) and the accessibility subtree that names every tool, layer and
// button.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../libraries/temp_folder.h"
#include "imgedit_screen_fixture.h"
#include "zt_bmp.h"
#include "zt_image.h"
#include "zt_imgedit_tools.h"

namespace {

// The code point of an icon command, 0 for other commands.
uint32_t icon_of(const zt_draw_command& c) {
    if (c.kind != ZT_DRAW_TEXT || (c.extra != ZT_DRAW_STYLE_ICONS && c.extra != ZT_DRAW_STYLE_ICONS_FILLED)) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(c.payload.text);
    if ((s[0] & 0xF0) != 0xE0) return 0;
    return (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
}

class ImageFrame : public ImageScreen {
protected:
    std::vector<uint32_t> icons() const {
        std::vector<uint32_t> out;
        for (int i = 0; i < list->count; i++) {
            if (uint32_t code = icon_of(list->commands[i])) out.push_back(code);
        }
        return out;
    }
    int count_icon(uint32_t code) const {
        int n = 0;
        for (uint32_t c : icons()) n += c == code ? 1 : 0;
        return n;
    }
    // Index of the first text command with that text, -1 when none.
    int text_index(const std::string& text) const {
        for (int i = 0; i < list->count; i++) {
            if (list->commands[i].kind == ZT_DRAW_TEXT && text == list->commands[i].payload.text) return i;
        }
        return -1;
    }
    int image_commands_of(const zt_image* image) const {
        int n = 0;
        for (int i = 0; i < list->count; i++) n += list->commands[i].image == image ? 1 : 0;
        return n;
    }
    zt_a11y_tree* tree() { return editor->a11y; }
    // Rebuilds the tree from one drawing of the frame.
    void draw_with_tree() {
        zt_a11y_begin_frame(tree(), "Zentro", 1280, 800);
        draw();
        zt_a11y_end_frame(tree());
    }
    const zt_a11y_node* node(int role, const char* name, int start = -1) const {
        return zt_a11y_node_at(editor->a11y, zt_a11y_find_named(editor->a11y, start, role, name, 0));
    }
};

TEST_F(ImageFrame, PillButtonStyles) {
    const zt_widget_color blue{0.25f, 0.5f, 1.0f, 1.0f};
    const struct {
        int style;
        int boxes;           // rounded boxes before the label
        float first_r;       // red of the first box
        float label_r;       // red of the label
    } rows[] = {
        {ZT_IMGEDIT_PILL_FILLED, 1, 0.25f, 1.0f},
        {ZT_IMGEDIT_PILL_TONAL, 1, 0.84f + 0.16f * 0.25f, 0.2f},
        {ZT_IMGEDIT_PILL_OUTLINED, 2, 0.851f, 0.25f},
        {ZT_IMGEDIT_PILL_TEXT, 0, -1, 0.25f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.style);
        list->count = 0;
        zt_imgedit_pill_button(list, row.style, "Salvar", 10, 20, 100, 26, 0, blue, false);
        ASSERT_EQ(count_kind(ZT_DRAW_ROUND_RECT), row.boxes);
        if (row.boxes > 0) {
            EXPECT_NEAR(list->commands[0].r, row.first_r, 1e-5f);
            EXPECT_NEAR(list->commands[0].extra, 13, 1e-5f);  // radius h / 2
        }
        int label = text_index("Salvar");
        ASSERT_GE(label, 0);
        const zt_draw_command& t = list->commands[label];
        EXPECT_NEAR(t.r, row.label_r, 1e-5f);
        // Centred: 6 bytes at 7 pixels, widened by 1.04.
        EXPECT_NEAR(t.x, 60 - 6 * 7 * 1.04f / 2, 1e-3f);
        EXPECT_EQ(t.extra, ZT_DRAW_STYLE_MEDIUM);
    }
    // With an icon the pair is centred together; highlighting adds the hover layer.
    list->count = 0;
    zt_imgedit_pill_button(list, ZT_IMGEDIT_PILL_TEXT, "Limpar", 10, 20, 100, 28, 0xE92E, blue, true);
    float tw = 6 * 7 * 1.04f;
    float start = 60 - (tw + 26) / 2;
    ASSERT_EQ(count_kind(ZT_DRAW_ROUND_RECT), 1);
    EXPECT_NEAR(list->commands[0].a, 0.08f, 1e-6f);
    EXPECT_NEAR(list->commands[text_index("Limpar")].x, start + 26, 1e-3f);
    ASSERT_EQ(icons(), std::vector<uint32_t>{0xE92E});
}

TEST_F(ImageFrame, WideFrameDrawsEveryRegion) {
    point_at(-100, -100);
    draw();
    ASSERT_EQ(doc->width, 736);
    ASSERT_EQ(doc->height, 592);
    EXPECT_STREQ(tab->name, "Imagem");
    // Eight tools, the active one filled.
    for (int tool = 0; tool < ZT_IMGEDIT_TOOL_COUNT; tool++) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(count_icon(zt_imgedit_tool_icon(tool)), 1);
    }
    EXPECT_EQ(count_at(ZT_DRAW_ROUND_RECT, 105, 180, 44, 44), 1);  // "pincel" in accent
    for (const char* text : {"Abrir", "Salvar", "sem arquivo", "Desfazer", "Limpar", "100%", "Cores", "Paleta",
                             "#E62626", "Camadas", "Fundo", "R", "Camada", "Raster", "Vetor"}) {
        EXPECT_TRUE(has_text(text)) << text;
    }
    EXPECT_TRUE(has_text("pincel | camada 1/1 (raster) | 100% | 736 x 592 px"));
    // The status ends before the right panel, which would cover it.
    const char* status_text = "pincel | camada 1/1 (raster) | 100% | 736 x 592 px";
    const zt_draw_command& status = list->commands[text_index(status_text)];
    EXPECT_NEAR(status.x + 6.0f * static_cast<float>(std::strlen(status_text)), 890 - 12, 0.01f);
    // The layer at the image rectangle, inside the canvas clip, with its border.
    EXPECT_EQ(count_at(ZT_DRAW_IMAGE, 154, 124, 736, 592), 1);
    EXPECT_EQ(count_at(ZT_DRAW_SET_CLIP, 154, 124, 736, 592), 1);
    EXPECT_EQ(count_at(ZT_DRAW_RECT_OUTLINE, 153, 123, 738, 594), 1);
    // The checkerboard: one tile of 256 x 256 cells of 16 pixels from the
    // canvas's corner, grey (238) where row and column add up to an even
    // number, before the layer.
    ASSERT_NE(doc->checker, nullptr);
    EXPECT_EQ(count_at(ZT_DRAW_IMAGE, 154, 124, 4096, 4096), 1);
    EXPECT_EQ(image_commands_of(doc->checker), 1);
    ASSERT_EQ(zt_image_width(doc->checker), 256);
    ASSERT_EQ(zt_image_height(doc->checker), 256);
    struct Cell {
        int x, y, shade;
    } cells[] = {{0, 0, 238}, {1, 0, 255}, {0, 1, 255}, {1, 1, 238}, {45, 36, 255}, {255, 255, 238}};
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.x * 1000 + cell.y);
        int r = 0, g = 0, b = 0, a = 0;
        zt_image_get_pixel(doc->checker, cell.x, cell.y, &r, &g, &b, &a);
        EXPECT_EQ(r, cell.shade);
        EXPECT_EQ(b, cell.shade);
        EXPECT_EQ(a, 255);
    }
    // The layer row's preview and eye, and the layer buttons' icons.
    EXPECT_EQ(count_icon(0xE8F4), 1);
    EXPECT_EQ(count_icon(0xE145), 2);
    EXPECT_EQ(count_icon(0xE15B), 1);
    EXPECT_EQ(image_commands_of(doc->layers[0].preview), 1);
    // In its 4:3 box (898 + 20, 434 + 3, 37, 28), inside its frame, with the image's proportions.
    EXPECT_EQ(count_at(ZT_DRAW_IMAGE, 898 + 21, 434 + 4, 26.0f * 736 / 592, 26), 1);
}

// As the view narrows the status line shortens instead of going: the scripts
// panel of the default 1280-px window (602 px) still shows the zoom and size.
TEST_F(ImageFrame, TheStatusLineShortensToFitTheBar) {
    struct Row {
        float width;
        const char* status;
    } rows[] = {
        {1000, "pincel | camada 1/1 (raster) | 100% | 736 x 592 px"},
        {800, "pincel | camada 1/1 | 100% | 536 x 592 px"},
        {700, "camada 1/1 | 100% | 436 x 592"},
        {602, "100% | 338x592"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        zt_imgedit_free_document(doc);
        zt_imgedit_document_defaults(doc);
        set_view(100, 50, row.width, 700);
        draw();
        ASSERT_TRUE(has_text(row.status));
        const zt_draw_command& c = list->commands[text_index(row.status)];
        EXPECT_LE(c.x + 6.0f * static_cast<float>(std::strlen(row.status)), layout().panel_x - 12 + 0.01f);
    }
}

TEST_F(ImageFrame, TheCheckerboardTakesTheSameCommandsOnAnyCanvas) {
    // Views from small to a maximised 4K window: the frame's command count
    // stays the same, and only a canvas past 4,096 pixels takes a second tile.
    struct Row {
        float w, h;
        int tiles;
    } rows[] = {{1000, 700, 1}, {1920, 1080, 1}, {3840, 2100, 1}, {4500, 2100, 2}};
    int commands = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.w);
        zt_imgedit_free_document(doc);
        zt_imgedit_document_defaults(doc);
        set_view(0, 0, row.w, row.h);
        point_at(-100, -100);
        unsigned long long dropped = zt_draw_dropped_count();
        draw();
        EXPECT_EQ(zt_draw_dropped_count(), dropped);
        EXPECT_EQ(image_commands_of(doc->checker), row.tiles);
        if (row.tiles == 1) {
            if (commands < 0) commands = list->count;
            EXPECT_EQ(list->count, commands);
        }
        EXPECT_TRUE(has_text("Camadas"));  // the right panel, drawn after the canvas
    }
    EXPECT_LT(commands, 400);
}

TEST_F(ImageFrame, NarrowFrameShowsColoursButtonAndPanelOnlyWhenOpen) {
    set_view(100, 50, 500, 700);
    draw();
    EXPECT_TRUE(has_text("Cores"));  // the top bar's button
    EXPECT_FALSE(has_text("Paleta"));
    EXPECT_FALSE(has_text("Camadas"));
    for (const std::string& t : texts()) EXPECT_EQ(t.find(" | camada "), std::string::npos) << t;
    EXPECT_TRUE(has_text("camada 1/1 | 100% | 446 x 592"));  // a shorter status, before "Cores"
    EXPECT_EQ(count_at(ZT_DRAW_IMAGE, 154, 124, 446, 592), 1);

    editor->image_colors_open = 1;
    draw();
    EXPECT_TRUE(has_text("Paleta"));
    EXPECT_TRUE(has_text("Camadas"));
    // The panel lies over the canvas's right 210 pixels, drawn after it.
    int panel = -1;
    for (int i = 0; i < list->count && panel < 0; i++) {
        if (list->commands[i].kind == ZT_DRAW_RECT && near(list->commands[i].x, 390) && near(list->commands[i].w, 210)) {
            panel = i;
        }
    }
    ASSERT_GE(panel, 0);
    EXPECT_GT(panel, text_index("Limpar"));
    // The "Cores" button is filled while open, tonal while closed.
    auto colors_box_red = [&] {
        for (int i = 0; i < list->count; i++) {
            const zt_draw_command& c = list->commands[i];
            if (c.kind == ZT_DRAW_ROUND_RECT && near(c.x, 526) && near(c.y, 94) && near(c.w, 66)) return c.r;
        }
        return -1.0f;
    };
    EXPECT_NEAR(colors_box_red(), 0.298f, 1e-5f);
    editor->image_colors_open = 0;
    draw();
    EXPECT_NEAR(colors_box_red(), 0.84f + 0.16f * 0.298f, 1e-5f);
}

TEST_F(ImageFrame, FileLabelIsCutAndHiddenWhenThereIsNoRoom) {
    ensure();
    std::strcpy(doc->path, "/tmp/pasta-longa/desenho-numero-1-de-uma-serie-longa.png");
    draw();
    EXPECT_TRUE(has_text("desenho-numero-1-de-uma-serie-")) << "the file's name, cut to 30 bytes";
    // 500 wide: 100 + 500 - 260 is not right of 308 + the label's 180 pixels.
    set_view(100, 50, 500, 700);
    draw();
    EXPECT_FALSE(has_text("desenho-numero-1-de-uma-serie-"));
    EXPECT_FALSE(has_text("sem arquivo"));
}

// The label names the file once the document has one: after a save or an open
// the file's name replaces "sem arquivo", whatever the length of its folder.
TEST_F(ImageFrame, FileLabelShowsTheFileName) {
    struct Row {
        const char* path;
        const char* label;
    } rows[] = {
        {"", "sem arquivo"},
        {"/tmp/cb/saida.png", "saida.png"},
        {"/home/ana/uma pasta com um nome bem comprido/outra/desenho.png", "desenho.png"},
        {"desenho.bmp", "desenho.bmp"},
        {"/tmp/pasta/", "/tmp/pasta/"},
        {"/x/ação-de-graças-e-muito-mais-coisas.png", "ação-de-graças-e-muito-mais"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::snprintf(doc->path, sizeof doc->path, "%s", row.path);
        char label[64];
        zt_imgedit_file_label(doc, label, sizeof label);
        EXPECT_STREQ(label, row.label);
    }
}

TEST_F(ImageFrame, SavingPutsTheFileNameInTheTopBar) {
    zt_codec_register("bmp", zt_bmp_load, zt_bmp_save);
    ensure();
    draw();
    EXPECT_TRUE(has_text("sem arquivo"));
    temp_folder folder;
    std::string path = folder / "uma pasta com um nome bem comprido/desenho_final.bmp";
    ASSERT_EQ(mkdir((folder / "uma pasta com um nome bem comprido").c_str(), 0700), 0);
    ASSERT_TRUE(zt_imgedit_save_document(editor, doc, path.c_str()));
    draw();
    EXPECT_TRUE(has_text("desenho_final.bmp"));
    EXPECT_FALSE(has_text("sem arquivo"));
}

// A layer's thumbnail keeps the image's proportions inside its box.
TEST_F(ImageFrame, LayerPreviewKeepsTheImageProportions) {
    const zt_rect box{10, 20, 160, 12};
    struct Row {
        int w, h;
        zt_rect expected;
    } rows[] = {
        {736, 592, {10, 20, 12.0f * 736 / 592, 12}},
        {400, 100, {10, 20, 48, 12}},
        {100, 400, {10, 20, 3, 12}},
        {4000, 100, {10, 20 + (12 - 4) / 2.0f, 160, 4}},
        {0, 5, box},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h));
        zt_rect r = zt_imgedit_preview_rect(box, row.w, row.h);
        EXPECT_FLOAT_EQ(r.x, row.expected.x);
        EXPECT_FLOAT_EQ(r.y, row.expected.y);
        EXPECT_FLOAT_EQ(r.w, row.expected.w);
        EXPECT_FLOAT_EQ(r.h, row.expected.h);
    }
}

// Eight layers squeeze the rows, not the pictures: every preview keeps a
// height a person can read, inside its row.
TEST_F(ImageFrame, PreviewsStayRecognisableAtEightLayers) {
    ensure();
    for (int i = doc->layer_count; i < ZT_IMGEDIT_MAX_LAYERS; i++) {
        doc->layers[i] = zt_imgedit_layer{};
        doc->layers[i].image = zt_imgedit_new_filled_image(doc->width, doc->height, 30 * i, 0, 0, 255);
        doc->layers[i].visible = 1;
    }
    doc->layer_count = ZT_IMGEDIT_MAX_LAYERS;
    draw();
    const zt_imgedit_layout shown = layout();
    for (int i = 0; i < ZT_IMGEDIT_MAX_LAYERS; i++) {
        SCOPED_TRACE(i);
        const zt_image* preview = doc->layers[i].preview;
        ASSERT_NE(preview, nullptr);
        const zt_rect row = zt_imgedit_layer_row_rect(&shown, i, ZT_IMGEDIT_MAX_LAYERS);
        int found = 0;
        for (int k = 0; k < list->count; k++) {
            const zt_draw_command& c = list->commands[k];
            if (c.kind != ZT_DRAW_IMAGE || c.image != preview) continue;
            found++;
            EXPECT_GE(c.h, 12.0f);  // the old strips were 3 to 5 px
            EXPECT_GE(c.y, row.y);
            EXPECT_LE(c.y + c.h, row.y + row.h);
        }
        EXPECT_EQ(found, 1);
    }
}

TEST_F(ImageFrame, HiddenAndUnnamedLayersAreListedButHiddenOnesAreNotDrawn) {
    ensure();
    doc->layers[0].visible = 0;
    doc->layers[0].name[0] = '\0';
    draw();
    EXPECT_EQ(image_commands_of(doc->layers[0].image), 0);
    EXPECT_TRUE(has_text("camada"));
    EXPECT_EQ(count_icon(0xE8F5), 1);
    EXPECT_EQ(count_icon(0xE8F4), 0);
}

TEST_F(ImageFrame, BorderAndCheckerboardAreClippedWhenTheImageIsLarger) {
    ensure();
    doc->zoom = 8;
    draw();
    EXPECT_EQ(count_at(ZT_DRAW_RECT_OUTLINE, 154 + (736 - 5888) / 2.0f - 1, 124 + (592 - 4736) / 2.0f - 1, 5890, 4738),
              1);
    // The clip is set before the checkerboard and reset after the border.
    int set = -1;
    int reset = -1;
    for (int i = 0; i < list->count; i++) {
        if (list->commands[i].kind == ZT_DRAW_SET_CLIP && set < 0) set = i;
        if (list->commands[i].kind == ZT_DRAW_RESET_CLIP) reset = i;
    }
    ASSERT_GE(set, 0);
    ASSERT_GT(reset, set);
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_IMAGE && c.image == doc->layers[0].image) {
            EXPECT_GT(i, set);
            EXPECT_LT(i, reset);
        }
    }
    EXPECT_TRUE(has_text("800%"));
}

TEST_F(ImageFrame, HoveredToolShowsItsNameOverEverythingElse) {
    point_at(127, 302);  // "retangulo"
    draw();
    int tooltip = text_index("retangulo");
    ASSERT_GE(tooltip, 0);
    EXPECT_EQ(tooltip, list->count - 1);
    EXPECT_NEAR(list->commands[tooltip].x, 105 + 58, 1e-4f);
    // The active tool shows no tooltip.
    point_at(127, 202);
    draw();
    EXPECT_LT(text_index("pincel"), 0);
}

TEST_F(ImageFrame, UndoIsGreyedWhileThereIsNothingToUndo) {
    point_at(200, 730);
    draw();
    const zt_draw_command& off = list->commands[text_index("Desfazer")];
    EXPECT_NEAR(off.a, 0.38f, 1e-6f);
    EXPECT_EQ(count_at(ZT_DRAW_ROUND_RECT, 162, 719, 112, 28), 0);  // never highlighted
    ASSERT_TRUE(zt_imgedit_push_undo(doc));
    draw();
    const zt_draw_command& on = list->commands[text_index("Desfazer")];
    EXPECT_NEAR(on.a, 1.0f, 1e-6f);
    EXPECT_EQ(count_at(ZT_DRAW_ROUND_RECT, 162, 719, 112, 28), 1);
}

TEST_F(ImageFrame, SelectionIsDrawnWithHandlesAndDeleteButton) {
    ensure();
    doc->selection = {};
    doc->selection.active = 1;
    doc->selection.x = 10;
    doc->selection.y = 20;
    doc->selection.w = 30;
    doc->selection.h = 18;
    draw();
    // Eight white handles of 9 x 9 around (164..194, 144..162).
    int handles = 0;
    for (int k : {0, 1, 2, 3, 5, 6, 7, 8}) {
        float hx = 164 + (k % 3) * 15.0f;
        float hy = 144 + (k / 3) * 9.0f;
        handles += count_at(ZT_DRAW_RECT_OUTLINE, hx - 4, hy - 4, 9, 9);
    }
    EXPECT_EQ(handles, 8);
    EXPECT_TRUE(has_text("x"));
    // Dashes along the top edge every 9 pixels.
    EXPECT_EQ(count_at(ZT_DRAW_RECT, 164, 144, 5, 1), 1);
    EXPECT_EQ(count_at(ZT_DRAW_RECT, 164 + 27, 144, 3, 1), 1);
}

TEST_F(ImageFrame, ShapePreviewFollowsThePointerWhileDragging) {
    ensure();
    doc->tool = ZT_IMGEDIT_TOOL_RECTANGLE;
    doc->dragging = 1;
    doc->drag_start_x = 10;
    doc->drag_start_y = 20;
    point_at(154 + 50, 124 + 5);
    draw();
    EXPECT_EQ(count_at(ZT_DRAW_RECT_OUTLINE, 164, 129, 40, 15), 1);
    doc->tool = ZT_IMGEDIT_TOOL_ELLIPSE;
    draw();
    int rings = 0;
    for (int i = 0; i < list->count; i++) {
        const zt_draw_command& c = list->commands[i];
        if (c.kind == ZT_DRAW_RING && near(c.x, 184) && near(c.y, 136.5f) && near(c.extra, 20)) rings++;
    }
    EXPECT_EQ(rings, 1);
}

// Every tool is picked by the toolbar option named for it, which then shows
// as the one checked; a new tab starts with "pincel", the brush.
TEST_F(ImageFrame, EachToolIsPickedByTheOptionNamedForIt) {
    with_tree();
    draw_with_tree();
    const zt_a11y_node* brush = node(ZT_ROLE_OPTION, "pincel");
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->states & ZT_A11Y_CHECKED, ZT_A11Y_CHECKED);
    EXPECT_EQ(doc->tool, ZT_IMGEDIT_TOOL_BRUSH);

    std::vector<std::string> names;
    std::vector<unsigned> glyphs;
    for (int tool = ZT_IMGEDIT_TOOL_COUNT - 1; tool >= 0; tool--) {
        const std::string name = zt_imgedit_tool_name(tool);
        SCOPED_TRACE(name);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << "two tools share a name";
        names.push_back(name);
        EXPECT_NE(zt_imgedit_tool_icon(tool), 0u);
        EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), zt_imgedit_tool_icon(tool)), 0) << "two tools share an icon";
        glyphs.push_back(zt_imgedit_tool_icon(tool));

        const zt_a11y_node* option = node(ZT_ROLE_OPTION, name.c_str());
        ASSERT_NE(option, nullptr);
        click(option->x + option->w / 2, option->y + option->h / 2);
        EXPECT_EQ(doc->tool, tool);
        draw_with_tree();
        EXPECT_EQ(node(ZT_ROLE_OPTION, name.c_str())->states & ZT_A11Y_CHECKED, ZT_A11Y_CHECKED);
        for (const std::string& other : names) {
            if (other != name) {
                EXPECT_EQ(node(ZT_ROLE_OPTION, other.c_str())->states & ZT_A11Y_CHECKED, 0) << other;
            }
        }
    }
    // The toolbar offers these tools from top to bottom, the selection arrow
    // first and the eyedropper last.
    float above = -1;
    for (const char* name : {"selecionar", "pincel", "linha", "retangulo", "elipse", "preencher", "borracha",
                             "conta-gotas"}) {
        const zt_a11y_node* option = node(ZT_ROLE_OPTION, name);
        ASSERT_NE(option, nullptr) << name;
        EXPECT_GT(option->y, above) << name;
        above = option->y;
    }
    EXPECT_EQ(count_icon(0xF82Fu), 1);
    EXPECT_EQ(count_icon(0xE3B8u), 1);
    // Beyond the table: no name and no icon.
    EXPECT_STREQ(zt_imgedit_tool_name(ZT_IMGEDIT_TOOL_COUNT), "");
    EXPECT_STREQ(zt_imgedit_tool_name(-1), "");
    EXPECT_EQ(zt_imgedit_tool_icon(ZT_IMGEDIT_TOOL_COUNT), 0u);
}

// The zoom slider, the hue ring and the saturation/value square name points
// an agent presses as the mouse would: each sets what its name says.
TEST_F(ImageFrame, TheSliderRingAndSquareOfferPointsThatSetWhatTheySay) {
    with_tree();
    struct Row {
        int role;
        const char* name;
        double zoom, hue, saturation, value;  // negative: not looked at
    } rows[] = {
        {ZT_ROLE_OPTION, "200%", 2.0, -1, -1, -1},
        {ZT_ROLE_OPTION, "25%", 0.25, -1, -1, -1},
        {ZT_ROLE_OPTION, "800%", 8.0, -1, -1, -1},
        {ZT_ROLE_OPTION, "120 graus", -1, 120, -1, -1},
        {ZT_ROLE_OPTION, "270 graus", -1, 270, -1, -1},
        {ZT_ROLE_OPTION, "saturação 50%, valor 75%", -1, -1, 0.5, 0.75},
        {ZT_ROLE_OPTION, "saturação 100%, valor 25%", -1, -1, 1.0, 0.25},
        {ZT_ROLE_OPTION, "saturação 0%, valor 50%", -1, -1, 0.0, 0.5},
        {ZT_ROLE_OPTION, "saturação 25%, valor 100%", -1, -1, 0.25, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        draw_with_tree();
        const zt_a11y_node* point = node(row.role, row.name);
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->actions, ZT_A11Y_ACTIVATE);
        click(point->action_x, point->action_y);
        if (row.zoom > 0) {
            EXPECT_NEAR(doc->zoom, row.zoom, 0.02 * row.zoom);
        }
        if (row.hue >= 0) {
            EXPECT_NEAR(doc->hue, row.hue, 0.5);
        }
        if (row.saturation >= 0) {
            EXPECT_NEAR(doc->saturation, row.saturation, 0.02);
            EXPECT_NEAR(doc->value, row.value, 0.02);
        }
    }
    draw_with_tree();
    const zt_a11y_node* zoom = node(ZT_ROLE_GROUP, "Zoom");
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->child_count, 6);
    EXPECT_EQ(node(ZT_ROLE_OPTION, "800%")->states & ZT_A11Y_CHECKED, ZT_A11Y_CHECKED);
    EXPECT_EQ(node(ZT_ROLE_LIST, "Matizes")->child_count, 12);
    EXPECT_EQ(node(ZT_ROLE_CANVAS, "Saturação e valor")->child_count, 21);  // 5 x 5 but the corners
}

// The hexadecimal code sits at the panel's margin, clear of the swatches
// above it and of the rule under it.
TEST_F(ImageFrame, TheHexLabelLiesInsideItsPanel) {
    draw();
    const int hex = text_index("#E62626");
    ASSERT_GE(hex, 0);
    const zt_draw_command& c = list->commands[hex];
    const zt_imgedit_layout shown = layout();
    EXPECT_GE(c.x, shown.panel_x + 12);
    const float centre = c.y - 0.36f * 13;  // the command holds the baseline
    const float half = 13.0f / 2;
    const float rule_y = shown.view.y + 354;
    EXPECT_LT(centre + half, rule_y);
    const zt_rect last_swatch = zt_imgedit_swatch_rect(&shown, ZT_IMGEDIT_PALETTE_SIZE - 1);
    EXPECT_GE(centre - half, last_swatch.y + last_swatch.h);
}

TEST_F(ImageFrame, AccessibilityNamesEveryToolLayerAndButton) {
    with_tree();
    draw_with_tree();
    const zt_a11y_node* tools = node(ZT_ROLE_TOOLBAR, "Ferramentas");
    ASSERT_NE(tools, nullptr);
    for (int i = 0; i < ZT_IMGEDIT_TOOL_COUNT; i++) {
        const zt_a11y_node* option = node(ZT_ROLE_OPTION, zt_imgedit_tool_name(i));
        ASSERT_NE(option, nullptr) << i;
        EXPECT_EQ(option->actions, ZT_A11Y_ACTIVATE);
        EXPECT_EQ((option->states & ZT_A11Y_CHECKED) != 0, i == 1) << i;
        EXPECT_FLOAT_EQ(option->y, 130 + 50.0f * i);
    }
    for (const char* name : {"Abrir", "Salvar", "Desfazer", "Limpar", "Excluir camada", "Nova camada raster",
                             "Nova camada vetorial"}) {
        const zt_a11y_node* button = node(ZT_ROLE_BUTTON, name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->actions, ZT_A11Y_ACTIVATE) << name;
    }
    EXPECT_EQ(node(ZT_ROLE_BUTTON, "Desfazer")->states & ZT_A11Y_DISABLED, ZT_A11Y_DISABLED);
    EXPECT_EQ(node(ZT_ROLE_BUTTON, "Excluir camada")->states & ZT_A11Y_DISABLED, ZT_A11Y_DISABLED);
    EXPECT_EQ(node(ZT_ROLE_BUTTON, "Limpar")->states, 0);
    EXPECT_STREQ(node(ZT_ROLE_TEXT, "Arquivo")->value, "sem arquivo");
    const zt_a11y_node* sheet = node(ZT_ROLE_CANVAS, "Folha");
    ASSERT_NE(sheet, nullptr);
    EXPECT_STREQ(sheet->value, "736 x 592, pincel");
    EXPECT_EQ(sheet->actions, 25);
    EXPECT_FLOAT_EQ(sheet->x, 154);
    EXPECT_STREQ(node(ZT_ROLE_GROUP, "Zoom")->value, "100%");
    // Colours.
    EXPECT_NE(node(ZT_ROLE_GROUP, "Cores"), nullptr);
    EXPECT_STREQ(node(ZT_ROLE_TEXT, "Cor atual")->value, "#E62626");
    EXPECT_STREQ(node(ZT_ROLE_CANVAS, "Matiz")->value, "0 graus");
    // The picker starts on the current red, not on black.
    EXPECT_STREQ(node(ZT_ROLE_CANVAS, "Saturação e valor")->value, "saturação 83%, valor 90%");
    EXPECT_FLOAT_EQ(node(ZT_ROLE_CANVAS, "Matiz")->action_x, 995 + 54);
    const zt_a11y_node* red = node(ZT_ROLE_OPTION, "Vermelho");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->states & ZT_A11Y_CHECKED, ZT_A11Y_CHECKED);
    EXPECT_EQ(node(ZT_ROLE_LIST, "Paleta de cores")->child_count, 12);
    // Layers: the item with its visibility check box.
    const zt_a11y_node* layers = node(ZT_ROLE_LIST, "Camadas");
    ASSERT_NE(layers, nullptr);
    const zt_a11y_node* item = node(ZT_ROLE_ITEM, "Fundo");
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->value, "raster");
    EXPECT_EQ(item->states & ZT_A11Y_SELECTED, ZT_A11Y_SELECTED);
    EXPECT_FLOAT_EQ(item->action_x, 898 + 0.6f * 194);
    const zt_a11y_node* visible = node(ZT_ROLE_CHECKBOX, "Visível");
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(visible->states & ZT_A11Y_CHECKED, ZT_A11Y_CHECKED);
    EXPECT_FLOAT_EQ(visible->x, 903);
    EXPECT_EQ(node(ZT_ROLE_GROUP, "Seleção"), nullptr);

    // A selection adds its group and delete button; the narrow layout drops the panel.
    doc->selection.active = 1;
    doc->selection.x = 10;
    doc->selection.y = 20;
    doc->selection.w = 30;
    doc->selection.h = 18;
    draw_with_tree();
    EXPECT_NE(node(ZT_ROLE_GROUP, "Seleção"), nullptr);
    const zt_a11y_node* drop = node(ZT_ROLE_BUTTON, "Excluir seleção");
    ASSERT_NE(drop, nullptr);
    EXPECT_FLOAT_EQ(drop->x, 154 + 40 - 20);
    EXPECT_FLOAT_EQ(drop->y, 124 + 20 + 2);
    set_view(100, 50, 500, 700);
    draw_with_tree();
    EXPECT_EQ(node(ZT_ROLE_GROUP, "Cores"), nullptr);
    EXPECT_EQ(node(ZT_ROLE_LIST, "Camadas"), nullptr);
    const zt_a11y_node* colors = node(ZT_ROLE_BUTTON, "Cores");
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->states & ZT_A11Y_OPEN, 0);
    editor->image_colors_open = 1;
    draw_with_tree();
    EXPECT_EQ(node(ZT_ROLE_BUTTON, "Cores")->states & ZT_A11Y_OPEN, ZT_A11Y_OPEN);
    EXPECT_NE(node(ZT_ROLE_LIST, "Camadas"), nullptr);
}

}  // namespace
