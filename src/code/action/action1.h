#pragma once
// Two wall monsters thrusting in turn from the screen edges past a fixed
// kind-6 monster at the anchor; only one of them moves at a time.
#include "code/action/Shuttle.h"

namespace code::action {

class Action1 : public ShuttlePattern {
public:
    static std::shared_ptr<Action1> create(float x, float y, engine::Group& field) {
        return makePattern<Action1>(x, y, field);
    }
    // 1: the left monster moves, 2: the right one.
    int phase() const { return phase_; }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action1(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    void step() override;
    const char* endLine() const override { return "action1  end"; }

    int phase_ = 1;
};

} // namespace code::action
