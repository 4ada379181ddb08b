// The audio manager on the silent mixer: loading on first play, the two
// switches and their storage, cue lists, groups, channels, fades, the Android
// legacy path, the iOS other-audio report, and every warning and error text.
// Sound files are small WAVs written into a temporary resource root.
#include "vokLib/vokAudio.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/FreshContext.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Random.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Services.h"
#include "vokLib/vokDevices.h"

namespace {

namespace fs = std::filesystem;
using engine::audio::Mixer;
using engine::audio::SoundHandle;
using vokAudio::Cue;
using vokAudio::CueList;
using vokAudio::CueListPtr;
using vokAudio::SoundCue;
using vokAudio::SoundGroup;
using vokAudio::SoundGroupPtr;
using vokAudio::StopResult;
using vokAudio::ZQAudio;
using vokAudio::ZQAudioOptions;

// 8 kHz, 8-bit mono: the silent mixer reads the length from the data size.
void writeWav(const fs::path& path, int ms) {
    // The data size follows from the length: 2000 ms gives 8000 * 2000 / 1000 = 16000 bytes, and
    // 100 ms gives 800. Multiplying before dividing keeps lengths under a second from rounding to
    // zero.
    const std::uint32_t rate = 8000;
    const std::uint32_t bytes = rate * static_cast<std::uint32_t>(ms) / 1000;
    std::string out;
    // Writes the low n bytes of v, lowest first, because WAV fields are little-endian whatever the
    // host is. put(8000, 4) yields 40 1F 00 00 in hex.
    auto put = [&out](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    out += "RIFF";
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 for the format chunk with its
    // header, 8 for the data chunk's header, which makes 36, and then the samples.
    put(36 + bytes, 4);
    out += "WAVEfmt ";
    // Length of the format chunk's body, the six fields below: 2 + 2 + 4 + 4 + 2 + 2 = 16.
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(rate, 4);
    put(rate, 4); // bytes per second
    put(1, 2);    // block
    put(8, 2);    // bits
    out += "data";
    put(bytes, 4);
    // 8-bit PCM is unsigned, so silence is the midpoint 128 and not 0.
    out.append(bytes, static_cast<char>(128));
    // The folder must exist before the stream opens, since ofstream creates files but no
    // directories. The stream is a temporary, so the file is flushed and closed by the end of the
    // next statement, before a test can load it.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << out;
}

// Splits captured output so a test can check its first lines and ignore later ones. getline drops
// the newline, and a final newline adds no empty last entry: "x\ny\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Forwards to the platform's mixer and notes the calls a test needs to see.
class RecordingMixer final : public Mixer {
public:
    SoundHandle loadStream(const std::string& path) override { return inner().loadStream(path); }
    SoundHandle loadSound(const std::string& path) override { return inner().loadSound(path); }
    engine::audio::Played play(const SoundHandle& sound, engine::audio::PlayOptions options) override {
        // Forwarding comes first here, unlike in the other recorded calls, because the channel is
        // known only from the answer. Tests can then match "play N" with the channel the manager
        // returned.
        const auto played = inner().play(sound, std::move(options));
        calls.push_back("play " + std::to_string(played.channel));
        return played;
    }
    int stop(int channel) override {
        // Noted before forwarding and whatever the mixer answers, so the list shows what the
        // manager asked for, in the order it asked.
        calls.push_back("stop " + std::to_string(channel));
        return inner().stop(channel);
    }
    int pause(int channel) override { return inner().pause(channel); }
    int resume(int channel) override { return inner().resume(channel); }
    int fadeOut(int channel, int ms) override { return inner().fadeOut(channel, ms); }
    bool setVolume(int channel, float volume) override { return inner().setVolume(channel, volume); }
    float getVolume(int channel) const override { return inner().getVolume(channel); }
    bool setMaxVolume(int channel, float volume) override { return inner().setMaxVolume(channel, volume); }
    float getMaxVolume(int channel) const override { return inner().getMaxVolume(channel); }
    void setMasterVolume(float volume) override {
        calls.push_back("master " + std::to_string(volume));
        inner().setMasterVolume(volume);
    }
    float getMasterVolume() const override { return inner().getMasterVolume(); }
    bool setPitch(engine::audio::SourceId source, float pitch) override { return inner().setPitch(source, pitch); }
    float getPitch(engine::audio::SourceId source) const override { return inner().getPitch(source); }
    bool rewind(const SoundHandle& sound) override {
        // Only the file name is noted, since the resource root is a temporary directory with a
        // different name on each run. A null handle is written as "null" instead of being
        // dereferenced.
        calls.push_back("rewind " + (sound ? fs::path(sound->path()).filename().string() : std::string("null")));
        return inner().rewind(sound);
    }
    void dispose(const SoundHandle& sound) override {
        calls.push_back("dispose " + (sound ? fs::path(sound->path()).filename().string() : std::string("null")));
        inner().dispose(sound);
    }
    bool isChannelPlaying(int channel) const override { return inner().isChannelPlaying(channel); }
    bool isChannelPaused(int channel) const override { return inner().isChannelPaused(channel); }
    bool isChannelActive(int channel) const override { return inner().isChannelActive(channel); }
    int findFreeChannel() const override { return inner().findFreeChannel(); }
    engine::audio::ChannelState channelState(int channel) const override { return inner().channelState(channel); }
    void update(double nowMs) override { inner().update(nowMs); }
    double now() const override { return inner().now(); }
    // Answered here and not forwarded, so the manager sees a headless mixer whatever the inner one
    // reports.
    bool isHeadless() const override { return true; }

    // Hands over the calls noted so far and leaves the list empty, so the next take() shows only
    // what came after. Tests call it once and drop the result to clear setup noise such as the
    // "master" and "play" entries.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;

private:
    // Looked up on every call rather than stored: the fixture's spy is constructed before SetUp
    // makes a context, and reinstall() replaces that context while the spy lives on.
    static Mixer& inner() { return engine::mixer(); }
};

// Gives each test its own resource root, storage directory, silent mixer and default platform
// flags, and puts the process-wide settings back afterwards. A test gets its manager from audio()
// or audioOnSpy(), builds cues with the static helpers, moves game time with advance(), and checks
// the outcome on the engine's mixer as well as on the manager. The manager depends on the context,
// so it is destroyed first wherever either is replaced.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "hf-audio-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs the string's own writable
        // buffer. A null answer is a fatal failure, and gtest then skips the test body.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Resource root and platform flags are shared by the whole process. They are saved before
        // the lines below change them, so that TearDown can restore them.
        savedRoot_ = engine::resourceRoot();
        savedPlatform_ = platform();
        // Back to default flags, so a test that sets android or ios affects no other. Tests set a
        // flag before calling audio(), because the manager may consult it while being created.
        platform() = vokDevices::Platform{};
        engine::setResourceRoot((dir_ / "res").string());
        useDataDir(dir_ / "data");
        // A fixed seed makes random cue lists pick the same members on every run. Tests about
        // randomness seed again themselves.
        engine::seedRandom(7);
        // Two seconds outlasts the game time most tests let pass, so these sounds end only when
        // something stops them. short.wav, at 100 ms, is for tests that need a natural end.
        for (const char* name : {"a.wav", "b.wav", "c.wav", "music.wav"}) writeWav(dir_ / "res" / "snd" / name, 2000);
        writeWav(dir_ / "res" / "snd" / "short.wav", 100);
    }
    // Teardown runs in reverse of the setup: the manager while its mixer still exists, then the
    // context with its storage, then the shared settings, and the files last.
    void TearDown() override {
        manager_.reset();
        context_.reset();
        engine::setResourceRoot(savedRoot_);
        platform() = savedPlatform_;
        // With an error code, remove_all reports a failure instead of throwing, so a leftover file
        // cannot fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Replaces the fixture's manager and returns the new one. A reference from an earlier call
    // dangles after this. The old manager is destroyed first; assignment alone would build the new
    // one while the old was still alive, and both would act on one mixer.
    ZQAudio& audio(ZQAudioOptions options = {}) {
        manager_.reset();
        manager_ = std::make_unique<ZQAudio>(std::move(options));
        return *manager_;
    }
    // The spy is a fixture member declared ahead of manager_, so it outlives the manager that
    // keeps a pointer to it.
    ZQAudio& audioOnSpy() { return audio({.mixer = &spy}); }
    // Fresh storage and mixer under dir_/name; the manager goes first, with its sounds.
    void reinstall(const std::string& name) {
        // Table tests pass the case's text as the directory name. Two cases with the same text
        // would share saved switches, and the text must be usable as a file name.
        manager_.reset();
        useDataDir(dir_ / name);
    }
    // A context of its own with storage in dir (and the silent mixer).
    void useDataDir(const fs::path& dir) {
        // The explicit reset ends the old context before the argument for the new one is built.
        // With emplace alone the argument would be evaluated first, while the old context was
        // still in place.
        context_.reset();
        context_.emplace(testing_support::withDataDir(dir.string()));
    }
    // Optional so that a test can end one context and start another halfway through, which the
    // switch tests do to get empty storage for each case.
    std::optional<testing_support::FreshContext> context_;

    // Each call makes a new cue, and cues are compared by pointer: effect("a.wav") twice gives two
    // different cues for one file. A test that wants to stop or query a cue has to keep the
    // pointer. The file is set last and replaces one given in fields.
    static Cue effect(const std::string& name, SoundCue fields = {}) {
        fields.file = "snd/" + name;
        return std::make_shared<SoundCue>(std::move(fields));
    }
    // A cue ruled by the music switch, looping endlessly through loops = -1. As with effect(),
    // each call is a different cue.
    static Cue music(const std::string& name = "music.wav") {
        return effect(name, {.isBackground = true, .loops = -1});
    }
    // Without a mode, or with "shuffle", the tests expect random picks; "sequentialLoop" plays the
    // members in order.
    static CueListPtr list(std::vector<Cue> members, std::optional<std::string> mode = std::nullopt) {
        return std::make_shared<CueList>(CueList{.members = std::move(members), .mode = std::move(mode)});
    }
    // The set is keyed by pointer, so a group covers the very cues given, not other cues that name
    // the same file.
    static SoundGroupPtr group(std::set<Cue> cues) { return std::make_shared<SoundGroup>(std::move(cues)); }

    // The engine's own mixer even when the manager runs on the spy. The spy forwards to it, so
    // channel state read here is right in both setups.
    static Mixer& mixer() { return engine::mixer(); }
    // Runs frames until the mixer has been updated ms of game time later.
    static void advance(double ms) {
        // Time moves in whole frames, so the loop may stop up to a frame late and tests leave room
        // for that. The small tolerance keeps a rounding error just below the target from costing
        // an extra frame.
        const double target = mixer().now() + ms;
        while (mixer().now() + 1e-6 < target) engine::runtime().step();
    }
    // Channels the mixer is playing the file on, the manager's or not.
    static std::vector<int> mixerChannelsPlaying(const std::string& name) {
        // Channels are numbered from 1 to kChannels inclusive; 0 is what a failed play returns.
        // File names are compared without their folder, so sounds played past the manager, as by
        // Android's legacy service, are found too.
        std::vector<int> out;
        for (int c = 1; c <= engine::audio::kChannels; ++c)
            if (mixer().isChannelActive(c) && fs::path(mixer().channelState(c).path).filename() == name)
                out.push_back(c);
        return out;
    }
    // Empty when the key was never written, which lets tests tell "not saved" from "saved as
    // false".
    static std::optional<engine::StoredValue> stored(const std::string& key) { return engine::preference().get(key); }

    fs::path dir_;
    RecordingMixer spy;

private:
    std::unique_ptr<ZQAudio> manager_;
    std::string savedRoot_;
    vokDevices::Platform savedPlatform_;
};

// The warning expected when a cue is played before it is loaded. It quotes the file as the cue
// names it, not the full path, and leaves out the newline so callers can append more text.
std::string notLoaded(const std::string& file) {
    return "WARNING : ZQAudio : playSound - playing sound was not loaded (will load sound file: '" + file + "')";
}
// Has no space before its first colon, unlike the other warnings. The tests compare the exact
// text, so the difference matters.
const std::string kFailedPlay = "WARNING: ZQAudio : playSound - Failed on audio.play!";

// --- loading ---------------------------------------------------------------------

TEST_F(AudioTest, FirstPlayWarnsAndLoadsLaterPlaysSayNothing) {
    // A cue that was never played or loaded answers false, not an empty optional; the empty answer
    // is kept for a null cue.
    ZQAudio& a = audio();
    const Cue button = effect("a.wav");
    EXPECT_EQ(a.soundIsLoaded(button), false);

    testing::internal::CaptureStdout();
    const auto first = a.playSound(button);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), notLoaded("snd/a.wav") + "\n");
    ASSERT_TRUE(first.has_value());
    EXPECT_GE(first->channel, 1);
    EXPECT_EQ(first->source, first->channel);
    EXPECT_EQ(a.soundIsLoaded(button), true);
    // The channel map holds the cue itself, so finding the same pointer shows the play was filed
    // under this cue.
    EXPECT_EQ(a.channelMap().at(first->channel), button);

    testing::internal::CaptureStdout();
    const auto second = a.playSound(button);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->channel, first->channel) << "the first play is still going";
}

