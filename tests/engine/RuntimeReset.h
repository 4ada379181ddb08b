#pragma once
// Tests of the runtime start on the fresh context the test main makes; reset()
// gives the test a new one halfway (the clock at 0, an empty stage, no scenes,
// a 320 × 480 screen).
#include <gtest/gtest.h>

#include "engine/Runtime.h"
#include "support/FreshContext.h"

namespace testing_support {

inline void resetRuntime() { renewContext(); }

inline void steps(int n) {
    for (int i = 0; i < n; ++i) engine::runtime().step();
}

class RuntimeTest : public ::testing::Test {
protected:
    static void reset() { resetRuntime(); }
    static void steps(int n) { testing_support::steps(n); }
};

} // namespace testing_support
