// What only the Redis store has: byte-equal answers to the SQLite store's,
// the password, separate databases, the script cache, and a server that is
// gone or hangs. Each test starts the redis-server it needs.
#include "server/Api.h"
#include "server/PromoFeed.h"
#include "server/Pseudonym.h"
#include "server/RedisScoreStore.h"
#include "server/SqliteScoreStore.h"

#include "RedisServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace hf::server {
namespace {

using test::RedisServer;
using test::RedisServerSettings;
using test::TempDir;

// Runs the Redis score store against real redis-server processes and checks its answers, its
// errors and its recovery. One test sends the same requests through two Api objects, one over
// Redis and one over SQLite, and compares the replies. Others use the store directly to check
// passwords, databases and the script cache, or kill or pause the server and poll until calls
// succeed again. The fixture supplies settings with a long time-out and a short back-off, plus the
// pseudonyms and feed that the Api objects share.
class RedisScoreStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = test::redisMissing()) {
            GTEST_SKIP() << *why;
        }
    }

    // A busy machine may hold a round trip for a second or more: only the test
    // of a hung server, where the time-out is the point, sets a short one.
    static RedisSettings settingsFor(const RedisServer& server,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        // The back-off runs from 1 to 20 ms, so a store can try again soon after its server
        // returns and the polling below need not wait long.
        return RedisSettings{.port = server.port(),
                             .poolSize = 2,
                             .timeout = timeout,
                             .backoffMin = std::chrono::milliseconds(1),
                             .backoffMax = std::chrono::milliseconds(20)};
    }

    Pseudonymizer pseudonyms{"redis-test-key-0123456789"};
    PromoFeed promo;
};

QueryParams post(const std::string& did, std::int64_t score) {
    return {{"app_id", "zorbity"}, {"did", did}, {"score", std::to_string(score)}};
}

