// The tensor library's block table and the blocks that make, read, write and
// show tensors, run the backward pass and manage parameters. Tensors travel
// between blocks through holder blocks; every evaluator clears its block's
// dirty flag and, on a failure, sets the runtime error and leaves its output
// as it was.
#include "zt_tensor_blocks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "zt_block.h"
#include "zt_compat.h"
#include "zt_utf8.h"
#include "zt_doc.h"
#include "zt_image.h"
#include "zt_json.h"
#include "zt_library.h"
#include "zt_runtime.h"
#include "zt_tensor.h"
#include "zt_tensor_file.h"
#include "zt_tensor_grad.h"
#include "zt_tensor_holder.h"
#include "zt_tensor_job.h"
#include "zt_tensor_math_blocks.h"
#include "zt_tensor_param.h"
#include "zt_tensor_random.h"
#include "zt_tensor_shape.h"
#include "zt_tensor_value.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// The files that define the rows' evaluates, for their documentation.
constexpr const char* BLOCKS_SOURCE = "libraries/zentro-tensor/src/zt_tensor_blocks.cpp";
constexpr const char* MATH_SOURCE = "libraries/zentro-tensor/src/zt_tensor_math_blocks.cpp";
constexpr size_t LIST_LIMIT = 1000000;

constexpr int ANY = ZT_TENSOR_ARG_ANY;
constexpr int INTEGER = ZT_TENSOR_ARG_INTEGER;
constexpr int REAL = ZT_TENSOR_ARG_REAL;
constexpr int TEXT = ZT_TENSOR_ARG_TEXT;
constexpr int NONE = ZT_TENSOR_RESULT_NONE;
constexpr int TENSOR = ZT_TENSOR_RESULT_TENSOR;
constexpr int NUMBER = ZT_TENSOR_RESULT_NUMBER;
constexpr int STRING = ZT_TENSOR_RESULT_TEXT;
constexpr int LIST = ZT_TENSOR_RESULT_LIST;
constexpr int IMAGE = ZT_TENSOR_RESULT_IMAGE;

// A new tensor of the shape in the given input; NULL with the error set.
zt_tensor* tensor_of_shape_input(zt_block* block, zt_runtime_context* ctx, int input) {
    int ndim = 0;
    int sizes[ZT_TENSOR_MAX_DIMS] = {};
    if (!zt_tensor_shape_input(block, ctx, input, &ndim, sizes)) return nullptr;
    zt_tensor* t = zt_tensor_new(ndim, sizes);
    if (t == nullptr) zt_tensor_report_error(ctx);
    return t;
}

void eval_zeros(zt_block* block, zt_runtime_context* ctx) {
    if (zt_tensor* t = tensor_of_shape_input(block, ctx, 0)) zt_tensor_set_output(block, ctx, t);
    block->dirty = 0;
}

// A large fill, on a worker, in pieces between which it asks for a stop.
class fill_job final : public zt_tensor_job {
  public:
    fill_job(zt_tensor* out, float value) : zt_tensor_job(out, nullptr, nullptr), value_(value) {}

  private:
    static constexpr uint32_t PIECE = 1u << 20;
    bool compute() override {
        for (uint32_t at = 0; at < out_->count; at += std::min(PIECE, out_->count - at)) {
            if (zt_work_cancelled()) {
                zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
                return false;
            }
            std::fill_n(out_->data + at, std::min(PIECE, out_->count - at), value_);
        }
        return true;
    }

    float value_;
};

void eval_full(zt_block* block, zt_runtime_context* ctx) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        const float value = static_cast<float>(zt_block_input_number(block, ctx, 0, 0.0));
        zt_tensor* t = tensor_of_shape_input(block, ctx, 1);
        if (t == nullptr) return nullptr;
        if (t->count < ZT_TENSOR_LONG_FILL) {
            std::fill_n(t->data, t->count, value);
            zt_tensor_set_output(block, ctx, t);
            return nullptr;
        }
        auto* job = new (std::nothrow) fill_job(t, value);
        if (job == nullptr) {
            zt_tensor_release(t);
            zt_runtime_set_error(ctx, "sem memória");
        }
        return job;
    });
}

