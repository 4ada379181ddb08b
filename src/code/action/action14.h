#pragma once
// Four monsters running round a dotted rectangle about a fixed block of four,
// all clockwise or all counter-clockwise, the sense drawn for each pattern.
#include <array>

#include "code/action/Pattern.h"

namespace code::action {

class Action14 : public Pattern {
public:
    static std::shared_ptr<Action14> create(float x, float y, engine::Group& field) {
        return makePattern<Action14>(x, y, field);
    }
    const PointList& pointGroup() const { return pointGroups[0]; }
    // +1: clockwise on the screen, -1: counter-clockwise.
    int direction() const { return dir_; }
    // Runners A, B, C, D.
    const std::array<int, 4>& indices() const { return index_; }
    const std::array<SpritePtr, 4>& runners() const { return runner_; }

    // The index after a step in sense dir: points 1..159 in a ring; 160 is never visited.
    static int nextIndex(int index, int dir);

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action14(float x, float y, engine::Group& field) : Pattern(x, y, field) {}
    void start();
    void step() override;
    const char* endLine() const override { return "action14  end"; }

    std::array<SpritePtr, 4> runner_;
    std::array<int, 4> index_{1, 40, 79, 119};
    int dir_ = 1;
};

} // namespace code::action
