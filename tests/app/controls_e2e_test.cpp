// Controls of the editor's window that must do what they show, on a virtual X
// display: the real program, clicked and typed into with xdotool and read back
// through the agent server's accessibility tree, and the same controls used
// through the agent's ui_action. The stage's detach button, "Novo bloco" of
// the new-tab menu, the palette's "Criar um Bloco" beside the user's script,
// "Editar definição" on a define hat, and the tab strip with many tabs, a
// narrow panel and a dragged tab. Skipped when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace e2e;

std::string temp_path(const char* name) { return e2e::temp_path("controls", name); }

// Every wait polls with this deadline: a loaded machine is slow, never wrong.
constexpr int DEADLINE_MS = 20000;

class ControlsOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, 600, temp_path("xvfb.log"))) return;
        settings = temp_path("settings.csv");
        shot_path = temp_path("shot.bmp");
        program =
            launch_in_window(ZT_PROGRAM_PATH, screen.name, settings, shot_path, 10, {}, temp_path("program.log"));
        ASSERT_GT(port, 0);
        window = program_window(screen.name, "^Zentro", false);
        ASSERT_FALSE(window.empty()) << "a janela não apareceu";
        ASSERT_TRUE(wait_node("Destacar o palco, botão").has_value()) << last_dump;
    }
    void TearDown() override {
        kill_program(program);
        std::remove(settings.c_str());
        std::remove(shot_path.c_str());
    }

    std::string run(const std::string& command) { return output_of("export DISPLAY=" + screen.name + "; " + command); }
    // A ui_action that the agent server answers as done.
    void act(const json& arguments) {
        json result = call("ui_action", arguments);
        EXPECT_FALSE(result.value("isError", true)) << arguments.dump() << " -> " << result.dump();
    }
    void xdo(const std::string& arguments) {
        run("xdotool " + arguments);
        settle();
    }
    void mouse(int x, int y) { xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)); }
    void click_at(int x, int y, int button = 1) {
        mouse(x, y);
        xdo("click " + std::to_string(button));
    }
    void click(const Node& node, int button = 1) { click_at(node.x + node.w / 2, node.y + node.h / 2, button); }

    std::vector<Node> nodes(const json& arguments = json::object()) {
        json result = call("ui_tree", arguments);
        last_dump = text_of(result);
        return parse_tree(last_dump);
    }
    // Polls the tree (or its part `within`) until `ready` holds; the nodes seen last.
    std::vector<Node> wait_nodes(const std::function<bool(const std::vector<Node>&)>& ready,
                                 const json& arguments = {}) {
        std::vector<Node> list;
        const double limit = now_ms() + DEADLINE_MS;
        do {
            list = nodes(arguments.is_null() ? json::object() : arguments);
            if (ready(list)) break;
            sleep_ms(30);
        } while (now_ms() < limit);
        return list;
    }
    std::optional<Node> wait_node(const std::string& prefix, const json& arguments = {}) {
        auto present = [&](const std::vector<Node>& n) { return find_node(n, prefix).has_value(); };
        return find_node(wait_nodes(present, arguments), prefix);
    }
    bool wait_gone(const std::string& prefix, const json& arguments = {}) {
        auto gone = [&](const std::vector<Node>& n) { return !find_node(n, prefix).has_value(); };
        return !find_node(wait_nodes(gone, arguments), prefix).has_value();
    }
    // Waits until a system window with this exact name exists (or, with
    // `present` false, no longer does).
    bool wait_window(const std::string& name, bool present) {
        const double limit = now_ms() + DEADLINE_MS;
        do {
            if (program_window(screen.name, "^" + name + "$", false).empty() != present) return true;
            sleep_ms(30);
        } while (now_ms() < limit);
        return false;
    }
    // The tabs of the strip, the selected one and the "+" as the tree lists them.
    struct Strip {
        std::optional<Node> list, selected, plus, previous, next;
        std::vector<Node> tabs;
    };
    Strip strip() {
        Strip s;
        for (const Node& node : nodes({{"within", "Abas"}})) {
            if (node.text.starts_with("Abas, lista de abas")) s.list = node;
            else if (node.text.find(", aba") != std::string::npos) {
                s.tabs.push_back(node);
                if (node.text.find("selecionado") != std::string::npos) s.selected = node;
            } else if (node.text.starts_with("Nova aba, botão")) s.plus = node;
            else if (node.text.starts_with("Aba anterior, botão")) s.previous = node;
            else if (node.text.starts_with("Próxima aba, botão")) s.next = node;
        }
        return s;
    }
    // The selected tab and the "+" are drawn, inside the strip and side by side.
    void expect_current_and_plus(const char* step, const std::string& current) {
        SCOPED_TRACE(step);
        Strip s = strip();
        ASSERT_TRUE(s.list.has_value()) << last_dump;
        ASSERT_TRUE(s.selected.has_value()) << "a aba atual sumiu\n" << last_dump;
        EXPECT_TRUE(s.selected->text.starts_with(current + ", aba")) << s.selected->text;
        ASSERT_TRUE(s.plus.has_value()) << "o \"+\" sumiu\n" << last_dump;
        const int right = s.list->x + s.list->w;
        EXPECT_GE(s.selected->x, s.list->x);
        EXPECT_LE(s.selected->x + s.selected->w, right);
        EXPECT_LE(s.plus->x + s.plus->w, right);
        for (const Node& tab : s.tabs) EXPECT_LE(tab.x + tab.w, s.plus->x) << tab.text;
    }
    // A screenshot of the window written after this call began; kept as a PNG
    // in the folder ZENTRO_E2E_SHOTS names, when it names one, for a person to
    // look at.
    void keep_shot(const char* name) {
        std::optional<Picture> picture = fresh_file(shot_path, DEADLINE_MS, read_shot);
        ASSERT_TRUE(picture.has_value()) << "sem captura da janela";
        EXPECT_EQ(picture->w, 1280);
        e2e::keep_shot(shot_path, name);
    }

    e2e::virtual_display screen;
    std::string settings, shot_path, window, last_dump;
    pid_t program = -1;
};

