/*
 * Gives four sloping tracks one monster each, pairing offsets and starts by their position in the
 * tables.
 */
#include "code/action/action30.h"

#include <array>

namespace code::action {

namespace {
constexpr float kSpacing = 8, kSlope = 0.378f;
constexpr std::array<float, 4> kOffsets{30, -30, -90, 90};
constexpr std::array<int, 4> kStarts{1, 16, 32, 44};
// Close to the angle of the tracks, whose slope of 0.378 is about 20.7 degrees.
constexpr float kTilt = 23;
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 200;
} // namespace

void Action30::start() {
    makeDotsGroup();
    TrackLayout layout{.dotEvery = 4, .order = LayOrder::pointByPoint};
    for (float c : kOffsets) layout.lines.push_back(straightLine(-4, 43, kSpacing, y, kSlope, c));
    layTracks(layout);
    insertDotsGroup();
    for (std::size_t k = 0; k < kStarts.size(); ++k) {
        // Each monster is made at its track's first point, x -32, whatever its start index; the
        // fourth one's start, point 44, is x 312.
        const engine::Point& p = pointGroups[k][0];
        SpritePtr m = makeMonster(1, p.x, p.y);
        m->rotation = kTilt;
        addShuttle({.sprite = m, .track = k, .index = kStarts[k]});
    }
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
