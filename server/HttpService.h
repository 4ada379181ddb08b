#pragma once
// The HTTP front of the service: every request goes to Api::handle and is
// logged. Event-driven (one listener, a few threads running every connection's
// reads and writes), so connections that are idle or slow cost a socket and a
// little memory, not a thread. The constructor binds the socket, so the port is
// known (also for port 0) before run() starts to serve.
//
// Limits against clients that hold connections:
//   - a request must arrive whole (line, headers, body) within requestDeadline
//     of its first byte, and its answer be written within that time too;
//   - a connection waiting for its first or next request is closed after idleTimeout;
//   - open connections are capped per client address and in total; a new one
//     over a cap replaces the oldest idle one, or is closed when all are busy.
#include "server/ConnectionTable.h"
#include "server/PostRateLimit.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace hf::server {

class Api;
class LogSink;
class WebFiles;

struct HttpSettings {
    std::string bind = "127.0.0.1";
    int port = 0; // 0: any free port
    int threads = 8;
    ConnectionCaps caps{};
    std::chrono::milliseconds requestDeadline{5000};
    std::chrono::milliseconds idleTimeout{5000};
    // Score posts per client address; unset: no limit.
    std::optional<PostRate> postRate{};
    // The built browser game, served for GET and HEAD of every path outside
    // /api/ and /promo/; null: none.
    const WebFiles* web = nullptr;
};

class HttpService {
public:
    // log may be null (no request log). Throws std::runtime_error when the
    // address cannot be bound.
    HttpService(const Api& api, LogSink* log, const HttpSettings& settings);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    int port() const;

    // Serves until stop(); returns false when serving failed for another reason.
    // Returns after the requests under way have been answered.
    bool run();

    // From any thread, at any time, also before run() has started or after it
    // ended; a stop before run() makes run() return at once.
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace hf::server