// Two cues for one file stay separate: the first play does not mark the other as loaded, and
// stopping one leaves the other's channel and map entry alone.
TEST_F(AudioTest, CuesNamingOneFileAreLoadedAndStoppedApart) {
    ZQAudio& a = audio();
    const Cue one = effect("a.wav"), other = effect("a.wav");
    const auto p1 = a.playSound(one);
    EXPECT_EQ(a.soundIsLoaded(other), false) << "loading is per cue, not per file";
    const auto p2 = a.playSound(other);
    ASSERT_TRUE(p1 && p2);

    const auto stopped = a.stopSound(one);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->count, 1);
    EXPECT_FALSE(mixer().isChannelActive(p1->channel));
    EXPECT_TRUE(mixer().isChannelActive(p2->channel));
    EXPECT_EQ(a.channelMap().count(p2->channel), 1u);
}

TEST_F(AudioTest, LoadSoundReturnsTheSoundOnceAndLoadSoundGroupLoadsEveryCue) {
    ZQAudio& a = audio();
    const Cue fx = effect("a.wav"), bg = music();
    const auto loaded = a.loadSound(fx);
    ASSERT_TRUE(loaded.has_value());
    // loadSound answers with a variant inside an optional. The pointer is null if the variant
    // holds another kind of sound, and the second test also rejects an empty handle.
    const auto* handle = std::get_if<SoundHandle>(&*loaded);
    ASSERT_TRUE(handle && *handle);
    EXPECT_FALSE((*handle)->isStream());
    EXPECT_FALSE(a.loadSound(fx).has_value()) << "already loaded: nothing";

    const Cue b = effect("b.wav");
    a.loadSoundGroup(group({bg, b}));
    EXPECT_EQ(a.soundIsLoaded(bg), true);
    EXPECT_EQ(a.soundIsLoaded(b), true);
    // music() makes a new cue here, so it still has to load although bg names the same file and is
    // loaded already.
    const auto again = a.loadSound(music());
    ASSERT_TRUE(again && std::get_if<SoundHandle>(&*again));
    EXPECT_TRUE(std::get<SoundHandle>(*again)->isStream()) << "background cues load as streams";
}

