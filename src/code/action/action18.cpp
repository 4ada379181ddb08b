/*
 * Sends three kind-1 monsters up and down dotted columns between two still kind-3 ones. One table
 * of positions feeds both the sprites and the columns, so shuttle k rides the column laid through
 * the place where monster k was made.
 */
#include "code/action/action18.h"

#include <array>

namespace code::action {

namespace {
constexpr int kStart = 11; // i = -10: 50 units above where each was made
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 250;
} // namespace

void Action18::start() {
    makeDotsGroup();
    insertDotsGroup();
    const float w1 = kindSize(1).x;
    struct Made {
        float x, y, rotation;
    };
    const std::array<Made, 3> movers{
        {{x, y - 0.45f * w1, 90}, {x + 42.5f, y + 38.5f, 30}, {x - 42.5f, y + 38.5f, 140}}};
    std::array<SpritePtr, 3> monsters;
    for (std::size_t k = 0; k < movers.size(); ++k) {
        monsters[k] = makeMonster(1, movers[k].x, movers[k].y);
        monsters[k]->rotation = movers[k].rotation;
    }
    // Each wall monster touches its screen edge from inside.
    SpritePtr wall = makeMonster(3, kindSize(3).x / 2, y);
    // wall->x is half the monster's width, so this mirrors it: 15 gives 305.
    makeMonster(3, 320 - wall->x, y);
    TrackLayout layout{.dotEvery = 5, .order = LayOrder::pointByPoint};
    // Each column has 41 points and reaches 100 units either side of m.y.
    for (const Made& m : movers) layout.lines.push_back(columnLine(-20, 20, m.x, m.y, 5));
    layTracks(layout);
    for (std::size_t k = 0; k < monsters.size(); ++k) addShuttle({.sprite = monsters[k], .track = k, .index = kStart});
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
