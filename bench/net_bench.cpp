// Downloads of 64 MiB from a server on 127.0.0.1, plain and over TLS:
// Http.Download (its worker writes the part file and renames it) against
// `curl -o` on the same server in the same run, both into files of one
// temporary folder. After the runs the ratio of our best time to curl's is
// printed for each; the target is at most 1.5.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "../tests/libraries/net_test_certs.h"
#include "../tests/libraries/net_test_server.h"
#include "zt_block.h"
#include "zt_http.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_socket.h"
#include "zt_ssl.h"
#include "zt_type.h"

namespace {

// 64u << 20 is 67,108,864 bytes; it is the length of the served body and the exact size a finished
// file must have.
constexpr size_t BODY_SIZE = 64u << 20;

// Everything the runs share: a temporary folder with the CA bundle, the two
// servers, and a runtime with the network libraries.
struct bench_world {
    std::string folder;
    std::string bundle;
    nettest::key_and_cert ca = nettest::make_ca();
    std::unique_ptr<nettest::scripted_server> plain;
    std::unique_ptr<nettest::scripted_server> tls;
    zt_runtime_context* runtime = nullptr;
    // Indexed by the over_tls flag, 0 for plain and 1 for TLS. 1e30 means no run of that kind has
    // finished, and main tests for it.
    double best_ours[2] = {1e30, 1e30};  // seconds, plain and TLS
    double best_curl[2] = {1e30, 1e30};

