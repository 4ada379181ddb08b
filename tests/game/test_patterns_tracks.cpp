// Straight-track shuttles and track grids: the track builder, what each
// pattern lays and makes, bouncing within the tracks, the positions the
// patterns' own numbers give at chosen steps, the locked pairs, and teardown.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "code/action/Shuttle.h"
#include "code/action/Track.h"
#include "code/action/action1.h"
#include "code/action/action13.h"
#include "code/action/action18.h"
#include "code/action/action21.h"
#include "code/action/action23.h"
#include "code/action/action27.h"
#include "code/action/action3.h"
#include "code/action/action30.h"
#include "code/action/action4.h"
#include "code/action/action5.h"
#include "code/action/action6.h"
#include "code/action/action7.h"
#include "sheet_phsics.h"

namespace {

using namespace code::action;
using engine::Point;

// The anchor is in the middle of the 320 wide field and far above it, so patterns ticked by hand
// stay out of the ball's way.
constexpr float X = 160, Y = -700;
// Wide enough for float rounding in coordinates built from sheet sizes and sums, yet far below the
// distance between neighbouring track points.
constexpr double kTol = 1e-2;

// ---- the track builder ----------------------------------------------------------------

TEST(TrackBuilder, LinesDotsAndLayOrder) {
    // One layout and what it should give: sizes, firsts and lasts have one entry per track, while
    // dots is a single list over all tracks.
    struct Case {
        const char* what;
        TrackLayout layout;
        std::vector<std::size_t> sizes;
        std::vector<Point> firsts, lasts;
        std::vector<Point> dots; // in the order laid
    };
    // dotEvery tests the running number, not the place in the list, and 0 lays no dots. Numbers -4
    // to 4 make nine points, with dots at -4, 0 and 4. On the slope x = 0, 8, 16 gives y = 0.5 x -
    // 50 + 20, from -30 to -22. In the last case both tracks get their dot at number 2 before
    // either gets one at 4.
    const Case cases[] = {
        {"level, negative and zero running numbers dotted",
         {.lines = {straightLine(-4, 4, 10, 100)}, .dotEvery = 4},
         {9},
         {{-40, 100}},
         {{40, 100}},
         {{-40, 100}, {0, 100}, {40, 100}}},
        {"sloping: y = m x + Y + c with x from the left edge",
         {.lines = {straightLine(0, 2, 8, -50, 0.5f, 20)}, .dotEvery = 0},
         {3},
         {{0, -30}},
         {{16, -22}},
         {}},
        {"column and step lines, track by track",
         {.lines = {columnLine(1, 3, 45, 0, 6), stepLine(1, 2, {10, 10}, -1, 2)}, .dotEvery = 2},
         {3, 2},
         {{45, 6}, {9, 12}},
         {{45, 18}, {8, 14}},
         {{45, 12}, {8, 14}}},
        {"point by point across tracks",
         {.lines = {columnLine(1, 4, 0, 0, 1), columnLine(1, 4, 5, 0, 1)},
          .dotEvery = 2,
          .order = LayOrder::pointByPoint},
         {4, 4},
         {{0, 1}, {5, 1}},
         {{0, 4}, {5, 4}},
         {{0, 2}, {5, 2}, {0, 4}, {5, 4}}},
    };
    for (const Case& c : cases) {
        std::vector<Point> dots;
        // The builder returns the points and reports each dot through the callback, so the order
        // of the calls is the order in which dots would be drawn.
        const auto tracks = buildTracks(c.layout, [&](Point p) { dots.push_back(p); });
        // Stops the test here if the number of tracks is wrong, because the loop below uses the
        // same index for the expected lists.
        ASSERT_EQ(tracks.size(), c.sizes.size()) << c.what;
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            ASSERT_EQ(tracks[k].size(), c.sizes[k]) << c.what << ", track " << k + 1;
            EXPECT_NEAR(tracks[k].front().x, c.firsts[k].x, 1e-4) << c.what << ", track " << k + 1 << " first x";
            EXPECT_NEAR(tracks[k].front().y, c.firsts[k].y, 1e-4) << c.what << ", track " << k + 1 << " first y";
            EXPECT_NEAR(tracks[k].back().x, c.lasts[k].x, 1e-4) << c.what << ", track " << k + 1 << " last x";
            EXPECT_NEAR(tracks[k].back().y, c.lasts[k].y, 1e-4) << c.what << ", track " << k + 1 << " last y";
        }
        ASSERT_EQ(dots.size(), c.dots.size()) << c.what;
        for (std::size_t i = 0; i < dots.size(); ++i) {
            EXPECT_NEAR(dots[i].x, c.dots[i].x, 1e-4) << c.what << ", dot " << i + 1;
            EXPECT_NEAR(dots[i].y, c.dots[i].y, 1e-4) << c.what << ", dot " << i + 1;
        }
    }
}

// ---- the patterns ------------------------------------------------------------------------

