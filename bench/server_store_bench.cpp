// Both score stores at 1,000,000 players of one app (scores 0 … 2,000,000, many
// ties): store calls made directly, then rank and top requests over loopback
// HTTP against one and four service instances on the same store. The Redis
// store runs on a redis-server that this program starts on 127.0.0.1 with its
// data in a temporary folder. The HTTP runs report requests per second and the
// 50th and 99th percentile of the request time, from bounded request counts.
#include "server/Api.h"
#include "server/HttpService.h"
#include "server/PromoFeed.h"
#include "server/Pseudonym.h"
#include "server/RedisScoreStore.h"
#include "server/RequestLog.h"
#include "server/SqliteScoreStore.h"

#include "ScoreFill.h"

#include "RedisServer.h"

#include <benchmark/benchmark.h>
#include <hiredis/hiredis.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace hf::server;

// The page starts further down (500,000 and 999,951) are written out for this count, so a smaller
// one would make the last pages short or empty unless they change too.
constexpr int kPlayers = 1'000'000;
// The HTTP paths below spell this name out again, so a new name has to go there as well.
constexpr const char* kApp = "zorbity";
constexpr int kClients = 16;
// With 16 clients this makes 32,000 requests per HTTP run, however many instances share them.
constexpr int kRequestsPerClient = 2000;

