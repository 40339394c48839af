// Joins of two texts ("junte") that make a long text: the decision that a
// join is long, and the work that makes it off the frame thread, shared by the
// Text.Concat block and the expression compiler's join, so that both give the
// same text, refuse the same lengths and wait the same way.
//
// A join is long once the text it makes reaches ZT_PARK_LONG_BYTES: the copy
// of its bytes then runs on a worker while the script waits parked. Its two
// texts are read once, on the frame thread, and handed to the work as its own
// (a shared text shared once more, any other copied); a stop lets the work go.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <utility>

#include "zt_job.h"
#include "zt_park.h"
#include "zt_runtime.h"
#include "zt_value.h"
#include "zt_work_job.h"

// Whether a join of a text of `left` bytes and one of `right` bytes is long
// work: the text it makes reaches ZT_PARK_LONG_BYTES. The one decision both
// the block and compiled code take.
constexpr bool zt_text_join_is_long(size_t left, size_t right) {
    return left >= ZT_PARK_LONG_BYTES || right >= ZT_PARK_LONG_BYTES - left;
}

// Whether such a join passes the text bound (zt_text_limit): it is refused
// before anything is made.
bool zt_text_join_too_long(size_t left, size_t right);

// The bytes of `text`, the text `value` reads as, at most: a shared text's
// length, known without reading its bytes (a NUL among them ends the text a
// join reads sooner), any other text's length. A join measures its texts
// exactly only where it joins them: in place for a short join (cheap), on the
// worker for a long one.
size_t zt_text_join_bound(const zt_value* value, const char* text);

// `text` (`length` bytes at most, its zt_text_join_bound), the text `value`
// reads as, as a work's own: the shared text of `value` is shared once more
// when `text` is its bytes, any other text is copied. Nullopt when memory
// runs out.
std::optional<zt_work_text> zt_text_join_own(const zt_value* value, const char* text, size_t length);

// The work of a long join: both texts its own, each read up to its first
// NUL, their bytes copied into a new shared text; a stop cuts the copy short.
// Out of memory gives the empty text, as a join in place gives.
struct zt_text_join_work {
    zt_work_text left;
    zt_work_text right;
    zt_park_result operator()(const zt_park_cancel& cancel) const;
};

// A long join waited on outside a block (compiled code), kept across the
// passes its script waits parked.
class zt_text_join_job final : public zt_job {
  public:
    explicit zt_text_join_job(zt_text_join_work&& work) : zt_job(zt_job_release::by_worker), work_(std::move(work)) {}
    // The joined text once the job is done (nada after the first call, or
    // when the work failed: its error is then set, as a block's would be).
    zt_value take(zt_runtime_context* context) {
        zt_value joined{};
        if (result_ && result_->output(0) != nullptr) joined = zt_value_copy(result_->output(0));
        if (result_ && result_->has_error()) zt_runtime_set_error(context, "%s", result_->error().c_str());
        result_.reset();
        return joined;
    }

  private:
    void run() override { result_.emplace(work_(zt_park_cancel(zt_work_current(), nullptr))); }

    zt_text_join_work work_;
    std::optional<zt_park_result> result_;
};

// Runs a long join of compiled code whose job is kept in *held. A fresh
// evaluation (not resuming) lets an older job go and calls make() for the
// work (the caller reads its two texts there, once); a resumed one looks at
// the job it left. True with *out the joined text (*out nada before) once it
// is done, or ran here where the script cannot be parked; true with *out left
// nada when make() answered nothing (memory ran out: the error is set);
// false while the script waits parked.
template <typename Make>
bool zt_text_join_parked(zt_runtime_context* context, zt_text_join_job** held, Make&& make, zt_value* out) {
    bool made = true;
    zt_text_join_job* done = zt_job_for(context, held, [&]() -> zt_text_join_job* {
        std::optional<zt_text_join_work> work = make();
        if (!work) {
            made = false;
            return nullptr;
        }
        auto* job = new (std::nothrow) zt_text_join_job(std::move(*work));
        if (job == nullptr) {
            made = false;
            zt_runtime_set_error(context, "sem memória");
        }
        return job;
    });
    // Nothing to wait for: nothing was made, or a wait here was cut short.
    if (done == nullptr) return !made || *held == nullptr;
    *out = done->take(context);
    done->abandon();
    return true;
}

// Lets an unfinished job go (a stop, the compiled code freed); NULL ignored.
inline void zt_text_join_let_go(zt_text_join_job** held) {
    if (held == nullptr || *held == nullptr) return;
    zt_text_join_job* job = *held;
    *held = nullptr;
    job->abandon();
}
