#pragma once
// Conveyors on sine waves: couples of waves mirrored about their base lines,
// with kind-6 runners that go rightwards and start again at the left end.
#include <array>
#include <initializer_list>
#include <vector>

#include "code/action/Pattern.h"

namespace code::action {

class WavePattern : public Pattern {
public:
    struct Runner {
        SpritePtr sprite;
        int wave; // 1-based, pointGroup1..
        int index;
    };
    // Points of a wave: i = -10..64, x = 6.4 × i.
    static constexpr int kFirst = -10, kLast = 64, kPoints = kLast - kFirst + 1;
    // A runner goes back to point 1 on reaching this index: the last two points are never visited.
    static constexpr int kWrapAt = 74;

    const PointList& pointGroupN(int wave) const { return pointGroups[static_cast<std::size_t>(wave - 1)]; }
    const std::vector<Runner>& runners() const { return runners_; }

protected:
    struct Waves {
        // A couple of waves about each base line Y + offset.
        std::initializer_list<float> offsets;
        float amplitude = 50, f = 1.5f;
        int dotEvery = 2;
        // Four runners on each couple: its first wave from starts[0], its second
        // from starts[1], its first from starts[2], its second from starts[3].
        std::array<int, 4> starts{};
    };

    using Pattern::Pattern;
    // The dots group, the waves with their dots, the runners (made at the anchor,
    // put on their waves by the first step).
    void makeWaves(const Waves& waves);
    void startWaveTicker();
    // Each runner to its point, then on by one with wrap at kWrapAt.
    void stepRunners();

private:
    // Two waves per base line Yp, y = Yp + A sin(f x) then y = Yp - A sin(f x),
    // the sine of f × x degrees. For each i, in the order of the waves, a point on
    // each and, where i is a multiple of dotEvery, a dot there.
    void buildWaves(const Waves& waves);

    std::vector<Runner> runners_;
};

} // namespace code::action
