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
#include "zt_tensor_math_blocks.h"
#include "zt_tensor_param.h"
#include "zt_tensor_random.h"
#include "zt_tensor_shape.h"
#include "zt_tensor_value.h"
#include "zt_tensor_work.h"
#include "zt_type.h"
#include "zt_value.h"

namespace {

// The files that define the rows' evaluates, for their documentation.
constexpr const char* BLOCKS_SOURCE = "libraries/zentro-tensor/src/zt_tensor_blocks.cpp";
constexpr const char* MATH_SOURCE = "libraries/zentro-tensor/src/zt_tensor_math_blocks.cpp";
// The most numbers Tensor.ToList turns into a list. A tensor of exactly this many still passes,
// because the test is for more.
constexpr size_t LIST_LIMIT = 1000000;

// Short names that keep the row tables narrow. The argument kinds go unchanged into the input port
// specs in register_row, while the result kinds are translated to ports by output_port.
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
    // zt_tensor_new leaves its reason in the tensor error text, which has to be carried over to
    // the runtime. A bad shape needs no such step, as zt_tensor_shape_input takes ctx and reports
    // for itself.
    if (t == nullptr) zt_tensor_report_error(ctx);
    return t;
}

// Nothing here writes the elements, so the block counts on zt_tensor_new giving zeroed data. The
// new reference is handed to zt_tensor_set_output and not released here.
void eval_zeros(zt_block* block, zt_runtime_context* ctx) {
    if (zt_tensor* t = tensor_of_shape_input(block, ctx, 0)) zt_tensor_set_output(block, ctx, t);
    block->dirty = 0;
}

// Fills out with value, in pieces between which a long fill asks for a stop.
bool fill_numbers(zt_tensor* out, float value, bool is_long, const zt_park_cancel& cancel) {
    // 1,048,576 numbers to a piece. A tensor of 2,500,000 is filled in pieces of 1,048,576,
    // 1,048,576 and 402,848, with a stop looked for before each one.
    constexpr uint32_t PIECE = 1u << 20;
    // The step is cut to what is left, so at lands exactly on count and cannot wrap around 32
    // bits, even for a count close to the limit. An empty tensor skips the loop and succeeds.
    for (uint32_t at = 0; at < out->count; at += std::min(PIECE, out->count - at)) {
        if (is_long && cancel.stopped()) {
            // The text goes to the tensor error and not to the runtime, because this may run as
            // parked work, which is given no ctx.
            zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
            return false;
        }
        std::fill_n(out->data + at, std::min(PIECE, out->count - at), value);
    }
    return true;
}

// Tensor.Full: parked from ZT_PARK_LONG_FILL numbers.
void eval_full(zt_block* block, zt_runtime_context* ctx) {
    // Like the other evaluators built on zt_tensor_park, this one does not touch block->dirty
    // itself; that is left to the helper. Inputs are read and the tensor is made here, and only
    // the filling is handed to start.
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        const float value = static_cast<float>(zt_block_input_number(block, ctx, 0, 0.0));
        zt_tensor_ref out(tensor_of_shape_input(block, ctx, 1));
        // Returning without calling start means there is no work to run. The error is already set
        // by then.
        if (!out) return;
        // Decided before out is moved into the work, since out is empty from then on.
        const bool is_long = zt_park_long_fill(out->count);
        start(is_long,
              [out = std::move(out), value, is_long](const zt_park_cancel& cancel) mutable {
                  // The work uses only what it captured: the tensor it owns, the value and the
                  // flag. It must not reach for block or ctx, which belong to the evaluation that
                  // started it.
                  const bool ok = fill_numbers(out.get(), value, is_long, cancel);
                  return zt_tensor_work_result(ok, std::move(out));
              },
              zt_tensor_finish{}, zt_job_release::set_aside);
    });
}

