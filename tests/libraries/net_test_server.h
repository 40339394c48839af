// A scripted HTTP server on 127.0.0.1 for the network tests and benchmarks:
// it accepts one connection at a time on a port of its own, records each
// request (head and body), and answers the n-th connection with the n-th
// canned answer (the last one repeats): raw bytes, which may stop anywhere,
// then optionally a stall before the close. With a server context it speaks
// TLS and records the server name each client sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

struct canned {
    std::string bytes;           // sent as they are
    int stall_ms = 0;            // wait before closing; -1 until the server stops
    bool close_notify = true;    // TLS: end with close_notify
    bool read_request = true;    // false: answer (or stall) without reading
    std::function<void()> before_answer = nullptr;  // runs after the request was read
};

// An answer with a status line, the given extra header lines and the body
// with its Content-Length.
inline std::string answer(int status, const std::string& body, const std::string& headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           headers + "\r\n" + body;
}

// A TCP socket bound to 127.0.0.1 on a port the system picks, which goes to
// *port; SO_REUSEADDR first when reuse is set.
inline int bind_loopback(int* port, bool reuse = false) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (reuse) {
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

class scripted_server {
  public:
    explicit scripted_server(std::vector<canned> answers, SSL_CTX* tls = nullptr)
        : answers_(std::move(answers)), tls_(tls) {
        listener_ = bind_loopback(&port_, true);
        listen(listener_, 16);
        thread_ = std::thread([this] { serve(); });
    }
    ~scripted_server() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listener_);
        if (tls_ != nullptr) SSL_CTX_free(tls_);
    }
    scripted_server(const scripted_server&) = delete;
    scripted_server& operator=(const scripted_server&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return std::string(tls_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }
    std::vector<std::string> server_names() {
        std::lock_guard<std::mutex> hold(lock_);
        return server_names_;
    }
    int connections() const { return served_.load(); }

  private:
    // Waits for fd to become readable while the server runs; false on stop
    // or after timeout_ms.
    bool wait_readable(int fd, int timeout_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!stop_) {
            pollfd watch{fd, POLLIN, 0};
            if (poll(&watch, 1, 20) > 0) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
        return false;
    }

    void pause(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 1 << 30 : ms);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    long receive(int fd, SSL* ssl, char* buffer, size_t size) {
        if (ssl != nullptr && SSL_pending(ssl) > 0) return SSL_read(ssl, buffer, static_cast<int>(size));
        if (!wait_readable(fd, 5000)) return -1;
        return ssl != nullptr ? SSL_read(ssl, buffer, static_cast<int>(size)) : recv(fd, buffer, size, 0);
    }

    bool transmit(int fd, SSL* ssl, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size() && !stop_) {
            const size_t piece = std::min<size_t>(bytes.size() - sent, 1 << 20);
            const long n = ssl != nullptr ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(piece))
                                          : send(fd, bytes.data() + sent, piece, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // The head and the body its Content-Length announces.
    std::string read_request(int fd, SSL* ssl) {
        std::string request;
        char buffer[65536];
        size_t head_end = std::string::npos;
        size_t wanted = 0;
        for (;;) {
            if (head_end == std::string::npos) {
                head_end = request.find("\r\n\r\n");
                if (head_end != std::string::npos) {
                    head_end += 4;
                    wanted = head_end;
                    const std::string head = request.substr(0, head_end);
                    for (size_t at = 0; at < head.size();) {
                        const size_t end = head.find("\r\n", at);
                        const std::string line = head.substr(at, end - at);
                        if (strncasecmp(line.c_str(), "content-length:", 15) == 0) wanted += std::stoul(line.substr(15));
                        at = end + 2;
                    }
                }
            }
            if (head_end != std::string::npos && request.size() >= wanted) return request;
            const long n = receive(fd, ssl, buffer, sizeof buffer);
            if (n <= 0) return request;
            request.append(buffer, static_cast<size_t>(n));
        }
    }

    void serve() {
        while (!stop_) {
            if (!wait_readable(listener_, 1 << 30)) break;
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const size_t index = static_cast<size_t>(served_++);
            const canned& script = answers_[std::min(index, answers_.size() - 1)];
            SSL* ssl = nullptr;
            if (tls_ != nullptr) {
                ssl = SSL_new(tls_);
                SSL_set_fd(ssl, fd);
                const bool shaken = SSL_accept(ssl) == 1;
                const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    server_names_.push_back(name != nullptr ? name : "");
                }
                if (!shaken) {
                    SSL_free(ssl);
                    close(fd);
                    continue;
                }
            }
            if (script.read_request) {
                std::string request = read_request(fd, ssl);
                std::lock_guard<std::mutex> hold(lock_);
                requests_.push_back(std::move(request));
            }
            if (script.before_answer) script.before_answer();
            const bool whole = transmit(fd, ssl, script.bytes);
            if (script.stall_ms != 0) pause(script.stall_ms);
            if (ssl != nullptr) {
                if (whole && script.close_notify) SSL_shutdown(ssl);
                SSL_free(ssl);
            }
            close(fd);
        }
    }

    std::vector<canned> answers_;
    SSL_CTX* tls_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::vector<std::string> server_names_;
    std::thread thread_;
};

}  // namespace nettest
