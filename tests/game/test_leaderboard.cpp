// The leaderboard client against a real holdfast-server on 127.0.0.1 (and a
// tiny canned server for answers the real one never gives): request URLs, what
// each answer sets and posts, failures shown as toasts, and cancellation.
//
// Answers arrive on the HTTP worker; the tests wait in real time until the
// expected number of answers is ready and then run a single frame, so toasts
// (which fade over game time) are still on the stage when they are counted.
#include "CoutCapture.h"
#include "LoopbackServer.h"
#include <gtest/gtest.h>

#include "support/FreshContext.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "code/Constant.h"
#include "code/RunState.h"
#include "engine/Display.h"
#include "engine/Resources.h"
#include "engine/Runtime.h"
#include "engine/Services.h"
#include "server/ServerProcess.h"
#include "server/TempDir.h"
#include "vokLib/vokNotifition.h"

namespace {

namespace fs = std::filesystem;
using code::constant;
using code::run;
using hf::server::test::ServerLaunch;
using hf::server::test::ServerProcess;
using hf::server::test::TempDir;
using hftest::CannedServer;
using hftest::countOf;
using hftest::RefusingPort;

// Safety limit for an answer that never comes, not a measured time.
// A guard against a hung request, not a time limit: a loaded machine may take
// long over 50 durable posts.
constexpr auto kPatience = std::chrono::seconds(60);


// A fresh context with storage in a temporary folder and the three
// notifications counted; useService makes it again, pointed at a service.
class LeaderboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::setResourceRoot(HF_TEST_RES_DIR);
        // A proxy from the machine's environment must not stand between the
        // client and a loopback server.
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        listenTo();
    }

    void useService(int port, std::optional<std::chrono::milliseconds> httpTimeout = {}) {
        engine::ContextOptions options;
        options.dataDir = (dir_ / "data").string();
        options.settings.leaderboardUrl = "http://127.0.0.1:" + std::to_string(port);
        options.httpTimeout = httpTimeout;
        testing_support::renewContext(std::move(options));
        listenTo();
    }

    void listenTo() {
        for (const char* name : kNotifications) vokNotification().on(name, [this, name] { posted_.push_back(name); });
    }

    std::unique_ptr<ServerProcess> startServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--bind", "127.0.0.1", "--port", "0", "--db", (dir_ / "scores.sqlite").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ServerProcess>(ServerLaunch{args, {}, serverLog()});
    }
    fs::path serverLog() const { return dir_ / "server.log"; }

    static void setDeviceId(const std::string& id) { engine::preference().set("deviceId", id); }

    // Waits until n answers are ready, then runs one frame to deliver them.
    static ::testing::AssertionResult deliver(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (engine::http().readyCount() < n) {
            if (std::chrono::steady_clock::now() > deadline) {
                return ::testing::AssertionFailure()
                       << "only " << engine::http().readyCount() << " of " << n << " answers arrived";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        engine::runtime().step();
        return ::testing::AssertionSuccess();
    }

    // Delivers answers as they become ready until no request is left anywhere,
    // then runs a few frames. Frames run only when there is something to
    // deliver, so a toast shown meanwhile has not faded yet.
    static ::testing::AssertionResult settle() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!engine::http().idle()) {
            if (std::chrono::steady_clock::now() > deadline)
                return ::testing::AssertionFailure() << "requests never ended";
            if (engine::http().readyCount() > 0) engine::runtime().step();
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < 3; ++i) engine::runtime().step();
        return ::testing::AssertionSuccess();
    }

    // Toast groups on the stage that say "Network error".
    static int networkErrorToasts() {
        int n = 0;
        for (const auto& child : engine::stage().children()) {
            auto* g = dynamic_cast<const engine::Group*>(child.get());
            if (!g) continue;
            for (const auto& part : g->children()) {
                auto* t = dynamic_cast<const engine::Text*>(part.get());
                if (t && t->text() == "Network error") ++n;
            }
        }
        return n;
    }

    int postedCount(const std::string& name) const {
        int n = 0;
        for (const auto& p : posted_) n += p == name;
        return n;
    }

    static constexpr const char* kNotifications[] = {"myRank", "totalPlay", "playRank"};
    TempDir dir_;
    std::vector<std::string> posted_;
};

