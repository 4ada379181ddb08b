#pragma once
// The audio mixer: channels 1..kChannels play loaded sounds with loops, a time
// limit, fades and per-channel volume.
//
// Game thread only. Everything that happens to a channel on its own (a sound
// ending, a time limit, the end of a fade-out) is observed in update(), which the
// frame loop calls once per frame with the game clock; completion callbacks run
// from update() and nowhere else. Between two updates the channel states change
// only through calls made on the mixer, so both backends answer the same
// questions the same way for the same calls and the same clock.
//
// How results come back: play() says which channel it took, or why it refused
// (Played); calls on one channel return a count of channels affected, or -1 for
// a channel number outside 0..kChannels (channel 0 means every channel where
// noted); setters return false for a value they refused; loading returns null
// after one console line. Nothing aborts or throws.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine::audio {

inline constexpr int kChannels = 32;

// A loaded sound. Handles are shared; the data is freed by Mixer::dispose or when
// the last handle goes. A handle belongs to the mixer that loaded it.
class Sound {
public:
    virtual ~Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    const std::string& path() const { return path_; }
    // Loaded with loadStream (background music) rather than loadSound.
    bool isStream() const { return stream_; }
    // Length of one pass, in milliseconds.
    double lengthMs() const { return lengthMs_; }
    // After Mixer::dispose: the handle can no longer be played.
    bool isDisposed() const { return disposed_; }

protected:
    Sound(std::string path, bool stream, double lengthMs)
        : path_(std::move(path)), stream_(stream), lengthMs_(lengthMs) {}
    bool disposed_ = false;

private:
    std::string path_;
    bool stream_;
    double lengthMs_;
};
using SoundHandle = std::shared_ptr<Sound>;

// The source that plays on a channel. Each channel has exactly one, so a source
// is named by its channel number.
using SourceId = int;

struct CompletionEvent {
    int channel = 0;
    // true: the sound ended by itself or at its durationMs; false: it was stopped,
    // faded out or disposed of.
    bool completed = false;
};

struct PlayOptions {
    int channel = 0;                 // 0: the lowest free channel
    int loops = 0;                   // extra repetitions; -1 repeats until stopped
    std::optional<int> durationMs{}; // stop after this much playing time (> 0)
    // Start silent and reach the channel's volume after this much playing time.
    std::optional<int> fadeinMs{};
    // Called once per play, from update(), when the play ends for any reason.
    std::function<void(const CompletionEvent&)> onComplete{};
};

struct ChannelState {
    bool active = false; // playing or paused
    bool paused = false;
    // What the channel plays at now, before the master volume:
    // min(volume set, maxVolume) times the fade in progress.
    float volume = 1;
    float maxVolume = 1;
    float pitch = 1;
    std::string path{};     // of the sound on the channel; empty when inactive
    double startedAtMs = 0; // game time the play began; 0 when inactive
};

// Why play() refused. The caller can tell a channel that was only taken (try
// another) from a sound that can never play.
enum class PlayRefusal {
    none,
    noSound,       // null, disposed or loaded by another mixer
    badOptions,    // loops below -1, or a durationMs not above 0
    badChannel,    // outside 1..kChannels
    channelBusy,   // the channel asked for is active
    noFreeChannel, // every channel is active
    deviceRefused, // the backend could not start the voice
};
const char* toString(PlayRefusal r);

struct Played {
    int channel = 0; // 1..kChannels; 0 when refused
    PlayRefusal refusal = PlayRefusal::none;
    explicit operator bool() const { return channel != 0; }
};

class Mixer {
public:
    virtual ~Mixer() = default;

    // Background music. Decoded like an effect but marked as a stream; it plays on
    // a numbered channel like any sound. nullptr and a console line on failure.
    virtual SoundHandle loadStream(const std::string& path) = 0;
    // A fully decoded effect. nullptr and a console line on failure.
    virtual SoundHandle loadSound(const std::string& path) = 0;

    // Starts the sound on options.channel, or on the lowest free channel when it is
    // 0. Returns the channel, or why it refused (the sound is checked first, then
    // the options, then the channel). A refused play calls nothing back. The
    // channel keeps its volume, maximum volume and pitch from before.
    virtual Played play(const SoundHandle& sound, PlayOptions options = {}) = 0;

    // Stops the channel (0: every active channel); returns how many were stopped.
    virtual int stop(int channel) = 0;
    // Pauses a playing channel or resumes a paused one (0: all). A paused channel's
    // time stands still: its end, time limit and fades move later by the pause.
    virtual int pause(int channel) = 0;
    virtual int resume(int channel) = 0;
    // Fades the channel (0: every active channel) from its current volume to
    // silence over ms of playing time, then stops it. ms <= 0, or a paused
    // channel, stops at once. Its completion reports completed = false.
    virtual int fadeOut(int channel, int ms) = 0;

    // Channel volume, 0..1 (clamped); the channel plays at no more than its
    // maximum volume. Both stay with the channel across plays. false for a
    // channel outside 1..kChannels.
    virtual bool setVolume(int channel, float volume) = 0;
    // The volume the channel plays at now (see ChannelState::volume); -1 for a
    // channel outside 1..kChannels.
    virtual float getVolume(int channel) const = 0;
    virtual bool setMaxVolume(int channel, float volume) = 0;
    virtual float getMaxVolume(int channel) const = 0;
    // Scales every channel, 0..1 (clamped).
    virtual void setMasterVolume(float volume) = 0;
    virtual float getMasterVolume() const = 0;

    // Playback speed factor of a source. Stored and reported, but sounds always
    // play at pitch 1 (the first other value is logged once). false for a source
    // outside 1..kChannels or a pitch not above 0.
    virtual bool setPitch(SourceId source, float pitch) = 0;
    virtual float getPitch(SourceId source) const = 0;

    // Every channel playing the sound starts it again from its beginning, with its
    // loops and time limit counted afresh (a paused one stays paused). Plays that
    // start later start at the beginning anyway. false for a null, disposed or
    // foreign sound.
    virtual bool rewind(const SoundHandle& sound) = 0;
    // Stops every channel playing the sound, then frees its data.
    virtual void dispose(const SoundHandle& sound) = 0;

    virtual bool isChannelPlaying(int channel) const = 0; // active, not paused
    virtual bool isChannelPaused(int channel) const = 0;
    virtual bool isChannelActive(int channel) const = 0; // playing or paused
    // The lowest inactive channel, or 0 when all are active.
    virtual int findFreeChannel() const = 0;
    virtual ChannelState channelState(int channel) const = 0;

    // Advances the mixer's clock to the game time nowMs, ends what is due, then
    // runs the completion callbacks queued since the last update, in order
    // (callbacks may call the mixer; what they stop is delivered in the same
    // update). A clock that goes back (a reset) is taken as a new origin: no
    // time passes. Not to be called from a completion callback.
    virtual void update(double nowMs) = 0;
    // The game time of the last update (0 before the first).
    virtual double now() const = 0;

    // True for the silent twin, also when createSdlMixer fell back to it.
    virtual bool isHeadless() const = 0;
};

// The silent twin: plays nothing, keeps the same channel state and ends sounds on
// the game clock at the length read from the file (WAV, MP3 and Ogg Vorbis).
std::unique_ptr<Mixer> createHeadlessMixer();

} // namespace engine::audio
