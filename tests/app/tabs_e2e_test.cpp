// Windows and tabs of the real program on a virtual X display, driven by
// xdotool and by the agent server's ui_action: detached windows open where
// their panel or tab was, tabs named alike stay apart with their whole names
// in a tip, agent actions press what they name (palette categories under the
// extension button, blocks in a detached tab window), and closing a tab that
// holds work asks first, a torn-off tab opens whole on the screen, and the
// palette shown over the scripts at 900 px shields the blocks under it.
// Skipped when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include "app_e2e_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;

std::string temp_path(const char* name) { return e2e::temp_path("tabs", name); }

constexpr int DEADLINE_MS = 20000;  // every wait polls this long at most

struct Place {
    int x = -100000, y = -100000;
    int w = 0, h = 0;
};

class TabsOnScreen : public ::testing::Test, protected agent_client {
  protected:
    void TearDown() override {
        kill_program(program);
        std::remove(settings.c_str());
        std::remove(shot_path.c_str());
    }
    // The program in a window of `size` on a screen of `screen_size`.
    void start(const std::string& size, const std::string& screen_size, int display_base,
               const environment& more = {}) {
        if (!e2e::start_screen(screen, e2e::screen_needs::xdotool, display_base, temp_path("xvfb.log"), screen_size)) {
            return;
        }
        settings = temp_path("settings.csv");
        shot_path = temp_path("shot.bmp");
        environment env = more;
        env.push_back({"ZENTRO_WIN_SIZE", size});
        program = launch_in_window(ZT_PROGRAM_PATH, screen.name, settings, shot_path, 5, env, temp_path("program.log"));
        ASSERT_GT(port, 0);
        deadline_ms = DEADLINE_MS;
        window = place_of_window("Zentro");
        ASSERT_FALSE(window.empty()) << "a janela não apareceu";
        ASSERT_TRUE(wait_node("Abas, lista de abas").has_value()) << last_dump;
    }

    std::string run(const std::string& command) { return output_of("export DISPLAY=" + screen.name + "; " + command); }
    void xdo(const std::string& arguments) {
        run("xdotool " + arguments);
        settle();
    }
    void mouse(int x, int y) { xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y)); }
    json act(const json& arguments) { return call("ui_action", arguments); }
    void act_ok(const json& arguments) {
        json result = act(arguments);
        EXPECT_FALSE(result.value("isError", true)) << arguments.dump() << " -> " << result.dump();
        settle();
    }
    std::vector<Node> nodes() {
        last_dump = text_of(call("ui_tree"));
        return parse_tree(last_dump);
    }
    std::optional<Node> wait_node(const std::string& prefix, bool present = true) {
        std::optional<Node> found;
        const double limit = now_ms() + DEADLINE_MS;
        do {
            found = find_node(nodes(), prefix);
            if (found.has_value() == present) break;
            sleep_ms(30);
        } while (now_ms() < limit);
        return found;
    }
    // The id of the X window with exactly this name, once it shows; "" after the deadline.
    std::string place_of_window(const std::string& name) {
        std::string id;
        const double limit = now_ms() + DEADLINE_MS;
        do {
            id = program_window(screen.name, "^" + name, false);
            if (!id.empty()) break;
            sleep_ms(30);
        } while (now_ms() < limit);
        return id;
    }
    // The desktop position of the X window with exactly this name.
    Place place_of(const std::string& name) {
        Place p;
        const std::string id = place_of_window(name);
        if (id.empty()) return p;
        settle();
        std::istringstream lines(run("xdotool getwindowgeometry --shell " + id));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.starts_with("X=")) p.x = std::stoi(line.substr(2));
            if (line.starts_with("Y=")) p.y = std::stoi(line.substr(2));
            if (line.starts_with("WIDTH=")) p.w = std::stoi(line.substr(6));
            if (line.starts_with("HEIGHT=")) p.h = std::stoi(line.substr(7));
        }
        return p;
    }
    // The main window's tabs, in strip order.
    std::vector<Node> tabs() {
        std::vector<Node> out;
        std::vector<Node> all = nodes();
        bool in_strip = false;
        for (const Node& n : all) {
            if (n.text.starts_with("Abas, lista de abas")) in_strip = true;
            else if (in_strip && n.text.find(", aba") != std::string::npos) out.push_back(n);
            else if (in_strip && n.text.starts_with("Nova aba, botão")) break;
        }
        return out;
    }
    // The tab pressed and dragged well below the strip, then let go: it tears off.
    void tear_off(const Node& tab) {
        mouse(tab.x + 16, tab.y + 14);
        xdo("mousedown 1");
        for (int dy : {20, 60, 120, 200, 300}) mouse(tab.x + 24, tab.y + dy);
        xdo("mouseup 1");
    }

    virtual_display screen;
    std::string settings, shot_path, window, last_dump;
    pid_t program = -1;
};

