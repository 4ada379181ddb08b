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
//
// The renderer reads its QOI pictures in slices, tasks of their own between
// the frames (a big picture read in one frame held the page for tens of
// milliseconds): meanwhile it draws what stands in for them (the art at scale
// 1 for the art of the canvas's scale). The first screen has nothing to stand
// in: its frames wait, unseen under the page's splash, until its pictures are
// read, then it is drawn and shown. (The slices are messages the game's
// thread sends itself, the worker's in a worker.)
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
    bool firstFrameWaits = false; // drawn with pictures left out: drawn again once read
    bool sliceAsked = false;
    int nextWarmStep = 0;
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
// thread, taken by the frame's): the rest at scale 1, the art of a scale.
std::atomic<bool> restArrivedNow{false};
std::atomic<bool> artArrivedNow{false};

// Runs hf_web_task(what) in a task of its own on this thread (the worker's,
// in a worker), queued behind what it has to do (a message to itself: no
// timer's minimum delay).
EM_JS(void, hf_post_task, (int what), {
    if (!Module["hfTasks"]) {
        const channel = new MessageChannel();
        channel.port1.onmessage = function(e) { Module["_hf_web_task"](e.data); };
        Module["hfTasks"] = channel.port2;
    }
    Module["hfTasks"].postMessage(what);
});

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

// A slice of reading pictures, a task: about this long.
constexpr double kSliceMs = 4.0;
enum Task { kReadSlice = 1, kFirstFrame = 2 };

void askSlice(Page& p) {
    if (p.sliceAsked || !p.renderer->readingPictures()) return;
    p.sliceAsked = true;
    hf_post_task(kReadSlice);
}

void drawFrame(Page& p) {
    p.renderer->render(stage(), runtime().viewport());
    SDL_RenderPresent(p.sdlRenderer);
    if (p.firstFrameTold) return;
    if (p.renderer->readingPictures()) {
        p.firstFrameWaits = true;
        return;
    }
    p.firstFrameWaits = false;
    p.firstFrameTold = true;
    p.renderer->leaveOutPicturesWhileReading(false);
    hf_first_frame_shown();
}

void frame() {
    Page& p = *page;
    // The first screen waits for its pictures (the slices read them); what
    // arrived meanwhile waits too.
    if (p.firstFrameWaits) return;
    // The art of a scale is files that were missing; the rest replaces some.
    if (restArrivedNow.exchange(false)) {
        p.renderer->forgetFiles();
        p.restArrived = true;
    }
    if (artArrivedNow.exchange(false)) p.renderer->forgetMissingArt();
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
    drawFrame(p);
    askSlice(p);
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
    if (rest) {
        restArrivedNow = true;
    } else {
        artArrivedNow = true;
    }
}

// A task the game's thread queued for itself (hf_post_task).
extern "C" EMSCRIPTEN_KEEPALIVE void hf_web_task(int what) {
    if (!page || !page->renderer) return;
    Page& p = *page;
    if (what == kReadSlice) {
        p.sliceAsked = false;
        if (p.renderer->readPictures(kSliceMs)) {
            askSlice(p);
        } else if (p.firstFrameWaits) {
            // The first screen, whole, in a task of its own, without waiting for the next frame's turn.
            hf_post_task(kFirstFrame);
        }
    } else if (what == kFirstFrame && p.firstFrameWaits) {
        p.firstFrameWaits = false;
        drawFrame(p);
        askSlice(p);
    }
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

// SDL links a shader program when it is first drawn with and asks whether it
// linked, a question that waits for the GPU process to get through all it
// was sent (the shaders' compiles, the first screen's textures: 17-67 ms of a
// frame here). Each program the game draws with is drawn with once here, a
// task each, unseen under the page's splash, after the game's set-up (while
// it ran, the GPU process compiled the shaders): the solid colour, the
// pictures' textures, and those drawn into a texture of theirs (the scaled
// copies, a program of its own); the frames then ask the GPU process nothing.
// (In a worker the steps run at once: the waits hold up only the worker.)
void warmStep(void*) {
    Page& p = *page;
    SDL_Renderer* r = p.sdlRenderer;
    const SDL_Rect pixel{0, 0, 1, 1};
    const int step = p.nextWarmStep++;
    switch (step) {
    case 0:
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderFillRect(r, &pixel);
        SDL_RenderFlush(r);
        break;
    case 1:
    case 2:
        if (SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, 1)) {
            const Uint32 black = 0xFF000000u;
            SDL_UpdateTexture(t, nullptr, &black, 4);
            if (step == 1) {
                SDL_RenderCopy(r, t, nullptr, &pixel);
            } else if (SDL_Texture* target = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 1,
                                                               1)) {
                SDL_SetRenderTarget(r, target);
                SDL_RenderCopy(r, t, nullptr, nullptr);
                SDL_SetRenderTarget(r, nullptr);
                SDL_DestroyTexture(target);
            }
            SDL_RenderFlush(r);
            SDL_DestroyTexture(t);
        }
        break;
    default: then(firstFrame); return;
    }
    then(warmStep);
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
    // (The software renderer has no programs to link.)
    SDL_RendererInfo info{};
    const bool software = SDL_GetRendererInfo(p.sdlRenderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    if (software) p.nextWarmStep = 3;
    then(warmStep);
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
        // The software renderer draws on a canvas that is not WebGL's.
        SDL_DestroyWindow(p.window);
        p.window = SDL_CreateWindow(p.config.title.c_str(), 0, 0, kContentWidth, kContentHeight,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (p.window) p.sdlRenderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!p.sdlRenderer) {
        std::fprintf(stderr, "web: no renderer: %s\n", SDL_GetError());
        return;
    }
    p.pointer.emplace(p.window, p.sdlRenderer);
    updateViewport(p);
    p.renderer = std::make_unique<sdl::Renderer>(p.sdlRenderer);
    p.renderer->readPicturesInSlices(true);
    p.renderer->leaveOutPicturesWhileReading(true);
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
    // whose canvas has a size from CSS). The window is made for the GLES 2
    // renderer at once: without it SDL's renderer made it again, sizing the
    // canvas twice more (each waits for WebGL's drawing buffer: some 60 ms).
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    // The renderer draws in 2D: no depth buffer (the page's context is made so too).
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    p.window = SDL_CreateWindow(config.title.c_str(), 0, 0, kContentWidth, kContentHeight,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_OPENGL);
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