// A draw's work: a long one draws from the generator lent to it (kept once
// its tensor is given, given back as it was when a stop lets it go), in
// pieces between which it asks for a stop; a short one draws from the
// generator itself, in place.
struct draw_work {
    zt_tensor_ref out;
    // When true, lo and hi are not used.
    bool normal;
    float lo;
    float hi;
    zt_tensor_random_borrow borrow;  // empty for a short draw

    // The order matters: the numbers are drawn, the borrow is told how that went, and only then is
    // the loan put in the callback that keeps the advanced generator. For a short draw the loan is
    // null and the callback does nothing.
    auto operator()(const zt_park_cancel& token) {
        const bool ok = draw(token);
        borrow.drawn(ok);
        return zt_tensor_work_result(ok, std::move(out), [loan = borrow.loan()](zt_tensor*) {
            if (loan != nullptr) zt_tensor_random_keep(loan);
        });
    }
    // The way out for work that is dropped, taken instead of the keeping callback above.
    void cancel() { borrow.give_back(); }

  private:
    bool draw(const zt_park_cancel& token) {
        constexpr uint32_t PIECE = 1u << 16;
        // Null for a short draw. That one test picks the generator for every number below and also
        // decides whether stops are looked for, so a short draw always runs to its end.
        zt_tensor_random_state* state = borrow.state();
        for (uint32_t at = 0; at < out->count; at += std::min(PIECE, out->count - at)) {
            if (state != nullptr && token.stopped()) {
                zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
                return false;
            }
            const uint32_t end = at + std::min(PIECE, out->count - at);
            float* data = out->data;
            // The kind is tested once per piece and not once per number, which leaves the inner
            // loops with only the choice of generator.
            if (normal) {
                for (uint32_t i = at; i < end; i++) {
                    data[i] = state != nullptr ? zt_tensor_randn_from(state) : zt_tensor_randn();
                }
            } else {
                for (uint32_t i = at; i < end; i++) {
                    // Scales a uniform number r to the bounds: with lo 2 and hi 5, r = 0.5 gives
                    // 0.5 * 3 + 2 = 3.5. The bounds need not be in order; lo 5 and hi 2 give 3.5
                    // for the same r.
                    data[i] = (state != nullptr ? zt_tensor_rand_from(state) : zt_tensor_rand()) * (hi - lo) + lo;
                }
            }
        }
        return true;
    }
};

// Runs a draw block: Tensor.Randn (normal, its shape in input 0) or
// Tensor.Rand (its bounds in inputs 0 and 1, its shape in input 2); parked
// from ZT_PARK_LONG_DRAWS numbers. While the generator is lent to another
// draw, the block waits parked.
void draw(zt_block* block, zt_runtime_context* ctx, bool normal) {
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        // Asked before any input is read or any tensor is made, because a block that has to wait
        // returns here and is evaluated again from the start.
        if (!zt_tensor_random_turn(ctx)) return;
        const float lo = normal ? 0.0f : static_cast<float>(zt_block_input_number(block, ctx, 0, 0.0));
        const float hi = normal ? 0.0f : static_cast<float>(zt_block_input_number(block, ctx, 1, 1.0));
        // The tensor is made before the generator is lent, so a bad shape or a failed allocation
        // returns with no loan to undo.
        zt_tensor_ref out(tensor_of_shape_input(block, ctx, normal ? 0 : 2));
        if (!out) return;
        const bool is_long = out->count >= ZT_PARK_LONG_DRAWS;
        zt_tensor_random_borrow borrow = is_long ? zt_tensor_random_borrow::lend() : zt_tensor_random_borrow();
        // An empty borrow is the normal state of a short draw, so it counts as a failure only when
        // the draw is long.
        if (is_long && !borrow) {
            zt_runtime_set_error(ctx, "sem memória");
            return;
        }
        start(is_long, draw_work{std::move(out), normal, lo, hi, std::move(borrow)}, zt_tensor_finish{},
              zt_job_release::set_aside);
    });
}

void eval_randn(zt_block* block, zt_runtime_context* ctx) { draw(block, ctx, true); }

