// What the end-to-end tests of the real program share: waiting, finding
// programs, temporary names, a free loopback port, starting and stopping a
// process with its output in a log, the program started in a window, the
// agent server's requests and tool calls, what a shell command prints, the
// window's screenshots, and the lines of the accessibility tree's dump.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using nlohmann::json;

inline void sleep_ms(int ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000L * 1000L};
    nanosleep(&pause, nullptr);
}

// Milliseconds of the monotonic clock, for the tests' deadlines.
inline double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline bool on_path(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A file name in the test folder, unique to this process and the test's tag.
inline std::string temp_path(const char* tag, const char* name) {
    return std::string(::testing::TempDir()) + "zentro_" + tag + "_" + std::to_string(getpid()) + "_" + name;
}

#ifdef ZT_PROGRAM_PATH
// A fresh install folder for the program under test, below its build folder
// so the program can be linked rather than copied: <build>/tests/app/<tag>_<pid>
// with bin/zentro and an empty home/. Answers the folder.
inline std::filesystem::path install_program(const char* tag) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(ZT_PROGRAM_PATH).parent_path() / "tests" / "app" /
                          (std::string(tag) + "_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "home");
    const fs::path program = root / "bin" / "zentro";
    if (link(ZT_PROGRAM_PATH, program.c_str()) != 0) {
        fs::copy_file(ZT_PROGRAM_PATH, program);
        fs::permissions(program, fs::perms::owner_all);
    }
    return root;
}
#endif

// A loopback port that was free a moment ago.
inline int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
            const std::string& log) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        for (std::string& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// True once the condition holds; false after a minute. A hang guard, not a
// timing.
inline bool eventually(const std::function<bool()>& condition) {
    const double deadline = now_ms() + 60000;
    while (!condition()) {
        if (now_ms() > deadline) return false;
        sleep_ms(10);
    }
    return true;
}

// The program at `path` without a window, its agent server on `port` and its
// settings in a folder of its own (named by `tag`); what it prints goes to
// `log`. The caller waits for the agent server to answer.
inline pid_t spawn_headless(const std::string& path, const char* tag, int port, const std::string& log) {
    return spawn({path}, {{"SDL_VIDEODRIVER", "none"}, {"ZENTRO_MCP_PORT", std::to_string(port)},
                          {"XDG_CONFIG_HOME", temp_path(tag, "config")}},
                 log);
}

using environment = std::vector<std::pair<std::string, std::string>>;

// The program in a window on `display`: the agent server on `port`, its own
// settings file, the accessibility tree on, motion off, a 1280 × 800 window
// and no leak report at exit; the entries of `more` come after these, so
// they add to them or override them.
inline environment window_environment(const std::string& display, int port, const std::string& settings,
                                      const environment& more = {}) {
    environment env = {{"DISPLAY", display},
                       {"SDL_VIDEODRIVER", "x11"},
                       {"ZENTRO_MCP_PORT", std::to_string(port)},
                       {"ZENTRO_SETTINGS", settings},
                       {"ZENTRO_A11Y", "1"},
                       {"ZENTRO_REDUCE_MOTION", "1"},
                       {"ZENTRO_WIN_SIZE", "1280x800"},
                       {"ASAN_OPTIONS", "detect_leaks=0"}};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// A socket connected to the loopback port; -1 when nothing listens there.
inline int connect_loopback(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The HTTP request that posts the JSON text to the agent server, whole.
inline std::string post_request(const std::string& text) {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Accept: application/json, text/event-stream\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(text.size()) + "\r\n\r\n" + text;
}

// One JSON-RPC request to the agent server; nullopt when nothing answered.
inline std::optional<json> post(int port, const json& body) {
    const int s = connect_loopback(port);
    if (s < 0) return std::nullopt;
    timeval limit{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string request = post_request(body.dump());
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(s);
        return std::nullopt;
    }
    std::string reply;
    char chunk[4096];
    for (;;) {
        ssize_t n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        reply.append(chunk, static_cast<size_t>(n));
        size_t head = reply.find("\r\n\r\n");
        if (head == std::string::npos) continue;
        std::smatch match;
        std::string headers = reply.substr(0, head);
        if (std::regex_search(headers, match, std::regex("Content-Length: *([0-9]+)", std::regex::icase)) &&
            reply.size() >= head + 4 + std::stoul(match[1].str())) {
            break;
        }
    }
    close(s);
    size_t head = reply.find("\r\n\r\n");
    if (head == std::string::npos) return std::nullopt;
    json parsed = json::parse(reply.substr(head + 4), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}


// The agent server's request calling the tool `tool` with `arguments`.
inline json request(const char* tool, const json& arguments) {
    return json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", arguments}}}};
}

// What a shell command prints on standard output, whole.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    pclose(pipe);
    return out;
}

// The id of the first window on an X display whose name matches `pattern`,
// found by xdotool; "" when none. With `wait`, xdotool waits for one to appear.
inline std::string program_window(const std::string& display, const std::string& pattern = "Zentro",
                                  bool wait = true) {
    std::string id = output_of("export DISPLAY=" + display + "; xdotool search " + (wait ? "--sync " : "") +
                               "--name '" + pattern + "' | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// Stops a started process at once and reaps it.
inline void kill_program(pid_t& pid) {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// The text of a tool's result (its first content item); "" when it has none.
inline std::string text_of(const json& result) {
    return result.contains("content") ? result["content"][0].value("text", "") : "";
}

// The console of an output report's text (run, stop, get_output): the lines
// after "Saida:\n" up to the variables' section, "" for "(vazia)".
inline std::string report_console(const std::string& text) {
    const std::string head = "Rodando: ";
    size_t at = text.find(head);
    at = at == std::string::npos ? std::string::npos : text.find("\nSaida:\n", at);
    if (at == std::string::npos) return "";
    at += 8;
    size_t end = text.rfind("Variaveis:\n");
    if (end == std::string::npos || end < at) end = text.size();
    std::string console = text.substr(at, end - at);
    if (!console.empty() && console.back() == '\n') console.pop_back();  // the report's own line end
    return console == "(vazia)" ? "" : console;
}

// The program's agent server as a test talks to it: the port it answers on
// and how long a wait on it may take before the test gives up.
struct agent_client {
    int port = 0;
    int deadline_ms = 20000;

    // The result of calling the tool; an empty object when nothing answered.
    // An output report's console, which travels in its text, is also put
    // under "console" in its structured content for the tests to read.
    json call(const char* tool, const json& arguments = json::object()) const {
        std::optional<json> reply = post(port, request(tool, arguments));
        json result = reply && reply->contains("result") ? (*reply)["result"] : json::object();
        if (result.contains("structuredContent") && result["structuredContent"].contains("console_bytes")) {
            result["structuredContent"]["console"] = report_console(text_of(result));
        }
        return result;
    }
    // Two answered requests: the program has run at least one whole frame
    // (input drained, handled, drawn) after everything sent before.
    void settle() const {
        for (int i = 0; i < 2; i++) post(port, json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "ping"}});
    }
    // Polls the interface tree's text until it holds (or, with `absent`,
    // lacks) `text`; the tree seen last either way.
    std::string wait_tree(const std::string& text, bool absent = false) const {
        std::string tree;
        const double limit = now_ms() + deadline_ms;
        do {
            tree = text_of(call("ui_tree"));
            if (!tree.empty() && (tree.find(text) != std::string::npos) != absent) break;
            sleep_ms(30);
        } while (now_ms() < limit);
        return tree;
    }
    // Runs the stack and polls get_output until the run is over; the last
    // answer's structured content ("running" still true when the deadline
    // passed first), an empty object when none came.
    json run_stack(int stack) const {
        call("run", {{"stack", stack}});
        json output = json::object();
        const double limit = now_ms() + deadline_ms;
        do {
            json answer = call("get_output");
            if (answer.contains("structuredContent")) output = answer["structuredContent"];
            if (!output.value("running", true)) break;
            sleep_ms(30);
        } while (now_ms() < limit);
        return output;
    }
    // The program at `program` in a window on `display` (window_environment,
    // then `more`), with a fresh settings file, writing its window to `shot` every
    // `shot_step`th frame (the name has no number, so the file is always the
    // latest), its agent server on a free port; returns once get_editor
    // answers or the deadline passed. -1 when no port was free.
    pid_t launch_in_window(const std::string& program, const std::string& display, const std::string& settings,
                           const std::string& shot, int shot_step, const environment& more, const std::string& log) {
        std::remove(settings.c_str());
        std::remove(shot.c_str());
        port = free_port();
        if (port <= 0) return -1;
        environment extra = more;
        extra.insert(extra.end(), {{"ZENTRO_SHOT", shot},
                                   {"ZENTRO_SHOT_FRAMES", "1"},
                                   {"ZENTRO_SHOT_STEP", std::to_string(shot_step)},
                                   {"ZENTRO_SHOT_COUNT", "2000000000"}});
        pid_t pid = spawn({program}, window_environment(display, port, settings, extra), log);
        const double limit = now_ms() + deadline_ms;
        while (!post(port, request("get_editor", json::object())) && now_ms() < limit) sleep_ms(20);
        return pid;
    }
};

// A colour of a picture; (-1, -1, -1) stands for a point outside it.
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::string show(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// An RGB picture, top row first: a screenshot or an image file's decoding.
struct Picture {
    int w = 0, h = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return {-1, -1, -1};
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    }
};

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The bytes of a file; none when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && info.st_size > 0) {
        bytes.resize(static_cast<size_t>(info.st_size));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    }
    std::fclose(file);
    return bytes;
}

// The window's 32-bit BMP as the program writes it (ZENTRO_SHOT), when the file
// is whole: the program rewrites it all the time, so a short or half-written
// file is simply read again later.
inline std::optional<Picture> read_shot(const std::string& path) {
    std::vector<uint8_t> bytes = read_file(path);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || le32(bytes, 2) != bytes.size()) return std::nullopt;
    const uint32_t offset = le32(bytes, 10);
    const int w = static_cast<int>(le32(bytes, 18));
    const auto height = static_cast<int32_t>(le32(bytes, 22));
    const int h = height > 0 ? height : -height;
    const int bits = bytes[28] | bytes[29] << 8;
    if (bits != 32 || w <= 0 || h <= 0 ||
        static_cast<size_t>(offset) + static_cast<size_t>(w) * static_cast<size_t>(h) * 4 > bytes.size()) {
        return std::nullopt;
    }
    Picture picture{w, h, {}};
    picture.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; y++) {
        const int row = height > 0 ? h - 1 - y : y;
        for (int x = 0; x < w; x++) {
            const size_t i = offset + (static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
            picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = {
                bytes[i + 2], bytes[i + 1], bytes[i]};
        }
    }
    return picture;
}

// What `read` makes of the file at `path` once it was written after this call
// began (the program rewrites its screenshot file); nullopt after the deadline.
template <typename Read>
auto fresh_file(const std::string& path, int deadline_ms, Read read) -> decltype(read(path)) {
    timespec asked{};
    clock_gettime(CLOCK_REALTIME_COARSE, &asked);  // the clock file times come from
    const double limit = now_ms() + deadline_ms;
    while (now_ms() < limit) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 &&
            (info.st_mtim.tv_sec > asked.tv_sec ||
             (info.st_mtim.tv_sec == asked.tv_sec && info.st_mtim.tv_nsec > asked.tv_nsec))) {
            if (auto picture = read(path)) return picture;
        }
        sleep_ms(20);
    }
    return std::nullopt;
}

