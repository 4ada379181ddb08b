#include "engine/sdl/TextFunctions.h"

#ifndef __EMSCRIPTEN__
#include "engine/ProgramModule.h"
#endif

namespace engine::sdl {

const TextFunctions* textFunctions(std::string& why, const std::string& modulePath) {
#ifdef __EMSCRIPTEN__
    // The browser build links SDL_ttf, and the module's source with it.
    (void)why;
    (void)modulePath;
    return hf_text_functions();
#else
    const std::string path = modulePath.empty() ? programModulePath(HF_TEXT_MODULE_NAME, HF_TEXT_MODULE_FROM_PROGRAM)
                                                : modulePath;
    return loadedProgramModule<TextFunctions>(path, "hf_text_functions", "SDL_ttf", why);
#endif
}

} // namespace engine::sdl
