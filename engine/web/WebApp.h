#pragma once
// The browser backend's loop: the page's frame loop at 30 frames per second,
// SDL drawing on the page's canvas (which the page sizes to itself; the
// content is letterboxed in it), touches under the window's one-touch rule,
// and the page coming back into view as the return to the foreground.
#include <functional>

#include "engine/App.h"

namespace engine::web {

// Opens the canvas, calls start, then hands the frames to the browser's loop
// and never returns to its caller: the page keeps running the current context
// (which must outlive the call, as main's does) until it is closed.
int run(const AppConfig& config, const std::function<void()>& start);

} // namespace engine::web
