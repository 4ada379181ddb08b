/*
 * Holds the run's pace settings and turns a pattern number into objects on the field. A caller
 * takes a number from drawPatternNumber and hands it to createAction, which finds the matching
 * constructor in a fixed table and runs it on the given group. A forced number, kept in the engine
 * context, replaces the random draw until it is cleared.
 */
#include "code/GameActionConfig.h"
#include "engine/Context.h"

#include <array>
#include <functional>

#include "code/RunState.h"
#include "code/action/action1.h"
#include "code/action/action2.h"
#include "code/action/action3.h"
#include "code/action/action4.h"
#include "code/action/action5.h"
#include "code/action/action6.h"
#include "code/action/action7.h"
#include "code/action/action8.h"
#include "code/action/action9.h"
#include "code/action/action10.h"
#include "code/action/action11.h"
#include "code/action/action12.h"
#include "code/action/action13.h"
#include "code/action/action14.h"
#include "code/action/action15.h"
#include "code/action/action16.h"
#include "code/action/action17.h"
#include "code/action/action18.h"
#include "code/action/action19.h"
#include "code/action/action20.h"
#include "code/action/action21.h"
#include "code/action/action22.h"
#include "code/action/action23.h"
#include "code/action/action24.h"
#include "code/action/action25.h"
#include "code/action/action26.h"
#include "code/action/action27.h"
#include "code/action/action28.h"
#include "code/action/action29.h"
#include "code/action/action30.h"
#include "code/action/action31.h"
#include "code/RunRandom.h"

namespace code::GameActionConfig {

namespace {

using Factory = void (*)(float, float, engine::Group&);

// Gives every pattern class the same plain function signature, so one table can hold them all.
template <class T> void make(float x, float y, engine::Group& g) { T::create(x, y, g); }

// Pattern number -> constructor; empty slots make nothing.
const std::array<Factory, kPatternCount + 1>& registry() {
    // Built once, on the first call. The extra slot lets the number itself be the index, leaving
    // slot 0 null. A new pattern needs its include, its slot here and a kPatternCount that covers
    // it.
    static const std::array<Factory, kPatternCount + 1> r = [] {
        std::array<Factory, kPatternCount + 1> a{};
        a[1] = &make<action::Action1>;
        a[2] = &make<action::Action2>;
        a[3] = &make<action::Action3>;
        a[4] = &make<action::Action4>;
        a[5] = &make<action::Action5>;
        a[6] = &make<action::Action6>;
        a[7] = &make<action::Action7>;
        a[8] = &make<action::Action8>;
        a[9] = &make<action::Action9>;
        a[10] = &make<action::Action10>;
        a[11] = &make<action::Action11>;
        a[12] = &make<action::Action12>;
        a[13] = &make<action::Action13>;
        a[14] = &make<action::Action14>;
        a[15] = &make<action::Action15>;
        a[16] = &make<action::Action16>;
        a[17] = &make<action::Action17>;
        a[18] = &make<action::Action18>;
        a[19] = &make<action::Action19>;
        a[20] = &make<action::Action20>;
        a[21] = &make<action::Action21>;
        a[22] = &make<action::Action22>;
        a[23] = &make<action::Action23>;
        a[24] = &make<action::Action24>;
        a[25] = &make<action::Action25>;
        a[26] = &make<action::Action26>;
        a[27] = &make<action::Action27>;
        a[28] = &make<action::Action28>;
        a[29] = &make<action::Action29>;
        a[30] = &make<action::Action30>;
        a[31] = &make<action::Action31>;
        return a;
    }();
    return r;
}

struct Forced {
    std::optional<int> pattern;
};

// Returned by reference, so forcePattern writes the same value that drawPatternNumber reads.
std::optional<int>& forced() { return engine::context().local<Forced>().pattern; }

} // namespace

// Writes all three settings on each call: an omitted one goes back to its default instead of
// keeping its value. Passing just a speed of 6 leaves 1, 6, 1.
void setGameConfig(std::optional<int> actionSpeed, std::optional<double> gameSpeed,
                   std::optional<double> actionRunTotalTime) {
    run().actionSpeed = actionSpeed.value_or(1);
    run().gameSpeed = gameSpeed.value_or(4.5);
    run().actionRunTotalTime = actionRunTotalTime.value_or(1);
}

bool createAction(float x, float y, engine::Group& group, int number) {
    // Checked before the lookup because the array's operator[] does no range check. On false
    // nothing is added to the group.
    if (number < 1 || number > kPatternCount) return false;
    Factory f = registry()[static_cast<std::size_t>(number)];
    if (!f) return false;
    f(x, y, group);
    return true;
}

int drawPatternNumber() {
    // A forced number skips the random source, which therefore does not advance, and is returned
    // unchecked; createAction turns down one out of range.
    if (forced()) return *forced();
    return runRandom().range(1, kPatternCount);
}

void forcePattern(std::optional<int> k) { forced() = k; }

std::optional<int> forcedPattern() { return forced(); }

} // namespace code::GameActionConfig
