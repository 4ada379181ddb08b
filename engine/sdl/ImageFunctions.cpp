#include "engine/sdl/ImageFunctions.h"

#ifndef __EMSCRIPTEN__
#include "engine/ProgramModule.h"
#endif

namespace engine::sdl {

const ImageFunctions* imageFunctions(std::string& why, const std::string& modulePath) {
#ifdef __EMSCRIPTEN__
    // The browser build links SDL_image, and the module's source with it.
    (void)why;
    (void)modulePath;
    return hf_image_functions();
#else
    const std::string path = modulePath.empty() ? programModulePath(HF_IMAGE_MODULE_NAME, HF_IMAGE_MODULE_FROM_PROGRAM)
                                                : modulePath;
    return loadedProgramModule<ImageFunctions>(path, "hf_image_functions", "SDL_image", why);
#endif
}

} // namespace engine::sdl
