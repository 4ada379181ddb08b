#pragma once
// The SDL_image functions the runtime calls, as one table. Outside the browser
// the table comes from holdfast-image.so (module/ImageModule.cpp), a small
// module linked to SDL_image that is opened when a picture in a format other
// than QOI is first read or a PNG first written: SDL_image and its decoders'
// libraries (PNG, JPEG, TIFF, WebP and theirs) are not loaded before main, nor
// for the window's first frame, whose pictures are QOI.
struct SDL_Surface;

#include <string>

namespace engine::sdl {

struct ImageFunctions {
    unsigned size; // sizeof(ImageFunctions) of the module's build
    SDL_Surface* (*load)(const char* file);
    int (*savePng)(SDL_Surface* surface, const char* file); // null in the browser
};

// The table, loaded once (from any thread); null, with the reason in why,
// where SDL_image cannot be loaded. modulePath: empty for the installed one.
const ImageFunctions* imageFunctions(std::string& why, const std::string& modulePath = {});

} // namespace engine::sdl

// The one symbol the module exports.
extern "C" const engine::sdl::ImageFunctions* hf_image_functions();
