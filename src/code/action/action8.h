#pragma once
// A wall five monsters wide: a fixed centre column of two, and two blocks that
// slide outwards and back in turn, the left one against the screen's left edge.
#include "code/action/actionBlock.h"

namespace code::action {

class Action8 : public BlockPattern {
public:
    static std::shared_ptr<Action8> create(float x, float y, engine::Group& field) {
        return makePattern<Action8>(x, y, field);
    }
    const PointList& leftPointGroup() const { return pointGroups[0]; }
    const PointList& rightPointGroup() const { return pointGroups[1]; }
    int phase() const { return phase_; }
    int leftIndex() const { return left_; }
    int rightIndex() const { return right_; }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action8(float x, float y, engine::Group& field) : BlockPattern(x, y, field) {}
    void start();
    void step() override;
    const char* endLine() const override { return "action8  end"; }

    int phase_ = 1;
    int left_ = 1, right_ = 1;
    int leftDir_ = 1, rightDir_ = 1;
};

} // namespace code::action
