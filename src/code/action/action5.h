#pragma once
// Two kind-3 monsters on the level track of Action4 that open and close like
// jaws: each bounces over its own half.
#include "code/action/Shuttle.h"

namespace code::action {

class Action5 : public ShuttlePattern {
public:
    static std::shared_ptr<Action5> create(float x, float y, engine::Group& field) {
        return makePattern<Action5>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action5(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action4  end"; }
};

} // namespace code::action
