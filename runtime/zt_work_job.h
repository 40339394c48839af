// A block's work that runs parked on a worker when it is long (a big text
// parsed or split, a big picture scaled), and in place when it is short, so
// that both give the same value and messages. The block type carries a
// zt_work_state (state size sizeof(zt_work_state), deinit
// zt_work_state_deinit); its evaluate calls zt_work_park.
//
// A work is a movable object with:
//   bool long_work() const;   // run it on a worker
//   void run();               // the computation: reads only what the work owns
//                             // (its inputs, taken or copied) and asks
//                             // zt_work_cancelled() as it goes when it is long
//   void finish(zt_block*, zt_runtime_context*);  // on the block's thread:
//                                                 // outputs, or sets the error
//   static constexpr bool JOINS;  // true when the work holds counted objects
//                                 // that only the block's thread may let go
//   static constexpr bool SET_ASIDE;  // optional: such a work that a stop
//                                     // does not wait for; it is set aside
//                                     // and freed on the block's thread once
//                                     // its worker is over (see zt_job.h)
// A work that does not join may outlive its block: a stop leaves it to end
// on its worker, which then frees it with its result unread.
//
// zt_work_take_text gives a work the text of an input as its own.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zt_block.h"
#include "zt_job.h"
#include "zt_runtime.h"
#include "zt_value.h"

// The state of a block whose evaluation may be parked: the job it waits on.
struct zt_work_state {
    zt_job* job;
};

// The deinit of such a block: an unfinished job is let go (a joining one is
// cut short and waited for).
inline void zt_work_state_deinit(zt_block* block, zt_runtime_context*) {
    auto* state = block != nullptr ? static_cast<zt_work_state*>(block->state) : nullptr;
    if (state == nullptr || state->job == nullptr) return;
    zt_job* job = state->job;
    state->job = nullptr;
    job->abandon();
}