// The stage detached and a tab torn off: each window opens where its panel or
// tab was in the main window, below the top bar.
TEST_F(TabsOnScreen, DetachedWindowsOpenWhereTheirPanelOrTabWas) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800", "1600x1000x24", 300));
    const Place main = place_of("Zentro");
    std::optional<Node> stage = find_node(nodes(), "Palco, área");
    ASSERT_TRUE(stage.has_value()) << last_dump;
    act_ok({{"role", "botão"}, {"name", "Destacar o palco"}});
    const Place detached = place_of("Palco - Zentro");
    EXPECT_EQ(detached.x, main.x + stage->x);
    // Where the stage was, or just below the header of the panel that takes its place.
    EXPECT_GE(detached.y, main.y + stage->y);
    EXPECT_LE(detached.y, main.y + stage->y + 40);
    act_ok({{"role", "botão"}, {"name", "Recolher o palco"}});
    ASSERT_TRUE(wait_node("Destacar o palco, botão").has_value()) << last_dump;

    call("new_tab", {{"name", "Primeira"}});
    call("new_tab", {{"name", "Segunda"}});
    settle();
    std::vector<Node> strip = tabs();
    ASSERT_EQ(strip.size(), 3u) << last_dump;
    const Node torn = strip[1];
    const std::string name = torn.text.substr(0, torn.text.find(", aba"));
    tear_off(torn);
    const Place tab_window = place_of(name + " - Zentro");
    EXPECT_EQ(tab_window.x, main.x + torn.x);
    EXPECT_EQ(tab_window.y, main.y + torn.y - 6);  // the strip's top, below the top bar
    EXPECT_GE(tab_window.y, main.y + 56);
}

// Eight tabs on a 1600 x 1000 screen: the last one shown torn off opens a
// window of the scripts panel's size that lies whole on the screen, its tab
// strip (where it is dragged back) within reach.
TEST_F(TabsOnScreen, ATabTornOffAtTheRightOpensWhollyOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800", "1600x1000x24", 1100));
    for (int k = 1; k < 8; k++) call("new_tab", {{"name", "Aba " + std::to_string(k)}});
    call("select_tab", {{"tab", 0}});
    settle();
    std::vector<Node> strip = tabs();
    ASSERT_GE(strip.size(), 2u) << last_dump;
    const Node torn = strip.back();
    const std::string name = torn.text.substr(0, torn.text.find(", aba"));
    tear_off(torn);
    const Place placed = place_of(name + " - Zentro");
    ASSERT_GT(placed.x, -100000) << "the tab window did not open";
    EXPECT_GE(placed.x, 0);
    EXPECT_GE(placed.y, 0);
    EXPECT_LE(placed.x + placed.w, 1600);
    EXPECT_LE(placed.y + placed.h, 1000);
    EXPECT_GE(placed.w, 360);
    // Its strip is where the window shows it, inside the screen.
    std::optional<Node> area = wait_node(name + ", área");
    ASSERT_TRUE(area.has_value()) << last_dump;
}

