// The real program: start-up, its exit statuses and messages, the window size,
// and a clean end on SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../test_files.h"

namespace {

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

std::string temp_path(const char* name) {
    return std::string(::testing::TempDir()) + "zentro_" + std::to_string(getpid()) + "_" + name;
}

// Runs the program with extra environment entries; sends `stop_signal` after
// `stop_after_ms` when it is not 0; kills it after 60 s.
ProgramRun run_program(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
                int stop_signal = 0, int stop_after_ms = 0) {
    std::string out_path = temp_path("out.txt");
    std::string err_path = temp_path("err.txt");
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "none", 1);  // no display: the null backend takes over
        setenv("ZENTRO_MCP_PORT", "0", 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string program = ZT_PROGRAM_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    int waited_ms = 0;
    bool stopped = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        waited_ms += 10;
        // The signal goes once the program has started its frame loop (or after 20 s at the latest).
        bool started = read_file(out_path).find("Backend gráfico") != std::string::npos || waited_ms > 20000;
        if (stop_signal != 0 && !stopped && started && waited_ms >= stop_after_ms) {
            kill(pid, stop_signal);
            stopped = true;
        }
        if (waited_ms > 60000) kill(pid, SIGKILL);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

TEST(Program, RunsWithTheNullBackendUntilAQuitSignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        ProgramRun run = run_program({}, {}, sig, 1500);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Backend gráfico: null\n");
        EXPECT_NE(run.err.find("usando 'null'"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    }
}

TEST(Program, ARefusedBackendModuleEndsAtOnceWithStatusOne) {
    ProgramRun run = run_program({"--backend", "/nonexistent/libnada.so", "projeto.json"}, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The loader's message is all: nothing else has started.
    EXPECT_EQ(run.err.rfind("zentro-graphics: dlopen: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

// A module file cut short names bytes it does not hold; mapped, it would kill
// the program without a word. It is refused with a message naming it.
TEST(Program, ATruncatedBackendModuleIsRefusedWithItsName) {
    const std::string cut = temp_path("libcut-backend.so");
    const uintmax_t size = std::filesystem::file_size(ZT_SCRIPT_BACKEND_PATH);
    for (uintmax_t length : {uintmax_t{40}, size / 2, size - 1}) {
        SCOPED_TRACE(length);
        std::filesystem::copy_file(ZT_SCRIPT_BACKEND_PATH, cut, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(cut, length);
        ProgramRun run = run_program({"--backend", cut}, {});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("zentro-graphics: dlopen: " + cut + ": arquivo truncado", 0), 0u) << run.err;
    }
    std::remove(cut.c_str());
}

// A module cut short where the start-up search finds it is named, and the
// built-in library of its id takes its place.
TEST(Program, ATruncatedModuleInTheStartUpSearchIsNamedAndSkipped) {
    const std::string home = temp_path("home");
    std::filesystem::create_directories(home + "/.zentro");
    const std::string cut = home + "/.zentro/libzentro-control.so";
    std::filesystem::copy_file(ZT_SCRIPT_BACKEND_PATH, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    const std::string report = temp_path("started.txt");
    std::remove(report.c_str());
    ProgramRun run = run_program({"--backend", ZT_SCRIPT_BACKEND_PATH},
                                 {{"HOME", home}, {"ZENTRO_LIBS", ""}, {"ZT_SCRIPT_CLOSE_AT", "2"},
                                  {"ZT_SCRIPT_LIBRARIES", report}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("[zentro] Módulo não carregado: " + cut + ": arquivo truncado"), std::string::npos)
        << run.err;
    EXPECT_NE(read_file(report).find("zentro-control\n"), std::string::npos) << read_file(report);
    std::filesystem::remove_all(home);
}

TEST(Program, ABackendModuleOpensTheWindowAtTheRequestedSize) {
    struct Row {
        const char* size;
        const char* expected;
    } rows[] = {
        {"1024x600", "1024 600 Zentro Editor\n"},
        {"big", "1280 800 Zentro Editor\n"},
        {"800", "1280 800 Zentro Editor\n"},
        {"", "1280 800 Zentro Editor\n"},
        {" 640x 480", "640 480 Zentro Editor\n"},
        {"640x480x2", "640 480 Zentro Editor\n"},
        {"640 x480", "1280 800 Zentro Editor\n"},
        {"99999999999x600", "1280 800 Zentro Editor\n"},  // a width beyond int is not a number read
        {"-5x600", "640 600 Zentro Editor\n"},  // the window block puts its own width in place of one not positive
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        std::string report = temp_path("report.txt");
        std::remove(report.c_str());
        ProgramRun run = run_program({"--backend", ZT_SCRIPT_BACKEND_PATH},
                              {{"ZENTRO_WIN_SIZE", row.size}, {"ZT_SCRIPT_CLOSE_AT", "3"}, {"ZT_SCRIPT_REPORT", report}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Backend gráfico: script\n");
        EXPECT_EQ(read_file(report), row.expected);
    }
}

TEST(Program, RegistersTheBuiltInLibrariesInOrder) {
    // 26 by id (a module first, else the built-in one), then 9 directly.
    const std::string expected =
        "zentro-events\nzentro-control\nzentro-errors\nzentro-input\nzentro-operators\nzentro-number\n"
        "zentro-string\nzentro-variables\nzentro-vector\nzentro-appearance\nzentro-ppm\nzentro-bmp\nzentro-png\n"
        "zentro-image\nzentro-pen\nzentro-fs\nzentro-os\nzentro-socket\nzentro-ssl\nzentro-http\nzentro-archive\n"
        "zentro-tensor\nzentro-ai\nzentro-plot\nzentro-3d\nzentro-shader\n"
        "zentro-base64\nzentro-curves\nzentro-vg\nzentro-svg\nzentro-regex\nzentro-markdown\nzentro-opentype\n"
        "zentro-graphics\nzentro-editor\n";
    std::string report = temp_path("libraries.txt");
    std::remove(report.c_str());
    ProgramRun run = run_program({"--backend", ZT_SCRIPT_BACKEND_PATH},
                                 {{"ZT_SCRIPT_CLOSE_AT", "2"}, {"ZT_SCRIPT_LIBRARIES", report}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(report), expected);
}

TEST(Program, MissingProgramTypesEndWithTheirMessageAndStatusOne) {
    // The module taking the place of "zentro-events" makes every later registration fail.
    ProgramRun run = run_program({}, {{"ZENTRO_LIBS", ZT_STARVING_LIBRARY_DIR}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("blocos Graphics.Input / Editor.Scene / Graphics.Window não encontrados\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
}

TEST(Program, AMainWindowThatDoesNotOpenIsReportedWithStatusOne) {
    ProgramRun run = run_program({"--backend", ZT_SCRIPT_BACKEND_PATH}, {{"ZT_SCRIPT_REFUSE_OPEN", "1"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Graphics.Window: o backend 'script' não abriu a janela"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
}

TEST(Program, ATrailingBackendOptionIsAPathToOpen) {
    ProgramRun run = run_program({"--backend"}, {}, SIGTERM, 1000);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Backend gráfico: null\n");
}

}  // namespace

namespace {

// Width and height from a BMP file's header, or (0, 0).
std::pair<int, int> bmp_size(const std::string& path) {
    std::string data = read_file(path);
    if (data.size() < 26 || data[0] != 'B' || data[1] != 'M') return {0, 0};
    auto read32 = [&](size_t at) {
        return static_cast<int>(static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8 |
                                static_cast<unsigned char>(data[at + 2]) << 16 |
                                static_cast<unsigned char>(data[at + 3]) << 24);
    };
    int height = read32(22);
    return {read32(18), height < 0 ? -height : height};
}

TEST(Program, AScreenshotIsWrittenAndTheProgramEnds) {
    struct Row {
        const char* size;
        int width;
        int height;
    } rows[] = {
        {"", 1024, 768},  // the usual 1280 x 800 made to fit the dummy driver's 1024 x 768 screen
        {"1024x600", 1024, 600},
        {"1280x800", 1280, 800},  // a size asked for is honoured even where it does not fit
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        std::string shot = temp_path("shot.bmp");
        std::remove(shot.c_str());
        ProgramRun run =
            run_program({}, {{"SDL_VIDEODRIVER", "dummy"}, {"ZENTRO_SHOT", shot}, {"ZENTRO_WIN_SIZE", row.size}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Backend gráfico: sdl2\n");
        EXPECT_EQ(bmp_size(shot), std::make_pair(row.width, row.height));
    }
}

}  // namespace
