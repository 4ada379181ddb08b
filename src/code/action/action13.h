#pragma once
// Four kind-6 monsters running up and down four dotted columns.
#include "code/action/Shuttle.h"

namespace code::action {

class Action13 : public ShuttlePattern {
public:
    static std::shared_ptr<Action13> create(float x, float y, engine::Group& field) {
        return makePattern<Action13>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action13(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action13  end"; }
};

} // namespace code::action
