// What only the SQLite store has: a file that other tools may edit, its journal
// mode, and files that are not databases. Behaviour shared with the Redis store
// is in ScoreStoreTest.cpp.
#include "server/SqliteScoreStore.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hf::server {
namespace {

using test::TempDir;

class SqliteScoreStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<SqliteScoreStore> store = std::make_unique<SqliteScoreStore>(dir / "scores.db");

    void reopen() {
        store.reset();
        store = std::make_unique<SqliteScoreStore>(dir / "scores.db");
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

// An operator removing a cheater with the sqlite3 tool must not leave the
// counts behind.
TEST_F(SqliteScoreStoreTest, CountsFollowEditsMadeOutsideTheServer) {
    store->submit("app", "honest", 100, 1);
    store->submit("app", "cheater", 999'999, 2);
    store->submit("app", "middle", 500, 3);
    store.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "scores.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "DELETE FROM scores WHERE did = 'cheater'; "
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

// A database of the first schema (its page index without did) is brought up to
// date on opening and keeps every score and its order; the plan reads pages
// from the new index alone.
TEST_F(SqliteScoreStoreTest, UpgradesTheFirstSchemaInPlace) {
    store->submit("app", "early", 300, 1);
    store->submit("app", "best", 900, 2);
    store->submit("app", "late", 300, 3);
    store.reset();
    auto sql = [&](const char* text) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((dir / "scores.db").c_str(), &db), SQLITE_OK);
        std::string out;
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(
                      db, text,
                      [](void* sink, int columns, char** values, char**) {
                          for (int i = 0; i < columns; ++i) {
                              *static_cast<std::string*>(sink) += std::string(values[i] ? values[i] : "") + ";";
                          }
                          return 0;
                      },
                      &out, &error),
                  SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
        return out;
    };
    sql("DROP INDEX scores_page; "
        "CREATE INDEX scores_rank ON scores (app_id, score DESC, reached_at, id); "
        "PRAGMA user_version = 1");
    reopen();
    EXPECT_EQ(topIds("app", 1, 10), (Ids{"best=900", "early=300", "late=300"}));
    EXPECT_EQ(store->rankOf("app", 300), 2);
    store.reset();
    EXPECT_EQ(sql("PRAGMA user_version"), "2;");
    EXPECT_EQ(sql("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'scores_%' ORDER BY name"),
              "scores_page;");
    EXPECT_NE(sql("EXPLAIN QUERY PLAN SELECT did, score FROM scores WHERE app_id = 'app' AND score <= 5 "
                  "ORDER BY score DESC, reached_at, id LIMIT 50")
                  .find("COVERING INDEX scores_page"),
              std::string::npos);
}

TEST_F(SqliteScoreStoreTest, UsesWalJournal) {
    store->submit("app", "d1", 1, 1);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir / "scores.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// Submits queued together are written in one transaction; one that the
// database refuses (here a trigger an operator added) must fail alone, and the
// tie order must stay the order of arrival.
TEST_F(SqliteScoreStoreTest, SubmitsWrittenTogetherKeepTheirOrderAndFailAlone) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "scores.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON scores WHEN NEW.did = 'refused' "
                           "BEGIN SELECT RAISE(ABORT, 'refused by the operator'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    struct Result {
        bool done = false;
        SubmitOutcome outcome = SubmitOutcome::unchanged;
        bool failed = false;
    };
    const std::vector<std::string> devices = {"d0", "d1", "d2", "refused", "d3", "d4", "d1", "d5"};
    const std::vector<std::int64_t> scores = {7, 7, 9, 50, 7, 3, 6, 7};
    std::vector<Result> results(devices.size());
    std::mutex mutex;
    std::condition_variable changed;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // All with the same clock reading: only the store's stamps order them.
        store->submitThen("app", devices[i], scores[i], 1000, [&, i](SubmitOutcome outcome, std::exception_ptr error) {
            std::lock_guard lock(mutex);
            results[i] = Result{true, outcome, error != nullptr};
            changed.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(
            lock, [&] { return std::all_of(results.begin(), results.end(), [](const Result& r) { return r.done; }); });
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const bool refused = devices[i] == "refused";
        EXPECT_EQ(results[i].failed, refused) << i << " " << devices[i];
        if (!refused) {
            // d1's second score (6) is below its first (7).
            EXPECT_EQ(results[i].outcome, i == 6 ? SubmitOutcome::unchanged : SubmitOutcome::recorded) << i;
        }
    }
    EXPECT_EQ(topIds("app", 1, 10), (Ids{"d2=9", "d0=7", "d1=7", "d3=7", "d5=7", "d4=3"}));
    reopen();
    EXPECT_EQ(topIds("app", 1, 10), (Ids{"d2=9", "d0=7", "d1=7", "d3=7", "d5=7", "d4=3"}));
}

// A store closed while posts are queued, being written and being synced
// still answers each exactly once, and every one answered as recorded is there
// after it opens again.
TEST_F(SqliteScoreStoreTest, ClosingAnswersEverySubmitStillUnderWay) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::atomic<int> answers{0};
    std::atomic<int> recorded{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                store->submitThen("app", "d" + std::to_string(t) + "-" + std::to_string(i), 10 + i, 1000,
                                  [&](SubmitOutcome outcome, std::exception_ptr error) {
                                      if (!error && outcome == SubmitOutcome::recorded) {
                                          ++recorded;
                                      }
                                      ++answers;
                                  });
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    store.reset(); // with submits still queued or being synced, most likely
    EXPECT_EQ(answers.load(), kThreads * kEach);
    EXPECT_EQ(recorded.load(), kThreads * kEach);
    store = std::make_unique<SqliteScoreStore>(dir / "scores.db");
    EXPECT_EQ(store->playerCount("app"), kThreads * kEach);
}

// Posts from many threads at once are written in groups, whose counts the
// writer keeps itself: the counts must be those of the bests, for new players,
// moves across every level, a device twice in a group and two apps; also where
// an operator's trigger writes beside the submits (an audit table, or a row of
// scores of its own, which only the count triggers see).
TEST(SqliteScoreStoreGroups, CountsStayThoseOfTheBestsUnderConcurrentPosts) {
    struct Case {
        const char* name;
        const char* operatorSql;
        const char* check; // a query whose answer is "1;"
    };
    const std::vector<Case> cases = {
        {"no trigger of an operator", "", "SELECT 1"},
        {"an audit table",
         "CREATE TABLE audit (did TEXT); CREATE TRIGGER audit AFTER UPDATE ON scores "
         "BEGIN INSERT INTO audit VALUES (NEW.did); END",
         "SELECT COUNT(*) > 0 FROM audit"},
        {"a row of its own",
         "CREATE TRIGGER shadow AFTER INSERT ON scores WHEN NEW.did LIKE 'd1%' AND NEW.did NOT LIKE '%-shadow' "
         "BEGIN INSERT OR IGNORE INTO scores (app_id, did, score, reached_at) "
         "VALUES (NEW.app_id, NEW.did || '-shadow', 1, 0); END",
         "SELECT COUNT(*) > 0 FROM scores WHERE did LIKE '%-shadow'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "scores.db";
        auto sql = [&](const std::string& text) {
            sqlite3* db = nullptr;
            EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            std::string out;
            EXPECT_EQ(sqlite3_exec(
                          db, text.c_str(),
                          [](void* sink, int columns, char** values, char**) {
                              for (int i = 0; i < columns; ++i) {
                                  *static_cast<std::string*>(sink) += std::string(values[i] ? values[i] : "") + ";";
                              }
                              return 0;
                          },
                          &out, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
            return out;
        };
        { SqliteScoreStore create(file); }
        sql(c.operatorSql);
        SqliteScoreStore store(file);
        constexpr int kThreads = 8;
        constexpr int kEach = 150;
        std::atomic<int> failed{0};
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t) {
            posters.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const std::uint64_t mixed = (static_cast<std::uint64_t>(t * kEach + i) * 2654435761u) % 4294967296u;
                    // Mostly small steps up, some far jumps, some below the best.
                    const std::int64_t score = i % 7 == 0 ? static_cast<std::int64_t>(mixed)
                                                          : static_cast<std::int64_t>(i * 40 + t);
                    try {
                        store.submit(i % 5 == 0 ? "other" : "app", "d" + std::to_string((t * 7 + i) % 40), score,
                                     1000 + i);
                    } catch (const StoreError&) {
                        ++failed;
                    }
                }
            });
        }
        for (auto& poster : posters) {
            poster.join();
        }
        EXPECT_EQ(failed.load(), 0);
        const std::string counts = sql("SELECT app_id, level, node, players FROM score_tree ORDER BY 1, 2, 3");
        const std::string expected = sql(
            "WITH RECURSIVE levels(level) AS (VALUES (0) UNION ALL SELECT level + 1 FROM levels WHERE level < 8) "
            "SELECT app_id, level, score >> (4 * level), COUNT(*) FROM scores, levels GROUP BY 1, 2, 3 "
            "ORDER BY 1, 2, 3");
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(counts, expected);
        EXPECT_EQ(sql(c.check), "1;");
    }
}

TEST(ScoreStoreOpen, ReportsAFileThatIsNotADatabase) {
    TempDir dir;
    {
        std::FILE* f = std::fopen((dir / "junk.db").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not an SQLite database, just some text that fills a page", f);
        std::fclose(f);
    }
    EXPECT_THROW(SqliteScoreStore(dir / "junk.db"), StoreError);
    EXPECT_THROW(SqliteScoreStore(dir / "missing-dir" / "x.db"), StoreError);
}

} // namespace
} // namespace hf::server
