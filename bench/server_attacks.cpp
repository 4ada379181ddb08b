// The hostile clients of the second hardening round, against the built
// holdfast-server in a process of its own (so its memory can be read), all on
// 127.0.0.1 and a few more loopback addresses (127.0.0.x, 127.x.y.z) as
// client sources. Every phase is bounded in requests and time.
//
//   build/server_attacks [PHASE...] [--web DIR]
//
//   static      1,000 GETs of the largest file of --web DIR whose answers are never read:
//               the service's resident memory at idle and at its peak
//   extensions  8 connections sending 300 MiB of chunk extensions each, then the same
//               with trailers: peak memory, and how much each could send
//   redis       rank from 8 and 16 keep-alive clients and the feed from 4 beside them, with
//               Redis answering and with Redis paused (SIGSTOP): p50, p99, statuses
//   slow        4,200 slow senders (a header byte every 100 ms) from 20 addresses, then
//               1,016 rank requests on new connections: success rate, p50, p99
//   rate        --post-rate 1 and 100,000 addresses that posted once, then posts of a
//               keep-alive client and of 8 clients from new addresses: p50, p99
// A request without a whole answer within 2 s counts as failed.
#include "RedisServer.h"
#include "ServerProcess.h"
#include "TempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using hf::server::test::RedisServer;
using hf::server::test::ServerLaunch;
using hf::server::test::ServerProcess;
using hf::server::test::TempDir;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// One limit for the whole answer, counted from the end of the send and not from the last byte
// received.
constexpr auto kAnswerPatience = std::chrono::seconds(2);

// "127.A.B.C" as a network-order address.
in_addr_t loopback(unsigned a, unsigned b, unsigned c) { return htonl((127u << 24) | (a << 16) | (b << 8) | c); }

int connectFrom(in_addr_t source, int port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The receive buffer is set before connecting, since the window offered to the other side is
    // settled from it during the handshake. Zero leaves the system's default.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Small requests go out at once instead of waiting to be merged with later data, which would
    // distort the times.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The port stays 0, so the system picks a free one for the source address.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = source;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends a request on fd and reads one answer (Content-Length bodies only).
// The status, or 0 when no whole answer came within the patience.
int exchange(int fd, const std::string& request) {
    // A short send counts as a failure. MSG_NOSIGNAL turns a write to a closed connection into an
    // error instead of a signal that would end the program.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
    std::string got;
    const auto deadline = SteadyClock::now() + kAnswerPatience;
    char buffer[8192];
    while (SteadyClock::now() < deadline) {
        // The text so far is looked through again after each read, because the header end or the
        // length line may arrive split over two reads.
        const auto end = got.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t length = 0;
            const auto at = got.find("Content-Length: ");
            // The length counts only when it stands before the blank line, so the same words in a
            // body are ignored. The 16 skips the field name, colon and space.
            if (at != std::string::npos && at < end) length = std::stoul(got.substr(at + 16));
            // With the blank line at offset 60 and a length of 5, the answer is whole at 60 + 4 +
            // 5 = 69 bytes. The status follows the nine characters of "HTTP/1.1 ".
            if (got.size() >= end + 4 + length) return std::atoi(got.c_str() + 9);
        }
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        // At least 1 ms is passed, as a negative timeout would make poll wait without limit. After
        // a timeout or an error the loop checks the deadline again.
        if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // The other side closed or the read failed before the answer was whole, so there is no
        // status to report.
        if (n <= 0) return 0;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return 0;
}

// The target is put in as it stands, so callers have to pass it already encoded. Without close the
// connection stays usable for another exchange.
std::string get(const std::string& target, bool close = false) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
}

// One request's time and status; status 0 marks a request that got no whole answer.
struct Sample {
    double ms;
    int status;
};

struct Summary {
    std::size_t count = 0, ok = 0;
    double p50 = 0, p99 = 0, max = 0;
};

