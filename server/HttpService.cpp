#include "server/HttpService.h"

#include "server/Api.h"
#include "server/QueryString.h"
#include "server/RequestLog.h"
#include "server/RequestReader.h"
#include "server/WebFiles.h"

#include <utility> // before Asio 1.74, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <sys/resource.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hf::server {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMaxTarget = 4096;
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr std::string_view kPostPath = "/api/u.php";
// Replay uploads carry a body of up to the replay file's cap (256 KiB); up to
// twice that reaches the service, which says why it refuses the file.

std::int64_t microsSince(SteadyClock::time_point started) {
    return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - started).count();
}

// Leaves room for the listener, the database and the log under the process's
// limit on open files.
std::size_t totalCapWithinFileLimit(std::size_t wanted) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        return wanted;
    }
    const auto usable = files.rlim_cur > 128 ? static_cast<std::size_t>(files.rlim_cur - 64) : 64;
    return std::min(wanted, usable);
}

// The answer's body of a refusal of the request layer.
const char* refusalBody(int status) {
    switch (status) {
    case 431: return "request header fields too large";
    case 413: return "payload too large";
    default: return "bad request";
    }
}

class Session;

} // namespace

struct HttpService::Impl {
    Impl(const Api& api, LogSink* log, const HttpSettings& settings)
        : api(api), log(log), settings(settings),
          table(ConnectionCaps{totalCapWithinFileLimit(settings.caps.total), settings.caps.perAddress}), acceptor(io) {
        if (settings.postRate) {
            postLimit.emplace(*settings.postRate);
        }
    }

    void accept();
    void closeIdleSessions();
    void logLine(std::string line) {
        if (log) {
            log->write(line);
        }
    }

    const Api& api;
    LogSink* log;
    HttpSettings settings;
    ConnectionTable table;
    std::optional<PostRateLimit> postLimit;
    std::mutex sessionsMutex;
    std::map<ConnectionTable::Id, std::weak_ptr<Session>> sessions;
    std::atomic<bool> stopRequested{false};
    int port = -1;
    // Destroyed first: pending handlers own the sessions, which use the members above.
    // One event loop per thread, each connection on one of them for its whole
    // life: a request is read, answered and written by one thread, with no hop
    // to another on the way (a shared loop handed each step to whichever
    // thread woke). io also runs the acceptor.
    net::io_context io{1};
    std::vector<std::unique_ptr<net::io_context>> loops; // the other threads' loops
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::size_t nextLoop = 0; // the acceptor's only
    tcp::acceptor acceptor;

    // Round robin over io and the other loops.
    net::io_context& loopForNewConnection() {
        const std::size_t index = nextLoop++ % (loops.size() + 1);
        return index == 0 ? io : *loops[index - 1];
    }
};

namespace {

// One connection: wait for a request (idle), read it whole under the deadline
// (busy), answer, and wait again while the client keeps the connection.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpService::Impl& service, tcp::socket socket, ConnectionTable::Id id, std::string address)
        : service_(service), stream_(std::move(socket)), buffer_(RequestReader::kMaxBuffered), id_(id),
          address_(std::move(address)) {}

    ~Session() {
        service_.table.release(id_);
        std::lock_guard lock(service_.sessionsMutex);
        service_.sessions.erase(id_);
    }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->waitForRequest(); });
    }

    // From any thread: close the connection if it is waiting for a request.
    void closeIfIdle() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->idle_) {
                self->close();
            }
        });
    }

    // From any thread: close the connection unless it is answering (evicted for
    // a newcomer while idle or still reading its request).
    void closeUnlessAnswering() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->idle_ || self->reading_) {
                self->close();
            }
        });
    }

