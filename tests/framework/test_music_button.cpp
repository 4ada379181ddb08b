// The sound toggle: what it shows for the saved switches, what a press does to
// both switches and their storage, and that it never claims the touch.
#include "vokLib/vokWidgetMusicButton.h"

#include <gtest/gtest.h>

#include "support/FreshContext.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Services.h"
#include "vokLib/vokAudio.h"
#include "vokLib/vokDevices.h"

namespace {

namespace fs = std::filesystem;
using engine::TouchPhase;
using vokWidgetMusicButton::MusicButton;
using vokWidgetMusicButton::MusicButtonOptions;

// 8 kHz, 8-bit mono, two seconds: long enough to be still playing.
void writeWav(const fs::path& path) {
    const std::uint32_t bytes = 16000;
    std::string out = "RIFF";
    // Appends the low n bytes of v, lowest byte first, as WAV headers need whatever the host's
    // byte order. For example put(8000, 4) adds 40 1F 00 00 in hex.
    auto put = [&out](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The RIFF size leaves out the first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data header make 36, so the field holds 16036.
    put(36 + bytes, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    // Bytes per second: 8000 samples of one channel at one byte each. It equals the sample rate
    // just because a sample frame is one byte, so a change of width or channels must change it
    // too.
    put(8000, 4);
    put(1, 2);
    put(8, 2);
    out += "data";
    put(bytes, 4);
    // In unsigned 8-bit PCM the middle value 128 is silence.
    out.append(bytes, static_cast<char>(128));
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // caller can load the file straight away.
    std::ofstream(path, std::ios::binary) << out;
}

// Gives a test a temporary directory, an engine context storing its data there, an empty stage and
// a two-frame sheet. The resource root and the platform record are global, so they are saved
// before the change and put back afterwards.
class MusicButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "hf-musicbtn-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, which is why the pattern is a
        // mutable string and is read back into dir_ after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        savedRoot_ = engine::resourceRoot();
        savedPlatform_ = platform();
        platform() = vokDevices::Platform{};
        engine::setResourceRoot((dir_ / "res").string());
        useDataDir((dir_ / "data").string());
        clearStage();
        engine::SheetOptions frames;
        // Two 40 x 40 frames side by side fill the 80 x 40 sheet. Their order has to agree with
        // the frame numbers in options(): 1 for on, 2 for off.
        for (int x : {0, 40}) {
            engine::SheetFrame f;
            f.x = x;
            f.width = f.height = 40;
            frames.frames.push_back(f);
        }
        frames.sheetContentWidth = 80;
        frames.sheetContentHeight = 40;
        sheet_ = engine::newImageSheet("buttons.png", frames, {"btn_sound_on", "btn_sound_off"});
    }
    // The stage and the audio manager are taken down while the context still exists, and the
    // directory goes last, once the context that stores data in it is gone.
    void TearDown() override {
        clearStage();
        vokAudio::uninstall();
        context_.reset();
        engine::setResourceRoot(savedRoot_);
        platform() = savedPlatform_;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A context of its own with storage in dir (and the silent mixer).
    void useDataDir(const std::string& dir) {
        // The argument of emplace is evaluated before the old value is destroyed, so without the
        // reset two contexts would overlap for a moment.
        context_.reset();
        context_.emplace(testing_support::withDataDir(dir));
    }
    static void clearStage() {
        // Children are numbered from 1, so removing index numChildren() takes the topmost one and
        // the others keep their numbers.
        auto& st = engine::stage();
        while (st.numChildren() > 0) st.remove(st.numChildren());
    }

    MusicButtonOptions options() const {
        // Static storage lets the lambda below use the map without a capture, so it stays valid
        // after options() returns. std::less<> allows a lookup by string_view without building a
        // string.
        static const std::map<std::string, int, std::less<>> frames{{"btn_sound_on", 1}, {"btn_sound_off", 2}};
        return {.sheetInfo = [](std::string_view name) -> std::optional<int> {
                    auto it = frames.find(name);
                    return it == frames.end() ? std::nullopt : std::optional<int>(it->second);
                },
                .myImageSheet = sheet_,
                .activeSrc = "btn_sound_on",
                .inactiveSrc = "btn_sound_off",
                .x = 100,
                .y = 200};
    }
    // Saves the switches, then makes the manager as start-up does.
    static void startWith(std::optional<bool> bgm, std::optional<bool> sfx) {
        // An empty optional writes no key at all, which differs from saving true: it gives the
        // state of a player who never touched the switch.
        if (bgm) engine::preference().set("bgmEnabled", *bgm);
        if (sfx) engine::preference().set("sfxEnabled", *sfx);
        vokAudio::install();
    }
    static std::optional<bool> saved(const char* key) {
        // Keeps "never saved" apart from "saved false". A value stored with another type than bool
        // makes std::get throw, which fails the test.
        const auto v = engine::preference().get(key);
        return v ? std::optional<bool>(std::get<bool>(*v)) : std::nullopt;
    }
    static void touch(TouchPhase phase, float x, float y) {
        engine::input().dispatchTouch({.phase = phase, .x = x, .y = y});
    }
    // The default point is the position given in options(), so a bare press() hits the button.
    static void press(float x = 100, float y = 200) {
        touch(TouchPhase::began, x, y);
        touch(TouchPhase::ended, x, y);
    }

    fs::path dir_;
    std::optional<testing_support::FreshContext> context_;
    std::shared_ptr<engine::ImageSheet> sheet_;

private:
    std::string savedRoot_;
    vokDevices::Platform savedPlatform_;
};

TEST_F(MusicButtonTest, ShowsTheSavedSwitchesAndWritesNothing) {
    struct Case {
        const char* what;
        std::optional<bool> bgm, sfx;
        bool on;
    };
    // The button shows on when both switches are on, and an unsaved switch counts as on. One
    // switch off is enough to show off.
    const Case cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, true},
        {"both saved on", true, true, true},
        {"music saved off", false, true, false},
        {"effects saved off", true, false, false},
        {"both saved off", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory per case keeps the switches saved by one case out of the next.
        useDataDir((dir_ / c.what).string());
        startWith(c.bgm, c.sfx);
        // Taken after the manager is made, so the comparison below covers the creation of the
        // button alone.
        const auto before = engine::preference().all();

        auto button = vokMusicBtn().create(nullptr, options());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->isSoundOn, c.on);
        EXPECT_EQ(button->sequence(), c.on ? "soundOn" : "soundOff");
        EXPECT_EQ(button->dumpName(), c.on ? "btn_sound_on" : "btn_sound_off");
        EXPECT_EQ(engine::preference().all(), before) << "creating the toggle keeps the player's choice";
        // The two switches stay separate in the manager: with music saved off and effects on, the
        // button shows off but effects remain enabled.
        EXPECT_EQ(myAudio().getEnableBgm(), c.bgm.value_or(true));
        EXPECT_EQ(myAudio().getEnableSfx(), c.sfx.value_or(true));
        button->removeSelf();
    }
}

