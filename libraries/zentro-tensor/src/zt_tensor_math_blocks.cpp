// The arithmetic, shape and reduction blocks. Each converts its tensor inputs
// (any value that becomes a tensor), runs one tensor operation and outputs the
// new tensor through its holder; axes and positions count from 1, and an axis
// of 0 or below counts from the end where the operation allows it.
#include "zt_tensor_math_blocks.h"

#include <cstdlib>
#include <memory>

#include "zt_block.h"
#include "zt_runtime.h"
#include "zt_tensor.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_matmul.h"
#include "zt_tensor_ops.h"
#include "zt_tensor_shape.h"
#include "zt_tensor_work.h"

namespace {

constexpr int ANY = ZT_TENSOR_ARG_ANY;
constexpr int INTEGER = ZT_TENSOR_ARG_INTEGER;
constexpr int REAL = ZT_TENSOR_ARG_REAL;
constexpr int TEXT = ZT_TENSOR_ARG_TEXT;
constexpr int TENSOR = ZT_TENSOR_RESULT_TENSOR;

// Output = op(a, b) with both inputs converted.
template <typename Op>
void binary(zt_block* block, zt_runtime_context* ctx, Op op) {
    zt_tensor* in[2] = {};
    if (zt_tensor_inputs(block, ctx, 2, in)) {
        zt_tensor_output_or_fail(block, ctx, op(in[0], in[1]));
        zt_tensor_release(in[0]);
        zt_tensor_release(in[1]);
    }
    block->dirty = 0;
}

// Output = op(a) with input 0 converted; op may read the other inputs.
template <typename Op>
void one_tensor(zt_block* block, zt_runtime_context* ctx, Op op) {
    // op borrows t: the converted reference is released here after the result has gone out,
    // whether op succeeded or returned NULL. When the conversion fails there is nothing to
    // release, but the block is still marked clean below.
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        zt_tensor_output_or_fail(block, ctx, op(t));
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

// The forms of an element-wise pass: an arithmetic operation (broadcast), a
// power, or exp, log, root or absolute value.
enum class elementwise_form { binary, unary, power };

// Runs an element-wise block: the output is made up front, the pass runs
// (parked from ZT_PARK_LONG_FILL output numbers) and the graph node is
// recorded on the blocks' thread once it is done.
void elementwise(zt_block* block, zt_runtime_context* ctx, elementwise_form f, int kind) {
    // This setup runs with the block at hand and does all the reading of inputs and reporting of
    // errors. The work given to start captures neither block nor ctx, so whatever it needs must be
    // read here and captured by value or moved in. A return before start means that no work
    // begins.
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        const bool binary_form = f == elementwise_form::binary;
        zt_tensor* in[2] = {};
        // The unary and power forms convert input 0 alone. Their in[1] stays NULL, so b is an
        // empty reference that is carried along without being used.
        if (!zt_tensor_inputs(block, ctx, binary_form ? 2 : 1, in)) return;
        // From here the two references own the converted tensors, so each early return below
        // releases them without further code.
        zt_tensor_ref a(in[0]);
        zt_tensor_ref b(in[1]);
        // The exponent is a plain number on input 1, not a tensor, with 2 as its fallback. It is
        // read now because the work cannot reach the block.
        const float p =
            f == elementwise_form::power ? static_cast<float>(zt_block_input_number(block, ctx, 1, 2.0)) : 0.0f;
        zt_tensor_broadcast plan{};
        if (binary_form && !zt_tensor_broadcast_plan(a.get(), b.get(), &plan)) {
            zt_tensor_report_error(ctx);
            return;
        }
        // A broadcast result can be larger than either input, so its shape comes from the plan;
        // the other forms keep the shape of a.
        zt_tensor_ref out(binary_form ? zt_tensor_new(plan.out_ndim, plan.out_shape) : zt_tensor_new_like(a.get()));
        if (!out) {
            zt_tensor_report_error(ctx);
            return;
        }
        // Both values are worked out before the call to start. C++ does not fix the order in which
        // arguments are evaluated, so inside the call the captures could already have moved a, b
        // and out away, leaving empty references to read from.
        const bool is_long = zt_park_long_fill(out->count);
        const zt_job_release release = zt_tensor_work_release(a.get(), b.get());
        start(is_long,
              [a = std::move(a), b = std::move(b), out = std::move(out), f, kind, p, plan](
                  const zt_park_cancel&) mutable {
                  bool ok = false;
                  // f picks the same branch here and in the recording step below, so a new form
                  // needs a case in both switches. The default branch of each is the power form.
                  switch (f) {
                      case elementwise_form::binary:
                          ok = zt_tensor_binary_compute(a.get(), b.get(), kind, &plan, out.get());
                          break;
                      case elementwise_form::unary: ok = zt_tensor_unary_compute(a.get(), kind, out.get()); break;
                      default: ok = zt_tensor_pow_compute(a.get(), p, out.get()); break;
                  }
                  // The inputs move on into the recording step, which keeps them alive until the
                  // graph node is made. The pass above must therefore be over by now, as a, b and
                  // out are empty in this lambda afterwards. The lambda is mutable to allow these
                  // moves.
                  return zt_tensor_work_result(ok, std::move(out),
                                               [a = std::move(a), b = std::move(b), f, kind, p](zt_tensor* made) {
                                                   switch (f) {
                                                       case elementwise_form::binary:
                                                           zt_tensor_binary_record(made, a.get(), b.get(), kind);
                                                           break;
                                                       case elementwise_form::unary:
                                                           zt_tensor_unary_record(made, a.get(), kind);
                                                           break;
                                                       default: zt_tensor_pow_record(made, a.get(), p); break;
                                                   }
                                               });
              },
              zt_tensor_finish{}, release);
    });
}

