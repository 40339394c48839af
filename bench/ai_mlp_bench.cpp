// One training step of a small MLP (Linear, tanh, Linear, cross-entropy,
// zeroed gradients, backward pass, Adam) through the AI blocks, against the
// same model with the same starting weights written in numpy, in the same run.
//
// The blocks are evaluated one after the other as a script's step runs them.
// numpy (run as /usr/bin/python3 on a small script written next to the data)
// times its own steps; the counters give both per-step times and their ratio
// (ours / numpy). Before timing, the first step's loss of both must agree.
#include <string>
#include <vector>

#include "ai_training_bench.h"

namespace {

constexpr int NUMPY_STEPS = 30;

const char* NUMPY_STEP = R"PY(
B, I, H, C, steps = map(int, sys.argv[2:7])
X = take(B, I); y = take(B).astype(np.int64) - 1
W1 = take(I, H); b1 = take(H); W2 = take(H, C); b2 = take(C)
params = [W1, b1, W2, b2]
def step():
    h = np.tanh(X @ W1 + b1)
    loss, g = cross_entropy(h @ W2 + b2, y)
    gh = (g @ W2.T) * (1 - h * h)
    grads = [X.T @ gh, gh.sum(axis=0), h.T @ g, g.sum(axis=0)]
    return adam(grads, loss)
)PY";

// Linear, tanh and Linear on batch random rows.
class mlp_blocks : public ai_bench::training_model {
  public:
    mlp_blocks(int batch, int inputs, int hidden, int classes) {
        make_data(batch, inputs, classes);
        zt_block* x = block("Tensor.From", {zt_value_text(ai_bench::matrix_text(x_, batch, inputs).c_str())});
        zt_block* y = block("Tensor.From", {zt_value_text(ai_bench::matrix_text(y_, 1, batch).c_str())});
        zt_block* first = block("AI.Linear", {zt_value{}, zt_value_int(hidden)});
        zt_block* tanh = block("AI.Tanh");
        zt_block* second = block("AI.Linear", {zt_value{}, zt_value_int(classes)});
        train({x, y}, x, y, {first, tanh, second});
    }
};

// Runs the numpy step on the data; false when numpy could not run.
bool numpy_step(const std::vector<float>& data, int batch, int inputs, int hidden, int classes, double* first_loss,
                double* seconds) {
    const std::string arguments = std::to_string(batch) + " " + std::to_string(inputs) + " " +
                                  std::to_string(hidden) + " " + std::to_string(classes) + " " +
                                  std::to_string(NUMPY_STEPS);
    return ai_bench::numpy_step(NUMPY_STEP, data, arguments, false, first_loss, seconds);
}

void BM_MlpTrainingStep(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    const int hidden = static_cast<int>(state.range(1));
    constexpr int INPUTS = 32;
    constexpr int CLASSES = 10;
    mlp_blocks model(batch, INPUTS, hidden, CLASSES);
    if (!model.ready()) return state.SkipWithError("the tensor or AI block types are missing");
    std::string message;
    // A forward pass makes the weights; numpy starts from a copy of them and
    // its first step must see the same loss as ours.
    if (!model.forward(&message)) return state.SkipWithError(message.c_str());
    double numpy_loss = 0.0;
    double numpy_seconds = 0.0;
    if (!numpy_step(model.reference_data(), batch, INPUTS, hidden, CLASSES, &numpy_loss, &numpy_seconds)) {
        return state.SkipWithError("numpy did not run (apt-get install python3-numpy)");
    }
    ai_bench::time_against_numpy(state, model, batch, numpy_loss, numpy_seconds);
}
BENCHMARK(BM_MlpTrainingStep)
    ->ArgNames({"batch", "hidden"})
    ->Args({64, 128})
    ->Args({256, 512})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
