#include "code/action/action1.h"

namespace code::action {

namespace {
constexpr int kPoints = 10;
constexpr float kReach = 70; // how far a wall monster thrusts in from its edge
constexpr double kPeriodMs = 10;
constexpr double kLifetime = 200;
} // namespace

void Action1::start() {
    makeMonster(6, x, y); // fixed at the anchor
    SpritePtr left = makeMonster(1, 0, y);
    SpritePtr right = makeMonster(1, 320, y);
    const float s = (left->x + kReach) / kPoints;
    layTracks({.lines = {straightLine(1, kPoints, s, y), stepLine(1, kPoints, {320, y}, -s, 0)}});
    addShuttle({.sprite = left, .track = 0});
    addShuttle({.sprite = right, .track = 1});
    phase_ = 1;
    startTicker(kLifetime, kPeriodMs);
}

void Action1::step() {
    // The monster whose turn it is makes one bounce step; back at point 1 it
    // hands over to the other.
    Shuttle& s = shuttles_[static_cast<std::size_t>(phase_ - 1)];
    place(s);
    advance(s);
    if (s.index == 1) phase_ = phase_ == 1 ? 2 : 1;
}

} // namespace code::action
