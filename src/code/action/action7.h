#pragma once
// Four runners sweeping the sides of a square frame, clockwise from their
// corners and back, around a fixed 2 x 2 block of kind-3 monsters.
#include "code/action/Shuttle.h"

namespace code::action {

class Action7 : public ShuttlePattern {
public:
    static std::shared_ptr<Action7> create(float x, float y, engine::Group& field) {
        return makePattern<Action7>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action7(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action7  end"; }
};

} // namespace code::action
