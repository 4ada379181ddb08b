// The browser backend's loop. Emscripten's main loop calls frame() at 30
// frames per second; main's stack is left in place when run() hands over to
// the browser (emscripten_exit_with_live_runtime unwinds without running
// destructors), so the context made in main stays valid for every frame.
//
// The start is cut into tasks of its own, the browser's event loop between
// them (the page stays responsive, and a phone's slower CPU does not hold it
// for the whole start at once): SDL and the canvas, then the canvas's WebGL
// context (made by the page's script, which SDL gets back), then the renderer,
// then the game's set-up, itself in steps (engine::runStartSteps), then the
// frames. (In a worker, below, they run one after another at once.)
//
// The resources come in parts (cmake/WebPage.cmake): the first screen's before
// main, the rest streamed by the page after the first frame. Until the rest has
// come, touches and keys are held (the page shows what is still loading) and
// delivered when it has, so no screen opens without its files; each part that
// comes makes the renderer read its pictures again.
//
// Built with threads (__EMSCRIPTEN_PTHREADS__), all of this runs in a worker
// that owns the canvas (an OffscreenCanvas), off the page's own thread: the
// page's script, its file system and its audio stay there, so what this file
// tells the page is sent to that thread, and what the page tells it (a part
// arrived) waits, as a flag, for the next frame.
#include "engine/web/WebApp.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>
#include <emscripten.h>

#include "engine/App.h"
#include "engine/Display.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/sdl/PointerInput.h"
#include "engine/sdl/Renderer.h"

namespace engine::web {
namespace {

struct Page {
    AppConfig config;
    std::function<void()> start;
    StartSteps startSteps;
    std::size_t nextStartStep = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* sdlRenderer = nullptr;
    std::optional<sdl::PointerInput> pointer;
    std::unique_ptr<sdl::Renderer> renderer;
    bool hidden = false;
    bool firstFrameTold = false;
    bool restArrived = false;
    int artScaleAsked = 0;
    std::vector<SDL_Event> held;
};

// The one page of this program; made in run() and never freed (the loop
// runs until the page goes).
Page* page = nullptr;

void updateViewport(Page& p) {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(p.sdlRenderer, &ow, &oh);
    runtime().setViewport(computeViewport(ow, oh));
}

// The page's script reads this to know the first frame is on the canvas.
void hf_first_frame_shown() {
    MAIN_THREAD_ASYNC_EM_ASM({
        if (Module["onFirstFrame"]) Module["onFirstFrame"]();
    });
}

// (EM_ASM names its arguments $0, $1, ...)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"

// The art scale the canvas draws at; the page fetches its package.
void hf_want_art_scale(int k) {
    MAIN_THREAD_ASYNC_EM_ASM(
        {
            if (Module["hfWantArtScale"]) Module["hfWantArtScale"]($0);
        },
        k);
}

// Whether input waits for the rest of the resources (the page shows its progress).
void hf_input_waits(int waiting) {
    MAIN_THREAD_ASYNC_EM_ASM(
        {
            if (Module["hfInputWaits"]) Module["hfInputWaits"](!!$0);
        },
        waiting);
}

#pragma clang diagnostic pop

#ifndef __EMSCRIPTEN_PTHREADS__
// The canvas's WebGL context, with the attributes SDL asks for: made in a task
// of its own, SDL's renderer then gets it back (a canvas has one context). (In
// a worker the canvas is the worker's, and SDL makes it there.)
EM_JS(void, hf_make_webgl, (), {
    if (Module["hfMakeWebGL"]) Module["hfMakeWebGL"]();
});
#endif

// What the page said has arrived since the last frame (set on the page's
// thread, taken by the frame's).
std::atomic<bool> artArrived{false};
std::atomic<bool> restArrivedNow{false};

bool isInput(const SDL_Event& e) {
    switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT: return true;
    default: return false;
    }
}

void handleEvent(Page& p, const SDL_Event& e) {
    if (e.type == SDL_QUIT) {
        runtime().requestQuit();
        return;
    }
    if (e.type != SDL_WINDOWEVENT) {
        p.pointer->handle(e);
        return;
    }
    switch (e.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED: updateViewport(p); break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_LEAVE: p.pointer->cancel(); break;
    // SDL reports the page's visibility as these two.
    case SDL_WINDOWEVENT_HIDDEN:
        p.hidden = true;
        p.pointer->cancel();
        break;
    case SDL_WINDOWEVENT_SHOWN:
        if (p.hidden) {
            p.hidden = false;
            runtime().notifyForeground();
        }
        break;
    default: break;
    }
}

void frame() {
    Page& p = *page;
    if (artArrived.exchange(false)) p.renderer->forgetFiles();
    if (restArrivedNow.exchange(false)) p.restArrived = true;
    if (p.restArrived && !p.held.empty()) {
        for (const SDL_Event& e : p.held) handleEvent(p, e);
        p.held.clear();
        hf_input_waits(0);
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (!p.restArrived && isInput(e)) {
            // A move before anything is held (a mouse passing over) is nothing to keep.
            const bool motion = e.type == SDL_MOUSEMOTION || e.type == SDL_FINGERMOTION;
            if (motion && p.held.empty()) continue;
            if (p.held.empty()) hf_input_waits(1);
            p.held.push_back(e);
            continue;
        }
        handleEvent(p, e);
    }
    if (runtime().quitRequested()) {
        emscripten_cancel_main_loop();
        return;
    }
    runtime().step();
    if (p.config.beforeDraw) p.config.beforeDraw();
    p.renderer->render(stage(), runtime().viewport());
    SDL_RenderPresent(p.sdlRenderer);
    if (!p.firstFrameTold) {
        p.firstFrameTold = true;
        hf_first_frame_shown();
    }
    if (const int k = sdl::Renderer::artScaleFor(runtime().viewport().scale); k != p.artScaleAsked) {
        p.artScaleAsked = k;
        hf_want_art_scale(k);
    }
}

} // namespace

