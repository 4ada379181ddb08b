// The finger hint and the slow-down gauge, each made fresh on the stage.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "GameFixture.h"
#include "code/Help.h"
#include "code/Progress.h"
#include "engine/Display.h"

namespace {

using hftest::now;
using hftest::step;
using hftest::stepThrough;

// Fixture for the hint: each test gets a new one that is not yet shown, and calls show itself when
// it needs the animation. Expected positions are worked out from handY instead of fixed numbers,
// so they follow the hand's height.
class Hint : public hftest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        help = code::newHelp();
        // 140 is the instruction's y. The hand is drawn at scale 0.7, but height() gives the
        // unscaled value, hence the factor here.
        handY = 140 + 0.7f * help->hand->height();
    }
    void TearDown() override {
        // A test that called show may leave the timer running, so it is cancelled before its hint
        // is removed. The first test never calls show, so the handle passed here can be null.
        vokTimer::cancel(help->myTime);
        help->removeSelf();
    }

    // Runs frames until the hint's timer has fired once more (at most a few).
    void nextFiring() {
        // A firing is seen as a change of index, not a rise, because the index goes from 100 back
        // to 1.
        const int index = help->pointIndex();
        // A fatal assertion in a helper leaves only the helper: the calling test goes on after a
        // failure here.
        ASSERT_TRUE(hftest::stepUntil([&] { return help->pointIndex() != index; }, 3)) << "the hint's timer stopped";
    }

    std::shared_ptr<code::Help> help;
    float handY = 0;
};

TEST_F(Hint, MadeStillWithTheHandAndRingBelowTheInstruction) {
    EXPECT_TRUE(help->isVisible);
    EXPECT_FLOAT_EQ(help->instruction->x, 160);
    EXPECT_FLOAT_EQ(help->instruction->y, 140);
    EXPECT_FLOAT_EQ(help->circle->xScale, 0.5f);
    EXPECT_FLOAT_EQ(help->circle->y, 140 + 0.7f * help->circle->height() * 0.5f);
    EXPECT_FLOAT_EQ(help->hand->xScale, 0.7f);
    EXPECT_FLOAT_EQ(help->hand->y, handY) << "placed by its unscaled height";
    EXPECT_EQ(help->myTime, nullptr) << "no animation before show";

    ASSERT_EQ(help->pointGroup.size(), 100u);
    struct Case {
        int point;
        float x, y;
        const char* where;
    };
    // The points lie on a circle of radius 40 around (160, handY + 50), 3.6 degrees apart, with y
    // growing downwards. Point n is at x = 160 + 40 sin(3.6n), y = handY + 50 + 40 cos(3.6n):
    // point 25 is at 90 degrees, so x = 200 and y = handY + 50.
    const Case cases[] = {{100, 160, handY + 90, "below the centre"},
                          {25, 200, handY + 50, "right"},
                          {50, 160, handY + 10, "above"},
                          {75, 120, handY + 50, "left"}};
    for (const Case& c : cases) {
        // Points count from 1 and the vector from 0, so point 100 is element 99.
        const engine::Point& p = help->pointGroup[static_cast<std::size_t>(c.point - 1)];
        EXPECT_NEAR(p.x, c.x, 1e-3) << "point " << c.point << " " << c.where;
        EXPECT_NEAR(p.y, c.y, 1e-3) << "point " << c.point << " " << c.where;
    }
}

TEST_F(Hint, FirstFiringPutsTheHandOnPointOne) {
    help->show();
    nextFiring();
    const float px = 160 + 40 * static_cast<float>(std::sin(3.6 * M_PI / 180));
    const float py = handY + 50 + 40 * static_cast<float>(std::cos(3.6 * M_PI / 180));
    // The literal checks the formula as well: 40 sin(3.6 degrees) is 2.51. In the same way 40
    // cos(3.6 degrees) is 39.92, and 50 + 39.92 - 10 gives the 79.92 below.
    EXPECT_NEAR(help->hand->x, 162.51f, 0.01f);
    EXPECT_NEAR(help->hand->x, px, 1e-3);
    EXPECT_NEAR(help->hand->y, handY + 79.92f, 0.01f);
    EXPECT_NEAR(help->hand->y, py - 10, 1e-3);
    EXPECT_NEAR(help->circle->x, px - 30, 1e-3);
    EXPECT_NEAR(help->circle->y, py - 110, 1e-3);
    // The index names the point for the next firing, so it is one ahead of the point that the hand
    // is on.
    EXPECT_EQ(help->pointIndex(), 2);
    // One firing a frame, one lap per 100 firings.
    for (int i = 0; i < 100; ++i) step();
    EXPECT_EQ(help->pointIndex(), 2);
    EXPECT_NEAR(help->hand->x, px, 1e-3);
}

