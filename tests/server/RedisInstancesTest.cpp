// Two holdfast-server processes on one Redis of the test's own: concurrent
// posts across both, identical answers from both, and both through a Redis
// outage without being restarted.
#include "server/Pseudonym.h"

#include "RedisServer.h"
#include "ServerProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace hf::server {
namespace {

using test::readFile;
using test::RedisServer;
using test::RedisServerSettings;
using test::ServerLaunch;
using test::ServerProcess;
using test::TempDir;

// Starts two server processes on one password-protected Redis and checks that they act as one
// service. The fixture gives both the same pseudonym key, and its fromBoth sends one request to
// each and compares status and body. The tests post from many threads, then take Redis away and
// bring it back while the servers keep running. A last test, outside the fixture, expects a server
// to refuse to start on Redis without a pseudonym key.
constexpr const char* kKey = "instances-test-pseudonym-key-42";
constexpr const char* kPassword = "instances-test-redis-password";

struct Answer {
    // Stays 0 when no HTTP reply arrived, which no real status equals, so a failed connection
    // counts as a failure in the checks.
    int status = 0;
    std::string body;
};

Answer fetch(int port, const std::string& target) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    auto result = client.Get(target.c_str());
    return result ? Answer{result->status, result->body} : Answer{};
}

class RedisInstances : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the servers go first, then Redis, then the folder
    // holding their logs and password file.
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<RedisServer> redis;
    std::vector<std::unique_ptr<ServerProcess>> instances;

    void SetUp() override {
        // The skip returns from SetUp with the pointers still null; the test body is then not run.
        if (auto why = test::redisMissing()) {
            GTEST_SKIP() << *why;
        }
        dir = std::make_unique<TempDir>();
        // The append-only log lets scores survive the kill and restart in the outage test.
        redis = std::make_unique<RedisServer>(RedisServerSettings{.password = kPassword, .appendOnly = true});
        const std::string store = "redis://127.0.0.1:" + std::to_string(redis->port());
        // One instance reads the password from the environment, the other from a file.
        const auto passwordFile = *dir / "redis.password";
        std::ofstream(passwordFile) << kPassword << "\n";
        ::chmod(passwordFile.c_str(), 0600);
        // One entry per instance: index 0 adds no arguments and gets the password in its
        // environment below, index 1 is pointed at the file.
        const std::vector<std::vector<std::string>> extra = {{}, {"--redis-password-file", passwordFile.string()}};
        for (std::size_t i = 0; i < extra.size(); ++i) {
            // Port 0 asks the system for a free port, so the tests take the real one from port().
            std::vector<std::string> args = {"--bind", "127.0.0.1", "--port", "0", "--store", store};
            args.insert(args.end(), extra[i].begin(), extra[i].end());
            // The key must be the same for both, or one device would appear under two pseudonyms
            // and the answers would differ.
            std::map<std::string, std::string> env = {{"HOLDFAST_PSEUDONYM_KEY", kKey}};
            if (i == 0) {
                env["HOLDFAST_REDIS_PASSWORD"] = kPassword;
            }
            instances.push_back(std::make_unique<ServerProcess>(ServerLaunch{
                .args = args, .env = env, .stderrFile = *dir / ("instance" + std::to_string(i) + ".log")}));
        }
    }

    // The same target from both instances: both answers, which must be equal.
    Answer fromBoth(const std::string& target) {
        const Answer a = fetch(instances[0]->port(), target);
        const Answer b = fetch(instances[1]->port(), target);
        EXPECT_EQ(a.status, b.status) << target;
        EXPECT_EQ(a.body, b.body) << target;
        return a;
    }
};

