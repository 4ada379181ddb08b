#pragma once
// Whether this machine has anywhere to play sound, looked up without starting
// SDL's audio. SDL's ALSA driver starts a hotplug thread that sleeps in 100 ms
// steps, and stopping audio after a failed open waits for it: on a machine with
// no sound at all that is a tenth of a second of start-up spent on nothing.
#include <functional>
#include <string>

namespace engine::audio {

struct SoundPlaces {
    std::string devRoot = "/dev";
    std::string etcRoot = "/etc";
    std::string runRoot = "/run";
    std::string home;       // "" when unknown
    std::string runtimeDir; // XDG_RUNTIME_DIR, else /run/user/UID
    // Environment variable lookup (null or "" for unset).
    std::function<const char*(const char*)> env;
};

// Where this process looks.
SoundPlaces soundPlacesHere();

// True when SDL could find a sound output: an audio driver named in
// SDL_AUDIODRIVER, a sound server (PulseAudio, PipeWire, JACK) named in the
// environment or listening in the runtime folder, an ALSA playback device, an
// OSS device, or an ALSA configuration that may lead elsewhere.
bool soundOutputPossible(const SoundPlaces& places);

} // namespace engine::audio
