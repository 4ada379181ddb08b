/*
 * Lays one track per row and drives the row's left monster along it, the right one following at a
 * fixed number of points. start() only sets this up; the inherited shuttle code does the moving.
 */
#include "code/action/action21.h"

#include <array>

namespace code::action {

namespace {
constexpr std::array<float, 4> kRowsInHeights{-1.6f, -0.6f, 0.6f, 1.6f};
constexpr std::array<int, 4> kStarts{9, 8, 7, 6}; // each row one step behind the row above
constexpr int kLock = 20;
// With the follower 20 points ahead, 11 puts it on 31, the track's last point; a larger value
// would run past the end.
constexpr int kLeftEnd = 11; // the left one shuttles over x 10 ... 110
constexpr double kPeriodMs = 50;
constexpr double kLifetime = 100;
} // namespace

void Action21::start() {
    makeDotsGroup();
    insertDotsGroup();
    const float h = kindSize(1).y;
    std::array<float, 4> rows{};
    std::array<SpritePtr, 8> monsters;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        rows[k] = y + kRowsInHeights[k] * h;
        monsters[2 * k] = makeMonster(1, x - 100, rows[k]);
        monsters[2 * k + 1] = makeMonster(1, x + 100, rows[k]);
    }
    TrackLayout layout;
    for (float row : rows) layout.lines.push_back(straightLine(1, 31, 10, row));
    layTracks(layout);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        addShuttle({.sprite = monsters[2 * k],
                    .track = k,
                    .index = kStarts[k],
                    .from = 1,
                    .to = kLeftEnd,
                    .follower = monsters[2 * k + 1],
                    .followOffset = kLock});
        // Moves the pair from where it was made to its start: in the top row points 9 and 29, x 90
        // and 290.
        place(shuttles_.back());
    }
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
