// The agent server under load: eight clients send 1,000 requests in all
// (tools/list, get_output, add_block), each on its own loopback connection,
// while the editor keeps running frames; the frame time is compared with
// idle frames of the same editor before the load and after it (with the
// blocks the clients added). Also the dispatcher alone per request kind.
//
// Two frame loops:
// - Paced: the loop as the program runs it. The editor's frame, its drawing,
//   the SDL2 backend's render slot (software renderer on SDL's dummy video
//   driver: rasterising, upload, present) and the 60 Hz pacing. The frame
//   time is start to start of consecutive frames, what a user sees; the
//   work_us counters are the part before the pacing wait.
// - Unpaced: the editor's frame and draw list only, as fast as they go. Each
//   frame then takes whatever requests arrived since the last, so this shows
//   the server's cost per request against a near-empty frame.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host_test_support.h"
#include "zt_appearance.h"
#include "zt_block.h"
#include "zt_control.h"
#include "zt_draw_list.h"
#include "zt_editor_internal.h"
#include "zt_editor_frame.h"
#include "zt_editor_library.h"
#include "zt_events.h"
#include "zt_gfx.h"
#include "zt_library.h"
#include "zt_main_window.h"
#include "zt_mcp.h"
#include "zt_operators.h"
#include "zt_runtime.h"
#include "zt_sdl2.h"
#include "zt_variables.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = 8;
constexpr int REQUESTS = 1000;
constexpr int IDLE_FRAMES = 2000;
constexpr int PACED_IDLE_FRAMES = 60;  // one second at 60 Hz
constexpr int WINDOW_W = 1280;
constexpr int WINDOW_H = 800;

// The SDL2 backend with one window on the dummy video driver and the software
// renderer, fonts from the build tree. It is the graphics layer's backend
// meanwhile, so the editor measures its texts with the fonts it draws with.
class SoftwareWindow {
public:
    SoftwareWindow() {
        sdl2_set_environment("dummy", "software");
        zt_gfx_set_backend(zt_sdl2_backend());
        if (zt_sdl2_init()) window_ = zt_sdl2_open_window("bench", WINDOW_W, WINDOW_H);
    }
    ~SoftwareWindow() {
        zt_sdl2_shutdown();
        zt_gfx_set_backend(zt_gfx_null_backend());
    }
    SoftwareWindow(const SoftwareWindow&) = delete;
    SoftwareWindow& operator=(const SoftwareWindow&) = delete;
    void* window() const { return window_; }

private:
    void* window_ = nullptr;
};

// A headless editor with the standard libraries and its agent server on a free loopback port.
class BenchEditor {
public:
    BenchEditor() {
        setenv("ZENTRO_MCP_PORT", "0", 1);
        setenv("ZENTRO_REDUCE_MOTION", "1", 1);
        zt_runtime_create(&context_, nullptr);
        for (const zt_library_descriptor* descriptor :
             {zt_gfx_descriptor(), zt_editor_descriptor(), zt_events_descriptor(), zt_control_descriptor(),
              zt_operators_descriptor(), zt_variables_descriptor(), zt_appearance_descriptor()}) {
            zt_library_register(context_, descriptor);
        }
        scene_ = zt_block_create(context_, zt_type_find(context_, "Editor.Scene"));
        input_ = zt_block_create(context_, zt_type_find(context_, "Graphics.Input"));
        editor_ = static_cast<zt_editor*>(scene_->state);
        zt_mcp_server_listen(editor_->mcp, 0);
        port_ = zt_mcp_server_port(editor_->mcp);
    }
    ~BenchEditor() {
        if (input_ != nullptr) zt_block_destroy(input_, context_);
        if (scene_ != nullptr) zt_block_destroy(scene_, context_);
        zt_runtime_destroy(&context_);
    }
    BenchEditor(const BenchEditor&) = delete;
    BenchEditor& operator=(const BenchEditor&) = delete;