// The stage's header button: detached into a window of its own by a click,
// docked again by a click on the same button in that window; then the same
// through the agent's ui_action.
TEST_F(ControlsOnScreen, TheStageDetachButtonDetachesAndDocksTheStage) {
    std::optional<Node> button = wait_node("Destacar o palco, botão");
    ASSERT_TRUE(button.has_value()) << last_dump;
    ASSERT_TRUE(program_window(screen.name, "^Palco - Zentro$", false).empty());
    click(*button);
    ASSERT_TRUE(wait_window("Palco - Zentro", true)) << "a janela do palco não abriu";
    std::optional<Node> chip = wait_node("Palco, botão. janela destacada");
    EXPECT_TRUE(chip.has_value()) << last_dump;
    std::optional<Node> dock = wait_node("Recolher o palco, botão");
    ASSERT_TRUE(dock.has_value()) << last_dump;
    keep_shot("detached.png");

    // The button sits in the stage's own window: clicked there, in its pixels.
    std::vector<Node> list = nodes();
    std::optional<Node> area = find_node(list, "Palco, área");
    ASSERT_TRUE(area.has_value()) << last_dump;
    const std::string stage_window = program_window(screen.name, "^Palco - Zentro$", false);
    run("xdotool mousemove --window " + stage_window + " " + std::to_string(dock->x - area->x + dock->w / 2) + " " +
        std::to_string(dock->y - area->y + dock->h / 2));
    xdo("click 1");
    EXPECT_TRUE(wait_window("Palco - Zentro", false)) << "a janela do palco ficou aberta";
    EXPECT_TRUE(wait_node("Destacar o palco, botão").has_value()) << last_dump;
    EXPECT_FALSE(find_node(nodes(), "Palco, botão. janela destacada").has_value());

    // The agent's actions on the same buttons.
    act({{"role", "botão"}, {"name", "Destacar o palco"}});
    EXPECT_TRUE(wait_window("Palco - Zentro", true));
    ASSERT_TRUE(wait_node("Recolher o palco, botão").has_value()) << last_dump;
    act({{"role", "botão"}, {"name", "Recolher o palco"}});
    EXPECT_TRUE(wait_window("Palco - Zentro", false));
    EXPECT_TRUE(wait_node("Destacar o palco, botão").has_value()) << last_dump;
}

