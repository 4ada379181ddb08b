// The main menu: badge levels and awards, the badge column, the play button's
// pulse, the hint hand, the dancing character, the buttons and currentShow.
#include "GameFixture.h"

#include <cmath>
#include <string>
#include <vector>

#include "code/ScreenMenu.h"
#include "vokLib/vokDevices.h"
#include "vokLib/vokTransition.h"

namespace {

using hftest::now;
using hftest::step;
using hftest::stepThrough;
using hftest::World;

// A tenth of the pulse's 0.001 step, so a scale comparison forgives float rounding but still tells
// one pulse step from none or from two.
constexpr float kEps = 1e-4f;

// Each test begins on a freshly shown menu. The helpers badge() and desY() take badge numbers from
// 1 to 4 and subtract one for the array.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override { freshGame(); }

    // A game just started: the menu shown once, on an empty data directory.
    void freshGame() {
        // The context is renewed before the scene is looked up, so the pointer stored below
        // belongs to the new game. Tests that call freshGame() in a loop rely on this: a reference
        // into the earlier menu must not be used after the call.
        testing_support::renewContext();
        World::get();
        // The cast gives null both for a missing scene and for one of another type, and the next
        // check catches either. A failed ASSERT leaves just this function: during SetUp() gtest
        // then skips the test body, but a body that calls freshGame() itself would run on.
        menu = dynamic_cast<code::ScreenMenu*>(engine::composer().findScene("ScreenMenu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(engine::composer().currentSceneName(), "ScreenMenu");
    }

    // Leaves the menu for another scene and comes back, in one frame.
    static void revisit() {
        // No step() lies between the two calls, so a now() read straight after revisit() is the
        // time of the new showing. The time limits in the tests below are counted from there.
        engine::composer().gotoScene("MainGame");
        engine::composer().gotoScene("ScreenMenu");
    }

    // Plants the count of badges already awarded and the best score. The tests follow it with
    // revisit(), because it is the next showing of the menu that compares the two.
    static void setSaved(int badges, int best) {
        code::constant().setBadgePassNum(badges);
        code::constant().setBestScore(best);
    }

    const engine::Sprite& badge(int i) const { return *menu->badges[static_cast<std::size_t>(i - 1)].sprite; }
    float desY(int i) const { return menu->badges[static_cast<std::size_t>(i - 1)].desY; }
    float playScale() const { return menu->playButton->xScale; }

    // Not owned here. It is replaced by each freshGame().
    code::ScreenMenu* menu = nullptr;
};

// Each threshold is tried at its own value and one below it: 99 and 100, 199 and 200, 399 and 400,
// 599 and 600. The last row shows that the level stays at 4 however high the score.
TEST_F(MenuTest, BadgeLevelByBestScore) {
    const struct {
        int best, level;
    } cases[] = {{0, 0},   {99, 0},  {100, 1}, {199, 1}, {200, 2},   {399, 2},
                 {400, 3}, {450, 3}, {599, 3}, {600, 4}, {100000, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(code::badgeLevel(c.best), c.level) << "input: best " << c.best << ", expected level " << c.level;
}

TEST_F(MenuTest, TheColumnIsLaidOutAsTheBadgesOwnPlaces) {
    EXPECT_EQ(menu->badgeColumn->x, 280);
    EXPECT_EQ(menu->badgeColumn->y, 0);
    for (int i = 1; i <= 4; ++i) {
        const auto& b = menu->badges[static_cast<std::size_t>(i - 1)];
        // The lowered places are 210, 260, 310 and 360, while the sprites themselves still rest at
        // 150.
        EXPECT_EQ(b.desY, 160 + 50 * i) << "badge " << i;
        // The badge's own travel time in ms, 100 for the first up to 400 for the fourth. It is
        // what staggers the column's moves.
        EXPECT_EQ(b.time, 100 * i) << "badge " << i;
        EXPECT_EQ(b.sprite->y, 150) << "badge " << i;
        EXPECT_NEAR(b.sprite->xScale, 0.65f, kEps) << "badge " << i;
        EXPECT_EQ(b.sprite->sequence(), "unpass") << "badge " << i << " on a first start";
    }
    // Below the badge button, so the resting badges hide behind it.
    const auto& v = menu->view();
    // A lower index in the group is drawn earlier and therefore lies beneath.
    EXPECT_LT(v.indexOf(menu->badgeColumn.get()), v.indexOf(menu->badgeButton.get()));
    ASSERT_NE(menu->stars, nullptr);
    EXPECT_EQ(menu->stars->parent(), menu->badgeColumn.get());
    EXPECT_FALSE(menu->stars->isEmitting());
}

// An award happens when the level of the best score is above the saved count. With 2 saved and a
// best of 450 the level is 3, so the count becomes 3 and badges 1 to 3 pop, including the two held
// before. With 4 saved and a best of 100 the level is 1, so nothing pops and the count stays 4.
TEST_F(MenuTest, AwardsFollowTheBestScoreAndNeverLowerTheCount) {
    const struct Case {
        int savedBefore, best;
        int savedAfter;
        bool awarded; // all badges 1..savedAfter pop, the column drops
    } cases[] = {
        {0, 99, 0, false}, {0, 100, 1, true},  {1, 100, 1, false}, {0, 450, 3, true},  {2, 450, 3, true},
        {0, 600, 4, true}, {0, 5000, 4, true}, {4, 100, 4, false}, {3, 250, 3, false},
    };
    for (const Case& c : cases) {
        // A new game for each row, since a column left down or a count left saved by the row
        // before would change the result.
        freshGame();
        const std::string input = "input: saved count " + std::to_string(c.savedBefore) + ", best " +
                                  std::to_string(c.best);
        setSaved(c.savedBefore, c.best);
        revisit();
        EXPECT_EQ(code::constant().getBadgePassNum(), c.savedAfter) << input;
        // The flag is true while the column is up and false once it is down, so an award, which
        // drops the column, must leave it false.
        EXPECT_EQ(menu->showBadge, !c.awarded) << input;
        if (c.awarded) {
            EXPECT_TRUE(hftest::cuePlaying(code::AudioConfig().badge)) << input << ": no badge sound";
        }
        for (int i = 1; i <= 4; ++i) {
            // These scales are read before a frame has passed, so 0.52 is where a pop begins: 0.8
            // of the resting 0.65. Badges above the new count keep their resting scale.
            const bool pops = c.awarded && i <= c.savedAfter;
            EXPECT_NEAR(badge(i).xScale, pops ? 0.52f : 0.65f, kEps) << input << ", badge " << i;
            if (pops) {
                EXPECT_EQ(badge(i).sequence(), "pass") << input << ", badge " << i;
            }
        }
        // Long enough for the pop, which ends after 500 ms, and for the slowest drop, 400 ms for
        // badge 4.
        stepThrough(now() + 520);
        for (int i = 1; i <= 4; ++i) {
            EXPECT_NEAR(badge(i).xScale, 0.65f, kEps) << input << ", badge " << i << " after its pop";
            EXPECT_NEAR(badge(i).yScale, 0.65f, kEps) << input << ", badge " << i << " after its pop";
            // The drop concerns the whole column: with one badge awarded, badges 2 to 4 move down
            // as well although they do not pop.
            EXPECT_EQ(badge(i).y, c.awarded ? desY(i) : 150) << input << ", badge " << i;
        }
    }
}

TEST_F(MenuTest, TheSameBestShownTwiceAwardsOnce) {
    setSaved(0, 100);
    revisit();
    EXPECT_NEAR(badge(1).xScale, 0.52f, kEps);
    // The first award has to run out, or its unfinished pop could be taken for a second one.
    stepThrough(now() + 600);
    // Silences the first award's sound, so that a badge cue found after the second showing could
    // come from that showing alone.
    myAudio().stopAll();
    revisit();
    EXPECT_EQ(code::constant().getBadgePassNum(), 1);
    EXPECT_NEAR(badge(1).xScale, 0.65f, kEps) << "badge 1 popped again";
    EXPECT_FALSE(hftest::cuePlaying(code::AudioConfig().badge));
}

TEST_F(MenuTest, FourHundredFiftyBurstsTheStarsOnceAtBadgeThreeFor120Ms) {
    setSaved(0, 450);
    revisit();
    const double shown = now();
    ASSERT_NE(menu->stars, nullptr);
    EXPECT_EQ(menu->stars->x, 0);
    EXPECT_EQ(menu->stars->y, desY(3)) << "the emitter stands at the last badge awarded";
    std::vector<double> emittingFrames;
    // Counts the changes from not emitting to emitting. A second burst would make it 2, which the
    // total of emitting frames could not show.
    int stretches = 0;
    bool was = false;
    // The window runs well past the expected end at about 620 ms, so that a late second burst
    // would be seen too.
    while (now() < shown + 1500) {
        step();
        const bool on = menu->stars->isEmitting();
        if (on) emittingFrames.push_back(now());
        if (on && !was) ++stretches;
        was = on;
    }
    ASSERT_EQ(stretches, 1);
    EXPECT_GE(emittingFrames.front(), shown + 500) << "the burst starts when the pops end";
    // The burst can first be seen on a frame, so it may appear up to one frame of 1000/30 ms after
    // its time.
    EXPECT_LT(emittingFrames.front(), shown + 500 + 1000.0 / 30);
    // Measured from the first to the last frame seen emitting, which falls short of the true
    // length by up to a frame. With frames 33.3 ms apart, four emitting frames span 100 ms, inside
    // the accepted range from 86.7 to 120.
    const double lasted = emittingFrames.back() - emittingFrames.front();
    EXPECT_GE(lasted, 120 - 1000.0 / 30);
    EXPECT_LT(lasted, 120) << "stopped 120 ms after it started";
    EXPECT_EQ(menu->stars->y, desY(3));
}

TEST_F(MenuTest, BadgeButtonDropsAndLiftsTheColumn) {
    // Taps the badge button and waits 420 ms, just over the 400 ms that badge 4 needs, so the
    // column has come to rest when press() returns.
    auto press = [&] {
        World::tap(282, 150);
        stepThrough(now() + 420);
    };
    // Gathers the four heights in one vector, so a failed comparison prints the whole column.
    auto column = [&] {
        std::vector<float> ys;
        for (int i = 1; i <= 4; ++i) ys.push_back(badge(i).y);
        return ys;
    };
    const std::vector<float> shown = {210, 260, 310, 360}, rest = {150, 150, 150, 150};

    press();
    EXPECT_EQ(column(), shown) << "the first press drops the column";
    EXPECT_FALSE(menu->showBadge);
    EXPECT_TRUE(hftest::cuePlaying(code::AudioConfig().badge));
    press();
    EXPECT_EQ(column(), rest) << "the second press lifts it";
    EXPECT_FALSE(hftest::cuePlaying(code::AudioConfig().badge)) << "the lift stops the badge sound";

    // The moves are staggered: badge i takes 100 i ms.
    World::tap(282, 150);
    // The time is read after the tap, and the checks count from it. After 110 ms badge 1 has
    // finished its 100 ms move, while badge 4 is still early in its 400 ms way from 150 to 360.
    const double pressed = now();
    stepThrough(pressed + 110);
    EXPECT_EQ(badge(1).y, 210);
    EXPECT_LT(badge(4).y, 300);
    stepThrough(pressed + 420);

    // After an award the column is down, so the first press lifts it.
    freshGame();
    setSaved(0, 100);
    revisit();
    // Waits until the award's pop and drop are over, so that the press meets a column at rest.
    stepThrough(now() + 600);
    EXPECT_EQ(column(), shown);
    press();
    EXPECT_EQ(column(), rest) << "the first press after an award lifts the column";
}

// A swing from 0.75 to 0.7 takes 50 steps of 0.001, so 240 frames hold more than two full cycles
// and both turning points are met.
TEST_F(MenuTest, PlayButtonPulsesOneStepPerFrameWithinItsRange) {
    std::vector<float> scales;
    for (int i = 0; i < 240; ++i) {
        step();
        scales.push_back(playScale());
    }
    bool up = false, down = false;
    for (std::size_t i = 0; i < scales.size(); ++i) {
        // One step beyond either end is allowed, as the scale may cross the limit before it turns.
        EXPECT_GE(scales[i], 0.7f - 0.001f - kEps) << "frame " << i;
        EXPECT_LE(scales[i], 0.75f + 0.001f + kEps) << "frame " << i;
        // The first frame has no earlier scale to be compared with.
        if (i == 0) continue;
        const float d = scales[i] - scales[i - 1];
        EXPECT_NEAR(std::fabs(d), 0.001f, kEps) << "frame " << i << ": one firing per frame";
        (d > 0 ? up : down) = true;
    }
    EXPECT_TRUE(up && down) << "the scale swings both ways";
    EXPECT_EQ(menu->playButton->xScale, menu->playButton->yScale);
}

TEST_F(MenuTest, PulseStopsWhileHiddenAndRestartsDownwardsOnReShow) {
    // Waits for the upward half on purpose: only there does a restart downwards differ from a
    // pulse that simply carries on.
    ASSERT_TRUE(hftest::stepUntil([&] { return menu->pulseStep > 0; }, 200)) << "the pulse never turned upwards";
    step(3);
    engine::composer().gotoScene("MainGame");
    // Read after the menu is hidden, as the value that must hold through the next ten frames.
    const float left = playScale();
    step(10);
    EXPECT_EQ(playScale(), left) << "the pulse went on while the menu was hidden";
    engine::composer().gotoScene("ScreenMenu");
    // Stops at the first change, so the next check sees exactly one step. If the scale stood at
    // 0.704, it must now be 0.703 and not 0.705.
    ASSERT_TRUE(hftest::stepUntil([&] { return std::fabs(playScale() - left) > kEps; }, 3)) << "no pulse after re-show";
    EXPECT_NEAR(playScale(), left - 0.001f, kEps) << "the pulse restarts downwards from where it stands";
}

TEST_F(MenuTest, HintHandMovesOnceAndItsMarkShowsWhenItArrives) {
    auto t = myTransitionScope().transition(std::string("shoushi"));
    // The lookup may give null, so the pointer is tested before running() is called on it.
    ASSERT_TRUE(t && t->running()) << "no tween named shoushi on the first showing";
    EXPECT_EQ(menu->shoushi_3->alpha, 0);
    // By then the hand has arrived, and the mark's alpha has changed from 0 to 1 with it.
    stepThrough(now() + 520);
    EXPECT_EQ(menu->shoushi->x, 310);
    EXPECT_EQ(menu->shoushi->y, 540);
    EXPECT_EQ(menu->shoushi_3->alpha, 1);
}

TEST_F(MenuTest, LeavingTheMenuCancelsTheHandsTweenAndTheNextShowingFinishesIt) {
    engine::composer().gotoScene("MainGame");
    auto t = myTransitionScope().transition(std::string("shoushi"));
    // Passes if the lookup finds no tween and also if it finds one that no longer runs.
    EXPECT_FALSE(t && t->running()) << "the hand's tween outlived the menu";
    // Longer than the 520 ms in which the hand arrives on a visible menu, so a tween that had
    // survived would have reached x 310 by now.
    stepThrough(now() + 600);
    EXPECT_NE(menu->shoushi->x, 310);
    EXPECT_EQ(menu->shoushi_3->alpha, 0) << "the mark showed though the hand never arrived";
    engine::composer().gotoScene("ScreenMenu");
    stepThrough(now() + 520);
    EXPECT_EQ(menu->shoushi->x, 310);
    EXPECT_EQ(menu->shoushi_3->alpha, 1);
}

TEST_F(MenuTest, ScoreTextsShowTheSavedScores) {
    EXPECT_EQ(menu->bestScore->text(), "0") << "a first start";
    EXPECT_EQ(menu->currentScore->text(), "0") << "a first start";
    code::constant().setBestScore(450);
    code::constant().setCurrentScore(120);
    // The labels are checked after a new showing, which is when they take up the saved scores.
    revisit();
    EXPECT_EQ(menu->bestScore->text(), "450");
    EXPECT_EQ(menu->currentScore->text(), "120");
}

TEST_F(MenuTest, EveryTouchOfTheDancerRestartsItsSound) {
    EXPECT_EQ(menu->dancer->sequence(), "dancing");
    EXPECT_TRUE(menu->dancer->isPlaying());
    const auto& chooster = code::AudioConfig().chooster;
    // Start times of the active channels that carry the dancer's cue. The channel map alone is not
    // enough, so the mixer is asked whether each channel is still active. Two entries would mean
    // overlapping copies, and none a sound that was stopped and not started again.
    auto startedAt = [&] {
        std::vector<double> starts;
        for (const auto& [channel, cue] : myAudio().channelMap())
            if (cue == chooster && engine::mixer().isChannelActive(channel))
                starts.push_back(engine::mixer().channelState(channel).startedAtMs);
        return starts;
    };
    using P = engine::TouchPhase;
    // Down on the character, moves over it and off it (the touch stays its own), up.
    const struct {
        P phase;
        float x, y;
    } touches[] = {
        {P::began, 80, 440}, {P::moved, 84, 442}, {P::moved, 90, 450}, {P::moved, 160, 200}, {P::ended, 160, 200}};
    // Below any start time, so the first touch passes the comparison too.
    double last = -1;
    for (const auto& t : touches) {
        // Moves the clock on between touches, otherwise a restarted sound could carry the same
        // start time as the one before.
        step(2);
        engine::input().queueTouch(t.phase, t.x, t.y);
        step();
        const auto starts = startedAt();
        // Must be fatal, because starts[0] is read right after it.
        ASSERT_EQ(starts.size(), 1u) << engine::toString(t.phase) << " at " << t.x << "," << t.y
                                     << ": the sound plays once, stopped before it starts again";
        EXPECT_GT(starts[0], last) << engine::toString(t.phase) << " at " << t.x << "," << t.y << ": not restarted";
        last = starts[0];
    }
    EXPECT_EQ(engine::composer().currentSceneName(), "ScreenMenu") << "the drag pressed something beneath";
}

TEST_F(MenuTest, ButtonsPlayTheirSoundAndGoWhereTheyLead) {
    // The rank button stays on the menu and opens an overlay over it, while the other two change
    // the scene and open an overlay there.
    const struct {
        const char* button;
        float x, y;
        const char* scene;
        const char* overlay;
    } cases[] = {
        {"more", 100, 325, "MainGame", "GameHelp"},
        {"play", 160, 300, "ScreenMain", "ToolDialog"},
        {"rank", 210, 375, "ScreenMenu", "RankDialog"},
    };
    for (const auto& c : cases) {
        freshGame();
        World::tap(c.x, c.y);
        // Checked before settle(), which lets time pass and could outlast the sound.
        EXPECT_TRUE(hftest::cuePlaying(code::AudioConfig().buttonMusic)) << c.button;
        World::settle();
        EXPECT_EQ(engine::composer().currentSceneName(), c.scene) << c.button;
        EXPECT_EQ(engine::composer().overlayName(), c.overlay) << c.button;
    }
}

TEST_F(MenuTest, TheMiniGameLeadsBackToTheMenuAsTheCurrentScreen) {
    const struct {
        const char* how;
        float x, y;
    } ways[] = {{"the help's close", 265, 125}, {"the board's return", 160, 400}};
    // The rounds share one game: the second begins on the menu to which the first has returned.
    for (const auto& w : ways) {
        World::tap(100, 325);
        World::settle();
        ASSERT_EQ(engine::composer().currentSceneName(), "MainGame") << w.how;
        EXPECT_NE(code::run().currentShow, "ScreenMenu") << w.how;
        // The board can be tapped only after the help is gone, so this way first presses the
        // help's play. Wrapping the name in std::string compares the text, where two plain char
        // pointers would compare addresses.
        if (std::string(w.how) == "the board's return") {
            World::tap(160, 270); // the help's play
            World::settle();
        }
        World::tap(w.x, w.y);
        World::settle();
        EXPECT_EQ(engine::composer().currentSceneName(), "ScreenMenu") << w.how;
        EXPECT_EQ(code::run().currentShow, "ScreenMenu") << w.how;
    }
}

TEST_F(MenuTest, ClosingTheRanksMakesTheMenuCurrentForTheBackKeyAgain) {
    platform().android = true;
    // The second round shows that closing the ranks restores the state fully enough for the same
    // sequence to work again.
    for (int round = 1; round <= 2; ++round) {
        EXPECT_EQ(code::run().currentShow, "ScreenMenu") << "round " << round;
        World::tap(210, 375);
        // Read before settle(): the value changes with the press itself and does not wait for the
        // dialog to open.
        EXPECT_EQ(code::run().currentShow, "notScreenMenu") << "round " << round << ": as the rank button is pressed";
        World::settle();
        ASSERT_EQ(engine::composer().overlayName(), "RankDialog") << "round " << round;
        // Over the ranks the back key is the game's to ignore: it neither closes them nor quits.
        engine::input().queueKey("back");
        World::settle();
        EXPECT_EQ(engine::composer().overlayName(), "RankDialog")
            << "round " << round << ": the back key closed the ranks";
        EXPECT_FALSE(engine::runtime().quitRequested()) << "round " << round << ": the back key quit over the ranks";
        World::tap(10, 10); // the close button in the top-left corner
        World::settle();
        EXPECT_EQ(engine::composer().overlayName(), "") << "round " << round;
        EXPECT_EQ(code::run().currentShow, "ScreenMenu") << "round " << round;
        // Called directly to get its answer. False means that the game does not take the key,
        // which leaves it to the platform.
        EXPECT_FALSE(handleBackKey("back")) << "round " << round << ": the back key must leave the game from the menu";
        EXPECT_FALSE(engine::runtime().quitRequested()) << "round " << round << ": closing the ranks quit the game";
    }
    // And the menu hidden is not the menu.
    engine::composer().gotoScene("MainGame");
    EXPECT_EQ(code::run().currentShow, "notScreenMenu");
}

} // namespace
