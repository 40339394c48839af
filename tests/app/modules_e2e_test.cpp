// The library modules the build makes, in the real program under a virtual X
// display: the chooser lists their manifests from the program's folder, a card
// activated through the interface tree loads its module once, a script runs
// its blocks, and a module file replaced by a broken one is reported while the
// loaded library keeps working. The program runs from a folder of its own
// (the program linked or copied there, with copies of the json and csv
// modules and manifests) so the test may break a module file. Skipped when
// Xvfb is missing.
//
// A library of one's own is rebuilt twenty times under its blocks, with
// builds cut short among them, and a module cut short in the start-up search
// is named while the editor starts.
//
// The install rule is tried the same way: the build installed into a
// temporary prefix, whose program lists every module's card, loads the
// syntax and SDL2 modules (SDL2.Quit refused inside the editor) and finds its
// fonts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app_e2e_support.h"

namespace fs = std::filesystem;

namespace {

using e2e::json;
using e2e::text_of;

constexpr double DEADLINE_MS = 20000.0;
const char* const MODULES[] = {"zentro-json", "zentro-csv"};

// The port the program's agent server took, read from the line it prints in
// its log (the first free one from the port it was given); 0 when none came.
// Asking the program rather than assuming the given port keeps a test from
// talking to another test's program.
int served_port(const std::string& log) {
    const std::string mark = "servidor MCP em http://127.0.0.1:";
    const double limit = e2e::now_ms() + DEADLINE_MS;
    while (e2e::now_ms() < limit) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (size_t at = text.find(mark); at != std::string::npos) return std::atoi(text.c_str() + at + mark.size());
        e2e::sleep_ms(50);
    }
    return 0;
}

class ModulesOnScreen : public ::testing::Test, protected e2e::agent_client {
  protected:
    void SetUp() override {
        const fs::path build = fs::path(ZT_PROGRAM_PATH).parent_path();
        for (const char* id : MODULES) {
            if (!fs::exists(build / ("lib" + std::string(id) + ".so"))) GTEST_SKIP() << "módulo ausente: " << id;
        }
        if (!e2e::start_screen(screen, e2e::screen_needs::xvfb, 300, e2e::temp_path("modules", "xvfb.log"))) return;

        root = e2e::install_program("modules_e2e");
        const fs::path program = root / "bin" / "zentro";
        for (const char* id : MODULES) {
            const std::string file = "lib" + std::string(id) + ".so";
            fs::copy_file(build / file, root / "bin" / file);
            fs::create_directories(root / "bin" / "libraries" / id);
            fs::copy_file(build / "libraries" / id / "library.toml", root / "bin" / "libraries" / id / "library.toml");
        }

        port = e2e::free_port();
        ASSERT_GT(port, 0);
        log = e2e::temp_path("modules", "program.log");
        pid = e2e::spawn({program.string()},
                         e2e::window_environment(screen.name, port, (root / "settings.csv").string(),
                                            {{"HOME", (root / "home").string()},
                                             {"ZENTRO_APPDIR", build.string()},
                                             {"ZENTRO_OPEN", "bibliotecas"}}),
                         log);
        ASSERT_GT(pid, 0);
        port = served_port(log);
        ASSERT_GT(port, 0) << "o servidor MCP não começou";
    }
    void TearDown() override {
        e2e::kill_program(pid);
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
        std::remove(log.c_str());
    }

    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
        return n;
    }
    // Activates a card of the chooser, opening the chooser first when it is closed.
    void activate_card(const std::string& id) {
        if (text_of(call("ui_tree")).find("Escolha uma Extensão") == std::string::npos) {
            call("ui_action", {{"name", "Bibliotecas"}});
            ASSERT_NE(wait_tree(id + ", item").find(id + ", item"), std::string::npos);
        }
        json done = call("ui_action", {{"name", id}});
        ASSERT_EQ(text_of(done).rfind("Feito", 0), 0u) << done.dump();
        wait_tree("Escolha uma Extensão", true);
    }
    // Adds a block; its id, or -1.
    int add(const json& arguments) {
        json reply = call("add_block", arguments);
        if (!reply.contains("structuredContent") || !reply["structuredContent"].contains("block")) {
            ADD_FAILURE() << arguments.dump() << " -> " << reply.dump();
            return -1;
        }
        return reply["structuredContent"]["block"].get<int>();
    }
    // Runs the stack and answers the console once the run ended.
    std::string run(int stack) { return run_stack(stack).value("console", ""); }

    e2e::virtual_display screen;
    fs::path root;
    std::string log;
    pid_t pid = -1;
};

