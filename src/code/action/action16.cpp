/*
 * Adds six dots to a ring pattern and moves them along two extra rings, through the hooks that the
 * base class calls before its ticker starts and within each step.
 */
#include "code/action/action16.h"

#include <cmath>

#include "code/Constant.h"
#include "code/action/actionUtils.h"

namespace code::action {

namespace {
constexpr int kPoints = 50;
constexpr float kRowSpacing = 40;
// Which ring each dot runs on: pointGroups[1] inner, [2] outer.
constexpr std::array<std::size_t, 6> kDotRing{2, 2, 1, 1, 2, 2};
} // namespace

void Action16::buildMore() {
    const float halfW = static_cast<float>(myImageSheet()->frame(frameIndex(roleShapeName(1)))->drawWidth()) / 2;
    std::size_t made = 0;
    for (int k = -1; k <= 1; ++k) {
        dots_[made++] = addDot({x - halfW, y + kRowSpacing * static_cast<float>(k)});
        dots_[made++] = addDot({x + halfW, y + kRowSpacing * static_cast<float>(k)});
    }
    pointGroups.push_back(ringTrack(kPoints, halfW, x, y));
    // This is the distance of the four corner dots: halfW 30 gives sqrt(900 + 1600) = 50. The push
    // order matters, as kDotRing refers to these lists as 1 and 2.
    pointGroups.push_back(ringTrack(kPoints, std::sqrt(halfW * halfW + kRowSpacing * kRowSpacing), x, y));
}

void Action16::stepMore() {
    for (std::size_t d = 0; d < dots_.size(); ++d) {
        const engine::Point& p = pointGroups[kDotRing[d]][static_cast<std::size_t>(dotIndex_[d] - 1)];
        dots_[d]->x = p.x;
        dots_[d]->y = p.y;
    }
    for (int& i : dotIndex_) i = wrapAfter(i, kPoints);
}

} // namespace code::action