    // One editor frame: input, the agent poll and the VM slice, then the main
    // window's drawing, as the frame loop runs them; with a window, the draw
    // list is rendered and shown there.
    void frame(void* window = nullptr) {
        zt_editor_frame(editor_, input_, -1);
        zt_draw_list* list = nullptr;
        if (zt_editor_draw(scene_, context_, &list) && window != nullptr) zt_sdl2_render(window, list);
        if (list != nullptr) zt_draw_list_release(list);
    }
    void set_window_size(int w, int h) {
        editor_->window_w = w;
        editor_->window_h = h;
    }
    zt_editor* editor() { return editor_; }
    int port() const { return port_; }
    // A request through the dispatcher, without a socket; the reply is dropped.
    void dispatch(const std::string& body) {
        int status = 0;
        std::free(zt_mcp_jsonrpc_dispatch(editor_->mcp, body.c_str(), nullptr, &status));
    }

private:
    zt_runtime_context* context_ = nullptr;
    zt_block* scene_ = nullptr;
    zt_block* input_ = nullptr;
    zt_editor* editor_ = nullptr;
    int port_ = 0;
};

std::string request_body(int i) {
    switch (i % 3) {
        case 0: return R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
        case 1: return R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_output"}})";
        default:
            return R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"add_block","arguments":)"
                   R"({"type":"Variables.Change","inputs":["n",1]}}})";
    }
}

// Sends one request on its own connection; true when a 200 answer with a JSON-RPC result came back.
bool exchange(int port, const std::string& body) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return false;
    }
    std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string response;
    char buffer[16384];
    ssize_t n;
    while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) response.append(buffer, static_cast<size_t>(n));
    close(s);
    if (response.compare(0, 15, "HTTP/1.1 200 OK") != 0) return false;
    size_t h = response.find("\r\n\r\n");
    if (h == std::string::npos) return false;
    auto reply = nlohmann::json::parse(response.substr(h + 4), nullptr, false);
    return !reply.is_discarded() && reply.contains("result");
}

struct FrameStats {
    double mean_us = 0;    // frame time: start of one frame to the start of the next
    double max_us = 0;
    double median_us = 0;
    double p99_us = 0;
    double work_us = 0;    // the part of a frame before the pacing wait
    double cpu_us = 0;     // the frame thread's own processor time per frame
    int frames = 0;
};

double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Frames until `done` (and at least `at_least`): with a window, paced as the
// program runs them (rendered into the window, then the 60 Hz wait); without
// one, unpaced (the draw list only, back to back). On a loaded machine the
// wall time of a frame also holds the time the thread waited for a processor;
// the processor time per frame tells the work apart from that wait.
template <typename Done>
FrameStats run_frames(BenchEditor& bench, void* window, Done done, int at_least) {
    FrameStats stats;
    std::vector<double> times;
    times.reserve(static_cast<size_t>(at_least) + 1024);
    double total = 0, work = 0;
    double cpu_start = thread_cpu_us();
    while (stats.frames < at_least || !done()) {
        auto start = Clock::now();
        bench.frame(window);
        work += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (window != nullptr) zt_sdl2_frame_pace();
        double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        total += us;
        times.push_back(us);
        stats.max_us = std::max(stats.max_us, us);
        stats.frames++;
    }
    stats.cpu_us = (thread_cpu_us() - cpu_start) / stats.frames;
    stats.mean_us = total / stats.frames;
    stats.work_us = work / stats.frames;
    std::sort(times.begin(), times.end());
    stats.median_us = times[times.size() / 2];
    stats.p99_us = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    return stats;
}

