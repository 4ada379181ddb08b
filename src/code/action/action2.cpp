/*
 * Builds a ring of points once, then moves two monsters round it by index. Both indices count from
 * 1 and advance one point per step, so the gap between the monsters stays the same.
 */
#include "code/action/action2.h"

namespace code::action {

namespace {
constexpr int kPoints = 50;
constexpr float kRadius = 100;
constexpr int kDotEvery = 5;
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 230;
} // namespace

void Action2::start() {
    makeDotsGroup();
    pointGroups.push_back(ringTrack(kPoints, kRadius, x, y));
    const PointList& ring = pointGroups[0];
    for (int i = 1; i <= kPoints; ++i)
        if (i % kDotEvery == 0) addDot(ring[static_cast<std::size_t>(i - 1)]);
    insertDotsGroup();
    monsterA_ = makeMonster(5, ring[0].x, ring[0].y);
    // This is point 25 counted from 1, where b_ also starts, so the first step causes no jump.
    monsterB_ = makeMonster(5, ring[kPoints / 2 - 1].x, ring[kPoints / 2 - 1].y);
    a_ = 1;
    b_ = kPoints / 2;
    startTicker(kLifetime, kPeriodMs);
}

void Action2::step() {
    const PointList& ring = pointGroups[0];
    const auto& pa = ring[static_cast<std::size_t>(a_ - 1)];
    const auto& pb = ring[static_cast<std::size_t>(b_ - 1)];
    monsterA_->x = pa.x;
    monsterA_->y = pa.y;
    monsterB_->x = pb.x;
    monsterB_->y = pb.y;
    a_ = wrapAfter(a_, kPoints);
    b_ = wrapAfter(b_, kPoints);
}

} // namespace code::action