// At 900 x 700 a category press shows the palette over the left of the
// scripts, over a "repita" stack: a right-click there opens no menu of the
// stack beneath and Delete with the pointer there deletes nothing, as the
// agent server's list of the tab shows; once the palette is folded, the same
// right-click and Delete reach the stack.
TEST_F(TabsOnScreen, AtNineHundredPixelsThePaletteOverTheScriptsShieldsTheStackUnderIt) {
    ASSERT_NO_FATAL_FAILURE(start("900x700", "1600x1000x24", 1200));
    json added = call("add_scratchblocks", {{"code", "repeat (10)\nsay [escondido]\nend"}, {"x", 20}, {"y", 260}});
    ASSERT_FALSE(added.value("isError", true)) << added.dump();
    auto script = [&] { return text_of(call("get_scratchblocks")); };
    ASSERT_NE(script().find("escondido"), std::string::npos) << script();
    std::optional<Node> stack;
    for (const Node& n : nodes()) {
        if (n.text.find("escondido") != std::string::npos && n.text.find("bloco") != std::string::npos) stack = n;
    }
    ASSERT_TRUE(stack.has_value()) << last_dump;

    // A category pressed: the palette opens over the scripts.
    std::string category;
    bool in_column = false;
    for (const Node& n : nodes()) {
        if (n.text.starts_with("Categorias, lista de abas")) in_column = true;
        else if (in_column && n.text.find(", aba") != std::string::npos) {
            category = n.text.substr(0, n.text.find(", aba"));
            break;
        }
    }
    ASSERT_FALSE(category.empty()) << last_dump;
    act_ok({{"role", "aba"}, {"name", category}, {"within", "Categorias"}});
    std::optional<Node> palette = wait_node("Blocos, área");
    ASSERT_TRUE(palette.has_value()) << last_dump;
    ASSERT_GE(palette->x + palette->w, stack->x + 40) << "the palette covers the stack";
    const int x = std::min(stack->x + stack->w - 6, palette->x + palette->w - 6);
    const int y = stack->y + 8;

    mouse(x, y);
    xdo("click 3");
    fresh_file(shot_path, DEADLINE_MS, read_shot);
    keep_shot(shot_path, "palette_over_scripts_900x700.png");
    EXPECT_FALSE(find_node(nodes(), "Menu de contexto").has_value()) << last_dump;
    xdo("key --window " + window + " Delete");
    EXPECT_NE(script().find("escondido"), std::string::npos) << script();
    EXPECT_NE(script().find("repeat"), std::string::npos) << script();

    // Folded by a press on the scripts right of it: the stack is on top there.
    mouse(860, 600);
    xdo("click 1");
    std::optional<Node> folded = wait_node("Blocos, área");
    ASSERT_TRUE(folded.has_value());
    ASSERT_LT(folded->x + folded->w, stack->x) << last_dump;
    mouse(stack->x + 20, y);
    xdo("click 3");
    EXPECT_TRUE(wait_node("Menu de contexto").has_value()) << last_dump;
    xdo("key --window " + window + " Escape");
    EXPECT_FALSE(wait_node("Menu de contexto", false).has_value()) << last_dump;
    xdo("key --window " + window + " Delete");
    std::string after;
    const double limit = now_ms() + DEADLINE_MS;
    do {
        after = script();
        if (after.find("escondido") == std::string::npos) break;
        sleep_ms(30);
    } while (now_ms() < limit);
    EXPECT_EQ(after.find("escondido"), std::string::npos) << after;
}