// Eight clients send REQUESTS requests in all, body(i) for request i, while
// the editor runs frames; the frames are compared with idle frames of the
// same editor before the load (its tab as it starts) and after it (the tab
// with what the clients added, which every frame then draws).
template <typename Body>
void frames_under_load(benchmark::State& state, Body body, bool paced) {
    for (auto _ : state) {
        std::unique_ptr<SoftwareWindow> software;
        if (paced) {
            software = std::make_unique<SoftwareWindow>();
            if (software->window() == nullptr) {
                state.SkipWithError("no SDL2 window on the dummy video driver");
                return;
            }
        }
        void* window = software != nullptr ? software->window() : nullptr;
        BenchEditor bench;
        if (bench.port() == 0) {
            state.SkipWithError("no loopback port");
            return;
        }
        if (paced) bench.set_window_size(WINDOW_W, WINDOW_H);
        int idle_frames = paced ? PACED_IDLE_FRAMES : IDLE_FRAMES;
        run_frames(bench, window, [] { return true; }, paced ? 10 : 100);  // the first layout, fonts and caches
        FrameStats idle = run_frames(bench, window, [] { return true; }, idle_frames);

        std::atomic<int> finished{0};
        std::atomic<int> well_formed{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < CLIENTS; c++) {
            clients.emplace_back([&, c] {
                for (int i = c; i < REQUESTS; i += CLIENTS) {
                    if (exchange(bench.port(), body(i))) well_formed++;
                    finished++;
                }
            });
        }
        auto start = Clock::now();
        FrameStats load = run_frames(bench, window, [&] { return finished.load() == REQUESTS; }, 1);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        for (std::thread& client : clients) client.join();

        // Idle again with the blocks the clients added, which every frame now draws.
        FrameStats idle_after = run_frames(bench, window, [] { return true; }, idle_frames);

        state.SetIterationTime(seconds);
        state.counters["answers_well_formed"] = well_formed.load();
        state.counters["requests_per_s"] = REQUESTS / seconds;
        state.counters["frames"] = load.frames;
        state.counters["idle_frame_us"] = idle.mean_us;
        state.counters["idle_after_frame_us"] = idle_after.mean_us;
        state.counters["load_frame_us"] = load.mean_us;
        state.counters["load_frame_max_us"] = load.max_us;
        state.counters["load_vs_idle"] = load.mean_us / idle.mean_us;
        state.counters["load_vs_idle_after"] = load.mean_us / idle_after.mean_us;
        state.counters["idle_frame_median_us"] = idle.median_us;
        state.counters["load_frame_median_us"] = load.median_us;
        state.counters["idle_frame_p99_us"] = idle.p99_us;
        state.counters["load_frame_p99_us"] = load.p99_us;
        state.counters["idle_frame_cpu_us"] = idle.cpu_us;
        state.counters["idle_after_frame_cpu_us"] = idle_after.cpu_us;
        state.counters["load_frame_cpu_us"] = load.cpu_us;
        state.counters["load_vs_idle_cpu"] = load.cpu_us / idle.cpu_us;
        if (paced) {
            state.counters["idle_work_us"] = idle.work_us;
            state.counters["idle_after_work_us"] = idle_after.work_us;
            state.counters["load_work_us"] = load.work_us;
            state.counters["load_vs_idle_work"] = load.work_us / idle.work_us;
            state.counters["load_vs_idle_after_work"] = load.work_us / idle_after.work_us;
        }
    }
}

std::string ping_body(int) { return R"({"jsonrpc":"2.0","id":1,"method":"ping"})"; }

void BM_PacedFramesWhileEightClientsSendAThousandRequests(benchmark::State& state) {
    frames_under_load(state, request_body, true);
}
BENCHMARK(BM_PacedFramesWhileEightClientsSendAThousandRequests)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FramesWhileEightClientsSendAThousandRequests(benchmark::State& state) {
    frames_under_load(state, request_body, false);
}
BENCHMARK(BM_FramesWhileEightClientsSendAThousandRequests)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor the transport sets: the same load of requests that do nothing
// (ping), so the frames hold only the accepting, reading, answering and
// closing of the connections on the frame thread.
void BM_FramesWhileEightClientsSendAThousandPings(benchmark::State& state) {
    frames_under_load(state, ping_body, false);
}
BENCHMARK(BM_FramesWhileEightClientsSendAThousandPings)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The dispatcher alone, per request kind, on the editor's tools.
void BM_Dispatch(benchmark::State& state) {
    BenchEditor bench;
    std::string body = request_body(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int status = 0;
        char* reply = zt_mcp_jsonrpc_dispatch(bench.editor()->mcp, body.c_str(), nullptr, &status);
        benchmark::DoNotOptimize(reply);
        std::free(reply);
    }
}
BENCHMARK(BM_Dispatch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The work of one agent edit without sockets: add_block through the
// dispatcher, then the frame that shows it, on a tab that starts with
// range(0) blocks and grows by one per iteration; against idle frames of the
// same editor and tab.
void BM_AddBlockThenFrame(benchmark::State& state) {
    BenchEditor bench;
    std::string body = request_body(2);
    for (int i = 0; i < state.range(0); i++) bench.dispatch(body);
    for (int i = 0; i < 10; i++) bench.frame();
    for (auto _ : state) {
        bench.dispatch(body);
        bench.frame();
    }
}
BENCHMARK(BM_AddBlockThenFrame)->Arg(0)->Arg(300)->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_IdleFrame(benchmark::State& state) {
    BenchEditor bench;
    std::string body = request_body(2);
    for (int i = 0; i < state.range(0); i++) bench.dispatch(body);
    for (int i = 0; i < 10; i++) bench.frame();
    for (auto _ : state) bench.frame();
}
BENCHMARK(BM_IdleFrame)->Arg(0)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