using Make = std::shared_ptr<ShuttlePattern> (*)(float, float, engine::Group&);
// Wraps each class's create in a plain function with one signature; the returned pointer is
// converted to the shuttle base, which gives the tests access to shuttles and tick counts.
template <class T> std::shared_ptr<ShuttlePattern> make(float x, float y, engine::Group& g) {
    return T::create(x, y, g);
}

// A track is checked by its length and its two ends only.
struct Ends {
    std::size_t points;
    // x is an absolute field coordinate, unlike y, so expectations that hang on the anchor's x add
    // X themselves.
    Point first, last; // y relative to the anchor
};

// One row of expectations shared by the build, registry, bounce, position and teardown tests, so a
// changed pattern needs its numbers changed in one place.
struct PatternCase {
    int number;
    Make create;
    std::vector<int> kinds; // every monster, in the order made
    std::vector<Ends> tracks;
    // Visible dots must lie on a track; hidden ones are counted apart and need not.
    int dots, hiddenDots;
    // Says whether the group exists, which is not the same as having dots: Action21 has a group
    // with none in it, while Action1 has no group.
    bool dotsGroup;
    // The lifetime in ticks before any factor is applied, and the timer's interval in
    // milliseconds.
    double base, periodMs;
    // True for the patterns whose constructor makes the first step itself. Their counter starts at
    // 1, and each count of ticks in the tests has to allow for it.
    bool tickAtOnce;
    // The text printed at teardown. Some patterns share it: Actions 27 and 30 print the line of
    // Action3.
    std::string line;
};

// The Parts' numbers, with w and h of each kind from the sheet.
std::vector<PatternCase> patternCases() {
    const Point s1 = ShuttlePattern::kindSize(1), s2 = ShuttlePattern::kindSize(2), s3 = ShuttlePattern::kindSize(3),
                s4 = ShuttlePattern::kindSize(4), s5 = ShuttlePattern::kindSize(5);
    // The four row heights of Action6, in the order of the monsters of kinds 2, 3, 4 and 5: the
    // first two lie just above and below the anchor, the third above the first and the fourth
    // below the second.
    const float r6[] = {-0.55f * s2.y, 0.55f * s3.y, -1.1f * s2.y - 0.55f * s4.y, 1.3f * s4.y + 0.55f * s5.y};
    // The corners of a rectangle five kind-3 widths wide and four heights tall, centred on the
    // anchor. Action7's four tracks run around it clockwise.
    const Point tl{X - 2.5f * s3.x, -2 * s3.y}, tr{X + 2.5f * s3.x, -2 * s3.y}, br{X + 2.5f * s3.x, 2 * s3.y},
        bl{X - 2.5f * s3.x, 2 * s3.y};
    // Each side is divided into 32 steps. A track begins one step past its corner and ends on the
    // next corner, so each corner belongs to one track only and no point is laid twice.
    const float dx7 = 5 * s3.x / 32, dy7 = 4 * s3.y / 32;
    // The middle height of Action18's first track, which reaches 100 up and down from it.
    const float a18 = -0.45f * s1.x;
    const float h1 = s1.y;
    // Steps of 8 in x from -32 to 344 make 376 / 8 + 1 = 48 points, and both ends lie outside the
    // 320 wide field. Only the height c differs between Action30's tracks.
    auto slope30 = [](float c) { return Ends{48, {-32, 0.378f * -32 + c}, {344, 0.378f * 344 + c}}; };
    // Steps of 6 from -144 to 150 make 294 / 6 + 1 = 50 points.
    auto column13 = [](float x) { return Ends{50, {x, -144}, {x, 150}}; };
    auto row = [](std::size_t n, float from, float to, float y) { return Ends{n, {from, y}, {to, y}}; };
    return {
        {1,
         &make<Action1>,
         {6, 1, 1},
         {row(10, 7, 70, 0), row(10, 313, 250, 0)},
         0,
         0,
         false,
         200,
         10,
         false,
         "action1  end"},
        {3, &make<Action3>, {1}, {{48, {-32, 8}, {344, 149}}}, 12, 0, true, 200, 1, false, "action3  end"},
        {4, &make<Action4>, {3, 3}, {row(41, 0, 400, 0)}, 11, 0, true, 250, 1, false, "action4  end"},
        {5, &make<Action5>, {3, 3}, {row(41, 0, 400, 0)}, 11, 0, true, 200, 20, false, "action4  end"},
        {27, &make<Action27>, {1, 1}, {{81, {-160, -40}, {480, 200}}}, 21, 0, true, 200, 1, false, "action3  end"},
        {30,
         &make<Action30>,
         {1, 1, 1, 1},
         {slope30(30), slope30(-30), slope30(-90), slope30(90)},
         48,
         0,
         true,
         200,
         1,
         false,
         "action3  end"},
        {6,
         &make<Action6>,
         {2, 3, 4, 5},
         {row(33, 0, 320, r6[0]), row(33, 0, 320, r6[1]), row(33, 0, 320, r6[2]), row(33, 0, 320, r6[3])},
         36,
         0,
         true,
         230,
         1,
         true,
         "action6  end"},
        {7,
         &make<Action7>,
         {3, 3, 3, 3, 3, 3, 3, 3},
         {{32, {tl.x + dx7, tl.y}, tr},
          {32, {tr.x, tr.y + dy7}, br},
          {32, {br.x - dx7, br.y}, bl},
          {32, {bl.x, bl.y - dy7}, tl}},
         32,
         0,
         true,
         230,
         10,
         true,
         "action7  end"},
        {13,
         &make<Action13>,
         {6, 6, 6, 6},
         {column13(45), column13(125), column13(205), column13(285)},
         40,
         0,
         true,
         300,
         1,
         false,
         "action13  end"},
        {18,
         &make<Action18>,
         {1, 1, 1, 3, 3},
         {{41, {X, a18 - 100}, {X, a18 + 100}},
          {41, {X + 42.5f, 38.5f - 100}, {X + 42.5f, 38.5f + 100}},
          {41, {X - 42.5f, 38.5f - 100}, {X - 42.5f, 38.5f + 100}}},
         27,
         0,
         true,
         250,
         1,
         false,
         "action18   end"},
        {21,
         &make<Action21>,
         {1, 1, 1, 1, 1, 1, 1, 1},
         {row(31, 10, 310, -1.6f * h1), row(31, 10, 310, -0.6f * h1), row(31, 10, 310, 0.6f * h1),
          row(31, 10, 310, 1.6f * h1)},
         0,
         0,
         true,
         100,
         50,
         false,
         "action21   end"},
        {23,
         &make<Action23>,
         {6, 6, 6, 6, 6, 6},
         {{35, {X - 73.12f, -141.43f}, {X - 179.19f, 150}},
          {35, {X - 126.88f, -141.43f}, {X - 20.81f, 150}},
          {35, {X + 126.88f, -141.43f}, {X + 20.81f, 150}},
          {35, {X + 73.12f, -141.43f}, {X + 179.19f, 150}},
          {35, {X + 26.88f, -141.43f}, {X - 79.19f, 150}},
          {35, {X - 26.88f, -141.43f}, {X + 79.19f, 150}}},
         66,
         9,
         true,
         250,
         1,
         false,
         "action23   end"},
    };
}

