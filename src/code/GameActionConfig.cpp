#include "code/GameActionConfig.h"
#include "engine/Context.h"

#include <array>
#include <functional>

#include "code/RunState.h"
#include "code/action/action2.h"
#include "code/action/action9.h"
#include "code/action/action10.h"
#include "code/action/action11.h"
#include "code/action/action12.h"
#include "code/action/action16.h"
#include "code/action/action17.h"
#include "code/action/action19.h"
#include "code/action/action20.h"
#include "code/action/action22.h"
#include "code/action/action28.h"
#include "code/action/action29.h"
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
        a[9] = &make<action::Action9>;
        a[10] = &make<action::Action10>;
        a[11] = &make<action::Action11>;
        a[12] = &make<action::Action12>;
        a[16] = &make<action::Action16>;
        a[17] = &make<action::Action17>;
        a[19] = &make<action::Action19>;
        a[20] = &make<action::Action20>;
        a[22] = &make<action::Action22>;
        a[28] = &make<action::Action28>;
        a[29] = &make<action::Action29>;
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