TEST_F(RedisScoreStoreTest, AnswersLikeTheSqliteStoreToTheByte) {
    RedisServer server;
    RedisScoreStore redis(settingsFor(server));
    TempDir dir;
    SqliteScoreStore sqlite(dir / "scores.db");
    // Both Api objects read this variable through their clocks, so the two stores get the same
    // time for the same request.
    std::int64_t now = 0;
    Api onRedis(redis, pseudonyms, promo, {"zorbity"}, [&] { return now; });
    Api onSqlite(sqlite, pseudonyms, promo, {"zorbity"}, [&] { return now; });

    auto same = [&](const std::string& path, const QueryParams& params) {
        const Reply a = onRedis.handle("GET", path, params);
        const Reply b = onSqlite.handle("GET", path, params);
        EXPECT_EQ(a.status, b.status) << path;
        EXPECT_EQ(a.body, b.body) << path;
        EXPECT_EQ(a.contentType, b.contentType) << path;
        // Lets the posting loop stop at its first difference; later mismatches would only be
        // consequences of it.
        return a.status == b.status && a.body == b.body;
    };
    std::mt19937_64 random(11);
    for (int i = 0; i < 800; ++i) {
        // Adds 0, 1 or 2. Posts with equal times and equal scores leave the order to the last
        // tie-break, where two stores could easily differ.
        now += static_cast<std::int64_t>(random() % 3); // often the same tick
        // Odd rounds draw from 0 to 49 to force many ties, even rounds from 0 to 1,000,000,000 to
        // cover the wide range.
        const std::int64_t score = static_cast<std::int64_t>(random() % (i % 2 ? 50 : 1'000'000'001));
        // 800 posts over at most 120 device names make devices repeat, so scores that improve and
        // scores that do not are both compared.
        ASSERT_TRUE(same("/api/u.php", post("dev" + std::to_string(random() % 120), score))) << i;
    }
    // 49 is the top of the narrow range and 50 lies just above it; 0 and 1,000,000,000 are the
    // ends of the wide one.
    for (std::int64_t score : {0, 1, 25, 49, 50, 500'000'000, 1'000'000'000}) {
        same("/api/pj.php", {{"app_id", "zorbity"}, {"score", std::to_string(score)}});
    }
    same("/api/num.php", {{"app_id", "zorbity"}});
    // With at most 120 devices, 121 starts past any possible entry and 1000000 far beyond, so
    // empty pages are compared too.
    for (const char* start : {"1", "2", "50", "119", "120", "121", "1000000"}) {
        for (const char* len : {"1", "50", "100"}) {
            same("/api/top.php", {{"app_id", "zorbity"}, {"start", start}, {"len", len}});
        }
    }
}

TEST_F(RedisScoreStoreTest, SendsThePasswordAndNeverShowsIt) {
    const std::string secret = "s3cret-Passw0rd-for-tests";
    RedisServer server(RedisServerSettings{.password = secret});

    RedisSettings none = settingsFor(server);
    // Building the store does not fail without a password; the error comes with the first command.
    RedisScoreStore withoutPassword(none);
    EXPECT_THROW(withoutPassword.playerCount("zorbity"), StoreError);

    RedisSettings wrong = settingsFor(server);
    // The wrong password contains the right one, so the search for the secret below would also
    // find an error text that quotes what was sent.
    wrong.password = "not-the-" + secret;
    RedisScoreStore withWrongPassword(wrong);
    // The handler for StoreUnavailable stands first, to tell an outage from a refusal: waiting can
    // end the first but not the second.
    try {
        withWrongPassword.ping();
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const StoreUnavailable& error) {
        ADD_FAILURE() << "a refused password is not a passing outage: " << error.what();
    } catch (const StoreError& error) {
        EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("refused the password"), std::string::npos) << error.what();
    }

    RedisSettings right = settingsFor(server);
    right.password = secret;
    RedisScoreStore store(right);
    EXPECT_EQ(store.submit("zorbity", "d", 5, 1), SubmitOutcome::recorded);
    EXPECT_EQ(store.playerCount("zorbity"), 1);
    EXPECT_EQ(store.describe().find(secret), std::string::npos);
}

TEST_F(RedisScoreStoreTest, DatabasesKeepTheirOwnScores) {
    RedisServer server;
    RedisSettings one = settingsFor(server);
    one.database = 1;
    RedisSettings two = settingsFor(server);
    two.database = 2;
    RedisScoreStore first(one);
    RedisScoreStore second(two);
    first.submit("zorbity", "d", 5, 1);
    EXPECT_EQ(first.playerCount("zorbity"), 1);
    EXPECT_EQ(second.playerCount("zorbity"), 0);
    // DBSIZE counts the keys of the connection's own database, which is 0 unless another is
    // selected. The stores use 1 and 2, so a missing selection would show up here.
    EXPECT_EQ(server.command({"DBSIZE"}), "0") << "database 0 was written";
}

TEST_F(RedisScoreStoreTest, SubmitsAfterTheScriptCacheWasEmptied) {
    RedisServer server;
    RedisScoreStore store(settingsFor(server));
    EXPECT_EQ(store.submit("zorbity", "d", 5, 1), SubmitOutcome::recorded);
    // After the flush Redis no longer knows a script by its hash, yet the next submit must still
    // be recorded.
    server.command({"SCRIPT", "FLUSH"});
    EXPECT_EQ(store.submit("zorbity", "d", 6, 2), SubmitOutcome::recorded);
    // The later time does not matter: a score equal to the stored one is no improvement.
    EXPECT_EQ(store.submit("zorbity", "d", 6, 3), SubmitOutcome::unchanged);
}

// Bounded polling for a service that should come back by itself.
template <class Probe> bool eventually(Probe probe) {
    // Waits about five seconds in pauses, plus the time of the probes. An exception from the probe
    // is not caught here, so probes that may throw must turn it into false themselves.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (probe()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(RedisScoreStoreTest, AGoneRedisIs503AndTheStoreRecoversWhenItIsBack) {
    // Without the append-only log the killed server could lose the score of 70 that is checked
    // after the restart.
    RedisServer server(RedisServerSettings{.appendOnly = true});
    RedisScoreStore store(settingsFor(server));
    Api api(store, pseudonyms, promo, {"zorbity"}, [] { return 0; });
    ASSERT_EQ(api.handle("GET", "/api/u.php", post("d", 70)).body, "ok");

    server.kill();
    const std::vector<std::pair<std::string, QueryParams>> requests = {
        {"/api/u.php", post("d", 80)},
        {"/api/pj.php", {{"app_id", "zorbity"}, {"score", "1"}}},
        {"/api/num.php", {{"app_id", "zorbity"}}},
        {"/api/top.php", {{"app_id", "zorbity"}, {"start", "1"}, {"len", "5"}}},
    };
    for (const auto& [path, params] : requests) {
        Reply reply = api.handle("GET", path, params);
        EXPECT_EQ(reply.status, 503) << path;
        EXPECT_EQ(reply.body, "score store unavailable, try again later") << path;
        // The client gets a general text, so the cause must be in the note meant for the log.
        EXPECT_FALSE(reply.logNote.empty()) << path;
    }

    server.restart();
    EXPECT_TRUE(eventually([&] { return api.handle("GET", "/api/num.php", {{"app_id", "zorbity"}}).status == 200; }));
    EXPECT_EQ(api.handle("GET", "/api/num.php", {{"app_id", "zorbity"}}).body, "1");
    EXPECT_EQ(api.handle("GET", "/api/u.php", post("d", 70)).body, "unchanged");
    // "ok" means 80 was new: the same post sent during the outage was answered with 503 and had
    // not been stored.
    EXPECT_EQ(api.handle("GET", "/api/u.php", post("d", 80)).body, "ok");
}

TEST_F(RedisScoreStoreTest, AHungRedisTimesOutAndTheStoreRecovers) {
    RedisServer server;
    // Two calls below have to run into the hung server, so 300 ms replaces the usual 30 seconds.
    RedisScoreStore store(settingsFor(server, std::chrono::milliseconds(300)));
    store.submit("zorbity", "d", 5, 1);
    server.pause();
    EXPECT_THROW(store.rankOf("zorbity", 1), StoreUnavailable);
    EXPECT_THROW(store.submit("zorbity", "e", 9, 2), StoreUnavailable);
    server.resume();
    EXPECT_TRUE(eventually([&] {
        try {
            // The count may be 1 or 2, depending on whether the timed-out post for "e" arrived.
            return store.playerCount("zorbity") >= 1;
        } catch (const StoreUnavailable&) {
            return false;
        }
    }));
    // Whether the timed-out submit reached Redis is unknown; what was there stays.
    EXPECT_EQ(store.top("zorbity", 1, 10).back().deviceId, "d");
}

// Once a call has timed out on a paused Redis, the calls after it fail at once
// instead of each holding its thread for the time-out; the store finds out by
// itself when Redis answers again.
TEST_F(RedisScoreStoreTest, AfterOneTimeOutCallsFailAtOnceUntilRedisAnswersAgain) {
    RedisServer server;
    // A time-out to wait out once: the calls after it must not wait it again.
    const RedisSettings settings = settingsFor(server, std::chrono::seconds(1));
    RedisScoreStore store(settings);
    store.submit("zorbity", "d", 5, 1);
    server.pause();
    EXPECT_THROW(store.rankOf("zorbity", 1), StoreUnavailable) << "the call that finds out";
    // If each call waited its one second, 20 calls would take about 20 seconds. The limit of five
    // time-outs is far from that but leaves room for a slow machine or a few renewed attempts.
    constexpr int kCalls = 20;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        // Alternates two kinds of call, since the quick failure must hold for the store as a whole
        // and not just for the call that timed out.
        EXPECT_THROW(i % 2 ? store.rankOf("zorbity", 1) : store.playerCount("zorbity"), StoreUnavailable);
    }
    const auto spent = std::chrono::steady_clock::now() - started;
    // Each waiting its time-out would take kCalls of them; a generous bound far below.
    EXPECT_LT(spent, settings.timeout * 5)
        << kCalls << " calls took " << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms";
    server.resume();
    EXPECT_TRUE(eventually([&] {
        try {
            // Exactly 1 here, because only reads were sent while the server was paused.
            return store.playerCount("zorbity") == 1;
        } catch (const StoreUnavailable&) {
            return false;
        }
    }));
}

} // namespace
} // namespace hf::server