class TrackPatterns : public hftest::PatternTest {
protected:
    // A pattern that lives through any number of hand ticks.
    std::shared_ptr<ShuttlePattern> longLived(const PatternCase& s) {
        // The third setting multiplies the lifetime. It is taken over when the pattern is made, so
        // the defaults can be put back at once without shortening this pattern's life.
        code::GameActionConfig::setGameConfig(std::nullopt, std::nullopt, 1e9);
        auto p = s.create(X, Y, *field);
        code::GameActionConfig::setGameConfig();
        return p;
    }
    // Runs steps until `steps` have been made, the constructor's own included.
    static void stepTo(ShuttlePattern& p, int& done, int steps) {
        // `done` belongs to the caller and is carried from call to call. If it has already reached
        // `steps`, nothing happens: a pattern cannot be taken back, so an earlier step needs a new
        // one.
        while (done < steps) {
            p.tick();
            ++done;
        }
    }
};

TEST_F(TrackPatterns, EachLaysItsTracksDotsAndMonsters) {
    const auto& shapes = sheet_phsics::physicsData(1);
    for (const PatternCase& s : patternCases()) {
        SCOPED_TRACE("Action" + std::to_string(s.number));
        // Counted anew for each row, so the differences below belong to this pattern alone.
        const int children = field->numChildren();
        const int bodies = engine::physics().bodyCount();
        auto p = s.create(X, Y, *field);

        // The track count must match before the loop indexes both lists.
        ASSERT_EQ(p->pointGroups.size(), s.tracks.size());
        for (std::size_t k = 0; k < s.tracks.size(); ++k) {
            const PointList& t = p->pointGroups[k];
            const Ends& e = s.tracks[k];
            ASSERT_EQ(t.size(), e.points) << "track " << k + 1;
            EXPECT_NEAR(t.front().x, e.first.x, kTol) << "track " << k + 1 << " first x";
            EXPECT_NEAR(t.front().y - Y, e.first.y, kTol) << "track " << k + 1 << " first y";
            EXPECT_NEAR(t.back().x, e.last.x, kTol) << "track " << k + 1 << " last x";
            EXPECT_NEAR(t.back().y - Y, e.last.y, kTol) << "track " << k + 1 << " last y";
        }

        // Compares existence first, so that the dot counts stay 0 for a pattern without a group.
        ASSERT_EQ(p->circleGroup != nullptr, s.dotsGroup);
        int visible = 0, hidden = 0;
        if (p->circleGroup) {
            for (const auto& d : p->circleGroup->children()) {
                auto* dot = dynamic_cast<engine::Circle*>(d.get());
                ASSERT_NE(dot, nullptr);
                EXPECT_FLOAT_EQ(dot->radius, 5);
                // Hidden dots are reference marks that may lie off the tracks, so they are counted
                // and then left out of the track check.
                if (!dot->isVisible) {
                    ++hidden;
                    continue;
                }
                ++visible;
                // Looks for a track point with exactly the same coordinates. No tolerance is
                // needed, because a dot is laid at the very point of the track.
                bool onTrack = false;
                for (const PointList& t : p->pointGroups)
                    for (const Point& q : t) onTrack = onTrack || (q.x == dot->x && q.y == dot->y);
                EXPECT_TRUE(onTrack) << "dot at " << dot->x << ", " << dot->y;
            }
            EXPECT_EQ(field->indexOf(p->circleGroup.get()), children + 1) << "dots beneath the monsters";
        }
        EXPECT_EQ(visible, s.dots);
        EXPECT_EQ(hidden, s.hiddenDots);

        ASSERT_EQ(p->monsters().size(), s.kinds.size());
        for (std::size_t m = 0; m < s.kinds.size(); ++m) {
            const auto& sprite = *p->monsters()[m];
            const std::string role = "role" + std::to_string(s.kinds[m]);
            EXPECT_EQ(sprite.sequence(), role + "_blink") << "monster " << m + 1;
            EXPECT_TRUE(sprite.isPlaying());
            ASSERT_NE(sprite.body(), nullptr);
            // The number of fixtures must match the shapes stored under the role's "_2" name,
            // which ties the body to the right outline for its kind.
            EXPECT_EQ(sprite.body()->fixtureCount(), static_cast<int>(shapes.get(role + "_2").size()));
            EXPECT_FLOAT_EQ(sprite.width(), ShuttlePattern::kindSize(s.kinds[m]).x);
        }
        // Each monster brings one body and the dots bring none.
        EXPECT_EQ(engine::physics().bodyCount(), bodies + static_cast<int>(s.kinds.size()));
        EXPECT_EQ(field->numChildren(), children + static_cast<int>(s.kinds.size()) + (s.dotsGroup ? 1 : 0));

        EXPECT_DOUBLE_EQ(p->lifetime(), s.base);
        ASSERT_NE(p->timer(), nullptr);
        EXPECT_DOUBLE_EQ(p->timer()->period(), s.periodMs);
        // Nothing has ticked the pattern from outside yet, so a counter of 1 can come only from
        // the constructor.
        EXPECT_EQ(p->tickCounter(), s.tickAtOnce ? 1 : 0) << "the constructor's own tick";
    }
}

