#pragma once
// Four level tracks stacked about the anchor, one monster kind on each,
// shuttling across the whole screen out of step.
#include "code/action/Shuttle.h"

namespace code::action {

class Action6 : public ShuttlePattern {
public:
    static std::shared_ptr<Action6> create(float x, float y, engine::Group& field) {
        return makePattern<Action6>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action6(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action6  end"; }
};

} // namespace code::action
