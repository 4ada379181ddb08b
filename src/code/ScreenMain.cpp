/*
 * Runs one game from the tool dialog to the settled score, driven by notifications. create builds
 * the display and subscribes; show opens the dialog unless a replay is playing; "gameStart" starts
 * the score and slow-down timers. At the end "stopScoreTime" closes the recording, "gameOver2"
 * shows the failure and passes on to "gameOver", which stops all timers, leaves or restarts, and
 * books coins and best score. The tool flags in the run state are shared with the recorder, which
 * reads them when a run begins.
 */
#include "code/ScreenMain.h"
#include "engine/Context.h"

#include <iostream>
#include <string>

#include "code/Constant.h"
#include "code/Game.h"
#include "code/Help.h"
#include "code/Progress.h"
#include "code/ReplayUpload.h"
#include "code/RunReplay.h"
#include "code/RunState.h"
#include "engine/Display.h"
#include "vokLib/vokLib.h"
#include "vokLib/vokNotifition.h"
#include "vokLib/vokTransition.h"

namespace code {

namespace {
constexpr int kFirstCheckpoint = 80;
constexpr int kLastCheckpoint = 1680;
// Tags the gauge's fade so that it can be cancelled by name when the run ends.
constexpr const char* kToolTime = "tool_time";

// Drawn over the whole visible area, bars included.
std::shared_ptr<engine::Image> makeFullScreenImage(engine::Group& view, const char* frame) {
    const auto& m = screen();
    auto image = engine::newImageRect(&view, myImageSheet(), frameIndex(frame), m.totalWidth, m.totalHeight);
    if (image) {
        image->x = 160;
        image->y = 240;
    }
    return image;
}

std::shared_ptr<engine::Sprite> makeLetGoTitle(engine::Group& view) {
    auto title = engine::newSprite(&view, myImageSheet(),
                                   {engine::SpriteSequence{"letgo", {frameIndex("help_letgo")}, 0, 1}});
    title->x = 160;
    title->y = 140;
    title->xScale = title->yScale = 0.8f;
    title->isVisible = false;
    return title;
}

std::shared_ptr<engine::BitmapText> makeScoreText(engine::Group& view) {
    auto text = engine::newBitmapText(&view, "game_1", "0");
    if (text) {
        text->x = 160;
        text->y = 30;
        text->xScale = text->yScale = 0.55f;
    }
    return text;
}
} // namespace

namespace {
// Held in the engine context rather than in the screen, so other code can reach the text through
// scoreText().
struct ScoreText {
    std::shared_ptr<engine::BitmapText> text;
};
} // namespace

std::shared_ptr<engine::BitmapText>& scoreText() { return engine::context().local<ScoreText>().text; }

// Bounds are inclusive at the top: 200 gives 5 and 201 gives 5.5. Below 100 and above 2500 there
// is no value, and onChangeMoveSpeed then leaves the field's speed alone.
std::optional<double> ScreenMain::speedForScore(int s) {
    if (s < 100) return std::nullopt;
    if (s <= 200) return 5;
    if (s <= 400) return 5.5;
    if (s <= 600) return 6;
    if (s <= 800) return 6.5;
    if (s <= 1000) return 7;
    if (s <= 1300) return 7.5;
    if (s <= 1700) return 8.5;
    if (s <= 2000) return 8.5;
    if (s <= 2500) return 9;
    return std::nullopt;
}

// At one point per 100 ms tick, a checkpoint comes every 10 seconds, first after 8. For 180, (180
// - 80) % 100 is 0, so it counts; 1780 would also divide evenly but is past the upper bound.
bool ScreenMain::isCheckpoint(int s) {
    return s >= kFirstCheckpoint && s <= kLastCheckpoint && (s - kFirstCheckpoint) % 100 == 0;
}

void ScreenMain::create() {
    auto& v = view();
    background_ = makeFullScreenImage(v, "bg");
    FaileBg_ = makeFullScreenImage(v, "fail_light");
    if (FaileBg_) FaileBg_->isVisible = false;
    titleLetGo_ = makeLetGoTitle(v);
    game_ = newGame();
    v.insert(game_);
    scoreText() = makeScoreText(v);
    // The handlers use prog_ and help_, which are created below, so none of these events may be
    // sent before create has finished.
    listenForRunEvents();
    // The gauge shows only while a slow-down runs; the hint until the finger is down.
    prog_ = newProgress();
    v.insert(prog_);
    prog_->isVisible = false;
    help_ = newHelp();
    v.insert(help_);
    help_->show();
}

// The field and the tool dialog report to the screen through the notification centre.
void ScreenMain::listenForRunEvents() {
    auto& n = vokNotification();
    n.on("gameStart", [this] { onGameStart(); });
    n.on("stopScoreTime", [this] { onStopScoreTime(); });
    n.on("changeMoveSpeed", [this] { onChangeMoveSpeed(); });
    n.on("gameOver2", [this] { onGameOver2(); });
    n.on("gameOver", [this] { onGameOver(); });
    n.on("gameRestart", [this] { onGameRestart(); });
    n.on("paySuccess", [this] { showToolDialog(); });
    n.on("toolDialogGotoBack", [this] { game_->isgameOver = true; });
}

void ScreenMain::showToolDialog() {
    engine::composer().showOverlay("ToolDialog",
                                   {.isModal = true, .effect = engine::SceneEffect::zoomOutIn, .time = 400});
}

void ScreenMain::show(engine::ScenePhase phase) {
    if (phase != engine::ScenePhase::will) return;
    // The flag is false only for the first showing, when the field needs no restart; later
    // showings restart it before the dialog opens.
    if (run().isFirstLogin) {
        game_->restartGame();
        std::cout << "--BB--" << std::endl;
    } else {
        run().isFirstLogin = true;
    }
    // A played replay brings its own tools and starts by itself.
    if (!playingBack()) showToolDialog();
}

void ScreenMain::hide(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::will) help_->hide();
}

