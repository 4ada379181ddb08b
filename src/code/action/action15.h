#pragma once
// Two blocks spinning in opposite senses as they glide right along a dotted
// line, each starting again at its left end.
#include "code/action/actionBlock.h"

namespace code::action {

class Action15 : public BlockPattern {
public:
    static std::shared_ptr<Action15> create(float x, float y, engine::Group& field) {
        return makePattern<Action15>(x, y, field);
    }
    const PointList& pointGroup() const { return pointGroups[0]; }
    int leftIndex() const { return left_; }
    int rightIndex() const { return right_; }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action15(float x, float y, engine::Group& field) : BlockPattern(x, y, field) {}
    void start();
    void step() override;
    const char* endLine() const override { return "action15 end"; }

    int left_ = 5, right_ = 85;
};

} // namespace code::action