// A failed play is told apart from a refused one: the result is present but its channel is 0,
// while a muted or switched-off cue returns nothing. The cue was not loaded, so the load warning
// comes first and the failure follows it.
TEST_F(AudioTest, UnreadableFileIsNotLoadedAndItsPlayFails) {
    ZQAudio& a = audio();
    const Cue missing = effect("nowhere.wav");
    testing::internal::CaptureStdout();
    const auto played = a.playSound(missing);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), notLoaded("snd/nowhere.wav") + "\n" + kFailedPlay + "\n");
    ASSERT_TRUE(played.has_value());
    EXPECT_EQ(played->channel, 0);
    EXPECT_TRUE(a.channelMap().empty());
    EXPECT_EQ(a.soundIsLoaded(missing), false);
}

TEST_F(AudioTest, StopWithUnloadDisposesAndTheNextPlayLoadsAgain) {
    ZQAudio& a = audioOnSpy();
    const Cue fx = effect("a.wav");
    a.playSound(fx);
    spy.take();
    const auto r = a.stopSound(fx, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count, 1);
    // The order matters: the channel is stopped before its sound is disposed, so nothing is
    // playing a sound that is being released. The exact list also shows that this effect is not
    // rewound.
    EXPECT_EQ(spy.take(), (std::vector<std::string>{"stop 1", "dispose a.wav"}));
    EXPECT_EQ(a.soundIsLoaded(fx), false);
    testing::internal::CaptureStdout();
    a.playSound(fx);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), notLoaded("snd/a.wav") + "\n");
}

TEST_F(AudioTest, CreationSetsTheMasterVolumeToOne) {
    // Set on the engine's mixer directly, past the spy, so the list checked below holds just the
    // manager's own call. std::to_string prints six decimals, hence "1.000000".
    mixer().setMasterVolume(0.25f);
    audioOnSpy();
    EXPECT_EQ(spy.take(), (std::vector<std::string>{"master 1.000000"}));
    EXPECT_FLOAT_EQ(mixer().getMasterVolume(), 1.0f);
}

// --- switches --------------------------------------------------------------------

TEST_F(AudioTest, SwitchOffKeepsItsCuesSilentAndUnloaded) {
    struct Case {
        const char* what;
        bool background;
    };
    for (const Case& c : {Case{"music with bgm off", true}, Case{"effect with sfx off", false}}) {
        SCOPED_TRACE(c.what);
        // setEnableBgm(false) is saved at once, so without fresh storage the second case would
        // start with music switched off.
        reinstall(c.what);
        ZQAudio& a = audio();
        // Both cues are chosen from the case: the first belongs to the switch being turned off,
        // the second to the one left on. The second uses another file, so the first stays clearly
        // unloaded.
        const Cue off = c.background ? music() : effect("a.wav");
        const Cue on = c.background ? effect("b.wav") : music("b.wav");
        if (c.background) a.setEnableBgm(false);
        else a.setEnableSfx(false);

        testing::internal::CaptureStdout();
        const auto played = a.playSound(off);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing is loaded, so nothing is said";
        EXPECT_FALSE(played.has_value());
        EXPECT_EQ(a.soundIsLoaded(off), false);
        EXPECT_TRUE(a.channelMap().empty());
        EXPECT_TRUE(a.playSound(on).has_value()) << "the other switch is still on";
    }
}

// Turning the music switch off works like stopping each music cue: the channel is stopped, the
// stream rewound and the map entry removed, while the sound stays loaded. Turning it on again only
// allows later plays.
TEST_F(AudioTest, MusicSwitchOffStopsAndRewindsOnStartsNothing) {
    ZQAudio& a = audioOnSpy();
    const Cue gameMusic = music();
    const Cue fx = effect("a.wav");
    const auto m = a.playSound(gameMusic);
    const auto f = a.playSound(fx);
    ASSERT_TRUE(m && f);
    advance(300);
    spy.take();

    a.setEnableBgm(false);
    EXPECT_EQ(spy.take(), (std::vector<std::string>{"stop " + std::to_string(m->channel), "rewind music.wav"}));
    EXPECT_FALSE(mixer().isChannelActive(m->channel));
    EXPECT_EQ(a.channelMap().count(m->channel), 0u);
    EXPECT_TRUE(mixer().isChannelActive(f->channel)) << "effects are not the music switch's";
    EXPECT_EQ(a.soundIsLoaded(gameMusic), true) << "switching off does not unload";

    a.setEnableBgm(true);
    EXPECT_EQ(spy.take(), std::vector<std::string>{}) << "turning on plays nothing";
    EXPECT_TRUE(mixerChannelsPlaying("music.wav").empty());

    const auto again = a.playSound(gameMusic);
    ASSERT_TRUE(again && again->channel);
    // No frame has run since the play, so a start time equal to now means the music began afresh
    // and did not carry on from 300 ms.
    EXPECT_DOUBLE_EQ(mixer().channelState(again->channel).startedAtMs, mixer().now());
}

// The counterpart of the music switch test: the effect's channel ends and the music goes on.
TEST_F(AudioTest, EffectsSwitchOffStopsEffectsOnly) {
    ZQAudio& a = audio();
    const auto m = a.playSound(music());
    const auto f = a.playSound(effect("a.wav"));
    ASSERT_TRUE(m && f);
    a.setEnableSfx(false);
    EXPECT_FALSE(mixer().isChannelActive(f->channel));
    EXPECT_TRUE(mixer().isChannelActive(m->channel));
}

