/*
 * Gathers the platform pieces (image sizing, text measuring, main loop, mixer, physics world, HTTP
 * client) into constant tables, one per way of running. The build decides which tables exist: the
 * browser build has one, the desktop build has two and picks between them at run time. A caller
 * may start the read-ahead, then calls choose() and works through the table it returns.
 */
#include "engine/backends/Backends.h"

#include <cstdio>
#include <string>

#include "engine/Audio.h"
#include "engine/box2d/Box2DWorld.h"
#include "engine/sdl/Media.h"
#include "engine/sdl/ReadAhead.h"
#include "engine/sdl/SdlMixer.h"
#ifdef __EMSCRIPTEN__
#include "engine/web/WebApp.h"
#include "engine/web/WebHttp.h"
#include "engine/web/WebStorage.h"
#else
#include "engine/curl/CurlHttp.h"
#include "engine/headless/Driver.h"
#include "engine/sdl/WindowApp.h"
#endif

namespace engine::backends {

#ifdef __EMSCRIPTEN__

const Backend& web() {
    // Built on the first call and kept until exit, so callers may hold the reference.
    static const Backend b{
        .name = "web",
        .imageSize = sdl::imageInfo,
        .measureText = sdl::measureText,
        .run = web::run,
        .makeMixer = audio::createSdlMixer,
        .makeWorld = box2d::makeWorld,
        .makeHttp = web::makeHttpClient,
        .syncFile = web::syncToBrowserStorage,
    };
    return b;
}

const Backend& choose(bool headlessAsked) {
    if (headlessAsked) std::fprintf(stderr, "holdfast: the browser has no headless driver; running on the page\n");
    return web();
}

#else

const Backend& window() {
    // Designated initializers must follow the members' declaration order; a member not named here
    // keeps its default.
    static const Backend b{
        .name = "window",
        .imageSize = sdl::imageInfo,
        .measureText = sdl::measureText,
        .run = sdl::runWindow,
        .makeMixer = audio::createSdlMixer,
        .makeWorld = box2d::makeWorld,
        .makeHttp = curl::makeHttpClient,
        .httpAfterFirstFrame = true,
    };
    return b;
}

const Backend& headless() {
    // Sizes come from the same decoders the software renderer draws with, so
    // the headless game lays out exactly as the window does.
    static const Backend b{
        .name = "headless",
        .imageSize = sdl::imageInfo,
        .measureText = sdl::measureText,
        .run = headless::run,
        .makeMixer = audio::createHeadlessMixer,
        .makeWorld = box2d::makeWorld,
        .makeHttp = curl::makeHttpClient,
    };
    return b;
}

// An explicit request is answered first, so the display is not probed for it; a failed probe falls
// back to headless instead of ending the program.
const Backend& choose(bool headlessAsked) {
    if (headlessAsked) return headless();
    std::string why;
    if (!sdl::displayAvailable(why)) {
        std::fprintf(stderr, "holdfast: no display (%s); running headless\n", why.c_str());
        // No window will open on this path, so the read-ahead made for one is dropped.
        sdl::dropReadAhead();
        return headless();
    }
    return window();
}

#endif

// Has the same signature in both builds, so callers need no conditional code.
void readAheadForWindow(float windowScale, const std::string& dataDir,
                        const std::vector<std::pair<std::string, int>>& frames) {
#ifndef __EMSCRIPTEN__
    sdl::readAheadForWindow(windowScale, dataDir, frames);
#else
    (void)windowScale, (void)dataDir, (void)frames;
#endif
}

} // namespace engine::backends