void ScreenMain::onGameStart() {
    if (FaileBg_) FaileBg_->isVisible = false;
    titleLetGo_->isVisible = false;
    // Repeats until cancelled and adds 10 points a second, so kMenuThreshold of 20 is reached
    // after about two seconds.
    scoreTimer_ = vokTimer::performWithDelay(
        kScoreTickMs,
        [this](const engine::TimerEvent&) {
            score_ += 1;
            if (scoreText()) scoreText()->setText(std::to_string(score_));
            if (isCheckpoint(score_)) vokNotification().notify("addColorBar");
        },
        0);
    if (isSet(run().useTool_film)) game_->circle->setSequence("collision2");
    if (isSet(run().useTool_time)) {
        prog_->isVisible = true;
        prog_->alpha = 1;
        game_->changeSpeed();
        // Shared so that the count survives from tick to tick. Tick 1 shows 100 and leaves 99;
        // tick 99 shows 2 and leaves 1, which calls changeSpeed2 and starts the gauge's fade about
        // 9.9 seconds in.
        auto counter = std::make_shared<int>(kSlowSteps);
        slowTimer_ = vokTimer::performWithDelay(
            kScoreTickMs,
            [this, counter](const engine::TimerEvent&) {
                prog_->set(*counter);
                *counter -= 1;
                if (*counter <= 1) {
                    game_->changeSpeed2();
                    engine::TweenParams fade;
                    fade.time = 500;
                    fade.alpha = 0;
                    // A weak pointer, so the fade's callback does not keep the gauge alive after
                    // the screen has let go of it.
                    std::weak_ptr<Progress> gauge = prog_;
                    fade.onComplete = [gauge](engine::DisplayObject&) {
                        if (auto g = gauge.lock()) g->isVisible = false;
                        // The flag falls only when the fade completes. A cancelled fade cannot be
                        // relied on for this, so the end-of-run handlers clear it themselves.
                        run().useTool_time = false;
                    };
                    myTransitionScope().transitionTo(prog_, fade, std::string(kToolTime));
                }
            },
            kSlowSteps);
    }
    help_->hide();
}

void ScreenMain::onStopScoreTime() {
    // Comes first, while score_ still holds the run's result. For a played replay this also fills
    // the playback result, which has to happen before onGameOver calls stopPlayback.
    endRunRecording(score_);
    vokTimer::cancel(scoreTimer_);
    run().useTool_time = false;
    run().useTool_film = false;
    myTransitionScope().cancelTransition(std::string(kToolTime));
}

