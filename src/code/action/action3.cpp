/*
 * Runs one turning shuttle along a sloping track whose builder Action27 shares.
 */
#include "code/action/action3.h"

namespace code::action {

namespace {
constexpr float kSpacing = 8, kSlope = 0.375f, kOffset = 20;
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 200;
} // namespace

Line Action3::slopingTrack(int from, int to, float y) { return straightLine(from, to, kSpacing, y, kSlope, kOffset); }

void Action3::start() {
    makeDotsGroup();
    // This gives 48 points, from x -32 at Y + 8 to x 344 at Y + 149.
    layTracks({.lines = {slopingTrack(-4, 43, y)}, .dotEvery = 4});
    insertDotsGroup();
    addShuttle({.sprite = makeMonster(1, -0.7f * kindSize(1).x, y)});
    setTurn(tumble);
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