void eval_rand(zt_block* block, zt_runtime_context* ctx) { draw(block, ctx, false); }

// Tensor.Range: the numbers a, a + 1, ..., parked from ZT_PARK_LONG_FILL
// numbers, in pieces between which a long one asks for a stop.
void eval_range(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        const double a = zt_block_input_number(block, ctx, 0, 1.0);
        const double b = zt_block_input_number(block, ctx, 1, 10.0);
        // A length past 32 bits cannot be a size; shorter ones meet the tensor's own checks.
        const double span = b >= a ? std::floor(b - a) + 1.0 : 0.0;
        // Written as a negated <= so that a NaN span, as from two equal infinities, is refused
        // too. Past this test the cast to int cannot overflow.
        if (!(span <= static_cast<double>(INT32_MAX))) {
            zt_runtime_set_error(ctx, "tensor de %g até %g grande demais", a, b);
            return;
        }
        const int length = static_cast<int>(span);
        zt_tensor_ref out(zt_tensor_new(1, &length));
        if (!out) {
            zt_tensor_report_error(ctx);
            return;
        }
        const bool is_long = zt_park_long_fill(out->count);
        start(is_long,
              [out = std::move(out), a, is_long](const zt_park_cancel& cancel) mutable {
                  constexpr uint32_t PIECE = 1u << 20;
                  const uint32_t count = out->count;
                  for (uint32_t at = 0; at < count; at += std::min(PIECE, count - at)) {
                      // A stop leaves the tensor partly filled, but the result is marked as
                      // failed, so those numbers are not output.
                      if (is_long && cancel.stopped()) {
                          zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
                          return zt_tensor_work_result(false, std::move(out));
                      }
                      const uint32_t end = at + std::min(PIECE, count - at);
                      // Each number is computed from a in double and narrowed once, so rounding
                      // does not build up along the range. Whole numbers above 16,777,216 can
                      // still round as floats: 16,777,217 is stored as 16,777,216.
                      for (uint32_t i = at; i < end; i++) out->data[i] = static_cast<float>(a + i);
                  }
                  return zt_tensor_work_result(true, std::move(out));
              },
              zt_tensor_finish{}, zt_job_release::set_aside);
    });
}

void eval_from(zt_block* block, zt_runtime_context* ctx) {
    const zt_value* input = zt_block_get_input(block, ctx, 0);
    // The result is a reference this function owns, either to a newly made tensor or to the one
    // inside a wired holder. NULL means the value could not be read as a tensor, and it falls
    // through to the report at the end.
    zt_tensor* t = zt_tensor_from_value(input);
    // The very tensor of a wired holder is copied, so the result never shares
    // data or a graph with its source.
    if (t != nullptr && t == zt_tensor_of_value(input)) {
        // The copy may fail. t then becomes NULL after its old reference is released, and
        // zt_tensor_output_or_fail reports the reason.
        zt_tensor* copy = zt_tensor_copy(t);
        zt_tensor_release(t);
        t = copy;
    }
    zt_tensor_output_or_fail(block, ctx, t);
    block->dirty = 0;
}

// The offset of "Tensor.Bytes": a number cut to an integer, kept within long.
long byte_offset(double number) {
    // NaN passes neither comparison below and its cast would be undefined, so it is caught first
    // and becomes the start of the file.
    if (std::isnan(number)) return 0;
    if (number <= static_cast<double>(LONG_MIN)) return LONG_MIN;
    // The test needs >= because a 64-bit LONG_MAX rounds up to 2^63 as a double, and casting that
    // value back would overflow.
    if (number >= static_cast<double>(LONG_MAX)) return LONG_MAX;
    // Cuts toward zero: 12.9 becomes 12 and -0.5 becomes 0.
    return static_cast<long>(number);
}

