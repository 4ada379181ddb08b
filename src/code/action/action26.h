#pragma once
// Three couples of crossing dotted waves, 120 units apart, with four small
// monsters riding rightwards on each couple.
#include "code/action/actionWaves.h"

namespace code::action {

class Action26 : public WavePattern {
public:
    static std::shared_ptr<Action26> create(float x, float y, engine::Group& field) {
        return makePattern<Action26>(x, y, field);
    }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action26(float x, float y, engine::Group& field) : WavePattern(x, y, field) {}
    void start();
    void step() override { stepRunners(); }
    const char* endLine() const override { return "action26   end"; }
};

} // namespace code::action