// The percentiles cover every sample, failed ones included, so timeouts show up in p99 and max.
// Only the ok count depends on okStatus, which callers change where a refusal is the expected
// answer.
Summary summarise(std::vector<Sample> samples, int okStatus = 200) {
    Summary s;
    s.count = samples.size();
    std::vector<double> times;
    for (const auto& x : samples) {
        s.ok += x.status == okStatus ? 1 : 0;
        times.push_back(x.ms);
    }
    // With no samples the figures stay 0; times.back() below needs at least one.
    if (times.empty()) return s;
    std::sort(times.begin(), times.end());
    s.p50 = times[times.size() / 2];
    // For 1,016 samples p50 is the sorted entry at index 508 and p99 the one at 1016 * 99 / 100 =
    // 1005.
    s.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    s.max = times.back();
    return s;
}

// okName is only the label of the ok count, so it has to name the status that was given to
// summarise().
void print(const char* what, const Summary& s, const char* okName = "200") {
    std::printf("  %-52s %5zu requests, %5zu %s, p50 %8.2f ms, p99 %8.2f ms, max %8.1f ms\n", what, s.count, s.ok,
                okName, s.p50, s.p99, s.max);
}

double msSince(SteadyClock::time_point t) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

// Finds a line such as "VmRSS:   2048 kB" in the process's status and returns bytes, here 2048 *
// 1024. The result is 0 when the process is gone or the field is absent.
std::size_t statusField(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stoul(line.substr(prefix.size())) * 1024;
    }
    return 0;
}
double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// One run of the server with its own temporary folder. The folder is declared before the process,
// so it is destroyed after it, and the database and the log outlive the server that writes them.
struct Service {
    TempDir dir;
    std::unique_ptr<ServerProcess> process;
    explicit Service(std::vector<std::string> extra, std::map<std::string, std::string> env = {}) {
        // Port 0 leaves the choice to the system, so phases ask port() for the real one.
        std::vector<std::string> args = {"--bind", "127.0.0.1", "--port", "0"};
        // A database file in the temporary folder is the default; a caller that names a store gets
        // no --db argument.
        if (std::find(extra.begin(), extra.end(), "--store") == extra.end()) {
            args.insert(args.end(), {"--db", (dir / "scores.db").string()});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        process = std::make_unique<ServerProcess>(ServerLaunch{args, env, dir / "server.log"});
    }
    ~Service() { process->stop(SIGTERM); }
    int port() const { return process->port(); }
    pid_t pid() const { return process->pid(); }
};

// Keep-alive client: n requests, alternating between the targets.
std::vector<Sample> keepAlive(int port, in_addr_t source, const std::vector<std::string>& targets, int n) {
    std::vector<Sample> out;
    int fd = connectFrom(source, port);
    for (int i = 0; i < n; ++i) {
        // After a failure the client connects again for its next request. The clock starts after
        // that, so the time covers the exchange alone, unlike in newConnections().
        if (fd < 0) fd = connectFrom(source, port);
        const auto t = SteadyClock::now();
        const int status = fd < 0 ? 0 : exchange(fd, get(targets[static_cast<std::size_t>(i) % targets.size()]));
        out.push_back({msSince(t), status});
        // An answer that comes too late would be read as the reply to the next request, so a
        // connection that failed is given up.
        if (status == 0 && fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd >= 0) ::close(fd);
    return out;
}

void phaseStatic(const fs::path& web) {
    std::printf("static: 1,000 unread answers of the largest file of %s\n", web.c_str());
    fs::path largest;
    std::uintmax_t size = 0;
    // Only the top level of the folder is searched, which is why the bare file name is enough as
    // the target. Files ending in .gz are passed over, because the requests ask for the plain
    // content.
    for (const auto& entry : fs::directory_iterator(web)) {
        const auto name = entry.path().filename().string();
        if (entry.is_regular_file() && !name.ends_with(".gz") && entry.file_size() > size) {
            size = entry.file_size();
            largest = entry.path();
        }
    }
    if (largest.empty()) {
        std::printf("  no file in %s\n", web.c_str());
        return;
    }
    Service service({"--web", web.string()});
    const std::string target = "/" + largest.filename().string();
    {
        // One client reads the file before the idle figure is taken, so what the service sets up
        // for its first answer is not counted as the cost of the unread ones.
        const int fd = connectFrom(loopback(0, 0, 1), service.port());
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nAccept-Encoding: identity\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::size_t got = 0;
        char buffer[65536];
        while (got < size) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    // A short pause lets the service finish with that connection before it is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t idle = statusField(service.pid(), "VmRSS");
    std::vector<int> readers;
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nAccept-Encoding: identity\r\n\r\n";
    for (int i = 0; i < 1000; ++i) {
        const int fd = connectFrom(loopback(0, 0, static_cast<unsigned>(2 + i % 8)), service.port(), 4096);
        if (fd < 0) continue;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        readers.push_back(fd);
    }
    std::size_t peak = 0;
    // Forty samples 50 ms apart watch the service for two seconds while the answers stay unread.
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peak = std::max(peak, statusField(service.pid(), "VmRSS"));
    }
    // VmHWM is the kernel's own record of the highest resident size, so it catches a peak that
    // fell between two samples.
    peak = std::max(peak, statusField(service.pid(), "VmHWM"));
    std::printf("  %s (%.2f MB), %zu readers: resident %.1f MiB idle, peak %.1f MiB (+%.1f MiB)\n", target.c_str(),
                static_cast<double>(size) / 1e6, readers.size(), mib(idle), mib(peak), mib(peak - idle));
    // The connections stay open until the figures are taken, since closing one would let the
    // service drop its answer.
    for (int fd : readers) ::close(fd);
}

void phaseExtensions() {
    for (const bool trailers : {false, true}) {
        std::printf("extensions: 8 connections x 300 MiB of %s\n", trailers ? "trailers" : "chunk extensions");
        // Each variant gets a new service, because the high-water mark covers a process's whole
        // life and the first variant's peak would hide the second's.
        Service service({});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::size_t idle = statusField(service.pid(), "VmRSS");
        std::atomic<std::size_t> sentMost{0};
        std::vector<std::thread> senders;
        std::atomic<int> answered{0};
        for (int i = 0; i < 8; ++i) {
            senders.emplace_back([&, i] {
                const int fd = connectFrom(loopback(0, 0, static_cast<unsigned>(2 + i)), service.port());
                if (fd < 0) return;
                std::string head =
                    "GET /api/num.php?app_id=zorbity HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
                // Neither form ends its line. The trailer form sends a complete chunk of one byte
                // and the last chunk, then a trailer field that goes on and on; the other opens a
                // chunk of size 1 whose extension value goes on instead.
                head += trailers ? "1\r\na\r\n0\r\nX-T: " : "1;e=";
                ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                const std::string block(64 * 1024, 'x');
                std::size_t sent = 0;
                const auto limit = SteadyClock::now() + std::chrono::seconds(30);
                // Sending stops at 300 MiB or after 30 seconds, whichever comes first. poll waits
                // at most 100 ms, so the time limit is checked even when the service has stopped
                // reading.
                while (sent < (300u << 20) && SteadyClock::now() < limit) {
                    pollfd p{fd, POLLOUT, 0};
                    if (::poll(&p, 1, 100) <= 0) continue;
                    // The send does not wait and may take only part of the block, so the bytes
                    // taken are added up. They are the bytes the local system accepted, which can
                    // be more than the service has read.
                    const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
                    // Any other error means the connection is gone, and the count so far is the
                    // result.
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
                char answer[16] = {};
                // Looks once, without waiting, for an answer already there. One byte of the zeroed
                // buffer is kept free so that strstr finds an end.
                if (::recv(fd, answer, sizeof answer - 1, MSG_DONTWAIT) > 0 && std::strstr(answer, "HTTP/1.1 4")) {
                    ++answered;
                }
                std::size_t most = sentMost;
                // Keeps the maximum over all threads without a lock. When another thread changed
                // the value first, the exchange fails and loads the new one into most, and the
                // comparison is made again.
                while (sent > most && !sentMost.compare_exchange_weak(most, sent)) {
                }
                ::close(fd);
            });
        }
        std::size_t peak = 0;
        bool running = true;
        std::thread sampler([&] {
            while (running) {
                peak = std::max(peak, statusField(service.pid(), "VmRSS"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        for (auto& t : senders) t.join();
        running = false;
        sampler.join();
        // peak is written by the sampler, so this comes after that thread has been joined.
        peak = std::max(peak, statusField(service.pid(), "VmHWM"));
        std::printf("  resident %.1f MiB idle, peak %.1f MiB (+%.1f MiB); most one connection sent %.2f MiB; %d of 8 "
                    "saw a 4xx\n",
                    mib(idle), mib(peak), mib(peak - idle), mib(sentMost), answered.load());
    }
}

void phaseRedis() {
    // The phase needs a Redis that can be started; the helper returns the reason when there is
    // none, and the other phases still run.
    if (auto why = hf::server::test::redisMissing()) {
        std::printf("redis: skipped (%s)\n", why->c_str());
        return;
    }
    std::printf("redis: feed and rank with Redis answering and paused (SIGSTOP)\n");
    RedisServer redis;
    TempDir files;
    std::ofstream(files / "promo.json")
        << R"({"zorbity":[{"img":"http://127.0.0.1/a.png","url":"http://127.0.0.1/a"}]})";
    Service service({"--store", "redis://127.0.0.1:" + std::to_string(redis.port()), "--promo-file",
                     (files / "promo.json").string()},
                    {{"HOLDFAST_PSEUDONYM_KEY", "attack-bench-key-0123456789"}});
    const std::string feed = "/api/a.php?cid=003001";
    const std::string rank = "/api/pj.php?app_id=zorbity&score=5";
    {
        const int fd = connectFrom(loopback(0, 0, 1), service.port());
        // Puts one score into the store before any rank is asked for.
        exchange(fd, get("/api/u.php?app_id=zorbity&did=d&score=9"));
        ::close(fd);
    }
    // Rank clients and, beside them, 4 feed clients: the feed needs no store.
    for (const bool paused : {false, true}) {
        // Redis is paused once and stays so for both client counts. The pass with Redis answering
        // has to come first, as the resume follows only after the loops.
        if (paused) redis.pause();
        for (const int clients : {8, 16}) {
            // Each thread writes to a vector of its own, so no lock is needed. The outer vectors
            // get their full size before any thread starts and do not move afterwards.
            std::vector<std::vector<Sample>> feeds(4), ranks(static_cast<std::size_t>(clients));
            std::vector<std::thread> threads;
            for (std::size_t c = 0; c < ranks.size(); ++c) {
                threads.emplace_back([&, c] {
                    ranks[c] = keepAlive(service.port(), loopback(0, 0, static_cast<unsigned>(1 + c % 8)), {rank}, 100);
                });
            }
            for (std::size_t c = 0; c < feeds.size(); ++c) {
                threads.emplace_back([&, c] {
                    feeds[c] = keepAlive(service.port(), loopback(0, 0, static_cast<unsigned>(9 + c)), {feed}, 400);
                });
            }
            for (auto& t : threads) t.join();
            std::vector<Sample> allFeeds, allRanks;
            for (const auto& v : feeds) allFeeds.insert(allFeeds.end(), v.begin(), v.end());
            for (const auto& v : ranks) allRanks.insert(allRanks.end(), v.begin(), v.end());
            const std::string label = std::string(paused ? "paused" : "answering") + ", " + std::to_string(clients) +
                                      " rank clients";
            print((label + ": feed (4 clients)").c_str(), summarise(allFeeds));
            // While Redis is paused a 503 is the answer counted as ok for the rank; the feed is
            // held to 200 in both states.
            print((label + ": rank").c_str(), summarise(allRanks, paused ? 503 : 200), paused ? "503" : "200");
        }
    }
    redis.resume();
    // Back by itself: the first 200 after the resume.
    const auto resumed = SteadyClock::now();
    const int fd = connectFrom(loopback(0, 0, 1), service.port());
    int status = 0;
    while (status != 200 && SteadyClock::now() - resumed < std::chrono::seconds(10)) {
        status = exchange(fd, get(rank));
        // The pause of 5 ms between tries keeps the loop from spinning and also limits how finely
        // the recovery time is measured.
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fd);
    std::printf("  rank answered 200 again %.0f ms after the resume\n", msSince(resumed));
}

// New connections from 127.0.0.1, one request each: n requests from `clients` threads.
std::vector<Sample> newConnections(int port, int clients, int n) {
    std::vector<Sample> all;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::vector<Sample> mine;
            // The requests are dealt out by stride: with 4 clients and n = 1016, thread 0 takes 0,
            // 4, 8 and so on, and each thread makes 254.
            for (int i = c; i < n; i += clients) {
                // The clock starts before the connect, so time spent waiting to be accepted is
                // part of the sample.
                const auto t = SteadyClock::now();
                const int fd = connectFrom(loopback(0, 0, 1), port);
                const int status = fd < 0 ? 0 : exchange(fd, get("/api/pj.php?app_id=zorbity&score=5", true));
                mine.push_back({msSince(t), status});
                if (fd >= 0) ::close(fd);
            }
            // Each thread collects its own samples and takes the lock once at the end, so the lock
            // does not disturb the measured requests.
            std::lock_guard lock(mutex);
            all.insert(all.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) t.join();
    return all;
}

void phaseSlow() {
    std::printf("slow: 4,200 slow senders from 20 addresses, then 1,016 rank requests on new connections\n");
    Service service({});
    // The same service is measured without slow senders first; its p99 is the yardstick for the
    // loaded run below.
    const Summary usual = summarise(newConnections(service.port(), 4, 1016));
    print("usual (no slow senders)", usual);
    std::atomic<bool> stop{false};
    std::atomic<long> reconnects{0};
    std::thread slow([&] {
        // The text ends inside the padding, with no line end after it, so sending it in full still
        // leaves the request unfinished.
        const std::string header = "GET /api/pj.php?app_id=zorbity&score=5 HTTP/1.1\r\nX-Pad: " +
                                   std::string(4000, 'a');
        struct Sender {
            int fd = -1;
            std::size_t at = 0;
            unsigned address = 0;
        };
        std::vector<Sender> senders(4200);
        for (std::size_t i = 0; i < senders.size(); ++i) {
            senders[i].address = static_cast<unsigned>(2 + i % 20);
            senders[i].fd = connectFrom(loopback(0, 0, senders[i].address), service.port());
        }
        while (!stop) {
            const auto round = SteadyClock::now();
            for (auto& s : senders) {
                // One byte per sender and round. The send does not wait, so one stuck connection
                // cannot hold up the others; anything but one byte sent leads to a new connection.
                if (s.fd >= 0 &&
                    ::send(s.fd, header.data() + s.at % header.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                    ++s.at;
                    continue;
                }
                if (s.fd >= 0) ::close(s.fd);
                s.fd = connectFrom(loopback(0, 0, s.address), service.port()); // and again
                s.at = 0;
                ++reconnects;
            }
            // The wait is counted from the start of the round, so the time spent on 4,200 sends is
            // part of the 100 ms. A round that takes longer is followed by the next at once.
            std::this_thread::sleep_until(round + std::chrono::milliseconds(100));
        }
        for (auto& s : senders) {
            if (s.fd >= 0) ::close(s.fd);
        }
    });
    // Gives the slow senders three seconds to connect and start sending before the measured
    // requests begin.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    auto under = newConnections(service.port(), 4, 1016);
    const Summary load = summarise(under);
    // The senders are stopped only after the last measured request, and joined before their
    // reconnect count is printed.
    stop = true;
    slow.join();
    print("under 4,200 slow senders", load);
    std::size_t withinUsual = 0;
    // Counts answers that were both 200 and no slower than the usual p99; a service that does not
    // notice the load would come to about 99 %.
    for (const auto& s : under) withinUsual += s.status == 200 && s.ms <= usual.p99 ? 1 : 0;
    std::printf("  succeeded: %.1f %%; within the usual p99 (%.2f ms): %.1f %%; slow senders reconnected %ld times\n",
                100.0 * static_cast<double>(load.ok) / static_cast<double>(load.count), usual.p99,
                100.0 * static_cast<double>(withinUsual) / static_cast<double>(load.count), reconnects.load());
}

void phaseRate() {
    std::printf("rate: --post-rate 1, 100,000 addresses that posted once\n");
    Service service({"--post-rate", "1"});
    constexpr unsigned kAddresses = 100'000;
    // The fillers and the newcomers take their numbers from this one counter, so no source address
    // is handed out twice.
    std::atomic<unsigned> next{0};
    auto postFromNewAddress = [&](unsigned i) -> Sample {
        const unsigned n = i + 256; // 127.0.1.0 and up: never 127.0.0.1
        const auto t = SteadyClock::now();
        const int fd = connectFrom(loopback((n >> 16) & 255, (n >> 8) & 255, n & 255), service.port());
        const int status = fd < 0 ? 0
                                  : exchange(fd, get("/api/u.php?app_id=zorbity&did=a" + std::to_string(i) + "&score=1",
                                                     true));
        if (fd >= 0) ::close(fd);
        return {msSince(t), status};
    };
    // One client on one connection posts 2,000 times from 127.0.0.1. It runs once before the
    // addresses are filled in and once after, so the two summaries compare the same work.
    auto normalPosts = [&] {
        std::vector<Sample> out;
        const int fd = connectFrom(loopback(0, 0, 1), service.port());
        for (int i = 0; i < 2000; ++i) {
            const auto t = SteadyClock::now();
            const int status = exchange(fd, get("/api/u.php?app_id=zorbity&did=normal&score=" + std::to_string(i)));
            out.push_back({msSince(t), status});
        }
        ::close(fd);
        return out;
    };
    // Refusals are the expected answers here, so 429 is what summarise() counts as ok.
    print("keep-alive client's posts, table empty (429 after its first)", summarise(normalPosts(), 429), "429");
    const auto filling = SteadyClock::now();
    std::vector<std::thread> fillers;
    std::atomic<unsigned> accepted{0};
    for (int c = 0; c < 8; ++c) {
        fillers.emplace_back([&] {
            // Each thread takes a number, then checks it. All eight therefore take one number past
            // the end before they stop, and the newcomers begin at 100,008.
            for (unsigned i; (i = next++) < kAddresses;) accepted += postFromNewAddress(i).status == 200 ? 1 : 0;
        });
    }
    for (auto& t : fillers) t.join();
    std::printf("  %u addresses posted (%u accepted) in %.1f s; service resident %.1f MiB\n", kAddresses,
                accepted.load(), msSince(filling) / 1000, mib(statusField(service.pid(), "VmRSS")));
    std::atomic<bool> stop{false};
    std::vector<std::vector<Sample>> newcomers(8);
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < newcomers.size(); ++c) {
        threads.emplace_back([&, c] {
            // The newcomers go on until the normal client has finished; the ceiling of 300,000
            // numbers bounds the phase if that takes long.
            for (unsigned i; !stop && (i = next++) < kAddresses + 200'000;)
                newcomers[c].push_back(postFromNewAddress(i));
        });
    }
    const std::vector<Sample> normal = normalPosts();
    // Set only after normalPosts() returns, so all its posts were made beside the newcomers.
    stop = true;
    for (auto& t : threads) t.join();
    std::vector<Sample> all;
    for (auto& v : newcomers) all.insert(all.end(), v.begin(), v.end());
    print("the same at 100,000 addresses, 8 clients from new ones", summarise(normal, 429), "429");
    print("8 clients' posts, each from a new address", summarise(all));
    std::printf("  service resident %.1f MiB at the end\n", mib(statusField(service.pid(), "VmRSS")));
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> phases;
    fs::path web = "build-web";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A --web without a folder after it is taken as a phase name and ends in the unknown phase
        // message.
        if (arg == "--web" && i + 1 < argc) {
            web = argv[++i];
        } else {
            phases.push_back(arg);
        }
    }
    if (phases.empty()) phases = {"static", "extensions", "redis", "slow", "rate"};
    // Names are checked as they are reached, so phases listed before an unknown one have already
    // run when the program returns 2.
    for (const auto& phase : phases) {
        if (phase == "static") phaseStatic(web);
        else if (phase == "extensions") phaseExtensions();
        else if (phase == "redis") phaseRedis();
        else if (phase == "slow") phaseSlow();
        else if (phase == "rate") phaseRate();
        else {
            std::fprintf(stderr, "unknown phase %s\n", phase.c_str());
            return 2;
        }
        // Shows each phase's results as soon as it ends, even when the output goes to a pipe or a
        // file and is buffered.
        std::fflush(stdout);
    }
    return 0;
}
