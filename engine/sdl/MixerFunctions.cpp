#include "engine/sdl/MixerFunctions.h"

#ifndef __EMSCRIPTEN__
#include <dlfcn.h>

#include <map>
#include <mutex>

#include "engine/ProgramModule.h"
#endif

namespace engine::audio {

const MixerFunctions* mixerFunctions(const std::string& modulePath, std::string& why) {
#ifdef __EMSCRIPTEN__
    // The browser build links SDL_mixer, and the module's source with it.
    (void)modulePath;
    (void)why;
    return hf_mixer_functions();
#else
    struct Loaded {
        const MixerFunctions* fn = nullptr;
        std::string why;
    };
    static std::mutex mutex;
    static std::map<std::string, Loaded> loaded; // by path; kept loaded to the end
    const std::string path = modulePath.empty() ? programModulePath(HF_MIXER_MODULE_NAME, HF_MIXER_MODULE_FROM_PROGRAM)
                                                : modulePath;
    std::lock_guard lock(mutex);
    auto [it, fresh] = loaded.try_emplace(path);
    if (fresh) {
        // Never unloaded: its audio thread and callbacks may outlive a mixer.
        if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            using Get = const MixerFunctions* (*)();
            Get get = nullptr;
            *reinterpret_cast<void**>(&get) = ::dlsym(module, "hf_mixer_functions");
            const MixerFunctions* fn = get ? get() : nullptr;
            if (fn && fn->size == sizeof(MixerFunctions)) it->second.fn = fn;
            else it->second.why = "cannot load SDL_mixer: " + path + " is not this build's";
        } else {
            const char* error = ::dlerror();
            it->second.why = std::string("cannot load SDL_mixer: ") + (error ? error : path);
        }
    }
    if (!it->second.fn) why = it->second.why;
    return it->second.fn;
#endif
}

} // namespace engine::audio
