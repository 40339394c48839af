// One training step of a small convolutional network (Conv 3×3, ReLU, MaxPool 2,
// flatten, Linear, cross-entropy, zeroed gradients, backward pass, Adam)
// through the AI blocks, against the same model with the same starting
// weights written in numpy (im2col with sliding windows), in the same run.
//
// The blocks are evaluated one after the other as a script's step runs them.
// numpy (run as /usr/bin/python3 on a small script written next to the data)
// times its own steps; the counters give both per-step times and their ratio
// (ours / numpy). numpy runs once with its BLAS threads as they come and once
// with one BLAS thread (small products on a busy machine are often faster
// that way); the faster of the two is the reference. Before timing, the first
// step's loss of both must agree.
#include <algorithm>
#include <string>
#include <vector>

#include "ai_training_bench.h"

namespace {

constexpr int NUMPY_STEPS = 20;
constexpr int CHANNELS = 3;
constexpr int SIDE = 16;
constexpr int FILTERS = 8;
constexpr int KERNEL = 3;
constexpr int CLASSES = 10;

const char* NUMPY_STEP = R"PY(
from numpy.lib.stride_tricks import sliding_window_view
B, C, S, O, K, L, steps = map(int, sys.argv[2:9])
X = take(B, C, S, S); y = take(B).astype(np.int64) - 1
Wc = take(O, C, K, K); bc = take(O)
F = O * (S // 2) * (S // 2)
Wl = take(F, L); bl = take(L)
params = [Wc, bc, Wl, bl]
P = K // 2
def step():
    xp = np.pad(X, ((0, 0), (0, 0), (P, P), (P, P)))
    cols = sliding_window_view(xp, (K, K), axis=(2, 3)).transpose(0, 2, 3, 1, 4, 5).reshape(B * S * S, C * K * K)
    a = (cols @ Wc.reshape(O, -1).T + bc).reshape(B, S, S, O).transpose(0, 3, 1, 2)
    r = np.maximum(a, 0)
    w = r.reshape(B, O, S // 2, 2, S // 2, 2)
    pooled = w.max(axis=(3, 5))
    mask = w == pooled[:, :, :, None, :, None]
    f = pooled.reshape(B, F)
    loss, g = cross_entropy(f @ Wl + bl, y)
    gf = (g @ Wl.T).reshape(B, O, S // 2, S // 2)
    gr = (mask * gf[:, :, :, None, :, None]).reshape(B, O, S, S)
    ga = gr * (a > 0)
    G = ga.transpose(0, 2, 3, 1).reshape(B * S * S, O)
    grads = [(G.T @ cols).reshape(Wc.shape), G.sum(axis=0), f.T @ g, g.sum(axis=0)]
    return adam(grads, loss)
)PY";

// Conv, ReLU, MaxPool 2, flatten and Linear on batch random images.
class conv_blocks : public ai_bench::training_model {
  public:
    explicit conv_blocks(int batch) {
        const int pixels = CHANNELS * SIDE * SIDE;
        make_data(batch, pixels, CLASSES);
        const std::string shape = std::to_string(batch) + "," + std::to_string(CHANNELS) + "," +
                                  std::to_string(SIDE) + "," + std::to_string(SIDE);
        zt_block* rows = block("Tensor.From", {zt_value_text(ai_bench::matrix_text(x_, batch, pixels).c_str())});
        zt_block* x = block("Tensor.Reshape", {zt_value{}, zt_value_text(shape.c_str())});
        zt_block* y = block("Tensor.From", {zt_value_text(ai_bench::matrix_text(y_, 1, batch).c_str())});
        zt_block* conv = block("AI.Conv", {zt_value{}, zt_value_int(FILTERS), zt_value_int(KERNEL), zt_value_int(1),
                                           zt_value_int(KERNEL / 2)});
        zt_block* relu = block("AI.ReLU");
        zt_block* pool = block("AI.MaxPool", {zt_value{}, zt_value_int(2)});
        zt_block* flat = block("Tensor.Flatten");
        zt_block* linear = block("AI.Linear", {zt_value{}, zt_value_int(CLASSES)});
        connect(x, 0, rows);
        train({rows, x, y}, x, y, {conv, relu, pool, flat, linear});
    }
};

// Runs the numpy step on the data; false when numpy could not run.
bool numpy_step(const std::vector<float>& data, int batch, bool one_thread, double* first_loss, double* seconds) {
    const std::string arguments = std::to_string(batch) + " " + std::to_string(CHANNELS) + " " +
                                  std::to_string(SIDE) + " " + std::to_string(FILTERS) + " " +
                                  std::to_string(KERNEL) + " " + std::to_string(CLASSES) + " " +
                                  std::to_string(NUMPY_STEPS);
    return ai_bench::numpy_step(NUMPY_STEP, data, arguments, one_thread, first_loss, seconds);
}

void BM_ConvTrainingStep(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    conv_blocks model(batch);
    if (!model.ready()) return state.SkipWithError("the tensor or AI block types are missing");
    std::string message;
    // A forward pass makes the weights; numpy starts from a copy of them and
    // its first step must see the same loss as ours.
    if (!model.forward(&message)) return state.SkipWithError(message.c_str());
    double numpy_loss = 0.0;
    double numpy_seconds = 0.0;
    double one_thread_seconds = 0.0;
    if (!numpy_step(model.reference_data(), batch, false, &numpy_loss, &numpy_seconds) ||
        !numpy_step(model.reference_data(), batch, true, &numpy_loss, &one_thread_seconds)) {
        return state.SkipWithError("numpy did not run (apt-get install python3-numpy)");
    }
    numpy_seconds = std::min(numpy_seconds, one_thread_seconds);
    ai_bench::time_against_numpy(state, model, batch, numpy_loss, numpy_seconds);
}
BENCHMARK(BM_ConvTrainingStep)->ArgNames({"batch"})->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
