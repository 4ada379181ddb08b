// The store against a real SQLite file: best-only updates, rank and tie order,
// pages, app scoping, persistence, and text that looks like SQL.
#include "server/ScoreStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace hf::server {
namespace {

using test::TempDir;

class ScoreStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ScoreStore> store = std::make_unique<ScoreStore>(dir / "scores.db");

    void reopen() {
        store.reset();
        store = std::make_unique<ScoreStore>(dir / "scores.db");
    }

    std::vector<std::string> topIds(const std::string& app, std::int64_t start, std::int64_t len) {
        std::vector<std::string> ids;
        for (const auto& entry : store->top(app, start, len)) {
            ids.push_back(entry.deviceId + "=" + std::to_string(entry.score));
        }
        return ids;
    }
};

using Ids = std::vector<std::string>;

TEST_F(ScoreStoreTest, KeepsOnlyTheBestScorePerDevice) {
    EXPECT_EQ(store->submit("app", "d1", 100, 1000), SubmitOutcome::recorded);
    EXPECT_EQ(store->submit("app", "d1", 99, 2000), SubmitOutcome::unchanged);
    EXPECT_EQ(store->submit("app", "d1", 100, 3000), SubmitOutcome::unchanged);
    EXPECT_EQ(topIds("app", 1, 10), Ids{"d1=100"});
    EXPECT_EQ(store->submit("app", "d1", 101, 4000), SubmitOutcome::recorded);
    EXPECT_EQ(topIds("app", 1, 10), Ids{"d1=101"});
    EXPECT_EQ(store->playerCount("app"), 1);
}

TEST_F(ScoreStoreTest, ZeroIsAScoreToo) {
    EXPECT_EQ(store->submit("app", "d1", 0, 1000), SubmitOutcome::recorded);
    EXPECT_EQ(store->submit("app", "d1", 0, 2000), SubmitOutcome::unchanged);
    EXPECT_EQ(store->playerCount("app"), 1);
    EXPECT_EQ(store->rankOf("app", 0), 1);
}

TEST_F(ScoreStoreTest, RankCountsOnlyStrictlyHigherBests) {
    store->submit("app", "a", 300, 1);
    store->submit("app", "b", 200, 2);
    store->submit("app", "c", 200, 3);
    store->submit("app", "d", 100, 4);
    struct Case {
        std::int64_t score;
        std::int64_t rank;
    };
    for (const Case c : {Case{1000, 1}, Case{300, 1}, Case{299, 2}, Case{200, 2}, Case{199, 4},
                         Case{100, 4}, Case{0, 5}}) {
        EXPECT_EQ(store->rankOf("app", c.score), c.rank) << "score " << c.score;
    }
}

TEST_F(ScoreStoreTest, TiesGoToWhoReachedTheScoreFirst) {
    store->submit("app", "late", 50, 1000);
    store->submit("app", "early", 80, 2000);
    // "late" reaches 80 after "early" did, though its row is older.
    store->submit("app", "late", 80, 3000);
    store->submit("app", "top", 90, 4000);
    EXPECT_EQ(topIds("app", 1, 10), (Ids{"top=90", "early=80", "late=80"}));
}

TEST_F(ScoreStoreTest, TiesWithinOneClockTickKeepArrivalOrder) {
    // Same request time for all: the store still orders them as they came in.
    for (const char* id : {"first", "second", "third"}) {
        store->submit("app", id, 10, 5000);
    }
    EXPECT_EQ(topIds("app", 1, 10), (Ids{"first=10", "second=10", "third=10"}));
}

