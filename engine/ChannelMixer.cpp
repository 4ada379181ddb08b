// The channel bookkeeping shared by both mixers, and the silent twin.
#include "engine/ChannelMixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace engine::audio {

const char* toString(PlayRefusal r) {
    switch (r) {
    case PlayRefusal::none: return "none";
    case PlayRefusal::noSound: return "no sound";
    case PlayRefusal::badOptions: return "bad options";
    case PlayRefusal::badChannel: return "bad channel";
    case PlayRefusal::channelBusy: return "channel busy";
    case PlayRefusal::noFreeChannel: return "no free channel";
    case PlayRefusal::deviceRefused: return "device refused";
    }
    return "?";
}

namespace detail {
namespace {

float clampUnit(float v) {
    if (!(v >= 0)) return 0; // also NaN
    return std::min(v, 1.0f);
}

} // namespace

void logLine(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

SoundHandle ChannelMixer::load(const std::string& path, bool stream) { return decode(path, stream); }

// Playing time leaves out finished pauses and the one in progress, so it stands still while
// paused. Started at 1000 with 500 ms of earlier pauses and paused again since 4500, a play at now
// 5000 has 4000 - 500 - 500 = 3000 ms.
double ChannelMixer::playedMs(const Play& p) const {
    double ms = now_ - p.startedAtMs - p.pausedMs;
    if (p.pausedSinceMs) ms -= now_ - *p.pausedSinceMs;
    return ms;
}

float ChannelMixer::fadeFactor(const Play& p) const {
    // With no fade length the factor is simply the target, which also avoids dividing by zero.
    if (p.fadeLengthMs <= 0) return p.fadeTo;
    // Measured in playing time, so a pause holds the fade where it is. A 2000 ms fade-in is at t =
    // 0.25 after 500 ms.
    const double t = std::clamp((playedMs(p) - p.fadeStartMs) / p.fadeLengthMs, 0.0, 1.0);
    return p.fadeFrom + (p.fadeTo - p.fadeFrom) * static_cast<float>(t);
}

// The master volume is left out here; it is multiplied in where a gain goes to the voice.
float ChannelMixer::levelOf(const Channel& c) const {
    const float level = std::min(c.volume, c.maxVolume);
    return c.play ? level * fadeFactor(*c.play) : level;
}

void ChannelMixer::applyGain(int channel) {
    if (ch(channel).play) setVoiceGain(channel, master_ * levelOf(ch(channel)));
}

// op returns 1 for a channel it affected and 0 otherwise, so channel 0 yields a count. An invalid
// number yields -1 without calling op.
template <class Op> int ChannelMixer::forChannels(int channel, Op op) {
    if (channel == 0) {
        int n = 0;
        for (int c = 1; c <= kChannels; ++c) n += op(c);
        return n;
    }
    return valid(channel) ? op(channel) : -1;
}

// Frees the channel at once but only queues the callback, which update() runs later. The channel
// must have a play, and callers halt a voice that is still running first.
void ChannelMixer::finish(int channel, bool completed) {
    Play p = std::move(*ch(channel).play);
    ch(channel).play.reset();
    if (p.onComplete) pending_.emplace_back(std::move(p.onComplete), CompletionEvent{channel, completed});
}

Played ChannelMixer::play(const SoundHandle& sound, PlayOptions options) {
    auto refused = [](PlayRefusal why) { return Played{0, why}; };
    if (!sound || sound->isDisposed() || !owns(*sound)) return refused(PlayRefusal::noSound);
    if (options.loops < -1 || (options.durationMs && *options.durationMs <= 0)) return refused(PlayRefusal::badOptions);
    const int channel = options.channel == 0 ? findFreeChannel() : options.channel;
    // Tested before valid(), which would otherwise report a full mixer as a bad channel.
    if (options.channel == 0 && channel == 0) return refused(PlayRefusal::noFreeChannel);
    if (!valid(channel)) return refused(PlayRefusal::badChannel);
    if (ch(channel).play) return refused(PlayRefusal::channelBusy);

    Play p;
    p.sound = sound;
    p.loops = options.loops;
    if (options.durationMs) p.durationMs = *options.durationMs;
    p.onComplete = std::move(options.onComplete);
    // The clock moves only in update(), so a play counts from the last update's time.
    p.startedAtMs = now_;
    if (options.fadeinMs && *options.fadeinMs > 0) {
        p.fadeFrom = 0;
        p.fadeTo = 1;
        p.fadeLengthMs = *options.fadeinMs;
    }
    Channel& c = ch(channel);
    // The play has to be in place before startVoice, because levelOf reads its fade; otherwise a
    // fade-in would start at full level.
    c.play = std::move(p);
    if (!startVoice(channel, *sound, options.loops, master_ * levelOf(c))) {
        c.play.reset(); // a refused play calls nothing back
        return refused(PlayRefusal::deviceRefused);
    }
    return Played{channel};
}

int ChannelMixer::stop(int channel) {
    return forChannels(channel, [this](int c) {
        if (!ch(c).play) return 0;
        haltVoice(c);
        finish(c, false);
        return 1;
    });
}

int ChannelMixer::pause(int channel) {
    return forChannels(channel, [this](int c) {
        auto& p = ch(c).play;
        if (!p || p->pausedSinceMs) return 0;
        p->pausedSinceMs = now_;
        pauseVoice(c);
        return 1;
    });
}

int ChannelMixer::resume(int channel) {
    return forChannels(channel, [this](int c) {
        auto& p = ch(c).play;
        if (!p || !p->pausedSinceMs) return 0;
        // Banks the finished pause, so playing time goes on from the value it had when the pause
        // began.
        p->pausedMs += now_ - *p->pausedSinceMs;
        p->pausedSinceMs.reset();
        resumeVoice(c);
        return 1;
    });
}

int ChannelMixer::fadeOut(int channel, int ms) {
    return forChannels(channel, [this, ms](int c) {
        auto& p = ch(c).play;
        if (!p) return 0;
        // A paused channel's playing time does not advance, so a fade on it would never reach its
        // end.
        if (ms <= 0 || p->pausedSinceMs) {
            haltVoice(c);
            finish(c, false);
            return 1;
        }
        // Starts from the factor reached so far, so there is no jump in level, and must be read
        // before the fields below change. A fade-out of 400 ms called halfway through a fade-in
        // runs from 0.5 to 0 and is at 0.25 after 200 ms.
        p->fadeFrom = fadeFactor(*p);
        p->fadeTo = 0;
        p->fadeStartMs = playedMs(*p);
        p->fadeLengthMs = ms;
        p->fadingOut = true;
        return 1;
    });
}

bool ChannelMixer::setVolume(int channel, float volume) {
    if (!valid(channel)) return false;
    ch(channel).volume = clampUnit(volume);
    applyGain(channel);
    return true;
}

float ChannelMixer::getVolume(int channel) const { return valid(channel) ? levelOf(ch(channel)) : -1.0f; }

bool ChannelMixer::setMaxVolume(int channel, float volume) {
    if (!valid(channel)) return false;
    ch(channel).maxVolume = clampUnit(volume);
    applyGain(channel);
    return true;
}

float ChannelMixer::getMaxVolume(int channel) const { return valid(channel) ? ch(channel).maxVolume : -1.0f; }

void ChannelMixer::setMasterVolume(float volume) {
    master_ = clampUnit(volume);
    for (int c = 1; c <= kChannels; ++c) applyGain(c);
}

bool ChannelMixer::setPitch(SourceId source, float pitch) {
    // Written as !(pitch > 0) so that NaN is refused too; isfinite refuses infinity.
    if (!valid(source) || !(pitch > 0) || !std::isfinite(pitch)) return false;
    ch(source).pitch = pitch;
    if (pitch != 1 && !pitchLogged_) {
        pitchLogged_ = true;
        logLine("audio: pitch changes are not supported; sounds play at pitch 1");
    }
    return true;
}

float ChannelMixer::getPitch(SourceId source) const { return valid(source) ? ch(source).pitch : -1.0f; }

bool ChannelMixer::rewind(const SoundHandle& sound) {
    if (!sound || sound->isDisposed() || !owns(*sound)) return false;
    for (int c = 1; c <= kChannels; ++c) {
        auto& p = ch(c).play;
        if (!p || p->sound != sound) continue;
        haltVoice(c);
        // A voice that cannot start again ends the play as not completed, while the other channels
        // are still rewound and the result stays true.
        if (!startVoice(c, *sound, p->loops, master_ * levelOf(ch(c)))) {
            finish(c, false);
            continue;
        }
        // The voice was started anew, so a paused channel has to have it paused again.
        if (p->pausedSinceMs) pauseVoice(c);
        // Loops and the time limit count from this point, while startedAtMs and any fade carry on.
        // A 5000 ms sound rewound at 3000 ms of playing time now ends at 8000.
        p->passOriginMs = playedMs(*p);
    }
    return true;
}

void ChannelMixer::dispose(const SoundHandle& sound) {
    if (!sound || sound->isDisposed() || !owns(*sound)) return;
    for (int c = 1; c <= kChannels; ++c) {
        if (ch(c).play && ch(c).play->sound == sound) {
            haltVoice(c);
            finish(c, false);
        }
    }
    // Comes last, once no channel plays the sound. The completions queued above are delivered by
    // the next update.
    release(*sound);
}

bool ChannelMixer::isChannelPlaying(int channel) const {
    return valid(channel) && ch(channel).play && !ch(channel).play->pausedSinceMs;
}
bool ChannelMixer::isChannelPaused(int channel) const {
    return valid(channel) && ch(channel).play && ch(channel).play->pausedSinceMs;
}
bool ChannelMixer::isChannelActive(int channel) const { return valid(channel) && ch(channel).play; }

int ChannelMixer::findFreeChannel() const {
    for (int c = 1; c <= kChannels; ++c)
        if (!ch(c).play) return c;
    return 0;
}

ChannelState ChannelMixer::channelState(int channel) const {
    ChannelState s;
    if (!valid(channel)) return s;
    const Channel& c = ch(channel);
    s.volume = levelOf(c);
    s.maxVolume = c.maxVolume;
    s.pitch = c.pitch;
    if (c.play) {
        s.active = true;
        s.paused = c.play->pausedSinceMs.has_value();
        s.path = c.play->sound->path();
        s.startedAtMs = c.play->startedAtMs;
    }
    return s;
}

void ChannelMixer::update(double nowMs) {
    // A call from inside a completion callback returns here without effect, as does a NaN clock.
    if (delivering_ || std::isnan(nowMs)) return;
    if (nowMs < now_) {
        // A clock reset: keep every play's playing time as it is.
        const double shift = nowMs - now_;
        // Start and pause times move with the clock. If it falls from 10000 to 0, a play begun at
        // 8000 now began at -2000 and still has 2000 ms played.
        for (auto& c : channels_) {
            if (!c.play) continue;
            c.play->startedAtMs += shift;
            if (c.play->pausedSinceMs) *c.play->pausedSinceMs += shift;
        }
    }
    now_ = nowMs;

    constexpr double kNever = std::numeric_limits<double>::infinity();
    std::vector<Ending> endings;
    for (int c = 1; c <= kChannels; ++c) {
        auto& p = ch(c).play;
        if (!p) continue;
        const double played = playedMs(*p);
        const double sincePass = played - p->passOriginMs;
        // Each way a play can end, as the playing time it is due at.
        const double naturalAt = p->loops < 0 ? kNever : p->passOriginMs + p->sound->lengthMs() * (p->loops + 1);
        const double limitAt = p->durationMs ? p->passOriginMs + *p->durationMs : kNever;
        const double fadeAt = p->fadingOut ? p->fadeStartMs + p->fadeLengthMs : kNever;
        // The voice itself says whether the sound has run out; naturalAt only dates that end.
        const bool natural = voiceEnded(c, *p, sincePass);
        const double cutAt = std::min(limitAt, fadeAt);
        // An end within the slack counts as due now instead of waiting a frame. A play that goes
        // on gets its gain refreshed, which is what moves a fade along.
        if (!natural && played + kDueSlackMs < cutAt) {
            applyGain(c);
            continue;
        }
        if (!natural) haltVoice(c);
        // If the sound ran out and a limit or fade was also due, the earlier one dates the end.
        const double dueAt = natural ? std::min(naturalAt, cutAt) : cutAt;
        // Dates the end to when it was due, not to this frame: with a 500 ms limit and 516 ms
        // played at now 1016, it is 1000. The max keeps a voice that ended early from being dated
        // in the future. A sound that runs out during a fade-out still reports false.
        endings.push_back({c, now_ - std::max(0.0, played - dueAt), !p->fadingOut});
    }
    // Callbacks follow the order in which the plays ended, not channel order; ties keep the lower
    // channel first.
    std::stable_sort(endings.begin(), endings.end(), [](const Ending& a, const Ending& b) { return a.atMs < b.atMs; });
    // These join the queue behind completions already waiting from calls such as stop().
    for (const Ending& e : endings) finish(e.channel, e.completed);

    // Clears the flag even if a callback throws, so later updates are not turned away.
    struct Delivering {
        bool& flag;
        explicit Delivering(bool& f) : flag(f) { flag = true; }
        ~Delivering() { flag = false; }
    } guard(delivering_);
    // The queue is tested afresh each time round, so a play stopped by a callback is reported in
    // this same update.
    while (!pending_.empty()) {
        // Taken off the queue before it runs, since the callback may add entries.
        auto [callback, event] = std::move(pending_.front());
        pending_.pop_front();
        callback(event);
    }
}

// Ends all plays without calling anything back, and drops the completions still queued.
void ChannelMixer::shutdown() {
    for (int c = 1; c <= kChannels; ++c) {
        if (!ch(c).play) continue;
        haltVoice(c);
        ch(c).play.reset();
    }
    pending_.clear();
}

} // namespace detail

namespace {

// The owner pointer is only compared, to tell which mixer loaded the sound.
class SilentSound final : public Sound {
public:
    SilentSound(std::string path, bool stream, double lengthMs, const void* owner)
        : Sound(std::move(path), stream, lengthMs), owner_(owner) {}
    const void* owner() const { return owner_; }
    void markDisposed() { disposed_ = true; }

private:
    const void* owner_;
};

// Plays nothing; a voice ends when its playing time reaches the file's length
// times its passes.
class HeadlessMixer final : public detail::ChannelMixer {
public:
    // shutdown() belongs in this destructor: it calls the virtual haltVoice, and by the time the
    // base destructor runs this class's overrides are gone.
    ~HeadlessMixer() override { shutdown(); }
    bool isHeadless() const override { return true; }

protected:
    // Only the length is needed, as no samples are ever played.
    SoundHandle decode(const std::string& path, bool stream) override {
        std::string whyNot;
        const auto ms = detail::probeSoundLengthMs(path, whyNot);
        if (!ms) {
            detail::logLine("audio: cannot load '" + path + "': " + whyNot);
            return nullptr;
        }
        return std::make_shared<SilentSound>(path, stream, *ms, this);
    }
    bool owns(const Sound& sound) const override {
        // The cast gives null for a sound of another mixer type, which is then refused like one
        // from another HeadlessMixer.
        const auto* s = dynamic_cast<const SilentSound*>(&sound);
        return s && s->owner() == this;
    }
    bool startVoice(int, Sound&, int, float) override { return true; }
    void haltVoice(int) override {}
    void pauseVoice(int) override {}
    void resumeVoice(int) override {}
    void setVoiceGain(int, float) override {}
    bool voiceEnded(int, const Play& play, double playedSincePassMs) override {
        // loops counts the extra passes: 1200 ms with loops = 2 ends after 3600 ms. A play with
        // loops = -1 does not end here.
        return play.loops >= 0 && playedSincePassMs + detail::kDueSlackMs >= play.sound->lengthMs() * (play.loops + 1);
    }
    // The cast relies on dispose() having checked owns() first.
    void release(Sound& sound) override { static_cast<SilentSound&>(sound).markDisposed(); }
};

} // namespace

std::unique_ptr<Mixer> createHeadlessMixer() { return std::make_unique<HeadlessMixer>(); }

} // namespace engine::audio
