/*
 * Plays, stops and mutes sound cues on the engine's mixer, or on an older media service for
 * certain Android cues. A play from a list first picks a member; every play then passes the
 * switches and mutes, is loaded if needed and gets a channel. Three maps carry the state: loaded_
 * from cue to sound handle, channels_ from mixer channel to the cue it was given to, and rotation_
 * from list to its last pick. Stopping, pausing and volume changes find their channels through
 * channels_. install must run before myAudio is used.
 */
#include "vokLib/vokAudio.h"
#include "engine/Context.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Services.h"
#include "vokLib/vokDevices.h"
#include "vokLib/vokLib.h"

namespace vokAudio {
namespace {

using engine::audio::Mixer;
using engine::audio::SoundHandle;

// The one list mode that plays in order; a list with any other mode draws at random.
constexpr const char* kSequentialLoop = "sequentialLoop";
// Cues of this type are loaded ahead and played by handle, while the long kind is played by file
// path.
constexpr const char* kLegacyEventSound = "sfx";
constexpr const char* kLegacyLongSound = "sound";

void say(const std::string& line) { std::cout << line << std::endl; }

// --- stand-ins for the device services this system lacks -----------------------
//
// The desktop has neither the older media service nor an audio session. The
// stand-ins keep the manager's legacy path working on the mixer, outside the
// manager's channel map, and say what they do.

class MixerLegacyMedia final : public LegacyMedia {
public:
    // Takes a function rather than a mixer, so that each call uses the mixer the manager has at
    // that moment.
    explicit MixerLegacyMedia(std::function<Mixer&()> mixer) : mixer_(std::move(mixer)) {}

    EventSoundHandle newEventSound(const std::string& file) override {
        // A failed load returns null, which the manager's loadSound takes as "not loaded".
        auto sound = mixer_().loadSound(engine::resourcePath(file));
        if (!sound) return nullptr;
        say("legacy media : event sound loaded '" + file + "'");
        auto event = std::make_shared<Event>();
        event->file = file;
        event->sound = std::move(sound);
        return event;
    }

    void playEventSound(const EventSoundHandle& handle) override {
        // A null handle, or one made by another service, gives null here and is ignored.
        auto* event = dynamic_cast<Event*>(handle.get());
        if (!event) return;
        const int channel = mixer_().play(event->sound).channel;
        say("legacy media : event sound '" + event->file + "' on channel " + std::to_string(channel));
    }

    void disposeEventSound(const EventSoundHandle& handle) override {
        if (auto* event = dynamic_cast<Event*>(handle.get())) mixer_().dispose(event->sound);
    }

    void setSoundVolume(double volume) override {
        // Remembered even while nothing plays: playSound applies it to the next long sound.
        long_->volume = static_cast<float>(volume);
        if (long_->channel) mixer_().setVolume(long_->channel, long_->volume);
    }

    void playSound(const std::string& file) override {
        // Only one long sound plays at a time. The running one is stopped before its stream is
        // disposed of and the next is loaded.
        stopSound();
        Mixer& mixer = mixer_();
        if (long_->sound) mixer.dispose(long_->sound);
        long_->sound = mixer.loadStream(engine::resourcePath(file));
        // The number of this play. Stopping raises it too, so a late completion cannot clear a
        // newer channel: play 1 is stopped (2), the next play gets 3, and the completion still
        // carrying 1 changes nothing.
        const int generation = ++long_->generation;
        // Held weakly: the completion may come after this service is gone.
        std::weak_ptr<LongPlayer> player = long_;
        const int channel = mixer
                                .play(long_->sound, {.onComplete =
                                                         [player, generation](const auto&) {
                                                             // The play that ended is the one still held: let go of it.
                                                             if (auto p = player.lock();
                                                                 p && p->generation == generation)
                                                                 p->channel = 0;
                                                         }})
                                .channel;
        long_->channel = channel;
        if (channel) mixer.setVolume(channel, long_->volume);
        say("legacy media : long sound '" + file + "' on channel " + std::to_string(channel));
    }

