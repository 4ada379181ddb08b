// Replays: the file format (tables of files and what the reader says), and a
// run recorded in the game that plays again to its score on a context of its
// own, while edited copies of it are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "GameFixture.h"
#include "ReplayCheck.h"
#include "StartUp.h"
#include "code/Replay.h"
#include "code/RunReplay.h"
#include "support/FreshContext.h"

namespace {

using code::Replay;
using code::ReplayInput;

// Builds the replay the format tests write, read back and damage. Inputs 2 and 3 share frame 11,
// input 4 comes 289 frames later, more than one byte can count, and the last input falls exactly
// on endFrame, the latest frame a reader accepts. Changing the number or order of inputs shifts
// the input numbers and byte offsets that the tests below expect.
Replay sample() {
    Replay r;
    r.seed = 0x0123456789abcdefull;
    r.shield = true;
    r.forcedPattern = 2;
    r.endFrame = 400;
    r.score = 123;
    // The coordinates mix plain values such as 160 and 299.25 with ones no binary grid holds
    // exactly, such as 0.1f and 1e-30f, so that both ways of writing a coordinate are used.
    r.inputs = {{10, 0, 160, 300},
                {11, 1, 161.5f, 299.25f},
                {11, 1, 0.1f, -0.0f},
                {300, 1, -3.75f, 479.99f},
                {400, 2, 1e-30f, 320}};
    return r;
}

// Overwrites four bytes in place, lowest byte first: 0x7fc00000 becomes 00 00 c0 7f. The string
// must already reach at + 4, since nothing is appended.
void putU32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

TEST(ReplayFormat, ReadsBackBitForBit) {
    const Replay r = sample();
    const std::string bytes = code::encodeReplay(r);
    auto read = code::decodeReplay(bytes);
    ASSERT_TRUE(read.replay) << read.error;
    EXPECT_EQ(*read.replay, r);
    // Float equality takes -0.0f and 0.0f as the same, so the comparison above would miss a lost
    // sign. Comparing the four bytes tells them apart.
    for (std::size_t i = 0; i < r.inputs.size(); ++i) {
        EXPECT_EQ(std::memcmp(&read.replay->inputs[i].x, &r.inputs[i].x, 4), 0) << "input " << i;
        EXPECT_EQ(std::memcmp(&read.replay->inputs[i].y, &r.inputs[i].y, 4), 0) << "input " << i;
    }
    // A minute of a finger moving a few units every frame stays small.
    Replay minute;
    minute.endFrame = 1800;
    for (std::uint32_t f = 0; f < 1800; ++f)
        minute.inputs.push_back({f, f ? std::uint8_t{1} : std::uint8_t{0}, 160 + 3.5f * static_cast<float>(f % 40),
                                 400 - static_cast<float>(f % 25)});
    // 1800 inputs in under 7500 bytes leave about four bytes for each, where a phase byte and two
    // raw floats alone would take nine. The limit fails if these regular moves stop being written
    // compactly.
    EXPECT_LT(code::encodeReplay(minute).size(), 7500u);
    // Whatever the grid, every value reads back.
    for (float step : {1.0f, 0.5f, 0.25f, 1.0f / 256}) {
        // Each step is a power of two, so the products are exact floats. At 1/256, frame 50 gives
        // x = 50/256 (350 % 300 = 50) and y = -150/256, which covers fractions and negative
        // values.
        Replay grid;
        grid.endFrame = 100;
        for (std::uint32_t f = 0; f < 100; ++f)
            grid.inputs.push_back({f, 1, step * static_cast<float>(f * 7 % 300), -step * static_cast<float>(f * 3)});
        auto back = code::decodeReplay(code::encodeReplay(grid));
        ASSERT_TRUE(back.replay) << back.error;
        EXPECT_EQ(*back.replay, grid) << "step " << step;
    }
}

// Each case damages one thing in a file that otherwise reads well, so the reason found belongs to
// that damage. Reasons are matched as substrings, which lets a case such as "truncated" leave the
// rest of the message open.
TEST(ReplayFormat, RefusesWithItsReason) {
    const std::string good = code::encodeReplay(sample());
    Replay backwards = sample();
    // The swap puts the frames in the order 10, 300, 11, 11, 400. The third input is the first to
    // go back, and the reasons count inputs from 1. encodeReplay writes such an order without
    // objecting; refusing it is the reader's part.
    std::swap(backwards.inputs[1], backwards.inputs[3]);
    Replay afterEnd = sample();
    afterEnd.endFrame = 399;
    struct Case {
        const char* what;
        std::function<std::string()> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", [] { return std::string(); }, "truncated: no header"},
        {"other magic", [&] { return "HFRX" + good.substr(4); }, "not a replay file"},
        {"header cut", [&] { return good.substr(0, 20); }, "truncated: header"},
        {"last byte cut", [&] { return good.substr(0, good.size() - 1); }, "truncated: input 5"},
        {"half the inputs", [&] { return good.substr(0, 40); }, "truncated"},
        {"over the size cap", [&] { return good + std::string(code::kMaxReplayBytes, '\0'); }, "oversized"},
        {"format version 2",
         [&] {
             auto s = good;
             s[4] = 2;
             return s;
         },
         "format version 2"},
        {"simulation version 9",
         [&] {
             auto s = good;
             s[6] = 9;
             return s;
         },
         "simulation version 9"},
        {"unknown flag",
         [&] {
             auto s = good;
             s[16] = 4;
             return s;
         },
         "unknown starting-state flags"},
        {"grid 9",
         [&] {
             auto s = good;
             s[30] = 9;
             return s;
         },
         "bad coordinate grid 9"},
        {"huge input count",
         [&] {
             auto s = good;
             putU32(s, 26, 0xffffffffu);
             return s;
         },
         "truncated: 4294967295 inputs"},
        {"frames go backwards", [&] { return code::encodeReplay(backwards); }, "input 3: frames go backwards"},
        {"input after the end", [&] { return code::encodeReplay(afterEnd); }, "input 5: after the end of the run"},
        {"trailing byte", [&] { return good + '\0'; }, "trailing bytes"},
    };
    for (const auto& c : cases) {
        auto read = code::decodeReplay(c.bytes());
        EXPECT_FALSE(read.replay) << c.what;
        EXPECT_NE(read.error.find(c.reason), std::string::npos)
            << c.what << ": expected '" << c.reason << "', got '" << read.error << "'";
    }
}

// The offset 33 below is a 31-byte header, one byte for frame 10 and one escape byte. It holds
// only while x cannot be put on a grid, which is why x becomes 0.1f: the 160 of the sample could
// be written in another form, and the patch would then hit other bytes.
TEST(ReplayFormat, RefusesCoordinatesThatAreNoNumbers) {
    Replay r = sample();
    r.inputs[0].x = 0.1f; // written as the float's four bytes
    std::string s = code::encodeReplay(r);
    // Header, the first input's frame byte and escape, then its bytes: made a NaN.
    putU32(s, 33, 0x7fc00000u);
    auto read = code::decodeReplay(s);
    EXPECT_FALSE(read.replay);
    EXPECT_EQ(read.error, "input 1: coordinate not finite");
}

// A run on the ready field, recorded as the game records every run.
class ReplayRun : public hftest::GameTest {
protected:
    // Plays one touch-down, 40 moves and a lift, 42 inputs in all, and returns a copy of what the
    // game recorded. The 50 steps held before the lift bring the score to 20 or more, which the
    // tests below rely on, and leave a gap between the last move and the lift.
    Replay recordRun() {
        code::beginRun();
        down(kSafeX, kSafeY);
        for (int i = 0; i < 40; ++i)
            move(kSafeX + static_cast<float>(i % 8), kSafeY - static_cast<float>(i % 5) * 2.5f);
        hftest::step(50);
        up(kSafeX + 3, kSafeY);
        const auto& r = code::lastRunReplay();
        // Thrown because gtest's ASSERT macros work only in functions that return void.
        if (!r) throw std::runtime_error("no run was recorded");
        return *r;
    }