// Draws of at least this many numbers run on a worker while the script waits
// parked; smaller ones are drawn in place.
constexpr uint32_t LONG_DRAW = 1u << 20;

// A job on a worker that borrows the generator when it is made: every other
// use of the generator waits until the job is kept (its output given) or let
// go. A job let go unfinished (a stop) returns the generator as it was at
// once, without waiting for its worker; one let go finished but not kept
// returns it when the job is freed.
class borrowing_job : public zt_tensor_job {
  public:
    // The generator must be free (zt_tensor_random_turn).
    explicit borrowing_job(zt_tensor* out) : zt_tensor_job(out, nullptr, nullptr) {
        if (!zt_tensor_random_lend(&loan_)) {
            zt_tensor_random_settle();
            zt_tensor_random_lend(&loan_);
        }
    }

  protected:
    ~borrowing_job() override { zt_tensor_random_return(&loan_); }
    void cancel() override { zt_tensor_random_return(&loan_); }
    // The work, drawing from the borrowed state.
    virtual bool compute_with(zt_tensor_random_state* state) = 0;

  private:
    bool compute() final {
        const bool ok = compute_with(&loan_.state);
        zt_tensor_random_drawn(&loan_, ok);
        return ok;
    }
    void record() final { zt_tensor_random_keep(&loan_); }

    zt_tensor_random_loan loan_;
};

// A large draw: from the standard normal, or uniform in [lo, hi).
class draw_job final : public borrowing_job {
  public:
    draw_job(zt_tensor* out, bool normal, float lo, float hi)
        : borrowing_job(out), normal_(normal), lo_(lo), hi_(hi) {}

  private:
    static constexpr uint32_t PIECE = 1u << 16;
    bool compute_with(zt_tensor_random_state* state) override {
        for (uint32_t at = 0; at < out_->count; at += std::min(PIECE, out_->count - at)) {
            if (zt_work_cancelled()) {
                zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
                return false;
            }
            const uint32_t end = at + std::min(PIECE, out_->count - at);
            if (normal_) {
                for (uint32_t i = at; i < end; i++) out_->data[i] = zt_tensor_randn_from(state);
            } else {
                for (uint32_t i = at; i < end; i++) out_->data[i] = zt_tensor_rand_from(state) * (hi_ - lo_) + lo_;
            }
        }
        return true;
    }

    bool normal_;
    float lo_;
    float hi_;
};

// Runs a draw block: Tensor.Randn (normal, its shape in input 0) or
// Tensor.Rand (its bounds in inputs 0 and 1, its shape in input 2); in place
// below LONG_DRAW numbers, else as a draw_job. While the generator is lent to
// another draw, the block waits parked.
void draw(zt_block* block, zt_runtime_context* ctx, bool normal) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        if (!zt_tensor_random_turn(ctx)) return nullptr;
        const float lo = normal ? 0.0f : static_cast<float>(zt_block_input_number(block, ctx, 0, 0.0));
        const float hi = normal ? 0.0f : static_cast<float>(zt_block_input_number(block, ctx, 1, 1.0));
        zt_tensor* t = tensor_of_shape_input(block, ctx, normal ? 0 : 2);
        if (t == nullptr) return nullptr;
        if (t->count < LONG_DRAW) {
            if (normal) {
                for (uint32_t i = 0; i < t->count; i++) t->data[i] = zt_tensor_randn();
            } else {
                for (uint32_t i = 0; i < t->count; i++) t->data[i] = zt_tensor_rand() * (hi - lo) + lo;
            }
            zt_tensor_set_output(block, ctx, t);
            return nullptr;
        }
        auto* job = new (std::nothrow) draw_job(t, normal, lo, hi);
        if (job == nullptr) {
            zt_tensor_release(t);
            zt_runtime_set_error(ctx, "sem memória");
        }
        return job;
    });
}