TEST_F(AudioTest, SetEnableWritesOnlyOnAChangeOrWhenForced) {
    struct Case {
        const char* what;
        bool music;
        bool value;
        bool force;
        // What storage should hold afterwards; empty means the key must not exist at all.
        std::optional<bool> written;
    };
    // Both switches start on because storage is empty. Setting one to true again changes nothing
    // and is not saved unless forced; setting it to false is a change and is saved without force.
    const Case cases[] = {
        {"sfx on while on", false, true, false, std::nullopt},
        {"sfx on while on, forced", false, true, true, true},
        {"sfx off", false, false, false, false},
        {"bgm on while on", true, true, false, std::nullopt},
        {"bgm on while on, forced", true, true, true, true},
        {"bgm off", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reinstall(c.what);
        ZQAudio& a = audio();
        const char* key = c.music ? "bgmEnabled" : "sfxEnabled";
        if (c.music) a.setEnableBgm(c.value, c.force);
        else a.setEnableSfx(c.value, c.force);
        const auto value = stored(key);
        // A skipped write has to leave no key behind, not merely the old value, so the test asks
        // whether the key exists.
        if (!c.written) {
            EXPECT_FALSE(value.has_value());
        } else {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(std::get<bool>(*value), *c.written);
            // Saved at once: a fresh read of the file sees it.
            engine::Storage reread((dir_ / c.what).string());
            // This second Storage object reads the directory itself. Finding the key shows the
            // value reached the disk and not just the live preference object.
            ASSERT_TRUE(reread.get(key).has_value());
            EXPECT_EQ(std::get<bool>(*reread.get(key)), *c.written);
        }
        // Holds for all six rows: the switch takes the requested value whether or not it was
        // written.
        EXPECT_EQ(c.music ? a.getEnableBgm() : a.getEnableSfx(), c.value);
    }
}

// A missing key counts as on. Only a stored boolean false switches off: the 0.0 row shows that a
// number is not converted, so it leaves the music on.
TEST_F(AudioTest, SwitchesAreReadFromStorageAtCreation) {
    struct Case {
        const char* what;
        std::optional<engine::StoredValue> bgm, sfx;
        bool bgmOn, sfxOn;
    };
    const Case cases[] = {
        {"both absent", std::nullopt, std::nullopt, true, true},
        {"bgm saved off", false, std::nullopt, false, true},
        {"sfx saved off", std::nullopt, false, true, false},
        {"both saved off", false, false, false, false},
        {"both saved on", true, true, true, true},
        {"a stored number is not false", 0.0, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reinstall(c.what);
        if (c.bgm) engine::preference().set("bgmEnabled", *c.bgm);
        if (c.sfx) engine::preference().set("sfxEnabled", *c.sfx);
        // Everything in storage is compared before and after creation, so a default written back
        // for a missing key would show up as well as a changed value.
        const auto before = engine::preference().all();
        ZQAudio& a = audio();
        EXPECT_EQ(a.getEnableBgm(), c.bgmOn);
        EXPECT_EQ(a.getEnableSfx(), c.sfxOn);
        // The public fields have to agree with the getters right after construction.
        EXPECT_EQ(a.isBgmEnabled, c.bgmOn);
        EXPECT_EQ(a.isSfxEnabled, c.sfxOn);
        EXPECT_EQ(engine::preference().all(), before) << "reading writes nothing";
        // init re-reads what storage holds now.
        engine::preference().set("bgmEnabled", !c.bgmOn);
        // Stores the opposite of the current state and reads it again, so the result cannot be
        // right by chance: initEnableBgm must return the new value and the getter must follow it.
        EXPECT_EQ(a.initEnableBgm(), !c.bgmOn);
        EXPECT_EQ(a.getEnableBgm(), !c.bgmOn);
    }
}

// --- playing and stopping --------------------------------------------------------

TEST_F(AudioTest, StoppedMusicStartsFromTheBeginningWhenPlayedAgain) {
    ZQAudio& a = audioOnSpy();
    const Cue gameMusic = music();
    const auto first = a.playSound(gameMusic);
    ASSERT_TRUE(first && first->channel);
    advance(500);
    spy.take();
    const auto stopped = a.stopSound(gameMusic);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->count, 1);
    EXPECT_TRUE(stopped->ok);
    // Background streams are rewound after the stop. Without that a stream could carry on from
    // where it was cut, here about 500 ms in.
    EXPECT_EQ(spy.take(), (std::vector<std::string>{"stop " + std::to_string(first->channel), "rewind music.wav"}));
    EXPECT_TRUE(a.channelMap().empty());

    // Time passes between the stop and the second play, so the start time compared below cannot be
    // the one left from the first play.
    advance(100);
    const auto second = a.playSound(gameMusic);
    ASSERT_TRUE(second && second->channel);
    EXPECT_DOUBLE_EQ(mixer().channelState(second->channel).startedAtMs, mixer().now());
}

// One call ends all the channels playing the cue. The count is per channel, so two plays of one
// cue give 2.
TEST_F(AudioTest, OneStopSoundStopsACueOnEveryChannel) {
    ZQAudio& a = audio();
    const Cue fx = effect("a.wav");
    const auto p1 = a.playSound(fx), p2 = a.playSound(fx);
    ASSERT_TRUE(p1 && p2);
    ASSERT_NE(p1->channel, p2->channel);
    const auto r = a.stopSound(fx);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count, 2);
    EXPECT_TRUE(r->ok);
    EXPECT_FALSE(mixer().isChannelActive(p1->channel));
    EXPECT_FALSE(mixer().isChannelActive(p2->channel));
    EXPECT_TRUE(a.channelMap().empty());
}

// The manager does not clear an entry when a sound runs out: after 200 ms the 100 ms file is over,
// yet the map still names its cue. stopSound removes the stale entry, counts nothing and still
// reports ok. Code reading channelMap() must not take an entry as proof that something is playing.
TEST_F(AudioTest, ASoundThatEndsByItselfKeepsItsEntryAndStopsNothing) {
    ZQAudio& a = audio();
    const Cue fx = effect("short.wav");
    const auto p = a.playSound(fx);
    ASSERT_TRUE(p && p->channel);
    advance(200);
    EXPECT_FALSE(mixer().isChannelActive(p->channel));
    EXPECT_EQ(a.channelMap().at(p->channel), fx);
    const auto r = a.stopSound(fx);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count, 0);
    EXPECT_TRUE(r->ok);
    EXPECT_TRUE(a.channelMap().empty());
}

// The cue's channel list is tried from the front: the first play takes 3, the second finds 3 busy
// and takes 5, and the third has none left. It then fails with channel 0 rather than using a free
// channel outside the list, and the map keeps its two entries.
TEST_F(AudioTest, CandidateChannelsAreTriedInOrder) {
    ZQAudio& a = audio();
    const Cue fx = effect("a.wav", {.channel = {3, 5}});
    const auto p1 = a.playSound(fx);
    const auto p2 = a.playSound(fx);
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(p1->channel, 3);
    EXPECT_EQ(p2->channel, 5);

    testing::internal::CaptureStdout();
    const auto p3 = a.playSound(fx);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kFailedPlay + "\n");
    ASSERT_TRUE(p3.has_value());
    EXPECT_EQ(p3->channel, 0);
    EXPECT_EQ(a.channelMap().size(), 2u);

    // A list with one channel works the same way; 7 is free, so the play gets exactly that.
    const auto single = a.playSound(effect("b.wav", {.channel = {7}}));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->channel, 7);
}

// The volume given to playSound becomes the channel's maximum too. With a start at 0.5, a later
// 0.2 is applied as it stands, while 0.9 is held down to 0.5. Pitch is read through the play's
// source instead of its channel.
TEST_F(AudioTest, VolumeIsTheChannelsCeilingAndPitchIsTheSources) {
    ZQAudio& a = audio();
    const Cue fx = effect("a.wav");
    const auto p = a.playSound(fx, 0.5, 1.5);
    ASSERT_TRUE(p && p->channel);
    EXPECT_FLOAT_EQ(mixer().getVolume(p->channel), 0.5f);
    EXPECT_FLOAT_EQ(mixer().getMaxVolume(p->channel), 0.5f);
    EXPECT_FLOAT_EQ(mixer().getPitch(p->source), 1.5f);

    a.setSoundVolume(fx, 0.2);
    EXPECT_FLOAT_EQ(mixer().getVolume(p->channel), 0.2f);
    a.setSoundVolume(fx, 0.9);
    EXPECT_FLOAT_EQ(mixer().getVolume(p->channel), 0.5f) << "the maximum set at the start stays";
}

TEST_F(AudioTest, LoopsDurationAndTheListenerGoToTheMixer) {
    ZQAudio& a = audio();
    std::vector<engine::audio::CompletionEvent> ends;
    // The listener keeps a reference to ends, so ends has to live as long as frames can still
    // report a finished sound.
    auto listener = [&ends](const engine::audio::CompletionEvent& e) { ends.push_back(e); };
    // loops counts the repeats after the first pass, so 2 means 3 * 100 = 300 ms. The other cue's
    // duration of 200 cuts its 2000 ms file short.
    const auto looped = a.playSound(effect("short.wav", {.loops = 2}), 1, 1, listener);
    const auto limited = a.playSound(effect("a.wav", {.duration = 200}), 1, 1, listener);
    ASSERT_TRUE(looped && limited);
    advance(250);
    EXPECT_TRUE(mixer().isChannelActive(looped->channel)) << "three passes of 100 ms";
    EXPECT_FALSE(mixer().isChannelActive(limited->channel));
    advance(100);
    EXPECT_FALSE(mixer().isChannelActive(looped->channel));
    // Events arrive in the order the sounds end: the limited one at 200 ms, the looped one at 300.
    // Reaching the duration limit counts as completed, not as an interruption.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].channel, limited->channel);
    EXPECT_EQ(ends[1].channel, looped->channel);
    EXPECT_TRUE(ends[0].completed && ends[1].completed);
}

TEST_F(AudioTest, PauseAndResumeEveryChannelOfACue) {
    ZQAudio& a = audio();
    const Cue fx = effect("a.wav");
    const auto p1 = a.playSound(fx), p2 = a.playSound(fx), other = a.playSound(effect("b.wav"));
    ASSERT_TRUE(p1 && p2 && other);
    a.pauseSound(fx);
    EXPECT_TRUE(mixer().isChannelPaused(p1->channel));
    EXPECT_TRUE(mixer().isChannelPaused(p2->channel));
    EXPECT_TRUE(mixer().isChannelPlaying(other->channel));
    a.resumeSound(fx);
    EXPECT_TRUE(mixer().isChannelPlaying(p1->channel));
    EXPECT_TRUE(mixer().isChannelPlaying(p2->channel));
}

