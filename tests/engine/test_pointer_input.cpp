// The window's one-touch rule: SDL's fingers and mouse become the game's touches,
// one at a time. A second finger, or the mouse while a finger is down (and the
// other way round), is ignored until the first one lifts.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "RuntimeReset.h"
#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/sdl/PointerInput.h"

namespace {

using engine::TouchEvent;
using engine::TouchPhase;

// The steps of one case: "f<id>:down|move|up" a finger, "m:down|move|up" the mouse.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> delivered; // "<phase>@<x>": what the game received
};

SDL_Event eventFor(const std::string& step, float x) {
    SDL_Event e{};
    const std::string what = step.substr(step.find(':') + 1);
    if (step[0] == 'f') {
        e.type = what == "down" ? SDL_FINGERDOWN : what == "up" ? SDL_FINGERUP : SDL_FINGERMOTION;
        e.tfinger.fingerId = std::stoi(step.substr(1, step.find(':') - 1));
        e.tfinger.x = x / static_cast<float>(engine::kContentWidth);
        e.tfinger.y = 0.5f;
    } else if (what == "move") {
        e.type = SDL_MOUSEMOTION;
        e.motion.x = static_cast<Sint32>(x);
        e.motion.y = 240;
    } else {
        e.type = what == "down" ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = static_cast<Sint32>(x);
        e.button.y = 240;
    }
    return e;
}

TEST(PointerInput, OneTouchAtATimeWhateverDevicesPress) {
    const Case cases[] = {
        {"a second finger never replaces the first",
         {"f1:down", "f2:down", "f2:move", "f1:move", "f2:up", "f1:up"},
         {"began@10", "moved@40", "ended@60"}},
        {"the second finger counts once the first has lifted",
         {"f1:down", "f1:up", "f2:down", "f2:up"},
         {"began@10", "ended@20", "began@30", "ended@40"}},
        {"the mouse is ignored while a finger is down",
         {"f1:down", "m:down", "m:move", "m:up", "f1:up"},
         {"began@10", "ended@50"}},
        {"a finger is ignored while the mouse is down",
         {"m:down", "f1:down", "f1:move", "f1:up", "m:move", "m:up"},
         {"began@10", "moved@50", "ended@60"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::resetRuntime();
        std::vector<std::string> got;
        engine::input().addTouchListener([&](const TouchEvent& e) {
            got.push_back(std::string(engine::toString(e.phase)) + "@" + std::to_string(static_cast<int>(e.x + 0.5f)));
            return true;
        });
        engine::sdl::PointerInput pointer(nullptr, nullptr);
        float x = 0;
        for (const auto& step : c.steps) {
            x += 10;
            pointer.handle(eventFor(step, x));
            engine::runtime().step();
        }
        EXPECT_EQ(got, c.delivered);
    }
}

} // namespace
