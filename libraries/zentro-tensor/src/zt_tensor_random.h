// The one random generator of the tensor and AI libraries: xoshiro128+ seeded
// through splitmix64. Used only from the thread that evaluates blocks. A long
// draw on a worker borrows it (zt_tensor_random_loan): while it is out, every
// other use waits, so the numbers come in the order the blocks asked for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct zt_runtime_context;

extern "C" {

// The whole state of a generator: its words and the normal number kept from
// the last pair.
struct zt_tensor_random_state {
    uint32_t s[4];
    bool seeded;
    bool has_cached;
    float cached;
};

// Fills the state from the seed; every state word is odd, so never all zero.
void zt_tensor_seed(uint32_t seed);
// The next 32-bit output; an unseeded generator first seeds itself from the
// wall clock and the process id.
uint32_t zt_tensor_random_u32(void);
// Uniform in [0, 1) with 24 random bits.
float zt_tensor_rand(void);
// Standard normal (polar method); the second value of a pair is cached.
float zt_tensor_randn(void);

// The draws of zt_tensor_rand and zt_tensor_randn on a borrowed state: the
// same numbers in the same order as the generator's own would give.
float zt_tensor_rand_from(zt_tensor_random_state* state);
float zt_tensor_randn_from(zt_tensor_random_state* state);

}  // extern "C"

// The generator lent to one long draw. The borrower draws from state on its
// worker and says there how the work ended (drawn); on the blocks' thread it
// then either keeps the draw (the state it reached becomes the generator's)
// or returns the generator as it was lent (a stopped or failed draw). The
// generator stays out until one of the two, or until a user that cannot wait
// parked settles the loan (zt_tensor_random_settle).
struct zt_tensor_random_loan {
    enum : int { OUT, DRAWN, FAILED };
    zt_tensor_random_state state{};
    std::atomic<int> outcome{OUT};
};

// Lends the generator (seeded first, as a draw would seed it) to loan; false,
// nothing lent, while it is out to another.
bool zt_tensor_random_lend(zt_tensor_random_loan* loan);
// On the worker, when the draw is over: ok when every number was drawn.
void zt_tensor_random_drawn(zt_tensor_random_loan* loan, bool ok);
// The draw's numbers are used: the state the loan reached becomes the
// generator's. Nothing when the loan is no longer out.
void zt_tensor_random_keep(zt_tensor_random_loan* loan);
// The draw is let go: the generator is as it was lent. Nothing when the loan
// is no longer out (kept, or settled).
void zt_tensor_random_return(zt_tensor_random_loan* loan);
// True while the generator is lent.
bool zt_tensor_random_out(void);
// For a user that cannot wait parked: waits here for the borrower's worker to
// end, then takes the state it reached (or the generator as lent, when the
// draw failed or the process is interrupted). Nothing when not lent. The
// draw functions above settle first, so they always continue the sequence.
void zt_tensor_random_settle(void);
// For a block about to use the generator: true when it may go on now. While
// the generator is lent, a block that may wait parked is parked (false: it
// must return at once and is evaluated again); one that may not settles here.
bool zt_tensor_random_turn(zt_runtime_context* ctx);

// The generator lent to one long draw, owned by the draw's work: lent when
// made (a loan still out is settled first); drawn from on the worker
// (state(), drawn()); kept on the blocks' thread when the draw's tensor is
// given (zt_tensor_random_keep of loan()), else given back as it was lent when
// the work is let go (give_back()) or ends. Empty when memory runs out.
class zt_tensor_random_borrow {
  public:
    zt_tensor_random_borrow() = default;
    // The generator must be free (zt_tensor_random_turn).
    static zt_tensor_random_borrow lend();
    zt_tensor_random_borrow(zt_tensor_random_borrow&&) noexcept = default;
    zt_tensor_random_borrow& operator=(zt_tensor_random_borrow&&) = delete;
    ~zt_tensor_random_borrow() { give_back(); }

    explicit operator bool() const { return loan_ != nullptr; }
    zt_tensor_random_loan* loan() const { return loan_.get(); }
    // The lent state to draw from; NULL when nothing is lent.
    zt_tensor_random_state* state() const { return loan_ != nullptr ? &loan_->state : nullptr; }
    // On the worker, when the draw is over.
    void drawn(bool ok) {
        if (loan_ != nullptr) zt_tensor_random_drawn(loan_.get(), ok);
    }
    void give_back() {
        if (loan_ != nullptr) zt_tensor_random_return(loan_.get());
    }

  private:
    std::unique_ptr<zt_tensor_random_loan> loan_;
};
