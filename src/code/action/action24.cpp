#include "code/action/action24.h"

namespace code::action {

namespace {
constexpr float kAmplitude = 50, kF = 1.5f;
constexpr int kDotEvery = 2;
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 230;
} // namespace

void Action24::start() {
    makeDotsGroup();
    buildWaves({y}, kAmplitude, kF, kDotEvery);
    insertDotsGroup();
    addCoupleRunners(1, 5, 15, 25, 35);
    startTicker(kLifetime, kPeriodMs);
}

} // namespace code::action
