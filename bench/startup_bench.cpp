// Whole-program start-up and memory, the game beside a bare SDL window, each
// iteration one of each, as fresh processes:
//  - to the first menu frame: `holdfast --quit-after-frames 1` against
//    `bare_window` (anchors/bare_window.cpp, linked to SDL alone), a bare SDL
//    window of the game's size that presents one cleared frame with
//    SDL's own choice of renderer (the accelerated one: OpenGL, on llvmpipe
//    under Xvfb), and as a bare window on SDL's software renderer (what the
//    game takes where OpenGL runs on the CPU); all from spawn to exit, so all
//    include loading, start and teardown;
//  - peak memory (the child's maximum resident set) and CPU time of the same
//    runs, and of 90 and 300 frames (3 s, 10 s) of the menu against as many
//    bare frames;
//  - the same runs to their first frame presented (first_ms, bare_first_ms,
//    sw_first_ms), as anchors/first_present.c, preloaded into each, notes it:
//    what a player waits for, without the teardown; and the peak memory until
//    then (first_MB, sw_first_MB);
//  - the first of these again with the game told to take the accelerated
//    renderer;
//  - peak memory of a headless run that takes a shot.
// Without a display (no DISPLAY or WAYLAND_DISPLAY) both use SDL's offscreen
// video driver. The game talks to a closed local port, so no request waits.
// HF_BENCH_GAME names another build's holdfast to measure instead (before and
// after a change, in one run each); HF_BENCH_GAME_ARGS adds options to each of
// its window runs (e.g. "--renderer accelerated"), split at spaces.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <SDL2/SDL.h>

#include "engine/App.h"
#include "engine/Runtime.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    double ms = 0;
    double firstMs = 0; // spawn to the first frame presented; 0 when none was
    double firstMb = 0; // peak resident size until then
    double cpuMs = 0;
    double peakMb = 0;
    bool ok = false;
};

// Where a child notes its first frame (anchors/first_present.cpp).
const std::string& firstPresentFile() {
    static const std::string file =
        (fs::temp_directory_path() / ("hf-first-present-" + std::to_string(::getpid()))).string();
    return file;
}

// The benchmark's environment, with first_present preloaded into the children.
std::vector<char*> childEnvironment() {
    static std::vector<std::string> own;
    if (own.empty()) {
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "HF_FIRST_PRESENT_FILE=", 22) != 0)
                own.emplace_back(*e);
        own.push_back(std::string("LD_PRELOAD=") + HF_FIRST_PRESENT);
        own.push_back("HF_FIRST_PRESENT_FILE=" + firstPresentFile());
    }
    std::vector<char*> env;
    for (auto& e : own) env.push_back(e.data());
    env.push_back(nullptr);
    return env;
}

// Runs argv to its end with output discarded, through child_usage: its peak
// memory and CPU time are the program's own (see anchors/child_usage.cpp).
Outcome run(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(HF_CHILD_USAGE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    Outcome o;
    std::vector<char*> env = childEnvironment();
    std::remove(firstPresentFile().c_str());
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), env.data()) == 0;
    ::close(out[1]);
    std::string report;
    char chunk[128];
    for (ssize_t n; spawned && (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (spawned && ::waitpid(pid, &status, 0) == pid) {
        o.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        long maxrssKb = 0, cpuUs = 0;
        int exitCode = -1;
        if (std::sscanf(report.c_str(), "%ld %ld %d", &maxrssKb, &cpuUs, &exitCode) == 3) {
            o.peakMb = static_cast<double>(maxrssKb) / 1024.0;
            o.cpuMs = static_cast<double>(cpuUs) / 1000.0;
            o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && exitCode == 0;
        }
        // steady_clock is CLOCK_MONOTONIC here, the clock the child noted.
        long long presentedNs = 0;
        long peakKb = 0;
        if (std::FILE* f = std::fopen(firstPresentFile().c_str(), "r")) {
            if (std::fscanf(f, "%lld %ld", &presentedNs, &peakKb) == 2)
                o.firstMb = static_cast<double>(peakKb) / 1024.0;
            if (presentedNs > 0)
                o.firstMs = static_cast<double>(
                                presentedNs -
                                std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count()) /
                            1e6;
            std::fclose(f);
        }
    }
    posix_spawn_file_actions_destroy(&files);
    return o;
}

std::string game() {
    const char* other = std::getenv("HF_BENCH_GAME");
    return other && *other ? other : HF_GAME_EXE;
}

class DataDir {
public:
    DataDir() {
        std::string p = (fs::temp_directory_path() / "hf-startbench-XXXXXX").string();
        if (!::mkdtemp(p.data())) std::abort();
        dir_ = p;
    }
    ~DataDir() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path() const { return dir_.string(); }
    // A fresh store each time, as at a first start.
    std::string fresh() const {
        std::error_code ec;
        fs::remove_all(dir_ / "d", ec);
        return (dir_ / "d").string();
    }

private:
    fs::path dir_;
};

std::vector<std::string> gameWindow(const DataDir& d, int frames, const char* renderer = nullptr) {
    std::vector<std::string> args{game(),
                                  "--quit-after-frames",
                                  std::to_string(frames),
                                  "--data-dir",
                                  d.fresh(),
                                  "--leaderboard-url",
                                  "http://127.0.0.1:1",
                                  "--promo-url",
                                  "http://127.0.0.1:1"};
    if (renderer) args.insert(args.end(), {"--renderer", renderer});
    if (const char* extra = std::getenv("HF_BENCH_GAME_ARGS")) {
        std::string word;
        for (const char* c = extra;; ++c) {
            if (*c == ' ' || *c == '\0') {
                if (!word.empty()) args.push_back(word);
                word.clear();
                if (*c == '\0') break;
            } else {
                word += *c;
            }
        }
    }
    return args;
}

// The window's size by the game's rule, on this display; worked out once here,
// so the bare window needs nothing but SDL.
std::pair<int, int> gameWindowSize() {
    static const std::pair<int, int> size = [] {
        SDL_Rect usable{0, 0, 1280, 1024};
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
            SDL_Quit();
        }
        const float scale = engine::chooseWindowScale(usable.w, usable.h);
        return std::pair<int, int>{static_cast<int>(engine::kContentWidth * scale),
                                   static_cast<int>(engine::kContentHeight * scale)};
    }();
    return size;
}

