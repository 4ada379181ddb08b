#pragma once
// A fresh runtime context: its own clock, stage, scenes, timers, tweens, input,
// physics world, mixer and services, current for the object's lifetime. Every
// test gets one from the test main; a test that needs other options (a data
// directory, settings, the window backend) makes its own, which is current
// until it goes.
#include <string>
#include <utility>

#include "engine/Context.h"
#include "engine/backends/Backends.h"

namespace testing_support {

inline engine::ContextOptions withDataDir(std::string dir) {
    engine::ContextOptions o;
    o.dataDir = std::move(dir);
    return o;
}

struct FreshContext {
    explicit FreshContext(engine::ContextOptions options = {},
                          const engine::Backend& backend = engine::backends::headless())
        : context(backend, std::move(options)), scope(context) {}

    engine::Context context;
    engine::ContextScope scope;
};

// Drops the test's own context (the one the test main made) and makes a new
// one in its place: the clock back at 0, nothing on the stage, no scenes. Not
// while a context of the test's own is current.
void renewContext(engine::ContextOptions options = {});
// Counts the test contexts made so far: what was made for one is stale once
// this has moved on.
unsigned long contextGeneration();

} // namespace testing_support
