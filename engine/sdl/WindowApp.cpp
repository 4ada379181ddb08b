// The window backend: SDL video, mouse and finger touches, keys, letterboxing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "engine/App.h"
#include "engine/Context.h"
#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "engine/Services.h"
#include "engine/sdl/Media.h"
#include "engine/sdl/PointerInput.h"
#include "engine/sdl/ReadAhead.h"
#include "engine/sdl/Renderer.h"
#include "engine/sdl/RendererChoice.h"
#include "engine/sdl/WindowApp.h"
#include "engine/sdl/WindowGeometry.h"
#include "engine/sdl/X11Window.h"

namespace engine::sdl {
namespace {

struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* sdlRenderer = nullptr;
    std::optional<PointerInput> pointer;
    bool hidden = false;
    bool shown = false; // hidden only counts once the window has been on screen
    // The last size and position outside full screen, from the window's own
    // events: right after a switch the window system may not have resized yet.
    WindowRect windowed;
    // Until this frame the window system is asked for the window's size at
    // every frame: a window manager may settle a size after SDL has reported
    // it, with no event to tell (about 80 us an ask under Xvfb).
    long long askSizeUntil = 0;
};

constexpr long long kAskSizeFrames = 150; // 5 s

bool isFullscreenToggle(const SDL_Keysym& k) {
    return k.sym == SDLK_F11 || ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT));
}

WindowRect currentRect(SDL_Window* window) {
    WindowRect r;
    SDL_GetWindowPosition(window, &r.x, &r.y);
    SDL_GetWindowSize(window, &r.w, &r.h);
    return r;
}

bool isFullscreen(SDL_Window* window) { return SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN; }

// The letterbox for the size the window has on the window system, which SDL's
// own idea of it can run ahead of (engine/sdl/X11Window.h).
void updateViewport(WindowState& w) {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(w.sdlRenderer, &ow, &oh);
    if (auto real = x11::realSize(w.window)) {
        ow = real->w;
        oh = real->h;
    }
    const Viewport& now = runtime().viewport();
    if (ow > 0 && oh > 0 && (ow != now.windowWidth || oh != now.windowHeight))
        runtime().setViewport(computeViewport(ow, oh));
}

// Full screen on the desktop's own mode. Without a window manager nobody acts
// on SDL's request, so the window is placed over the display (and back) here.
void toggleFullscreen(WindowState& w) {
    const bool full = isFullscreen(w.window);
    if (SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        std::fprintf(stderr, "window: cannot switch full screen: %s\n", SDL_GetError());
        return;
    }
    if (!x11::windowManagerRunning(w.window)) {
        SDL_Rect d{0, 0, 0, 0};
        if (full) x11::place(w.window, w.windowed.x, w.windowed.y, w.windowed.w, w.windowed.h);
        else if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(w.window)), &d) == 0)
            x11::place(w.window, d.x, d.y, d.w, d.h);
    }
    w.askSizeUntil = runtime().frame() + kAskSizeFrames;
    updateViewport(w);
}

std::vector<WindowRect> usableDisplays() {
    std::vector<WindowRect> out;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayUsableBounds(i, &b) == 0 || SDL_GetDisplayBounds(i, &b) == 0)
            out.push_back({b.x, b.y, b.w, b.h});
    }
    return out;
}

// From the icon's QOI twin, so that the window's start loads no PNG library;
// the PNG (through SDL_image) only where the twin is missing.
void setIcon(SDL_Window* window) {
    const std::string png = resourcePath("icons/holdfast_64.png");
    const std::string qoi = qoiTwin(png);
    SurfacePtr icon = qoi.empty() ? nullptr : readQoi(qoi);
    if (!icon) icon = loadImage(png);
    if (icon) SDL_SetWindowIcon(window, icon.get());
}

void handleEvent(WindowState& w, const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: runtime().requestQuit(); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (isFullscreenToggle(e.key.keysym)) {
            if (e.type == SDL_KEYDOWN && !e.key.repeat) toggleFullscreen(w);
        } else {
            w.pointer->handle(e);
        }
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_MOVED:
            if (!isFullscreen(w.window)) w.windowed = currentRect(w.window);
            if (e.window.event != SDL_WINDOWEVENT_MOVED) {
                w.askSizeUntil = runtime().frame() + kAskSizeFrames;
                updateViewport(w);
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_LEAVE:
            // A touch in progress is cancelled when the window loses the pointer.
            w.pointer->cancel();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // Some window systems show, hide and show a new window before it is
            // first drawn; that is no return to the foreground.
            w.shown = true;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
            if (w.shown) w.hidden = true;
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (w.hidden) {
                w.hidden = false;
                runtime().notifyForeground();
            }
            break;
        default: break;
        }
        break;
    default: w.pointer->handle(e); break;
    }
}

// SDL's X11 video opens an input method, which reads the locale's compose
// table (some 5,000 sequences for UTF-8 locales: half of a bare window's
// start). The game takes no typed text on the desktop, only key presses, which
// do not go through it; so the table is an empty one. Only for the start of
// video, and the user's own setting is put back. Changing the environment
// races with any thread reading it: video starts no thread of its own (the
// one reading pictures ahead reads no environment), while the timer's thread
// reads SDL's hints from it as it starts, so the other subsystems start only
// once the setting is back.
int startVideo(Uint32 flags) {
    const char* own = std::getenv("XCOMPOSEFILE");
    const std::optional<std::string> saved = own ? std::optional<std::string>(own) : std::nullopt;
    ::setenv("XCOMPOSEFILE", "/dev/null", 1);
    const int rc = SDL_InitSubSystem(SDL_INIT_VIDEO);
    if (saved) ::setenv("XCOMPOSEFILE", saved->c_str(), 1);
    else ::unsetenv("XCOMPOSEFILE");
    if (rc != 0) return rc;
    const Uint32 rest = flags & ~static_cast<Uint32>(SDL_INIT_VIDEO);
    return rest ? SDL_InitSubSystem(rest) : 0;
}

} // namespace

