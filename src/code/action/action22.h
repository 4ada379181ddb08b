#pragma once
// Three long kind-1 monsters spinning in place at the corners of a dotted
// triangle, 10 degrees clockwise per step.
#include <array>

#include "code/action/Pattern.h"

namespace code::action {

class Action22 final : public Pattern {
public:
    static std::shared_ptr<Action22> create(float x, float y, engine::Group& field) {
        return makePattern<Action22>(x, y, field);
    }
    const std::array<SpritePtr, 3>& spinners() const { return spinners_; }

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action22(float x, float y, engine::Group& field) : Pattern(x, y, field) {}
    void start();
    void step() override;
    const char* endLine() const override { return "action22   end"; }

    std::array<SpritePtr, 3> spinners_;
};

} // namespace code::action