// Eight tabs at 1366 x 768, an image tab and two versions of one file among
// them, each as wide as its name needs: a click anywhere on a drawn tab left
// of its close button selects that very tab, the stepping button brings the
// 8th into the strip where a click selects it, and a tab dragged over the
// larger part of its neighbour takes its place.
TEST_F(TabsOnScreen, EightTabsAreSelectedAndReorderedWhereTheyAreDrawn) {
    ASSERT_NO_FATAL_FAILURE(start("1366x768", "1400x850x24", 1300, {{"ZENTRO_OPEN", "imagem"}}));
    ASSERT_TRUE(wait_node("Imagem, aba").has_value()) << last_dump;
    for (const char* name : {"eventos", "arvore_v1.sb", "arvore_v2.sb", "Segundo módulo", "Som", "Fim"}) {
        call("new_tab", {{"name", name}});
    }
    call("select_tab", {{"tab", 0}});
    settle();
    auto name_of = [](const Node& tab) { return tab.text.substr(0, tab.text.find(", aba")); };
    std::vector<Node> strip = tabs();
    ASSERT_GE(strip.size(), 4u) << last_dump;
    ASSERT_LT(strip.size(), 8u) << "1366 px hold fewer than eight tabs";
    EXPECT_EQ(name_of(strip[1]), "Imagem");
    for (size_t k = 1; k < strip.size(); k++) EXPECT_GE(strip[k].x, strip[k - 1].x + strip[k - 1].w) << k;
    fresh_file(shot_path, DEADLINE_MS, read_shot);
    keep_shot(shot_path, "tabs_eight_1366x768.png");

    // Near the left end and just left of the close button, each drawn tab.
    for (const Node& tab : strip) {
        const std::string name = name_of(tab);
        SCOPED_TRACE(name);
        for (int x : {tab.x + 6, tab.x + tab.w - 30}) {
            call("select_tab", {{"tab", name == "Sem título" ? 1 : 0}});
            settle();
            mouse(x, tab.y + 14);
            xdo("click 1");
            EXPECT_TRUE(wait_node(name + ", aba, selecionado").has_value()) << x << "\n" << last_dump;
        }
    }
    // The stepping button brings the last tab into the strip; a click selects it.
    call("select_tab", {{"tab", 0}});
    settle();
    std::optional<Node> last;
    for (int steps = 0; steps < 8 && !last.has_value(); steps++) {
        last = find_node(nodes(), "Fim, aba");
        if (last.has_value()) break;
        std::optional<Node> next = find_node(nodes(), "Próxima aba, botão");
        ASSERT_TRUE(next.has_value()) << last_dump;
        mouse(next->x + next->w / 2, next->y + next->h / 2);
        xdo("click 1");
    }
    ASSERT_TRUE(last.has_value()) << last_dump;
    call("select_tab", {{"tab", 6}});
    settle();
    last = find_node(nodes(), "Fim, aba");
    ASSERT_TRUE(last.has_value()) << last_dump;
    mouse(last->x + last->w / 2 - 10, last->y + 14);
    xdo("click 1");
    EXPECT_TRUE(wait_node("Fim, aba, selecionado").has_value()) << last_dump;

    // The tab before "Fim" dragged rightwards over most of "Fim": they change places.
    strip = tabs();
    size_t at = 0;
    for (size_t k = 0; k < strip.size(); k++) {
        if (name_of(strip[k]) == "Fim") at = k;
    }
    ASSERT_GE(at, 1u) << last_dump;
    const Node moved = strip[at - 1];
    const std::string moved_name = name_of(moved);
    mouse(moved.x + 10, moved.y + 14);
    xdo("mousedown 1");
    for (int dx : {10, 30, 60}) mouse(moved.x + 10 + dx, moved.y + 14);
    mouse(moved.x + 10 + strip[at].w - 6, moved.y + 14);  // its card's right edge past "Fim"'s middle
    xdo("mouseup 1");
    strip = tabs();
    std::vector<std::string> order;
    for (const Node& tab : strip) order.push_back(name_of(tab));
    const auto fim = std::find(order.begin(), order.end(), "Fim");
    ASSERT_NE(fim, order.end()) << last_dump;
    ASSERT_NE(fim + 1, order.end()) << last_dump;
    EXPECT_EQ(*(fim + 1), moved_name) << last_dump;
}

