#pragma once
// Three tilted long monsters running up and down in step between two fixed
// kind-3 monsters at the screen edges.
#include "code/action/Shuttle.h"

namespace code::action {

class Action18 : public ShuttlePattern {
public:
    static std::shared_ptr<Action18> create(float x, float y, engine::Group& field) {
        return makePattern<Action18>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action18(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action18   end"; }
};

} // namespace code::action