// kind must be one of the unary operations: it goes unchecked to both the unary pass and its graph
// node, as arithmetic passes on its own kinds.
void unary(zt_block* block, zt_runtime_context* ctx, int kind) {
    elementwise(block, ctx, elementwise_form::unary, kind);
}

void arithmetic(zt_block* block, zt_runtime_context* ctx, int kind) {
    elementwise(block, ctx, elementwise_form::binary, kind);
}

// Deleter for the winners array of the maximum, which arrives as a raw pointer. It pairs with
// malloc, so an array made with new must not be put under it.
struct malloc_free {
    void operator()(void* data) const { std::free(data); }
};

// The forms of a reduction.
enum class reduce_form { sum, mean, max };

// Sum, mean and maximum of every element (per_axis false) or along the
// 1-based axis of input 1: an axis below 1 names no axis here, since the
// operations read a negative axis as "every axis". The output is made up
// front, the pass runs (parked from ZT_PARK_LONG_FILL input numbers) and
// the graph node is recorded on the blocks' thread once it is done.
void reduce(zt_block* block, zt_runtime_context* ctx, reduce_form f, bool per_axis) {
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        zt_tensor* in = nullptr;
        if (!zt_tensor_inputs(block, ctx, 1, &in)) return;
        zt_tensor_ref t(in);
        // -1 stands for a reduction over all elements and stays so unless per_axis is set.
        int axis = -1;
        if (per_axis) {
            const int32_t number = zt_tensor_input_i32(block, ctx, 1, 1);
            // With input 2 the axis becomes 1, the second one. With input 0 it would become -1 and
            // quietly reduce the whole tensor, so the number is refused before the subtraction,
            // and the message shows it as the user gave it.
            if (number < 1) {
                zt_tensor_set_error("eixo %d não existe", number);
                zt_tensor_report_error(ctx);
                return;
            }
            axis = number - 1;
        }
        // The axis goes in by address, so the value this call leaves in it is the one the pass and
        // the graph node use. It must come before the lambda below captures axis by value.
        zt_tensor_ref out(zt_tensor_reduced_new(t.get(), &axis, false, f == reduce_form::max));
        if (!out) {
            zt_tensor_report_error(ctx);
            return;
        }
        // Measured on the input, not on the output: the sum of ten million numbers has an output
        // of one number but still has to read all ten million. The flag is also captured, because
        // the passes take it as their last argument.
        const bool is_long = zt_park_long_fill(t->count);
        const zt_job_release release = zt_tensor_work_release(t.get(), nullptr);
        start(is_long,
              [t = std::move(t), out = std::move(out), f, axis, is_long](const zt_park_cancel&) mutable {
                  // factor and found are filled by the pass and needed again by the recording
                  // step, so they are captured there by value or by move after the pass has run.
                  // found stays NULL for a sum or a mean.
                  float factor = 1.0f;
                  int32_t* found = nullptr;
                  bool ok = false;
                  if (f == reduce_form::max) {
                      ok = zt_tensor_max_axis_compute(t.get(), axis, out.get(), &found, is_long);
                  } else {
                      ok = zt_tensor_reduce_compute(t.get(), axis, f == reduce_form::mean, out.get(), &factor,
                                                    is_long);
                      // A reduction that returns false gets its error text here; for the maximum
                      // no text is added, and the result goes on as it is.
                      if (!ok) zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
                  }
                  // The array is owned from this point, so it is freed even when the pass failed
                  // or its result is dropped before the recording step runs.
                  std::unique_ptr<int32_t, malloc_free> winners(found);
                  return zt_tensor_work_result(
                      ok, std::move(out),
                      [t = std::move(t), f, axis, factor, winners = std::move(winners)](zt_tensor* made) mutable {
                          if (f == reduce_form::max) {
                              // release gives the array up to the graph node; keeping it in
                              // winners as well would free it a second time when this lambda is
                              // destroyed. The call changes a captured value, which is why the
                              // lambda is mutable.
                              zt_tensor_max_axis_record(made, t.get(), winners.release());
                          } else {
                              // factor is the value the pass wrote, so the node gets the scale
                              // that was really applied to the output.
                              zt_tensor_reduce_record(made, t.get(), axis, factor);
                          }
                      });
              },
              zt_tensor_finish{}, release);
    });
}