bool displayAvailable(std::string& whyNot) {
    if (startVideo(SDL_INIT_VIDEO) != 0) {
        whyNot = SDL_GetError();
        return false;
    }
    // With no display SDL falls back to drivers that show nothing; a window
    // there would run unseen. They count only when asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        whyNot = "SDL found only its " + driver + " driver";
        return false;
    }
    // Left running for the window (SDL counts the starts; SDL_Quit ends it):
    // starting video again costs a few percent of the start-up.
    return true;
}

int runWindow(const AppConfig& config, const std::function<void()>& start) {
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (startVideo(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "window: cannot start video: %s\n", SDL_GetError());
        return 1;
    }
    WindowState w;
    float scale = config.windowScale;
    if (scale <= 0) {
        SDL_Rect usable{0, 0, 1280, 1024};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
        scale = chooseWindowScale(usable.w, usable.h);
    }
    WindowRect rect{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(kContentWidth * scale),
                    static_cast<int>(kContentHeight * scale)};
    const std::string& dataDir = dataDirectory();
    if (auto saved = dataDir.empty() ? std::nullopt : readWindowGeometry(dataDir)) {
        if (auto placed = placeOnDisplays(*saved, usableDisplays())) {
            // A scale asked for on the command line wins over the saved size.
            rect = config.windowScale > 0 ? WindowRect{placed->x, placed->y, rect.w, rect.h} : *placed;
        }
    }
    w.window = SDL_CreateWindow(config.title.c_str(), rect.x, rect.y, rect.w, rect.h,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w.window) {
        std::fprintf(stderr, "window: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    setIcon(w.window);
    w.windowed = currentRect(w.window);
    RendererMode mode = RendererMode::automatic;
    if (!parseRendererMode(config.renderer, mode))
        std::fprintf(stderr, "window: unknown renderer '%s', choosing by itself\n", config.renderer.c_str());
    const bool gpu = mode == RendererMode::automatic && gpuDeviceVisible();
    WindowRenderer made = makeWindowRenderer(w.window, mode, gpu);
    w.sdlRenderer = made.renderer;
    if (w.sdlRenderer && made.software && made.reason.starts_with("OpenGL"))
        std::fprintf(stderr, "window: %s, drawing with SDL's software renderer\n", made.reason.c_str());
    if (!w.sdlRenderer) {
        std::fprintf(stderr, "window: no renderer: %s\n", SDL_GetError());
        SDL_DestroyWindow(w.window);
        SDL_Quit();
        return 1;
    }
    w.pointer.emplace(w.window, w.sdlRenderer);
    // A window manager places a new window as it sees fit, too.
    w.askSizeUntil = kAskSizeFrames;
    updateViewport(w);
    dropReadAheadUnlessAt(Renderer::artScaleFor(runtime().viewport().scale));
    int exitCode = 0;
    {
        Renderer renderer(w.sdlRenderer);
        start();
        const Uint64 freq = SDL_GetPerformanceFrequency();
        const Uint64 frameTicks = freq / kFramesPerSecond;
        // With vsync on a display of 60 Hz (or 120 Hz), each frame is presented on
        // every second (fourth) vsync, so frames are evenly 33 ms; otherwise the
        // loop waits for its own 33 ms slots.
        int presentsPerFrame = 0;
        SDL_RendererInfo info{};
        SDL_DisplayMode mode{};
        if (SDL_GetRendererInfo(w.sdlRenderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) &&
            SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(w.window), &mode) == 0 && mode.refresh_rate > 0 &&
            mode.refresh_rate % kFramesPerSecond == 0 && mode.refresh_rate <= 4 * kFramesPerSecond)
            presentsPerFrame = mode.refresh_rate / kFramesPerSecond;
        Uint64 next = SDL_GetPerformanceCounter();
        bool firstShown = false;
        while (!runtime().quitRequested()) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) handleEvent(w, e);
            if (runtime().quitRequested()) break;
            if (runtime().frame() < w.askSizeUntil) updateViewport(w);
            runtime().step();
            if (config.beforeDraw) config.beforeDraw();
            // The back buffer is undefined after a present, so each present draws again.
            for (int i = 0; i < std::max(1, presentsPerFrame); ++i) {
                renderer.render(stage(), runtime().viewport());
                SDL_RenderPresent(w.sdlRenderer);
            }
            // Only now the network's libraries load, beside the next frames.
            if (!firstShown) {
                firstShown = true;
                dropReadAhead();
                context().firstFrameShown();
            }
            if (config.quitAfterFrames >= 0 && runtime().frame() >= config.quitAfterFrames) break;
            if (presentsPerFrame > 0) continue;
            // Even 33 ms frames: wait for the next slot, or catch up without bursts.
            next += frameTicks;
            Uint64 now = SDL_GetPerformanceCounter();
            if (now < next) {
                Uint32 ms = static_cast<Uint32>((next - now) * 1000 / freq);
                if (ms > 0) SDL_Delay(ms);
            } else if (now - next > frameTicks * 5) {
                next = now;
            }
        }
    }
    if (!dataDir.empty() && !writeWindowGeometry(dataDir, isFullscreen(w.window) ? w.windowed : currentRect(w.window)))
        std::fprintf(stderr, "window: cannot save the window's place in %s\n", dataDir.c_str());
    dropReadAhead();
    SDL_DestroyRenderer(w.sdlRenderer);
    SDL_DestroyWindow(w.window);
    SDL_Quit();
    return exitCode;
}

} // namespace engine::sdl