TEST_F(AudioTest, StopBgmSfxAllAddUpTheirStops) {
    ZQAudio& a = audio();
    const Cue bg = music(), fx = effect("a.wav"), idle = effect("b.wav");
    a.playSound(bg);
    a.playSound(fx);
    a.playSound(fx);
    a.loadSound(idle);

    // The effect is on two channels and the idle cue on none, so the sum is 2 and ok stays true; a
    // loaded cue with nothing to stop does not spoil the result.
    const StopResult sfx = a.stopSfx();
    EXPECT_EQ(sfx.count, 2);
    EXPECT_TRUE(sfx.ok);
    EXPECT_EQ(mixerChannelsPlaying("music.wav").size(), 1u);

    a.playSound(fx);
    const StopResult all = a.stopAll(true);
    // One effect channel and one music channel make 2. Unloading also reaches the idle cue, which
    // was loaded but never played, so the loaded cues are covered and not just those in the
    // channel map.
    EXPECT_EQ(all.count, 2);
    EXPECT_TRUE(all.ok);
    EXPECT_TRUE(a.channelMap().empty());
    for (const Cue& c : {bg, fx, idle}) EXPECT_EQ(a.soundIsLoaded(c), false);

    // Nothing is loaded any more, and an empty sum still reports ok. A list that never played
    // reports false instead.
    const StopResult none = a.stopBgm();
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(none.ok);
}

TEST_F(AudioTest, ChannelOperations) {
    ZQAudio& a = audio();
    const auto p1 = a.playSound(effect("a.wav"));
    const auto p2 = a.playSound(effect("b.wav"));
    const auto p3 = a.playSound(effect("c.wav"));
    ASSERT_TRUE(p1 && p2 && p3);

    const StopResult paused = a.pauseChannels({p1->channel, p2->channel, 40});
    EXPECT_EQ(paused.count, 2) << "channel 40 answers -1 and is left out";
    EXPECT_TRUE(paused.ok);
    // Pausing keeps the map entries, so the channels can still be resumed or stopped later.
    EXPECT_EQ(a.channelMap().size(), 3u);
    EXPECT_EQ(a.resumeChannels({p1->channel}).count, 1);
    EXPECT_TRUE(mixer().isChannelPlaying(p1->channel));

    // One of the three channels is still paused from above; pausing it again does no harm, and the
    // resume below brings all three back.
    a.pauseAllChannels();
    for (int c : {p1->channel, p2->channel, p3->channel}) EXPECT_TRUE(mixer().isChannelPaused(c));
    a.resumeAllChannels();
    for (int c : {p1->channel, p2->channel, p3->channel}) EXPECT_TRUE(mixer().isChannelPlaying(c));

    // Two real stops are counted, and channel 40 neither adds to the count nor turns ok false. The
    // entries of the stopped channels go at once, leaving 3 - 2 = 1.
    const StopResult stopped = a.stopChannels({p2->channel, p3->channel, 40});
    EXPECT_EQ(stopped.count, 2);
    EXPECT_TRUE(stopped.ok);
    EXPECT_EQ(a.channelMap().size(), 1u);
    EXPECT_EQ(a.channelMap().count(p1->channel), 1u);
}

// --- cue lists -------------------------------------------------------------------

TEST_F(AudioTest, SequentialListWrapsAndStartsOverAfterAStop) {
    ZQAudio& a = audio();
    const Cue c1 = effect("a.wav"), c2 = effect("b.wav"), c3 = effect("c.wav");
    const CueListPtr seq = list({c1, c2, c3}, "sequentialLoop");
    // Plays the list once and names the member it chose by looking up the returned channel; null
    // stands for a play that started nothing.
    auto next = [&]() -> Cue {
        const auto p = a.playSound(seq);
        return p && p->channel ? a.channelMap().at(p->channel) : nullptr;
    };
    EXPECT_EQ(next(), c1);
    EXPECT_EQ(next(), c2);
    EXPECT_EQ(next(), c3);
    EXPECT_EQ(next(), c1);
    EXPECT_EQ(next(), c2);

    // The five plays were a, b, c, a, b. The list's last choice is b, so its two channels stop
    // while two of a and one of c go on. Stopping also clears the list's position, so the next
    // play is c1 and not c3.
    const auto r = a.stopSound(seq);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count, 2) << "the member chosen last is stopped, on both its channels";
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(mixerChannelsPlaying("b.wav").size(), 0u);
    EXPECT_EQ(mixerChannelsPlaying("a.wav").size(), 2u);
    EXPECT_EQ(mixerChannelsPlaying("c.wav").size(), 1u);
    EXPECT_EQ(next(), c1);
}

// With no member chosen there is nothing to stop, and ok is false. That differs from a known cue
// that is not playing, which gives 0 with ok true. Both modes behave alike.
TEST_F(AudioTest, StoppingAListNeverPlayedReturnsZeroFalse) {
    ZQAudio& a = audio();
    for (const auto& mode : {std::optional<std::string>("sequentialLoop"), std::optional<std::string>()}) {
        const auto r = a.stopSound(list({effect("a.wav"), effect("b.wav")}, mode));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->count, 0);
        EXPECT_FALSE(r->ok);
    }
}

// A random list does not pick the same member twice running, so with two members only the other
// one is left each time. Several seeds show that this is a rule and not one lucky sequence.
TEST_F(AudioTest, RandomListOfTwoAlternatesStrictly) {
    for (std::uint64_t seed : {1u, 2u, 3u, 99u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        engine::seedRandom(seed);
        ZQAudio& a = audio();
        const Cue c1 = effect("a.wav"), c2 = effect("b.wav");
        const CueListPtr pick = list({c1, c2}, "shuffle");
        // Starts null, so the first comparison passes whichever member is chosen; the rule is
        // tested from the second play on.
        Cue previous;
        for (int i = 0; i < 12; ++i) {
            const auto p = a.playSound(pick);
            ASSERT_TRUE(p && p->channel);
            const Cue chosen = a.channelMap().at(p->channel);
            EXPECT_TRUE(chosen == c1 || chosen == c2);
            EXPECT_NE(chosen, previous) << "play " << i;
            previous = chosen;
            // Stops by channel, not through the list: stopSound on a list can clear its memory of
            // the last pick, which is what this test depends on. It also frees the channel for the
            // next of the twelve plays.
            a.stopChannels({p->channel});
        }
    }
}

// Each round uses a new manager and a new list, so every pick is a first one. The seeds are fixed,
// so the outcome is repeatable: over 40 of them each of the three positions has to turn up at
// least once.
TEST_F(AudioTest, RandomListsFirstPickCanBeAnyMember) {
    std::set<int> firsts;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        engine::seedRandom(seed);
        ZQAudio& a = audio();
        const std::vector<Cue> members{effect("a.wav"), effect("b.wav"), effect("c.wav")};
        const auto p = a.playSound(list(members));
        ASSERT_TRUE(p && p->channel);
        const Cue chosen = a.channelMap().at(p->channel);
        for (int i = 0; i < 3; ++i)
            if (members[static_cast<std::size_t>(i)] == chosen) firsts.insert(i);
        a.stopAll();
    }
    EXPECT_EQ(firsts, (std::set<int>{0, 1, 2}));
}

// The rule against repeating the last pick cannot apply here, since it would leave nothing to
// choose. All three plays must return the one member.
TEST_F(AudioTest, OneMemberRandomListPlaysItsMember) {
    ZQAudio& a = audio();
    const Cue only = effect("a.wav");
    const CueListPtr single = list({only});
    for (int i = 0; i < 3; ++i) {
        const auto p = a.playSound(single);
        ASSERT_TRUE(p && p->channel);
        EXPECT_EQ(a.channelMap().at(p->channel), only);
    }
}

