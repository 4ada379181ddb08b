#include "code/action/actionWaves.h"

#include <cmath>
#include <utility>

#include "code/action/actionTrack.h"

namespace code::action {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kSpacing = 6.4;
} // namespace

void WavePattern::buildWaves(std::initializer_list<float> baseLines, float amplitude, float f, int dotEvery) {
    const std::size_t first = pointGroups.size();
    pointGroups.resize(first + 2 * baseLines.size());
    for (std::size_t k = first; k < pointGroups.size(); ++k) pointGroups[k].reserve(kPoints);
    for (int i = kFirst; i <= kLast; ++i) {
        const double wx = kSpacing * i;
        const double offset = amplitude * std::sin(f * wx * kPi / 180.0);
        std::size_t wave = first;
        for (float base : baseLines) {
            for (double sign : {1.0, -1.0}) {
                const engine::Point p{static_cast<float>(wx), static_cast<float>(base + sign * offset)};
                pointGroups[wave++].push_back(p);
                if (i % dotEvery == 0) addDot(p);
            }
        }
    }
}

void WavePattern::addCoupleRunners(int couple, int a, int b, int c, int d) {
    const int first = 2 * couple - 1;
    for (auto [wave, start] : {std::pair{first, a}, {first + 1, b}, {first, c}, {first + 1, d}})
        runners_.push_back({makeMonster(6, x, y), wave, start});
}

void WavePattern::stepRunners() {
    for (Runner& r : runners_) {
        placeAt(*r.sprite, pointGroupN(r.wave), r.index);
        r.index = wrapAt(r.index, kWrapAt);
    }
}

} // namespace code::action