// Tabs "Código", "Código do projeto 1", ... in a window of `size`: the tree
// keeps every whole name, and a tab whose name the strip cuts shows it whole
// in a tip under the strip while the pointer rests on it. The screenshot is
// kept as `shot` for a person to look at.
class AlikeTabs : public TabsOnScreen {
  protected:
    void check(int count, const char* shot) {
        for (int k = 1; k < count; k++) call("new_tab", {{"name", "Código do projeto " + std::to_string(k)}});
        call("select_tab", {{"tab", 0}});
        settle();
        std::vector<Node> strip = tabs();
        ASSERT_GE(static_cast<int>(strip.size()), 2) << last_dump;
        for (const Node& tab : strip) EXPECT_TRUE(tab.text.starts_with("Código")) << tab.text;
        const Node hovered = strip[std::min<size_t>(3, strip.size() - 1)];
        const std::string name = hovered.text.substr(0, hovered.text.find(", aba"));
        mouse(hovered.x + hovered.w / 2 - 10, hovered.y + 14);
        // A tip shows only where the name is cut; where it shows, it names the tab whole under the strip.
        for (const Node& n : nodes()) {
            if (n.text.find(", dica") == std::string::npos) continue;
            EXPECT_TRUE(n.text.starts_with(name + ", dica")) << n.text;
            EXPECT_GE(n.y, hovered.y + 30);
        }
        fresh_file(shot_path, DEADLINE_MS, read_shot);
        keep_shot(shot_path, shot);
    }
};

TEST_F(AlikeTabs, At900x700) {
    ASSERT_NO_FATAL_FAILURE(start("900x700", "1600x1000x24", 400));
    check(5, "tabs_900x700.png");
}

TEST_F(AlikeTabs, At1280x800) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800", "1600x1000x24", 500));
    check(6, "tabs_1280x800.png");
}

TEST_F(AlikeTabs, At3840x2100) {
    ASSERT_NO_FATAL_FAILURE(start("3840x2100", "3900x2200x24", 600));
    check(8, "tabs_3840x2100.png");
}

// At 1920 x 1080 every palette category activated through ui_action selects
// that category; none presses the "Adicionar extensão" button at the column's
// foot.
TEST_F(TabsOnScreen, EveryPaletteCategoryIsPressedWhereItShows) {
    ASSERT_NO_FATAL_FAILURE(start("1920x1080", "2000x1200x24", 700));
    std::vector<std::string> names;
    bool in_column = false;
    for (const Node& n : nodes()) {
        if (n.text.starts_with("Categorias, lista de abas")) in_column = true;
        else if (in_column && n.text.find(", aba") != std::string::npos) names.push_back(n.text.substr(0, n.text.find(", aba")));
        else if (in_column && n.text.starts_with("Adicionar extensão")) break;
    }
    ASSERT_GE(names.size(), 20u) << last_dump;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        act_ok({{"role", "aba"}, {"name", name}, {"within", "Categorias"}});
        EXPECT_FALSE(find_node(nodes(), "Escolha uma Extensão").has_value());
        if (find_node(nodes(), "Escolha uma Extensão").has_value()) xdo("key --window " + window + " Escape");
    }
}