// Ends the process, so callers go on after their check as if the failed case could not occur.
void fail(const std::string& what) {
    std::fprintf(stderr, "server_store_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string deviceName(int i) { return "device-" + std::to_string(i); }

// The fixed seed gives the same scores on every run with the same standard library, which keeps
// runs comparable. A million draws from 2,000,001 values make ties common.
std::vector<std::int64_t> drawScores() {
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::int64_t> score(0, 2'000'000);
    std::vector<std::int64_t> scores(kPlayers);
    for (auto& s : scores) {
        s = score(random);
    }
    return scores;
}

// Both stores are filled from the one `scores` vector, so their answers and timings concern the
// same players. `scores` is indexed by player, `descending` by place, best first.
struct Data {
    std::vector<std::int64_t> scores = drawScores(); // by player
    std::vector<std::int64_t> descending;
    hf::server::test::TempDir dir;
    std::unique_ptr<hf::server::test::RedisServer> redis;

    Data() {
        descending = scores;
        // Sorting through reverse iterators puts the largest score at index 0.
        std::sort(descending.rbegin(), descending.rend());
        fillSqlite();
        fillRedis();
    }

    std::filesystem::path sqliteFile() const { return dir / "scores.db"; }

    // One transaction straight through SQL; the store's triggers fill its counts.
    void fillSqlite() {
        const auto started = std::chrono::steady_clock::now();
        // The temporary store is destroyed at the end of this statement, so the tables and
        // triggers exist and the store is closed again before the rows are written.
        SqliteScoreStore{sqliteFile()}; // the schema
        bench::fillScores(
            sqliteFile(), kApp, kPlayers, deviceName, [this](int i) { return scores[static_cast<std::size_t>(i)]; }, 1);
        std::fprintf(stderr, "sqlite: %d players in %.1f s\n", kPlayers,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    // The keys the Redis store keeps, written in pipelined batches, with the
    // same arrival order as the SQLite rows.
    void fillRedis() {
        const auto started = std::chrono::steady_clock::now();
        redis = std::make_unique<hf::server::test::RedisServer>();
        redisContext* ctx = redisConnect("127.0.0.1", redis->port());
        if (ctx == nullptr || ctx->err != 0) {
            fail("cannot reach the benchmark's Redis");
        }
        // In Redis Cluster only the text within the braces is hashed, so all keys of one app share
        // a slot. The ranking key here becomes `holdfast:{zorbity}:ranking`.
        const std::string base = std::string("holdfast:{") + kApp + "}:";
        constexpr int kBatch = 2000;
        for (int i = 0; i < kPlayers; i += kBatch) {
            const int end = std::min(kPlayers, i + kBatch);
            for (int k = i; k < end; ++k) {
                char arrival[24];
                // Redis orders members of equal score by their bytes, so the arrival number is
                // padded with zeros to sort as a number: player 0 gets eighteen zeros and a 1, and
                // 10 sorts after 9. Nineteen digits and the terminator fit the 24 bytes.
                std::snprintf(arrival, sizeof arrival, "%019d", k + 1);
                const std::string member = std::string(arrival) + ":" + deviceName(k);
                // Sorted sets run from the lowest score up, so the negated score puts the best
                // player first: 2,000,000 is stored as -2000000. Among ties the earlier arrival
                // then leads.
                const std::string score = std::to_string(-scores[static_cast<std::size_t>(k)]);
                const std::string did = deviceName(k);
                // This only queues the command in the client's output buffer; the reply has to be
                // collected later, in the same order.
                redisAppendCommand(ctx, "ZADD %s %s %s", (base + "ranking").c_str(), score.c_str(), member.c_str());
                redisAppendCommand(ctx, "HSET %s %s %s", (base + "entries").c_str(), did.c_str(), member.c_str());
            }
            // Two commands were queued per player, so a full batch of 2,000 players owes 4,000
            // replies. The first read also sends the queued commands. Asking for more replies than
            // are owed would block.
            for (int k = 0; k < 2 * (end - i); ++k) {
                void* reply = nullptr;
                if (redisGetReply(ctx, &reply) != REDIS_OK) {
                    fail("Redis fill failed");
                }
                freeReplyObject(reply);
            }
        }
        // The counter stands at the last arrival number used above, since player k got k + 1.
        redis->command({"SET", base + "arrivals", std::to_string(kPlayers)});
        redisFree(ctx);
        std::fprintf(stderr, "redis: %d players in %.1f s\n", kPlayers,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    // Fraction 0 gives the best score and 1 the lowest; the index is cut down, so 0.5 of a million
    // players reads index 499,999. Fractions outside 0 to 1 would read beyond the vector.
    std::int64_t scoreAt(double fraction) const {
        return descending[static_cast<std::size_t>(fraction * static_cast<double>(descending.size() - 1))];
    }
};

// The first call fills both stores, which takes long, so benchmarks call it before their timed
// loop.
Data& data() {
    static Data instance;
    return instance;
}

// The values travel as plain integer benchmark arguments and are cast back from `state.range(0)`.
enum Kind : int { kSqlite = 0, kRedis = 1 };

// Each call opens a separate store object on the same data, which is how several instances come to
// share one store. The pool size matters to Redis alone.
std::unique_ptr<ScoreStore> openStore(Kind kind, int poolSize) {
    if (kind == kSqlite) {
        return std::make_unique<SqliteScoreStore>(data().sqliteFile());
    }
    return std::make_unique<RedisScoreStore>(RedisSettings{.port = data().redis->port(), .poolSize = poolSize});
}

const char* kindName(Kind kind) { return kind == kSqlite ? "sqlite" : "redis"; }

// Keeps one open store per kind for the direct calls, so opening it and checking its player count
// happen once and outside the timed loops. The check also catches a fill that came out incomplete.
ScoreStore& directStore(Kind kind) {
    static std::map<int, std::unique_ptr<ScoreStore>> stores;
    auto& store = stores[kind];
    if (!store) {
        store = openStore(kind, 1);
        if (store->playerCount(kApp) != kPlayers) {
            fail(std::string(kindName(kind)) + " store does not count every player");
        }
    }
    return *store;
}

// --- store, called directly --------------------------------------------------

// Args: store kind, position of the asked score in percent (0 = best).
void BM_StoreRank(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    ScoreStore& store = directStore(kind);
    const std::int64_t score = data().scoreAt(static_cast<double>(state.range(1)) / 100.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.rankOf(kApp, score));
    }
    state.SetLabel(kindName(kind));
}
BENCHMARK(BM_StoreRank)->ArgsProduct({{kSqlite, kRedis}, {0, 50, 100}});

// Args: store kind, start; len 50.
void BM_StoreTop50(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    ScoreStore& store = directStore(kind);
    for (auto _ : state) {
        auto page = store.top(kApp, state.range(1), 50);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetLabel(kindName(kind));
}
// The last start still yields a full page: 999,951 to 1,000,000 is 50 places.
BENCHMARK(BM_StoreTop50)->ArgsProduct({{kSqlite, kRedis}, {1, 500'000, 999'951}});

// --- over loopback HTTP, one or four instances --------------------------------

struct Instance {
    std::unique_ptr<ScoreStore> store;
    Pseudonymizer pseudonyms{"benchmark-pseudonym-key-0001"};
    PromoFeed promo;
    std::unique_ptr<Api> api;
    std::unique_ptr<HttpService> service;
    std::thread thread;

    Instance(Kind kind, LogSink& log) {
        store = openStore(kind, 8);
        api = std::make_unique<Api>(*store, pseudonyms, promo, std::vector<std::string>{kApp});
        // Port 0 lets the system choose a free port, so several instances can run at once; clients
        // ask `port()` for it.
        service = std::make_unique<HttpService>(*api, &log, HttpSettings{.bind = "127.0.0.1", .port = 0, .threads = 8});
        thread = std::thread([this] { service->run(); });
    }
    ~Instance() {
        // Stopping first lets `run()` return, so the join can finish. Destroying a thread that is
        // still joinable would terminate the program.
        service->stop();
        thread.join();
    }
};

struct Fleet {
    std::FILE* logFile = std::fopen("/dev/null", "w");
    LogSink log{logFile};
    std::vector<std::unique_ptr<Instance>> instances;
    Fleet(Kind kind, int count) {
        for (int i = 0; i < count; ++i) {
            instances.push_back(std::make_unique<Instance>(kind, log));
        }
    }
    ~Fleet() {
        // The services hold a pointer to the log, so they are stopped and destroyed before its
        // file is closed. Left to member destruction, they would go only after this body.
        instances.clear();
        std::fclose(logFile);
    }
};

// kClients keep-alive clients spread over the instances, kRequestsPerClient
// requests each; targets drawn by `target`.
template <class Target> void loadFleet(benchmark::State& state, Target target) {
    const auto kind = static_cast<Kind>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    // Fills the stores ahead of the timed loop, and before the client threads use the data.
    data();
    Fleet fleet(kind, count);
    std::vector<double> micros;
    std::mutex merge;
    std::int64_t failures = 0;
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1",
                                       fleet.instances[static_cast<std::size_t>(c % count)]->service->port());
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                client.set_read_timeout(10);
                // Seeding by client number gives each client its own sequence, repeated in every
                // run, so both stores and both fleet sizes face the same requests.
                std::mt19937_64 random(static_cast<std::uint64_t>(c));
                std::vector<double> mine;
                std::int64_t failed = 0;
                for (int i = 0; i < kRequestsPerClient; ++i) {
                    // The path is made before the clock starts, so drawing it is not part of the
                    // request time.
                    const std::string path = target(random);
                    const auto started = std::chrono::steady_clock::now();
                    auto result = client.Get(path.c_str());
                    mine.push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
                    if (!result || result->status != 200) {
                        ++failed;
                    }
                }
                // Samples are gathered per thread and merged once at the end, so clients don't
                // contend for the lock between requests. It guards both `micros` and `failures`.
                std::lock_guard lock(merge);
                micros.insert(micros.end(), mine.begin(), mine.end());
                failures += failed;
            });
        }
        for (auto& client : clients) {
            client.join();
        }
    }
    std::sort(micros.begin(), micros.end());
    // Needs sorted, non-empty samples. With 32,000 of them, 0.99 × 31,999 is cut down to index
    // 31,679.
    auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.SetItemsProcessed(static_cast<std::int64_t>(micros.size()));
    state.SetLabel(std::string(kindName(kind)) + ", " + std::to_string(count) + " instance(s)");
    if (failures > 0) {
        state.SkipWithError("requests failed");
    }
}

void BM_HttpRank(benchmark::State& state) {
    loadFleet(state, [](std::mt19937_64& random) {
        // The remainder runs from 0 to 10,000 inclusive, so both the best and the lowest score can
        // be asked for; 2,500 gives fraction 0.25.
        const double fraction = static_cast<double>(random() % 10001) / 10000.0;
        return "/api/pj.php?app_id=zorbity&score=" + std::to_string(data().scoreAt(fraction));
    });
}
// A single iteration keeps the request count bounded. Real time is needed for the rate because the
// main thread mostly waits in `join`, using little CPU time itself.
BENCHMARK(BM_HttpRank)->ArgsProduct({{kSqlite, kRedis}, {1, 4}})->Iterations(1)->UseRealTime();

void BM_HttpTop50(benchmark::State& state) {
    loadFleet(state, [](std::mt19937_64& random) {
        // Starts range from 1 to 999,951, so every requested page can be full.
        return "/api/top.php?app_id=zorbity&len=50&start=" + std::to_string(1 + random() % 999'951);
    });
}
BENCHMARK(BM_HttpTop50)->ArgsProduct({{kSqlite, kRedis}, {1, 4}})->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