private:
    // A connection waiting for an answer from another thread. The connection
    // goes back to its own loop with the answer and is let go there: the other
    // thread must never hold its last reference, which it would drop after
    // releasing the loop's work, when the loops and the service may be gone.
    struct Waiting {
        explicit Waiting(std::shared_ptr<Session> s)
            : loop(net::prefer(s->stream_.get_executor(), net::execution::outstanding_work.tracked)),
              session(std::move(s)) {}
        ~Waiting() {
            if (session) { // never answered: still let go on its loop
                net::post(loop, [gone = std::move(session)] {});
            }
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

        // Counted as the loop's work, so that the loop does not end before the answer.
        net::any_io_executor loop;
        std::shared_ptr<Session> session;
    };

    void waitForRequest() {
        if (service_.stopRequested) {
            close();
            return;
        }
        service_.table.markIdle(id_);
        if (buffer_.size() > 0) { // the next request came with the last one
            readRequest();
            return;
        }
        idle_ = true;
        stream_.expires_after(service_.settings.idleTimeout);
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                                    self->idle_ = false;
                                    if (error) {
                                        self->close();
                                        return;
                                    }
                                    self->buffer_.commit(bytes);
                                    self->readRequest();
                                });
    }

    void readRequest() {
        service_.table.markReading(id_);
        reading_ = true;
        started_ = SteadyClock::now();
        // One deadline for the whole request, however its bytes are spread out.
        stream_.expires_after(service_.settings.requestDeadline);
        reader_.emplace();
        parse();
    }

    // Parses what has arrived; reads more while the request is not whole.
    void parse() {
        const auto state = reader_->feed(buffer_);
        if (state != RequestReader::State::needMore) {
            service_.table.markBusy(id_);
            reading_ = false;
        }
        switch (state) {
        case RequestReader::State::done: onRequest(); return;
        case RequestReader::State::refused: {
            const int status = reader_->refusalStatus();
            service_.logLine(
                formatRefusedLine(status, microsSince(started_), "malformed request: " + reader_->refusalReason()));
            answer(11, false, status, refusalBody(status), kText, {});
            return;
        }
        case RequestReader::State::needMore: break;
        }
        const std::size_t room = std::min<std::size_t>(16 * 1024, RequestReader::kMaxBuffered - buffer_.size());
        stream_.async_read_some(buffer_.prepare(room),
                                [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                                    if (error == beast::error::timeout) {
                                        self->service_.logLine(formatRefusedLine(408, microsSince(self->started_),
                                                                                 "request not complete in time"));
                                        self->close();
                                        return;
                                    }
                                    if (error) { // closed, reset or stopped: nobody to answer
                                        self->close();
                                        return;
                                    }
                                    self->buffer_.commit(bytes);
                                    self->parse();
                                });
    }

    void onRequest() {
        const auto handling = SteadyClock::now();
        const auto& request = reader_->request();
        const std::string method(request.method_string());
        const std::string_view rawTarget(request.target().data(), request.target().size());
        target_ = parseTarget(rawTarget.substr(0, kMaxTarget));
        Reply reply;
        std::shared_ptr<const std::string> fileBytes;
        std::string retryAfter;
        if (rawTarget.size() > kMaxTarget) {
            reply = Reply{414, "uri too long", kText, "target of " + std::to_string(rawTarget.size()) + " bytes"};
        } else if (method == "GET" && target_.path == kPostPath && service_.postLimit) {
            if (auto wait = service_.postLimit->take(address_, SteadyClock::now())) {
                retryAfter = std::to_string(*wait);
                reply = Reply{429, "too many requests", kText, "post rate of the address"};
            }
        }
        if (reply.status == 200) {
            if (servesWebFile(method, target_.path)) {
                reply = webFile(target_.path, request, fileBytes);
            } else {
                // A post is answered when it is durable, maybe from the store's
                // thread, a replay upload from the checking thread; the answer
                // is written from this connection's own.
                auto waiting = std::make_shared<Waiting>(shared_from_this());
                service_.api.handleThen(
                    method, target_.path, target_.params, request.body(), [waiting, handling](Reply done) {
                        net::dispatch(waiting->loop,
                                      [self = std::move(waiting->session), handling, done = std::move(done)]() mutable {
                                          self->finish(std::move(done), handling, {}, {});
                                      });
                    });
                return;
            }
        }
        finish(std::move(reply), handling, std::move(retryAfter), std::move(fileBytes));
    }

    // fileBytes: a web file's shared copy, sent instead of the reply's body.
    void finish(Reply reply, SteadyClock::time_point handling, std::string retryAfter,
                std::shared_ptr<const std::string> fileBytes) {
        const auto& request = reader_->request();
        const std::string method(request.method_string());
        if (!reply.retryAfter.empty()) {
            retryAfter = reply.retryAfter;
        }
        std::string line = formatRequestLine(method, target_.path, target_.params, reply.status, microsSince(handling));
        if (!reply.logNote.empty()) {
            line.append(" (").append(reply.logNote).append(")");
        }
        service_.logLine(std::move(line));
        const bool keepAlive = request.keep_alive() && !service_.stopRequested && reply.status != 414;
        const bool webFile = fileBytes != nullptr;
        auto body = fileBytes ? std::move(fileBytes) : std::make_shared<const std::string>(std::move(reply.body));
        answer(request.version(), keepAlive, reply.status, std::move(body), reply.contentType,
               {{"Allow", reply.allow},
                {"Retry-After", retryAfter},
                {"Content-Encoding", reply.contentEncoding},
                {"Vary", reply.vary},
                {"X-Holdfast-Stored", reply.storedScore},
                // The game's page is cross-origin isolated, so that it may share
                // memory with the worker its game runs in (everything it loads
                // is its own origin's).
                {"Cross-Origin-Opener-Policy", webFile ? "same-origin" : ""},
                {"Cross-Origin-Embedder-Policy", webFile ? "require-corp" : ""}},
               method == "HEAD", reply.cacheControl);
    }

    bool servesWebFile(const std::string& method, std::string_view path) const {
        return service_.settings.web != nullptr && (method == "GET" || method == "HEAD") &&
               !path.starts_with("/api/") && !path.starts_with("/promo/");
    }

    // bytes: the file's shared copy, sent as it is.
    Reply webFile(std::string_view path, const RequestReader::Request& request,
                  std::shared_ptr<const std::string>& bytes) const {
        const auto accepted = request[http::field::accept_encoding];
        const std::string_view codings(accepted.data(), accepted.size());
        WebFile file = service_.settings.web->find(path, WebFiles::takesGzip(codings), WebFiles::takesZstd(codings));
        switch (file.result) {
        case WebLookup::found: break;
        case WebLookup::badPath: return Reply{400, "bad path", kText, "not a web file's path"};
        case WebLookup::missing: return Reply{404, "not found", kText, {}};
        case WebLookup::notServed: return Reply{404, "not found", kText, "not a plain file"};
        }
        bytes = std::move(file.bytes);
        Reply reply{200, {}, file.contentType, {}};
        // Every page load asks again, so a new build is seen at once.
        reply.cacheControl = "no-cache";
        reply.vary = "Accept-Encoding";
        if (file.zstd) {
            reply.contentEncoding = "zstd";
        } else if (file.gzip) {
            reply.contentEncoding = "gzip";
        }
        return reply;
    }

    void answer(unsigned version, bool keepAlive, int status, std::string body, const std::string& contentType,
                std::vector<std::pair<const char*, std::string>> extra) {
        answer(version, keepAlive, status, std::make_shared<const std::string>(std::move(body)), contentType,
               std::move(extra));
    }

    // body is shared, not copied: a web file's one copy serves every answer.
    void answer(unsigned version, bool keepAlive, int status, std::shared_ptr<const std::string> body,
                const std::string& contentType, std::vector<std::pair<const char*, std::string>> extra,
                bool headOnly = false, const std::string& cacheControl = "no-store") {
        response_ = {};
        response_.version(version);
        response_.result(static_cast<unsigned>(status));
        response_.set(http::field::content_type, contentType);
        response_.set(http::field::cache_control, cacheControl);
        response_.set("X-Content-Type-Options", "nosniff");
        for (const auto& [name, value] : extra) {
            if (!value.empty()) {
                response_.set(name, value);
            }
        }
        response_.keep_alive(keepAlive);
        const std::size_t length = body->size();
        if (!headOnly) {
            response_.body() = http::span_body<const char>::value_type(body->data(), body->size());
        }
        responseBytes_ = std::move(body);
        response_.content_length(length);
        // The answer gets a deadline of its own, however long the request took.
        stream_.expires_after(service_.settings.requestDeadline);
        http::async_write(stream_, response_,
                          [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
                              if (error || !keepAlive) {
                                  self->close();
                                  return;
                              }
                              self->waitForRequest();
                          });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    HttpService::Impl& service_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<RequestReader> reader_;
    Target target_; // of the request being answered
    http::response<http::span_body<const char>> response_;
    std::shared_ptr<const std::string> responseBytes_; // what response_'s body points into
    ConnectionTable::Id id_;
    std::string address_;
    SteadyClock::time_point started_ = SteadyClock::now();
    bool idle_ = false;
    bool reading_ = false;
};

} // namespace

