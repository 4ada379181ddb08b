#pragma once
// The in-process game of the run-game tests.
//
// Each test gets its own game: World::get() brings one up on the test's fresh
// context, in a temporary data directory, the first time the test asks; the
// game goes with the context when the test ends. Within a test, ready() ends
// whatever the test left running and puts the run screen back to a ready field.
//
// Time: runtime().step() is one frame of 1000/30 ms. A touch queued before a
// step is delivered at the start of that frame, so the frame of a touch-down is
// "time 0" of a run; stepThrough(t0 + ms) runs every frame up to that moment.
#include "CoutCapture.h"
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "StartUp.h"
#include "support/FreshContext.h"
#include "code/AudioConfig.h"
#include "code/Constant.h"
#include "code/Game.h"
#include "code/GameActionConfig.h"
#include "code/RunState.h"
#include "code/ScreenMain.h"
#include "engine/Input.h"
#include "engine/Particles.h"
#include "engine/Physics.h"
#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Services.h"
#include "engine/Tween.h"
#include "vokLib/vokAudio.h"
#include "vokLib/vokNotifition.h"
#include "vokLib/vokTimer.h"

namespace hftest {

using ::CoutCapture;

namespace fs = std::filesystem;

// The saved-progress getters as they read on the empty data directory, before
// any test could write to it.
struct FirstStart {
    std::int64_t bestScore = -1, currentScore = -1, totalCoin = -1, badgePassNum = -1;
    bool collision = true;
};

inline double now() { return engine::runtime().now(); }

inline void step(int frames = 1) {
    for (int i = 0; i < frames; ++i) engine::runtime().step();
}

// Runs every frame whose time is at most ms (game time).
inline void stepThrough(double ms) {
    while (engine::runtime().now() <= ms + 1e-6) engine::runtime().step();
}

// "1,2,3": a list of indices for a failure message.
inline std::string show(const std::vector<int>& v) {
    std::ostringstream s;
    for (std::size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
    return s.str();
}

// Runs frames until done() holds or the frame budget is used up; returns done().
inline bool stepUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames && !done(); ++i) engine::runtime().step();
    return done();
}


// Whether the cue is on an active mixer channel now.
inline bool cuePlaying(const vokAudio::Cue& cue) {
    for (const auto& [channel, c] : myAudio().channelMap())
        if (c == cue && engine::mixer().isChannelActive(channel)) return true;
    return false;
}

// What a test may change of the machine its game runs on.
struct WorldOptions {
    // Nothing listens there: leaderboard requests fail at once with "Network error".
    std::string leaderboardUrl = "http://127.0.0.1:1";
    std::string deviceModel = "test machine";
};

class World {
public:
    // The current test's game, brought up on first use in the test.
    static World& get() {
        auto& w = slot();
        if (!w || w->generation_ != testing_support::contextGeneration()) {
            w.reset();
            w = std::make_unique<World>();
        }
        return *w;
    }
    // A new game on a new context, on a machine set up as given.
    static World& start(const WorldOptions& options) {
        auto& w = slot();
        w.reset();
        w = std::make_unique<World>(options);
        return *w;
    }

    const fs::path& dataDir() const { return dir_; }
    const FirstStart& firstStart() const { return first_; }

    // The run screen, made on the first call: the menu's play button, then the
    // tool dialog's go button.
    code::ScreenMain& runScreen() {
        if (!screen_) {
            tap(160, 300); // the menu's play
            settle();
            tap(160, 310); // the tool dialog's go
            settle();
            screen_ = dynamic_cast<code::ScreenMain*>(engine::composer().findScene("ScreenMain"));
            if (!screen_) throw std::runtime_error("the run screen did not come up");
        }
        return *screen_;
    }

    // Back to a ready field on the run screen, with no tools, no timers running
    // and the normal speeds. A run still going is ended by lifting the finger,
    // and the game is left to finish its game over the way it does in play
    // (the explosion hides itself, the menu comes); then the menu's play and the
    // tool dialog's go start the next visit.
    void ready() {
        code::ScreenMain& s = runScreen();
        auto& in = engine::input();
        for (int id : in.activeTouches()) in.queueTouch(engine::TouchPhase::cancelled, 10, 400, id);
        step();
        auto& c = engine::composer();
        auto settled = [&] {
            return !c.transitioning() && (c.currentSceneName() == "ScreenMenu" ||
                                          (c.currentSceneName() == "ScreenMain" && !s.game()->isgameOver));
        };
        if (!stepUntil(settled, 120)) {
            // Left in a state that no run reaches by itself: reset by hand.
            vokTimer::cancelAll();
            if (c.overlay()) c.hideOverlay(engine::SceneEffect::none, 0);
            if (c.currentSceneName() == "ScreenMain") s.game()->restartGame();
            settle();
        }
        auto& r = code::run();
        r.useTool_film.reset();
        r.useTool_time.reset();
        r.doubleCoin.reset();
        if (c.currentSceneName() == "ScreenMenu") {
            tap(160, 300); // the menu's play: the field restarts, the tool dialog opens
            settle();
            tap(160, 310); // go
            settle();
        } else {
            // As a game over does before it restarts the field: patterns that a
            // test made without a run stop here.
            vokTimer::cancelAll();
            if (c.overlay()) c.hideOverlay(engine::SceneEffect::none, 0);
            s.game()->restartGame();
            settle();
        }
        if (c.currentSceneName() != "ScreenMain" || c.overlay())
            throw std::runtime_error("the run screen is not ready: scene " + c.currentSceneName() + ", overlay " +
                                     c.overlayName());
        // A sparkle whose stop timer a game over cancelled would go on emitting
        // below the screen; the tests want a quiet field.
        if (s.game()->emitter) s.game()->emitter->stop();
        myAudio().stopAll();
        step();
    }