// Closes the file when it leaves scope.
struct file_closer {
    FILE* file;
    explicit file_closer(FILE* opened) : file(opened) {}
    // Empties the source, so that once the file moves into a work's capture only one owner closes
    // it.
    file_closer(file_closer&& other) noexcept : file(std::exchange(other.file, nullptr)) {}
    // Assigning over a closer that already holds a file would have to close that file first, so it
    // is not offered. Declaring the moves also rules out copies, which would close the same file
    // twice.
    file_closer& operator=(file_closer&&) = delete;
    ~file_closer() {
        if (file != nullptr) std::fclose(file);
    }
};

// Reads count bytes from the open file at the offset into t's elements, in
// pieces, so no buffer as large as the tensor is needed; a stop of the work
// on a worker ends it between pieces. True, or false with the tensor error
// text set.
bool read_bytes_into(FILE* file, const char* path, long offset, zt_tensor* t, const zt_park_cancel& cancel) {
    const size_t count = t->count;
    size_t read = 0;
    // A failed seek, for instance to a negative offset, leaves read at 0 and ends in the same
    // message as a file that is too short.
    if (std::fseek(file, offset, SEEK_SET) == 0) {
        unsigned char piece[65536];
        while (read < count) {
            // The first piece is read without asking, so a read that fits in 65,536 bytes is never
            // interrupted. One of 150,000 bytes takes pieces of 65,536, 65,536 and 18,928, and
            // asks before the second and the third.
            if (read > 0 && cancel.stopped()) {
                zt_tensor_set_error("%s", ZT_JOB_INTERRUPTED);
                return false;
            }
            const size_t want = count - read < sizeof piece ? count - read : sizeof piece;
            const size_t got = std::fread(piece, 1, want, file);
            // One byte becomes one float, unscaled, so 255 is stored as 255.0.
            for (size_t i = 0; i < got; i++) t->data[read + i] = static_cast<float>(piece[i]);
            read += got;
            // A short read means the end of the file or a read error. What did arrive is already
            // counted, so the message can say how many bytes were read.
            if (got < want) break;
        }
    }
    if (read < count) {
        zt_tensor_set_error("'%s' não tem %zu bytes a partir de %ld (leu %zu)", path, count, offset, read);
        return false;
    }
    return true;
}

// Tensor.Bytes: the bytes read into the tensor from the file opened on the
// blocks' thread, which the work closes; parked from ZT_PARK_LONG_DRAWS bytes.
void eval_from_bytes(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        const char* path = zt_block_input_text(block, ctx, 0);
        const long offset = byte_offset(zt_block_input_number(block, ctx, 1, 0.0));
        int ndim = 0;
        int sizes[ZT_TENSOR_MAX_DIMS] = {};
        if (!zt_tensor_shape_input(block, ctx, 2, &ndim, sizes)) return;
        char reason[ZT_COMPAT_REASON_SIZE] = "";
        // Never a pipe that would hold the script.
        file_closer in{zt_compat_open_regular(path, reason, sizeof reason)};
        if (in.file == nullptr) {
            // The open may fail without giving a reason, and then errno is all there is. It has to
            // be read here, before another call can change it.
            if (reason[0] == '\0') zt_utf8_format(reason, sizeof reason, "%s", zt_compat_read_errno_text(errno));
            char after[ZT_COMPAT_REASON_SIZE + 4];
            // Builds the tail that follows the path: the closing quote and, when there is a
            // reason, a colon, a space and the reason. The 4 extra bytes in the buffer cover the 3
            // added characters.
            zt_utf8_format(after, sizeof after, "'%s%s", reason[0] != '\0' ? ": " : "", reason);
            char message[ZT_ERROR_TEXT_SIZE];
            zt_compat_file_message(message, sizeof message, "não abriu '", path, after);
            zt_runtime_set_error(ctx, "%s", message);
            return;
        }
        // Made after the file is open. If this fails, in goes out of scope and closes the file.
        zt_tensor_ref out(zt_tensor_new(ndim, sizes));
        if (!out) {
            zt_tensor_report_error(ctx);
            return;
        }
        const bool is_long = out->count >= ZT_PARK_LONG_DRAWS;
        // The file and a copy of the path move into the work, because path points to text that
        // belongs to the input and the work may run after this evaluation has returned. Destroying
        // the work closes the file, whether it ran or not.
        start(is_long,
              [out = std::move(out), in = std::move(in), path = std::string(path), offset](
                  const zt_park_cancel& cancel) mutable {
                  // An empty tensor succeeds without a seek or a read, so even an offset outside
                  // the file is accepted.
                  const bool ok = out->count == 0 || read_bytes_into(in.file, path.c_str(), offset, out.get(), cancel);
                  return zt_tensor_work_result(ok, std::move(out));
              },
              zt_tensor_finish{}, zt_job_release::set_aside);
    });
}

