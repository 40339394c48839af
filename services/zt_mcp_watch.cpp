// The agent server's wake-up: a thread that sleeps in poll() on the server's
// sockets and, when one becomes readable (a connection or a request arrives)
// or a pending reply can go on, calls the wake function so that an idle frame
// loop runs the frame that serves it. After a wake it waits until the server
// has been polled again, so a socket that stays readable until then does not
// make it spin. Nothing here reads or writes the sockets.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "zt_mcp.h"
#include "zt_work.h"

struct zt_mcp_watch {
    void (*wake)(void) = nullptr;
    std::mutex mutex;
    std::condition_variable polled;
    pollfd fds[ZT_MCP_WATCH_MAX];  // under the mutex
    int count = 0;
    uint64_t passes = 0;  // server polls so far, under the mutex
    bool stop = false;
    int signal_read = -1, signal_write = -1;  // a byte: look at the set again
    std::thread thread;
};

namespace {

void drain(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

void signal_thread(zt_mcp_watch* watch) {
    char byte = 1;
    // A full pipe already holds a signal: nothing is lost when this write fails.
    ssize_t written = write(watch->signal_write, &byte, 1);
    (void)written;
}

void watch_loop(zt_mcp_watch* watch) {
    pollfd set[ZT_MCP_WATCH_MAX + 1];
    for (;;) {
        int count = 0;
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> lock(watch->mutex);
            if (watch->stop) return;
            count = watch->count;
            for (int i = 0; i < count; i++) set[i] = watch->fds[i];
            seen = watch->passes;
        }
        set[count] = pollfd{watch->signal_read, POLLIN, 0};
        int ready = poll(set, static_cast<nfds_t>(count + 1), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;  // cannot watch: frames still come on their own timer
        }
        if (set[count].revents != 0) {
            drain(watch->signal_read);
            continue;
        }
        // A script that holds the frame thread looks between its blocks for a stop among them.
        zt_runtime_call_attention();
        watch->wake();
        std::unique_lock<std::mutex> lock(watch->mutex);
        watch->polled.wait(lock, [&] { return watch->stop || watch->passes != seen; });
    }
}

}  // namespace

extern "C" {

zt_mcp_watch* zt_mcp_watch_start(void (*wake)(void)) {
    if (wake == nullptr) return nullptr;
    auto* watch = new (std::nothrow) zt_mcp_watch;
    if (watch == nullptr) return nullptr;
    watch->wake = wake;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        delete watch;
        return nullptr;
    }
    watch->signal_read = ends[0];
    watch->signal_write = ends[1];
    try {
        watch->thread = std::thread(watch_loop, watch);
    } catch (...) {
        close(ends[0]);
        close(ends[1]);
        delete watch;
        return nullptr;
    }
    return watch;
}

void zt_mcp_watch_set(zt_mcp_watch* watch, const pollfd* fds, int count) {
    if (watch == nullptr) return;
    if (count > ZT_MCP_WATCH_MAX) count = ZT_MCP_WATCH_MAX;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(watch->mutex);
        changed = count != watch->count;
        for (int i = 0; i < count; i++) {
            const pollfd& was = watch->fds[i];
            changed = changed || was.fd != fds[i].fd || was.events != fds[i].events;
            watch->fds[i] = pollfd{fds[i].fd, fds[i].events, 0};
        }
        watch->count = count;
        watch->passes++;
    }
    watch->polled.notify_one();
    if (changed) signal_thread(watch);
}

void zt_mcp_watch_stop(zt_mcp_watch* watch) {
    if (watch == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(watch->mutex);
        watch->stop = true;
    }
    watch->polled.notify_one();
    signal_thread(watch);
    if (watch->thread.joinable()) watch->thread.join();
    close(watch->signal_read);
    close(watch->signal_write);
    delete watch;
}

}  // extern "C"
