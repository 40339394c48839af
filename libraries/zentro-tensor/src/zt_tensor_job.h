// Long tensor operations (large matrix products, large fills) run on a worker
// while their script waits parked, so that frames go on and a stop ends them
// at once. The job holds its input tensors and its output from the start, so
// nothing another script does frees them meanwhile, and reads a copy of its
// own of an input that an optimizer step may change in place (a trainable
// leaf). It is always freed on the blocks' thread, since tensor counts are
// plain integers: a stop sets it aside (zt_job_release::set_aside) and does
// not wait for its worker.
#pragma once

#include <cstdint>

#include "zt_block.h"
#include "zt_job.h"
#include "zt_tensor.h"
#include "zt_tensor_holder.h"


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
    // set. Reads its inputs through read_a() and read_b(), and asks
    // zt_work_cancelled() as it goes.
    virtual bool compute() = 0;
    // Records the output's graph node (with a_ and b_ as its parents), on the
    // blocks' thread.
    virtual void record() {}

    // What compute reads for a_ and b_: the tensor itself, or the job's own
    // copy of a trainable leaf.
    const zt_tensor* read_a() const { return read_a_ != nullptr ? read_a_ : a_; }
    const zt_tensor* read_b() const { return read_b_ != nullptr ? read_b_ : b_; }

    zt_tensor* out_;
    zt_tensor* a_;
    zt_tensor* b_;

  private:
    // A copy of t for compute to read when an optimizer may write t in place
    // while the job runs; NULL when t may be read as it is, or (with the job
    // then joined when let go) when memory runs out.
    zt_tensor* own_reading(const zt_tensor* t);
    void run() final;

    zt_tensor* read_a_ = nullptr;
    zt_tensor* read_b_ = nullptr;
    bool ok_ = false;
    char error_[ZT_TENSOR_ERROR_SIZE] = "";
};

// The state of a block that may run a tensor job: the producer record first.
struct zt_tensor_job_state {
    zt_tensor_producer_state producer;
    zt_tensor_job* job;
};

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

extern "C" {

// The deinit of a block type with a job state: the job is let go, then the holder.
void zt_tensor_job_block_deinit(zt_block* block, zt_runtime_context* ctx);

}  // extern "C"
