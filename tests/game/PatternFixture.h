#pragma once
// A test of patterns made by hand on the ready run screen: the run counts as
// started and not ended, the speeds are the normal ones, and the ball is out
// of every pattern's way.
#include "GameFixture.h"

namespace hftest {

class PatternTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        auto& r = code::run();
        r.gameStart = true;
        r.gameRest = false;
        code::GameActionConfig::setGameConfig();
        // The ball keeps its place from the last run; it must not meet these
        // patterns, which run with no run going.
        field->circle->x = kSafeX;
        field->circle->y = 2000;
    }
};

} // namespace hftest
