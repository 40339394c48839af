// A named pipe for tests of code that must refuse one without waiting on it,
// with a guard that turns a hang into a failure: when the code under test is
// still blocked on the pipe after a generous time, the guard opens both ends
// so the blocked open or read returns, and fired() tells the test it hung.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class fifo_guard {
public:
    explicit fifo_guard(std::string path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        thread_ = std::thread([this] { watch(); });
    }
    ~fifo_guard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        ::unlink(path_.c_str());
    }
    fifo_guard(const fifo_guard&) = delete;
    fifo_guard& operator=(const fifo_guard&) = delete;

    const std::string& path() const { return path_; }
    bool made() const { return made_; }
    bool fired() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }

private:
    static constexpr std::chrono::seconds HANG_GUARD{30};
    static constexpr std::chrono::milliseconds RETRY{100};

    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, HANG_GUARD, [this] { return done_; })) return;
        fired_ = true;
        // Until the test ends: a writer frees a reader blocked in open (and
        // its close ends the read), a reader frees a writer.
        while (!done_) {
            lock.unlock();
            for (int flags : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
                int fd = ::open(path_.c_str(), flags);
                if (fd >= 0) ::close(fd);
            }
            lock.lock();
            wake_.wait_for(lock, RETRY, [this] { return done_; });
        }
    }

    std::string path_;
    bool made_ = false;
    bool fired_ = false;
    bool done_ = false;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};