TEST_F(MusicButtonTest, EachPressFlipsBothSwitchesAndSavesThem) {
    struct Case {
        const char* what;
        std::optional<bool> saved;
        bool afterFirst;
    };
    for (const Case& c : {Case{"starting on", std::nullopt, false}, Case{"starting off", false, true}}) {
        SCOPED_TRACE(c.what);
        useDataDir((dir_ / c.what).string());
        startWith(c.saved, c.saved);
        auto group = engine::newGroup();
        auto button = vokMusicBtn().create(group.get(), options());
        EXPECT_EQ(button->parent(), group.get());

        // Two presses, so both directions are covered: starting on goes to off and then on,
        // starting off goes to on and then off.
        for (bool expected : {c.afterFirst, !c.afterFirst}) {
            SCOPED_TRACE(expected ? "to on" : "to off");
            press();
            EXPECT_EQ(button->isSoundOn, expected);
            EXPECT_EQ(button->sequence(), expected ? "soundOn" : "soundOff");
            EXPECT_EQ(myAudio().getEnableBgm(), expected);
            EXPECT_EQ(myAudio().getEnableSfx(), expected);
            // An empty optional never equals a bool, so a key that was not written fails here as
            // well.
            EXPECT_EQ(saved("bgmEnabled"), expected);
            EXPECT_EQ(saved("sfxEnabled"), expected);
        }
        group->removeSelf();
    }
}