// "Novo bloco" of the new-tab menu makes a block with a definition tab of its
// own; the palette's "Criar um Bloco" over the script tab puts the define hat
// below the user's script in that tab; "Editar definição" on that hat opens
// the dialog for the block. First by clicks and typing, then through ui_action.
TEST_F(ControlsOnScreen, NewBlocksAndTheirDefinitionsFromEveryControl) {
    struct Run {
        const char* how;
        const char* tab_block;     // made through "Novo bloco"
        const char* script_block;  // made through "Criar um Bloco"
    } runs[] = {{"xdotool", "quadrado", "pular"}, {"ui_action", "girar", "saltar"}};
    for (const Run& r : runs) {
        SCOPED_TRACE(r.how);
        const bool by_hand = std::string(r.how) == "xdotool";
        auto press = [&](const std::string& prefix, const json& action) {
            if (by_hand) {
                std::optional<Node> node = wait_node(prefix);
                ASSERT_TRUE(node.has_value()) << prefix << "\n" << last_dump;
                click(*node);
            } else {
                act(action);
            }
        };
        auto type = [&](const char* text) {
            if (by_hand) xdo(std::string("type --delay 30 '") + text + "'");
            else EXPECT_FALSE(call("ui_type", {{"text", text}}).value("isError", true));
        };

        // The new-tab menu's "Novo bloco".
        press("Nova aba, botão", {{"role", "botão"}, {"name", "Nova aba"}});
        ASSERT_TRUE(wait_node("Novo bloco, item de menu").has_value()) << last_dump;
        press("Novo bloco, item de menu", {{"role", "item de menu"}, {"name", "Novo bloco"}});
        ASSERT_TRUE(wait_node("Criar um Bloco, diálogo").has_value()) << last_dump;
        if (by_hand) keep_shot("new_block_dialog.png");
        type(r.tab_block);
        press("OK, botão", {{"role", "botão"}, {"name", "OK"}});
        EXPECT_TRUE(wait_gone("Criar um Bloco, diálogo")) << last_dump;
        EXPECT_TRUE(wait_node(std::string(r.tab_block) + ", aba, selecionado").has_value()) << last_dump;
        EXPECT_TRUE(wait_node(std::string(r.tab_block) + ", barra de ferramentas").has_value()) << last_dump;
        const size_t tabs = strip().tabs.size();

        // "Criar um Bloco" of the palette over the script tab.
        press("Código, aba", {{"role", "aba"}, {"name", "Código"}});
        ASSERT_TRUE(wait_node("Código, aba, selecionado").has_value()) << last_dump;
        if (by_hand) {
            // The category column turns with the wheel until "Meus Blocos" shows, then is clicked.
            std::optional<Node> column = wait_node("Categorias, lista de abas");
            std::optional<Node> category = wait_node("Meus Blocos, aba");
            ASSERT_TRUE(column.has_value() && category.has_value()) << last_dump;
            const int bottom = column->y + column->h;
            mouse(34, 400);
            for (int tries = 0; tries < 20 && category.has_value() && category->y + category->h > bottom; tries++) {
                xdo("click --repeat 6 --delay 20 5");
                category = wait_node("Meus Blocos, aba");
            }
            ASSERT_TRUE(category.has_value() && category->y + category->h <= bottom) << last_dump;
            click(*category);
            std::vector<Node> list = wait_nodes([](const std::vector<Node>& n) {
                std::optional<Node> b = find_node(n, "Criar um Bloco, botão");
                return b.has_value() && b->y > 96 && b->y + b->h < 800;
            });
            std::optional<Node> button = find_node(list, "Criar um Bloco, botão");
            ASSERT_TRUE(button.has_value() && button->y > 96 && button->y + button->h < 800) << last_dump;
            click(*button);
        } else {
            act({{"role", "botão"}, {"name", "Criar um Bloco"}});
        }
        ASSERT_TRUE(wait_node("Criar um Bloco, diálogo").has_value()) << last_dump;
        type(r.script_block);
        press("OK, botão", {{"role", "botão"}, {"name", "OK"}});
        const std::string hat_name = std::string("defina ") + r.script_block + ", bloco";
        std::optional<Node> hat = wait_node(hat_name, {{"within", "Código"}});
        ASSERT_TRUE(hat.has_value()) << last_dump;
        std::optional<Node> script = find_node(nodes({{"within", "Código"}}), "Pilha: quando a bandeira for clicado");
        ASSERT_TRUE(script.has_value()) << last_dump;
        EXPECT_EQ(hat->x, script->x);
        EXPECT_GE(hat->y, script->y + script->h);  // below the user's script, beside it on the canvas
        EXPECT_EQ(strip().tabs.size(), tabs);       // no tab of its own
        EXPECT_TRUE(strip().selected->text.starts_with("Código, aba"));
        if (by_hand) keep_shot("hat_beside_script.png");

        // "Editar definição" on the define hat.
        if (by_hand) click(*hat, 3);
        else act({{"role", "bloco"}, {"name", std::string("defina ") + r.script_block}, {"action", "menu"}});
        ASSERT_TRUE(wait_node("Editar definição, item de menu").has_value()) << last_dump;
        press("Editar definição, item de menu", {{"role", "item de menu"}, {"name", "Editar definição"}});
        std::optional<Node> dialog = wait_node("Editar Bloco, diálogo");
        ASSERT_TRUE(dialog.has_value()) << last_dump;
        EXPECT_TRUE(find_node(nodes(), std::string("Nome do bloco, campo de texto, ") + r.script_block).has_value())
            << last_dump;
        press("Cancelar, botão", {{"role", "botão"}, {"name", "Cancelar"}});
        EXPECT_TRUE(wait_gone("Editar Bloco, diálogo")) << last_dump;
    }
}

