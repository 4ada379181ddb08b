#pragma once
// The table of backends: the one place that names them all. The entry point
// picks one at start and makes its context with it.
#include <string>
#include <utility>
#include <vector>

#include "engine/Backend.h"

namespace engine::backends {

#ifdef __EMSCRIPTEN__
// The browser page: its frame loop, SDL on its canvas, SDL_mixer on Web
// Audio, Box2D, the browser's fetch, saved values on IndexedDB.
const Backend& web();

// Always web(); asking for the headless driver there says so on the console.
const Backend& choose(bool headlessAsked);
#else
// SDL window, SDL_mixer sound (silent when no device opens), Box2D, libcurl.
const Backend& window();
// No window and no sound device: the driver's virtual clock and software
// renderer, the silent mixer, Box2D, libcurl.
const Backend& headless();

// headless() when asked for, or when no display can be opened (said in one
// console line); window() otherwise.
const Backend& choose(bool headlessAsked);
#endif

// Before choose(): for a window, the first screen's frames (sheet file, frame
// index) are decoded on a thread of their own while the display and the
// window open (engine/sdl/ReadAhead.h); windowScale and dataDir say at which
// art scale. Nothing in the browser, nor once choose() has gone headless.
void readAheadForWindow(float windowScale, const std::string& dataDir,
                        const std::vector<std::pair<std::string, int>>& frames);

} // namespace engine::backends