TEST_F(MusicButtonTest, PressingOffStopsTheMusic) {
    writeWav(dir_ / "res" / "music.wav");
    startWith(std::nullopt, std::nullopt);
    const vokAudio::Cue song = std::make_shared<vokAudio::SoundCue>(
        vokAudio::SoundCue{.file = "music.wav", .isBackground = true, .loops = -1});
    const auto played = myAudio().playSound(song);
    // Without a real channel the later "not active" checks would pass without proving anything.
    ASSERT_TRUE(played && played->channel);
    auto button = vokMusicBtn().create(nullptr, options());
    press();
    EXPECT_FALSE(engine::mixer().isChannelActive(played->channel));
    EXPECT_FALSE(myAudio().playSound(song).has_value());
    press();
    EXPECT_FALSE(engine::mixer().isChannelActive(played->channel)) << "turning on starts nothing";
    // The same cue plays again, so the refusal above came from the switch and not from the file.
    EXPECT_TRUE(myAudio().playSound(song).has_value());
}

TEST_F(MusicButtonTest, OnlyABeganTouchTogglesAndTheTouchIsNotClaimed) {
    startWith(std::nullopt, std::nullopt);
    // Something under the toggle that takes every touch it gets.
    auto under = engine::newRect(nullptr, 100, 200, 100, 100);
    int underTouches = 0;
    under->setTouchListener([&underTouches](const engine::TouchEvent&) { return ++underTouches, true; });
    auto button = vokMusicBtn().create(nullptr, options());

    touch(TouchPhase::began, 100, 200);
    EXPECT_FALSE(button->isSoundOn);
    EXPECT_EQ(underTouches, 1) << "the toggle passed the touch on";
    touch(TouchPhase::moved, 101, 201);
    touch(TouchPhase::ended, 101, 201);
    EXPECT_FALSE(button->isSoundOn) << "moves and ends do nothing";
    // The button is centred on x 100 and spans 80 to 120, so 130 misses it while still hitting the
    // rectangle, which spans 50 to 150.
    touch(TouchPhase::began, 130, 200);
    EXPECT_FALSE(button->isSoundOn) << "outside the 40 x 40 frame";
    touch(TouchPhase::cancelled, 130, 200);
}

TEST_F(MusicButtonTest, PlacedAndScaledAsAsked) {
    startWith(std::nullopt, std::nullopt);
    MusicButtonOptions o = options();
    o.x = 30;
    o.y = 40;
    o.xScale = 2;
    o.yScale = 0.5f;
    auto button = vokMusicBtn().create(nullptr, o);
    EXPECT_FLOAT_EQ(button->x, 30);
    EXPECT_FLOAT_EQ(button->y, 40);
    EXPECT_FLOAT_EQ(button->xScale, 2);
    EXPECT_FLOAT_EQ(button->yScale, 0.5f);
    // With a null parent the button goes on the stage as its last child, on top of the rest.
    EXPECT_EQ(engine::stage().indexOf(button.get()), engine::stage().numChildren());
    // The width is that of the frame before scaling: still 40 although xScale is 2.
    EXPECT_FLOAT_EQ(button->width(), 40);

    const auto defaults = vokMusicBtn().create(nullptr, {.sheetInfo = o.sheetInfo,
                                                         .myImageSheet = sheet_,
                                                         .activeSrc = "btn_sound_on",
                                                         .inactiveSrc = "btn_sound_off"});
    EXPECT_FLOAT_EQ(defaults->x, 0);
    EXPECT_FLOAT_EQ(defaults->y, 0);
    EXPECT_FLOAT_EQ(defaults->xScale, 1);
    EXPECT_FLOAT_EQ(defaults->yScale, 1);
}

TEST_F(MusicButtonTest, IosWithOtherAudioShowsOffUntilPressed) {
    platform().ios = true;
    // Music is saved on and effects are unsaved, so the saved state alone would show on. The off
    // state below can come just from the other audio.
    engine::preference().set("bgmEnabled", true);
    vokAudio::install({.isOtherAudioPlaying = [] { return true; }, .setAmbientMixing = [] {}});
    auto button = vokMusicBtn().create(nullptr, options());
    EXPECT_FALSE(button->isSoundOn);
    EXPECT_EQ(button->sequence(), "soundOff");
    EXPECT_FALSE(saved("sfxEnabled").has_value()) << "nothing saved by creating it";
    press();
    EXPECT_TRUE(button->isSoundOn);
    EXPECT_EQ(saved("bgmEnabled"), true);
    EXPECT_EQ(saved("sfxEnabled"), true);
}

} // namespace