void ScreenMain::onChangeMoveSpeed() {
    if (auto speed = speedForScore(score_)) game_->setGameMovingSpeed(*speed);
}

void ScreenMain::onGameOver2() {
    if (FaileBg_) FaileBg_->isVisible = true;
    titleLetGo_->isVisible = true;
    // A run of 20 or more leaves the failure on view for 1.5 seconds; with 19 the game over is
    // settled at once, inside this call.
    if (score_ >= kMenuThreshold) {
        vokTimer::performWithDelay(kLetGoDelayMs,
                                   [](const engine::TimerEvent&) { vokNotification().notify("gameOver"); });
    } else {
        vokNotification().notify("gameOver");
    }
}

void ScreenMain::onGameOver() {
    // The run's score, read before an in-place restart sets it back to 0.
    const int runScore = score_;
    // Clears the tool flags before a restart in place, because beginRun copies them into the next
    // recording.
    endScoreAndTools();
    // Every running timer: patterns, countdown, hint, delayed actions.
    vokTimer::cancelAll();
    prog_->isVisible = false;
    if (playingBack()) {
        // A watched run changes nothing saved and ends on the menu.
        stopPlayback();
        titleLetGo_->isVisible = false;
        if (FaileBg_) FaileBg_->isVisible = false;
        engine::composer().gotoScene("ScreenMenu", {.effect = engine::SceneEffect::slideLeft, .time = 400});
        return;
    }
    // An in-place restart opens a new recording before the old run is booked. That is fine for
    // recordRun, since endRunRecording has already moved the finished replay to last, which
    // beginRun leaves alone.
    goToMenuOrRestart(runScore);
    recordRun(runScore);
}

// Repeats the clean-up of onStopScoreTime, so a "gameOver" that arrives without "stopScoreTime"
// still ends the score timer and the tools.
void ScreenMain::endScoreAndTools() {
    vokTimer::cancel(scoreTimer_);
    myTransitionScope().cancelTransition(std::string(kToolTime));
    run().useTool_time = false;
    run().useTool_film = false;
}

// A short let-go starts again in place; a long run or a monster goes back to the menu.
void ScreenMain::goToMenuOrRestart(int runScore) {
    Constant& c = constant();
    // A score of 19 with no collision flag restarts in place; 20, or any score with the flag set,
    // goes to the menu. The flag is cleared on the way so it does not decide the next run.
    if (runScore >= kMenuThreshold || c.getIsCollision()) {
        titleLetGo_->isVisible = false;
        if (FaileBg_) FaileBg_->isVisible = false;
        c.setIsCollision(false);
        engine::composer().gotoScene("ScreenMenu", {.effect = engine::SceneEffect::slideLeft, .time = 400});
    } else {
        game_->restartGame();
        beginRun();
    }
}

// The run's score, its coins (doubled once by the video reward) and a new best.
void ScreenMain::recordRun(int runScore) {
    Constant& c = constant();
    c.setCurrentScore(runScore);
    int coins = Constant::countScore(runScore);
    // Clearing the flag here limits the reward to one run: 30 coins become 60 now, and the next
    // run pays the plain amount.
    if (isSet(run().doubleCoin)) {
        coins *= 2;
        run().doubleCoin = false;
    }
    c.setTotalCoin(c.getTotalCoin() + coins);
    // Only a strictly higher score replaces the best; an equal one takes the other branch. That
    // branch uses the end of an ordinary run to retry whatever the service has not yet confirmed.
    if (c.getBestScore() < runScore) {
        c.setBestScore(runScore);
        keepBestRun(runScore);
        c.postScore(runScore);
    } else {
        c.postUnconfirmedBest();
        uploadUnconfirmedReplay();
    }
}

// Tools already chosen keep their look and speed; the others are reset.
void ScreenMain::onGameRestart() {
    if (!isSet(run().useTool_film)) game_->circle->setSequence("collision1");
    if (!isSet(run().useTool_time)) game_->changeSpeed2();
    // Has to read score_ before the reset below, or the hint would not come back after a long run.
    if (score_ >= kMenuThreshold) help_->show();
    score_ = 0;
    if (scoreText()) scoreText()->setText("0");
}

} // namespace code
