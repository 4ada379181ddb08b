#include "code/action/action22.h"

#include "engine/ExactMath.h"

#include <cmath>

namespace code::action {

namespace {
constexpr double kPi = 3.14159265358979323846;
const float kCos30 = static_cast<float>(engine::exact::cos(kPi / 6));
constexpr float kSin30 = 0.5f;
constexpr float kTurnPerStep = 10;
constexpr double kPeriodMs = 1;
constexpr double kLifetime = 250;
} // namespace

void Action22::start() {
    makeDotsGroup();
    // Dot C, then five steps down both sides from the top and along the base
    // from C: the sides' first dots share the top, the base's first lies on C.
    const engine::Point c{x + 100 * kCos30, y + 100 * kSin30};
    addDot(c);
    const float side = 80 * kCos30 / 5;
    const float down = side / static_cast<float>(engine::exact::tan(static_cast<float>(kPi / 6)));
    const float base = 160 * kCos30 / 5;
    for (int i = 0; i <= 5; ++i) {
        const float fi = static_cast<float>(i);
        addDot({x - side * fi, y - 80 + down * fi});
        addDot({x + side * fi, y - 80 + down * fi});
        addDot({c.x - base * fi, c.y});
    }
    insertDotsGroup();
    spinners_[0] = makeMonster(1, x, y - 80);
    spinners_[1] = makeMonster(1, x - 80 * kCos30, y + 80 * kSin30);
    spinners_[2] = makeMonster(1, c.x, c.y);
    startTicker(kLifetime, kPeriodMs);
}

void Action22::step() {
    for (auto& s : spinners_) s->rotation += kTurnPerStep;
}

} // namespace code::action
