// Blocks, loops and conveyors: Action8's turns, Action14's two senses,
// Action15's wrap, the wave runners, Action31's riders, the teardown of each,
// and contact with a turned block.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "code/RunRandom.h"
#include "code/action/Pattern.h"
#include "code/action/action14.h"
#include "code/action/action15.h"
#include "code/action/action24.h"
#include "code/action/action25.h"
#include "code/action/action26.h"
#include "code/action/action31.h"
#include "code/action/action8.h"
#include "code/action/actionBlock.h"

namespace {

using namespace code::action;
using hftest::show;
using hftest::step;

// from, from ± 1, ..., to.
std::vector<int> run(int from, int to) {
    // The loop stops before to and the push after it adds to, so both ends are included and from
    // == to gives a single entry. run(19, 2) counts down and holds 18 numbers.
    std::vector<int> v;
    for (int i = from; i != to; i += from < to ? 1 : -1) v.push_back(i);
    v.push_back(to);
    return v;
}

// Takes a by value, so the caller's list stays as it was and the extended copy is returned.
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 1-based index of the point of list that p stands on; 0 when none.
int pointIndex(const PointList& list, engine::Point p) {
    // The first match wins. Where a list repeats a point, as Action14's loop does, an object on
    // the second copy is reported under the lower index: a runner on point 41 reads as 40.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::fabs(list[i].x - p.x) < 1e-3f && std::fabs(list[i].y - p.y) < 1e-3f) return static_cast<int>(i) + 1;
    return 0;
}

engine::Point at(const engine::DisplayObject& o) { return {o.x, o.y}; }

class BlockPatterns : public hftest::PatternTest {
protected:
    void SetUp() override {
        PatternTest::SetUp();
        // Expected positions are written as multiples of this size, so they follow the sprite's
        // measurements instead of fixing pixels.
        cell = monsterSize(3);
    }

