#pragma once
// Four small monsters riding two tall dotted waves between two monsters that
// turn on the spot.
#include <array>

#include "code/action/actionWaves.h"

namespace code::action {

class Action25 : public WavePattern {
public:
    static std::shared_ptr<Action25> create(float x, float y, engine::Group& field) {
        return makePattern<Action25>(x, y, field);
    }
    const std::array<SpritePtr, 2>& spinners() const { return spinners_; }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action25(float x, float y, engine::Group& field) : WavePattern(x, y, field) {}
    void start();
    void step() override;
    const char* endLine() const override { return "action25   end"; }

    std::array<SpritePtr, 2> spinners_;
};

} // namespace code::action
