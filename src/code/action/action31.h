#pragma once
// Four different monsters riding rightwards along a dotted line, each starting
// again at the left end.
#include <array>

#include "code/action/Pattern.h"

namespace code::action {

class Action31 : public Pattern {
public:
    static std::shared_ptr<Action31> create(float x, float y, engine::Group& field) {
        return makePattern<Action31>(x, y, field);
    }
    const PointList& pointGroup() const { return pointGroups[0]; }
    // Kinds 5, 2, 3, 4 in this order.
    const std::array<int, 4>& indices() const { return index_; }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action31(float x, float y, engine::Group& field) : Pattern(x, y, field) {}
    void start();
    void step() override;
    const char* endLine() const override { return "action3  end"; }

    std::array<SpritePtr, 4> riders_;
    std::array<int, 4> index_{1, 20, 40, 55};
};

} // namespace code::action