TEST_F(AudioTest, EndlessMusicChosenLastPlaysAgainUntilTheListIsStopped) {
    ZQAudio& a = audio();
    const Cue fx = effect("a.wav"), endless = music();
    const CueListPtr seq = list({fx, endless}, "sequentialLoop");
    std::vector<Cue> played;
    for (int i = 0; i < 4; ++i) {
        const auto p = a.playSound(seq);
        ASSERT_TRUE(p && p->channel);
        played.push_back(a.channelMap().at(p->channel));
    }
    // The list stays on a member that loops endlessly: the first play gives fx, the second reaches
    // the music, and later plays repeat it instead of wrapping to fx.
    EXPECT_EQ(played, (std::vector<Cue>{fx, endless, endless, endless}));
    const auto r = a.stopSound(seq);
    ASSERT_TRUE(r);
    // The music was started three times and each play has its own channel, so three are stopped.
    // Stopping the list also releases it from the endless member, and the next play is fx again.
    EXPECT_EQ(r->count, 3);
    const auto p = a.playSound(seq);
    ASSERT_TRUE(p && p->channel);
    EXPECT_EQ(a.channelMap().at(p->channel), fx);
}

// The position moves when a member is chosen, before it is known whether that member may sound.
// The refused play used up c1, so the next play gives c2.
TEST_F(AudioTest, ListAdvancesEvenWhenItsMemberStaysSilent) {
    ZQAudio& a = audio();
    const Cue c1 = effect("a.wav"), c2 = effect("b.wav");
    const CueListPtr seq = list({c1, c2}, "sequentialLoop");
    a.setEnableSfx(false);
    EXPECT_FALSE(a.playSound(seq).has_value());
    a.setEnableSfx(true);
    const auto p = a.playSound(seq);
    ASSERT_TRUE(p && p->channel);
    EXPECT_EQ(a.channelMap().at(p->channel), c2);
}

TEST_F(AudioTest, RotationMemoryDoesNotKeepAListAlive) {
    ZQAudio& a = audio();
    CueListPtr seq = list({effect("a.wav"), effect("b.wav")}, "sequentialLoop");
    a.playSound(seq);
    // The weak pointer watches the list without owning it. Once seq is released it expires only if
    // the manager kept no owning pointer of its own.
    const std::weak_ptr<CueList> watch = seq;
    seq.reset();
    EXPECT_TRUE(watch.expired());
    // A new list, maybe at the same address, starts at its first member.
    const Cue first = effect("c.wav");
    const CueListPtr fresh = list({first, effect("a.wav")}, "sequentialLoop");
    const auto p = a.playSound(fresh);
    ASSERT_TRUE(p && p->channel);
    EXPECT_EQ(a.channelMap().at(p->channel), first);
}

// A list with no members returns nothing in either mode and prints no warning, unlike a null list.
TEST_F(AudioTest, EmptyListPlaysNothing) {
    ZQAudio& a = audio();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(a.playSound(list({})).has_value());
    EXPECT_FALSE(a.playSound(list({}, "sequentialLoop")).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// --- groups ----------------------------------------------------------------------

TEST_F(AudioTest, MutedGroupStopsAndStaysSilentUntilUnmuted) {
    ZQAudio& a = audio();
    const Cue fx = effect("a.wav"), outside = effect("b.wav");
    const SoundGroupPtr g = group({fx});
    // Played before muting, so the cue is both loaded and audible when the group goes silent.
    const auto before = a.playSound(fx);
    ASSERT_TRUE(before && before->channel);

    a.muteGroup(g);
    EXPECT_FALSE(mixer().isChannelActive(before->channel));
    EXPECT_EQ(a.mutedGroups.count(g), 1u);
    // The cue is refused because it belongs to a muted group; the cue outside the group plays as
    // usual.
    EXPECT_FALSE(a.playSound(fx).has_value());
    EXPECT_TRUE(a.playSound(outside).has_value());
    EXPECT_EQ(a.soundIsLoaded(fx), true) << "muting stops without unloading";

    a.unmuteGroup(g);
    EXPECT_TRUE(a.mutedGroups.empty());
    EXPECT_TRUE(a.playSound(fx).has_value());
}

// With true as second argument, muting blocks new plays without stopping running ones. The group
// is passed as a temporary, so the mute has to hold without the caller keeping the pointer.
TEST_F(AudioTest, MuteWithKeepPlayingLetsCurrentSoundsGoOn) {
    ZQAudio& a = audio();
    const Cue fx = effect("a.wav");
    const auto before = a.playSound(fx);
    ASSERT_TRUE(before && before->channel);
    a.muteGroup(group({fx}), true);
    EXPECT_TRUE(mixer().isChannelPlaying(before->channel));
    EXPECT_FALSE(a.playSound(fx).has_value());
}

TEST_F(AudioTest, GroupPauseResumeAndStopWithUnload) {
    ZQAudio& a = audio();
    const Cue c1 = effect("a.wav"), c2 = effect("b.wav"), outside = effect("c.wav");
    const SoundGroupPtr g = group({c1, c2});
    const auto p1 = a.playSound(c1), p2 = a.playSound(c2), p3 = a.playSound(outside);
    ASSERT_TRUE(p1 && p2 && p3);
    a.pauseGroup(g);
    EXPECT_TRUE(mixer().isChannelPaused(p1->channel));
    EXPECT_TRUE(mixer().isChannelPaused(p2->channel));
    EXPECT_TRUE(mixer().isChannelPlaying(p3->channel));
    a.resumeGroup(g);
    EXPECT_TRUE(mixer().isChannelPlaying(p1->channel));
    // Stopping with unload reaches each cue of the group and no other; the outside cue keeps its
    // sound.
    a.stopGroup(g, true);
    EXPECT_FALSE(mixer().isChannelActive(p1->channel));
    EXPECT_FALSE(mixer().isChannelActive(p2->channel));
    EXPECT_EQ(a.soundIsLoaded(c1), false);
    EXPECT_EQ(a.soundIsLoaded(outside), true);
}

// --- fades -----------------------------------------------------------------------

TEST_F(AudioTest, FadeInStartsSilentAndReachesTheVolumeAfterItsTime) {
    // The fade is checked around its midpoint, 250 of 500 ms, where the volume should be near 0.5.
    // The wide band allows for frames that end a little late.
    ZQAudio& a = audio();
    const auto p = a.playSound(effect("a.wav", {.fadein = 500}));
    ASSERT_TRUE(p && p->channel);
    EXPECT_FLOAT_EQ(mixer().getVolume(p->channel), 0.0f);
    advance(250);
    EXPECT_GT(mixer().getVolume(p->channel), 0.3f);
    EXPECT_LT(mixer().getVolume(p->channel), 0.7f);
    advance(200); // 450 ms or a frame past it
    EXPECT_LT(mixer().getVolume(p->channel), 0.99f);
    // Uses the channel's own start time to work out what is left of the 500 ms, so overshoot from
    // the two earlier advances does not add up.
    advance(500 - (mixer().now() - mixer().channelState(p->channel).startedAtMs));
    EXPECT_NEAR(mixer().getVolume(p->channel), 1.0f, 1e-4);
    advance(100);
    EXPECT_NEAR(mixer().getVolume(p->channel), 1.0f, 1e-4);
}

TEST_F(AudioTest, FadeOutFadesAndLeavesTheChannelMapAtOnce) {
    ZQAudio& a = audio();
    const Cue fx = effect("a.wav", {.fadeout = 300});
    const auto p = a.playSound(fx);
    ASSERT_TRUE(p && p->channel);
    advance(100);

    // The cue's fadeout turns this stop into a 300 ms fade. No channel has stopped yet, so the
    // count is 0 with ok true, and the manager forgets the channel while the mixer finishes it.
    const auto r = a.stopSound(fx);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count, 0);
    EXPECT_TRUE(r->ok);
    EXPECT_TRUE(a.channelMap().empty());
    EXPECT_TRUE(mixer().isChannelActive(p->channel)) << "still fading";
    advance(150);
    EXPECT_GT(mixer().getVolume(p->channel), 0.3f);
    EXPECT_LT(mixer().getVolume(p->channel), 0.7f);
    // 150 + 160 = 310 ms, just past the 300 ms fade, so the channel must be free by now.
    advance(160);
    EXPECT_FALSE(mixer().isChannelActive(p->channel));
}

// Unloading is skipped for a cue that has a channel to fade, since the mixer still needs its
// sound. The idle cue has nothing to fade and is unloaded at once. Both return 0 and ok, so the
// result does not tell the two apart.
TEST_F(AudioTest, FadeOutUnloadsOnlyACueWithNoChannels) {
    ZQAudio& a = audio();
    const Cue playing = effect("a.wav"), idle = effect("b.wav");
    a.playSound(playing);
    a.loadSound(idle);
    for (const Cue& c : {playing, idle}) {
        const auto r = a.stopWithFadeOut(c, 200, true);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->count, 0);
        EXPECT_TRUE(r->ok);
    }
    EXPECT_EQ(a.soundIsLoaded(playing), true);
    EXPECT_EQ(a.soundIsLoaded(idle), false);
}

