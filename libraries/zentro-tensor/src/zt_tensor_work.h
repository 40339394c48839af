// What a tensor block needs to run its work through zt_park: a reference a
// work owns, how a stop lets such a work go, what the work hands back and the
// finish that outputs its tensor, and the state and deinit of a block whose
// work may be parked.
//
// A work holds its input tensors and its output from the start, so nothing
// another script does frees them meanwhile. Tensor counts are plain integers,
// so it is always freed on the blocks' thread: a stop sets it aside and does
// not wait for its worker, unless an input is a trainable leaf, which an
// optimizer step (of the next run, say) may change in place while the worker
// reads it: then the stop waits.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "zt_block.h"
#include "zt_park.h"
#include "zt_tensor.h"
#include "zt_tensor_blocks.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_shape.h"

// One reference to a tensor (or none), let go when the owner ends.
class zt_tensor_ref {
  public:
    zt_tensor_ref() = default;
    // Takes the reference given.
    explicit zt_tensor_ref(zt_tensor* t) : t_(t) {}
    zt_tensor_ref(zt_tensor_ref&& other) noexcept : t_(std::exchange(other.t_, nullptr)) {}
    zt_tensor_ref& operator=(zt_tensor_ref&& other) noexcept {
        if (this != &other) zt_tensor_release(std::exchange(t_, std::exchange(other.t_, nullptr)));
        return *this;
    }
    zt_tensor_ref(const zt_tensor_ref&) = delete;
    zt_tensor_ref& operator=(const zt_tensor_ref&) = delete;
    ~zt_tensor_ref() { zt_tensor_release(t_); }

    zt_tensor* get() const { return t_; }
    zt_tensor* operator->() const { return t_; }
    explicit operator bool() const { return t_ != nullptr; }
    // Gives the reference up to the caller.
    zt_tensor* release() { return std::exchange(t_, nullptr); }

  private:
    zt_tensor* t_ = nullptr;
};

// How a stop lets go a work that reads a and b (either may be NULL).
inline zt_job_release zt_tensor_work_release(const zt_tensor* a, const zt_tensor* b) {
    return zt_tensor_trainable_leaf(a) || zt_tensor_trainable_leaf(b) ? zt_job_release::joined
                                                                        : zt_job_release::set_aside;
}

// What a tensor work hands back: its output, or why there is none; and how
// the output's graph node is recorded (record(out), on the blocks' thread).
template <typename Record>
struct zt_tensor_done {
    zt_tensor_ref out;
    std::string error;
    Record record;
};

// Records no graph node.
struct zt_tensor_no_record {
    void operator()(zt_tensor*) const {}
};

// The end of a tensor work: when ok, out is the output; else the tensor error
// text of the calling thread is the error ("interrompido" when there is none).
template <typename Record = zt_tensor_no_record>
zt_tensor_done<Record> zt_tensor_work_result(bool ok, zt_tensor_ref out, Record record = {}) {
    zt_tensor_done<Record> done{{}, {}, std::move(record)};
    if (ok && out) {
        done.out = std::move(out);
    } else {
        const char* error = zt_tensor_last_error();
        done.error = error[0] != '\0' ? error : ZT_JOB_INTERRUPTED;
    }
    return done;
}

// The finish of every tensor work (start's finish): the output's graph node
// recorded, then the output given through the block's holder; or the error.
struct zt_tensor_finish {
    template <typename Record>
    void operator()(zt_tensor_done<Record>& done, zt_block* block, zt_runtime_context* ctx) const {
        if (!done.out) {
            zt_runtime_set_error(ctx, "%s", done.error.c_str());
            return;
        }
        done.record(done.out.get());
        zt_tensor_set_output(block, ctx, done.out.release());
    }
};

// The state of a block whose work may be parked: the producer record first.
struct zt_tensor_work_state {
    zt_tensor_producer_state producer;
    zt_park_state park;
};

// Runs the block's work through zt_park with its state (see zt_park).
template <typename Prepare>
void zt_tensor_park(zt_block* block, zt_runtime_context* ctx, Prepare&& prepare) {
    auto* state = static_cast<zt_tensor_work_state*>(block->state);
    zt_park(block, ctx, state != nullptr ? &state->park.job : nullptr, std::forward<Prepare>(prepare));
}

// The deinit of a block type with that state: the work is let go (a joining
// one is cut short and waited for), then the holder.
inline void zt_tensor_work_block_deinit(zt_block* block, zt_runtime_context* ctx) {
    auto* state = block != nullptr ? static_cast<zt_tensor_work_state*>(block->state) : nullptr;
    if (state != nullptr && state->park.job != nullptr) std::exchange(state->park.job, nullptr)->abandon();
    zt_tensor_block_deinit(block, ctx);
}

// A copying block's plan and the inputs it reads, owned together (the plan's
// rows freed with it).
struct zt_tensor_copy_parts {
    zt_tensor_copy_plan plan{ZT_TENSOR_COPY_WHOLE, 0, 0, nullptr};
    zt_tensor_ref a;
    zt_tensor_ref b;

    zt_tensor_copy_parts() = default;
    zt_tensor_copy_parts(zt_tensor_copy_parts&& other) noexcept
        : plan(other.plan), a(std::move(other.a)), b(std::move(other.b)) {
        other.plan.rows = nullptr;
    }
    zt_tensor_copy_parts& operator=(zt_tensor_copy_parts&&) = delete;
    ~zt_tensor_copy_parts() { zt_tensor_copy_plan_free(&plan); }
};

// Runs a copying block (see zt_tensor_copy_plan): inputs(&plan, &a, &b, &to),
// called for a fresh evaluation, converts the inputs (references the work
// takes; b may stay NULL) and fills the plan, or answers false after
// reporting a failure, holding nothing. The copy is parked from
// ZT_PARK_LONG_FILL output numbers; its graph node is recorded on the
// blocks' thread.
template <typename Inputs>
void zt_tensor_park_copy(zt_block* block, zt_runtime_context* ctx, Inputs inputs) {
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        zt_tensor_copy_parts parts;
        zt_tensor* a = nullptr;
        zt_tensor* b = nullptr;
        int to = 0;
        if (!inputs(&parts.plan, &a, &b, &to)) return;
        parts.a = zt_tensor_ref(a);
        parts.b = zt_tensor_ref(b);
        zt_tensor_ref out(zt_tensor_copy_new(&parts.plan, a, b, to));
        if (!out) {
            zt_tensor_report_error(ctx);
            return;
        }
        const bool is_long = zt_park_long_fill(out->count);
        start(is_long,
              [parts = std::move(parts), out = std::move(out), is_long](const zt_park_cancel&) mutable {
                  const bool ok = zt_tensor_copy_compute(&parts.plan, parts.a.get(), parts.b.get(), out.get(), is_long);
                  return zt_tensor_work_result(ok, std::move(out), [parts = std::move(parts)](zt_tensor* made) mutable {
                      zt_tensor_copy_record(&parts.plan, made, parts.a.get(), parts.b.get());
                  });
              },
              zt_tensor_finish{}, zt_tensor_work_release(a, b));
    });
}
