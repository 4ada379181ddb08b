// Whole runs through the real game binary under the headless driver, against a
// real leaderboard service on 127.0.0.1: the menu's play button, the tool
// dialog's go button, a held finger, and the three ways a run ends.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "code/Constant.h"
#include "engine/Http.h"
#include "engine/curl/CurlHttp.h"
#include "engine/Json.h"
#include "server/ServerProcess.h"

namespace fs = std::filesystem;

namespace {

using hf::server::test::ServerLaunch;
using hf::server::test::ServerProcess;

// Menu: play at (160, 300); tool dialog: go at (160, 310) once its 400 ms zoom is over.
constexpr const char* kToTheRun = "frames 3\n"
                                  "down 160 300\nup 160 300\n"
                                  "frames 20\n"
                                  "down 160 310\nup 160 310\n"
                                  "frames 15\n";

class WholeRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("hf-run-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        server_ = std::make_unique<ServerProcess>(
            ServerLaunch{{"--bind", "127.0.0.1", "--port", "0", "--db", (dir_ / "scores.sqlite").string()},
                         {},
                         dir_ / "server.log"});
    }
    void TearDown() override {
        server_.reset();
        fs::remove_all(dir_);
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

    // Runs the game on a script that goes to the run first; returns the dump written at its end.
    engine::Json play(const std::string& body, const std::string& pattern) {
        return launch(kToTheRun + body, " --force-pattern " + pattern);
    }

    // Runs the game on a script; returns the dump written at its end.
    engine::Json launch(const std::string& body, const std::string& extraOptions = "") {
        fs::path script = dir_ / "script.txt", dump = dir_ / "dump.json";
        std::ofstream(script) << body << "dump " << dump.string() << "\n";
        std::string cmd = std::string(HF_TEST_BIN_DIR "/holdfast") + " --headless --seed 7 --script " +
                          script.string() + " --data-dir " + (dir_ / "data").string() +
                          " --resources " HF_TEST_RES_DIR + extraOptions + " --leaderboard-url " + base() + " > " +
                          (dir_ / "game.log").string() + " 2>&1";
        int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "game failed: " << cmd;
        auto d = engine::Json::parseFile(dump.string());
        EXPECT_TRUE(d.has_value()) << "no dump";
        return d.value_or(engine::Json::object());
    }

    // One GET to the service, answered synchronously for the test.
    std::string ask(const std::string& path) {
        auto made = engine::curl::makeHttpClient({.downloadDirectory = (dir_ / "cache").string()});
        engine::HttpClient& client = *made;
        std::string body;
        bool done = false;
        client.get(base() + path, [&](const engine::HttpResponse& r) {
            body = r.isError ? "error" : r.body;
            done = true;
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            client.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return body;
    }

    // Saved values as an earlier start left them (the storage file's format).
    void saveBeforeStart(const std::string& valuesJson) {
        fs::create_directories(dir_ / "data");
        std::ofstream(dir_ / "data" / "preferences.json") << R"({"v":1,"values":)" << valuesJson << "}\n";
    }

    static int saved(const engine::Json& d, const char* key) {
        const engine::Json* s = d.find("saved");
        const engine::Json* v = s ? s->find(key) : nullptr;
        return v ? v->asInt(-1) : -1;
    }
    static std::string scene(const engine::Json& d) {
        const engine::Json* s = d.find("scene");
        return s ? s->asString() : "";
    }
    static std::string overlay(const engine::Json& d) {
        const engine::Json* s = d.find("overlay");
        return s && s->isString() ? s->asString() : "";
    }

    fs::path dir_;
    std::unique_ptr<ServerProcess> server_;
};

// Pattern 0 spawns nothing, so the finger alone decides how the run ends.
TEST_F(WholeRunTest, LiftedAtTwentyOrMoreGoesToTheMenuAndPostsTheNewBest) {
    engine::Json d = play("down 160 400\nframes 75\nmove 170 390\nframes 5\nup 170 390\n"
                          "frames 30\n" // 1 s: still on the run screen
                          "dump " +
                              (dir_ / "mid.json").string() +
                              "\n"
                              "wait 1000\nnet\n",
                          "0");
    auto mid = engine::Json::parseFile((dir_ / "mid.json").string());
    ASSERT_TRUE(mid);
    EXPECT_EQ(scene(*mid), "ScreenMain") << "the menu comes 1500 ms after the lift";

    EXPECT_EQ(scene(d), "ScreenMenu");
    int score = saved(d, "currentScore");
    EXPECT_GE(score, 20);
    EXPECT_LE(score, 30);
    EXPECT_EQ(saved(d, "bestScore"), score);
    EXPECT_EQ(saved(d, "totalCoin"), 500 + code::Constant::countScore(score));

    auto top = engine::Json::parse(ask("/api/top.php?app_id=zorbity&start=1&len=50"));
    ASSERT_TRUE(top && top->isArray()) << "top list";
    ASSERT_EQ(top->size(), 1u);
    EXPECT_EQ(top->asArray()[0].find("score")->asInt(), score);
    EXPECT_EQ(ask("/api/num.php?app_id=zorbity"), "1");
}

TEST_F(WholeRunTest, LiftedUnderTwentyRestartsInPlaceAndStillSettles) {
    engine::Json d = play("down 160 400\nframes 30\nup 160 400\nframes 2\nnet\n", "0");
    EXPECT_EQ(scene(d), "ScreenMain") << "no menu";
    EXPECT_EQ(overlay(d), "") << "no tool dialog after an in-place restart";
    int score = saved(d, "currentScore");
    EXPECT_GT(score, 0) << "the run's own score is saved, not the restart's 0";
    EXPECT_LT(score, 20);
    EXPECT_EQ(saved(d, "bestScore"), score);
    EXPECT_EQ(saved(d, "totalCoin"), 500 + code::Constant::countScore(score));
    EXPECT_EQ(ask("/api/pj.php?app_id=zorbity&score=" + std::to_string(score)), "1") << "the best was posted";
}

TEST_F(WholeRunTest, MonsterHitExplodesAndGoesToTheMenuWithTheFlagClearedAgain) {
    // Held still at (160, 330), the ring patterns come down over the ball.
    engine::Json d = play("down 160 330\nframes 600\nnet\n", "2");
    EXPECT_EQ(scene(d), "ScreenMenu");
    const engine::Json* s = d.find("saved");
    ASSERT_TRUE(s && s->find("collision"));
    EXPECT_TRUE(s->find("collision")->isBool());
    EXPECT_FALSE(s->find("collision")->asBool(true)) << "the saved collision flag is false again";
    int score = saved(d, "currentScore");
    EXPECT_GT(score, 0);
    std::ifstream log(dir_ / "game.log");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("Hit.wav"), std::string::npos) << "the hit sound played";
}

// A best an earlier start saved but could not post goes out at start-up, before
// any run, and the service's answer confirms it.
TEST_F(WholeRunTest, AnUnconfirmedBestIsPostedAtStartUp) {
    saveBeforeStart(R"({"bestScore":{"type":"number","value":80},)"
                    R"("confirmedBestScore":{"type":"number","value":30},)"
                    R"("deviceId":{"type":"string","value":"dev-7"}})");
    engine::Json d = launch("frames 3\nnet\nframes 3\n");
    EXPECT_EQ(scene(d), "ScreenMenu");
    EXPECT_EQ(saved(d, "confirmedBestScore"), 80);
    auto top = engine::Json::parse(ask("/api/top.php?app_id=zorbity&start=1&len=50"));
    ASSERT_TRUE(top && top->isArray()) << "top list";
    ASSERT_EQ(top->size(), 1u);
    EXPECT_EQ(top->asArray()[0].find("score")->asInt(), 80);

    // Confirmed: the next start posts nothing.
    server_.reset();
    server_ = std::make_unique<ServerProcess>(ServerLaunch{
        {"--bind", "127.0.0.1", "--port", "0", "--db", (dir_ / "scores2.sqlite").string()}, {}, dir_ / "server2.log"});
    launch("frames 3\nnet\nframes 3\n");
    EXPECT_EQ(ask("/api/num.php?app_id=zorbity"), "0");
}

} // namespace
