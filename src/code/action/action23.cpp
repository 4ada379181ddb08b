/*
 * Sets up six slanted tracks of 35 points with a monster on each, then leaves the motion to the
 * inherited shuttles. Points are numbered from the top down. Entry k of the start and direction
 * tables belongs to the track at index k, so the three lists must keep the same order.
 */
#include "code/action/action23.h"

#include "engine/ExactMath.h"

#include <array>
#include <cmath>

namespace code::action {

namespace {
constexpr int kPoints = 35;
constexpr std::array<int, 6> kStarts{13, 10, 12, 12, 3, 10};
// 1 heads down and -1 up, so the two monsters of a cross set off in opposite directions.
constexpr std::array<int, 6> kDirs{1, -1, 1, -1, 1, -1};
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 250;
constexpr double kPi = 3.14159265358979323846;
} // namespace

void Action23::start() {
    makeDotsGroup();
    // The figure's reference points: laid in the dots group, never shown.
    const std::array<engine::Point, 9> refs{{{x, y},
                                             {x + 30, y - 150},
                                             {x - 30, y + 150},
                                             {x - 100, y},
                                             {x - 70, y - 150},
                                             {x - 130, y + 150},
                                             {x + 100, y},
                                             {x + 130, y - 150},
                                             {x + 70, y + 150}}};
    for (const engine::Point& p : refs) {
        addDot(p);
        // Children count from 1, so numChildren() is the index of the dot just added.
        circleGroup->child(circleGroup->numChildren())->isVisible = false;
    }
    // 20 degrees off the vertical; tracks 1 and 2, 5 and 6, 3 and 4 cross in pairs.
    const float dy = 300.0f / kPoints;
    // dy is about 8.57 and dx about 3.12. Tracks 1 and 2 start 60 apart and close by 6.24 a step,
    // so they cross between points 9 and 10.
    const float dx = static_cast<float>(dy * engine::exact::tan(20 * kPi / 180));
    const float top = y - 150;
    layTracks({.lines = {stepLine(1, kPoints, {x - 70, top}, -dx, dy), stepLine(1, kPoints, {x - 130, top}, dx, dy),
                         stepLine(1, kPoints, {x + 130, top}, -dx, dy), stepLine(1, kPoints, {x + 70, top}, dx, dy),
                         stepLine(1, kPoints, {x + 30, top}, -dx, dy), stepLine(1, kPoints, {x - 30, top}, dx, dy)},
               .dotEvery = 3});
    insertDotsGroup();
    for (std::size_t k = 0; k < kStarts.size(); ++k) {
        const engine::Point& p = pointGroups[k][static_cast<std::size_t>(kStarts[k] - 1)];
        addShuttle({.sprite = makeMonster(6, p.x, p.y), .track = k, .index = kStarts[k], .dir = kDirs[k]});
    }
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
