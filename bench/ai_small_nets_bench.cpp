// Training steps of small networks on one thread, where the cost outside the
// matrix products (making tensors, the gradient graph, element-wise loops)
// decides the time: a 784-128-10 MLP (Linear, tanh, Linear, mean squared
// error, plain SGD) on a batch of 256 and the 2-8-1 XOR network (Linear,
// tanh, Linear, sigmoid, mean squared error, SGD) on its batch of 4.
//
// The blocks are evaluated one after the other as a script's step runs them,
// with the tensor library's worker pool stopped. Their numpy twin (same data,
// same starting weights, float32, one BLAS thread) runs in a python process
// that stays up beside ours: every benchmark iteration is one round of a batch
// of our steps followed by the same batch of numpy's, so both see the same
// machine load. The counters give both per-step medians over the rounds and
// their ratio (ours / numpy). Before timing, the first step's loss of both
// must agree.
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ai_training_bench.h"
#include "zt_tensor_pool.h"

namespace {

// The numpy twin: reads "steps" lines on stdin, answers "loss seconds" for
// the batch (the loss of its first step, the time of the whole batch).
const char* NUMPY_TWIN = R"PY(import sys, time
import numpy as np
data = np.fromfile(sys.argv[1], dtype=np.float32)
B, I, H, O, sigmoid_out = map(int, sys.argv[2:7])
rate = np.float32(float(sys.argv[7]))
at = 0
def take(*shape):
    global at
    n = int(np.prod(shape))
    a = data[at:at + n].reshape(shape).copy()
    at += n
    return a
X = take(B, I); Y = take(B, O)
W1 = take(I, H); b1 = take(H); W2 = take(H, O); b2 = take(O)
params = [W1, b1, W2, b2]
# The allocator's threshold for mapping fresh pages rises past a step's
# arrays once a large block has been freed: numpy then reuses its heap.
del data
np.ones(1 << 22).sum()
two = np.float32(2.0)
def step():
    h = np.tanh(X @ W1 + b1)
    o = h @ W2 + b2
    if sigmoid_out:
        s = 1 / (1 + np.exp(-o))
        d = s - Y
    else:
        d = o - Y
    loss = float(np.mean(d.astype(np.float64) ** 2))
    g = d * (two / np.float32(d.size))
    if sigmoid_out:
        g = g * (1 - s) * s
    gh = (g @ W2.T) * (1 - h * h)
    grads = [X.T @ gh, gh.sum(axis=0), h.T @ g, g.sum(axis=0)]
    for p, q in zip(params, grads):
        p -= rate * q
    return loss
for line in sys.stdin:
    n = int(line)
    t0 = time.perf_counter()
    first = step()
    for _ in range(n - 1):
        step()
    print(first, time.perf_counter() - t0, flush=True)
)PY";

// A python process running the twin; talks over two pipes.
class numpy_twin {
  public:
    numpy_twin(const std::vector<float>& data, const std::string& arguments) {
        char data_path[] = "/tmp/zt_small_nets_data_XXXXXX";
        char script_path[] = "/tmp/zt_small_nets_twin_XXXXXX";
        const int data_fd = mkstemp(data_path);
        const int script_fd = mkstemp(script_path);
        bool ok = data_fd >= 0 && script_fd >= 0;
        const auto data_bytes = static_cast<ssize_t>(data.size() * sizeof(float));
        const auto script_bytes = static_cast<ssize_t>(std::strlen(NUMPY_TWIN));
        ok = ok && write(data_fd, data.data(), data.size() * sizeof(float)) == data_bytes;
        ok = ok && write(script_fd, NUMPY_TWIN, std::strlen(NUMPY_TWIN)) == script_bytes;
        if (data_fd >= 0) close(data_fd);
        if (script_fd >= 0) close(script_fd);
        data_path_ = data_path;
        script_path_ = script_path;
        int to_child[2];
        int from_child[2];
        if (!ok || pipe(to_child) != 0) return;
        if (pipe(from_child) != 0) {
            close(to_child[0]);
            close(to_child[1]);
            return;
        }
        const std::string command = "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 exec /usr/bin/python3 " + script_path_ +
                                    " " + data_path_ + " " + arguments + " 2>/dev/null";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[0]);
            close(to_child[1]);
            close(from_child[0]);
            close(from_child[1]);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        if (pid_ < 0) {
            close(to_child[1]);
            close(from_child[0]);
            return;
        }
        to_ = fdopen(to_child[1], "w");
        from_ = fdopen(from_child[0], "r");
    }

    ~numpy_twin() {
        if (to_ != nullptr) fclose(to_);
        if (from_ != nullptr) fclose(from_);
        if (pid_ > 0) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (!data_path_.empty()) unlink(data_path_.c_str());
        if (!script_path_.empty()) unlink(script_path_.c_str());
    }

    numpy_twin(const numpy_twin&) = delete;
    numpy_twin& operator=(const numpy_twin&) = delete;

    // Runs steps steps; false when the twin does not answer.
    bool run(int steps, double* first_loss, double* seconds) {
        if (to_ == nullptr || from_ == nullptr) return false;
        if (std::fprintf(to_, "%d\n", steps) < 0 || std::fflush(to_) != 0) return false;
        return std::fscanf(from_, "%lf %lf", first_loss, seconds) == 2;
    }

  private:
    std::string data_path_, script_path_;
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

