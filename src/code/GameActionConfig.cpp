#include "code/GameActionConfig.h"
#include "engine/Context.h"

#include <array>
#include <functional>

#include "code/RunState.h"
#include "code/action/action2.h"
#include "code/action/action8.h"
#include "code/action/action14.h"
#include "code/action/action15.h"
#include "code/action/action24.h"
#include "code/action/action25.h"
#include "code/action/action26.h"
#include "code/action/action31.h"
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
        a[8] = &make<action::Action8>;
        a[14] = &make<action::Action14>;
        a[15] = &make<action::Action15>;
        a[24] = &make<action::Action24>;
        a[25] = &make<action::Action25>;
        a[26] = &make<action::Action26>;
        a[31] = &make<action::Action31>;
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
