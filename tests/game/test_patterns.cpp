// Pattern mechanics: the stepping rules, the ring track, the tick with its
// actionSpeed gate and scaled lifetime, the teardown, and Action2.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "code/action/Pattern.h"
#include "code/action/action2.h"
#include "code/action/actionUtils.h"
#include "sheet_phsics.h"

namespace {

using namespace code::action;
using hftest::show;
using hftest::step;

// ---- stepping rules -----------------------------------------------------------

TEST(SteppingRules, VisitedIndices) {
    // One walk: a rule applied again and again from a starting index, and the indices it must
    // visit, the start included. Indices count from 1.
    struct Case {
        const char* rule;
        std::function<int(int)> next;
        int start;
        std::vector<int> visits;
    };
    // wrapAfter(i, n) still visits n and then returns to 1, and an index already beyond n, such as
    // 5 with n = 4, also goes to 1. wrapAt(i, n) returns to 1 instead of reaching n, so with n = 4
    // the walk is 1, 2, 3, 1.
    const Case cases[] = {
        {"wrap over 4", [](int i) { return wrapAfter(i, 4); }, 1, {1, 2, 3, 4, 1, 2, 3, 4, 1}},
        {"wrap over 4 from 3", [](int i) { return wrapAfter(i, 4); }, 3, {3, 4, 1, 2, 3}},
        {"wrap over 1", [](int i) { return wrapAfter(i, 1); }, 1, {1, 1, 1}},
        {"wrap after 4 of 5", [](int i) { return wrapAfter(i, 4); }, 1, {1, 2, 3, 4, 1, 2, 3, 4, 1}},
        {"wrap after 4 of 5, from point 5", [](int i) { return wrapAfter(i, 4); }, 5, {5, 1, 2, 3, 4, 1}},
        {"wrap at 4 of 5", [](int i) { return wrapAt(i, 4); }, 1, {1, 2, 3, 1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        std::vector<int> got{c.start};
        int i = c.start;
        while (got.size() < c.visits.size()) got.push_back(i = c.next(i));
        EXPECT_EQ(got, c.visits) << c.rule << ": expected " << show(c.visits) << ", got " << show(got);
    }
}

// An end is visited once and then left: over 1 to 4 the walk goes 3, 4, 3 and not 3, 4, 4, 3. In
// the range 1 to 2 each step is a turn.
TEST(SteppingRules, BounceVisitsEachEndOncePerCycle) {
    struct Case {
        const char* what;
        int a, b, start, dir;
        std::vector<int> visits;
    };
    const Case cases[] = {
        {"1..4 from 1", 1, 4, 1, +1, {1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3}},
        {"1..5 from inside, up", 1, 5, 3, +1, {3, 4, 5, 4, 3, 2, 1, 2, 3}},
        {"1..5 from inside, down", 1, 5, 3, -1, {3, 2, 1, 2, 3, 4, 5, 4, 3}},
        {"2..5 of a longer list", 2, 5, 2, +1, {2, 3, 4, 5, 4, 3, 2, 3, 4}},
        {"1..2", 1, 2, 1, +1, {1, 2, 1, 2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<int> got{c.start};
        // bounceStep() changes both the index and the direction in place, so they live outside the
        // loop. The direction must be carried along, because from 3 in the range 1 to 5 the next
        // index may be 4 or 2.
        int i = c.start, d = c.dir;
        while (got.size() < c.visits.size()) {
            bounceStep(i, d, c.a, c.b);
            got.push_back(i);
        }
        EXPECT_EQ(got, c.visits) << c.what << ": expected " << show(c.visits) << ", got " << show(got);
    }
}

TEST(TrackShapes, RingRunsCounterClockwiseFromBelowTheCentre) {
    // Arguments are the number of points, the radius and the centre. Point k lies at 7.2 k
    // degrees, with x = 160 + 100 sin and y = -400 + 100 cos of that angle.
    const PointList ring = ringTrack(50, 100, 160, -400);
    ASSERT_EQ(ring.size(), 50u);
    struct Case {
        int point;
        double x, y;
    };
    // Point 1 is at 7.2 degrees, giving offsets of 12.5333 and 99.2115. Point 25 is at 180
    // degrees, straight above the centre, and point 50 closes the circle at 360, straight below.
    const Case cases[] = {{1, 172.5333, -400 + 99.2115},
                          {12, 160 + 100 * std::sin(86.4 * M_PI / 180), -400 + 100 * std::cos(86.4 * M_PI / 180)},
                          {25, 160, -500},
                          {50, 160, -300}};
    for (const Case& c : cases) {
        // Points are numbered from 1, the list from 0.
        const engine::Point& p = ring[static_cast<std::size_t>(c.point - 1)];
        EXPECT_NEAR(p.x, c.x, 1e-3) << "point " << c.point;
        EXPECT_NEAR(p.y, c.y, 1e-3) << "point " << c.point;
    }
    // From straight below (50) to the right (12) to straight above (25): counter-clockwise with y down.
    EXPECT_GT(ring[11].x, 160);
    // Index 37 is point 38 at 273.6 degrees, near x 60, so the second half of the ring runs down
    // the left side.
    EXPECT_LT(ring[37].x, 160);
}

// ---- the shared tick, on a probe pattern ------------------------------------------

// One kind-5 monster and one dot; records the tick counter of every step.
class Probe : public Pattern {
public:
    Probe(engine::Group& field, double base, bool tickAtOnce)
        : Pattern(160, -600, field), base_(base), atOnce_(tickAtOnce) {}
    // The dots group enters the field before the monster, which is therefore drawn over it. The
    // ticker is started last because with atOnce_ it runs a step inside this very call.
    void start() {
        makeDotsGroup();
        addDot({160, -600});
        insertDotsGroup();
        makeMonster(5, 160, -600);
        startTicker(base_, 1, atOnce_);
    }
    // One entry for each tick that was let through by the actionSpeed gate, holding the counter as
    // it stood before that tick raised it. The first entry is therefore 0.
    std::vector<int> steps;

protected:
    void step() override { steps.push_back(tickCounter()); }
    // The line printed at teardown. The gameRest test searches the console output for this exact
    // text.
    const char* endLine() const override { return "probe gone"; }

private:
    double base_;
    bool atOnce_;
};

class Patterns : public hftest::PatternTest {
protected:
    // The returned pointer shares ownership with the running timer, so dropping it does not by
    // itself end the pattern.
    std::shared_ptr<Probe> probe(double base, bool tickAtOnce = false) {
        return makePattern<Probe>(*field, base, tickAtOnce);
    }

    // Ticks by hand until the pattern is gone; the number of ticks it took.
    static int ticksUntilGone(Pattern& p, int limit = 1000) {
        // The limit turns a pattern that never ends into a wrong count, so the test fails instead
        // of hanging.
        int n = 0;
        while (!p.gone() && n < limit) {
            p.tick();
            ++n;
        }
        return n;
    }
};

TEST_F(Patterns, LifetimeIsScaledWhenTheTickerStarts) {
    struct Case {
        double base, factor, lifetime;
    };
    const Case cases[] = {{100, 1.2, 120}, {200, 1.2, 240}, {230, 1.2, 276}, {250, 1.2, 300},
                          {300, 1.2, 360}, {230, 1, 230},   {100, 1, 100}};
    for (const Case& c : cases) {
        // Must come before the probe is made, since the factor is applied once, when the ticker
        // starts.
        code::GameActionConfig::setGameConfig(std::nullopt, std::nullopt, c.factor);
        auto p = probe(c.base);
        EXPECT_DOUBLE_EQ(p->lifetime(), c.lifetime) << "base " << c.base << " x " << c.factor;
        // Gone on the tick whose counter reaches the lifetime, after its step.
        const int ticks = ticksUntilGone(*p);
        // The counter starts at 0, so a lifetime of 120 is reached on the 121st tick.
        EXPECT_EQ(ticks, static_cast<int>(c.lifetime) + 1)
            << "base " << c.base << " x " << c.factor << ": ticks until teardown";
        // With actionSpeed left at its starting value no tick is held back, so there are as many
        // steps as ticks.
        EXPECT_EQ(static_cast<int>(p->steps.size()), static_cast<int>(c.lifetime) + 1);
    }
}

// The lifetime is fixed at 230 x 1.2 = 276, which takes 277 ticks. Had the factor been read again
// on each tick, the pattern would have gone after 231.
TEST_F(Patterns, ChangingTheFactorLaterLeavesARunningPatternsLifetime) {
    field->changeSpeed(); // 2, 4.5, 1.2
    auto p = probe(230);
    field->changeSpeed2(); // back to 1, 4.5, 1 while it runs
    EXPECT_DOUBLE_EQ(p->lifetime(), 276);
    EXPECT_EQ(ticksUntilGone(*p), 277);
}

TEST_F(Patterns, ActionSpeedGatesTheSteps) {
    code::GameActionConfig::setGameConfig(2);
    auto half = probe(10);
    ticksUntilGone(*half);
    // The gate holds back steps, not the counter: with a lifetime of 10 there are still 11 ticks,
    // but just the 6 with an even counter move anything.
    EXPECT_EQ(show(half->steps), "0,2,4,6,8,10") << "actionSpeed 2: even counters only";

    code::GameActionConfig::setGameConfig(1);
    auto full = probe(5);
    ticksUntilGone(*full);
    EXPECT_EQ(show(full->steps), "0,1,2,3,4,5");

    // A change of actionSpeed takes effect at the next tick.
    auto mixed = probe(12);
    // Four ticks at full pace use up the counters 0 to 3. From 4 on the new speed of 2 applies, so
    // 5, 7, 9 and 11 are missing from the steps.
    for (int i = 0; i < 4; ++i) mixed->tick();
    code::GameActionConfig::setGameConfig(2);
    ticksUntilGone(*mixed);
    EXPECT_EQ(show(mixed->steps), "0,1,2,3,4,6,8,10,12");
    // The configuration is set through static calls and not held by the probes, so the starting
    // values are put back before the test ends.
    code::GameActionConfig::setGameConfig();
}

// What setGameConfig's arguments do to a run: the field's scroll per tick, which
// ticks of a pattern step, and how long a new pattern lives. An absent argument
// is the run's starting value (scroll 4.5, every tick, lifetime as written),
// whatever was set before.
TEST_F(Patterns, SetGameConfigDrivesTheRunAndAnAbsentArgumentIsTheStartingValue) {
    struct Case {
        std::optional<int> actionSpeed;
        std::optional<double> gameSpeed, lifetimeFactor;
        // Expected change of the field's scroll offset for one scrollTick().
        float scrollPerTick;
        const char* steps; // of a pattern of base 10
        int ticksToLive;
    };
    // In the row 3, 8, 2 the lifetime is 10 x 2 = 20, so the pattern lives 21 ticks and steps on
    // the multiples of 3 up to 18. In the row with factor 1.2 the lifetime is 12, giving 13 ticks.
    const Case cases[] = {
        {{}, {}, {}, 4.5f, "0,1,2,3,4,5,6,7,8,9,10", 11},
        {2, {}, 1.2, 4.5f, "0,2,4,6,8,10,12", 13},
        {{}, 6.5, {}, 6.5f, "0,1,2,3,4,5,6,7,8,9,10", 11},
        {3, 8, 2, 8.0f, "0,3,6,9,12,15,18", 21},
        {{}, {}, 1.5, 4.5f, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case with scroll " << c.scrollPerTick << ", steps " << c.steps);
        // Something else set first: absent arguments must not keep it.
        code::GameActionConfig::setGameConfig(5, 9.5, 3);
        code::GameActionConfig::setGameConfig(c.actionSpeed, c.gameSpeed, c.lifetimeFactor);
        // The offset keeps adding up over the rows, so the difference is compared and not the
        // offset itself.
        const float before = field->scrollOffset();
        field->scrollTick();
        EXPECT_FLOAT_EQ(field->scrollOffset() - before, c.scrollPerTick);
        auto p = probe(10);
        EXPECT_EQ(ticksUntilGone(*p), c.ticksToLive);
        EXPECT_EQ(show(p->steps), c.steps);
    }
    code::GameActionConfig::setGameConfig();
}

TEST_F(Patterns, AConstructorTickCountsLikeAnyOther) {
    auto p = probe(3, /*tickAtOnce=*/true);
    EXPECT_EQ(show(p->steps), "0") << "one step inside the constructor";
    EXPECT_EQ(p->tickCounter(), 1);
    // With a lifetime of 3 the counters 0, 1, 2 and 3 are ticked. The first was used during
    // construction, which leaves three.
    EXPECT_EQ(ticksUntilGone(*p), 3) << "four ticks in all, the constructor's included";
}

TEST_F(Patterns, GameRestTearsEverythingDownWithinOneTick) {
    const int bodies = engine::physics().bodyCount();
    // Taken before the patterns are made, so the checks below measure just what they add and later
    // remove.
    const int children = field->numChildren();
    const auto& shapes = sheet_phsics::physicsData(1);
    auto a2 = Action2::create(160, -250, *field);
    auto pr = probe(300);
    // Weak pointers watch the records without keeping them alive, for the ownership check at the
    // end.
    std::weak_ptr<Pattern> a2Weak = a2, prWeak = pr;
    ASSERT_EQ(engine::physics().bodyCount(), bodies + 3);
    // Action2 adds a dots group and two monsters, the probe a dots group and one monster: five
    // children, of which the three monsters have bodies.
    ASSERT_EQ(field->numChildren(), children + 5);
    ASSERT_EQ(a2->monsters()[0]->body()->fixtureCount(), static_cast<int>(shapes.get("role5_2").size()));
    step(3);
    const std::size_t stepsBefore = pr->steps.size();

    std::string out;
    {
        hftest::CoutCapture console;
        // The patterns look at this flag when they tick, so the one frame that follows is enough
        // to take both down.
        code::run().gameRest = true;
        step();
        // Copied while the capture object still exists, since it goes out of scope at the end of
        // this block.
        out = console.text();
    }

    // The casts give both pointers the same base type, which the braced list needs.
    for (Pattern* p : {static_cast<Pattern*>(a2.get()), static_cast<Pattern*>(pr.get())}) {
        EXPECT_TRUE(p->gone());
        EXPECT_TRUE(p->monsters().empty());
        EXPECT_EQ(p->circleGroup, nullptr);
        EXPECT_TRUE(p->pointGroups.empty());
        EXPECT_EQ(p->timer(), nullptr);
    }
    EXPECT_EQ(pr->steps.size(), stepsBefore + 1) << "at most one more step, in the same tick";
    EXPECT_EQ(engine::physics().bodyCount(), bodies) << "every monster body removed";
    EXPECT_EQ(field->numChildren(), children) << "every sprite and dots group removed";
    // The first and the last match being the same place means that the line was not printed twice.
    // That also holds when there is no match at all, so the next check is needed as well.
    EXPECT_EQ(out.find("probe gone"), out.rfind("probe gone")) << out;
    EXPECT_NE(out.find("probe gone"), std::string::npos) << "the teardown line";

    // Nothing else ticks, and once the runtime has dropped the timers nothing
    // holds the records any more.
    step(3);
    // The count is unchanged after three more frames, so the timer has really stopped ticking the
    // pattern.
    EXPECT_EQ(pr->steps.size(), stepsBefore + 1);
    // The test's own pointers have to go first, or the records would live on whatever the timers
    // do.
    a2.reset();
    pr.reset();
    EXPECT_TRUE(a2Weak.expired()) << "Action2 record kept alive after its teardown";
    EXPECT_TRUE(prWeak.expired());
}

TEST_F(Patterns, LifetimeIsCountedInTimerTicksOnePerFrame) {
    const int bodies = engine::physics().bodyCount();
    auto p = Action2::create(160, -250, *field);
    std::weak_ptr<Pattern> weak = p;
    // Lines the test up with the first tick, so the frames counted from here are ticks exactly.
    ASSERT_TRUE(hftest::stepUntil([&] { return p->tickCounter() == 1; }, 3)) << "the 1 ms timer fires at once";
    // One tick a frame: 229 more frames bring the counter to 230, the lifetime.
    step(229);
    EXPECT_EQ(p->tickCounter(), 230);
    EXPECT_FALSE(p->gone());
    // The index starts at 1 and moves one point a tick around 50 points. After 230 ticks that is
    // four full rounds and 30 points more, so 31.
    EXPECT_EQ(p->indexA(), 230 % 50 + 1);
    step();
    EXPECT_TRUE(p->gone()) << "gone on its 231st tick";
    EXPECT_EQ(engine::physics().bodyCount(), bodies);
    p.reset();
    step();
    // One frame after the teardown the timer has let go of the record, and with the test's pointer
    // gone nothing else holds it.
    EXPECT_TRUE(weak.expired()) << "the record goes with its timer";
}

TEST_F(Patterns, CancelAllStopsPatternsWhereTheyStandAndRestartClearsThem) {
    const int bodies = engine::physics().bodyCount();
    auto p = Action2::create(160, -250, *field);
    std::weak_ptr<Pattern> weak = p;
    step(7);
    const int index = p->indexA();
    const float ax = p->monsters()[0]->x;
    // Stops the timers without the patterns' own teardown, so the monsters, their bodies and the
    // dots stay in the field until it is restarted.
    vokTimer::cancelAll();
    step(5);
    EXPECT_EQ(p->indexA(), index) << "no tick after cancelAll";
    EXPECT_FLOAT_EQ(p->monsters()[0]->x, ax);
    EXPECT_FALSE(p->gone()) << "stopped, not torn down";
    // Action2's two monster bodies are still there.
    EXPECT_EQ(engine::physics().bodyCount(), bodies + 2);
    field->restartGame();
    EXPECT_EQ(field->numChildren(), 5);
    EXPECT_EQ(engine::physics().bodyCount(), bodies) << "the restart takes the bodies with the sprites";
    p.reset();
    // No further step() is needed here, as the timers were already dropped during the five frames
    // after the cancel.
    EXPECT_TRUE(weak.expired()) << "a cancelled pattern is not kept alive";
}

// ---- Action2 -----------------------------------------------------------------------

TEST_F(Patterns, Action2BuildsARingOfTenDotsUnderTwoBlinkingMonsters) {
    const float Y = -700;
    const int before = field->numChildren();
    auto p = Action2::create(160, Y, *field);
    // One dots group and two monsters.
    ASSERT_EQ(field->numChildren(), before + 3);
    ASSERT_EQ(p->pointGroup().size(), 50u);
    ASSERT_NE(p->circleGroup, nullptr);
    // Child indices count from 1, so the group is the first of the three new children and the
    // monsters come after it.
    EXPECT_EQ(field->indexOf(p->circleGroup.get()), before + 1) << "dots lie beneath the monsters";
    ASSERT_EQ(p->circleGroup->numChildren(), 10);
    const auto& colour = circleColor();
    for (int k = 1; k <= 10; ++k) {
        auto* dot = dynamic_cast<engine::Circle*>(p->circleGroup->child(k));
        ASSERT_NE(dot, nullptr);
        // Dots stand on each fifth point: dot 1 on point 5, at index 4, and dot 10 on point 50, at
        // index 49.
        const engine::Point& at = p->pointGroup()[static_cast<std::size_t>(5 * k - 1)];
        EXPECT_FLOAT_EQ(dot->x, at.x) << "dot " << k << " on point " << 5 * k;
        EXPECT_FLOAT_EQ(dot->y, at.y) << "dot " << k;
        EXPECT_FLOAT_EQ(dot->radius, 5);
        EXPECT_NEAR(dot->fill.g, colour.g, 1e-6);
        EXPECT_NEAR(dot->fill.b, colour.b, 1e-6);
    }
    ASSERT_EQ(p->monsters().size(), 2u);
    for (const auto& m : p->monsters()) {
        EXPECT_EQ(m->sequence(), "role5_blink");
        EXPECT_TRUE(m->isPlaying());
        EXPECT_NE(m->body(), nullptr);
    }
    EXPECT_DOUBLE_EQ(p->lifetime(), 230);
}

TEST_F(Patterns, Action2FirstAnd51stStepsPutTheMonstersAtTheSamePoints) {
    const float Y = -700;
    auto p = Action2::create(160, Y, *field);
    auto& a = *p->monsters()[0];
    auto& b = *p->monsters()[1];
    struct Expect {
        int step;
        double ax, ay, bx, by;
    };
    // Offsets for the angles of points 1, 2 and 26 on a ring of radius 100, where a point number
    // times 7.2 gives the degrees.
    const double s72 = 100 * std::sin(7.2 * M_PI / 180), c72 = 100 * std::cos(7.2 * M_PI / 180);
    const double s144 = 100 * std::sin(14.4 * M_PI / 180), c144 = 100 * std::cos(14.4 * M_PI / 180);
    const double s1872 = 100 * std::sin(187.2 * M_PI / 180), c1872 = 100 * std::cos(187.2 * M_PI / 180);
    // Monster B runs 24 points ahead of A around the ring of 50. When A is on point 50, B is at 74
    // - 50 = 24, which is 172.8 degrees; its sine equals that of 7.2 degrees and its cosine is the
    // negative, hence + s72 and - c72.
    const Expect expected[] = {
        {1, 160 + s72, Y + c72, 160, Y - 100},             // points 1 and 25
        {2, 160 + s144, Y + c144, 160 + s1872, Y + c1872}, // points 2 and 26
        {50, 160, Y + 100, 160 + s72, Y - c72},            // points 50 and 24
        {51, 160 + s72, Y + c72, 160, Y - 100},            // back to 1 and 25
    };
    EXPECT_NEAR(160 + s72, 172.5333, 1e-3);
    EXPECT_NEAR(c72, 99.2115, 1e-3);
    int done = 0;
    for (const Expect& e : expected) {
        // The same pattern is ticked on from row to row, so the step numbers in the table must
        // rise.
        while (done < e.step) {
            p->tick();
            ++done;
        }
        EXPECT_NEAR(a.x, e.ax, 1e-3) << "monster A after step " << e.step;
        EXPECT_NEAR(a.y, e.ay, 1e-3) << "monster A after step " << e.step;
        EXPECT_NEAR(b.x, e.bx, 1e-3) << "monster B after step " << e.step;
        EXPECT_NEAR(b.y, e.by, 1e-3) << "monster B after step " << e.step;
    }
    // The index names the point for the next step: step 51 placed A on point 1 and B on point 25,
    // then moved both indices on by one.
    EXPECT_EQ(p->indexA(), 2);
    EXPECT_EQ(p->indexB(), 26);
}

TEST_F(Patterns, Action2AtHalfPaceMovesEveryOtherTick) {
    code::GameActionConfig::setGameConfig(2);
    auto p = Action2::create(160, -700, *field);
    std::vector<int> indices;
    for (int i = 0; i < 6; ++i) {
        p->tick();
        indices.push_back(p->indexA());
    }
    // The counters 0, 2 and 4 step and the ones between are held back, so each index is seen
    // twice. It is 2 after the first tick because a step places the monster and then advances.
    EXPECT_EQ(show(indices), "2,2,3,3,4,4");
    code::GameActionConfig::setGameConfig();
}

} // namespace
