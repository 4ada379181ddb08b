/*
 * Lays four dotted 50-point columns and starts one bouncing shuttle on each, at staggered indices.
 */
#include "code/action/action13.h"

#include <array>

namespace code::action {

namespace {
constexpr std::array<float, 4> kColumns{45, 125, 205, 285};
constexpr std::array<int, 4> kStarts{1, 10, 25, 35};
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 300;
} // namespace

void Action13::start() {
    makeDotsGroup();
    insertDotsGroup();
    TrackLayout layout{.dotEvery = 5};
    // Running numbers 1 ... 50 at 6 units each span y - 144 to y + 150.
    for (float cx : kColumns) layout.lines.push_back(columnLine(1, 50, cx, y - 150, 6));
    layTracks(layout);
    for (std::size_t k = 0; k < kStarts.size(); ++k) {
        const engine::Point& p = pointGroups[k][static_cast<std::size_t>(kStarts[k] - 1)];
        // No range is given, so addShuttle() makes it 1 ... 50.
        addShuttle({.sprite = makeMonster(6, p.x, p.y), .track = k, .index = kStarts[k]});
    }
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
