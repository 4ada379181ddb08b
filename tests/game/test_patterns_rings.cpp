// Ring patterns, turning rings and spinners: what each builds, where its
// monsters stand and how they turn step by step, the teardown, and that the
// monsters hanging from their left edges hit where they are drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "code/Constant.h"
#include "code/action/RingPattern.h"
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
#include "code/action/action9.h"
#include "code/action/actionUtils.h"
#include "sheet_phsics.h"

namespace {

using namespace code::action;
using hftest::step;

constexpr double kPi = 3.14159265358979323846;
constexpr float X = 160, Y = -700; // wholly above the screen, out of the ball's way
const double kCos30 = std::cos(kPi / 6);

// An offset or position in double, so that expected places are worked out more finely than the
// float coordinates they are compared with.
struct Pt {
    double x, y;
};

// Point i of a ring of n points, radius r, as an offset from its centre.
Pt ringAt(int n, double r, int i) {
    // The angle runs from straight below the centre, since y grows downwards and x takes the sine.
    // Point n, like point 0, is at (0, r), and point n/2 is at the top. For n = 80, r = 130, point
    // 20 is at 90 degrees, which gives (130, 0).
    double t = i * 360.0 / n * kPi / 180;
    return {r * std::sin(t), r * std::cos(t)};
}

// Starts at point `every`, not at point 1, and includes point n when `every` divides n.
// ringDots(50, 100, 5) takes points 5, 10, ... 50, so it gives ten dots and the last one is
// straight below the centre.
std::vector<Pt> ringDots(int n, double r, int every) {
    std::vector<Pt> v;
    for (int i = every; i <= n; i += every) v.push_back(ringAt(n, r, i));
    return v;
}

// Reads the width from the loaded image sheet, so expectations that rest on it follow the artwork
// instead of a copied number.
double kindWidth(int kind) { return code::myImageSheet()->frame(code::frameIndex(roleShapeName(kind)))->drawWidth(); }

// An angle brought into (-180, 180].
double wrapDegrees(double a) {
    // fmod keeps the sign of its argument and leaves a value strictly between -360 and 360, so one
    // correction is enough: -270 becomes 90, and -180 becomes 180 because the lower bound is
    // excluded.
    a = std::fmod(a, 360);
    if (a > 180) a -= 360;
    if (a <= -180) a += 360;
    return a;
}

using Factory = std::function<std::shared_ptr<Pattern>(float, float, engine::Group&)>;
// Gives each pattern class's own create one common signature that returns the base pointer, so the
// tables can hold patterns of different classes side by side.
template <class T> std::shared_ptr<Pattern> make(float x, float y, engine::Group& g) { return T::create(x, y, g); }

// One expected monster as it stands right after creation, before any step. A runner may be put
// elsewhere by its first step, so this is not the same as its ring point.
struct Monster {
    int kind;
    Pt at; // offset from the anchor where it is made
    float rotation;
    float anchorX;
};

Monster at(int kind, Pt p, float rotation = 0, float anchorX = 0.5f) { return {kind, p, rotation, anchorX}; }

// One row of the build and teardown checks. The order of dots and monsters matters, because they
// are compared by position with the children of the dots group and of the field.
struct Built {
    int number;
    Factory make;
    std::vector<Pt> dots;           // offsets from the anchor, in the order made
    std::vector<Monster> monsters;  // in the order made
    std::vector<std::size_t> lists; // point counts of pointGroup, pointGroup1, ...
    // The lifetime is counted in ticks, while the period is the timer's interval in milliseconds.
    double lifetime, periodMs;
    // What the pattern prints when it is torn down, without the newline. It is no unique key:
    // several rows expect the same text.
    std::string endLine;
};

// Built anew on each call because some offsets depend on sheet widths read at that moment.
std::vector<Built> builtTable() {
    const double w1 = kindWidth(1);
    std::vector<Pt> sixDots;
    // Three rows at -40, 0 and 40, left dot before right dot, each half a kind-1 width from the
    // middle. The Action16 step test relies on this order when it pairs dots with their rings.
    for (int k = -1; k <= 1; ++k) {
        sixDots.push_back({-w1 / 2, 40.0 * k});
        sixDots.push_back({w1 / 2, 40.0 * k});
    }
    // Nineteen dots: this one, then three for each i, one per side. The two slanting sides both
    // start at the apex (0, -80), and the base runs leftwards from x = 86.6025, so the apex is
    // expected twice and this right corner is too. The slant is 30 degrees from the vertical: 24
    // down goes with 13.8564 across.
    std::vector<Pt> triangle{{100 * kCos30, 50}};
    for (int i = 0; i <= 5; ++i) {
        triangle.push_back({-13.8564 * i, -80 + 24.0 * i});
        triangle.push_back({13.8564 * i, -80 + 24.0 * i});
        triangle.push_back({86.6025 - 27.7128 * i, 50});
    }
    // Makes monsters that stand on ring points from the moment they are built. An empty `rot`
    // means no rotation for all of them; otherwise it needs one entry for each start, as it is
    // indexed in step with `starts`.
    auto runners = [](int kind, int n, double r, std::vector<int> starts, std::vector<float> rot = {},
                      float anchorX = 0.5f) {
        std::vector<Monster> v;
        for (std::size_t i = 0; i < starts.size(); ++i)
            v.push_back(at(kind, ringAt(n, r, starts[i]), rot.empty() ? 0 : rot[i], anchorX));
        return v;
    };
    // Takes the first list by value, so it can be extended and returned without touching the
    // caller's list.
    auto join = [](std::vector<Monster> a, const std::vector<Monster>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // One monster in the middle and one at each side of the 320 wide field: with X = 160 the
    // offsets -160 and 160 come to x = 0 and x = 320.
    const std::vector<Monster> edges{at(3, {0, 0}), at(3, {-160, 0}), at(3, {160, 0})};
    // Rotations that point outwards from the ring of 100. Point i lies in direction 90 - 3.6 i, so
    // start 20 gives 18, start 40 gives -54, and start 61 gives -129.6, written as 230.4. The
    // first entry, 90, is the direction of point 0, one step before its start at point 1.
    const std::vector<float> spokes{90, 18, -54, 230.4f, 162};
    return {
        {9, make<Action9>, ringDots(50, 100, 5), runners(5, 50, 100, {1, 16, 33}), {50}, 300, 1, "action9  end"},
        {10,
         make<Action10>,
         ringDots(50, 80, 5),
         join(edges, runners(5, 50, 80, {1, 25})),
         {50},
         230,
         1,
         "action10  end"},
        {11,
         make<Action11>,
         ringDots(50, 90, 5),
         runners(4, 50, 90, {1, 12, 25, 37}, {90, 20, -60, -180}, 0),
         {50},
         230,
         1,
         "action11  end"},
        {12,
         make<Action12>,
         ringDots(50, 90, 5),
         runners(4, 50, 90, {1, 25}, {90, -60}, 0),
         {50},
         230,
         1,
         "action12  end"},
        {16, make<Action16>, sixDots, {at(1, {0, -80}), at(1, {0, 80})}, {50, 50, 50}, 230, 1, "action16   end"},
        {17, make<Action17>, ringDots(50, 90, 5), {at(1, {0, -80}), at(1, {0, 80})}, {50}, 230, 1, "action16   end"},
        {19,
         make<Action19>,
         ringDots(80, 130, 5),
         join({at(1, {0, -140}), at(1, {0, 140})}, join(runners(1, 80, 130, {20, 60}, {90, 90}), {at(5, {0, 0})})),
         {80},
         250,
         1,
         "action19   end"},
        {20,
         make<Action20>,
         ringDots(50, 90, 5),
         join(edges, runners(6, 50, 90, {1, 16, 33})),
         {50},
         200,
         1,
         "action20   end"},
        {22,
         make<Action22>,
         triangle,
         {at(1, {0, -80}), at(1, {-80 * kCos30, 40}), at(1, {100 * kCos30, 50})},
         {},
         250,
         1,
         "action22   end"},
        {28,
         make<Action28>,
         ringDots(100, 50, 10),
         runners(1, 100, 50, {1, 20, 40, 61, 80}, spokes, 0),
         {100},
         230,
         10,
         "action22   end"},
        {29,
         make<Action29>,
         ringDots(100, 90, 10),
         runners(4, 100, 90, {1, 20, 40, 61, 80}, spokes, 0),
         {100},
         230,
         10,
         "action22   end"},
    };
}

// The ring runners: ring size and radius, start indices, start rotations and
// the turn of every step.
struct Ring {
    // The pattern number, used in failure messages and by the spoke test to pick out Actions 28
    // and 29.
    int number;
    Factory make;
    int points;
    double radius;
    // Counted from 1, the ring point each runner takes on its first step. That need not be where
    // it was made: Action16 makes its two at 80 above and below the anchor, then puts them on
    // points 1 and 26 of a ring of radius 95.
    std::vector<int> starts;
    std::vector<float> rotations;
    // Degrees added at each step. -7.2, -4.5 and -3.6 are one full turn backwards over a lap of
    // 50, 80 and 100 points, so those runners keep the same side towards the centre; the 10 of
    // Action12 is not tied to the lap.
    float turn;
};

// Holds only patterns whose factory yields a RingPattern, because the tests cast the result down
// without a check. It needs nothing from the image sheet, so one static table serves all calls.
const std::vector<Ring>& ringTable() {
    static const std::vector<Ring> t = {
        {9, make<Action9>, 50, 100, {1, 16, 33}, {0, 0, 0}, 0},
        {10, make<Action10>, 50, 80, {1, 25}, {0, 0}, 0},
        {11, make<Action11>, 50, 90, {1, 12, 25, 37}, {90, 20, -60, -180}, 0},
        {12, make<Action12>, 50, 90, {1, 25}, {90, -60}, 10},
        {16, make<Action16>, 50, 95, {1, 26}, {0, 0}, -7.2f},
        {17, make<Action17>, 50, 90, {1, 26}, {0, 0}, 0},
        {19, make<Action19>, 80, 130, {1, 40, 20, 60}, {0, 0, 90, 90}, -4.5f},
        {20, make<Action20>, 50, 90, {1, 16, 33}, {0, 0, 0}, 0},
        {28, make<Action28>, 100, 50, {1, 20, 40, 61, 80}, {90, 18, -54, 230.4f, 162}, -3.6f},
        {29, make<Action29>, 100, 90, {1, 20, 40, 61, 80}, {90, 18, -54, 230.4f, 162}, -3.6f},
    };
    return t;
}

class RingPatterns : public hftest::PatternTest {
protected:
    // What a pattern owns at its teardown, and that it owns nothing after it.
    void expectGone(const std::shared_ptr<Pattern>& p, int bodies, int children, const std::string& what) {
        EXPECT_TRUE(p->gone()) << what;
        EXPECT_TRUE(p->monsters().empty()) << what;
        EXPECT_EQ(p->circleGroup, nullptr) << what;
        EXPECT_TRUE(p->pointGroups.empty()) << what;
        EXPECT_EQ(p->timer(), nullptr) << what;
        // The counts passed in are those from before the pattern was built, so a body or object
        // left over shows up even when other things are in the world.
        EXPECT_EQ(engine::physics().bodyCount(), bodies) << what << ": bodies left";
        EXPECT_EQ(field->numChildren(), children) << what << ": objects left in the field";
    }
};

TEST_F(RingPatterns, EachBuildsItsDotsThenItsMonstersInOrder) {
    const auto& shapes = sheet_phsics::physicsData(1);
    for (const Built& b : builtTable()) {
        SCOPED_TRACE("Action" + std::to_string(b.number));
        // Read again for every row, so the expected positions hold whatever earlier rows have left
        // in the field.
        const int before = field->numChildren();
        std::string out;
        std::shared_ptr<Pattern> p;
        {
            // The capture ends with this block, so only what creation prints is collected and the
            // checks below run with the console back to normal.
            hftest::CoutCapture console;
            p = b.make(X, Y, *field);
            out = console.text();
        }
        EXPECT_EQ(out, b.number == 9 ? "-------role5_1--------\n" : "");
        ASSERT_NE(p->circleGroup, nullptr);
        EXPECT_EQ(field->indexOf(p->circleGroup.get()), before + 1) << "dots beneath the monsters";
        ASSERT_EQ(field->numChildren(), before + 1 + static_cast<int>(b.monsters.size()));
        ASSERT_EQ(p->circleGroup->numChildren(), static_cast<int>(b.dots.size()));
        for (std::size_t d = 0; d < b.dots.size(); ++d) {
            // Children are numbered from 1 while the table counts from 0. Requiring a non-null
            // cast first keeps the reads below from going through a null pointer.
            const auto* dot = dynamic_cast<engine::Circle*>(p->circleGroup->child(static_cast<int>(d) + 1));
            ASSERT_NE(dot, nullptr);
            EXPECT_NEAR(dot->x, X + b.dots[d].x, 1e-3) << "dot " << d + 1;
            EXPECT_NEAR(dot->y, Y + b.dots[d].y, 1e-3) << "dot " << d + 1;
            EXPECT_FLOAT_EQ(dot->radius, 5);
        }
        ASSERT_EQ(p->monsters().size(), b.monsters.size());
        for (std::size_t m = 0; m < b.monsters.size(); ++m) {
            const Monster& e = b.monsters[m];
            // Child before + 1 is the dots group, so monster m, counted from 0, is child before +
            // 2 + m. Comparing it with the pattern's own list ties the drawing order to the order
            // of creation.
            auto* s = dynamic_cast<engine::Sprite*>(field->child(before + 2 + static_cast<int>(m)));
            ASSERT_EQ(s, p->monsters()[m].get()) << "monster " << m + 1 << " in the field in the order made";
            EXPECT_EQ(s->sequence(), "role" + std::to_string(e.kind) + "_blink") << "monster " << m + 1;
            EXPECT_TRUE(s->isPlaying());
            ASSERT_NE(s->body(), nullptr);
            // The body should have one fixture for each shape listed under the monster's kind in
            // the physics data, which shows that the right outline was attached.
            EXPECT_EQ(s->body()->fixtureCount(), static_cast<int>(shapes.get(roleShapeName(e.kind)).size()));
            EXPECT_NEAR(s->x, X + e.at.x, 1e-3) << "monster " << m + 1;
            EXPECT_NEAR(s->y, Y + e.at.y, 1e-3) << "monster " << m + 1;
            EXPECT_NEAR(s->rotation, e.rotation, 1e-3) << "monster " << m + 1;
            EXPECT_FLOAT_EQ(s->anchorX, e.anchorX) << "monster " << m + 1;
            EXPECT_FLOAT_EQ(s->anchorY, 0.5f);
        }
        ASSERT_EQ(p->pointGroups.size(), b.lists.size());
        for (std::size_t l = 0; l < b.lists.size(); ++l) EXPECT_EQ(p->pointGroups[l].size(), b.lists[l]);
        EXPECT_DOUBLE_EQ(p->lifetime(), b.lifetime);
        ASSERT_NE(p->timer(), nullptr);
        EXPECT_DOUBLE_EQ(p->timer()->period(), b.periodMs);
        EXPECT_EQ(p->timer()->iterations(), 0) << "repeats until cancelled";
    }
}

TEST_F(RingPatterns, RunnersStepAlongTheRingAndTurnForAFullLap) {
    for (const Ring& r : ringTable()) {
        SCOPED_TRACE("Action" + std::to_string(r.number));
        // The cast is unchecked; it holds because ringTable lists ring patterns only.
        auto p = std::static_pointer_cast<RingPattern>(r.make(X, Y, *field));
        ASSERT_EQ(p->runners().size(), r.starts.size());
        // Monsters that are no runners stand still.
        std::vector<std::pair<engine::Sprite*, Pt>> fixed;
        // Collects the rest with their places before the first tick, such as the three of Action10
        // that stand in the middle and at the edges, so the loop can show that stepping the
        // runners leaves them alone.
        for (const auto& m : p->monsters())
            if (std::find(p->runners().begin(), p->runners().end(), m) == p->runners().end())
                fixed.push_back({m.get(), {m->x, m->y}});
        // A lap and one step more: step n + 1 comes back to the points of step 1.
        for (int k = 1; k <= r.points + 1; ++k) {
            p->tick();
            for (std::size_t i = 0; i < r.starts.size(); ++i) {
                // At step k the runner stands k - 1 points past its start, wrapped into 1..n. For
                // start 33 of 50, step 18 gives 49 % 50 + 1 = 50 and step 19 gives 50 % 50 + 1 =
                // 1.
                const int index = (r.starts[i] + k - 2) % r.points + 1;
                const Pt e = ringAt(r.points, r.radius, index);
                const auto& s = *p->runners()[i];
                ASSERT_NEAR(s.x, X + e.x, 1e-3) << "runner " << i + 1 << " after step " << k << ", point " << index;
                ASSERT_NEAR(s.y, Y + e.y, 1e-3) << "runner " << i + 1 << " after step " << k << ", point " << index;
                // The rotation adds up without being brought back into one turn: Action12's first
                // runner starts at 90 and stands at 600 after 51 steps. The wider tolerance leaves
                // room for the summed float error.
                ASSERT_NEAR(s.rotation, r.rotations[i] + k * r.turn, 1e-2) << "runner " << i + 1 << " step " << k;
                // A tick first places the runner and then moves its index on, so the index read
                // here is already that of the next step; after point n it is 1.
                ASSERT_EQ(p->index(i), index % r.points + 1) << "runner " << i + 1 << " next index";
            }
            for (const auto& [s, was] : fixed) {
                ASSERT_FLOAT_EQ(s->x, static_cast<float>(was.x)) << "a fixed monster moved at step " << k;
                ASSERT_FLOAT_EQ(s->y, static_cast<float>(was.y));
            }
        }
    }
}

TEST_F(RingPatterns, SpokesPointAwayFromTheCentreAsTheyTurn) {
    // Each start rotation less one turn of 3.6 degrees.
    const float afterFirst[] = {86.4f, 14.4f, -57.6f, 226.8f, 158.4f};
    for (const Ring& r : ringTable()) {
        if (r.number != 28 && r.number != 29) continue;
        SCOPED_TRACE("Action" + std::to_string(r.number));
        auto p = std::static_pointer_cast<RingPattern>(r.make(X, Y, *field));
        for (int k = 1; k <= r.points; ++k) {
            p->tick();
            for (std::size_t i = 0; i < 5; ++i) {
                const auto& s = *p->runners()[i];
                if (k == 1) {
                    EXPECT_NEAR(s.rotation, afterFirst[i], 1e-3) << "spoke " << i + 1;
                }
                // The direction from the centre to the monster. With y downwards, atan2 grows
                // clockwise on the screen, the same sense as the rotation, so the two can be
                // subtracted.
                const double outward = std::atan2(s.y - Y, s.x - X) * 180 / kPi;
                // The first spoke matches its direction and the other four are one turn ahead. At
                // step 1 the fourth is at point 61, direction -129.6, with rotation 226.8: the
                // difference of 356.4 wraps to -3.6. Without the wrap it would look like almost a
                // full turn.
                ASSERT_LE(std::abs(wrapDegrees(s.rotation - outward)), 3.6 + 1e-3)
                    << "spoke " << i + 1 << " step " << k;
            }
        }
    }
}

TEST_F(RingPatterns, Action16DotsLeaveTheirColumnsForTheInnerAndOuterRings) {
    const double halfW = kindWidth(1) / 2;
    // The distance from the centre to a corner dot, which is half a width across and 40 up or
    // down.
    const double outer = std::sqrt(halfW * halfW + 40 * 40);
    auto p = Action16::create(X, Y, *field);
    struct Dot {
        int start;
        double radius;
    };
    // In the order the dots are made, row by row. The two of the middle row run on the inner ring
    // and the four corner dots on the outer one.
    const Dot dots[] = {{43, outer}, {9, outer}, {39, halfW}, {13, halfW}, {34, outer}, {18, outer}};
    // One step more than a lap, so the wrap from point 50 to point 1 is covered for every dot.
    for (int k = 1; k <= 51; ++k) {
        p->tick();
        for (std::size_t d = 0; d < 6; ++d) {
            const int index = (dots[d].start + k - 2) % 50 + 1;
            const Pt e = ringAt(50, dots[d].radius, index);
            ASSERT_NEAR(p->dots()[d]->x, X + e.x, 1e-3) << "dot " << d + 1 << " after step " << k;
            ASSERT_NEAR(p->dots()[d]->y, Y + e.y, 1e-3) << "dot " << d + 1 << " after step " << k;
        }
    }
    // Element 49 is point 50, which lies straight below the centre, so its y offset is the radius
    // itself.
    EXPECT_NEAR(p->pointGroup1()[49].y, Y + halfW, 1e-3) << "the inner ring's radius is half a kind-1 width";
    EXPECT_NEAR(p->pointGroup2()[49].y, Y + outer, 1e-3);
}

TEST_F(RingPatterns, TurningFollowsTheStepsAtHalfPace) {
    struct Case {
        const char* what;
        Factory make;
        std::vector<float> rotations; // of the first turning monster after each tick
        bool allStayAndTurn;          // every monster turns in place
    };
    const Case cases[] = {
        {"Action12", make<Action12>, {100, 100, 110, 110, 120, 120}, false},
        {"Action22", make<Action22>, {10, 10, 20, 20, 30, 30}, true},
    };
    // A pace of 2 makes a step on every second tick, beginning with the first. Action12's monster
    // starts at 90, so it reads 100 on ticks 1 and 2 and 110 on ticks 3 and 4.
    code::GameActionConfig::setGameConfig(2);
    for (const Case& c : cases) {
        auto p = c.make(X, Y, *field);
        std::vector<Pt> was;
        for (const auto& m : p->monsters()) was.push_back({m->x, m->y});
        for (std::size_t t = 0; t < c.rotations.size(); ++t) {
            p->tick();
            EXPECT_NEAR(p->monsters()[0]->rotation, c.rotations[t], 1e-3) << c.what << " after tick " << t + 1;
        }
        if (c.allStayAndTurn)
            for (std::size_t m = 0; m < was.size(); ++m) {
                EXPECT_FLOAT_EQ(p->monsters()[m]->x, static_cast<float>(was[m].x)) << "spinners stay in place";
                EXPECT_FLOAT_EQ(p->monsters()[m]->y, static_cast<float>(was[m].y));
                EXPECT_NEAR(p->monsters()[m]->rotation, c.rotations.back(), 1e-3) << "all three turn";
            }
    }
    // The checks above are EXPECTs, which carry on after a failure, so the default pace is
    // restored for later tests even then.
    code::GameActionConfig::setGameConfig();
}

TEST_F(RingPatterns, TeardownAtLifetimeEndAndAtGameRestLeavesNothing) {
    enum class End { lifetime, gameRest };
    for (const Built& b : builtTable()) {
        for (End end : {End::lifetime, End::gameRest}) {
            const std::string what = "Action" + std::to_string(b.number) +
                                     (end == End::lifetime ? " at its lifetime's end" : " at gameRest");
            // The gameRest pass leaves the flag set, and with it on the next pattern would end at
            // its first tick.
            code::run().gameRest = false;
            const int bodies = engine::physics().bodyCount();
            const int children = field->numChildren();
            std::shared_ptr<Pattern> p;
            {
                hftest::CoutCapture quiet;
                p = b.make(X, Y, *field);
            }
            std::weak_ptr<Pattern> weak = p;
            // Taken before the teardown, which empties the pattern's own pointers. Being weak,
            // they keep nothing alive and can show later whether the objects were really freed.
            std::weak_ptr<engine::DisplayObject> dots = p->circleGroup, monster = p->monsters().back();
            auto timer = p->timer();
            std::string out;
            int ticks = 0;
            {
                hftest::CoutCapture console;
                if (end == End::lifetime) {
                    // The cap keeps a pattern that does not end from hanging the test; the tick
                    // count is then wrong and is reported below.
                    while (!p->gone() && ticks < 1000) {
                        p->tick();
                        ++ticks;
                    }
                } else {
                    // This branch goes through the game clock instead of ticking by hand: three
                    // frames of normal running, then one frame with the flag set, in which the
                    // timer's tick must do the teardown.
                    step(3);
                    code::run().gameRest = true;
                    step();
                }
                out = console.text();
            }
            if (end == End::lifetime) {
                // The tick counter starts at 0 and the pattern goes on the tick that finds it at
                // the lifetime, so a lifetime of 300 takes 301 ticks.
                EXPECT_EQ(ticks, static_cast<int>(b.lifetime) + 1) << what;
            }
            EXPECT_EQ(out, b.endLine + "\n") << what;
            expectGone(p, bodies, children, what);
            EXPECT_TRUE(timer->cancelled()) << what;
            // A frame passes so that the clock can let go of the cancelled timer, then the test
            // drops its own pointer. The test still holds the timer object, so the record expires
            // only if that no longer refers to it.
            step();
            p.reset();
            EXPECT_TRUE(weak.expired()) << what << ": the record outlived its timer";
            EXPECT_TRUE(dots.expired()) << what;
            EXPECT_TRUE(monster.expired()) << what;
        }
    }
    code::run().gameRest = false;
}

// A monster hanging from the middle of its left edge hits where it is drawn:
// at its far end, and not on the empty side of the anchor.
TEST_F(RingPatterns, LeftAnchoredMonstersHitWhereTheyAreDrawn) {
    struct Case {
        const char* what;
        Factory make;
    };
    const Case patterns[] = {{"Action11", make<Action11>},
                             {"Action12", make<Action12>},
                             {"Action28", make<Action28>},
                             {"Action29", make<Action29>}};
    struct Spot {
        const char* where;
        double along; // box x as a fraction of the width, on the centre line
        bool hits;
    };
    // Box x runs from the left edge, which is the anchor here. 0.94 is just inside the far end;
    // -0.15 lies outside the box, where a body placed as if the anchor were in the middle would
    // still reach.
    const Spot spots[] = {{"the drawn far end", 0.94, true}, {"the empty side, just behind the anchor", -0.15, false}};
    for (const Case& c : patterns) {
        for (const Spot& s : spots) {
            // Each spot needs a fresh run, since a hit ends the current one. The field pointer is
            // fetched again because it must be that of the new run.
            hftest::World::get().ready();
            field = screen->game().get();
            ASSERT_FALSE(field->isgameOver);
            auto p = c.make(X, 240, *field);
            // The first step puts the monster on its ring point with its first turn applied, so
            // the spot is worked out from a position it really takes in play.
            p->tick();
            vokTimer::cancel(p->timer()); // no more steps: the monster stays where it is
            const auto& m = *p->monsters()[0];
            // The conversion takes the monster's rotation into account, so the fraction along the
            // width is measured along the drawn body, whichever way it points.
            const engine::Point spot = m.localToContent({static_cast<float>(s.along * m.width()), m.height() / 2});
            field->circle->x = spot.x;
            // The spot is in content coordinates, while the ball is placed within the scrolled
            // field, so the scroll is taken off its y.
            field->circle->y = spot.y - field->scrollOffset();
            step();
            EXPECT_EQ(field->isgameOver, s.hits) << c.what << ", ball at " << s.where << " (" << spot.x << ", "
                                                 << spot.y << "), rotation " << m.rotation;
        }
    }
}

// Through the registry in a run: every pattern comes down from above and its
// monsters end the run on contact.
TEST_F(RingPatterns, EachComesDownInARunAndEndsItOnContact) {
    for (const Built& b : builtTable()) {
        SCOPED_TRACE("Action" + std::to_string(b.number));
        hftest::World::get().ready();
        field = screen->game().get();
        code::GameActionConfig::forcePattern(b.number);
        down(kSafeX, 470);
        ASSERT_TRUE(hftest::stepUntil([&] { return field->numChildren() > 5; }, 5)) << "spawned on the first tick";
        // Before the pattern comes the field has five children; the pattern adds its dots group
        // and then the monsters, hence six to take off.
        const int monsters = field->numChildren() - 6;
        ASSERT_EQ(monsters, static_cast<int>(b.monsters.size()));
        // The last child is the monster made last, as monsters are added after the dots.
        engine::DisplayObject* m = field->child(field->numChildren());
        ASSERT_TRUE(hftest::stepUntil([&] { return m->contentPosition().y > 80; }, 200)) << "came down";
        ASSERT_FALSE(field->isgameOver);
        // The monster may move between reading its centre and the ball's arrival there, so the aim
        // is renewed up to three times.
        for (int tries = 0; tries < 3 && !field->isgameOver; ++tries) {
            const engine::Point c = m->localToContent({m->width() / 2, m->height() / 2});
            move(c.x, c.y);
        }
        EXPECT_TRUE(field->isgameOver) << "the run ended on the monster";
        EXPECT_TRUE(code::isSet(code::run().gameRest));
        EXPECT_TRUE(field->gameBomb->isVisible) << "the explosion plays";
    }
    // Leaves pattern 2 forced, so the last row's number does not carry over into what runs next.
    code::GameActionConfig::forcePattern(2);
}

} // namespace
