// Plot.Line, Plot.LineXY, Plot.Scatter, Plot.Bar, Plot.Hist and Plot.Push
// through one work: the inputs' numbers taken on the blocks' thread, read and
// turned into the series' arrays parked (in place when short), and the series
// added (or the named series grown) on the blocks' thread when it is done.
#include "zt_plot_series_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zt_block.h"
#include "zt_job.h"
#include "zt_park.h"
#include "zt_plot.h"
#include "zt_plot_numbers.h"
#include "zt_runtime.h"
#include "zt_value.h"

namespace {

constexpr const char* COUNTS_DIFFER = "o x tem %d números e o y tem %d";
constexpr const char* NO_MEMORY = "sem memória";
constexpr int HIST_DEFAULT_BINS = 10;

struct malloc_free {
    void operator()(void* data) const { std::free(data); }
};
using floats = std::unique_ptr<float, malloc_free>;

// What a series block adds.
enum class series_shape { line, xy, bars, hist, push };

// A malloc'ed array of at least one float.
floats new_floats(int count) {
    return floats(static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(std::max(count, 1)))));
}

// The numbers as a series' y (an empty array of room one when there are none).
floats own_numbers(zt_plot_numbers& numbers, int* count) {
    floats values(numbers.release(count));
    if (values == nullptr) values = new_floats(0);
    return values;
}

// The work of one series block. It holds the inputs' lists (their items
// counted), which only the blocks' thread may let go: a stop sets it aside
// rather than waiting for it, and that thread frees it once its worker is over.
class series_work {
  public:
    explicit series_work(series_shape shape) : shape_(shape) {}
    series_work(series_work&& other) noexcept
        : shape_(other.shape_), kind_(other.kind_), bins_(other.bins_), x_(std::move(other.x_)),
          y_(std::move(other.y_)), colour_(std::move(other.colour_)), label_(std::move(other.label_)),
          names_(std::move(other.names_)), xs_(std::move(other.xs_)), ys_(std::move(other.ys_)),
          count_(other.count_), x_count_(other.x_count_), bar_names_(other.bar_names_),
          bin_names_(std::move(other.bin_names_)), outcome_(other.outcome_) {
        other.bar_names_ = nullptr;
    }
    series_work& operator=(series_work&&) = delete;
    ~series_work() {
        if (bar_names_ == nullptr) return;
        for (int i = 0; i < std::max(count_, 1); i++) std::free(bar_names_[i]);
        std::free(bar_names_);
    }

    // Takes the inputs: the numbers of y (and x for xy), the bins of a
    // histogram, the colour and label texts; the series added is of the kind
    // given. False with the error set.
    bool take(zt_block* block, zt_runtime_context* runtime, int kind) {
        kind_ = kind;
        int next = 0;
        if (shape_ == series_shape::xy && !x_.take(block, runtime, next++)) return false;
        if (!y_.take(block, runtime, next++)) return false;
        switch (shape_) {
            case series_shape::line:
            case series_shape::xy:
                colour_ = input_text(block, runtime, next);
                label_ = input_text(block, runtime, next + 1);
                break;
            case series_shape::bars:
                if (!names_.take_names(block, runtime, next)) return false;
                colour_ = input_text(block, runtime, next + 1);
                break;
            case series_shape::hist:
                bins_ = static_cast<int>(std::clamp<int64_t>(
                    zt_block_input_int(block, runtime, next, HIST_DEFAULT_BINS), 1, ZT_PLOT_HIST_BINS_MAX));
                colour_ = input_text(block, runtime, next + 1);
                break;
            case series_shape::push: label_ = input_text(block, runtime, next); break;
        }
        return true;
    }

    bool long_work() const { return x_.long_read() || y_.long_read() || names_.long_read(); }

    void run() {
        if (!x_.read() || !y_.read()) {
            outcome_ = outcome::stopped;
            return;
        }
        outcome_ = outcome::ready;
        switch (shape_) {
            case series_shape::line: make_indexed(); break;
            case series_shape::bars:
                make_indexed();
                if (outcome_ == outcome::ready) make_bar_names();
                break;
            case series_shape::xy: make_xy(); break;
            case series_shape::hist: make_hist(); break;
            case series_shape::push: break;
        }
    }

    void finish(zt_block* block, zt_runtime_context* runtime) {
        block->dirty = 0;
        switch (outcome_) {
            case outcome::stopped: zt_runtime_set_error(runtime, "%s", ZT_JOB_INTERRUPTED); return;
            case outcome::no_memory: zt_runtime_set_error(runtime, NO_MEMORY); return;
            case outcome::counts_differ: zt_runtime_set_error(runtime, COUNTS_DIFFER, x_count_, count_); return;
            case outcome::nothing: return;
            case outcome::ready: break;
        }
        if (shape_ == series_shape::push) {
            if (!zt_plot_push_named(label_.c_str(), y_.data(), y_.count())) zt_runtime_set_error(runtime, NO_MEMORY);
            return;
        }
        char** names = bar_names_;
        bar_names_ = nullptr;
        if (shape_ == series_shape::hist && !(names = bin_names())) {
            zt_runtime_set_error(runtime, NO_MEMORY);
            return;
        }
        zt_plot_series* series =
            zt_plot_adopt_series(kind_, xs_.release(), ys_.release(), count_, names, colour_.c_str(), label_.c_str());
        if (series == nullptr) zt_runtime_set_error(runtime, NO_MEMORY);
    }

