#pragma once
// Private to the mixers: the channel bookkeeping that the SDL mixer and the
// silent twin share (the twin itself is in ChannelMixer.cpp), and the
// file-length reader of the silent twin.
//
// ChannelMixer owns every channel's state and timeline on the game clock: when
// a play started, how long it was paused, its fade and its time limit. A backend
// only says how to start, halt, pause, resume and set the gain of a voice, and
// whether a voice has ended by itself. Because both backends run this same code,
// they agree on channel numbers and states for the same calls.
//
// Time is "playing time": game time since the play began, less the time it was
// paused. Ends, time limits and fades are all measured in playing time.
#include <array>
#include <deque>
#include <optional>
#include <string>

#include "engine/Audio.h"

namespace engine::audio::detail {

// Length of one pass of a sound file in milliseconds, from its headers: WAV
// (data size over frame size), MP3 (frame count from the Xing/Info header or by
// walking the frames, less the encoder delay and padding of a LAME tag) and Ogg
// Vorbis or Opus (granule position of the last page). nullopt with a reason
// otherwise.
std::optional<double> probeSoundLengthMs(const std::string& path, std::string& whyNot);

// One console line (stderr).
void logLine(const std::string& text);

// Playing times are sums of game times; a due time is met within this slack so
// that rounding never holds an end back by a frame.
inline constexpr double kDueSlackMs = 1e-6;

class ChannelMixer : public Mixer {
public:
    SoundHandle loadStream(const std::string& path) override { return load(path, true); }
    SoundHandle loadSound(const std::string& path) override { return load(path, false); }
    Played play(const SoundHandle& sound, PlayOptions options) override;
    int stop(int channel) override;
    int pause(int channel) override;
    int resume(int channel) override;
    int fadeOut(int channel, int ms) override;
    bool setVolume(int channel, float volume) override;
    float getVolume(int channel) const override;
    bool setMaxVolume(int channel, float volume) override;
    float getMaxVolume(int channel) const override;
    void setMasterVolume(float volume) override;
    float getMasterVolume() const override { return master_; }
    bool setPitch(SourceId source, float pitch) override;
    float getPitch(SourceId source) const override;
    bool rewind(const SoundHandle& sound) override;
    void dispose(const SoundHandle& sound) override;
    bool isChannelPlaying(int channel) const override;
    bool isChannelPaused(int channel) const override;
    bool isChannelActive(int channel) const override;
    int findFreeChannel() const override;
    ChannelState channelState(int channel) const override;
    void update(double nowMs) override;
    double now() const override { return now_; }

protected:
    struct Play {
        SoundHandle sound;
        int loops = 0;
        std::optional<double> durationMs;
        std::function<void(const CompletionEvent&)> onComplete;
        double startedAtMs = 0;
        double pausedMs = 0;                 // game time spent paused, ended pauses
        std::optional<double> pausedSinceMs; // game time the current pause began
        double passOriginMs = 0;             // playing time of the last (re)start
        // Fade factor: from fadeFrom at playing time fadeStartMs to fadeTo
        // fadeLengthMs later; fadeFrom == fadeTo when not fading.
        float fadeFrom = 1, fadeTo = 1;
        double fadeStartMs = 0, fadeLengthMs = 0;
        bool fadingOut = false;
    };

    // Called by the backend's destructor, while its voices can still be halted:
    // halts every voice and drops pending callbacks without running them.
    void shutdown();

    // Playing time of a play at the mixer's clock.
    double playedMs(const Play& p) const;

    // Backend hooks. Channels are 1..kChannels; gain includes the master volume.
    virtual SoundHandle decode(const std::string& path, bool stream) = 0;
    virtual bool owns(const Sound& sound) const = 0;
    virtual bool startVoice(int channel, Sound& sound, int loops, float gain) = 0;
    virtual void haltVoice(int channel) = 0;
    virtual void pauseVoice(int channel) = 0;
    virtual void resumeVoice(int channel) = 0;
    virtual void setVoiceGain(int channel, float gain) = 0;
    // Whether the voice on the channel ended by itself (played all its loops);
    // playedSincePassMs is its playing time since it last started from the top.
    virtual bool voiceEnded(int channel, const Play& play, double playedSincePassMs) = 0;
    // Frees the sound's data and marks it disposed.
    virtual void release(Sound& sound) = 0;

private:
    struct Channel {
        std::optional<Play> play;
        float volume = 1, maxVolume = 1, pitch = 1;
    };
    struct Ending {
        int channel;
        double atMs;
        bool completed;
    };

    SoundHandle load(const std::string& path, bool stream);
    static bool valid(int channel) { return channel >= 1 && channel <= kChannels; }
    Channel& ch(int channel) { return channels_[static_cast<size_t>(channel - 1)]; }
    const Channel& ch(int channel) const { return channels_[static_cast<size_t>(channel - 1)]; }
    float fadeFactor(const Play& p) const;
    float levelOf(const Channel& c) const; // before the master volume
    void applyGain(int channel);
    // Ends the play on the channel and queues its completion.
    void finish(int channel, bool completed);
    // Runs a per-channel operation over one channel or, for 0, all of them.
    template <class Op> int forChannels(int channel, Op op);

    std::array<Channel, kChannels> channels_{};
    std::deque<std::pair<std::function<void(const CompletionEvent&)>, CompletionEvent>> pending_;
    float master_ = 1;
    double now_ = 0;
    bool delivering_ = false;
    bool pitchLogged_ = false;
};

} // namespace engine::audio::detail
