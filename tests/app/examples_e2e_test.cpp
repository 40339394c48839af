// The programs in examples/, each opened in the real program as a user opens
// a .sb file, run headless through the agent server from a copy of the folder
// (the example's input files beside it), and checked by what they print and
// the files they write beside themselves, so that an example never rots.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app_e2e_support.h"

namespace fs = std::filesystem;

namespace {

using e2e::json;

struct example {
    const char* file;
    std::vector<const char*> libraries;  // catalogue cards to load before opening it
    std::vector<const char*> printed;    // lines the console must hold
    std::vector<const char*> written;    // files the run leaves beside the example
    int runs = 1;                        // a second run must print the same again
};

// Names the row in a failure by its file.
void PrintTo(const example& ex, std::ostream* out) { *out << ex.file; }

const example EXAMPLES[] = {
    {"fibonacci.sb", {}, {"fibo de 0 = 0", "fibo de 10 = 55", "fibo de 15 = 610"}, {}},
    {"jogo.sb", {}, {"Fim de jogo! Pontos = "}, {}},
    {"contagem.sb", {}, {"o = 4", "mar = 4", "onda = 3", "fica = 1", "gráfico salvo em = contagem.png"},
     {"contagem.png"}},
    {"imagem.sb", {}, {"largura = 128", "altura = 128", "cor no canto = [18,18,18,255]"}, {"imagem.png"}},
    {"dados.sb", {"zentro-json", "zentro-csv"},
     {"turma = 7º ano B", "alunos = 4", "Carla = 9.5", "soma das notas = 31", "média = 7.75"},
     {"notas.csv"}, 2},
};

// A hang guard, not a timing: the game alone plays for 15 seconds.
constexpr int DEADLINE_MS = 120000;

class Examples : public ::testing::TestWithParam<example> {
  protected:
    void SetUp() override {
        folder = e2e::temp_path("examples", GetParam().file) + ".d";
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy(ZT_EXAMPLES_DIR, folder + "/examples", fs::copy_options::recursive);
        port = e2e::free_port();
        ASSERT_GT(port, 0);
        // The program starts in the working folder, as from a terminal there.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        program = e2e::spawn({ZT_PROGRAM_PATH},
                             {{"SDL_VIDEODRIVER", "dummy"},
                              {"ZENTRO_MCP_PORT", std::to_string(port)},
                              {"XDG_CONFIG_HOME", folder + "/config"},
                              {"ASAN_OPTIONS", "detect_leaks=0"}},
                             folder + "/program.log");
        ASSERT_EQ(chdir(cwd), 0);
        agent.port = port;
        agent.deadline_ms = DEADLINE_MS;
        const double limit = e2e::now_ms() + 60000;
        while (!e2e::post(port, e2e::request("get_editor", json::object())) && e2e::now_ms() < limit) {
            e2e::sleep_ms(50);
        }
    }
    void TearDown() override {
        if (program > 0) {
            kill(program, SIGTERM);
            waitpid(program, nullptr, 0);
        }
        fs::remove_all(folder);
    }

    // Loads a library of the catalogue by its card in "Bibliotecas".
    void load_library(const char* id) {
        agent.call("ui_action", {{"role", "botão"}, {"name", "Bibliotecas"}, {"action", "activate"}});
        agent.wait_tree(id);
        std::string done = e2e::text_of(agent.call("ui_action", {{"role", "item"}, {"name", id}, {"action", "activate"}}));
        ASSERT_EQ(done.rfind("Feito", 0), 0u) << done;
        agent.settle();
    }

    std::string folder;
    int port = 0;
    pid_t program = -1;
    e2e::agent_client agent;
};

TEST_P(Examples, OpensRunsAndPrintsWhatItShows) {
    const example& ex = GetParam();
    const std::string path = folder + "/examples/" + ex.file;
    ASSERT_TRUE(e2e::post(port, e2e::request("get_editor", json::object()))) << "the agent server never answered";
    for (const char* id : ex.libraries) load_library(id);

    // The file's first line says what the example shows.
    const std::vector<uint8_t> bytes = e2e::read_file(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("// ", 0), 0u) << "an example opens with a comment line saying what it shows";

    json opened = agent.call("open_project", {{"path", path}});
    ASSERT_EQ(opened.value("isError", false), false) << opened.dump();
    const std::string status = e2e::text_of(opened);
    EXPECT_EQ(status.find("problema"), std::string::npos) << status;

    std::string first_console;
    for (int run = 0; run < ex.runs; run++) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        agent.call("run");
        json output = json::object();
        const double limit = e2e::now_ms() + DEADLINE_MS;
        do {
            json answer = agent.call("get_output");
            if (answer.contains("structuredContent")) output = answer["structuredContent"];
            if (!output.value("running", true)) break;
            e2e::sleep_ms(100);
        } while (e2e::now_ms() < limit);
        ASSERT_FALSE(output.value("running", true)) << "still running after the guard: " << output.dump();
        const std::string console = output.value("console", std::string());
        EXPECT_EQ(console.find("[ERRO]"), std::string::npos) << console;
        EXPECT_EQ(console.find("[AVISO]"), std::string::npos) << console;
        for (const char* line : ex.printed) EXPECT_NE(console.find(line), std::string::npos) << line << "\n" << console;
        if (run == 0) {
            first_console = console;
        } else {
            EXPECT_EQ(console, first_console) << "a second run must do the same as the first";
        }
    }
    for (const char* name : ex.written) {
        // A script's relative names start from the folder of the file it was opened from.
        const fs::path file = fs::path(folder) / "examples" / name;
        EXPECT_TRUE(fs::is_regular_file(file) && fs::file_size(file) > 0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryExample, Examples, ::testing::ValuesIn(EXAMPLES),
                         [](const ::testing::TestParamInfo<example>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// Every .sb file in examples/ is in the table above, so a new example is run too.
TEST(ExamplesFolder, EveryExampleIsRun) {
    for (const auto& entry : fs::directory_iterator(ZT_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".sb") continue;
        bool listed = false;
        for (const example& ex : EXAMPLES) listed = listed || entry.path().filename() == ex.file;
        EXPECT_TRUE(listed) << entry.path().filename() << " is not run by the examples' test";
    }
}

}  // namespace
