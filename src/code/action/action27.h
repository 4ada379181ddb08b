#pragma once
// Two long monsters tumbling out of step along one long sloping track.
#include "code/action/Shuttle.h"

namespace code::action {

class Action27 : public ShuttlePattern {
public:
    static std::shared_ptr<Action27> create(float x, float y, engine::Group& field) {
        return makePattern<Action27>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action27(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action3  end"; }
};

} // namespace code::action
