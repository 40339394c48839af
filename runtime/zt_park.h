// Running a block's work off the frame thread: the one call a block makes
// when its work can run longer than a frame (a big text read, split or
// encoded, a search, an archive, a download, a render).
//
// The block's evaluate calls zt_park with a function that reads the block's
// inputs (only on a fresh evaluation, never while the block resumes) and
// hands zt_park_start whether the work is long and the work itself: a
// function that owns everything it reads, asks its cancel token as it goes
// and hands back a zt_park_result (the values of outputs, or an error message,
// or both). A short work runs the same function here and now; a long one runs
// it on a worker while the script waits parked (or, where the VM cannot park
// the script, while this thread waits), and the block outputs what it handed
// back when it is done. A stop lets the work go: its token says so, and what
// it hands back then is dropped.
//
// The block type carries the state (state size sizeof(zt_park_state), deinit
// zt_park_state_deinit). A complete block:
//
//     void eval_upper(zt_block* block, zt_runtime_context* context) {
//         zt_park(block, context, [&](zt_park_start& start) {
//             const bool is_long = zt_park_long_text(block, context, 0);
//             std::optional<zt_work_text> text = zt_park_text(block, context, 0, true, is_long);
//             if (!text) return;  // out of memory: the error is set, nothing runs
//             start(is_long, [text = std::move(*text)](const zt_park_cancel& cancel) {
//                 std::string upper;
//                 for (char letter : text.view()) {
//                     if (cancel.stopped()) return zt_park_result::failed(ZT_JOB_INTERRUPTED);
//                     upper += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
//                 }
//                 return zt_park_result(zt_value_text(upper.c_str()));
//             });
//         });
//     }
//
//     {.name = "Text.Upper", ..., .evaluate = eval_upper,
//      .state_size = sizeof(zt_park_state), .state_deinit = zt_park_state_deinit}
//
// The work runs on another thread: it must not read the block, the runtime
// context or anything the block's thread may free or change (texts come
// through zt_park_text, which borrows them only for a work that runs in
// place; copy the rest into the function). Values it hands back
// are made there and handed over whole. A work that holds counted objects
// only the block's thread may let go passes zt_job_release::joined (a stop
// waits for it) or zt_job_release::set_aside (see zt_job.h) as start's third
// argument.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "zt_block.h"
#include "zt_job.h"
#include "zt_net_cancel.h"
#include "zt_runtime.h"
#include "zt_tunables.h"
#include "zt_value.h"
#include "zt_work.h"
#include "zt_work_job.h"

// --- how long is long ------------------------------------------------------------
// A work is parked when its input reaches one of the ZT_PARK_LONG_* sizes
// (zt_tunables.h); below them it ends within a frame and runs in place.

constexpr bool zt_park_long_bytes(size_t bytes) { return bytes >= ZT_PARK_LONG_BYTES; }
constexpr bool zt_park_long_search(size_t bytes) { return bytes >= ZT_PARK_LONG_SEARCH_BYTES; }
constexpr bool zt_park_long_read(size_t bytes) { return bytes >= ZT_PARK_LONG_READ_BYTES; }
constexpr bool zt_park_long_decode(size_t bytes) { return bytes >= ZT_PARK_LONG_DECODE_BYTES; }
constexpr bool zt_park_long_pixels(int64_t pixels) { return pixels >= ZT_PARK_LONG_PIXELS; }
constexpr bool zt_park_long_items(size_t items) { return items >= ZT_PARK_LONG_ITEMS; }
constexpr bool zt_park_long_product(double steps) { return steps >= ZT_PARK_LONG_PRODUCT; }
constexpr bool zt_park_long_fill(uint64_t elements) { return elements >= ZT_PARK_LONG_FILL; }
constexpr bool zt_park_long_passes(uint64_t bytes_times_passes) { return bytes_times_passes >= ZT_PARK_LONG_PASSES; }

