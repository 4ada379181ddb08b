// Replays recorded by the game under the driver, checked by a real
// holdfast-server: bot runs over seeds and forced patterns all verify; edited
// replays are refused with their reason and change nothing stored; with
// --require-verified a bare posted score stays off the rankings.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "code/Replay.h"
#include "engine/Json.h"
#include "server/ServerProcess.h"

namespace {

namespace fs = std::filesystem;
using hf::server::test::ServerLaunch;
using hf::server::test::ServerProcess;

// Menu, play, go, then the bot plays for at most `seconds`; a run still going
// is ended by lifting the finger, and the game settles its game over and posts.
std::string botScript(int seconds) {
    return "frames 3\ndown 160 300\nup 160 300\nframes 20\ndown 160 310\nup 160 310\nframes 15\n"
           "bot " +
           std::to_string(seconds) + "\nup 160 400\nframes 60\nnet 20000\nquit\n";
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Recorded {
    std::string did;
    int best = -1;
    int confirmedBest = -1, confirmedReplay = -1; // what the service confirmed to the game
    std::string replay;                           // replays/best.hfr
};

class ReplayService : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("hf-replays-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        server_.reset();
        fs::remove_all(dir_);
    }

    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--bind", "127.0.0.1", "--port", "0", "--db", (dir_ / "scores.db").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        server_ = std::make_unique<ServerProcess>(ServerLaunch{args, {}, dir_ / "server.log"});
    }

    // A bot run under the driver, on a data directory of its own, posting to the service.
    Recorded record(int seed, int pattern, int seconds = 30) {
        const fs::path data = dir_ / ("run-" + std::to_string(runs_));
        // Each run a device of its own (this machine's id would make them one).
        fs::create_directories(data);
        std::ofstream(data / "preferences.json")
            << R"({"v":1,"values":{"deviceId":{"type":"string","value":"bot-)" << runs_++ << R"("}}})";
        Recorded r = play(data, botScript(seconds), seed, pattern, server_->port());
        fs::remove_all(data);
        return r;
    }

    // The game on a script and a data directory, talking to the service at port.
    Recorded play(const fs::path& data, const std::string& body, int seed, int pattern, int port) {
        const fs::path script = dir_ / "script.txt";
        std::ofstream(script) << body;
        std::string cmd = std::string(HF_TEST_BIN_DIR "/holdfast") + " --headless --seed " + std::to_string(seed) +
                          " --script " + script.string() + " --data-dir " + data.string() +
                          " --resources " HF_TEST_RES_DIR " --leaderboard-url http://127.0.0.1:" +
                          std::to_string(port) +
                          (pattern ? " --force-pattern " + std::to_string(pattern) : std::string()) + " > " +
                          (dir_ / "game.log").string() + " 2>&1";
        const int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
        Recorded r;
        auto prefs = engine::Json::parseFile((data / "preferences.json").string());
        if (prefs) {
            const engine::Json* values = prefs->find("values");
            auto value = [&](const char* key) -> const engine::Json* {
                const engine::Json* v = values ? values->find(key) : nullptr;
                return v ? v->find("value") : nullptr;
            };
            if (auto* d = value("deviceId")) r.did = d->asString();
            if (auto* b = value("bestScore")) r.best = b->asInt(-1);
            if (auto* b = value("confirmedBestScore")) r.confirmedBest = b->asInt(-1);
            if (auto* b = value("confirmedReplayScore")) r.confirmedReplay = b->asInt(-1);
        }
        r.replay = readAll(data / "replays" / "best.hfr");
        return r;
    }