    engine::Point cell; // w and h of a kind-3 sprite
};

// ---- Action8 -----------------------------------------------------------------------

TEST_F(BlockPatterns, Action8BlocksMoveInTurnsAndTheCentreStandsStill) {
    const float Y = -800;
    auto p = Action8::create(160, Y, *field);
    ASSERT_EQ(p->monsters().size(), 2u);
    EXPECT_FLOAT_EQ(p->leftGroup->x, 160 - 1.5f * cell.x) << "made as a wall five wide";
    EXPECT_FLOAT_EQ(p->rightGroup->x, 160 + 1.5f * cell.x);
    EXPECT_FLOAT_EQ(p->leftPointGroup()[0].x, cell.x / 20) << "measured from the screen's left edge";
    EXPECT_FLOAT_EQ(p->rightPointGroup()[19].x, p->rightGroup->x + cell.x);
    const engine::Point centre[] = {at(*p->monsters()[0]), at(*p->monsters()[1])};

    // Each turn: which block moved, through which points.
    struct Turn {
        // The 0 is only a filler: a turn is pushed with its letter, 'L' or 'R', already set.
        char block = 0;
        std::vector<int> points;
    };
    std::vector<Turn> turns;
    std::vector<int> switchesAfter;
    // The phase is read before the first tick, so a change made by step 1 would also be noticed.
    int phase = p->phase();
    // 200 steps cover the five expected switches, the last at 19 + 4 * 38 = 171, and leave 29
    // steps of a sixth turn.
    for (int s = 1; s <= 200; ++s) {
        // Both positions are copied before the tick; the move is then seen as a change of x, which
        // makes a step that lands on the same x count as standing still.
        const engine::Point l0 = at(*p->leftGroup), r0 = at(*p->rightGroup);
        p->tick();
        const bool leftMoved = at(*p->leftGroup).x != l0.x, rightMoved = at(*p->rightGroup).x != r0.x;
        ASSERT_NE(leftMoved, rightMoved) << "step " << s << ": exactly one block moves";
        const char block = leftMoved ? 'L' : 'R';
        const int index = leftMoved ? pointIndex(p->leftPointGroup(), at(*p->leftGroup))
                                    : pointIndex(p->rightPointGroup(), at(*p->rightGroup));
        // Index 0 means that the block is on none of its listed points, so every step has to end
        // exactly on the track, not between two points.
        ASSERT_NE(index, 0) << "step " << s << ": a block off its track";
        // A turn is an unbroken series of steps by one block. The list grows only when the mover
        // changes, and otherwise the point joins the last turn.
        if (turns.empty() || turns.back().block != block) turns.push_back({block, {}});
        turns.back().points.push_back(index);
        if (p->phase() != phase) {
            switchesAfter.push_back(s);
            phase = p->phase();
        }
        // The comparison is exact, without a float tolerance, because the centre column should not
        // be written to at all, not even with a nearly equal value.
        for (std::size_t m = 0; m < 2; ++m) {
            ASSERT_EQ(p->monsters()[m]->x, centre[m].x) << "step " << s << ": the centre column moved";
            ASSERT_EQ(p->monsters()[m]->y, centre[m].y) << "step " << s << ": the centre column moved";
        }
    }
    EXPECT_EQ(show(switchesAfter), "19,57,95,133,171") << "first after 19 steps, then every 38";

    // The first turn has 19 points and the others 38: 20 up to the far end and 18 back, or the
    // reverse. The right block stops at point 2 and begins its next turn at 1; the left stops at
    // 19 and resumes at 20.
    const std::vector<Turn> expected = {
        {'L', run(1, 19)},
        {'R', join(run(1, 20), run(19, 2))},
        {'L', join(run(20, 1), run(2, 19))},
        {'R', join(run(1, 20), run(19, 2))},
    };
    // More turns than expected is normal, since the 200 steps run into a fifth and a sixth one;
    // only the first four are compared.
    ASSERT_GE(turns.size(), expected.size());
    for (std::size_t t = 0; t < expected.size(); ++t) {
        EXPECT_EQ(turns[t].block, expected[t].block) << "turn " << t + 1;
        EXPECT_EQ(show(turns[t].points), show(expected[t].points))
            << "turn " << t + 1 << " of block " << turns[t].block;
    }
}

// ---- Action14 ----------------------------------------------------------------------

class Action14Senses : public BlockPatterns {
protected:
    // An Action14 whose drawn sense is dir: the run's source is seeded with the
    // first seed whose draw gives it.
    std::shared_ptr<Action14> withSense(int dir) {
        // A draw of 1 stands for sense +1 and a draw of 2 for -1. The check on direction() below
        // fails if the pattern maps its draw differently.
        const int want = dir < 0 ? 2 : 1;
        std::uint64_t seed = 1;
        // The search has no upper limit. It ends as soon as a seed gives the wanted first draw
        // from range(1, 2).
        for (;; ++seed) {
            code::seedRunRandom(seed);
            if (code::runRandom().range(1, 2) == want) break;
        }
        // The trial draw has used up one number, so the source is seeded again. The pattern must
        // then make this same draw first; any earlier draw from the run's source would shift the
        // result.
        code::seedRunRandom(seed);
        hftest::CoutCapture quiet; // its dot count
        auto p = Action14::create(160, -900, *field);
        EXPECT_EQ(p->direction(), dir) << "seed " << seed;
        return p;
    }
};

TEST_F(Action14Senses, TheLoopIsBuiltEdgeByEdgeAndSaysItsDotCount) {
    std::string out;
    std::shared_ptr<Action14> p;
    {
        // The capture lives only in this inner scope and its text is copied out before it closes,
        // so the console is back to normal for the checks. The sense is left to chance here, so
        // these checks must hold for both.
        hftest::CoutCapture console;
        p = Action14::create(160, -900, *field);
        out = console.text();
    }
    EXPECT_EQ(out, "17\n") << "the dots of the top and right edges";
    ASSERT_EQ(p->pointGroup().size(), 160u);
    ASSERT_EQ(p->circleGroup->numChildren(), 33);
    EXPECT_EQ(p->monsters().size(), 8u);
    EXPECT_EQ(p->tickCounter(), 1) << "one tick inside the constructor";
    const auto& loop = p->pointGroup();
    // Where two edges meet a point repeats.
    EXPECT_EQ(pointIndex(loop, loop[39]), 40);
    // Zero-based 39 and 40 are points 40 and 41, the end of one edge and the start of the next;
    // the second pair, 80 and 81, does the same for points 81 and 82.
    EXPECT_FLOAT_EQ(loop[39].x, loop[40].x);
    EXPECT_FLOAT_EQ(loop[39].y, loop[40].y);
    EXPECT_FLOAT_EQ(loop[80].x, loop[81].x);
    EXPECT_FLOAT_EQ(loop[80].y, loop[81].y);
    EXPECT_FLOAT_EQ(loop[0].x, 160 - 2.5f * cell.x);
    EXPECT_FLOAT_EQ(loop[0].y, -900 - 2 * cell.y);
    EXPECT_FLOAT_EQ(loop[80].y, -900 + 2 * cell.y);
}

TEST_F(Action14Senses, RunnersGoRoundInTheDrawnSense) {
    struct Case {
        int dir;
        std::vector<int> firstOfA; // A's points from the constructor's step on
        int wrapFrom, wrapTo;      // A's point before and after the end of the list
    };
    // Going up, the list ends at 159 and continues with 1. Going down, the runner stands on 1
    // after the constructor's step, but later laps go from 2 straight to 159.
    const Case cases[] = {
        {+1, {1, 2, 3, 4}, 159, 1},
        {-1, {1, 159, 158, 157}, 2, 159},
    };
    for (const Case& c : cases) {
        auto p = withSense(c.dir);
        const PointList& loop = p->pointGroup();
        const auto& a = *p->runners()[0];
        // The constructor has already ticked once, so the first entry is where that step put A,
        // and it is 1 in both senses.
        std::vector<int> seen{pointIndex(loop, at(a))};
        std::vector<int> starts;
        for (const auto& r : p->runners()) starts.push_back(pointIndex(loop, at(*r)));
        EXPECT_EQ(show(starts), "1,40,79,119") << "sense " << c.dir << ": the constructor's step";
        // A wrapSeenAfter of 0 means not seen yet. Only the first passage is kept, so later laps
        // cannot overwrite it.
        int before = seen.back(), wrapSeenAfter = 0;
        bool sawLast = false;
        // The wrap comes at step 159: in either sense A stands on wrapFrom after 158 ticks. 240
        // steps therefore include one full lap and part of the next.
        for (int s = 0; s < 240; ++s) {
            p->tick();
            const int now = pointIndex(loop, at(a));
            if (seen.size() < c.firstOfA.size()) seen.push_back(now);
            if (before == c.wrapFrom && !wrapSeenAfter) wrapSeenAfter = now;
            sawLast |= now == 160;
            before = now;
        }
        EXPECT_EQ(show(seen), show(c.firstOfA)) << "sense " << c.dir;
        EXPECT_EQ(wrapSeenAfter, c.wrapTo) << "sense " << c.dir << ": after point " << c.wrapFrom;
        EXPECT_FALSE(sawLast) << "point 160 is never visited";
        // Clockwise on the screen: A first goes right along the top; the other
        // sense takes it down the left side.
        auto q = withSense(c.dir);
        const engine::Point a0 = at(*q->runners()[0]);
        q->tick();
        const engine::Point a1 = at(*q->runners()[0]);
        // y grows downwards, so a larger y means lower on the screen. One step from the top left
        // corner is enough to tell the senses apart, because only one coordinate changes.
        if (c.dir > 0) {
            EXPECT_GT(a1.x, a0.x);
            EXPECT_FLOAT_EQ(a1.y, a0.y);
        } else {
            EXPECT_FLOAT_EQ(a1.x, a0.x);
            EXPECT_GT(a1.y, a0.y);
        }
    }
}

TEST_F(Action14Senses, BothSensesAreDrawnFromTheRunsSource) {
    hftest::CoutCapture quiet; // the dot counts
    int plus = 0, minus = 0;
    // The conditional picks the counter itself, not a copy, so the increment lands in plus or
    // minus. With fair, independent draws, 16 of one kind have a chance of 2 in 65536.
    for (int i = 0; i < 16; ++i) (Action14::create(160, -900, *field)->direction() > 0 ? plus : minus)++;
    EXPECT_GT(plus, 0);
    EXPECT_GT(minus, 0);
    // The same run seed draws the same senses, whatever the game's source does.
    std::vector<int> first, second;
    for (auto* senses : {&first, &second}) {
        // Both passes start from the same run seed, while the engine's own source is only advanced
        // and not reset here. A sense drawn from that source could therefore differ between the
        // lists.
        code::seedRunRandom(99);
        engine::random().next();
        for (int i = 0; i < 8; ++i) senses->push_back(Action14::create(160, -900, *field)->direction());
    }
    EXPECT_EQ(show(first), show(second));
}

// ---- Action15 ----------------------------------------------------------------------

TEST_F(BlockPatterns, Action15BlocksWrapToTheLeftEndStillSpinning) {
    // Only the creation runs under this configuration; the call after it restores the defaults, so
    // the longer setting does not reach later code.
    code::GameActionConfig::setGameConfig(std::nullopt, std::nullopt, 10); // outlive the last case
    auto p = Action15::create(160, -900, *field);
    code::GameActionConfig::setGameConfig();
    ASSERT_EQ(p->pointGroup().size(), 181u);
    EXPECT_FLOAT_EQ(p->leftGroup->x, -48);
    EXPECT_FLOAT_EQ(p->rightGroup->x, 192);
    struct Case {
        const char* what;
        int steps;
        bool left;
        float x, rotation;
    };
    // The cases must stay in rising order of steps, because the loop below only ticks forward.
    // With 181 evenly spaced points from -60 to 480, neighbours are 3 apart: the right block
    // starts at 192, point 85, its first step stays there, and step 97 reaches point 181.
    const Case cases[] = {
        {"right block at its last point", 97, false, 480, -485},
        {"right block back at the left end", 98, false, -60, -490},
        {"left block at its last point", 177, true, 480, 885},
        {"left block back at the left end", 178, true, -60, 890},
        {"left block a lap later", 178 + 181, true, -60, 5 * (178 + 181)},
    };
    int done = 0;
    for (const Case& c : cases) {
        while (done < c.steps) {
            p->tick();
            ++done;
        }
        const engine::Group& b = c.left ? *p->leftGroup : *p->rightGroup;
        EXPECT_FLOAT_EQ(b.x, c.x) << c.what << " after " << c.steps << " steps";
        EXPECT_FLOAT_EQ(b.y, -900) << c.what;
        // The rotation adds up without being brought back under 360: 5 degrees a step gives 1795
        // after 359 steps, and the jump to the left end does not reset it.
        EXPECT_FLOAT_EQ(b.rotation, c.rotation) << c.what;
    }
}

// ---- the wave conveyors ------------------------------------------------------------

struct WaveCase {
    const char* name;
    // The patterns' create functions return pointers to different classes; the lambdas convert
    // them to the common WavePattern, so one test body can serve all three.
    std::function<std::shared_ptr<WavePattern>(float, float, engine::Group&)> make;
    std::size_t waves;
    // The factor f multiplies x in degrees, so a full wave is 360 / f long: 240 for f = 1.5 and
    // 360 for f = 1.
    float amplitude, f;
    // (wave, start) of each runner, in the order made.
    std::vector<std::pair<int, int>> starts;
};

const std::vector<WaveCase>& waveCases() {
    // Built once on the first call and kept for the whole program, so the returned reference stays
    // valid.
    static const std::vector<WaveCase> cases = {
        {"Action24",
         [](float x, float y, engine::Group& g) { return Action24::create(x, y, g); },
         2,
         50,
         1.5f,
         {{1, 5}, {2, 15}, {1, 25}, {2, 35}}},
        {"Action25",
         [](float x, float y, engine::Group& g) { return Action25::create(x, y, g); },
         2,
         80,
         1,
         {{1, 5}, {2, 15}, {1, 25}, {2, 35}}},
        {"Action26",
         [](float x, float y, engine::Group& g) { return Action26::create(x, y, g); },
         6,
         50,
         1.5f,
         {{1, 5}, {2, 15}, {1, 35}, {2, 45}, {3, 5}, {4, 15}, {3, 35}, {4, 45}, {5, 5}, {6, 15}, {5, 35}, {6, 45}}},
    };
    return cases;
}

TEST_F(BlockPatterns, WaveRunnersNeverStandOnTheLastTwoPoints) {
    const float Y = -900;
    for (const WaveCase& c : waveCases()) {
        auto p = c.make(160, Y, *field);
        ASSERT_EQ(p->pointGroups.size(), c.waves) << c.name;
        ASSERT_EQ(p->runners().size(), c.starts.size()) << c.name;
        // Couples about Y, Y - 120, Y + 120; the odd wave with + sine.
        const float bases[] = {Y, Y - 120, Y + 120};
        for (std::size_t w = 0; w < c.waves; ++w) {
            const PointList& wave = p->pointGroupN(static_cast<int>(w) + 1);
            ASSERT_EQ(wave.size(), 75u);
            // w counts from zero, so an even w is an odd-numbered wave. w / 2 picks the couple:
            // waves 1 and 2 lie about Y, 3 and 4 about Y - 120, 5 and 6 about Y + 120.
            const double sign = w % 2 == 0 ? 1 : -1;
            for (int k : {1, 11, 30, 75}) {
                const engine::Point& q = wave[static_cast<std::size_t>(k - 1)];
                // Points are 6.4 apart and point 11 lies at x = 0, where the sine is zero. Point 1
                // is thus at -64 and point 75 at 409.6, both outside the screen.
                const double wx = 6.4 * (k - 11);
                EXPECT_NEAR(q.x, wx, 1e-3) << c.name << " wave " << w + 1 << " point " << k;
                EXPECT_NEAR(q.y, bases[w / 2] + sign * c.amplitude * std::sin(c.f * wx * M_PI / 180), 1e-3)
                    << c.name << " wave " << w + 1 << " point " << k;
            }
        }
        for (const auto& r : p->runners()) EXPECT_FLOAT_EQ(r.sprite->x, 160) << c.name << ": made at the anchor";

        // The starting values lie outside what the 75 points can give, so the first step replaces
        // both.
        std::vector<int> lowest(c.starts.size(), 1000), highest(c.starts.size(), 0);
        for (int s = 1; s <= 230; ++s) {
            p->tick();
            for (std::size_t k = 0; k < c.starts.size(); ++k) {
                const auto& r = p->runners()[k];
                // The search uses the runner's own wave, as the two waves of a couple cross and
                // share points there. Within one wave x only grows, so the index is unambiguous.
                const int index = pointIndex(p->pointGroupN(c.starts[k].first), at(*r.sprite));
                ASSERT_NE(index, 0) << c.name << " runner " << k + 1 << " off its wave at step " << s;
                // Runners are made at the anchor and reach their start point with the first tick,
                // so the start can only be checked after step 1.
                if (s == 1) {
                    EXPECT_EQ(index, c.starts[k].second) << c.name << " runner " << k + 1;
                }
                lowest[k] = std::min(lowest[k], index);
                highest[k] = std::max(highest[k], index);
            }
        }
        for (std::size_t k = 0; k < c.starts.size(); ++k) {
            EXPECT_EQ(highest[k], 73) << c.name << " runner " << k + 1 << ": never on points 74 and 75";
            EXPECT_EQ(lowest[k], 1) << c.name << " runner " << k + 1 << ": starts again at the left end";
        }
    }
}

TEST_F(BlockPatterns, Action25SpinnersTurnOnTheSpot) {
    auto p = Action25::create(160, -900, *field);
    for (int s = 1; s <= 40; ++s) {
        p->tick();
        EXPECT_FLOAT_EQ(p->spinners()[0]->x, 80);
        EXPECT_FLOAT_EQ(p->spinners()[1]->x, 240);
        EXPECT_FLOAT_EQ(p->spinners()[0]->y, -900);
        // The angle keeps growing past a full turn: after 40 steps it is 400, not 40.
        EXPECT_FLOAT_EQ(p->spinners()[1]->rotation, 10.0f * s);
    }
}

// ---- Action31 ----------------------------------------------------------------------

TEST_F(BlockPatterns, Action31RidersNeverReachTheFarEnd) {
    auto p = Action31::create(160, -900, *field);
    const PointList& line = p->pointGroup();
    ASSERT_EQ(line.size(), 71u);
    EXPECT_FLOAT_EQ(line.back().x, 480);
    const auto& riders = p->monsters();
    ASSERT_EQ(riders.size(), 4u);
    const char* sequences[] = {"role5_blink", "role2_blink", "role3_blink", "role4_blink"};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(riders[k]->sequence(), sequences[k]);
    // Read before any tick, because this rider is made away from its start point: the first step
    // sets it 40 to the left, on point 55.
    const float kind4MadeAt = riders[3]->x;
    float maxX = -1e9f;
    for (int s = 1; s <= 200; ++s) {
        p->tick();
        if (s == 1) {
            EXPECT_FLOAT_EQ(riders[3]->x, kind4MadeAt - 40) << "the kind-4 rider's first step goes left";
            EXPECT_EQ(show({pointIndex(line, at(*riders[0])), pointIndex(line, at(*riders[1])),
                            pointIndex(line, at(*riders[2])), pointIndex(line, at(*riders[3]))}),
                      "1,20,40,55");
        }
        for (const auto& r : riders) maxX = std::max(maxX, r->x);
        // Point 71, at x = 480, belongs to the line but no rider may stand on it.
        for (const auto& r : riders) ASSERT_LT(r->x, 480) << "step " << s;
    }
    // Point 70 lies 8 before the end at 480. Reaching exactly 472 also shows that the riders do
    // not turn back earlier.
    EXPECT_FLOAT_EQ(maxX, 472) << "point 70 is the last one visited";
}

// ---- teardown ------------------------------------------------------------------------

TEST_F(BlockPatterns, TeardownRemovesEverythingIncludingHiddenDots) {
    struct Case {
        int number;
        int children; // field children it adds
        int bodies;
        int dots; // dots made, those beyond the screen edges included
        const char* endLine;
    };
    // In the patterns with dots, the children are one more than the bodies: the dots share a
    // single group, which has no body. Pattern 25 adds that group, four runners and two spinners,
    // so 7 children and 6 bodies. Pattern 8 has no dots, and its two blocks and two monsters make
    // 4 of each.
    const Case cases[] = {
        {8, 4, 4, 0, "action8  end"},     {14, 9, 8, 33, "action14  end"},  {15, 3, 2, 19, "action15 end"},
        {24, 5, 4, 76, "action24   end"}, {25, 7, 6, 38, "action25   end"}, {26, 13, 12, 150, "action26   end"},
        {31, 5, 4, 18, "action3  end"},
    };
    for (const Case& c : cases) {
        // Counted afresh for each pattern, so each case compares with the state just before its
        // own creation.
        const int children = field->numChildren(), bodies = engine::physics().bodyCount();
        {
            hftest::CoutCapture quiet; // Action14 says its dot count
            ASSERT_TRUE(code::GameActionConfig::createAction(160, -900, *field, c.number)) << c.number;
        }
        ASSERT_EQ(field->numChildren(), children + c.children) << "pattern " << c.number;
        ASSERT_EQ(engine::physics().bodyCount(), bodies + c.bodies) << "pattern " << c.number;
        // Weak pointers let the test look at the objects later without keeping them alive itself.
        std::vector<std::weak_ptr<engine::DisplayObject>> made, dots;
        int dotsOffScreen = 0;
        for (int i = children + 1; i <= field->numChildren(); ++i) {
            made.push_back(field->children()[static_cast<std::size_t>(i - 1)]);
            // The dot group is the first child a pattern adds. child(i) counts from 1 and
            // children() from 0, hence the i - 1 above.
            if (i != children + 1 || c.dots == 0) continue;
            auto* group = dynamic_cast<engine::Group*>(field->child(i));
            ASSERT_NE(group, nullptr);
            for (std::size_t d = 0; d < group->children().size(); ++d) {
                auto& dot = group->children()[d];
                dots.push_back(dot);
                dotsOffScreen += dot->x < 0 || dot->x > 320;
                // Every second dot is hidden, so a teardown that skipped invisible dots would
                // leave some behind and fail below.
                if (d % 2) dot->isVisible = false; // hidden dots go too
            }
        }
        EXPECT_EQ(static_cast<int>(dots.size()), c.dots) << "pattern " << c.number;
        if (c.number != 8 && c.number != 14) {
            EXPECT_GT(dotsOffScreen, 0) << "pattern " << c.number;
        }
        step(2);
        std::string out;
        {
            hftest::CoutCapture console;
            // Setting this flag is all the test does to end the pattern; the next step must do the
            // whole teardown and print the end line and nothing else.
            code::run().gameRest = true;
            step();
            out = console.text();
        }
        // The flag belongs to the shared run state. Left set, it would end the next pattern during
        // its first steps.
        code::run().gameRest = false;
        EXPECT_EQ(out, std::string(c.endLine) + "\n") << "pattern " << c.number;
        EXPECT_EQ(field->numChildren(), children) << "pattern " << c.number;
        EXPECT_EQ(engine::physics().bodyCount(), bodies) << "pattern " << c.number;
        for (auto& w : made) {
            auto o = w.lock();
            // An object passes if it has been destroyed, or if something still holds it but it has
            // been removed from the display.
            EXPECT_TRUE(!o || o->removed()) << "pattern " << c.number << ": an object left in place";
        }
        for (auto& w : dots) {
            auto o = w.lock();
            EXPECT_TRUE(!o || o->removed()) << "pattern " << c.number << ": a dot left behind";
        }
    }
}

// ---- contact with a turned block -----------------------------------------------------

// A small dynamic sensor, like the ball, that records what it touches.
class Probe {
public:
    Probe(engine::Group& field, float radius) {
        // Placed at y = 2000, far from the tested block, so that it touches nothing before the
        // first case.
        circle_ = engine::newCircle(&field, 0, 2000, radius);
        engine::FixtureDef f;
        f.isSensor = true;
        f.radius = radius;
        engine::physics().addBody(*circle_, engine::BodyOptions{}, {f});
        // The listener holds this, so a Probe must stay where it was built and must not be copied.
        circle_->setCollisionListener([this](const engine::CollisionEvent& e) {
            if (e.phase == engine::CollisionEvent::Phase::began) touched_ = e.other.get();
        });
    }
    ~Probe() {
        // The body goes first, while the circle it belongs to is still in place.
        engine::physics().removeBody(*circle_);
        circle_->removeSelf();
    }
    // Whether the probe at (x, y) of the field touches target in one physics step.
    bool touches(const engine::DisplayObject& target, float x, float y) {
        circle_->x = x;
        circle_->y = y;
        // Cleared before the step, so a hit left over from the previous case cannot count. The
        // pointer is only compared and never followed.
        touched_ = nullptr;
        engine::physics().step(1.0 / 30);
        const bool hit = touched_ == &target;
        circle_->y = 5000; // the contact ends before the next case
        // A contact is reported only when it begins. Without this step away from the block, two
        // touching cases in a row would be one long contact and the second would report nothing.
        engine::physics().step(1.0 / 30);
        return hit;
    }

private:
    std::shared_ptr<engine::Circle> circle_;
    const engine::DisplayObject* touched_ = nullptr;
};

TEST_F(BlockPatterns, ABlocksBodyTurnsWithWhatIsDrawn) {
    constexpr float kRadius = 6;
    const engine::Point centre{160, -600};
    auto block = makeBlock(*field, centre.x, centre.y);
    ASSERT_NE(block->body(), nullptr);
    EXPECT_EQ(block->body()->fixtureCount(), 1) << "one outline for the whole group";
    EXPECT_FLOAT_EQ(block->width(), 2 * cell.x);
    EXPECT_FLOAT_EQ(block->height(), 2 * cell.y);
    Probe probe(*field, kRadius);

    struct Case {
        float rotation, dx, dy; // probe offset from the block's centre
        bool touches;
    };
    const float w = cell.x, h = cell.y;
    // Offsets are in half-sizes of the box. For a square block, 1.2 h straight below misses an
    // unturned side, but at 45 degrees it is 0.85 along both axes and so inside. The pair at -30
    // and 30 tells the direction: the same offset gives about (0.72, 1.05) in the block's frame
    // for the first, within reach with the radius, and (1.27, -0.10) for the second, outside.
    const Case cases[] = {
        {0, 0, 0, true},
        {0, 0.9f * w, 0.9f * h, true},     // a corner of the box
        {45, 0.9f * w, 0.9f * h, false},   // the corner turned away
        {0, 0, 1.2f * h, false},           // below the box
        {45, 0, 1.2f * h, true},           // under a turned-down corner
        {-30, 1.15f * w, 0.55f * h, true}, // clockwise positive, as drawn
        {30, 1.15f * w, 0.55f * h, false},
        {0, 1.3f * w, 0, false},
    };
    for (const Case& c : cases) {
        // Only the drawn object is turned; the body has to follow by itself in the next physics
        // step.
        block->rotation = c.rotation;
        const engine::Point p{centre.x + c.dx, centre.y + c.dy};
        // Where the probe lies in the block's drawn frame.
        const engine::Point local = block->localMatrix().inverse().apply(p);
        // The box is grown by the radius on each side. Near a corner this reaches a little further
        // than the round probe does, so a new case should keep clear of the corners.
        const bool drawnOverlap = std::fabs(local.x) < w + kRadius && std::fabs(local.y) < h + kRadius;
        // Checks the table before the physics: if the sprite's size changed so that an expectation
        // no longer fitted the drawing, the test would stop here instead of blaming the body.
        ASSERT_EQ(drawnOverlap, c.touches) << "case table disagrees with the drawing at rotation " << c.rotation;
        EXPECT_EQ(probe.touches(*block, p.x, p.y), c.touches)
            << "rotation " << c.rotation << ", offset (" << c.dx << ", " << c.dy << ")";
    }
    // Takes the caller's pointer by reference and leaves it null.
    removeBlock(block);
    EXPECT_EQ(block, nullptr);
}

TEST_F(BlockPatterns, TouchingATurnedBlockEndsTheRun) {
    auto p = Action15::create(160, -300, *field);
    const engine::Group& b = *p->rightGroup;
    // Captures by reference, so each call uses the block's position at that moment; the block has
    // moved on by the second call.
    auto ballBelow = [&] {
        // Below the block's centre, where only a corner turned downwards reaches.
        field->circle->x = b.x;
        field->circle->y = b.y + 1.2f * cell.y;
        engine::physics().step(1.0 / 30);
    };
    ballBelow();
    EXPECT_FALSE(field->isgameOver) << "the block unturned does not reach the ball";
    // Nine steps turn the right block by -45 degrees: a corner points straight down.
    for (int s = 0; s < 9; ++s) p->tick();
    ASSERT_FLOAT_EQ(b.rotation, -45);
    ballBelow();
    EXPECT_TRUE(field->isgameOver);
    EXPECT_TRUE(code::isSet(code::run().gameRest));
}

} // namespace
