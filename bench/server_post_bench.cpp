// Score posts and ranks of holdfast-server beside Redis doing the same, in one
// run and interleaved, over loopback on this machine:
//
//   BM_Post/N  N keep-alive connections posting new bests: the service
//              (/api/u.php, SQLite store) / Redis `ZADD GT` with appendonly yes
//              and appendfsync always (the same promise: an answered best
//              survives a power cut) / Redis with its default persistence
//              (no append-only file, RDB snapshots).
//   BM_Rank/N  the same with ranks: /api/pj.php / Redis `ZCOUNT`.
//
// The service is the built holdfast-server (or HF_BENCH_SERVER, another
// build's, for a before-and-after in one sitting), started here on 127.0.0.1
// with --port 0 and 8 threads; the two redis-servers too, each on a free
// port, every file in temporary folders on the same disk. The stores hold
// HF_BENCH_PLAYERS players first (default 100,000). The three are measured in
// turns of equal size, three rounds, so the machine's load falls on all alike;
// `load` is the load average before and after. HF_BENCH_BEFORE, another
// build's holdfast-server, adds it as a fourth side on a copy of the same
// database (`before_*`, and `x_before`: this build's requests/s over its);
// HF_BENCH_POSTS sets the posts of each side (default 6,000).
#include "server/SqliteScoreStore.h"

#include "RedisServer.h"
#include "ScoreFill.h"
#include "ServerProcess.h"
#include "TempDir.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace hf::server;
using namespace hf::server::test;
using Clock = std::chrono::steady_clock;

constexpr const char* kApp = "zorbity";
constexpr const char* kRanking = "ranking";
constexpr int kRounds = 3;

int envOr(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : otherwise;
}

int players() {
    const char* value = std::getenv("HF_BENCH_PLAYERS");
    return value ? std::atoi(value) : 100'000;
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "server_post_bench: %s\n", why.c_str());
    std::exit(1);
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// The players' scores, the same in every store: 0 … 2 × players.
std::int64_t scoreOf(int player) { return (static_cast<std::int64_t>(player) * 7919) % (2 * players() + 1); }

void fillSqlite(const std::filesystem::path& file) {
    { SqliteScoreStore create(file); }
    bench::fillScores(
        file, kApp, players(), [](int i) { return "device-" + std::to_string(i); }, scoreOf);
}

redisContext* connectRedis(int port) {
    redisContext* ctx = redisConnect("127.0.0.1", port);
    if (!ctx || ctx->err) {
        fail("cannot reach the benchmark's Redis");
    }
    return ctx;
}

void fillRedis(int port) {
    redisContext* ctx = connectRedis(port);
    constexpr int kBatch = 1000;
    for (int first = 0; first < players(); first += kBatch) {
        const int last = std::min(players(), first + kBatch);
        for (int i = first; i < last; ++i) {
            redisAppendCommand(ctx, "ZADD %s %lld device-%d", kRanking, static_cast<long long>(scoreOf(i)), i);
        }
        for (int i = first; i < last; ++i) {
            void* reply = nullptr;
            if (redisGetReply(ctx, &reply) != REDIS_OK) {
                fail("Redis fill failed");
            }
            freeReplyObject(reply);
        }
    }
    redisFree(ctx);
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        fail("cannot connect to the service");
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

// One keep-alive HTTP/1.1 exchange; false unless a whole 200 answer came.
bool exchange(int fd, const std::string& target, std::string& buffer) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        return false;
    }
    buffer.clear();
    char chunk[4096];
    for (;;) {
        const auto end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const auto length = buffer.find("Content-Length: ");
            const std::size_t body = length == std::string::npos
                                         ? 0
                                         : std::strtoul(buffer.c_str() + length + 16, nullptr, 10);
            if (buffer.size() >= end + 4 + body) {
                return buffer.compare(0, 12, "HTTP/1.1 200") == 0;
            }
        }
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// Everything the benchmarks talk to, made once.
struct Targets {
    TempDir dir;
    std::unique_ptr<ServerProcess> service;
    std::unique_ptr<ServerProcess> before; // HF_BENCH_BEFORE's build, if given
    std::unique_ptr<RedisServer> redisAlways;
    std::unique_ptr<RedisServer> redisDefault;

