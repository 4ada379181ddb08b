#pragma once
// Four rows of two long monsters, each pair locked 200 units apart, shuttling
// sideways one step behind the row above, so the rows ripple.
#include "code/action/Shuttle.h"

namespace code::action {

class Action21 : public ShuttlePattern {
public:
    static std::shared_ptr<Action21> create(float x, float y, engine::Group& field) {
        return makePattern<Action21>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action21(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action21   end"; }
};

} // namespace code::action