// ---- request URLs --------------------------------------------------------

TEST(LeaderboardUrls, PathsQueryOrderAndEncodedValues) {
    using C = code::Constant;
    const std::string base = "http://127.0.0.1:8787";
    struct Case {
        const char* what;
        std::string actual, expected;
    } cases[] = {
        {"post", C::postScoreUrl(base, "dev-1", 120), base + "/api/u.php?app_id=zorbity&did=dev-1&score=120"},
        {"post, unreserved id", C::postScoreUrl(base, "aZ09-_.~", 0),
         base + "/api/u.php?app_id=zorbity&did=aZ09-_.~&score=0"},
        {"post, id with '&' and '='", C::postScoreUrl(base, "a&score=9", 5),
         base + "/api/u.php?app_id=zorbity&did=a%26score%3D9&score=5"},
        {"post, id with a blank and '+'", C::postScoreUrl(base, "a b+c", 7),
         base + "/api/u.php?app_id=zorbity&did=a%20b%2Bc&score=7"},
        {"post, non-ASCII id", C::postScoreUrl(base, "\xC3\xA9t\xC3\xA9", 7),
         base + "/api/u.php?app_id=zorbity&did=%C3%A9t%C3%A9&score=7"},
        {"post, id with '%', '#', '?' and '/'", C::postScoreUrl(base, "%#?/", 1),
         base + "/api/u.php?app_id=zorbity&did=%25%23%3F%2F&score=1"},
        {"post, large score", C::postScoreUrl(base, "d", 1000000000),
         base + "/api/u.php?app_id=zorbity&did=d&score=1000000000"},
        {"rank", C::myRankUrl(base, 688), base + "/api/pj.php?app_id=zorbity&score=688"},
        {"rank, no best yet", C::myRankUrl(base, 0), base + "/api/pj.php?app_id=zorbity&score=0"},
        {"count", C::totalPlayUrl(base), base + "/api/num.php?app_id=zorbity"},
        {"top", C::playRankUrl(base), base + "/api/top.php?app_id=zorbity&start=1&len=50"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.what;
    }
}

TEST_F(LeaderboardTest, SavedDeviceIdIsReadAtTheCallAndSentEncoded) {
    CannedServer server(200, "ok");
    useService(server.port());
    CoutCapture out;
    setDeviceId("old");
    setDeviceId("a&score=9 \xC3\xA9");
    constant().postScore(5);
    ASSERT_TRUE(deliver(1));
    ASSERT_EQ(server.requestLines().size(), 1u);
    EXPECT_EQ(server.requestLines()[0], "GET /api/u.php?app_id=zorbity&did=a%26score%3D9%20%C3%A9&score=5 HTTP/1.1");
    EXPECT_EQ(out.text(), "postScore: ok\n");
}

// ---- against the real service ---------------------------------------------

TEST_F(LeaderboardTest, PostThenRankCountAndTopSetTheGlobalsAndPostOnce) {
    auto server = startServer();
    useService(server->port());
    setDeviceId("dev-1");
    constant().setBestScore(120);

    CoutCapture out;
    constant().postScore(120);
    ASSERT_TRUE(deliver(1));
    EXPECT_EQ(out.text(), "postScore: ok\n");
    EXPECT_TRUE(posted_.empty()) << "a score post posts nothing";

    constant().getMyRank();
    constant().getTotalPlay();
    constant().getPlayRank();
    ASSERT_TRUE(deliver(3));
    ASSERT_TRUE(settle());

    const std::string text = out.text();
    EXPECT_EQ(countOf(text, "getMyRank: 1\n"), 1u) << text;
    EXPECT_EQ(countOf(text, "getTotalPlay: 1\n"), 1u) << text;
    const auto topAt = text.find("getPlayRank: [");
    ASSERT_NE(topAt, std::string::npos) << text;
    const std::string topBody = text.substr(topAt + 13, text.find('\n', topAt) - topAt - 13);
    EXPECT_EQ(engine::Json::parse(topBody).value_or(engine::Json()).asArray().size(), 1u) << topBody;

    EXPECT_EQ(run().myRank, "1");
    EXPECT_EQ(run().totalPlay, "1");
    ASSERT_TRUE(run().playRank.has_value());
    ASSERT_EQ(run().playRank->size(), 1u);
    EXPECT_EQ((*run().playRank)[0].score.asNumber(-1), 120);
    EXPECT_EQ((*run().playRank)[0].did.size(), 16u) << "a pseudonym, not the raw id";
    EXPECT_NE((*run().playRank)[0].did, "dev-1");

    EXPECT_EQ(postedCount("myRank"), 1);
    EXPECT_EQ(postedCount("totalPlay"), 1);
    EXPECT_EQ(postedCount("playRank"), 1);
    EXPECT_EQ(networkErrorToasts(), 0);
}

TEST_F(LeaderboardTest, RankRightAfterANewBestSendsTheNewBest) {
    auto server = startServer();
    useService(server->port());
    CoutCapture out;
    for (auto [id, score] : {std::pair{"rival-a", 300}, std::pair{"rival-b", 100}}) {
        setDeviceId(id);
        constant().postScore(score);
        ASSERT_TRUE(deliver(1));
    }
    setDeviceId("me");
    constant().setBestScore(200);
    constant().postScore(200);
    ASSERT_TRUE(deliver(1));

    // A new best: saved, posted, and the rank asked for before the post is answered.
    constant().setBestScore(500);
    constant().postScore(500);
    constant().getMyRank();
    ASSERT_TRUE(deliver(2));

    EXPECT_EQ(run().myRank, "1") << "500 beats every other player";
    EXPECT_EQ(postedCount("myRank"), 1);
    EXPECT_NE(hf::server::test::readFile(serverLog()).find("GET /api/pj.php?app_id=zorbity&score=500 200"),
              std::string::npos)
        << hf::server::test::readFile(serverLog());
}

TEST_F(LeaderboardTest, TopListOfThreeGivesRanksOneToThreeInScoreOrder) {
    auto server = startServer();
    useService(server->port());
    CoutCapture out;
    for (auto [id, score] : {std::pair{"p-low", 50}, std::pair{"p-high", 300}, std::pair{"p-mid", 120}}) {
        setDeviceId(id);
        constant().postScore(score);
        ASSERT_TRUE(deliver(1));
    }
    constant().getPlayRank();
    ASSERT_TRUE(deliver(1));

    ASSERT_TRUE(run().playRank.has_value());
    const auto& list = *run().playRank;
    ASSERT_EQ(list.size(), 3u);
    const double expected[] = {300, 120, 50};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].score.asNumber(-1), expected[i])
            << "rank " << i + 1 << ": expected " << expected[i] << ", got " << list[i].score.dump();
        EXPECT_FALSE(list[i].did.empty()) << "rank " << i + 1;
    }
    EXPECT_NE(list[0].did, list[1].did);
    EXPECT_NE(list[1].did, list[2].did);
    EXPECT_EQ(postedCount("playRank"), 1);
}