// The same kind reaches the pass and the graph node, so the gradient recorded belongs to the
// operation that was computed.
void eval_add(zt_block* block, zt_runtime_context* ctx) { arithmetic(block, ctx, ZT_TENSOR_ADD); }
void eval_sub(zt_block* block, zt_runtime_context* ctx) { arithmetic(block, ctx, ZT_TENSOR_SUB); }
void eval_mul(zt_block* block, zt_runtime_context* ctx) { arithmetic(block, ctx, ZT_TENSOR_MUL); }
void eval_div(zt_block* block, zt_runtime_context* ctx) { arithmetic(block, ctx, ZT_TENSOR_DIV); }
// Tensor.MatMul: the output is made up front, the products run (parked from
// ZT_PARK_LONG_PRODUCT multiply-adds) and the graph node is recorded on the
// blocks' thread once they are done.
void eval_matmul(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        zt_tensor* in[2] = {};
        if (!zt_tensor_inputs(block, ctx, 2, in)) return;
        zt_tensor_ref a(in[0]);
        zt_tensor_ref b(in[1]);
        zt_tensor_matmul_plan plan;
        zt_tensor_ref out;
        // The order matters: the output's shape is read from the plan, so the tensor is made only
        // after the plan has succeeded. Either failure ends in the same report, and a and b are
        // released by their references.
        if (!zt_tensor_matmul_make_plan(a.get(), b.get(), &plan) ||
            !(out = zt_tensor_ref(zt_tensor_new(plan.out_ndim, plan.out_shape)))) {
            zt_tensor_report_error(ctx);
            return;
        }
        // The cast on the first factor makes the whole product a double. Eight products of 1024 by
        // 1024 by 1024 are 8589934592 multiply-adds, more than a 32-bit integer holds. An empty
        // output has batch 0 and so counts as no work.
        const bool is_long = zt_park_long_product(static_cast<double>(plan.batch) * plan.M * plan.N * plan.K);
        const zt_job_release release = zt_tensor_work_release(a.get(), b.get());
        start(is_long,
              [a = std::move(a), b = std::move(b), out = std::move(out), plan](const zt_park_cancel& cancel) mutable {
                  // Distances in floats from one matrix of the batch to the next; 0 makes a shared
                  // matrix serve all of them. For [8,2,3] by [8,3,4] they are 6, 12 and 8, so
                  // product 2 starts at a + 12, b + 24 and out + 16. For [2,3] by [8,3,4] sa is 0.
                  // For [8,2,3] by [3,4] the plan folds the batch into M = 16 and a single product
                  // runs.
                  const size_t sa = plan.a_shared ? 0 : static_cast<size_t>(plan.M) * plan.K;
                  const size_t sb = plan.b_shared ? 0 : static_cast<size_t>(plan.K) * plan.N;
                  const size_t so = static_cast<size_t>(plan.M) * plan.N;
                  bool ok = true;
                  // The first failed product ends the loop. With batch 0 the body never runs and
                  // ok stays true, so an empty output is a success.
                  for (int i = 0; ok && i < plan.batch; i++) {
                      // A work that is to stop (its result unused) leaves the other products.
                      if (cancel.stopped()) {
                          zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
                          ok = false;
                      } else {
                          // beta is 0, so earlier contents of out do not enter the result. The
                          // matrices lie without gaps, which is why the row strides are simply K,
                          // N and N.
                          ok = zt_tensor_sgemm(false, false, plan.M, plan.N, plan.K, 1.0f, a->data + i * sa, plan.K,
                                               b->data + i * sb, plan.N, 0.0f, out->data + i * so, plan.N);
                      }
                  }
                  // Made after the loop, since it takes a and b away from this lambda. The order
                  // of the parents is a rule: zt_tensor_matmul_backward reads the left factor from
                  // parents[0] and the right one from parents[1]. It works its plan out again from
                  // their shapes, so nothing else is saved with the node.
                  auto record = [a = std::move(a), b = std::move(b)](zt_tensor* made) {
                      zt_tensor* parents[2] = {a.get(), b.get()};
                      zt_tensor_record_node(made, zt_tensor_matmul_backward, parents, 2, nullptr, nullptr);
                  };
                  return zt_tensor_work_result(ok, std::move(out), std::move(record));
              },
              zt_tensor_finish{}, release);
    });
}

