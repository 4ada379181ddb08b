#pragma once
// The in-process game shared by the run-game tests.
//
// The game keeps process-wide state: the run state, the composer's scenes, the
// notification listeners that the run screen and the play field register once,
// the runtime-wide touch listener of the field. So the game is brought up once
// per process, in a temporary data directory, and the run screen is made once
// (again only when another test in the process has taken the game apart);
// every test starts from GameTest::SetUp, which ends whatever the last test left
// running and restarts the field, so no test depends on the order they run in
// (ctest runs each in a process of its own; a plain run of the binary runs all
// in one).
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
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "StartUp.h"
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
    int bestScore = -1, currentScore = -1, totalCoin = -1, badgePassNum = -1;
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

class World {
public:
    // The game, brought up on first use, and brought up again when another test
    // of the same process took it apart (reset the runtime, cleared the stage,
    // replaced or removed the services).
    static World& get() {
        static World w;
        if (!w.intact()) w.bringUp();
        return w;
    }

    const fs::path& dataDir() const { return dir_; }
    const FirstStart& firstStart() const { return first_; }

    // The run screen, made on the first call: the menu's play button, then the
    // tool dialog's go button.
    code::ScreenMain& runScreen() {
        if (!screen_) {
            tap(160, 300);   // the menu's play
            settle();
            tap(160, 310);   // the tool dialog's go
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
            return !c.transitioning() &&
                   (c.currentSceneName() == "ScreenMenu" || (c.currentSceneName() == "ScreenMain" && !s.game()->isgameOver));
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
            tap(160, 300);   // the menu's play: the field restarts, the tool dialog opens
            settle();
            tap(160, 310);   // go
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

    ~World() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

private:
    // Every notification the run screen and the play field listen to.
    static constexpr const char* kRunNotifications[] = {"gameStart", "stopScoreTime", "changeMoveSpeed",
                                                        "gameOver2", "gameOver",      "gameRestart",
                                                        "paySuccess", "toolDialogGotoBack", "addColorBar"};

    World() {
        std::string pattern = (fs::temp_directory_path() / "hf-gametests-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        dir_ = pattern;
        config_.dataDir = (dir_ / "data").string();
        config_.headlessAudio = true;
        // Nothing listens there: score posts fail at once with "Network error".
        config_.settings.leaderboardUrl = "http://127.0.0.1:1";
        config_.settings.promoUrl = "http://127.0.0.1:1";
        config_.system.platformName = "Linux";
        config_.system.model = "test machine";
        config_.system.architecture = "x86_64";
        config_.system.deviceIdentifier = "0123456789abcdef0123456789abcdef";
        bringUp();
    }

    bool intact() const {
        if (!engine::servicesInstalled() || engine::dataDirectory() != config_.dataDir || &engine::mixer() != mixer_)
            return false;
        // A runtime reset winds the clock back and drops the field's touch listener.
        if (engine::runtime().now() < lastSeen_) return false;
        lastSeen_ = engine::runtime().now();
        if (!screen_) return engine::composer().hasScene("ScreenMain");
        return engine::composer().findScene("ScreenMain") == screen_ && !screen_->game()->removed();
    }

    void bringUp() {
        // The listeners of an earlier run screen hold that screen: they go first.
        for (const char* name : kRunNotifications) vokNotification().deregister(name);
        screen_ = nullptr;
        engine::setResourceRoot(HF_TEST_RES_DIR);
        const bool firstTime = mixer_ == nullptr;
        engine::installServices(config_);
        mixer_ = &engine::mixer();
        engine::runtime().reset();
        engine::runtime().setHeadless(true);
        engine::composer().reset();
        while (engine::stage().numChildren() > 0) engine::stage().remove(1);
        vokTimer::resetRegistry();
        engine::seedRandom(7);

        if (firstTime) {
            const code::Constant& k = code::constant();
            first_ = {k.getBestScore(), k.getCurrentScore(), k.getTotalCoin(), k.getBadgePassNum(),
                      k.getIsCollision()};
        }

        // Only Action2 exists; every draw yields it, so every spawn is one pattern.
        StartUpOptions options;
        options.forcePattern = 2;
        startUp(options);
        settle();
        lastSeen_ = engine::runtime().now();
    }

    fs::path dir_;
    engine::ServiceConfig config_;
    const engine::audio::Mixer* mixer_ = nullptr;
    mutable double lastSeen_ = 0;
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

} // namespace hftest