// ---- failures ----------------------------------------------------------------

// Each request on its own against an answer with a status outside 200-299: one
// toast, no console line, no global changed, nothing posted.
struct BadStatusCase {
    const char* what;
    void (*start)();
};

const BadStatusCase kRequests[] = {
    {"postScore", [] { constant().postScore(42); }},
    {"getMyRank", [] { constant().getMyRank(); }},
    {"getTotalPlay", [] { constant().getTotalPlay(); }},
    {"getPlayRank", [] { constant().getPlayRank(); }},
};

class LeaderboardFailureTest : public LeaderboardTest {
protected:
    void presetGlobals() {
        run().myRank = "7";
        run().totalPlay = "9";
        run().playRank = std::vector<code::RankRecord>{{"x", engine::Json(1.0)}};
    }
    void expectGlobalsKept(const char* what) {
        EXPECT_EQ(run().myRank, "7") << what;
        EXPECT_EQ(run().totalPlay, "9") << what;
        ASSERT_TRUE(run().playRank.has_value()) << what;
        EXPECT_EQ(run().playRank->size(), 1u) << what;
    }
    void checkEachRequestFails(const std::string& how) {
        for (const auto& req : kRequests) {
            SCOPED_TRACE(std::string(req.what) + " against " + how);
            while (engine::stage().numChildren() > 0) engine::stage().remove(1);
            posted_.clear();
            presetGlobals();
            setDeviceId("dev-1");
            CoutCapture out;
            req.start();
            ASSERT_TRUE(deliver(1));
            EXPECT_EQ(networkErrorToasts(), 1);
            EXPECT_EQ(out.text(), "") << "no console line";
            EXPECT_TRUE(posted_.empty()) << "posted " << (posted_.empty() ? "" : posted_[0]);
            expectGlobalsKept(req.what);
        }
    }
};

