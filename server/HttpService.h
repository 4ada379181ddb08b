#pragma once
// The HTTP front of the service: every request goes to Api::handle and is
// logged. The constructor binds the socket, so the port is known (also for
// port 0) before run() starts to serve.
#include <memory>
#include <string>

namespace hf::server {

class Api;
class LogSink;

struct HttpSettings {
    std::string bind = "127.0.0.1";
    int port = 0;  // 0: any free port
    int threads = 8;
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
    // Returns after the in-flight requests have been answered.
    bool run();

    // From any thread, at any time, also before run() has started or after it
    // ended; a stop before run() makes run() return at once.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace hf::server