// The first tensor of the file (the others are let go); NULL with the tensor
// error text set.
zt_tensor* first_tensor_of_file(const char* path) {
    int n = 0;
    // The call gives an array to be freed with std::free, holding one reference per tensor. The
    // whole file is read even though only the first tensor is wanted.
    zt_tensor** tensors = zt_tensor_file_read(path, &n);
    if (tensors == nullptr) return nullptr;
    if (n < 1) {
        std::free(tensors);
        zt_tensor_set_error("o arquivo não tem nenhum tensor");
        return nullptr;
    }
    // Starts at 1, so the reference to the first tensor survives the array and passes to the
    // caller.
    for (int i = 1; i < n; i++) zt_tensor_release(tensors[i]);
    zt_tensor* first = tensors[0];
    std::free(tensors);
    return first;
}

// Tensor.Load: parked for a file of ZT_PARK_LONG_FILE_BYTES bytes or more;
// the tensors read are the work's alone until its first is output.
void eval_load(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        const char* path = zt_block_input_text(block, ctx, 0);
        struct stat info {};
        // The size only decides where the read runs. A file that is missing or not a regular one
        // counts as short, and the error comes from the read itself.
        const bool is_long =
            ::stat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= ZT_PARK_LONG_FILE_BYTES;
        start(is_long,
              [path = std::string(path)](const zt_park_cancel&) {
                  zt_tensor_ref out(first_tensor_of_file(path.c_str()));
                  // Taken before the next line moves out away, after which it would test as empty.
                  const bool ok = static_cast<bool>(out);
                  return zt_tensor_work_result(ok, std::move(out));
              },
              zt_tensor_finish{}, zt_job_release::set_aside);
    });
}