// --- Android's older media service -----------------------------------------------

TEST_F(AudioTest, AndroidEventSoundPlaysThroughTheLegacyServiceAndIsNotStopped) {
    platform().android = true;
    ZQAudio& a = audio();
    const Cue sfx = effect("a.wav", {.mediaAPIType = "sfx"});

    testing::internal::CaptureStdout();
    // Returns nothing although the sound does play: the legacy service gives the manager no
    // channel to report. Callers cannot take an empty answer here as silence.
    EXPECT_FALSE(a.playSound(sfx).has_value());
    const auto first = lines(testing::internal::GetCapturedStdout());
    // At least two lines, because more output may follow. Only the manager's first two are
    // checked.
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], notLoaded("snd/a.wav"));
    EXPECT_EQ(first[1], "ZQAudio : loading sound with old media api : \tsnd/a.wav");
    EXPECT_EQ(a.soundIsLoaded(sfx), true);
    EXPECT_TRUE(a.channelMap().empty()) << "the legacy service is not the manager's mixer";
    EXPECT_EQ(mixerChannelsPlaying("a.wav").size(), 1u);

    testing::internal::CaptureStdout();
    a.playSound(sfx);
    const std::string second = testing::internal::GetCapturedStdout();
    // An event sound stays loaded after its first play, so the second play gives neither the
    // warning nor the loading line.
    EXPECT_EQ(second.find("ZQAudio"), std::string::npos) << second;
    EXPECT_EQ(mixerChannelsPlaying("a.wav").size(), 2u);

    // The long-sound player is not the event sound's to stop.
    a.playSound(effect("b.wav", {.mediaAPIType = "sound"}));
    // Reports one stop with ok true although both event sounds go on playing; the count is not
    // taken from the mixer on this path.
    const auto r = a.stopSound(sfx);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count, 1);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(mixerChannelsPlaying("a.wav").size(), 2u) << "event sounds are not stopped";
    EXPECT_EQ(mixerChannelsPlaying("b.wav").size(), 1u);
    EXPECT_FALSE(a.stopWithFadeOut(sfx, 100).has_value());
}

// Long sounds are loaded anew for each play and never count as loaded, so both rounds print the
// same two lines. They share one player: the second play replaces the first, which leaves one
// channel and not two.
TEST_F(AudioTest, AndroidLongSoundLoadsEveryTimeAndStopsItsPlayer) {
    platform().android = true;
    ZQAudio& a = audio();
    const Cue sound = effect("a.wav", {.mediaAPIType = "sound"});
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("play " + std::to_string(i + 1));
        testing::internal::CaptureStdout();
        // The volume has to reach the legacy player as well; it is read back from the mixer
        // channel below.
        EXPECT_FALSE(a.playSound(sound, 0.4).has_value());
        const auto said = lines(testing::internal::GetCapturedStdout());
        ASSERT_GE(said.size(), 2u);
        EXPECT_EQ(said[0], notLoaded("snd/a.wav"));
        EXPECT_EQ(said[1], "ZQAudio : loading sound with old media api : \tsnd/a.wav");
        EXPECT_EQ(a.soundIsLoaded(sound), false);
        const auto playing = mixerChannelsPlaying("a.wav");
        ASSERT_EQ(playing.size(), 1u) << "one long-sound player";
        EXPECT_FLOAT_EQ(mixer().getVolume(playing[0]), 0.4f);
    }
    const auto r = a.stopSound(sound);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count, 1);
    EXPECT_TRUE(r->ok);
    EXPECT_TRUE(mixerChannelsPlaying("a.wav").empty());

    a.playSound(sound);
    // On this path there is no fade: the player stops at once and nothing is returned.
    EXPECT_FALSE(a.stopWithFadeOut(sound, 100).has_value());
    EXPECT_TRUE(mixerChannelsPlaying("a.wav").empty());
}

// The legacy path needs Android and an effect together. Each row misses one of the two, so the cue
// plays through the mixer with a channel, a map entry and just the ordinary load warning.
TEST_F(AudioTest, MediaTypeIsIgnoredOffAndroidAndForMusic) {
    struct Case {
        const char* what;
        bool android;
        bool background;
    };
    for (const Case& c : {Case{"effect off Android", false, false}, Case{"music on Android", true, true}}) {
        SCOPED_TRACE(c.what);
        platform().android = c.android;
        ZQAudio& a = audio();
        const Cue cue = effect("a.wav", {.isBackground = c.background, .mediaAPIType = "sound"});
        testing::internal::CaptureStdout();
        const auto p = a.playSound(cue);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), notLoaded("snd/a.wav") + "\n");
        ASSERT_TRUE(p && p->channel);
        EXPECT_EQ(a.channelMap().at(p->channel), cue);
        EXPECT_EQ(a.soundIsLoaded(cue), true);
        a.stopSound(cue);
    }
}

// --- iOS -------------------------------------------------------------------------

TEST_F(AudioTest, IosWithOtherAudioPlayingReadsBothSwitchesOff) {
    // Saved as on beforehand, so the false read below can only come from the report of other
    // audio, which overrides storage.
    engine::preference().set("bgmEnabled", true);
    platform().ios = true;
    int ambient = 0;
    ZQAudio& a = audio({.isOtherAudioPlaying = [] { return true; }, .setAmbientMixing = [&ambient] { ++ambient; }});
    EXPECT_EQ(ambient, 1);
    EXPECT_TRUE(a.otherAudioPlaying());
    EXPECT_FALSE(a.getEnableBgm());
    EXPECT_FALSE(a.getEnableSfx());
    EXPECT_FALSE(a.initEnableSfx());
    EXPECT_EQ(std::get<bool>(*stored("bgmEnabled")), true) << "nothing is written";
    EXPECT_FALSE(stored("sfxEnabled").has_value());
    EXPECT_FALSE(a.playSound(effect("a.wav")).has_value());

    // An explicit call still turns the switches on while other audio plays, so the report sets the
    // starting state and does not lock it. The effects switch was off, so this is a change and
    // gets saved.
    a.setEnableBgm(true);
    a.setEnableSfx(true);
    EXPECT_TRUE(a.getEnableBgm());
    EXPECT_EQ(std::get<bool>(*stored("sfxEnabled")), true);
    EXPECT_TRUE(a.playSound(effect("a.wav")).has_value());
}