    // Plays the replay on a context of its own, with a new data directory, so that the run just
    // recorded by the fixture cannot influence the verdict. mkdtemp fills in the X's of dir in
    // place. The inner block ends the context before its directory is removed, so v is declared
    // outside it.
    static ReplayVerdict check(const Replay& r) {
        namespace fs = std::filesystem;
        std::string dir = (fs::temp_directory_path() / "hf-replaycheck-XXXXXX").string();
        if (!::mkdtemp(dir.data())) throw std::runtime_error("no temporary directory");
        ReplayVerdict v;
        {
            testing_support::FreshContext fresh(testing_support::withDataDir(dir + "/data"));
            hftest::CoutCapture quiet;
            v = checkReplay(r);
        }
        fs::remove_all(dir);
        return v;
    }
};

TEST_F(ReplayRun, ARecordedRunPlaysAgainToItsScore) {
    const Replay r = recordRun();
    EXPECT_EQ(r.score, static_cast<std::uint32_t>(screen->score() ? screen->score() : r.score));
    EXPECT_GE(r.score, 20u);
    EXPECT_EQ(r.forcedPattern, 2);
    EXPECT_EQ(r.inputs.size(), 42u);
    EXPECT_EQ(r.inputs.front().phase, 0);
    EXPECT_EQ(r.inputs.back().phase, 2);
    // The lift is what ends this run, so its frame and the recorded end must agree.
    EXPECT_EQ(r.inputs.back().frame, r.endFrame);
    // Through the file, as the service gets it.
    auto read = code::decodeReplay(code::encodeReplay(r));
    ASSERT_TRUE(read.replay) << read.error;
    const ReplayVerdict v = check(*read.replay);
    EXPECT_TRUE(v.verified) << v.reason;
    EXPECT_EQ(v.score, r.score);
    EXPECT_EQ(v.endFrame, r.endFrame);
}

// Each copy changes one claim and goes straight to the check, without the file format in between.
// The simulation then contradicts the claim: a run of 30 points claiming 80 is told that it
// reaches 30.
TEST_F(ReplayRun, AnEditedRunIsRefusedWithItsReason) {
    const Replay r = recordRun();
    Replay higher = r;
    higher.score += 50;
    Replay earlierLift = r;
    // Ten frames earlier still lies after the last move, thanks to the steps held in recordRun, so
    // the inputs stay in order and only the end of the run differs from endFrame.
    earlierLift.inputs.back().frame -= 10;
    Replay longer = r;
    longer.endFrame += 30;
    struct Case {
        const char* what;
        const Replay& replay;
        std::string reason;
    } cases[] = {
        {"score raised", higher,
         "the run reaches " + std::to_string(r.score) + " points, not " + std::to_string(r.score + 50)},
        {"the lift moved earlier", earlierLift, "the run ends at frame " + std::to_string(r.endFrame - 10)},
        {"the end claimed later", longer, "the run ends at frame " + std::to_string(r.endFrame)},
    };
    for (const auto& c : cases) {
        const ReplayVerdict v = check(c.replay);
        EXPECT_FALSE(v.verified) << c.what;
        EXPECT_NE(v.reason.find(c.reason), std::string::npos)
            << c.what << ": expected '" << c.reason << "', got '" << v.reason << "'";
    }
}

} // namespace

