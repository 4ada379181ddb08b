// One suite of store behaviour for both stores: best-only updates, rank and tie
// order, pages, app scoping, arrival order across a reopen, text that looks
// like a query or a command, and a check against a plain model.
#include "StoreKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace hf::server {
namespace {

using Ids = std::vector<std::string>;

// Every test below runs once per store kind. The kind owns the data and the store is one opening
// of it, so reopen() can replace the store and keep the data.
template <class Kind> class ScoreStoreTest : public ::testing::Test {
protected:
    // Declared before store, so it is destroyed after it: members go in reverse order, and the
    // data outlives the store that uses it. Optional, because it must not be built before SetUp
    // has decided whether to skip.
    std::optional<Kind> kind;
    std::unique_ptr<ScoreStore> store;

    void SetUp() override {
        HF_SKIP_MISSING_STORE(Kind);
        kind.emplace();
        store = kind->open();
    }

    // Drops the store object and opens the same data again (a restarted instance).
    void reopen() {
        // The old store has to go first. With a plain assignment the new one would be opened while
        // the old one was still open. A reference taken to *store before this call dangles
        // afterwards, so tests that reopen go through this->store again.
        store.reset();
        store = kind->open();
    }

    // Flattens a page into "id=score" strings, so one comparison checks ids, scores and order
    // together. start counts from 1.
    Ids topIds(const std::string& app, std::int64_t start, std::int64_t len) {
        Ids ids;
        for (const auto& entry : store->top(app, start, len)) {
            ids.push_back(entry.deviceId + "=" + std::to_string(entry.score));
        }
        return ids;
    }
};

TYPED_TEST_SUITE(ScoreStoreTest, test::StoreKinds, test::StoreKindNames);

TYPED_TEST(ScoreStoreTest, KeepsOnlyTheBestScorePerDevice) {
    auto& store = *this->store;
    EXPECT_EQ(store.submit("app", "d1", 100, 1000), SubmitOutcome::recorded);
    EXPECT_EQ(store.submit("app", "d1", 99, 2000), SubmitOutcome::unchanged);
    // An equal score is no improvement. Recording it again would give the device a later arrival
    // and move it behind others with the same score.
    EXPECT_EQ(store.submit("app", "d1", 100, 3000), SubmitOutcome::unchanged);
    EXPECT_EQ(this->topIds("app", 1, 10), Ids{"d1=100"});
    EXPECT_EQ(store.submit("app", "d1", 101, 4000), SubmitOutcome::recorded);
    EXPECT_EQ(this->topIds("app", 1, 10), Ids{"d1=101"});
    EXPECT_EQ(store.playerCount("app"), 1);
}

TYPED_TEST(ScoreStoreTest, ZeroAndTheLargestScoreAreScoresToo) {
    auto& store = *this->store;
    EXPECT_EQ(store.submit("app", "d1", 0, 1000), SubmitOutcome::recorded);
    EXPECT_EQ(store.submit("app", "d1", 0, 2000), SubmitOutcome::unchanged);
    EXPECT_EQ(store.playerCount("app"), 1);
    // A score of 0 is an entry like another, and a tie does not push the rank down, so asking for
    // 0 gives 1.
    EXPECT_EQ(store.rankOf("app", 0), 1);
    // The limit itself is excluded, so the largest score is 4294967295, the top of an unsigned
    // 32-bit number. It would not fit a signed 32-bit one.
    const std::int64_t largest = kStoreScoreLimit - 1;
    EXPECT_EQ(store.submit("app", "d2", largest, 3000), SubmitOutcome::recorded);
    EXPECT_EQ(store.submit("app", "d2", largest, 4000), SubmitOutcome::unchanged);
    EXPECT_EQ(store.rankOf("app", largest), 1);
    EXPECT_EQ(store.rankOf("app", largest - 1), 2);
    EXPECT_EQ(store.rankOf("app", 0), 2);
    EXPECT_EQ(this->topIds("app", 1, 10), (Ids{"d2=4294967295", "d1=0"}));
}

TYPED_TEST(ScoreStoreTest, RankCountsOnlyStrictlyHigherBests) {
    auto& store = *this->store;
    store.submit("app", "a", 300, 1);
    store.submit("app", "b", 200, 2);
    store.submit("app", "c", 200, 3);
    store.submit("app", "d", 100, 4);
    struct Case {
        std::int64_t score;
        std::int64_t rank;
    };
    // The rank is 1 plus the number of bests above the score. For 199 those are 300, 200 and 200,
    // giving 4; for 200 only 300 is above, giving 2. Scores that cannot be stored, -1 and the
    // limit, may still be asked about.
    for (const Case c : {Case{1000, 1}, Case{300, 1}, Case{299, 2}, Case{200, 2}, Case{199, 4}, Case{100, 4},
                         Case{0, 5}, Case{-1, 5}, Case{kStoreScoreLimit, 1}}) {
        EXPECT_EQ(store.rankOf("app", c.score), c.rank) << "score " << c.score;
    }
}

TYPED_TEST(ScoreStoreTest, TiesGoToWhoReachedTheScoreFirst) {
    auto& store = *this->store;
    store.submit("app", "late", 50, 1000);
    store.submit("app", "early", 80, 2000);
    // "late" reaches 80 after "early" did, though its entry is older.
    store.submit("app", "late", 80, 3000);
    store.submit("app", "top", 90, 4000);
    EXPECT_EQ(this->topIds("app", 1, 10), (Ids{"top=90", "early=80", "late=80"}));
}

TYPED_TEST(ScoreStoreTest, TiesKeepArrivalOrderWhateverTheRequestTimes) {
    auto& store = *this->store;
    // One clock tick for three, then a clock that steps back.
    for (const char* id : {"first", "second", "third"}) {
        store.submit("app", id, 10, 5000);
    }
    // Its request time, 10, is far before the 5000 of the others, yet it stays last: ties follow
    // the order of the submit calls, not the times passed in.
    store.submit("app", "fourth", 10, 10);
    EXPECT_EQ(this->topIds("app", 1, 10), (Ids{"first=10", "second=10", "third=10", "fourth=10"}));
}

// A device's best, and the checked replay kept with it (bytes of any value,
// replaced by the next one kept, there after a reopen).
TYPED_TEST(ScoreStoreTest, KeepsADevicesBestAndItsReplay) {
    auto& store = *this->store;
    // No posted score is nullopt, which keeps it apart from a best of 0.
    EXPECT_EQ(store.deviceBest("zorbity", "a"), std::nullopt);
    store.submit("zorbity", "a", 40, 1);
    store.submit("zorbity", "a", 30, 2);
    store.submit("other", "a", 99, 3);
    EXPECT_EQ(store.deviceBest("zorbity", "a"), 40);
    EXPECT_EQ(store.deviceBest("other", "a"), 99);
    EXPECT_EQ(store.replayOf("zorbity", "a"), std::nullopt);
    // The length is passed because the bytes contain a zero: built from the bare literal, the
    // string would end after 4 bytes.
    const std::string bytes("HFR\x1a\0\xff:7:\r\n", 10);
    store.keepReplay("zorbity", "a", 40, bytes);
    store.keepReplay("zorbity", "a", 40, bytes + "more");
    // Device b has posted no score here, and its replay is kept all the same: the store does not
    // compare a replay with the device's best. That check belongs to the caller.
    store.keepReplay("zorbity", "b", 12, "x");
    this->reopen();
    // Fetched through this->store, since the local reference above points to the store that
    // reopen() destroyed.
    auto kept = this->store->replayOf("zorbity", "a");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->score, 40);
    EXPECT_EQ(kept->bytes, bytes + "more");
    EXPECT_EQ(this->store->replayOf("zorbity", "b")->bytes, "x");
    EXPECT_EQ(this->store->replayOf("other", "a"), std::nullopt);
}

