#include "code/action/action26.h"

namespace code::action {

namespace {
constexpr float kAmplitude = 50, kF = 1.5f;
constexpr float kCoupleGap = 120;
constexpr int kDotEvery = 3;
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 230;
} // namespace

void Action26::start() {
    makeDotsGroup();
    // Couples about Y, Y - 120 and Y + 120: waves 1-2, 3-4, 5-6.
    buildWaves({y, y - kCoupleGap, y + kCoupleGap}, kAmplitude, kF, kDotEvery);
    insertDotsGroup();
    for (int couple = 1; couple <= 3; ++couple) addCoupleRunners(couple, 5, 15, 35, 45);
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