TEST_F(TrackPatterns, TheRegistryMakesEachForItsNumber) {
    for (const PatternCase& s : patternCases()) {
        const int children = field->numChildren();
        EXPECT_TRUE(code::GameActionConfig::createAction(X, Y, *field, s.number)) << s.number;
        // The registry returns no pattern to inspect, so the objects added to the field are
        // counted: for Action7 eight monsters and one dots group, nine in all.
        EXPECT_EQ(field->numChildren(), children + static_cast<int>(s.kinds.size()) + (s.dotsGroup ? 1 : 0))
            << "Action" << s.number;
    }
}

// Every step: each shuttle that moved was put at the point of its old index
// (its follower that many points on), moved by one, and stays inside its
// bounce range, which lies inside its track; both ends of the range come.
TEST_F(TrackPatterns, ShuttlesBounceWithinTheirTracks) {
    for (const PatternCase& s : patternCases()) {
        SCOPED_TRACE("Action" + std::to_string(s.number));
        // The 400 ticks below are more than any base lifetime in the table, so a normal pattern
        // would be gone before the loop ended.
        auto p = longLived(s);
        const auto& sh = p->shuttles();
        ASSERT_FALSE(sh.empty());
        std::vector<std::set<int>> placed(sh.size());
        for (const Shuttle& h : sh) {
            // The follower stands followOffset points ahead of the leader, so the leader's upper
            // bound plus that offset must still be on the track. In Action4 this is 23 + 14 = 37
            // of 41 points.
            const int n = static_cast<int>(p->pointGroups[h.track].size());
            ASSERT_GE(h.from, 1);
            ASSERT_LE(h.to + h.followOffset, n);
            ASSERT_LT(h.from, h.to);
        }
        // The longest track has 81 points, so going there and back takes 160 steps, and 400 ticks
        // leave room for both ends to be reached from any start.
        for (int t = 0; t < 400; ++t) {
            // A tick places the sprite at the current index and then changes the index, so the old
            // value has to be kept to know where the sprite should be.
            std::vector<int> before;
            for (const Shuttle& h : sh) before.push_back(h.index);
            p->tick();
            for (std::size_t k = 0; k < sh.size(); ++k) {
                const Shuttle& h = sh[k];
                ASSERT_GE(h.index, h.from) << "shuttle " << k + 1 << " after tick " << t + 1;
                ASSERT_LE(h.index, h.to) << "shuttle " << k + 1 << " after tick " << t + 1;
                // A shuttle may sit out a tick, as in Action1 where the two walls take turns; its
                // place is then not checked.
                if (h.index == before[k]) continue;
                ASSERT_EQ(std::abs(h.index - before[k]), 1) << "shuttle " << k + 1;
                const PointList& track = p->pointGroups[h.track];
                // Indices count from 1 and the list from 0. The comparison is exact because the
                // sprite is given the track point's own coordinates.
                const Point& at = track[static_cast<std::size_t>(before[k] - 1)];
                ASSERT_EQ(h.sprite->x, at.x) << "shuttle " << k + 1 << " at index " << before[k];
                ASSERT_EQ(h.sprite->y, at.y) << "shuttle " << k + 1 << " at index " << before[k];
                if (h.follower) {
                    const Point& f = track[static_cast<std::size_t>(before[k] + h.followOffset - 1)];
                    ASSERT_EQ(h.follower->x, f.x) << "follower of shuttle " << k + 1;
                }
                // Records where the shuttle was really put, not merely where its index points
                // next, so the end checks below prove that the sprite reached both ends.
                placed[k].insert(before[k]);
            }
        }
        for (std::size_t k = 0; k < sh.size(); ++k) {
            EXPECT_TRUE(placed[k].count(sh[k].from)) << "shuttle " << k + 1 << " never at " << sh[k].from;
            EXPECT_TRUE(placed[k].count(sh[k].to)) << "shuttle " << k + 1 << " never at " << sh[k].to;
        }
    }
}

