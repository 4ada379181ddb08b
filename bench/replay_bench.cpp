// Checking replays: the service's check (a fresh game context, the run played
// again headless from the replay) of bot runs recorded by the game under the
// driver, with the size of their files. Counters: minutes of play per replay,
// replay bytes per minute of play, check time per minute of play, and checks
// per second on the one core the check runs on.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ReplayCheck.h"
#include "code/Replay.h"
#include "engine/Context.h"
#include "engine/Resources.h"
#include "engine/backends/Backends.h"

namespace {

namespace fs = std::filesystem;

struct Recorded {
    std::string bytes;
    code::Replay replay;
};

// A bot run of the seed, recorded by the game itself (replays/best.hfr).
Recorded record(int seed) {
    const fs::path dir = fs::temp_directory_path() / ("hf-replay-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "script.txt") << "frames 3\ndown 160 300\nup 160 300\nframes 20\ndown 160 310\n"
                                         "up 160 310\nframes 15\nbot 600\nup 160 400\nframes 60\nquit\n";
    const std::string cmd = std::string(HF_GAME_EXE) + " --headless --seed " + std::to_string(seed) + " --script " +
                            (dir / "script.txt").string() + " --data-dir " + (dir / "data").string() +
                            " --leaderboard-url http://127.0.0.1:1 > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(dir / "data" / "replays" / "best.hfr", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    fs::remove_all(dir);
    Recorded r{s.str(), {}};
    if (auto read = code::decodeReplay(r.bytes); read.replay) r.replay = *read.replay;
    return r;
}

void BM_CheckReplay(benchmark::State& state) {
    static std::map<int, Recorded> recorded;
    const int seed = static_cast<int>(state.range(0));
    if (!recorded.count(seed)) recorded[seed] = record(seed);
    const Recorded& run = recorded[seed];
    if (run.bytes.empty()) {
        state.SkipWithError("no replay recorded");
        return;
    }
    engine::setResourceRoot(HF_TEST_RES_DIR);
    const fs::path dir = fs::temp_directory_path() / ("hf-replay-check-" + std::to_string(::getpid()));
    for (auto _ : state) {
        fs::create_directories(dir);
        ReplayVerdict v;
        {
            engine::ContextOptions options;
            options.dataDir = dir.string();
            options.seed = 1;
            engine::Context context(engine::backends::headless(), std::move(options));
            engine::ContextScope scope(context);
            std::streambuf* out = std::cout.rdbuf(nullptr);
            v = checkReplay(run.replay);
            std::cout.rdbuf(out);
        }
        fs::remove_all(dir);
        if (!v.verified) {
            state.SkipWithError(v.reason.c_str());
            return;
        }
    }
    const double minutes = run.replay.endFrame / 1800.0;
    state.counters["play_min"] = minutes;
    state.counters["score"] = run.replay.score;
    state.counters["bytes_per_min"] = static_cast<double>(run.bytes.size()) / minutes;
    state.counters["checks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
    state.counters["s_per_play_min"] = benchmark::Counter(static_cast<double>(state.iterations()) * minutes,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Seeds whose bot runs last from one to a few minutes.
BENCHMARK(BM_CheckReplay)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckReplay)->Arg(9)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
