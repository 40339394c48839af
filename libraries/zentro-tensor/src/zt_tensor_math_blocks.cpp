// The arithmetic, shape and reduction blocks. Each converts its tensor inputs
// (any value that becomes a tensor), runs one tensor operation and outputs the
// new tensor through its holder; axes and positions count from 1, and an axis
// of 0 or below counts from the end where the operation allows it.
#include "zt_tensor_math_blocks.h"

#include <cstdlib>
#include <new>

#include "zt_block.h"
#include "zt_runtime.h"
#include "zt_tensor.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_job.h"
#include "zt_tensor_matmul.h"
#include "zt_tensor_ops.h"
#include "zt_tensor_shape.h"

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
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        zt_tensor_output_or_fail(block, ctx, op(t));
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

// A large element-wise pass (an arithmetic operation, a power, exp, log,
// root or absolute value), on a worker: the output is made up front and the
// graph node recorded once the pass is done.
class elementwise_job final : public zt_tensor_job {
  public:
    enum class form { binary, unary, power };
    elementwise_job(zt_tensor* out, zt_tensor* a, zt_tensor* b, form f, int kind, float p,
                    const zt_tensor_broadcast& plan)
        : zt_tensor_job(out, a, b), form_(f), kind_(kind), p_(p), plan_(plan) {}

  private:
    bool compute() override {
        switch (form_) {
            case form::binary: return zt_tensor_binary_compute(a_, b_, kind_, &plan_, out_);
            case form::unary: return zt_tensor_unary_compute(a_, kind_, out_);
            default: return zt_tensor_pow_compute(a_, p_, out_);
        }
    }
    void record() override {
        switch (form_) {
            case form::binary: zt_tensor_binary_record(out_, a_, b_, kind_); break;
            case form::unary: zt_tensor_unary_record(out_, a_, kind_); break;
            default: zt_tensor_pow_record(out_, a_, p_); break;
        }
    }

    form form_;
    int kind_;
    float p_;
    zt_tensor_broadcast plan_;
};

// Runs an element-wise block: in place below ZT_TENSOR_LONG_FILL output
// elements, else as an elementwise_job. The inputs' references go to the job.
void elementwise(zt_block* block, zt_runtime_context* ctx, elementwise_job::form f, int kind) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        const bool binary_form = f == elementwise_job::form::binary;
        zt_tensor* in[2] = {};
        if (!zt_tensor_inputs(block, ctx, binary_form ? 2 : 1, in)) return nullptr;
        const float p = f == elementwise_job::form::power
                            ? static_cast<float>(zt_block_input_number(block, ctx, 1, 2.0))
                            : 0.0f;
        auto release_inputs = [&] {
            zt_tensor_release(in[0]);
            zt_tensor_release(in[1]);
        };
        zt_tensor_broadcast plan{};
        if (binary_form && !zt_tensor_broadcast_plan(in[0], in[1], &plan)) {
            zt_tensor_output_or_fail(block, ctx, nullptr);
            release_inputs();
            return nullptr;
        }
        const size_t count = binary_form ? plan.out_count : in[0]->count;
        if (count < ZT_TENSOR_LONG_FILL) {
            zt_tensor* out = binary_form                     ? zt_tensor_binary(in[0], in[1], kind)
                             : f == elementwise_job::form::unary ? zt_tensor_unary(in[0], kind)
                                                                 : zt_tensor_pow(in[0], p);
            zt_tensor_output_or_fail(block, ctx, out);
            release_inputs();
            return nullptr;
        }
        zt_tensor* out = binary_form ? zt_tensor_new(plan.out_ndim, plan.out_shape) : zt_tensor_new_like(in[0]);
        auto* job = out != nullptr ? new (std::nothrow) elementwise_job(out, in[0], in[1], f, kind, p, plan) : nullptr;
        if (job == nullptr) {
            zt_tensor_release(out);
            release_inputs();
            zt_runtime_set_error(ctx, "%s", out != nullptr ? "sem memória" : zt_tensor_last_error());
        }
        return job;
    });
}

void unary(zt_block* block, zt_runtime_context* ctx, int kind) {
    elementwise(block, ctx, elementwise_job::form::unary, kind);
}

