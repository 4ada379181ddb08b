// holdfast-server under many connections, measured over loopback: the service
// runs in this process on 127.0.0.1 (any free port) and is stopped at the end.
//
//   build/server_load [--players N] [--db FILE] [--threads N] [--requests N]
//
// Phases, each with a bounded number of requests:
//   load   rank and top-50 from 4, 16 and 64 keep-alive connections: requests/s, p50, p99
//   hostile 1000 idle sockets and 50 slow senders (one header byte every 100 ms)
//          held open, then normal requests on fresh connections: p99 and failures;
//          how long the server lets a slow sender keep its connection.
// A request that gets no full answer within 2 s counts as failed; a client
// stops after its fifth failure.
#include "server/Api.h"
#include "server/HttpService.h"
#include "server/PromoFeed.h"
#include "server/Pseudonym.h"
#include "server/SqliteScoreStore.h"
#include "server/Validation.h"

#include "ScoreFill.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace hf::server;
using Clock = std::chrono::steady_clock;

constexpr const char* kApp = "zorbity";
constexpr auto kAnswerPatience = std::chrono::seconds(2);

struct Settings {
    int players = 1'000'000;
    std::filesystem::path db;
    int threads = 8;
    int requests = 20'000; // per load phase, over all connections
};

// Fills the database straight through SQL in one transaction (the store's
// triggers still keep the rank counts); a file that already has the players is reused.
void fill(const std::filesystem::path& file, int players) {
    {
        // Just an exact count keeps the file. With one player more or less it is removed and
        // filled anew, and that holds for a file given with --db too. The inner block closes this
        // store before the removal.
        SqliteScoreStore store(file);
        if (store.playerCount(kApp) == players) {
            return;
        }
    }
    std::filesystem::remove(file);
    { SqliteScoreStore create(file); }
    std::printf("filling %d players...\n", players);
    std::fflush(stdout);
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::int64_t> score(0, 2 * static_cast<std::int64_t>(players));
    bench::fillScores(
        file, kApp, players, [](int i) { return "device-" + std::to_string(i); }, [&](int) { return score(random); });
}

// Returns a connected, blocking socket that the caller must close, or -1 with nothing left open.
// TCP_NODELAY sends small writes at once, which matters for the single bytes of trickle().
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

// One HTTP/1.1 exchange on fd; true when a whole 200 answer arrived in time.
// closing: set when the server said it closes the connection after this answer.
bool exchange(int fd, const std::string& request, bool& closing) {
    // One deadline spans the whole answer, so a server that delivers it in small pieces gets no
    // extra time.
    const auto deadline = Clock::now() + kAnswerPatience;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the whole process, server included. A partly sent request is a failure too.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        return false;
    }
    std::string got;
    std::size_t headerEnd = std::string::npos;
    std::size_t wanted = 0;
    char buffer[16384];
    while (true) {
        if (headerEnd == std::string::npos) {
            headerEnd = got.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                auto at = got.find("Content-Length: ");
                if (at == std::string::npos || at > headerEnd) {
                    return false;
                }
                // 4 skips the blank line and 16 the text "Content-Length: ". A header ending at
                // offset 120 with a length of 300 gives 120 + 4 + 300 = 424 bytes to wait for.
                // Without this field, in this spelling, the end of the answer could not be told,
                // hence the failure above.
                wanted = headerEnd + 4 + std::strtoul(got.c_str() + at + 16, nullptr, 10);
            }
        }
        if (headerEnd != std::string::npos && got.size() >= wanted) {
            const auto at = got.find("Connection: close");
            closing = at != std::string::npos && at < headerEnd;
            return got.compare(0, 12, "HTTP/1.1 200") == 0;
        }
        // Cut to whole milliseconds, so less than 1 ms left counts as expired. recv is called
        // after poll reports the socket ready, which keeps it from blocking past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string getRequest(const std::string& target, bool keepAlive) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
}

struct Figures {
    double perSecond = 0;
    double p50 = 0, p99 = 0, max = 0; // milliseconds
    int failed = 0;
};

// Sorts the caller's vector in place. Rate and percentiles cover successful requests alone; the
// others show up in failed. Without a single success the zeros stay, since there is no element to
// index.
Figures summarise(std::vector<double>& millis, double seconds, int failed) {
    Figures f;
    f.failed = failed;
    if (millis.empty()) {
        return f;
    }
    std::sort(millis.begin(), millis.end());
    f.perSecond = static_cast<double>(millis.size()) / seconds;
    f.p50 = millis[millis.size() / 2];
    // With 20 000 times, p99 is at index 20 000 * 99 / 100 = 19 800 and the median at 10 000.
    f.p99 = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
    f.max = millis.back();
    return f;
}

