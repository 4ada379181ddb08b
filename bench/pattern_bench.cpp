// Cost of the run game's ticks: one whole frame of a run with five live
// patterns, and one with the three heaviest block, loop and wave patterns
// (Action26, Action14, Action15) alive; one pattern tick of each kind, one
// scroll tick; and the heap allocations each of them makes (global operator new
// is counted in this program).
//
// The game is brought up as it runs: start-up, the menu's play, the tool
// dialog's go, a finger down at the left edge; the ball is then parked below
// the screen, since the ring patterns sweep the whole width. The field's own
// spawning is pushed out of reach so that the benchmark keeps exactly five
// patterns alive, making the next of a cycle of ring patterns as each one's
// lifetime ends.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "StartUp.h"
#include "code/Game.h"
#include "code/GameActionConfig.h"
#include "code/RunState.h"
#include "code/ScreenMain.h"
#include "code/action/action14.h"
#include "code/action/action15.h"
#include "code/action/action2.h"
#include "code/action/action23.h"
#include "code/action/action30.h"
#include "code/action/action7.h"
#include "code/action/action9.h"
#include "code/action/action10.h"
#include "code/action/action11.h"
#include "code/action/action12.h"
#include "code/action/action16.h"
#include "code/action/action17.h"
#include "code/action/action19.h"
#include "code/action/action20.h"
#include "code/action/action22.h"
#include "code/action/action28.h"
#include "code/action/action29.h"
#include "code/action/action26.h"
#include "engine/Context.h"
#include "engine/Input.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Services.h"
#include "engine/backends/Backends.h"

// ---- counted allocations -----------------------------------------------------------

namespace {
std::atomic<long long> gAllocations{0};
// Only the benchmark thread counts, and only while asked to.
thread_local bool tCounting = false;

void* allocate(std::size_t n) {
    if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t al) {
    if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t a = static_cast<std::size_t>(al);
    std::size_t size = (n + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, size ? size : a)) return p;
    throw std::bad_alloc();
}

// Counts the allocations made while it lives.
class Counting {
public:
    Counting() : start_(gAllocations.load()) { tCounting = true; }
    ~Counting() { tCounting = false; }
    long long made() const { return gAllocations.load() - start_; }

private:
    long long start_;
};
} // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// ---- the game ------------------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

constexpr int kLive = 5;
constexpr float kFingerX = 10, kFingerY = 400;
constexpr float kParkedBallY = 1400;
// Spawned in turn, so that every ring pattern is among the five at some time.
constexpr int kSpawnCycle[] = {2, 9, 10, 11, 12, 16, 17, 19, 20, 22, 28, 29};

void step(int n = 1) {
    for (int i = 0; i < n; ++i) engine::runtime().step();
}

void tap(float x, float y) {
    engine::input().queueTouch(engine::TouchPhase::began, x, y);
    step();
    engine::input().queueTouch(engine::TouchPhase::ended, x, y);
    step(20);
}

class Game {
public:
    static Game& get() {
        static Game g;
        return g;
    }
    code::Game& field() { return *field_; }

    // Each of these patterns puts exactly one group, its dots, in the field.
    int livePatterns() const {
        int n = 0;
        for (int i = 6; i <= field_->numChildren(); ++i)
            if (dynamic_cast<const engine::Group*>(field_->child(i))) ++n;
        return n;
    }

    // The next pattern of the cycle 250 units above the top edge, as the field places them.
    void spawn() {
        const int number = kSpawnCycle[next_++ % std::size(kSpawnCycle)];
        code::GameActionConfig::createAction(160, -field_->scrollOffset() - 250, *field_, number);
    }

