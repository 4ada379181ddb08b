// holdfast-mixer.so: SDL_mixer's functions for the mixer (MixerFunctions.h).
#include "engine/sdl/MixerFunctions.h"

// Hands out one static table of SDL_mixer's functions under an unmangled, exported name. Entries
// are matched by position, so their order must follow the struct's fields; the table's size comes
// first.
extern "C" __attribute__((visibility("default"))) const engine::audio::MixerFunctions* hf_mixer_functions() {
    static const engine::audio::MixerFunctions table{
        sizeof(engine::audio::MixerFunctions),
        Mix_OpenAudioDevice,
        Mix_QuerySpec,
        Mix_AllocateChannels,
        Mix_CloseAudio,
        Mix_ChannelFinished,
        Mix_LoadWAV_RW,
        Mix_FreeChunk,
        Mix_PlayChannelTimed,
        Mix_HaltChannel,
        Mix_Pause,
        Mix_Resume,
        Mix_Volume,
    };
    return &table;
}
