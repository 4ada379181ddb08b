// The yardstick of the start-up benchmark: the smallest program that does what
// the game's window does at its start, linked to SDL alone. It opens a window of
// the size given (the game's size rule, worked out by the benchmark), makes a
// renderer (SDL's own choice, or its software renderer) and presents cleared
// frames at the game's frame rate.
//
//   bare_window FRAMES default|software WIDTH HEIGHT
#include <SDL.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const int frames = std::atoi(argv[1]);
    const bool software = std::strcmp(argv[2], "software") == 0;
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) return 1;
    SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w) return 1;
    SDL_Renderer* r = nullptr;
    if (software) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    } else {
        r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!r) return 1;
    for (int i = 0; i < frames; ++i) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
        if (i + 1 < frames) SDL_Delay(1000 / 30);
    }
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