TEST_F(LeaderboardFailureTest, Status400FromTheServiceIsANetworkError) {
    // The real service refuses an app it does not serve with 400 and a reason.
    auto server = startServer({"--app-id", "another-game"});
    useService(server->port());
    checkEachRequestFails("the service's 400");
}

TEST_F(LeaderboardFailureTest, Status500WithABodyIsANetworkError) {
    CannedServer server(500, "12");
    useService(server.port());
    checkEachRequestFails("a 500 whose body looks like an answer");
    EXPECT_EQ(server.requestLines().size(), 4u);
}

// One run on a train: the best is saved but its post fails. It goes again until
// the service confirms it, and only then stops.
TEST_F(LeaderboardTest, ABestWhosePostFailedGoesAgainUntilTheServiceConfirmsIt) {
    {
        RefusingPort down;
        useService(down.port());
        setDeviceId("dev-1");
        constant().setBestScore(80);
        constant().postScore(80);
        ASSERT_TRUE(deliver(1));
        EXPECT_EQ(constant().getConfirmedBest(), 0);
        EXPECT_TRUE(constant().postUnconfirmedBest()) << "still unconfirmed: posted again";
        ASSERT_TRUE(deliver(1));
        EXPECT_EQ(constant().getConfirmedBest(), 0);
    }
    // The next start, with the service up: same saved values, a new game.
    auto server = startServer();
    useService(server->port());
    EXPECT_EQ(constant().getBestScore(), 80);
    CoutCapture out;
    EXPECT_TRUE(constant().postUnconfirmedBest());
    ASSERT_TRUE(deliver(1));
    EXPECT_EQ(out.text(), "postScore: ok\n");
    EXPECT_EQ(constant().getConfirmedBest(), 80);
    EXPECT_FALSE(constant().postUnconfirmedBest()) << "confirmed: nothing more to post";
    constant().getPlayRank();
    ASSERT_TRUE(deliver(1));
    ASSERT_TRUE(run().playRank.has_value());
    ASSERT_EQ(run().playRank->size(), 1u);
    EXPECT_EQ((*run().playRank)[0].score.asNumber(), 80);
}

