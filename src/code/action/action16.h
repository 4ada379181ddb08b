#pragma once
// Two long kind-1 monsters lying along a ring of radius 95, and six dots that
// start in two columns beside the anchor and then circle on an inner and an
// outer ring inside it.
#include <array>

#include "code/action/RingPattern.h"

namespace code::action {

class Action16 final : public RingPattern {
public:
    static std::shared_ptr<Action16> create(float x, float y, engine::Group& field) {
        return makePattern<Action16>(x, y, field);
    }
    const PointList& pointGroup1() const { return pointGroups[1]; } // inner ring
    const PointList& pointGroup2() const { return pointGroups[2]; } // outer ring
    // The six moving dots in the order made, and each one's current index.
    const std::array<std::shared_ptr<engine::Circle>, 6>& dots() const { return dots_; }
    int dotIndex(std::size_t dot) const { return dotIndex_[dot]; }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action16(float x, float y, engine::Group& field) : RingPattern(x, y, field, *ringNumbers(16)) {}
    void buildMore() override;
    void stepMore() override;

    std::array<std::shared_ptr<engine::Circle>, 6> dots_;
    // Dots 1, 2, 5, 6 on the outer ring, 3, 4 on the inner one.
    std::array<int, 6> dotIndex_{43, 9, 39, 13, 34, 18};
};

} // namespace code::action