// renderer: "default" (SDL's choice) or "software".
std::vector<std::string> bareWindow(int frames, const char* renderer = "default") {
    const auto [width, height] = gameWindowSize();
    return {HF_BARE_WINDOW, std::to_string(frames), renderer, std::to_string(width), std::to_string(height)};
}

// Game, bare window, bare software window, interleaved.
void compare(benchmark::State& state, const std::vector<std::string>& game, int frames) {
    const std::vector<std::string> bare = bareWindow(frames), soft = bareWindow(frames, "software");
    struct Sum {
        double ms = 0, first = 0, cpu = 0, mb = 0, firstMb = 0;
        void add(const Outcome& o) {
            ms += o.ms;
            first += o.firstMs;
            cpu += o.cpuMs;
            mb = std::max(mb, o.peakMb);
            firstMb = std::max(firstMb, o.firstMb);
        }
    } g, b, sw;
    for (auto _ : state) {
        Outcome og = run(game), ob = run(bare), os = run(soft);
        if (!og.ok || !ob.ok || !os.ok) {
            state.SkipWithError(!og.ok ? "the game did not exit cleanly" : "a bare window did not exit cleanly");
            return;
        }
        state.SetIterationTime(og.ms / 1000.0);
        g.add(og);
        b.add(ob);
        sw.add(os);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = b.ms / n;
    state.counters["ratio"] = g.ms / b.ms;
    state.counters["game_MB"] = g.mb;
    state.counters["bare_MB"] = b.mb;
    state.counters["mem_ratio"] = g.mb / b.mb;
    state.counters["game_cpu_ms"] = g.cpu / n;
    state.counters["bare_cpu_ms"] = b.cpu / n;
    state.counters["sw_ms"] = sw.ms / n;
    state.counters["sw_MB"] = sw.mb;
    state.counters["sw_cpu_ms"] = sw.cpu / n;
    // Spawn to the first frame presented, teardown and exit left out.
    state.counters["first_ms"] = g.first / n;
    state.counters["bare_first_ms"] = b.first / n;
    state.counters["sw_first_ms"] = sw.first / n;
    if (sw.first > 0) state.counters["first_ratio_sw"] = g.first / sw.first;
    // Peak resident size up to the first frame presented (what loads after
    // it, such as libcurl, left out).
    state.counters["first_MB"] = g.firstMb;
    state.counters["sw_first_MB"] = sw.firstMb;
}

void BM_StartUpToFirstFrame(benchmark::State& state) {
    DataDir d;
    compare(state, gameWindow(d, 1), 1);
}
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The same with the game on the accelerated renderer whatever the driver
// (OpenGL on llvmpipe under Xvfb): what the automatic choice saves.
void BM_StartUpToFirstFrameAccelerated(benchmark::State& state) {
    DataDir d;
    compare(state, gameWindow(d, 1, "accelerated"), 1);
}
BENCHMARK(BM_StartUpToFirstFrameAccelerated)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MenuThreeSeconds(benchmark::State& state) {
    DataDir d;
    compare(state, gameWindow(d, 90), 90);
}
BENCHMARK(BM_MenuThreeSeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Peak memory over 300 frames (10 s of the menu): the libraries loaded after
// the first frame (libcurl) and the copies made on later frames count too.
void BM_MenuTenSeconds(benchmark::State& state) {
    DataDir d;
    compare(state, gameWindow(d, 300), 300);
}
BENCHMARK(BM_MenuTenSeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Headless: start, the menu, a shot.
void BM_HeadlessShot(benchmark::State& state) {
    DataDir d;
    const std::string script = d.path() + "/script";
    std::ofstream(script) << "frames 10\nshot " << d.path() << "/shot.png\nquit\n";
    double mb = 0;
    for (auto _ : state) {
        Outcome o = run({game(), "--headless", "--script", script, "--data-dir", d.fresh(), "--leaderboard-url",
                         "http://127.0.0.1:1", "--promo-url", "http://127.0.0.1:1"});
        if (!o.ok) {
            state.SkipWithError("the headless run failed");
            return;
        }
        state.SetIterationTime(o.ms / 1000.0);
        mb = std::max(mb, o.peakMb);
    }
    state.counters["peak_MB"] = mb;
}
BENCHMARK(BM_HeadlessShot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
