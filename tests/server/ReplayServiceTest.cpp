// The replay service with a stand-in for the game's check: the queue's cap
// (429 with Retry-After), the CPU-time limit, and what a decision keeps.
#include "server/ReplayService.h"
#include "server/SqliteScoreStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hf::server {
namespace {

// Replays are "SCORE" or "SCORE spin"; a play waits until released, and a
// "spin" one runs until it is out of time.
class StandIn final : public ReplayChecker {
public:
    // Takes the text before the first space as the claimed score: "100 spin" claims 100. Without a
    // space, find gives npos and substr takes the whole text. Empty text or anything but digits,
    // such as "x", is refused here, so stoll below never sees text it cannot parse.
    ReplayClaim read(std::string_view bytes) const override {
        const std::string text(bytes.substr(0, bytes.find(' ')));
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
            return {false, "not a replay", 0};
        }
        return {true, {}, std::stoll(text)};
    }
    ReplayDecision play(std::string_view bytes, const std::function<bool()>& outOfTime) const override {
        playing = true;
        // The busy loop uses up CPU time on purpose: a sleeping play would hardly advance a limit
        // counted in CPU time. It takes no lock and does not wait for release().
        if (bytes.ends_with(" spin")) {
            while (!outOfTime()) {
            }
            return {false, "over the time limit for checking", 0};
        }
        std::unique_lock lock(mutex);
        // The predicate covers a release() that comes before the wait. open stays true once set,
        // so later plays pass straight through.
        released.wait(lock, [&] { return open; });
        return {true, {}, read(bytes).score};
    }
    void release() {
        {
            // open changes under the mutex, so a play that has just found it false cannot miss the
            // notification before it sleeps.
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    }
    mutable std::atomic<bool> playing{false};
    mutable std::mutex mutex;
    mutable std::condition_variable released;
    bool open = false;
};

// Waits for a condition another thread makes true; a generous guard, not a measured time.
template <class F> bool eventually(F done) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more after the loop, so a condition that turned true right at the deadline still
    // counts.
    return done();
}

TEST(ReplayService, OneMoreThanTheQueueHoldsIsToldToComeBack) {
    test::TempDir dir;
    SqliteScoreStore store(dir / "scores.db");
    StandIn checker;
    ReplayService service(store, checker, {.queueCap = 2});
    // An upload must claim the device's posted best, so each device first posts the 100 its replay
    // claims.
    for (const char* did : {"a", "b", "c", "d"}) store.submit("zorbity", did, 100, 1);
    // Sized before the threads start: each writes its own element and the vector never reallocates
    // under them.
    std::vector<ReplayAnswer> answers(3);
    std::vector<std::thread> uploads;
    uploads.emplace_back([&] { answers[0] = service.upload("zorbity", "a", "100", 2); });
    // The first upload must be in play before the others are sent, as a replay in play does not
    // count as waiting. Then b and c make waiting() 2, which is the cap.
    ASSERT_TRUE(eventually([&] { return checker.playing.load(); }));
    uploads.emplace_back([&] { answers[1] = service.upload("zorbity", "b", "100", 3); });
    uploads.emplace_back([&] { answers[2] = service.upload("zorbity", "c", "100", 4); });
    ASSERT_TRUE(eventually([&] { return service.waiting() == 2; }));
    // Runs on the test's own thread while the checker is still closed, so a replay that was queued
    // instead of refused would block here.
    const ReplayAnswer full = service.upload("zorbity", "d", "100", 5);
    EXPECT_EQ(full.status, 429);
    EXPECT_EQ(full.retryAfter, "1");
    checker.release();
    for (auto& t : uploads) t.join();
    for (const auto& a : answers) EXPECT_EQ(a.body, R"({"verified":true,"score":100})");
    EXPECT_EQ(store.playerCount(verifiedRanking("zorbity")), 3);
    EXPECT_FALSE(store.replayOf("zorbity", "d"));
    // Sent again, it is taken.
    EXPECT_EQ(service.upload("zorbity", "d", "100", 6).body, R"({"verified":true,"score":100})");
}

TEST(ReplayService, APlayOverItsCpuTimeIsStoppedAndNothingIsKept) {
    test::TempDir dir;
    SqliteScoreStore store(dir / "scores.db");
    StandIn checker;
    ReplayService service(store, checker, {.queueCap = 1, .cpuLimit = std::chrono::milliseconds(20)});
    store.submit("zorbity", "a", 100, 1);
    const ReplayAnswer a = service.upload("zorbity", "a", "100 spin", 2);
    EXPECT_EQ(a.body, R"({"verified":false,"reason":"over the time limit for checking"})");
    EXPECT_EQ(store.playerCount(verifiedRanking("zorbity")), 0);
    EXPECT_FALSE(store.replayOf("zorbity", "a"));
    // A play that was cut off still counts as played.
    EXPECT_EQ(service.played(), 1u);
}

// Three refusals that must come before play(): unreadable bytes, a score other than the posted
// best, and a device with no best. Nothing releases this checker, so a play started by mistake
// would also block the test.
TEST(ReplayService, ReadsAndTheClaimedBestAreCheckedBeforeAnyPlay) {
    test::TempDir dir;
    SqliteScoreStore store(dir / "scores.db");
    StandIn checker;
    ReplayService service(store, checker);
    store.submit("zorbity", "a", 100, 1);
    struct Case {
        const char* did;
        const char* bytes;
        const char* body;
    } cases[] = {
        {"a", "x", R"({"verified":false,"reason":"not a replay"})"},
        {"a", "99", R"({"verified":false,"reason":"the score 99 is not this device's posted best"})"},
        {"never", "100", R"({"verified":false,"reason":"the score 100 is not this device's posted best"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(service.upload("zorbity", c.did, c.bytes, 2).body, c.body) << c.bytes;
    EXPECT_EQ(service.played(), 0u);
    EXPECT_FALSE(checker.playing.load());
}

} // namespace
} // namespace hf::server
