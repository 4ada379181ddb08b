#pragma once
// Puts the runtime back to a fresh start between tests: no scenes, an empty
// stage, the clock at 0, a 320 × 480 screen.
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

} // namespace testing_support