    ~Game() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

private:
    Game() {
        std::string pattern = (fs::temp_directory_path() / "hf-patternbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
        engine::setResourceRoot(HF_TEST_RES_DIR);
        engine::ContextOptions contextOptions;
        contextOptions.dataDir = (dir_ / "data").string();
        contextOptions.settings.leaderboardUrl = "http://127.0.0.1:1";
        contextOptions.settings.promoUrl = "http://127.0.0.1:1";
        contextOptions.system.platformName = "Linux";
        contextOptions.system.deviceIdentifier = "0123456789abcdef0123456789abcdef";
        contextOptions.seed = 7;
        context_.emplace(engine::backends::headless(), std::move(contextOptions));
        scope_.emplace(*context_);
        StartUpOptions options;
        options.forcePattern = 2;
        startUp(options);
        step(2);
        tap(160, 300);   // the menu's play
        tap(160, 310);   // the tool dialog's go
        auto* screen = dynamic_cast<code::ScreenMain*>(engine::composer().findScene("ScreenMain"));
        if (!screen || engine::composer().overlay()) {
            std::fprintf(stderr, "pattern_bench: the run screen did not come up\n");
            std::abort();
        }
        field_ = screen->game().get();
        engine::input().queueTouch(engine::TouchPhase::began, kFingerX, kFingerY);
        step(2);
        // Below everything a pattern reaches; the scroll keeps its screen place.
        field_->circle->y = kParkedBallY - field_->scrollOffset();
        // The benchmark makes the patterns itself.
        field_->actionIndex = 1 << 30;
        while (field_->numChildren() > 5) field_->remove(6);
    }

    fs::path dir_;
    std::optional<engine::Context> context_;
    std::optional<engine::ContextScope> scope_;
    code::Game* field_ = nullptr;
    std::size_t next_ = 0;
};

// One frame of the run: the scroll tick, the pattern ticks, the score and the
// other timers, tweens, the physics step with the ball's contacts, sprites.
// Argument: how many patterns are kept alive.
void BM_RunFrame(benchmark::State& state) {
    Game& g = Game::get();
    const int keep = static_cast<int>(state.range(0));
    while (g.livePatterns() > keep) g.field().remove(6);
    long long allocations = 0, frames = 0, live = 0;
    for (auto _ : state) {
        if (g.livePatterns() < keep) {
            state.PauseTiming();
            while (g.livePatterns() < keep) g.spawn();
            state.ResumeTiming();
        }
        Counting c;
        engine::runtime().step();
        allocations += c.made();
        ++frames;
        live += g.livePatterns();
    }
    if (g.field().isgameOver) state.SkipWithError("the run ended");
    state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
    state.counters["patterns"] = static_cast<double>(live) / static_cast<double>(frames);
}
BENCHMARK(BM_RunFrame)->Arg(0)->Arg(kLive);

// One tick of each of five patterns, called as their timers call them,
// without the timers. Their lifetimes are stretched so that none ends while
// measured; the teardowns at the end are counted apart.
// Argument: which five (kTickSets).
using Maker = std::shared_ptr<code::action::Pattern> (*)(float, float, engine::Group&);
template <class T>
std::shared_ptr<code::action::Pattern> create(float x, float y, engine::Group& g) {
    return T::create(x, y, g);
}
namespace a = code::action;
const Maker kTickSets[][kLive] = {
    {&create<a::Action2>, &create<a::Action2>, &create<a::Action2>, &create<a::Action2>, &create<a::Action2>},
    {&create<a::Action9>, &create<a::Action10>, &create<a::Action11>, &create<a::Action17>, &create<a::Action20>},
    {&create<a::Action12>, &create<a::Action16>, &create<a::Action19>, &create<a::Action22>, &create<a::Action29>},
    {&create<a::Action28>, &create<a::Action29>, &create<a::Action16>, &create<a::Action12>, &create<a::Action19>},
    // The heaviest track patterns: four shuttles on sloping tracks, six on
    // crossing tracks, four runners about a frame.
    {&create<a::Action30>, &create<a::Action30>, &create<a::Action30>, &create<a::Action30>, &create<a::Action30>},
    {&create<a::Action23>, &create<a::Action23>, &create<a::Action23>, &create<a::Action23>, &create<a::Action23>},
    {&create<a::Action7>, &create<a::Action7>, &create<a::Action7>, &create<a::Action7>, &create<a::Action7>},
};

using Patterns = std::vector<std::shared_ptr<code::action::Pattern>>;

// Patterns far above the screen, where they never meet the ball; their
// lifetimes stretched by factor.
Patterns makeHeavy(code::Game& field, double factor) {
    using namespace code::action;
    const float y = -field.scrollOffset() - 2000;
    code::GameActionConfig::setGameConfig(std::nullopt, std::nullopt, factor);
    Patterns p{Action26::create(160, y, field), Action14::create(160, y, field), Action15::create(160, y, field)};
    code::GameActionConfig::setGameConfig();
    return p;
}

// Ends the patterns as a finished run does; returns the allocations made.
long long tearDown(benchmark::State& state, const Patterns& patterns) {
    auto& r = code::run();
    r.gameRest = true;
    long long made = 0;
    {
        Counting c;
        for (auto& p : patterns)
            if (!p->gone()) p->tick();
        made = c.made();
    }
    r.gameRest = false;
    for (auto& p : patterns)
        if (!p->gone()) state.SkipWithError("a pattern did not tear down");
    return made;
}

// One tick of each pattern, called as their timers call them, without the
// timers. Their lifetimes are stretched so that none ends while measured; the
// teardowns at the end are counted apart.
void measureTicks(benchmark::State& state, const Patterns& patterns) {
    long long allocations = 0, ticks = 0;
    const long long n = static_cast<long long>(patterns.size());
    for (auto _ : state) {
        Counting c;
        for (auto& p : patterns) p->tick();
        allocations += c.made();
        ticks += n;
    }
    const long long teardown = tearDown(state, patterns);
    state.SetItemsProcessed(ticks);
    state.counters["allocs/tick"] = static_cast<double>(allocations) / static_cast<double>(ticks);
    state.counters["allocs/teardown"] = static_cast<double>(teardown) / static_cast<double>(n);
}

// Five patterns of the set the argument names (kTickSets).
void BM_PatternTicks(benchmark::State& state) {
    Game& g = Game::get();
    auto& field = g.field();
    code::GameActionConfig::setGameConfig(std::nullopt, std::nullopt, 1e12);
    Patterns patterns;
    for (Maker make : kTickSets[state.range(0)]) patterns.push_back(make(160, -field.scrollOffset() - 1000, field));
    code::GameActionConfig::setGameConfig();
    measureTicks(state, patterns);
}
BENCHMARK(BM_PatternTicks)->DenseRange(0, std::size(kTickSets) - 1);

// Action26, Action14 and Action15: 150 + 33 + 19 dots, 12 + 8 monsters, two
// turning blocks.
void BM_HeavyPatternTicks(benchmark::State& state) {
    measureTicks(state, makeHeavy(Game::get().field(), 1e12));
}
BENCHMARK(BM_HeavyPatternTicks);

// One frame of the run with Action26, Action14 and Action15 alive, each made
// again when its lifetime ends (compare with BM_RunFrame/0 of the same run).
void BM_RunFrameHeavy(benchmark::State& state) {
    Game& g = Game::get();
    // The Action2 patterns left by BM_RunFrame end as at a run's end.
    code::run().gameRest = true;
    step();
    code::run().gameRest = false;
    Patterns patterns = makeHeavy(g.field(), 1);
    long long allocations = 0, frames = 0;
    for (auto _ : state) {
        if (std::any_of(patterns.begin(), patterns.end(), [](const auto& p) { return p->gone(); })) {
            state.PauseTiming();
            tearDown(state, patterns);
            patterns = makeHeavy(g.field(), 1);
            state.ResumeTiming();
        }
        Counting c;
        engine::runtime().step();
        allocations += c.made();
        ++frames;
    }
    if (g.field().isgameOver) state.SkipWithError("the run ended");
    tearDown(state, patterns);
    state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_RunFrameHeavy);

// One scroll tick without a spawn.
void BM_ScrollTick(benchmark::State& state) {
    Game& g = Game::get();
    long long allocations = 0, ticks = 0;
    for (auto _ : state) {
        Counting c;
        g.field().scrollTick();
        allocations += c.made();
        ++ticks;
    }
    state.counters["allocs/tick"] = static_cast<double>(allocations) / static_cast<double>(ticks);
}
BENCHMARK(BM_ScrollTick);

} // namespace

BENCHMARK_MAIN();