    Targets() {
        const auto started = Clock::now();
        fillSqlite(dir / "scores.db");
        redisAlways = std::make_unique<RedisServer>(RedisServerSettings{.appendOnly = true});
        redisDefault = std::make_unique<RedisServer>(RedisServerSettings{.snapshots = true});
        fillRedis(redisAlways->port());
        fillRedis(redisDefault->port());
        const char* other = std::getenv("HF_BENCH_SERVER");
        const char* earlier = std::getenv("HF_BENCH_BEFORE");
        if (earlier) {
            std::filesystem::copy_file(dir / "scores.db", dir / "before.db");
        }
        service = std::make_unique<ServerProcess>(ServerLaunch{
            .args = {"--bind", "127.0.0.1", "--port", "0", "--threads", "8", "--db", (dir / "scores.db").string()},
            .stderrFile = "/dev/null",
            .binary = other ? other : ""});
        if (earlier) {
            before = std::make_unique<ServerProcess>(ServerLaunch{
                .args = {"--bind", "127.0.0.1", "--port", "0", "--threads", "8", "--db", (dir / "before.db").string()},
                .stderrFile = "/dev/null",
                .binary = earlier});
        }
        std::fprintf(stderr, "%d players in each store in %.1f s\n", players(),
                     std::chrono::duration<double>(Clock::now() - started).count());
    }
};

Targets& targets() {
    static Targets made;
    return made;
}

// One turn: `connections` clients, `perClient` requests each; the latencies
// are added to `micros`, the wall time returned.
using Request = std::function<bool(int client, int index)>;
using Connect = std::function<Request(int client)>;

double turn(int connections, int perClient, const Connect& connect, std::vector<double>& micros) {
    std::vector<Request> clients;
    for (int c = 0; c < connections; ++c) {
        clients.push_back(connect(c));
    }
    std::mutex merge;
    std::atomic<int> failures{0};
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            std::vector<double> mine;
            mine.reserve(static_cast<std::size_t>(perClient));
            for (int i = 0; i < perClient; ++i) {
                const auto sent = Clock::now();
                if (!clients[static_cast<std::size_t>(c)](c, i)) {
                    ++failures;
                }
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
            std::lock_guard lock(merge);
            micros.insert(micros.end(), mine.begin(), mine.end());
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    clients.clear(); // closes the connections
    if (failures > 0) {
        fail(std::to_string(failures.load()) + " requests failed");
    }
    return seconds;
}

Connect overHttp(std::function<std::string(int client, int index)> target, bool before = false) {
    return [target, before](int) -> Request {
        const int port = before ? targets().before->port() : targets().service->port();
        auto fd = std::shared_ptr<int>(new int(connectTo(port)), [](int* f) {
            ::close(*f);
            delete f;
        });
        auto buffer = std::make_shared<std::string>();
        return [fd, buffer, target](int client, int index) { return exchange(*fd, target(client, index), *buffer); };
    };
}

Connect overRedis(const RedisServer& server, std::function<std::string(int client, int index)> command) {
    const int port = server.port();
    return [port, command](int) -> Request {
        auto ctx = std::shared_ptr<redisContext>(connectRedis(port), redisFree);
        return [ctx, command](int client, int index) {
            // The command's words hold no blanks.
            std::vector<std::string> words;
            const std::string line = command(client, index);
            for (std::size_t at = 0; at < line.size();) {
                const std::size_t end = std::min(line.find(' ', at), line.size());
                words.push_back(line.substr(at, end - at));
                at = end + 1;
            }
            std::vector<const char*> argv;
            std::vector<std::size_t> lengths;
            for (const auto& word : words) {
                argv.push_back(word.c_str());
                lengths.push_back(word.size());
            }
            auto* reply = static_cast<redisReply*>(
                redisCommandArgv(ctx.get(), static_cast<int>(argv.size()), argv.data(), lengths.data()));
            const bool ok = reply && reply->type != REDIS_REPLY_ERROR;
            freeReplyObject(reply);
            return ok;
        };
    };
}

double percentile(std::vector<double>& micros, double q) {
    std::sort(micros.begin(), micros.end());
    return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
}

struct Side {
    const char* name;
    Connect connect;
    double seconds = 0;
    std::vector<double> micros{};
};

// The sides in turns, kRounds rounds; requests/s, p50 and p99 of each and the
// service's ratios to the two Redis settings (and to the build before, if given).
void compare(benchmark::State& state, std::vector<Side> sides, int total,
             const std::function<std::string(int client, int index)>& serviceTarget) {
    if (targets().before) {
        sides.push_back(Side{"before", overHttp(serviceTarget, true)});
    }
    const int connections = static_cast<int>(state.range(0));
    const int perClient = std::max(1, total / connections / kRounds);
    targets();
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (Side& side : sides) {
                side.seconds += turn(connections, perClient, side.connect, side.micros);
            }
        }
    }
    std::vector<double> perSecond;
    for (Side& side : sides) {
        perSecond.push_back(static_cast<double>(side.micros.size()) / side.seconds);
        state.counters[std::string(side.name) + "_per_s"] = perSecond.back();
        state.counters[std::string(side.name) + "_p50_us"] = percentile(side.micros, 0.50);
        state.counters[std::string(side.name) + "_p99_us"] = percentile(side.micros, 0.99);
    }
    state.counters["x_always"] = perSecond[0] / perSecond[1];
    state.counters["x_default"] = perSecond[0] / perSecond[2];
    if (sides.size() > 3) {
        state.counters["x_before"] = perSecond[0] / perSecond[3];
    }
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = loadAverage();
}