// Linear, tanh, Linear (and a sigmoid), mean squared error against y and SGD
// at rate over every parameter, on batch rows of uniform numbers in -1..1.
class small_net : public ai_bench::training_model {
  public:
    small_net(int batch, int inputs, int hidden, int outputs, bool sigmoid_out, double rate,
              const std::vector<float>& x, const std::vector<float>& y) {
        x_ = x;
        y_ = y;
        zt_block* xs = block("Tensor.From", {zt_value_text(ai_bench::matrix_text(x_, batch, inputs).c_str())});
        zt_block* ys = block("Tensor.From", {zt_value_text(ai_bench::matrix_text(y_, batch, outputs).c_str())});
        std::vector<zt_block*> layers = {block("AI.Linear", {zt_value{}, zt_value_int(hidden)}), block("AI.Tanh"),
                                         block("AI.Linear", {zt_value{}, zt_value_int(outputs)})};
        if (sigmoid_out) layers.push_back(block("AI.Sigmoid"));
        zt_block* sgd = block("AI.SGD", {zt_value_text(""), zt_value_real(rate), zt_value_real(0.0)});
        train({xs, ys}, xs, ys, layers, "AI.MSE", sgd);
    }
};

struct net_shape {
    int batch, inputs, hidden, outputs;
    bool sigmoid_out;
    double rate;
    int steps_per_round;
};

void run_rounds(benchmark::State& state, const net_shape& shape, const std::vector<float>& x,
                const std::vector<float>& y) {
    small_net model(shape.batch, shape.inputs, shape.hidden, shape.outputs, shape.sigmoid_out, shape.rate, x, y);
    if (!model.ready()) return state.SkipWithError("the tensor or AI block types are missing");
    // One thread on our side, as on numpy's (the library started its pool).
    zt_tensor_pool_stop();
    std::string message;
    // A forward pass makes the weights; numpy starts from a copy of them.
    if (!model.forward(&message)) return state.SkipWithError(message.c_str());
    const std::string arguments = std::to_string(shape.batch) + " " + std::to_string(shape.inputs) + " " +
                                  std::to_string(shape.hidden) + " " + std::to_string(shape.outputs) + " " +
                                  (shape.sigmoid_out ? "1 " : "0 ") + std::to_string(shape.rate);
    numpy_twin twin(model.reference_data(), arguments);
    double numpy_loss = 0.0;
    double numpy_seconds = 0.0;
    if (!twin.run(1, &numpy_loss, &numpy_seconds)) {
        return state.SkipWithError("numpy did not run (apt-get install python3-numpy)");
    }
    if (!model.step(&message)) return state.SkipWithError(message.c_str());
    if (std::fabs(model.loss() - numpy_loss) > 1e-4 * std::max(1.0, std::fabs(numpy_loss))) {
        return state.SkipWithError("the first losses of the blocks and of numpy differ");
    }
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < shape.steps_per_round; i++) {
            if (!model.step(&message)) return state.SkipWithError(message.c_str());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        ours.push_back(seconds / shape.steps_per_round);
        if (!twin.run(shape.steps_per_round, &numpy_loss, &numpy_seconds)) {
            return state.SkipWithError("numpy stopped answering");
        }
        theirs.push_back(numpy_seconds / shape.steps_per_round);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const double our_median = ours[ours.size() / 2];
    const double numpy_median = theirs[theirs.size() / 2];
    state.counters["ours_us"] = our_median * 1e6;
    state.counters["numpy_us"] = numpy_median * 1e6;
    state.counters["ratio"] = our_median / numpy_median;
    state.counters["loss"] = model.loss();
    state.SetItemsProcessed(state.iterations() * shape.steps_per_round * shape.batch);
}

// The MLP on random rows against random targets in 0..1.
void BM_MlpMseSgdOneThread(benchmark::State& state) {
    const net_shape shape{256, 784, 128, 10, false, 0.01, 100};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(shape.batch) * shape.inputs);
    std::vector<float> y(static_cast<size_t>(shape.batch) * shape.outputs);
    for (float& v : x) v = uniform(random);
    for (float& v : y) v = 0.5f + 0.5f * uniform(random);
    run_rounds(state, shape, x, y);
}
BENCHMARK(BM_MlpMseSgdOneThread)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// XOR: the four corners and their answers.
void BM_XorStepOneThread(benchmark::State& state) {
    const net_shape shape{4, 2, 8, 1, true, 0.5, 2000};
    const std::vector<float> x = {0, 0, 0, 1, 1, 0, 1, 1};
    const std::vector<float> y = {0, 1, 1, 0};
    run_rounds(state, shape, x, y);
}
BENCHMARK(BM_XorStepOneThread)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
