#pragma once
// SDL's mouse, finger and key events as the game's touches and keys, with one
// rule for every SDL window (the desktop's, or a browser's canvas): one touch
// at a time, as a phone app without multitouch. A second finger, or the mouse
// while a finger is down, is ignored until the first one lifts.
#include <cstdint>
#include <optional>

struct SDL_Renderer;
struct SDL_Window;
union SDL_Event;

namespace engine::sdl {

class PointerInput {
public:
    PointerInput(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}

    // Queues the touch or key of a mouse button, mouse motion, finger or key
    // event (Escape and Android's back are the back key); false for any other event.
    bool handle(const SDL_Event& e);

    // The window lost the pointer: the touch in progress is cancelled.
    void cancel();

private:
    // Window points of mouse events to output pixels (more on high-density displays).
    float pixelRatio() const;

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    bool mouseDown_ = false;
    std::optional<std::int64_t> finger_;
};

} // namespace engine::sdl