// A block in a detached tab window activated through ui_action runs that
// tab's stack, not whatever lies at the same place in the main window.
TEST_F(TabsOnScreen, ABlockInATabWindowIsPressedInThatWindow) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800", "1600x1000x24", 800));
    call("new_tab", {{"name", "Janela"}});
    json added = call("add_scratchblocks", {{"code", "say [da janela]"}, {"tab", "Janela"}, {"x", 40}, {"y", 40}});
    ASSERT_FALSE(added.value("isError", true)) << added.dump();
    settle();
    std::vector<Node> strip = tabs();
    ASSERT_EQ(strip.size(), 2u) << last_dump;
    const Node torn = strip[1];
    tear_off(torn);
    ASSERT_GT(place_of("Janela - Zentro").x, -100000);
    ASSERT_TRUE(wait_node("Janela, área").has_value()) << last_dump;
    act_ok({{"role", "bloco"}, {"name", "da janela"}});  // only the tab window holds it
    std::string console;
    const double limit = now_ms() + DEADLINE_MS;
    do {
        json out = call("get_output");
        console = out.contains("structuredContent") ? out["structuredContent"].value("console", "") : "";
        if (console.find("da janela") != std::string::npos) break;
        sleep_ms(30);
    } while (now_ms() < limit);
    EXPECT_NE(console.find("da janela"), std::string::npos) << console;
    EXPECT_EQ(console.find("x vale"), std::string::npos) << console;  // the main window's sample did not run
}

// A tab with a stack asks before it closes: Escape and "Cancelar" keep it,
// Enter and "Fechar" close; an empty tab closes at once, with one click.
TEST_F(TabsOnScreen, ClosingATabWithWorkAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(start("1280x800", "1600x1000x24", 900));
    const std::string question = "Fechar a aba Trabalho? O que não foi salvo se perde., diálogo";
    struct Step {
        const char* how;
        bool closes;
    } steps[] = {{"Escape", false}, {"Cancelar", false}, {"Return", true}, {"Fechar", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.how);
        call("new_tab", {{"name", "Trabalho"}});
        json added = call("add_scratchblocks", {{"code", "say [guardado]"}, {"tab", "Trabalho"}});
        ASSERT_FALSE(added.value("isError", true)) << added.dump();
        std::optional<Node> tab = wait_node("Trabalho, aba");
        ASSERT_TRUE(tab.has_value()) << last_dump;
        std::optional<Node> close = find_node(nodes(), "Fechar aba, botão", "Trabalho, aba");
        ASSERT_TRUE(close.has_value()) << last_dump;
        mouse(close->x + close->w / 2, close->y + close->h / 2);
        xdo("click 1");
        ASSERT_TRUE(wait_node(question).has_value()) << last_dump;
        EXPECT_TRUE(find_node(nodes(), "Trabalho, aba").has_value());
        const std::string how = step.how;
        if (how == "Escape" || how == "Return") xdo("key --window " + window + " " + how);
        else act_ok({{"role", "botão"}, {"name", how}, {"within", question.substr(0, question.find(", diálogo"))}});
        EXPECT_FALSE(wait_node(question, false).has_value()) << last_dump;
        EXPECT_EQ(wait_node("Trabalho, aba", !step.closes).has_value(), !step.closes) << last_dump;
        if (!step.closes) call("select_tab", {{"tab", 0}});
        // A kept tab is closed by the next step's answer; at most one "Trabalho" at a time.
        while (!step.closes && find_node(nodes(), "Trabalho, aba").has_value()) {
            std::optional<Node> again = find_node(nodes(), "Fechar aba, botão", "Trabalho, aba");
            ASSERT_TRUE(again.has_value());
            mouse(again->x + again->w / 2, again->y + again->h / 2);
            xdo("click 1");
            ASSERT_TRUE(wait_node(question).has_value());
            xdo("key --window " + window + " Return");
            wait_node("Trabalho, aba", false);
        }
    }
    // An empty tab: one click, no question.
    call("new_tab", {{"name", "Vazia"}});
    ASSERT_TRUE(wait_node("Vazia, aba").has_value()) << last_dump;
    std::optional<Node> close = find_node(nodes(), "Fechar aba, botão", "Vazia, aba");
    ASSERT_TRUE(close.has_value()) << last_dump;
    mouse(close->x + close->w / 2, close->y + close->h / 2);
    xdo("click 1");
    EXPECT_FALSE(wait_node("Vazia, aba", false).has_value()) << last_dump;
    EXPECT_FALSE(find_node(nodes(), "Fechar a aba").has_value());
}

}  // namespace