void eval_powk(zt_block* block, zt_runtime_context* ctx) {
    // The kind is 0 as a filler: neither the power pass nor its graph node receives it.
    elementwise(block, ctx, elementwise_form::power, 0);
}

void eval_exp(zt_block* block, zt_runtime_context* ctx) { unary(block, ctx, ZT_TENSOR_EXP); }
void eval_log(zt_block* block, zt_runtime_context* ctx) { unary(block, ctx, ZT_TENSOR_LOG); }
void eval_sqrt(zt_block* block, zt_runtime_context* ctx) { unary(block, ctx, ZT_TENSOR_SQRT); }
void eval_abs(zt_block* block, zt_runtime_context* ctx) { unary(block, ctx, ZT_TENSOR_ABS); }

void eval_reshape(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        int ndim = 0;
        int sizes[ZT_TENSOR_MAX_DIMS] = {};
        // A shape that cannot be read skips the output, but t is still released and the block
        // still marked clean. The reshape itself runs in place and is not parked, unlike the
        // copying blocks below.
        if (zt_tensor_shape_input(block, ctx, 1, &ndim, sizes)) {
            zt_tensor_output_or_fail(block, ctx, zt_tensor_reshape(t, ndim, sizes));
        }
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

// Tensor.Transpose, Tensor.Slice, Tensor.Rows, Tensor.Gather and Tensor.Flip:
// input 0 converted and copied with the plan fill gives (it may read the
// other inputs), in place or parked by the size of the output.
template <typename Fill>
void copy_one(zt_block* block, zt_runtime_context* ctx, Fill fill) {
    zt_tensor_park_copy(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor** a, zt_tensor** b, int* to) {
        // Returning false here leaves a and b with nothing for the caller to release.
        if (!zt_tensor_inputs(block, ctx, 1, a)) return false;
        // fill only writes the plan and has no way to refuse, so an axis or position that does not
        // fit the tensor is not caught at this point. The callers here leave b untouched, as they
        // copy from a single tensor.
        fill(plan, b, to);
        return true;
    });
}

void eval_transpose(zt_block* block, zt_runtime_context* ctx) {
    copy_one(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor**, int*) {
        plan->kind = ZT_TENSOR_COPY_TRANSPOSE;
        // The plan holds zero-based axes: 1 and 2 on the inputs are stored as 0 and 1. The order
        // of the two makes no difference to a swap.
        plan->first = zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 1, 1));
        plan->second = zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 2, 1));
    });
}