// A text that a work owns: it reads it on its worker while the block's thread
// goes on, so it is never memory that thread may free or change: a text of
// its own, or a share of a shared text (whose bytes never change). A work
// that runs in place, before its block reads anything again, may borrow the
// input's text instead (zt_work_text::borrow).
class zt_work_text {
  public:
    zt_work_text() = default;
    // Takes a malloc'ed text of `size` bytes (and its NUL).
    zt_work_text(char* text, size_t size) : size_(text != nullptr ? size : 0) {
        value_.tag = ZT_TAG_TEXT;
        value_.as.s = text;
    }
    // Takes a text value of `size` bytes (a copy the caller made for it).
    zt_work_text(zt_value text, size_t size) : value_(text), size_(text.as.s != nullptr ? size : 0) {}
    // A view of `size` bytes (and a NUL) that stays the caller's.
    static zt_work_text borrow(const char* text, size_t size) {
        zt_work_text view;
        view.borrowed_ = text;
        view.size_ = text != nullptr ? size : 0;
        return view;
    }
    zt_work_text(zt_work_text&& other) noexcept
        : value_(other.value_), borrowed_(other.borrowed_), size_(other.size_) {
        other.value_ = zt_value{};
        other.borrowed_ = nullptr;
        other.size_ = 0;
    }
    zt_work_text& operator=(zt_work_text&& other) noexcept {
        if (this != &other) {
            zt_value_destroy(&value_);
            value_ = other.value_;
            borrowed_ = other.borrowed_;
            size_ = other.size_;
            other.value_ = zt_value{};
            other.borrowed_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    zt_work_text(const zt_work_text&) = delete;
    zt_work_text& operator=(const zt_work_text&) = delete;
    ~zt_work_text() { zt_value_destroy(&value_); }

    const char* c_str() const {
        if (borrowed_ != nullptr) return borrowed_;
        return value_.as.s != nullptr ? value_.as.s : "";
    }
    size_t size() const { return size_; }
    std::string_view view() const { return {c_str(), size_}; }

  private:
    zt_value value_{};
    const char* borrowed_ = nullptr;
    size_t size_ = 0;
};

// Texts of at least this many bytes are taken from the block that made them
// rather than copied.
inline constexpr size_t ZT_WORK_TAKE_TEXT_BYTES = size_t{64} << 10;

// The producer of a block's input whose output slot holds `value` and feeds
// no other input of the block; NULL otherwise (an unconnected input, an
// output shared within the block).
inline zt_block* zt_work_sole_producer(zt_block* block, int input, const zt_value* value) {
    const zt_input_record& record = block->inputs[input];
    zt_block* source = record.source;
    if (source == nullptr || record.source_output < 0 || record.source_output >= source->output_count) return nullptr;
    if (&source->outputs[record.source_output] != value) return nullptr;
    for (int i = 0; i < block->input_count; i++) {
        if (i != input && block->inputs[i].source == source && block->inputs[i].source_output == record.source_output) {
            return nullptr;
        }
    }
    return source;
}

// Moves the value out of the producer's output slot into the caller's hands,
// leaving nada there. The producer gives its value again when it is next
// pulled: a script's next step marks it to be evaluated again; where the
// block is evaluated in place (no step to come back to) it is marked here.
inline zt_value zt_work_take_output(zt_block* source, zt_value* slot, zt_runtime_context* context) {
    zt_value taken = *slot;
    zt_value_clear(slot);
    if (!zt_runtime_can_suspend(context)) source->dirty = 1;
    return taken;
}

// A copy of `size` bytes of text (and a NUL) as a work's own; nullopt when
// memory runs out.
inline std::optional<zt_work_text> zt_work_copy_text(const char* text, size_t size) {
    char* copy = zt_value_text_buffer(size);
    if (copy == nullptr) return std::nullopt;
    std::memcpy(copy, text, size);
    copy[size] = '\0';
    return zt_work_text(copy, size);
}

// The text of a block's input as the work's own: a large text is taken from
// the block that made it when that block's output feeds only this input (no
// copy; the producer makes it again when next pulled), any other text is
// copied. A value that is not a text gives its text when `convert` (as
// zt_block_input_text does), the empty text otherwise. Nullopt, with the
// runtime error set, when memory runs out.
inline std::optional<zt_work_text> zt_work_take_text(zt_block* block, zt_runtime_context* context, int input,
                                                     bool convert) {
    if (block == nullptr || input < 0 || input >= block->input_count) return zt_work_text();
    const zt_value* value = zt_block_get_input(block, context, input);
    const char* text = nullptr;
    if (value != nullptr && value->tag == ZT_TAG_TEXT) {
        text = value->as.s != nullptr ? value->as.s : "";
    } else if (convert) {
        text = zt_block_input_text(block, context, input);
        value = nullptr;
    } else {
        return zt_work_text();
    }
    if (value != nullptr && value->as.s != nullptr && zt_value_text_holders(value) > 0) {
        // A shared text is shared once more: its bytes never change.
        return zt_work_text(zt_value_copy(value), zt_value_text_length(value));
    }
    const size_t size = std::strlen(text);
    if (size >= ZT_WORK_TAKE_TEXT_BYTES && value != nullptr && value->as.s != nullptr) {
        if (zt_block* source = zt_work_sole_producer(block, input, value)) {
            zt_value taken = zt_work_take_output(source, const_cast<zt_value*>(value), context);
            return zt_work_text(taken, size);
        }
    }
    std::optional<zt_work_text> copy = zt_work_copy_text(text, size);
    if (!copy) zt_runtime_set_error(context, "sem memória");
    return copy;
}

// How a job of the work ends when its block lets it go unfinished.
template <typename Work>
constexpr zt_job_release zt_work_release() {
    if constexpr (requires { Work::SET_ASIDE; }) {
        if (Work::SET_ASIDE) return zt_job_release::set_aside;
    }
    return Work::JOINS ? zt_job_release::joined : zt_job_release::by_worker;
}

template <typename Work>
class zt_work_job final : public zt_job {
  public:
    explicit zt_work_job(Work&& work) : zt_job(zt_work_release<Work>()), work_(std::move(work)) {}
    Work& work() { return work_; }

  private:
    void run() override { work_.run(); }

    Work work_;
};

// Evaluates a block through its work. prepare (called for a fresh evaluation,
// never while the block resumes) reads the inputs and answers the work, or
// nullopt when there is nothing to run (it then output or set the error
// itself). A short work runs here; a long one runs on a worker while the
// script waits parked (or, where the VM cannot park it, while this thread
// waits), and is finished when it is done.
// Once a work is finished, the producers whose outputs it took (left nada)
// are marked to be evaluated again, so the next pull makes their value anew
// also where no script step marks them (a reporter nested deeper than a step
// marks). While the work is parked they stay as they are: a parked block's
// resumed step must not make a large input again.
inline void zt_work_refresh_taken(zt_block* block) {
    for (int i = 0; i < block->input_count; i++) {
        zt_block* source = block->inputs[i].source;
        const int output = block->inputs[i].source_output;
        if (source == nullptr || output < 0 || output >= source->output_count) continue;
        if (source->outputs[output].tag == ZT_TAG_NADA) source->dirty = 1;
    }
}

template <typename Work, typename Prepare>
void zt_work_park(zt_block* block, zt_runtime_context* context, Prepare prepare) {
    block->dirty = 0;
    auto* state = static_cast<zt_work_state*>(block->state);
    if (state == nullptr) {
        std::optional<Work> work = prepare();
        if (!work) return;
        work->run();
        work->finish(block, context);
        zt_work_refresh_taken(block);
        return;
    }
    zt_job* done = zt_job_for(context, &state->job, [&]() -> zt_job* {
        std::optional<Work> work = prepare();
        if (!work) return nullptr;
        if (!work->long_work()) {
            work->run();
            work->finish(block, context);
            zt_work_refresh_taken(block);
            return nullptr;
        }
        auto* job = new (std::nothrow) zt_work_job<Work>(std::move(*work));
        if (job == nullptr) zt_runtime_set_error(context, "sem memória");
        return job;
    });
    if (done == nullptr) return;
    static_cast<zt_work_job<Work>*>(done)->work().finish(block, context);
    zt_work_refresh_taken(block);
    done->abandon();
}
