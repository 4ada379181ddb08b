// holdfast-server at 100 000 stored players: store queries called directly, the
// request layer without sockets, and requests over loopback HTTP (keep-alive
// clients, bounded iteration counts).
#include "server/Api.h"
#include "server/HttpService.h"
#include "server/PromoFeed.h"
#include "server/Pseudonym.h"
#include "server/RequestLog.h"
#include "server/SqliteScoreStore.h"

#include "ScoreFill.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace hf::server;

constexpr int kPlayers = 100'000;
constexpr const char* kApp = "zorbity";

std::string deviceName(int i) { return "device-" + std::to_string(i); }

// One database of kPlayers players, filled once for all benchmarks.
struct Populated {
    std::filesystem::path dir;
    std::unique_ptr<SqliteScoreStore> store;
    // Sorted from highest to lowest after the fill, so an index is a rank position; scoreAt()
    // depends on that order.
    std::vector<std::int64_t> scoresDescending;
    Pseudonymizer pseudonyms{"benchmark-pseudonym-key-0001"};
    PromoFeed promo;
    std::unique_ptr<Api> api;
    double fillSeconds = 0;

    Populated() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hfbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = pattern;
        const auto file = dir / "scores.db";
        store = std::make_unique<SqliteScoreStore>(file); // creates the schema
        // The schema must exist before the fill writes to the file, but this store is given up
        // first so that it does not hold the database during the load.
        store.reset();
        // Scores up to 200 000 over 100 000 players: many ties, as in a real game.
        // Loaded in one transaction straight through SQL (one submit is one
        // commit, see BM_StoreSubmitImproved); the store's triggers still fill
        // the rank counts row by row.
        std::mt19937_64 random(42);
        std::uniform_int_distribution<std::int64_t> score(0, 200'000);
        const auto started = std::chrono::steady_clock::now();
        bench::fillScores(file, kApp, kPlayers, deviceName, [&](int) {
            const std::int64_t s = score(random);
            scoresDescending.push_back(s);
            return s;
        });
        fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::sort(scoresDescending.rbegin(), scoresDescending.rend());
        store = std::make_unique<SqliteScoreStore>(file);
        // Device names and page positions below assume exactly kPlayers players, so a wrong count
        // ends the program instead of giving misleading times.
        if (store->playerCount(kApp) != kPlayers) {
            std::fprintf(stderr, "expected %d players, the store counts %lld\n", kPlayers,
                         static_cast<long long>(store->playerCount(kApp)));
            std::exit(1);
        }
        api = std::make_unique<Api>(*store, pseudonyms, promo, std::vector<std::string>{kApp});
    }
    // The Api was built on *store, so it goes first, and the store is gone before its directory is
    // removed. The error_code overload keeps a failed removal from throwing out of the destructor.
    ~Populated() {
        api.reset();
        store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // The score held by the player at this rank position (0 = best).
    std::int64_t scoreAt(double fraction) const {
        // fraction must lie in 0..1. With 100 000 scores, 0.5 gives 0.5 * 99 999 = 49 999.5, cut
        // to index 49 999, and 1.0 gives the last index, 99 999. On an empty vector size() - 1
        // would wrap around; the count check in the constructor rules that out.
        auto index = static_cast<std::size_t>(fraction * (scoresDescending.size() - 1));
        return scoresDescending[index];
    }
};

// The first call does the whole fill, later ones return the same object. If several threads arrive
// first, C++ lets one initialise the static while the others wait.
Populated& populated() {
    static Populated instance;
    return instance;
}

// --- store, called directly ------------------------------------------------

// Arg: position of the asked score in the ranking, in percent (0 = best).
void BM_StoreRankOf(benchmark::State& state) {
    auto& p = populated();
    const std::int64_t score = p.scoreAt(static_cast<double>(state.range(0)) / 100.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.store->rankOf(kApp, score));
    }
    state.counters["rank"] = static_cast<double>(p.store->rankOf(kApp, score));
}
BENCHMARK(BM_StoreRankOf)->Arg(0)->Arg(1)->Arg(50)->Arg(100);

void BM_StorePlayerCount(benchmark::State& state) {
    auto& p = populated();
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.store->playerCount(kApp));
    }
}
BENCHMARK(BM_StorePlayerCount);

// Args: start, len.
void BM_StoreTop(benchmark::State& state) {
    auto& p = populated();
    for (auto _ : state) {
        auto entries = p.store->top(kApp, state.range(0), state.range(1));
        benchmark::DoNotOptimize(entries.data());
    }
}
// The last pair reaches the end of the filled ranking: 99 951 + 50 - 1 = 100 000.
BENCHMARK(BM_StoreTop)->Args({1, 50})->Args({1, 100})->Args({50'000, 50})->Args({99'951, 50});

void BM_StoreSubmitUnchanged(benchmark::State& state) {
    auto& p = populated();
    int i = 0;
    // i wraps from 99 999 to 0, so each name belongs to a filled player however many iterations
    // the library picks. Building the name is part of the measured time.
    for (auto _ : state) {
        // A score of 0 never beats a stored best.
        benchmark::DoNotOptimize(p.store->submit(kApp, deviceName(i++ % kPlayers), 0, 1));
    }
}
BENCHMARK(BM_StoreSubmitUnchanged);

