// Long tensor operations on a worker: the job record and the block's side.
#include "zt_tensor_job.h"

#include "zt_block.h"
#include "zt_runtime.h"
#include "zt_utf8.h"
#include "zt_work.h"

zt_tensor_job::zt_tensor_job(zt_tensor* out, zt_tensor* a, zt_tensor* b)
    : zt_job(zt_tensor_trainable_leaf(a) || zt_tensor_trainable_leaf(b) ? zt_job_release::joined
                                                                         : zt_job_release::set_aside),
      out_(out),
      a_(a),
      b_(b) {}

zt_tensor_job::~zt_tensor_job() {
    zt_tensor_release(out_);
    zt_tensor_release(a_);
    zt_tensor_release(b_);
}

void zt_tensor_job::run() {
    ok_ = compute();
    if (!ok_) zt_utf8_copy(error_, sizeof error_, zt_tensor_last_error());
}

void zt_tensor_job::finish(zt_block* block, zt_runtime_context* ctx) {
    if (!ok_ || out_ == nullptr) {
        zt_runtime_set_error(ctx, "%s", error_[0] != '\0' ? error_ : ZT_JOB_INTERRUPTED);
        return;
    }
    record();
    zt_tensor* out = out_;
    out_ = nullptr;
    zt_tensor_set_output(block, ctx, out);
}

extern "C" {

void zt_tensor_job_block_deinit(zt_block* block, zt_runtime_context* ctx) {
    auto* state = block != nullptr ? static_cast<zt_tensor_job_state*>(block->state) : nullptr;
    if (state != nullptr && state->job != nullptr) {
        zt_tensor_job* job = state->job;
        state->job = nullptr;
        job->abandon();
    }
    zt_tensor_block_deinit(block, ctx);
}

}  // extern "C"