void eval_save(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor* t = nullptr;
    // On success the block owns a reference to the tensor and must release it after use, also when
    // the write fails. On failure there is nothing to release. The evaluators below that read a
    // tensor directly follow the same pattern.
    if (zt_tensor_inputs(block, ctx, 1, &t)) {
        // A single tensor is written as an array of one, the form Tensor.Load reads back. The
        // write runs in place, whatever the size.
        if (!zt_tensor_file_write(zt_block_input_text(block, ctx, 1), &t, 1)) zt_tensor_report_error(ctx);
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

void eval_seed(zt_block* block, zt_runtime_context* ctx) {
    // Cleared before the turn is asked for, since the early return below would skip it. A block
    // that has to wait is evaluated again through zt_tensor_random_turn.
    block->dirty = 0;
    if (!zt_tensor_random_turn(ctx)) return;
    // Keeps the low 32 bits of the input: -1 seeds with 4294967295, and 4294967297 seeds the same
    // as 1.
    zt_tensor_seed(static_cast<uint32_t>(static_cast<uint64_t>(zt_block_input_int(block, ctx, 0, 1))));
}

// Tensor.Perm: parked from ZT_PARK_LONG_FILL numbers, when it shuffles
// with the generator lent to it (as a long draw does). While the generator is
// lent to a draw, the block waits parked.
struct perm_work {
    zt_tensor_ref out;
    zt_tensor_random_borrow borrow;  // empty for a short shuffle

    // Follows the same order as draw_work: compute, tell the borrow the outcome, then pass the
    // loan to the callback that keeps it. The stop token is not used here.
    auto operator()(const zt_park_cancel&) {
        const bool ok = zt_tensor_perm_compute(out.get(), borrow.state(), static_cast<bool>(borrow));
        borrow.drawn(ok);
        return zt_tensor_work_result(ok, std::move(out), [loan = borrow.loan()](zt_tensor*) {
            if (loan != nullptr) zt_tensor_random_keep(loan);
        });
    }
    void cancel() { borrow.give_back(); }
};

void eval_perm(zt_block* block, zt_runtime_context* ctx) {
    zt_tensor_park(block, ctx, [&](zt_park_start& start) {
        if (!zt_tensor_random_turn(ctx)) return;
        // Only makes the tensor; the numbers are put in by zt_tensor_perm_compute when the work
        // runs. A refused size is therefore reported before any generator is lent.
        zt_tensor_ref out(zt_tensor_perm_new(zt_tensor_input_i32(block, ctx, 0, 10)));
        if (!out) {
            zt_tensor_report_error(ctx);
            return;
        }
        const bool is_long = zt_park_long_fill(out->count);
        zt_tensor_random_borrow borrow = is_long ? zt_tensor_random_borrow::lend() : zt_tensor_random_borrow();
        if (is_long && !borrow) {
            zt_runtime_set_error(ctx, "sem memória");
            return;
        }
        start(is_long, perm_work{std::move(out), std::move(borrow)}, zt_tensor_finish{}, zt_job_release::set_aside);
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
        // Axes count from 1: for the shape 3,32,32, axis 1 gives 3. An axis outside the tensor,
        // such as 0 or 4 here, gives 0 and not an error.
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
        // Positions below 1 are refused first, so the cast to unsigned only sees positive values.
        // An empty tensor has no valid position.
        if (position < 1 || static_cast<uint64_t>(position) > count) {
            zt_runtime_set_error(ctx, "elemento %lld não existe (há %zu)", static_cast<long long>(position), count);
        } else {
            // Counts through the data row by row from 1: in a tensor of 1, 2; 3, 4, position 3
            // reads data[2], which is 3.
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
        // Checked before any node is built, since a list costs far more memory than the floats it
        // shows.
        if (count > LIST_LIMIT) {
            zt_runtime_set_error(ctx, "tensor grande demais para virar lista (%zu números)", count);
        } else if (zt_json_node* list = zt_tensor_to_json(t)) {
            zt_block_set_output(block, 0, zt_value_from_json(list));
            // Drops this function's own reference to the list, once the output has been set from
            // it.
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
        // Shapes that cannot be shown are judged by the conversion, which returns NULL with its
        // reason in the tensor error text.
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

// Has no output: the result is left in the grad buffers of the tensors, where Tensor.Grad reads
// it. The pass runs in place and is never parked.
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
        // A tensor that has no gradient yet gives zeros of its own shape and not an error, relying
        // again on new tensors being zeroed.
        if (grad != nullptr && t->grad != nullptr) {
            // The gradient is copied, so a later backward pass or Tensor.ZeroGrad does not change
            // a tensor already output.
            std::memcpy(grad->data, t->grad, sizeof(float) * static_cast<size_t>(t->count));
        }
        zt_tensor_output_or_fail(block, ctx, grad);
        zt_tensor_release(t);
    }
    block->dirty = 0;
}

// A plain copy: in place or parked by its size.
void eval_detach(zt_block* block, zt_runtime_context* ctx) {
    // Only the source tensor is supplied. The plan and the other two slots are left as
    // zt_tensor_park_copy prepared them.
    zt_tensor_park_copy(block, ctx, [&](zt_tensor_copy_plan*, zt_tensor** a, zt_tensor**, int*) {
        return zt_tensor_inputs(block, ctx, 1, a);
    });
}

void eval_group(zt_block* block, zt_runtime_context* ctx) {
    // The group is state of the library and not of this block, so the order in which blocks are
    // evaluated decides which group a new parameter joins.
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
    // A failed load only sets the runtime error, as the block has no output to leave unchanged.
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

// Defaults are given per input, parted by a bar, so "|1" leaves the first one empty. The closing
// true marks an evaluator that uses zt_tensor_park and must match it, because register_row picks
// the block's state from that flag.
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

// Port names go by position. They are shared by all rows, so a row cannot name its own inputs.
constexpr const char* INPUT_NAMES[ZT_TENSOR_BLOCK_MAX_ARGS] = {"a", "b", "c", "d", "e"};

// False means the block has no output port, and port is then left untouched.
bool output_port(int result, zt_port_spec* port) {
    switch (result) {
        // A tensor is carried by a holder block, so its port takes the block tag.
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
    // Without a result the type is created with a null port and a count of 0, never with the blank
    // spec.
    zt_block_type* type =
        zt_type_create(ctx, row.id, inputs, row.arg_count, output_count > 0 ? &output : nullptr, output_count,
                       row.evaluate);
    if (type == nullptr) return false;
    zt_type_set_spec(type, row.label, row.defaults);
    // Tested before the result kind, because parked rows give tensors too and would otherwise get
    // the smaller role of a plain producer, without the state their work needs. Direct rows that
    // give no tensor get no state.
    if (row.long_work) {
        zt_type_set_state(type, sizeof(zt_tensor_work_state), nullptr, zt_tensor_work_block_deinit);
    } else if (row.result == TENSOR) {
        zt_type_set_state(type, sizeof(zt_tensor_producer_state), nullptr, zt_tensor_block_deinit);
    }
    zt_doc_register(row.id, row.function_name, source, row.description);
    return zt_library_add_type(library, type);
}

}  // namespace

extern "C" {

// Registration stops at the first failure and returns false; types added before that are not taken
// back here.
bool zt_tensor_register_blocks(zt_runtime_context* ctx, zt_library* library) {
    // The holder has no ports and no evaluate: it only carries a tensor from one block to another.
    // It is added first, ahead of the rows whose results travel in it.
    zt_block_type* holder = zt_type_create(ctx, ZT_TENSOR_HOLDER_TYPE, nullptr, 0, nullptr, 0, nullptr);
    if (holder == nullptr) return false;
    zt_type_add_flags(holder, 1);
    zt_type_set_state(holder, sizeof(zt_tensor_holder_state), nullptr, zt_tensor_holder_deinit);
    zt_type_set_formatter(holder, zt_tensor_holder_format);
    if (!zt_library_add_type(library, holder)) return false;
    for (const zt_tensor_block_row& row : FIRST_ROWS) {
        if (!register_row(ctx, library, row, BLOCKS_SOURCE)) return false;
    }
    // These rows come from the math file, so their documentation is registered with that source.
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
    // Keeps the low 32 bits and does not clamp: 4294967298 becomes 2, and 2147483648 becomes
    // -2147483648. Callers must still check the range.
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// Turns a position counted from 1 into one counted from 0: 1 becomes 0, and 0 becomes -1.
// INT32_MIN stays as it is, because subtracting from it would overflow.
int zt_tensor_from_one_based(int32_t n) { return n == INT32_MIN ? n : n - 1; }

// The text is passed as an argument and not as the format, so a percent sign in a file name is
// shown as it is.
void zt_tensor_report_error(zt_runtime_context* ctx) { zt_runtime_set_error(ctx, "%s", zt_tensor_last_error()); }

// Lets an evaluator pass on whatever a maker returned. NULL is allowed only if the maker has just
// set the tensor error text; otherwise the message would be an older one. A tensor's reference
// goes to the output.
void zt_tensor_output_or_fail(zt_block* block, zt_runtime_context* ctx, zt_tensor* t) {
    if (t == nullptr) zt_tensor_report_error(ctx);
    else zt_tensor_set_output(block, ctx, t);
}