TEST_F(RedisInstances, ConcurrentPostsAcrossTwoInstancesKeepTheMaximumAndAgree) {
    // 100 posts at once: scores 1..100 for one device in a shuffled order, and
    // one post each for 20 other devices, split over both instances.
    std::vector<int> scores(100);
    std::iota(scores.begin(), scores.end(), 1);
    // The fixed seed keeps the posting order the same from run to run; the interleaving of the
    // threads still varies.
    std::shuffle(scores.begin(), scores.end(), std::mt19937(5));
    std::vector<std::string> targets;
    for (int score : scores) {
        targets.push_back("/api/u.php?app_id=zorbity&did=racer&score=" + std::to_string(score));
    }
    for (int i = 0; i < 20; ++i) {
        // Gives scores 40 to 44, four devices on each, so the ranking has ties to agree on.
        targets.push_back("/api/u.php?app_id=zorbity&did=other" + std::to_string(i) +
                          "&score=" + std::to_string(40 + i % 5));
    }
    std::atomic<int> ok{0}, failed{0};
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 12; ++t) {
        clients.emplace_back([&, t] {
            // The atomic increment hands each index to one thread, so the 120 targets are posted
            // once each; a thread stops when its index is past the end.
            for (std::size_t i = next++; i < targets.size(); i = next++) {
                // The thread number shifts the choice, so a thread does not stay with one
                // instance. It is captured by value because the loop variable changes while
                // threads run.
                const Answer answer = fetch(instances[(i + t) % 2]->port(), targets[i]);
                if (answer.status != 200) {
                    ++failed;
                } else if (answer.body == "ok") {
                    ++ok;
                }
            }
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    ASSERT_EQ(failed, 0);
    // An "unchanged" reply is neither ok nor failed. If racer's 100 arrives first, its other 99
    // posts change nothing and the total is just 1 + 20.
    EXPECT_GE(ok, 21); // the first post of each device at least

    const Pseudonymizer pseudonyms(kKey);
    // A length of 50 exceeds the 21 devices, so this holds the whole ranking and can serve as the
    // reference for the ranks below.
    auto top = nlohmann::json::parse(fromBoth("/api/top.php?app_id=zorbity&start=1&len=50").body);
    ASSERT_EQ(top.size(), 21u);
    EXPECT_EQ(top[0]["did"], pseudonyms.pseudonym("zorbity", "racer"));
    EXPECT_EQ(top[0]["score"], 100);
    EXPECT_EQ(fromBoth("/api/u.php?app_id=zorbity&did=racer&score=100").body, "unchanged");
    EXPECT_EQ(fromBoth("/api/num.php?app_id=zorbity").body, "21");
    for (int score : {0, 40, 42, 44, 45, 99, 100, 101}) {
        const auto target = "/api/pj.php?app_id=zorbity&score=" + std::to_string(score);
        // Rank is one more than the number of strictly higher scores. For 42 these are 100, four
        // 43s and four 44s, so 9 are above and the rank is 10; for 101 it is 1.
        const auto above = std::count_if(top.begin(), top.end(), [&](const auto& e) { return e["score"] > score; });
        EXPECT_EQ(fromBoth(target).body, std::to_string(1 + above)) << target;
    }
    // Covers pages inside the list, the last entry at 21 and a start just past it at 22; the check
    // is that both instances agree.
    for (int start : {1, 2, 10, 21, 22}) {
        fromBoth("/api/top.php?app_id=zorbity&start=" + std::to_string(start) + "&len=7");
    }
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const std::string log = readFile(*dir / ("instance" + std::to_string(i) + ".log"));
        EXPECT_EQ(log.find(kPassword), std::string::npos) << "instance " << i << " logged the password";
        EXPECT_EQ(log.find(kKey), std::string::npos) << "instance " << i << " logged the key";
    }
}

TEST_F(RedisInstances, BothAnswer503WhileRedisIsGoneAndRecoverWithoutARestart) {
    ASSERT_EQ(fetch(instances[0]->port(), "/api/u.php?app_id=zorbity&did=d1&score=300").body, "ok");
    ASSERT_EQ(fetch(instances[1]->port(), "/api/u.php?app_id=zorbity&did=d2&score=200").body, "ok");
    const Answer before = fromBoth("/api/top.php?app_id=zorbity&start=1&len=10");

    redis->kill();
    // Three reads and one post, since reading and writing must both report the outage.
    for (const char* target :
         {"/api/pj.php?app_id=zorbity&score=250", "/api/num.php?app_id=zorbity",
          "/api/top.php?app_id=zorbity&start=1&len=10", "/api/u.php?app_id=zorbity&did=d3&score=100"}) {
        for (const auto& instance : instances) {
            const Answer answer = fetch(instance->port(), target);
            EXPECT_EQ(answer.status, 503) << target;
            EXPECT_EQ(answer.body, "score store unavailable, try again later") << target;
        }
    }

    redis->restart();
    for (const auto& instance : instances) {
        bool back = false;
        // Up to 500 tries with 10 ms pauses. Each instance is polled separately because one may
        // reconnect before the other.
        for (int attempt = 0; attempt < 500 && !back; ++attempt) {
            back = fetch(instance->port(), "/api/num.php?app_id=zorbity").status == 200;
            if (!back) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_TRUE(back) << "an instance did not recover";
    }
    // Equality with the earlier list shows that d1 and d2 survived and that d3's post, answered
    // with 503, left no entry.
    EXPECT_EQ(fromBoth("/api/top.php?app_id=zorbity&start=1&len=10").body, before.body);
    // Of 300 and 200 only 300 lies above 250, hence rank 2.
    EXPECT_EQ(fromBoth("/api/pj.php?app_id=zorbity&score=250").body, "2");
    for (const auto& instance : instances) {
        EXPECT_EQ(instance->stop(SIGTERM), 0);
    }
}

TEST(RedisInstanceStartup, RefusesARedisStoreWithoutASharedPseudonymKey) {
    if (auto why = test::redisMissing()) {
        GTEST_SKIP() << *why;
    }
    TempDir dir;
    const int status = ServerProcess::runToExit(
        ServerLaunch{.args = {"--port", "0", "--store", "redis://127.0.0.1:1"}, .stderrFile = dir / "err.log"});
    EXPECT_EQ(status, 1);
    // The message is checked as well as the status, to tell this refusal from a failure to reach
    // the Redis address.
    EXPECT_NE(readFile(dir / "err.log").find("pseudonym key"), std::string::npos) << readFile(dir / "err.log");
}

} // namespace
} // namespace hf::server