// Where the Parts put monsters after a number of steps (the constructor's own
// step counted). Monster numbers are in the order made; y relative to the anchor.
TEST_F(TrackPatterns, MonstersStandWhereTheNumbersSay) {
    struct At {
        int pattern, step, monster;
        float x, y;
        // Left empty where the rotation is not part of the check; an explicit 0 would be tested.
        std::optional<float> rotation = std::nullopt;
    };
    const Point s1 = ShuttlePattern::kindSize(1), s3 = ShuttlePattern::kindSize(3);
    const float w3 = s3.x, h3 = s3.y, h1 = s1.y, w1 = s1.x;
    const float tlx = X - 2.5f * w3, trx = X + 2.5f * w3, top = -2 * h3, bottom = 2 * h3, dx7 = 5 * w3 / 32;
    // Action23's slanting tracks: 300 in height over 35 steps is about 8.571 a step, and 20
    // degrees off the vertical makes that about 3.12 across.
    const float dy23 = 300.0f / 35, dx23 = dy23 * static_cast<float>(std::tan(20 * M_PI / 180));
    auto slope = [](float x, float m, float c) { return m * x + c; };
    // Rows of one pattern stand together with rising steps, so a single instance can be stepped on
    // from row to row. A pattern that ticks in its constructor cannot be asked about step 0. As an
    // example, Action27's first monster after 62 steps is at point 62, x = -160 + 61 * 8 = 328,
    // and has turned 62 * 15 = 930 degrees.
    const At cases[] = {
        // Action1: the left one moves first, rests at x 14; the right one holds at 320 until its turn.
        {1, 1, 2, 7, 0},
        {1, 1, 3, 320, 0},
        {1, 10, 2, 70, 0},
        {1, 18, 2, 14, 0},
        {1, 19, 3, 313, 0},
        {1, 19, 2, 14, 0},
        {1, 36, 3, 306, 0},
        {1, 37, 2, 7, 0},
        {1, 37, 1, X, 0},
        // Action3 tumbles 15 degrees a step down the slope and turns at point 48.
        {3, 1, 1, -32, 8, 15},
        {3, 48, 1, 344, 149, 720},
        {3, 49, 1, 336, slope(336, 0.375f, 20), 735},
        // Action4: 140 apart; the leader turns at x 220.
        {4, 1, 1, 0, 0},
        {4, 1, 2, 140, 0},
        {4, 23, 1, 220, 0},
        {4, 23, 2, 360, 0},
        {4, 24, 2, 350, 0},
        // Action5 opens: x 130 and 200 first, x 0 at the 14th step, x 340 at the 15th.
        {5, 1, 1, 130, 0},
        {5, 1, 2, 200, 0},
        {5, 14, 1, 0, 0},
        {5, 15, 2, 340, 0},
        {5, 15, 1, 10, 0},
        // Action27: the second reaches point 81 at the 62nd step while the first climbs on.
        {27, 62, 2, 480, 200, 930},
        {27, 62, 1, 328, slope(328, 0.375f, 20), 930},
        {27, 63, 2, 472, slope(472, 0.375f, 20)},
        // Action30 at points 1, 16, 32, 44 of its four tracks, tilted 23 degrees always.
        {30, 1, 1, -32, slope(-32, 0.378f, 30), 23},
        {30, 1, 2, 88, slope(88, 0.378f, -30), 23},
        {30, 1, 3, 216, slope(216, 0.378f, -90), 23},
        {30, 1, 4, 312, slope(312, 0.378f, 90), 23},
        {30, 200, 1, 56, slope(56, 0.378f, 30), 23}, // 94 steps a cycle: point 12 again
        // Action6 from indices 1, 10, 20, 30 at once; monster 1 reaches x 320 at the 33rd step.
        {6, 1, 1, 0, -0.55f * ShuttlePattern::kindSize(2).y},
        {6, 1, 2, 90, 0.55f * h3},
        {6, 1, 4, 290, 1.3f * ShuttlePattern::kindSize(4).y + 0.55f * ShuttlePattern::kindSize(5).y},
        {6, 33, 1, 320, -0.55f * ShuttlePattern::kindSize(2).y},
        // Action7: one point past the corners, the next corners at the 32nd step, one back at the 33rd.
        {7, 1, 5, tlx + dx7, top},
        {7, 1, 7, trx - dx7, bottom},
        {7, 32, 5, trx, top},
        {7, 32, 6, trx, bottom},
        {7, 32, 7, tlx, bottom},
        {7, 32, 8, tlx, top},
        {7, 33, 5, trx - dx7, top},
        {7, 33, 1, X - w3 / 2, -h3 / 2},
        // Action13: first at the points made at, then downwards.
        {13, 1, 1, 45, -144},
        {13, 1, 2, 125, -90},
        {13, 1, 3, 205, 0},
        {13, 1, 4, 285, 60},
        {13, 2, 1, 45, -138},
        {13, 2, 4, 285, 66},
        // Action18: 50 above where each was made, in step; the walls at the edges.
        {18, 1, 1, X, -0.45f * w1 - 50, 90},
        {18, 1, 2, X + 42.5f, 38.5f - 50, 30},
        {18, 1, 3, X - 42.5f, -11.5f, 140},
        {18, 1, 4, w3 / 2, 0},
        {18, 1, 5, 320 - w3 / 2, 0},
        {18, 31, 3, X - 42.5f, 138.5f, 140},
        // Action21: at their start points before any step, then to the right; rows one step apart.
        {21, 0, 1, 90, -1.6f * h1},
        {21, 0, 2, 290, -1.6f * h1},
        {21, 0, 8, 260, 1.6f * h1},
        {21, 1, 1, 90, -1.6f * h1},
        {21, 2, 1, 100, -1.6f * h1},
        {21, 2, 3, 90, -0.6f * h1},
        {21, 3, 1, 110, -1.6f * h1},
        {21, 4, 1, 100, -1.6f * h1},
        {21, 4, 2, 300, -1.6f * h1},
        // Action23 from its start points; tracks 2, 4, 6 go up first.
        {23, 1, 1, X - 70 - 13 * dx23, -150 + 13 * dy23},
        {23, 1, 5, X + 30 - 3 * dx23, -150 + 3 * dy23},
        {23, 2, 1, X - 70 - 14 * dx23, -150 + 14 * dy23},
        {23, 2, 2, X - 130 + 9 * dx23, -150 + 9 * dy23},
        {23, 2, 4, X + 70 + 11 * dx23, -150 + 11 * dy23},
        {23, 2, 6, X - 30 + 9 * dx23, -150 + 9 * dy23},
    };
    std::map<int, PatternCase> byNumber;
    for (const PatternCase& s : patternCases()) byNumber.emplace(s.number, s);
    std::shared_ptr<ShuttlePattern> p;
    // No pattern has number 0, so the first row makes an instance before the null pointer is used.
    int current = 0, done = 0;
    for (const At& c : cases) {
        // A new instance is needed for another pattern, and also when a row asks for a step that
        // has already passed.
        if (c.pattern != current || c.step < done) {
            p = longLived(byNumber.at(c.pattern));
            current = c.pattern;
            // The constructor's own step counts, so those patterns begin with one step done.
            done = byNumber.at(c.pattern).tickAtOnce ? 1 : 0;
        }
        stepTo(*p, done, c.step);
        const auto& m = *p->monsters()[static_cast<std::size_t>(c.monster - 1)];
        EXPECT_NEAR(m.x, c.x, kTol) << "Action" << c.pattern << " monster " << c.monster << " after step " << c.step;
        EXPECT_NEAR(m.y - Y, c.y, kTol) << "Action" << c.pattern << " monster " << c.monster << " after step "
                                        << c.step;
        if (c.rotation) {
            EXPECT_NEAR(m.rotation, *c.rotation, 1e-3)
                << "Action" << c.pattern << " monster " << c.monster << " after step " << c.step;
        }
    }
}

