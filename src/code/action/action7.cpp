/*
 * Places a still block of four monsters and sends four more along the sides of a frame around it.
 * The frame is 5 widths by 4 heights of the monster, so its shape follows the sprite's size. The
 * dots group is inserted empty, ahead of the monsters, and the tracks are laid once the corners
 * are known.
 */
#include "code/action/action7.h"

#include <array>

namespace code::action {

namespace {
constexpr int kEdgePoints = 32;
constexpr double kPeriodMs = 10;
constexpr double kLifetime = 230;
} // namespace

void Action7::start() {
    makeDotsGroup();
    insertDotsGroup();
    const engine::Point size = kindSize(3);
    const float w = size.x, h = size.y;
    const std::array<engine::Point, 4> block{
        {{x - w / 2, y - h / 2}, {x + w / 2, y - h / 2}, {x + w / 2, y + h / 2}, {x - w / 2, y + h / 2}}};
    // The returned sprites are not kept, because no shuttle moves the block.
    for (const engine::Point& p : block) makeMonster(3, p.x, p.y);
    // Corners clockwise: top left, top right, bottom right, bottom left.
    const std::array<engine::Point, 4> corner{
        {{x - 2.5f * w, y - 2 * h}, {x + 2.5f * w, y - 2 * h}, {x + 2.5f * w, y + 2 * h}, {x - 2.5f * w, y + 2 * h}}};
    std::array<SpritePtr, 4> runners;
    for (std::size_t k = 0; k < corner.size(); ++k) runners[k] = makeMonster(3, corner[k].x, corner[k].y);
    // One step is 5w / 32 along the top and bottom, and 4h / 32, an eighth of a height, along the
    // sides.
    const float dx = (corner[1].x - corner[0].x) / kEdgePoints;
    const float dy = (corner[2].y - corner[1].y) / kEdgePoints;
    // Each edge runs from one step past its corner to the next corner clockwise.
    layTracks({.lines = {stepLine(1, kEdgePoints, corner[0], dx, 0), stepLine(1, kEdgePoints, corner[1], 0, dy),
                         stepLine(1, kEdgePoints, corner[2], -dx, 0), stepLine(1, kEdgePoints, corner[3], 0, -dy)},
               .dotEvery = 4,
               .order = LayOrder::pointByPoint});
    // Only sprite and track differ between the shuttles, so the runners stay in step, each equally
    // far along its own side.
    for (std::size_t k = 0; k < runners.size(); ++k) addShuttle({.sprite = runners[k], .track = k});
    startTicker(kLifetime, kPeriodMs, /*tickAtOnce=*/true);
}

} // namespace code::action
