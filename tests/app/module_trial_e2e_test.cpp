// Modules tried apart, in the real program: modules built with one fault each
// (a garbage descriptor pointer, an init that crashes or never returns,
// another id than their file name, a NULL id, a garbage backend table) are
// named with their reason wherever the program meets them (the start-up
// search, --backend, the library chooser, hot reload), the program goes on
// and the built-in library of the id serves. A warm start takes the cached
// verdict (counted by the trials a module's init reports, not by time), and
// SIGTERM ends the program while a module's block spins.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "app_e2e_support.h"

namespace fs = std::filesystem;

namespace {

using e2e::json;
using e2e::text_of;

constexpr double DEADLINE_MS = 60000.0;
// A hang guard, far above the second a quit signal is given.
constexpr double QUIT_GUARD_MS = 10000.0;
// The argument the program starts its trial children with.
constexpr char TRIAL_ARGUMENT[] = "--zentro-teste-de-modulo";

std::string trial_module(const char* name) {
    return std::string(ZT_TRIAL_MODULE_DIR) + "/libtrial-" + name + ".so";
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file under /proc of a process that may end while it is read: a read that
// fails (ESRCH once the process is gone) gives what came before it.
std::string read_proc_text(const fs::path& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// How a run of the program ended and what it printed.
struct ended_run {
    int status = -1;  // exit status, or 128 + signal, or -1 when the guard killed it
    std::string log;
};

// Waits for the program to end within `guard_ms`; kills it after.
ended_run wait_end(pid_t pid, const std::string& log, double guard_ms) {
    ended_run run;
    int status = 0;
    const double limit = e2e::now_ms() + guard_ms;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && e2e::now_ms() < limit) e2e::sleep_ms(10);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.log = read_text(log);
    return run;
}

// The port the program's agent server took, read from its log; 0 when none came.
int served_port(const std::string& log, pid_t pid) {
    const std::string mark = "servidor MCP em http://127.0.0.1:";
    const double limit = e2e::now_ms() + DEADLINE_MS;
    while (e2e::now_ms() < limit && waitpid(pid, nullptr, WNOHANG) == 0) {
        const std::string text = read_text(log);
        if (size_t at = text.find(mark); at != std::string::npos) return std::atoi(text.c_str() + at + mark.size());
        e2e::sleep_ms(50);
    }
    return 0;
}

// The program on the script backend, with a home, a cache folder and no
// other module folders of its own.
class ModuleTrial : public ::testing::Test {
  protected:
    void SetUp() override {
        root = e2e::temp_path("trial", "root");
        fs::remove_all(root);
        fs::create_directories(root / "home" / ".zentro");
        fs::create_directories(root / "cache");
        log = (root / "program.log").string();
        libraries = (root / "libraries.txt").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    e2e::environment environment(const e2e::environment& more = {}) const {
        e2e::environment env = {{"HOME", (root / "home").string()},
                                {"XDG_CACHE_HOME", (root / "cache").string()},
                                {"ZENTRO_LIBS", ""},
                                {"ZENTRO_MCP_PORT", "0"},
                                {"ZENTRO_SETTINGS", (root / "settings.csv").string()},
                                {"SDL_VIDEODRIVER", "none"},
                                {"ZT_SCRIPT_CLOSE_AT", "2"},
                                {"ZT_SCRIPT_LIBRARIES", libraries},
                                {"ASAN_OPTIONS", "detect_leaks=0"}};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }
    // Runs the program on the script backend until it closes its window.
    ended_run run(const std::vector<std::string>& paths = {}, const e2e::environment& more = {}) const {
        std::vector<std::string> args = {ZT_PROGRAM_PATH, "--backend", ZT_SCRIPT_BACKEND_PATH};
        args.insert(args.end(), paths.begin(), paths.end());
        std::remove(libraries.c_str());
        return wait_end(e2e::spawn(args, environment(more), log), log, DEADLINE_MS);
    }
    // Puts a module where the start-up search looks for the control library.
    std::string place_as_control(const char* name) const {
        const fs::path path = root / "home" / ".zentro" / "libzentro-control.so";
        fs::copy_file(trial_module(name), path, fs::copy_options::overwrite_existing);
        return path.string();
    }

    fs::path root;
    std::string log;
    std::string libraries;
};

TEST_F(ModuleTrial, AFaultyModuleInTheStartUpSearchIsNamedAndTheBuiltInLibraryServes) {
    const struct Row {
        const char* module;
        const char* reason;
    } rows[] = {
        {"garbage", "caiu no teste: sinal SIGSEGV (acesso inválido à memória)"},
        {"crash", "caiu no teste: sinal SIGSEGV (acesso inválido à memória)"},
        {"hang", "travou no teste: sem resposta em 1 s"},
        {"other", "o módulo é 'zentro-outra', não 'zentro-control'"},
        {"nullid", "o id do descritor é NULL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.module);
        const std::string placed = place_as_control(row.module);
        const std::string said = "[zentro] Módulo não carregado: " + placed + ": " + row.reason + "\n";
        // Tried the first time, then refused from the cached verdict: the same words both times.
        for (const char* start : {"cold", "warm"}) {
            SCOPED_TRACE(start);
            const ended_run ended = run();
            EXPECT_EQ(ended.status, 0) << ended.log;
            EXPECT_NE(ended.log.find(said), std::string::npos) << ended.log;
            const std::string registered = read_text(libraries);
            EXPECT_NE(registered.find("zentro-events\nzentro-control\nzentro-errors\n"), std::string::npos)
                << registered;
            EXPECT_EQ(registered.find("zentro-outra"), std::string::npos) << registered;
            EXPECT_EQ(ended.log.find("Sanitizer"), std::string::npos) << ended.log;
        }
        EXPECT_NE(read_text((root / "cache" / "zentro" / "modulos-testados.txt").string()).find(placed),
                  std::string::npos);
    }
}

// Every refusal of --backend ends the program with status 1 and one line: the
// loader's own message for a file that does not load, and the one sentence
// for a module that loads but gives no backend the program can use, whatever
// went wrong in its entry (missing, no table, a table without windows, a
// crash), the first time and from the cached verdict alike.
TEST_F(ModuleTrial, EachBackendRefusalEndsTheProgramWithItsOneLine) {
    const std::string text_file = (root / "libtexto.so").string();
    std::ofstream(text_file) << "isto não é um módulo\n";
    const std::string missing = (root / "libnada.so").string();
    const auto no_backend = [](const std::string& path) {
        return "zentro-graphics: '" + path + "' não exporta um backend válido (zentro_get_graphics_backend)\n";
    };
    const struct Row {
        const char* name;
        std::string path;
        std::string said;  // the whole log, or its start when `prefix`
        bool prefix;
    } rows[] = {
        {"missing file", missing, "zentro-graphics: dlopen: " + missing + ": ", true},
        {"not a module", text_file, "zentro-graphics: dlopen: " + text_file + ": ", true},
        {"empty path", "", no_backend(""), false},
        {"a library, no backend", trial_module("teste"), no_backend(trial_module("teste")), false},
        {"no table", trial_module("nulltable"), no_backend(trial_module("nulltable")), false},
        {"table without windows", trial_module("windowless"), no_backend(trial_module("windowless")), false},
        {"crash in the entry", trial_module("backend"), no_backend(trial_module("backend")), false},
        {"installed library without the symbol", "libm.so.6", no_backend("libm.so.6"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* start : {"cold", "warm"}) {
            SCOPED_TRACE(start);
            const ended_run ended = wait_end(e2e::spawn({ZT_PROGRAM_PATH, "--backend", row.path}, environment(), log),
                                             log, DEADLINE_MS);
            EXPECT_EQ(ended.status, 1) << ended.log;
            if (row.prefix) {
                EXPECT_EQ(ended.log.rfind(row.said, 0), 0u) << ended.log;
                EXPECT_EQ(ended.log.find('\n'), ended.log.size() - 1) << "one line: " << ended.log;
            } else {
                EXPECT_EQ(ended.log, row.said);
            }
        }
    }
}

// The trials a module's init reported (lines of another process than the program's).
int trials(const std::string& count_file, pid_t program) {
    std::istringstream lines(read_text(count_file));
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += std::atoi(line.c_str()) != program ? 1 : 0;
    return n;
}

TEST_F(ModuleTrial, AWarmStartTakesTheCachedVerdictAndAChangedFileIsTriedAgain) {
    const std::string module = (root / "libzentro-spin.so").string();
    fs::copy_file(trial_module("spin"), module);
    const std::string count = (root / "count.txt").string();
    const struct Row {
        const char* start;
        bool touch;
        int trials;
    } rows[] = {{"cold", false, 1}, {"warm", false, 0}, {"changed", true, 1}, {"warm again", false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        if (row.touch) {
            const time_t later = time(nullptr) + 60;
            timespec times[2] = {{later, 0}, {later, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, module.c_str(), times, 0), 0);
        }
        std::remove(count.c_str());
        std::remove(libraries.c_str());
        const pid_t pid = e2e::spawn({ZT_PROGRAM_PATH, "--backend", ZT_SCRIPT_BACKEND_PATH, module},
                                     environment({{"ZT_TRIAL_COUNT_FILE", count}}), log);
        const ended_run ended = wait_end(pid, log, DEADLINE_MS);
        EXPECT_EQ(ended.status, 0) << ended.log;
        EXPECT_EQ(trials(count, pid), row.trials) << read_text(count);
        EXPECT_NE(read_text(libraries).find("zentro-spin\n"), std::string::npos) << read_text(libraries);
    }
}

TEST_F(ModuleTrial, SigtermEndsTheProgramWhileAModuleBlockSpins) {
    const std::string module = (root / "libzentro-spin.so").string();
    fs::copy_file(trial_module("spin"), module);
    const std::string spinning = (root / "spinning").string();
    const pid_t pid = e2e::spawn({ZT_PROGRAM_PATH, "--backend", ZT_SCRIPT_BACKEND_PATH, module},
                                 environment({{"ZT_SCRIPT_CLOSE_AT", "0"},
                                              {"ZENTRO_MCP_PORT", std::to_string(e2e::free_port())},
                                              {"ZT_TRIAL_SPIN_FILE", spinning}}),
                                 log);
    const int port = served_port(log, pid);
    ASSERT_GT(port, 0) << read_text(log);
    std::optional<json> added =
        e2e::post(port, e2e::request("add_block", {{"type", "Spin.Forever"}, {"x", 40}, {"y", 40}}));
    ASSERT_TRUE(added && (*added)["result"].contains("structuredContent")) << (added ? added->dump() : "");
    const int stack = (*added)["result"]["structuredContent"]["stack"].get<int>();
    // The run's answer may never come while the block spins: it is sent aside.
    std::thread runner([port, stack] { e2e::post(port, e2e::request("run", {{"stack", stack}})); });
    const double limit = e2e::now_ms() + DEADLINE_MS;
    while (!fs::exists(spinning) && e2e::now_ms() < limit) e2e::sleep_ms(20);
    ASSERT_TRUE(fs::exists(spinning)) << read_text(log);
    e2e::sleep_ms(200);

    const double sent = e2e::now_ms();
    kill(pid, SIGTERM);
    const ended_run ended = wait_end(pid, log, QUIT_GUARD_MS);
    runner.join();
    EXPECT_EQ(ended.status, 0) << ended.log;
    std::printf("[ SIGTERM ] the program ended %.0f ms after the signal\n", e2e::now_ms() - sent);
    EXPECT_EQ(ended.log.find("Sanitizer"), std::string::npos) << ended.log;
}

// A block whose library was rebuilt without it names the library it came
// from, loaded under that name, rather than a library no one can load.
TEST_F(ModuleTrial, ABlockGoneFromARebuiltLibraryNamesThatLibrary) {
    const std::string module = (root / "libzentro-spin.so").string();
    fs::copy_file(trial_module("spin"), module);
    const pid_t pid = e2e::spawn({ZT_PROGRAM_PATH, "--backend", ZT_SCRIPT_BACKEND_PATH, module},
                                 environment({{"ZT_SCRIPT_CLOSE_AT", "0"},
                                              {"ZENTRO_MCP_PORT", std::to_string(e2e::free_port())}}),
                                 log);
    e2e::agent_client agent;
    agent.port = served_port(log, pid);
    ASSERT_GT(agent.port, 0) << read_text(log);
    const json added = agent.call("add_block", {{"type", "Spin.Forever"}, {"x", 40}, {"y", 40}});
    ASSERT_TRUE(added.contains("structuredContent")) << added.dump();

    const std::string fresh = module + ".new";
    fs::copy_file(trial_module("spinless"), fresh);
    const time_t later = time(nullptr) + 60;
    timespec times[2] = {{later, 0}, {later, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
    fs::rename(fresh, module);
    const double limit = e2e::now_ms() + DEADLINE_MS;
    while (text_of(agent.call("list_block_types", {{"query", "Spin."}})).find("Spin.Forever") != std::string::npos &&
           e2e::now_ms() < limit) {
        e2e::sleep_ms(50);
    }
    const std::string console = agent.run_stack(added["structuredContent"]["stack"].get<int>()).value("console", "");
    EXPECT_NE(console.find("o bloco Spin.Forever não existe mais na biblioteca \"zentro-spin\""), std::string::npos)
        << console;
    kill(pid, SIGTERM);
    const ended_run ended = wait_end(pid, log, QUIT_GUARD_MS);
    EXPECT_EQ(ended.status, 0) << ended.log;
}

// The chooser and hot reload, on screen: each faulty module is named with its
// reason in the status line, and the editor goes on with what it had.
class ModuleTrialOnScreen : public ::testing::Test, protected e2e::agent_client {
  protected:
    struct card {
        const char* id;
        const char* module;
    };
    static constexpr card CARDS[] = {{"zentro-quebra", "crash"},
                                     {"zentro-lixo", "garbage"},
                                     {"zentro-outro-nome", "other"},
                                     {"zentro-nulo", "nullid"}};

    void SetUp() override {
        if (!e2e::start_screen(screen, e2e::screen_needs::xvfb, 500, e2e::temp_path("trial", "xvfb.log"))) return;
        const fs::path build = fs::path(ZT_PROGRAM_PATH).parent_path();
        root = e2e::install_program("trial_e2e");
        const fs::path program = root / "bin" / "zentro";
        // The cards' modules lie in a short folder, so that their messages fit the interface tree whole.
        modules = e2e::temp_path("trial", "mods");
        fs::remove_all(modules);
        fs::create_directories(modules);
        for (const card& c : CARDS) {
            const fs::path folder = root / "bin" / "libraries" / c.id;
            fs::create_directories(folder);
            fs::copy_file(trial_module(c.module), modules / (std::string(c.module) + ".so"));
            std::ofstream(folder / "library.toml")
                << "[library]\nname = \"" << c.id << "\"\ncategory = \"Testes\"\ndescription = \"falha " << c.module
                << "\"\n\n[build]\nshared = \"" << (modules / (std::string(c.module) + ".so")).string() << "\"\n";
        }
        module = (root / "libzentro-teste.so").string();
        fs::copy_file(trial_module("teste"), module);

        port = e2e::free_port();
        ASSERT_GT(port, 0);
        log = e2e::temp_path("trial", "program.log");
        pid = e2e::spawn({program.string(), module},
                         e2e::window_environment(screen.name, port, (root / "settings.csv").string(),
                                                 {{"HOME", (root / "home").string()},
                                                  {"XDG_CACHE_HOME", (root / "cache").string()},
                                                  {"ZENTRO_APPDIR", build.string()},
                                                  {"ZENTRO_LIBS", ""}}),
                         log);
        ASSERT_GT(pid, 0);
        port = served_port(log, pid);
        ASSERT_GT(port, 0) << "o servidor MCP não começou";
    }
    void TearDown() override {
        e2e::kill_program(pid);
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
        if (!modules.empty()) fs::remove_all(modules, ignored);
        std::remove(log.c_str());
    }
    // A card's module file.
    std::string card_module(const char* name) const { return (modules / (std::string(name) + ".so")).string(); }
    bool alive() const { return waitpid(pid, nullptr, WNOHANG) == 0; }
    // Puts a build at the module's path as a build does: a new file renamed
    // over the old one, with a time of its own.
    void put_build(const char* name, int step) const {
        const std::string fresh = module + ".new";
        fs::copy_file(trial_module(name), fresh, fs::copy_options::overwrite_existing);
        const time_t when = time(nullptr) + 100 + step;
        timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
        fs::rename(fresh, module);
    }

    // The process id of the program's running trial child, 0 when none runs.
    pid_t trial_child() const {
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // "pid (comm) state ppid ...": the parent follows the closing parenthesis.
            const std::string stat = read_proc_text(entry.path() / "stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent != pid) continue;
            const std::string command = read_proc_text(entry.path() / "cmdline");
            if (command.find(TRIAL_ARGUMENT) != std::string::npos) return std::stoi(name);
        }
        return 0;
    }
    bool exists(pid_t process) const { return kill(process, 0) == 0 || errno == EPERM; }

    e2e::virtual_display screen;
    fs::path root;
    fs::path modules;
    std::string module;
    std::string log;
    pid_t pid = -1;
};

TEST_F(ModuleTrialOnScreen, TheChooserNamesAFaultyModuleAndTheEditorGoesOn) {
    ASSERT_NE(wait_tree("Carregado: " + module).find("Carregado: " + module), std::string::npos);
    const struct Row {
        const char* id;
        std::string said;
    } rows[] = {
        {"zentro-quebra", card_module("crash") + ": caiu no teste: sinal SIGSEGV (acesso inválido à memória)"},
        {"zentro-lixo", card_module("garbage") + ": caiu no teste: sinal SIGSEGV (acesso inválido à memória)"},
        {"zentro-outro-nome", card_module("other") + ": o módulo é 'zentro-outra', não 'zentro-outro-nome'"},
        {"zentro-nulo", card_module("nullid") + ": o id do descritor é NULL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        call("ui_action", {{"name", "Bibliotecas"}});
        ASSERT_NE(wait_tree(std::string(row.id) + ", item").find(std::string(row.id) + ", item"), std::string::npos);
        const json done = call("ui_action", {{"name", row.id}});
        EXPECT_EQ(text_of(done).rfind("Feito", 0), 0u) << done.dump();
        const std::string tree = wait_tree(row.said);
        EXPECT_NE(tree.find(row.said), std::string::npos) << tree;
        ASSERT_TRUE(alive());
    }
    // The controls stay the built-in ones.
    EXPECT_NE(text_of(call("list_block_types", {{"query", "Control.Repeat"}})).find("Control.Repeat"),
              std::string::npos);
}

TEST_F(ModuleTrialOnScreen, HotReloadRefusesAFaultyBuildAndKeepsTheLibrary) {
    ASSERT_NE(wait_tree("Carregado: " + module).find("Carregado: " + module), std::string::npos);
    const std::string failed = "Hot reload falhou, a versão anterior segue carregada: libzentro-teste.so: ";
    // The interface tree names a toast in 127 bytes: a longer one is cut after a whole word.
    const struct Row {
        const char* build;
        const char* reason;
    } rows[] = {
        {"crash", "caiu no teste: sinal SIGSEGV (acesso inválido à\xE2\x80\xA6"},
        {"other", "o módulo é 'zentro-outra', não 'zentro-teste'"},
        {"nullid", "o id do descritor é NULL"},
        {"hang", "travou no teste: sem resposta em 1 s"},
    };
    int step = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.build);
        ASSERT_NO_FATAL_FAILURE(put_build(row.build, ++step));
        const std::string tree = wait_tree(failed + row.reason);
        EXPECT_NE(tree.find(failed + row.reason), std::string::npos) << tree;
        ASSERT_TRUE(alive());
        EXPECT_EQ(text_of(call("get_editor")).find("zentro-outra"), std::string::npos);
    }
    // A good build after them loads.
    ASSERT_NO_FATAL_FAILURE(put_build("teste", ++step));
    const std::string tree = wait_tree("Hot reload: libraries recarregadas");
    EXPECT_NE(tree.find("Hot reload: libraries recarregadas"), std::string::npos) << tree;
}

// A changed module whose init never returns is tried while the editor goes
// on: the agent server, served by the frames, answers while the trial child
// is still running; the build is then refused with its reason.
TEST_F(ModuleTrialOnScreen, HotReloadTriesAChangedModuleWhileTheFramesGoOn) {
    ASSERT_NE(wait_tree("Carregado: " + module).find("Carregado: " + module), std::string::npos);
    const std::string refused =
        "Hot reload falhou, a versão anterior segue carregada: libzentro-teste.so: travou no teste: sem resposta em 1 s";
    // A trial lasts its second: an answer that a loaded machine delays past
    // it is tried again with another build.
    bool answered_during_trial = false;
    for (int step = 1; step <= 3 && !answered_during_trial; step++) {
        SCOPED_TRACE("build " + std::to_string(step));
        ASSERT_NO_FATAL_FAILURE(put_build("hang", step));
        pid_t child = 0;
        const double limit = e2e::now_ms() + DEADLINE_MS;  // a hang guard
        while ((child = trial_child()) == 0 && e2e::now_ms() < limit && alive()) e2e::sleep_ms(5);
        ASSERT_NE(child, 0) << "nenhum teste do módulo começou";
        const json editor = call("get_editor");
        EXPECT_FALSE(text_of(editor).empty()) << editor.dump();
        answered_during_trial = !text_of(editor).empty() && exists(child);
        const std::string tree = wait_tree(refused);
        EXPECT_NE(tree.find(refused), std::string::npos) << tree;
        ASSERT_TRUE(alive());
    }
    EXPECT_TRUE(answered_during_trial) << "o servidor só respondeu depois do teste do módulo";
}

}  // namespace