TEST_F(TrackPatterns, Action1MovesOneWallMonsterPerStepAndTakesTurns) {
    auto p = Action1::create(X, Y, *field);
    const auto& ms = p->monsters();
    std::vector<int> phases;
    for (int t = 1; t <= 72; ++t) {
        // Positions are kept before each tick so that movement can be judged from the sprites
        // themselves, whichever shuttle the pattern says is active.
        std::vector<float> before;
        for (const auto& m : ms) before.push_back(m->x);
        p->tick();
        int moved = 0;
        for (std::size_t k = 0; k < ms.size(); ++k) moved += ms[k]->x != before[k];
        // The right monster's first step is from its made x 320 to point 1 (313).
        EXPECT_EQ(moved, 1) << "tick " << t;
        EXPECT_FLOAT_EQ(ms[0]->x, X) << "the centre monster never moves";
        // A turn is 18 steps: out over points 1 to 10 and back over 9 to 2. The phase is read just
        // after the last step of a turn, when it already names the next side.
        if (t % 18 == 0) phases.push_back(p->phase());
    }
    EXPECT_EQ(phases, (std::vector<int>{2, 1, 2, 1}));

    // At half pace a turn takes 36 ticks: its 18 steps on the even counters.
    code::GameActionConfig::setGameConfig(2);
    auto slow = Action1::create(X, Y, *field);
    std::vector<int> handovers;
    for (int t = 1; t <= 110; ++t) {
        // Read before the tick, so a change is credited to the tick that made it.
        const int before = slow->phase();
        slow->tick();
        if (slow->phase() != before) handovers.push_back(t);
    }
    // Steps fall on ticks 1, 3, 5 and so on, so the 18th falls on 2 * 17 + 1 = 35, and the later
    // handovers follow 36 ticks apart.
    EXPECT_EQ(handovers, (std::vector<int>{35, 71, 107}));
}

