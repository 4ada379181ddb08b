// Cost of the run game's ticks: one whole frame of a run with five live ring
// patterns, and one with the heaviest patterns alive; one pattern tick of each
// kind, one scroll tick; and the heap allocations each of them makes (global
// operator new is counted in this program).
//
// The game is brought up as it runs (support/RunGame.h); the benchmark keeps
// exactly five ring patterns alive, making the next of a cycle as each one's
// lifetime ends.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "CountedNew.h"
#include "RunGame.h"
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
#include "engine/box2d/Box2DWorld.h"
#include "engine/Physics.h"

#include <chrono>

namespace {

using bench::Counting;
using bench::step;
using Game = bench::RunGame;

constexpr int kLive = 5;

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
template <class T> std::shared_ptr<code::action::Pattern> create(float x, float y, engine::Group& g) {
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

// The five heaviest patterns far above the screen, where they never meet the
// ball; their lifetimes stretched by factor.
Patterns makeHeavy(code::Game& field, double factor) {
    return Game::get().makeHeaviest(-field.scrollOffset() - 2000, factor);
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

// Action26, Action30, Action23, Action14 and Action15 (RunGame::makeHeaviest).
void BM_HeavyPatternTicks(benchmark::State& state) { measureTicks(state, makeHeavy(Game::get().field(), 1e12)); }
BENCHMARK(BM_HeavyPatternTicks);

// One frame of the run with the five heaviest patterns alive, made again when
// one's lifetime ends (compare with BM_RunFrame/0 of the same run): the run
// logic of a busy frame, and its allocations outside pattern construction.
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
BENCHMARK(BM_RunFrameHeavy)->Unit(benchmark::kMicrosecond);

// The busy frame of BM_RunFrameHeavy as simulated frames per second, and its
// physics beside a bare Box2D program's: after each frame the world's bodies,
// where the frame placed them, are copied into two worlds of plain Box2D; one
// steps as the game's world does (contacts only), the other with
// b2World::Step. Same bodies, same moves, the two in alternating order.
void BM_SimulatedFramesHeavy(benchmark::State& state) {
    using engine::box2d::MirrorWorld;
    using Clock = std::chrono::steady_clock;
    Game& g = Game::get();
    code::run().gameRest = true;
    step();
    code::run().gameRest = false;
    Patterns patterns = makeHeavy(g.field(), 1);
    step();
    MirrorWorld bare(engine::physics(), MirrorWorld::Step::plain);
    MirrorWorld ours(engine::physics(), MirrorWorld::Step::contacts);
    double frameSeconds = 0, bareSeconds = 0, oursSeconds = 0;
    long long frames = 0, bodies = 0;
    for (auto _ : state) {
        if (std::any_of(patterns.begin(), patterns.end(), [](const auto& p) { return p->gone(); })) {
            tearDown(state, patterns);
            patterns = makeHeavy(g.field(), 1);
        }
        const auto started = Clock::now();
        engine::runtime().step();
        frameSeconds += std::chrono::duration<double>(Clock::now() - started).count();
        bare.match();
        ours.match();
        for (int turn = 0; turn < 2; ++turn) {
            MirrorWorld& world = (turn == 0) == (frames % 2 == 0) ? bare : ours;
            const auto t = Clock::now();
            world.step(1.0 / 30.0);
            (&world == &bare ? bareSeconds : oursSeconds) += std::chrono::duration<double>(Clock::now() - t).count();
        }
        bodies += engine::physics().bodyCount();
        ++frames;
    }
    if (g.field().isgameOver) state.SkipWithError("the run ended");
    tearDown(state, patterns);
    const auto n = static_cast<double>(frames);
    state.counters["frames_per_s"] = n / frameSeconds;
    state.counters["frame_us"] = 1e6 * frameSeconds / n;
    state.counters["bodies"] = static_cast<double>(bodies) / n;
    state.counters["step_us"] = 1e6 * oursSeconds / n;
    state.counters["bare_step_us"] = 1e6 * bareSeconds / n;
    state.counters["x_bare"] = oursSeconds / bareSeconds;
    state.counters["began_diff"] = static_cast<double>(ours.began() - bare.began());
}
BENCHMARK(BM_SimulatedFramesHeavy)->Unit(benchmark::kMicrosecond);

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