void BM_StoreSubmitImproved(benchmark::State& state) {
    auto& p = populated();
    std::int64_t score = 300'000; // above every generated score, rising
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.store->submit(kApp, "bench-climber", ++score, 1));
    }
}
BENCHMARK(BM_StoreSubmitImproved);

// --- request layer without sockets ----------------------------------------

void BM_ApiTop50(benchmark::State& state) {
    auto& p = populated();
    const QueryParams params = {{"app_id", kApp}, {"start", "1"}, {"len", "50"}};
    for (auto _ : state) {
        Reply reply = p.api->handle("GET", "/api/top.php", params);
        benchmark::DoNotOptimize(reply.body.data());
    }
}
BENCHMARK(BM_ApiTop50);

void BM_Pseudonym(benchmark::State& state) {
    auto& p = populated();
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.pseudonyms.pseudonym(kApp, "device-12345"));
    }
}
BENCHMARK(BM_Pseudonym);

// --- over loopback HTTP ----------------------------------------------------

struct RunningServer {
    std::FILE* logFile = std::fopen("/dev/null", "w");
    LogSink log{logFile};
    std::unique_ptr<HttpService> service;
    std::thread thread;

    // Calling populated() in here completes that static before this one. Statics are destroyed in
    // reverse order, so the server stops before the Api and store it uses go away. Port 0 lets the
    // system choose a free port, which httpLoop() reads back.
    RunningServer() {
        service = std::make_unique<HttpService>(*populated().api, &log,
                                                HttpSettings{.bind = "127.0.0.1", .port = 0, .threads = 8});
        thread = std::thread([this] { service->run(); });
    }
    // stop() has to come before join(), which waits for run() to return. logFile is closed last
    // because the log handed to the service is built on it.
    ~RunningServer() {
        service->stop();
        thread.join();
        service.reset();
        std::fclose(logFile);
    }
};

RunningServer& runningServer() {
    static RunningServer instance;
    return instance;
}

// Each benchmark thread enters here by itself and makes its own client, so Threads(4) means four
// clients on one shared server.
void httpLoop(benchmark::State& state, const std::string& target) {
    const int port = runningServer().service->port();
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(10);
    std::int64_t failures = 0;
    for (auto _ : state) {
        auto result = client.Get(target.c_str());
        // An empty result means no answer at all, for example a timeout. The loop still runs to
        // its end, but a single failure marks the whole run as an error.
        if (!result || result->status != 200) {
            ++failures;
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (failures > 0) {
        state.SkipWithError("requests failed");
    }
}

// Rank of a median score: a count over half the index.
void BM_HttpRankMedian(benchmark::State& state) {
    httpLoop(state, "/api/pj.php?app_id=zorbity&score=" + std::to_string(populated().scoreAt(0.5)));
}
// The server works in other threads, so the CPU time of the client thread would miss most of the
// wait; real time includes it.
BENCHMARK(BM_HttpRankMedian)->Iterations(2000)->UseRealTime();
// The iteration count holds per thread: 4 threads with 1000 iterations send 4000 requests.
BENCHMARK(BM_HttpRankMedian)->Iterations(1000)->Threads(4)->UseRealTime();

void BM_HttpRankTop(benchmark::State& state) {
    httpLoop(state, "/api/pj.php?app_id=zorbity&score=" + std::to_string(populated().scoreAt(0.0)));
}
BENCHMARK(BM_HttpRankTop)->Iterations(5000)->UseRealTime();
BENCHMARK(BM_HttpRankTop)->Iterations(2500)->Threads(4)->UseRealTime();

void BM_HttpTop50(benchmark::State& state) { httpLoop(state, "/api/top.php?app_id=zorbity&start=1&len=50"); }
BENCHMARK(BM_HttpTop50)->Iterations(5000)->UseRealTime();
BENCHMARK(BM_HttpTop50)->Iterations(2500)->Threads(4)->UseRealTime();

void BM_HttpPlayerCount(benchmark::State& state) { httpLoop(state, "/api/num.php?app_id=zorbity"); }
BENCHMARK(BM_HttpPlayerCount)->Iterations(2000)->UseRealTime();

// Sent as a GET, like the other targets of httpLoop(). device-77 is a filled player and 0 cannot
// beat its best, so repeated requests leave the ranking as it was.
void BM_HttpPostUnchanged(benchmark::State& state) {
    httpLoop(state, "/api/u.php?app_id=zorbity&did=device-77&score=0");
}
BENCHMARK(BM_HttpPostUnchanged)->Iterations(5000)->UseRealTime();
BENCHMARK(BM_HttpPostUnchanged)->Iterations(2500)->Threads(4)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv; whatever remains is unknown and ends
    // the program before the costly fill.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // This call triggers the fill, which keeps it out of the first benchmark's time.
    std::fprintf(stderr, "filled %d players in %.2f s\n", kPlayers, populated().fillSeconds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
