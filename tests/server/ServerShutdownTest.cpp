// The real holdfast-server stopped with SIGTERM in each state a stop can meet:
// requests in flight on many connections, posts waiting for their commit,
// replays queued and one being played, idle and half-sent connections held,
// on SQLite and on Redis, also with Redis gone or hanging. Every stop must exit 0 with
// "stopped" as the log's last line, and what was answered must be kept.
#include "server/ReplayService.h"
#include "server/SqliteScoreStore.h"

#include "Loopback.h"
#include "RedisServer.h"
#include "ServerProcess.h"
#include "TempDir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace hf::server {
namespace {

using test::readFile;
using test::RedisServer;
using test::ServerLaunch;
using test::ServerProcess;
using test::TempDir;

// A bot run of 599 points, recorded by the game.
constexpr const char* kReplayFile = HF_TEST_SRC_DIR "/tests/game/replays/bot-seed3-599.hfr";
constexpr int kReplayScore = 599;
constexpr int kClients = 16;

// Safety limit for a broken server, not a measured time.
constexpr auto kPatience = std::chrono::seconds(30);

enum class Work {
    reads,       // ranks, pages and counts on keep-alive connections
    posts,       // new bests, each answered once its commit is durable
    replays,     // uploads of a replay to check: the queue full, one being played
    connections, // idle and half-sent connections held, beside a few reads
};

// What happens to Redis while the requests go on, before the stop.
enum class RedisFate { answers, killed, hangs };

struct Moment {
    const char* name;
    Work work;
    bool onRedis = false;
    RedisFate redis = RedisFate::answers;
    int answersBeforeStop = 400;
};

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

// What the clients saw; each client ends when the service is gone.
struct Seen {
    std::mutex mutex;
    std::condition_variable answered;
    int answers = 0;
    int unavailable = 0;           // 503 answers
    std::vector<std::string> odd;  // answers no request of its kind may get
    std::map<std::string, int> ok; // posts: device -> highest score answered "ok"
    std::vector<std::string> verified;

    void count(int status, const std::string& body, const char* what, bool fine) {
        std::lock_guard lock(mutex);
        ++answers;
        unavailable += status == 503 ? 1 : 0;
        if (!fine) {
            odd.push_back(std::string(what) + " " + std::to_string(status) + " " + body.substr(0, 200));
        }
        answered.notify_all();
    }