void arithmetic(zt_block* block, zt_runtime_context* ctx, int kind) {
    elementwise(block, ctx, elementwise_job::form::binary, kind);
}

// A large sum, mean or maximum, on a worker: the output is made up front and
// the graph node recorded once the pass is done.
class reduce_job final : public zt_tensor_job {
  public:
    enum class form { sum, mean, max };
    reduce_job(zt_tensor* out, zt_tensor* t, form f, int axis)
        : zt_tensor_job(out, t, nullptr), form_(f), axis_(axis) {}

  protected:
    ~reduce_job() override { std::free(winners_); }

  private:
    bool compute() override {
        if (form_ == form::max) return zt_tensor_max_axis_compute(a_, axis_, out_, &winners_, true);
        if (zt_tensor_reduce_compute(a_, axis_, form_ == form::mean, out_, &factor_, true)) return true;
        zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
        return false;
    }
    void record() override {
        if (form_ == form::max) {
            zt_tensor_max_axis_record(out_, a_, winners_);
            winners_ = nullptr;
        } else {
            zt_tensor_reduce_record(out_, a_, axis_, factor_);
        }
    }

    form form_;
    int axis_;
    float factor_ = 1.0f;
    int32_t* winners_ = nullptr;
};

// Sum, mean and maximum of every element (per_axis false) or along the
// 1-based axis of input 1: an axis below 1 names no axis here, since the
// operations read a negative axis as "every axis". Below ZT_TENSOR_LONG_FILL
// elements in place, else as a reduce_job.
void reduce(zt_block* block, zt_runtime_context* ctx, reduce_job::form f, bool per_axis) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        zt_tensor* t = nullptr;
        if (!zt_tensor_inputs(block, ctx, 1, &t)) return nullptr;
        int axis = -1;
        if (per_axis) {
            const int32_t number = zt_tensor_input_i32(block, ctx, 1, 1);
            if (number < 1) {
                zt_tensor_set_error("eixo %d não existe", number);
                zt_tensor_output_or_fail(block, ctx, nullptr);
                zt_tensor_release(t);
                return nullptr;
            }
            axis = number - 1;
        }
        if (t->count < ZT_TENSOR_LONG_FILL) {
            zt_tensor* out = f == reduce_job::form::max    ? zt_tensor_max_axis(t, axis, false)
                             : f == reduce_job::form::mean ? zt_tensor_mean(t, axis, false)
                                                           : zt_tensor_sum(t, axis, false);
            zt_tensor_output_or_fail(block, ctx, out);
            zt_tensor_release(t);
            return nullptr;
        }
        zt_tensor* out = zt_tensor_reduced_new(t, &axis, false, f == reduce_job::form::max);
        auto* job = out != nullptr ? new (std::nothrow) reduce_job(out, t, f, axis) : nullptr;
        if (job == nullptr) {
            zt_tensor_release(out);
            zt_tensor_release(t);
            zt_runtime_set_error(ctx, "%s", out != nullptr ? "sem memória" : zt_tensor_last_error());
        }
        return job;
    });
}

void eval_add(zt_block* block, zt_runtime_context* ctx) { arithmetic(block, ctx, ZT_TENSOR_ADD); }
void eval_sub(zt_block* block, zt_runtime_context* ctx) { arithmetic(block, ctx, ZT_TENSOR_SUB); }
void eval_mul(zt_block* block, zt_runtime_context* ctx) { arithmetic(block, ctx, ZT_TENSOR_MUL); }
void eval_div(zt_block* block, zt_runtime_context* ctx) { arithmetic(block, ctx, ZT_TENSOR_DIV); }
// A large product, on a worker: the output is made up front, the sgemm calls
// run there and the graph node is recorded once they are done.
class matmul_job final : public zt_tensor_job {
  public:
    matmul_job(zt_tensor* out, zt_tensor* a, zt_tensor* b, const zt_tensor_matmul_plan& plan)
        : zt_tensor_job(out, a, b), plan_(plan) {}

