// The browser backend's loop. Emscripten's main loop calls frame() at 30
// frames per second; main's stack is left in place when the loop takes over
// (emscripten_set_main_loop unwinds to the browser without running
// destructors), so the context made in main stays valid for every frame.
#include "engine/web/WebApp.h"

#include <cstdio>
#include <memory>
#include <optional>

#include <SDL.h>
#include <SDL_image.h>
#include <emscripten.h>

#include "engine/Display.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/sdl/PointerInput.h"
#include "engine/sdl/Renderer.h"

namespace engine::web {
namespace {

struct Page {
    AppConfig config;
    SDL_Window* window = nullptr;
    SDL_Renderer* sdlRenderer = nullptr;
    std::optional<sdl::PointerInput> pointer;
    std::unique_ptr<sdl::Renderer> renderer;
    bool hidden = false;
    bool firstFrameTold = false;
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
EM_JS(void, hf_first_frame_shown, (), {
    if (Module["onFirstFrame"]) Module["onFirstFrame"]();
});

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
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleEvent(p, e);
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
}

} // namespace

int run(const AppConfig& config, const std::function<void()>& start) {
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // Keys the page does not need stay with the browser (reload, devtools).
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "web: cannot start video: %s\n", SDL_GetError());
        return 1;
    }
    IMG_Init(IMG_INIT_PNG);
    page = new Page;
    Page& p = *page;
    p.config = config;
    // The page's style sizes the canvas; SDL follows it (a resizable window
    // whose canvas has a size from CSS).
    p.window = SDL_CreateWindow(config.title.c_str(), 0, 0, kContentWidth, kContentHeight,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!p.window) {
        std::fprintf(stderr, "web: cannot open the canvas: %s\n", SDL_GetError());
        return 1;
    }
    p.sdlRenderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_ACCELERATED);
    if (!p.sdlRenderer) {
        std::fprintf(stderr, "web: no WebGL (%s); drawing in software\n", SDL_GetError());
        p.sdlRenderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!p.sdlRenderer) {
        std::fprintf(stderr, "web: no renderer: %s\n", SDL_GetError());
        return 1;
    }
    p.pointer.emplace(p.window, p.sdlRenderer);
    updateViewport(p);
    p.renderer = std::make_unique<sdl::Renderer>(p.sdlRenderer);
    start();
    // Does not return: the browser runs the frames from here on.
    emscripten_set_main_loop(frame, kFramesPerSecond, 1);
    return 0;
}

} // namespace engine::web
