#pragma once
// Two kind-5 monsters running counter-clockwise on a dotted ring of radius 100,
// half a ring apart.
#include "code/action/Pattern.h"

namespace code::action {

class Action2 : public Pattern {
public:
    static std::shared_ptr<Action2> create(float x, float y, engine::Group& field) {
        return makePattern<Action2>(x, y, field);
    }
    const PointList& pointGroup() const { return pointGroups[0]; }
    int indexA() const { return a_; }
    int indexB() const { return b_; }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action2(float x, float y, engine::Group& field) : Pattern(x, y, field) {}
    void start();
    void step() override;

    SpritePtr monsterA_, monsterB_;
    int a_ = 1, b_ = 25;
};

} // namespace code::action
