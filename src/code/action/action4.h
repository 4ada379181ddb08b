#pragma once
// Two kind-3 monsters locked 14 points (140 units) apart, shuttling together
// along a level dotted track.
#include "code/action/Shuttle.h"

namespace code::action {

class Action4 : public ShuttlePattern {
public:
    static std::shared_ptr<Action4> create(float x, float y, engine::Group& field) {
        return makePattern<Action4>(x, y, field);
    }
    // The level track of 41 points, 10 apart, from x 0 to 400, dotted every 4th.
    static TrackLayout levelTrack(float y);

private:
    template <class T, class... A> friend std::shared_ptr<T> makePattern(A&&...);
    Action4(float x, float y, engine::Group& field) : ShuttlePattern(x, y, field) {}
    void start();
    const char* endLine() const override { return "action4  end"; }
};

} // namespace code::action
