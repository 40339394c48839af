// The matrix product against OpenBLAS on the same inputs: one thread against
// one thread and all against all. OpenBLAS runs in child processes of this
// program, never in ours (its threads spin for a while after each call and
// would slow whatever runs next in the same process), one child per way of
// choosing its kernel: as the environment sets it (OPENBLAS_CORETYPE may pin
// it), left to itself (the variable unset), and pinned to SkylakeX (its
// fastest kernel on the processors it does not recognise and takes for old
// ones). Every iteration is one round: our product, then each child's, each
// repeated so that a round lasts some milliseconds; the counters are medians
// over the rounds. Each row reports the speeds in GFLOP/s, the ratio of each
// OpenBLAS's time to ours (above 1 we are faster), our AVX2 kernel's speed,
// the largest relative error of our result against a double-precision sum on
// sampled elements, and in its label which kernel each side used. The
// benchmark's own time is our round's. The cost of an empty parallel
// loop is last.
//
// For one-thread figures pin the run to a quiet processor (taskset -c N); the
// children inherit it. After the children's all-thread rounds ours waits
// until they use no processor (their spinning threads have gone to sleep),
// at most 300 ms, and runs one untimed round first to wake up itself.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zt_tensor_matmul.h"
#include "zt_tensor_pool.h"

namespace {

struct shape {
    const char* name;
    int batch, M, N, K;
    bool ta, tb;
    float beta;
};

std::vector<shape> all_shapes() {
    std::vector<shape> shapes;
    for (int n : {32, 48, 64, 96, 128, 256, 512, 1024, 2048})
        shapes.push_back({nullptr, 1, n, n, n, false, false, 0.0f});
    // A small product two 64-column slivers wide.
    shapes.push_back({"64x64x128", 1, 64, 128, 64, false, false, 0.0f});
    shapes.push_back({"512x256x1024", 1, 512, 1024, 256, false, false, 0.0f});
    // Tall and skinny, named M x K x N as above: a thin inner size writes a
    // large C, and a thin C sums a long inner size.
    shapes.push_back({"4096x64x4096", 1, 4096, 4096, 64, false, false, 0.0f});
    shapes.push_back({"4096x4096x64", 1, 4096, 64, 4096, false, false, 0.0f});
    shapes.push_back({"im2col_16x27x4096", 1, 16, 4096, 27, false, false, 0.0f});
    shapes.push_back({"attention_scores_8x128x128x64_tB", 8, 128, 128, 64, false, true, 0.0f});
    shapes.push_back({"attention_values_8x128x64x128", 8, 128, 64, 128, false, false, 0.0f});
    shapes.push_back({"transposed_A_512", 1, 512, 512, 512, true, false, 0.0f});
    shapes.push_back({"transposed_B_512", 1, 512, 512, 512, false, true, 0.0f});
    shapes.push_back({"beta1_512", 1, 512, 512, 512, false, false, 1.0f});
    return shapes;
}

int all_threads() {
    unsigned n = std::thread::hardware_concurrency();
    return n < 1 ? 1 : static_cast<int>(std::min(n, 33u));
}

double flop(const shape& s) { return 2.0 * s.batch * s.M * s.N * s.K; }

// Products per round: about 1 GFLOP, so a round takes several milliseconds
// on one thread.
int repeats(const shape& s) { return static_cast<int>(std::clamp(1e9 / flop(s), 1.0, 20000.0)); }

// Every operand starts on a 64-byte boundary, on both sides: where malloc put
// them differed between the two processes, and a row of C that straddles
// cache lines costs each side differently.
template <typename T>
struct line_aligned {
    using value_type = T;
    line_aligned() = default;
    template <typename U>
    line_aligned(const line_aligned<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    friend bool operator==(const line_aligned&, const line_aligned&) { return true; }
};
using floats = std::vector<float, line_aligned<float>>;

floats random_floats(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    floats v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

struct operands {
    floats A, B, C0;
    int lda, ldb;
    size_t sa, sb, sc;
};

operands make_operands(const shape& s) {
    operands o;
    o.lda = s.ta ? s.M : s.K;
    o.ldb = s.tb ? s.K : s.N;
    o.sa = static_cast<size_t>(s.M) * s.K;
    o.sb = static_cast<size_t>(s.K) * s.N;
    o.sc = static_cast<size_t>(s.M) * s.N;
    o.A = random_floats(o.sa * s.batch, 1);
    o.B = random_floats(o.sb * s.batch, 2);
    o.C0 = random_floats(o.sc * s.batch, 3);
    return o;
}

template <typename F>
double seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- The child: OpenBLAS alone in its process ----

// Prints its kernel's name, then for each request "shape threads" on its
// input runs that many rounds' products and answers their wall time.
int blas_child() {
    std::printf("%s\n", openblas_get_corename());
    std::fflush(stdout);
    std::vector<shape> shapes = all_shapes();
    int last = -1;
    operands o;
    floats C;
    int index = 0, threads = 0;
    while (std::scanf("%d %d", &index, &threads) == 2) {
        if (index < 0 || index >= static_cast<int>(shapes.size())) return 1;
        const shape& s = shapes[index];
        if (index != last) {
            o = make_operands(s);
            C = o.C0;
            last = index;
        }
        openblas_set_num_threads(threads);
        double t = seconds([&] {
            for (int r = repeats(s); r > 0; r--) {
                for (int i = 0; i < s.batch; i++) {
                    cblas_sgemm(CblasRowMajor, s.ta ? CblasTrans : CblasNoTrans, s.tb ? CblasTrans : CblasNoTrans, s.M,
                                s.N, s.K, 1.0f, o.A.data() + i * o.sa, o.lda, o.B.data() + i * o.sb, o.ldb, s.beta,
                                C.data() + i * o.sc, s.N);
                }
            }
        });
        std::printf("%.9f\n", t);
        std::fflush(stdout);
    }
    return 0;
}

// ---- The parent's side of a child ----

struct child {
    const char* way = "";  // "env", "auto", "skx"
    std::string corename;  // empty when it could not be started
    pid_t pid = -1;
    FILE* to = nullptr;
    FILE* from = nullptr;
};

std::string self_path;

// coretype: the value to set, "" to unset, nullptr to leave the environment.
void start_child(child& c, const char* coretype) {
    int down[2], up[2];
    // Close-on-exec: a later child must not hold an earlier one's pipes open.
    if (pipe2(down, O_CLOEXEC) != 0) return;
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]), close(down[1]);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(down[0], 0);
        dup2(up[1], 1);
        if (coretype != nullptr && *coretype == 0) unsetenv("OPENBLAS_CORETYPE");
        if (coretype != nullptr && *coretype != 0) setenv("OPENBLAS_CORETYPE", coretype, 1);
        execl(self_path.c_str(), self_path.c_str(), "--blas-child", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(down[0]);
    close(up[1]);
    if (pid < 0) {
        close(down[1]), close(up[0]);
        return;
    }
    c.pid = pid;
    c.to = fdopen(down[1], "w");
    c.from = fdopen(up[0], "r");
    char name[128] = {};
    if (c.to != nullptr && c.from != nullptr && std::fgets(name, sizeof name, c.from) != nullptr) {
        name[std::strcspn(name, "\n")] = 0;
        c.corename = name;
    }
}

void stop_child(child& c) {
    if (c.to != nullptr) std::fclose(c.to);
    if (c.from != nullptr) std::fclose(c.from);
    if (c.pid > 0) waitpid(c.pid, nullptr, 0);
    c.corename.clear();
    c.pid = -1;
    c.to = nullptr;
    c.from = nullptr;
}

// Seconds of one round in the child; negative when it is gone.
double child_round(child& c, int index, int threads) {
    if (c.corename.empty()) return -1;
    std::fprintf(c.to, "%d %d\n", index, threads);
    std::fflush(c.to);
    double t = -1;
    if (std::fscanf(c.from, "%lf", &t) != 1) {
        stop_child(c);
        return -1;
    }
    return t;
}

// Processor time a child has used so far, in clock ticks; -1 when unknown.
long child_ticks(const child& c) {
    if (c.pid <= 0) return -1;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(c.pid));
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    char text[1024] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    // The fields after the name: state, then ten numbers, then user and
    // system time.
    const char* at = std::strrchr(text, ')');
    unsigned long user = 0, system = 0;
    if (at == nullptr || std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                                     &system) != 2)
        return -1;
    return static_cast<long>(user + system);
}

