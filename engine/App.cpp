/*
 * Passes the start of the app to the current context's backend and reports the running state as
 * JSON. A taker set with takeStartSteps is kept in the context's local storage, and runStartSteps
 * hands it the whole list of steps; without one, the steps run in order before it returns. The
 * taker must therefore be set before the game's start code calls runStartSteps.
 */
#include "engine/App.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/Context.h"
#include "engine/Display.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"

namespace engine {

namespace {
struct StartStepTaker {
    std::function<void(StartSteps)> take;
};
} // namespace

void runStartSteps(StartSteps steps) {
    if (auto& taker = context().local<StartStepTaker>().take) {
        taker(std::move(steps));
        return;
    }
    for (auto& step : steps) step();
}

void takeStartSteps(std::function<void(StartSteps)> taker) {
    context().local<StartStepTaker>().take = std::move(taker);
}

int runApp(const AppConfig& config, const std::function<void()>& start) {
    return context().backend().run(config, start);
}

float chooseWindowScale(int desktopWidth, int desktopHeight) {
    if (desktopWidth >= 2 * kContentWidth && desktopHeight >= 2 * kContentHeight) return 2;
    // The tighter side decides: a 1280 × 720 desktop gives min(4, 1.5) = 1.5.
    float s = std::min(static_cast<float>(desktopWidth) / kContentWidth,
                       static_cast<float>(desktopHeight) / kContentHeight);
    return std::max(0.5f, s);
}

Json dumpRuntime() {
    Json d = Json::object();
    d["frame"] = Json(static_cast<double>(runtime().frame()));
    // Keeps three decimals: 16.66667 becomes 16.667.
    d["timeMs"] = Json(std::round(runtime().now() * 1000.0) / 1000.0);
    d["scene"] = composer().currentScene() ? Json(composer().currentSceneName()) : Json();
    d["overlay"] = composer().overlay() ? Json(composer().overlayName()) : Json();
    // Touches are blocked while it runs.
    d["effect"] = composer().transitioning() ? Json(composer().runningEffect()) : Json();
    d["display"] = dumpDisplay(stage());
    return d;
}

} // namespace engine
