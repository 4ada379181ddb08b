// The request layer of the real holdfast-server against clients that repeat,
// probe, flood or hold connections; all on 127.0.0.1, with bounded loops.
#include "Loopback.h"
#include "ServerProcess.h"
#include "TempDir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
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

// What comes back on fd until the server closes (or 10 s pass: a safety
// limit, not a measured time); closes fd.
std::string readUntilClosed(int fd) {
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

// Sends bytes as they are and returns what comes back until the server closes.
std::string rawExchange(int port, const std::string& bytes) {
    const int fd = connectToLoopback(port);
    if (fd < 0) {
        return {};
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return readUntilClosed(fd);
}

// Sends the pieces one by one, a pause between them (so they arrive as
// separate reads), and returns what comes back until the server closes.
std::string rawExchangeInPieces(int port, const std::vector<std::string>& pieces) {
    const int fd = connectToLoopback(port);
    if (fd < 0) {
        return {};
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (const auto& piece : pieces) {
        ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::shutdown(fd, SHUT_WR);
    return readUntilClosed(fd);
}

// Resident memory of a process, from /proc.
std::size_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoul(line.substr(6)) * 1024;
        }
    }
    return 0;
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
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
    for (const char* target :
         {"/api/u.php?app_id=zorbity&did=x&did=x&score=5", "/api/u.php?app_id=zorbity&did=x&score=5&score=5",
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
        int accepted; // of 6 posts in a row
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

// Every part of a request counts against a limit, and a limit does not depend
// on how the bytes were split into packets.
TEST_F(HttpLimits, EveryPartOfARequestCountsWhateverThePackets) {
    start();
    const std::string head = "GET /api/num.php?app_id=zorbity HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    // Small header fields adding up to about total bytes.
    auto fields = [](std::size_t total) {
        std::string out;
        for (int i = 0; out.size() < total; ++i) {
            out += "X-F" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
        }
        return out;
    };
    std::string manyExtensions;
    for (int i = 0; i < 400; ++i) {
        manyExtensions += "1;e=" + std::string(100, 'x') + "\r\na\r\n";
    }
    struct Case {
        const char* what;
        std::string bytes;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"small headers, 16,000 bytes", head + fields(15900) + "\r\n", "HTTP/1.1 200"},
        {"small headers, 18,962 bytes", head + fields(18900) + "\r\n", "HTTP/1.1 431"},
        {"one 1 MiB chunk extension", chunked + "1;e=" + std::string(1 << 20, 'x') + "\r\na\r\n0\r\n\r\n",
         "HTTP/1.1 413"},
        {"400 chunks of 100-byte extensions", chunked + manyExtensions + "0\r\n\r\n", "HTTP/1.1 413"},
        {"a 1 MiB trailer", chunked + "1\r\na\r\n0\r\nX-T: " + std::string(1 << 20, 't') + "\r\n\r\n", "HTTP/1.1 413"},
        {"many small trailers", chunked + "1\r\na\r\n0\r\n" + fields(30000) + "\r\n", "HTTP/1.1 413"},
        {"a small chunked request", chunked + "1;e=x\r\na\r\n0\r\nX-T: t\r\n\r\n", "HTTP/1.1 200"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawExchange(server->port(), c.bytes).substr(0, 12), c.status) << c.what << ", in one write";
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < c.bytes.size(); at += 9000) {
            pieces.push_back(c.bytes.substr(at, 9000));
        }
        if (pieces.size() > 8) { // the long ones: the first 8 pieces, then the rest
            std::string rest;
            for (std::size_t i = 8; i < pieces.size(); ++i) {
                rest += pieces[i];
            }
            pieces.resize(8);
            pieces.push_back(std::move(rest));
        }
        EXPECT_EQ(rawExchangeInPieces(server->port(), pieces).substr(0, 12), c.status)
            << c.what << ", in " << pieces.size() << " writes";
    }
    // An empty chunked body's last chunk, then one byte of its trailer: a
    // build with assertions (the sanitized one) aborted in the parser here.
    EXPECT_EQ(rawExchangeInPieces(server->port(), {chunked + "0\r\n", "X", "-T: t\r\n\r\n"}).substr(0, 12),
              "HTTP/1.1 200");
    EXPECT_EQ(stop(), 0);
}

// Slow readers of a large web file share one copy of it.
TEST_F(HttpLimits, UnreadAnswersOfAWebFileHoldOneCopyOfIt) {
    const auto game = dir / "game";
    std::filesystem::create_directory(game);
    constexpr std::size_t kFile = 4u << 20;
    std::string bytes(kFile, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    }
    std::ofstream(game / "holdfast.wasm", std::ios::binary) << bytes;
    start({"--web", game.string(), "--request-deadline", "30", "--idle-timeout", "30"});
    auto answer = client().Get("/holdfast.wasm"); // the file read once, and the service warmed up
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->body.size(), kFile);
    const std::size_t before = residentBytes(server->pid());
    constexpr int kReaders = 64;
    std::vector<int> readers;
    for (int i = 0; i < kReaders; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string request = "GET /holdfast.wasm HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        readers.push_back(fd);
    }
    // Every answer under way (each request is logged before its answer is written).
    const auto limit = SteadyClock::now() + std::chrono::seconds(20);
    while (countOf(readFile(log()), "GET /holdfast.wasm") < kReaders + 1 && SteadyClock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t during = residentBytes(server->pid());
    EXPECT_LT(during, before + 64u * 1024 * 1024)
        << "from " << before / 1024 / 1024 << " MiB to " << during / 1024 / 1024 << " MiB for " << kReaders
        << " unread answers of a 4 MiB file";
    for (int fd : readers) {
        ::close(fd);
    }
    EXPECT_EQ(stop(), 0);
}

// The answer's deadline starts when the answer does: a request that took most
// of its deadline to arrive still gets all of a large answer.
TEST_F(HttpLimits, TheAnswerHasADeadlineOfItsOwn) {
    const auto game = dir / "game";
    std::filesystem::create_directory(game);
    constexpr std::size_t kFile = 16u << 20;
    std::ofstream(game / "big.data", std::ios::binary) << std::string(kFile, 'b');
    // The request takes 5 s of its 8 to arrive, and the answer is read from
    // 4 s later: past the request's deadline (an answer held to it is cut),
    // with 4 s of the answer's own left to read it on a busy machine.
    start({"--web", game.string(), "--request-deadline", "8"});
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string first = "GET /big.data HTTP/1.1\r\nHost: x\r\n";
    ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ::send(fd, "\r\n", 2, MSG_NOSIGNAL);
    // Past the request's deadline before reading a byte of the answer.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    std::size_t got = 0;
    std::vector<char> buffer(1 << 16);
    const auto limit = SteadyClock::now() + std::chrono::seconds(20);
    while (got < kFile + 100 && SteadyClock::now() < limit) { // the header is longer than 100 bytes
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    EXPECT_GE(got, kFile + 100) << "the answer was cut after " << got << " bytes";
    EXPECT_EQ(stop(), 0);
}

// Connections that send nothing, or trickle a header byte by byte, must not
// keep other clients from being answered; a trickle is cut at its deadline.
TEST_F(HttpLimits, KeepsAnsweringWhileIdleAndSlowClientsHoldConnections) {
    start({"--request-deadline", "1", "--idle-timeout", "30", "--threads", "2"});
    const int port = server->port();
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectToLoopback(port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    std::atomic<int> cut{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> slow;
    for (int i = 0; i < 20; ++i) {
        slow.emplace_back([&] {
            const int fd = connectToLoopback(port);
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

// Slow senders holding every connection of the cap do not lock newcomers out:
// a newcomer takes the place of the one that has been reading the longest.
TEST_F(HttpLimits, SlowSendersAtTheConnectionCapLeaveRoomForNewcomers) {
    start({"--max-connections", "40", "--request-deadline", "30", "--idle-timeout", "30"});
    const int port = server->port();
    std::vector<int> slow;
    for (int i = 0; i < 60; ++i) {
        const int fd = connectToLoopback(port);
        ASSERT_GE(fd, 0);
        const std::string start = "GET /api/num.php?app_id=zorbity HTTP/1.1\r\nX-Pad: a";
        ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        auto http = client();
        auto answer = http.Get("/api/num.php?app_id=zorbity");
        answered += answer && answer->status == 200 ? 1 : 0;
    }
    EXPECT_EQ(answered, 20);
    for (int fd : slow) {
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
        idle.push_back(connectToLoopback(port));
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
        {"GET /api/num.php?app_id=zorbity HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'),
         "HTTP/1.1 413"},
        {"GET /api/num.php?app_id=zorbity&pad=" + std::string(5000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 414"},
        {"GET /api/num.php HTTP/1.1\r\nHost: x\r\nX: " + std::string(20000, 'b') + "\r\n\r\n", "HTTP/1.1 431"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const int fd = connectToLoopback(server->port());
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
    const int idle = connectToLoopback(server->port());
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
        idle.push_back(connectToLoopback(port));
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

} // namespace
} // namespace hf::server
