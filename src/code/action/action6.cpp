/*
 * Stacks four rows by the heights of their monsters and gives each row a track and a shuttle.
 * Kinds, starts, rows and tracks are matched by index, so reordering one list means reordering the
 * others.
 */
#include "code/action/action6.h"

#include <array>

namespace code::action {

namespace {
constexpr std::array<int, 4> kKinds{2, 3, 4, 5};
constexpr std::array<int, 4> kStarts{1, 10, 20, 30};
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 230;
} // namespace

void Action6::start() {
    makeDotsGroup();
    insertDotsGroup();
    // A factor of 0.55 is half a height plus a small margin: kind 2 ends 0.05 of its height above
    // the anchor, and kind 3 begins 0.05 of its height below it.
    const float h2 = kindSize(2).y, h3 = kindSize(3).y, h4 = kindSize(4).y, h5 = kindSize(5).y;
    // From top to bottom the rows are monsters 3, 1, 2, 4.
    const std::array<float, 4> rows{y - 0.55f * h2, y + 0.55f * h3, y - 1.1f * h2 - 0.55f * h4,
                                    y + 1.3f * h4 + 0.55f * h5};
    std::array<SpritePtr, 4> monsters;
    // Each with its left edge on the screen's left edge.
    for (std::size_t k = 0; k < kKinds.size(); ++k)
        monsters[k] = makeMonster(kKinds[k], kindSize(kKinds[k]).x / 2, rows[k]);
    TrackLayout layout{.dotEvery = 4, .order = LayOrder::pointByPoint};
    for (float row : rows) layout.lines.push_back(straightLine(0, 32, 10, row));
    layTracks(layout);
    // The start index is independent of where the monster was made: the fourth starts from point
    // 30, which is x 290.
    for (std::size_t k = 0; k < monsters.size(); ++k)
        addShuttle({.sprite = monsters[k], .track = k, .index = kStarts[k]});
    startTicker(kLifetime, kPeriodMs, /*tickAtOnce=*/true);
}

} // namespace code::action
