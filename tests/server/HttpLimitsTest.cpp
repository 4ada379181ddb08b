// The request layer of the real holdfast-server against clients that repeat,
// probe, flood or hold connections; all on 127.0.0.1, with bounded loops.
#include "ServerProcess.h"
#include "TempDir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hf::server {
namespace {

using test::readFile;
using test::ServerLaunch;
using test::ServerProcess;
using test::TempDir;
using SteadyClock = std::chrono::steady_clock;

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

// Sends bytes as they are and returns what comes back until the server closes
// (or 10 s pass: a safety limit, not a measured time).
std::string rawExchange(int port, const std::string& bytes) {
    const int fd = connectTo(port);
    if (fd < 0) {
        return {};
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string got;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
    char buffer[4096];
    while (SteadyClock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got;
}

class HttpLimits : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ServerProcess> server;

    std::filesystem::path log() const { return dir / "server.log"; }

    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--bind", "127.0.0.1", "--port", "0", "--db", (dir / "s.db").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<ServerProcess>(ServerLaunch{.args = args, .stderrFile = log()});
    }
    int stop() {
        const int status = server->stop(SIGTERM);
        server.reset();
        return status;
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", server->port());
        c.set_url_encode(false);
        c.set_connection_timeout(10);
        c.set_read_timeout(10);
        return c;
    }
    std::string players() { return client().Get("/api/num.php?app_id=zorbity")->body; }
};

TEST_F(HttpLimits, RefusesRepeatedParametersEvenWhenEqualAndPostsByHead) {
    start();
    auto c = client();
    for (const char* target : {"/api/u.php?app_id=zorbity&did=x&did=x&score=5",
                               "/api/u.php?app_id=zorbity&did=x&score=5&score=5",
                               "/api/u.php?app_id=zorbity&app_id=zorbity&did=x&score=5"}) {
        auto answer = c.Get(target);
        ASSERT_TRUE(answer) << target;
        EXPECT_EQ(answer->status, 400) << target;
        EXPECT_EQ(answer->body.rfind("duplicate ", 0), 0u) << target << ": " << answer->body;
    }
    auto head = c.Head("/api/u.php?app_id=zorbity&did=x&score=5");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 405);
    EXPECT_EQ(head->get_header_value("Allow"), "GET");
    EXPECT_EQ(players(), "0") << "a refused request stored a score";

    auto headCount = c.Head("/api/num.php?app_id=zorbity");
    ASSERT_TRUE(headCount);
    EXPECT_EQ(headCount->status, 200);
    EXPECT_EQ(headCount->get_header_value("Content-Length"), "1");
    EXPECT_TRUE(headCount->body.empty());
    EXPECT_EQ(stop(), 0);
}