TEST_F(Hint, TheRingPulsesEvery50Firings) {
    help->show();
    std::vector<float> scale, alpha;
    for (int f = 0; f < 130; ++f) {
        nextFiring();
        scale.push_back(help->circle->xScale);
        alpha.push_back(help->circle->alpha);
    }
    // Firing n is element n - 1.
    EXPECT_NEAR(scale[0], 0.49f, 1e-4) << "the first firing takes 0.5 to 0.49 and turns the step";
    EXPECT_FLOAT_EQ(alpha[0], 1);
    EXPECT_NEAR(scale[1], 0.50f, 1e-4);
    // Element 1 is 0.50 and each firing adds 0.01, so 25 firings later element 26 is at the peak
    // of 0.75.
    EXPECT_NEAR(scale[26], 0.75f, 1e-4) << "grows to 0.75 in 25 firings";
    EXPECT_NEAR(scale[27], 0.74f, 1e-4);
    EXPECT_NEAR(scale[51], 0.50f, 1e-4) << "back to 0.5 in 25 more";
    for (int f = 1; f <= 26; ++f) EXPECT_FLOAT_EQ(alpha[static_cast<std::size_t>(f)], 1) << "firing " << f + 1;
    // Full at element 26, then 24 fades of 0.02 by element 50: 1 - 0.48 = 0.52.
    EXPECT_NEAR(alpha[50], 0.52f, 1e-3) << "shrinking, it fades 0.02 a firing";
    EXPECT_FLOAT_EQ(alpha[51], 1) << "and comes back to full at 0.5";
    // Element 0 is left out because 0.49 occurs only at the start, before the regular cycle
    // between 0.5 and 0.75. The range check below skips it for the same reason.
    for (std::size_t f = 1; f + 50 < scale.size(); ++f) {
        EXPECT_NEAR(scale[f + 50], scale[f], 1e-3) << "firing " << f + 1;
        EXPECT_NEAR(alpha[f + 50], alpha[f], 1e-3) << "firing " << f + 1;
    }
    float lo = 1, hi = 0;
    for (std::size_t f = 1; f < scale.size(); ++f) {
        lo = std::min(lo, scale[f]);
        hi = std::max(hi, scale[f]);
    }
    EXPECT_NEAR(lo, 0.5f, 1e-4);
    EXPECT_NEAR(hi, 0.75f, 1e-4);
}

TEST_F(Hint, HideFadesOver500msWhileTheHandKeepsCircling) {
    help->show();
    nextFiring();
    const double t = now();
    help->hide();
    stepThrough(t + 250);
    EXPECT_TRUE(help->isVisible);
    // Half of the 500 ms fade. The tolerance allows for frames that do not fall exactly on 250 ms.
    EXPECT_NEAR(help->alpha, 0.5f, 0.05f);
    const int index = help->pointIndex();
    step();
    EXPECT_NE(help->pointIndex(), index) << "still circling while it fades";
    stepThrough(t + 500);
    EXPECT_FALSE(help->isVisible);
    EXPECT_FLOAT_EQ(help->alpha, 1) << "alpha back to 1 for the next show";
    const int stopped = help->pointIndex();
    step(5);
    EXPECT_EQ(help->pointIndex(), stopped) << "the timer stops when the fade ends";
}

TEST_F(Hint, ShowDuringTheFadeOutKeepsTheHintUp) {
    // The run screen hides the hint when it is left and shows it again when a
    // run of 20 or more brings the player back: a quick return lands inside
    // the fade of the hide.
    help->show();
    nextFiring();
    const double t = now();
    help->hide();
    stepThrough(t + 300);
    help->show();
    EXPECT_TRUE(help->isVisible);
    EXPECT_FLOAT_EQ(help->alpha, 1);
    // The first fade would have ended at t + 500, so by t + 800 a leftover one would have hidden
    // the hint.
    stepThrough(t + 800);
    EXPECT_TRUE(help->isVisible) << "the earlier fade hid the hint that was shown after it";
    EXPECT_FLOAT_EQ(help->alpha, 1);
    const int index = help->pointIndex();
    step();
    EXPECT_NE(help->pointIndex(), index) << "the earlier fade stopped the new animation";
    // The remainder handles the wrap: 99 gives 100, and 100 gives 1. Two live timers would move
    // the index by two in one frame.
    EXPECT_EQ(help->pointIndex(), index % 100 + 1) << "one point a frame: the earlier timer runs no more";
}