void eval_randn(zt_block* block, zt_runtime_context* ctx) { draw(block, ctx, true); }

void eval_rand(zt_block* block, zt_runtime_context* ctx) { draw(block, ctx, false); }

// The numbers a, a + 1, ... of a large range, on a worker, in pieces between
// which it asks for a stop.
class range_job final : public zt_tensor_job {
  public:
    range_job(zt_tensor* out, double first) : zt_tensor_job(out, nullptr, nullptr), first_(first) {}

  private:
    static constexpr uint32_t PIECE = 1u << 20;
    bool compute() override {
        for (uint32_t at = 0; at < out_->count; at += std::min(PIECE, out_->count - at)) {
            if (zt_work_cancelled()) {
                zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
                return false;
            }
            const uint32_t end = at + std::min(PIECE, out_->count - at);
            for (uint32_t i = at; i < end; i++) out_->data[i] = static_cast<float>(first_ + i);
        }
        return true;
    }

    double first_;
};

// Tensor.Range: in place below ZT_TENSOR_LONG_FILL numbers, else as a range_job.
void eval_range(zt_block* block, zt_runtime_context* ctx) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        const double a = zt_block_input_number(block, ctx, 0, 1.0);
        const double b = zt_block_input_number(block, ctx, 1, 10.0);
        // A length past 32 bits cannot be a size; shorter ones meet the tensor's own checks.
        const double span = b >= a ? std::floor(b - a) + 1.0 : 0.0;
        if (!(span <= static_cast<double>(INT32_MAX))) {
            zt_runtime_set_error(ctx, "tensor de %g até %g grande demais", a, b);
            return nullptr;
        }
        const int length = static_cast<int>(span);
        zt_tensor* t = zt_tensor_new(1, &length);
        if (t == nullptr) {
            zt_tensor_report_error(ctx);
            return nullptr;
        }
        if (t->count < ZT_TENSOR_LONG_FILL) {
            for (int i = 0; i < length; i++) t->data[i] = static_cast<float>(a + i);
            zt_tensor_set_output(block, ctx, t);
            return nullptr;
        }
        auto* job = new (std::nothrow) range_job(t, a);
        if (job == nullptr) {
            zt_tensor_release(t);
            zt_runtime_set_error(ctx, "sem memória");
        }
        return job;
    });
}

void eval_from(zt_block* block, zt_runtime_context* ctx) {
    const zt_value* input = zt_block_get_input(block, ctx, 0);
    zt_tensor* t = zt_tensor_from_value(input);
    // The very tensor of a wired holder is copied, so the result never shares
    // data or a graph with its source.
    if (t != nullptr && t == zt_tensor_of_value(input)) {
        zt_tensor* copy = zt_tensor_copy(t);
        zt_tensor_release(t);
        t = copy;
    }
    zt_tensor_output_or_fail(block, ctx, t);
    block->dirty = 0;
}

