#include "engine/sdl/MixerFunctions.h"

#ifndef __EMSCRIPTEN__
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
        it->second.fn = openProgramModule<MixerFunctions>(path, "hf_mixer_functions", "SDL_mixer", it->second.why);
    }
    if (!it->second.fn) why = it->second.why;
    return it->second.fn;
#endif
}

} // namespace engine::audio
