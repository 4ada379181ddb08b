#pragma once
// The audio manager. Callers hand it sound cues; it loads each cue on first use
// and keeps it, picks a stream or a decoded effect, applies the two switches
// (background music, effects) and remembers which mixer channels play which cue,
// so a cue can later be stopped, paused, faded or turned down.
//
// All state is keyed on the cue's identity (the pointer), never on its file: two
// cues naming one file are loaded and tracked apart.
//
// Console lines go to stdout. A missing argument (a null pointer) writes a
// warning and does nothing; misuse throws AudioError with its message.
//
// Game thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/Audio.h"

namespace vokAudio {

// A named sound file and how it is played. Only `file` is required.
struct SoundCue {
    std::string file{};                                 // asset path, relative to the resource root
    bool isBackground = false;                          // a stream under the music switch; else an effect
    std::optional<int> loops{};                         // extra repetitions, -1 until stopped; absent: once
    std::optional<std::string> mediaAPIType{};          // Android effects only: "sfx" or "sound"
    std::vector<int> channel{};                         // empty: any free one; else candidates in order
    std::optional<int> duration{}, fadein{}, fadeout{}; // milliseconds
};
using Cue = std::shared_ptr<SoundCue>;

// mode "sequentialLoop" plays the members in order and wraps; anything else picks
// at random, never the member picked just before.
struct CueList {
    std::vector<Cue> members{};
    std::optional<std::string> mode{};
};
using CueListPtr = std::shared_ptr<CueList>;

// A set of cues. Groups are shared by pointer: mutedGroups holds groups by identity.
using SoundGroup = std::set<Cue>;
using SoundGroupPtr = std::shared_ptr<SoundGroup>;

struct PlayResult {
    int channel = 0;                    // 0: the mixer refused every channel asked for
    engine::audio::SourceId source = 0; // 0 with channel 0
};

// count: channels affected (per-channel results of -1 left out); ok: success.
struct StopResult {
    int count = 0;
    bool ok = false;
};

class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device's older media service (Android): preloaded event sounds and one
// long-sound player that plays a file by its path. Files are asset paths.
class LegacyMedia {
public:
    struct EventSound {
        virtual ~EventSound() = default;
    };
    using EventSoundHandle = std::shared_ptr<EventSound>;

    virtual ~LegacyMedia() = default;
    // null when the file cannot be loaded.
    virtual EventSoundHandle newEventSound(const std::string& file) = 0;
    virtual void playEventSound(const EventSoundHandle& sound) = 0;
    virtual void disposeEventSound(const EventSoundHandle& sound) = 0;
    virtual void setSoundVolume(double volume) = 0;
    // Replaces whatever the long-sound player was playing.
    virtual void playSound(const std::string& file) = 0;
    virtual void stopSound() = 0;
};

// What loading produced: a mixer sound (stream or effect) or a legacy event sound.
using LoadedSound = std::variant<engine::audio::SoundHandle, LegacyMedia::EventSoundHandle>;

using CompletionListener = std::function<void(const engine::audio::CompletionEvent&)>;

struct ZQAudioOptions {
    // null: the platform's mixer (engine::mixer()), looked up at each use.
    engine::audio::Mixer* mixer = nullptr;
    // null: a stand-in on the mixer that logs what it does (no such service here).
    std::shared_ptr<LegacyMedia> legacyMedia{};
    // iOS: whether other apps play audio. Empty: never (the desktop has no such report).
    std::function<bool()> isOtherAudioPlaying{};
    // iOS: mix with other apps' audio. Empty: a stand-in that logs the switch.
    std::function<void()> setAmbientMixing{};
};

class ZQAudio {
public:
    // Reads platform(), so the device flags must be set. On iOS: ambient mixing and
    // the other-audio report; then both switches from storage; master volume 1.
    explicit ZQAudio(ZQAudioOptions options = {});
    ZQAudio(const ZQAudio&) = delete;
    ZQAudio& operator=(const ZQAudio&) = delete;

    // --- loading
    // The new loaded sound; nothing when the cue is null, already loaded, or nothing
    // was loaded (a file that cannot be read, a legacy "sound" cue). Throws AudioError
    // for a cue without file.
    std::optional<LoadedSound> loadSound(const Cue& cue);
    // loadSound for every cue of the group; a null group only prints a warning.
    void loadSoundGroup(const SoundGroupPtr& group);
    // nothing for a null cue.
    std::optional<bool> soundIsLoaded(const Cue& cue);

