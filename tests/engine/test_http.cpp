// HTTP client against a real HTTP server on 127.0.0.1 started by each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/Http.h"
#include "engine/curl/CurlHttp.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The client's body limit is set to this same number, so /exact (65536 bytes) sits on the limit
// and /big (65537) lies one byte over it.
constexpr std::size_t kMaxBody = 64 * 1024;

// Returns the same 40000 bytes on each call, so a test can compare a download with a fresh copy.
// The i / 256 term shifts the pattern from block to block: byte 0 is 0 and byte 256 is 1793 & 0xff
// = 1, so a misplaced 256-byte block shows up. The size stays below kMaxBody.
std::string pictureBytes() {
    std::string s;
    for (int i = 0; i < 40000; ++i) s += static_cast<char>((i * 7 + i / 256) & 0xff);
    return s;
}

// A small HTTP/1.1 server on 127.0.0.1, one thread per connection, every
// answer closes its connection. Its /slow answer waits until the test
// releases it.
class LocalServer {
public:
    // Binds to port 0, so the kernel picks a free port and parallel test runs do not collide. If a
    // socket call fails, the constructor returns early with port_ still -1, which running()
    // reports.
    LocalServer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listenFd_, 64) != 0)
            return;
        // After the bind, the structure still holds port 0; getsockname fills in the port the
        // kernel chose.
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because acceptLoop() reads listenFd_ without a lock.
        acceptThread_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters. release() wakes the /slow handlers, which would otherwise hold their
    // threads for up to 20 s. The accept thread is joined before the connection list is taken, so
    // no thread can be added afterwards. The listening socket is closed last, when nothing polls
    // it any more.
    ~LocalServer() {
        stopping_ = true;
        release();
        if (acceptThread_.joinable()) acceptThread_.join();
        std::vector<std::thread> connections;
        {
            // The threads are moved out under the lock but joined without it: a /slow handler
            // needs mutex_ to finish, so joining while holding it would deadlock.
            std::lock_guard lock(mutex_);
            connections.swap(connections_);
        }
        for (auto& t : connections) t.join();
        if (listenFd_ >= 0) ::close(listenFd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Releasing is permanent: released_ is not set back, so a /slow request that arrives later is
    // answered at once.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        releaseCv_.notify_all();
    }
    // Waits (20 s at most) until n /slow requests have arrived.
    bool waitSlowArrived(int n) {
        // slowArrived_ counts arrivals since the server started, not requests still waiting, so n
        // is a running total. Returns false when the 20 s pass first.
        std::unique_lock lock(mutex_);
        return arrivedCv_.wait_for(lock, 20s, [&] { return slowArrived_ >= n; });
    }
    bool running() const { return port_ > 0; }
    // Connections accepted so far.
    std::size_t connectionCount() {
        std::lock_guard lock(mutex_);
        return connections_.size();
    }

private:
    // Polls with a 20 ms timeout instead of blocking in accept, so that a change of stopping_ is
    // noticed soon and the destructor's join can return.
    void acceptLoop() {
        while (!stopping_) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // Held while the thread is added, since connectionCount() reads the vector from the
            // test's thread.
            std::lock_guard lock(mutex_);
            // The connection thread owns fd and closes it after serve(), whichever way serve()
            // returns. That close also ends the answer on the wire.
            connections_.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    // Loops because send may accept just part of the data. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return; without it, a client that hangs up in the middle of a body
    // would raise SIGPIPE and end the test process.
    static bool sendAll(int fd, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Content-Length is taken from the body. Each line in extraHeaders must bring its own "\r\n",
    // because the blank line that ends the header follows directly.
    static bool respond(int fd, int status, const std::string& body, const std::string& extraHeaders = "") {
        const char* reason = status == 200 ? "OK" : status == 302 ? "Found" : status == 404 ? "Not Found" : "Other";
        return sendAll(fd, "HTTP/1.1 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                               extraHeaders + "\r\n" + body);
    }

    // Answers one GET request and returns. A request with another method, a peer that closes early
    // or 10 s of silence gets no answer, just a closed connection.
    void serve(int fd) {
        std::string request;
        char buf[4096];
        // The header can arrive in pieces, even with the blank line split between two reads, so
        // the search covers everything collected so far. The size bound stops a header that does
        // not end.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // "GET /path HTTP/1.1"
        const auto sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
        // With no space in the request, sp1 is npos, sp1 + 1 wraps to 0 and the second search
        // fails too, so checking sp2 covers both.
        if (request.compare(0, 4, "GET ") != 0 || sp2 == std::string::npos) return;
        // For "GET /hello HTTP/1.1", sp1 is 3 and sp2 is 10, so this takes 6 characters from
        // position 4: "/hello".
        const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);

        if (path == "/hello") {
            respond(fd, 200, "hello world");
        } else if (path == "/missing") {
            respond(fd, 404, "no such page");
        } else if (path == "/slow") {
            // The arrival is counted under the same lock the waiting test uses, so its wake-up is
            // not lost. wait_for gives the mutex up while it sleeps, which lets further /slow
            // requests in and lets release() set the flag.
            std::unique_lock lock(mutex_);
            ++slowArrived_;
            arrivedCv_.notify_all();
            releaseCv_.wait_for(lock, 20s, [this] { return released_; });
            // Unlocked before sending, so a slow reader does not block the rest of the server.
            lock.unlock();
            respond(fd, 200, "late");
        } else if (path == "/big") {
            // Here the Content-Length header already announces the excess, unlike in /big-chunked.
            respond(fd, 200, std::string(kMaxBody + 1, 'b'));
        } else if (path == "/exact") {
            respond(fd, 200, std::string(kMaxBody, 'e'));
        } else if (path == "/big-chunked") {
            // No Content-Length: the size shows only while reading.
            if (!sendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")) return;
            // 8192 is 0x2000, which is the chunk size written in front of each chunk below; the
            // two must change together.
            const std::string chunk(8192, 'c');
            // The bound is inclusive: sent runs from 0 to 262144 in steps of 8192, which makes 33
            // chunks or 270336 bytes, far over the client's limit.
            for (std::size_t sent = 0; sent <= 4 * kMaxBody; sent += chunk.size()) {
                // Sending fails once the client has given up on the body and closed its end, and
                // the handler then stops.
                if (!sendAll(fd, "2000\r\n" + chunk + "\r\n")) return;
            }
            sendAll(fd, "0\r\n\r\n");
        } else if (path == "/picture") {
            respond(fd, 200, pictureBytes(), "Content-Type: image/png\r\n");
        } else if (path.rfind("/redirect/", 0) == 0) {
            // Skips the 10 characters of "/redirect/". The number is how many redirects are still
            // to come: /redirect/3 answers 302 three times, to 2, 1 and 0, and then "arrived".
            const int n = std::stoi(path.substr(10));
            if (n == 0) respond(fd, 200, "arrived");
            else respond(fd, 302, "", "Location: /redirect/" + std::to_string(n - 1) + "\r\n");
        } else if (path == "/to-file") {
            // The target uses another scheme; a client that followed it would read a local file
            // instead of reporting an error.
            respond(fd, 302, "", "Location: file:///etc/hostname\r\n");
        } else if (path == "/to-ftp") {
            respond(fd, 302, "", "Location: ftp://127.0.0.1/x\r\n");
        } else {
            respond(fd, 404, "");
        }
    }

    int listenFd_ = -1;
    int port_ = -1;
    // Atomic because the accept thread reads it without taking mutex_.
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    // Guards connections_, released_ and slowArrived_, and serves both condition variables.
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::condition_variable releaseCv_, arrivedCv_;
    bool released_ = false;
    int slowArrived_ = 0;
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    // Binding to port 0 yields a number that was free a moment ago. The socket is closed without
    // ever listening, so a connection to that port is refused.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Gives each test its own server, temporary folder and client, so connection counts and cache
// contents start from nothing. client_ is declared after server_ and is therefore destroyed before
// it.
class HttpTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        // mkdtemp overwrites the six X characters in place, which is why the string is not const
        // and root_ is set after the call.
        std::string pattern = (fs::temp_directory_path() / "hf-http-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Just the path is set here. FailedDownloadLeavesNoFile writes into the folder right after
        // calling client(), so creating it is left to the client.
        cache_ = root_ + "/cache";
    }
    void TearDown() override {
        // The client goes first, so that no transfer is still writing into the folder while it is
        // removed.
        client_.reset();
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }
    // Creates the client on first use. The timeout counts in that first call alone; later calls
    // return the existing client and ignore the argument. Tests needing other options assign
    // client_ themselves before calling this.
    engine::HttpClient& client(std::chrono::milliseconds total = 10s) {
        if (!client_) {
            engine::HttpOptions o;
            o.downloadDirectory = cache_;
            o.totalTimeout = total;
            o.maxBodyBytes = kMaxBody;
            o.proxy = "";
            client_ = engine::curl::makeHttpClient(o);
        }
        return *client_;
    }
    // Polls until nothing is left; the limit only keeps a broken client from
    // hanging the suite.
    void finishAll() {
        // 4000 rounds of 5 ms give at least 20 s. The loop uses client_ directly, so a client must
        // exist by now.
        for (int i = 0; i < 4000; ++i) {
            client_->poll();
            if (client_->idle()) return;
            std::this_thread::sleep_for(5ms);
        }
        FAIL() << "requests did not finish";
    }
    // Waits, without delivering, until n answers are ready.
    void waitReady(std::size_t n) {
        // Sleeps without calling poll(), so finished answers pile up undelivered. This lets a test
        // act between the end of a request and its listener.
        for (int i = 0; i < 4000 && client_->readyCount() < n; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_GE(client_->readyCount(), n);
    }
    // The listener writes to locals by reference, which works because finishAll() delivers the
    // answer before they go out of scope. The call count catches answers that are lost or
    // delivered twice.
    engine::HttpResponse getOnce(const std::string& url) {
        engine::HttpResponse out;
        int calls = 0;
        client().get(url, [&](const engine::HttpResponse& r) {
            out = r;
            ++calls;
        });
        finishAll();
        EXPECT_EQ(calls, 1) << url;
        return out;
    }
    std::vector<std::string> cacheNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(cache_)) names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to make comparisons
        // stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    LocalServer server_;
    std::string root_, cache_;
    std::unique_ptr<engine::HttpClient> client_;
};

TEST_F(HttpTest, AnswersAreDeliveredOnlyInsidePoll) {
    int calls = 0;
    engine::HttpResponse got;
    client().get(server_.url("/hello"), [&](const engine::HttpResponse& r) {
        ++calls;
        got = r;
    });
    // Once this returns, the answer is known to have arrived; calls being 0 then shows that it is
    // held back, not merely late.
    waitReady(1);
    EXPECT_EQ(calls, 0) << "delivered outside poll()";
    // An answer that is finished but undelivered still counts as work, otherwise finishAll() could
    // stop before the listener ran.
    EXPECT_FALSE(client().idle());
    client().poll();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(got.isError) << got.errorMessage;
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "hello world");
    EXPECT_TRUE(client().idle());
    client().poll();
    EXPECT_EQ(calls, 1) << "an answer is delivered once";
}

TEST_F(HttpTest, RequestsWaitForStartAndAreThenSent) {
    engine::HttpOptions o;
    o.downloadDirectory = cache_;
    o.proxy = "";
    o.waitForStart = true;
    // Built directly, because client() does not set waitForStart.
    client_ = engine::curl::makeHttpClient(o);
    std::vector<std::string> got;
    client_->get(server_.url("/hello"), [&](const engine::HttpResponse& r) { got.push_back(r.body); });
    const auto cancelled = client_->get(server_.url("/hello"),
                                        [&](const engine::HttpResponse&) { got.push_back("cancelled"); });
    client_->get(server_.url("/missing"), [&](const engine::HttpResponse& r) { got.push_back(r.body); });
    // Cancelled while it is still held back, so start() must not send it.
    client_->cancel(cancelled);
    // Nothing reaches the server before start(): a request waits, it does not fail.
    for (int i = 0; i < 20; ++i) {
        client_->poll();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(got.empty());
    // The server's own count, after about 100 ms of polling, shows that not even a connection was
    // opened.
    EXPECT_EQ(server_.connectionCount(), 0u);
    EXPECT_FALSE(client_->idle()) << "the waiting requests were dropped";
    client_->start();
    client_->start(); // a second start changes nothing
    finishAll();
    // The two requests may finish in either order, so the answers are compared as a set.
    EXPECT_TRUE(
        std::is_permutation(got.begin(), got.end(), std::vector<std::string>{"hello world", "no such page"}.begin()))
        << got.size() << " answers";
    EXPECT_EQ(got.size(), 2u);
}

TEST_F(HttpTest, WithoutLibcurlEveryRequestFailsWithTheReason) {
    engine::HttpOptions o;
    o.downloadDirectory = cache_;
    // The second argument names the library module to load. The path lies in the fresh temporary
    // folder and does not exist, so loading must fail, and the failure has to reach the listeners
    // through poll() like other results.
    client_ = engine::curl::makeHttpClient(o, root_ + "/no-such-module.so");
    engine::HttpResponse got;
    engine::HttpDownloadResult file;
    client_->get(server_.url("/hello"), [&](const engine::HttpResponse& r) { got = r; });
    client_->download(server_.url("/hello"), "hello", [&](const engine::HttpDownloadResult& r) { file = r; });
    finishAll();
    EXPECT_TRUE(got.isError);
    EXPECT_NE(got.errorMessage.find("cannot load libcurl"), std::string::npos) << got.errorMessage;
    EXPECT_TRUE(file.isError);
    // Even a download that fails before it starts reports the name it was asked for.
    EXPECT_EQ(file.fileName, "hello");
    EXPECT_NE(file.errorMessage.find("cannot load libcurl"), std::string::npos) << file.errorMessage;
    EXPECT_EQ(server_.connectionCount(), 0u);
}

TEST_F(HttpTest, OutcomesOfAGet) {
    struct Case {
        std::string what;
        std::string url;
        bool isError;
        int status;
        std::string body;
    };
    const std::string bad = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
    // For a plain get, an HTTP error status is an answer and not an error: 404 keeps its status
    // and body. isError is for requests with no usable answer, and those report status 0 and no
    // body. Three redirects are followed and a fourth is refused.
    const std::vector<Case> cases = {
        {"success", server_.url("/hello"), false, 200, "hello world"},
        {"HTTP error status with a body", server_.url("/missing"), false, 404, "no such page"},
        {"unknown path", server_.url("/nowhere"), false, 404, ""},
        {"closed port", bad, true, 0, ""},
        {"body of exactly the limit", server_.url("/exact"), false, 200, std::string(kMaxBody, 'e')},
        {"body over the limit", server_.url("/big"), true, 0, ""},
        {"chunked body over the limit", server_.url("/big-chunked"), true, 0, ""},
        {"three redirects", server_.url("/redirect/3"), false, 200, "arrived"},
        {"four redirects", server_.url("/redirect/4"), true, 0, ""},
        {"redirect to file:", server_.url("/to-file"), true, 0, ""},
        {"redirect to ftp:", server_.url("/to-ftp"), true, 0, ""},
        {"file: address", "file:///etc/hostname", true, 0, ""},
        {"ftp: address", "ftp://127.0.0.1/x", true, 0, ""},
        {"not an address", "::not a url::", true, 0, ""},
    };
    // One client runs the whole table, so a failure that damaged its state would show in a later
    // case.
    for (const auto& c : cases) {
        auto r = getOnce(c.url);
        EXPECT_EQ(r.isError, c.isError) << c.what << " (" << c.url << "): " << r.errorMessage;
        EXPECT_EQ(r.status, c.status) << c.what;
        // Size and equality are checked apart, so that a mismatch prints two numbers instead of 64
        // KiB of text.
        EXPECT_EQ(r.body.size(), c.body.size()) << c.what;
        EXPECT_TRUE(r.body == c.body) << c.what;
        EXPECT_EQ(r.errorMessage.empty(), !c.isError) << c.what << ": '" << r.errorMessage << "'";
    }
}

TEST_F(HttpTest, SlowAnswerTimesOut) {
    // The limit is 300 ms while the server holds /slow for up to 20 s, so the client's timeout
    // must come first.
    auto& c = client(300ms);
    engine::HttpResponse got;
    int calls = 0;
    c.get(server_.url("/slow"), [&](const engine::HttpResponse& r) {
        got = r;
        ++calls;
    });
    finishAll();
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(got.isError);
    EXPECT_EQ(got.status, 0);
    EXPECT_NE(got.errorMessage.find("timed out"), std::string::npos) << got.errorMessage;
}

// Cancelled at each moment a request can be in: queued, on the wire, or
// finished but not yet delivered. The listener never runs.
TEST_F(HttpTest, CancelledRequestReportsNothing) {
    auto& c = client();
    int calls = 0;
    auto count = [&](const engine::HttpResponse&) { ++calls; };

    engine::RequestId queued = c.get(server_.url("/hello"), count);
    c.cancel(queued);

    engine::RequestId onTheWire = c.get(server_.url("/slow"), count);
    // Waiting for the server to see the request makes sure the cancel hits one in progress, not
    // one still queued.
    ASSERT_TRUE(server_.waitSlowArrived(1));
    c.cancel(onTheWire);

    engine::RequestId ready = c.get(server_.url("/hello"), count);
    // The first two requests are cancelled, so the one ready answer is that of the third.
    waitReady(1);
    c.cancel(ready);

    // Lets the server's handler answer the cancelled request, which gives a late delivery the
    // chance to show up.
    server_.release();
    finishAll();
    EXPECT_EQ(calls, 0);

    c.cancel(ready); // already cancelled: nothing happens
    c.cancel(12345); // unknown
    EXPECT_EQ(getOnce(server_.url("/hello")).body, "hello world") << "the client still works";
}

TEST_F(HttpTest, AnswersComeInFinishOrder) {
    auto& c = client();
    std::vector<std::string> order;
    c.get(server_.url("/slow"), [&](const engine::HttpResponse& r) { order.push_back(r.body); });
    ASSERT_TRUE(server_.waitSlowArrived(1));
    c.get(server_.url("/hello"), [&](const engine::HttpResponse& r) { order.push_back(r.body); });
    // Makes sure /hello has finished before /slow is let go. Without it, both could finish
    // together and the order would be open.
    waitReady(1);
    server_.release();
    finishAll();
    EXPECT_EQ(order, (std::vector<std::string>{"hello world", "late"}));
}

TEST_F(HttpTest, ListenersMayStartAndCancelRequests) {
    auto& c = client();
    std::vector<std::string> seen;
    // The first listener reads this by reference. It is assigned after that request has finished
    // but before poll() delivers it, so the listener sees the real id.
    engine::RequestId second = 0;
    c.get(server_.url("/hello"), [&](const engine::HttpResponse& r) {
        seen.push_back("first " + r.body);
        c.cancel(second);
        c.get(server_.url("/missing"), [&](const engine::HttpResponse& r2) { seen.push_back("third " + r2.body); });
        // Rejected at once, so it is ready before this poll() ends.
        c.download(server_.url("/picture"), "../x", [&](const engine::HttpDownloadResult& d) {
            seen.push_back("fourth " + std::string(d.isError ? "error" : "ok"));
        });
    });
    waitReady(1);
    second = c.get(server_.url("/hello"), [&](const engine::HttpResponse&) { seen.push_back("second"); });
    // Both answers are now ready for the same poll(), so the first listener cancels one that is
    // already waiting for delivery.
    waitReady(2);
    c.poll();
    EXPECT_EQ(seen, (std::vector<std::string>{"first hello world"}))
        << "the cancelled one is dropped; the new one waits for the next poll()";
    finishAll();
    // Must be fatal, since the lines below index into seen.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "first hello world");
    // The other two finish in either order.
    EXPECT_TRUE(std::is_permutation(seen.begin() + 1, seen.end(),
                                    std::vector<std::string>{"third no such page", "fourth error"}.begin()))
        << seen[1] << ", " << seen[2];
}

TEST_F(HttpTest, DestroyingTheClientStopsEverything) {
    int calls = 0;
    client().get(server_.url("/slow"), [&](const engine::HttpResponse&) { ++calls; });
    client().download(server_.url("/slow"), "pending", [&](const engine::HttpDownloadResult&) { ++calls; });
    client().get(server_.url("/hello"), [&](const engine::HttpResponse&) { ++calls; });
    // With both /slow requests at the server and /hello ready, the client is destroyed while it
    // holds a get and a download in progress and an undelivered answer.
    ASSERT_TRUE(server_.waitSlowArrived(2));
    waitReady(1);
    client_.reset();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(cacheNames().empty()) << "no partial download is left";
}

TEST_F(HttpTest, DownloadLandsWholeInTheCacheFolder) {
    engine::HttpDownloadResult got;
    int calls = 0;
    client().download(server_.url("/picture"), "img+a+png+v+2", [&](const engine::HttpDownloadResult& r) {
        got = r;
        ++calls;
    });
    finishAll();
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(got.isError) << got.errorMessage;
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.fileName, "img+a+png+v+2");
    EXPECT_EQ(got.directory, cache_);
    std::ifstream in(cache_ + "/img+a+png+v+2", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    // Compared inside EXPECT_TRUE so that a failure does not print 40000 raw bytes.
    EXPECT_TRUE(content == pictureBytes()) << "downloaded " << content.size() << " bytes";
    EXPECT_EQ(cacheNames(), std::vector<std::string>{"img+a+png+v+2"}) << "no temporary file is left";
}

// A failed download leaves an earlier file of the same name as it was and no
// temporary file behind.
TEST_F(HttpTest, FailedDownloadLeavesNoFile) {
    struct Case {
        std::string what;
        std::string url;
        int status;
    };
    // In contrast to get, a download treats 404 as an error but still reports the status. Failures
    // without a usable answer report 0.
    const std::vector<Case> cases = {
        {"HTTP error status", server_.url("/missing"), 404},
        {"too large", server_.url("/big"), 0},
        {"too large, chunked", server_.url("/big-chunked"), 0},
        {"closed port", "http://127.0.0.1:" + std::to_string(closedPort()) + "/p", 0},
        {"file: address", "file:///etc/hostname", 0},
    };
    // Called for its effect: the cache folder must exist before the old file is written into it.
    // The temporary stream closes at the end of its statement, which flushes the text.
    client();
    std::ofstream(cache_ + "/kept") << "old picture";
    for (const auto& c : cases) {
        engine::HttpDownloadResult got;
        int calls = 0;
        client().download(c.url, "kept", [&](const engine::HttpDownloadResult& r) {
            got = r;
            ++calls;
        });
        // The same failure under a name with no earlier file, so that the folder listing below
        // would reveal a newly created one.
        client().download(c.url, "fresh", [](const engine::HttpDownloadResult&) {});
        finishAll();
        ASSERT_EQ(calls, 1) << c.what;
        EXPECT_TRUE(got.isError) << c.what;
        EXPECT_EQ(got.status, c.status) << c.what;
        EXPECT_FALSE(got.errorMessage.empty()) << c.what;
        EXPECT_EQ(got.fileName, "kept") << c.what;
        EXPECT_EQ(cacheNames(), std::vector<std::string>{"kept"}) << c.what;
        std::ifstream in(cache_ + "/kept");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "old picture") << c.what;
    }
}

TEST_F(HttpTest, CancelledDownloadLeavesNoFile) {
    auto& c = client();
    int calls = 0;
    engine::RequestId id = c.download(server_.url("/slow"), "later",
                                      [&](const engine::HttpDownloadResult&) { ++calls; });
    ASSERT_TRUE(server_.waitSlowArrived(1));
    c.cancel(id);
    // Lets the server send its answer after the cancel, when a client that still listened would
    // write the file.
    server_.release();
    finishAll();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(cacheNames().empty());
}

TEST_F(HttpTest, DownloadNamesMustBePlain) {
    const std::vector<std::string> names = {"",        "..",   "../escape",   "a/b",       "/etc/passwd",
                                            ".hidden", "a..b", "back\\slash", "new\nline", std::string(201, 'n')};
    auto& c = client();
    // "a/b" would have somewhere to land: only the name rule can refuse it.
    fs::create_directories(cache_ + "/a");
    for (const auto& name : names) {
        engine::HttpDownloadResult got;
        int calls = 0;
        c.download(server_.url("/picture"), name, [&](const engine::HttpDownloadResult& r) {
            got = r;
            ++calls;
        });
        // A bad name is known at once, yet it is reported through poll() like other outcomes, so a
        // listener does not run inside download().
        EXPECT_EQ(calls, 0) << "'" << name << "': reported before poll()";
        finishAll();
        EXPECT_EQ(calls, 1) << "'" << name << "'";
        EXPECT_TRUE(got.isError) << "'" << name << "' accepted";
        // Refused for its name, not for a file that could not be made.
        EXPECT_EQ(got.errorMessage.rfind("download file name", 0), 0u) << "'" << name << "': " << got.errorMessage;
        EXPECT_EQ(got.fileName, name);
    }
    EXPECT_EQ(cacheNames(), std::vector<std::string>{"a"});
    EXPECT_TRUE(fs::is_empty(cache_ + "/a"));
    // cache_ is root_/cache, so "../escape" would have landed exactly here.
    EXPECT_FALSE(fs::exists(root_ + "/escape"));
}

} // namespace
