#pragma once
// Which SDL renderer a window gets.
//
// SDL's OpenGL renderer on a software GL driver (Mesa's llvmpipe: no GPU, a
// virtual X server, a remote display) loads LLVM and compiles a shader for each
// kind of draw at the first frames: most of the window's start-up and memory,
// for frames that SDL's own software renderer draws as fast at window sizes.
// So the automatic choice is:
//  - no GPU device node that this user may open (Linux: /dev/dri/*,
//    /dev/nvidia*, /dev/dxg): GL can only be software; the software renderer,
//    and GL is never loaded;
//  - otherwise the accelerated renderer; when it is OpenGL and its driver
//    names a software rasterizer, it is dropped for the software renderer.
// An SDL_RENDER_DRIVER in the environment is SDL's to honour.
#include <string>
#include <string_view>

struct SDL_Renderer;
struct SDL_Window;

namespace engine::sdl {

enum class RendererMode { automatic, accelerated, software };

// "auto", "accelerated", "software"; false for anything else.
bool parseRendererMode(std::string_view text, RendererMode& mode);

// True when an OpenGL renderer string names a rasterizer that runs on the CPU.
bool namesSoftwareRasterizer(std::string_view glRenderer);

// True when devRoot holds a GPU device node this process may read and write.
bool gpuDeviceVisible(const std::string& devRoot = "/dev");

struct WindowRenderer {
    SDL_Renderer* renderer = nullptr; // null: none could be made
    bool software = false;
    // Why the software renderer was taken ("" for the accelerated one).
    std::string reason;
};

// Makes the window's renderer; gpuVisible is what gpuDeviceVisible says here.
// Sets SDL_HINT_FRAMEBUFFER_ACCELERATION to 0 for the software renderer, so that
// SDL writes the window's own surface instead of probing GL for a texture.
WindowRenderer makeWindowRenderer(SDL_Window* window, RendererMode mode, bool gpuVisible);

} // namespace engine::sdl
