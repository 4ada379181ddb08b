#pragma once
// One long monster tumbling to and fro along a dotted track that slopes down
// to the right across the screen.
#include "code/action/Shuttle.h"

namespace code::action {

class Action3 : public ShuttlePattern {
public:
    static std::shared_ptr<Action3> create(float x, float y, engine::Group& field) {
        return makePattern<Action3>(x, y, field);
    }
    // The dotted track x = 8 i, y = 0.375 x + Y + 20 for i = from ... to, and
    // the tumble per step of the monsters on it.
    static Line slopingTrack(int from, int to, float y);
    static constexpr float tumble = 15;

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action3(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action3  end"; }
};

} // namespace code::action