    struct Answer {
        int status = 0;
        std::string body;
    };
    Answer get(const std::string& target) {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(30);
        auto res = c.Get(target.c_str());
        return res ? Answer{res->status, res->body} : Answer{};
    }
    Answer upload(const std::string& did, const std::string& bytes) {
        httplib::Client c("127.0.0.1", server_->port());
        c.set_read_timeout(30);
        auto res = c.Post(("/api/replay.php?app_id=zorbity&did=" + did).c_str(), bytes, "application/octet-stream");
        return res ? Answer{res->status, res->body} : Answer{};
    }
    std::string verifiedTop() { return get("/api/replay.php?app_id=zorbity&rank=1").body; }

    fs::path dir_;
    std::unique_ptr<ServerProcess> server_;
    int runs_ = 0;
};

TEST_F(ReplayService, BotRunsOverSeedsAndForcedPatternsAllVerify) {
    start();
    struct Run {
        int seed, pattern;
    };
    std::vector<Run> runs;
    for (int seed = 1; seed <= 69; ++seed) runs.push_back({seed, 0});
    for (int pattern = 1; pattern <= 31; ++pattern) runs.push_back({100 + pattern, pattern});
    int verified = 0;
    for (const auto& run : runs) {
        const Recorded r = record(run.seed, run.pattern);
        ASSERT_FALSE(r.replay.empty()) << "seed " << run.seed << " pattern " << run.pattern << ": no best.hfr";
        // The game sent its replay after its score, and the service decided on it.
        EXPECT_EQ(r.confirmedReplay, r.best) << "seed " << run.seed << " pattern " << run.pattern;
        const Answer a = upload(r.did, r.replay);
        const std::string want = "{\"verified\":true,\"score\":" + std::to_string(r.best) + "}";
        EXPECT_EQ(a.status, 200) << "seed " << run.seed << " pattern " << run.pattern;
        EXPECT_EQ(a.body, want) << "seed " << run.seed << " pattern " << run.pattern;
        verified += a.body == want;
    }
    EXPECT_EQ(verified, 100);
}

// Runs recorded by the build that first wrote replays (simulation version 1),
// before later changes to the physics step and its pair finding: they still
// play to the score they claim. A change that makes such a run play otherwise
// must raise the simulation version, and this test tells.
TEST_F(ReplayService, RunsRecordedByAnEarlierBuildStillVerify) {
    start();
    const struct Case {
        const char* file;
        int score;
    } cases[] = {
        {"bot-seed3-599.hfr", 599}, {"bot-seed8-pattern26-599.hfr", 599}, {"bot-seed12-pattern15-599.hfr", 599},
        {"held-seed5-39.hfr", 39},  {"held-seed9-pattern14-43.hfr", 43},
    };
    for (const auto& c : cases) {
        const std::string bytes = readAll(fs::path(HF_TEST_SRC_DIR) / "tests/game/replays" / c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        const std::string did = std::string("earlier-") + std::to_string(&c - cases);
        get("/api/u.php?app_id=zorbity&did=" + did + "&score=" + std::to_string(c.score));
        EXPECT_EQ(upload(did, bytes).body, "{\"verified\":true,\"score\":" + std::to_string(c.score) + "}") << c.file;
    }
}

TEST_F(ReplayService, EditedReplaysAreRefusedAndChangeNothing) {
    start();
    const Recorded r = record(3, 0, 12);
    ASSERT_GT(r.best, 20);
    auto read = code::decodeReplay(r.replay);
    ASSERT_TRUE(read.replay) << read.error;
    const code::Replay good = *read.replay;

    code::Replay higher = good;
    higher.score = 999999;
    code::Replay movedInput = good;
    movedInput.inputs.back().phase = 1; // the lift that ended the run, a move
    code::Replay otherVersion = good;
    otherVersion.simulationVersion = code::kSimulationVersion + 1;
    const std::string bytes = code::encodeReplay(good);
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
        bool postFirst = false; // the claimed score is posted first, as a cheat would
    } cases[] = {
        {"score edited", code::encodeReplay(higher), "the score 999999 is not this device's posted best"},
        {"score edited and posted", code::encodeReplay(higher),
         "the run reaches " + std::to_string(r.best) + " points, not 999999", true},
        {"one input edited", code::encodeReplay(movedInput), "the run does not end at frame"},
        {"truncated", bytes.substr(0, bytes.size() / 2), "truncated"},
        {"another simulation version", code::encodeReplay(otherVersion), "simulation version"},
        {"over the size cap", bytes + std::string(code::kMaxReplayBytes, '\0'), "oversized"},
    };
    for (const auto& c : cases) {
        const std::string did = std::string("cheat-") + std::to_string(&c - cases);
        // The device has posted the run's own score (the replay's, unless the case posts its claim).
        get("/api/u.php?app_id=zorbity&did=" + did + "&score=" + std::to_string(c.postFirst ? 999999 : r.best));
        const Answer a = upload(did, c.bytes);
        EXPECT_EQ(a.status, 200) << c.what;
        EXPECT_NE(a.body.find("\"verified\":false,\"reason\":\""), std::string::npos) << c.what << ": " << a.body;
        EXPECT_NE(a.body.find(c.reason), std::string::npos)
            << c.what << ": expected '" << c.reason << "', got " << a.body;
    }
    // Nothing refused was kept: the one verified run is the game's own (sent
    // by the game after its score), and there is none at rank 2.
    EXPECT_EQ(verifiedTop(), r.replay);
    EXPECT_EQ(get("/api/replay.php?app_id=zorbity&rank=2").status, 404);
    // Sent again from its own device, it verifies again.
    EXPECT_EQ(upload(r.did, r.replay).body, "{\"verified\":true,\"score\":" + std::to_string(r.best) + "}");
}