TYPED_TEST(ScoreStoreTest, ScoresAndArrivalOrderSurviveReopen) {
    this->store->submit("app", "before", 10, 9'000'000);
    this->reopen();
    // A lower score is still unchanged after the reopen, which shows that the best came back from
    // the stored data. The device keeps its place for the tie below.
    EXPECT_EQ(this->store->submit("app", "before", 9, 9'000'001), SubmitOutcome::unchanged);
    this->store->submit("app", "after", 10, 1'000); // clock stepped back between runs
    EXPECT_EQ(this->topIds("app", 1, 10), (Ids{"before=10", "after=10"}));
}

TYPED_TEST(ScoreStoreTest, PagesAreSlicesOfOneOrder) {
    for (int i = 1; i <= 7; ++i) {
        this->store->submit("app", "d" + std::to_string(i), i * 10, i);
    }
    struct Case {
        std::int64_t start, len;
        Ids expected;
    };
    // Places count from 1, so with 7 devices a page from 7 holds one entry and a page from 8 none.
    // A start of 0 or a length of 0 gives an empty page, not an error.
    const std::vector<Case> cases = {
        {1, 3, {"d7=70", "d6=60", "d5=50"}},
        {4, 3, {"d4=40", "d3=30", "d2=20"}},
        {7, 3, {"d1=10"}},
        {8, 3, {}},
        {1'000'000, 100, {}},
        {0, 3, {}},
        {1, 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(this->topIds("app", c.start, c.len), c.expected) << "start " << c.start << " len " << c.len;
    }
    EXPECT_EQ(this->topIds("empty", 1, 10), Ids{});
}

TYPED_TEST(ScoreStoreTest, AppsDoNotSeeEachOther) {
    auto& store = *this->store;
    store.submit("one", "shared", 500, 1);
    store.submit("two", "shared", 5, 2);
    store.submit("two", "other", 50, 3);
    EXPECT_EQ(store.playerCount("one"), 1);
    EXPECT_EQ(store.playerCount("two"), 2);
    EXPECT_EQ(store.playerCount("three"), 0);
    // Only 50 in app "two" is above 6, so the rank is 2. The 500 under "one" must not count,
    // though the same device id posted it.
    EXPECT_EQ(store.rankOf("two", 6), 2);
    EXPECT_EQ(this->topIds("one", 1, 10), Ids{"shared=500"});
    EXPECT_EQ(this->topIds("two", 1, 10), (Ids{"other=50", "shared=5"}));
}

TYPED_TEST(ScoreStoreTest, QueryAndCommandLookingTextIsStoredAsPlainText) {
    // The request layer refuses such ids; the store must be harmless anyway.
    const Ids nasty = {
        "x'); DROP TABLE scores;--", "' OR '1'='1", "\"; DELETE FROM scores; --",
        "a\r\nFLUSHALL\r\n",         "}:ranking",   "*1\r\n$8\r\nFLUSHALL\r\n",
    };
    // All ids get the same score, so the ranking is plain arrival order. That is why the stored
    // ids can be compared with the list as it stands at the end.
    for (const auto& id : nasty) {
        EXPECT_EQ(this->store->submit("app", id, 7, 1), SubmitOutcome::recorded) << id;
    }
    // App names get the same treatment as ids. Each odd name must form an app of its own with one
    // player, leaving the count for "app" untouched.
    this->store->submit("app' OR '1'='1", "d", 9, 2);
    this->store->submit("app}\r\nFLUSHALL", "d", 9, 3);
    EXPECT_EQ(this->store->playerCount("app"), static_cast<std::int64_t>(nasty.size()));
    EXPECT_EQ(this->store->playerCount("app' OR '1'='1"), 1);
    EXPECT_EQ(this->store->playerCount("app}\r\nFLUSHALL"), 1);
    Ids stored;
    for (const auto& entry : this->store->top("app", 1, 10)) {
        stored.push_back(entry.deviceId);
    }
    EXPECT_EQ(stored, nasty);
}

TYPED_TEST(ScoreStoreTest, RefusesScoresItCannotHold) {
    EXPECT_THROW(this->store->submit("app", "d", -1, 1), std::invalid_argument);
    EXPECT_THROW(this->store->submit("app", "d", kStoreScoreLimit, 1), std::invalid_argument);
    // A refused score must leave no trace, not even a device without a score.
    EXPECT_EQ(this->store->playerCount("app"), 0);
}

// Scores that spread over many magnitudes and tie often, checked against a
// plain model: every rank, the count and pages around the edges.
TYPED_TEST(ScoreStoreTest, AgreesWithAPlainModelOnRandomScores) {
    auto& store = *this->store;
    struct Best {
        std::int64_t score;
        std::int64_t arrival;
        std::string id;
    };
    // Holds each device's best and the index of the submit that reached it. Only an improvement
    // replaces the entry, so arrival is the time of the best, not of the latest submit.
    std::map<std::string, Best> model;
    // A fixed seed gives the same sequence in every run, so a failure can be repeated.
    std::mt19937_64 random(7);
    // Mixes four ranges, so that ties, middling scores and large ones meet in one ranking. The
    // last case yields just 15, 65551 or 131087.
    auto draw = [&]() -> std::int64_t {
        switch (random() % 4) {
        case 0: return static_cast<std::int64_t>(random() % 20); // heavy ties near zero
        case 1: return static_cast<std::int64_t>(random() % 5000);
        case 2: return static_cast<std::int64_t>(random() % 1'000'000'001);
        default: return (static_cast<std::int64_t>(random() % 3) * 65536) + 15; // prefix edges
        }
    };
    for (std::int64_t i = 0; i < 2000; ++i) {
        // 2000 submits over at most 300 ids, so most devices come back and both outcomes are
        // exercised.
        const std::string id = "d" + std::to_string(random() % 300);
        const std::int64_t score = draw();
        const auto outcome = store.submit("app", id, score, i);
        auto it = model.find(id);
        const bool better = it == model.end() || score > it->second.score;
        ASSERT_EQ(outcome, better ? SubmitOutcome::recorded : SubmitOutcome::unchanged) << i;
        if (better) {
            model[id] = Best{score, i, id};
        }
    }
    std::vector<Best> order;
    for (const auto& [id, best] : model) {
        order.push_back(best);
    }
    // Ties are settled by arrival, and no two entries share one, as each submit changes at most
    // one device. The order is therefore complete, and the sort need not be stable.
    std::sort(order.begin(), order.end(), [](const Best& a, const Best& b) {
        return a.score != b.score ? a.score > b.score : a.arrival < b.arrival;
    });
    ASSERT_EQ(store.playerCount("app"), static_cast<std::int64_t>(order.size()));

    // Values on both sides of 16 and 65536, asked whether or not a device holds them. Every stored
    // best is added below, together with the score just above it, where its own ties must stop
    // counting.
    std::vector<std::int64_t> probes = {0, 1, 15, 16, 65535, 65536, 65551, 1'000'000'000};
    for (const auto& b : order) {
        probes.push_back(b.score);
        probes.push_back(b.score + 1);
    }
    for (std::int64_t s : probes) {
        const auto above = std::count_if(order.begin(), order.end(), [&](const Best& b) { return b.score > s; });
        ASSERT_EQ(store.rankOf("app", s), 1 + above) << "score " << s;
    }

    const std::int64_t n = static_cast<std::int64_t>(order.size());
    for (std::int64_t start : {std::int64_t{1}, std::int64_t{2}, n / 3, n / 2, n - 5, n, n + 1}) {
        for (std::int64_t len : {1, 7, 100}) {
            auto page = store.top("app", start, len);
            // What is left from start to the end, capped by len and never below 0. With n = 300,
            // start 295 and len 7 that is 6 entries; start n + 1 gives 0.
            const std::int64_t expected = std::max<std::int64_t>(0, std::min(len, n - start + 1));
            ASSERT_EQ(static_cast<std::int64_t>(page.size()), expected) << start << "+" << len;
            for (std::int64_t k = 0; k < expected; ++k) {
                // start counts from 1 and the vector from 0, hence the -1.
                const Best& want = order[static_cast<std::size_t>(start - 1 + k)];
                ASSERT_EQ(page[static_cast<std::size_t>(k)].deviceId, want.id) << "rank " << start + k;
                ASSERT_EQ(page[static_cast<std::size_t>(k)].score, want.score) << "rank " << start + k;
            }
        }
    }
}

// Many threads writing and reading at once, as the service's threads do: a
// write is seen by the same thread's next reads (whichever connection serves
// them), and no read sees a page or a count that is not a state the data had.
TYPED_TEST(ScoreStoreTest, ReadsRunningBesideWritesSeeEveryFinishedWrite) {
    auto& store = *this->store;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
                // Thread 3 at i = 2 posts 1000 + 16 + 3 = 1019. No two posts share a score, and
                // together they fill 1000 to 1319 without a gap, which makes the ranks at the end
                // exact.
                const std::int64_t score = 1000 + i * kThreads + t; // every score once
                if (store.submit("app", id, score, 0) != SubmitOutcome::recorded) {
                    // Failures are counted in an atomic and checked once after the join, so every
                    // thread runs to its end.
                    ++failures;
                }
                // Higher scores arriving later only push this one down, never up.
                const std::int64_t rank = store.rankOf("app", score);
                // The rank may be out of date by now, as other threads go on posting. The page
                // still has to hold this device: it can only have moved down, and the length
                // covers all 320 entries.
                const auto page = store.top("app", rank, kThreads * kPerThread);
                const bool found = std::any_of(page.begin(), page.end(),
                                               [&](const RankedScore& e) { return e.deviceId == id; });
                const bool ordered = std::is_sorted(page.begin(), page.end(),
                                                    [](const auto& a, const auto& b) { return a.score > b.score; });
                // The thread has finished i + 1 submits itself, so a smaller count means that a
                // read missed one of them. Other threads can only raise the count.
                if (!found || !ordered || store.playerCount("app") < i + 1) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store.playerCount("app"), kThreads * kPerThread);
    EXPECT_EQ(store.rankOf("app", 1000 + kThreads * kPerThread - 1), 1);
    // The lowest score has the other 319 above it, so its rank is 320. A page of 5 from there
    // holds just that one entry.
    EXPECT_EQ(store.rankOf("app", 1000), kThreads * kPerThread);
    EXPECT_EQ(store.top("app", kThreads * kPerThread, 5).size(), 1u);
}

} // namespace
} // namespace hf::server