// Locked pairs: the follower is always the leader's index plus the lock, and
// only the leader is held to its range.
TEST_F(TrackPatterns, LockedPairsKeepTheirDistance) {
    struct Case {
        int pattern;
        // The offset is in track points, and leaderTo is the highest index the leader may take.
        int offset, leaderTo;
        float distance;
    };
    // Points on these tracks are 10 apart, so locks of 14 and 20 points keep 140 and 200 between
    // the two. In Action21 the leader's limit of 11 puts the follower at 31, the last point of the
    // track.
    const Case cases[] = {{4, 14, 23, 140}, {21, 20, 11, 200}};
    std::map<int, PatternCase> byNumber;
    for (const PatternCase& s : patternCases()) byNumber.emplace(s.number, s);
    for (const Case& c : cases) {
        // A long life is needed because 120 ticks are more than Action21's own lifetime of 100.
        auto p = longLived(byNumber.at(c.pattern));
        for (const Shuttle& h : p->shuttles()) {
            EXPECT_EQ(h.followOffset, c.offset);
            EXPECT_EQ(h.from, 1);
            EXPECT_EQ(h.to, c.leaderTo);
        }
        for (int t = 0; t < 120; ++t) {
            p->tick();
            for (const Shuttle& h : p->shuttles()) {
                // Must hold before the follower is read below; in these two patterns each shuttle
                // has one.
                ASSERT_NE(h.follower, nullptr);
                ASSERT_NEAR(h.follower->x - h.sprite->x, c.distance, 1e-3) << "Action" << c.pattern << " tick " << t;
                // Both stand on the same level track, so their heights are equal without any
                // tolerance.
                ASSERT_EQ(h.follower->y, h.sprite->y);
                ASSERT_LE(h.index, c.leaderTo);
            }
        }
    }
}

TEST_F(TrackPatterns, Action23StartsHalfItsMonstersUpwards) {
    auto p = Action23::create(X, Y, *field);
    std::vector<float> first;
    // The first tick only puts the monsters on their start points. The direction shows from the
    // second tick on, as the difference between the two.
    p->tick();
    for (const auto& m : p->monsters()) first.push_back(m->y);
    p->tick();
    // +1 is downwards, since y grows down the screen; the entries are in track order.
    const int dirs[] = {1, -1, 1, -1, 1, -1};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(p->shuttles()[k].track, k);
        const float dy = p->monsters()[k]->y - first[k];
        EXPECT_EQ(dy > 0 ? 1 : -1, dirs[k]) << "track " << k + 1 << " moved by " << dy;
    }
    // The hidden reference dots come first in the dots group, in the order laid.
    const Point refs[] = {{X, Y},       {X + 30, Y - 150},  {X - 30, Y + 150},
                          {X - 100, Y}, {X - 70, Y - 150},  {X - 130, Y + 150},
                          {X + 100, Y}, {X + 130, Y - 150}, {X + 70, Y + 150}};
    // The marks come in threes: one at the anchor's height, one 150 above and one 150 below, for
    // the middles X, X - 100 and X + 100. Children count from 1, hence k + 1.
    for (int k = 0; k < 9; ++k) {
        const auto* dot = p->circleGroup->child(k + 1);
        EXPECT_FALSE(dot->isVisible);
        EXPECT_FLOAT_EQ(dot->x, refs[k].x) << "reference " << k + 1;
        EXPECT_FLOAT_EQ(dot->y, refs[k].y) << "reference " << k + 1;
    }
}

