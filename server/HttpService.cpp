#include "server/HttpService.h"

#include "server/Api.h"
#include "server/RequestLog.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace hf::server {

struct HttpService::Impl {
    httplib::Server server;
    int port = -1;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> runEntered{false};
    std::atomic<bool> runExited{false};
};

HttpService::HttpService(const Api& api, LogSink* log, const HttpSettings& settings)
    : impl_(std::make_unique<Impl>()) {
    auto& server = impl_->server;
    const std::size_t threads = static_cast<std::size_t>(settings.threads > 0 ? settings.threads : 1);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    // Short, because a stop waits for idle keep-alive connections to time out.
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(1000);
    server.set_payload_max_length(4096);
    server.set_tcp_nodelay(true);
    // httplib's default adds SO_REUSEPORT, which lets a second server share the
    // port and split the requests with this one. Reuse only TIME_WAIT addresses.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    // Every request, whatever its method and path, is answered here, so routing,
    // status codes and logging live in one place.
    server.set_pre_routing_handler([&api, log](const httplib::Request& request, httplib::Response& response) {
        const auto started = std::chrono::steady_clock::now();
        // Every body is a few bytes to a few KiB: compressing costs more CPU than
        // it saves (brotli at httplib's quality took longer than the query), and
        // grows the short answers. httplib decides from the request's
        // Accept-Encoding after this handler, on this same (non-const) object.
        const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
        Reply reply = api.handle(request.method, request.path, request.params);
        response.status = reply.status;
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Cache-Control", "no-store");
        if (reply.status == 405) {
            response.set_header("Allow", "GET, HEAD");
        }
        response.set_content(std::move(reply.body), reply.contentType.c_str());
        if (log) {
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count();
            std::string line = formatRequestLine(request.method, request.path, request.params,
                                                 reply.status, micros);
            if (!reply.logNote.empty()) {
                line.append(" (").append(reply.logNote).append(")");
            }
            log->write(line);
        }
        return httplib::Server::HandlerResponse::Handled;
    });

    if (settings.port == 0) {
        impl_->port = server.bind_to_any_port(settings.bind);
    } else if (server.bind_to_port(settings.bind, settings.port)) {
        impl_->port = settings.port;
    }
    if (impl_->port <= 0) {
        throw std::runtime_error("cannot listen on " + settings.bind + ":" +
                                 std::to_string(settings.port));
    }
}

HttpService::~HttpService() {
    stop();
}

int HttpService::port() const { return impl_->port; }

bool HttpService::run() {
    impl_->runEntered = true;
    if (impl_->stopRequested) {
        impl_->runExited = true;
        return true;
    }
    bool served = impl_->server.listen_after_bind();
    impl_->runExited = true;
    return served || impl_->stopRequested;
}

void HttpService::stop() {
    impl_->stopRequested = true;
    // httplib ignores stop() until its accept loop has begun; wait for that when
    // run() is already on its way there.
    while (impl_->runEntered && !impl_->runExited && !impl_->server.is_running()) {
        std::this_thread::yield();
    }
    impl_->server.stop();
}

}  // namespace hf::server