// zt_tensor_flatten has the form op needs, one tensor in and a new one out, so it is passed as it
// is.
void eval_flatten(zt_block* block, zt_runtime_context* ctx) { one_tensor(block, ctx, zt_tensor_flatten); }

// Positions first..last (1-based, inclusive) of the axis (input 1's, with
// the positions on inputs 2 and 3; else the first, with them on 1 and 2).
void slice_positions(zt_block* block, zt_runtime_context* ctx, bool axis_input) {
    copy_one(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor**, int* to) {
        const int first_input = axis_input ? 2 : 1;
        plan->kind = ZT_TENSOR_COPY_SLICE;
        plan->first = axis_input ? zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 1, 1)) : 0;
        // The first position is made zero-based while the last is passed on unchanged, because an
        // inclusive end counted from 1 is the same number as an exclusive end counted from 0.
        // Positions 2 to 4 give second = 1 and to = 4, the three elements at 1, 2 and 3.
        plan->second = zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, first_input, 1));
        *to = zt_tensor_input_i32(block, ctx, first_input + 1, 1);
    });
}

void eval_slice(zt_block* block, zt_runtime_context* ctx) { slice_positions(block, ctx, true); }

void eval_rows(zt_block* block, zt_runtime_context* ctx) { slice_positions(block, ctx, false); }

void eval_gather(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_park_copy(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor** a, zt_tensor** b, int*) {
        // Both tensors are converted into a local pair first, so a and b are set only once the two
        // conversions have succeeded. The index tensor goes on as b with its positions still
        // counted from 1.
        zt_tensor* in[2] = {};
        if (!zt_tensor_inputs(block, ctx, 2, in)) return false;
        plan->kind = ZT_TENSOR_COPY_GATHER;
        *a = in[0];
        *b = in[1];
        return true;
    });
}

// Only tensors join: other values on the inputs count as absent.
void eval_concat(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_park_copy(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor** a, zt_tensor** b, int*) {
        *a = zt_tensor_retain(zt_tensor_of_value(zt_block_get_input(block, ctx, 0)));
        *b = zt_tensor_retain(zt_tensor_of_value(zt_block_get_input(block, ctx, 1)));
        // Nothing is held when both are absent, so returning false leaves nothing to release.
        if (*a == nullptr && *b == nullptr) {
            zt_tensor_set_error("concatene precisa de pelo menos um tensor");
            zt_tensor_report_error(ctx);
            return false;
        }
        // The axis is read only when there are two tensors to join; with one, whatever stands on
        // input 2 is ignored and the plan keeps the kind it came with. A lone second tensor is
        // moved to a, with b cleared so that its single reference is not counted twice.
        if (*a != nullptr && *b != nullptr) {
            plan->kind = ZT_TENSOR_COPY_CONCAT;
            plan->first = zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 2, 1));
        } else if (*a == nullptr) {
            *a = *b;  // the one present, copied whole
            *b = nullptr;
        }
        return true;
    });
}

void eval_flip(zt_block* block, zt_runtime_context* ctx) {
    copy_one(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor**, int*) {
        // A flip needs just the one axis; the plan's second value and the end position keep what
        // they came with.
        plan->kind = ZT_TENSOR_COPY_FLIP;
        plan->first = zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 1, 1));
    });
}

// With per_axis false input 1 is never read, and the rows of these two blocks declare a single
// input.
void eval_sum(zt_block* block, zt_runtime_context* ctx) { reduce(block, ctx, reduce_form::sum, false); }
void eval_mean(zt_block* block, zt_runtime_context* ctx) { reduce(block, ctx, reduce_form::mean, false); }
void eval_sum_axis(zt_block* block, zt_runtime_context* ctx) { reduce(block, ctx, reduce_form::sum, true); }
void eval_mean_axis(zt_block* block, zt_runtime_context* ctx) { reduce(block, ctx, reduce_form::mean, true); }
void eval_max_axis(zt_block* block, zt_runtime_context* ctx) { reduce(block, ctx, reduce_form::max, true); }

