#pragma once
// The SDL_mixer functions the mixer calls, as one table. Outside the browser
// the table comes from holdfast-mixer.so (module/MixerModule.cpp), a small
// module linked to SDL_mixer that the first SDL mixer opens: SDL_mixer and its
// decoders' libraries (a dozen, FluidSynth's among them) are loaded only where
// there is sound output, and not before main. Being linked to SDL_mixer, the
// module keeps it a dependency the package tools see.
#include <SDL_mixer.h>

#include <string>

namespace engine::audio {

struct MixerFunctions {
    unsigned size; // sizeof(MixerFunctions) of the module's build
    int (*openAudioDevice)(int, Uint16, int, int, const char*, int);
    int (*querySpec)(int*, Uint16*, int*);
    int (*allocateChannels)(int);
    void (*closeAudio)();
    void (*channelFinished)(void (*)(int));
    Mix_Chunk* (*loadWavRw)(SDL_RWops*, int);
    void (*freeChunk)(Mix_Chunk*);
    int (*playChannelTimed)(int, Mix_Chunk*, int, int);
    int (*haltChannel)(int);
    void (*pause)(int);
    void (*resume)(int);
    int (*volume)(int, int);
};

// The table, loaded once (from any thread); null, with the reason in why,
// where SDL_mixer cannot be loaded. modulePath: empty for the installed one.
const MixerFunctions* mixerFunctions(const std::string& modulePath, std::string& why);

} // namespace engine::audio

// The one symbol the module exports.
extern "C" const engine::audio::MixerFunctions* hf_mixer_functions();