TEST_F(HttpLimits, AnswersAndLogsWhatTheRequestLayerRefuses) {
    start();
    const std::string longTarget = "/api/num.php?app_id=zorbity&pad=" + std::string(5000, 'a');
    struct Case {
        std::string bytes;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"NOT\x01VALID / HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
        {"GET /api/num.php HTTP/1.1\r\nBroken header line\r\n\r\n", "HTTP/1.1 400"},
        {"GET " + longTarget + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414"},
        {"GET /api/num.php HTTP/1.1\r\nHost: x\r\nX: " + std::string(20000, 'b') + "\r\n\r\n", "HTTP/1.1 431"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawExchange(server->port(), c.bytes).substr(0, 12), c.status) << c.bytes.substr(0, 40);
    }
    EXPECT_EQ(players(), "0");
    EXPECT_EQ(stop(), 0);
    const std::string text = readFile(log());
    EXPECT_NE(text.find("- - 400 "), std::string::npos) << text;
    EXPECT_NE(text.find("(malformed request: "), std::string::npos) << text;
    EXPECT_NE(text.find("GET /api/num.php?app_id=zorbity&pad=aaaa"), std::string::npos) << text;
    EXPECT_NE(text.find(" 414 "), std::string::npos) << text;
    EXPECT_NE(text.find("- - 431 "), std::string::npos) << text;
    EXPECT_EQ(text.find("VALID"), std::string::npos) << "the log repeats raw input: " << text;
}

TEST_F(HttpLimits, PostRatePerAddressOnlyWhenItIsSet) {
    struct Case {
        std::vector<std::string> args;
        int accepted;  // of 6 posts in a row
    };
    for (const Case& c : {Case{{}, 6}, Case{{"--post-rate", "3"}, 3}}) {
        start(c.args);
        auto http = client();
        int accepted = 0;
        for (int i = 0; i < 6; ++i) {
            auto answer = http.Get(("/api/u.php?app_id=zorbity&did=d&score=" + std::to_string(i)).c_str());
            ASSERT_TRUE(answer);
            if (answer->status == 200) {
                ++accepted;
            } else {
                EXPECT_EQ(answer->status, 429);
                EXPECT_EQ(answer->body, "too many requests");
                EXPECT_GE(std::atoi(answer->get_header_value("Retry-After").c_str()), 1);
            }
        }
        EXPECT_EQ(accepted, c.accepted);
        // Reading is never limited.
        EXPECT_EQ(http.Get("/api/pj.php?app_id=zorbity&score=0")->status, 200);
        EXPECT_EQ(stop(), 0);
    }
}

// Connections that send nothing, or trickle a header byte by byte, must not
// keep other clients from being answered; a trickle is cut at its deadline.
TEST_F(HttpLimits, KeepsAnsweringWhileIdleAndSlowClientsHoldConnections) {
    start({"--request-deadline", "1", "--idle-timeout", "30", "--threads", "2"});
    const int port = server->port();
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    std::atomic<int> cut{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> slow;
    for (int i = 0; i < 20; ++i) {
        slow.emplace_back([&] {
            const int fd = connectTo(port);
            const std::string header = "GET /api/num.php?app_id=zorbity HTTP/1.1\r\nX-Pad: " + std::string(400, 'a');
            const auto limit = SteadyClock::now() + std::chrono::seconds(20);
            for (std::size_t i = 0; fd >= 0 && !done && SteadyClock::now() < limit; ++i) {
                if (::send(fd, header.data() + i % header.size(), 1, MSG_NOSIGNAL) != 1) {
                    ++cut;
                    break;
                }
                pollfd p{fd, POLLIN, 0};
                char c[64];
                if (::poll(&p, 1, 50) > 0 && ::recv(fd, c, sizeof c, MSG_DONTWAIT) <= 0) {
                    ++cut;
                    break;
                }
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        auto http = client();
        auto answer = http.Get("/api/num.php?app_id=zorbity");
        answered += answer && answer->status == 200 ? 1 : 0;
    }
    EXPECT_EQ(answered, 20);
    for (auto& t : slow) {
        t.join();
    }
    done = true;
    EXPECT_EQ(cut.load(), 20) << "slow senders kept their connections past the deadline";
    for (int fd : idle) {
        ::close(fd);
    }
    EXPECT_EQ(stop(), 0);
}

// Over the per-address cap, a new connection closes the oldest idle one.
TEST_F(HttpLimits, ANewConnectionOverTheCapClosesTheOldestIdleOne) {
    start({"--max-per-address", "4", "--idle-timeout", "30"});
    const int port = server->port();
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(connectTo(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto answer = client().Get("/api/num.php?app_id=zorbity");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The first idle socket was closed by the server, the newest still open.
    auto closedByServer = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        char c;
        return ::poll(&p, 1, 5000) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    };
    EXPECT_TRUE(closedByServer(idle.front()));
    pollfd p{idle.back(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    for (int fd : idle) {
        ::close(fd);
    }
    EXPECT_EQ(stop(), 0);
}

// Whether the server closed fd (an orderly end of stream) before the safety
// limit of 20 s: not a measured time.
bool closedByServer(int fd) {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    char buffer[4096];
    while (SteadyClock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            return false;
        }
    }
    return false;
}

// A refused request ends its connection: the answer, then the close (with an
// idle time-out far beyond the test, so nothing else closes it).
TEST_F(HttpLimits, ARefusedRequestIsAnsweredAndItsConnectionClosed) {
    start({"--idle-timeout", "300", "--request-deadline", "300"});
    struct Case {
        std::string bytes;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"NOT\x01VALID / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
        {"GET /api/num.php?app_id=zorbity HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" +
             std::string(5000, 'b'),
         "HTTP/1.1 413"},
        {"GET /api/num.php?app_id=zorbity&pad=" + std::string(5000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 414"},
        {"GET /api/num.php HTTP/1.1\r\nHost: x\r\nX: " + std::string(20000, 'b') + "\r\n\r\n", "HTTP/1.1 431"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const int fd = connectTo(server->port());
        ASSERT_GE(fd, 0);
        ::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
        std::string got;
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        // The status line first.
        while (got.size() < 12 && ::poll(&p, 1, 20000) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got.substr(0, 12), c.status);
        EXPECT_TRUE(closedByServer(fd)) << "the connection stayed open after the answer";
        ::close(fd);
    }
    EXPECT_EQ(stop(), 0);
}

// A connection that sends nothing is closed after --idle-timeout, not before;
// one that asks in time is answered.
TEST_F(HttpLimits, AnIdleConnectionIsClosedAfterTheIdleTimeout) {
    start({"--idle-timeout", "1", "--request-deadline", "300"});
    const auto opened = SteadyClock::now();
    const int idle = connectTo(server->port());
    ASSERT_GE(idle, 0);
    EXPECT_TRUE(closedByServer(idle)) << "an idle connection outlived --idle-timeout 1";
    EXPECT_GE(SteadyClock::now() - opened, std::chrono::milliseconds(900)) << "closed before its idle time";
    ::close(idle);
    EXPECT_EQ(players(), "0");
    EXPECT_EQ(stop(), 0);
}

// Over the total cap (every connection here comes from one address, far under
// its own cap), a new connection closes the oldest idle one, not the newest.
TEST_F(HttpLimits, OverTheTotalCapTheOldestIdleConnectionIsClosed) {
    start({"--max-connections", "4", "--idle-timeout", "300"});
    const int port = server->port();
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(connectTo(port));
        ASSERT_GE(idle.back(), 0);
        // Each admitted before the next: the server answers on it.
        const std::string ask = "HEAD /api/num.php?app_id=zorbity HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(idle.back(), ask.data(), ask.size(), MSG_NOSIGNAL);
        pollfd p{idle.back(), POLLIN, 0};
        char buffer[1024];
        ASSERT_GT(::poll(&p, 1, 20000), 0);
        ASSERT_GT(::recv(idle.back(), buffer, sizeof buffer, 0), 0);
    }
    // A fifth takes the place of the oldest idle one.
    auto answer = client().Get("/api/num.php?app_id=zorbity");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(closedByServer(idle.front())) << "the oldest idle connection was kept";
    for (std::size_t i = 1; i < idle.size(); ++i) {
        pollfd p{idle[i], POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "idle connection " << i << " was closed";
    }
    for (int fd : idle) {
        ::close(fd);
    }
    EXPECT_EQ(stop(), 0);
}

}  // namespace
}  // namespace hf::server