// Tensor.ArgMax (argmax: the 1-based axis of input 1, 0 or below counting
// from the end) or Tensor.Where (the number of input 1), parked from
// ZT_PARK_LONG_FILL input numbers. The arg-max's output is made up front;
// the search's, whose length only the pass finds, by the pass. Neither
// records a graph node.
void positions(zt_block* block, zt_runtime_context* ctx, bool argmax) {
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        zt_tensor* in = nullptr;
        if (!zt_tensor_inputs(block, ctx, 1, &in)) return;
        zt_tensor_ref t(in);
        // The arg-max takes an axis of 0 or below, unlike reduce, so the number is converted
        // without a check here. The search has no axis and its 0 is not used.
        int axis = argmax ? zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 1, 1)) : 0;
        // The number is rounded to float because the elements are floats: 0.1 as a double differs
        // from 0.1 as a float, and would match no element holding it.
        const float x = argmax ? 0.0f : static_cast<float>(zt_block_input_number(block, ctx, 1, 0.0));
        zt_tensor_ref out;
        // The output is made only for the arg-max, thanks to the short circuit; for the search out
        // goes into the work empty. axis is passed by address, so this has to happen before it is
        // captured.
        if (argmax && !(out = zt_tensor_ref(zt_tensor_reduced_new(t.get(), &axis, false, true)))) {
            zt_tensor_report_error(ctx);
            return;
        }
        const bool is_long = zt_park_long_fill(t->count);
        const zt_job_release release = zt_tensor_work_release(t.get(), nullptr);
        start(is_long,
              [t = std::move(t), out = std::move(out), argmax, axis, x, is_long](const zt_park_cancel&) mutable {
                  bool ok = false;
                  if (argmax) {
                      ok = zt_tensor_argmax_compute(t.get(), axis, out.get(), is_long);
                  } else {
                      // The tensor made by the search replaces the empty reference, and a NULL
                      // from it is what marks the work as failed.
                      out = zt_tensor_ref(zt_tensor_where_compute(t.get(), x, is_long));
                      ok = static_cast<bool>(out);
                  }
                  return zt_tensor_work_result(ok, std::move(out));
              },
              zt_tensor_finish{}, release);
    });
}

void eval_argmax(zt_block* block, zt_runtime_context* ctx) { positions(block, ctx, true); }

void eval_where(zt_block* block, zt_runtime_context* ctx) { positions(block, ctx, false); }

