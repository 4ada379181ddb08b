/*
 * Builds a closed loop of 160 points around four fixed monsters and sends four runners along it.
 * start() lays the loop, draws one direction for all the runners and sets their indices before it
 * starts the ticker; step() places every runner, then advances the indices with nextIndex().
 */
#include "code/action/action14.h"

#include <iostream>

#include "code/action/actionBlock.h"
#include "code/action/actionTrack.h"
#include "code/RunRandom.h"

namespace code::action {

namespace {
constexpr int kEdgeSteps = 40; // a long or a short side is 40 steps
constexpr int kLast = 159;     // the highest point visited
constexpr int kDotEvery = 5;
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 250;
} // namespace

// Forward, 159 is followed by 1. Backward, 2 is followed by 159, so point 1 then serves only as a
// starting index.
int Action14::nextIndex(int index, int dir) {
    index += dir;
    if (index > kLast) return 1;
    if (index <= 1) return kLast;
    return index;
}

void Action14::start() {
    const engine::Point size = monsterSize(3);
    const float w = size.x, h = size.y;
    const engine::Point c1{x - 2.5f * w, y - 2 * h}, c2{x + 2.5f * w, y - 2 * h};
    const engine::Point c3{x + 2.5f * w, y + 2 * h}, c4{x - 2.5f * w, y + 2 * h};
    const float dx = (c2.x - c1.x) / kEdgeSteps, dy = (c3.y - c2.y) / kEdgeSteps;

    makeDotsGroup();
    insertDotsGroup();
    makeMonster(3, x - w / 2, y - h / 2);
    makeMonster(3, x + w / 2, y - h / 2);
    makeMonster(3, x + w / 2, y + h / 2);
    makeMonster(3, x - w / 2, y + h / 2);
    runner_[0] = makeMonster(3, c1.x, c1.y);
    runner_[1] = makeMonster(3, c2.x, c2.y);

    // Edge by edge, each one starting where the last ended; a point repeats
    // where two edges meet.
    PointList loop;
    loop.reserve(4 * kEdgeSteps);
    auto add = [&](int i, engine::Point p) {
        loop.push_back(p);
        if (i % kDotEvery == 0) addDot(p);
    };
    for (int i = 0; i < kEdgeSteps; ++i) add(i, {c1.x + i * dx, c1.y});
    runner_[2] = makeMonster(3, c3.x, c3.y);
    // The first edge stops at i = 39, one dx short of c2.x, so the right side takes its x from the
    // last point laid and not from the corner.
    const float xr = loop.back().x;
    for (int i = 0; i <= kEdgeSteps; ++i) add(i, {xr, c2.y + i * dy});
    runner_[3] = makeMonster(3, c4.x, c4.y);
    std::cout << circleGroup->numChildren() << std::endl;
    const float yb = loop.back().y;
    // The four edges add 40, 41, 39 and 40 points, which makes up the 160 reserved above.
    for (int i = 0; i < kEdgeSteps - 1; ++i) add(i, {xr - i * dx, yb});
    const float xl = loop.front().x;
    for (int i = 0; i < kEdgeSteps; ++i) add(i, {xl, yb - i * dy});
    pointGroups.push_back(std::move(loop));

    dir_ = runRandom().range(1, 2) == 2 ? -1 : 1;
    index_ = {1, 40, 79, 119};
    startTicker(kLifetime, kPeriodMs, /*tickAtOnce=*/true);
}

void Action14::step() {
    for (std::size_t k = 0; k < runner_.size(); ++k) placeAt(*runner_[k], pointGroup(), index_[k]);
    for (int& i : index_) i = nextIndex(i, dir_);
}

} // namespace code::action