// The offset of "Tensor.Bytes": a number cut to an integer, kept within long.
long byte_offset(double number) {
    if (std::isnan(number)) return 0;
    if (number <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    if (number >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    return static_cast<long>(number);
}

// Closes the file when it leaves scope.
struct file_closer {
    FILE* file;
    ~file_closer() {
        if (file != nullptr) std::fclose(file);
    }
};

// Reads count bytes from the open file at the offset into t's elements, in
// pieces, so no buffer as large as the tensor is needed; a stop of the work
// on a worker ends it between pieces. True, or false with the tensor error
// text set.
bool read_bytes_into(FILE* file, const char* path, long offset, zt_tensor* t) {
    const size_t count = t->count;
    size_t read = 0;
    if (std::fseek(file, offset, SEEK_SET) == 0) {
        unsigned char piece[65536];
        while (read < count) {
            if (read > 0 && zt_work_cancelled()) {
                zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
                return false;
            }
            const size_t want = count - read < sizeof piece ? count - read : sizeof piece;
            const size_t got = std::fread(piece, 1, want, file);
            for (size_t i = 0; i < got; i++) t->data[read + i] = static_cast<float>(piece[i]);
            read += got;
            if (got < want) break;
        }
    }
    if (read < count) {
        zt_tensor_set_error("'%s' não tem %zu bytes a partir de %ld (leu %zu)", path, count, offset, read);
        return false;
    }
    return true;
}

// Reads of at least this many bytes run on a worker while the script waits
// parked; shorter ones are read in place.
constexpr uint32_t LONG_BYTES = 1u << 20;

// Tensor.Bytes of many bytes, read on the worker from the file opened on the
// blocks' thread; the job closes it.
class bytes_job final : public zt_tensor_job {
  public:
    bytes_job(zt_tensor* out, FILE* file, std::string path, long offset)
        : zt_tensor_job(out, nullptr, nullptr), file_(file), path_(std::move(path)), offset_(offset) {}

  protected:
    ~bytes_job() override { std::fclose(file_); }

  private:
    bool compute() override { return read_bytes_into(file_, path_.c_str(), offset_, out_); }

    FILE* file_;
    std::string path_;
    long offset_;
};

void eval_from_bytes(zt_block* block, zt_runtime_context* ctx) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        const char* path = zt_block_input_text(block, ctx, 0);
        const long offset = byte_offset(zt_block_input_number(block, ctx, 1, 0.0));
        int ndim = 0;
        int sizes[ZT_TENSOR_MAX_DIMS] = {};
        if (!zt_tensor_shape_input(block, ctx, 2, &ndim, sizes)) return nullptr;
        char reason[ZT_COMPAT_REASON_SIZE] = "";
        // Never a pipe that would hold the script.
        file_closer in{zt_compat_open_regular(path, reason, sizeof reason)};
        if (in.file == nullptr) {
            if (reason[0] == '\0') zt_utf8_format(reason, sizeof reason, "%s", zt_compat_read_errno_text(errno));
            char after[ZT_COMPAT_REASON_SIZE + 4];
            zt_utf8_format(after, sizeof after, "'%s%s", reason[0] != '\0' ? ": " : "", reason);
            char message[ZT_ERROR_TEXT_SIZE];
            zt_compat_file_message(message, sizeof message, "não abriu '", path, after);
            zt_runtime_set_error(ctx, "%s", message);
            return nullptr;
        }
        zt_tensor* t = zt_tensor_new(ndim, sizes);
        if (t == nullptr) {
            zt_tensor_report_error(ctx);
            return nullptr;
        }
        if (t->count < LONG_BYTES) {
            if (t->count > 0 && !read_bytes_into(in.file, path, offset, t)) {
                zt_tensor_release(t);
                zt_tensor_report_error(ctx);
                return nullptr;
            }
            zt_tensor_set_output(block, ctx, t);
            return nullptr;
        }
        auto* job = new (std::nothrow) bytes_job(t, in.file, path, offset);
        if (job == nullptr) {
            zt_tensor_release(t);
            zt_runtime_set_error(ctx, "sem memória");
            return nullptr;
        }
        in.file = nullptr;
        return job;
    });
}

// The first tensor of the file (the others are let go); NULL with the tensor
// error text set.
zt_tensor* first_tensor_of_file(const char* path) {
    int n = 0;
    zt_tensor** tensors = zt_tensor_file_read(path, &n);
    if (tensors == nullptr) return nullptr;
    if (n < 1) {
        std::free(tensors);
        zt_tensor_set_error("o arquivo não tem nenhum tensor");
        return nullptr;
    }
    for (int i = 1; i < n; i++) zt_tensor_release(tensors[i]);
    zt_tensor* first = tensors[0];
    std::free(tensors);
    return first;
}

// Files of at least this many bytes are read on a worker while the script
// waits parked; smaller ones are read in place.
constexpr off_t LONG_LOAD_BYTES = off_t{16} << 20;

