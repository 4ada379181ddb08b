#pragma once
// The window backend's loop: SDL video, mouse and finger touches, keys,
// letterboxing, 30 frames per second.
#include <functional>
#include <string>

#include "engine/App.h"

namespace engine::sdl {

// Opens the window, calls start, then runs frames on the current context until
// the window closes or the app quits. Returns the exit code.
int runWindow(const AppConfig& config, const std::function<void()>& start);

// Whether SDL can open its video subsystem here; why not, when it cannot.
bool displayAvailable(std::string& whyNot);

} // namespace engine::sdl