// Only an answer that can come from the service alone confirms a best; a
// refusal that asking again cannot change ends the posts of that best.
TEST_F(LeaderboardTest, OnlyTheServicesAnswerConfirmsABestAndAFinalRefusalEndsItsPosts) {
    const std::string target = "/api/u.php?app_id=zorbity&did=dev-1&score=80";
    const std::string stored = "X-Holdfast-Stored: 80\r\n";
    struct Case {
        const char* what;
        hftest::CannedAnswer answer;
        bool confirmed;
        bool postedAgain;
    };
    const Case cases[] = {
        {"a captive portal's page", {200, "<html><body>Sign in to the network</body></html>"}, false, true},
        {"garbage", {200, std::string("\x01\x7f ok?", 6)}, false, true},
        {"3 MiB of digits", {200, std::string(3u << 20, '7')}, false, true},
        {"deep JSON", {200, std::string(5000, '[') + std::string(5000, ']')}, false, true},
        {"ok without the stored score", {200, "ok"}, false, true},
        {"ok with another stored score", {200, "ok", "X-Holdfast-Stored: 79\r\n"}, false, true},
        {"the stored score with another body", {200, "fine", stored}, false, true},
        {"ok from the service", {200, "ok", stored}, true, false},
        {"unchanged from the service", {200, "unchanged", stored}, true, false},
        {"400, a score the service never takes", {400, "bad score: a whole number from 0 to 1000000000"}, false, false},
        {"404", {404, "not found"}, false, false},
        {"429, too many posts", {429, "too many requests"}, false, true},
        {"408", {408, "request timeout"}, false, true},
        {"503", {503, "store unavailable"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hftest::CannedServer server({{target, c.answer}});
        useService(server.port());
        setDeviceId("dev-1");
        constant().setBestScore(80);
        constant().postScore(80);
        ASSERT_TRUE(deliver(1));
        EXPECT_EQ(constant().getConfirmedBest(), c.confirmed ? 80 : 0);
        EXPECT_EQ(constant().postUnconfirmedBest(), c.postedAgain);
        ASSERT_TRUE(settle());
        // The same at the next start.
        useService(server.port());
        EXPECT_EQ(constant().postUnconfirmedBest(), c.postedAgain);
        ASSERT_TRUE(settle());
        std::filesystem::remove_all(dir_ / "data");
    }
}

// A rank or a player count that is not a whole number is no answer: nothing set
// or posted (the console line stays as it is).
TEST_F(LeaderboardTest, ARankOrCountThatIsNoNumberIsNoAnswer) {
    struct Case {
        const char* body;
        bool taken;
    };
    const Case cases[] = {
        {"17", true},   {"0", true},    {"<html><body>Sign in to the network</body></html>", false},
        {"", false},    {"-3", false},  {"1e5", false},
        {"12 ", false}, {"[1]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("body \"") + c.body + "\"");
        hftest::CannedServer server(200, c.body);
        useService(server.port());
        posted_.clear();
        run().myRank.reset();
        run().totalPlay.reset();
        constant().getMyRank();
        constant().getTotalPlay();
        ASSERT_TRUE(deliver(2));
        EXPECT_EQ(run().myRank.has_value(), c.taken);
        EXPECT_EQ(run().totalPlay.has_value(), c.taken);
        EXPECT_EQ(postedCount("myRank"), c.taken ? 1 : 0);
        EXPECT_EQ(postedCount("totalPlay"), c.taken ? 1 : 0);
    }
}

// Answers may come in any order: one for a lower score, arriving after a higher
// one was confirmed, never lowers the confirmed best (the service keeps the higher).
TEST_F(LeaderboardTest, ALateAnswerForALowerScoreKeepsTheConfirmedBest) {
    auto server = startServer();
    useService(server->port());
    setDeviceId("dev-1");
    constant().postScore(80);
    ASSERT_TRUE(deliver(1));
    EXPECT_EQ(constant().getConfirmedBest(), 80);
    constant().postScore(50);
    ASSERT_TRUE(deliver(1));
    EXPECT_EQ(constant().getConfirmedBest(), 80);
    constant().setBestScore(80);
    EXPECT_FALSE(constant().postUnconfirmedBest()) << "80 stays confirmed: nothing to post again";
}

// A service that gets HTTP wrong: each request ends in one "Network error"
// within the request time-out, nothing changes, and the frames go on all the
// while (no frame waits for the network).
TEST_F(LeaderboardFailureTest, MisbehavingServicesEndEachRequestInOneNetworkError) {
    using hftest::Misbehaviour;
    const struct Case {
        const char* what;
        Misbehaviour how;
    } cases[] = {
        {"never answers", Misbehaviour::hang},
        {"answers one byte per 100 ms", Misbehaviour::trickle},
        {"sends an endless body", Misbehaviour::endlessBody},
        {"is unavailable (503)", Misbehaviour::unavailable},
        {"does not speak HTTP", Misbehaviour::notHttp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hftest::MisbehavingServer server(c.how);
        useService(server.port(), std::chrono::milliseconds(800));
        presetGlobals();
        setDeviceId("dev-1");
        CoutCapture out;
        constant().getMyRank();
        constant().getPlayRank();
        const auto started = std::chrono::steady_clock::now();
        auto longestFrame = std::chrono::steady_clock::duration::zero();
        const long long firstFrame = engine::runtime().frame();
        while (!engine::http().idle() && std::chrono::steady_clock::now() - started < kPatience) {
            const auto before = std::chrono::steady_clock::now();
            engine::runtime().step();
            longestFrame = std::max(longestFrame, std::chrono::steady_clock::now() - before);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(engine::http().idle()) << "requests never ended";
        engine::runtime().step();
        EXPECT_EQ(networkErrorToasts(), 2) << "one for each request";
        EXPECT_EQ(out.text(), "");
        EXPECT_TRUE(posted_.empty());
        expectGlobalsKept(c.what);
        EXPECT_GT(engine::runtime().frame(), firstFrame + 1);
        // A guard against a frame that waits for the network, far above a frame's work.
        EXPECT_LT(longestFrame, std::chrono::milliseconds(500));
    }
}

TEST_F(LeaderboardFailureTest, ClosedPortShowsOneToastPerRequest) {
    RefusingPort closed;
    useService(closed.port());
    presetGlobals();
    CoutCapture out;
    constant().getMyRank();
    constant().getTotalPlay();
    constant().getPlayRank();
    ASSERT_TRUE(deliver(3));
    EXPECT_EQ(networkErrorToasts(), 3) << "three toast groups on the stage";
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(posted_.empty());
    expectGlobalsKept("closed port");
}

TEST_F(LeaderboardTest, TopListThatIsNotJsonLeavesNoListAndStillPosts) {
    CannedServer server(200, "not json");
    useService(server.port());
    run().playRank = std::vector<code::RankRecord>{{"x", engine::Json(1.0)}};
    CoutCapture out;
    constant().getPlayRank();
    ASSERT_TRUE(deliver(1));
    EXPECT_FALSE(run().playRank.has_value());
    EXPECT_EQ(postedCount("playRank"), 1);
    EXPECT_EQ(out.text(), "getPlayRank: not json\n");
    EXPECT_EQ(networkErrorToasts(), 0);
    ASSERT_EQ(server.requestLines().size(), 1u);
    EXPECT_EQ(server.requestLines()[0], "GET /api/top.php?app_id=zorbity&start=1&len=50 HTTP/1.1");
}

// Top lists a broken or hostile service might send: none crashes the game or
// leaves half a list; a list of the wrong things gives records without names.
TEST_F(LeaderboardTest, MalformedTopListsLeaveNoListOrAnEmptyRecordEach) {
    struct Case {
        const char* what;
        std::string body;
        long records; // -1: no list
    };
    const std::vector<Case> cases = {
        {"nested 100,000 deep", std::string(100000, '[') + std::string(100000, ']'), -1},
        {"cut short", R"([{"did":"a","score":1},{"did":)", -1},
        {"an object, not a list", R"({"did":"a","score":1})", -1},
        {"empty", "", -1},
        {"a list of numbers", "[1,2,3]", 3},
        {"entries nested 60 deep", "[" + std::string(60, '[') + std::string(60, ']') + "]", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer server(200, c.body);
        useService(server.port());
        run().playRank = std::vector<code::RankRecord>{{"x", engine::Json(1.0)}};
        CoutCapture out;
        constant().getPlayRank();
        ASSERT_TRUE(deliver(1));
        EXPECT_EQ(postedCount("playRank"), 1);
        EXPECT_EQ(networkErrorToasts(), 0);
        EXPECT_LT(out.text().size(), 400u);
        if (c.records < 0) {
            EXPECT_FALSE(run().playRank.has_value());
        } else {
            ASSERT_TRUE(run().playRank.has_value());
            ASSERT_EQ(static_cast<long>(run().playRank->size()), c.records);
            for (const auto& record : *run().playRank) {
                EXPECT_EQ(record.did, "");
            }
        }
        posted_.clear();
    }
}

TEST_F(LeaderboardTest, AnswersReachTheConsoleAsOneEscapedBoundedLine) {
    // NUL bytes, a newline and 3 MiB: one line of at most a few hundred bytes.
    const std::string body = std::string("12\0\n", 4) + std::string(3u << 20, '7');
    CannedServer server(200, body);
    useService(server.port());
    for (const auto& req : kRequests) {
        SCOPED_TRACE(req.what);
        setDeviceId("dev-1");
        CoutCapture out;
        req.start();
        ASSERT_TRUE(deliver(1));
        const std::string text = out.text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line";
        EXPECT_EQ(text.find('\0'), std::string::npos);
        EXPECT_LT(text.size(), 400u);
        EXPECT_NE(text.find(": 12\\x00\\n777"), std::string::npos) << text.substr(0, 80);
        EXPECT_NE(text.find("(" + std::to_string(body.size()) + " bytes)"), std::string::npos);
    }
}

TEST_F(LeaderboardTest, TopListScoresKeepTheTypeTheyArrivedWith) {
    CannedServer server(200, R"([{"did":"a1","score":"120"},{"did":"b2","score":99},{"score":5,"rank":9}])");
    useService(server.port());
    CoutCapture out;
    constant().getPlayRank();
    ASSERT_TRUE(deliver(1));
    ASSERT_TRUE(run().playRank.has_value());
    const auto& list = *run().playRank;
    struct Row {
        const char* did;
        engine::Json score;
    } expected[] = {{"a1", engine::Json("120")}, {"b2", engine::Json(99.0)}, {"", engine::Json(5.0)}};
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].did, expected[i].did) << "rank " << i + 1;
        EXPECT_EQ(list[i].score, expected[i].score)
            << "rank " << i + 1 << ": expected " << expected[i].score.dump() << ", got " << list[i].score.dump();
    }
    EXPECT_EQ(postedCount("playRank"), 1);
}

// ---- cancellation --------------------------------------------------------------

TEST_F(LeaderboardTest, CancelBeforeTheAnswersRunsNoListener) {
    auto server = startServer();
    useService(server->port());
    setDeviceId("dev-1");
    constant().setBestScore(80);
    run().myRank = "7";
    CoutCapture out;
    constant().postScore(80);
    constant().getMyRank();
    constant().getTotalPlay();
    constant().getPlayRank();
    constant().cancleAll();
    ASSERT_TRUE(settle());

    EXPECT_EQ(out.text(), "") << "no listener ran";
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(run().myRank, "7");
    EXPECT_FALSE(run().totalPlay.has_value());
    EXPECT_FALSE(run().playRank.has_value());
    EXPECT_EQ(networkErrorToasts(), 0) << "a cancelled request reports nothing";
}

TEST_F(LeaderboardTest, TwoQuickPostsBothReachTheService) {
    auto server = startServer();
    useService(server->port());
    CoutCapture out;
    setDeviceId("first");
    constant().postScore(100);
    setDeviceId("second");
    constant().postScore(200);
    ASSERT_TRUE(deliver(2));
    EXPECT_EQ(countOf(out.text(), "postScore: ok\n"), 2u) << out.text();

    constant().getTotalPlay();
    ASSERT_TRUE(deliver(1));
    EXPECT_EQ(run().totalPlay, "2") << "both devices reached the service";
}

TEST_F(LeaderboardTest, CancelAfterTwoQuickPostsCancelsOnlyTheSecond) {
    auto server = startServer();
    useService(server->port());
    CoutCapture out;
    setDeviceId("first");
    constant().postScore(100);
    setDeviceId("second");
    constant().postScore(200);
    constant().cancleAll();
    ASSERT_TRUE(settle());
    EXPECT_EQ(countOf(out.text(), "postScore: "), 1u) << "only the first post's listener ran: " << out.text();

    // Whether the second got out before it was cancelled is a race; the first
    // is stored in any case.
    constant().getPlayRank();
    ASSERT_TRUE(deliver(1));
    ASSERT_TRUE(run().playRank.has_value());
    bool hasFirst = false;
    for (const auto& rec : *run().playRank) hasFirst = hasFirst || rec.score.asNumber(-1) == 100;
    EXPECT_TRUE(hasFirst);
}

} // namespace