// Whether the text of a block's input is long: the text zt_block_input_text
// gives when `convert`, else the input's text value (any other value is the
// empty text). Counts no further than the long size.
inline bool zt_park_long_text(zt_block* block, zt_runtime_context* context, int input, bool convert = true) {
    if (block == nullptr || input < 0 || input >= block->input_count) return false;
    const char* text = "";
    if (convert) {
        text = zt_block_input_text(block, context, input);
    } else if (const zt_value* value = zt_block_get_input(block, context, input);
               value != nullptr && value->tag == ZT_TAG_TEXT && value->as.s != nullptr) {
        text = value->as.s;
    }
    return zt_park_long_bytes(strnlen(text, ZT_PARK_LONG_BYTES));
}

// The text of a block's input for a work: for a long work the work's own
// (zt_work_take_text: taken from its producer, shared or copied), for a work
// that runs in place a borrowed view (no copy). A value that is not a text
// gives its text when `convert`, the empty text otherwise. Nullopt, with the
// runtime error set, when memory runs out.
inline std::optional<zt_work_text> zt_park_text(zt_block* block, zt_runtime_context* context, int input,
                                                bool convert, bool is_long) {
    if (is_long) return zt_work_take_text(block, context, input, convert);
    if (block == nullptr || input < 0 || input >= block->input_count) return zt_work_text();
    const zt_value* value = zt_block_get_input(block, context, input);
    const char* text = "";
    if (value != nullptr && value->tag == ZT_TAG_TEXT) {
        text = value->as.s != nullptr ? value->as.s : "";
    } else if (convert) {
        text = zt_block_input_text(block, context, input);
    }
    return zt_work_text::borrow(text, std::strlen(text));
}

// --- the state a parked block keeps -----------------------------------------------

using zt_park_state = zt_work_state;

// The deinit of a block that parks: an unfinished work is let go (a joining
// one is cut short and waited for).
inline void zt_park_state_deinit(zt_block* block, zt_runtime_context* context) {
    zt_work_state_deinit(block, context);
}

// --- what a work is given and what it hands back ----------------------------------

// Whether the work must end now: its block let it go (a stop, a new run) or
// the program is quitting. A work that waits for something outside waits on
// net() beside it when there is one.
class zt_park_cancel {
  public:
    zt_park_cancel(const std::atomic<bool>* flag, const zt_net_cancel* net) : flag_(flag), net_(net) {}
    bool stopped() const { return zt_work_should_stop(flag_); }
    // The flag to hand to functions that take one (zt_work_should_stop).
    const std::atomic<bool>* flag() const { return flag_; }
    // Readable once the work is let go; NULL when the work runs in place.
    const zt_net_cancel* net() const { return net_; }

  private:
    const std::atomic<bool>* flag_;
    const zt_net_cancel* net_;
};

// What a work hands back: values for some of the block's outputs (owned until
// they are output) and, when it failed, the message that becomes the runtime
// error. Outputs it leaves unset keep what they held.
class zt_park_result {
  public:
    static constexpr int OUTPUTS = 4;

    zt_park_result() = default;
    // Output 0's value (taken).
    explicit zt_park_result(zt_value output0) { set_output(0, output0); }
    // A failure: the message becomes the runtime error.
    static zt_park_result failed(std::string_view message) {
        zt_park_result result;
        result.set_error(message);
        return result;
    }
    zt_park_result(zt_park_result&& other) noexcept : set_(other.set_), error_(std::move(other.error_)) {
        for (int i = 0; i < OUTPUTS; i++) outputs_[i] = std::exchange(other.outputs_[i], zt_value{});
        other.set_ = 0;
    }
    zt_park_result& operator=(zt_park_result&& other) noexcept {
        if (this != &other) {
            clear();
            for (int i = 0; i < OUTPUTS; i++) outputs_[i] = std::exchange(other.outputs_[i], zt_value{});
            set_ = std::exchange(other.set_, 0u);
            error_ = std::move(other.error_);
        }
        return *this;
    }
    zt_park_result(const zt_park_result&) = delete;
    zt_park_result& operator=(const zt_park_result&) = delete;
    ~zt_park_result() { clear(); }

