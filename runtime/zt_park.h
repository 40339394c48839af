// Running a block's work off the frame thread: the one call a block makes
// when its work can run longer than a frame (a big text read, split or
// encoded, a search, an archive, a download, a render).
//
// The block's evaluate calls zt_park with a function that reads the block's
// inputs (only on a fresh evaluation, never while the block resumes) and
// hands zt_park_start whether the work is long and the work itself: a
// function that owns everything it reads, asks its cancel token as it goes
// and hands back a zt_park_result (the values of outputs, or an error message,
// or both). A short work runs the same function here and now; a long one runs
// it on a worker while the script waits parked (or, where the VM cannot park
// the script, while this thread waits), and the block outputs what it handed
// back when it is done. A stop lets the work go: its token says so, and what
// it hands back then is dropped.
//
// The block type carries the state (state size sizeof(zt_park_state), deinit
// zt_park_state_deinit). A complete block:
//
//     void eval_upper(zt_block* block, zt_runtime_context* context) {
//         zt_park(block, context, [&](zt_park_start& start) {
//             std::optional<zt_work_text> text = zt_work_take_text(block, context, 0, true);
//             if (!text) return;  // out of memory: the error is set, nothing runs
//             const bool is_long = zt_park_long_bytes(text->size());
//             start(is_long, [text = std::move(*text)](const zt_park_cancel& cancel) {
//                 std::string upper;
//                 for (char letter : text.view()) {
//                     if (cancel.stopped()) return zt_park_result::failed("interrompido");
//                     upper += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
//                 }
//                 return zt_park_result(zt_value_text(upper.c_str()));
//             });
//         });
//     }
//
//     {.name = "Text.Upper", ..., .evaluate = eval_upper,
//      .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit}
//
// The work runs on another thread: it must not read the block, the runtime
// context or anything the block's thread may free or change (take texts with
// zt_work_take_text, copy the rest into the function). Values it hands back
// are made there and handed over whole. A work that holds counted objects
// only the block's thread may let go passes zt_job_release::joined (a stop
// waits for it) or zt_job_release::set_aside (see zt_job.h) as start's third
// argument.
//
// What only the block's thread may make (a tensor's holder, a graph node)
// the work hands back as a step (zt_park_result::then) that runs there when
// the result is handed over. A work that has borrowed something the block's
// thread lends one work at a time (the random generator) is an object with a
// let_go() beside its call: when the block lets the work go unfinished,
// let_go() runs on the block's thread at once, while the call may still be
// going on the worker, so it may touch only what the lender keeps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "zt_block.h"
#include "zt_job.h"
#include "zt_net_cancel.h"
#include "zt_runtime.h"
#include "zt_value.h"
#include "zt_work.h"
#include "zt_work_job.h"

// --- how long is long ------------------------------------------------------------
// A work is parked when its input reaches one of these sizes; below them it
// ends within a frame and runs in place.

// Bytes of text (or of a file) read, searched, converted or written.
inline constexpr size_t ZT_PARK_LONG_BYTES = size_t{128} << 10;
// Pixels of a picture made, cut, scaled or converted.
inline constexpr int64_t ZT_PARK_LONG_PIXELS = 262144;
// Items of a list sorted, folded or converted.
inline constexpr size_t ZT_PARK_LONG_ITEMS = 32768;

// Points of a figure drawn.
inline constexpr size_t ZT_PARK_LONG_POINTS = 4096;
// Numbers of a tensor filled, copied or passed over one by one.
inline constexpr size_t ZT_PARK_LONG_NUMBERS = 4194304;
// Numbers drawn from the random generator, or bytes read into a tensor: each
// costs several times a number filled.
inline constexpr size_t ZT_PARK_LONG_DRAWS = size_t{1} << 20;
// Multiply-adds of a matrix product, a convolution or an attention layer.
inline constexpr double ZT_PARK_LONG_PRODUCT = 33554432.0;
// Bytes of a file of tensors read whole (little work per byte).
inline constexpr int64_t ZT_PARK_LONG_FILE_BYTES = int64_t{16} << 20;

constexpr bool zt_park_long_bytes(size_t bytes) { return bytes >= ZT_PARK_LONG_BYTES; }
constexpr bool zt_park_long_pixels(int64_t pixels) { return pixels >= ZT_PARK_LONG_PIXELS; }
constexpr bool zt_park_long_items(size_t items) { return items >= ZT_PARK_LONG_ITEMS; }

// --- the state a parked block keeps -----------------------------------------------

