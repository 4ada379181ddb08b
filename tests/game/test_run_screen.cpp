// The run screen: score, checkpoints, speed schedule, tools, and how each run
// ends (in place, or back to the menu) with what it saves.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "GameFixture.h"
#include "code/Help.h"
#include "code/Progress.h"
#include "engine/BitmapFont.h"
#include "engine/Display.h"
#include "vokLib/vokNotifition.h"

namespace {

using code::ScreenMain;
using hftest::now;
using hftest::step;
using hftest::stepThrough;

// Checks both sides of each step in the schedule. An empty speed means that the spawn leaves the
// current speed alone, which happens below 100 and above 2500. The upper bound belongs to the
// slower band: 200 still gives 5, and 201 gives 5.5.
TEST(SpeedSchedule, ByScoreAtTheSpawn) {
    struct Case {
        int score;
        std::optional<double> speed;
    };
    // The speed goes from 7.5 straight to 8.5 at 1301, with no 8 between, and 1700 and 1701 share
    // 8.5 although the other pairs differ.
    const Case cases[] = {{0, {}},     {99, {}},    {100, 5},    {150, 5},    {200, 5},    {201, 5.5},
                          {400, 5.5},  {401, 6},    {600, 6},    {601, 6.5},  {800, 6.5},  {801, 7},
                          {1000, 7},   {1001, 7.5}, {1300, 7.5}, {1301, 8.5}, {1700, 8.5}, {1701, 8.5},
                          {2000, 8.5}, {2001, 9},   {2500, 9},   {2501, {}},  {4000, {}}};
    for (const Case& c : cases) {
        auto got = ScreenMain::speedForScore(c.score);
        auto text = [](std::optional<double> v) { return v ? std::to_string(*v) : std::string("unchanged"); };
        EXPECT_EQ(got, c.speed) << "score " << c.score << ": expected " << text(c.speed) << ", got " << text(got);
    }
}

// Walks every score from 0 to 2000 against the rule, which picks 17 scores, then checks a table
// written out by hand, so that a mistake in the rule as the test states it would show too.
TEST(Checkpoints, EveryHundredFrom80To1680) {
    for (int s = 0; s <= 2000; ++s) {
        const bool expected = s >= 80 && s <= 1680 && s % 100 == 80;
        EXPECT_EQ(ScreenMain::isCheckpoint(s), expected) << "score " << s;
    }
    struct Case {
        int score;
        bool checkpoint;
    };
    // -20 guards the remainder: in C++ -20 % 100 is -20, but a version that wraps negatives would
    // give 80 and call it a checkpoint. 1780 is the first score that fits the pattern but lies
    // past its end.
    const Case cases[] = {{80, true},  {180, true},   {880, true}, {1680, true}, {79, false},
                          {81, false}, {1780, false}, {0, false},  {100, false}, {-20, false}};
    for (const Case& c : cases) EXPECT_EQ(ScreenMain::isCheckpoint(c.score), c.checkpoint) << "score " << c.score;
}

class RunScreen : public hftest::GameTest {
protected:
    // The placeholder lets a missing score text fail as a readable mismatch instead of a null
    // dereference.
    std::string scoreShown() const { return code::scoreText() ? code::scoreText()->text() : "<no score text>"; }
    std::string scene() const { return engine::composer().currentSceneName(); }
    // The current game's; the game is made in SetUp, after the fixture.
    static code::Constant& k() { return code::constant(); }
};

TEST_F(RunScreen, ScoreCountsTenTimesASecondFromTheTouchDown) {
    EXPECT_EQ(scoreShown(), "0");
    const double t0 = down();
    struct Case {
        double ms;
        int score;
    };
    // The score is the whole tenths of a second elapsed: 199 ms gives 1 and 999 ms gives 9. The
    // rows must stay in rising order, because the clock is shared by all of them and only moves
    // forward.
    const Case cases[] = {{66, 0}, {100, 1}, {199, 1}, {200, 2}, {999, 9}, {1000, 10}, {2000, 20}};
    for (const Case& c : cases) {
        stepThrough(t0 + c.ms);
        EXPECT_EQ(screen->score(), c.score) << c.ms << " ms after the touch-down";
        EXPECT_EQ(scoreShown(), std::to_string(c.score)) << c.ms << " ms after the touch-down";
    }
}

TEST_F(RunScreen, ACheckpointScorePlacesTheColourBar) {
    down();
    runToScore(79);
    EXPECT_FLOAT_EQ(field->colorBar->y, 600) << "no bar before 80";
    runToScore(80);
    EXPECT_TRUE(field->isShowEmitter);
    // Placed 20 ticks (90 units) above the top edge; the scroll tick of the same
    // frame, which comes after the score's, has brought it 4.5 down.
    EXPECT_NEAR(field->colorBar->contentPosition().y, -20 * 4.5f + 4.5f, 1e-3);
}

// The speed changes at a spawn, not when the score passes 100. At 30 frames a second, the fourth
// spawn on tick 267 comes at 8.9 s with about 89 points, and the fifth on tick 356 at about 11.9 s
// with 118, so the speed stays 4.5 for a while after 100.
TEST_F(RunScreen, TheFirstSpawnAt100OrMoreSetsSpeed5) {
    down();
    // Spawns come on scroll ticks 1, 89, 178, 267 (scores under 100), then 356.
    ASSERT_TRUE(hftest::stepUntil([&] { return field->actionIndex == 4; }, 300));
    EXPECT_LT(screen->score(), 100);
    EXPECT_DOUBLE_EQ(code::run().gameSpeed.value_or(0), 4.5);
    // 100 more steps cover the 89 ticks to the next spawn. The value_or(0) below turns an unset
    // speed into a failed comparison.
    ASSERT_TRUE(hftest::stepUntil([&] { return field->actionIndex == 5; }, 100));
    EXPECT_GE(screen->score(), 100);
    EXPECT_DOUBLE_EQ(code::run().gameSpeed.value_or(0), 5);
}

// Follows one slow-down from the touch-down until its gauge is gone. The tool has to be set before
// down(), which starts the gauge and sets the slower pattern speed and the longer lifetime. The
// scroll speed stays at 4.5 throughout: only the patterns slow down.
TEST_F(RunScreen, SlowDownTimeline) {
    auto& r = code::run();
    r.useTool_time = true;
    auto& gauge = *screen->prog();
    const double t0 = down();
    EXPECT_TRUE(gauge.isVisible);
    EXPECT_FLOAT_EQ(gauge.alpha, 1);
    EXPECT_EQ(r.actionSpeed.value_or(0), 2);
    EXPECT_DOUBLE_EQ(r.actionRunTotalTime.value_or(0), 1.2);
    EXPECT_DOUBLE_EQ(r.gameSpeed.value_or(0), 4.5);

    // The first pattern, made on the first scroll tick, lives 1.2 × 230 ticks.
    step();
    // An empty field has 5 children, so the objects of a pattern start at index 5, and the monster
    // is the second of them. Changing the field's standing children or the order in which the
    // pattern adds its own would make this index point at something else.
    ASSERT_EQ(field->actionIndex, 1);
    // Held, so that it can be asked after its pattern let it go.
    const engine::DisplayObjectPtr firstMonster = field->children().at(6);

    struct Case {
        double ms;
        double value;
        int actionSpeed;
        double lifetimeFactor;
    };
    // The gauge drops by one every 100 ms, and its first firing shows 100, so the value is 101 -
    // ms / 100: 5000 ms gives 51. At 9900 ms, the 99th firing, it shows 2 and the pattern speed
    // and lifetime return to 1, although the gauge is still visible.
    const Case cases[] = {{100, 100, 2, 1.2}, {200, 99, 2, 1.2}, {5000, 51, 2, 1.2}, {6000, 41, 2, 1.2},
                          {6100, 40, 2, 1.2}, {9800, 3, 2, 1.2}, {9900, 2, 1, 1},    {10000, 1, 1, 1}};
    for (const Case& c : cases) {
        stepThrough(t0 + c.ms);
        EXPECT_DOUBLE_EQ(gauge.get(), c.value) << c.ms << " ms after the touch-down";
        EXPECT_EQ(r.actionSpeed.value_or(0), c.actionSpeed) << c.ms << " ms";
        EXPECT_DOUBLE_EQ(r.actionRunTotalTime.value_or(0), c.lifetimeFactor) << c.ms << " ms";
        EXPECT_DOUBLE_EQ(r.gameSpeed.value_or(0), 4.5) << c.ms << " ms";
        EXPECT_TRUE(code::isSet(r.useTool_time)) << c.ms << " ms";
        EXPECT_TRUE(gauge.isVisible) << c.ms << " ms";
        EXPECT_EQ(gauge.warning->isVisible, c.value <= 40) << "the warning blinks from 40 on; " << c.ms << " ms";
    }
    EXPECT_LT(gauge.alpha, 1) << "fading since the 99th firing";
    // The gauge and the tool flag outlast the slow-down itself by 600 ms, from 9900 to 10500. The
    // step to 10499 shows that they are not cleared early.
    stepThrough(t0 + 10499);
    EXPECT_TRUE(gauge.isVisible);
    EXPECT_TRUE(code::isSet(r.useTool_time));
    stepThrough(t0 + 10500);
    EXPECT_FALSE(gauge.isVisible) << "gone 10.5 s after the touch-down";
    EXPECT_FALSE(code::isSet(r.useTool_time));
    EXPECT_FALSE(field->isgameOver);

    // The first pattern tore down on its 277th tick (the 231st at normal speed).
    EXPECT_TRUE(firstMonster->removed());
}

TEST_F(RunScreen, PatternsMadeDuringTheSlowDownLive1_2TimesLonger) {
    code::run().useTool_time = true;
    down();
    step();
    ASSERT_EQ(field->actionIndex, 1);
    const engine::DisplayObjectPtr monster = field->children().at(6);
    // Its timer fires from the next frame on, once a frame; it goes on the
    // tick whose counter reaches 276.
    int frames = 0;
    // The monster pointer is held here, so removed() can still be asked once the field has dropped
    // it. The limit of 400 ends the loop if the teardown never comes, and the count below then
    // fails.
    while (!monster->removed() && frames < 400) {
        step();
        ++frames;
    }
    // 1.2 × 230 is 276, and the tick that sees the counter at 276 is the 277th, as counting starts
    // from 0. The same step makes 231 out of 230 at normal speed.
    EXPECT_EQ(frames, 277) << "frames until the first pattern's teardown";
}

TEST_F(RunScreen, PatternsAtNormalSpeedLive230Ticks) {
    down();
    step();
    ASSERT_EQ(field->actionIndex, 1);
    const engine::DisplayObjectPtr monster = field->children().at(6);
    int frames = 0;
    while (!monster->removed() && frames < 400) {
        step();
        ++frames;
    }
    EXPECT_EQ(frames, 231);
}

// The lift at 25 points clears the tool flag at once, but the gauge stays until the game over 1500
// ms later. The test then starts a second run through the menu and the tool dialog, to show that
// neither the slower speed nor the longer lifetime carries over.
TEST_F(RunScreen, ARunEndedDuringTheSlowDownHidesTheGaugeAndTheNextRunIsNormal) {
    auto& r = code::run();
    r.useTool_time = true;
    down();
    runToScore(25);
    ASSERT_TRUE(screen->prog()->isVisible);
    up();
    EXPECT_FALSE(code::isSet(r.useTool_time)) << "cleared when the run stops";
    stepThrough(now() + 1500);
    EXPECT_FALSE(screen->prog()->isVisible) << "hidden at the game over";
    EXPECT_EQ(scene(), "ScreenMenu");
    hftest::World::settle();
    // The first tap leaves the menu and brings up the tool dialog, the second closes the dialog.
    // Each needs the settle before it, since a tap during a transition would not find its target
    // in place.
    hftest::World::tap(160, 300);
    hftest::World::settle();
    hftest::World::tap(160, 310);
    hftest::World::settle();
    ASSERT_EQ(scene(), "ScreenMain");
    EXPECT_EQ(r.actionSpeed.value_or(0), 1);
    EXPECT_DOUBLE_EQ(r.actionRunTotalTime.value_or(0), 1);
    down();
    EXPECT_FALSE(screen->prog()->isVisible) << "no slow-down unless bought again";
    EXPECT_EQ(r.actionSpeed.value_or(0), 1);
}

// Covers both ways a run can end, because each saves its coins at a different moment: 150 points
// go through the delayed game over, 15 points restart in place during the lift.
TEST_F(RunScreen, DoubleCoinsOnce) {
    struct Case {
        int score;
        int coins;
        const char* end;
    };
    // 150: twice countScore(150) = 40, back at the menu; 15: twice 1, restarted in place.
    const Case cases[] = {{150, 40, "ScreenMenu"}, {15, 2, "ScreenMain"}};
    for (const Case& c : cases) {
        hftest::World::get().ready();
        k().setTotalCoin(1000);
        code::run().doubleCoin = true;
        down();
        runToScore(c.score);
        up();
        stepThrough(now() + 1500);
        EXPECT_EQ(scene(), c.end) << "run of " << c.score;
        EXPECT_EQ(k().getCurrentScore(), c.score);
        EXPECT_EQ(k().getTotalCoin(), 1000 + c.coins) << "run of " << c.score;
        EXPECT_FALSE(code::isSet(code::run().doubleCoin)) << "cleared by the game over; run of " << c.score;
    }
    // The next run earns single coins again.
    hftest::World::get().ready();
    k().setTotalCoin(1000);
    down();
    runToScore(15);
    up();
    // Read directly after the lift, without waiting, since a run under 20 saves within it. The
    // bonus would have given 1002.
    EXPECT_EQ(k().getTotalCoin(), 1001);
}

// A post is due when the run sets a new best, or when the confirmed best is behind the stored one.
// With 40 stored and 0 confirmed, a run of 21 posts although it leaves the best at 40; with 40
// confirmed, the same run posts nothing.
TEST_F(RunScreen, AnEqualBestIsNotPostedOneMoreIsAndAnUnconfirmedOneGoesAgain) {
    struct Case {
        int best, confirmed, score;
        bool posted;
        int bestAfter;
    };
    const Case cases[] = {
        {25, 25, 25, false, 25},
        {25, 25, 26, true, 26},
        {40, 40, 21, false, 40},
        // The service never took the best of 40: posted again after any run.
        {40, 0, 21, true, 40},
    };
    for (const Case& c : cases) {
        hftest::World::get().ready();
        k().setBestScore(c.best);
        engine::preference().set("confirmedBestScore", static_cast<double>(c.confirmed));
        k().postScoreId = 0; // a post sets the handle of its request
        down();
        runToScore(c.score);
        up();
        // All these runs score 20 or more, so the saving and the post happen at the game over 1500
        // ms after the lift and cannot be checked sooner.
        stepThrough(now() + 1500);
        EXPECT_EQ(k().getBestScore(), c.bestAfter) << "best " << c.best << ", run " << c.score;
        EXPECT_EQ(k().postScoreId != 0, c.posted) << "best " << c.best << ", run " << c.score << ": posted?";
    }
}

// 19 is the highest score that restarts in place. The starting values are set so that each saved
// result shows as a change: 19 beats the best of 10, and its single coin makes 500 into 501.
TEST_F(RunScreen, ALiftedRunAt19RestartsInPlaceAndStillCounts) {
    k().setBestScore(10);
    k().setCurrentScore(0);
    k().setTotalCoin(500);
    k().postScoreId = 0;
    down();
    runToScore(19);
    up();
    // All within the lift: failure light and title, restart, no menu, no tool dialog.
    EXPECT_EQ(scene(), "ScreenMain");
    EXPECT_EQ(engine::composer().overlayName(), "");
    EXPECT_TRUE(screen->faileBg()->isVisible);
    EXPECT_TRUE(screen->titleLetGo()->isVisible);
    // A field ready for the next run: not over, scrolled back to 0, and down to its 5 standing
    // children, so the patterns of the ended run are already gone without a further step.
    EXPECT_FALSE(field->isgameOver);
    EXPECT_FLOAT_EQ(field->scrollOffset(), 0);
    EXPECT_EQ(field->numChildren(), 5);
    EXPECT_EQ(screen->score(), 0);
    EXPECT_EQ(scoreShown(), "0");
    // What the run reached is what it saves.
    EXPECT_EQ(k().getCurrentScore(), 19);
    EXPECT_EQ(k().getTotalCoin(), 501);
    EXPECT_EQ(k().getBestScore(), 19);
    EXPECT_NE(k().postScoreId, 0u) << "a new best is posted";

    // 2000 ms goes past the 1500 ms delay of the other ending, so a game over scheduled by mistake
    // would have moved to the menu by now.
    stepThrough(now() + 2000);
    EXPECT_EQ(scene(), "ScreenMain") << "nothing comes later";
    EXPECT_FALSE(screen->help()->isVisible) << "no hint after an in-place restart";
    down();
    EXPECT_FALSE(screen->faileBg()->isVisible) << "the next touch-down hides the failure light";
    EXPECT_FALSE(screen->titleLetGo()->isVisible);
}

// 20 is the lowest score that leads to the menu. Until the delay is over the run is finished but
// not saved: the current score stays 0 at 1499 ms, then becomes 20, with 2 coins added.
TEST_F(RunScreen, ALiftedRunAt20GoesToTheMenu1500msLater) {
    k().setTotalCoin(500);
    k().setCurrentScore(0);
    // Counted before the run makes any patterns, so that an equal count afterwards proves that
    // their physics bodies went with their display objects.
    const int bodies = engine::physics().bodyCount();
    down();
    runToScore(20);
    // Taken before the lift, because the delay counts from that moment and the step below already
    // moves the clock on.
    const double lifted = now();
    up();
    EXPECT_TRUE(screen->faileBg()->isVisible);
    EXPECT_TRUE(screen->titleLetGo()->isVisible);
    EXPECT_TRUE(field->isgameOver);
    // The patterns see gameRest at their next tick and take everything with them.
    step();
    EXPECT_EQ(field->numChildren(), 5);
    EXPECT_EQ(engine::physics().bodyCount(), bodies);
    stepThrough(lifted + 1499);
    EXPECT_EQ(scene(), "ScreenMain");
    EXPECT_EQ(k().getCurrentScore(), 0) << "not saved before the game over";
    stepThrough(lifted + 1500);
    EXPECT_EQ(scene(), "ScreenMenu");
    EXPECT_EQ(k().getCurrentScore(), 20);
    EXPECT_EQ(k().getTotalCoin(), 502);
    EXPECT_FALSE(screen->faileBg()->isVisible);
    EXPECT_FALSE(screen->titleLetGo()->isVisible);

    // Coming back after a run of 20 or more shows the hint again.
    hftest::World::settle();
    hftest::World::tap(160, 300);
    hftest::World::settle();
    EXPECT_EQ(scene(), "ScreenMain");
    EXPECT_EQ(engine::composer().overlayName(), "ToolDialog");
    EXPECT_TRUE(screen->help()->isVisible);
    EXPECT_FLOAT_EQ(screen->help()->alpha, 1);
    EXPECT_EQ(screen->score(), 0);
}

// Drags the ball onto a monster instead of lifting. A contact takes the delayed way to the menu
// even at 5 points, where a lift would restart in place, and it shows the explosion instead of the
// let-go light.
TEST_F(RunScreen, AMonsterHitAtScore5GoesToTheMenu1500msLater) {
    k().setTotalCoin(500);
    const int bodies = engine::physics().bodyCount();
    down();
    runToScore(5);
    // At 5 points only the first pattern has been made, as the second comes on scroll tick 89, so
    // index 6 is certain to be its monster. The position is read just before the move because the
    // monster keeps moving with each step.
    const engine::DisplayObjectPtr monster = field->children().at(6);
    const double hit = now();
    engine::Point p = monster->contentPosition();
    move(p.x, p.y);
    ASSERT_TRUE(field->isgameOver) << "the contact ended the run";
    EXPECT_TRUE(field->gameBomb->isVisible);
    EXPECT_TRUE(k().getIsCollision());
    EXPECT_FALSE(screen->faileBg()->isVisible) << "no let-go light for a hit";
    step();
    EXPECT_EQ(field->numChildren(), 5) << "the patterns tear down during the explosion";
    EXPECT_EQ(engine::physics().bodyCount(), bodies);
    stepThrough(hit + 1499);
    EXPECT_EQ(scene(), "ScreenMain");
    stepThrough(hit + 1500);
    EXPECT_EQ(scene(), "ScreenMenu") << "a hit goes to the menu whatever the score";
    EXPECT_FALSE(field->gameBomb->isVisible);
    EXPECT_FALSE(k().getIsCollision()) << "the saved flag is false again";
    EXPECT_EQ(k().getCurrentScore(), 5);
    // 5 points earn no coin, so the total stays as it was, while the current score is saved all
    // the same.
    EXPECT_EQ(k().getTotalCoin(), 500);

    // Coming back after a hit under 20 points: no hint.
    hftest::World::settle();
    hftest::World::tap(160, 300);
    hftest::World::settle();
    EXPECT_EQ(scene(), "ScreenMain");
    EXPECT_FALSE(screen->help()->isVisible);
}

TEST_F(RunScreen, TheToolDialogsBackButtonMakesTheFieldIgnoreTouches) {
    // Out to the menu and in again, to have the tool dialog up.
    down();
    runToScore(20);
    up();
    stepThrough(now() + 1500);
    ASSERT_EQ(scene(), "ScreenMenu");
    hftest::World::settle();
    hftest::World::tap(160, 300);
    hftest::World::settle();
    ASSERT_EQ(engine::composer().overlayName(), "ToolDialog");
    // Returning from the menu made the field ready again, so the true expected after the back
    // button comes from that button and not from the earlier run.
    EXPECT_FALSE(field->isgameOver);
    hftest::World::tap(25, 160); // back
    hftest::World::settle();
    EXPECT_EQ(scene(), "ScreenMenu");
    EXPECT_TRUE(field->isgameOver);
    // A touch on the menu away from its buttons does nothing to the field.
    touch(engine::TouchPhase::began, 40, 440);
    step(5);
    EXPECT_FLOAT_EQ(field->scrollOffset(), 0);
    EXPECT_EQ(screen->score(), 0);
    // Ends the touch begun above, so that none is left open, and checks that the release does not
    // change the scene either.
    touch(engine::TouchPhase::ended, 40, 440);
    EXPECT_EQ(scene(), "ScreenMenu");
}

} // namespace
