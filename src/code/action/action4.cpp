/*
 * Drives one monster along a level track while a second keeps a fixed number of points ahead.
 */
#include "code/action/action4.h"

namespace code::action {

namespace {
constexpr int kLock = 14;
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 250;
} // namespace

// Action5 lays this track too. The ranges reach point 37 here and point 35 there, so the track
// must not end before those.
TrackLayout Action4::levelTrack(float y) { return {.lines = {straightLine(0, 40, 10, y)}, .dotEvery = 4}; }

void Action4::start() {
    makeDotsGroup();
    layTracks(levelTrack(y));
    insertDotsGroup();
    SpritePtr first = makeMonster(3, 50, y);
    SpritePtr second = makeMonster(3, 150, y);
    // The leader bounces over 1 ... 23, so the follower stays within 15 ... 37.
    addShuttle({.sprite = first, .from = 1, .to = 23, .follower = second, .followOffset = kLock});
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
