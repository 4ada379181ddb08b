/*
 * Lays out mirrored sine waves as point lists, then moves runners along them by index. makeWaves
 * has to run first, since it fills both the point lists and the runners that stepRunners walks;
 * startWaveTicker starts the ticking.
 */
#include "code/action/actionWaves.h"

#include "engine/ExactMath.h"

#include <cmath>
#include <utility>

#include "code/action/actionTrack.h"

namespace code::action {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kSpacing = 6.4;
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 230;
} // namespace

void WavePattern::buildWaves(const Waves& waves) {
    pointGroups.assign(2 * waves.offsets.size(), {});
    for (PointList& wave : pointGroups) wave.reserve(kPoints);
    for (int i = kFirst; i <= kLast; ++i) {
        const double wx = kSpacing * i;
        // At i = 10 with the default amplitude and f, wx is 64, the angle 96 degrees and the
        // offset about 49.7, so the couple lies that far on either side of its base line.
        const double offset = waves.amplitude * engine::exact::sin(waves.f * wx * kPi / 180.0);
        std::size_t wave = 0;
        for (float base : waves.offsets) {
            for (double sign : {1.0, -1.0}) {
                const engine::Point p{static_cast<float>(wx), static_cast<float>(y + base + sign * offset)};
                pointGroups[wave++].push_back(p);
                if (i % waves.dotEvery == 0) addDot(p);
            }
        }
    }
}

void WavePattern::makeWaves(const Waves& waves) {
    // buildWaves adds dots as it goes, so it runs between making the dots group and inserting it.
    makeDotsGroup();
    buildWaves(waves);
    insertDotsGroup();
    const auto& s = waves.starts;
    runners_.reserve(4 * waves.offsets.size());
    // first is the odd wave of a couple: with two offsets it takes 1 and 3, giving runners on
    // waves 1, 2, 1, 2 and then 3, 4, 3, 4.
    for (int first = 1; first < static_cast<int>(pointGroups.size()); first += 2)
        for (auto [wave, start] : {std::pair{first, s[0]}, {first + 1, s[1]}, {first, s[2]}, {first + 1, s[3]}})
            runners_.push_back({makeMonster(6, x, y), wave, start});
}

void WavePattern::startWaveTicker() { startTicker(kLifetime, kPeriodMs); }

void WavePattern::stepRunners() {
    for (Runner& r : runners_) {
        placeAt(*r.sprite, pointGroupN(r.wave), r.index);
        r.index = wrapAt(r.index, kWrapAt);
    }
}

} // namespace code::action