// One node line of the accessibility tree's dump: its text and rectangle.
struct Node {
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;
};

// The lines of the tree's dump: "description  [x,y wxh]".
inline std::vector<Node> parse_tree(const std::string& dump) {
    std::vector<Node> nodes;
    std::istringstream lines(dump);
    std::string line;
    const std::regex shape(R"(^\s*(.*)  \[(-?[0-9]+),(-?[0-9]+) ([0-9]+)x([0-9]+)\]$)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, shape)) continue;
        nodes.push_back({m[1].str(), std::stoi(m[2].str()), std::stoi(m[3].str()), std::stoi(m[4].str()),
                         std::stoi(m[5].str())});
    }
    return nodes;
}

// The first node whose text starts with `prefix`, after the node whose text
// starts with `after` when that is given.
inline std::optional<Node> find_node(const std::vector<Node>& nodes, const std::string& prefix,
                                     const std::string& after = "") {
    bool seen = after.empty();
    for (const Node& node : nodes) {
        if (!seen) {
            seen = node.text.starts_with(after);
            continue;
        }
        if (node.text.starts_with(prefix)) return node;
    }
    return std::nullopt;
}

// The latest screenshot at `shot` kept as a PNG named `name` in the folder
// ZENTRO_E2E_SHOTS names, when it names one, for a person to look at. The
// program rewrites the file all the time: a whole copy is converted.
inline void keep_shot(const std::string& shot, const char* name) {
    const char* folder = std::getenv("ZENTRO_E2E_SHOTS");
    if (folder == nullptr || folder[0] == '\0' || !on_path("convert")) return;
    const std::string copy = shot + ".kept.bmp";
    for (int tries = 0; tries < 20; tries++) {
        output_of("cp '" + shot + "' '" + copy + "'");
        if (read_shot(copy)) break;
        sleep_ms(50);
    }
    output_of("convert '" + copy + "' '" + std::string(folder) + "/" + name + "' 2>/dev/null");
    std::remove(copy.c_str());
}