// Seven tabs, then the palette dragged wide: the current tab and the "+" stay
// in the strip; the stepping buttons reach the other tabs; a dragged tab's
// card follows the pointer. By clicks, then the same controls through ui_action.
TEST_F(ControlsOnScreen, TheTabStripKeepsTheCurrentTabAndThePlusInView) {
    for (int k = 2; k <= 7; k++) {
        std::optional<Node> plus = strip().plus;
        ASSERT_TRUE(plus.has_value()) << last_dump;
        click(*plus);
        std::optional<Node> blueprint = wait_node("Blueprint, item de menu");
        ASSERT_TRUE(blueprint.has_value()) << last_dump;
        click(*blueprint);
        const std::string name = "Código " + std::to_string(k);
        ASSERT_TRUE(wait_node(name + ", aba, selecionado", {{"within", "Abas"}}).has_value()) << last_dump;
        expect_current_and_plus(name.c_str(), name);
    }
    keep_shot("seven_tabs.png");
    Strip s = strip();
    ASSERT_TRUE(s.previous.has_value() && s.next.has_value()) << last_dump;
    EXPECT_LT(s.tabs.size(), 7u);  // not all fit: the strip steps

    // The palette dragged wide: the scripts panel narrows.
    std::optional<Node> border = wait_node("Borda entre Blocos e Scripts");
    ASSERT_TRUE(border.has_value()) << last_dump;
    const int bx = border->x + border->w / 2;
    const int by = border->y + 300;
    mouse(bx, by);
    xdo("mousedown 1");
    mouse(bx + 20, by);
    mouse(bx + 400, by);
    mouse(bx + 500, by);
    xdo("mouseup 1");
    std::vector<Node> narrow = wait_nodes([](const std::vector<Node>& n) {
        std::optional<Node> list = find_node(n, "Abas, lista de abas");
        return list.has_value() && list->w < 300;
    });
    ASSERT_TRUE(find_node(narrow, "Abas, lista de abas").has_value() && find_node(narrow, "Abas, lista de abas")->w < 300)
        << last_dump;
    expect_current_and_plus("paleta larga", "Código 7");
    keep_shot("narrow_strip.png");

    // "Aba anterior" steps back one tab at a time and the strip follows.
    for (int k = 6; k >= 5; k--) {
        std::optional<Node> previous = strip().previous;
        ASSERT_TRUE(previous.has_value()) << last_dump;
        click(*previous);
        const std::string name = "Código " + std::to_string(k);
        ASSERT_TRUE(wait_node(name + ", aba, selecionado", {{"within", "Abas"}}).has_value()) << last_dump;
        expect_current_and_plus(name.c_str(), name);
    }
    // The agent's actions on the stepping buttons.
    act({{"role", "botão"}, {"name", "Próxima aba"}});
    EXPECT_TRUE(wait_node("Código 6, aba, selecionado", {{"within", "Abas"}}).has_value()) << last_dump;
    act({{"role", "botão"}, {"name", "Aba anterior"}});
    act({{"role", "botão"}, {"name", "Aba anterior"}});
    EXPECT_TRUE(wait_node("Código 4, aba, selecionado", {{"within", "Abas"}}).has_value()) << last_dump;
    expect_current_and_plus("ui_action", "Código 4");

    // The palette back to its width; a tab held and dragged rides on a card
    // that follows the pointer.
    mouse(bx + 500, by);
    std::optional<Node> moved_border = wait_node("Borda entre Blocos e Scripts");
    ASSERT_TRUE(moved_border.has_value());
    mouse(moved_border->x + moved_border->w / 2, by);
    xdo("mousedown 1");
    mouse(moved_border->x + moved_border->w / 2 - 20, by);
    mouse(bx, by);
    xdo("mouseup 1");
    std::vector<Node> wide_list = wait_nodes(
        [](const std::vector<Node>& n) {
            std::optional<Node> list = find_node(n, "Abas, lista de abas");
            return list.has_value() && list->w > 400;
        },
        {{"within", "Abas"}});
    std::optional<Node> wide_tabs = find_node(wide_list, "Abas, lista de abas");
    ASSERT_TRUE(wide_tabs.has_value() && wide_tabs->w > 400) << last_dump;
    Strip wide = strip();
    ASSERT_TRUE(wide.selected.has_value()) << last_dump;
    const Node held = *wide.selected;
    const int grab = 20;
    mouse(held.x + grab, held.y + 14);
    xdo("mousedown 1");
    for (int dx : {10, 30, 50}) {
        mouse(held.x + grab + dx, held.y + 16);
        std::vector<Node> list = wait_nodes(
            [&](const std::vector<Node>& n) {
                std::optional<Node> card = find_node(n, "Código 4, aba");
                return card.has_value() && card->x == held.x + dx;
            },
            {{"within", "Abas"}});
        std::optional<Node> card = find_node(list, "Código 4, aba");
        ASSERT_TRUE(card.has_value()) << last_dump;
        EXPECT_EQ(card->x, held.x + dx) << "o cartão não segue o ponteiro\n" << last_dump;
    }
    keep_shot("dragged_tab.png");
    xdo("mouseup 1");
    EXPECT_TRUE(wait_node("Código 4, aba, selecionado", {{"within", "Abas"}}).has_value()) << last_dump;
}

}  // namespace