void HttpService::Impl::accept() {
    acceptor.async_accept(loopForNewConnection(), [this](beast::error_code error, tcp::socket socket) {
        if (stopRequested || !acceptor.is_open()) {
            return;
        }
        if (error) {
            // Out of descriptors, most likely: wait a little instead of spinning.
            auto timer = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(50));
            timer->async_wait([this, timer](beast::error_code) { accept(); });
            return;
        }
        beast::error_code ignored;
        const auto remote = socket.remote_endpoint(ignored);
        const std::string address = ignored ? std::string("?") : remote.address().to_string();
        ConnectionTable::Admission admission = table.admit(address);
        std::vector<std::shared_ptr<Session>> evicted;
        std::shared_ptr<Session> session;
        {
            std::lock_guard lock(sessionsMutex);
            for (auto id : admission.evicted) {
                if (auto found = sessions.find(id); found != sessions.end()) {
                    if (auto alive = found->second.lock()) {
                        evicted.push_back(std::move(alive));
                    }
                }
            }
            if (admission.id) {
                session = std::make_shared<Session>(*this, std::move(socket), *admission.id, address);
                sessions[*admission.id] = session;
            }
        }
        for (auto& old : evicted) {
            old->closeUnlessAnswering();
        }
        if (session) {
            session->start();
        } else {
            socket.close(ignored);
        }
        accept();
    });
}

