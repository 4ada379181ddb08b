/*
 * Picks and creates the SDL renderer for a window. The caller turns a setting into a mode, looks
 * for a GPU device node and passes both to makeWindowRenderer. That function tries the candidates
 * in order and reports what it made, whether it runs on the CPU and why. The OpenGL driver can be
 * asked for its name once an accelerated renderer exists, so that check comes after creation and
 * may undo it.
 */
#include "engine/sdl/RendererChoice.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include <SDL.h>
#include <unistd.h>

namespace engine::sdl {
namespace {

// Folds just the text to lower case, so word must already be lower case; an upper-case letter in
// it would never match. Only ASCII letters are folded.
bool containsNoCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < word.size() && same; ++k) {
            char a = text[i + k], b = word[k];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            same = a == b;
        }
        if (same) return true;
    }
    return false;
}

// The GL_RENDERER string of the current OpenGL context ("" when there is none).
std::string currentGlRenderer() {
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get) return {};
    // glGetString gives null when no context is current, hence the check before the result becomes
    // a string.
    const unsigned char* s = get(kGlRenderer);
    return s ? reinterpret_cast<const char*>(s) : "";
}

SDL_Renderer* makeSoftware(SDL_Window* window) {
    // The hint has to be set before the renderer is created, since SDL consults it when it sets up
    // the window's surface.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

} // namespace

// The match is exact, case included. On false, mode keeps the value the caller gave it.
bool parseRendererMode(std::string_view text, RendererMode& mode) {
    if (text == "auto") mode = RendererMode::automatic;
    else if (text == "accelerated") mode = RendererMode::accelerated;
    else if (text == "software") mode = RendererMode::software;
    else return false;
    return true;
}

bool namesSoftwareRasterizer(std::string_view glRenderer) {
    // Mesa's llvmpipe, softpipe and swrast, its "Software Rasterizer" of old,
    // OpenSWR; Windows' GDI and basic display fallbacks.
    for (std::string_view word :
         {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swr ", "gdi generic", "microsoft basic render"})
        if (containsNoCase(glRenderer, word)) return true;
    return false;
}

bool gpuDeviceVisible(const std::string& devRoot) {
#ifdef __linux__
    namespace fs = std::filesystem;
    auto usable = [](const fs::path& p) { return ::access(p.c_str(), R_OK | W_OK) == 0; };
    std::error_code ec;
    // A missing or unreadable dri folder sets ec and the loop ends without throwing; the nodes
    // below are still tried.
    for (fs::directory_iterator it(fs::path(devRoot) / "dri", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if ((name.starts_with("renderD") || name.starts_with("card")) && usable(it->path())) return true;
    }
    for (const char* node : {"nvidiactl", "dxg"})
        if (usable(fs::path(devRoot) / node)) return true;
    return false;
#else
    // No cheap look here: the accelerated renderer is tried and its driver asked.
    (void)devRoot;
    return true;
#endif
}

WindowRenderer makeWindowRenderer(SDL_Window* window, RendererMode mode, bool gpuVisible) {
    WindowRenderer out;
    const char* asked = SDL_getenv("SDL_RENDER_DRIVER");
    // A driver named in the environment overrides both mode and gpuVisible. There is no software
    // fallback here: if SDL cannot make it, renderer stays null.
    if (asked && *asked) {
        out.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    } else if (mode == RendererMode::software || (mode == RendererMode::automatic && !gpuVisible)) {
        out.reason = mode == RendererMode::software ? "asked for" : "no GPU device";
        out.renderer = makeSoftware(window);
    } else {
        out.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        SDL_RendererInfo info{};
        // Six characters cover "opengl", "opengles" and "opengles2". Mode accelerated skips this
        // test and so keeps a software GL driver.
        if (out.renderer && mode == RendererMode::automatic && SDL_GetRendererInfo(out.renderer, &info) == 0 &&
            info.name && std::strncmp(info.name, "opengl", 6) == 0) {
            const std::string gl = currentGlRenderer();
            if (namesSoftwareRasterizer(gl)) {
                // A window can have one renderer at a time, so this one goes before the software
                // renderer is made. The driver's name was copied into gl beforehand.
                SDL_DestroyRenderer(out.renderer);
                out.renderer = nullptr;
                out.reason = "OpenGL is " + gl;
            }
        }
        if (!out.renderer) {
            if (out.reason.empty()) out.reason = "no accelerated renderer";
            out.renderer = makeSoftware(window);
        }
    }
    if (out.renderer) {
        SDL_RendererInfo info{};
        out.software = SDL_GetRendererInfo(out.renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    }
    // A reason survives only beside a software renderer that was really made.
    if (!out.software) out.reason.clear();
    return out;
}

} // namespace engine::sdl
