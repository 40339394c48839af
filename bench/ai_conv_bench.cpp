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
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "zt_ai.h"
#include "zt_block.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_tensor.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_param.h"
#include "zt_value.h"

namespace {

constexpr int NUMPY_STEPS = 20;
constexpr int CHANNELS = 3;
constexpr int SIDE = 16;
constexpr int FILTERS = 8;
constexpr int KERNEL = 3;
constexpr int CLASSES = 10;

const char* NUMPY_STEP = R"PY(
import sys, time
import numpy as np
from numpy.lib.stride_tricks import sliding_window_view
data = np.fromfile(sys.argv[1], dtype=np.float32)
B, C, S, O, K, L, steps = map(int, sys.argv[2:9])
at = 0
def take(*shape):
    global at
    n = int(np.prod(shape))
    a = data[at:at + n].reshape(shape).copy()
    at += n
    return a
X = take(B, C, S, S); y = take(B).astype(np.int64) - 1
Wc = take(O, C, K, K); bc = take(O)
F = O * (S // 2) * (S // 2)
Wl = take(F, L); bl = take(L)
params = [Wc, bc, Wl, bl]
m = [np.zeros_like(p) for p in params]
v = [np.zeros_like(p) for p in params]
t = 0
rows = np.arange(B)
P = K // 2
def step():
    global t
    xp = np.pad(X, ((0, 0), (0, 0), (P, P), (P, P)))
    cols = sliding_window_view(xp, (K, K), axis=(2, 3)).transpose(0, 2, 3, 1, 4, 5).reshape(B * S * S, C * K * K)
    a = (cols @ Wc.reshape(O, -1).T + bc).reshape(B, S, S, O).transpose(0, 3, 1, 2)
    r = np.maximum(a, 0)
    w = r.reshape(B, O, S // 2, 2, S // 2, 2)
    pooled = w.max(axis=(3, 5))
    mask = w == pooled[:, :, :, None, :, None]
    f = pooled.reshape(B, F)
    z = f @ Wl + bl
    z = z - z.max(axis=1, keepdims=True)
    e = np.exp(z)
    p = e / e.sum(axis=1, keepdims=True)
    loss = -np.log(p[rows, y]).mean()
    g = p
    g[rows, y] -= 1
    g /= B
    gf = (g @ Wl.T).reshape(B, O, S // 2, S // 2)
    gr = (mask * gf[:, :, :, None, :, None]).reshape(B, O, S, S)
    ga = gr * (a > 0)
    G = ga.transpose(0, 2, 3, 1).reshape(B * S * S, O)
    grads = [(G.T @ cols).reshape(Wc.shape), G.sum(axis=0), f.T @ g, g.sum(axis=0)]
    t += 1
    c1 = 1 - 0.9 ** t
    c2 = 1 - 0.999 ** t
    for k in range(4):
        m[k] *= 0.9; m[k] += 0.1 * grads[k]
        v[k] *= 0.999; v[k] += 0.001 * grads[k] * grads[k]
        params[k] -= 0.001 * (m[k] / c1) / (np.sqrt(v[k] / c2) + 1e-8)
    return loss
first = step()
times = []
for _ in range(steps):
    t0 = time.perf_counter()
    step()
    times.append(time.perf_counter() - t0)
times.sort()
print(float(first), times[len(times) // 2])
)PY";

// Matrix text of rows × columns numbers.
std::string matrix_text(const std::vector<float>& values, int rows, int columns) {
    std::string text;
    char number[32];
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            std::snprintf(number, sizeof number, "%.9g", static_cast<double>(values[r * columns + c]));
            text += number;
            text += c + 1 < columns ? ", " : (r + 1 < rows ? "; " : "");
        }
    }
    return text;
}

// The runtime, the two libraries and the blocks of one step, wired as a
// script would wire them.
class conv_blocks {
  public:
    explicit conv_blocks(int batch) {
        if (!zt_runtime_create(&runtime_, nullptr)) return;
        if (zt_library_register(runtime_, zt_tensor_descriptor()) == nullptr) return;
        if (zt_library_register(runtime_, zt_ai_descriptor()) == nullptr) return;
        std::mt19937 random(5);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        const int pixels = CHANNELS * SIDE * SIDE;
        x_.resize(static_cast<size_t>(batch) * pixels);
        for (float& value : x_) value = uniform(random);
        y_.resize(batch);
        for (float& value : y_) value = static_cast<float>(1 + random() % CLASSES);
        const std::string shape = std::to_string(batch) + "," + std::to_string(CHANNELS) + "," +
                                  std::to_string(SIDE) + "," + std::to_string(SIDE);
        zt_block* rows = block("Tensor.From", {zt_value_text(matrix_text(x_, batch, pixels).c_str())});
        zt_block* x = block("Tensor.Reshape", {zt_value{}, zt_value_text(shape.c_str())});
        zt_block* y = block("Tensor.From", {zt_value_text(matrix_text(y_, 1, batch).c_str())});
        zt_block* conv = block("AI.Conv", {zt_value{}, zt_value_int(FILTERS), zt_value_int(KERNEL), zt_value_int(1),
                                           zt_value_int(KERNEL / 2)});
        zt_block* relu = block("AI.ReLU");
        zt_block* pool = block("AI.MaxPool", {zt_value{}, zt_value_int(2)});
        zt_block* flat = block("Tensor.Flatten");
        zt_block* linear = block("AI.Linear", {zt_value{}, zt_value_int(CLASSES)});
        loss_ = block("AI.CrossEntropy");
        zt_block* zero = block("Tensor.ZeroGrad", {zt_value_text("")});
        zt_block* backward = block("Tensor.Backward");
        zt_block* adam = block("AI.Adam", {zt_value_text(""), zt_value_real(0.001), zt_value_real(0.9),
                                           zt_value_real(0.999)});
        if (!ok_) return;
        ok_ = zt_block_connect(x, 0, rows, 0) && zt_block_connect(conv, 0, x, 0) &&
              zt_block_connect(relu, 0, conv, 0) && zt_block_connect(pool, 0, relu, 0) &&
              zt_block_connect(flat, 0, pool, 0) && zt_block_connect(linear, 0, flat, 0) &&
              zt_block_connect(loss_, 0, linear, 0) && zt_block_connect(loss_, 1, y, 0) &&
              zt_block_connect(backward, 0, loss_, 0);
        step_ = {conv, relu, pool, flat, linear, loss_, zero, backward, adam};
        zt_block_evaluate(rows, runtime_);
        zt_block_evaluate(x, runtime_);
        zt_block_evaluate(y, runtime_);
    }

    ~conv_blocks() {
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) zt_block_destroy(*it, runtime_);
        if (runtime_ != nullptr) zt_runtime_destroy(&runtime_);
    }

    bool ready() const { return ok_ && runtime_ != nullptr; }

    bool step(std::string* message) { return run(step_.size(), message); }

    bool forward(std::string* message) { return run(FORWARD_BLOCKS, message); }

    // Evaluates the first n blocks of the step in order; false with the
    // runtime's message.
    bool run(size_t n, std::string* message) {
        for (size_t i = 0; i < n && i < step_.size(); i++) {
            zt_block_evaluate(step_[i], runtime_);
            if (zt_runtime_error(runtime_)[0] != '\0') {
                *message = zt_runtime_error(runtime_);
                zt_runtime_clear_error(runtime_);
                return false;
            }
        }
        return true;
    }

    float loss() const {
        const zt_tensor* t = zt_tensor_of_value(&loss_->outputs[0]);
        return t != nullptr ? t->data[0] : NAN;
    }

    // The data and the current parameters (in creation order) as numpy reads them.
    std::vector<float> reference_data() const {
        std::vector<float> all = x_;
        all.insert(all.end(), y_.begin(), y_.end());
        for (int i = 0; i < zt_tensor_param_count(); i++) {
            const zt_tensor* p = zt_tensor_param_at(i);
            all.insert(all.end(), p->data, p->data + p->count);
        }
        return all;
    }

  private:
    static constexpr size_t FORWARD_BLOCKS = 6;

    zt_block* block(const char* type_name, std::initializer_list<zt_value> inputs = {}) {
        zt_block_type* type = runtime_ != nullptr ? zt_runtime_find_type(runtime_, type_name) : nullptr;
        zt_block* b = type != nullptr ? zt_block_create(runtime_, type) : nullptr;
        int i = 0;
        for (zt_value value : inputs) {
            if (b != nullptr) zt_block_set_input_default(b, i++, &value);
            zt_value_destroy(&value);
        }
        if (b == nullptr) {
            ok_ = false;
        } else {
            blocks_.push_back(b);
        }
        return b;
    }

    zt_runtime_context* runtime_ = nullptr;
    std::vector<zt_block*> blocks_;
    std::vector<zt_block*> step_;
    zt_block* loss_ = nullptr;
    std::vector<float> x_, y_;
    bool ok_ = true;
};

// Runs the numpy step on the data; false when numpy could not run.
bool numpy_step(const std::vector<float>& data, int batch, bool one_thread, double* first_loss, double* seconds) {
    char data_path[] = "/tmp/zt_ai_conv_data_XXXXXX";
    char script_path[] = "/tmp/zt_ai_conv_step_XXXXXX";
    const int data_fd = mkstemp(data_path);
    const int script_fd = mkstemp(script_path);
    bool ok = data_fd >= 0 && script_fd >= 0;
    const std::string script = NUMPY_STEP;
    const ssize_t data_bytes = static_cast<ssize_t>(data.size() * sizeof(float));
    ok = ok && write(data_fd, data.data(), data.size() * sizeof(float)) == data_bytes;
    ok = ok && write(script_fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    if (data_fd >= 0) close(data_fd);
    if (script_fd >= 0) close(script_fd);
    if (ok) {
        char command[512];
        std::snprintf(command, sizeof command, "%s/usr/bin/python3 %s %s %d %d %d %d %d %d %d 2>/dev/null",
                      one_thread ? "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 " : "", script_path, data_path, batch, CHANNELS, SIDE, FILTERS, KERNEL, CLASSES, NUMPY_STEPS);
        FILE* pipe = popen(command, "r");
        ok = pipe != nullptr && std::fscanf(pipe, "%lf %lf", first_loss, seconds) == 2;
        if (pipe != nullptr && pclose(pipe) != 0) ok = false;
    }
    unlink(data_path);
    unlink(script_path);
    return ok;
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
    if (!model.step(&message)) return state.SkipWithError(message.c_str());
    if (std::fabs(model.loss() - numpy_loss) > 1e-4 * std::max(1.0, std::fabs(numpy_loss))) {
        return state.SkipWithError("the first losses of the blocks and of numpy differ");
    }

    std::vector<double> ours;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (!model.step(&message)) return state.SkipWithError(message.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        ours.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(ours.begin(), ours.end());
    const double our_median = ours[ours.size() / 2];
    state.counters["ours_us"] = our_median * 1e6;
    state.counters["numpy_us"] = numpy_seconds * 1e6;
    state.counters["ratio"] = our_median / numpy_seconds;
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ConvTrainingStep)->ArgNames({"batch"})->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