class Gauge : public hftest::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        gauge = code::newProgress();
        // The fill's width is the unit for the expected positions, so the tests hold for any width
        // above zero.
        w = gauge->fillWidth();
    }
    void TearDown() override { gauge->removeSelf(); }

    std::shared_ptr<code::Progress> gauge;
    float w = 0;
};

TEST_F(Gauge, MadeFullWithValueZero) {
    EXPECT_EQ(gauge->parent(), &engine::stage());
    EXPECT_FLOAT_EQ(gauge->x, 160);
    EXPECT_FLOAT_EQ(gauge->y, 30);
    EXPECT_DOUBLE_EQ(gauge->get(), 0) << "although the fill is drawn whole";
    ASSERT_GT(w, 0);
    ASSERT_NE(gauge->fill, nullptr);
    ASSERT_NE(gauge->marker, nullptr);
    // The same x that set(100) gives: w - w / 2 - 7.
    EXPECT_FLOAT_EQ(gauge->fill->x, w / 2 - 7);
    EXPECT_FLOAT_EQ(gauge->fill->anchorX, 1);
    // A new gauge has its marker level with the fill's x; after a set it stands 7 to the right of
    // it.
    EXPECT_FLOAT_EQ(gauge->marker->x, w / 2 - 7);
    EXPECT_FLOAT_EQ(gauge->marker->xScale, 0.5f);
    // Hidden although the value is 0, since only a set brings the warning up. Its blink is already
    // playing while hidden.
    EXPECT_FALSE(gauge->warning->isVisible);
    EXPECT_TRUE(gauge->warning->isPlaying());
    EXPECT_EQ(gauge->warning->sequence(), "blink");
    EXPECT_FLOAT_EQ(gauge->warning->x, -w / 2);
    EXPECT_FLOAT_EQ(gauge->warning->y, -5);
    EXPECT_TRUE(gauge->fillGroup->mask().has_value());
}

TEST_F(Gauge, OptionsPlaceAndParentIt) {
    // The fixture's own gauge stays on the stage; this is a second one, under another parent.
    auto parent = engine::newGroup(&engine::stage());
    auto g = code::newProgress({.x = 40, .y = 70, .parent = parent.get()});
    EXPECT_EQ(g->parent(), parent.get());
    EXPECT_FLOAT_EQ(g->x, 40);
    EXPECT_FLOAT_EQ(g->y, 70);
    parent->removeSelf();
}

TEST_F(Gauge, SetClampsAndMovesTheFill) {
    struct Case {
        std::optional<double> in;
        double value;
    };
    // Values outside 0 to 100 are clamped, an absent one counts as 0, and fractions are kept.
    const Case cases[] = {{150, 100}, {-5, 0}, {std::nullopt, 0}, {100, 100}, {0, 0}, {55.5, 55.5}, {40, 40}, {1, 1}};
    for (const Case& c : cases) {
        gauge->set(c.in);
        const char* in = c.in ? "" : "(absent)";
        EXPECT_DOUBLE_EQ(gauge->get(), c.value) << "set(" << c.in.value_or(0) << in << ")";
        // At 40 this is 0.4w - 0.5w - 7 = -0.1w - 7, which puts the marker at -0.1w.
        const float fx = static_cast<float>(c.value / 100 * w - w / 2 - 7);
        EXPECT_NEAR(gauge->fill->x, fx, 1e-3) << "fill at value " << c.value;
        EXPECT_NEAR(gauge->marker->x, fx + 7, 1e-3) << "marker at value " << c.value;
    }
    gauge->set(100);
    EXPECT_NEAR(gauge->marker->x, w / 2, 1e-3) << "full: the marker at the right end";
    gauge->set(0);
    EXPECT_NEAR(gauge->marker->x, -w / 2, 1e-3) << "empty: the marker at the left end";
}

TEST_F(Gauge, WarningFrom40DownAndHiddenAgainAbove) {
    struct Case {
        double value;
        bool warning;
    };
    // One gauge goes through the rows in order, so the warning has to switch both on and off. 40
    // itself warns and 40.5 does not, so the value must not be cut to a whole number before it is
    // compared.
    const Case cases[] = {{41, false},   {40, true}, {39, true},   {100, false}, {0, true},
                          {40.5, false}, {-5, true}, {150, false}, {41, false}};
    for (const Case& c : cases) {
        gauge->set(c.value);
        EXPECT_EQ(gauge->warning->isVisible, c.warning) << "after set(" << c.value << ")";
    }
}

} // namespace