TEST_F(ReplayService, RequireVerifiedKeepsABarePostOffTheRankings) {
    start({"--require-verified"});
    // A bare post first: posted, not verified, so nobody is ranked.
    EXPECT_EQ(get("/api/u.php?app_id=zorbity&did=cheater&score=999999").body, "ok");
    EXPECT_EQ(get("/api/num.php?app_id=zorbity").body, "0");
    EXPECT_EQ(get("/api/top.php?app_id=zorbity&start=1&len=10").body, "[]");
    EXPECT_EQ(get("/api/pj.php?app_id=zorbity&score=1").body, "1");
    // The game's run: its score, then its replay, which verifies.
    const Recorded r = record(4, 0, 12);
    ASSERT_EQ(r.confirmedReplay, r.best);
    EXPECT_EQ(get("/api/num.php?app_id=zorbity").body, "1");
    EXPECT_EQ(get("/api/pj.php?app_id=zorbity&score=" + std::to_string(r.best)).body, "1");
    const std::string top = get("/api/top.php?app_id=zorbity&start=1&len=10").body;
    EXPECT_EQ(top.find("999999"), std::string::npos) << top;
    EXPECT_NE(top.find("\"score\":" + std::to_string(r.best) + "}"), std::string::npos) << top;
}

// A replay that could not be sent goes out at the next start, after the score it needs.
TEST_F(ReplayService, AnUnsentReplayIsSentAtTheNextStart) {
    start();
    const fs::path data = dir_ / "device";
    fs::create_directories(data);
    std::ofstream(data / "preferences.json") << R"({"v":1,"values":{"deviceId":{"type":"string","value":"late"}}})";
    // Nothing listens on port 1: the post and the upload fail.
    const Recorded offline = play(data, botScript(10), 5, 0, 1);
    ASSERT_GT(offline.best, 0);
    EXPECT_EQ(offline.confirmedBest, -1);
    EXPECT_EQ(offline.confirmedReplay, -1);
    const Recorded online = play(data, "net 20000\nquit\n", 5, 0, server_->port());
    EXPECT_EQ(online.confirmedBest, offline.best);
    EXPECT_EQ(online.confirmedReplay, offline.best);
    EXPECT_EQ(verifiedTop(), offline.replay);
}

} // namespace