TEST_F(AudioTest, OtherAudioCountsOnlyOnIos) {
    struct Case {
        const char* what;
        bool ios;
        bool otherAudio;
    };
    for (const Case& c : {Case{"iOS, quiet", true, false}, Case{"not iOS, other audio", false, false}}) {
        SCOPED_TRACE(c.what);
        platform().ios = c.ios;
        int asked = 0;
        // Counts how often it is asked and always answers true, so a manager that listened to it
        // off iOS would show it.
        ZQAudio& a = audio({.isOtherAudioPlaying = [&asked] { return ++asked, true; }, .setAmbientMixing = [] {}});
        EXPECT_EQ(asked, c.ios ? 1 : 0);
        EXPECT_EQ(a.otherAudioPlaying(), c.ios);
        EXPECT_EQ(a.getEnableBgm(), !c.ios);
    }
    // Here no callbacks are given, so the manager falls back on its defaults: one prints a line
    // mentioning "ambient", the other reports no other audio, and the music switch stays on.
    platform().ios = true;
    testing::internal::CaptureStdout();
    ZQAudio& standIn = audio();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("ambient"), std::string::npos) << said;
    EXPECT_FALSE(standIn.otherAudioPlaying()) << "this system reports no other audio";
    EXPECT_TRUE(standIn.getEnableBgm());
}

// --- failures --------------------------------------------------------------------

TEST_F(AudioTest, NullArgumentsWarnAndDoNothing) {
    struct Case {
        const char* operation;
        // Operations that return nothing use the comma operator to yield true after the call, so
        // one signature covers them and the ones with an optional result.
        std::function<bool(ZQAudio&)> call; // true when it returned nothing
        std::string line;
    };
    // Typed null pointers, because playSound and stopSound accept both cues and lists and a bare
    // nullptr would not say which is meant.
    const Cue none;
    const CueListPtr noList;
    const SoundGroupPtr noGroup;
    // The texts do not share one prefix: some start with "ZQAudio : WARNING", others with "WARNING
    // : ZQAudio". They are compared exactly, so each row spells out its own. A null member inside
    // a list gives the same line as a null cue.
    const Case cases[] = {
        {"soundIsLoaded", [&](ZQAudio& a) { return !a.soundIsLoaded(none); },
         "ZQAudio : WARNING : Trying to check if nil sound is loaded"},
        {"loadSound", [&](ZQAudio& a) { return !a.loadSound(none); }, "ZQAudio : WARNING : Trying to load nil sound"},
        {"loadSoundGroup", [&](ZQAudio& a) { return a.loadSoundGroup(noGroup), true; },
         "WARNING : ZQAudio : Trying to load nil Sound Group"},
        {"playSound cue", [&](ZQAudio& a) { return !a.playSound(none); },
         "WARNING : ZQAudio : playSound - soundInfo is nil!"},
        {"playSound list", [&](ZQAudio& a) { return !a.playSound(noList); },
         "WARNING : ZQAudio : playSound - soundInfo is nil!"},
        {"playSound null member", [&](ZQAudio& a) { return !a.playSound(list({none}, "sequentialLoop")); },
         "WARNING : ZQAudio : playSound - soundInfo is nil!"},
        {"pauseSound", [&](ZQAudio& a) { return a.pauseSound(none), true; },
         "ZQAudio : WARNING : Trying to pause nil sound"},
        {"resumeSound", [&](ZQAudio& a) { return a.resumeSound(none), true; },
         "ZQAudio : WARNING : Trying to resume nil sound"},
        {"setSoundVolume", [&](ZQAudio& a) { return a.setSoundVolume(none, 0.5), true; },
         "ZQAudio : WARNING : Trying to set volume of nil sound"},
        {"stopSound cue", [&](ZQAudio& a) { return !a.stopSound(none); },
         "ZQAudio : WARNING : Trying to stop nil sound"},
        {"stopSound list", [&](ZQAudio& a) { return !a.stopSound(noList); },
         "ZQAudio : WARNING : Trying to stop nil sound"},
        {"stopWithFadeOut", [&](ZQAudio& a) { return !a.stopWithFadeOut(none, 100); },
         "ZQAudio : WARNING : Trying to stop nil sound"},
        {"pauseGroup", [&](ZQAudio& a) { return a.pauseGroup(noGroup), true; },
         "WARNING : ZQAudio : Trying to pause nil Sound Group"},
        {"resumeGroup", [&](ZQAudio& a) { return a.resumeGroup(noGroup), true; },
         "WARNING : ZQAudio : Trying to resume nil Sound Group"},
        {"stopGroup", [&](ZQAudio& a) { return a.stopGroup(noGroup), true; },
         "WARNING : ZQAudio : Trying to stop nil Sound Group"},
        {"muteGroup", [&](ZQAudio& a) { return a.muteGroup(noGroup), true; },
         "ZQAudio : WARNING : Trying to mute nil sound group"},
        {"unmuteGroup", [&](ZQAudio& a) { return a.unmuteGroup(noGroup), true; },
         "ZQAudio : WARNING : Trying to unmute nil sound group"},
    };
    ZQAudio& a = audio();
    // One sound plays through all the rows, so an operation that wrongly touched the mixer, the
    // channel map or the muted groups would be noticed.
    const auto playing = a.playSound(effect("a.wav"));
    ASSERT_TRUE(playing && playing->channel);
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const bool returnedNothing = c.call(a);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said, c.line + "\n") << c.operation;
        EXPECT_TRUE(returnedNothing) << c.operation;
        EXPECT_TRUE(a.mutedGroups.empty()) << c.operation;
        EXPECT_EQ(a.channelMap().size(), 1u) << c.operation;
        EXPECT_TRUE(mixer().isChannelPlaying(playing->channel)) << c.operation;
    }
}

// A cue without a file throws, where a null cue only warns. Nothing may be left behind by the
// throw: the cue is not marked as loaded and no channel is entered.
TEST_F(AudioTest, CueWithoutFileIsAnError) {
    ZQAudio& a = audio();
    const Cue nameless = std::make_shared<SoundCue>();
    const std::string message = "ERROR : ZQAudio : loadSound - sound.file not found!";
    for (const auto& [what, call] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"loadSound", [&] { a.loadSound(nameless); }},
             {"playSound", [&] { a.playSound(nameless); }},
         }) {
        SCOPED_TRACE(what);
        testing::internal::CaptureStdout();
        try {
            call();
            // Reached only if the call returned normally, which counts as a failure without ending
            // the loop.
            ADD_FAILURE() << "no error";
        } catch (const vokAudio::AudioError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        // Ends the capture after either outcome, because gtest allows one stdout capture at a time
        // and the next round starts another. The text is dropped; only the exception matters here.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(a.soundIsLoaded(nameless), false);
        EXPECT_TRUE(a.channelMap().empty());
    }
}

// Every module reaches the sounds through myAudio(): after a second install its
// calls go to the new manager, which starts with nothing loaded, and the earlier
// one plays nothing more.
TEST_F(AudioTest, MyAudioPlaysThroughTheLastInstalledManager) {
    // Both spies forward to the same engine mixer, so the channels alone cannot show which manager
    // played. Each spy's own call list does.
    RecordingMixer first, second;
    // Counts recorded plays by their prefix, leaving out calls such as "master" that a manager
    // makes when it is created.
    const auto plays = [](const RecordingMixer& m) {
        return std::count_if(m.calls.begin(), m.calls.end(),
                             [](const std::string& c) { return c.starts_with("play "); });
    };
    const Cue fx = effect("a.wav");
    testing::internal::CaptureStdout();
    vokAudio::install({.mixer = &first});
    ASSERT_TRUE(myAudio().playSound(fx));
    EXPECT_EQ(myAudio().soundIsLoaded(fx), true);
    EXPECT_EQ(plays(first), 1) << "the first manager played";

    vokAudio::install({.mixer = &second});
    EXPECT_EQ(myAudio().soundIsLoaded(fx), false) << "the new manager starts with nothing loaded";
    // fx was loaded by the first manager, but loading belongs to a manager, so this play loads it
    // again for the second.
    ASSERT_TRUE(myAudio().playSound(fx));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(plays(second), 1) << "the play went to the new manager";
    EXPECT_EQ(plays(first), 1) << "the earlier manager played again";
    // The installed manager points to a spy that is local to this test, so it has to go before the
    // spies leave scope.
    vokAudio::uninstall();
}

} // namespace