    // --- playing and stopping
    // The channel and source when the mixer played it (channel 0: refused);
    // nothing when a switch, a mute or the legacy path kept it off the mixer.
    std::optional<PlayResult> playSound(const Cue& cue, double volume = 1, double pitch = 1,
                                        CompletionListener onComplete = {});
    // Plays the list's next member (see CueList).
    std::optional<PlayResult> playSound(const CueListPtr& list, double volume = 1, double pitch = 1,
                                        CompletionListener onComplete = {});
    // Stops every channel of the cue, then unloads it or rewinds it. A cue with
    // fadeout fades instead. nothing for null.
    std::optional<StopResult> stopSound(const Cue& cue, bool unload = false);
    // Stops the member chosen last and forgets the list's place; 0, false when
    // no member was ever chosen.
    std::optional<StopResult> stopSound(const CueListPtr& list, bool unload = false);
    // Fades every channel of the cue over timeMs; they leave the channel map at once.
    // A cue with no channel is unloaded when unload is set. 0, true; nothing on the
    // legacy path or for null.
    std::optional<StopResult> stopWithFadeOut(const Cue& cue, int timeMs, bool unload = false);
    void pauseSound(const Cue& cue);
    void resumeSound(const Cue& cue);
    // The channels' maximum volume, set when the cue started, stays.
    void setSoundVolume(const Cue& cue, double volume);
    // stopSound over every loaded background cue, effect, or cue; ok only when every
    // stop succeeded.
    StopResult stopBgm(bool unload = false);
    StopResult stopSfx(bool unload = false);
    StopResult stopAll(bool unload = false);

    // --- groups
    void pauseGroup(const SoundGroupPtr& group);
    void resumeGroup(const SoundGroupPtr& group);
    void stopGroup(const SoundGroupPtr& group, bool unload = false);
    // Stops the group first unless keepPlaying; from then on its cues stay silent.
    void muteGroup(const SoundGroupPtr& group, bool keepPlaying = false);
    void unmuteGroup(const SoundGroupPtr& group);

    // --- channels
    // Stops each and takes it off the channel map; ok is always true.
    StopResult stopChannels(const std::vector<int>& channels);
    // The channel map is left as it is.
    StopResult pauseChannels(const std::vector<int>& channels);
    StopResult resumeChannels(const std::vector<int>& channels);
    void pauseAllChannels();
    void resumeAllChannels();

    // --- switches (storage keys "bgmEnabled", "sfxEnabled"; absent counts as on)
    // Read storage (off while other audio plays), set the switch, write nothing.
    bool initEnableBgm();
    bool initEnableSfx();
    bool getEnableBgm() const { return isBgmEnabled; }
    bool getEnableSfx() const { return isSfxEnabled; }
    // When the value differs or force is set: take it, save it at once, and when
    // off stop what the switch governs (without unloading). On starts nothing.
    void setEnableBgm(bool value, bool force = false);
    void setEnableSfx(bool value, bool force = false);

    // --- state
    std::set<SoundGroupPtr> mutedGroups;
    bool isBgmEnabled = true;
    bool isSfxEnabled = true;

    // Channel -> the cue last started on it. A sound that ends by itself keeps its entry.
    const std::map<int, Cue>& channelMap() const { return channels_; }
    // iOS: other audio was playing when the manager was made; false elsewhere.
    bool otherAudioPlaying() const { return otherAudio_; }

private:
    engine::audio::Mixer& mixer() const;
    std::optional<PlayResult> playCue(const Cue& cue, double volume, double pitch, CompletionListener onComplete);
    std::optional<StopResult> stopCue(const Cue& cue, bool unload);
    std::vector<int> channelsOf(const Cue& cue) const;
    bool isMuted(const Cue& cue) const;
    bool usesLegacyMedia(const SoundCue& cue) const;
    void unload(const Cue& cue);
    StopResult stopWhere(bool unload, const std::function<bool(const SoundCue&)>& which);
    bool readSwitch(const char* key) const;

    ZQAudioOptions options_;
    std::map<Cue, LoadedSound> loaded_;
    std::map<int, Cue> channels_;
    // Index (from 1) of each list's last pick; held weakly, expired keys pruned.
    std::map<std::weak_ptr<CueList>, int, std::owner_less<std::weak_ptr<CueList>>> rotation_;
    bool otherAudio_ = false;
};

// Makes the one manager that myAudio() returns, replacing an earlier one.
ZQAudio& install(ZQAudioOptions options = {});
// Drops the manager (tests), so that it lets go of the mixer's sounds.
void uninstall();

} // namespace vokAudio

// The manager made at start-up. Aborts when used before it was installed.
vokAudio::ZQAudio& myAudio();