void HttpService::Impl::closeIdleSessions() {
    std::vector<std::shared_ptr<Session>> all;
    {
        std::lock_guard lock(sessionsMutex);
        for (auto& [id, weak] : sessions) {
            if (auto alive = weak.lock()) {
                all.push_back(std::move(alive));
            }
        }
    }
    for (auto& session : all) {
        session->closeIfIdle();
    }
}

HttpService::HttpService(const Api& api, LogSink* log, const HttpSettings& settings)
    : impl_(std::make_shared<Impl>(api, log, settings)) {
    auto& acceptor = impl_->acceptor;
    beast::error_code error;
    const auto address = net::ip::make_address(settings.bind, error);
    tcp::endpoint endpoint;
    if (!error) {
        endpoint = tcp::endpoint(address, static_cast<unsigned short>(settings.port));
    } else {
        tcp::resolver resolver(impl_->io);
        auto found = resolver.resolve(settings.bind, std::to_string(settings.port), error);
        if (!error && !found.empty()) {
            endpoint = found.begin()->endpoint();
        }
    }
    if (!error) {
        acceptor.open(endpoint.protocol(), error);
    }
    if (!error) {
        // Reuse only TIME_WAIT addresses: no SO_REUSEPORT, so a second server
        // cannot share the port and split the requests with this one.
        acceptor.set_option(net::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(net::socket_base::max_listen_connections, error);
    }
    if (error) {
        throw std::runtime_error("cannot listen on " + settings.bind + ":" + std::to_string(settings.port));
    }
    impl_->port = acceptor.local_endpoint().port();
}

HttpService::~HttpService() { stop(); }

int HttpService::port() const { return impl_->port; }

bool HttpService::run() {
    if (impl_->stopRequested) {
        return true;
    }
    const int extra = std::max(0, impl_->settings.threads - 1);
    {
        // Under the mutex that stop()'s handler takes to release the loops.
        std::lock_guard lock(impl_->sessionsMutex);
        for (int i = 0; i < extra; ++i) {
            impl_->loops.push_back(std::make_unique<net::io_context>(1));
            impl_->keepRunning.push_back(net::make_work_guard(*impl_->loops.back()));
        }
    }
    impl_->accept();
    std::vector<std::thread> threads;
    for (auto& loop : impl_->loops) {
        threads.emplace_back([&loop] { loop->run(); });
    }
    impl_->io.run();
    for (auto& thread : threads) {
        thread.join();
    }
    return true;
}

void HttpService::stop() {
    if (impl_->stopRequested.exchange(true)) {
        return;
    }
    // Stop accepting and close the idle connections; busy ones end after their
    // answer (or at their deadline). run() returns when nothing is left to do.
    net::post(impl_->io, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->closeIdleSessions();
        // The other loops end when their last connection has.
        std::lock_guard lock(impl->sessionsMutex);
        impl->keepRunning.clear();
    });
}

} // namespace hf::server