// Each row ties a block name to its phrase, where %1 is input 0, and to its input count, input
// kinds and function; the text after the function repeats its name and must change with it. The
// third column has one field per input, split by bars, the first left empty. The closing true
// marks the blocks whose function can park; Reshape and Flatten run in place and leave it out.
// With fewer rows than ZT_TENSOR_MATH_ROW_COUNT the array would still compile, its tail filled
// with zeros.
constexpr zt_tensor_block_row ROWS[ZT_TENSOR_MATH_ROW_COUNT] = {
    {"Tensor.Add", "%1 mais %2", nullptr, 2, {ANY, ANY}, TENSOR, eval_add, "eval_add",
     "Soma elemento a elemento (com broadcasting)", true},
    {"Tensor.Sub", "%1 menos %2", nullptr, 2, {ANY, ANY}, TENSOR, eval_sub, "eval_sub",
     "Subtração elemento a elemento", true},
    {"Tensor.Mul", "%1 vezes %2", nullptr, 2, {ANY, ANY}, TENSOR, eval_mul, "eval_mul",
     "Produto elemento a elemento", true},
    {"Tensor.Div", "%1 dividido por %2", nullptr, 2, {ANY, ANY}, TENSOR, eval_div, "eval_div",
     "Divisão elemento a elemento", true},
    {"Tensor.MatMul", "produto de matrizes %1 e %2", nullptr, 2, {ANY, ANY}, TENSOR, eval_matmul, "eval_matmul",
     "Produto de matrizes [..,m,k] e [..,k,n]", true},
    {"Tensor.Pow", "%1 elevado a %2 elemento a elemento", "|2", 2, {ANY, REAL}, TENSOR, eval_powk, "eval_powk",
     "Cada elemento elevado a p", true},
    {"Tensor.Exp", "exp do tensor %1", nullptr, 1, {ANY}, TENSOR, eval_exp, "eval_exp",
     "e elevado a cada elemento", true},
    {"Tensor.Log", "log do tensor %1", nullptr, 1, {ANY}, TENSOR, eval_log, "eval_log",
     "Logaritmo natural de cada elemento", true},
    {"Tensor.Sqrt", "raiz do tensor %1", nullptr, 1, {ANY}, TENSOR, eval_sqrt, "eval_sqrt",
     "Raiz quadrada de cada elemento", true},
    {"Tensor.Abs", "módulo do tensor %1", nullptr, 1, {ANY}, TENSOR, eval_abs, "eval_abs",
     "Valor absoluto de cada elemento", true},
    {"Tensor.Reshape", "%1 com forma %2", "|-1", 2, {ANY, TEXT}, TENSOR, eval_reshape, "eval_reshape",
     "Mesmos números em outra forma (um eixo pode ser -1)"},
    {"Tensor.Transpose", "%1 trocando os eixos %2 e %3", "|1|2", 3, {ANY, INTEGER, INTEGER}, TENSOR,
     eval_transpose, "eval_transpose", "Troca dois eixos", true},
    {"Tensor.Flatten", "achate %1", nullptr, 1, {ANY}, TENSOR, eval_flatten, "eval_flatten",
     "[lote, ...] vira [lote, resto]"},
    {"Tensor.Slice", "fatia de %1 no eixo %2 de %3 até %4", "|1|1|2", 4, {ANY, INTEGER, INTEGER, INTEGER}, TENSOR,
     eval_slice, "eval_slice", "Pedaço de um eixo (posições 1..n, inclusive)", true},
    {"Tensor.Rows", "linhas %2 até %3 de %1", "|1|10", 3, {ANY, INTEGER, INTEGER}, TENSOR, eval_rows, "eval_rows",
     "Pedaço do primeiro eixo (inclusive)", true},
    {"Tensor.Gather", "linhas %2 de %1", nullptr, 2, {ANY, ANY}, TENSOR, eval_gather, "eval_gather",
     "As linhas cujas posições (1..n) estão no tensor de índices", true},
    {"Tensor.Concat", "concatene %1 e %2 no eixo %3", "||1", 3, {ANY, ANY, INTEGER}, TENSOR, eval_concat,
     "eval_concat", "Junta dois tensores ao longo de um eixo", true},
    {"Tensor.Flip", "espelhe %1 no eixo %2", "|1", 2, {ANY, INTEGER}, TENSOR, eval_flip, "eval_flip",
     "Inverte a ordem ao longo de um eixo", true},
    {"Tensor.Where", "posições onde %1 vale %2", "|0", 2, {ANY, REAL}, TENSOR, eval_where, "eval_where",
     "Posições (1..n) dos elementos iguais ao número", true},
    {"Tensor.Sum", "soma de %1", nullptr, 1, {ANY}, TENSOR, eval_sum, "eval_sum", "Soma de todos os elementos", true},
    {"Tensor.Mean", "média de %1", nullptr, 1, {ANY}, TENSOR, eval_mean, "eval_mean",
     "Média de todos os elementos", true},
    {"Tensor.SumAxis", "soma de %1 no eixo %2", "|1", 2, {ANY, INTEGER}, TENSOR, eval_sum_axis, "eval_sum_axis",
     "Soma ao longo de um eixo", true},
    {"Tensor.MeanAxis", "média de %1 no eixo %2", "|1", 2, {ANY, INTEGER}, TENSOR, eval_mean_axis,
     "eval_mean_axis", "Média ao longo de um eixo", true},
    {"Tensor.MaxAxis", "máximo de %1 no eixo %2", "|1", 2, {ANY, INTEGER}, TENSOR, eval_max_axis, "eval_max_axis",
     "Maior valor ao longo de um eixo", true},
    {"Tensor.ArgMax", "posição do máximo de %1 no eixo %2", "|1", 2, {ANY, INTEGER}, TENSOR, eval_argmax,
     "eval_argmax", "Posição (1..n) do maior valor ao longo de um eixo", true},
};

}  // namespace

// The span points into the constant array above, so it stays valid for the whole run and the
// caller has nothing to free.
std::span<const zt_tensor_block_row> zt_tensor_math_rows() { return ROWS; }