  private:
    enum class outcome { stopped, ready, no_memory, counts_differ, nothing };

    static std::string input_text(zt_block* block, zt_runtime_context* runtime, int input) {
        const char* text = zt_block_input_text(block, runtime, input);
        return text != nullptr ? text : "";
    }

    // y against 1, 2, ..., count.
    void make_indexed() {
        ys_ = own_numbers(y_, &count_);
        xs_ = new_floats(count_);
        if (xs_ == nullptr || ys_ == nullptr) {
            outcome_ = outcome::no_memory;
            return;
        }
        for (int i = 0; i < count_; i++) xs_.get()[i] = static_cast<float>(i + 1);
    }

    void make_xy() {
        xs_ = own_numbers(x_, &x_count_);
        ys_ = own_numbers(y_, &count_);
        if (xs_ == nullptr || ys_ == nullptr) outcome_ = outcome::no_memory;
        else if (x_count_ != count_) outcome_ = outcome::counts_differ;
    }

    // Values that are not finite have no bin and are left out, so one infinity
    // cannot turn the range, and with it every bin, into NaN.
    void make_hist() {
        const float* values = y_.data();
        const int count = y_.count();
        double lo = INFINITY;
        double hi = -INFINITY;
        for (int i = 0; i < count; i++) {
            if (!std::isfinite(values[i])) continue;
            lo = std::min(lo, static_cast<double>(values[i]));
            hi = std::max(hi, static_cast<double>(values[i]));
        }
        if (!(lo <= hi)) {
            outcome_ = outcome::nothing;
            return;
        }
        if (hi <= lo) hi = lo + 1.0;
        const double range = hi - lo;
        ys_ = new_floats(bins_);
        xs_ = new_floats(bins_);
        if (xs_ == nullptr || ys_ == nullptr) {
            outcome_ = outcome::no_memory;
            return;
        }
        float* counts = ys_.get();
        std::fill(counts, counts + bins_, 0.0f);
        for (int i = 0; i < count; i++) {
            if (!std::isfinite(values[i])) continue;
            // A range too small to divide by (lo + 1 == lo for huge lo) puts every value in bin 0.
            const double position = range > 0.0 ? (values[i] - lo) / range * bins_ : 0.0;
            const int bin = position >= bins_ ? bins_ - 1 : position > 0.0 ? static_cast<int>(position) : 0;
            counts[bin] += 1.0f;
        }
        count_ = bins_;
        bin_names_.clear();
        for (int b = 0; b < bins_; b++) {
            xs_.get()[b] = static_cast<float>(b + 1);
            char name[32];
            std::snprintf(name, sizeof name, "%.3g", (b + 0.5) * range / bins_ + lo);
            bin_names_.emplace_back(name);
        }
    }

    // The bars' names from the names input; none when it gave none (or
    // memory ran out).
    void make_bar_names() {
        bool stopped = false;
        bar_names_ = names_.read_names(count_, &stopped);
        if (stopped) outcome_ = outcome::stopped;
    }

    // The bins' names as a series' bar names; NULL when memory runs out.
    char** bin_names() const {
        auto** names = static_cast<char**>(std::calloc(std::max<size_t>(bin_names_.size(), 1), sizeof(char*)));
        if (names == nullptr) return nullptr;
        for (size_t b = 0; b < bin_names_.size(); b++) names[b] = strdup(bin_names_[b].c_str());
        return names;
    }

    series_shape shape_;
    int kind_ = ZT_PLOT_LINE;
    int bins_ = HIST_DEFAULT_BINS;
    zt_plot_numbers x_;
    zt_plot_numbers y_;
    std::string colour_;
    std::string label_;  // the series' label, or the named series' name
    zt_plot_numbers names_;  // Plot.Bar's names
    floats xs_;
    floats ys_;
    int count_ = 0;
    int x_count_ = 0;
    char** bar_names_ = nullptr;  // max(count_, 1) malloc'ed texts or NULLs
    std::vector<std::string> bin_names_;
    outcome outcome_ = outcome::stopped;
};

// The inputs taken, read (parked when long_work), and the series added on the
// blocks' thread.
void park(zt_block* block, zt_runtime_context* runtime, series_shape shape, int kind) {
    zt_park(block, runtime, [&](zt_park_start& start) {
        series_work work(shape);
        if (!work.take(block, runtime, kind)) return;
        const bool is_long = work.long_work();
        start(
            is_long,
            [work = std::move(work)](const zt_park_cancel&) mutable {
                work.run();
                return std::move(work);
            },
            [](series_work& done, zt_block* block, zt_runtime_context* runtime) { done.finish(block, runtime); },
            zt_job_release::set_aside);
    });
}

}  // namespace

void zt_plot_eval_line(zt_block* block, zt_runtime_context* runtime) {
    park(block, runtime, series_shape::line, ZT_PLOT_LINE);
}

void zt_plot_eval_xy(zt_block* block, zt_runtime_context* runtime, int kind) {
    park(block, runtime, series_shape::xy, kind);
}

void zt_plot_eval_bar(zt_block* block, zt_runtime_context* runtime) {
    park(block, runtime, series_shape::bars, ZT_PLOT_BARS);
}

void zt_plot_eval_hist(zt_block* block, zt_runtime_context* runtime) {
    park(block, runtime, series_shape::hist, ZT_PLOT_BARS);
}

void zt_plot_eval_push(zt_block* block, zt_runtime_context* runtime) {
    park(block, runtime, series_shape::push, 0);
}
