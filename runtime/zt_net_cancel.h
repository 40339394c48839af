// A request that a network operation running on a worker give up, made once
// from any thread: a flag to test between steps and a descriptor that becomes
// readable when the request is made, to wait on beside a socket with poll.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

class zt_net_cancel {
  public:
    zt_net_cancel() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~zt_net_cancel() {
        if (fd_ >= 0) close(fd_);
    }
    zt_net_cancel(const zt_net_cancel&) = delete;
    zt_net_cancel& operator=(const zt_net_cancel&) = delete;

    void request() {
        if (requested_.exchange(true, std::memory_order_acq_rel) || fd_ < 0) return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    }
    bool requested() const { return requested_.load(std::memory_order_acquire); }
    // Readable once the request is made; -1 when no descriptor could be had
    // (then waits go in short steps that test the flag).
    int fd() const { return fd_; }

  private:
    int fd_;
    std::atomic<bool> requested_{false};
};