    bench_world() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/zentro-net-bench-XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::create_directories(folder + "/certs");
        bundle = folder + "/certs/ca-bundle.crt";
        // The temporary stream closes at the end of this statement, so the bundle is complete on
        // disk before a server or download starts.
        std::ofstream(bundle) << ca.pem();
        setenv("ZENTRO_APPDIR", folder.c_str(), 1);
        const std::string body(BODY_SIZE, 'z');
        const std::string bytes = nettest::answer(200, body);
        plain = std::make_unique<nettest::scripted_server>(std::vector<nettest::canned>{{.bytes = bytes}});
        nettest::key_and_cert server =
            nettest::make_cert("servidor", &ca, -1, 30, "DNS:localhost,IP:127.0.0.1", false);
        // Both servers are given the same answer bytes, so the plain and TLS runs differ in
        // transport and not in content.
        tls = std::make_unique<nettest::scripted_server>(std::vector<nettest::canned>{{.bytes = bytes}},
                                                         nettest::server_context(server));
        zt_runtime_create(&runtime, nullptr);
        zt_library_register(runtime, zt_socket_descriptor());
        zt_library_register(runtime, zt_ssl_descriptor());
        zt_library_register(runtime, zt_http_descriptor());
    }
    // The runtime goes first, while both servers still exist, and the folder last. The error_code
    // overload keeps a failed removal from throwing out of the destructor.
    ~bench_world() {
        zt_runtime_destroy(&runtime);
        tls.reset();
        plain.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string url(bool over_tls) const {
        return over_tls ? "https://localhost:" + std::to_string(tls->port()) + "/grande"
                        : plain->url("/grande");
    }
};

// Built on the first call, which run_download makes before its loop, so making the body and
// certificates is not timed.
bench_world& world() {
    static bench_world shared;
    return shared;
}

// Text number i becomes the default of input i. The caller owns the block and must destroy it with
// the same runtime.
zt_block* text_block(zt_runtime_context* runtime, const char* type, std::initializer_list<const char*> texts) {
    zt_block* block = zt_block_create(runtime, zt_type_find(runtime, type));
    int i = 0;
    for (const char* text : texts) {
        zt_value value = zt_value_text(text);
        zt_block_set_input_default(block, i++, &value);
        zt_value_destroy(&value);
    }
    return block;
}

// One Http.Download to the file, polled until done; false on an error.
bool download_ours(const std::string& url, const std::string& file) {
    zt_runtime_context* runtime = world().runtime;
    // The three blocks are not wired together: the same file path given to each is what ties the
    // polling and the error check to this download.
    zt_block* start = text_block(runtime, "Http.Download", {url.c_str(), file.c_str()});
    zt_block* done = text_block(runtime, "Http.Done", {file.c_str()});
    zt_block* error = text_block(runtime, "Http.Error", {file.c_str()});
    zt_block_evaluate(start, runtime);
    // An error at the start skips the polling loop, so only a download that was started is waited
    // for.
    bool ok = zt_runtime_error(runtime)[0] == '\0';
    while (ok) {
        zt_block_evaluate(done, runtime);
        if (done->outputs[0].as.i != 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    zt_block_evaluate(error, runtime);
    // Leaving the loop only means the download ended; success also needs an error text that is
    // present and empty.
    ok = ok && error->outputs[0].as.s != nullptr && error->outputs[0].as.s[0] == '\0';
    if (!ok) std::fprintf(stderr, "download: %s %s\n", zt_runtime_error(runtime), error->outputs[0].as.s);
    zt_block_destroy(start, runtime);
    zt_block_destroy(done, runtime);
    zt_block_destroy(error, runtime);
    return ok;
}

// The time taken around this call includes starting the curl process, not just its transfer.
bool download_curl(const std::string& url, const std::string& file, bool over_tls) {
    const pid_t child = fork();
    if (child == 0) {
        if (over_tls) {
            // With -f an HTTP error status becomes a nonzero exit, and --cacert makes curl accept
            // the certificate signed by the CA made for this run.
            execlp("curl", "curl", "-s", "-f", "--cacert", world().bundle.c_str(), "-o", file.c_str(), url.c_str(),
                   static_cast<char*>(nullptr));
        } else {
            execlp("curl", "curl", "-s", "-f", "-o", file.c_str(), url.c_str(), static_cast<char*>(nullptr));
        }
        // Reached only when execlp fails. _exit skips static destructors, which in this child
        // would otherwise delete the folder the parent is still using.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void run_download(benchmark::State& state, bool ours) {
    const bool over_tls = state.range(0) != 0;
    bench_world& w = world();
    const std::string file = w.folder + (ours ? "/nosso.bin" : "/curl.bin");
    for (auto _ : state) {
        // Removed before the clock starts, so an earlier run's file can neither pass the size
        // check nor count in the best time.
        std::filesystem::remove(file);
        const auto begin = std::chrono::steady_clock::now();
        const bool ok = ours ? download_ours(w.url(over_tls), file) : download_curl(w.url(over_tls), file, over_tls);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // The order matters: file_size throws on a missing file, so it is asked only after the
        // download reported success.
        if (!ok || std::filesystem::file_size(file) != BODY_SIZE) {
            state.SkipWithError("download failed");
            break;
        }
        double& best = ours ? w.best_ours[over_tls] : w.best_curl[over_tls];
        best = std::min(best, seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BODY_SIZE));
}

void BM_DownloadOurs(benchmark::State& state) { run_download(state, true); }
void BM_DownloadCurl(benchmark::State& state) { run_download(state, false); }

// Arg 0 is plain and 1 is TLS. Real time is needed because the transfer runs in a worker or a
// child process, which the main thread's CPU time would miss.
BENCHMARK(BM_DownloadOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadCurl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench_world& w = world();
    const char* names[] = {"http", "https"};
    for (int kind = 0; kind < 2; kind++) {
        // A kind is left out when either side has no time, as when a filter excluded it or its
        // first run failed.
        if (w.best_ours[kind] >= 1e30 || w.best_curl[kind] >= 1e30) continue;
        // Best times of 0.120 s and 0.100 s print as 120.0 ms, 100.0 ms and ratio 1.20. A ratio
        // over the target is only printed; the exit status stays 0.
        std::printf("64 MiB %s: ours %.1f ms, curl %.1f ms, ratio %.2f (target <= 1.5)\n", names[kind],
                    w.best_ours[kind] * 1e3, w.best_curl[kind] * 1e3, w.best_ours[kind] / w.best_curl[kind]);
    }
    return 0;
}
