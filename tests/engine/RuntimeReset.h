#pragma once
// Puts the runtime back to a fresh start between tests: no scenes, an empty
// stage, the clock at 0, a 320 × 480 screen.
#include <gtest/gtest.h>

#include "engine/Display.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"

namespace testing_support {

inline void resetRuntime() {
    engine::composer().reset();
    engine::runtime().reset();
    engine::runtime().setViewport(engine::computeViewport(320, 480));
    auto& st = engine::stage();
    while (st.numChildren() > 0) st.remove(st.numChildren());
}

inline void steps(int n) {
    for (int i = 0; i < n; ++i) engine::runtime().step();
}

// A test that starts and ends on a fresh runtime.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { resetRuntime(); }
    void TearDown() override { resetRuntime(); }
    static void reset() { resetRuntime(); }
    static void steps(int n) { testing_support::steps(n); }
};

} // namespace testing_support