// ---- teardown -------------------------------------------------------------------------

TEST_F(TrackPatterns, TeardownAtLifetimeEndAndAtGameRest) {
    struct Way {
        const char* what;
        double factor;
        bool rest;
    };
    // The factor of 1.2 shows that the teardown follows the configured lifetime and not the base
    // one; the last row ends by the flag and keeps the factor at 1.
    const Way ways[] = {{"lifetime", 1, false}, {"lifetime x 1.2", 1.2, false}, {"gameRest", 1, true}};
    for (const Way& w : ways) {
        for (const PatternCase& s : patternCases()) {
            SCOPED_TRACE(std::string(w.what) + ", Action" + std::to_string(s.number));
            const int children = field->numChildren();
            const int bodies = engine::physics().bodyCount();
            // Set just around the creation, when the pattern takes its lifetime, so the factor
            // does not leak into later rows.
            code::GameActionConfig::setGameConfig(std::nullopt, std::nullopt, w.factor);
            auto p = s.create(X, Y, *field);
            code::GameActionConfig::setGameConfig();
            const double lifetime = s.base * w.factor;
            EXPECT_DOUBLE_EQ(p->lifetime(), lifetime);
            std::string out;
            int ticks = 0;
            {
                hftest::CoutCapture console;
                if (w.rest) {
                    for (int t = 0; t < 3; ++t) p->tick();
                    code::run().gameRest = true;
                    // Setting the flag does nothing by itself; the pattern notices it on its next
                    // tick. The flag is cleared straight after, or the next row's pattern would
                    // end at once.
                    ASSERT_FALSE(p->gone());
                    p->tick();
                    code::run().gameRest = false;
                } else {
                    // The cap of 1000 lies above every lifetime used here and keeps the loop
                    // finite if a pattern does not end.
                    while (!p->gone() && ticks < 1000) {
                        p->tick();
                        ++ticks;
                    }
                }
                out = console.text();
            }
            EXPECT_TRUE(p->gone());
            // Gone on the tick whose counter reaches the lifetime; a constructor's tick counts.
            if (!w.rest) {
                // A base of 200 takes 201 ticks, as the counter runs from 0 to 200. With the
                // factor 1.2, Action6's 230 become 276, and its constructor has already made one
                // tick, so 276 from outside are enough.
                EXPECT_EQ(ticks, static_cast<int>(std::ceil(lifetime)) + (s.tickAtOnce ? 0 : 1));
            }
            EXPECT_EQ(out, s.line + "\n");
            EXPECT_TRUE(p->monsters().empty());
            EXPECT_EQ(p->circleGroup, nullptr);
            EXPECT_TRUE(p->pointGroups.empty());
            EXPECT_EQ(p->timer(), nullptr);
            EXPECT_EQ(engine::physics().bodyCount(), bodies);
            EXPECT_EQ(field->numChildren(), children);
            // The shuttle list can still be read after the teardown, though the monster list is
            // empty, and each leader's sprite must be marked as removed from the field.
            for (const Shuttle& h : p->shuttles()) EXPECT_TRUE(h.sprite->removed());
        }
    }
}

// In a frame-driven run of the game clock, each pattern's timer ticks it once a
// frame (its period is under a frame) until it is gone.
TEST_F(TrackPatterns, TimersDriveThemToTheirEnd) {
    for (const PatternCase& s : patternCases()) {
        SCOPED_TRACE("Action" + std::to_string(s.number));
        auto p = s.create(X, Y, *field);
        std::weak_ptr<ShuttlePattern> weak = p;
        hftest::step(); // the timer's first firing
        // Taken after the first firing, so the difference below does not depend on when the timer
        // first fires or on a tick made by the constructor.
        const int start = p->tickCounter();
        hftest::step(10);
        // Periods under a frame give one tick a frame; 50 ms ones six in 333 ms.
        EXPECT_EQ(p->tickCounter(), start + (s.periodMs < 1000.0 / 30 ? 10 : 6)) << "period " << s.periodMs;
        // The longest lifetime is 300 ticks at one a frame, and Action21 needs about 100 * 50 ms,
        // or 150 frames, so 400 frames are enough for all.
        hftest::stepUntil([&] { return p->gone(); }, 400);
        EXPECT_TRUE(p->gone());
        // Drops the test's own pointer; after one more frame of the clock nothing may hold the
        // pattern any longer.
        p.reset();
        hftest::step();
        EXPECT_TRUE(weak.expired()) << "the record goes with its timer";
    }
}

} // namespace
