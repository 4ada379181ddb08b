/*
 * Slides two spinning blocks along one level track, each with its own index into the same point
 * list. start() must make both blocks before the ticker runs, since step() uses them directly.
 */
#include "code/action/action15.h"

#include "code/action/actionTrack.h"

namespace code::action {

namespace {
// x runs from -60 to 480 in 181 points, so the wrap happens beyond both edges of a 320-wide
// screen.
constexpr int kFirst = -20, kLast = 160; // x = 3 × i
constexpr int kPoints = kLast - kFirst + 1;
constexpr float kSpacing = 3;
constexpr int kDotEvery = 10;
// The blocks start 80 points apart, 80 * 3 = 240 units.
constexpr int kLeftStart = 5, kRightStart = 85;
constexpr float kTurn = 5; // degrees a step; the right block turns the other way
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 300;
} // namespace

void Action15::start() {
    makeDotsGroup();
    pointGroups.push_back(levelTrack(kFirst, kLast, kSpacing, y, kDotEvery, [this](engine::Point p) { addDot(p); }));
    insertDotsGroup();
    const PointList& track = pointGroup();
    left_ = kLeftStart;
    right_ = kRightStart;
    leftGroup = makeBlock(field(), pointAt(track, left_).x, y);
    rightGroup = makeBlock(field(), pointAt(track, right_).x, y);
    startTicker(kLifetime, kPeriodMs);
}

void Action15::step() {
    const PointList& track = pointGroup();
    leftGroup->rotation += kTurn;
    rightGroup->rotation -= kTurn;
    placeAt(*leftGroup, track, left_);
    placeAt(*rightGroup, track, right_);
    left_ = wrapAfter(left_, kPoints);
    right_ = wrapAfter(right_, kPoints);
}

} // namespace code::action