  private:
    bool compute() override {
        const size_t sa = plan_.a_shared ? 0 : static_cast<size_t>(plan_.M) * plan_.K;
        const size_t sb = plan_.b_shared ? 0 : static_cast<size_t>(plan_.K) * plan_.N;
        const size_t so = static_cast<size_t>(plan_.M) * plan_.N;
        for (int i = 0; i < plan_.batch; i++) {
            if (!zt_tensor_sgemm(false, false, plan_.M, plan_.N, plan_.K, 1.0f, a_->data + i * sa, plan_.K,
                                 b_->data + i * sb, plan_.N, 0.0f, out_->data + i * so, plan_.N)) {
                return false;
            }
            if (zt_work_cancelled()) {
                zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
                return false;
            }
        }
        return true;
    }
    void record() override {
        zt_tensor* parents[2] = {a_, b_};
        zt_tensor_record_node(out_, zt_tensor_matmul_backward, parents, 2, nullptr, nullptr);
    }

    zt_tensor_matmul_plan plan_;
};

void eval_matmul(zt_block* block, zt_runtime_context* ctx) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        zt_tensor* in[2] = {};
        if (!zt_tensor_inputs(block, ctx, 2, in)) return nullptr;
        zt_tensor_matmul_plan plan;
        const bool planned = zt_tensor_matmul_make_plan(in[0], in[1], &plan);
        if (!planned || static_cast<double>(plan.batch) * plan.M * plan.N * plan.K < ZT_TENSOR_LONG_PRODUCT) {
            zt_tensor_output_or_fail(block, ctx, planned ? zt_tensor_matmul(in[0], in[1]) : nullptr);
            zt_tensor_release(in[0]);
            zt_tensor_release(in[1]);
            return nullptr;
        }
        zt_tensor* out = zt_tensor_new(plan.out_ndim, plan.out_shape);
        auto* job = out != nullptr ? new (std::nothrow) matmul_job(out, in[0], in[1], plan) : nullptr;
        if (job == nullptr) {
            zt_tensor_release(out);
            zt_tensor_release(in[0]);
            zt_tensor_release(in[1]);
            zt_runtime_set_error(ctx, "%s", out != nullptr ? "sem memória" : zt_tensor_last_error());
        }
        return job;
    });
}

void eval_powk(zt_block* block, zt_runtime_context* ctx) {
    elementwise(block, ctx, elementwise_job::form::power, 0);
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
        if (zt_tensor_shape_input(block, ctx, 1, &ndim, sizes)) {
            zt_tensor_output_or_fail(block, ctx, zt_tensor_reshape(t, ndim, sizes));
        }
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

// Tensor.Transpose, Tensor.Slice, Tensor.Rows, Tensor.Gather and Tensor.Flip:
// input 0 converted and copied with the plan fill gives (it may read the
// other inputs), in place or on a worker by the size of the output.
template <typename Fill>
void copy_one(zt_block* block, zt_runtime_context* ctx, Fill fill) {
    zt_tensor_run_copy(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor** a, zt_tensor** b, int* to) {
        if (!zt_tensor_inputs(block, ctx, 1, a)) return false;
        fill(plan, b, to);
        return true;
    });
}

void eval_transpose(zt_block* block, zt_runtime_context* ctx) {
    copy_one(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor**, int*) {
        plan->kind = ZT_TENSOR_COPY_TRANSPOSE;
        plan->first = zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 1, 1));
        plan->second = zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 2, 1));
    });
}

void eval_flatten(zt_block* block, zt_runtime_context* ctx) { one_tensor(block, ctx, zt_tensor_flatten); }

// Positions first..last (1-based, inclusive) of the axis (input 1's, with
// the positions on inputs 2 and 3; else the first, with them on 1 and 2).
void slice_positions(zt_block* block, zt_runtime_context* ctx, bool axis_input) {
    copy_one(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor**, int* to) {
        const int first_input = axis_input ? 2 : 1;
        plan->kind = ZT_TENSOR_COPY_SLICE;
        plan->first = axis_input ? zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 1, 1)) : 0;
        plan->second = zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, first_input, 1));
        *to = zt_tensor_input_i32(block, ctx, first_input + 1, 1);
    });
}

void eval_slice(zt_block* block, zt_runtime_context* ctx) { slice_positions(block, ctx, true); }