// A virtual X display of its own (Xvfb, 1600 x 1000 unless told), stopped with the object.
struct virtual_display {
    std::string name;  // ":N"
    pid_t server = -1;

    // Starts Xvfb on the first free display number from `first` on; false when
    // none answers.
    bool start(int first, const std::string& log, const std::string& size = "1600x1000x24") {
        std::string socket_path;
        for (int n = first; n < first + 300; n++) {
            if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0) {
                name = ":" + std::to_string(n);
                socket_path = "/tmp/.X11-unix/X" + std::to_string(n);
                break;
            }
        }
        if (name.empty()) return false;
        server = spawn({"Xvfb", name, "-screen", "0", size, "-nolisten", "tcp"}, {}, log);
        for (int i = 0; i < 500 && access(socket_path.c_str(), F_OK) != 0; i++) sleep_ms(20);
        return access(socket_path.c_str(), F_OK) == 0;
    }
    ~virtual_display() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
};

// What an on-screen test needs besides Xvfb.
enum class screen_needs { xvfb, xdotool };

// Starts `screen` for an on-screen test, on the first free display from
// `first` + pid % 100: skips the test when Xvfb (and xdotool, when needed)
// is missing, fails it when Xvfb does not start. The test goes on only when
// this answers true.
inline bool start_screen(virtual_display& screen, screen_needs needs, int first, const std::string& log,
                         const std::string& size = "1600x1000x24") {
    bool up = false;
    [&] {
        if (needs == screen_needs::xdotool && (!on_path("Xvfb") || !on_path("xdotool"))) {
            GTEST_SKIP() << "Xvfb e xdotool são necessários";
        }
        if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb é necessário";
        ASSERT_TRUE(screen.start(first + getpid() % 100, log, size)) << "Xvfb não iniciou";
        up = true;
    }();
    return up;
}

