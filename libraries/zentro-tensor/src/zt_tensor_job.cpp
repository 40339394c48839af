// Long tensor operations on a worker: the job record and the block's side.
#include "zt_tensor_job.h"

#include <new>

#include "zt_block.h"
#include "zt_runtime.h"
#include "zt_tensor_blocks.h"
#include "zt_utf8.h"
#include "zt_work.h"

namespace {

// A large copy on a worker: its output made and its graph node recorded on
// the blocks' thread.
class copy_job final : public zt_tensor_job {
  public:
    copy_job(zt_tensor* out, zt_tensor* a, zt_tensor* b, const zt_tensor_copy_plan& plan)
        : zt_tensor_job(out, a, b), plan_(plan) {}

  private:
    // The plan was copied into the job, so whatever it points to is freed here and nowhere else
    // once the job exists. This body runs before the base destructor releases the tensors.
    ~copy_job() override { zt_tensor_copy_plan_free(&plan_); }
    bool compute() override { return zt_tensor_copy_compute(&plan_, a_, b_, out_, true); }
    void record() override { zt_tensor_copy_record(&plan_, out_, a_, b_); }

    zt_tensor_copy_plan plan_;
};

}  // namespace

// One trainable leaf among the inputs is enough to make a stop join the worker; with none, NULL
// inputs included, the job is set aside.
zt_tensor_job::zt_tensor_job(zt_tensor* out, zt_tensor* a, zt_tensor* b)
    : zt_job(zt_tensor_trainable_leaf(a) || zt_tensor_trainable_leaf(b) ? zt_job_release::joined
                                                                         : zt_job_release::set_aside),
      out_(out),
      a_(a),
      b_(b) {}

// Drops what the job still holds. After a successful finish out_ is NULL, because its reference
// has moved to the block.
zt_tensor_job::~zt_tensor_job() {
    zt_tensor_release(out_);
    zt_tensor_release(a_);
    zt_tensor_release(b_);
}

void zt_tensor_job::run() {
    ok_ = compute();
    // The text is copied into the job right after the failure, since finish reads it later and on
    // the blocks' thread.
    if (!ok_) zt_utf8_copy(error_, sizeof error_, zt_tensor_last_error());
}

void zt_tensor_job::finish(zt_block* block, zt_runtime_context* ctx) {
    if (!ok_ || out_ == nullptr) {
        // An empty error_ means that no failure text was stored, as when run never got to its end,
        // so the interrupted text stands in.
        zt_runtime_set_error(ctx, "%s", error_[0] != '\0' ? error_ : ZT_JOB_INTERRUPTED);
        return;
    }
    record();
    zt_tensor* out = out_;
    out_ = nullptr;
    zt_tensor_set_output(block, ctx, out);
}

zt_tensor_job* zt_tensor_copy_job_make(zt_block* block, zt_runtime_context* ctx, zt_tensor_copy_plan plan,
                                       zt_tensor* a, zt_tensor* b, int to) {
    auto release_inputs = [&] {
        zt_tensor_release(a);
        zt_tensor_release(b);
    };
    zt_tensor* out = zt_tensor_copy_new(&plan, a, b, to);
    // 4194303 output elements are copied right here, while 4194304 get a job.
    if (out == nullptr || out->count < ZT_TENSOR_LONG_FILL) {
        if (out != nullptr) {
            zt_tensor_copy_compute(&plan, a, b, out, false);
            zt_tensor_copy_record(&plan, out, a, b);
        }
        zt_tensor_output_or_fail(block, ctx, out);
        zt_tensor_copy_plan_free(&plan);
        release_inputs();
        return nullptr;
    }
    auto* job = new (std::nothrow) copy_job(out, a, b, plan);
    if (job == nullptr) {
        // The constructor never ran, so the plan and all three references still belong to this
        // function.
        zt_tensor_copy_plan_free(&plan);
        zt_tensor_release(out);
        release_inputs();
        zt_runtime_set_error(ctx, "sem memória");
    }
    return job;
}

extern "C" {

void zt_tensor_job_block_deinit(zt_block* block, zt_runtime_context* ctx) {
    auto* state = block != nullptr ? static_cast<zt_tensor_job_state*>(block->state) : nullptr;
    if (state != nullptr && state->job != nullptr) {
        zt_tensor_job* job = state->job;
        // Cleared before abandon, so the state never points to a job that may already be freed.
        state->job = nullptr;
        job->abandon();
    }
    zt_tensor_block_deinit(block, ctx);
}

}  // extern "C"