void eval_rows(zt_block* block, zt_runtime_context* ctx) { slice_positions(block, ctx, false); }

void eval_gather(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_run_copy(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor** a, zt_tensor** b, int*) {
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
    zt_tensor_run_copy(block, ctx, [&](zt_tensor_copy_plan* plan, zt_tensor** a, zt_tensor** b, int*) {
        *a = zt_tensor_retain(zt_tensor_of_value(zt_block_get_input(block, ctx, 0)));
        *b = zt_tensor_retain(zt_tensor_of_value(zt_block_get_input(block, ctx, 1)));
        if (*a == nullptr && *b == nullptr) {
            zt_tensor_set_error("concatene precisa de pelo menos um tensor");
            zt_tensor_report_error(ctx);
            return false;
        }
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
        plan->kind = ZT_TENSOR_COPY_FLIP;
        plan->first = zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 1, 1));
    });
}

void eval_sum(zt_block* block, zt_runtime_context* ctx) { reduce(block, ctx, reduce_job::form::sum, false); }
void eval_mean(zt_block* block, zt_runtime_context* ctx) { reduce(block, ctx, reduce_job::form::mean, false); }
void eval_sum_axis(zt_block* block, zt_runtime_context* ctx) { reduce(block, ctx, reduce_job::form::sum, true); }
void eval_mean_axis(zt_block* block, zt_runtime_context* ctx) { reduce(block, ctx, reduce_job::form::mean, true); }
void eval_max_axis(zt_block* block, zt_runtime_context* ctx) { reduce(block, ctx, reduce_job::form::max, true); }

// A large arg-max along an axis, or a large search for the positions of a
// value, on a worker. The arg-max's output is made up front; the search's,
// whose length only the pass finds, is made on the worker. Neither records a
// graph node.
class positions_job final : public zt_tensor_job {
  public:
    // argmax: along the resolved axis into out; else the positions of x in t
    // (out NULL).
    positions_job(zt_tensor* out, zt_tensor* t, bool argmax, int axis, float x)
        : zt_tensor_job(out, t, nullptr), argmax_(argmax), axis_(axis), x_(x) {}

  private:
    bool compute() override {
        if (argmax_) return zt_tensor_argmax_compute(a_, axis_, out_, true);
        out_ = zt_tensor_where_compute(a_, x_, true);
        return out_ != nullptr;
    }

    bool argmax_;
    int axis_;
    float x_;
};

// Tensor.ArgMax (argmax: the 1-based axis of input 1, 0 or below counting
// from the end) or Tensor.Where (the number of input 1): in place below
// ZT_TENSOR_LONG_FILL elements, else as a positions_job.
void positions(zt_block* block, zt_runtime_context* ctx, bool argmax) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        zt_tensor* t = nullptr;
        if (!zt_tensor_inputs(block, ctx, 1, &t)) return nullptr;
        int axis = argmax ? zt_tensor_from_one_based(zt_tensor_input_i32(block, ctx, 1, 1)) : 0;
        const float x = argmax ? 0.0f : static_cast<float>(zt_block_input_number(block, ctx, 1, 0.0));
        if (t->count < ZT_TENSOR_LONG_FILL) {
            zt_tensor_output_or_fail(block, ctx, argmax ? zt_tensor_argmax(t, axis) : zt_tensor_where(t, x));
            zt_tensor_release(t);
            return nullptr;
        }
        zt_tensor* out = nullptr;
        if (argmax && (out = zt_tensor_reduced_new(t, &axis, false, true)) == nullptr) {
            zt_tensor_report_error(ctx);
            zt_tensor_release(t);
            return nullptr;
        }
        auto* job = new (std::nothrow) positions_job(out, t, argmax, axis, x);
        if (job == nullptr) {
            zt_tensor_release(out);
            zt_tensor_release(t);
            zt_runtime_set_error(ctx, "sem memória");
        }
        return job;
    });
}

void eval_argmax(zt_block* block, zt_runtime_context* ctx) { positions(block, ctx, true); }

void eval_where(zt_block* block, zt_runtime_context* ctx) { positions(block, ctx, false); }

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

std::span<const zt_tensor_block_row> zt_tensor_math_rows() { return ROWS; }