    static void tap(float x, float y) {
        engine::input().queueTouch(engine::TouchPhase::began, x, y);
        step();
        engine::input().queueTouch(engine::TouchPhase::ended, x, y);
        step();
    }

    // Frames until scene changes and overlay effects are over.
    static void settle() {
        step();
        stepUntil([] { return !engine::composer().transitioning(); }, 120);
    }

    // Use get() or start(): one game per test.
    explicit World(const WorldOptions& machine = {}) {
        std::string pattern = (fs::temp_directory_path() / "hf-gametests-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        dir_ = pattern;
        engine::ContextOptions options;
        options.dataDir = (dir_ / "data").string();
        options.settings.leaderboardUrl = machine.leaderboardUrl;
        options.settings.promoUrl = "http://127.0.0.1:1";
        options.system.platformName = "Linux";
        options.system.model = machine.deviceModel;
        options.system.architecture = "x86_64";
        options.system.deviceIdentifier = "0123456789abcdef0123456789abcdef";
        options.seed = 7;
        engine::setResourceRoot(HF_TEST_RES_DIR);
        testing_support::renewContext(std::move(options));
        generation_ = testing_support::contextGeneration();

        const code::Constant& k = code::constant();
        first_ = {k.getBestScore(), k.getCurrentScore(), k.getTotalCoin(), k.getBadgePassNum(), k.getIsCollision()};

        // Only Action2 exists; every draw yields it, so every spawn is one pattern.
        StartUpOptions startOptions;
        startOptions.forcePattern = 2;
        startUp(startOptions);
        settle();
        answerStartUpRequests();
    }

    ~World() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

private:
    // The start-up requests (the promotion feed, against a port where nothing
    // listens) fail when the machine gets to them, which on a busy machine can
    // be many frames later, inside what a test captures. Their answers are
    // delivered here, outside any frame, so every test starts with none under way.
    static void answerStartUpRequests() {
        auto& http = engine::http();
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!http.idle() && std::chrono::steady_clock::now() < patience) {
            if (http.readyCount() > 0) {
                http.poll();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    static std::unique_ptr<World>& slot() {
        static std::unique_ptr<World> w;
        return w;
    }
    fs::path dir_;
    unsigned long generation_ = 0;
    FirstStart first_;
    code::ScreenMain* screen_ = nullptr;
};

// A test on the ready run screen.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        World::get().ready();
        screen = &World::get().runScreen();
        field = screen->game().get();
    }

    // A touch phase, delivered at the start of the next frame, which runs.
    void touch(engine::TouchPhase phase, float x, float y) {
        engine::input().queueTouch(phase, x, y);
        step();
    }
    // The finger goes down; returns the game time of that frame (time 0 of the run).
    double down(float x = kSafeX, float y = kSafeY) {
        double t0 = now();
        touch(engine::TouchPhase::began, x, y);
        return t0;
    }
    void move(float x, float y) { touch(engine::TouchPhase::moved, x, y); }
    void up(float x = kSafeX, float y = kSafeY) { touch(engine::TouchPhase::ended, x, y); }

    // Runs until the score reaches s (the score ticks every 100 ms).
    void runToScore(int s) {
        ASSERT_TRUE(stepUntil([&] { return screen->score() >= s; }, s * 3 + 10)) << "score " << screen->score();
        ASSERT_EQ(screen->score(), s);
    }

    int patternChildren() const { return field->numChildren() - 5; }

    // Far left: every Action2 ring (x from 36 to 284 with its monsters) passes
    // the ball by, while the colour bar (320 wide) still crosses it.
    static constexpr float kSafeX = 10, kSafeY = 400;

    code::ScreenMain* screen = nullptr;
    code::Game* field = nullptr;
};

// A test that makes patterns by hand on the ready field, as if a run were
// going (gameStart set, normal speeds), with the ball parked below everything.
class PatternTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        auto& r = code::run();
        r.gameStart = true;
        r.gameRest = false;
        code::GameActionConfig::setGameConfig();
        // The ball keeps its place from the last run; it must not meet these
        // patterns, which run with no run going.
        field->circle->x = kSafeX;
        field->circle->y = 2000;
    }
};

} // namespace hftest
