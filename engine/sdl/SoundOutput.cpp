/*
 * Guesses from environment variables and the file system whether sound could be played, without
 * opening a device. soundPlacesHere gathers the folders and the variable lookup, and
 * soundOutputPossible tests them, stopping at the first sign found.
 */
#include "engine/sdl/SoundOutput.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace engine::audio {
namespace {

// The error_code form does not throw; a path that cannot be examined counts as absent.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

SoundPlaces soundPlacesHere() {
    SoundPlaces p;
    p.env = [](const char* name) -> const char* { return std::getenv(name); };
    if (const char* h = std::getenv("HOME"); h && *h) p.home = h;
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    // For user 1000 without the variable this gives /run/user/1000.
    p.runtimeDir = rt && *rt ? std::string(rt) : p.runRoot + "/user/" + std::to_string(::getuid());
    return p;
}

bool soundOutputPossible(const SoundPlaces& p) {
    auto set = [&](const char* name) {
        const char* v = p.env ? p.env(name) : nullptr;
        return v && *v;
    };
    for (const char* name : {"SDL_AUDIODRIVER", "AUDIODEV", "PULSE_SERVER", "PIPEWIRE_REMOTE", "JACK_DEFAULT_SERVER"})
        if (set(name)) return true;
    for (const char* socket : {"pulse/native", "pipewire-0"})
        if (exists(p.runtimeDir + "/" + socket)) return true;
    if (exists(p.runRoot + "/pulse/native")) return true; // a system-wide server
    std::error_code ec;
    for (std::filesystem::directory_iterator it(p.devRoot + "/snd", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // ALSA names playback nodes like pcmC0D0p and capture nodes like pcmC0D0c, so a machine
        // with just a microphone does not pass here.
        if (name.starts_with("pcmC") && name.ends_with("p")) return true;
    }
    if (exists(p.devRoot + "/dsp")) return true;
    if (exists(p.etcRoot + "/asound.conf")) return true;
    if (!p.home.empty() && exists(p.home + "/.asoundrc")) return true;
    return false;
}

} // namespace engine::audio