// `connections` keep-alive clients share `total` requests made by `target(i)`.
Figures load(int port, int connections, int total, const std::function<std::string(int)>& target,
             bool keepAlive = true) {
    // One inner vector per client, made before the threads start and not resized afterwards, so
    // clients can append to their own without a lock.
    std::vector<std::vector<double>> times(static_cast<std::size_t>(connections));
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    const auto started = Clock::now();
    for (int c = 0; c < connections; ++c) {
        // c is copied because the loop goes on changing it. target is shared by the clients and
        // called from several threads at once, so it must not modify common state without
        // protection.
        clients.emplace_back([&, c] {
            int fd = -1;
            int myFailures = 0;
            // A client gives up after a few failures, so a blocked server costs seconds, not hours.
            for (int i = c; i < total && myFailures < 5; i += connections) {
                // Client c takes requests c, c + connections and so on: with 4 connections and 10
                // requests, client 1 sends numbers 1, 5 and 9. The connection is opened on first
                // use and again after it was dropped.
                if (fd < 0) {
                    fd = connectTo(port);
                }
                // The clock starts after connecting, so the percentiles leave out the TCP connect
                // even when keepAlive is false; the connect does count in the seconds behind the
                // request rate.
                const auto t0 = Clock::now();
                bool closing = false;
                const bool ok = fd >= 0 && exchange(fd, getRequest(target(i), keepAlive), closing);
                const auto t1 = Clock::now();
                if (ok) {
                    times[static_cast<std::size_t>(c)].push_back(
                        std::chrono::duration<double, std::milli>(t1 - t0).count());
                } else {
                    ++failed;
                    ++myFailures;
                }
                // A failed exchange may leave part of its answer unread, which would be taken for
                // the next one, so the connection is replaced.
                if (!ok || !keepAlive || closing) {
                    if (fd >= 0) {
                        ::close(fd);
                    }
                    fd = -1;
                }
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all;
    for (auto& t : times) {
        all.insert(all.end(), t.begin(), t.end());
    }
    return summarise(all, seconds, failed);
}

void print(const char* what, int connections, const Figures& f) {
    std::printf("%-34s %3d conn  %9.0f req/s  p50 %7.3f ms  p99 %8.3f ms  max %8.3f ms  failed %d\n", what, connections,
                f.perSecond, f.p50, f.p99, f.max, f.failed);
    std::fflush(stdout);
}

// Sockets that connect and then either send nothing or trickle a request's
// header one byte at a time, until told to stop; each records when the server
// closed it.
class Hostiles {
public:
    // The threads start in the constructor body, when the atomics declared after slow_ are already
    // initialised. The pause gives the slow senders time to connect before the caller measures.
    Hostiles(int port, int idle, int slow) {
        for (int i = 0; i < idle; ++i) {
            const int fd = connectTo(port);
            if (fd >= 0) {
                idle_.push_back(fd);
            }
        }
        for (int i = 0; i < slow; ++i) {
            slow_.emplace_back([this, port] { trickle(port); });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // stop_ must be set before the joins, or the senders would not end. A connected sender notices
    // it after at most one 100 ms poll.
    ~Hostiles() {
        stop_ = true;
        for (auto& t : slow_) {
            t.join();
        }
        for (int fd : idle_) {
            ::close(fd);
        }
    }
    std::size_t idleOpened() const { return idle_.size(); }
    // Idle sockets the server has closed so far.
    int idleClosed() const {
        int closed = 0;
        for (int fd : idle_) {
            // The zero timeout keeps this from waiting. Readable with recv giving 0 means closed
            // by the server, and -1 an error such as a reset. The descriptors stay in idle_ until
            // the destructor closes them.
            pollfd p{fd, POLLIN, 0};
            char c;
            if (::poll(&p, 1, 0) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) {
                ++closed;
            }
        }
        return closed;
    }
    // Longest time a slow sender kept a connection before the server closed it.
    double longestSlowSeconds() const { return longestSlowMillis_.load() / 1000.0; }
    int slowCut() const { return slowCut_.load(); }

private:
    // Holds one connection after another: when the server cuts one, the sender opens the next at
    // once. So slowCut_ counts cuts, not senders, and can exceed the number of threads.
    void trickle(int port) {
        // The text has no blank line, so the header never ends, even if the index wraps round to
        // the start. At ten bytes a second its 4066 bytes last for more than six minutes.
        static const std::string header = "GET /api/num.php?app_id=zorbity HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " +
                                          std::string(4000, 'a');
        while (!stop_) {
            const int fd = connectTo(port);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            const auto opened = Clock::now();
            std::size_t sent = 0;
            bool cut = false;
            while (!stop_ && !cut) {
                if (::send(fd, header.data() + (sent % header.size()), 1, MSG_NOSIGNAL) != 1) {
                    cut = true;
                }
                ++sent;
                // This poll is also the pause between bytes: it waits the full 100 ms while the
                // server is silent and returns early when the server closes.
                pollfd p{fd, POLLIN, 0};
                char c[256];
                if (::poll(&p, 1, 100) > 0 && ::recv(fd, c, sizeof c, MSG_DONTWAIT) <= 0) {
                    cut = true;
                }
            }
            // A connection ended by stop_ is left out, so the longest time stays 0 if the server
            // cuts none.
            if (cut) {
                ++slowCut_;
                const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - opened).count();
                // Several senders may raise the maximum at once. A failed exchange reloads prev:
                // with 5000 held and 4000 read, another thread's 6000 stored in between ends the
                // loop and is kept.
                long long prev = longestSlowMillis_.load();
                while (held > prev && !longestSlowMillis_.compare_exchange_weak(prev, held)) {
                }
            }
            ::close(fd);
        }
    }

    std::vector<int> idle_;
    std::vector<std::thread> slow_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> longestSlowMillis_{0};
    std::atomic<int> slowCut_{0};
};

Settings parse(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--players") {
            s.players = std::stoi(value);
        } else if (name == "--db") {
            s.db = value;
        } else if (name == "--threads") {
            s.threads = std::stoi(value);
        } else if (name == "--requests") {
            s.requests = std::stoi(value);
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            std::exit(2);
        }
    }
    if (s.db.empty()) {
        // The player count is part of the name, so runs of different sizes use separate files.
        s.db = std::filesystem::temp_directory_path() / ("hf-load-" + std::to_string(s.players) + ".sqlite");
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const Settings settings = parse(argc, argv);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Server and clients share this process, so each held connection costs two descriptors: 1000
    // idle and 50 slow ones need about 2100, more than a common soft limit of 1024. Raising the
    // soft limit up to the hard one needs no privileges.
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    fill(settings.db, settings.players);
    SqliteScoreStore store(settings.db);
    Pseudonymizer pseudonyms("load-test-pseudonym-key-0001");
    PromoFeed promo;
    Api api(store, pseudonyms, promo, {kApp});
    HttpSettings http{.bind = "127.0.0.1", .port = 0, .threads = settings.threads};
    HttpService service(api, nullptr, http);
    // The thread uses service, and through it api and store, so these have to outlive it; the
    // stop() and join() at the end of main see to that.
    std::thread server([&] { service.run(); });
    const int port = service.port();
    std::printf("%d players, %d server threads, %u cores\n", settings.players, settings.threads,
                std::thread::hardware_concurrency());

    std::mt19937 random(7);
    // Drawn ahead from the same range as the fill, so client threads read fixed data instead of
    // sharing a generator. rank() wraps its index: request 4096 asks for the same score as request
    // 0.
    std::vector<std::int64_t> scores(4096);
    std::uniform_int_distribution<std::int64_t> any(0, 2 * static_cast<std::int64_t>(settings.players));
    for (auto& s : scores) {
        s = any(random);
    }
    auto rank = [&](int i) {
        return "/api/pj.php?app_id=zorbity&score=" +
               std::to_string(scores[static_cast<std::size_t>(i) % scores.size()]);
    };
    auto top50 = [](int) { return std::string("/api/top.php?app_id=zorbity&start=1&len=50"); };
    auto count = [](int) { return std::string("/api/num.php?app_id=zorbity"); };

    {
        // The store alone, one caller: the ceiling of any HTTP layer in front of
        // it, since the store serialises its queries.
        const auto started = Clock::now();
        constexpr int kCalls = 20'000;
        for (int i = 0; i < kCalls; ++i) {
            (void)store.rankOf(kApp, scores[static_cast<std::size_t>(i) % scores.size()]);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::printf("store rankOf, called directly: %.1f us each, %.0f /s\n", seconds * 1e6 / kCalls, kCalls / seconds);
        const auto topStarted = Clock::now();
        for (int i = 0; i < kCalls / 10; ++i) {
            (void)store.top(kApp, 1, 50);
        }
        const double topSeconds = std::chrono::duration<double>(Clock::now() - topStarted).count();
        std::printf("store top 50, called directly: %.1f us each\n", topSeconds * 1e6 / (kCalls / 10));
    }
    {
        // The store from several threads at once: reads run side by side.
        for (int threads : {1, 4, 8}) {
            constexpr int kCalls = 4000;
            auto timed = [&](auto&& call) {
                const auto started = Clock::now();
                std::vector<std::thread> callers;
                for (int t = 0; t < threads; ++t) {
                    // With t = 2 the calls get indexes 8000 to 11 999, so the callers do not
                    // repeat each other's numbers. call runs in several threads at once.
                    callers.emplace_back([&, t] {
                        for (int i = 0; i < kCalls; ++i) {
                            call(t * kCalls + i);
                        }
                    });
                }
                for (auto& caller : callers) {
                    caller.join();
                }
                // Calls of the threads taken together: 8 * 4000 = 32 000 calls in 2 s would give
                // 16 000 /s.
                return threads * kCalls / std::chrono::duration<double>(Clock::now() - started).count();
            };
            const double ranks = timed(
                [&](int i) { (void)store.rankOf(kApp, scores[static_cast<std::size_t>(i) % scores.size()]); });
            const double pages = timed([&](int) { (void)store.top(kApp, 1, 50); });
            std::printf("store from %d threads: rankOf %.0f /s, top 50 %.0f /s\n", threads, ranks, pages);
        }
    }
    load(port, 4, 2000, rank); // warm-up
    for (int connections : {4, 16, 64}) {
        // The total stays the same as connections grow: the default 20 000 requests are 5000 per
        // client with 4 connections, but 312 or 313 with 64.
        print("rank (keep-alive)", connections, load(port, connections, settings.requests, rank));
    }
    for (int connections : {4, 16, 64}) {
        print("top 50 (keep-alive)", connections, load(port, connections, settings.requests / 4, top50));
    }
    {
        // Kept pages last only until the next new best: the same pages while
        // one client posts a new best every 10 ms, and as fast as it can.
        for (int pauseMs : {10, 0}) {
            std::atomic<bool> posting{true};
            std::atomic<int> posts{0};
            std::thread poster([&] {
                // Each pass is a load() of one request on a new connection. The score rises with i
                // so that the device beats its own best; with the default fill, 2 000 001 is also
                // just above the highest possible score, 2 000 000. pauseMs is in the device name
                // because i starts at 0 again in the second round, where the first device's best
                // would be in the way.
                for (int i = 0; posting; ++i) {
                    (void)load(port, 1, 1, [&](int) {
                        return "/api/u.php?app_id=zorbity&did=rising-" + std::to_string(pauseMs) +
                               "&score=" + std::to_string(2'000'001 + i);
                    });
                    ++posts;
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                }
            });
            const auto started = Clock::now();
            const Figures f = load(port, 64, settings.requests / 4, top50);
            // The poster sees this after its current post and pause. It must be joined before
            // posting and posts leave their scope, and the join also makes posts final for the
            // rate below.
            posting = false;
            poster.join();
            const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
            char what[64];
            std::snprintf(what, sizeof what, "top 50, %.0f new bests/s", posts / seconds);
            print(what, 64, f);
        }
    }
    print("count, new connection each", 4, load(port, 4, 2000, count, false));

    {
        // hostiles lives to the end of this block, so the three measurements run against a server
        // that is also dealing with its connections.
        Hostiles hostiles(port, 1000, 50);
        std::printf("held: %zu idle sockets, 50 slow senders\n", hostiles.idleOpened());
        print("count, new connection each", 1, load(port, 1, 300, count, false));
        print("count, new connection each", 4, load(port, 4, 1000, count, false));
        print("rank (keep-alive)", 16, load(port, 16, 4000, rank));
        // The counts are read after this further wait but while hostiles still exists, as its
        // destructor closes the idle sockets itself.
        std::this_thread::sleep_for(std::chrono::seconds(7));
        std::printf("after ~8 s: idle sockets closed by the server %d of %zu; slow senders cut %d times, "
                    "longest held %.1f s\n",
                    hostiles.idleClosed(), hostiles.idleOpened(), hostiles.slowCut(), hostiles.longestSlowSeconds());
    }
    // Without stop() the join would wait forever, and leaving main with a joinable thread would
    // end the program through std::terminate.
    service.stop();
    server.join();
    return 0;
}
