#include "code/action/action25.h"

namespace code::action {

namespace {
constexpr float kAmplitude = 80, kF = 1;
constexpr int kDotEvery = 4;
constexpr float kSpinnerOffset = 80;
constexpr float kTurn = 10;   // degrees a step: a full turn every 36 steps
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 230;
} // namespace

void Action25::start() {
    makeDotsGroup();
    buildWaves({y}, kAmplitude, kF, kDotEvery);
    insertDotsGroup();
    addCoupleRunners(1, 5, 15, 25, 35);
    spinners_[0] = makeMonster(4, x - kSpinnerOffset, y);
    spinners_[1] = makeMonster(4, x + kSpinnerOffset, y);
    startTicker(kLifetime, kPeriodMs);
}

void Action25::step() {
    stepRunners();
    for (auto& s : spinners_) s->rotation += kTurn;
}

} // namespace code::action