// Tensor.Load of a big file, read on the worker: the tensors made there are
// the job's alone until its first is output.
class load_job final : public zt_tensor_job {
  public:
    explicit load_job(std::string path) : zt_tensor_job(nullptr, nullptr, nullptr), path_(std::move(path)) {}

  private:
    bool compute() override {
        out_ = first_tensor_of_file(path_.c_str());
        return out_ != nullptr;
    }

    std::string path_;
};

void eval_load(zt_block* block, zt_runtime_context* ctx) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        const char* path = zt_block_input_text(block, ctx, 0);
        struct stat info {};
        if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < LONG_LOAD_BYTES) {
            zt_tensor_output_or_fail(block, ctx, first_tensor_of_file(path));
            return nullptr;
        }
        auto* job = new (std::nothrow) load_job(path);
        if (job == nullptr) zt_runtime_set_error(ctx, "sem memória");
        return job;
    });
}

void eval_save(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        if (!zt_tensor_file_write(zt_block_input_text(block, ctx, 1), &t, 1)) zt_tensor_report_error(ctx);
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

void eval_seed(zt_block* block, zt_runtime_context* ctx) {
    block->dirty = 0;
    if (!zt_tensor_random_turn(ctx)) return;
    zt_tensor_seed(static_cast<uint32_t>(static_cast<uint64_t>(zt_block_input_int(block, ctx, 0, 1))));
}

// A large shuffle of 1..n.
class perm_job final : public borrowing_job {
  public:
    explicit perm_job(zt_tensor* out) : borrowing_job(out) {}

  private:
    bool compute_with(zt_tensor_random_state* state) override { return zt_tensor_perm_compute(out_, state, true); }
};

// Tensor.Perm: in place below ZT_TENSOR_LONG_FILL numbers, else as a
// perm_job. While the generator is lent to a draw, the block waits parked.
void eval_perm(zt_block* block, zt_runtime_context* ctx) {
    block->dirty = 0;
    zt_tensor_run_long(block, ctx, [&]() -> zt_tensor_job* {
        if (!zt_tensor_random_turn(ctx)) return nullptr;
        zt_tensor* out = zt_tensor_perm_new(zt_tensor_input_i32(block, ctx, 0, 10));
        if (out == nullptr || out->count < ZT_TENSOR_LONG_FILL) {
            if (out != nullptr) zt_tensor_perm_compute(out, nullptr, false);
            zt_tensor_output_or_fail(block, ctx, out);
            return nullptr;
        }
        auto* job = new (std::nothrow) perm_job(out);
        if (job == nullptr) {
            zt_tensor_release(out);
            zt_runtime_set_error(ctx, "sem memória");
        }
        return job;
    });
}

void eval_shape(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        char text[128];
        zt_tensor_sizes_text(t, text, sizeof text);
        zt_block_set_output(block, 0, zt_value_text(text));
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

void eval_dim(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        const int32_t axis = zt_tensor_input_i32(block, ctx, 1, 1);
        const int64_t size = axis >= 1 && axis <= t->ndim ? t->shape[axis - 1] : 0;
        zt_block_set_output(block, 0, zt_value_int(size));
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

void eval_numel(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        zt_block_set_output(block, 0, zt_value_int(t->count));
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

void eval_item(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        const int64_t position = zt_block_input_int(block, ctx, 1, 1);
        const size_t count = t->count;
        if (position < 1 || static_cast<uint64_t>(position) > count) {
            zt_runtime_set_error(ctx, "elemento %lld não existe (há %zu)", static_cast<long long>(position), count);
        } else {
            zt_block_set_output(block, 0, zt_value_number(t->data[position - 1]));
        }
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

void eval_to_list(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        const size_t count = t->count;
        if (count > LIST_LIMIT) {
            zt_runtime_set_error(ctx, "tensor grande demais para virar lista (%zu números)", count);
        } else if (zt_json_node* list = zt_tensor_to_json(t)) {
            zt_block_set_output(block, 0, zt_value_from_json(list));
            zt_json_release(list);
        } else {
            zt_runtime_set_error(ctx, "sem memória para a lista do tensor");
        }
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

void eval_to_image(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        const auto lo = static_cast<float>(zt_block_input_number(block, ctx, 1, 0.0));
        const auto hi = static_cast<float>(zt_block_input_number(block, ctx, 2, 1.0));
        const int32_t columns = zt_tensor_input_i32(block, ctx, 3, 0);
        if (zt_image* image = zt_tensor_to_image(t, lo, hi, columns)) {
            zt_block_set_output(block, 0, zt_value_from_image(image));
            zt_image_release(image);
        } else {
            zt_tensor_report_error(ctx);
        }
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

void eval_backward(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* loss = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &loss)) {
        if (!zt_tensor_backward(loss)) zt_tensor_report_error(ctx);
        zt_tensor_release(loss);
    }
    block->dirty = 0;
}

void eval_grad(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* t = nullptr;
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        zt_tensor* grad = zt_tensor_new_like(t);
        if (grad != nullptr && t->grad != nullptr) {
            std::memcpy(grad->data, t->grad, sizeof(float) * static_cast<size_t>(t->count));
        }
        zt_tensor_output_or_fail(block, ctx, grad);
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

// A plain copy: in place or on a worker by its size.
void eval_detach(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_run_copy(block, ctx, [&](zt_tensor_copy_plan*, zt_tensor** a, zt_tensor**, int*) {
        return zt_tensor_inputs(block, ctx, 1, a);
    });
}

void eval_group(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_set_group(zt_block_input_text(block, ctx, 0));
    block->dirty = 0;
}

void eval_zero_grad(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_zero_grad(zt_block_input_text(block, ctx, 0));
    block->dirty = 0;
}

void eval_param_count(zt_block* block, zt_runtime_context*) {
    zt_block_set_output(block, 0, zt_value_int(static_cast<int64_t>(zt_tensor_param_numbers())));
    block->dirty = 0;
}

void eval_params_save(zt_block* block, zt_runtime_context* ctx) {
    if (!zt_tensor_params_save(zt_block_input_text(block, ctx, 0))) zt_tensor_report_error(ctx);
    block->dirty = 0;
}

void eval_params_load(zt_block* block, zt_runtime_context* ctx) {
    if (!zt_tensor_params_load(zt_block_input_text(block, ctx, 0))) zt_tensor_report_error(ctx);
    block->dirty = 0;
}

// The rows that make, read, write and show tensors; the arithmetic, shape and
// reduction rows follow them, then the training rows.
constexpr zt_tensor_block_row FIRST_ROWS[] = {
    {"Tensor.Zeros", "tensor de zeros com forma %1", "2,3", 1, {TEXT}, TENSOR, eval_zeros, "eval_zeros",
     "Tensor cheio de zeros"},
    {"Tensor.Full", "tensor cheio de %1 com forma %2", "1|2,3", 2, {REAL, TEXT}, TENSOR, eval_full, "eval_full",
     "Tensor com o mesmo número em tudo", true},
    {"Tensor.Randn", "tensor aleatório normal com forma %1", "2,3", 1, {TEXT}, TENSOR, eval_randn, "eval_randn",
     "Números da normal (média 0, desvio 1)", true},
    {"Tensor.Rand", "tensor aleatório entre %1 e %2 com forma %3", "0|1|2,3", 3, {REAL, REAL, TEXT}, TENSOR,
     eval_rand, "eval_rand", "Números uniformes no intervalo", true},
    {"Tensor.Range", "tensor de %1 até %2", "1|10", 2, {REAL, REAL}, TENSOR, eval_range, "eval_range",
     "Números de a até b, de 1 em 1", true},
    {"Tensor.From", "tensor de %1", "1, 2; 3, 4", 1, {ANY}, TENSOR, eval_from, "eval_from",
     "Tensor de \"1, 2; 3, 4\" (linhas separadas por ;), de uma lista, de uma imagem ([3,A,L], 0..1) ou de um "
     "número"},
    {"Tensor.Bytes", "tensor dos bytes de %1 a partir de %2 com forma %3", "dados.bin|0|10", 3,
     {TEXT, INTEGER, TEXT}, TENSOR, eval_from_bytes, "eval_from_bytes", "Lê bytes de um arquivo (0..255 cada)",
     true},
    {"Tensor.Load", "tensor do arquivo %1", "tensor.ztt", 1, {TEXT}, TENSOR, eval_load, "eval_load",
     "Lê um tensor gravado (.ztt)", true},
    {"Tensor.Save", "salve o tensor %1 em %2", "|tensor.ztt", 2, {ANY, TEXT}, NONE, eval_save, "eval_save",
     "Grava o tensor (.ztt)"},
    {"Tensor.Seed", "semente aleatória %1", "1", 1, {INTEGER}, NONE, eval_seed, "eval_seed",
     "Fixa os números aleatórios (repetível)"},
    {"Tensor.Perm", "permutação de 1 até %1", "10", 1, {INTEGER}, TENSOR, eval_perm, "eval_perm",
     "Os números de 1 a n embaralhados", true},
    {"Tensor.Shape", "forma de %1", nullptr, 1, {ANY}, STRING, eval_shape, "eval_shape",
     "Forma do tensor em texto (\"3,32,32\")"},
    {"Tensor.Dim", "tamanho do eixo %2 de %1", "|1", 2, {ANY, INTEGER}, NUMBER, eval_dim, "eval_dim",
     "Tamanho de um eixo (1 = o primeiro)"},
    {"Tensor.Numel", "número de elementos de %1", nullptr, 1, {ANY}, NUMBER, eval_numel, "eval_numel",
     "Quantos números o tensor tem"},
    {"Tensor.Item", "elemento %2 de %1", "|1", 2, {ANY, INTEGER}, NUMBER, eval_item, "eval_item",
     "Um número do tensor (posição 1..n, linha a linha)"},
    {"Tensor.ToList", "lista do tensor %1", nullptr, 1, {ANY}, LIST, eval_to_list, "eval_to_list",
     "O tensor como lista (de listas)"},
    {"Tensor.ToImage", "imagem do tensor %1 de %2 a %3 em %4 colunas", "|0|1|0", 4, {ANY, REAL, REAL, INTEGER},
     IMAGE, eval_to_image, "eval_to_image",
     "Imagem de [A,L], [C,A,L] ou de um lote (grade com N colunas; 0 = automático); lo..hi vira 0..255"},
};

constexpr zt_tensor_block_row LAST_ROWS[] = {
    {"Tensor.Backward", "calcule os gradientes de %1", nullptr, 1, {ANY}, NONE, eval_backward, "eval_backward",
     "Backward: deriva o tensor (a perda) em relação aos parâmetros"},
    {"Tensor.Grad", "gradiente de %1", nullptr, 1, {ANY}, TENSOR, eval_grad, "eval_grad",
     "O gradiente acumulado do tensor"},
    {"Tensor.Detach", "%1 solto do grafo", nullptr, 1, {ANY}, TENSOR, eval_detach, "eval_detach",
     "Cópia que não leva gradiente para trás", true},
    {"Tensor.Group", "use o grupo de parâmetros %1", "modelo", 1, {TEXT}, NONE, eval_group, "eval_group",
     "Parâmetros criados daqui em diante entram neste grupo"},
    {"Tensor.ZeroGrad", "zere os gradientes do grupo %1", nullptr, 1, {TEXT}, NONE, eval_zero_grad,
     "eval_zero_grad", "Zera os gradientes (grupo vazio = todos)"},
    {"Tensor.Params", "número de parâmetros", nullptr, 0, {}, NUMBER, eval_param_count, "eval_param_count",
     "Quantos números treináveis existem"},
    {"Tensor.ParamsSave", "salve os parâmetros em %1", "modelo.ztt", 1, {TEXT}, NONE, eval_params_save,
     "eval_params_save", "Grava todos os parâmetros, na ordem em que nasceram"},
    {"Tensor.ParamsLoad", "carregue os parâmetros de %1", "modelo.ztt", 1, {TEXT}, NONE, eval_params_load,
     "eval_params_load", "Lê os parâmetros (vale também para camadas que ainda vão nascer)"},
};

constexpr const char* INPUT_NAMES[ZT_TENSOR_BLOCK_MAX_ARGS] = {"a", "b", "c", "d", "e"};

bool output_port(int result, zt_port_spec* port) {
    switch (result) {
        case TENSOR: *port = {"tensor", ZT_TAG_BLOCK}; return true;
        case NUMBER: *port = {"valor", ZT_TAG_NADA}; return true;
        case STRING: *port = {"texto", ZT_TAG_TEXT}; return true;
        case LIST: *port = {"lista", ZT_TAG_JSON}; return true;
        case IMAGE: *port = {"imagem", ZT_TAG_IMAGE}; return true;
        default: return false;
    }
}

bool register_row(zt_runtime_context* ctx, zt_library* library, const zt_tensor_block_row& row, const char* source) {
    zt_port_spec inputs[ZT_TENSOR_BLOCK_MAX_ARGS] = {};
    for (int i = 0; i < row.arg_count; i++) inputs[i] = {INPUT_NAMES[i], row.arg_kinds[i]};
    zt_port_spec output = {};
    const int output_count = output_port(row.result, &output) ? 1 : 0;
    zt_block_type* type =
        zt_type_create(ctx, row.id, inputs, row.arg_count, output_count > 0 ? &output : nullptr, output_count,
                       row.evaluate);
    if (type == nullptr) return false;
    zt_type_set_spec(type, row.label, row.defaults);
    if (row.long_work) {
        zt_type_set_state(type, sizeof(zt_tensor_job_state), nullptr, zt_tensor_job_block_deinit);
    } else if (row.result == TENSOR) {
        zt_type_set_state(type, sizeof(zt_tensor_producer_state), nullptr, zt_tensor_block_deinit);
    }
    zt_doc_register(row.id, row.function_name, source, row.description);
    return zt_library_add_type(library, type);
}

}  // namespace

extern "C" {

bool zt_tensor_register_blocks(zt_runtime_context* ctx, zt_library* library) {
    zt_block_type* holder = zt_type_create(ctx, ZT_TENSOR_HOLDER_TYPE, nullptr, 0, nullptr, 0, nullptr);
    if (holder == nullptr) return false;
    zt_type_add_flags(holder, 1);
    zt_type_set_state(holder, sizeof(zt_tensor_holder_state), nullptr, zt_tensor_holder_deinit);
    zt_type_set_formatter(holder, zt_tensor_holder_format);
    if (!zt_library_add_type(library, holder)) return false;
    for (const zt_tensor_block_row& row : FIRST_ROWS) {
        if (!register_row(ctx, library, row, BLOCKS_SOURCE)) return false;
    }
    for (const zt_tensor_block_row& row : zt_tensor_math_rows()) {
        if (!register_row(ctx, library, row, MATH_SOURCE)) return false;
    }
    for (const zt_tensor_block_row& row : LAST_ROWS) {
        if (!register_row(ctx, library, row, BLOCKS_SOURCE)) return false;
    }
    return true;
}

}  // extern "C"

int32_t zt_tensor_input_i32(zt_block* block, zt_runtime_context* ctx, int input, int64_t fallback) {
    const auto bits = static_cast<uint64_t>(zt_block_input_int(block, ctx, input, fallback));
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

int zt_tensor_from_one_based(int32_t n) { return n == INT32_MIN ? n : n - 1; }

void zt_tensor_report_error(zt_runtime_context* ctx) { zt_runtime_set_error(ctx, "%s", zt_tensor_last_error()); }

void zt_tensor_output_or_fail(zt_block* block, zt_runtime_context* ctx, zt_tensor* t) {
    if (t == nullptr) zt_tensor_report_error(ctx);
    else zt_tensor_set_output(block, ctx, t);
}