    void stopSound() override {
        if (!long_->channel) return;
        // The channel is cleared and the generation raised before the mixer is told, so a
        // completion that arrives from within stop() already counts as outdated.
        const int channel = std::exchange(long_->channel, 0);
        ++long_->generation;
        mixer_().stop(channel);
        say("legacy media : long sound stopped");
    }

private:
    struct Event final : EventSound {
        std::string file;
        SoundHandle sound;
    };
    struct LongPlayer {
        SoundHandle sound;
        int channel = 0; // 0 while nothing plays
        int generation = 0;
        float volume = 1;
    };
    std::function<Mixer&()> mixer_;
    std::shared_ptr<LongPlayer> long_ = std::make_shared<LongPlayer>();
};

void ambientMixingStandIn() { say("audio session : ambient mixing (nothing to switch on this system)"); }

// Held in the game's context, so the manager belongs to the current game. It is null until install
// has run.
std::unique_ptr<ZQAudio>& instance() { return engine::context().local<std::unique_ptr<ZQAudio>>(); }

} // namespace

// --- creation --------------------------------------------------------------------

ZQAudio::ZQAudio(ZQAudioOptions options) : options_(std::move(options)) {
    // The default service reaches its mixer through this manager, so the manager must keep its
    // address; install therefore holds it by pointer.
    if (!options_.legacyMedia)
        options_.legacyMedia = std::make_shared<MixerLegacyMedia>([this]() -> Mixer& { return mixer(); });
    if (platform().ios) {
        if (options_.setAmbientMixing) options_.setAmbientMixing();
        else ambientMixingStandIn();
        // Asked before the switches are read, because readSwitch answers off while other audio
        // plays. Without the hook the answer is no.
        otherAudio_ = options_.isOtherAudioPlaying && options_.isOtherAudioPlaying();
    }
    initEnableBgm();
    initEnableSfx();
    mixer().setMasterVolume(1);
}

Mixer& ZQAudio::mixer() const { return options_.mixer ? *options_.mixer : engine::mixer(); }

// Background cues go to the mixer on every system. A true answer also means that mediaAPIType has
// a value, which the callers rely on when they dereference it.
bool ZQAudio::usesLegacyMedia(const SoundCue& cue) const {
    return platform().android && !cue.isBackground && cue.mediaAPIType.has_value();
}

// --- loading ---------------------------------------------------------------------

std::optional<LoadedSound> ZQAudio::loadSound(const Cue& cue) {
    if (!cue) {
        say("ZQAudio : WARNING : Trying to load nil sound");
        return std::nullopt;
    }
    // A cue that is already loaded also gives nullopt, so callers cannot take nullopt for a
    // failure; loaded_ holds the real answer.
    if (loaded_.contains(cue)) return std::nullopt;
    // An empty file name is the one case that throws. A null cue or an unreadable file just
    // returns nullopt.
    if (cue->file.empty()) throw AudioError("ERROR : ZQAudio : loadSound - sound.file not found!");

    LoadedSound sound;
    // Background music is streamed from its file, while effects are loaded as whole sounds.
    if (cue->isBackground) {
        sound = mixer().loadStream(engine::resourcePath(cue->file));
    } else if (usesLegacyMedia(*cue)) {
        say("ZQAudio : loading sound with old media api : \t" + cue->file);
        // A long sound is played by path, so there is nothing to keep.
        if (*cue->mediaAPIType != kLegacyEventSound) return std::nullopt;
        sound = options_.legacyMedia->newEventSound(cue->file);
    } else {
        sound = mixer().loadSound(engine::resourcePath(cue->file));
    }
    // A file that could not be read leaves the cue unloaded; its plays then fail.
    if (std::visit([](const auto& handle) { return handle == nullptr; }, sound)) return std::nullopt;
    loaded_[cue] = sound;
    return sound;
}

void ZQAudio::loadSoundGroup(const SoundGroupPtr& group) {
    if (!group) {
        say("WARNING : ZQAudio : Trying to load nil Sound Group");
        return;
    }
    // Cues that are already loaded are passed over by loadSound, so groups that share cues can be
    // loaded in any order.
    for (const Cue& cue : *group) loadSound(cue);
}

std::optional<bool> ZQAudio::soundIsLoaded(const Cue& cue) {
    if (!cue) {
        say("ZQAudio : WARNING : Trying to check if nil sound is loaded");
        return std::nullopt;
    }
    return loaded_.contains(cue);
}

// Releases the handle through the service that made it, told by the type the variant holds.
// Channels are not stopped here, so stopCue stops them first. A cue that is not loaded is ignored.
void ZQAudio::unload(const Cue& cue) {
    auto it = loaded_.find(cue);
    if (it == loaded_.end()) return;
    if (const auto* sound = std::get_if<SoundHandle>(&it->second)) mixer().dispose(*sound);
    else options_.legacyMedia->disposeEventSound(std::get<LegacyMedia::EventSoundHandle>(it->second));
    loaded_.erase(it);
}

// --- playing ---------------------------------------------------------------------

std::optional<PlayResult> ZQAudio::playSound(const CueListPtr& list, double volume, double pitch,
                                             CompletionListener onComplete) {
    if (!list) {
        say("WARNING : ZQAudio : playSound - soundInfo is nil!");
        return std::nullopt;
    }
    const int length = static_cast<int>(list->members.size());
    // An empty list has nothing to choose from.
    if (length == 0) return std::nullopt;

    // Lists are held weakly, so the places of lists that no longer exist are swept out at each
    // use.
    std::erase_if(rotation_, [](const auto& entry) { return entry.first.expired(); });
    const std::weak_ptr<CueList> key = list;
    auto last = rotation_.find(key);
    // The list may have become shorter since the last pick, so the stored place is checked before
    // it is used as an index.
    if (last != rotation_.end() && last->second >= 1 && last->second <= length) {
        // Endless music stays on: the list does not move past it until it is stopped.
        const Cue& current = list->members[static_cast<std::size_t>(last->second - 1)];
        if (current && current->isBackground && current->loops && *current->loops < 0)
            return playCue(current, volume, pitch, std::move(onComplete));
    }

    int next;
    if (list->mode == kSequentialLoop) {
        // Places count from 1, and 0 stands for "not started". With three members the picks run 0
        // to 1, 1 to 2, 2 to 3 and 3 back to 1.
        next = (last != rotation_.end() ? last->second : 0) % length + 1;
    } else if (length == 1) {
        // No other member to avoid: the only one plays.
        next = 1;
    } else {
        // At the first play a random place stands in for the last pick, so that any member can
        // come first.
        if (last == rotation_.end()) last = rotation_.emplace(key, engine::random().range(1, length)).first;
        // Draw from the length - 1 members other than the last pick.
        next = engine::random().range(1, length - 1);
        // Closes the gap left by the last pick. With four members and last pick 2, the draws 1, 2
        // and 3 become 1, 3 and 4, each equally likely and never 2.
        if (next >= last->second) ++next;
    }
    // The list advances even when the member then stays silent.
    rotation_[key] = next;
    return playCue(list->members[static_cast<std::size_t>(next - 1)], volume, pitch, std::move(onComplete));
}

// Plays one cue directly; no list is involved, so rotation_ is left alone.
std::optional<PlayResult> ZQAudio::playSound(const Cue& cue, double volume, double pitch,
                                             CompletionListener onComplete) {
    return playCue(cue, volume, pitch, std::move(onComplete));
}

// The common end of both playSound forms. It returns nullopt when the cue is null, silenced or
// handed to the older service, and an empty PlayResult when the mixer refused the play.
std::optional<PlayResult> ZQAudio::playCue(const Cue& cue, double volume, double pitch, CompletionListener onComplete) {
    if (!cue) {
        say("WARNING : ZQAudio : playSound - soundInfo is nil!");
        return std::nullopt;
    }
    // The switches and mutes are tested before loading, so a silenced cue costs no file access.
    if (cue->isBackground ? !getEnableBgm() : !getEnableSfx()) return std::nullopt;
    if (isMuted(cue)) return std::nullopt;
    if (!loaded_.contains(cue)) {
        say("WARNING : ZQAudio : playSound - playing sound was not loaded (will load sound file: '" + cue->file + "')");
        // The result is not used, since nullopt can also mean a long sound that needs no handle;
        // the map is searched afresh below.
        loadSound(cue);
    }
    auto loaded = loaded_.find(cue);

    if (usesLegacyMedia(*cue)) {
        if (*cue->mediaAPIType == kLegacyEventSound) {
            // An event sound whose loading failed is left out without a further message.
            if (loaded != loaded_.end())
                if (const auto* event = std::get_if<LegacyMedia::EventSoundHandle>(&loaded->second))
                    options_.legacyMedia->playEventSound(*event);
        } else {
            // Set first, so that playSound starts the long sound at this volume.
            options_.legacyMedia->setSoundVolume(volume);
            options_.legacyMedia->playSound(cue->file);
        }
        // The older service reports no channel, so nothing enters channels_ and there is no result
        // to return.
        return std::nullopt;
    }

    Mixer& mix = mixer();
    // null when loading failed: the mixer then refuses the play.
    SoundHandle sound;
    if (loaded != loaded_.end())
        if (const auto* handle = std::get_if<SoundHandle>(&loaded->second)) sound = *handle;
    // The fade-in belongs to the play: it rises from silence to the volume set
    // below, held there by the channel's maximum.
    engine::audio::PlayOptions play{.channel = 0,
                                    .loops = cue->loops.value_or(0),
                                    .durationMs = cue->duration,
                                    .fadeinMs = cue->fadein,
                                    .onComplete = std::move(onComplete)};
    int channel = 0;
    if (cue->channel.empty()) {
        // The options still hold channel 0, which leaves the choice of channel to the mixer.
        channel = mix.play(sound, play).channel;
    } else {
        // A refused play calls nothing back, so the listener can go with each
        // try. A sound or options that cannot play on one channel cannot on any.
        using engine::audio::PlayRefusal;
        // The cue's channels are tried in their order and the first that accepts wins: with 5 and
        // 6 listed, 6 is tried only after 5 has refused.
        for (int candidate : cue->channel) {
            play.channel = candidate;
            const engine::audio::Played played = mix.play(sound, play);
            channel = played.channel;
            if (played || played.refusal == PlayRefusal::noSound || played.refusal == PlayRefusal::badOptions) break;
        }
    }
    if (channel == 0) {
        say("WARNING: ZQAudio : playSound - Failed on audio.play!");
        return PlayResult{};
    }
    // Replaces whatever cue the channel had before. The entry is not removed when the sound ends
    // by itself, but by a stop, a fade-out or the next play on that channel.
    channels_[channel] = cue;
    mix.setVolume(channel, static_cast<float>(volume));
    mix.setMaxVolume(channel, static_cast<float>(volume));
    const engine::audio::SourceId source = channel;
    mix.setPitch(source, static_cast<float>(pitch));
    return PlayResult{channel, source};
}

// One muted group is enough. A cue that belongs to two muted groups stays silent until both are
// unmuted.
bool ZQAudio::isMuted(const Cue& cue) const {
    for (const SoundGroupPtr& group : mutedGroups)
        if (group && group->contains(cue)) return true;
    return false;
}

// Returns a list of its own, so that callers can erase from channels_ while they go through it.
std::vector<int> ZQAudio::channelsOf(const Cue& cue) const {
    std::vector<int> found;
    for (const auto& [channel, owner] : channels_)
        if (owner == cue) found.push_back(channel);
    return found;
}

// --- stopping --------------------------------------------------------------------

std::optional<StopResult> ZQAudio::stopSound(const CueListPtr& list, bool unload) {
    if (!list) {
        say("ZQAudio : WARNING : Trying to stop nil sound");
        return std::nullopt;
    }
    std::erase_if(rotation_, [](const auto& entry) { return entry.first.expired(); });
    auto last = rotation_.find(std::weak_ptr<CueList>(list));
    // A list with no remembered pick has nothing to stop, which is reported as not ok.
    if (last == rotation_.end()) return StopResult{0, false};
    // Copied out because erasing the entry ends the iterator. Only this last pick is stopped;
    // other members still sounding play on.
    const int index = last->second;
    // Forgetting the place starts a sequential list again at its first member.
    rotation_.erase(last);
    if (index < 1 || index > static_cast<int>(list->members.size())) return StopResult{0, false};
    return stopCue(list->members[static_cast<std::size_t>(index - 1)], unload);
}

std::optional<StopResult> ZQAudio::stopSound(const Cue& cue, bool unload) { return stopCue(cue, unload); }

std::optional<StopResult> ZQAudio::stopCue(const Cue& cue, bool unload) {
    if (!cue) {
        say("ZQAudio : WARNING : Trying to stop nil sound");
        return std::nullopt;
    }
    if (usesLegacyMedia(*cue)) {
        // Event sounds cannot be stopped; they are short.
        if (*cue->mediaAPIType == kLegacyLongSound) options_.legacyMedia->stopSound();
        // Reported as one stopped sound whether or not anything was playing, as the service gives
        // no answer.
        return StopResult{1, true};
    }
    // A cue with its own fade-out never stops abruptly here. The result then counts 0, because its
    // channels are still sounding.
    if (cue->fadeout) return stopWithFadeOut(cue, *cue->fadeout, unload);

    Mixer& mix = mixer();
    int count = 0;
    for (int channel : channelsOf(cue)) {
        const int stopped = mix.stop(channel);
        // The mixer answers -1 when it could not stop the channel; adding that would lower the
        // count.
        if (stopped != -1) count += stopped;
        channels_.erase(channel);
    }
    if (unload) {
        // The parameter hides the method of the same name, hence this->. The channels are stopped
        // above, before the handle is disposed of.
        this->unload(cue);
    } else if (auto loaded = loaded_.find(cue); loaded != loaded_.end()) {
        // A stream stopped halfway must start from its beginning next time.
        if (const auto* sound = std::get_if<SoundHandle>(&loaded->second)) mix.rewind(*sound);
    }
    return StopResult{count, true};
}

std::optional<StopResult> ZQAudio::stopWithFadeOut(const Cue& cue, int timeMs, bool unload) {
    if (!cue) {
        say("ZQAudio : WARNING : Trying to stop nil sound");
        return std::nullopt;
    }
    // stopCue has dealt with such cues already, so this serves direct callers. A long sound ends
    // at once, without a fade.
    if (usesLegacyMedia(*cue)) {
        if (*cue->mediaAPIType == kLegacyLongSound) options_.legacyMedia->stopSound();
        return std::nullopt;
    }
    const std::vector<int> fading = channelsOf(cue);
    if (!fading.empty()) {
        // The mixer stops each at the end of its fade; the map lets go now. A
        // cue still fading is not unloaded, even when asked.
        for (int channel : fading) {
            mixer().fadeOut(channel, timeMs);
            // Once out of the map, the fading channel is no longer reached by pauseSound,
            // resumeSound or setSoundVolume for this cue.
            channels_.erase(channel);
        }
    } else if (unload) {
        // Reached only when the map shows no channel for the cue, so no sound is disposed of in
        // the middle of its fade.
        this->unload(cue);
    }
    return StopResult{0, true};
}

// The common part of stopBgm, stopSfx and stopAll. It chooses among the loaded cues, adds up their
// counts and is ok only if every single stop was.
StopResult ZQAudio::stopWhere(bool unload, const std::function<bool(const SoundCue&)>& which) {
    // Unloading takes cues out of loaded_ while we go, so go over a copy.
    std::vector<Cue> cues;
    // loadSound turns null cues away before storing, so each key can be dereferenced.
    for (const auto& [cue, sound] : loaded_)
        if (which(*cue)) cues.push_back(cue);
    StopResult total{0, true};
    for (const Cue& cue : cues) {
        const auto result = stopCue(cue, unload);
        // Cues that fade out add 0, so the total counts just the sounds that were stopped at once.
        total.count += result ? result->count : 0;
        total.ok = total.ok && result && result->ok;
    }
    return total;
}

StopResult ZQAudio::stopBgm(bool unload) {
    return stopWhere(unload, [](const SoundCue& cue) { return cue.isBackground; });
}
StopResult ZQAudio::stopSfx(bool unload) {
    return stopWhere(unload, [](const SoundCue& cue) { return !cue.isBackground; });
}
StopResult ZQAudio::stopAll(bool unload) {
    return stopWhere(unload, [](const SoundCue&) { return true; });
}

void ZQAudio::pauseSound(const Cue& cue) {
    if (!cue) {
        say("ZQAudio : WARNING : Trying to pause nil sound");
        return;
    }
    // The channels stay in channels_ while paused, which is how resumeSound finds them again.
    for (int channel : channelsOf(cue)) mixer().pause(channel);
}

void ZQAudio::resumeSound(const Cue& cue) {
    if (!cue) {
        say("ZQAudio : WARNING : Trying to resume nil sound");
        return;
    }
    for (int channel : channelsOf(cue)) mixer().resume(channel);
}

void ZQAudio::setSoundVolume(const Cue& cue, double volume) {
    if (!cue) {
        say("ZQAudio : WARNING : Trying to set volume of nil sound");
        return;
    }
    for (int channel : channelsOf(cue)) mixer().setVolume(channel, static_cast<float>(volume));
}

// --- groups ----------------------------------------------------------------------

void ZQAudio::pauseGroup(const SoundGroupPtr& group) {
    if (!group) {
        say("WARNING : ZQAudio : Trying to pause nil Sound Group");
        return;
    }
    for (const Cue& cue : *group) pauseSound(cue);
}

void ZQAudio::resumeGroup(const SoundGroupPtr& group) {
    if (!group) {
        say("WARNING : ZQAudio : Trying to resume nil Sound Group");
        return;
    }
    for (const Cue& cue : *group) resumeSound(cue);
}

void ZQAudio::stopGroup(const SoundGroupPtr& group, bool unload) {
    if (!group) {
        say("WARNING : ZQAudio : Trying to stop nil Sound Group");
        return;
    }
    // Each cue is stopped in its own way, so some members may fade while others stop at once.
    for (const Cue& cue : *group) stopCue(cue, unload);
}

// Muting is checked only when a play starts. With keepPlaying the sounds already running go on and
// just new plays are refused.
void ZQAudio::muteGroup(const SoundGroupPtr& group, bool keepPlaying) {
    if (!group) {
        say("ZQAudio : WARNING : Trying to mute nil sound group");
        return;
    }
    if (!keepPlaying) stopGroup(group, false);
    mutedGroups.insert(group);
}

void ZQAudio::unmuteGroup(const SoundGroupPtr& group) {
    if (!group) {
        say("ZQAudio : WARNING : Trying to unmute nil sound group");
        return;
    }
    // Only lets later plays through; sounds stopped by the muting do not start again.
    mutedGroups.erase(group);
}

// --- channels --------------------------------------------------------------------

StopResult ZQAudio::stopChannels(const std::vector<int>& channels) {
    // Works by channel number alone, so the fade-out, rewinding and unloading that stopCue does
    // for a cue do not happen here.
    int count = 0;
    for (int channel : channels) {
        const int stopped = mixer().stop(channel);
        if (stopped != -1) count += stopped;
        // Forgets the owner as well, so that a later stop of that cue does not touch a channel it
        // no longer has.
        channels_.erase(channel);
    }
    return {count, true};
}

StopResult ZQAudio::pauseChannels(const std::vector<int>& channels) {
    int count = 0;
    for (int channel : channels) {
        const int paused = mixer().pause(channel);
        // As with stopping, -1 means failure and is kept out of the count.
        if (paused != -1) count += paused;
    }
    return {count, true};
}

StopResult ZQAudio::resumeChannels(const std::vector<int>& channels) {
    int count = 0;
    for (int channel : channels) {
        const int resumed = mixer().resume(channel);
        if (resumed != -1) count += resumed;
    }
    return {count, true};
}

void ZQAudio::pauseAllChannels() {
    for (const auto& [channel, cue] : channels_) mixer().pause(channel);
}

void ZQAudio::resumeAllChannels() {
    for (const auto& [channel, cue] : channels_) mixer().resume(channel);
}

// --- switches --------------------------------------------------------------------

bool ZQAudio::readSwitch(const char* key) const {
    // Absent is on; so is anything stored that is not false.
    const auto stored = engine::preference().get(key);
    // Only a stored bool false switches off; a missing key, a true or a value of another type
    // counts as on.
    const bool on = !(stored && std::holds_alternative<bool>(*stored) && !std::get<bool>(*stored));
    // Other audio overrides the stored choice for this run without changing it in the preferences.
    return on && !otherAudio_;
}

bool ZQAudio::initEnableBgm() {
    // Sets the field directly instead of calling setEnableBgm, so an off caused by other audio is
    // not written to the preferences.
    isBgmEnabled = readSwitch("bgmEnabled");
    return isBgmEnabled;
}

bool ZQAudio::initEnableSfx() {
    isSfxEnabled = readSwitch("sfxEnabled");
    return isSfxEnabled;
}

// force stores the value even when the switch already has it. That matters when other audio has
// turned the switch off while the preference still says on: a plain false would return early and
// not be saved.
void ZQAudio::setEnableBgm(bool value, bool force) {
    if (value == isBgmEnabled && !force) return;
    isBgmEnabled = value;
    engine::preference().set("bgmEnabled", value);
    // The music stays loaded, so it can be played again without reading its file. Switching on
    // starts nothing by itself.
    if (!value) stopBgm(false);
}

// Follows the same rules as setEnableBgm, for the cues that are not background.
void ZQAudio::setEnableSfx(bool value, bool force) {
    if (value == isSfxEnabled && !force) return;
    isSfxEnabled = value;
    engine::preference().set("sfxEnabled", value);
    if (!value) stopSfx(false);
}

// --- the one manager -------------------------------------------------------------

ZQAudio& install(ZQAudioOptions options) {
    // The old manager lets go of its sounds before the new one loads any.
    instance().reset();
    // References to the previous manager are no longer valid, so callers should ask myAudio afresh
    // rather than keep one across an install.
    instance() = std::make_unique<ZQAudio>(std::move(options));
    return *instance();
}

// From here on myAudio ends the program until install is called again.
void uninstall() { instance().reset(); }

} // namespace vokAudio

vokAudio::ZQAudio& myAudio() {
    auto& manager = vokAudio::instance();
    // Stops the program instead of creating a manager on demand, so that a wrong start-up order
    // shows at once.
    if (!manager) {
        std::fprintf(stderr, "myAudio used before start-up installed it\n");
        std::abort();
    }
    return *manager;
}

namespace vokLib {
// The framework's start-up step for audio. Calling it again replaces the manager, and with it the
// loaded sounds, channel map and mutes.
void installAudio() { vokAudio::install(); }
} // namespace vokLib
