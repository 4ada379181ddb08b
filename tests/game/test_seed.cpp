// --seed reaches the random source: the game binary run twice with one seed
// plays the same run (the same formations at the same places), and another
// seed plays a different one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LoopbackServer.h"
#include "engine/Json.h"

namespace fs = std::filesystem;

namespace {

// To the run (the menu's play, the tool dialog's go), then five seconds held.
constexpr const char* kScript = "frames 3\n"
                                "down 160 300\nup 160 300\n"
                                "frames 20\n"
                                "down 160 310\nup 160 310\n"
                                "frames 15\n"
                                "down 160 400\n"
                                "frames 150\n";

class SeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("hf-seed-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The display tree after the script, on a fresh data folder. The services'
    // address refuses connections: nothing from outside changes the run.
    std::string displayAfterRun(int seed) {
        const std::string tag = std::to_string(seed) + "-" + std::to_string(runs_++);
        const fs::path script = dir_ / "script.txt", dump = dir_ / ("dump-" + tag + ".json");
        std::ofstream(script) << kScript << "dump " << dump.string() << "\n";
        const std::string cmd = std::string(HF_TEST_BIN_DIR "/holdfast") + " --headless --seed " +
                                std::to_string(seed) + " --script " + script.string() + " --data-dir " +
                                (dir_ / ("data-" + tag)).string() + " --resources " HF_TEST_RES_DIR +
                                " --leaderboard-url " + refused() + " --promo-url " + refused() + " > " +
                                (dir_ / "game.log").string() + " 2>&1";
        const int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "game failed: " << cmd;
        auto d = engine::Json::parseFile(dump.string());
        if (!d) return "no dump";
        const engine::Json* scene = d->find("scene");
        EXPECT_TRUE(scene && scene->isString() && scene->asString() == "ScreenMain") << "not in the run";
        const engine::Json* display = d->find("display");
        return display ? display->dump() : "no display";
    }

    std::string refused() const { return "http://127.0.0.1:" + std::to_string(down_.port()); }

    fs::path dir_;
    hftest::RefusingPort down_;
    int runs_ = 0;
};

TEST_F(SeedTest, OneSeedPlaysOneRunAndAnotherSeedAnother) {
    const std::string first = displayAfterRun(7);
    EXPECT_EQ(displayAfterRun(7), first) << "the same seed played a different run";
    EXPECT_NE(displayAfterRun(8), first) << "another seed played the same run";
}

} // namespace