using zt_park_state = zt_work_state;

// The deinit of a block that parks: an unfinished work is let go (a joining
// one is cut short and waited for).
inline void zt_park_state_deinit(zt_block* block, zt_runtime_context* context) {
    zt_work_state_deinit(block, context);
}

// --- what a work is given and what it hands back ----------------------------------

// Whether the work must end now: its block let it go (a stop, a new run) or
// the program is quitting. A work that waits for something outside waits on
// net() beside it when there is one.
class zt_park_cancel {
  public:
    zt_park_cancel(const std::atomic<bool>* flag, const zt_net_cancel* net) : flag_(flag), net_(net) {}
    bool stopped() const { return zt_work_should_stop(flag_); }
    // The flag to hand to functions that take one (zt_work_should_stop).
    const std::atomic<bool>* flag() const { return flag_; }
    // Readable once the work is let go; NULL when the work runs in place.
    const zt_net_cancel* net() const { return net_; }

  private:
    const std::atomic<bool>* flag_;
    const zt_net_cancel* net_;
};

// What a work hands back: values for some of the block's outputs (owned until
// they are output) and, when it failed, the message that becomes the runtime
// error. Outputs it leaves unset keep what they held.
class zt_park_result {
  public:
    static constexpr int OUTPUTS = 4;

    zt_park_result() = default;
    // Output 0's value (taken).
    explicit zt_park_result(zt_value output0) { set_output(0, output0); }
    // A failure: the message becomes the runtime error.
    static zt_park_result failed(std::string_view message) {
        zt_park_result result;
        result.set_error(message);
        return result;
    }
    zt_park_result(zt_park_result&& other) noexcept
        : set_(other.set_), error_(std::move(other.error_)), step_(std::move(other.step_)) {
        for (int i = 0; i < OUTPUTS; i++) outputs_[i] = std::exchange(other.outputs_[i], zt_value{});
        other.set_ = 0;
    }
    zt_park_result& operator=(zt_park_result&& other) noexcept {
        if (this != &other) {
            clear();
            for (int i = 0; i < OUTPUTS; i++) outputs_[i] = std::exchange(other.outputs_[i], zt_value{});
            set_ = std::exchange(other.set_, 0u);
            error_ = std::move(other.error_);
            step_ = std::move(other.step_);
        }
        return *this;
    }
    zt_park_result(const zt_park_result&) = delete;
    zt_park_result& operator=(const zt_park_result&) = delete;
    ~zt_park_result() { clear(); }

    // Takes the value for output `index` (out of range it is destroyed).
    zt_park_result& set_output(int index, zt_value value) {
        if (index < 0 || index >= OUTPUTS) {
            zt_value_destroy(&value);
            return *this;
        }
        zt_value_destroy(&outputs_[index]);
        outputs_[index] = value;
        set_ |= 1u << index;
        return *this;
    }
    zt_park_result& set_error(std::string_view message) {
        error_.assign(message.empty() ? std::string_view("erro") : message);
        return *this;
    }
    bool has_error() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // The value handed for output `index`; NULL when none was.
    const zt_value* output(int index) const {
        return index >= 0 && index < OUTPUTS && (set_ & (1u << index)) != 0 ? &outputs_[index] : nullptr;
    }

    // A step, step(block, context), run on the block's thread when the result
    // is handed over, after the outputs and before the error is set; it owns
    // what it captured, which a result dropped unfinished (a stop) destroys
    // where its job is freed (on the block's thread for a joined or set-aside
    // job). A later step replaces an earlier one. False when memory runs out
    // (the step is dropped, the error set).
    template <typename Step>
        requires std::is_invocable_v<Step&, zt_block*, zt_runtime_context*>
    bool then(Step&& step) {
        using Owned = std::decay_t<Step>;
        step_.reset(new (std::nothrow) step_of<Owned>(Owned(std::forward<Step>(step))));
        if (step_ != nullptr) return true;
        set_error("sem memória");
        return false;
    }
    bool has_step() const { return step_ != nullptr; }

    // On the block's thread: the outputs handed over, the step run, the error set.
    void finish(zt_block* block, zt_runtime_context* context) {
        for (int i = 0; i < OUTPUTS; i++) {
            if ((set_ & (1u << i)) == 0) continue;
            zt_block_set_output(block, i, std::exchange(outputs_[i], zt_value{}));
        }
        set_ = 0;
        if (step_ != nullptr) {
            std::unique_ptr<step_base> step = std::move(step_);
            step->run(block, context);
        }
        if (!error_.empty()) zt_runtime_set_error(context, "%s", error_.c_str());
    }