TEST_F(ModulesOnScreen, ACardLoadsItsModuleOnceAndABrokenReloadKeepsItsBlocks) {
    // The cards of the manifests beside the program.
    std::string tree = wait_tree("zentro-csv, item");
    ASSERT_NE(tree.find("Escolha uma Extensão"), std::string::npos) << tree;
    ASSERT_NE(tree.find("zentro-json, item. Lê e valida JSON"), std::string::npos) << tree;
    ASSERT_NE(tree.find("zentro-csv, item. Tabelas CSV"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("carregada"), std::string::npos) << tree;

    // Activating the card loads the module: its category joins the palette.
    ASSERT_NO_FATAL_FAILURE(activate_card("zentro-json"));
    tree = wait_tree("JSON, grupo");
    EXPECT_NE(tree.find("Carregado: " + (root / "bin" / "libzentro-json.so").string()), std::string::npos) << tree;
    EXPECT_EQ(count(tree, "JSON, grupo"), 1) << tree;

    // The card shows it loaded; activating it again loads no second copy.
    call("ui_action", {{"name", "Bibliotecas"}});
    tree = wait_tree("zentro-json, item, carregada");
    ASSERT_NE(tree.find("zentro-json, item, carregada"), std::string::npos) << tree;
    ASSERT_NO_FATAL_FAILURE(activate_card("zentro-json"));
    tree = wait_tree("já está carregada");
    EXPECT_NE(tree.find("zentro-json já está carregada"), std::string::npos) << tree;
    EXPECT_EQ(count(tree, "JSON, grupo"), 1) << tree;
    EXPECT_EQ(count(text_of(call("list_block_types", {{"query", "Json."}})), "JSON | Json.Get |"), 1);
    ASSERT_NO_FATAL_FAILURE(activate_card("zentro-csv"));
    wait_tree("CSV, grupo");

    // A script with the blocks of both libraries.
    const int print = add({{"type", "IO.Print"}, {"inputs", json::array({"v"})}, {"x", 40}, {"y", 40}});
    add({{"type", "Json.Get"}, {"inputs", json::array({R"({"a":[1,2.5]})", "a[1]"})}, {"into", print}, {"input", 1}});
    const int second = add({{"type", "IO.Print"}, {"inputs", json::array({"c"})}, {"below", print}});
    add({{"type", "Csv.Get"}, {"inputs", json::array({"nome,idade\nAna,31\n", 1, 1})}, {"into", second}, {"input", 1}});
    std::string console = run(print);
    EXPECT_NE(console.find("v = 2.5\n"), std::string::npos) << console;
    EXPECT_NE(console.find("c = 31\n"), std::string::npos) << console;

    // The module file replaced by one that cannot be loaded, as a build replaces it.
    const fs::path module = root / "bin" / "libzentro-json.so";
    const fs::path fresh = root / "bin" / "libzentro-json.so.new";
    std::ofstream(fresh) << "não é um objeto compartilhado";
    timespec later[2] = {{time(nullptr) + 60, 0}, {time(nullptr) + 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, fresh.c_str(), later, 0), 0);
    fs::rename(fresh, module);
    tree = wait_tree("Hot reload falhou");
    EXPECT_NE(tree.find("Hot reload falhou, a versão anterior segue carregada: libzentro-json.so: "), std::string::npos)
        << tree;
    EXPECT_EQ(count(tree, "JSON, grupo"), 1) << tree;

    // The blocks loaded before still run.
    console = run(print);
    EXPECT_EQ(count(console, "v = 2.5\n"), 2) << console;
    EXPECT_EQ(count(console, "c = 31\n"), 2) << console;
}

// A library of one's own, rebuilt again and again while its blocks are on the
// canvas: each build's labels show, a build cut short is refused with its
// name and leaves the last one running, and a module cut short in the
// start-up search is named in a toast while the editor starts without it.
// Freed memory is handed out again at once (as the release build's allocator
// does), so a reloaded type may well take its predecessor's address.
class ModuleRebuilds : public ::testing::Test, protected e2e::agent_client {
  protected:
    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xvfb, 400, e2e::temp_path("rebuild", "xvfb.log"))) return;
        root = e2e::temp_path("rebuild", "root");
        fs::remove_all(root);
        fs::create_directories(root / "home" / ".zentro");
        module = (root / "libzentro-relabel.so").string();
        fs::copy_file(ZT_RELABEL_V1_PATH, module);
        // Found by the start-up search in place of the built-in control library.
        broken = (root / "home" / ".zentro" / "libzentro-control.so").string();
        fs::copy_file(ZT_RELABEL_V2_PATH, broken);
        fs::resize_file(broken, fs::file_size(broken) / 2);

        port = e2e::free_port();
        ASSERT_GT(port, 0);
        log = e2e::temp_path("rebuild", "program.log");
        const fs::path build = fs::path(ZT_PROGRAM_PATH).parent_path();
        pid = e2e::spawn({ZT_PROGRAM_PATH, module},
                         e2e::window_environment(screen.name, port, (root / "settings.csv").string(),
                                                 {{"HOME", (root / "home").string()},
                                                  {"ZENTRO_APPDIR", build.string()},
                                                  {"ZENTRO_LIBS", ""},
                                                  {"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0"}}),
                         log);
        ASSERT_GT(pid, 0);
        port = served_port(log);
        ASSERT_GT(port, 0) << "o servidor MCP não começou";
    }
    void TearDown() override {
        e2e::kill_program(pid);
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
        std::remove(log.c_str());
    }
    // Puts a build at the module's path as a build does: a new file, renamed
    // over the old one, with a time of its own; cut to `length` bytes when given.
    void put_build(const char* built, int step, uintmax_t length = 0) {
        const std::string fresh = module + ".new";
        fs::copy_file(built, fresh, fs::copy_options::overwrite_existing);
        if (length > 0) fs::resize_file(fresh, length);
        const time_t when = time(nullptr) + 100 + step;
        timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
        fs::rename(fresh, module);
    }
    bool alive() const { return waitpid(pid, nullptr, WNOHANG) == 0; }

    e2e::virtual_display screen;
    fs::path root;
    std::string module;
    std::string broken;
    std::string log;
    pid_t pid = -1;
};

