#include "code/action/action31.h"

#include "code/action/actionTrack.h"

namespace code::action {

namespace {
constexpr int kFirst = -10, kLast = 60; // x = 8 × i
constexpr float kSpacing = 8;
constexpr int kDotEvery = 4;
constexpr int kWrapAfter = 70; // the last point, x 480, is never visited
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 200;
struct Rider {
    int kind, madeAt, start;
};
// The kind-4 rider is made at point 60 and starts at 55, so its first step goes left.
constexpr std::array<Rider, 4> kRiders{{{5, 1, 1}, {2, 20, 20}, {3, 40, 40}, {4, 60, 55}}};
} // namespace

void Action31::start() {
    makeDotsGroup();
    pointGroups.push_back(levelTrack(kFirst, kLast, kSpacing, y, kDotEvery, [this](engine::Point p) { addDot(p); }));
    insertDotsGroup();
    const PointList& track = pointGroup();
    for (std::size_t k = 0; k < kRiders.size(); ++k) {
        const engine::Point& p = pointAt(track, kRiders[k].madeAt);
        riders_[k] = makeMonster(kRiders[k].kind, p.x, p.y);
        index_[k] = kRiders[k].start;
    }
    startTicker(kLifetime, kPeriodMs);
}

void Action31::step() {
    for (std::size_t k = 0; k < riders_.size(); ++k) {
        placeAt(*riders_[k], pointGroup(), index_[k]);
        index_[k] = wrapAfter(index_[k], kWrapAfter);
    }
}

} // namespace code::action
