// The mixer on SDL_mixer. Every sound, music included, is decoded into a
// Mix_Chunk: SDL_mixer has a single music stream, and the game's music must play
// on numbered channels with loops, volume and fades like any effect.
//
// Our channel c is SDL_mixer's channel c - 1. SDL_mixer reports a voice's end
// from the audio thread (or from inside Mix_HaltChannel and Mix_PlayChannel);
// the callback only bumps a per-channel atomic count of ended voices. Each voice
// started ends exactly once, so the voice we started as number n on a channel has
// ended once that count reaches n: no lock, and a late report for an old voice
// can never be taken for the voice that replaced it. Time limits and fades run
// on the game clock in ChannelMixer, which sets the channel volume each update.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>

#include "engine/sdl/MixerFunctions.h"
#include "engine/sdl/SdlMixer.h"
#include "engine/sdl/SoundOutput.h"

#include "engine/ChannelMixer.h"

namespace engine::audio {
namespace {

std::array<std::atomic<unsigned>, kChannels> g_ended{};
// SDL_mixer is one global device: one SDL mixer at a time.
std::atomic<bool> g_deviceInUse{false};
// SDL_mixer's functions; set before the first mixer is made, kept after.
const MixerFunctions* g_mix = nullptr;

void SDLCALL onChannelFinished(int sdlChannel) {
    if (sdlChannel >= 0 && sdlChannel < kChannels)
        g_ended[static_cast<size_t>(sdlChannel)].fetch_add(1, std::memory_order_release);
}

class SdlSound final : public Sound {
public:
    SdlSound(std::string path, bool stream, double lengthMs, Mix_Chunk* chunk, const void* owner)
        : Sound(std::move(path), stream, lengthMs), chunk_(chunk), owner_(owner) {}
    ~SdlSound() override { free(); }
    Mix_Chunk* chunk() const { return chunk_; }
    const void* owner() const { return owner_; }
    // Mix_FreeChunk halts any voice still playing it; the mixer halts them first.
    void free() {
        if (chunk_) g_mix->freeChunk(chunk_);
        chunk_ = nullptr;
        disposed_ = true;
    }

private:
    Mix_Chunk* chunk_;
    const void* owner_;
};

class SdlMixer final : public detail::ChannelMixer {
public:
    SdlMixer(int frequency, Uint16 format, int deviceChannels)
        : bytesPerFrame_(deviceChannels * static_cast<int>(SDL_AUDIO_BITSIZE(format) / 8)), frequency_(frequency) {
        for (size_t i = 0; i < started_.size(); ++i) started_[i] = g_ended[i].load(std::memory_order_acquire);
        gain_.fill(-1);
        g_mix->channelFinished(onChannelFinished);
    }

    ~SdlMixer() override {
        shutdown();
        g_mix->channelFinished(nullptr);
        for (auto& weak : sounds_)
            if (auto s = weak.lock()) s->free();
        g_mix->closeAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_deviceInUse = false;
    }

    bool isHeadless() const override { return false; }

protected:
    SoundHandle decode(const std::string& path, bool stream) override {
        Mix_Chunk* chunk = g_mix->loadWavRw(SDL_RWFromFile(path.c_str(), "rb"), 1);
        if (!chunk) {
            detail::logLine("audio: cannot load '" + path + "': " + Mix_GetError());
            return nullptr;
        }
        const Uint32 frames = chunk->alen / static_cast<Uint32>(bytesPerFrame_);
        if (frames == 0) {
            g_mix->freeChunk(chunk);
            detail::logLine("audio: cannot load '" + path + "': no audio data");
            return nullptr;
        }
        auto sound = std::make_shared<SdlSound>(path, stream, frames * 1000.0 / frequency_, chunk, this);
        std::erase_if(sounds_, [](const std::weak_ptr<SdlSound>& w) { return w.expired(); });
        sounds_.push_back(sound);
        return sound;
    }

    bool owns(const Sound& sound) const override {
        const auto* s = dynamic_cast<const SdlSound*>(&sound);
        return s && s->owner() == this && s->chunk();
    }

    bool startVoice(int channel, Sound& sound, int loops, float gain) override {
        setVoiceGain(channel, gain); // before the first sample: a fade-in starts silent
        if (g_mix->playChannelTimed(channel - 1, static_cast<SdlSound&>(sound).chunk(), loops, -1) < 0) {
            detail::logLine("audio: cannot play '" + sound.path() + "': " + Mix_GetError());
            return false;
        }
        ++started_[static_cast<size_t>(channel - 1)];
        return true;
    }

    void haltVoice(int channel) override { g_mix->haltChannel(channel - 1); }
    void pauseVoice(int channel) override { g_mix->pause(channel - 1); }
    void resumeVoice(int channel) override { g_mix->resume(channel - 1); }

    void setVoiceGain(int channel, float gain) override {
        const int volume = static_cast<int>(std::lround(std::clamp(gain, 0.0f, 1.0f) * MIX_MAX_VOLUME));
        int& applied = gain_[static_cast<size_t>(channel - 1)];
        if (volume == applied) return;
        g_mix->volume(channel - 1, volume);
        applied = volume;
    }

    bool voiceEnded(int channel, const Play&, double) override {
        const auto i = static_cast<size_t>(channel - 1);
        // Wrap-safe "ended count has reached the number of the current voice".
        return static_cast<int>(g_ended[i].load(std::memory_order_acquire) - started_[i]) >= 0;
    }

    void release(Sound& sound) override { static_cast<SdlSound&>(sound).free(); }

private:
    int bytesPerFrame_;
    int frequency_;
    std::array<unsigned, kChannels> started_{};
    std::array<int, kChannels> gain_{};
    std::vector<std::weak_ptr<SdlSound>> sounds_;
};

std::unique_ptr<Mixer> silentInstead(const std::string& why) {
    detail::logLine("audio: " + why + "; playing silently");
    return createHeadlessMixer();
}

} // namespace

std::unique_ptr<Mixer> createSdlMixer() { return createSdlMixer(""); }

std::unique_ptr<Mixer> createSdlMixer(const std::string& modulePath) {
#ifndef __EMSCRIPTEN__
    // (A browser always has Web Audio; SDL says so when it has not.)
    if (!soundOutputPossible(soundPlacesHere())) return silentInstead("no sound output on this machine");
#endif
    if (g_deviceInUse.exchange(true)) return silentInstead("the sound device is held by another mixer");
    std::string why;
    const MixerFunctions* mix = mixerFunctions(modulePath, why);
    if (!mix) {
        g_deviceInUse = false;
        return silentInstead(why);
    }
    g_mix = mix;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        g_deviceInUse = false;
        return silentInstead(std::string("no sound device (") + SDL_GetError() + ")");
    }
    // Fixed device format: SDL converts for the hardware, and sound lengths in
    // frames stay exact.
    if (g_mix->openAudioDevice(44100, MIX_DEFAULT_FORMAT, 2, 1024, nullptr, 0) != 0) {
        const std::string error = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_deviceInUse = false;
        return silentInstead("cannot open the sound device (" + error + ")");
    }
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    if (g_mix->querySpec(&frequency, &format, &channels) == 0 || g_mix->allocateChannels(kChannels) != kChannels) {
        const std::string error = Mix_GetError();
        g_mix->closeAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_deviceInUse = false;
        return silentInstead("cannot set up the sound device (" + error + ")");
    }
    return std::make_unique<SdlMixer>(frequency, format, channels);
}

} // namespace engine::audio
