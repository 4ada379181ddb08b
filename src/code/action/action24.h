#pragma once
// Four small monsters riding rightwards on two dotted waves that cross every 120 units.
#include "code/action/actionWaves.h"

namespace code::action {

class Action24 : public WavePattern {
public:
    static std::shared_ptr<Action24> create(float x, float y, engine::Group& field) {
        return makePattern<Action24>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action24(float x, float y, engine::Group& field) : WavePattern(x, y, field) {}
    void start();
    void step() override { stepRunners(); }
    const char* endLine() const override { return "action24   end"; }
};

} // namespace code::action
