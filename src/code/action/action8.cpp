#include "code/action/action8.h"

#include "code/action/actionTrack.h"

namespace code::action {

namespace {
constexpr int kPoints = 20;
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 200;
} // namespace

void Action8::start() {
    const engine::Point size = monsterSize(3);
    const float w = size.x, h = size.y;
    makeMonster(3, x, y - h / 2);
    makeMonster(3, x, y + h / 2);
    leftGroup = makeBlock(field(), x - 1.5f * w, y);
    rightGroup = makeBlock(field(), x + 1.5f * w, y);

    PointList left, right;
    left.reserve(kPoints);
    right.reserve(kPoints);
    for (int i = 1; i <= kPoints; ++i) {
        // The left track is measured from the screen's left edge, the right one
        // from where the right block was made.
        left.push_back({i * w / kPoints, y});
        right.push_back({rightGroup->x + i * w / kPoints, y});
    }
    pointGroups.push_back(std::move(left));
    pointGroups.push_back(std::move(right));

    phase_ = 1;
    left_ = right_ = 1;
    leftDir_ = rightDir_ = 1;
    startTicker(kLifetime, kPeriodMs);
}

void Action8::step() {
    // One block moves per step; the turn passes when the left block reaches its
    // outer end, and back when the right one has returned to its start.
    if (phase_ == 1) {
        placeAt(*leftGroup, leftPointGroup(), left_);
        bounceStep(left_, leftDir_, 1, kPoints);
        if (left_ == kPoints) phase_ = 2;
    } else {
        placeAt(*rightGroup, rightPointGroup(), right_);
        bounceStep(right_, rightDir_, 1, kPoints);
        if (right_ <= 1) phase_ = 1;
    }
}

} // namespace code::action
