// What the AI training benchmarks share: a runtime with the tensor and AI
// libraries and the blocks of one training step (layers, cross-entropy, zeroed
// gradients, backward pass, Adam) evaluated as a script's step runs them; the
// numpy reference run on the same data and starting weights; and the timing
// of our steps against it.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>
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

namespace ai_bench {

// Matrix text of rows × columns numbers.
inline std::string matrix_text(const std::vector<float>& values, int rows, int columns) {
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
// script would wire them. A model makes its data and its layers, then wires
// them with train().
class training_model {
  public:
    training_model() {
        if (!zt_runtime_create(&runtime_, nullptr)) return;
        if (zt_library_register(runtime_, zt_tensor_descriptor()) == nullptr ||
            zt_library_register(runtime_, zt_ai_descriptor()) == nullptr) {
            ok_ = false;
        }
    }

    ~training_model() {
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) zt_block_destroy(*it, runtime_);
        if (runtime_ != nullptr) zt_runtime_destroy(&runtime_);
    }

    training_model(const training_model&) = delete;
    training_model& operator=(const training_model&) = delete;

    bool ready() const { return ok_ && runtime_ != nullptr && !step_.empty(); }

    // One step; false with the runtime's message.
    bool step(std::string* message) { return run(step_.size(), message); }

    // The forward pass alone (the layers and the loss).
    bool forward(std::string* message) { return run(forward_blocks_, message); }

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

  protected:
    // batch × inputs numbers uniform in -1..1, then batch classes 1..classes.
    void make_data(int batch, int inputs, int classes) {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        x_.resize(static_cast<size_t>(batch) * inputs);
        for (float& value : x_) value = uniform(random);
        y_.resize(batch);
        for (float& value : y_) value = static_cast<float>(1 + random() % classes);
    }

    // A block of the type whose inputs hold the given values (taken over).
    zt_block* block(const char* type_name, std::initializer_list<zt_value> inputs = {}) {
        zt_block_type* type = runtime_ != nullptr ? zt_runtime_find_type(runtime_, type_name) : nullptr;
        zt_block* b = type != nullptr ? zt_block_create(runtime_, type) : nullptr;
        int i = 0;
        for (zt_value value : inputs) {
            if (b != nullptr) zt_block_set_input_default(b, i++, &value);
            zt_value_destroy(&value);
        }
        if (b == nullptr) ok_ = false;
        else blocks_.push_back(b);
        return b;
    }

    // Wires output 0 of from into the input of to.
    void connect(zt_block* to, int input, zt_block* from) {
        ok_ = ok_ && to != nullptr && from != nullptr && zt_block_connect(to, input, from, 0);
    }

    // Chains the layers, each fed by the one before, the first by x; then the
    // loss (the cross-entropy unless named) against y, zeroed gradients, the
    // backward pass and the optimiser (Adam 0.001, 0.9, 0.999 over every
    // parameter unless given). The sources are evaluated once.
    void train(const std::vector<zt_block*>& sources, zt_block* x, zt_block* y, const std::vector<zt_block*>& layers,
               const char* loss_type = "AI.CrossEntropy", zt_block* optimiser = nullptr) {
        loss_ = block(loss_type);
        zt_block* zero = block("Tensor.ZeroGrad", {zt_value_text("")});
        zt_block* backward = block("Tensor.Backward");
        zt_block* adam = optimiser != nullptr ? optimiser
                                              : block("AI.Adam", {zt_value_text(""), zt_value_real(0.001),
                                                                  zt_value_real(0.9), zt_value_real(0.999)});
        zt_block* previous = x;
        for (zt_block* layer : layers) {
            connect(layer, 0, previous);
            previous = layer;
        }
        connect(loss_, 0, previous);
        connect(loss_, 1, y);
        connect(backward, 0, loss_);
        if (!ok_) return;
        step_ = layers;
        step_.insert(step_.end(), {loss_, zero, backward, adam});
        forward_blocks_ = layers.size() + 1;
        for (zt_block* source : sources) zt_block_evaluate(source, runtime_);
    }

    std::vector<float> x_, y_;

  private:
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

    zt_runtime_context* runtime_ = nullptr;
    std::vector<zt_block*> blocks_;
    std::vector<zt_block*> step_;
    size_t forward_blocks_ = 0;
    zt_block* loss_ = nullptr;
    bool ok_ = true;
};

// What every numpy reference program starts with: the data file (argument 1),
// take(), which hands out its next numbers in a given shape, and
// cross_entropy(), the mean loss of logits [B, C] for 0-based classes and the
// gradient of the logits.
constexpr const char* NUMPY_PRELUDE = R"PY(import sys, time
import numpy as np
data = np.fromfile(sys.argv[1], dtype=np.float32)
at = 0
def take(*shape):
    global at
    n = int(np.prod(shape))
    a = data[at:at + n].reshape(shape).copy()
    at += n
    return a
def cross_entropy(z, y):
    rows = np.arange(len(y))
    z = z - z.max(axis=1, keepdims=True)
    e = np.exp(z)
    p = e / e.sum(axis=1, keepdims=True)
    loss = -np.log(p[rows, y]).mean()
    p[rows, y] -= 1
    p /= len(y)
    return loss, p
)PY";