TEST_F(ScoreStoreTest, ArrivalOrderSurvivesReopenEvenWhenTheClockGoesBack) {
    store->submit("app", "before", 10, 9'000'000);
    reopen();
    store->submit("app", "after", 10, 1'000);  // clock stepped back between runs
    EXPECT_EQ(topIds("app", 1, 10), (Ids{"before=10", "after=10"}));
}

TEST_F(ScoreStoreTest, PagesAreSlicesOfOneOrder) {
    for (int i = 1; i <= 7; ++i) {
        store->submit("app", "d" + std::to_string(i), i * 10, i);
    }
    EXPECT_EQ(topIds("app", 1, 3), (Ids{"d7=70", "d6=60", "d5=50"}));
    EXPECT_EQ(topIds("app", 4, 3), (Ids{"d4=40", "d3=30", "d2=20"}));
    EXPECT_EQ(topIds("app", 7, 3), (Ids{"d1=10"}));
    EXPECT_EQ(topIds("app", 8, 3), Ids{});
    EXPECT_EQ(topIds("app", 0, 3), Ids{});
    EXPECT_EQ(topIds("app", 1, 0), Ids{});
}

TEST_F(ScoreStoreTest, AppsDoNotSeeEachOther) {
    store->submit("one", "shared", 500, 1);
    store->submit("two", "shared", 5, 2);
    store->submit("two", "other", 50, 3);
    EXPECT_EQ(store->playerCount("one"), 1);
    EXPECT_EQ(store->playerCount("two"), 2);
    EXPECT_EQ(store->playerCount("three"), 0);
    EXPECT_EQ(store->rankOf("two", 6), 2);
    EXPECT_EQ(topIds("one", 1, 10), Ids{"shared=500"});
    EXPECT_EQ(topIds("two", 1, 10), (Ids{"other=50", "shared=5"}));
}

TEST_F(ScoreStoreTest, ScoresSurviveReopen) {
    store->submit("app", "d1", 42, 1);
    reopen();
    EXPECT_EQ(topIds("app", 1, 10), Ids{"d1=42"});
    EXPECT_EQ(store->submit("app", "d1", 41, 2), SubmitOutcome::unchanged);
}

TEST_F(ScoreStoreTest, SqlLookingTextIsStoredAsPlainText) {
    // The request layer refuses such ids; the store must be harmless anyway.
    const std::vector<std::string> nasty = {
        "x'); DROP TABLE scores;--",
        "' OR '1'='1",
        "\"; DELETE FROM scores; --",
        "%27; PRAGMA writable_schema=1",
    };
    for (const auto& id : nasty) {
        EXPECT_EQ(store->submit("app", id, 7, 1), SubmitOutcome::recorded) << id;
    }
    store->submit("app' OR '1'='1", "d", 9, 2);
    EXPECT_EQ(store->playerCount("app"), static_cast<std::int64_t>(nasty.size()));
    EXPECT_EQ(store->playerCount("app' OR '1'='1"), 1);
    std::vector<std::string> stored;
    for (const auto& entry : store->top("app", 1, 10)) {
        stored.push_back(entry.deviceId);
    }
    EXPECT_EQ(stored, nasty);
}

// Ranks, counts and pages read from the prefix-count tree; check them against a
// plain model on scores that spread over many levels and tie often.
TEST_F(ScoreStoreTest, AgreesWithAPlainModelOnRandomScores) {
    struct Best {
        std::int64_t score;
        std::int64_t reached;
        std::string id;
    };
    std::map<std::string, Best> model;
    std::mt19937_64 random(7);
    auto draw = [&]() -> std::int64_t {
        switch (random() % 4) {
            case 0: return static_cast<std::int64_t>(random() % 20);  // heavy ties near zero
            case 1: return static_cast<std::int64_t>(random() % 5000);
            case 2: return static_cast<std::int64_t>(random() % 1'000'000'001);
            default: return (static_cast<std::int64_t>(random() % 3) * 65536) + 15;  // prefix edges
        }
    };
    std::int64_t clock = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string id = "d" + std::to_string(random() % 400);
        const std::int64_t score = draw();
        ++clock;
        const auto outcome = store->submit("app", id, score, clock);
        auto it = model.find(id);
        const bool better = it == model.end() || score > it->second.score;
        ASSERT_EQ(outcome, better ? SubmitOutcome::recorded : SubmitOutcome::unchanged) << i;
        if (better) {
            model[id] = Best{score, clock, id};
        }
    }
    std::vector<Best> order;
    for (const auto& [id, best] : model) {
        order.push_back(best);
    }
    std::sort(order.begin(), order.end(), [](const Best& a, const Best& b) {
        return a.score != b.score ? a.score > b.score : a.reached < b.reached;
    });
    ASSERT_EQ(store->playerCount("app"), static_cast<std::int64_t>(order.size()));

    std::vector<std::int64_t> probes = {0, 1, 15, 16, 65535, 65536, 65551, 1'000'000'000};
    for (int i = 0; i < 200; ++i) {
        probes.push_back(draw());
    }
    for (const auto& b : order) {
        probes.push_back(b.score);
        probes.push_back(b.score + 1);
    }
    for (std::int64_t s : probes) {
        const auto above = std::count_if(order.begin(), order.end(), [&](const Best& b) { return b.score > s; });
        ASSERT_EQ(store->rankOf("app", s), 1 + above) << "score " << s;
    }

    const std::int64_t n = static_cast<std::int64_t>(order.size());
    for (std::int64_t start : {std::int64_t{1}, std::int64_t{2}, n / 3, n / 2, n - 5, n, n + 1}) {
        for (std::int64_t len : {1, 7, 100}) {
            auto page = store->top("app", start, len);
            const std::int64_t expected = std::max<std::int64_t>(0, std::min(len, n - start + 1));
            ASSERT_EQ(static_cast<std::int64_t>(page.size()), expected) << start << "+" << len;
            for (std::int64_t k = 0; k < expected; ++k) {
                const Best& want = order[static_cast<std::size_t>(start - 1 + k)];
                ASSERT_EQ(page[static_cast<std::size_t>(k)].deviceId, want.id) << "rank " << start + k;
                ASSERT_EQ(page[static_cast<std::size_t>(k)].score, want.score) << "rank " << start + k;
            }
        }
    }
}

// An operator removing a cheater with the sqlite3 tool must not leave the
// counts behind.
TEST_F(ScoreStoreTest, CountsFollowEditsMadeOutsideTheServer) {
    store->submit("app", "honest", 100, 1);
    store->submit("app", "cheater", 999'999, 2);
    store->submit("app", "middle", 500, 3);
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "scores.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM scores WHERE did = 'cheater'; "
                               "UPDATE scores SET score = 50 WHERE did = 'middle'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    reopen();
    EXPECT_EQ(store->playerCount("app"), 2);
    EXPECT_EQ(store->rankOf("app", 100), 1);
    EXPECT_EQ(store->rankOf("app", 60), 2);
    EXPECT_EQ(topIds("app", 1, 10), (Ids{"honest=100", "middle=50"}));
}

TEST_F(ScoreStoreTest, RefusesScoresTheCountsCannotHold) {
    EXPECT_THROW(store->submit("app", "d", -1, 1), std::invalid_argument);
    EXPECT_THROW(store->submit("app", "d", std::int64_t{1} << 32, 1), std::invalid_argument);
    EXPECT_EQ(store->playerCount("app"), 0);
}

TEST_F(ScoreStoreTest, UsesWalJournal) {
    store->submit("app", "d1", 1, 1);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir / "scores.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST(ScoreStoreOpen, ReportsAFileThatIsNotADatabase) {
    TempDir dir;
    {
        std::FILE* f = std::fopen((dir / "junk.db").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not an SQLite database, just some text that fills a page", f);
        std::fclose(f);
    }
    EXPECT_THROW(ScoreStore(dir / "junk.db"), StoreError);
    EXPECT_THROW(ScoreStore(dir / "missing-dir" / "x.db"), StoreError);
}

}  // namespace
}  // namespace hf::server