    // Takes the value for output `index` (out of range it is destroyed).
    zt_park_result& set_output(int index, zt_value value) & {
        if (index < 0 || index >= OUTPUTS) {
            zt_value_destroy(&value);
            return *this;
        }
        zt_value_destroy(&outputs_[index]);
        outputs_[index] = value;
        set_ |= 1u << index;
        return *this;
    }
    zt_park_result&& set_output(int index, zt_value value) && { return std::move(set_output(index, value)); }
    zt_park_result& set_error(std::string_view message) & {
        error_.assign(message.empty() ? std::string_view("erro") : message);
        return *this;
    }
    zt_park_result&& set_error(std::string_view message) && { return std::move(set_error(message)); }
    // The error of a text that would pass the text bound (zt_text_limit).
    zt_park_result& set_text_limit_error() & {
        char message[ZT_ERROR_TEXT_SIZE];
        zt_text_limit_message(message, sizeof message);
        return set_error(message);
    }
    zt_park_result&& set_text_limit_error() && { return std::move(set_text_limit_error()); }
    bool has_error() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // The value handed for output `index`; NULL when none was.
    const zt_value* output(int index) const {
        return index >= 0 && index < OUTPUTS && (set_ & (1u << index)) != 0 ? &outputs_[index] : nullptr;
    }

    // On the block's thread: the outputs handed over, the error set.
    void finish(zt_block* block, zt_runtime_context* context) {
        for (int i = 0; i < OUTPUTS; i++) {
            if ((set_ & (1u << i)) == 0) continue;
            zt_block_set_output(block, i, std::exchange(outputs_[i], zt_value{}));
        }
        set_ = 0;
        if (!error_.empty()) zt_runtime_set_error(context, "%s", error_.c_str());
    }

  private:
    void clear() {
        for (zt_value& value : outputs_) zt_value_destroy(&value);
        set_ = 0;
    }

    zt_value outputs_[OUTPUTS]{};
    unsigned set_ = 0;
    std::string error_;
};

// --- the call ---------------------------------------------------------------------

// The finish of a work that hands back a zt_park_result: its outputs handed
// over, its error set.
struct zt_park_hand_over {
    void operator()(zt_park_result& result, zt_block* block, zt_runtime_context* context) const {
        result.finish(block, context);
    }
};

// A parked work: the function and, once it ran, what it handed back.
class zt_park_job_base : public zt_job {
  public:
    // On the block's thread, once the work is done: what it handed back is
    // finished into the block.
    virtual void finish(zt_block* block, zt_runtime_context* context) = 0;

  protected:
    explicit zt_park_job_base(zt_job_release release) : zt_job(release) {}
};

template <typename Work, typename Finish>
class zt_park_job final : public zt_park_job_base {
  public:
    using Result = std::invoke_result_t<Work&, const zt_park_cancel&>;

    zt_park_job(Work&& work, Finish&& finish, zt_job_release release)
        : zt_park_job_base(release), work_(std::move(work)), finish_(std::move(finish)) {}
    void finish(zt_block* block, zt_runtime_context* context) override {
        if (result_) finish_(*result_, block, context);
    }

  private:
    void run() override { result_.emplace(work_(zt_park_cancel(zt_work_current(), cancel_request()))); }
    void cancel() override {
        if constexpr (requires { work_.cancel(); }) work_.cancel();
    }

    Work work_;
    Finish finish_;
    std::optional<Result> result_;
};