    // Waits for a number of answers (or of 503s), with the safety limit.
    bool waitFor(int wanted, bool only503 = false) {
        std::unique_lock lock(mutex);
        return answered.wait_for(lock, kPatience, [&] { return (only503 ? unavailable : answers) >= wanted; });
    }
};

// True when the service closed the connection (end of stream or reset).
bool closedByPeer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0) {
        return false;
    }
    char c[256];
    ssize_t got = 0;
    while ((got = ::recv(fd, c, sizeof c, MSG_DONTWAIT)) > 0) {
    }
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class Clients {
public:
    Clients(Work work, int port, bool storeMayBeGone) : port_(port), storeMayBeGone_(storeMayBeGone) {
        if (work == Work::replays) {
            replay_ = readFile(kReplayFile);
        }
        const int count = work == Work::connections ? 4 : kClients;
        for (int c = 0; c < count; ++c) {
            threads_.emplace_back([this, work, c] {
                httplib::Client client("127.0.0.1", port_);
                client.set_keep_alive(true);
                client.set_connection_timeout(10);
                client.set_read_timeout(10);
                switch (work) {
                case Work::posts: posts(client, c); break;
                case Work::replays: replays(client, c); break;
                case Work::reads:
                case Work::connections: reads(client, c); break;
                }
            });
        }
        if (work == Work::connections) {
            for (int i = 0; i < 50; ++i) {
                held_.push_back(connectToLoopback(port));
            }
            for (int i = 0; i < 10; ++i) {
                const int fd = connectToLoopback(port);
                const std::string part = "GET /api/num.php?app_id=zorbity HTTP/1.1\r\nHost: 127.0.0.1\r\n";
                if (fd >= 0) {
                    ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
                }
                held_.push_back(fd);
            }
        }
    }

    ~Clients() {
        finish();
        for (int fd : held_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    void finish() {
        done_ = true;
        for (auto& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    // The idle and half-sent connections, each closed by the service.
    int heldClosedByTheService() const {
        int closed = 0;
        for (int fd : held_) {
            closed += fd >= 0 && closedByPeer(fd) ? 1 : 0;
        }
        return closed;
    }
    std::size_t held() const { return held_.size(); }

    Seen seen;

private:
    bool unavailableIsFine(int status) const { return storeMayBeGone_ && status == 503; }

    void reads(httplib::Client& client, int c) {
        const std::string targets[] = {"/api/pj.php?app_id=zorbity&score=" + std::to_string(c * 10),
                                       "/api/top.php?app_id=zorbity&start=1&len=50", "/api/num.php?app_id=zorbity"};
        for (int i = 0; !done_; ++i) {
            auto result = client.Get(targets[i % 3].c_str());
            if (!result) {
                return; // the service is gone
            }
            seen.count(result->status, result->body, "read",
                       result->status == 200 || unavailableIsFine(result->status));
        }
    }

    void posts(httplib::Client& client, int c) {
        for (int score = 1; !done_; ++score) {
            const std::string did = "dev-" + std::to_string(c) + "-" + std::to_string(score % 3);
            auto result = client.Get(
                ("/api/u.php?app_id=zorbity&did=" + did + "&score=" + std::to_string(score)).c_str());
            if (!result) {
                return;
            }
            const bool ok = result->status == 200 && result->body == "ok";
            if (ok) {
                std::lock_guard lock(seen.mutex);
                seen.ok[did] = score;
            }
            seen.count(result->status, result->body, "post", ok || unavailableIsFine(result->status));
        }
    }

    // A new device each round: its best posted, then its replay uploaded.
    void replays(httplib::Client& client, int c) {
        for (int round = 0; !done_; ++round) {
            const std::string did = "player-" + std::to_string(c) + "-" + std::to_string(round);
            auto posted = client.Get(
                ("/api/u.php?app_id=zorbity&did=" + did + "&score=" + std::to_string(kReplayScore)).c_str());
            if (!posted) {
                return;
            }
            auto result = client.Post(("/api/replay.php?app_id=zorbity&did=" + did).c_str(), replay_,
                                      "application/octet-stream");
            if (!result) {
                return;
            }
            const bool verified = result->status == 200 && result->body == R"({"verified":true,"score":599})";
            if (verified) {
                std::lock_guard lock(seen.mutex);
                seen.verified.push_back(did);
            }
            seen.count(result->status, result->body, "replay upload", verified || result->status == 429);
        }
    }

    int port_;
    bool storeMayBeGone_;
    std::string replay_;
    std::atomic<bool> done_{false};
    std::vector<std::thread> threads_;
    std::vector<int> held_;
};

class ServerShutdown : public ::testing::TestWithParam<Moment> {};

TEST_P(ServerShutdown, ExitsCleanlyAndKeepsWhatItAnswered) {
    const Moment& moment = GetParam();
    if (moment.onRedis) {
        if (auto why = test::redisMissing()) {
            GTEST_SKIP() << *why;
        }
    }
    TempDir dir;
    std::unique_ptr<RedisServer> redis;
    std::vector<std::string> args = {"--bind", "127.0.0.1", "--port", "0", "--threads", "4", "--request-deadline", "1"};
    std::map<std::string, std::string> env;
    if (moment.onRedis) {
        redis = std::make_unique<RedisServer>();
        args.insert(args.end(), {"--store", "redis://127.0.0.1:" + std::to_string(redis->port())});
        env["HOLDFAST_PSEUDONYM_KEY"] = "shutdown-test-pseudonym-key-42";
    } else {
        args.insert(args.end(), {"--db", (dir / "scores.db").string()});
    }
    const auto log = dir / "server.log";
    ServerProcess server(ServerLaunch{.args = args, .env = env, .stderrFile = log});

    Clients clients(moment.work, server.port(), moment.redis != RedisFate::answers);
    ASSERT_TRUE(clients.seen.waitFor(moment.answersBeforeStop)) << readFile(log);
    if (moment.redis == RedisFate::killed) {
        redis->kill();
    } else if (moment.redis == RedisFate::hangs) {
        redis->pause(); // the calls under way wait for their time-out
    }
    if (moment.redis != RedisFate::answers) {
        // No early return: a paused Redis must be let go on.
        EXPECT_TRUE(clients.seen.waitFor(1, true)) << "no 503 from a Redis that does not answer";
    }
    const int status = server.stop(SIGTERM);
    if (moment.redis == RedisFate::hangs) {
        redis->resume();
    }
    const std::string text = readFile(log);
    EXPECT_EQ(status, 0) << text;
    EXPECT_TRUE(text.ends_with(" stopped\n")) << text;
    if (moment.work == Work::connections) {
        EXPECT_EQ(clients.heldClosedByTheService(), static_cast<int>(clients.held()));
    }
    clients.finish();
    EXPECT_TRUE(clients.seen.odd.empty())
        << clients.seen.odd.size()
        << " odd answers, the first: " << (clients.seen.odd.empty() ? "" : clients.seen.odd.front());

    if (!moment.onRedis && (moment.work == Work::posts || moment.work == Work::replays)) {
        // Everything answered is on disk, however late in the stop it was answered.
        SqliteScoreStore store(dir / "scores.db");
        for (const auto& [did, score] : clients.seen.ok) {
            EXPECT_GE(store.deviceBest("zorbity", did).value_or(-1), score) << did;
        }
        for (const auto& did : clients.seen.verified) {
            EXPECT_EQ(store.deviceBest(verifiedRanking("zorbity"), did), kReplayScore) << did;
            EXPECT_TRUE(store.replayOf("zorbity", did).has_value()) << did;
        }
    }
}

const Moment kMoments[] = {
    {"ReadsInFlight", Work::reads, false, RedisFate::answers, 2000},
    {"PostsWaitingForTheirCommit", Work::posts, false, RedisFate::answers, 1500},
    {"ReplaysQueuedAndOneBeingPlayed", Work::replays, false, RedisFate::answers, 10},
    {"IdleAndHalfSentConnectionsHeld", Work::connections, false, RedisFate::answers, 200},
    {"PostsOnRedis", Work::posts, true, RedisFate::answers, 400},
    {"ReadsOnRedisAfterRedisIsGone", Work::reads, true, RedisFate::killed, 400},
    {"PostsOnRedisWhileRedisHangs", Work::posts, true, RedisFate::hangs, 400},
};

INSTANTIATE_TEST_SUITE_P(Moments, ServerShutdown, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

} // namespace
} // namespace hf::server
