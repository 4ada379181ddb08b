#pragma once
// What the X server itself says of a window. SDL takes a switch to full screen
// as done once it has asked the window manager, and reports the new size at
// once; with no window manager running nothing happens, and the window keeps
// its old size. These calls ask the server, and do the window manager's part
// where there is none.
#include <optional>

#include <SDL.h>

namespace engine::sdl::x11 {

struct Size {
    int w = 0, h = 0;
};

// The window's size on the X server; nullopt when it is no X window (another
// video driver, or a build without X).
std::optional<Size> realSize(SDL_Window* window);

// Whether a window manager runs on the window's screen (one that announces
// itself, as every current one does); true when it is no X window.
bool windowManagerRunning(SDL_Window* window);

// Moves and resizes the window on the server, and waits until the server has
// done it. False when it is no X window.
bool place(SDL_Window* window, int x, int y, int w, int h);

} // namespace engine::sdl::x11