// As the environment pins it (absent when it pins nothing: "auto" is the
// same), left to itself, pinned to SkylakeX.
std::vector<child> children;

void start_children() {
    children.resize(3);
    children[0].way = "env";
    children[1].way = "auto";
    children[2].way = "skx";
    if (std::getenv("OPENBLAS_CORETYPE") != nullptr) start_child(children[0], nullptr);
    start_child(children[1], "");
    start_child(children[2], "SkylakeX");
}

// Waits until no child uses a processor: OpenBLAS's threads spin for a while
// after each call, longer in wall time the busier the machine is, and would
// slow whatever runs next. Two readings 30 ms apart that agree; at most
// 300 ms (an unpinned run on a busy machine may never see them agree).
void wait_children_idle() {
    auto ticks = [] {
        long sum = 0;
        for (const child& c : children) sum += std::max(0L, child_ticks(c));
        return sum;
    };
    long before = ticks();
    for (int tries = 0; tries < 10; tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        long now = ticks();
        if (now == before) return;
        before = now;
    }
}

void use_threads(int threads) {
    if (zt_tensor_pool_workers() != threads - 1) {
        zt_tensor_pool_stop();
        zt_tensor_pool_start_with(threads - 1);
    }
}

void run_ours(const shape& s, const operands& o, floats& C, zt_tensor_kernel kind, int times) {
    for (; times > 0; times--) {
        for (int i = 0; i < s.batch; i++) {
            zt_tensor_sgemm_with(kind, s.ta, s.tb, s.M, s.N, s.K, 1.0f, o.A.data() + i * o.sa, o.lda,
                                 o.B.data() + i * o.sb, o.ldb, s.beta, C.data() + i * o.sc, s.N);
        }
    }
}

