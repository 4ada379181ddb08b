#pragma once
// Four tilted long monsters sliding out of step along four parallel sloping
// tracks, 60 units apart.
#include "code/action/Shuttle.h"

namespace code::action {

class Action30 : public ShuttlePattern {
public:
    static std::shared_ptr<Action30> create(float x, float y, engine::Group& field) {
        return makePattern<Action30>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action30(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action3  end"; }
};

} // namespace code::action
