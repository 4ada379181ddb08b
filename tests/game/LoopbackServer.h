#pragma once
// Tiny HTTP stand-ins on 127.0.0.1 for the client tests: a port that refuses
// every connection, a server that answers from a table of canned answers and
// keeps the request lines it saw, and one that gets HTTP wrong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hftest {

// Safety limit for a request that never completes, not a measured time.
inline constexpr auto kLoopbackPatience = std::chrono::seconds(10);

// A socket bound to a free loopback port that never listens: connecting to it
// is refused at once, and no other process can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            throw std::runtime_error("cannot bind a loopback port");
        }
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A listening socket on a free 127.0.0.1 port (set in port).
inline int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot listen on a loopback port");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Until stop: each connection in turn, handled and closed.
template <class Handle> void serveEach(int fd, const std::atomic<bool>& stop, Handle handle) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        handle(c);
        ::close(c);
    }
}

struct CannedAnswer {
    int status = 200;
    std::string body;
    std::string headers{}; // more header lines, each ending in "\r\n"
};

// Answers each request by its target (path and query) from a table, and every
// other target with the fallback answer.
class CannedServer {
public:
    CannedServer(int status, std::string body) : CannedServer({}, CannedAnswer{status, std::move(body)}) {}
    explicit CannedServer(std::map<std::string, CannedAnswer> answers, CannedAnswer fallback = {404, "not found"})
        : answers_(std::move(answers)), fallback_(std::move(fallback)) {
        fd_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~CannedServer() {
        stop_ = true;
        hold_ = false;
        thread_.join();
        ::close(fd_);
    }
    CannedServer(const CannedServer&) = delete;
    CannedServer& operator=(const CannedServer&) = delete;

    int port() const { return port_; }
    // While held, requests are read and logged but not answered.
    void hold(bool on) { hold_ = on; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requestLines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void serve() {
        serveEach(fd_, stop_, [this](int c) { answer(c); });
    }

    void answer(int c) {
        std::string in;
        const auto deadline = std::chrono::steady_clock::now() + kLoopbackPatience;
        while (in.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[1024];
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) return;
            in.append(buf, static_cast<std::size_t>(n));
        }
        const std::string line = in.substr(0, in.find("\r\n"));
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
        while (hold_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // "GET /target HTTP/1.1"
        const auto from = line.find(' ') + 1;
        const std::string target = line.substr(from, line.rfind(' ') - from);
        const auto found = answers_.find(target);
        const CannedAnswer& a = found == answers_.end() ? fallback_ : found->second;
        const std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Canned\r\nContent-Type: text/plain\r\n" +
                                "Content-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n" +
                                a.headers + "\r\n" + a.body;
        std::size_t sent = 0;
        while (sent < out.size()) {
            const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    std::map<std::string, CannedAnswer> answers_;
    CannedAnswer fallback_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hold_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A server that gets HTTP wrong in one way, for every connection: it never
// answers, answers one byte at a time, sends an endless body, a 503, or bytes
// that are not HTTP at all.
enum class Misbehaviour { hang, trickle, endlessBody, unavailable, notHttp };

class MisbehavingServer {
public:
    explicit MisbehavingServer(Misbehaviour how) : how_(how) {
        fd_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~MisbehavingServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    MisbehavingServer(const MisbehavingServer&) = delete;
    MisbehavingServer& operator=(const MisbehavingServer&) = delete;
    int port() const { return port_; }

private:
    void serve() {
        serveEach(fd_, stop_, [this](int c) { misbehave(c); });
    }

    bool send(int c, const std::string& bytes) {
        return ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Until the client hangs up or the server stops.
    template <class Each> void whileConnected(int c, Each each) {
        while (!stop_) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                char buf[4096];
                if (::recv(c, buf, sizeof buf, MSG_DONTWAIT) <= 0) return; // hung up
            }
            if (!each()) return;
        }
    }

    void misbehave(int c) {
        auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
        switch (how_) {
        case Misbehaviour::hang:
            whileConnected(c, [&] {
                pause();
                return true;
            });
            break;
        case Misbehaviour::trickle:
            if (!send(c, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
            whileConnected(c, [&] {
                pause();
                return send(c, "7");
            });
            break;
        case Misbehaviour::endlessBody: {
            if (!send(c, "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n")) return;
            const std::string chunk(64 * 1024, '7');
            whileConnected(c, [&] { return send(c, chunk); });
            break;
        }
        case Misbehaviour::unavailable:
            send(c, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 2\r\nConnection: close\r\n\r\n12");
            break;
        case Misbehaviour::notHttp: {
            static constexpr char kGarbage[] = "SSH-2.0-\0\x01\xff garbage\r\n\r\n12";
            send(c, std::string(kGarbage, sizeof kGarbage - 1));
        } break;
        }
    }

    Misbehaviour how_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

} // namespace hftest
