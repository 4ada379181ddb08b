#pragma once
// The window backend's mixer.
#include <memory>
#include <string>

#include "engine/Audio.h"

namespace engine::audio {

// Opens the default audio device through SDL_mixer. When no device can be
// opened (or another SDL mixer holds it), logs one line and returns the
// silent twin instead.
std::unique_ptr<Mixer> createSdlMixer();
// The same with SDL_mixer loaded through the module at modulePath
// (MixerFunctions.h); where it cannot be loaded, the silent twin.
std::unique_ptr<Mixer> createSdlMixer(const std::string& modulePath);

} // namespace engine::audio
