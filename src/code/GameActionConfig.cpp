#include "code/GameActionConfig.h"
#include "engine/Context.h"

#include <array>
#include <functional>

#include "code/RunState.h"
#include "code/action/action2.h"
#include "engine/Random.h"

namespace code::GameActionConfig {

namespace {

using Factory = void (*)(float, float, engine::Group&);

template <class T>
void make(float x, float y, engine::Group& g) {
    T::create(x, y, g);
}

// Pattern number -> constructor; empty slots make nothing.
const std::array<Factory, kPatternCount + 1>& registry() {
    static const std::array<Factory, kPatternCount + 1> r = [] {
        std::array<Factory, kPatternCount + 1> a{};
        a[2] = &make<action::Action2>;
        return a;
    }();
    return r;
}

struct Forced {
    std::optional<int> pattern;
};

std::optional<int>& forced() {
    return engine::context().local<Forced>().pattern;
}

} // namespace

void setGameConfig(std::optional<int> actionSpeed, std::optional<double> gameSpeed,
                   std::optional<double> actionRunTotalTime) {
    run().actionSpeed = actionSpeed.value_or(1);
    run().gameSpeed = gameSpeed.value_or(4.5);
    run().actionRunTotalTime = actionRunTotalTime.value_or(1);
}

bool createAction(float x, float y, engine::Group& group, int number) {
    if (number < 1 || number > kPatternCount) return false;
    Factory f = registry()[static_cast<std::size_t>(number)];
    if (!f) return false;
    f(x, y, group);
    return true;
}

int drawPatternNumber() {
    if (forced()) return *forced();
    return engine::random().range(1, kPatternCount);
}

void forcePattern(std::optional<int> k) { forced() = k; }

} // namespace code::GameActionConfig
