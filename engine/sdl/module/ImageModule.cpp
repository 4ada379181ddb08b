// holdfast-image.so: SDL_image's functions for the runtime (ImageFunctions.h).
#include "engine/sdl/ImageFunctions.h"

#include <SDL_image.h>

extern "C" __attribute__((visibility("default"))) const engine::sdl::ImageFunctions* hf_image_functions() {
    static const engine::sdl::ImageFunctions table = [] {
        IMG_Init(IMG_INIT_PNG);
        return engine::sdl::ImageFunctions{
            sizeof(engine::sdl::ImageFunctions),
            IMG_Load,
#ifdef __EMSCRIPTEN__
            // The page writes no PNG (shots are the headless driver's); naming
            // the writer would add libpng's and zlib's writing to what it sends.
            nullptr,
#else
            IMG_SavePNG,
#endif
        };
    }();
    return &table;
}