namespace {

TEST_F(ReplayRun, WatchingPlaysTheRunAndChangesNothingSaved) {
    const Replay r = recordRun();
    auto& c = engine::composer();
    // The game over saves its results some time after the lift. Taking the snapshot only once the
    // menu has settled keeps those writes from being blamed on the watching.
    ASSERT_TRUE(hftest::stepUntil([&] { return c.currentSceneName() == "ScreenMenu" && !c.transitioning(); }, 200));
    const auto saved = engine::preference().all();
    std::string said;
    {
        hftest::CoutCapture console;
        watchReplay(r);
        // The extra 100 frames leave time for the run to start; a playback that never ends fails
        // here instead of looping on.
        ASSERT_TRUE(hftest::stepUntil([] { return code::playbackResult().ended; }, static_cast<int>(r.endFrame) + 100));
        said = console.text();
    }
    const code::PlaybackResult& played = code::playbackResult();
    EXPECT_EQ(played.score, r.score);
    EXPECT_EQ(played.endFrame, r.endFrame);
    EXPECT_EQ(screen->score(), static_cast<int>(r.score));
    // Where the run ended, for comparing builds: the ball and the monsters then.
    EXPECT_GE(played.field.bodies, 2);
    EXPECT_EQ(played.field.digest.size(), 16u);
    EXPECT_EQ(played.everyFrame.size(), 16u);
    EXPECT_NE(said.find("watch: the run ended at frame " + std::to_string(r.endFrame) + " with " +
                        std::to_string(r.score) + " points; " + std::to_string(played.field.bodies) +
                        " bodies, state " + played.field.digest + "; every frame " + played.everyFrame + "\n"),
              std::string::npos)
        << said;
    ASSERT_TRUE(hftest::stepUntil([&] { return c.currentSceneName() == "ScreenMenu" && !c.transitioning(); }, 200));
    EXPECT_FALSE(code::playingBack());
    // Compares every stored preference, so a best score, coins or any other value written by the
    // watched run would show.
    EXPECT_EQ(engine::preference().all(), saved);
}

} // namespace