// Handed to the block's prepare function: start(is_long, work) runs the work,
// here when it is short (or the block cannot be parked), else on a worker.
// Called at most once; a prepare that does not call it (its inputs failed,
// the error set) runs nothing.
//
// A work whose block must do more than output values once it is done (move a
// file position, adopt a connection) hands back any movable value and passes
// a finish(value&, block, context) that runs on the block's thread; the
// finish may read what the block's thread owns, the work never. A work that
// waits where its token cannot reach (a read on a socket) may be an object
// with a cancel() as well, called from the block's thread, while the work
// runs, when its block lets it go.
class zt_park_start {
  public:
    zt_park_start(zt_block* block, zt_runtime_context* context, bool may_park)
        : block_(block), context_(context), may_park_(may_park) {}
    zt_park_start(const zt_park_start&) = delete;
    zt_park_start& operator=(const zt_park_start&) = delete;

    template <typename Work>
        requires std::is_invocable_r_v<zt_park_result, Work&, const zt_park_cancel&>
    void operator()(bool is_long, Work&& work, zt_job_release release = zt_job_release::by_worker) {
        run(is_long, std::forward<Work>(work), zt_park_hand_over{}, release);
    }

    template <typename Work, typename Finish>
        requires std::is_invocable_v<Finish&, std::invoke_result_t<Work&, const zt_park_cancel&>&, zt_block*,
                                     zt_runtime_context*>
    void operator()(bool is_long, Work&& work, Finish&& finish, zt_job_release release = zt_job_release::by_worker) {
        run(is_long, std::forward<Work>(work), std::forward<Finish>(finish), release);
    }

    // The job made for a long work; NULL when it ran in place or none was made.
    zt_job* job() const { return job_; }

  private:
    template <typename Work, typename Finish>
    void run(bool is_long, Work&& work, Finish&& finish, zt_job_release release) {
        if (!may_park_ || !is_long) {
            auto result = work(zt_park_cancel(zt_work_current(), nullptr));
            finish(result, block_, context_);
            zt_work_refresh_taken(block_);
            return;
        }
        using OwnedWork = std::decay_t<Work>;
        using OwnedFinish = std::decay_t<Finish>;
        job_ = new (std::nothrow) zt_park_job<OwnedWork, OwnedFinish>(
            OwnedWork(std::forward<Work>(work)), OwnedFinish(std::forward<Finish>(finish)), release);
        if (job_ == nullptr) zt_runtime_set_error(context_, "sem memória");
    }

    zt_block* block_;
    zt_runtime_context* context_;
    bool may_park_;
    zt_job* job_ = nullptr;
};

// Evaluates a block whose work may be parked, holding its job in *held (a
// slot of the block's state; NULL: the block has none, and every work runs in
// place). prepare(zt_park_start&) is called for a fresh evaluation only: it
// reads the inputs and calls start with the work (or outputs or sets the
// error itself and does not). While the work runs parked the block gives
// nothing and its script waits; once it is done, what it handed back is
// finished into the block. The block's deinit lets an unfinished job go
// (zt_job::abandon), as zt_park_state_deinit does.
template <typename Prepare>
void zt_park(zt_block* block, zt_runtime_context* context, zt_job** held, Prepare&& prepare) {
    block->dirty = 0;
    if (held == nullptr) {
        zt_park_start start(block, context, false);
        prepare(start);
        return;
    }
    zt_job* done = zt_job_for(context, held, [&]() -> zt_job* {
        zt_park_start start(block, context, true);
        prepare(start);
        return start.job();
    });
    if (done == nullptr) return;
    static_cast<zt_park_job_base*>(done)->finish(block, context);
    zt_work_refresh_taken(block);
    done->abandon();
}

// The same for a block whose state is a zt_park_state (or begins with one).
// A block without state (a type made without it) runs every work in place.
template <typename Prepare>
void zt_park(zt_block* block, zt_runtime_context* context, Prepare&& prepare) {
    auto* state = static_cast<zt_park_state*>(block->state);
    zt_park(block, context, state != nullptr ? &state->job : nullptr, std::forward<Prepare>(prepare));
}

// --- reading a document text ------------------------------------------------------