// New bests only: every post writes. Each client has its own devices, and the
// scores climb above every filled one.
std::atomic<std::int64_t> nextScore{0};

std::string postedScore() { return std::to_string(2 * players() + 1 + nextScore++); }

void BM_Post(benchmark::State& state) {
    auto device = [](int client, int index) {
        return "post-" + std::to_string(client) + "-" + std::to_string(index % 4);
    };
    auto post = [device](int client, int index) {
        return "/api/u.php?app_id=zorbity&did=" + device(client, index) + "&score=" + postedScore();
    };
    compare(state,
            {{"service", overHttp(post)},
             {"redis_always", overRedis(*targets().redisAlways,
                                        [device](int client, int index) {
                                            return std::string("ZADD ") + kRanking + " GT " + postedScore() + " " +
                                                   device(client, index);
                                        })},
             {"redis_default", overRedis(*targets().redisDefault,
                                         [device](int client, int index) {
                                             return std::string("ZADD ") + kRanking + " GT " + postedScore() + " " +
                                                    device(client, index);
                                         })}},
            envOr("HF_BENCH_POSTS", 6000), post);
}
BENCHMARK(BM_Post)->Arg(1)->Arg(16)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

std::string rankedScore(int client, int index) { return std::to_string(scoreOf(client * 1009 + index * 7)); }

void BM_Rank(benchmark::State& state) {
    auto rank = [](int client, int index) { return "/api/pj.php?app_id=zorbity&score=" + rankedScore(client, index); };
    compare(state,
            {{"service", overHttp(rank)},
             {"redis_always", overRedis(*targets().redisAlways,
                                        [](int client, int index) {
                                            return std::string("ZCOUNT ") + kRanking + " (" +
                                                   rankedScore(client, index) + " +inf";
                                        })},
             {"redis_default", overRedis(*targets().redisDefault,
                                         [](int client, int index) {
                                             return std::string("ZCOUNT ") + kRanking + " (" +
                                                    rankedScore(client, index) + " +inf";
                                         })}},
            30000, rank);
}
BENCHMARK(BM_Rank)->Arg(1)->Arg(16)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