// Called by the page when a part of the resources is in the file system:
// rest is 1 for the rest at scale 1, 0 for art at another scale. The next
// frame reads the pictures again (the first frame, which comes before any
// part, reads them anyway).
extern "C" EMSCRIPTEN_KEEPALIVE void hf_web_resources_arrived(int rest) {
    if (rest) restArrivedNow = true;
    artArrived = true;
}

namespace {

// The start's next task: on the page's thread, after the browser's event loop
// has had a turn; in a worker, which holds up nothing of the page's, at once.
void then(void (*fn)(void*)) {
#ifdef __EMSCRIPTEN_PTHREADS__
    fn(nullptr);
#else
    emscripten_async_call(fn, nullptr, 0);
#endif
}

// The first frame as soon as the set-up is done (the main loop's own first
// call would come a frame's time later), then the loop.
void firstFrame(void*) {
    frame();
    emscripten_set_main_loop(frame, kFramesPerSecond, 0);
}

// One step of the game's set-up a task; the frames after the last.
void startStep(void*) {
    Page& p = *page;
    if (p.nextStartStep < p.startSteps.size()) {
        auto step = std::move(p.startSteps[p.nextStartStep++]);
        step();
        then(startStep);
        return;
    }
    p.startSteps.clear();
    then(firstFrame);
}

void startGame(void*) {
    takeStartSteps([](StartSteps steps) {
        for (auto& s : steps) page->startSteps.push_back(std::move(s));
    });
    page->start();
    takeStartSteps(nullptr);
    startStep(nullptr);
}

void startRenderer(void*) {
    Page& p = *page;
    p.sdlRenderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_ACCELERATED);
    if (!p.sdlRenderer) {
        std::fprintf(stderr, "web: no WebGL (%s); drawing in software\n", SDL_GetError());
        p.sdlRenderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!p.sdlRenderer) {
        std::fprintf(stderr, "web: no renderer: %s\n", SDL_GetError());
        return;
    }
    p.pointer.emplace(p.window, p.sdlRenderer);
    updateViewport(p);
    p.renderer = std::make_unique<sdl::Renderer>(p.sdlRenderer);
    then(startGame);
}

void makeContext(void*) {
#ifndef __EMSCRIPTEN_PTHREADS__
    hf_make_webgl();
#endif
    then(startRenderer);
}

} // namespace

int run(const AppConfig& config, const std::function<void()>& start) {
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // Keys the page does not need stay with the browser (reload, devtools).
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    // (No timer subsystem: the game has its own timers, and with threads
    // SDL's would start a thread of its own.)
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "web: cannot start video: %s\n", SDL_GetError());
        return 1;
    }
    IMG_Init(IMG_INIT_PNG);
    page = new Page;
    Page& p = *page;
    p.config = config;
    p.start = start;
    // The page's style sizes the canvas; SDL follows it (a resizable window
    // whose canvas has a size from CSS).
    p.window = SDL_CreateWindow(config.title.c_str(), 0, 0, kContentWidth, kContentHeight,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!p.window) {
        std::fprintf(stderr, "web: cannot open the canvas: %s\n", SDL_GetError());
        return 1;
    }
    then(makeContext);
    // Does not return: the browser runs the rest of the start and the frames.
    emscripten_exit_with_live_runtime();
    return 0;
}

} // namespace engine::web