// Parked reads of a document text: a block whose output 0 is what `Read`
// answers for its input 0's text and, when with_path, its input 1's text (a
// path or a key; the empty text otherwise). An input whose value is not a
// text reads as the empty text. Read is a zt_park_read, or a
// zt_park_read_or_fail that may also word a failure: the value is output all
// the same, and the failure becomes the runtime's error.
using zt_park_read = zt_value (*)(const char* text, const char* path);
using zt_park_read_or_fail = zt_value (*)(const char* text, const char* path, std::string* failure);

// Output 0 of `result` from what `Answer` answers for the arguments; an
// answer that may also word a failure (one more argument, a std::string*)
// gives it as the result's error.
template <auto Answer, typename... Args>
void zt_park_answer(zt_park_result& result, Args... args) {
    if constexpr (std::is_invocable_v<decltype(Answer), Args..., std::string*>) {
        std::string failure;
        result.set_output(0, Answer(args..., &failure));
        if (!failure.empty()) result.set_error(failure);
    } else {
        result.set_output(0, Answer(args...));
    }
}

// The prepare of zt_park_parse: reads the inputs and starts the read.
template <auto Read>
    requires std::same_as<decltype(Read), zt_park_read> || std::same_as<decltype(Read), zt_park_read_or_fail>
void zt_park_parse_start(zt_block* block, zt_runtime_context* context, zt_park_start& start, bool with_path) {
    const bool is_long = zt_park_long_text(block, context, 0, false);
    std::optional<zt_work_text> text = zt_park_text(block, context, 0, false, is_long);
    if (!text) return;
    std::optional<zt_work_text> path = with_path ? zt_park_text(block, context, 1, false, is_long) : zt_work_text();
    if (!path) return;
    start(is_long, [text = std::move(*text), path = std::move(*path)](const zt_park_cancel&) {
        zt_park_result result;
        zt_park_answer<Read>(result, text.c_str(), path.c_str());
        return result;
    });
}

template <auto Read>
    requires std::same_as<decltype(Read), zt_park_read> || std::same_as<decltype(Read), zt_park_read_or_fail>
void zt_park_parse(zt_block* block, zt_runtime_context* context, bool with_path) {
    zt_park(block, context, [&](zt_park_start& start) { zt_park_parse_start<Read>(block, context, start, with_path); });
}

// --- reading a document text through an index kept with it ------------------------
//
// The same reads for blocks that ask many paths of one large text: a shared
// text (zt_value_text_holders above 0) gets, on its first read, an index made
// by `Make` (a malloc'ed block, NULL when out of memory), kept as the text's
// note of kind `Kind` and freed with the text. Every later read of the same
// text, by this block or any other that meets it, answers at once with
// `Lookup` over the index; a text never changes, so the index stays true, and
// a changed text is another text with no note. A text that is not shared, or
// whose index cannot be made, is read through with `Read`. With no `Make`
// (nullptr) a block only uses an index that another one made. A long text's
// index is made on a worker while the script waits parked, as a long read is;
// so is a long text's read through an index that `Quick` says answers only
// by reading the text (no `Quick`: every index answers at once). A `Lookup`
// may word a failure as a zt_park_read_or_fail does, and then so does `Read`.
using zt_park_index_make = void* (*)(const char* text, size_t length);
using zt_park_index_lookup = zt_value (*)(const void* index, const char* text, const char* path);
using zt_park_index_lookup_or_fail = zt_value (*)(const void* index, const char* text, const char* path,
                                                  std::string* failure);
using zt_park_index_quick = bool (*)(const void* index);

// A value held by a work (destroyed with it).
class zt_park_held_value {
  public:
    zt_park_held_value() = default;
    explicit zt_park_held_value(zt_value value) : value_(value) {}
    zt_park_held_value(zt_park_held_value&& other) noexcept : value_(std::exchange(other.value_, zt_value{})) {}
    zt_park_held_value& operator=(zt_park_held_value&& other) noexcept {
        if (this != &other) {
            zt_value_destroy(&value_);
            value_ = std::exchange(other.value_, zt_value{});
        }
        return *this;
    }
    zt_park_held_value(const zt_park_held_value&) = delete;
    zt_park_held_value& operator=(const zt_park_held_value&) = delete;
    ~zt_park_held_value() { zt_value_destroy(&value_); }
    const zt_value* get() const { return &value_; }