TEST_F(ModuleRebuilds, EachBuildShowsItsLabelsAndABrokenFileIsNamed) {
    std::string tree = wait_tree("Módulo não carregado");
    EXPECT_NE(tree.find("Módulo não carregado: " + broken + ": arquivo truncado"), std::string::npos) << tree;
    tree = wait_tree("Rótulos v1");
    ASSERT_NE(tree.find("Rótulos v1"), std::string::npos) << tree;
    ASSERT_NE(text_of(call("add_block", {{"type", "Relabel.Say"}, {"x", 40}, {"y", 320}})), "");
    ASSERT_NE(text_of(call("add_block", {{"type", "Relabel.Choose"}, {"x", 40}, {"y", 420}})), "");
    tree = wait_tree("rótulo da versão 1 diz");
    ASSERT_NE(tree.find("rótulo da versão 1 diz"), std::string::npos) << tree;

    int step = 0;
    for (int round = 1; round <= 20; round++) {
        SCOPED_TRACE(round);
        const int version = round % 2 == 1 ? 2 : 1;
        const std::string say = "rótulo da versão " + std::to_string(version) + " diz";
        ASSERT_NO_FATAL_FAILURE(put_build(version == 2 ? ZT_RELABEL_V2_PATH : ZT_RELABEL_V1_PATH, ++step));
        tree = wait_tree(say);
        ASSERT_NE(tree.find(say), std::string::npos) << tree;
        EXPECT_NE(tree.find("escolha da versão " + std::to_string(version) + " se"), std::string::npos) << tree;
        EXPECT_NE(tree.find("Rótulos v" + std::to_string(version)), std::string::npos) << tree;
        ASSERT_TRUE(alive());
        if (round % 5 != 0) continue;
        // A build cut short: refused with its name; the last build's blocks stay.
        const char* other = version == 2 ? ZT_RELABEL_V1_PATH : ZT_RELABEL_V2_PATH;
        ASSERT_NO_FATAL_FAILURE(put_build(other, ++step, fs::file_size(other) / 2));
        tree = wait_tree("libzentro-relabel.so: arquivo truncado");
        EXPECT_NE(tree.find("Hot reload falhou, a versão anterior segue carregada: libzentro-relabel.so: arquivo truncado"),
                  std::string::npos)
            << tree;
        EXPECT_NE(tree.find(say), std::string::npos) << tree;
        ASSERT_TRUE(alive());
    }
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

// The build installed with `cmake --install` into a fresh prefix: the
// installed program finds its manifests, modules and fonts there.
TEST(InstalledProgram, FindsItsModulesManifestsAndFonts) {
    if (!e2e::on_path("cmake")) GTEST_SKIP() << "cmake é necessário";
    const fs::path build = fs::path(ZT_PROGRAM_PATH).parent_path();
    const fs::path prefix = e2e::temp_path("modules", "prefix");
    std::error_code ignored;
    fs::remove_all(prefix, ignored);
    const std::string install = "cmake --install '" + build.string() + "' --prefix '" + prefix.string() + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    const char* const ids[] = {"zentro-json", "zentro-xml", "zentro-csv", "zentro-blueprint",
                               "zentro-toml", "zentro-environ", "zentro-syntax", "zentro-sdl2"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(fs::exists(prefix / "lib/zentro" / ("lib" + std::string(id) + ".so")));
        EXPECT_TRUE(fs::exists(prefix / "lib/zentro/libraries" / id / "library.toml"));
    }
    EXPECT_TRUE(fs::exists(prefix / "share/zentro/fonts/Roboto-Regular.ttf"));

    const int port = e2e::free_port();
    ASSERT_GT(port, 0);
    const std::string log = e2e::temp_path("modules", "installed.log");
    fs::create_directories(prefix / "home");
    pid_t pid = e2e::spawn({(prefix / "bin/zentro").string()},
                           {{"HOME", (prefix / "home").string()},
                            {"SDL_VIDEODRIVER", "dummy"},
                            {"ZENTRO_APPDIR", ""},
                            {"ZENTRO_MCP_PORT", std::to_string(port)},
                            {"ZENTRO_SETTINGS", (prefix / "settings.csv").string()},
                            {"ZENTRO_A11Y", "1"},
                            {"ZENTRO_OPEN", "bibliotecas"},
                            // Every card in view at once: the dummy driver's screen is
                            // smaller than the default window, which would shrink to it.
                            {"ZENTRO_WIN_SIZE", "1280x800"},
                            {"ASAN_OPTIONS", "detect_leaks=0"}},
                           log);
    ASSERT_GT(pid, 0);
    const int served = served_port(log);
    ASSERT_GT(served, 0) << "o servidor MCP não começou";
    auto call = [port = served](const char* tool, const json& arguments = json::object()) {
        std::optional<json> reply = e2e::post(port, e2e::request(tool, arguments));
        return reply && reply->contains("result") && (*reply)["result"].contains("content")
                   ? (*reply)["result"]["content"][0].value("text", "")
                   : std::string();
    };
    std::string tree;
    const double limit = e2e::now_ms() + DEADLINE_MS;
    while (e2e::now_ms() < limit && tree.find("zentro-sdl2, item") == std::string::npos) {
        tree = call("ui_tree");
        e2e::sleep_ms(50);
    }
    for (const char* id : ids) EXPECT_NE(tree.find(std::string(id) + ", item"), std::string::npos) << id << tree;
    call("ui_action", {{"name", "zentro-syntax"}});
    std::string types;
    while (e2e::now_ms() < limit && types.find("Syntax.Languages") == std::string::npos) {
        types = call("list_block_types", {{"query", "Syntax."}});
        e2e::sleep_ms(50);
    }
    EXPECT_NE(types.find("Sintaxe | Syntax.Languages"), std::string::npos) << types;

    // The SDL2 module: SDL2.Quit is refused while the editor runs on SDL2.
    call("ui_action", {{"name", "Bibliotecas"}});
    while (e2e::now_ms() < limit && call("ui_tree").find("zentro-sdl2, item") == std::string::npos) e2e::sleep_ms(50);
    call("ui_action", {{"name", "zentro-sdl2"}});
    std::optional<json> added;
    while (e2e::now_ms() < limit) {
        added = e2e::post(served, e2e::request("add_block", {{"type", "SDL2.Quit"}, {"x", 40}, {"y", 600}}));
        if (added && added->contains("result") && (*added)["result"].contains("structuredContent")) break;
        e2e::sleep_ms(50);
    }
    ASSERT_TRUE(added && (*added)["result"].contains("structuredContent")) << (added ? added->dump() : "");
    call("run", {{"stack", (*added)["result"]["structuredContent"]["stack"]}});
    std::string console;
    while (e2e::now_ms() < limit && console.find("SDL2.Quit") == std::string::npos) {
        console = call("get_output");
        e2e::sleep_ms(50);
    }
    EXPECT_NE(console.find("SDL2.Quit: recusado enquanto o editor roda sobre o SDL2"), std::string::npos) << console;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    std::ifstream said(log);
    const std::string output((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    if (fs::exists(build / "fonts/MaterialSymbolsOutlined.ttf")) {
        EXPECT_EQ(output.find("fontes de ícones ausentes"), std::string::npos) << output;
    }
    std::remove(log.c_str());
    fs::remove_all(prefix, ignored);
}

}  // namespace
