// The matrix product against OpenBLAS on the same inputs in the same run: one
// thread against one thread and all against all. OpenBLAS runs twice: as the
// environment sets it (OPENBLAS_CORETYPE may pin it to an older kernel) and, in
// a second copy loaded into a namespace of its own with those variables unset,
// with the best kernel it finds for this processor. Each iteration runs our
// kernel in use, our AVX2 kernel, and both OpenBLAS copies, interleaved. Each
// row reports the speeds in GFLOP/s, the ratios of our time to each OpenBLAS's
// ("ratio" as pinned, "ratio_best" unpinned; above 1 we are faster), the
// largest relative error of our result against OpenBLAS's
// (|ours − theirs| / max(|theirs|, 1)), and in its label which kernel each side
// used. The benchmark's own time is ours. The cost of an empty parallel loop is
// last.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <dlfcn.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cmath>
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

int all_threads() {
    unsigned n = std::thread::hardware_concurrency();
    return n < 1 ? 1 : static_cast<int>(std::min(n, 33u));
}

// The second OpenBLAS, free to choose its own kernel; null members when it
// could not be loaded (then its columns read 0).
struct unpinned_blas {
    decltype(&cblas_sgemm) sgemm = nullptr;
    decltype(&openblas_set_num_threads) set_threads = nullptr;
    decltype(&openblas_get_corename) corename = nullptr;
};

const unpinned_blas& best_blas() {
    static const unpinned_blas blas = [] {
        unpinned_blas b;
        // The pinned copy is already initialised; the variables only steer the
        // copy loaded next.
        std::string coretype = std::getenv("OPENBLAS_CORETYPE") ? std::getenv("OPENBLAS_CORETYPE") : "";
        std::string l2 = std::getenv("OPENBLAS_L2_SIZE") ? std::getenv("OPENBLAS_L2_SIZE") : "";
        unsetenv("OPENBLAS_CORETYPE");
        unsetenv("OPENBLAS_L2_SIZE");
        void* h = dlmopen(LM_ID_NEWLM, "libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!coretype.empty()) setenv("OPENBLAS_CORETYPE", coretype.c_str(), 1);
        if (!l2.empty()) setenv("OPENBLAS_L2_SIZE", l2.c_str(), 1);
        if (h == nullptr) return b;
        b.sgemm = reinterpret_cast<decltype(b.sgemm)>(dlsym(h, "cblas_sgemm"));
        b.set_threads = reinterpret_cast<decltype(b.set_threads)>(dlsym(h, "openblas_set_num_threads"));
        b.corename = reinterpret_cast<decltype(b.corename)>(dlsym(h, "openblas_get_corename"));
        if (b.sgemm == nullptr || b.set_threads == nullptr || b.corename == nullptr) b = {};
        return b;
    }();
    return blas;
}

void use_threads(int threads) {
    if (zt_tensor_pool_workers() != threads - 1) {
        zt_tensor_pool_stop();
        zt_tensor_pool_start_with(threads - 1);
    }
    openblas_set_num_threads(threads);
    if (best_blas().set_threads != nullptr) best_blas().set_threads(threads);
}

std::vector<float> random_floats(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

struct operands {
    std::vector<float> A, B, C0;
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

void run_ours(const shape& s, const operands& o, std::vector<float>& C,
              zt_tensor_kernel kind = zt_tensor_sgemm_kernel_in_use()) {
    for (int i = 0; i < s.batch; i++) {
        zt_tensor_sgemm_with(kind, s.ta, s.tb, s.M, s.N, s.K, 1.0f, o.A.data() + i * o.sa, o.lda,
                             o.B.data() + i * o.sb, o.ldb, s.beta, C.data() + i * o.sc, s.N);
    }
}

void run_blas(const shape& s, const operands& o, std::vector<float>& C, decltype(&cblas_sgemm) sgemm = cblas_sgemm) {
    for (int i = 0; i < s.batch; i++) {
        sgemm(CblasRowMajor, s.ta ? CblasTrans : CblasNoTrans, s.tb ? CblasTrans : CblasNoTrans, s.M, s.N, s.K,
                    1.0f, o.A.data() + i * o.sa, o.lda, o.B.data() + i * o.sb, o.ldb, s.beta, C.data() + i * o.sc,
                    s.N);
    }
}

template <typename F>
double seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void bm_sgemm(benchmark::State& state, shape s, int threads) {
    use_threads(threads);
    const unpinned_blas& best = best_blas();
    operands o = make_operands(s);
    std::vector<float> ours = o.C0;
    std::vector<float> theirs = o.C0;
    std::vector<float> avx2 = o.C0;
    std::vector<float> unpinned = o.C0;
    run_ours(s, o, ours);
    run_blas(s, o, theirs);
    double largest = 0;
    for (size_t i = 0; i < ours.size(); i++) {
        double d = std::fabs(static_cast<double>(ours[i]) - theirs[i]);
        largest = std::max(largest, d / std::max(1.0, std::fabs(static_cast<double>(theirs[i]))));
    }
    bool with_avx2 = zt_tensor_kernel_supported(zt_tensor_kernel::avx2);
    double our_time = 0;
    double avx2_time = 0;
    double blas_time = 0;
    double best_time = 0;
    for (auto _ : state) {
        ours = o.C0;
        theirs = o.C0;
        double t = seconds([&] { run_ours(s, o, ours); });
        state.SetIterationTime(t);
        our_time += t;
        blas_time += seconds([&] { run_blas(s, o, theirs); });
        if (with_avx2) {
            avx2 = o.C0;
            avx2_time += seconds([&] { run_ours(s, o, avx2, zt_tensor_kernel::avx2); });
        }
        if (best.sgemm != nullptr) {
            unpinned = o.C0;
            best_time += seconds([&] { run_blas(s, o, unpinned, best.sgemm); });
        }
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(theirs.data());
        benchmark::DoNotOptimize(avx2.data());
        benchmark::DoNotOptimize(unpinned.data());
    }
    double flops = 2.0 * s.batch * s.M * s.N * s.K * static_cast<double>(state.iterations());
    auto gflops = [&](double time) { return time > 0 ? flops / time * 1e-9 : 0.0; };
    state.counters["GFLOPs"] = gflops(our_time);
    state.counters["avx2_GFLOPs"] = gflops(avx2_time);
    state.counters["blas_GFLOPs"] = gflops(blas_time);
    state.counters["blas_best_GFLOPs"] = gflops(best_time);
    state.counters["ratio"] = blas_time / our_time;
    state.counters["ratio_best"] = best_time / our_time;
    state.counters["max_rel_err"] = largest;
    state.counters["threads"] = threads;
    std::string label = std::string("ours=") + zt_tensor_kernel_name(zt_tensor_sgemm_kernel_in_use()) +
                        " blas=" + openblas_get_corename() +
                        " blas_best=" + (best.corename != nullptr ? best.corename() : "none");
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
    benchmark::Initialize(&argc, argv);
    std::vector<shape> shapes;
    for (int n : {64, 128, 256, 512, 1024, 2048})
        shapes.push_back({nullptr, 1, n, n, n, false, false, 0.0f});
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
    for (int threads : {1, all_threads()}) {
        for (const shape& s : shapes) {
            // 2048^3 on one thread alone takes most of a second: all threads only.
            if (threads == 1 && s.M == 2048) continue;
            std::string name = s.name != nullptr ? s.name : "square_" + std::to_string(s.M);
            name = "sgemm/" + name + "/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), bm_sgemm, s, threads)->UseManualTime()->Unit(
                benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("empty_parallel_for", bm_empty_parallel_for)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zt_tensor_pool_stop();
    return 0;
}