  private:
    zt_value value_{};
};

// What an indexed read hands back: its output, and the index it made with
// the text it made it of, for the block's thread to keep with the text.
struct zt_park_indexed_read {
    zt_park_result result;
    zt_park_held_value text;
    void* index = nullptr;

    zt_park_indexed_read() = default;
    zt_park_indexed_read(zt_park_indexed_read&& other) noexcept
        : result(std::move(other.result)), text(std::move(other.text)), index(std::exchange(other.index, nullptr)) {}
    zt_park_indexed_read& operator=(zt_park_indexed_read&&) = delete;
    ~zt_park_indexed_read() { std::free(index); }
};

template <uint32_t Kind, zt_park_index_make Make, auto Lookup, auto Read, zt_park_index_quick Quick = nullptr>
    requires(std::same_as<decltype(Lookup), zt_park_index_lookup> && std::same_as<decltype(Read), zt_park_read>) ||
            (std::same_as<decltype(Lookup), zt_park_index_lookup_or_fail> &&
             std::same_as<decltype(Read), zt_park_read_or_fail>)
void zt_park_parse_indexed(zt_block* block, zt_runtime_context* context, bool with_path) {
    zt_park(block, context, [&](zt_park_start& start) {
        auto shared_text = [&]() -> const zt_value* {
            const zt_value* value = zt_block_get_input(block, context, 0);
            const bool shared = value != nullptr && value->tag == ZT_TAG_TEXT && value->as.s != nullptr &&
                                zt_value_text_holders(value) > 0;
            return shared ? value : nullptr;
        };
        if (shared_text() == nullptr) return zt_park_parse_start<Read>(block, context, start, with_path);
        const char* path = "";
        if (with_path) {
            const zt_value* given = zt_block_get_input(block, context, 1);
            if (given != nullptr && given->tag == ZT_TAG_TEXT && given->as.s != nullptr) path = given->as.s;
        }
        // Read again: the path's reading leaves the text's slot as it was.
        const zt_value* text = shared_text();
        if (text == nullptr) return zt_park_parse_start<Read>(block, context, start, with_path);
        if (const void* index = zt_value_text_note(text, Kind)) {
            bool quick = true;
            if constexpr (Quick != nullptr) quick = Quick(index) || !zt_park_long_bytes(zt_value_text_length(text));
            if (!quick) return zt_park_parse_start<Read>(block, context, start, with_path);
            zt_park_result result;
            zt_park_answer<Lookup>(result, index, text->as.s, path);
            result.finish(block, context);
            return;
        }
        if constexpr (Make == nullptr) {
            return zt_park_parse_start<Read>(block, context, start, with_path);
        } else {
            const size_t length = zt_value_text_length(text);
            auto work = [held = zt_park_held_value(zt_value_copy(text)), wanted = std::string(path),
                         length](const zt_park_cancel&) mutable {
                zt_park_indexed_read read;
                const char* bytes = held.get()->as.s;
                read.index = Make(bytes, length);
                if (read.index != nullptr) {
                    zt_park_answer<Lookup>(read.result, static_cast<const void*>(read.index), bytes, wanted.c_str());
                } else {
                    zt_park_answer<Read>(read.result, bytes, wanted.c_str());
                }
                read.text = std::move(held);
                return read;
            };
            auto keep = [](zt_park_indexed_read& read, zt_block* done, zt_runtime_context* on) {
                if (read.index != nullptr && zt_value_text_note(read.text.get(), Kind) == nullptr) {
                    zt_value_text_set_note(read.text.get(), Kind, std::exchange(read.index, nullptr));
                }
                read.result.finish(done, on);
            };
            start(zt_park_long_bytes(length), std::move(work), std::move(keep));
        }
    });
}
