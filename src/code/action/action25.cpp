#include "code/action/action25.h"

namespace code::action {

namespace {
constexpr float kSpinnerOffset = 80;
constexpr float kTurn = 10; // degrees a step: a full turn every 36 steps
} // namespace

void Action25::start() {
    makeWaves({.offsets = {0}, .amplitude = 80, .f = 1, .dotEvery = 4, .starts = {5, 15, 25, 35}});
    spinners_[0] = makeMonster(4, x - kSpinnerOffset, y);
    spinners_[1] = makeMonster(4, x + kSpinnerOffset, y);
    startWaveTicker();
}

void Action25::step() {
    stepRunners();
    for (auto& s : spinners_) s->rotation += kTurn;
}

} // namespace code::action