// A test of the program started headless (spawn_headless) with its agent
// server answering: SetUp starts it, TearDown ends it with `quit_signal` and
// waits for it. `tag` names the run's temporary files.
class headless_program_test : public ::testing::Test {
  protected:
    headless_program_test(std::string path, const char* tag, int quit_signal = SIGKILL)
        : path_(std::move(path)), tag_(tag), quit_signal_(quit_signal) {}

    void SetUp() override {
        port = free_port();
        log = temp_path(tag_, "log.txt");
        program = spawn_headless(path_, tag_, port, log);
        ASSERT_TRUE(eventually([&] { return post(port, request("get_output", json::object())).has_value(); }))
            << "the agent server never answered";
    }
    void TearDown() override {
        if (program > 0) {
            kill(program, quit_signal_);
            int status = 0;
            waitpid(program, &status, 0);
        }
    }

    // The tool's structured answer; an empty object when nothing answered.
    json call(const char* tool, const json& arguments = json::object()) {
        return agent_client{port}.call(tool, arguments).value("structuredContent", json::object());
    }
    // The new block's id, -1 (and a failure) when none was made.
    int add(const json& arguments) {
        json answer = call("add_block", arguments);
        EXPECT_TRUE(answer.contains("block")) << arguments.dump();
        return answer.value("block", -1);
    }
    bool running() { return call("get_output").value("running", false); }
    std::string console() { return call("get_output").value("console", std::string("?")); }

    int port = 0;
    std::string log;
    pid_t program = -1;

  private:
    std::string path_;
    const char* tag_;
    int quit_signal_;
};

}  // namespace e2e
