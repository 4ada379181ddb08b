#pragma once
// Three narrow crosses of slanted dotted tracks side by side, a kind-6
// monster bouncing on each of the six tracks.
#include "code/action/Shuttle.h"

namespace code::action {

class Action23 : public ShuttlePattern {
public:
    static std::shared_ptr<Action23> create(float x, float y, engine::Group& field) {
        return makePattern<Action23>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action23(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action23   end"; }
};

} // namespace code::action