// Largest |ours − exact| / max(|exact|, 1) over up to 512 elements of C, the
// exact one summed in double from the same starting C.
double largest_error(const shape& s, const operands& o, const floats& ours) {
    std::mt19937 gen(4);
    double largest = 0;
    size_t count = o.sc * s.batch;
    for (int n = 0; n < 512; n++) {
        size_t at = gen() % count;
        size_t b = at / o.sc, i = at % o.sc / s.N, j = at % s.N;
        double sum = s.beta * static_cast<double>(o.C0[at]);
        for (int k = 0; k < s.K; k++) {
            double x = s.ta ? o.A[b * o.sa + k * o.lda + i] : o.A[b * o.sa + i * o.lda + k];
            double y = s.tb ? o.B[b * o.sb + j * o.ldb + k] : o.B[b * o.sb + k * o.ldb + j];
            sum += x * y;
        }
        largest = std::max(largest, std::fabs(ours[at] - sum) / std::max(1.0, std::fabs(sum)));
    }
    return largest;
}

void bm_sgemm(benchmark::State& state, int index, int threads) {
    const shape s = all_shapes()[index];
    use_threads(threads);
    operands o = make_operands(s);
    floats ours = o.C0;
    run_ours(s, o, ours, zt_tensor_sgemm_kernel_in_use(), 1);
    double error = largest_error(s, o, ours);
    bool with_avx2 = zt_tensor_kernel_supported(zt_tensor_kernel::avx2);
    floats avx2 = o.C0;
    int times = repeats(s);
    std::vector<double> our_rounds, avx2_rounds;
    std::vector<std::vector<double>> their_rounds(children.size());
    for (auto _ : state) {
        double t = seconds([&] { run_ours(s, o, ours, zt_tensor_sgemm_kernel_in_use(), times); });
        state.SetIterationTime(t);
        our_rounds.push_back(t);
        if (with_avx2) avx2_rounds.push_back(seconds([&] { run_ours(s, o, avx2, zt_tensor_kernel::avx2, times); }));
        bool ran = false;
        for (size_t c = 0; c < children.size(); c++) {
            double theirs = child_round(children[c], index, threads);
            if (theirs > 0) their_rounds[c].push_back(theirs), ran = true;
        }
        if (ran && threads > 1) {
            // A thread that has slept that long wakes slow (a colder
            // processor, perhaps another one): an untimed round first.
            wait_children_idle();
            run_ours(s, o, ours, zt_tensor_sgemm_kernel_in_use(), times);
        }
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(avx2.data());
    }
    double work = flop(s) * times;
    auto gflops = [&](double time) { return time > 0 ? work / time * 1e-9 : 0.0; };
    double our_time = median(our_rounds);
    state.counters["GFLOPs"] = gflops(our_time);
    state.counters["avx2_GFLOPs"] = gflops(median(avx2_rounds));
    std::string label = std::string("ours=") + zt_tensor_kernel_name(zt_tensor_sgemm_kernel_in_use());
    for (size_t c = 0; c < children.size(); c++) {
        // Without a pinning environment the "env" columns are "auto"'s.
        size_t from = children[c].corename.empty() && c == 0 ? 1 : c;
        double theirs = median(their_rounds[from]);
        std::string way = children[c].way;
        state.counters["blas_" + way + "_GFLOPs"] = gflops(theirs);
        state.counters["ratio_" + way] = our_time > 0 ? theirs / our_time : 0.0;
        label += " " + way + "=" + (children[from].corename.empty() ? "none" : children[from].corename);
    }
    state.counters["max_rel_err"] = error;
    state.counters["threads"] = threads;
    state.SetLabel(label);
}

void bm_empty_parallel_for(benchmark::State& state) {
    use_threads(all_threads());
    int32_t n = 4 * zt_tensor_pool_workers() + 4;
    for (auto _ : state) {
        zt_tensor_parallel_for(n, [](void*, int32_t, int32_t) {}, nullptr);
    }
    state.counters["workers"] = zt_tensor_pool_workers();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--blas-child") == 0) return blas_child();
    // OpenBLAS is linked but never called here: only the children run it.
    openblas_set_num_threads(1);
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    self_path = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(argv[0]);
    benchmark::Initialize(&argc, argv);
    start_children();
    std::vector<shape> shapes = all_shapes();
    for (int threads : {1, all_threads()}) {
        for (int i = 0; i < static_cast<int>(shapes.size()); i++) {
            const shape& s = shapes[i];
            // 2048^3 on one thread alone takes most of a second: all threads only.
            if (threads == 1 && s.M == 2048) continue;
            std::string name = s.name != nullptr ? s.name : "square_" + std::to_string(s.M);
            name = "sgemm/" + name + "/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), bm_sgemm, i, threads)->UseManualTime()->Unit(
                benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("empty_parallel_for", bm_empty_parallel_for)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (child& c : children) stop_child(c);
    zt_tensor_pool_stop();
    return 0;
}
