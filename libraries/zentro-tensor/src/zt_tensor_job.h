// Long tensor operations (large matrix products, large fills) run on a worker
// while their script waits parked, so that frames go on and a stop ends them
// at once. The job holds its input tensors and its output from the start, so
// nothing another script does frees them meanwhile. It is always freed on the
// blocks' thread, since tensor counts are plain integers: a stop sets it aside
// (zt_job_release::set_aside) and does not wait for its worker, unless an
// input is a trainable leaf, which an optimizer step (of the next run, say)
// may change in place while the worker reads it: then the stop waits.
#pragma once

#include <cstdint>

#include "zt_block.h"
#include "zt_job.h"
#include "zt_tensor.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_shape.h"


// Products of at least this many multiply-adds, and fills of at least this
// many elements, go to a worker; smaller ones (a few milliseconds at most)
// run in place.
inline constexpr double ZT_TENSOR_LONG_PRODUCT = 33554432.0;
inline constexpr uint32_t ZT_TENSOR_LONG_FILL = 4194304;

class zt_tensor_job : public zt_job {
  public:
    // Takes the references it is given (inputs may be NULL).
    zt_tensor_job(zt_tensor* out, zt_tensor* a, zt_tensor* b);
    // On the blocks' thread, once done: outputs the result through the
    // block's holder (recording its graph node first), or sets the error.
    void finish(zt_block* block, zt_runtime_context* ctx);

  protected:
    ~zt_tensor_job() override;
    // The work on the output, on the worker; false with the tensor error text
    // set. Asks zt_work_cancelled() as it goes.
    virtual bool compute() = 0;
    // Records the output's graph node, on the blocks' thread.
    virtual void record() {}

    zt_tensor* out_;
    zt_tensor* a_;
    zt_tensor* b_;

  private:
    void run() final;
    bool ok_ = false;
    char error_[ZT_TENSOR_ERROR_SIZE] = "";
};

// The state of a block that may run a tensor job: the producer record first.
struct zt_tensor_job_state {
    zt_tensor_producer_state producer;
    zt_tensor_job* job;
};

// True when t (NULL: false) is a trainable leaf: a tensor that an optimizer
// step writes in place.
inline bool zt_tensor_trainable_leaf(const zt_tensor* t) {
    return t != nullptr && t->requires_grad != 0 && t->node.backward == nullptr;
}

// Runs a block's long operation: make (called for a fresh evaluation) answers
// a new job, or NULL after doing small work in place (or failing, with the
// runtime error set). The job runs parked when the VM allows, else on a
// worker waited for here; the result is output when it is done.
template <typename Make>
void zt_tensor_run_long(zt_block* block, zt_runtime_context* ctx, Make make) {
    auto* state = static_cast<zt_tensor_job_state*>(block->state);
    if (state == nullptr) return;
    zt_tensor_job* job = zt_job_for(ctx, &state->job, make);
    if (job == nullptr) return;
    job->finish(block, ctx);
    job->abandon();
}

// For a copying block (see zt_tensor_copy_plan), with its converted inputs
// whose references it takes (b may be NULL): below ZT_TENSOR_LONG_FILL output
// elements the copy is made and output in place (NULL), else answers the job
// that copies on a worker. NULL with the runtime error set on failure.
zt_tensor_job* zt_tensor_copy_job_make(zt_block* block, zt_runtime_context* ctx, zt_tensor_copy_plan plan,
                                       zt_tensor* a, zt_tensor* b, int to);

// Runs a copying block: inputs(&plan, &a, &b, &to), called for a fresh
// evaluation, converts the inputs and fills the plan (false after reporting
// a failure, nothing held).
template <typename Inputs>
void zt_tensor_run_copy(zt_block* block, zt_runtime_context* ctx, Inputs inputs) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        zt_tensor_copy_plan plan{ZT_TENSOR_COPY_WHOLE, 0, 0, nullptr};
        zt_tensor* a = nullptr;
        zt_tensor* b = nullptr;
        int to = 0;
        if (!inputs(&plan, &a, &b, &to)) return nullptr;
        return zt_tensor_copy_job_make(block, ctx, plan, a, b, to);
    });
}

extern "C" {

// The deinit of a block type with a job state: the job is let go, then the holder.
void zt_tensor_job_block_deinit(zt_block* block, zt_runtime_context* ctx);

}  // extern "C"