// What every numpy reference program ends with, after its `params` and its
// step() (which returns adam(grads, loss)): the data let go, Adam with the
// blocks' defaults, and the first step's loss and the median step time
// printed.
constexpr const char* NUMPY_ADAM_AND_TIMING = R"PY(# Once a large block has been freed, the allocator keeps a step's arrays on
# its heap instead of mapping fresh pages for each (page faults cost numpy
# more than its products on a machine where they are slow).
del data
np.ones(1 << 22).sum()
m = [np.zeros_like(p) for p in params]
v = [np.zeros_like(p) for p in params]
t = 0
def adam(grads, loss):
    global t
    t += 1
    c1 = 1 - 0.9 ** t
    c2 = 1 - 0.999 ** t
    for k in range(len(params)):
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

// Runs the numpy program (its model between NUMPY_PRELUDE and
// NUMPY_ADAM_AND_TIMING, run as /usr/bin/python3 on a small script written
// next to the data, followed by the arguments) on the data; it prints the first
// step's loss and its median step time. With one_thread its BLAS runs on one
// thread. False when numpy could not run.
inline bool numpy_step(const char* program, const std::vector<float>& data, const std::string& arguments,
                       bool one_thread, double* first_loss, double* seconds) {
    char data_path[] = "/tmp/zt_ai_bench_data_XXXXXX";
    char script_path[] = "/tmp/zt_ai_bench_step_XXXXXX";
    const int data_fd = mkstemp(data_path);
    const int script_fd = mkstemp(script_path);
    bool ok = data_fd >= 0 && script_fd >= 0;
    const std::string script = std::string(NUMPY_PRELUDE) + program + NUMPY_ADAM_AND_TIMING;
    const ssize_t data_bytes = static_cast<ssize_t>(data.size() * sizeof(float));
    ok = ok && write(data_fd, data.data(), data.size() * sizeof(float)) == data_bytes;
    ok = ok && write(script_fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    if (data_fd >= 0) close(data_fd);
    if (script_fd >= 0) close(script_fd);
    if (ok) {
        const std::string command = std::string(one_thread ? "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 " : "") +
                                    "/usr/bin/python3 " + script_path + " " + data_path + " " + arguments +
                                    " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ok = pipe != nullptr && std::fscanf(pipe, "%lf %lf", first_loss, seconds) == 2;
        if (pipe != nullptr && pclose(pipe) != 0) ok = false;
    }
    unlink(data_path);
    unlink(script_path);
    return ok;
}

// After a first step whose loss must agree with numpy's, times our steps; the
// counters give both per-step medians and their ratio (ours / numpy).
inline void time_against_numpy(benchmark::State& state, training_model& model, int batch, double numpy_loss,
                               double numpy_seconds) {
    std::string message;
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

}  // namespace ai_bench