  private:
    struct step_base {
        virtual ~step_base() = default;
        virtual void run(zt_block* block, zt_runtime_context* context) = 0;
    };
    template <typename Step>
    struct step_of final : step_base {
        explicit step_of(Step&& step) : step_(std::move(step)) {}
        void run(zt_block* block, zt_runtime_context* context) override { step_(block, context); }
        Step step_;
    };

    void clear() {
        for (zt_value& value : outputs_) zt_value_destroy(&value);
        set_ = 0;
        step_.reset();
    }

    zt_value outputs_[OUTPUTS]{};
    unsigned set_ = 0;
    std::string error_;
    std::unique_ptr<step_base> step_;
};

// --- the call ---------------------------------------------------------------------

// A parked work: the function and, once it ran, what it handed back.
class zt_park_job_base : public zt_job {
  public:
    void finish(zt_block* block, zt_runtime_context* context) { result_.finish(block, context); }
    // What the work handed back (tests).
    const zt_park_result& result() const { return result_; }

  protected:
    explicit zt_park_job_base(zt_job_release release) : zt_job(release) {}
    zt_park_result result_;
};

template <typename Work>
class zt_park_job final : public zt_park_job_base {
  public:
    zt_park_job(Work&& work, zt_job_release release) : zt_park_job_base(release), work_(std::move(work)) {}

  private:
    void run() override { result_ = work_(zt_park_cancel(zt_work_current(), cancel_request())); }
    void cancel() override {
        if constexpr (requires(Work& work) { work.let_go(); }) work_.let_go();
    }

    Work work_;
};

// Handed to the block's prepare function: start(is_long, work) runs the work,
// here when it is short (or the block cannot be parked), else on a worker.
// Called at most once; a prepare that does not call it (its inputs failed,
// the error set) runs nothing.
class zt_park_start {
  public:
    zt_park_start(zt_block* block, zt_runtime_context* context, bool may_park)
        : block_(block), context_(context), may_park_(may_park) {}
    zt_park_start(const zt_park_start&) = delete;
    zt_park_start& operator=(const zt_park_start&) = delete;

    template <typename Work>
        requires std::is_invocable_r_v<zt_park_result, Work&, const zt_park_cancel&>
    void operator()(bool is_long, Work&& work, zt_job_release release = zt_job_release::by_worker) {
        if (!may_park_ || !is_long) {
            zt_park_result result = work(zt_park_cancel(zt_work_current(), nullptr));
            result.finish(block_, context_);
            zt_work_refresh_taken(block_);
            return;
        }
        using Owned = std::decay_t<Work>;
        job_ = new (std::nothrow) zt_park_job<Owned>(Owned(std::forward<Work>(work)), release);
        if (job_ == nullptr) zt_runtime_set_error(context_, "sem memória");
    }

    // The job made for a long work; NULL when it ran in place or none was made.
    zt_job* job() const { return job_; }

  private:
    zt_block* block_;
    zt_runtime_context* context_;
    bool may_park_;
    zt_job* job_ = nullptr;
};

// Evaluates a block whose work may be parked. prepare(zt_park_start&) is
// called for a fresh evaluation only: it reads the inputs and calls start
// with the work (or outputs or sets the error itself and does not). While the
// work runs parked the block gives nothing and its script waits; once it is
// done, what it handed back is output. A block without state (a type made
// without zt_park_state) runs every work in place.
//
// A block whose state begins with another record (a tensor's holder) names
// where its zt_park_state is (NULL: every work runs in place).
template <typename Prepare>
void zt_park(zt_block* block, zt_runtime_context* context, zt_park_state* state, Prepare&& prepare) {
    block->dirty = 0;
    if (state == nullptr) {
        zt_park_start start(block, context, false);
        prepare(start);
        return;
    }
    zt_job* done = zt_job_for(context, &state->job, [&]() -> zt_job* {
        zt_park_start start(block, context, true);
        prepare(start);
        return start.job();
    });
    if (done == nullptr) return;
    static_cast<zt_park_job_base*>(done)->finish(block, context);
    zt_work_refresh_taken(block);
    done->abandon();
}

template <typename Prepare>
void zt_park(zt_block* block, zt_runtime_context* context, Prepare&& prepare) {
    zt_park(block, context, static_cast<zt_park_state*>(block->state), std::forward<Prepare>(prepare));
}
