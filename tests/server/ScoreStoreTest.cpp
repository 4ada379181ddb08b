// The store against a real SQLite file: best-only updates, rank and tie order,
// pages, app scoping, persistence, and text that looks like SQL.
#include "server/ScoreStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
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
